// The streams the assembler reads and writes, and the file systems behind them.
//
// The core never touches stdio itself: it reads the source through an InFile and
// writes the listing, the image and the HEX file through OutFiles. A FileSystem
// opens them, either on the disk (the program) or in memory (the tests, which
// assemble many sources in one process and read every output back).
#pragma once

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace vornu {

class InFile {
 public:
  InFile() = default;
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;
  ~InFile() {
    close();
    unmap();
  }

  bool is_open() const { return open_; }
  // The next byte (0..255), or -1 at the end of the file.
  int get() {
    if (cur_ < end_) return *cur_++;
    return refill();
  }
  void close();
  // The bytes read ahead but not yet taken by get(): [pos(), limit()), and
  // a line feed at limit() that belongs to no file. skip_to takes them up
  // to p at once.
  const unsigned char* pos() const { return cur_; }
  const unsigned char* limit() const { return end_; }
  void skip_to(const unsigned char* p) { cur_ = p; }
  // Where the byte that get() gave last still lies in the buffer, so that a
  // line can be read on from its first character; null before any get()
  // into the buffer.
  const unsigned char* taken() const { return cur_ > begin_ ? cur_ - 1 : nullptr; }

  void open_memory(const std::string& data);
  bool open_disk(const std::string& path);

  // Sources up to this size are mapped into memory whole instead of being
  // read a chunk at a time: both passes then read the page cache itself,
  // with no copy. Larger ones are read in chunks, so that memory stays
  // small whatever the size of the source.
  static constexpr size_t kMapLimit = size_t{16} << 20;
  size_t map_limit = kMapLimit;

 private:
  int refill();
  void point_at_buffer();
  bool map_whole(int fd, size_t size);
  void unmap();
  std::string buf_;
  // A mapped source, with its length. It stays mapped after close(), so that
  // the second pass finds it again when the file has not changed.
  void* map_ = nullptr;
  size_t map_len_ = 0;
  struct FileId {
    unsigned long long device, inode, size;
    long long mtime_s, mtime_ns;
    bool operator==(const FileId& o) const {
      return device == o.device && inode == o.inode && size == o.size && mtime_s == o.mtime_s &&
             mtime_ns == o.mtime_ns;
    }
  } map_id_{};
  const unsigned char* begin_ = nullptr;
  const unsigned char* cur_ = nullptr;  // the next byte of buf_
  const unsigned char* end_ = nullptr;
  FILE* fp_ = nullptr;
  bool open_ = false;
};

class OutFile {
 public:
  OutFile() = default;
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  ~OutFile() { close(); }

  bool is_open() const { return open_; }
  // A memory file takes every write at once, so a test sees what was written
  // while the file is still open; a disk file is written a chunk at a time.
  void put(char c) {
    if (target_) {
      target_->push_back(c);
      return;
    }
    if (len_ == kChunk) flush();
    buf_[len_++] = c;
  }
  void write(const char* s, size_t n) {
    if (target_) {
      target_->append(s, n);
      return;
    }
    if (len_ + n > kChunk) {
      flush();
      if (n > kChunk) {
        deliver(s, n);
        return;
      }
    }
    std::memcpy(buf_ + len_, s, n);
    len_ += n;
  }
  // Everything written so far reaches the file or the caller's string.
  void flush();
  void close();

  void open_memory(std::string* target);
  bool open_disk(const std::string& path);

 private:
  static constexpr size_t kChunk = 1 << 16;
  void deliver(const char* s, size_t n);
  char buf_[kChunk];
  size_t len_ = 0;
  std::string* target_ = nullptr;  // a memory file
  int fd_ = -1;                    // a disk file
  bool trim_ = false;              // it held bytes when it was opened
  int cut_slot_ = -1;              // where a signal finds it to cut it
  unsigned long long written_ = 0;
  bool open_ = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual bool open_read(const std::string& name, InFile& f) = 0;
  virtual bool open_write(const std::string& name, OutFile& f) = 0;
  // Removes the file `name` if there is one; a directory of that name stays.
  virtual void remove(const std::string& name) = 0;
};

class DiskFiles : public FileSystem {
 public:
  bool open_read(const std::string& name, InFile& f) override { return f.open_disk(name); }
  bool open_write(const std::string& name, OutFile& f) override { return f.open_disk(name); }
  void remove(const std::string& name) override;
};

// Files held in a map by name. Names in `locked` can neither be read nor
// created, which stands in for a missing file or a directory in the way.
class MemoryFiles : public FileSystem {
 public:
  std::map<std::string, std::string> files;
  std::set<std::string> locked;

  bool open_read(const std::string& name, InFile& f) override;
  bool open_write(const std::string& name, OutFile& f) override;
  void remove(const std::string& name) override;
};

}  // namespace vornu
