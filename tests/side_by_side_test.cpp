// Putting the files in place against what can happen meanwhile: a signal
// while the names change, a second fault while they are changed back, a file
// system that cannot swap two names, and other runs writing the same files.
// The runs are made with the file layer's calls slowed or failing, in
// processes of their own, so that they run side by side as separate
// programs do. After every end each file is whole and of one run, and a
// HEX, ELF or make rule file stands only beside the listing and image of
// its own run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "support.h"

namespace vornu::test {
namespace {

namespace fs = std::filesystem;

std::string program(int statements, int salt) {
  std::string s = "start: nop\n";
  for (int i = 0; i < statements; ++i)
    s += " move.b #" + std::to_string((i + salt) % 200) + ",r16\n dc.b " + std::to_string(salt) + ",7\n";
  return s + " jmp.l start\n";
}

// The system's calls, each rename (or swap of two names) taking `delay` first;
// the first of them writes a byte on `notify` where it is open.
class SlowCalls : public DiskCalls {
 public:
  explicit SlowCalls(std::chrono::microseconds delay, int notify = -1) : delay_(delay), notify_(notify) {}
  int rename(const char* from, const char* to) override {
    slow();
    return DiskCalls::rename(from, to);
  }
  int exchange(const char* a, const char* b) override {
    slow();
    return DiskCalls::exchange(a, b);
  }

 private:
  void slow() {
    if (notify_ >= 0) {
      const char c = 'r';
      if (::write(notify_, &c, 1) != 1) {}
      notify_ = -1;
    }
    std::this_thread::sleep_for(delay_);
  }
  std::chrono::microseconds delay_;
  int notify_;
};

// A file system without locks.
class NoLocks : public DiskCalls {
 public:
  int flock(int, int) override {
    errno = ENOLCK;
    return -1;
  }
};

// `source` assembled with -MD and --elf into `out`.hex and the files beside it.
int assemble(DiskCalls& calls, const std::string& source, const std::string& out, Diagnostic* d = nullptr,
             int lock_wait_ms = DiskFiles::kLockWaitMs) {
  DiskFiles disk(calls);
  disk.set_lock_wait(lock_wait_ms);
  Assembler a(disk);
  a.options.dialogue = false;
  a.options.dependencies = true;
  a.options.elf = true;
  a.source.path = source;
  a.source.base_name = source.substr(0, source.size() - 4);
  a.outputs.base = out;
  a.outputs.hex_path = out + ".hex";
  return finish_run(a, d);
}

// `body` in a process of its own, which ends with its result as exit status.
template <class Body>
pid_t fork_run(Body body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

class SideBySide : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(scratch.path().empty()); }
  TempDir scratch{"vornu-side-"};
  std::string dir = scratch.path();
  std::string out = dir + "/out";
};

// Each signal that ends a program, sent while the names change: the run puts
// every file in place, and then ends by the signal.
TEST_F(SideBySide, ASignalWhileTheFilesArePutInPlaceWaitsUntilTheyAre) {
  const std::string source = dir + "/s.mac";
  write_file(source, program(300, 1));
  ASSERT_EQ(assemble(system_calls(), source, out), 0);
  const Files fresh = files_of(out);
  ASSERT_EQ(fresh.size(), 5u);
  const int signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGALRM, SIGUSR1,
                         SIGUSR2, SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO};
  for (int sig : signals) {
    SCOPED_TRACE(std::string("signal ") + strsignal(sig));
    write_file(source, program(20, 2));
    ASSERT_EQ(assemble(system_calls(), source, out), 0);
    write_file(source, program(300, 1));
    int notify[2];
    ASSERT_EQ(pipe(notify), 0);
    const pid_t pid = fork_run([&] {
      close(notify[0]);
      for (int s : signals) ::signal(s, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      SlowCalls calls(std::chrono::milliseconds(20), notify[1]);
      return assemble(calls, source, out);
    });
    ASSERT_GT(pid, 0);
    close(notify[1]);
    char c;
    ASSERT_EQ(read(notify[0], &c, 1), 1);  // the first rename has begun
    close(notify[0]);
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    EXPECT_TRUE(files_of(out) == fresh);
    EXPECT_EQ(temporaries_in(dir), std::vector<std::string>{});
  }
}

// The rename and swap calls of the file layer, counted: those whose numbers
// are in `failing` fail, and with `no_swap` two names cannot be swapped, as
// on file systems without RENAME_EXCHANGE.
class ScriptedCalls : public DiskCalls {
 public:
  ScriptedCalls(std::set<int> failing, bool no_swap) : failing_(std::move(failing)), no_swap_(no_swap) {}
  int calls() const { return seen_; }
  int rename(const char* from, const char* to) override {
    if (fails()) return -1;
    return DiskCalls::rename(from, to);
  }
  int exchange(const char* a, const char* b) override {
    if (no_swap_) {
      errno = EINVAL;
      return -1;
    }
    if (fails()) return -1;
    return DiskCalls::exchange(a, b);
  }

 private:
  bool fails() {
    if (!failing_.count(++seen_)) return false;
    errno = EIO;
    return true;
  }
  std::set<int> failing_;
  bool no_swap_;
  int seen_ = 0;
};

// One rename that fails, alone or with a second one after it, which fails
// while the first is taken back: every such run ends with status 1 and says
// what it left, each file is one run's, and no derived file stands beside
// them. Where names can be swapped and the roll-back works, the earlier
// listing and image stand as they stood.
TEST_F(SideBySide, AFailureWhileTheFilesArePutInPlaceLeavesNoMixedSet) {
  const std::string source = dir + "/s.mac";
  write_file(source, program(300, 1));
  ASSERT_EQ(assemble(system_calls(), source, out), 0);
  const Files fresh = files_of(out);
  int runs = 0, kept_reported = 0;
  for (bool no_swap : {false, true}) {
    // How many renames a run makes.
    ScriptedCalls counting({}, no_swap);
    ASSERT_EQ(assemble(counting, source, out), 0);
    const int n = counting.calls();
    ASSERT_GE(n, 5);
    for (int first = 1; first <= n; ++first) {
      for (int second = 0; second <= n; ++second) {
        if (second != 0 && second <= first) continue;
        SCOPED_TRACE(std::string(no_swap ? "no swaps, " : "") + "rename " + std::to_string(first) + " fails" +
                     (second ? ", and " + std::to_string(second) : ""));
        write_file(source, program(20, 2));
        ASSERT_EQ(assemble(system_calls(), source, out), 0);
        const Files earlier = files_of(out);
        write_file(source, program(300, 1));
        ScriptedCalls calls(second ? std::set<int>{first, second} : std::set<int>{first}, no_swap);
        Diagnostic d{0, 0};
        EXPECT_EQ(assemble(calls, source, out, &d), 1);
        ++runs;
        EXPECT_TRUE(d.site == 132 || d.site == 133 || d.site == 134) << d.site;
        EXPECT_NE(d.detail.find(std::string(" in place: ") + std::strerror(EIO)), std::string::npos) << d.detail;
        Files now = files_of(out);
        EXPECT_EQ(now.count(".hex") + now.count(".d") + now.count(".elf"), 0u) << d.detail;
        EXPECT_TRUE(now[".lst"] == earlier.at(".lst") || now[".lst"] == fresh.at(".lst"));
        EXPECT_TRUE(now[".com"] == earlier.at(".com") || now[".com"] == fresh.at(".com"));
        const bool both_earlier = now[".lst"] == earlier.at(".lst") && now[".com"] == earlier.at(".com");
        const bool second_met = second != 0 && calls.calls() >= second;
        if (!no_swap && !second_met) {
          EXPECT_TRUE(both_earlier);
        }
        // A file of this run that stays in the place of an earlier one is reported.
        const bool reported = d.detail.find("could not be put back") != std::string::npos;
        if (!both_earlier) {
          EXPECT_TRUE(reported) << d.detail;
        }
        kept_reported += reported;
        EXPECT_EQ(temporaries_in(dir), std::vector<std::string>{});
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  std::printf("%d runs with one or two failed renames, %d reported a file that could not be put back\n", runs,
              kept_reported);
  EXPECT_GT(kept_reported, 0);
}

// Ten runs of ten programs with the same outputs, at once, their renames
// slowed: every run ends normally, and the files are always those of one
// of them.
TEST_F(SideBySide, TenRunsAtOnceLeaveTheFilesOfOneRun) {
  constexpr int kRuns = 10, kTrials = 100;
  std::vector<std::string> sources;
  std::vector<Files> fresh;
  for (int i = 0; i < kRuns; ++i) {
    sources.push_back(dir + "/s" + std::to_string(i) + ".mac");
    write_file(sources.back(), program(100 + 10 * i, i));
    ASSERT_EQ(assemble(system_calls(), sources.back(), out), 0);
    fresh.push_back(files_of(out));
    ASSERT_EQ(fresh.back().size(), 5u);
  }
  int failed_runs = 0, mixed = 0;
  std::set<int> winners;
  for (int trial = 0; trial < kTrials; ++trial) {
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < kRuns; ++i) {
      pids.push_back(fork_run([&, i] {
        close(go[1]);
        char c;
        if (read(go[0], &c, 1) != 0) return 2;  // all begin when the pipe closes
        SlowCalls calls(std::chrono::microseconds(500 + 150 * ((i + trial) % kRuns)));
        return assemble(calls, sources[static_cast<size_t>(i)], out);
      }));
      ASSERT_GT(pids.back(), 0);
    }
    close(go[0]);
    close(go[1]);
    for (pid_t pid : pids) {
      int status = 0;
      waitpid(pid, &status, 0);
      failed_runs += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const Files now = files_of(out);
    int of = -1;
    for (int i = 0; i < kRuns; ++i)
      if (now == fresh[static_cast<size_t>(i)]) of = i;
    mixed += of < 0;
    winners.insert(of);
  }
  std::printf("%d trials of %d runs at once: %d runs failed, %d mixed sets, %zu programs ended last\n", kTrials,
              kRuns, failed_runs, mixed, winners.size());
  EXPECT_EQ(failed_runs, 0);
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(temporaries_in(dir), std::vector<std::string>{});
}

// Where the file system has no locks, the runs go on without.
TEST_F(SideBySide, WithoutLocksTheRunGoesOn) {
  const std::string source = dir + "/s.mac";
  write_file(source, program(30, 3));
  ASSERT_EQ(assemble(system_calls(), source, out), 0);
  const Files fresh = files_of(out);
  for (const char* ext : kOutputExtensions) fs::remove(out + ext);
  NoLocks calls;
  EXPECT_EQ(assemble(calls, source, out), 0);
  EXPECT_TRUE(files_of(out) == fresh);
}

// The lock held by another run: a wait within the limit ends normally; past
// it, the run stops before it has touched a file, and says why.
TEST_F(SideBySide, AWaitForTheLockPastTheLimitStopsTheRun) {
  const std::string source = dir + "/s.mac";
  write_file(source, program(30, 4));
  ASSERT_EQ(assemble(system_calls(), source, out), 0);
  const Files earlier = files_of(out);
  write_file(source, program(30, 5));
  const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(flock(folder, LOCK_EX), 0);
  // Released after 100 ms of a wait of 400.
  std::thread release([folder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    flock(folder, LOCK_UN);
  });
  EXPECT_EQ(assemble(system_calls(), source, out, nullptr, 400), 0);
  release.join();
  const Files placed = files_of(out);
  EXPECT_FALSE(placed == earlier);

  ASSERT_EQ(flock(folder, LOCK_EX), 0);
  write_file(source, program(30, 6));
  Diagnostic d{0, 0};
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(assemble(system_calls(), source, out, &d, 400), 1);
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(400));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));
  EXPECT_EQ(d.site, 3);
  EXPECT_NE(d.detail.find("another run has held the lock of its folder"), std::string::npos) << d.detail;
  EXPECT_TRUE(files_of(out) == placed);
  EXPECT_EQ(temporaries_in(dir), std::vector<std::string>{});
  close(folder);
}

// The real program, with the lock held past its ten seconds.
TEST_F(SideBySide, TheProgramWaitsTenSecondsForTheLock) {
  write_file(dir + "/s.mac", program(30, 7));
  const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(flock(folder, LOCK_EX), 0);
  const auto t0 = std::chrono::steady_clock::now();
  const Shell o = shell_merged(std::string(VORNU_BINARY) + " '" + dir + "/s'");
  const auto waited = std::chrono::steady_clock::now() - t0;
  close(folder);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("another run has held the lock of its folder for more than 10 s [3]"), std::string::npos)
      << o.out;
  EXPECT_GE(waited, std::chrono::seconds(10));
  EXPECT_LT(waited, std::chrono::seconds(13));
  EXPECT_FALSE(fs::exists(dir + "/s.lst"));
}

// Sixteen programs in one folder under make -j16: the lock is held so
// briefly that none of them waits long, and each HEX file is its program's.
TEST_F(SideBySide, SixteenProgramsUnderMakeInOneFolder) {
  if (!have_tool("make")) GTEST_SKIP() << "make is not installed";
  std::string all;
  std::vector<std::string> expected;
  for (int i = 0; i < 16; ++i) {
    const std::string name = "p" + std::to_string(i);
    write_file(dir + "/" + name + ".mac", program(2000, i));
    // Each alone, in a folder of its own.
    TempDir alone("vornu-side-");
    write_file(alone.path() + "/" + name + ".mac", program(2000, i));
    ASSERT_EQ(shell(std::string(VORNU_BINARY) + " '" + alone.path() + "/" + name + "'").status, 0);
    expected.push_back(read_file(alone.path() + "/" + name + ".hex"));
    all += " " + name + ".hex";
  }
  write_file(dir + "/Makefile", "all:" + all + "\n%.hex: %.mac\n\t" + VORNU_BINARY + " -MD $<\n");
  const Shell o = shell_merged("make -j16 -C '" + dir + "' --no-print-directory; echo \"status $?\"");
  EXPECT_NE(o.out.find("status 0"), std::string::npos) << o.out;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(read_file(dir + "/p" + std::to_string(i) + ".hex"), expected[i]) << i;
}

}  // namespace
}  // namespace vornu::test
