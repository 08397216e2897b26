#include "driver/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <system_error>

namespace vornu {

namespace {
constexpr size_t kReadChunk = 1 << 16;
}

// The bytes of buf_ are followed by a line feed that is not part of the
// file: a scan for the end of a run stops there without a bounds test.
void InFile::point_at_buffer() {
  buf_.push_back('\n');
  begin_ = cur_ = reinterpret_cast<const unsigned char*>(buf_.data());
  end_ = cur_ + buf_.size() - 1;
}

void InFile::open_memory(const std::string& data) {
  close();
  unmap();
  buf_ = data;
  point_at_buffer();
  open_ = true;
}

bool InFile::open_disk(const std::string& path) {
  close();
  // A directory opens for reading on some systems and then reads as an empty
  // file; it is no source.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<unsigned long long>(st.st_size) <= map_limit) {
    const FileId id{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                    static_cast<unsigned long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                    static_cast<long long>(st.st_mtim.tv_nsec)};
    // The same file, unchanged since it was mapped, is read from its start again.
    const bool mapped = map_ && id == map_id_;
    if (!mapped) unmap();
    if (mapped || map_whole(fd, static_cast<size_t>(id.size))) {
      map_id_ = id;
      begin_ = cur_ = static_cast<const unsigned char*>(map_);
      end_ = begin_ + id.size;
      ::close(fd);
      open_ = true;
      return true;
    }
  }
  unmap();
  fp_ = ::fdopen(fd, "rb");
  if (!fp_) {
    ::close(fd);
    return false;
  }
  buf_.clear();
  point_at_buffer();
  open_ = true;
  return true;
}

// The file's pages are laid over the start of a private anonymous region one
// byte longer than the file, rounded to pages: the line feed behind the
// file's bytes then has a place of its own, on the file's last page (made
// writable: a private copy of that page only) or on the anonymous page
// behind it when the file fills its last page. The file's pages are read
// only and entered at once, which costs less than a fault for every few of
// them. Where mapping fails the file is read as any other.
bool InFile::map_whole(int fd, size_t size) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t len = (size + 1 + page - 1) / page * page;
  void* region = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return false;
  unsigned char* bytes = static_cast<unsigned char*>(region);
  const size_t last_page = size / page * page;
  if (::mmap(region, size, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0) == MAP_FAILED ||
      (last_page < size && ::mprotect(bytes + last_page, page, PROT_READ | PROT_WRITE) != 0)) {
    ::munmap(region, len);
    return false;
  }
  bytes[size] = '\n';
  map_ = region;
  map_len_ = len;
  return true;
}

int InFile::refill() {
  if (!fp_) return -1;
  buf_.resize(kReadChunk);
  size_t n = std::fread(&buf_[0], 1, kReadChunk, fp_);
  buf_.resize(n);
  point_at_buffer();
  if (n == 0) return -1;
  return *cur_++;
}

void InFile::unmap() {
  if (map_) ::munmap(map_, map_len_);
  map_ = nullptr;
  map_len_ = 0;
}

void InFile::close() {
  if (fp_) std::fclose(fp_);
  fp_ = nullptr;
  buf_.clear();
  point_at_buffer();
  open_ = false;
}

void OutFile::open_memory(std::string* target) {
  close();
  target->clear();
  target_ = target;
  open_ = true;
}

namespace {

// Files written over while bytes of an earlier run still stand behind this
// run's: a run ended by a signal (Ctrl-C, kill, a closed terminal) cuts them
// to this run's bytes on its way out, as closing them would, so that no
// file is left that looks complete but ends in an earlier run's bytes.
struct PendingCut {
  std::atomic<int> fd{-1};
  std::atomic<long long> length{0};
};
constexpr int kPendingCuts = 8;
PendingCut pending_cuts[kPendingCuts];

extern "C" void cut_and_end(int sig) {
  for (PendingCut& p : pending_cuts) {
    const int fd = p.fd.load();
    if (fd >= 0 && ::ftruncate(fd, static_cast<off_t>(p.length.load())) != 0) {
      // Nothing more can be done on the way out.
    }
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Once, for the signals that end a program by default: one that the caller
// has told to be ignored stays ignored.
void watch_ending_signals() {
  static const bool watching = [] {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old {};
      if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction sa {};
      sa.sa_handler = cut_and_end;
      sigemptyset(&sa.sa_mask);
      ::sigaction(sig, &sa, nullptr);
    }
    return true;
  }();
  (void)watching;
}

int reserve_cut(int fd) {
  watch_ending_signals();
  for (int i = 0; i < kPendingCuts; ++i) {
    int free_slot = -1;  // a free slot's length is 0
    if (pending_cuts[i].fd.compare_exchange_strong(free_slot, fd)) return i;
  }
  return -1;
}

}  // namespace

// An existing file is written over from its start and cut to what this run
// wrote when it is closed, rather than emptied when it is opened: emptying a
// file whose pages the system is still writing out waits for them, and the
// file is left holding exactly this run's bytes all the same.
bool OutFile::open_disk(const std::string& path) {
  close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  struct stat st;
  trim_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  if (trim_) cut_slot_ = reserve_cut(fd_);
  written_ = 0;
  open_ = true;
  return true;
}

void OutFile::deliver(const char* s, size_t n) {
  if (target_) target_->append(s, n);
  if (fd_ < 0) return;
  while (n > 0) {
    const ssize_t k = ::write(fd_, s, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return;
    written_ += static_cast<unsigned long long>(k);
    if (cut_slot_ >= 0) pending_cuts[cut_slot_].length.store(static_cast<long long>(written_));
    s += k;
    n -= static_cast<size_t>(k);
  }
}

void OutFile::flush() {
  deliver(buf_, len_);
  len_ = 0;
}

void OutFile::close() {
  flush();
  if (fd_ >= 0) {
    if (trim_ && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0) {
      // The file keeps its length; nothing more can be done about it here.
    }
    if (cut_slot_ >= 0) {
      // Free first, so that no signal cuts the finished file to 0 in between.
      pending_cuts[cut_slot_].fd.store(-1);
      pending_cuts[cut_slot_].length.store(0);
    }
    cut_slot_ = -1;
    ::close(fd_);
  }
  fd_ = -1;
  trim_ = false;
  target_ = nullptr;
  open_ = false;
}

bool MemoryFiles::open_read(const std::string& name, InFile& f) {
  auto it = files.find(name);
  if (it == files.end() || locked.count(name)) return false;
  f.open_memory(it->second);
  return true;
}

bool MemoryFiles::open_write(const std::string& name, OutFile& f) {
  if (locked.count(name)) return false;
  f.open_memory(&files[name]);
  return true;
}

void DiskFiles::remove(const std::string& name) {
  std::error_code ec;
  auto st = std::filesystem::symlink_status(name, ec);
  if (std::filesystem::is_regular_file(st) || std::filesystem::is_symlink(st)) std::filesystem::remove(name, ec);
}

void MemoryFiles::remove(const std::string& name) {
  if (!locked.count(name)) files.erase(name);
}

}  // namespace vornu
