#include "base/writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/files.h"

namespace vornu {

namespace {

struct Job {
  OutFile* owner;  // null for a close
  int fd;
  DiskCalls* calls;
  off_t offset;
  const char* data;
  size_t size;
  char* chunk;  // back to the pool once written; null: the caller's bytes
};

// What the run's thread and the writer share, under `lock`. It is never
// destroyed: the writer may still wait for work while the program exits.
struct Shared {
  std::mutex lock;
  std::condition_variable work;  // a job for the writer
  std::condition_variable done;  // a job done
  Job jobs[Writer::kQueued];     // a ring: job n at n % kQueued
  uint64_t handed = 0, finished = 0;
  // A failed write that the run has not been told of: the writes handed
  // over after it are not made (their files lose them: OutFile::lost_).
  bool failed = false;
  OutFile* owner = nullptr;  // null once its file is gone
  int error = 0;
  Diagnostic diagnostic{0, 0};  // what the file's failure throws
  std::vector<char*> free_chunks;
  pthread_t run_thread{};
};

// The chunks kept for reuse; more go back to the heap.
constexpr size_t kKeptChunks = 16;

Shared& shared() {
  static Shared* const s = [] {
    Shared* made = new Shared;
    // The thread never takes memory: it would get a heap of its own.
    made->free_chunks.reserve(kKeptChunks);
    return made;
  }();
  return *s;
}

bool allowed = false;
int own_chunk_limit = Writer::kOwnChunks;
bool unstartable = false;
int own_chunks = 0;
std::atomic<Writer*> started{nullptr};

int write_whole(const Job& job) {
  const char* p = job.data;
  size_t n = job.size;
  off_t at = job.offset;
  while (n > 0) {
    const ssize_t k = job.calls->pwrite(job.fd, p, n, at);
    if (k < 0 && errno == EINTR) continue;
    if (k == 0) return EIO;
    if (k < 0) return errno;
    p += k;
    at += k;
    n -= static_cast<size_t>(k);
  }
  return 0;
}

// A signal raised at this thread (SIGXFSZ at a write past the file size
// limit), or one sent to the process while the run's thread held it back,
// goes to the run's thread, where it would have gone.
void pass_on_signals(pthread_t to) {
  const sigset_t ending = ending_signals();
  const struct timespec now {};
  for (;;) {
    const int sig = ::sigtimedwait(&ending, nullptr, &now);
    if (sig <= 0) return;
    ::pthread_kill(to, sig);
  }
}

}  // namespace

void Writer::allow(bool on, int own_chunks) {
  allowed = on;
  own_chunk_limit = own_chunks;
}

Writer* Writer::running() { return started.load(std::memory_order_acquire); }

Writer* Writer::active() { return allowed ? running() : nullptr; }

Writer* Writer::for_chunk() {
  if (!allowed) return nullptr;
  if (Writer* w = running()) return w;
  if (unstartable || ++own_chunks <= own_chunk_limit) return nullptr;
  return start();
}

Writer* Writer::start() {
  static Writer* const writer = new Writer;
  Shared& s = shared();
  s.run_thread = ::pthread_self();
  // The thread is born with the ending signals held back.
  const sigset_t ending = ending_signals();
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &ending, &before);
  try {
    std::thread([] { writer->run(); }).detach();
  } catch (const std::system_error&) {
    unstartable = true;  // no thread to be had: the run writes itself
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (unstartable) return nullptr;
  started.store(writer, std::memory_order_release);
  return writer;
}

char* Writer::take_chunk() {
  Shared& s = shared();
  {
    const std::lock_guard<std::mutex> hold(s.lock);
    if (!s.free_chunks.empty()) {
      char* chunk = s.free_chunks.back();
      s.free_chunks.pop_back();
      return chunk;
    }
  }
  return new char[kChunk];
}

void Writer::give_chunk(char* chunk) {
  Shared& s = shared();
  {
    const std::lock_guard<std::mutex> hold(s.lock);
    if (s.free_chunks.size() < kKeptChunks) {
      s.free_chunks.push_back(chunk);
      return;
    }
  }
  delete[] chunk;
}

uint64_t Writer::hand_over(OutFile* owner, int fd, DiskCalls* calls, off_t offset, const char* data, size_t n,
                           char* chunk) {
  Shared& s = shared();
  std::unique_lock<std::mutex> hold(s.lock);
  s.done.wait(hold, [&s] { return s.failed || s.handed - s.finished < kQueued; });
  if (s.failed) {
    hold.unlock();
    throw_failure();
  }
  s.jobs[s.handed % kQueued] = {owner, fd, calls, offset, data, n, chunk};
  const uint64_t number = ++s.handed;
  hold.unlock();
  s.work.notify_one();
  return number;
}

void Writer::close_later(int fd) {
  Shared& s = shared();
  std::unique_lock<std::mutex> hold(s.lock);
  s.done.wait(hold, [&s] { return s.handed - s.finished < kQueued; });
  s.jobs[s.handed % kQueued] = {nullptr, fd, nullptr, 0, nullptr, 0, nullptr};
  ++s.handed;
  hold.unlock();
  s.work.notify_one();
}

void Writer::wait(uint64_t number) {
  Shared& s = shared();
  std::unique_lock<std::mutex> hold(s.lock);
  s.done.wait(hold, [&s, number] { return s.finished >= number; });
}

bool Writer::failed() const {
  Shared& s = shared();
  const std::lock_guard<std::mutex> hold(s.lock);
  return s.failed;
}

void Writer::settle() {
  Shared& s = shared();
  std::unique_lock<std::mutex> hold(s.lock);
  s.done.wait(hold, [&s] { return s.finished == s.handed; });
  if (!s.failed) return;
  hold.unlock();
  throw_failure();
}

void Writer::throw_failure() {
  Shared& s = shared();
  std::unique_lock<std::mutex> hold(s.lock);
  s.done.wait(hold, [&s] { return s.finished == s.handed; });
  OutFile* owner = s.owner;
  const Diagnostic failure = OutFile::failure_of(s.diagnostic, s.error);
  s.failed = false;
  s.owner = nullptr;
  hold.unlock();
  if (owner) owner->abandon();
  throw failure;
}

void Writer::forget(const OutFile* file) {
  Shared& s = shared();
  const std::lock_guard<std::mutex> hold(s.lock);
  if (s.owner == file) s.owner = nullptr;
}

void Writer::run() {
  Shared& s = shared();
  std::unique_lock<std::mutex> hold(s.lock);
  for (;;) {
    s.work.wait(hold, [&s] { return s.finished < s.handed; });
    const Job job = s.jobs[s.finished % kQueued];
    const bool lost = s.failed && job.owner;
    hold.unlock();
    int error = 0;
    if (!job.owner) {
      ::close(job.fd);
    } else if (!lost) {
      error = write_whole(job);
    }
    pass_on_signals(s.run_thread);
    hold.lock();
    if (lost) job.owner->lost_ = s.error;
    if (error) {
      s.failed = true;
      s.owner = job.owner;
      s.error = error;
      s.diagnostic = job.owner->failure_;
    }
    if (job.chunk) {
      if (s.free_chunks.size() < kKeptChunks) {
        s.free_chunks.push_back(job.chunk);
      } else {
        delete[] job.chunk;
      }
    }
    ++s.finished;
    // Told outside the lock, which the run's thread then takes at once.
    hold.unlock();
    s.done.notify_all();
    hold.lock();
  }
}

void settle_writes() {
  if (Writer* w = Writer::running()) w->settle();
}

bool Writer::remove_beside(const std::string& path) {
  // Only where this run's outputs were large enough for the thread: a small
  // run makes no call more.
  Writer* w = active();
  if (!w) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kLargeFile) {
    ::close(fd);
    return false;
  }
  // Gone from its name now; its pages go at the last close. A removal that
  // fails leaves the file for the next run, as it would have.
  ::unlink(path.c_str());
  w->close_later(fd);
  return true;
}

}  // namespace vornu
