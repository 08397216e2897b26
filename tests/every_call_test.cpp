// Every call of the file layer fails in turn, in a run that writes all five
// outputs (-MD and --elf), over the files of an earlier run: the k-th read,
// write, close, rename, swap of two names or lock, alone or with every later
// one of its kind, where names can be swapped and where they cannot. After
// each run every file is the earlier run's or this run's, whole; a HEX, ELF
// or make rule file stands only beside the listing and image of its own run;
// no temporary file is left; and a run that met a fault says so, status 1.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/files.h"
#include "support.h"

namespace vornu::test {
namespace {

namespace fs = std::filesystem;

enum class Call { read, write, close, rename, exchange, flock };
constexpr Call kCalls[] = {Call::read, Call::write, Call::close, Call::rename, Call::exchange, Call::flock};
const char* name_of(Call c) {
  switch (c) {
    case Call::read: return "read";
    case Call::write: return "write";
    case Call::close: return "close";
    case Call::rename: return "rename";
    case Call::exchange: return "swap";
    case Call::flock: return "lock";
  }
  return "?";
}

// The system's calls, but the k-th of one kind fails (and with `persistent`
// every later one); with `no_swap` two names cannot be swapped at all.
class FailingCall : public DiskCalls {
 public:
  FailingCall(Call kind, int k, bool persistent, bool no_swap)
      : kind_(kind), k_(k), persistent_(persistent), no_swap_(no_swap) {}
  bool fired() const { return seen_ >= k_; }
  ssize_t read(int fd, void* p, size_t n) override { return hit(Call::read) ? -1 : DiskCalls::read(fd, p, n); }
  ssize_t write(int fd, const void* p, size_t n) override {
    return hit(Call::write) ? -1 : DiskCalls::write(fd, p, n);
  }
  int close(int fd) override {
    const int r = DiskCalls::close(fd);
    return hit(Call::close) ? -1 : r;
  }
  int rename(const char* from, const char* to) override {
    return hit(Call::rename) ? -1 : DiskCalls::rename(from, to);
  }
  int exchange(const char* a, const char* b) override {
    if (no_swap_) {
      errno = EINVAL;
      return -1;
    }
    return hit(Call::exchange) ? -1 : DiskCalls::exchange(a, b);
  }
  int flock(int fd, int operation) override { return hit(Call::flock) ? -1 : DiskCalls::flock(fd, operation); }

 private:
  bool hit(Call c) {
    if (c != kind_) return false;
    ++seen_;
    if (seen_ != k_ && !(persistent_ && seen_ > k_)) return false;
    // A lock that fails as a file system without locks does; the others as a broken disk.
    errno = c == Call::flock ? ENOLCK : c == Call::write ? ENOSPC : EIO;
    return true;
  }
  Call kind_;
  int k_;
  bool persistent_, no_swap_;
  int seen_ = 0;
};

int assemble(DiskCalls& calls, const std::string& base, Diagnostic* d) {
  DiskFiles disk(calls);
  Assembler a(disk);
  a.options.dialogue = false;
  a.options.dependencies = true;
  a.options.elf = true;
  a.source.base_name = base;
  return finish_run(a, d);
}

TEST(EveryCall, AFaultAtAnyCallLeavesTheFilesOfOneRun) {
  TempDir scratch("vornu-every-call-");
  ASSERT_FALSE(scratch.path().empty());
  const std::string dir = scratch.path(), base = dir + "/p";
  std::string big = "start: nop\n";
  for (int i = 0; i < 4000; ++i) big += " move.b #" + std::to_string(i % 200) + ",r16\n dc.b 1,2,3,4,5,6,7,8\n";
  big += " jmp.l start\n";
  write_file(dir + "/defs.i", " dc.b 5,4\n");
  const std::string earlier_text = " include \"defs.i\"\n dc.b 6\n", now_text = " include \"defs.i\"\n" + big;

  Diagnostic d{0, 0};
  write_file(base + ".mac", earlier_text);
  ASSERT_EQ(assemble(system_calls(), base, &d), 0) << d.detail;
  const Files earlier = files_of(base);
  write_file(base + ".mac", now_text);
  ASSERT_EQ(assemble(system_calls(), base, &d), 0) << d.detail;
  const Files fresh = files_of(base);
  ASSERT_EQ(earlier.size(), 5u);
  ASSERT_EQ(fresh.size(), 5u);

  int runs = 0, failed = 0;
  for (bool no_swap : {false, true}) {
    for (Call kind : kCalls) {
      if (no_swap && kind == Call::exchange) continue;
      for (bool persistent : {false, true}) {
        for (int k = 1;; ++k) {
          SCOPED_TRACE(std::string(no_swap ? "no swaps, " : "") + name_of(kind) + " " + std::to_string(k) +
                       (persistent ? " and every later one" : " alone"));
          write_file(base + ".mac", earlier_text);
          ASSERT_EQ(assemble(system_calls(), base, &d), 0) << d.detail;
          write_file(base + ".mac", now_text);
          FailingCall calls(kind, k, persistent, no_swap);
          d = Diagnostic{0, 0};
          const int status = assemble(calls, base, &d);
          const Files now = files_of(base);
          ++runs;
          std::vector<std::string> left;
          for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".tmp") left.push_back(e.path().filename().string());
          EXPECT_EQ(left, std::vector<std::string>{});
          EXPECT_TRUE(of_one_run(now, {earlier, fresh})) << "status " << status << ": " << d.detail;
          if (status == 0) {
            // Nothing failed, or a lock that cannot be had, which the run goes on without.
            EXPECT_TRUE(now == fresh);
            EXPECT_TRUE(!calls.fired() || kind == Call::flock);
          } else {
            ++failed;
            EXPECT_EQ(status, 1);
            EXPECT_NE(d.site, 0);
            EXPECT_TRUE(calls.fired());
          }
          if (::testing::Test::HasFailure()) return;
          if (!calls.fired()) break;
        }
      }
    }
  }
  std::printf("%d runs, %d stopped by the fault, 0 with files of two runs\n", runs, failed);
  EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace vornu::test
