// The streams the assembler reads and writes, and the file systems behind them.
//
// The core never touches stdio itself: it reads the source through an InFile and
// writes the listing, the image and the HEX file through OutFiles. A FileSystem
// opens them, either on the disk (the program) or in memory (the tests, which
// assemble many sources in one process and read every output back).
//
// Two promises rest on this layer. The source is read once, whole, into memory,
// so that the second pass reads exactly the bytes of the first, whatever happens
// to the file meanwhile. And every output is written under a temporary name
// beside its final one and put in place by a rename only when whole, so that no
// file on the disk is ever made of two runs. (A device or a FIFO at an
// output's name cannot be put in place: it takes the whole file at the end.)
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/diagnostic.h"

namespace vornu {

// The system calls through which the disk files are read and written, so that
// a test can make the k-th of them fail as a full or broken disk would.
class DiskCalls {
 public:
  virtual ~DiskCalls() = default;
  virtual ssize_t read(int fd, void* p, size_t n);
  virtual ssize_t write(int fd, const void* p, size_t n);
  // The same at `offset`, as the thread beside the run writes (base/writer.h).
  virtual ssize_t pwrite(int fd, const void* p, size_t n, off_t offset);
  virtual int close(int fd);
  virtual int rename(const char* from, const char* to);
  // Swaps two names at once (renameat2 with RENAME_EXCHANGE); errno EINVAL,
  // ENOSYS or ENOTSUP where the file system cannot.
  virtual int exchange(const char* a, const char* b);
  virtual int flock(int fd, int operation);
};
DiskCalls& system_calls();

// What tells one file from another however it is named: its device and its
// inode on the disk. `size` is its size when it was looked at.
struct FileIdentity {
  unsigned long long device = 0, inode = 0, size = 0;
  bool same_file(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
};

// How reading a source ended.
enum class ReadResult { read, cannot_open, read_error, too_large, changed };

// A source as the reader takes it: its bytes, whole, in memory, followed by a
// line feed that belongs to no file, so that a scan for the end of a line stops
// there without a bounds test.
class InFile {
 public:
  InFile() = default;
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;
  ~InFile() { release(); }

  // The largest source: about 1.4 times the largest program of the benchmark
  // (a million statements, 47 MB), and small enough that a run holding it
  // stays well within the memory of any build machine. A stream that never
  // ends (a device, a pipe) stops here instead of filling the memory.
  static constexpr size_t kSizeLimit = size_t{64} << 20;

  bool is_open() const { return open_; }
  // The next byte (0..255), or -1 at the end of the file.
  int get() {
    if (cur_ < end_) return *cur_++;
    return -1;
  }
  // From the first byte again, for the second pass: the same bytes.
  void rewind() { cur_ = begin_; }
  // The bytes not yet taken by get(): [pos(), limit()), and the line feed at
  // limit(). skip_to takes them up to p at once.
  const unsigned char* pos() const { return cur_; }
  const unsigned char* limit() const { return end_; }
  void skip_to(const unsigned char* p) { cur_ = p; }
  // Where the byte that get() gave last lies, so that a line can be read on
  // from its first character; null before any get().
  const unsigned char* taken() const { return cur_ > begin_ ? cur_ - 1 : nullptr; }
  size_t size() const { return static_cast<size_t>(end_ - begin_); }
  const unsigned char* data() const { return begin_; }

  void open_memory(const std::string& data);
  // Reads the file at `path` whole. A regular file must not change while it
  // is read; anything else (a pipe, a FIFO, a device) is read to its end.
  ReadResult read_disk(const std::string& path, DiskCalls& calls, size_t limit = kSizeLimit);
  // Whether the file read by read_disk is still the one at `path`, as it was
  // read: no other file renamed over it, not cut, extended or written since.
  // Only a regular file is looked at; a stream was read once and is what it was.
  enum class State { same, gone, changed };
  State disk_state(const std::string& path) const;
  // The file that read_disk read, whatever its kind (a regular file stays
  // open, so that its number cannot go to another file meanwhile); false
  // for a file held in memory.
  bool identity(FileIdentity* id) const {
    if (!identified_) return false;
    *id = {id_.device, id_.inode, id_.size};
    return true;
  }
  // The system's error number of the last read_disk that failed, or 0.
  int last_error() const { return error_; }
  void close();

 private:
  bool reserve(size_t bytes);
  void release();
  // What tells a regular file from its later versions.
  struct FileId {
    unsigned long long device = 0, inode = 0, size = 0;
    long long mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
    bool operator==(const FileId& o) const {
      return device == o.device && inode == o.inode && size == o.size && mtime_s == o.mtime_s &&
             mtime_ns == o.mtime_ns && ctime_s == o.ctime_s && ctime_ns == o.ctime_ns;
    }
  };
  static FileId id_of(const struct stat& st);
  unsigned char* buf_ = nullptr;  // an anonymous mapping of cap_ bytes
  size_t cap_ = 0;
  const unsigned char* begin_ = reinterpret_cast<const unsigned char*>("\n");
  const unsigned char* cur_ = begin_;
  const unsigned char* end_ = begin_;
  std::string memory_;  // a source held in memory, with its line feed
  int fd_ = -1;         // a regular file stays open, to be looked at again
  int error_ = 0;
  FileId id_{};
  bool identified_ = false;
  bool open_ = false;
};

// n bytes, copied in blocks of 16, the last block ending at the last byte
// (over the end of the one before): a line is a few dozen bytes, fewer than
// a call of memcpy costs.
inline void copy_bytes(char* to, const char* from, size_t n) {
  if (n >= 16) {
    for (size_t i = 0; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

class OutFile {
 public:
  OutFile() = default;
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  ~OutFile();

  bool is_open() const { return open_; }
  // What a failed write, or a failed close, throws.
  void on_failure(const Diagnostic& d) { failure_ = d; }
  // A memory file takes every write at once, so a test sees what was written
  // while the file is still open; a disk file is written a chunk at a time,
  // from its first byte into a chunk of the Writer's pool, and each full
  // chunk beside the run where the Writer can (base/writer.h).
  // A memory file has no chunk (cap_ stays 0): the room that each write
  // looks for is never there, and the slow path appends to the string.
  void put(char c) {
    if (len_ < cap_) {
      buf_[len_++] = c;
      return;
    }
    put_across(c);
  }
  void write(const char* s, size_t n) {
    if (len_ + n <= cap_ && n != 0) {
      std::memcpy(buf_ + len_, s, n);
      len_ += n;
      return;
    }
    write_across(s, n);
  }
  // The same for a few bytes (n at most kShort) from where kShort bytes may
  // be read: copied as a block of kShort, without a call.
  static constexpr size_t kShort = 32;
  void write_short(const char* s, size_t n) {
    if (len_ + kShort > cap_) return write_across(s, n);
    std::memcpy(buf_ + len_, s, kShort);
    len_ += n;
  }
  // Where the next n bytes may be made in place, in the chunk, before
  // took() counts those written; null where the chunk has not that much
  // room left (or the file is a memory one): write() takes them then.
  char* room(size_t n) { return len_ + n <= cap_ ? buf_ + len_ : nullptr; }
  void took(size_t n) { len_ += n; }
  // The same with a place of the caller's where the chunk has not the room:
  // up to n bytes are made at make_at(spare, n), and made() then counts the
  // k made in place, or writes them from `spare`.
  char* make_at(char* spare, size_t n) {
    char* const in_place = room(n);
    return in_place ? in_place : spare;
  }
  void made(const char* at, const char* spare, size_t k) {
    if (at == spare)
      write(spare, k);
    else
      took(k);
  }
  // Everything written so far reaches the file or the caller's string; a
  // failure of this file, or an earlier one of another, throws.
  void flush();
  // Flushes and closes; a failure of either throws.
  void finish();
  // Closes without writing what is left: the file is given up.
  void abandon();

  void open_memory(std::string* target);
  // Creates the file, which must not exist yet.
  bool create_disk(const std::string& path, DiskCalls& calls);

 private:
  friend class Writer;
  // The chunk so far to the file, and an empty one in its place (the first
  // one when there is none yet).
  void spill();
  [[noreturn]] void fail();
  [[noreturn]] void fail_with(int error);
  static Diagnostic failure_of(Diagnostic d, int error);
  void deliver(const char* s, size_t n);
  // Bytes that fill the chunk: each chunk leaves full, so that every write
  // but the last begins and ends on a page of the file (a write that ends
  // inside a page costs the system that page twice). A memory file's
  // bytes are appended to its string.
  [[gnu::noinline]] void write_across(const char* s, size_t n);
  [[gnu::noinline]] void put_across(char c);
  // A chunk of the Writer's pool, of cap_ bytes; before the first write,
  // none (room for no byte).
  static char no_chunk_[1];
  char* buf_ = no_chunk_;
  size_t cap_ = 0;
  size_t len_ = 0;
  std::string* target_ = nullptr;  // a memory file
  int fd_ = -1;                    // a disk file
  DiskCalls* calls_ = nullptr;
  off_t written_ = 0;        // the bytes written so far, or handed over
  uint64_t last_write_ = 0;  // the number of its last write beside the run, or 0
  // A write of it beside the run was not made, after another failed: that
  // one's error (set by the Writer's thread).
  std::atomic<int> lost_{0};
  Diagnostic failure_{0, 0};
  bool open_ = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Reads the source `name` whole into f: too_large past `limit` bytes.
  virtual ReadResult read_source(const std::string& name, InFile& f, size_t limit = InFile::kSizeLimit) = 0;
  // Whether the source read into f is still as it was read.
  virtual InFile::State source_state(const std::string& name, const InFile& f) = 0;
  // What stands at `name`, the name itself (a link is not followed).
  // Nothing, a file or a link is replaced by a rename; a character device
  // or a FIFO is written through; anything else is in the way.
  enum class Kind { none, file, link, directory, character_device, fifo, socket, block_device };
  virtual Kind kind_of(const std::string& name) = 0;
  // Writes `bytes` through the device or FIFO at `name`, all of them, every
  // write checked; a FIFO without a reader is a failure, not a wait. False
  // with errno set where that fails.
  virtual bool write_through(const std::string& name, const std::string& bytes) = 0;
  // Runs that write the same outputs exclude each other while they put them
  // in place or remove them: a lock of the folder of `name`, held until
  // unlock_folder. `cannot_lock` where the file system has no locks (the
  // run goes on without); `timed_out` after a wait past the limit.
  enum class Lock { held, cannot_lock, timed_out };
  virtual Lock lock_folder(const std::string&) { return Lock::cannot_lock; }
  virtual void unlock_folder() {}
  // A new empty file beside `final_name` under a name of its own, which is
  // given back; false when none can be created there.
  virtual bool create_temporary(const std::string& final_name, OutFile& f, std::string& temporary) = 0;
  // Moves `from` to `to`, replacing what stands there (a link is replaced,
  // not followed).
  virtual bool rename(const std::string& from, const std::string& to) = 0;
  // Swaps the two names at once. `unsupported` where the file system cannot,
  // and `absent` where nothing stands at b: then nothing has changed.
  enum class Swap { swapped, unsupported, absent, failed };
  virtual Swap exchange(const std::string& a, const std::string& b) = 0;
  virtual bool exists(const std::string& name) = 0;
  // Removes the file or link `name` if there is one; a directory, a device,
  // a FIFO or a socket of that name stays.
  virtual void remove(const std::string& name) = 0;
  // Removes what runs that were killed left of their temporary files beside `final_name`.
  virtual void remove_stale_temporaries(const std::string& final_name) = 0;
  // The same for each of `final_names`, looking through each of their folders once.
  virtual void remove_stale_temporaries_of(const std::vector<std::string>& final_names) {
    for (const std::string& name : final_names) remove_stale_temporaries(name);
  }
  // Removes a temporary file of this run (or the earlier file swapped under
  // its name), whatever looking at it says, and forgets it (see DiskFiles);
  // one that is in place is only forgotten. Nothing for an empty name.
  virtual void remove_temporary(const std::string& name) {
    if (!name.empty()) remove(name);
  }
  // Forgets a temporary file of this run that a rename has moved away: no
  // file stands under its name any more.
  virtual void forget_temporary(const std::string&) {}
  // The file that `name` stands for now, through any links; false where
  // there is none (errno says why on the disk).
  virtual bool identify(const std::string& name, FileIdentity* id) = 0;
  // What stands at `name`, as kind_of says, and the file there (through a
  // link), as identify says: *found false where there is none.
  virtual Kind look_at(const std::string& name, FileIdentity* id, bool* found) {
    const Kind k = kind_of(name);
    *found = k != Kind::none && identify(name, id);
    return k;
  }
  // Whether `name`, or the file a link there leads to, is the file `id`.
  bool names(const std::string& name, const FileIdentity& id) {
    FileIdentity there;
    return identify(name, &there) && there.same_file(id);
  }
  // Whether `name` is something to read a source from, not a folder: where
  // the search for an included file stops.
  virtual bool source_at(const std::string& name) { return exists(name); }
  // The folder that relative names start from (for the debug information).
  virtual std::string working_directory() { return "/"; }
};

// Whether a file at a name of this kind is replaced by a rename; written
// through (a device, a FIFO); and what is in the way otherwise ("a socket").
bool replaced_by_rename(FileSystem::Kind k);
bool written_through(FileSystem::Kind k);
const char* in_the_way(FileSystem::Kind k);

// How putting the files in place went.
struct Placing {
  int failed = -1;     // the pair that could not be put in place, or -1
  int error = 0;       // the system's error number of that failure
  int kept = -1;       // a pair whose earlier file could not be put back, or -1
  int kept_error = 0;  // why: the error of the roll-back, or 0 where a rename had replaced it
};

// Puts each temporary file at its final name, all of them or none: when one
// cannot be put in place, those already put in place are taken back, and
// the earlier files stand as they stood. The pairs from `derived_from` on
// are the files made from the others (the HEX file): the earlier ones are
// removed first, and where an earlier file cannot be put back none of this
// run's is left, so that none stands beside a listing or image of another
// run. The signals that would end the run wait until the names are settled.
// The temporary files are gone afterwards either way.
Placing put_in_place(FileSystem& fs, const std::vector<std::pair<std::string, std::string>>& temporary_to_final,
                     size_t derived_from);

// While one lives, the signals that end a program by default (but KILL,
// STOP and the faults of the program itself) wait, to be delivered after.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// The disk. A temporary file is named after its final name, this process and
// ".tmp" (hello.lst.vornu-1234.tmp), so that a later run can tell the ones
// of runs that no longer run and remove them. A run ended by a signal that
// can be caught (Ctrl-C, kill, a closed terminal) removes its own.
class DiskFiles : public FileSystem {
 public:
  explicit DiskFiles(DiskCalls& calls = system_calls()) : calls_(calls) {}
  ~DiskFiles() override { unlock_folder(); }
  // The longest wait for the lock of the folder: past it, another run holds
  // it for no good reason, or hangs.
  static constexpr int kLockWaitMs = 10000;
  ReadResult read_source(const std::string& name, InFile& f, size_t limit = InFile::kSizeLimit) override {
    return f.read_disk(name, calls_, limit);
  }
  InFile::State source_state(const std::string& name, const InFile& f) override { return f.disk_state(name); }
  Kind kind_of(const std::string& name) override;
  // One look at the name where no link stands there.
  Kind look_at(const std::string& name, FileIdentity* id, bool* found) override;
  bool write_through(const std::string& name, const std::string& bytes) override;
  Lock lock_folder(const std::string& name) override;
  void unlock_folder() override;
  void set_lock_wait(int ms) { lock_wait_ms_ = ms; }
  bool create_temporary(const std::string& final_name, OutFile& f, std::string& temporary) override;
  bool rename(const std::string& from, const std::string& to) override;
  Swap exchange(const std::string& a, const std::string& b) override;
  bool exists(const std::string& name) override;
  void remove(const std::string& name) override;
  void remove_stale_temporaries(const std::string& final_name) override;
  void remove_stale_temporaries_of(const std::vector<std::string>& final_names) override;
  void remove_temporary(const std::string& name) override;
  void forget_temporary(const std::string& name) override;
  bool identify(const std::string& name, FileIdentity* id) override;
  bool source_at(const std::string& name) override;
  std::string working_directory() override;

 private:
  // This process's number, asked for once.
  pid_t pid();
  DiskCalls& calls_;
  pid_t pid_ = 0;
  int lock_fd_ = -1;
  int lock_depth_ = 0;
  int lock_wait_ms_ = kLockWaitMs;
};

// Files held in a map by name. Names in `locked` can neither be read nor
// replaced, which stands in for a missing file or a directory in the way.
class MemoryFiles : public FileSystem {
 public:
  std::map<std::string, std::string> files;
  std::set<std::string> locked;

  ReadResult read_source(const std::string& name, InFile& f, size_t limit = InFile::kSizeLimit) override;
  InFile::State source_state(const std::string& name, const InFile& f) override;
  Kind kind_of(const std::string& name) override;
  bool write_through(const std::string& name, const std::string& bytes) override;
  // Each name is a file of its own, numbered as it is first looked at.
  bool identify(const std::string& name, FileIdentity* id) override;
  bool create_temporary(const std::string& final_name, OutFile& f, std::string& temporary) override;
  bool rename(const std::string& from, const std::string& to) override;
  Swap exchange(const std::string& a, const std::string& b) override;
  bool exists(const std::string& name) override { return files.count(name) != 0; }
  void remove(const std::string& name) override;
  void remove_stale_temporaries(const std::string&) override {}

 private:
  std::map<std::string, unsigned long long> inodes_;
};

}  // namespace vornu
