// The reader, through its statements and the lines it captures: tabs and
// line ends, the sticky line end, comments, quotes and brackets, folding,
// and the line capture of pass 2.
#include "source/reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "unit_source.h"

namespace vornu::test {
namespace {

// The statements of the whole file as the statement loop reads them, in
// the second pass or the first: each label as "name:", each word (or "name ="
// for an assignment), each operand in brackets, "\n" where the statement
// ends, "#" at the end of the file. With `lines`, each line as the listing
// takes it follows its statement, between "<" and ">".
std::string statements(const std::string& src, int pass2 = 0, bool lines = false) {
  MemorySource s(src, pass2);
  Reader& r = s.a.reader;
  std::string out, operand;
  for (int guard = 0; guard < 1000; ++guard) {
    const Statement st = r.next();
    if (st.kind == Statement::Kind::End) return out + "#";
    if (st.kind == Statement::Kind::Label) {
      out += std::string(st.text) + ":";
      continue;
    }
    out += std::string(st.text) + (st.kind == Statement::Kind::Assignment ? " =" : "");
    for (r.read_operand(operand); !operand.empty(); r.read_operand(operand)) out += "[" + operand + "]";
    r.end_statement();
    out += "\n";
    if (lines) out += "<" + std::string(r.take_line()) + ">";
    r.next_line();
  }
  return out + "...";
}

TEST(Reader, ConvertsTabsAndLineEnds) {
  // The listing's copy of each line shows what the reader made of it.
  struct Case {
    const char* what;
    std::string src;
    std::string read;
  };
  const Case cases[] = {
      {"tab becomes a blank",                         "a\tb\n",   "a[b]\n<a b\n>#"          },
      {"CR LF: a blank, then the line feed",          "ab\r\ncd", "ab\n<ab \n>cd\n<cd>#"    },
      {"a lone CR ends the line",                     "ab\rcd\n", "ab\n<ab\n>cd\n<cd\n>#"   },
      {"CR before CR is lone",                        "ab\r\r\n", "ab\n<ab\n>\n< \n>#"      },
      {"an empty line",                               "\nx",      "\n<\n>x\n<x>#"           },
      {"no final line end: a line feed all the same", "ab",       "ab\n<ab>#"               },
      {"empty file",                                  "",         "#"                       },
      {"the comment and the case kept in the copy",   "A;,'(\n",  "a\n<A;,'(\n>#"           },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(statements(c.src, 1, true), c.read);
  }
}

TEST(Reader, LineEndIsStickyUntilReleased) {
  // Once a statement's line has ended, no operand reads into the next line,
  // however many are asked for, and nothing more is captured.
  MemorySource s("ab\ncd\n", 1);
  Reader& r = s.a.reader;
  EXPECT_EQ(r.next().text, "ab");
  for (int i = 0; i < 3; ++i) {
    std::string op = "junk";
    r.read_operand(op);
    EXPECT_EQ(op, "");
  }
  r.end_statement();
  EXPECT_EQ(r.take_line(), "ab\n");
  r.next_line();
  EXPECT_EQ(r.next().text, "cd");
}

TEST(Reader, EndOfFileIsStickyForGood) {
  MemorySource s("ab");
  Reader& r = s.a.reader;
  EXPECT_EQ(r.next().text, "ab");
  r.end_statement();  // leaves the end of the file as it is
  r.next_line();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(r.next().kind == Statement::Kind::End);
}

TEST(Reader, LexicalRules) {
  struct Case {
    const char* what;
    std::string src;
    std::string read;
  };
  const Case cases[] = {
      {"letters folded, comma separates",                "Move.B R1,R2\n",                    "move.b[r1][r2]\n#"                  },
      {"quoted text keeps case, comma and semicolon",    "dc.b 'Ab,;c'\n",                    "dc.b['Ab,;c']\n#"                   },
      {"double quotes the same",                         "dc.b \"A;B\",C\n",                  "dc.b[\"A;B\"][c]\n#"                },
      {"a single quote inside double quotes",            "dc.b \"it's\" ; c\n",               "dc.b[\"it's\"]\n#"                  },
      {"brackets: folded, comma kept",                   "jmp (A,B)\n",                       "jmp[(a,b)]\n#"                      },
      {"brackets do not nest",                           "dc.b ((A),B)\n",                    "dc.b[((a)][b)]\n#"                  },
      {"a quote inside brackets opens nothing",          "dc.b (A'B,C),D\n",                  "dc.b[(a'b,c)][d]\n#"                },
      {"a bracket inside quotes opens nothing",          "dc.b 'A(B,C)' X,Y\n",               "dc.b['A(B,C)'x][y]\n#"              },
      {"comment ends the line, its quote opens nothing", "nop ; Comment, 'x\nnop\n",          "nop\nnop\n#"                        },
      {"tabs and CR LF around a comment",                "\tNOP\t; x\r\n",                    "nop\n#"                             },
      {"comment lines",                                  ";\n;;\n",                           "\n\n#"                              },
      {"a comment ended by a lone CR",                   "a ;x\ty\rB\n",                      "a\nb\n#"                            },
      {"lone CR and CR LF",                              "a\rb\r\nc",                         "a\nb\nc\n#"                         },
      {"folding outside quotes only",                    "ABC xyz 'ABC' \"XyZ\" [Q@]\n",      "abc[xyz'ABC'\"XyZ\"[q@]]\n#"        },
      {"comment at the end of a file without line end",  "nop ;x",                            "nop\n#"                             },
      {"a quote open at the end of the file",            "dc.b 'abc",                         "dc.b['abc]\n#"                      },
      {"labels and an assignment",                       "A: b:: C = 1\n",                    "a:b:c =[1]\n#"                      },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int pass2 : {0, 1}) EXPECT_EQ(statements(c.src, pass2), c.read);
  }
}

TEST(Reader, SkippedStatementsFollowTheLexicalRules) {
  // A statement passed over (conditional assembly skips it) is read to its
  // line end all the same: the ";" in quotes is plain, the one after them a
  // comment, and a bracket left open stays open into the next line, where a
  // quote inside it opens nothing. A quote left open instead would run into
  // the last line, which would not read as the word "g".
  MemorySource s("x 'a;b' ; c\n(d\ne'x) ; f\nG\n", 1);
  Reader& r = s.a.reader;
  EXPECT_EQ(r.next().text, "x");
  r.skip_statement();
  r.end_statement();
  EXPECT_EQ(r.take_line(), "x 'a;b' ; c\n");
  r.next_line();
  for (int line = 2; line <= 3; ++line) {
    r.skip_statement();
    r.end_statement();
    r.next_line();
  }
  EXPECT_EQ(r.next().text, "g");
}

TEST(LineCapture, Pass2CapturesTheLineAsDelivered) {
  const std::string src = "\tNop ; H\ti\r\nx\n";
  // Tab as blank, CR as blank, the comment and the case of the text as they were.
  EXPECT_EQ(statements(src, 1, true), "nop\n< Nop ; H i \n>x\n<x\n>#");
  // The first pass captures nothing.
  EXPECT_EQ(statements(src, 0, true), "nop\n<>x\n<>#");
}

// A statement "nop" and a comment, `visible` characters in all.
std::string nop_line(size_t visible) { return "nop ;" + std::string(visible - 5, 'x'); }

TEST(LineCapture, LongestLineInPass2) {
  expect_runs({
      {"159 characters and LF",                  nop_line(159) + "\n",           0,   0,  2, {0x0000}        },
      {"160 characters and LF",                  "nop\n" + nop_line(160) + "\n", 131, 21, 2, {}              },
      {"158 characters and CR LF",               nop_line(158) + "\r\n",         0,   0,  2, {0x0000}        },
      {"159 characters and CR LF",               nop_line(159) + "\r\n",         131, 21, 1, {}              },
      {"last line of 160 characters without LF", "nop\n" + nop_line(160),        0,   0,  3, {0x0000, 0x0000}},
      {"last line of 161 characters without LF", "nop\n" + nop_line(161),        131, 21, 2, {}              },
      {"tabs count as one character each",       "\t" + nop_line(158) + "\n",    0,   0,  2, {0x0000}        },
  });
}

TEST(LineCapture, Pass1AcceptsAnyLengthAndPass2Stops) {
  Result r = assemble_source("nop\n" + nop_line(1000) + "\nnop\n");
  EXPECT_TRUE(reached_pass2(r));
  EXPECT_EQ(r.diag.site, 131);
  EXPECT_EQ(r.line, 2);
  // Pass 2 wrote both "nop" before the comment of line 2 overflowed.
  EXPECT_EQ(words(r.image), (std::vector<uint16_t>{0x0000, 0x0000}));
}

TEST(ReadChar, QuoteStaysOpenIntoFollowingLinesAndPasses) {
  expect_runs({
  // The quote opened by «'a» is still open on line 2: NOP is not folded.
      {"no folding",  "x = 'a\nNOP\n",     123, 12, 2, {}},
 // ... and ";" is no comment there.
      {"no comment",  "x = 'a\nnop ; c\n", 130, 20, 2, {}},
 // Pass 1 ends inside the quote, so pass 2 begins inside it.
      {"into pass 2", "NOP\nx = 'a\n",     123, 12, 1, {}},
  });
  EXPECT_TRUE(reached_pass2(assemble_source("NOP\nx = 'a\n")));
}

TEST(Listing, SourceLinesAsCaptured) {
  // Tabs, CR LF, a lone CR, a comment line and a last line without line end.
  auto read = [](const char* name) {
    std::ifstream in(std::string(VORNU_FIXTURES) + "/source/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  const std::string src = read("line_ends.mac");
  ASSERT_FALSE(src.empty());
  Result r = assemble_source(src);
  EXPECT_EQ(r.diag.site, 0);
  EXPECT_EQ(r.line, 6);
  EXPECT_EQ(r.listing, read("line_ends.lst"));
  EXPECT_EQ(bytes(r.image), (std::vector<uint8_t>{0x00, 0x00, 0x41, 0x3b, 0x62, 0x01, 0x00, 0x00}));
}

}  // namespace
}  // namespace vornu::test
