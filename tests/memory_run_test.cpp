// The assembly held in memory: a source text and the texts it includes in,
// the reports, the symbols with the places of their definitions and the
// image out, no file written; and a run repeated thousands of times in one
// process holds no more memory at the end than after the first hundred.
#include "driver/memory_run.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <string>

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

}  // namespace
}  // namespace vornu
