// The real program against real faults: links and devices at the output
// names, a full file system, a file size limit, kills at random moments, and
// a source that changes while it is assembled. After any end, each file is
// whole and from one run, and a HEX file stands only beside the listing and
// image of its own run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace vornu::test {
namespace {

namespace fs = std::filesystem;

// The program started with its standard output on a pipe, so that a test
// can act when a pass begins.
class Spawned {
 public:
  explicit Spawned(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    fd_ = out[0];
  }
  ~Spawned() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      wait_status();
    }
    if (fd_ >= 0) close(fd_);
  }
  bool started() const { return pid_ > 0; }
  // Reads the output until `text` has come; false at its end.
  bool wait_for(const std::string& text) {
    char c;
    while (out_.find(text) == std::string::npos) {
      if (read(fd_, &c, 1) != 1) return false;
      out_ += c;
    }
    return true;
  }
  void signal(int sig) { kill(pid_, sig); }
  // The raw wait status once it has ended; the whole output.
  int wait_status() {
    char buf[4096];
    ssize_t n;
    while (fd_ >= 0 && (n = read(fd_, buf, sizeof buf)) > 0) out_.append(buf, static_cast<size_t>(n));
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  const std::string& output() const { return out_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string out_;
};

// The program's files where nothing goes wrong, made in a folder of their own.
OutputFiles reference(const std::string& source) {
  TempDir d("vornu-ref-");
  write_file(d.path() + "/r.mac", source);
  shell(std::string(VORNU_BINARY) + " '" + d.path() + "/r' >/dev/null 2>&1");
  return output_files(d.path() + "/r");
}

std::string program(int statements, const std::string& salt) {
  std::string s = "start: nop\n";
  for (int i = 0; i < statements; ++i) {
    if (i % 50 == 0) s += "l" + std::to_string(i) + ":";
    s += " move.b #" + std::to_string(i % 200) + ",r16 ; " + salt + "\n dc.b " + std::to_string(i % 256) + ",7\n";
  }
  // EEPROM data of its own, for NAME.eep.
  s += " section eeprom\n dc.b " + std::to_string(statements % 256) + "," + std::to_string(salt.size()) + "\n";
  return s + " section code\n jmp.l start\n";
}

std::string last_line(const std::string& out) {
  std::string s = out;
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s.substr(s.rfind('\n') + 1);
}

int site_in(const std::string& out) { return std::atoi(last_line(out).c_str()); }

// Each file is the earlier run's or this run's, whole; a HEX file and an
// EEPROM file stand only with the listing and the image of their own run.
void expect_files_of_one_run(const OutputFiles& now, const OutputFiles& earlier, const OutputFiles& fresh) {
  EXPECT_TRUE(now.has_lst && (now.lst == earlier.lst || now.lst == fresh.lst));
  EXPECT_TRUE(now.has_com && (now.com == earlier.com || now.com == fresh.com));
  // The EEPROM file as well: it is put in place just before the HEX file.
  for (const bool eep : {false, true}) {
    if (!(eep ? now.has_eep : now.has_hex)) continue;
    const auto derived = [eep](const OutputFiles& f) -> const std::string& { return eep ? f.eep : f.hex; };
    const bool all_earlier =
        derived(now) == derived(earlier) && now.lst == earlier.lst && now.com == earlier.com;
    const bool all_fresh = derived(now) == derived(fresh) && now.lst == fresh.lst && now.com == fresh.com;
    EXPECT_TRUE(all_earlier || all_fresh) << (eep ? "NAME.eep" : "NAME.hex");
  }
}

class Disk : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(scratch.path().empty()); }
  // Assembles `source` as p.mac, normally.
  void earlier_run(const std::string& source) {
    write_file(base + ".mac", source);
    ASSERT_EQ(shell(std::string(VORNU_BINARY) + " '" + base + "' >/dev/null 2>&1").status, 0);
  }
  void remove_outputs() {
    for (const char* e : {".lst", ".com", ".hex", ".eep"}) fs::remove(base + e);
  }
  // The files of a small earlier run, made afresh.
  OutputFiles small_earlier_run() {
    remove_outputs();
    earlier_run(" dc.b 1,2,3\n");
    return output_files(base);
  }
  // Nothing of a stopped run in place: the earlier listing and image, no HEX
  // file, no temporary file.
  void expect_earlier_files_kept(const OutputFiles& earlier, const std::string& folder) {
    const OutputFiles now = output_files(base);
    EXPECT_TRUE(now.lst == earlier.lst && now.com == earlier.com);
    EXPECT_FALSE(now.has_hex);
    EXPECT_FALSE(now.has_eep);
    EXPECT_EQ(temporaries_in(folder), std::vector<std::string>{});
  }
  // The pass lines and the stop on standard output, as the dialogue prints them.
  Shell vornu() { return shell_merged(std::string(VORNU_BINARY) + " --diagnostics=dialogue '" + base + "'"); }
  TempDir scratch{"vornu-disk-"};
  std::string dir = scratch.path();
  std::string base = dir + "/p";
};

// A link at an output's name is replaced by the file, not followed: not into
// a device, not into another file.
TEST_F(Disk, LinksAtTheOutputNamesAreReplacedNotFollowed) {
  const std::string source = program(300, "links");
  const OutputFiles fresh = reference(source);
  write_file(dir + "/other", "another file");
  struct Case {
    const char* what;
    const char* target;
    bool hard;
  };
  const Case cases[] = {
      {"/dev/full",       "/dev/full", false},
      {"/dev/zero",       "/dev/zero", false},
      {"/dev/null",       "/dev/null", false},
      {"a file",          "other",     false},
      {"a hard link",     "other",     true },
      {"a dangling link", "missing",   false},
  };
  for (const char* ext : {".lst", ".com", ".hex", ".eep"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(ext) + " as a link to " + c.what);
      remove_outputs();
      const std::string at = base + ext;
      const std::string target = c.target[0] == '/' ? c.target : dir + "/" + c.target;
      ASSERT_EQ(c.hard ? link(target.c_str(), at.c_str()) : symlink(target.c_str(), at.c_str()), 0);
      write_file(base + ".mac", source);
      const Shell o = vornu();
      EXPECT_EQ(o.status, 0) << o.out;
      const OutputFiles now = output_files(base);
      EXPECT_TRUE(now.lst == fresh.lst && now.com == fresh.com && now.hex == fresh.hex && now.eep == fresh.eep);
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
      EXPECT_EQ(read_file(dir + "/other"), "another file");
    }
  }
}

// A file system that fills up: every run ends with a diagnostic or normally,
// and after a diagnostic the earlier run's files stand as they were.
TEST_F(Disk, AFullFileSystemStopsTheRunAndKeepsTheEarlierFiles) {
  const std::string mount_point = dir + "/small";
  fs::create_directories(mount_point);
  if (mount("vornu-test", mount_point.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "): needs root and mount rights";
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{mount_point};
  base = mount_point + "/p";
  const std::string earlier_source = " dc.b 1,2,3\n";
  const std::string source = program(2000, "full");  // a listing of about 150 KB
  const OutputFiles fresh = reference(source);
  int stops = 0, ends = 0;
  // Free room from nothing up to more than the run needs.
  for (size_t filler = 0; filler <= 1024 * 1024; filler += 24 * 1024) {
    SCOPED_TRACE("filler of " + std::to_string(filler) + " bytes");
    for (const auto& e : fs::directory_iterator(mount_point)) fs::remove(e.path());
    earlier_run(earlier_source);
    const OutputFiles earlier = output_files(base);
    write_file(base + ".mac", source);
    ASSERT_EQ(read_file(base + ".mac"), source);
    // As much of the rest as will go.
    const int fd = open((mount_point + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    for (size_t at = 0; at < filler && write(fd, block.data(), block.size()) > 0; at += block.size()) {}
    close(fd);
    const Shell o = vornu();
    const OutputFiles now = output_files(base);
    if (o.status == 0) {
      ++ends;
      EXPECT_TRUE(now.lst == fresh.lst && now.com == fresh.com && now.hex == fresh.hex && now.eep == fresh.eep);
    } else {
      ++stops;
      EXPECT_EQ(o.status, 1);
      const int site = site_in(o.out);
      EXPECT_TRUE(site >= 132 && site <= 134) << o.out;
      expect_earlier_files_kept(earlier, mount_point);
    }
    EXPECT_EQ(temporaries_in(mount_point), std::vector<std::string>{});
    fs::remove(mount_point + "/filler");
  }
  EXPECT_GT(stops, 0);
  EXPECT_GT(ends, 0);
}

// `ulimit -f`: with SIGXFSZ ignored a write past the limit fails and the run
// stops with its diagnostic; at its default the signal ends the run, which
// removes its temporary files on the way out. Either way the earlier files stay.
TEST_F(Disk, AFileSizeLimitStopsTheRunAndKeepsTheEarlierFiles) {
  const std::string source = program(3000, "limit");  // a listing of about 230 KB
  // A shell started with a signal ignored cannot take it back to its default.
  struct sigaction inherited {};
  sigaction(SIGXFSZ, nullptr, &inherited);
  const bool can_default = inherited.sa_handler != SIG_IGN;
  for (bool ignored : {true, false}) {
    SCOPED_TRACE(ignored ? "SIGXFSZ ignored" : "SIGXFSZ at its default");
    if (!ignored && !can_default) {
      std::printf("SIGXFSZ is ignored where the tests run: the run at its default is skipped\n");
      continue;
    }
    const OutputFiles earlier = small_earlier_run();
    write_file(base + ".mac", source);
    // 200 blocks of 512 bytes: the earlier files fit, this run's listing not.
    const std::string prefix = std::string("ulimit -f 200; ") + (ignored ? "trap '' XFSZ; " : "") + "exec ";
    const Shell o =
        shell(std::string("sh -c \"") + prefix + VORNU_BINARY + " --diagnostics=dialogue '" + base + "' 2>&1\"; echo \"status $?\"");
    const std::string status = last_line(o.out);
    if (ignored) {
      EXPECT_EQ(status, "status 1") << o.out;
      EXPECT_EQ(site_in(o.out.substr(0, o.out.rfind("status"))), 132) << o.out;
    } else {
      EXPECT_EQ(status, "status " + std::to_string(128 + SIGXFSZ)) << o.out;
    }
    expect_earlier_files_kept(earlier, dir);
  }
}

// SIGKILL at random moments through both passes of a large program, over the
// files of another one: the files are always of one run. The temporary files
// a kill leaves are plainly named, and the next run removes them.
TEST_F(Disk, KillsAtRandomMomentsLeaveTheFilesOfOneRun) {
  const std::string earlier_source = program(20000, "earlier");
  const std::string source = program(60000, "now");
  const OutputFiles earlier = reference(earlier_source), fresh = reference(source);
  // How long a whole run takes here.
  earlier_run(source);
  const auto t0 = std::chrono::steady_clock::now();
  earlier_run(source);
  const long run_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  std::mt19937 rng(11);
  int killed = 0, left_temporaries = 0;
  // The window of the kill follows the machine's load: it shrinks after a
  // run that ended before its kill, and grows back after one that did not.
  long window_us = run_us * 11 / 10 + 1;
  for (int i = 0; i < 200 && (i < 40 || killed < 20 || left_temporaries == 0); ++i) {
    SCOPED_TRACE("try " + std::to_string(i));
    earlier_run(earlier_source);
    write_file(base + ".mac", source);
    Spawned run({VORNU_BINARY, base});
    ASSERT_TRUE(run.started());
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % static_cast<unsigned>(window_us)));
    run.signal(SIGKILL);
    const int status = run.wait_status();
    killed += WIFSIGNALED(status);
    window_us = WIFSIGNALED(status) ? std::min(window_us * 11 / 10, run_us * 2 + 1) : std::max(window_us / 2, 200L);
    if (!temporaries_in(dir).empty()) ++left_temporaries;
    for (const std::string& t : temporaries_in(dir)) EXPECT_NE(t.find(".vornu-"), std::string::npos) << t;
    expect_files_of_one_run(output_files(base), earlier, fresh);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GE(killed, 20);
  EXPECT_GT(left_temporaries, 0);
  // The next run of the source clears what the killed ones left.
  earlier_run(source);
  EXPECT_EQ(temporaries_in(dir), std::vector<std::string>{});
}

// The source saved while it is assembled: the run stops, and nothing of it
// is put in place.
TEST_F(Disk, ASourceChangedDuringTheRunStopsIt) {
  const std::string source = program(150000, "first");
  const std::string saved = program(150000, "second");
  struct Case {
    const char* what;
    const char* when;  // the console line after which the source changes
    void (*change)(const std::string& path, const std::string& saved);
  };
  const Case cases[] = {
      {"renamed over during pass 1",           " Pass 1\n",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
       }                                                            },
      {"cut short during pass 2",              " Pass 2\n",
       [](const std::string& path, const std::string&) { ASSERT_EQ(truncate(path.c_str(), 1000), 0); }},
      {"written again in place during pass 1", " Pass 1\n",
       [](const std::string& path, const std::string& text) { write_file(path, text); }               },
      {"extended during pass 2",               " Pass 2\n",
       [](const std::string& path, const std::string&) {
         const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(write(fd, " nop\n", 5), 5);
         close(fd);
       }                                                            },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const OutputFiles earlier = small_earlier_run();
    write_file(base + ".mac", source);
    write_file(base + ".mac.new", saved);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the clock tick of the file's times
    Spawned run({VORNU_BINARY, "--diagnostics=dialogue", base});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_for(c.when));
    c.change(base + ".mac", saved);
    const int status = run.wait_status();
    ASSERT_TRUE(WIFEXITED(status)) << run.output();
    if (run.output().find("Normales Ende") != std::string::npos) {
      ADD_FAILURE() << "the run ended before the source changed; this machine is too fast for the test";
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string stop = last_line(run.output());
    EXPECT_EQ(stop.substr(0, stop.find(" in Zeile ")), "136 : Quelltextdatei waehrend der Assemblierung geaendert");
    expect_earlier_files_kept(earlier, dir);
  }
}

// A source that is a link, pointed at another file during the run: the file
// under the source's name is no longer the one that was read, although that
// one is unchanged.
TEST_F(Disk, ASourceLinkPointedElsewhereDuringTheRunStopsIt) {
  const std::string source = program(150000, "first");
  for (const char* when : {" Pass 1\n", " Pass 2\n"}) {
    SCOPED_TRACE(std::string("re-pointed after") + when);
    const OutputFiles earlier = small_earlier_run();
    fs::remove(base + ".mac");
    write_file(dir + "/a.mac", source);
    write_file(dir + "/b.mac", source);  // the same text, another file
    ASSERT_EQ(symlink("a.mac", (base + ".mac").c_str()), 0);
    Spawned run({VORNU_BINARY, "--diagnostics=dialogue", base});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_for(when));
    ASSERT_EQ(symlink("b.mac", (dir + "/link").c_str()), 0);
    ASSERT_EQ(std::rename((dir + "/link").c_str(), (base + ".mac").c_str()), 0);
    const int status = run.wait_status();
    ASSERT_TRUE(WIFEXITED(status)) << run.output();
    if (run.output().find("Normales Ende") != std::string::npos) {
      ADD_FAILURE() << "the run ended before the link changed; this machine is too fast for the test";
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string stop = last_line(run.output());
    EXPECT_EQ(stop.substr(0, stop.find(" in Zeile ")), "136 : Quelltextdatei waehrend der Assemblierung geaendert");
    expect_earlier_files_kept(earlier, dir);
  }
}

// A FIFO and a pipe are read once, to their end, and both passes read that.
TEST_F(Disk, AFifoOrAPipeIsReadOnceForBothPasses) {
  const std::string source = program(2000, "stream");
  const OutputFiles fresh = reference(source);
  write_file(dir + "/source", source);
  const std::string fifo = base + ".mac";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const Shell from_fifo =
      shell("cat '" + dir + "/source' > '" + fifo + "' & " + VORNU_BINARY + " '" + base + "' >/dev/null 2>&1; echo $?");
  EXPECT_EQ(from_fifo.out, "0\n");
  OutputFiles now = output_files(base);
  EXPECT_TRUE(now.lst == fresh.lst && now.com == fresh.com && now.hex == fresh.hex && now.eep == fresh.eep);

  fs::remove(fifo);
  remove_outputs();
  ASSERT_EQ(symlink("/dev/stdin", fifo.c_str()), 0);
  const Shell from_pipe =
      shell("cat '" + dir + "/source' | " + std::string(VORNU_BINARY) + " '" + base + "' >/dev/null 2>&1; echo $?");
  EXPECT_EQ(from_pipe.out, "0\n");
  now = output_files(base);
  EXPECT_TRUE(now.lst == fresh.lst && now.com == fresh.com && now.hex == fresh.hex && now.eep == fresh.eep);
}

// A source that never ends stops at the size limit, in the first pass.
TEST_F(Disk, AnEndlessSourceStopsAtTheSizeLimit) {
  ASSERT_EQ(symlink("/dev/zero", (base + ".mac").c_str()), 0);
  const Shell o = vornu();
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "\n\n137 : Quelltextdatei zu gross in Zeile 1\n");
  EXPECT_FALSE(fs::exists(base + ".lst"));
}

}  // namespace
}  // namespace vornu::test
