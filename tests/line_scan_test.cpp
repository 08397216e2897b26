// Plain lines are taken whole, the rest a character at a time. Whichever
// way a line goes must make no difference that a user can see: these tests
// assemble programs both ways and compare the console, the listing, the
// image, the HEX file and the exit status.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support.h"

namespace vornu::test {
namespace {

namespace fs = std::filesystem;

Result assemble_with(const std::string& source, bool line_at_once) {
  MemoryFiles files;
  files.files["test.mac"] = source;
  return assemble_in(files, "test", line_at_once);
}

void expect_same(const Result& whole, const Result& single, const std::string& what) {
  EXPECT_EQ(whole.status, single.status) << what;
  EXPECT_EQ(whole.diag.site, single.diag.site) << what;
  EXPECT_EQ(whole.diag.column, single.diag.column) << what;
  EXPECT_EQ(whole.diag.token_at, single.diag.token_at) << what;
  EXPECT_EQ(whole.diag.token_length, single.diag.token_length) << what;
  EXPECT_EQ(whole.console, single.console) << what;
  EXPECT_EQ(whole.has_listing, single.has_listing) << what;
  EXPECT_EQ(whole.listing, single.listing) << what;
  EXPECT_EQ(whole.has_image, single.has_image) << what;
  EXPECT_EQ(whole.image, single.image) << what;
  EXPECT_EQ(whole.has_hex, single.has_hex) << what;
  EXPECT_EQ(whole.hex, single.hex) << what;
}

// Statements written by hand, one per kind of line the scanner tells apart.
TEST(WholeLines, SameOutputOnLinesOfEveryShape) {
  const char* const cases[] = {
      "\tmove.b r1,r2\n", "        add.b   #1,r16          ; comment, with 'quotes' and \"more\"\n", "lbl:    nop\n",
      "a: b:: c : d :: inc.b r1\n", "_local: rts\n", "lbl:\n",
      "lbl\t:\tnop\n",  // a tab before the colon, after a blank-free name
      "lbl \t: nop\n",  // a tab after a blank: no label then
      "x = 5\n", "x== 5\n", "x = = 5\n", "x =\t= 5\n", "X\t= 5\n", "MOVE.B R1 , R2\n", "move.b 3 ( r29 | r28 ) , r1\n",
      "move.b (r27|r26)+,r1\n", "move.b -( r27|r26 ),r1\n", "dc.b 1,2,,3\n", "dc.b 1,2,\n",
      "dc.b (1;2),3\n",  // a semicolon inside brackets is no comment
      "dc.b (1,2)\n", "dc.b 1, 2 ,3 ; end\n",
      "dc.b x y\n",  // an invalid blank
      "dc.w x .w\n", "dc.b 'ab',\"c d\"\n",
      // Quotes outside brackets: their characters as they stand.
      "dc.b 'A','b',\"Ab;c,(d)\" ; comment\n", "move.b #'a'+1,r16\n", "cmp.b #'Z' ,r16 ; compare\n",
      "dc.b \"a\tb  c \" , 'x'\n",  // a tab and blanks inside a quote
      "dc.b \"it's\",'say \"hi\"'\n", "dc.b 1 'x'\n", "dc.b 'a'b\n", "dc.b '',\"\"\n",
      "move.b #\"abcde\",r1\n",  // too long a constant
      "dc.b (\"a b\")\n",        // a quote inside brackets
      "dc.b \"open\n",           // a quote open at the line end
      "dc.b \"open\nnext\"\nnop\n",
      "dc.b (1\n",  // a bracket open at the line end
      "nop,1\n", "nop ,\n", "nop x\n", "nop ;\n", "nop\r\n", "nop\r", "move.b r1,\rr2\n",
      "dc.b 1 ; a \r in a comment\n", ",\n", "lbl:,nop\n", ";only a comment\n", "\n", "   \t  \n", "1abc\n", "lbl(x\n",
      "lbl: 9\n", "if 1\nnop\nelse\nx: nop , 1\nendif\n", "if 0\n  lbl: nop 1 2 3 ,,\n  dc.b (\nelse\nnop\nendif\n",
      "label_block\nx: nop\nlabel_block\nx: nop\n",
      "nop",  // no line feed at the end
  };
  int normal_ends = 0;
  for (const char* c : cases) {
    const std::string src = std::string("        nop\n") + c + "        br.w @\n";
    const Result whole = assemble_with(src, true);
    expect_same(whole, assemble_with(src, false), src);
    normal_ends += whole.status == 0;
    // The same with CR LF line ends.
    std::string crlf;
    for (char ch : src) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    expect_same(assemble_with(crlf, true), assemble_with(crlf, false), "CR LF: " + src);
  }
  // Most shapes are good statements: their listing and image are compared too.
  EXPECT_GT(normal_ends, 25);
  // The NUL case cannot travel as a C string.
  const std::string nul = std::string("dc.b 1") + '\0' + " 2\nnop\n";
  expect_same(assemble_with(nul, true), assemble_with(nul, false), "NUL");
  const std::string quoted_nul = std::string("dc.b \"a") + '\0' + "b\"\nnop\n";
  expect_same(assemble_with(quoted_nul, true), assemble_with(quoted_nul, false), "NUL in a quote");
}

// Lines near the length a listing line may have: the 160th character is the
// line feed of the longest line that may be listed.
TEST(WholeLines, SameOutputAtTheLineLengthLimit) {
  for (size_t n = 150; n <= 170; ++n) {
    for (const std::string& head :
         {std::string("        nop ;"), std::string("        dc.b 1"), std::string("\tdc.b 1")}) {
      std::string line = head;
      const char* more = head.back() == ';' ? "x" : ",1";
      while (line.size() + 1 < n) line += more;
      line.resize(n - 1, ' ');
      const std::string src = "        nop\n" + line + "\n        nop\n";
      expect_same(assemble_with(src, true), assemble_with(src, false), "length " + std::to_string(n) + ": " + line);
    }
  }
}

// The common line is taken in one look when it has at most 64 bytes, a word
// and an operand run of fewer than 16 bytes each, no tab or CR, and 80 bytes
// of the source from its start on: lines at each of those limits and one
// past it, and lines that look common but are not, amid enough source.
TEST(WholeLines, SameOutputAtTheLimitsOfTheCommonLine) {
  std::vector<std::string> lines = {
      "        dc.b 1,2,3,4,5,6,7,8", "        dc.b 1,2,3,4,5,6,7,88", "        dc.b 1,2,3,4,5,6,7,8 ; c",
      "        dc.b 1,2,3,4,5,6,7,88; c", "dc.b 9", "        abcdefghijklmno 1", "        abcdefghijklmnop 1",
      "        move.b (r27|r26)+,r1", "        move.b 3(r29|r28),r1;c", "        dc.b (1,2),3", "        dc.b (1;2)",
      "        dc.b 1)", "        nop ; c", "        nop    ", "        dc.b 'a',1", "        dc.b 1  ; 'q\"t",
      "        dc.b 1  ; a\ttab", "        dc.b 1  ; a\rCR", "        dc.b 1 \r", "l: dc.b 1", "        l : dc.b 1",
      "        x = 1", "        DC.B $Ab,%10", "        dc.b 1,,2", "        dc.b ,", "        move.b r1 ,r2",
  };
  for (size_t n = 60; n <= 68; ++n) {
    std::string line = "        dc.b 1,2 ; ";
    line.resize(n - 1, 'x');  // with its line feed, n bytes
    lines.push_back(line);
  }
  const std::string filler = "        nop\n        nop\n        nop\n        nop\n        nop\n        nop\n        nop\n";
  for (const std::string& line : lines) {
    for (const std::string& after : {filler + filler, std::string("        nop\n"), std::string()}) {
      const std::string src = "        nop\n" + line + "\n" + after;
      expect_same(assemble_with(src, true), assemble_with(src, false), src);
    }
  }
}

// The lines of real programs, changed at random in the ways that matter to
// the scanner, assembled both ways.
class RandomPrograms {
 public:
  RandomPrograms() {
    for (const fs::path& dir : {fs::path(VORNU_FIXTURES).parent_path() / "oracle", fs::path(VORNU_EXAMPLES),
                                fs::path(VORNU_FIXTURES) / "run", fs::path(VORNU_FIXTURES) / "symbols"}) {
      for (const auto& entry : fs::directory_iterator(dir)) {
        // Programs made to stop would stop most programs made from them.
        if (entry.path().extension() != ".mac" || entry.path().stem() == "noendif" || entry.path().stem() == "stop2")
          continue;
        std::ifstream in(entry.path(), std::ios::binary);
        for (std::string line; std::getline(in, line);) take(line);
      }
    }
  }
  size_t seed_lines() const { return lines_.size(); }

  // With `harmless` set the lines change only in ways that keep them valid,
  // so that most such programs run to their normal end.
  std::string program(std::mt19937& rng, bool harmless) {
    std::string src = definitions_;
    const int count = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < count; ++i) src += line(rng, harmless);
    src += labels_;
    if (rng() % 10 == 0 && !src.empty()) src.pop_back();  // no line feed at the end
    return src;
  }

 private:
  // A line of a program, its label taken off: every program defines each
  // label and constant of the programs once, so that each line finds them.
  void take(std::string line) {
    size_t n = 0;
    auto name_char = [&](size_t i) {
      return i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || std::strchr("_.@", line[i]));
    };
    while (name_char(n)) ++n;
    size_t after = n;
    while (after < line.size() && line[after] == ' ') ++after;
    if (n == 0 || after == line.size() || std::isdigit(static_cast<unsigned char>(line[0]))) {
      lines_.push_back(line);
      return;
    }
    const std::string name = line.substr(0, n);
    if (line[after] == '=') {
      if (defined_.insert(name).second && name != "undef" && name != "fwd") definitions_ += line + "\n";
      return;
    }
    if (line[after] == ':') {
      if (defined_.insert(name).second) labels_ += name + ":\n";
      size_t rest = after + 1;
      if (rest < line.size() && line[rest] == ':') ++rest;
      lines_.push_back("        " + line.substr(rest));
      return;
    }
    lines_.push_back(line);
  }

  std::string line(std::mt19937& rng, bool harmless) {
    std::string s = lines_[rng() % lines_.size()];
    static const int valid_changes[] = {2, 3, 4, 6, 8, 9};
    static const char* const pieces[] = {
        ";", ",", "(", ")", ":", "::", "=",  "==", " = ", "'", "\"",   "\t", "\r", " ",     "   ", "#",    "[",
        "]", "|", "+", "-", "x", "_l", ".w", "A",  "@",   "9", "lbl:", "r1", ",,", "( ; )", "(,)", "\xe9", "$",
    };
    const int kinds = rng() % 3 ? 0 : 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < kinds; ++k) {
      const size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
      switch (harmless ? valid_changes[rng() % 6] : rng() % 10) {
        case 0: s.insert(at, pieces[rng() % (sizeof pieces / sizeof pieces[0])]); break;
        case 1:
          if (!s.empty()) s.erase(std::min(at, s.size() - 1), 1);
          break;
        case 2:
          for (char& c : s)
            if (c == ' ' && rng() % 3 == 0) c = '\t';
          break;
        case 3:
          for (char& c : s)
            if (c >= 'a' && c <= 'z' && rng() % 3 == 0) c = static_cast<char>(c - 32);
          break;
        case 4: s = "l" + std::to_string(names_++) + (rng() % 2 ? ":" : " ::") + (rng() % 2 ? "\t" : " ") + s; break;
        case 5: s += std::string(rng() % 160, rng() % 2 ? ' ' : 'x'); break;
        case 6: s += harmless || rng() % 2 ? "\t; note 'a \"b\t" : " ;\r note"; break;  // a CR ends the line
        case 7: s.insert(at, 1, '\0'); break;
        case 8: s = "v" + std::to_string(names_++) + (rng() % 2 ? " = " : "==") + std::to_string(rng() % 300); break;
        default:
          // Blanks beside punctuation, where they are allowed.
          for (size_t i = s.size(); i-- > 0;)
            if (std::strchr(",|+#", s[i]) && rng() % 2) s.insert(i + (rng() % 2), rng() % 2 ? " " : "\t");
          break;
      }
    }
    return s + (rng() % 12 == 0 ? "\r\n" : "\n");
  }
  std::vector<std::string> lines_;
  std::set<std::string> defined_;
  std::string definitions_;  // the constants, first in every program
  std::string labels_;       // the labels, last
  int names_ = 0;            // new names for labels and constants
};

TEST(WholeLines, SameOutputOnRandomPrograms) {
  RandomPrograms gen;
  ASSERT_GT(gen.seed_lines(), 300u);
  int normal_ends = 0, stops = 0;
  for (unsigned seed = 1; seed <= 4000; ++seed) {
    std::mt19937 rng(seed);
    const std::string src = gen.program(rng, seed % 2 == 0);
    const Result whole = assemble_with(src, true);
    const Result single = assemble_with(src, false);
    expect_same(whole, single, "seed " + std::to_string(seed));
    if (::testing::Test::HasFailure()) return;
    (whole.diag.site == 0 ? normal_ends : stops)++;
  }
  // Both kinds of end are well represented.
  EXPECT_GT(normal_ends, 400);
  EXPECT_GT(stops, 400);
}

// A source read from the disk gives the same output as the same source held
// in memory, where every line goes the character-at-a-time way.
TEST(WholeLines, SameOutputFromDiskAsCharacterAtATime) {
  TempDir dir("vornu-lines-");
  ASSERT_FALSE(dir.path().empty());
  std::mt19937 rng(7);
  std::string src;
  for (int i = 0; src.size() < 300000; ++i) {
    if (i % 100 == 0) src += "l" + std::to_string(i) + ":";  // the table holds 5000 names
    src +=
        std::string(1 + rng() % 12, ' ') + "move.b r" + std::to_string(rng() % 32) + ",r" + std::to_string(rng() % 32);
    src += std::string(rng() % 40, ' ') + "; line " + std::to_string(i) + "\n";
  }
  write_file(dir.path() + "/t.mac", src);
  DiskFiles disk;
  Assembler a(disk);
  a.source.base_name = dir.path() + "/t";
  Diagnostic d{};
  EXPECT_EQ(finish_run(a, &d), 0) << a.reports.console.text();
  const Result memory = assemble_with(src, false);
  EXPECT_EQ(read_file(dir.path() + "/t.lst"), memory.listing);
  EXPECT_EQ(read_file(dir.path() + "/t.com"), memory.image);
  EXPECT_EQ(read_file(dir.path() + "/t.hex"), memory.hex);
}

}  // namespace
}  // namespace vornu::test
