// The disk streams: a source is read whole into memory and looked at again
// before its outputs are put in place; an output is a new file that reaches
// its final name only by a rename.
#include "base/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "support.h"

namespace vornu::test {
namespace {

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() % 256);  // NULs, CRs and line feeds among them
  return s;
}

std::string read_all(InFile& f) {
  std::string got;
  for (int c; (c = f.get()) != -1;) got.push_back(static_cast<char>(c));
  return got;
}

// Sizes around the page, the 64 KiB pieces in which a stream is read, 1 MiB,
// where a source begins to lie in huge pages, and the 2 MiB huge page, where
// the line feed behind the bytes and the byte that tells a grown file have
// to find room of their own.
const size_t kSizes[] = {0,      1,       4095,    4096,    4097,    8192,    65535,   65536,
                         65537,  131072,  200000,  1048575, 1048576, 1048577, 2097150, 2097151,
                         2097152, 2097153, 4194303};

TEST(InFileOnDisk, GivesTheFileByteForByteInBothPasses) {
  TempDir dir("vornu-files-");
  ASSERT_FALSE(dir.path().empty());
  for (size_t n : kSizes) {
    SCOPED_TRACE("size " + std::to_string(n));
    const std::string path = dir.path() + "/f" + std::to_string(n);
    const std::string data = random_bytes(n, static_cast<unsigned>(n));
    write_file(path, data);
    InFile f;
    ASSERT_EQ(f.read_disk(path, system_calls()), ReadResult::read);
    // What the line scanner relies on: a line feed behind the bytes at hand.
    EXPECT_EQ(*f.limit(), '\n');
    EXPECT_EQ(read_all(f), data);
    EXPECT_EQ(f.get(), -1);
    f.rewind();  // the second pass
    EXPECT_EQ(read_all(f), data);
    EXPECT_EQ(f.disk_state(path), InFile::State::same);
  }
}

// A pipe has no size to know in advance and cannot be read twice: it is read
// to its end, in pieces, and the copy serves both passes.
TEST(InFileOnDisk, ReadsAPipeToItsEndOnce) {
  for (size_t n : {size_t{0}, size_t{65535}, size_t{65536}, size_t{300001}}) {
    SCOPED_TRACE("size " + std::to_string(n));
    const std::string data = random_bytes(n, 3);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    std::thread writer([&] {
      size_t at = 0;
      while (at < data.size()) {
        const ssize_t k = ::write(p[1], data.data() + at, std::min<size_t>(4000, data.size() - at));
        if (k <= 0) break;
        at += static_cast<size_t>(k);
      }
      ::close(p[1]);
    });
    InFile f;
    const ReadResult r = f.read_disk("/dev/fd/" + std::to_string(p[0]), system_calls());
    writer.join();
    ::close(p[0]);
    ASSERT_EQ(r, ReadResult::read);
    EXPECT_EQ(read_all(f), data);
    f.rewind();
    EXPECT_EQ(read_all(f), data);
    EXPECT_EQ(f.disk_state("/dev/fd/0"), InFile::State::same);
  }
}

TEST(InFileOnDisk, StopsAtTheSizeLimit) {
  TempDir dir("vornu-files-");
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.path() + "/big";
  write_file(path, std::string(70000, 'x'));
  InFile f;
  EXPECT_EQ(f.read_disk(path, system_calls(), 70000), ReadResult::read);
  EXPECT_EQ(f.read_disk(path, system_calls(), 69999), ReadResult::too_large);
  EXPECT_FALSE(f.is_open());
  // A stream without end.
  EXPECT_EQ(f.read_disk("/dev/zero", system_calls(), 200000), ReadResult::too_large);
  // The same at the size of a huge page, and past it.
  for (size_t n : {size_t{2} << 20, (size_t{2} << 20) + 1}) {
    write_file(path, std::string(n, 'x'));
    EXPECT_EQ(f.read_disk(path, system_calls(), n), ReadResult::read);
    EXPECT_EQ(f.size(), n);
    EXPECT_EQ(f.read_disk(path, system_calls(), n - 1), ReadResult::too_large);
  }
}

// Each way a saved file differs from the one that was read.
TEST(InFileOnDisk, TellsAChangedFileFromTheOneItRead) {
  TempDir dir("vornu-files-");
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.path() + "/s.mac";
  const std::string first = random_bytes(10000, 1);
  struct Case {
    const char* what;
    void (*change)(const std::string& path, const std::string& first);
    InFile::State state;
  };
  const Case cases[] = {
      {"untouched",                    [](const std::string&,   const std::string&) {},                               InFile::State::same   },
      {"extended",                     [](const std::string& p, const std::string& f) { write_file(p, f + "more"); },
       InFile::State::changed                                                                                                               },
      {"cut short",
       [](const std::string& p,                                 const std::string& f) {
         ASSERT_EQ(truncate(p.c_str(), 5000), 0);
         (void)f;
       },                                                                              InFile::State::changed},
      {"written again, same size",
       [](const std::string& p,                                 const std::string& f) {
         const int fd = ::open(p.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, "x", 1, static_cast<off_t>(f.size() / 2)), 1);
         ::close(fd);
       },                                                                              InFile::State::changed},
      {"another file renamed over it",
       [](const std::string& p,                                 const std::string& f) {
         write_file(p + ".new", f);
         ASSERT_EQ(std::rename((p + ".new").c_str(), p.c_str()), 0);
       },                                                                              InFile::State::changed},
      {"removed",                      [](const std::string& p, const std::string&) { std::remove(p.c_str()); },      InFile::State::gone   },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path, first);
    InFile f;
    ASSERT_EQ(f.read_disk(path, system_calls()), ReadResult::read);
    // A change within the clock tick of the file system's times would look
    // like no change by the times alone; the inode's change time moves on.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.change(path, first);
    EXPECT_EQ(f.disk_state(path), c.state);
    // Whatever happened to the file, the bytes read are the bytes it had.
    f.rewind();
    EXPECT_EQ(read_all(f), first);
  }
}

TEST(InFileOnDisk, NoSourceWhereThereIsNoFile) {
  TempDir dir("vornu-files-");
  ASSERT_FALSE(dir.path().empty());
  InFile f;
  EXPECT_EQ(f.read_disk(dir.path() + "/missing.mac", system_calls()), ReadResult::cannot_open);
  EXPECT_EQ(f.read_disk(dir.path(), system_calls()), ReadResult::cannot_open);  // a directory
  EXPECT_FALSE(f.is_open());
}

// Programs whose sizes fill their last page or piece exactly, or miss it by
// one, or end without a line feed, assemble from the disk as from memory.
TEST(InFileOnDisk, ProgramsAssembleAsFromMemory) {
  TempDir dir("vornu-files-");
  ASSERT_FALSE(dir.path().empty());
  const std::string line = "        move.b  #$12,r16        ; one line of 40 bytes\n";
  std::vector<std::string> sources;
  for (size_t n :
       {size_t{4095}, size_t{4096}, size_t{4097}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{1048576}}) {
    std::string src;
    while (src.size() + line.size() <= n) src += line;
    src += std::string(n - src.size() - 1, ' ') + "\n";  // blank up to the size
    ASSERT_EQ(src.size(), n);
    sources.push_back(src);
    sources.push_back(src.substr(0, n - 1) + "nop");  // the last line without its line feed
  }
  for (const std::string& src : sources) {
    SCOPED_TRACE("size " + std::to_string(src.size()));
    write_file(dir.path() + "/t.mac", src);
    DiskFiles disk;
    Assembler a(disk);
    a.source.base_name = dir.path() + "/t";
    Diagnostic d{};
    finish_run(a, &d);
    MemoryFiles memory;
    memory.files["t.mac"] = src;
    const Result m = assemble_in(memory, "t");
    EXPECT_EQ(d.site, m.diag.site);
    EXPECT_EQ(a.reports.console.text(), m.console);
    EXPECT_EQ(read_file(dir.path() + "/t.lst"), m.listing);
    EXPECT_EQ(read_file(dir.path() + "/t.com"), m.image);
    EXPECT_EQ(read_file(dir.path() + "/t.hex"), m.hex);
  }
}

TEST(OutFileOnDisk, HoldsExactlyWhatWasWritten) {
  TempDir dir("vornu-files-");
  ASSERT_FALSE(dir.path().empty());
  const std::string big = random_bytes(300000, 1);  // more than one chunk of the buffer
  for (const std::string& text : {std::string(), std::string("abc"), big}) {
    SCOPED_TRACE("size " + std::to_string(text.size()));
    const std::string path = dir.path() + "/out" + std::to_string(text.size());
    OutFile f;
    ASSERT_TRUE(f.create_disk(path, system_calls()));
    // In pieces of all sizes: single bytes, short runs and one past the buffer.
    size_t at = 0;
    for (size_t piece = 1; at < text.size(); piece = piece * 7 % 70001 + 1) {
      const size_t k = std::min(piece, text.size() - at);
      if (k == 1) {
        f.put(text[at]);
      } else {
        f.write(text.data() + at, k);
      }
      at += k;
    }
    f.finish();
    bool exists = false;
    EXPECT_EQ(read_file(path, &exists), text);
    EXPECT_TRUE(exists);
    // A file that is there already is not written over.
    OutFile again;
    EXPECT_FALSE(again.create_disk(path, system_calls()));
  }
}

}  // namespace
}  // namespace vornu::test
