// The disk streams: a source is mapped whole or read in chunks, and an output
// file is written over from its start and cut to this run's bytes. Neither
// choice may show in what is read or what is left on the disk.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "driver/files.h"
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

// Sizes around the page and the read chunk, where the line feed behind the
// bytes lands on the file's last page or on a page of its own.
const size_t kSizes[] = {0, 1, 4095, 4096, 4097, 8192, 65535, 65536, 65537, 200000};

TEST(InFileOnDisk, GivesTheFileByteForByteMappedOrReadInChunks) {
  TempDir dir("vornu-files-");
  ASSERT_FALSE(dir.path().empty());
  for (size_t map_limit : {InFile::kMapLimit, size_t{0}}) {
    for (size_t n : kSizes) {
      SCOPED_TRACE("size " + std::to_string(n) + ", map limit " + std::to_string(map_limit));
      const std::string path = dir.path() + "/f" + std::to_string(n);
      const std::string data = random_bytes(n, static_cast<unsigned>(n));
      write_file(path, data);
      InFile f;
      f.map_limit = map_limit;
      ASSERT_TRUE(f.open_disk(path));
      // What the line scanner relies on: a line feed behind the bytes at hand.
      EXPECT_EQ(*f.limit(), '\n');
      EXPECT_EQ(read_all(f), data);
      EXPECT_EQ(f.get(), -1);
      f.close();
      // Opened again after a close, as the second pass does.
      ASSERT_TRUE(f.open_disk(path));
      EXPECT_EQ(read_all(f), data);
    }
  }
}

// The second pass opens the source again; a source that has changed in the
// meantime is read as it is now, not as it was mapped.
TEST(InFileOnDisk, ReadsAChangedFileAsItIsNow) {
  TempDir dir("vornu-files-");
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.path() + "/s.mac";
  const std::string first = random_bytes(10000, 1);
  struct Case {
    const char* what;
    std::string now;
    bool replace;  // a new file put in its place, rather than the same file written again
  };
  const Case cases[] = {
      {"written again, longer", first + "more", false},
      {"written again, shorter", first.substr(0, 5000), false},
      {"replaced, same size", random_bytes(10000, 2), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path, first);
    InFile f;
    ASSERT_TRUE(f.open_disk(path));
    EXPECT_EQ(read_all(f), first);
    f.close();
    if (c.replace) {
      write_file(path + ".new", c.now);
      std::rename((path + ".new").c_str(), path.c_str());
    } else {
      write_file(path, c.now);
    }
    ASSERT_TRUE(f.open_disk(path));
    EXPECT_EQ(read_all(f), c.now);
  }
}

TEST(InFileOnDisk, NoSourceWhereThereIsNoFile) {
  TempDir dir("vornu-files-");
  ASSERT_FALSE(dir.path().empty());
  InFile f;
  EXPECT_FALSE(f.open_disk(dir.path() + "/missing.mac"));
  EXPECT_FALSE(f.open_disk(dir.path()));  // a directory
  EXPECT_FALSE(f.is_open());
}

// Programs whose sizes fill their last page exactly or end without a line
// feed assemble from the disk, mapped or in chunks, as from memory.
TEST(InFileOnDisk, ProgramsAssembleAsFromMemory) {
  TempDir dir("vornu-files-");
  ASSERT_FALSE(dir.path().empty());
  const std::string line = "        move.b  #$12,r16        ; one line of 40 bytes\n";
  std::vector<std::string> sources;
  for (size_t n : {size_t{4096}, size_t{8192}, size_t{70000}}) {
    std::string src;
    while (src.size() + line.size() <= n) src += line;
    src += std::string(n - src.size() - 1, ' ') + "\n";  // blank up to the size
    ASSERT_EQ(src.size(), n);
    sources.push_back(src);
    sources.push_back(src.substr(0, n - 1) + "nop");  // the last line without its line feed
  }
  for (size_t map_limit : {InFile::kMapLimit, size_t{0}}) {
    for (const std::string& src : sources) {
      SCOPED_TRACE("size " + std::to_string(src.size()) + ", map limit " + std::to_string(map_limit));
      write_file(dir.path() + "/t.mac", src);
      DiskFiles disk;
      Assembler a(disk);
      a.mac.map_limit = map_limit;
      a.file_name = dir.path() + "/t";
      Diagnostic d{};
      finish_run(a, &d);
      MemoryFiles memory;
      memory.files["t.mac"] = src;
      const Result m = assemble_in(memory, "t");
      EXPECT_EQ(d.site, m.diag.site);
      EXPECT_EQ(a.console, m.console);
      EXPECT_EQ(read_file(dir.path() + "/t.lst"), m.listing);
      EXPECT_EQ(read_file(dir.path() + "/t.com"), m.image);
      EXPECT_EQ(read_file(dir.path() + "/t.hex"), m.hex);
    }
  }
}

TEST(OutFileOnDisk, HoldsExactlyWhatWasWrittenWhateverStoodThereBefore) {
  TempDir dir("vornu-files-");
  ASSERT_FALSE(dir.path().empty());
  const std::string big = random_bytes(300000, 1);  // more than one chunk of the buffer
  struct Case {
    const char* what;
    std::string earlier;  // empty: no earlier file
    std::string text;
  };
  const Case cases[] = {
      {"new file", "", "abc"},
      {"longer earlier file", std::string(100000, 'x'), "abc"},
      {"nothing written over an earlier file", "earlier", ""},
      {"shorter earlier file", "e", big},
      {"longer earlier file, several chunks", big + big, big},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.path() + "/out";
    std::remove(path.c_str());
    if (!c.earlier.empty()) write_file(path, c.earlier);
    OutFile f;
    ASSERT_TRUE(f.open_disk(path));
    // In pieces of all sizes: single bytes, short runs and one past the buffer.
    size_t at = 0;
    for (size_t piece = 1; at < c.text.size(); piece = piece * 7 % 70001 + 1) {
      const size_t k = std::min(piece, c.text.size() - at);
      if (k == 1) {
        f.put(c.text[at]);
      } else {
        f.write(c.text.data() + at, k);
      }
      at += k;
    }
    f.close();
    bool exists = false;
    EXPECT_EQ(read_file(path, &exists), c.text);
    EXPECT_TRUE(exists);
  }
}

}  // namespace
}  // namespace vornu::test
