// The real program under strace, which sends a signal at, or fails, each of
// its system calls in turn from the opening of the source on, in a run that
// writes all five outputs over the files of an earlier run. After each run
// every file is the earlier run's or this run's, whole; a HEX, ELF or make
// rule file stands only beside the listing and image of its own run; a run
// that fails says so with status 1; a caught signal leaves no temporary
// file, and what a failed removal leaves the next run removes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support.h"

namespace vornu::test {
namespace {

namespace fs = std::filesystem;

struct Call {
  std::string name;
  int k;  // the k-th call of that name in the run
};

class EverySystemCall : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tool("strace")) GTEST_SKIP() << "strace is not installed";
    if (kSanitized)
      GTEST_SKIP() << "the sanitizers' runtime makes system calls of its own among the program's (a failure or a "
                      "signal there tries the runtime, not the program)";
    ASSERT_FALSE(scratch.path().empty());
    write_file(dir + "/defs.i", " dc.b 1,2\n");
    std::string now = "start: nop\n include \"defs.i\"\n";
    // A listing of more chunks than the run writes itself: the rest are
    // written by a thread beside it, whose calls are traced too (-f).
    for (int i = 0; i < 7000; ++i) now += " move.b #" + std::to_string(i % 200) + ",r16\n dc.b 3,7\n";
    texts = {" include \"defs.i\"\n dc.b 9,9\n", now + " jmp.l start\n"};
    for (const std::string& t : texts) {
      write_file(base + ".mac", t);
      ASSERT_EQ(run("").status, 0);
      sets.push_back(files_of(base));
    }
    // The calls of a run from the opening of the source on (those of the
    // program's loading are not the program's).
    const std::string trace = dir + "/../" + fs::path(dir).filename().string() + ".trace";
    ASSERT_EQ(run("strace -f -qq -o '" + trace + "'").status, 0);
    std::ifstream in(trace);
    const std::regex call(R"(^(?:(\d+) +)?(\w+)\((.*))");
    std::map<std::string, int> seen;
    std::set<std::string> writers;  // the threads that write
    bool started = false;
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, call)) continue;
      const std::string name = m[2];
      started = started || (name == "openat" && m[3].str().find("p.mac\"") != std::string::npos);
      const int k = ++seen[name];
      if (started && name != "exit_group") calls.push_back({name, k});
      if (name == "write" || name == "pwrite64") writers.insert(m[1]);
    }
    fs::remove(trace);
    ASSERT_GT(calls.size(), 40u);
    // The run's own thread writes with write(), the one beside it with
    // pwrite64(): a failure injected at the k-th of one is at one call.
    ASSERT_EQ(writers.size(), 2u) << "the outputs are written by the run's thread and the one beside it";
  }

  // The run over the earlier files, under `prefix` (strace and its options).
  Shell run(const std::string& prefix) {
    return shell("cd '" + dir + "' && VORNU_WRITE_BESIDE_AFTER=4 " + prefix + " " + VORNU_BINARY + " -MD --elf p 2>&1; echo \"status $?\"");
  }
  static int status_of(const Shell& s) {
    const size_t at = s.out.rfind("status ");
    return at == std::string::npos ? -1 : std::stoi(s.out.substr(at + 7));
  }
  void over_the_earlier_files() {
    write_file(base + ".mac", texts[0]);
    ASSERT_EQ(status_of(run("")), 0);
    write_file(base + ".mac", texts[1]);
  }

  TempDir scratch{"vornu-syscalls-"};
  std::string dir = scratch.path(), base = dir + "/p";
  std::vector<std::string> texts;
  std::vector<Files> sets;
  std::vector<Call> calls;
};

TEST_F(EverySystemCall, ASignalAtAnyCallLeavesTheFilesOfOneRun) {
  int runs = 0, ended = 0;
  for (const Call& c : calls) {
    SCOPED_TRACE("SIGTERM at " + c.name + " " + std::to_string(c.k));
    over_the_earlier_files();
    const int status = status_of(run("strace -f -qq -o /dev/null -e trace=" + c.name + " -e inject=" + c.name +
                                     ":signal=TERM:when=" + std::to_string(c.k)));
    ++runs;
    ended += status == 128 + 15;
    EXPECT_TRUE(status == 128 + 15 || status == 0) << status;
    EXPECT_TRUE(of_one_run(files_of(base), sets));
    if (status == 0) {
      EXPECT_TRUE(files_of(base) == sets[1]);
    }
    EXPECT_EQ(temporaries_in(dir), std::vector<std::string>{});
    if (HasFailure()) return;
  }
  std::printf("%d runs, %d ended by the signal, 0 with files of two runs\n", runs, ended);
  EXPECT_GT(ended, runs / 2);
}

TEST_F(EverySystemCall, AFailureOfAnyCallLeavesTheFilesOfOneRun) {
  int runs = 0, failed = 0;
  for (const Call& c : calls) {
    // The calls that read, write and look at files, and that take memory
    // for them; not those whose failure no program can meet (getpid, futex:
    // the C library aborts), nor getcwd, whose failure the debug
    // information tells by a folder "." instead.
    static const std::set<std::string> failing = {"openat", "read",   "write",      "close", "rename",
                                                  "renameat2", "unlink", "flock",      "newfstatat", "fstat",
                                                  "lstat",     "stat",   "getdents64", "fcntl", "mmap",
                                                  "mremap",    "pread64", "pwrite64", "readlink"};
    if (!failing.count(c.name)) continue;
    SCOPED_TRACE("EIO at " + c.name + " " + std::to_string(c.k));
    over_the_earlier_files();
    const Shell o = run("strace -f -qq -o /dev/null -e trace=" + c.name + " -e inject=" + c.name +
                        ":error=EIO:when=" + std::to_string(c.k));
    const int status = status_of(o);
    ++runs;
    failed += status == 1;
    EXPECT_TRUE(status == 0 || (status == 1 && o.out.find(": error: ") != std::string::npos)) << o.out;
    EXPECT_TRUE(of_one_run(files_of(base), sets)) << o.out;
    if (status == 0) {
      EXPECT_TRUE(files_of(base) == sets[1]) << o.out;
    }
    // A removal that fails cannot remove: the next run does.
    if (c.name != "unlink") {
      EXPECT_EQ(temporaries_in(dir), std::vector<std::string>{});
    }
    over_the_earlier_files();
    EXPECT_EQ(temporaries_in(dir), std::vector<std::string>{});
    if (HasFailure()) return;
  }
  std::printf("%d runs, %d stopped by the failure, 0 with files of two runs\n", runs, failed);
  EXPECT_GT(failed, 10);
}

}  // namespace
}  // namespace vornu::test
