// What stands at an output's name, through the real program: a character
// device or a FIFO is written through at the normal end and stays as it was;
// a socket, a block device or a directory stops the run before it touches
// any file; so does an output that names an input of the run. The nodes are
// made in a folder of the test's own, never under /dev.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace vornu::test {
namespace {

namespace fs = std::filesystem;

std::string program(int statements, const std::string& salt) {
  std::string s = "start: nop\n";
  for (int i = 0; i < statements; ++i)
    s += " move.b #" + std::to_string(i % 200) + ",r16 ; " + salt + "\n dc.b " + std::to_string(i % 256) + ",7\n";
  return s + " jmp.l start\n";
}

// A node of the test's own: a character device (major, minor), a FIFO, a
// block device or a socket. False where this machine does not let the test
// make it.
enum class Node { null_device, full_device, fifo, block_device, socket };

bool make_node(Node n, const std::string& path) {
  switch (n) {
    case Node::null_device: return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    case Node::full_device: return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
    case Node::fifo: return mkfifo(path.c_str(), 0644) == 0;
    // A number of the range kept for local use, which no driver takes.
    case Node::block_device: return mknod(path.c_str(), S_IFBLK | 0600, makedev(240, 0)) == 0;
    case Node::socket: {
      const int s = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      if (s < 0 || path.size() >= sizeof addr.sun_path) return false;
      std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
      const bool bound = bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      close(s);
      return bound;
    }
  }
  return false;
}

// The node is still there as it was made.
void expect_node(Node n, const std::string& path) {
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
  switch (n) {
    case Node::null_device:
    case Node::full_device:
      EXPECT_TRUE(S_ISCHR(st.st_mode));
      EXPECT_EQ(st.st_rdev, n == Node::null_device ? makedev(1, 3) : makedev(1, 7));
      break;
    case Node::fifo: EXPECT_TRUE(S_ISFIFO(st.st_mode)); break;
    case Node::block_device:
      EXPECT_TRUE(S_ISBLK(st.st_mode));
      EXPECT_EQ(st.st_rdev, makedev(240, 0));
      break;
    case Node::socket: EXPECT_TRUE(S_ISSOCK(st.st_mode)); break;
  }
}

// Reads a FIFO for as long as a command runs, so that a writer never waits
// for room, and whatever is left once it has ended.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK)) {
    thread_ = std::thread([this] {
      for (bool last = false; !last;) {
        last = done_.load();
        char buf[65536];
        ssize_t n;
        while ((n = read(fd_, buf, sizeof buf)) > 0) got_.append(buf, static_cast<size_t>(n));
        if (!last) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~FifoReader() { stop(); }
  bool opened() const { return fd_ >= 0; }
  const std::string& stop() {
    if (thread_.joinable()) {
      done_ = true;
      thread_.join();
      close(fd_);
    }
    return got_;
  }

 private:
  int fd_;
  std::atomic<bool> done_{false};
  std::string got_;
  std::thread thread_;
};

// A run that waits for ever ends here with timeout's status 124: a bound
// far past what a sanitized build on a busy machine takes.
constexpr int kNoHangMs = 120000;
const std::string kNoHang = "timeout " + std::to_string(kNoHangMs / 1000) + " ";

class OddOutputs : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(scratch.path().empty()); }
  Shell assemble(const std::string& options = "-MD --elf") {
    return shell_merged(std::string(VORNU_BINARY) + " " + options + " '" + base + "'");
  }
  Shell disassemble(const std::string& input, const std::string& output) {
    return shell_merged(kNoHang + std::string(VORNU_BINARY) + " --disassemble '" + input + "' -o '" + output +
                        "'");
  }
  // The five files of `source` where nothing is in the way, and then those
  // of an earlier program over which the run is made.
  void prepare(Files* fresh, Files* earlier) {
    for (const char* ext : kOutputExtensions) fs::remove(base + ext);
    write_file(base + ".mac", now);
    ASSERT_EQ(assemble().status, 0);
    *fresh = files_of(base);
    ASSERT_EQ(fresh->size(), 5u);
    write_file(base + ".mac", before);
    ASSERT_EQ(assemble().status, 0);
    *earlier = files_of(base);
    write_file(base + ".mac", now);
  }
  TempDir scratch{"vornu-odd-"};
  std::string dir = scratch.path();
  std::string base = dir + "/p";
  std::string now = program(400, "now"), before = program(10, "before");
};

// A null device takes the bytes; a full one fails with the system's reason
// and status 1, and nothing of the run is put in place. Either way the node
// stays what it was.
TEST_F(OddOutputs, ADeviceAtAnOutputNameIsWrittenThroughAndStays) {
  for (Node n : {Node::null_device, Node::full_device}) {
    for (const char* ext : kOutputExtensions) {
      SCOPED_TRACE(std::string(n == Node::null_device ? "a null device" : "a full device") + " at " + ext);
      Files fresh, earlier;
      prepare(&fresh, &earlier);
      const std::string at = base + ext;
      fs::remove(at);
      if (!make_node(n, at)) GTEST_SKIP() << "cannot make a device node here (" << std::strerror(errno) << ")";
      const Shell o = assemble();
      expect_node(n, at);
      Files now_there = files_of(base);
      if (n == Node::null_device) {
        EXPECT_EQ(o.status, 0) << o.out;
        fresh.erase(ext);
        EXPECT_TRUE(now_there == fresh);
      } else {
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.out.find("cannot write '" + at + "': " + std::strerror(ENOSPC)), std::string::npos) << o.out;
        // The earlier listing and image; the earlier HEX, ELF and make rule are gone.
        EXPECT_EQ(now_there.count(".hex") + now_there.count(".d") + now_there.count(".elf"), 0u);
        for (const char* kept : {".lst", ".com"}) {
          if (std::string(kept) != ext) {
            EXPECT_EQ(now_there[kept], earlier[kept]) << kept;
          }
        }
      }
      EXPECT_EQ(temporaries_in(dir), std::vector<std::string>{});
      fs::remove(at);
    }
  }
}

// A FIFO with a reader gets the whole file, byte for byte; one without a
// reader is an error at once, not a wait.
TEST_F(OddOutputs, AFifoAtAnOutputNameGetsTheWholeFileOrFailsAtOnce) {
  for (const char* ext : kOutputExtensions) {
    SCOPED_TRACE(std::string("a FIFO at ") + ext);
    Files fresh, earlier;
    prepare(&fresh, &earlier);
    const std::string at = base + ext;
    fs::remove(at);
    ASSERT_TRUE(make_node(Node::fifo, at));
    {
      FifoReader reader(at);
      ASSERT_TRUE(reader.opened());
      const Shell o = assemble();
      EXPECT_EQ(o.status, 0) << o.out;
      EXPECT_TRUE(reader.stop() == fresh[ext]);
    }
    expect_node(Node::fifo, at);
    Files now_there = files_of(base);
    fresh.erase(ext);
    EXPECT_TRUE(now_there == fresh);

    const Shell o = shell_merged(kNoHang + std::string(VORNU_BINARY) + " -MD --elf '" + base + "'");
    EXPECT_EQ(o.status, 1) << o.out;  // timeout's 124 is a hang
    EXPECT_NE(o.out.find("cannot write '" + at + "': " + std::strerror(ENXIO)), std::string::npos) << o.out;
    expect_node(Node::fifo, at);
    EXPECT_EQ(temporaries_in(dir), std::vector<std::string>{});
    fs::remove(at);
  }
}

// A reader that takes the first bytes and goes: the rest of the file is a
// failed write (a broken pipe), said with status 1, not an end by SIGPIPE.
// Nothing of the run is put in place.
TEST_F(OddOutputs, AFifoWhoseReaderGoesEarlyIsAFailedWrite) {
  for (const char* ext : {".lst", ".hex"}) {
    SCOPED_TRACE(std::string("a FIFO at ") + ext);
    now = program(12000, "now");  // more than a pipe holds: the run waits for the reader
    Files fresh, earlier;
    prepare(&fresh, &earlier);
    ASSERT_GT(fresh[ext].size(), size_t{1} << 17);
    const std::string at = base + ext;
    fs::remove(at);
    ASSERT_TRUE(make_node(Node::fifo, at));
    // Not inherited: the run must not be a reader of its own output.
    const int fd = open(at.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::thread reader([fd] {
      char c;
      pollfd p{fd, POLLIN, 0};
      while (poll(&p, 1, kNoHangMs) == 1 && read(fd, &c, 1) != 1) {
      }
      close(fd);
    });
    const Shell o = shell_merged(kNoHang + std::string(VORNU_BINARY) + " -MD --elf '" + base + "'");
    reader.join();
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_NE(o.out.find("cannot write '" + at + "': " + std::strerror(EPIPE)), std::string::npos) << o.out;
    expect_node(Node::fifo, at);
    const Files there = files_of(base);
    EXPECT_EQ(there.count(".hex") + there.count(".d") + there.count(".elf"), 0u);
    if (std::string(ext) != ".lst") {
      EXPECT_TRUE(there.at(".lst") == earlier[".lst"]);
    }
    EXPECT_TRUE(there.at(".com") == earlier[".com"]);
    EXPECT_EQ(temporaries_in(dir), std::vector<std::string>{});
    fs::remove(at);
  }
}

// A socket, a block device or a directory at any output name stops the run
// before any file changes.
TEST_F(OddOutputs, OtherKindsAtAnOutputNameStopTheRunBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    Node node;
    bool directory;
  };
  const Case cases[] = {
      {"a socket",       Node::socket,       false},
      {"a block device", Node::block_device, false},
      {"a directory",    Node::socket,       true },
  };
  for (const Case& c : cases) {
    for (const char* ext : kOutputExtensions) {
      SCOPED_TRACE(std::string(c.what) + " at " + ext);
      Files fresh, earlier;
      prepare(&fresh, &earlier);
      const std::string at = base + ext;
      fs::remove(at);
      if (c.directory) {
        ASSERT_TRUE(fs::create_directory(at));
      } else if (!make_node(c.node, at)) {
        GTEST_SKIP() << "cannot make " << c.what << " here (" << std::strerror(errno) << ")";
      }
      const Shell o = assemble();
      EXPECT_EQ(o.status, 1);
      EXPECT_NE(o.out.find("cannot create '" + at + "': " + c.what + " is in the way"), std::string::npos) << o.out;
      earlier.erase(ext);
      EXPECT_TRUE(files_of(base) == earlier);
      if (c.directory) {
        EXPECT_TRUE(fs::is_directory(at));
      } else {
        expect_node(c.node, at);
      }
      EXPECT_EQ(temporaries_in(dir), std::vector<std::string>{});
      fs::remove(at);
    }
  }
}

// The disassembler's -o: the same kinds, the same ways.
TEST_F(OddOutputs, TheDisassemblersOutputTakesTheSameKinds) {
  write_file(base + ".mac", now);
  ASSERT_EQ(assemble("").status, 0);
  const std::string hex = base + ".hex", out = dir + "/out.mac";
  const Shell listing = shell(std::string(VORNU_BINARY) + " --disassemble '" + hex + "'");
  ASSERT_EQ(listing.status, 0);
  ASSERT_GT(listing.out.size(), 1000u);
  struct Case {
    const char* what;
    Node node;
    int status;
    std::string message;  // a part of what it says
  };
  const Case cases[] = {
      {"a null device",  Node::null_device,  0, ""                                                          },
      {"a full device",  Node::full_device,  1, "cannot write '" + out + "': " + std::strerror(ENOSPC)      },
      {"a FIFO",         Node::fifo,         1, "cannot write '" + out + "': " + std::strerror(ENXIO)       },
      {"a socket",       Node::socket,       1, "cannot create '" + out + "': a socket is in the way"      },
      {"a block device", Node::block_device, 1, "cannot create '" + out + "': a block device is in the way"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!make_node(c.node, out)) GTEST_SKIP() << "cannot make " << c.what << " here (" << std::strerror(errno) << ")";
    const Shell o = disassemble(hex, out);
    EXPECT_EQ(o.status, c.status) << o.out;
    EXPECT_NE(o.out.find(c.message), std::string::npos) << o.out;
    expect_node(c.node, out);
    EXPECT_EQ(temporaries_in(dir), std::vector<std::string>{});
    fs::remove(out);
  }
  // A FIFO with a reader gets the text as standard output does.
  ASSERT_TRUE(make_node(Node::fifo, out));
  FifoReader reader(out);
  ASSERT_TRUE(reader.opened());
  EXPECT_EQ(disassemble(hex, out).status, 0);
  EXPECT_TRUE(reader.stop() == listing.out);
  fs::remove(out);
  ASSERT_TRUE(fs::create_directory(out));
  const Shell o = disassemble(hex, out);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("cannot create '" + out + "': a directory is in the way"), std::string::npos) << o.out;
}

// An output that is an input of the run, by its name or another name of the
// same file, stops the run before anything is written.
TEST_F(OddOutputs, AnOutputThatIsAnInputStopsTheRun) {
  write_file(base + ".mac", now);
  ASSERT_EQ(assemble("").status, 0);
  const std::string hex = base + ".hex", image = read_file(hex);
  struct Disassembly {
    const char* what;
    std::string input, output;
    void (*make)(const std::string& hex, const std::string& output);
  };
  const Disassembly disassemblies[] = {
      {"the same name",              hex,  hex,                 nullptr},
      {"the name it is found under", base, hex,                 nullptr},
      {"a hard link",                hex,  dir + "/hard.mac",
       [](const std::string& h, const std::string& o) { ASSERT_EQ(link(h.c_str(), o.c_str()), 0); }},
      {"a symbolic link",            hex,  dir + "/soft.mac",
       [](const std::string& h, const std::string& o) { ASSERT_EQ(symlink(h.c_str(), o.c_str()), 0); }},
      {"another way to the name",    hex,  dir + "/./p.hex",    nullptr},
  };
  for (const Disassembly& c : disassemblies) {
    SCOPED_TRACE(std::string("--disassemble, ") + c.what);
    if (c.make) c.make(hex, c.output);
    const Shell o = disassemble(c.input, c.output);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("cannot create '" + c.output + "': it is the input of this run"), std::string::npos) << o.out;
    EXPECT_EQ(read_file(hex), image);
    EXPECT_EQ(temporaries_in(dir), std::vector<std::string>{});
  }

  // The assembler: the source, or an included file, at an output's name.
  struct Assembly {
    const char* what;
    const char* options;
    const char* output;  // the name that is an input
    void (*make)(const std::string& dir, const std::string& source);
  };
  const Assembly assemblies[] = {
      {"the source linked to the listing's name", "", "q.lst",
       [](const std::string& d, const std::string& src) {
         write_file(d + "/q.lst", src);
         ASSERT_EQ(symlink("q.lst", (d + "/q.mac").c_str()), 0);
       }},
      {"the image a hard link of the source", "", "q.com",
       [](const std::string& d, const std::string& src) {
         write_file(d + "/q.mac", src);
         ASSERT_EQ(link((d + "/q.mac").c_str(), (d + "/q.com").c_str()), 0);
       }},
      {"an included file at the listing's name of -o", "-o inc.hex", "inc.lst",
       [](const std::string& d, const std::string& src) {
         write_file(d + "/inc.lst", "seven = 7\n");
         write_file(d + "/q.mac", " include \"inc.lst\"\n" + src);
       }},
      {"an included file at the name of -MD", "-MD", "q.d",
       [](const std::string& d, const std::string& src) {
         write_file(d + "/q.d", "eight = 8\n");
         write_file(d + "/q.mac", " include \"q.d\"\n" + src);
       }},
  };
  for (const Assembly& c : assemblies) {
    SCOPED_TRACE(c.what);
    TempDir d("vornu-odd-");
    c.make(d.path(), now);
    const std::string input = d.path() + "/" + c.output, kept = read_file(input);
    const Shell o = shell_merged("cd '" + d.path() + "' && " + VORNU_BINARY + " " + c.options + " q");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find(std::string("cannot create '") + c.output + "': it is an input of this run"),
              std::string::npos)
        << o.out;
    EXPECT_EQ(read_file(input), kept);
    for (const char* stem : {"q", "inc"}) {
      for (const char* ext : kOutputExtensions) {
        const std::string name = std::string(stem) + ext;
        if (name != c.output) {
          EXPECT_FALSE(fs::exists(d.path() + "/" + name)) << name;
        }
      }
    }
    EXPECT_EQ(temporaries_in(d.path()), std::vector<std::string>{});
  }
}

// New files are made as any program makes them: 0666 less the umask.
TEST_F(OddOutputs, NewFilesTakeTheModeLeftByTheUmask) {
  write_file(base + ".mac", now);
  for (const auto& [umask_text, mode] : {std::pair<const char*, unsigned>{"022", 0644}, {"002", 0664}, {"0", 0666}}) {
    SCOPED_TRACE(std::string("umask ") + umask_text);
    for (const char* ext : kOutputExtensions) fs::remove(base + ext);
    fs::remove(dir + "/out.mac");
    const std::string umask = std::string("umask ") + umask_text + " && ";
    ASSERT_EQ(shell(umask + VORNU_BINARY + " -MD --elf '" + base + "'").status, 0);
    ASSERT_EQ(shell(umask + VORNU_BINARY + " --disassemble '" + base + ".hex' -o '" + dir + "/out.mac'").status, 0);
    std::vector<std::string> paths = {dir + "/out.mac"};
    for (const char* ext : kOutputExtensions) paths.push_back(base + ext);
    for (const std::string& p : paths) {
      struct stat st;
      ASSERT_EQ(stat(p.c_str(), &st), 0) << p;
      EXPECT_EQ(st.st_mode & 07777, mode) << p;
    }
  }
}

// What a run killed by SIGKILL left of the disassembler's temporary file is
// removed by the next run that writes the same file; that of a run still
// going is not.
TEST_F(OddOutputs, TheDisassemblerRemovesTheTemporaryFilesOfEndedRuns) {
  write_file(base + ".mac", now);
  ASSERT_EQ(assemble("").status, 0);
  const std::string out = dir + "/out.mac";
  // A process number above every one the system gives (pid_max is at most 2^22).
  const std::string ended = out + ".vornu-99999999.tmp";
  const std::string running = out + ".vornu-" + std::to_string(getpid()) + ".tmp";
  write_file(ended, "left by a killed run");
  write_file(running, "of a run still going");
  EXPECT_EQ(disassemble(base + ".hex", out).status, 0);
  EXPECT_FALSE(fs::exists(ended));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(out));
}

// What a run killed by SIGKILL left beside every output name is removed by
// the next run, whether or not it writes that output.
TEST_F(OddOutputs, TheNextRunRemovesTheTemporaryFilesOfKilledRuns) {
  write_file(base + ".mac", now);
  for (const char* options : {"-MD --elf", ""}) {
    SCOPED_TRACE(std::string("the next run with '") + options + "'");
    for (const char* ext : kOutputExtensions) write_file(base + ext + ".vornu-99999999.tmp", "left by a killed run");
    const std::string running = base + ".elf.vornu-" + std::to_string(getpid()) + ".tmp";
    write_file(running, "of a run still going");
    EXPECT_EQ(assemble(options).status, 0);
    EXPECT_EQ(temporaries_in(dir), std::vector<std::string>{fs::path(running).filename().string()});
    fs::remove(running);
  }
}

// The same where the outputs go to a folder of their own (-o): every output's
// leftovers there go, those it writes and those it does not, and nothing else
// does: not the file of a run still going, nor one of another name, one whose
// number is no number, or one beside the source.
TEST_F(OddOutputs, TheNextRunRemovesOnlyTheTemporaryFilesOfKilledRunsBesideItsOutputs) {
  write_file(base + ".mac", now);
  const std::string out = dir + "/out";
  fs::create_directory(out);
  for (const char* ext : {".lst", ".com", ".hex", ".elf", ".d", ".eep"})
    write_file(out + "/q" + ext + ".vornu-99999999.tmp", "left by a killed run");
  std::vector<std::string> kept = {"q.lst.vornu-" + std::to_string(getpid()) + ".tmp", "p.lst.vornu-99999999.tmp",
                                   "q.lst.vornu-9x9.tmp", "q.hex.vornu-.tmp", "q.vornu-99999999.tmp"};
  for (const std::string& name : kept) write_file(out + "/" + name, "not a leftover of this run's outputs");
  write_file(dir + "/q.lst.vornu-99999999.tmp", "beside the source, not the outputs");
  const Shell o = assemble("-o '" + out + "/q.hex'");
  EXPECT_EQ(o.status, 0) << o.out;
  std::vector<std::string> left = temporaries_in(out);
  std::sort(left.begin(), left.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left, kept);
  EXPECT_EQ(temporaries_in(dir), std::vector<std::string>{"q.lst.vornu-99999999.tmp"});
}

// An error that only the second pass finds removes every file the earlier
// run made from its listing and image: the HEX file, the ELF file and the
// make rule alike.
TEST_F(OddOutputs, ASecondPassErrorRemovesEveryDerivedFileOfTheEarlierRun) {
  write_file(base + ".mac", now);
  ASSERT_EQ(assemble().status, 0);
  ASSERT_EQ(files_of(base).size(), 5u);
  write_file(base + ".mac", "start: nop\n dc.b 1,later\n");
  const Shell o = assemble();
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("[94]"), std::string::npos) << o.out;
  const Files left = files_of(base);
  EXPECT_EQ(left.count(".hex") + left.count(".elf") + left.count(".d"), 0u);
  EXPECT_EQ(left.count(".lst") + left.count(".com"), 2u);
}

}  // namespace
}  // namespace vornu::test
