// The assembly run: the console dialogue, the file name as typed, the two
// passes and the files they open, the end message and the exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "support.h"

namespace vornu::test {
namespace {

const std::string kBorder = "\n  " + std::string(41, '*');
const std::string kEmptyBox = "\n  *" + std::string(39, ' ') + "*";
const std::string kVersion = "\n  *             Version 0.08              *";
const std::string kDate = "\n  *               23.10.07                *";
const std::string kPrompt = "\n\n  Filename (ohne .mac): ";
const int kBannerLines = 15;
const size_t kBannerLine = 44;  // "\n", two blanks, the 41 columns of the box

// Everything up to and including the prompt, but the five rows of letters,
// which are checked on their own.
std::string banner_with(const std::string& letter_rows) {
  return kBorder + kEmptyBox + letter_rows + kEmptyBox + kEmptyBox + kEmptyBox + kVersion + kDate + kEmptyBox +
         kEmptyBox + kBorder + "\n\n" + kPrompt;
}

// One listing line: the code columns padded to column 40, then the source line.
std::string row(const std::string& code, const std::string& line) {
  return code + std::string(40 - code.size(), ' ') + line;
}

std::string normal_end(int line) { return "\n\n" + diagnostic_line(0, 0, line) + "\n"; }
std::string stop(int site, int msg, int line) { return "\n\n" + diagnostic_line(site, msg, line) + "\n"; }
const std::string kPasses = "\n Pass 1\n Pass 2\n";

// What the user types, one character per call, -1 once it is used up. A
// reader that goes on asking after the end gets a line feed at last, so that
// it shows as too many reads rather than as a hang.
struct Typed {
  std::string text;
  size_t read = 0;
  int next() {
    ++read;
    if (read <= text.size()) return static_cast<unsigned char>(text[read - 1]);
    return read > text.size() + 8 ? '\n' : -1;
  }
};

struct Dialogue {
  int status;
  std::string console;
  std::string after_prompt;  // the console from the end of the prompt on
  size_t reads;              // characters taken from the input, the end of input counted once
};

Dialogue talk(FileSystem& fs, const std::string& typed) {
  Assembler a(fs);
  Typed t{typed};
  Dialogue d;
  d.status = run_dialogue(a, [&t] { return t.next(); });
  d.console = a.reports.console.text();
  size_t prompt = d.console.find(kPrompt);
  d.after_prompt = prompt == std::string::npos ? "" : d.console.substr(prompt + kPrompt.size());
  d.reads = t.read;
  return d;
}

TEST(Run, Banner) {
  MemoryFiles fs;
  fs.files["test.mac"] = "";
  Dialogue d = talk(fs, "test\n");
  const std::string& c = d.console;
  ASSERT_GE(c.size(), kBannerLines * kBannerLine);
  const std::string rows = c.substr(2 * kBannerLine, 5 * kBannerLine);
  EXPECT_EQ(c, banner_with(rows) + kPasses + normal_end(1));

  // Each row: the frame, 3 blanks, five cells of 5 columns 2 apart, 3 blanks;
  // each cell drawn with its own capital letter, on every one of the 5 rows.
  const char* letters = "VORNU";
  int drawn[5] = {};
  for (int r = 0; r < 5; ++r) {
    std::string line = rows.substr(r * kBannerLine, kBannerLine);
    SCOPED_TRACE(line);
    ASSERT_EQ(line.substr(0, 4), "\n  *");
    ASSERT_EQ(line.back(), '*');
    std::string cols = line.substr(4, 39);
    for (int k = 0; k < 39; ++k) {
      int cell = (k - 3) / 7, in_cell = (k - 3) % 7;
      bool letter_column = k >= 3 && k < 36 && in_cell < 5;
      if (!letter_column) {
        EXPECT_EQ(cols[k], ' ') << "column " << k;
      } else if (cols[k] != ' ') {
        EXPECT_EQ(cols[k], letters[cell]) << "column " << k;
        drawn[cell] |= 1 << r;
      }
    }
  }
  for (int cell = 0; cell < 5; ++cell) EXPECT_EQ(drawn[cell], 0x1f) << letters[cell];
}

struct NameCase {
  const char* typed;
  const char* base;
  size_t reads;
};

// clang-format off
const NameCase kNameCases[] = {
    {"test\n", "test", 5},
    {"test\nmore\n", "test", 5},
    {"ABCDEFGHIJK\n", "ABCDEFGH", 12},
    {"ABCDEFGH\n", "ABCDEFGH", 9},
    {"ABCDEFGHI.x\n", "ABCDEFGH", 10},
    {"prog.asm\n", "prog", 5},
    {"test\r\n", "test", 5},
    {"test\r", "test", 5},
    {"test", "test", 5},  // the end of the input ends the name
    {"Prog\n", "Prog", 5},
    {" a b\n", " a b", 5},
    {"\n", "", 1},
    {"", "", 1},
};
// clang-format on

TEST(Run, FileNameAsTyped) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(c.typed);
    MemoryFiles fs;
    const std::string base = c.base;
    fs.files[base + ".mac"] = "nop\n";
    Dialogue d = talk(fs, c.typed);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.after_prompt, kPasses + normal_end(2));
    EXPECT_EQ(d.reads, c.reads);
    std::set<std::string> names;
    for (const auto& f : fs.files) names.insert(f.first);
    EXPECT_EQ(names, (std::set<std::string>{base + ".com", base + ".hex", base + ".lst", base + ".mac"}));
    EXPECT_EQ(fs.files[base + ".com"], std::string(2, '\0'));
  }
}

TEST(Run, EmptyNameOpensDotMac) {
  MemoryFiles fs;
  fs.files["test.mac"] = "nop\n";
  Dialogue d = talk(fs, "\n");
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.after_prompt, stop(1, 31, 1));
  EXPECT_EQ(fs.files.size(), 1u);
}

// A file system whose source is gone, or holds another text, once it has been read.
class SourceMoves : public MemoryFiles {
 public:
  bool gone = false;
  std::string new_text;
  std::string only;  // the one file that moves, or "" for every file read
  int looks = 0;
  ReadResult read_source(const std::string& name, InFile& f, size_t limit) override {
    const ReadResult r = MemoryFiles::read_source(name, f, limit);
    if (!only.empty() && name != only) {
    } else if (gone) {
      files.erase(name);
    } else {
      files[name] = new_text;
    }
    return r;
  }
  InFile::State source_state(const std::string& name, const InFile& f) override {
    ++looks;
    return MemoryFiles::source_state(name, f);
  }
};

struct OpenFailure {
  const char* what;
  bool has_source;
  const char* locked;  // a name that can be neither read nor created, or null
  std::string console;
  std::vector<std::string> files;  // the files there afterwards
};

TEST(Run, OpenFailures) {
  // clang-format off
  const OpenFailure cases[] = {
      {"no source", false, nullptr, stop(1, 31, 1), {}},
      {"source locked", true, "test.mac", stop(1, 31, 1), {"test.mac"}},
      {"listing cannot be created", true, "test.lst", "\n Pass 1\n" + stop(3, 32, 3), {"test.mac"}},
      {"image cannot be created", true, "test.com", "\n Pass 1\n" + stop(4, 33, 3), {"test.mac"}},
      {"HEX file cannot be created", true, "test.hex", kPasses + stop(3, 32, 3),
       {"test.com", "test.lst", "test.mac"}},
  };
  // clang-format on
  for (const OpenFailure& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFiles fs;
    if (c.has_source) fs.files["test.mac"] = "nop\nnop\n";
    if (c.locked) fs.locked.insert(c.locked);
    Dialogue d = talk(fs, "test\n");
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.after_prompt, c.console);
    std::vector<std::string> names;
    for (const auto& f : fs.files) names.push_back(f.first);
    EXPECT_EQ(names, c.files);
    if (fs.files.count("test.lst") && fs.files.count("test.com")) {
      // Stopped after pass 2: listing and image are complete.
      EXPECT_EQ(fs.files["test.lst"],
                row("00000000: 00000000: 0000 ", "nop\n") + row("00000002: 00000002: 0000 ", "nop\n") + "\n");
      EXPECT_EQ(fs.files["test.com"], std::string(4, '\0'));
    }
  }
}

// The second pass reads the bytes the first read, from memory; the file is
// only looked at, and a run whose source is no longer as it was read stops
// before the second pass, with nothing written.
TEST(Run, SourceGoneOrChangedBeforePass2) {
  struct Case {
    const char* what;
    bool gone;
    std::string new_text;
    std::string console;
  };
  // clang-format off
  const Case cases[] = {
      {"removed", true, "", "\n Pass 1\n" + stop(2, 31, 3)},
      {"saved with another text", false, "nop\nnop\nnop\n", "\n Pass 1\n" + stop(136, 38, 3)},
      {"saved shorter", false, "nop\n", "\n Pass 1\n" + stop(136, 38, 3)},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SourceMoves fs;
    fs.gone = c.gone;
    fs.new_text = c.new_text;
    fs.files["test.mac"] = "nop\nnop\n";
    Dialogue d = talk(fs, "test\n");
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.after_prompt, c.console);
    EXPECT_EQ(fs.looks, 1);
    EXPECT_EQ(fs.files.count("test.lst") + fs.files.count("test.com") + fs.files.count("test.hex"), 0u);
  }
}

// An included file is checked as the main source is: saved again while the
// first pass reads on, it stops the run before anything is written.
TEST(Run, IncludedFileChangedBeforePass2) {
  SourceMoves fs;
  fs.only = "part.inc";
  fs.new_text = "nop\nnop\n";
  fs.files["test.mac"] = "nop\ninclude \"part.inc\"\nnop\n";
  fs.files["part.inc"] = "nop\n";
  Dialogue d = talk(fs, "test\n");
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.after_prompt.rfind("\n Pass 1\n" + stop(136, 38, 0).substr(0, 60), 0), 0u) << d.after_prompt;
  EXPECT_EQ(fs.files.count("test.lst") + fs.files.count("test.com") + fs.files.count("test.hex"), 0u);
}

struct EndCase {
  const char* what;
  const char* source;
  std::string after_prompt;
  bool outputs;  // whether the listing and the image were created
};

// clang-format off
const EndCase kEndCases[] = {
    {"ten lines end in line 11", "nop\n\n; c\nx:\nnop\n\n\n\n\nnop\n", kPasses + normal_end(11), true},
    {"a last line without line feed counts", "nop\nnop", kPasses + normal_end(3), true},
    {"a missing endif is reported after the last line", "if 1\nnop\n", "\n Pass 1\n" + stop(6, 27, 3), false},
    {"nested, one endif missing", "if 1\nif 0\nnop\nendif\n", "\n Pass 1\n" + stop(6, 27, 5), false},
    {"a missing endif after a last line without line feed", "if 0\nnop", "\n Pass 1\n" + stop(6, 27, 3), false},
    {"a failure in pass 1", "nop\nfoo\n", "\n Pass 1\n" + stop(12, 1, 2), false},
    {"a failure in pass 2", "nop\ndc.b x\n", kPasses + stop(94, 10, 2), true},
};
// clang-format on

TEST(Run, EndMessageAndStatus) {
  for (const EndCase& c : kEndCases) {
    SCOPED_TRACE(c.what);
    MemoryFiles fs;
    fs.files["test.mac"] = c.source;
    Dialogue d = talk(fs, "test\n");
    EXPECT_EQ(d.after_prompt, c.after_prompt);
    EXPECT_EQ(d.status, c.after_prompt.find("\n\n0 : ") == std::string::npos ? 1 : 0);
    EXPECT_EQ(fs.files.count("test.lst"), c.outputs ? 1u : 0u);
    EXPECT_EQ(fs.files.count("test.com"), c.outputs ? 1u : 0u);
  }
}

TEST(Run, FailureInPass2KeepsOutputUpToTheStatement) {
  // The bytes of the failing statement before the undefined value are
  // already listed and written.
  Result r = assemble_source("nop\ndc.b 1,2\ndc.b 3,x\nnop\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.diag.site, 94);
  EXPECT_EQ(r.line, 3);
  EXPECT_EQ(r.listing, row("00000000: 00000000: 0000 ", "nop\n") + row("00000002: 00000002: 01 02 ", "dc.b 1,2\n") +
                           "00000004: 00000004: 03 ");
  EXPECT_EQ(bytes(r.image), (std::vector<uint8_t>{0, 0, 1, 2, 3}));
  EXPECT_FALSE(r.has_hex);
}

TEST(Run, EmptySource) {
  Result r = assemble_source("");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, kPasses + normal_end(1));
  EXPECT_EQ(r.listing, "\n");
  EXPECT_TRUE(r.has_image);
  EXPECT_EQ(r.image, "");
  EXPECT_EQ(r.hex, ":020000020000fc\n:00000001ff\n");
}

TEST(Run, SymbolsOfPass1AreKnownFromTheFirstLineOfPass2) {
  Result r = assemble_source("dc.w fwd,@,@@\nfwd: nop\n");
  EXPECT_EQ(words(r.image), (std::vector<uint16_t>{6, 2, 4, 0}));
}

// Each fixture NAME.mac comes with NAME.out, the console after the prompt,
// and NAME.lst, NAME.com, NAME.hex where the run leaves them; a missing one
// must not be made.
TEST(Run, Fixtures) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(VORNU_FIXTURES) / "run";
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".mac") continue;
    const std::string base = entry.path().stem().string();
    SCOPED_TRACE(base);
    ++seen;
    MemoryFiles files;
    files.files[base + ".mac"] = read_file(entry.path().string());
    Dialogue d = talk(files, base + "\n");
    EXPECT_EQ(d.after_prompt, read_file((dir / (base + ".out")).string()));
    EXPECT_EQ(d.status, d.after_prompt.find("\n\n0 : ") == std::string::npos ? 1 : 0);
    for (const char* ext : {".lst", ".com", ".hex"}) {
      SCOPED_TRACE(ext);
      bool expected = false;
      std::string want = read_file((dir / (base + ext)).string(), &expected);
      auto got = files.files.find(base + ext);
      ASSERT_EQ(got != files.files.end(), expected);
      if (expected) {
        EXPECT_EQ(got->second, want);
      }
    }
  }
  EXPECT_GT(seen, 0) << "no fixtures in " << dir;
}

// The real program in a directory of its own, the name typed on stdin.
class Executable : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  void write(const std::string& name, const std::string& text) { write_file(dir_ + "/" + name, text); }
  int run(const std::string& typed) {
    write("typed.txt", typed);
    // A program that waits for more input after the end of it would hang; the
    // time limit makes that a failure.
    std::string cmd = "cd '" + dir_ + "' && timeout 60 '" VORNU_BINARY "' < typed.txt > console.txt 2>&1";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  TempDir tmp_{"vornu_run_"};
  const std::string dir_ = tmp_.path();
};

TEST_F(Executable, AssemblesTheTypedName) {
  write("test.mac", "start: dc.b 1,2,3\n");
  EXPECT_EQ(run("test\n"), 0);
  bool exists = false;
  EXPECT_EQ(read_file(dir_ + "/test.lst", &exists),
            row("00000000: 00000000: 01 02 03 ", "start: dc.b 1,2,3\n") + "\n\nstart.......... 00000000");
  EXPECT_TRUE(exists);
  EXPECT_EQ(read_file(dir_ + "/test.com"), "\x01\x02\x03");
  EXPECT_EQ(read_file(dir_ + "/test.hex"), ":020000020000fc\n:03000000010203f7\n:00000001ff\n");
  const std::string console = read_file(dir_ + "/console.txt");
  EXPECT_EQ(console.substr(0, kBorder.size()), kBorder);
  const std::string tail = kPrompt + kPasses + normal_end(2);
  ASSERT_GE(console.size(), tail.size());
  EXPECT_EQ(console.substr(console.size() - tail.size()), tail);
}

TEST_F(Executable, StatusOneAfterADiagnostic) {
  write("bad.mac", "nop\nfoo\n");
  EXPECT_EQ(run("bad\n"), 1);
  const std::string console = read_file(dir_ + "/console.txt");
  const std::string tail = kPrompt + "\n Pass 1\n" + stop(12, 1, 2);
  ASSERT_GE(console.size(), tail.size());
  EXPECT_EQ(console.substr(console.size() - tail.size()), tail);
  bool exists = true;
  read_file(dir_ + "/bad.lst", &exists);
  EXPECT_FALSE(exists);
}

TEST_F(Executable, MissingSource) {
  EXPECT_EQ(run("nothere"), 1);
  const std::string console = read_file(dir_ + "/console.txt");
  const std::string tail = kPrompt + stop(1, 31, 1);
  ASSERT_GE(console.size(), tail.size());
  EXPECT_EQ(console.substr(console.size() - tail.size()), tail);
}

}  // namespace
}  // namespace vornu::test
