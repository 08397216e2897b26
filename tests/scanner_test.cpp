// The statement scanner: labels, the marked words of assignments, operands
// and their blanks, and the end of a statement.
#include <gtest/gtest.h>

#include "source/reader.h"
#include "unit_source.h"

namespace vornu::test {
namespace {

// Other than 0, so a label that was entered without taking the counter would fail the value check.
constexpr int32_t kCounter = 0x42;  // the location counter while the scanner runs

// The kind follows from the first character and the colons. One colon gives 2 and two give 3, with
// or without blanks between them, so "a: b:: nop" expects 2 for a and 3 for b. A leading
// underscore gives 1 however many colons follow, and "@v:" gives 4.
struct Label {
  const char* name;
  int kind;
};

// Each row scans one statement from a source of its own, then reads one operand to show where the
// scanner left the reader. For "lbl: x = 3" the label is entered, the word comes back as "x =",
// and the operand is 3. In "nop,r1" the comma right after the word is used up, so r1 is next.
TEST(GetOpcode, WordsLabelsAndMarkers) {
  struct Case {
    std::string src;
    // Folded to lower case, with one blank before the equals signs whatever the source has: "Count
    // = 5" and "count=5" both give "count =".
    std::string word;
    std::vector<Label> labels;  // entered with the location counter, in this order
    std::string rest;           // the operand read_operand reads next
  };
  const Case cases[] = {
      {"loop: add.b r1,r2\n", "add.b",    {{"loop", 2}},        "r1"  },
      {"a: b:: nop\n",        "nop",      {{"a", 2}, {"b", 3}}, ""    },
      {"a:b:nop\n",           "nop",      {{"a", 2}, {"b", 2}}, ""    },
      {"loop  :nop\n",        "nop",      {{"loop", 2}},        ""    },
      {"name : nop\n",        "nop",      {{"name", 2}},        ""    },
      {"_x: nop\n",           "nop",      {{"_x", 1}},          ""    },
      {"_x:: nop\n",          "nop",      {{"_x", 1}},          ""    },
      {"name: :\n",           "",         {{"name", 3}},        ""    },
      {"name ::\n",           "",         {{"name", 3}},        ""    },
      {"name:  :  nop\n",     "nop",      {{"name", 3}},        ""    },
      {".next:\n",            "",         {{".next", 2}},       ""    },
      {"@v: nop\n",           "nop",      {{"@v", 4}},          ""    },
      {"Lab:\n",              "",         {{"lab", 2}},         ""    },
      {"lab: ; c\n",          "",         {{"lab", 2}},         ""    },
      {"\n",                  "",         {},                   ""    },
      {"; comment\n",         "",         {},                   ""    },
      {"  \t \n",             "",         {},                   ""    },
      {"nop\n",               "nop",      {},                   ""    },
      {"NOP\n",               "nop",      {},                   ""    },
      {"nop",                 "nop",      {},                   ""    },
      {"nop;c\n",             "nop",      {},                   ""    },
      {"nop,r1\n",            "nop",      {},                   "r1"  },
      {"\tMove.B R1,R2\n",    "move.b",   {},                   "r1"  },
      {".text\n",             ".text",    {},                   ""    },
      {"_go\n",               "_go",      {},                   ""    },
 // An assignment reads as "name =" or "name ==" (see read_statement_word).
      {"Count = 5\n",         "count =",  {},                   "5"   },
      {"count == 5\n",        "count ==", {},                   "5"   },
      {"count=5\n",           "count =",  {},                   "5"   },
      {"count =5\n",          "count =",  {},                   "5"   },
      {"count= 5\n",          "count =",  {},                   "5"   },
      {"count==5\n",          "count ==", {},                   "5"   },
      {"count  ==  5\n",      "count ==", {},                   "5"   },
      {"count= =5\n",         "count ==", {},                   "5"   },
      {"x = 1\n",             "x =",      {},                   "1"   },
      {"x == 1\n",            "x ==",     {},                   "1"   },
      {"_v = 1\n",            "_v =",     {},                   "1"   },
      {"lbl: x = 3\n",        "x =",      {{"lbl", 2}},         "3"   },
 // The look-ahead sees the raw character: a tab after the blank ends the
  // search, a tab right after the name is the blank that ends it.
      {"loop \t: nop\n",      "loop",     {},                   ":nop"},
      {"loop\t: nop\n",       "nop",      {{"loop", 2}},        ""    },
      {"x \t= 1\n",           "x",        {},                   "=1"  },
      {"x\t= 1\n",            "x =",      {},                   "1"   },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    MemorySource s(c.src);
    s.with_counters();
    // Set before the scan, because a label takes the counter's value at the moment it is entered.
    s.a.symbols.define("@", kCounter, SymbolKind::Variable);
    // No row expects this text, so a scanner that left the word untouched would fail the
    // comparison.
    std::string_view word = "junk";
    // A failure here leaves the whole test, not just this row: without a statement the checks
    // below mean nothing.
    ASSERT_EQ(read_statement_word(s.a, word), 1);
    EXPECT_EQ(word, c.word);
    // Counts exactly the labels, so a name that is only assigned must not turn up. "lbl: x = 3"
    // expects 2: the entry that is there before the scan and lbl, but not x.
    EXPECT_EQ(s.a.symbols.last(), 1 + static_cast<int>(c.labels.size()));
    for (size_t k = 0; k < c.labels.size(); ++k) {
      // One entry stands before the labels, so the first label, k = 0, is at index 2.
      int i = 2 + static_cast<int>(k);
      EXPECT_STREQ(s.a.symbols.name(i), c.labels[k].name);
      EXPECT_EQ(stored_kind(s.a.symbols, i), c.labels[k].kind);
      EXPECT_EQ(s.a.symbols.value(i), kCounter);
    }
    std::string rest = "junk";
    s.a.reader.read_operand(rest);
    EXPECT_EQ(rest, c.rest);
  }
}

TEST(GetOpcode, EndOfFile) {
  for (const char* src : {"", "\n", "nop\n", "nop"}) {
    SCOPED_TRACE(src);
    MemorySource s(src);
    std::string_view word;
    int statements = 0;
    // The limit keeps a scanner that misses the end of the file from looping forever; the count
    // below then fails instead.
    while (read_statement_word(s.a, word) == 1 && statements < 10) {
      ++statements;
      // Closes the line before the next word is read; the loop relies on this to move on to the
      // following statement.
      s.a.reader.end_statement();
    }
    // src[0] is the terminating zero when the source has no characters, and then no statement is
    // expected. A line end after the last statement starts no further one, so "nop\n" and "nop"
    // both count 1.
    EXPECT_EQ(statements, src[0] ? 1 : 0);
    // The end is not used up by the 0 that ended the loop: asking the reader again still gives
    // End.
    EXPECT_TRUE(s.a.reader.next().kind == Statement::Kind::End);
  }
}

TEST(GetOpcode, LabelsAtTheEndOfTheFile) {
  // After the label the scan meets the end of the file: the label is entered
  // and the end reported, so no statement is left for that line.
  MemorySource s("lab:");
  s.with_counters();
  std::string_view word = "junk";
  // The line end makes the difference: "lab:\n" in the table above returns 1 with an empty word,
  // while here the same label runs into the end of the file and the result is 0.
  EXPECT_EQ(read_statement_word(s.a, word), 0);
  EXPECT_EQ(s.entry("lab"), 2);
  // The numbers are site, message, line and the words put out. The dc.w takes bytes 0 and 1 and
  // the nop 2 and 3, so lab is 4 and the output is 4, 0.
  expect_run({
      "a label on a last line without line end", "dc.w lab\nnop\nlab:", 0, 0, 3, {4, 0}
  });
}

// The skipped nop takes no room, so the later skip stands at 0. Its dc.b puts bytes 0 and 1, which
// read low byte first as 0x0100; a counted nop would have made it 0x0102.
TEST(GetOpcode, LabelsInASkippedBranchAreScannedNotEntered) {
  // The label of a skipped line defines nothing: the same name later is no
  // second definition, and the line's word is passed over.
  expect_runs({
      {"a skipped label",                      "if 0\nskip: nop\nendif\nskip: dc.b skip,1\n", 0,   0,  5, {0x0100}},
      // The scanner's own checks run all the same.
      {"a skipped line that cannot be scanned", "if 0\nskip: nop\n9x\nendif\n",              123, 12, 3, {}      },
  });
}

// Site 123 stops at a character that cannot begin a word, also after a label: "x:=1" takes x: as a
// label and then meets the equals sign. Site 124 stops at a character that cannot come directly
// after a name, as the bracket in "name(x)".
TEST(GetOpcode, StatementsThatCannotBeScanned) {
  struct Case {
    const char* src;
    int site;
  };
  const Case cases[] = {
      {"9lives: nop\n", 123},
      {"+x\n",          123},
      {"a: 9\n",        123},
      {"x:=1\n",        123},
      {"a: :: b\n",     123},
      {"name(x)\n",     124},
      {"name'x'\n",     124},
      {"a$\n",          124},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    MemorySource s(c.src);
    // Some rows enter a label before they stop, as "a: 9" does, so the counters have to be there.
    s.with_counters();
    std::string_view word;
    Diagnostic d = stop_of([&] { read_statement_word(s.a, word); });
    EXPECT_EQ(d.site, c.site);
    // Both sites share this message, so only the site tells the two cases apart.
    EXPECT_EQ(d.msg, 12);
  }
}

// Blanks outside quotes drop out, and letters there fold to lower case. A comma splits operands
// only outside quotes and brackets: "( A , B ),c" gives "(a,b)" and "c". A quote left open ends
// with the line and is no error here.
TEST(GetOperand, CompactOperands) {
  struct Case {
    std::string src;  // what follows the word
    // Read one after another from the same line. Reading on after the last operand gives an empty
    // one, not an error.
    std::vector<std::string> operands;
  };
  const Case cases[] = {
      {"r1, r2\n",                 {"r1", "r2", ""}            },
      {"r1\n",                     {"r1", "", ""}              },
      {"\n",                       {""}                        },
      {"  R1  ,\tR2 ; c\n",        {"r1", "r2", ""}            },
      {"r1,,r2\n",                 {"r1", "", "r2"}            },
      {"'a b', x\n",               {"'a b'", "x"}              },
      {"' A,b ' ,1\n",             {"' A,b '", "1"}            },
      {"\"x y\" 'q'\n",            {"\"x y\"'q'"}              },
      {"\"it's a b\", 'x \" y'\n", {"\"it's a b\"", "'x \" y'"}},
      {"x .w\n",                   {"x.w"}                     },
      {"x .L\n",                   {"x.l"}                     },
      {"x  .b  \n",                {"x.b"}                     },
      {"x .w (r1)\n",              {"x.w(r1)"}                 },
      {"x .b{\n",                  {"x.b{"}                    },
      {"( A , B ),c\n",            {"(a,b)", "c"}              },
 // A quote inside brackets keeps its blanks as a quote outside does.
      {"('a  b'),1\n",             {"('a  b')", "1"}           },
      {"(x 'Y  z')\n",             {"(x'y  z')", ""}           }, // brackets fold inside quotes too
      {"( 'a  \n",                 {"('a  "}                   },
      {"1 + 2\n",                  {"1+2"}                     },
      {"- ( r29 | r28 )\n",        {"-(r29|r28)"}              },
      {"a +b\n",                   {"a+b"}                     },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    // No word is read first: the source holds only what follows it, so the reader starts at the
    // operand.
    MemorySource s(c.src);
    for (const std::string& want : c.operands) {
      std::string got = "junk";
      s.a.reader.read_operand(got);
      EXPECT_EQ(got, want);
    }
  }
}

// A blank is refused when name characters stand on both sides, inside brackets too; "1 + 2" passes
// because the plus is none. The exception is a single .b, .w or .l that ends there: "x .w" reads
// as "x.w", but "x .wz", "x .w 1" and "x .b .w" stop.
TEST(GetOperand, BlankBetweenNameCharacters) {
  for (const char* src : {"r 1\n", "a b\n", "1 2\n", "_a @b\n", "x. w\n", "move .q\n", "x .wz\n", "x .w 1\n",
                          "x .b .w\n", "(a b)\n", "x .w (r 1)\n"}) {
    SCOPED_TRACE(src);
    MemorySource s(src);
    std::string got;
    Diagnostic d = stop_of([&] { s.a.reader.read_operand(got); });
    EXPECT_EQ(d.site, 105);
    EXPECT_EQ(d.msg, 17);
  }
}

// One comma with nothing after it is accepted, but anything further stops the run. 0x0C21 is add
// with destination r2 and source r1: 0000 11rd dddd rrrr with d = 2 and r = 1.
TEST(ReadEol, NothingMayFollowTheLastOperand) {
  expect_runs({
      {"word and a name",                 "nop xyz\n",         130, 20, 1, {}      },
      {"word and a comma",                "nop , x\n",         130, 20, 1, {}      },
      {"a third operand",                 "add.b r1,r2, r3\n", 130, 20, 1, {}      },
      {"an empty operand, then one more", "dc.b 1,,2\n",       130, 20, 1, {}      },
      {"on the line it stands on",        "nop\n\nnop xyz\n",  130, 20, 3, {}      },
      {"a trailing comma",                "add.b r1,r2,\n",    0,   0,  2, {0x0C21}},
      {"a comma right after the word",    "nop,\n",            0,   0,  2, {0x0000}},
      {"blanks and a comment",            "nop \t ; c, d\n",   0,   0,  2, {0x0000}},
      {"blanks after the operands",       "add.b r1, r2  \n",  0,   0,  2, {0x0C21}},
  });
  // Found in pass 1, before any output.
  EXPECT_FALSE(reached_pass2(assemble_source("nop xyz\n")));
}

// The same rules through the whole assembler. "loop \t: nop" gets past the scanner as the word
// loop and stops later, with another site and message. In a skipped branch "9x" still stops while
// "foo" passes, as the characters are checked there but the word is not. With a nop in front, a
// and b both stand at 2, so dc.w puts 2 twice.
TEST(Scanner, StopsOfWholeSources) {
  expect_runs({
      {"digit first",                                 "9lives: nop\n",                       123, 12, 1, {}                              },
      {"bracket after a name",                        "nop\nname(x)\n",                      124, 12, 2, {}                              },
      {"blank in an operand",                         "add.b r 1,r2\n",                      105, 17, 1, {}                              },
      {"also in a skipped branch",                    "if 0\n9x\nendif\n",                   123, 12, 2, {}                              },
      {"a word of a skipped branch is not looked at", "if 0\nfoo\nendif\nnop\n",             0,   0,  5, {0x0000}                        },
      {"labels and the word",                         "a: b:: nop\ndc.w a, b\n",             0,   0,  3, {0x0000, 0x0000, 0x0000}        },
      {"labels take the counter",                     "nop\na: b:: nop\ndc.w a, b\n",        0,   0,  4, {0x0000, 0x0000, 0x0002, 0x0002}},
      {"blank, tab, colon: a word",                   "loop \t: nop\n",                      18,  1,  1, {}                              },
      {"tab, colon: a label",                         "loop\t: nop\ndc.w loop\n",            0,   0,  3, {0x0000, 0x0000}                },
      {"count=5 and count =5",                        "c1=5\nc2 =6\nc3= 7\ndc.w c1,c2,c3\n", 0,   0,  5, {5, 6, 7}                       },
  });
}

}  // namespace
}  // namespace vornu::test
