// The assembly held in memory: a source text and the texts it includes in,
// the reports, the symbols with the places of their definitions and the
// image out, no file written; and a run repeated thousands of times in one
// process holds no more memory at the end than after the first hundred.
#include "driver/memory_run.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <string>

#include "support.h"

namespace vornu {
namespace {

const std::string kSource =
    "start:\n"                      // 1: start = 0
    "\tnop\n"                       // 2: nop
    "\tinclude \"defs.inc\"\n"      // 3
    "\tadd.b r1,r2\n"               // 4: add r2,r1
    "done::\tmove.b #limit,r16\n"   // 5: done = 4; ldi r16,10
    "\t  second: nop\n"             // 6: second = 6, after a tab and two blanks
    "  third: dc.b ('a')\n";        // 7: third = 8; a quote in brackets: read a character at a time

TEST(MemoryAssembly, GivesTheImageAndEachSymbolWithItsPlace) {
  const std::map<std::string, std::string> included = {{"defs.inc", "\n limit = 10\n"}};
  const MemoryAssembly m = assemble_in_memory(kSource, included, RunOptions{});
  EXPECT_EQ(m.status, 0);
  // nop 0000; add r2,r1 = 0000 11rd dddd rrrr = 0c21; ldi r16,10 = 1110 KKKK dddd KKKK = e00a;
  // little-endian; then a nop and the byte 'a'.
  EXPECT_EQ(m.image, std::string("\x00\x00\x21\x0c\x0a\xe0\x00\x00\x61", 9));
  struct Expected {
    const char* name;
    int32_t value;
    SymbolKind kind;
    const char* file;
    int line, column;
  };
  const Expected expected[] = {
      {"start",  0,  SymbolKind::Block,  "memory.mac", 1, 1},
      {"limit",  10, SymbolKind::Block,  "defs.inc",   2, 2},
      {"done",   4,  SymbolKind::Global, "memory.mac", 5, 1},
      {"second", 6,  SymbolKind::Block,  "memory.mac", 6, 4},
      {"third",  8,  SymbolKind::Block,  "memory.mac", 7, 3},
  };
  ASSERT_EQ(m.symbols.size(), std::size(expected));
  for (size_t i = 0; i < m.symbols.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(m.symbols[i].name, expected[i].name);
    EXPECT_EQ(m.symbols[i].value, expected[i].value);
    EXPECT_EQ(m.symbols[i].kind, expected[i].kind);
    EXPECT_EQ(m.symbols[i].place.file, expected[i].file);
    EXPECT_EQ(m.symbols[i].place.line, expected[i].line);
    EXPECT_EQ(m.symbols[i].place.column, expected[i].column);
  }
  // The end is the last report: the normal end, site 0.
  ASSERT_EQ(m.reports.size(), 1u);
  EXPECT_EQ(m.reports.back().severity, Severity::End);
  EXPECT_EQ(m.reports.back().diagnostic.site, 0);
}

TEST(MemoryAssembly, ReportsEveryErrorWithItsPlaceAndNoImage) {
  const MemoryAssembly m = assemble_in_memory("\tnop\n\tinclude \"bad.inc\"\n\tadd.b r1,r40\n",
                                              {
                                                  {"bad.inc", "\tnop\n\tmove.b r1\n"}
  },
                                              RunOptions{});
  EXPECT_EQ(m.status, 1);
  EXPECT_TRUE(m.image.empty());
  ASSERT_EQ(m.reports.size(), 3u);
  const Report& in_include = m.reports[0];
  EXPECT_EQ(in_include.severity, Severity::Error);
  EXPECT_EQ(in_include.place.file, "bad.inc");
  EXPECT_EQ(in_include.place.line, 2);
  EXPECT_EQ(in_include.place.column, 11);  // where the missing operand would begin, after "r1"
  ASSERT_EQ(in_include.included_from.size(), 1u);
  EXPECT_EQ(in_include.included_from[0].file, "memory.mac");
  EXPECT_EQ(in_include.included_from[0].line, 2);
  const Report& in_source = m.reports[1];
  EXPECT_EQ(in_source.place.file, "memory.mac");
  EXPECT_EQ(in_source.place.line, 3);
  EXPECT_EQ(in_source.place.column, 11);  // the name "r40", which is no register
  EXPECT_TRUE(in_source.included_from.empty());
  // The run ends as its first error did.
  EXPECT_EQ(m.reports[2].severity, Severity::End);
  EXPECT_EQ(m.reports[2].diagnostic.site, in_include.diagnostic.site);
  EXPECT_NE(in_include.diagnostic.site, 0);
  // The GNU printer makes of a report the line the command line prints.
  Console c;
  print_gnu(c, in_include);
  EXPECT_EQ(c.text().rfind("In file included from memory.mac:2:\nbad.inc:2:11: error: ", 0), 0u) << c.text();
}

TEST(MemoryAssembly, ThousandsOfRunsInOneProcessDoNotGrow) {
  std::string source;
  for (int i = 0; i < 200; ++i)
    source += "l" + std::to_string(i) + ": add.b r1,r2\n move.b (r27|r26)+,r3\n bne.b l" + std::to_string(i) + "\n";
  const std::map<std::string, std::string> included = {
      {"defs.inc", "limit = 10\n"}
  };
  const auto run = [&] {
    const MemoryAssembly m = assemble_in_memory(source + " include \"defs.inc\"\n", included, RunOptions{});
    ASSERT_EQ(m.status, 0);
    ASSERT_EQ(m.symbols.size(), 201u);
  };
  for (int i = 0; i < 100; ++i) run();
  const size_t after_100 = mallinfo2().uordblks;
  if (after_100 == 0) GTEST_SKIP() << "this build's allocator (a sanitizer's) does not report its heap to mallinfo2";
  for (int i = 0; i < 2900; ++i) run();
  const size_t after_3000 = mallinfo2().uordblks;
  EXPECT_LE(after_3000, after_100 + 4096)
      << "bytes in use after 100 runs: " << after_100 << ", after 3000: " << after_3000;
}

// An editor's run: the open buffers over the disk, and each use of a name
// with the definition it finds, by the scopes of the language.
TEST(MemoryAnalysis, ReadsTheBuffersOverTheDiskAndFindsEachUsesDefinition) {
  test::TempDir tmp("vornu-analysis");
  const std::string dir = tmp.path();
  // On the disk, lib.inc has an error; its buffer, open in the editor, has none.
  test::write_file(dir + "/lib.inc", "shared:: move.b #300,r16\n");
  test::write_file(dir + "/main.mac",
                   " include \"lib.inc\"\n"  // 1
                   "first: nop\n"            // 2  first = 2
                   "_a: nop\n"               // 3  the _a of first = 4
                   " br.w _a\n"              // 4
                   "second: nop\n"           // 5  second = 8
                   "_a: br.w _a\n"           // 6  the _a of second = 10
                   " bsr.w shared\n");       // 7
  const std::map<std::string, std::string> buffers = {{dir + "/lib.inc", "shared:: rts\n"}};
  const MemoryAnalysis m = analyse_in_memory(dir + "/main.mac", buffers, RunOptions{});
  ASSERT_EQ(m.status, 0) << (m.reports.empty() ? "" : english_text(m.reports.front().diagnostic));
  EXPECT_EQ(test::read_file(dir + "/lib.inc"), "shared:: move.b #300,r16\n") << "a file written";
  ASSERT_EQ(m.files.size(), 2u);
  EXPECT_EQ(m.files[1], dir + "/lib.inc");
  // Each use: its line, and the line and value of the definition it found.
  struct Expected {
    const char* name;
    int line, defined_at, value;
  };
  const Expected expected[] = {{"_a", 4, 3, 4}, {"_a", 6, 6, 10}, {"shared", 7, 1, 0}};
  ASSERT_EQ(m.uses.size(), std::size(expected));
  for (size_t i = 0; i < m.uses.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m.uses[i].name, expected[i].name);
    EXPECT_EQ(m.uses[i].place.line, expected[i].line);
    ASSERT_GE(m.uses[i].symbol, 0);
    const AssembledSymbol& s = m.all_symbols[static_cast<size_t>(m.uses[i].symbol)];
    EXPECT_EQ(s.place.line, expected[i].defined_at);
    EXPECT_EQ(s.value, expected[i].value);
  }
  // Each instruction of the second pass with its line: rts at 0, the nops and
  // branches after it; br.w _a at 6 goes to 4: rjmp .-4, 1100 1111 1111 1110.
  ASSERT_EQ(m.instructions.size(), 7u);
  EXPECT_EQ(m.instructions[0].place.file, dir + "/lib.inc");
  EXPECT_EQ(m.instructions[3].place.line, 4);
  EXPECT_EQ(m.instructions[3].address, 6u);
  EXPECT_EQ(encode(m.instructions[3].form, m.instructions[3].fields), 0xcffe);
}

}  // namespace
}  // namespace vornu
