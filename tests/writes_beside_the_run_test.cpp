// The outputs written by a thread beside the assembly: a failed write, noticed
// a chunk later, ends the run as it ends where the run writes every chunk
// itself (the same diagnostic, the same report, the same files left), the
// thread takes no signal from the run's thread, and a file size limit met
// by one of its writes ends the run as before.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/writer.h"
#include "support.h"

namespace vornu::test {
namespace {

namespace fs = std::filesystem;

// The k-th write fails (with `persistent`, every later one too), and each
// write says whether it ran on a thread other than the one that made this.
class FailingWrites : public DiskCalls {
 public:
  FailingWrites(long k, bool persistent) : k_(k), persistent_(persistent) {}
  ssize_t write(int fd, const void* p, size_t n) override {
    if (fail_now()) return -1;
    return DiskCalls::write(fd, p, n);
  }
  ssize_t pwrite(int fd, const void* p, size_t n, off_t at) override {
    if (fail_now()) return -1;
    return DiskCalls::pwrite(fd, p, n, at);
  }
  bool fired() const { return seen_ >= k_; }
  long beside() const { return beside_; }
  bool failed_beside() const { return failed_beside_; }

 private:
  bool fail_now() {
    const long seen = ++seen_;
    const bool beside = std::this_thread::get_id() != owner_;
    if (beside) ++beside_;
    if (seen != k_ && !(persistent_ && seen > k_)) return false;
    failed_beside_ = failed_beside_ || beside;
    errno = ENOSPC;
    return true;
  }
  const std::thread::id owner_ = std::this_thread::get_id();
  long k_;
  bool persistent_;
  std::atomic<long> seen_{0}, beside_{0};
  std::atomic<bool> failed_beside_{false};
};

// Writes beside the run allowed while one lives.
struct Beside {
  explicit Beside(bool on) { Writer::allow(on, 4); }
  ~Beside() { Writer::allow(false); }
};

struct Outcome {
  int status;
  Diagnostic d{0, 0};
  std::string errors;  // what standard error shows
  std::vector<std::string> names;
  std::string lst, com;
};

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The run of the command line (reports as gcc's, no console), over `base`.
Outcome run(const std::string& base, DiskCalls& calls, bool beside) {
  const Beside allowed(beside);
  DiskFiles disk(calls);
  Assembler a(disk);
  a.options.dialogue = false;
  a.source.base_name = base;
  Outcome o;
  o.status = finish_run(a, &o.d);
  o.errors = a.reports.errors.text();
  o.names = names_in(fs::path(base).parent_path().string());
  const OutputFiles f = output_files(base);
  o.lst = f.lst;
  o.com = f.com;
  return o;
}

// A listing of many chunks, a part of it from an included file, so that
// writes fail while the run reads either file.
std::string program(const std::string& dir) {
  std::string part;
  for (int i = 0; i < 3000; ++i) part += " dc.b " + std::to_string(i % 256) + ",1,2,3 ; of the included part\n";
  write_file(dir + "/part.i", part);
  std::string s = "start: nop\n";
  for (int i = 0; i < 8000; ++i) {
    if (i == 4000) s += " include \"part.i\"\n";
    s += " move.b #" + std::to_string(i % 200) + ",r16 ; a line of the listing\n dc.b " + std::to_string(i % 256) +
         ",7\n";
  }
  return s + " jmp.l start\n";
}

TEST(WritesBesideTheRun, AFailedWriteEndsTheRunAsTheRunsOwnWriteWould) {
  TempDir scratch("vornu-beside-");
  ASSERT_FALSE(scratch.path().empty());
  const std::string dir = scratch.path(), base = dir + "/p";
  const std::string now = program(dir);
  int beside = 0, runs = 0;
  for (const bool persistent : {false, true}) {
    for (long k = 1;; ++k) {
      SCOPED_TRACE("write " + std::to_string(k) + (persistent ? " and every later one" : " alone"));
      Outcome o[2];
      long writes_beside = 0;
      bool fired = false, failed_beside = false;
      for (const bool on : {false, true}) {
        write_file(base + ".mac", " dc.b 9,8,7\n");
        ASSERT_EQ(run(base, system_calls(), false).status, 0);
        write_file(base + ".mac", now);
        FailingWrites calls(k, persistent);
        o[on] = run(base, calls, on);
        fired = calls.fired();
        if (on) {
          writes_beside = calls.beside();
          failed_beside = calls.failed_beside();
        }
      }
      if (!fired) {
        EXPECT_EQ(o[1].status, 0);
        EXPECT_GT(writes_beside, 0) << "no write was made beside the run";
        break;
      }
      ++runs;
      beside += failed_beside;
      EXPECT_EQ(o[1].status, 1);
      EXPECT_EQ(o[1].d.site, o[0].d.site);
      EXPECT_EQ(o[1].d.detail, o[0].d.detail);
      EXPECT_EQ(o[1].errors, o[0].errors);
      EXPECT_EQ(o[1].names, (std::vector<std::string>{"p.com", "p.lst", "p.mac", "part.i"}));
      EXPECT_EQ(o[1].names, o[0].names);
      EXPECT_TRUE(o[1].lst == o[0].lst && o[1].com == o[0].com);
      if (::testing::Test::HasFailure()) return;
    }
  }
  std::printf("%d runs with a failed write, %d of them failed beside the run\n", runs, beside);
  EXPECT_GT(beside, 10);
}

// `ulimit -f` met by a write of the thread: ignored, the run stops with the
// listing's diagnostic; at its default, SIGXFSZ, raised at the thread, ends
// the run, whose handler removes the temporary files.
TEST(WritesBesideTheRun, AFileSizeLimitMetBesideTheRunEndsItAsBefore) {
  struct sigaction inherited {};
  sigaction(SIGXFSZ, nullptr, &inherited);
  TempDir scratch("vornu-beside-");
  ASSERT_FALSE(scratch.path().empty());
  const std::string dir = scratch.path(), base = dir + "/p";
  const std::string now = program(dir);
  for (const bool ignored : {true, false}) {
    SCOPED_TRACE(ignored ? "SIGXFSZ ignored" : "SIGXFSZ at its default");
    if (!ignored && inherited.sa_handler == SIG_IGN) {
      std::printf("SIGXFSZ is ignored where the tests run: the run at its default is skipped\n");
      continue;
    }
    write_file(base + ".mac", " dc.b 9,8,7\n");
    ASSERT_EQ(shell(std::string(VORNU_BINARY) + " '" + base + "' 2>&1").status, 0);
    const std::string earlier_lst = read_file(base + ".lst");
    write_file(base + ".mac", now);
    // 1000 blocks of 512 bytes: past the run's first chunks, which it writes itself.
    const Shell o = shell(std::string("cd '") + dir + "' && sh -c \"ulimit -f 1000; " +
                          (ignored ? "trap '' XFSZ; " : "") + "exec env VORNU_WRITE_BESIDE_AFTER=4 " + VORNU_BINARY + " p 2>&1\"; echo \"status $?\"");
    if (ignored) {
      EXPECT_EQ(o.out, "p.mac: error: cannot write 'p.lst': File too large [132]\nstatus 1\n");
    } else {
      EXPECT_EQ(o.out, "status " + std::to_string(128 + SIGXFSZ) + "\n");
    }
    EXPECT_EQ(read_file(base + ".lst"), earlier_lst);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"p.com", "p.lst", "p.mac", "part.i"}));
  }
}

// The writes of `p` assembled in `dir` with `environment` and strace's
// `flags`, as strace gives them: empty where the run did not end well.
std::string traced_writes(const std::string& dir, const std::string& environment, const std::string& flags) {
  const Shell o = shell("cd '" + dir + "' && " + environment + "strace -f -qq " + flags +
                        "-e trace=write,pwrite64 -o trace " + VORNU_BINARY + " p 2>&1");
  EXPECT_EQ(o.status, 0) << o.out;
  return o.status == 0 ? read_file(dir + "/trace") : std::string();
}

// The thread writes the listing: under strace, the run's thread writes its
// first chunks (write), a second thread of the process the rest (pwrite64).
TEST(WritesBesideTheRun, TheListingIsWrittenByASecondThread) {
  if (!have_tool("strace")) GTEST_SKIP() << "strace is not installed";
  if (kSanitized) GTEST_SKIP() << "the sanitizers' runtime makes threads and calls of its own";
  TempDir scratch("vornu-beside-");
  ASSERT_FALSE(scratch.path().empty());
  const std::string dir = scratch.path();
  write_file(dir + "/p.mac", program(dir));
  const std::string traced = traced_writes(dir, "VORNU_WRITE_BESIDE_AFTER=4 ", "");
  ASSERT_FALSE(traced.empty());
  // "PID write(FD, ...": the threads of each call.
  std::map<std::string, std::set<std::string>> threads;
  std::istringstream trace(traced);
  for (std::string line; std::getline(trace, line);) {
    const size_t bracket = line.find('('), blank = line.rfind(' ', bracket);
    if (bracket != std::string::npos && blank != std::string::npos)
      threads[line.substr(blank + 1, bracket - blank - 1)].insert(line.substr(0, line.find(' ')));
  }
  ASSERT_EQ(threads["write"].size(), 1u);
  ASSERT_EQ(threads["pwrite64"].size(), 1u);
  EXPECT_NE(*threads["write"].begin(), *threads["pwrite64"].begin());
}

// Every write of an output but its last fills whole pages of the file, from
// the run's thread and from the Writer's: a write that ends inside a page
// makes the system take that page twice.
TEST(WritesBesideTheRun, EveryWriteButTheLastEndsOnAPage) {
  if (!have_tool("strace")) GTEST_SKIP() << "strace is not installed";
  if (kSanitized) GTEST_SKIP() << "the leak checker cannot run under strace";
  TempDir scratch("vornu-pages-");
  ASSERT_FALSE(scratch.path().empty());
  const std::string dir = scratch.path();
  write_file(dir + "/p.mac", program(dir));
  for (const char* beside : {"", "VORNU_WRITE_BESIDE_AFTER=4 "}) {
    SCOPED_TRACE(beside);
    const std::string traced = traced_writes(dir, beside, "-y ");
    ASSERT_FALSE(traced.empty());
    // "write(4</dir/p.lst.vornu-7.tmp>, "..."..., 65536) = 65536": each
    // output's writes, in order: where each ends in its file.
    std::map<std::string, std::vector<long long>> ends;
    std::map<std::string, long long> written;
    std::istringstream trace(traced);
    for (std::string line; std::getline(trace, line);) {
      const size_t open = line.find('<'), close = line.find('>', open);
      if (open == std::string::npos || close == std::string::npos) continue;
      const std::string file = line.substr(open + 1, close - open - 1);
      const size_t equals = line.rfind("= ");
      ASSERT_NE(equals, std::string::npos) << line;
      const long long n = std::stoll(line.substr(equals + 2));
      long long at = written[file];
      if (line.find("pwrite64(") != std::string::npos) at = std::stoll(line.substr(line.rfind(", ", equals) + 2));
      written[file] = at + n;
      ends[file].push_back(at + n);
    }
    ASSERT_GE(ends.size(), 2u);
    for (const auto& [file, e] : ends) {
      if (file.find(".lst.") != std::string::npos) {
        EXPECT_GT(e.size(), 8u) << file;
      }
      for (size_t i = 0; i + 1 < e.size(); ++i) {
        EXPECT_EQ(e[i] % 4096, 0) << file << ", write " << i + 1;
      }
    }
  }
}

}  // namespace
}  // namespace vornu::test
