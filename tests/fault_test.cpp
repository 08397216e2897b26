// Faults of the disk, injected: the k-th read, write, close or rename fails,
// for every k, alone or with every later one of its kind failing too. A run
// that meets a fault stops with its diagnostic and status 1, leaves no HEX
// file, and puts nothing of itself in place: the earlier run's listing and
// image stand as they stood, and no temporary file is left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/files.h"
#include "support.h"

namespace vornu::test {
namespace {

enum class Call { read, write, close, rename };

const char* name_of(Call c) {
  switch (c) {
    case Call::read: return "read";
    case Call::write: return "write";
    case Call::close: return "close";
    case Call::rename: return "rename";
  }
  return "?";
}

// The system's calls, but the k-th of one kind fails, and with `persistent`
// every later one of that kind as well.
class FaultyCalls : public DiskCalls {
 public:
  FaultyCalls(Call kind, long k, bool persistent) : kind_(kind), k_(k), persistent_(persistent) {}
  bool fired() const { return seen_ >= k_; }

  ssize_t read(int fd, void* p, size_t n) override {
    if (hit(Call::read)) return fail(EIO);
    return DiskCalls::read(fd, p, n);
  }
  ssize_t write(int fd, const void* p, size_t n) override {
    if (hit(Call::write)) return fail(ENOSPC);
    return DiskCalls::write(fd, p, n);
  }
  // As on Linux, a close that reports an error has closed the file all the same.
  int close(int fd) override {
    const int r = DiskCalls::close(fd);
    if (hit(Call::close)) return static_cast<int>(fail(EIO));
    return r;
  }
  int rename(const char* from, const char* to) override {
    if (hit(Call::rename)) return static_cast<int>(fail(EIO));
    return DiskCalls::rename(from, to);
  }
  int exchange(const char* a, const char* b) override {
    if (hit(Call::rename)) return static_cast<int>(fail(EIO));
    return DiskCalls::exchange(a, b);
  }

 private:
  bool hit(Call c) {
    if (c != kind_) return false;
    ++seen_;
    return seen_ == k_ || (persistent_ && seen_ > k_);
  }
  static ssize_t fail(int e) {
    errno = e;
    return -1;
  }
  Call kind_;
  long k_;
  bool persistent_;
  long seen_ = 0;
};

int run(const std::string& base, DiskCalls& calls) {
  DiskFiles disk(calls);
  Assembler a(disk);
  a.source.base_name = base;
  Diagnostic d{};
  finish_run(a, &d);
  return d.site;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// An earlier program and the one assembled over its files: a few lines, and
// one whose listing, image and HEX file each take several writes.
struct Program {
  const char* what;
  std::string earlier, now;
};

std::vector<Program> programs() {
  std::string big;
  for (int i = 0; i < 6000; ++i)
    big += (i % 10 == 0 ? "l" + std::to_string(i) + ":" : "") + " dc.b 1,2,3,4,5,6,7,8 ; a line of the listing\n";
  big += " jmp.l l0\n";
  // Each with EEPROM data of its own, for NAME.eep.
  const std::string eeprom = " section eeprom\n dc.b 5,6\n";
  return {
      {"small",          " dc.b 9,8,7\n section eeprom\n dc.b 1\n", "start: nop\n dc.w start,$1234\n" + eeprom},
      {"several chunks", " dc.w $abcd\n section eeprom\n dc.b 2\n", big + eeprom                              },
  };
}

TEST(InjectedFaults, EveryFailedCallStopsTheRunAndKeepsTheEarlierFiles) {
  TempDir scratch("vornu-faults-");
  ASSERT_FALSE(scratch.path().empty());
  const std::string dir = scratch.path(), base = dir + "/p";
  const std::set<int> file_sites = {132, 133, 134};
  for (const Program& p : programs()) {
    // What this program writes where nothing fails.
    write_file(base + ".mac", p.now);
    ASSERT_EQ(run(base, system_calls()), 0);
    const OutputFiles fresh = output_files(base);
    for (Call kind : {Call::read, Call::write, Call::close, Call::rename}) {
      for (bool persistent : {false, true}) {
        long faults = 0;
        for (long k = 1;; ++k) {
          SCOPED_TRACE(std::string(p.what) + ": " + name_of(kind) + " " + std::to_string(k) +
                       (persistent ? " and every later one" : " alone"));
          std::filesystem::remove_all(dir);
          std::filesystem::create_directories(dir);
          write_file(base + ".mac", p.earlier);
          ASSERT_EQ(run(base, system_calls()), 0);
          const OutputFiles earlier = output_files(base);
          write_file(base + ".mac", p.now);
          FaultyCalls calls(kind, k, persistent);
          const int site = run(base, calls);
          const OutputFiles after = output_files(base);
          if (!calls.fired()) {
            // Past the last call of the kind: the run is the fault-free one.
            EXPECT_EQ(site, 0);
            EXPECT_TRUE(after.lst == fresh.lst && after.com == fresh.com && after.hex == fresh.hex &&
                        after.eep == fresh.eep);
            break;
          }
          ++faults;
          if (kind == Call::read) {
            EXPECT_EQ(site, 135);
          } else {
            EXPECT_EQ(file_sites.count(site), 1u) << "site " << site;
          }
          // No temporary file and no HEX file nor EEPROM file; a stop in the
          // first pass (a read) leaves the earlier ones too.
          const bool in_pass1 = kind == Call::read;
          EXPECT_EQ(names_in(dir), (in_pass1 ? std::vector<std::string>{"p.com", "p.eep", "p.hex", "p.lst", "p.mac"}
                                             : std::vector<std::string>{"p.com", "p.lst", "p.mac"}));
          if (in_pass1) {
            EXPECT_TRUE(after.hex == earlier.hex);
            EXPECT_TRUE(after.eep == earlier.eep);
          }
          if (kind == Call::rename && persistent) {
            // A disk that refuses every rename cannot take back the first
            // one; each file is still whole, the earlier run's or this one's.
            EXPECT_TRUE(after.lst == earlier.lst || after.lst == fresh.lst);
            EXPECT_TRUE(after.com == earlier.com || after.com == fresh.com);
          } else {
            EXPECT_TRUE(after.lst == earlier.lst);
            EXPECT_TRUE(after.com == earlier.com);
          }
          if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(faults, 0);
      }
    }
  }
}

// The several-chunk program really meets faults in each of its files.
TEST(InjectedFaults, AWriteFailureInEachFileNamesThatFile) {
  TempDir scratch("vornu-faults-");
  ASSERT_FALSE(scratch.path().empty());
  const std::string base = scratch.path() + "/p";
  write_file(base + ".mac", programs()[1].now);
  std::set<int> sites;
  for (long k = 1; k < 200; ++k) {
    FaultyCalls calls(Call::write, k, false);
    const int site = run(base, calls);
    if (!calls.fired()) break;
    sites.insert(site);
  }
  EXPECT_EQ(sites, (std::set<int>{132, 133, 134}));
}

// A write that takes no byte and reports no error leaves errno as an
// earlier call left it; the run reports an input/output error, not that
// call's reason. So for a file and for a device written through alike.
class WritesNothing : public DiskCalls {
 public:
  ssize_t write(int, const void*, size_t) override {
    errno = ENOENT;  // what some earlier call left
    return 0;
  }
};

TEST(InjectedFaults, AWriteThatTakesNothingIsAnInputOutputError) {
  TempDir scratch("vornu-faults-");
  ASSERT_FALSE(scratch.path().empty());
  const std::string base = scratch.path() + "/p";
  write_file(base + ".mac", " dc.b 1,2,3\n");
  for (bool device : {false, true}) {
    SCOPED_TRACE(device ? "null devices at every output name" : "new files");
    for (const char* ext : {".lst", ".com", ".hex", ".eep"}) {
      if (device && mknod((base + ext).c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here (" << std::strerror(errno) << ")";
    }
    WritesNothing calls;
    DiskFiles disk(calls);
    Assembler a(disk);
    a.source.base_name = base;
    Diagnostic d{};
    EXPECT_EQ(finish_run(a, &d), 1);
    EXPECT_EQ(d.site, 132);
    EXPECT_EQ(d.detail, "cannot write '" + base + ".lst': " + std::strerror(EIO));
  }
}

}  // namespace
}  // namespace vornu::test
