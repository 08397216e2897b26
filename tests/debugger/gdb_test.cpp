// A debugging session on the hello example: avr-gdb in batch mode against
// simavr's gdb server (port 1234, one at a time: the tests of this program
// share a ctest resource lock and a lock file). It breaks at a label and at
// FILE:LINE, finds the program counter at the label's address (as avr-nm
// reads it), steps one source line and reads a register the program set.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace vornu::test {
namespace {

// The port for the session's time, also against sessions of other runs and
// other checkouts on the machine, which take the same lock file; ctest's
// resource lock orders only the tests of one run.
class PortLock {
 public:
  PortLock() : fd_(open("/tmp/simavr-1234.lock", O_RDWR | O_CREAT, 0666)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~PortLock() {
    if (fd_ >= 0) close(fd_);  // and with it the lock
  }
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

 private:
  int fd_;
};

// The number of the server's process, as its start left it in DIR/simavr.pid.
std::string server_pid(const std::string& dir) {
  const std::string pid = read_file(dir + "/simavr.pid");
  return pid.substr(0, pid.find('\n'));
}

// Whether the process of number PID runs (a zombie, ended but not yet
// reaped, does not).
bool alive(const std::string& pid) {
  if (pid.empty()) return false;
  const std::string stat = read_file("/proc/" + pid + "/stat");
  const size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && stat.compare(name_end, 3, ") Z") != 0;
}

// The server's own process, by the number it left in DIR/simavr.pid, if the
// session left it running; back only once it has ended, so that the next
// session, which may take the lock at once, finds the port free.
void kill_server(const std::string& dir) {
  const std::string pid = server_pid(dir);
  if (pid.empty()) return;
  shell("kill " + pid + " >/dev/null 2>&1");
  for (int i = 0; i < 600 && alive(pid); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The number of the line of `text` that begins with `start`.
int line_of(const std::string& text, const std::string& start) {
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    if (line.compare(0, start.size(), start) == 0) return n;
  }
  return 0;
}

// Whether a socket listens on `port` (state 0A of /proc/net/tcp), without
// connecting to it: simavr's server takes one connection.
bool port_listens(int port) {
  char local[16];
  std::snprintf(local, sizeof local, ":%04X ", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream in(read_file(table));
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find(local);
      if (at != std::string::npos && at < 40 && line.find(" 0A ", at) != std::string::npos) return true;
    }
  }
  return false;
}

// Whether the server started in DIR comes to listen on port 1234: false
// once it has ended without, or after a minute.
bool server_listens(const std::string& dir) {
  const std::string pid = server_pid(dir);
  for (int i = 0; i < 1200; ++i) {
    if (port_listens(1234)) return true;
    if (!alive(pid)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// NAME.mac in DIR assembled with --elf for the ATmega328P, and a session of
// avr-gdb running `commands` against simavr's server on NAME.elf: what gdb printed.
void session(const std::string& dir, const std::string& name, const std::vector<std::string>& commands,
             std::string* out) {
  const Shell built =
      shell_merged("cd '" + dir + "' && " VORNU_BINARY " --mcu atmega328p --elf " + name + ".mac");
  ASSERT_EQ(built.status, 0) << built.out;
  const std::string log = dir + "/simavr.log";
  const PortLock lock;
  ASSERT_EQ(shell("cd '" + dir + "' && (timeout 60 simavr -g " + name + ".elf >'" + log +
                  "' 2>&1 & echo $! >simavr.pid)")
                .status,
            0);
  const bool listening = server_listens(dir);
  if (!listening) kill_server(dir);  // not left in the way of the next session
  ASSERT_TRUE(listening) << read_file(log);
  std::string gdb = "cd '" + dir + "' && timeout 60 avr-gdb -batch -nx";
  for (const std::string& c : commands) gdb += " -ex '" + c + "'";
  *out = shell_merged(gdb + " " + name + ".elf").out;
  kill_server(dir);
}

TEST(Debugger, AvrGdbUnderSimavrBreaksStepsAndReadsRegisters) {
  for (const char* tool : {"simavr", "avr-gdb", "avr-nm"})
    if (!have_tool(tool)) GTEST_SKIP() << tool << " not found (packages simavr, gdb-avr, binutils-avr): no session";
  TempDir tmp("vornu-gdb-");
  const std::string dir = tmp.path();
  ASSERT_FALSE(dir.empty());
  ASSERT_EQ(shell("cp " VORNU_EXAMPLES "/hello.mac '" + dir + "'").status, 0);
  const Shell built = shell_merged("cd '" + dir + "' && " VORNU_BINARY " --mcu atmega328p --elf hello.mac");
  ASSERT_EQ(built.status, 0) << built.out;
  const std::string source = read_file(dir + "/hello.mac");
  const int send = line_of(source, "send:"), done = line_of(source, "done:");
  ASSERT_GT(send, 0);
  ASSERT_GT(done, 0);
  // send's address as avr-nm reads it, without leading zeros, as gdb prints it.
  const Shell nm = shell_merged("avr-nm '" + dir + "/hello.elf' | sed -n 's/^0*\\([0-9a-f]*\\) t send$/\\1/p'");
  ASSERT_EQ(nm.status, 0);
  const std::string send_address = nm.out.substr(0, nm.out.find('\n'));
  ASSERT_FALSE(send_address.empty()) << nm.out;

  // The server, until the session kills it, once port 1234 listens.
  const std::string log = dir + "/simavr.log";
  const PortLock lock;
  ASSERT_EQ(
      shell("cd '" + dir + "' && (timeout 60 simavr -g hello.elf >'" + log + "' 2>&1 & echo $! >simavr.pid)").status, 0);
  const bool listening = server_listens(dir);
  if (!listening) kill_server(dir);  // not left in the way of the next session
  ASSERT_TRUE(listening) << read_file(log);

  const std::string commands[] = {
      "target remote :1234",
      "break send",
      "break hello.mac:" + std::to_string(done),
      "continue",
      "print $pc",
      "print/x $r16",
      "step",
      "info line *$pc",
      "delete 1",
      "continue",
      "print $pc",
      "kill",
  };
  std::string gdb = "cd '" + dir + "' && timeout 60 avr-gdb -batch -nx";
  for (const std::string& c : commands) gdb += " -ex '" + c + "'";
  const Shell session = shell_merged(gdb + " hello.elf");
  kill_server(dir);
  const std::string& out = session.out;
  // The label, and the program counter at its address.
  EXPECT_NE(out.find("Breakpoint 1, send () at hello.mac:" + std::to_string(send)), std::string::npos) << out;
  EXPECT_NE(out.find("$1 = (void (*)()) 0x" + send_address + " <send>"), std::string::npos) << out;
  // r16 holds the first character of the greeting when send is first called.
  EXPECT_NE(out.find("$2 = 0x48"), std::string::npos) << out;
  // One source line on: the next line, 4 bytes on (send begins with an lds).
  EXPECT_NE(out.find("Line " + std::to_string(send + 1) + " of \"hello.mac\""), std::string::npos) << out;
  EXPECT_NE(out.find("<send+4>"), std::string::npos) << out;
  // FILE:LINE.
  EXPECT_NE(out.find("Breakpoint 2, done () at hello.mac:" + std::to_string(done)), std::string::npos) << out;
  EXPECT_NE(out.find("<done>"), std::string::npos) << out;
}

TEST(Debugger, ABreakpointInAnIncludedFileStopsAtTheLabelEachTime) {
  for (const char* tool : {"simavr", "avr-gdb"})
    if (!have_tool(tool)) GTEST_SKIP() << tool << " not found (packages simavr, gdb-avr): no session";
  TempDir tmp("vornu-gdb-");
  const std::string dir = tmp.path();
  ASSERT_FALSE(dir.empty());
  // start 0, bsr 2, done 4; wait 6, _loop 8.
  write_file(dir + "/p.mac",
             "        include \"atmega328p.inc\"\n"
             "start:  move.b  #3,r18\n"
             "        bsr.w   wait\n"
             "done:   br.w    done\n"
             "        include \"gd1.inc\"\n");
  write_file(dir + "/gd1.inc",
             "wait:   nop\n"
             "_loop:  dec.b   r18\n"
             "        bne.b   _loop\n"
             "        rts\n");
  std::string out;
  ASSERT_NO_FATAL_FAILURE(session(dir, "p", {"target remote :1234", "break _loop", "continue", "print $pc", "continue",
                                             "print/x $r18", "kill"},
                                  &out));
  EXPECT_NE(out.find("Breakpoint 1 at 0x8: file gd1.inc, line 2."), std::string::npos) << out;
  EXPECT_NE(out.find("Breakpoint 1, _loop () at gd1.inc:2"), std::string::npos) << out;
  EXPECT_NE(out.find("$1 = (void (*)()) 0x8 <_loop>"), std::string::npos) << out;
  // Once more round the loop: r18 counted down from 3 once.
  EXPECT_NE(out.find("$2 = 0x2"), std::string::npos) << out;
}

// A macro's call is one line: next steps over its expansion, stepi goes
// through it, on the call line all the way.
TEST(Debugger, NextStepsOverAMacroCallAndStepiGoesThroughIt) {
  for (const char* tool : {"simavr", "avr-gdb"})
    if (!have_tool(tool)) GTEST_SKIP() << tool << " not found (packages simavr, gdb-avr): no session";
  TempDir tmp("vornu-gdb-");
  const std::string dir = tmp.path();
  ASSERT_FALSE(dir.empty());
  // start 0; the first call 2, 4, 6; the second 8, $a, $c; done $e.
  write_file(dir + "/p.mac",
             "        include \"atmega328p.inc\"\n"
             "        macro   three\n"
             "        inc.b   \\1\n"
             "        inc.b   \\1\n"
             "        inc.b   \\1\n"
             "        endm\n"
             "start:  move.b  #0,r18\n"
             "        three   r18\n"
             "        three   r18\n"
             "done:   br.w    done\n");
  const Shell built = shell_merged("cd '" + dir + "' && " VORNU_BINARY " --mcu atmega328p --elf p.mac");
  ASSERT_EQ(built.status, 0) << built.out;
  const std::string log = dir + "/simavr.log";
  const PortLock lock;
  ASSERT_EQ(shell("cd '" + dir + "' && (timeout 60 simavr -g p.elf >'" + log + "' 2>&1 & echo $! >simavr.pid)").status,
            0);
  bool listening = false;
  for (int i = 0; i < 100 && !(listening = port_listens(1234)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(listening) << read_file(log);
  std::string gdb = "cd '" + dir + "' && timeout 60 avr-gdb -batch -nx";
  for (const char* c : {"target remote :1234", "next", "print $pc", "next", "print $pc",
                        "print/x $r18", "stepi", "print $pc", "info line *$pc", "kill"})
    gdb += std::string(" -ex '") + c + "'";
  const Shell session = shell_merged(gdb + " p.elf");
  kill_server(dir);
  const std::string& out = session.out;
  EXPECT_NE(out.find("$1 = (void (*)()) 0x2 <start+2>"), std::string::npos) << out;
  EXPECT_NE(out.find("$2 = (void (*)()) 0x8 <start+8>"), std::string::npos) << out;
  EXPECT_NE(out.find("$3 = 0x3"), std::string::npos) << out;
  EXPECT_NE(out.find("$4 = (void (*)()) 0xa <start+10>"), std::string::npos) << out;
  EXPECT_NE(out.find("Line 9 of \"p.mac\""), std::string::npos) << out;
}

// A variable of the data section: avr-gdb on simavr reads it by its name,
// at its data address, once the program wrote it (a label of the assembler
// has no type of its own, as avr-gcc's assembler's have none: gdb takes it cast).
TEST(Debugger, AvrGdbPrintsAVariableOfTheDataSectionByName) {
  for (const char* tool : {"simavr", "avr-gdb"})
    if (!have_tool(tool)) GTEST_SKIP() << tool << " not found (packages simavr, gdb-avr): no session";
  TempDir tmp("vornu-gdb-");
  const std::string dir = tmp.path();
  ASSERT_FALSE(dir.empty());
  write_file(dir + "/v.mac",
             "        section data\n"
             "count:  blk.b   1\n"
             "total:  blk.w   1\n"
             "        section code\n"
             "start:  move.b  #$5a,r16\n"
             "        move.b  r16,count\n"
             "        move.b  #$34,r16\n"
             "        move.b  r16,total\n"
             "        move.b  #$12,r16\n"
             "        move.b  r16,total+1\n"
             "done:   br.w    done\n");
  std::string out;
  ASSERT_NO_FATAL_FAILURE(session(dir, "v", {"target remote :1234", "break done", "continue",
                                             "print/x (unsigned char)count", "print/x (unsigned short)total",
                                             "x/xb &count", "kill"},
                                  &out));
  EXPECT_NE(out.find("Breakpoint 1, done () at v.mac:11"), std::string::npos) << out;
  EXPECT_NE(out.find("$1 = 0x5a"), std::string::npos) << out;
  EXPECT_NE(out.find("$2 = 0x1234"), std::string::npos) << out;
  // RAMSTART of the ATmega328P is $0100, at $800000 in gdb's address space.
  EXPECT_NE(out.find("0x800100 <count>:\t0x5a"), std::string::npos) << out;
}

}  // namespace
}  // namespace vornu::test
