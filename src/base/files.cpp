#include "base/files.h"
#include "base/writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/large_memory.h"

namespace vornu {

ssize_t DiskCalls::read(int fd, void* p, size_t n) { return ::read(fd, p, n); }
ssize_t DiskCalls::write(int fd, const void* p, size_t n) { return ::write(fd, p, n); }
ssize_t DiskCalls::pwrite(int fd, const void* p, size_t n, off_t offset) { return ::pwrite(fd, p, n, offset); }
int DiskCalls::close(int fd) { return ::close(fd); }
int DiskCalls::rename(const char* from, const char* to) { return ::rename(from, to); }
int DiskCalls::exchange(const char* a, const char* b) { return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE); }
int DiskCalls::flock(int fd, int operation) { return ::flock(fd, operation); }

DiskCalls& system_calls() {
  static DiskCalls calls;
  return calls;
}

// ---------------------------------------------------------------------------
// The source.

namespace {
const unsigned char* const kNoBytes = reinterpret_cast<const unsigned char*>("\n");
constexpr size_t kStreamChunk = size_t{1} << 16;
}  // namespace

void InFile::open_memory(const std::string& data) {
  release();
  memory_.reserve(data.size() + 1);
  memory_ = data;
  memory_.push_back('\n');
  begin_ = cur_ = reinterpret_cast<const unsigned char*>(memory_.data());
  end_ = begin_ + data.size();
  open_ = true;
}

InFile::FileId InFile::id_of(const struct stat& st) {
  FileId id;
  id.device = static_cast<unsigned long long>(st.st_dev);
  id.inode = static_cast<unsigned long long>(st.st_ino);
  id.size = static_cast<unsigned long long>(st.st_size);
  id.mtime_s = static_cast<long long>(st.st_mtim.tv_sec);
  id.mtime_ns = static_cast<long long>(st.st_mtim.tv_nsec);
  id.ctime_s = static_cast<long long>(st.st_ctim.tv_sec);
  id.ctime_ns = static_cast<long long>(st.st_ctim.tv_nsec);
  return id;
}

// The buffer is an anonymous mapping, so that a stream's buffer grows without
// a copy. A small source's pages are entered at once: one fault for every
// 4 KiB that read() fills costs a quarter more. A large one lies in huge
// pages (see large_memory.h), filled by read() as far as the file goes.
bool InFile::reserve(size_t bytes) {
  if (bytes <= cap_) return true;
  void* p;
  if (buf_ == nullptr && bytes >= kLargeFrom) {
    bytes = huge_pages_for(bytes);
    p = map_huge(bytes);
  } else if (buf_ == nullptr) {
    p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  } else {
    p = ::mremap(buf_, cap_, bytes, MREMAP_MAYMOVE);
  }
  if (p == MAP_FAILED) return false;
  buf_ = static_cast<unsigned char*>(p);
  cap_ = bytes;
  return true;
}

ReadResult InFile::read_disk(const std::string& path, DiskCalls& calls, size_t limit) {
  release();
  error_ = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return ReadResult::cannot_open;
  }
  struct stat before;
  // A directory opens for reading; it is no source.
  if (::fstat(fd, &before) != 0 || S_ISDIR(before.st_mode)) {
    error_ = S_ISDIR(before.st_mode) ? EISDIR : errno;
    ::close(fd);
    return ReadResult::cannot_open;
  }
  const bool regular = S_ISREG(before.st_mode);
  const auto give_up = [&](ReadResult r) {
    ::close(fd);
    release();
    return r;
  };
  if (regular && static_cast<unsigned long long>(before.st_size) > limit) return give_up(ReadResult::too_large);
  // A regular file's size is known: one read takes it, with room for one
  // byte more, which tells that it grew, and for the line feed behind it.
  size_t size = 0;
  // No memory for the text is an error of reading, which says so.
  const auto no_memory = [&] {
    error_ = ENOMEM;
    return give_up(ReadResult::read_error);
  };
  if (!reserve(regular ? static_cast<size_t>(before.st_size) + 2 : kStreamChunk)) return no_memory();
  for (;;) {
    if (size + 1 >= cap_) {
      if (size > limit) return give_up(ReadResult::too_large);
      if (!reserve(cap_ * 2 < limit + 2 ? cap_ * 2 : limit + 2)) return no_memory();
    }
    const ssize_t n = calls.read(fd, buf_ + size, cap_ - 1 - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = errno;
      return give_up(ReadResult::read_error);
    }
    if (n == 0) break;
    size += static_cast<size_t>(n);
    if (size > limit) return give_up(ReadResult::too_large);
  }
  if (regular) {
    // Written, cut or extended while it was read: the bytes may be a mix.
    struct stat after;
    if (::fstat(fd, &after) != 0 || !(id_of(after) == id_of(before)) || size != static_cast<size_t>(before.st_size))
      return give_up(ReadResult::changed);
    fd_ = fd;
  } else {
    ::close(fd);
  }
  id_ = id_of(before);
  identified_ = true;
  buf_[size] = '\n';
  begin_ = cur_ = buf_;
  end_ = buf_ + size;
  open_ = true;
  return ReadResult::read;
}

InFile::State InFile::disk_state(const std::string& path) const {
  if (fd_ < 0) return State::same;
  struct stat now;
  if (::stat(path.c_str(), &now) != 0) return State::gone;
  // Another file saved under the name, as editors save.
  const FileId there = id_of(now);
  if (there.device != id_.device || there.inode != id_.inode) return State::changed;
  return ::fstat(fd_, &now) == 0 && id_of(now) == id_ ? State::same : State::changed;
}

void InFile::release() {
  if (buf_) ::munmap(buf_, cap_);
  buf_ = nullptr;
  cap_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  memory_.clear();
  memory_.shrink_to_fit();
  identified_ = false;
  begin_ = cur_ = end_ = kNoBytes;
  open_ = false;
}

void InFile::close() { release(); }

// ---------------------------------------------------------------------------
// The outputs.

void OutFile::open_memory(std::string* target) {
  abandon();
  target->clear();
  target_ = target;
  open_ = true;
}

bool OutFile::create_disk(const std::string& path, DiskCalls& calls) {
  abandon();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  calls_ = &calls;
  open_ = true;
  return true;
}

OutFile::~OutFile() {
  abandon();
  if (Writer::running()) Writer::forget(this);
}

Diagnostic OutFile::failure_of(Diagnostic d, int error) {
  if (!d.detail.empty() && error != 0) d.detail += std::string(": ") + std::strerror(error);
  return d;
}

void OutFile::fail() { fail_with(errno); }

void OutFile::fail_with(int error) {
  abandon();
  throw failure_of(failure_, error);
}

char OutFile::no_chunk_[1];

void OutFile::spill() {
  if (buf_ == no_chunk_) {
    buf_ = Writer::take_chunk();
    cap_ = Writer::kChunk;
    return;
  }
  if (len_ == 0) return;
  if (fd_ >= 0) {
    if (Writer* w = Writer::for_chunk()) {
      if (lost_) fail_with(lost_);
      last_write_ = w->hand_over(this, fd_, calls_, written_, buf_, len_, buf_);
      written_ += static_cast<off_t>(len_);
      buf_ = Writer::take_chunk();
      len_ = 0;
      return;
    }
  }
  const size_t n = len_;
  len_ = 0;
  deliver(buf_, n);
}

void OutFile::put_across(char c) {
  if (target_) {
    target_->push_back(c);
    return;
  }
  spill();
  buf_[len_++] = c;
}

void OutFile::write_across(const char* s, size_t n) {
  if (target_) {
    target_->append(s, n);
    return;
  }
  if (n == 0) return;
  if (buf_ == no_chunk_) spill();
  for (;;) {
    const size_t room = cap_ - len_;
    if (n <= room) {
      std::memcpy(buf_ + len_, s, n);
      len_ += n;
      return;
    }
    if (len_ == 0) {
      // Whole chunks go from the caller's bytes, without a copy.
      const size_t whole = n - n % cap_;
      deliver(s, whole);
      s += whole;
      n -= whole;
      continue;
    }
    std::memcpy(buf_ + len_, s, room);
    len_ = cap_;
    s += room;
    n -= room;
    spill();
  }
}

void OutFile::deliver(const char* s, size_t n) {
  if (n == 0) return;
  if (target_) {
    target_->append(s, n);
    return;
  }
  if (fd_ < 0) return;
  if (Writer* w = last_write_ ? Writer::running() : Writer::active()) {
    // After the chunks handed over before: the bytes are the caller's, so
    // the run waits for them.
    if (lost_) fail_with(lost_);
    last_write_ = w->hand_over(this, fd_, calls_, written_, s, n, nullptr);
    written_ += static_cast<off_t>(n);
    w->wait(last_write_);
    if (w->failed()) w->settle();
    if (lost_) fail_with(lost_);
    return;
  }
  while (n > 0) {
    const ssize_t k = calls_->write(fd_, s, n);
    if (k < 0 && errno == EINTR) continue;
    if (k == 0) errno = EIO;
    if (k <= 0) fail();  // a full disk, a file too large for its limit, a broken device
    written_ += k;
    s += k;
    n -= static_cast<size_t>(k);
  }
}

void OutFile::flush() {
  Writer* w = fd_ < 0 ? nullptr : last_write_ ? Writer::running() : Writer::active();
  if (!w) {
    const size_t n = len_;
    len_ = 0;
    deliver(buf_, n);
    return;
  }
  if (lost_) fail_with(lost_);
  if (len_ > 0) {
    last_write_ = w->hand_over(this, fd_, calls_, written_, buf_, len_, buf_);
    written_ += static_cast<off_t>(len_);
    buf_ = no_chunk_;
    cap_ = len_ = 0;
  }
  if (last_write_) w->wait(last_write_);
  if (w->failed()) w->settle();
  if (lost_) fail_with(lost_);
}

void OutFile::finish() {
  if (!open_) return;
  flush();
  if (fd_ >= 0) {
    const int fd = fd_;
    fd_ = -1;
    if (calls_->close(fd) != 0) fail();  // some file systems report a failed write only here
  }
  abandon();
}

void OutFile::abandon() {
  // Nothing of it may still be written once it is closed.
  if (last_write_) {
    if (Writer* w = Writer::running()) w->wait(last_write_);
    last_write_ = 0;
  }
  if (fd_ >= 0 && calls_->close(fd_) != 0) {
    // The file is given up: nothing that it holds counts any more.
  }
  fd_ = -1;
  len_ = 0;
  written_ = 0;
  lost_.store(0);
  if (buf_ != no_chunk_) Writer::give_chunk(buf_);
  buf_ = no_chunk_;
  cap_ = 0;
  target_ = nullptr;
  calls_ = nullptr;
  open_ = false;
}

// ---------------------------------------------------------------------------
// Putting the outputs in place.

bool replaced_by_rename(FileSystem::Kind k) {
  return k == FileSystem::Kind::none || k == FileSystem::Kind::file || k == FileSystem::Kind::link;
}

bool written_through(FileSystem::Kind k) {
  return k == FileSystem::Kind::character_device || k == FileSystem::Kind::fifo;
}

const char* in_the_way(FileSystem::Kind k) {
  switch (k) {
    case FileSystem::Kind::directory: return "a directory";
    case FileSystem::Kind::socket: return "a socket";
    case FileSystem::Kind::block_device: return "a block device";
    default: return "a file of another kind";
  }
}

namespace {

// The signals whose default action ends the program and that a program may
// hold back: KILL and STOP cannot be, and SEGV, BUS, FPE and ILL are the
// program's own faults, which must not wait.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE,  SIGALRM, SIGUSR1,
                                  SIGUSR2, SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO};

}  // namespace

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndingSignals) sigaddset(&set, sig);
  return set;
}

SignalsHeld::SignalsHeld() {
  const sigset_t held = ending_signals();
  ::sigprocmask(SIG_BLOCK, &held, &before_);
}

SignalsHeld::~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }

Placing put_in_place(FileSystem& fs, const std::vector<std::pair<std::string, std::string>>& temporary_to_final,
                     size_t derived_from) {
  struct Placed {
    size_t index;
    bool swapped;      // the earlier file now stands under the temporary name
    bool had_earlier;  // an earlier file stood at the final name
  };
  const SignalsHeld held;
  std::vector<Placed> placed;
  // The temporary names that a rename has left with no file under them.
  std::vector<bool> vacated(temporary_to_final.size(), false);
  Placing result;
  // No earlier derived file may stand beside a listing or image of this
  // run, even for the instant between two renames: they go first.
  const auto remove_derived = [&] {
    for (size_t i = derived_from; i < temporary_to_final.size(); ++i) fs.remove(temporary_to_final[i].second);
  };
  remove_derived();
  for (size_t i = 0; i < temporary_to_final.size(); ++i) {
    const std::string& temporary = temporary_to_final[i].first;
    const std::string& final_name = temporary_to_final[i].second;
    errno = 0;
    const FileSystem::Swap s = fs.exchange(temporary, final_name);
    const bool had_earlier = s != FileSystem::Swap::absent;
    if (s == FileSystem::Swap::swapped || (s != FileSystem::Swap::failed && fs.rename(temporary, final_name))) {
      placed.push_back({i, s == FileSystem::Swap::swapped, had_earlier});
      vacated[i] = s != FileSystem::Swap::swapped;
      continue;
    }
    result.failed = static_cast<int>(i);
    result.error = errno;
    // Back as it was: the earlier files to their names, this run's to the
    // temporary ones. An earlier file that a plain rename replaced (where
    // names cannot be swapped) is gone, and this run's stays in its place.
    for (auto p = placed.rbegin(); p != placed.rend(); ++p) {
      const auto& names = temporary_to_final[p->index];
      errno = 0;
      bool back = false;
      if (p->swapped) {
        back = fs.exchange(names.first, names.second) == FileSystem::Swap::swapped;
      } else if (!p->had_earlier) {
        back = fs.rename(names.second, names.first);
        vacated[p->index] = !back;
      }
      if (!back && result.kept < 0) {
        result.kept = static_cast<int>(p->index);
        result.kept_error = p->swapped || !p->had_earlier ? (errno ? errno : EIO) : 0;
      }
    }
    if (result.kept >= 0) remove_derived();
    break;
  }
  // Whatever stands under a temporary name now is an earlier file or a file
  // of this run that was not put in place.
  for (size_t i = 0; i < temporary_to_final.size(); ++i) {
    if (vacated[i]) {
      fs.forget_temporary(temporary_to_final[i].first);
    } else {
      fs.remove_temporary(temporary_to_final[i].first);
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// The disk.

namespace {

// The temporary files of this run, for a signal to remove on the way out.
// The marks of the rooms stand together, ahead of the names, so that a run
// touches the page of the marks and one for each name it keeps, not a page
// for every room.
constexpr int kCleanups = 8;
struct Cleanups {
  std::atomic<bool> active[kCleanups] = {};
  char path[kCleanups][4096] = {};
};
Cleanups cleanups;

extern "C" void remove_temporaries_and_end(int sig) {
  for (int i = 0; i < kCleanups; ++i)
    if (cleanups.active[i].load()) ::unlink(cleanups.path[i]);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Once, for the signals that end a program by default: one that the caller
// has told to be ignored stays ignored. Each is taken over and given back
// where it was not at its default, while all of them wait: one that comes
// meanwhile finds the action it had before (a pending signal that is given
// back to SIG_IGN is dropped, as it would have been).
void watch_ending_signals() {
  static const bool watching = [] {
    const SignalsHeld held;
    struct sigaction sa {};
    sa.sa_handler = remove_temporaries_and_end;
    sigemptyset(&sa.sa_mask);
    for (int sig : kEndingSignals) {
      struct sigaction old {};
      if (::sigaction(sig, &sa, &old) == 0 && old.sa_handler != SIG_DFL) ::sigaction(sig, &old, nullptr);
    }
    return true;
  }();
  (void)watching;
}

void remember_temporary(const std::string& path) {
  watch_ending_signals();
  if (path.size() >= sizeof cleanups.path[0]) return;  // a later run removes it
  for (int i = 0; i < kCleanups; ++i) {
    if (cleanups.active[i].load()) continue;
    std::memcpy(cleanups.path[i], path.c_str(), path.size() + 1);
    cleanups.active[i].store(true);
    return;
  }
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

const char kTemporaryTag[] = ".vornu-";
const char kTemporaryEnd[] = ".tmp";

}  // namespace

namespace {

FileSystem::Kind kind_of_mode(mode_t mode) {
  using Kind = FileSystem::Kind;
  if (S_ISLNK(mode)) return Kind::link;
  if (S_ISDIR(mode)) return Kind::directory;
  if (S_ISCHR(mode)) return Kind::character_device;
  if (S_ISFIFO(mode)) return Kind::fifo;
  if (S_ISSOCK(mode)) return Kind::socket;
  if (S_ISBLK(mode)) return Kind::block_device;
  return Kind::file;
}

FileIdentity identity_of(const struct stat& st) {
  return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
          static_cast<unsigned long long>(st.st_size)};
}

}  // namespace

FileSystem::Kind DiskFiles::kind_of(const std::string& name) {
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0) return errno == ENOENT ? Kind::none : Kind::file;
  return kind_of_mode(st.st_mode);
}

FileSystem::Kind DiskFiles::look_at(const std::string& name, FileIdentity* id, bool* found) {
  struct stat st;
  *found = false;
  // What lstat cannot look at, stat cannot either.
  if (::lstat(name.c_str(), &st) != 0) return errno == ENOENT ? Kind::none : Kind::file;
  const Kind k = kind_of_mode(st.st_mode);
  if (k == Kind::link) {
    *found = identify(name, id);
  } else if (k != Kind::directory) {
    *id = identity_of(st);
    *found = true;
  }
  return k;
}

bool DiskFiles::write_through(const std::string& name, const std::string& bytes) {
  // Without blocking: a FIFO that no one reads fails here (ENXIO) instead
  // of waiting for a reader. Nothing is created, cut or followed.
  const int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    // Replaced by a file since it was looked at: that one is not written over.
    ::close(fd);
    errno = EEXIST;
    return false;
  }
  // The reader is there; from now on a full pipe waits for it.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return false;
  }
  // A reader that goes before the end is a failed write (EPIPE), said as
  // one, not the end of the program by SIGPIPE: the signal waits meanwhile,
  // and the one that such a write raised is taken back.
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::sigprocmask(SIG_BLOCK, &pipe_signal, &before);
  sigset_t pending;
  const bool pending_before = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
  const char* p = bytes.data();
  size_t n = bytes.size();
  int e = 0;
  while (n > 0) {
    const ssize_t k = calls_.write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      e = k == 0 ? EIO : errno;
      break;
    }
    p += k;
    n -= static_cast<size_t>(k);
  }
  if (e == EPIPE && !pending_before) {
    const struct timespec now {};
    while (::sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (calls_.close(fd) != 0 && e == 0) e = errno;
  errno = e;
  return e == 0;
}

FileSystem::Lock DiskFiles::lock_folder(const std::string& name) {
  if (lock_depth_ > 0) {
    ++lock_depth_;
    return Lock::held;
  }
  const int fd = ::open(folder_of(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Lock::cannot_lock;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lock_wait_ms_);
  auto pause = std::chrono::microseconds(50);
  for (;;) {
    if (calls_.flock(fd, LOCK_EX | LOCK_NB) == 0) {
      lock_fd_ = fd;
      lock_depth_ = 1;
      return Lock::held;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      // No locks on this file system (EINVAL, ENOLCK, EOPNOTSUPP, EBADF on
      // some network file systems).
      ::close(fd);
      return Lock::cannot_lock;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return Lock::timed_out;
    }
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(2)) pause *= 2;
  }
}

void DiskFiles::unlock_folder() {
  if (lock_depth_ > 0 && --lock_depth_ > 0) return;
  // Closing the only descriptor of the folder ends its lock.
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
}

pid_t DiskFiles::pid() {
  if (pid_ == 0) pid_ = ::getpid();
  return pid_;
}

bool DiskFiles::create_temporary(const std::string& final_name, OutFile& f, std::string& temporary) {
  temporary = final_name + kTemporaryTag + std::to_string(pid()) + kTemporaryEnd;
  // Known to the signal handlers before it exists: a signal in between
  // would leave it behind.
  remember_temporary(temporary);
  // One of this name can only be left by an earlier process with this number.
  if (!f.create_disk(temporary, calls_)) {
    if (errno == EEXIST) {
      ::unlink(temporary.c_str());
      if (f.create_disk(temporary, calls_)) return true;
    }
    const int e = errno;
    forget_temporary(temporary);
    errno = e;
    return false;
  }
  return true;
}

bool DiskFiles::rename(const std::string& from, const std::string& to) {
  return calls_.rename(from.c_str(), to.c_str()) == 0;
}

FileSystem::Swap DiskFiles::exchange(const std::string& a, const std::string& b) {
  // A directory is never swapped into the place of a file.
  struct stat st;
  if (::lstat(b.c_str(), &st) != 0) return Swap::absent;
  if (S_ISDIR(st.st_mode) || ::lstat(a.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return Swap::unsupported;
  if (calls_.exchange(a.c_str(), b.c_str()) == 0) return Swap::swapped;
  return errno == EINVAL || errno == ENOSYS || errno == ENOTSUP || errno == EOPNOTSUPP ? Swap::unsupported
                                                                                       : Swap::failed;
}

bool DiskFiles::identify(const std::string& name, FileIdentity* id) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  *id = identity_of(st);
  return true;
}

std::string DiskFiles::working_directory() {
  char here[PATH_MAX];
  return ::getcwd(here, sizeof here) ? std::string(here) : ".";
}

bool DiskFiles::exists(const std::string& name) {
  struct stat st;
  return ::lstat(name.c_str(), &st) == 0;
}

bool DiskFiles::source_at(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void DiskFiles::remove(const std::string& name) {
  // A device, a FIFO or a socket at an output's name is never this run's to remove.
  struct stat st;
  if (::lstat(name.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) ::unlink(name.c_str());
}

void DiskFiles::remove_temporary(const std::string& name) {
  // The name is this run's own: no device or FIFO of the user's stands there.
  // A large file (the earlier listing, swapped out of its name) is freed
  // beside the run; one that is seen to be small goes at once.
  if (!name.empty()) {
    struct stat st;
    const bool small = ::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size < Writer::kLargeFile;
    if (small || !Writer::remove_beside(name)) ::unlink(name.c_str());
  }
  forget_temporary(name);
}

void DiskFiles::forget_temporary(const std::string& name) {
  for (int i = 0; i < kCleanups; ++i)
    if (cleanups.active[i].load() && name == cleanups.path[i]) cleanups.active[i].store(false);
}

void DiskFiles::remove_stale_temporaries(const std::string& final_name) { remove_stale_temporaries_of({final_name}); }

// One look through each folder, for the temporary files of every name in it.
void DiskFiles::remove_stale_temporaries_of(const std::vector<std::string>& final_names) {
  std::vector<bool> done(final_names.size(), false);
  const size_t end_len = sizeof kTemporaryEnd - 1;
  for (size_t i = 0; i < final_names.size(); ++i) {
    if (done[i]) continue;
    const std::string folder = folder_of(final_names[i]);
    std::vector<std::string> prefixes;
    for (size_t j = i; j < final_names.size(); ++j) {
      if (done[j] || folder_of(final_names[j]) != folder) continue;
      done[j] = true;
      prefixes.push_back(final_names[j].substr(final_names[j].rfind('/') + 1) + kTemporaryTag);
    }
    DIR* d = ::opendir(folder.c_str());
    if (!d) continue;
    while (const struct dirent* e = ::readdir(d)) {
      const std::string entry = e->d_name;
      if (entry.size() <= end_len || entry.compare(entry.size() - end_len, end_len, kTemporaryEnd) != 0) continue;
      for (const std::string& prefix : prefixes) {
        if (entry.size() <= prefix.size() + end_len || entry.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string number = entry.substr(prefix.size(), entry.size() - prefix.size() - end_len);
        if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
          continue;
        const pid_t other = static_cast<pid_t>(std::atol(number.c_str()));
        // Only the files of processes that no longer run: a run of the same
        // source beside this one keeps its own.
        if (other == pid() || ::kill(other, 0) == 0 || errno != ESRCH) break;
        remove(folder + "/" + entry);
        break;
      }
    }
    ::closedir(d);
  }
}

// ---------------------------------------------------------------------------
// Memory.

ReadResult MemoryFiles::read_source(const std::string& name, InFile& f, size_t limit) {
  auto it = files.find(name);
  if (it == files.end() || locked.count(name)) return ReadResult::cannot_open;
  if (it->second.size() > limit) return ReadResult::too_large;
  f.open_memory(it->second);
  return ReadResult::read;
}

InFile::State MemoryFiles::source_state(const std::string& name, const InFile& f) {
  auto it = files.find(name);
  if (it == files.end() || locked.count(name)) return InFile::State::gone;
  const std::string& now = it->second;
  return now.size() == f.size() && std::memcmp(now.data(), f.data(), now.size()) == 0 ? InFile::State::same
                                                                                      : InFile::State::changed;
}

bool MemoryFiles::identify(const std::string& name, FileIdentity* id) {
  auto it = files.find(name);
  if (it == files.end() || locked.count(name)) return false;
  const auto inode = inodes_.emplace(name, inodes_.size() + 1).first;
  *id = {0, inode->second, it->second.size()};
  return true;
}

bool MemoryFiles::create_temporary(const std::string& final_name, OutFile& f, std::string& temporary) {
  if (locked.count(final_name)) return false;
  temporary = final_name + ".tmp";
  f.open_memory(&files[temporary]);
  return true;
}

bool MemoryFiles::rename(const std::string& from, const std::string& to) {
  auto it = files.find(from);
  if (it == files.end() || locked.count(to)) return false;
  std::string bytes = std::move(it->second);
  files.erase(it);
  files[to] = std::move(bytes);
  return true;
}

FileSystem::Swap MemoryFiles::exchange(const std::string& a, const std::string& b) {
  auto x = files.find(a), y = files.find(b);
  if (y == files.end()) return Swap::absent;
  if (x == files.end()) return Swap::unsupported;
  if (locked.count(a) || locked.count(b)) return Swap::failed;
  x->second.swap(y->second);
  return Swap::swapped;
}

FileSystem::Kind MemoryFiles::kind_of(const std::string& name) {
  if (locked.count(name)) return Kind::directory;
  return files.count(name) ? Kind::file : Kind::none;
}

bool MemoryFiles::write_through(const std::string&, const std::string&) {
  errno = ENODEV;
  return false;
}

void MemoryFiles::remove(const std::string& name) {
  if (!locked.count(name)) files.erase(name);
}

}  // namespace vornu
