// The streams the assembler reads and writes, and the file systems behind them.
//
// The core never touches stdio itself: it reads the source through an InFile and
// writes the listing, the image and the HEX file through OutFiles. A FileSystem
// opens them, either on the disk (the program) or in memory (the tests, which
// assemble many sources in one process and read every output back).
#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace vornu {

class InFile {
 public:
  InFile() = default;
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;
  ~InFile() { close(); }

  bool is_open() const { return open_; }
  // The next byte (0..255), or -1 at the end of the file.
  int get() {
    if (pos_ < buf_.size()) return static_cast<unsigned char>(buf_[pos_++]);
    return refill();
  }
  void close();

  void open_memory(const std::string& data);
  bool open_disk(const std::string& path);

 private:
  int refill();
  std::string buf_;
  size_t pos_ = 0;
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
  void put(char c) {
    out_->push_back(c);
    if (fp_ && out_->size() >= kChunk) flush();
  }
  void write(const char* s, size_t n) {
    out_->append(s, n);
    if (fp_ && out_->size() >= kChunk) flush();
  }
  void close();

  // Memory files append straight to the caller's string, so that what was
  // written before a stop is there without any close.
  void open_memory(std::string* target);
  bool open_disk(const std::string& path);

 private:
  static constexpr size_t kChunk = 1 << 16;
  void flush();
  std::string own_;
  std::string* out_ = &own_;
  FILE* fp_ = nullptr;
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
