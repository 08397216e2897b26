// The character reader: look-ahead, tabs and line ends, the sticky line end,
// comments, quotes and brackets, folding, and the line capture of pass 2.
#include "source/reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "unit_source.h"

namespace vornu::test {
namespace {

// What `read` delivers up to the first line end (or the end of the file).
enum Read { get_char, read_char };
std::string first_line(MemorySource& s, Read read) {
  std::string out;
  for (int guard = 0; guard < 1000; ++guard) {
    int c = read == get_char ? s.a.reader.get_char() : s.a.reader.read_char();
    out.push_back(static_cast<char>(c));
    if (c == '\n' && (s.a.reader.current_char() == '\n' || s.a.reader.current_char() == -1)) break;
  }
  return out;
}

// The whole file through read_char, each line released by end_statement as the
// statement loop does. In the transcript a separating comma is "|", the line
// feed that ends a line or a comment is "\n", and the end of the file is "#".
std::string transcript(const std::string& src, int pass2 = 0) {
  MemorySource s(src, pass2);
  std::string out;
  for (int guard = 0; guard < 10000; ++guard) {
    int c = s.a.reader.read_char();
    if (c != '\n') {
      out.push_back(static_cast<char>(c));
    } else if (s.a.reader.current_char() == -1) {
      out.push_back('#');
      break;
    } else if (s.a.reader.current_char() == ',') {
      out.push_back('|');
    } else {
      out.push_back('\n');
      s.a.reader.end_statement();
    }
  }
  return out;
}

TEST(GetChar, ConvertsTabsAndLineEnds) {
  struct Case {
    const char* what;
    std::string src;
    std::string delivered;  // up to the first line end
    int current;            // after it
    int lookahead;
  };
  const Case cases[] = {
      {"tab becomes a blank",                         "a\tb\n",   "a b\n",   '\n', -1  },
      {"CR LF: a blank, then the line feed",          "ab\r\ncd", "ab \n",   '\n', 'c' },
      {"a lone CR ends the line",                     "ab\rcd\n", "ab\n",    '\n', 'c' },
      {"CR before CR is lone",                        "ab\r\r\n", "ab\n",    '\n', '\r'},
      {"an empty line",                               "\nx",      "\n",      '\n', 'x' },
      {"no final line end: a line feed all the same", "ab",       "ab\n",    -1,   -1  },
      {"empty file",                                  "",         "\n",      -1,   -1  },
      {"no lexical rules, no folding",                "A;,'(\n",  "A;,'(\n", '\n', -1  },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySource s(c.src);
    EXPECT_EQ(first_line(s, get_char), c.delivered);
    EXPECT_EQ(s.a.reader.current_char(), c.current);
    EXPECT_EQ(s.a.reader.lookahead(), c.lookahead);
  }
}

TEST(GetChar, LineEndIsStickyUntilReleased) {
  MemorySource s("ab\ncd\n", 1);
  EXPECT_EQ(first_line(s, get_char), "ab\n");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.a.reader.get_char(), '\n');
    EXPECT_EQ(s.a.reader.read_char(), '\n');
    std::string op = "junk";
    s.a.reader.read_operand(op);
    EXPECT_EQ(op, "");
  }
  // Nothing was read or captured meanwhile.
  EXPECT_EQ(s.a.reader.lookahead(), 'c');
  EXPECT_EQ(static_cast<int>(s.a.reader.captured().size()), 3);
  s.a.reader.end_statement();
  EXPECT_EQ(s.a.reader.current_char(), 0);
  EXPECT_EQ(first_line(s, get_char), "cd\n");
}

TEST(GetChar, EndOfFileIsStickyForGood) {
  MemorySource s("ab");
  EXPECT_EQ(first_line(s, get_char), "ab\n");
  ASSERT_EQ(s.a.reader.current_char(), -1);
  s.a.reader.end_statement();  // leaves the end of the file as it is
  EXPECT_EQ(s.a.reader.current_char(), -1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.a.reader.get_char(), '\n');
  std::string_view word = "junk";
  EXPECT_EQ(read_statement_word(s.a, word), 0);
}

TEST(ReadChar, LexicalRules) {
  struct Case {
    const char* what;
    std::string src;
    std::string transcript;
  };
  const Case cases[] = {
      {"letters folded, comma separates",                "Move.B R1,R2\n",               "move.b r1|r2\n#"              },
      {"quoted text keeps case, comma and semicolon",    "dc.b 'Ab,;c'\n",               "dc.b 'Ab,;c'\n#"              },
      {"double quotes the same",                         "\"A;B\",C\n",                  "\"A;B\"|c\n#"                 },
      {"a single quote inside double quotes",            "\"it's\" ; c\n",               "\"it's\" \n#"                 },
      {"brackets: folded, comma kept",                   "(A,B)\n",                      "(a,b)\n#"                     },
      {"brackets do not nest",                           "((A),B)\n",                    "((a)|b)\n#"                   },
      {"a quote inside brackets opens nothing",          "(A'B,C),D\n",                  "(a'b,c)|d\n#"                 },
      {"a bracket inside quotes opens nothing",          "'A(B,C)' X,Y\n",               "'A(B,C)' x|y\n#"              },
      {"comment ends the line, its quote opens nothing", "nop ; Comment, 'x\nnop\n",     "nop \nnop\n#"                 },
      {"tabs and CR LF around a comment",                "\tNOP\t; x\r\n",               " nop \n#"                     },
      {"comment lines",                                  ";\n;;\n",                      "\n\n#"                        },
      {"a comment ended by a lone CR",                   "a ;x\ty\rB\n",                 "a \nb\n#"                     },
      {"lone CR and CR LF",                              "a\rb\r\nc",                    "a\nb \nc#"                    },
      {"folding outside quotes only",                    "ABC xyz 'ABC' \"XyZ\" [Q@]\n", "abc xyz 'ABC' \"XyZ\" [q@]\n#"},
      {"comment at the end of a file without line end",  "nop ;x",                       "nop #"                        },
      {"a quote open at the end of the file",            "'abc",                         "'abc#"                        },
 // A quote or a bracket stays open over line ends: on the second line
  // "," and ";" are plain, quoted "D" keeps its case, bracketed letters fold.
      {"quote over a line end",                          "dc.b 'a;b\nc,D' ; e\nX,Y\n",   "dc.b 'a;b\nc,D' \nx|y\n#"     },
      {"bracket over a line end",                        "(A;B\nC,D) ; e\nE,F\n",        "(a;b\nc,d) \ne|f\n#"          },
      {"double quote over two line ends",                "\"a\n;\nB\";c\n",              "\"a\n;\nB\"\n#"               },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(transcript(c.src), c.transcript);
  }
}

TEST(SkipLine, ReadsToTheLineEndUnderTheLexicalRules) {
  MemorySource s("x 'a;b' ; c\n(d\ne) ; f\ng\n");
  s.a.reader.skip_statement();  // the ";" in quotes is plain, the one after them a comment
  EXPECT_EQ(s.a.reader.current_char(), '\n');
  EXPECT_EQ(s.a.reader.open_context(), 0);
  EXPECT_EQ(s.a.reader.lookahead(), '(');
  s.a.reader.skip_statement();  // at a delivered line end: reads nothing
  EXPECT_EQ(s.a.reader.lookahead(), '(');
  s.a.reader.end_statement();
  s.a.reader.skip_statement();  // the bracket stays open
  EXPECT_EQ(s.a.reader.open_context(), ')');
  s.a.reader.end_statement();
  s.a.reader.skip_statement();  // closes it; then a comment
  EXPECT_EQ(s.a.reader.open_context(), 0);
  EXPECT_EQ(s.a.reader.lookahead(), 'g');
}

TEST(LineCapture, Pass2CapturesTheLineAsDelivered) {
  const std::string src = "\tNop ; H\ti\r\nx\n";
  MemorySource p2(src, 1);
  EXPECT_EQ(first_line(p2, read_char), " nop \n");
  // Tab as blank, CR as blank, the comment and the case of the text as they were.
  EXPECT_EQ(std::string(p2.a.reader.captured()), " Nop ; H i \n");
  p2.a.reader.end_statement();
  // The run takes the line for the listing; the next line is captured afresh.
  EXPECT_EQ(std::string(p2.a.reader.take_line()), " Nop ; H i \n");
  EXPECT_TRUE(p2.a.reader.captured().empty());

  MemorySource p1(src, 0);
  EXPECT_EQ(first_line(p1, read_char), " nop \n");
  EXPECT_EQ(static_cast<int>(p1.a.reader.captured().size()), 0);
}

TEST(LineCapture, EndOfFileIsNotCaptured) {
  MemorySource s("ab", 1);
  EXPECT_EQ(first_line(s, get_char), "ab\n");
  EXPECT_EQ(std::string(s.a.reader.captured()), "ab");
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
