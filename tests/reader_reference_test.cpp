// The reader and the scanner take characters a run at a time, and plain
// lines whole. This test holds both ways against a plain reader that takes
// one character at a time, as the rules state them, on random sources: the
// same words, operand texts, stops, look-ahead, open quotes and captured
// lines, in both passes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "source/reader.h"
#include "support.h"
#include "unit_source.h"

namespace vornu::test {
namespace {

// One character at a time, nothing else.
struct PlainReader {
  std::string src;
  size_t pos = 0;
  bool pass2 = false;
  int current_char = 0, lookahead = -1, open_context = 0;
  std::string line;  // captured in pass 2
  int stop = 0;      // the site of a stop, 0 while none

  explicit PlainReader(const std::string& s, bool p2, int open) : src(s), pass2(p2), open_context(open) {
    lookahead = raw();
  }
  int raw() { return pos < src.size() ? static_cast<unsigned char>(src[pos++]) : -1; }
  struct Stop {};
  [[noreturn]] void halt(int site) {
    stop = site;
    throw Stop{};
  }

  int get_char() {
    if (current_char == '\n' || current_char == -1) return '\n';
    current_char = lookahead;
    lookahead = raw();
    if (current_char == -1) return '\n';
    if (current_char == '\t') current_char = ' ';
    if (current_char == '\r') current_char = lookahead == '\n' ? ' ' : '\n';
    if (pass2) {
      if (line.size() == 160) halt(131);
      line.push_back(static_cast<char>(current_char));
    }
    return current_char;
  }
  static int fold(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
  int read_char() {
    int c = get_char();
    if (c == ';' && open_context == 0) {
      while (get_char() != '\n') {}
      return '\n';
    }
    if (c == open_context) {
      open_context = 0;
      return c;
    }
    if (open_context == ')') return fold(c);
    if (open_context) return c;
    if (c == '\'' || c == '"') {
      open_context = c;
      return c;
    }
    if (c == '(') {
      open_context = ')';
      return c;
    }
    if (c == ',') return '\n';
    return fold(c);
  }
  static bool name_start(int c) { return (c >= 'a' && c <= 'z') || c == '.' || c == '_' || c == '@'; }
  static bool name_char(int c) { return name_start(c) || (c >= '0' && c <= '9'); }

  // Labels are scanned, not entered: the conditional state skips them.
  int read_statement_word(std::string& word) {
    for (;;) {
      word.clear();
      int c;
      do c = read_char();
      while (c == ' ');
      if (current_char == -1) return 0;
      if (c == '\n') return 1;
      if (!name_start(c)) halt(123);
      int t = c;
      while (name_char(t)) {
        word.push_back(static_cast<char>(t));
        t = read_char();
      }
      if (t == ' ') {
        while (lookahead == ' ') read_char();
        if (lookahead == ':' || lookahead == '=') t = read_char();
      }
      if (t == '=') {
        while (lookahead == ' ') read_char();
        if (lookahead == '=') {
          read_char();
          word += " ==";
        } else {
          word += " =";
        }
        return 1;
      }
      if (t == '\n' || t == ' ') return 1;
      if (t != ':') halt(124);
      while (lookahead == ' ') read_char();
      if (lookahead == ':') read_char();
    }
  }

  void read_operand(std::string& text) {
    text.clear();
    int c;
    do c = read_char();
    while (c == ' ');
    while (c != '\n') {
      text.push_back(static_cast<char>(c));
      c = read_char();
    }
    // Compaction: blanks go outside quotes; a blank between two name
    // characters stops the run, but for a size suffix.
    std::string t = text.substr(0, text.find('\0'));
    std::string out;
    int quote = 0, before = -1;
    bool name_before = false;
    for (size_t i = 0; i < t.size(); ++i) {
      int ch = static_cast<unsigned char>(t[i]);
      if (quote) {
        out.push_back(static_cast<char>(ch));
        if (ch == quote) quote = 0;
      } else if (ch == '\'' || ch == '"') {
        out.push_back(static_cast<char>(ch));
        quote = ch;
      } else if (ch != ' ') {
        if (before == ' ' && name_char(ch) && name_before) {
          bool suffix = false;
          if (ch == '.' && i + 1 < t.size() && (t[i + 1] == 'b' || t[i + 1] == 'w' || t[i + 1] == 'l')) {
            size_t k = i + 2;
            while (k < t.size() && t[k] == ' ') ++k;
            suffix = k == t.size() || t[k] == '(' || t[k] == '{';
          }
          if (!suffix) halt(105);
        }
        out.push_back(static_cast<char>(ch));
      }
      before = ch;
      if (ch != ' ') name_before = name_char(ch);
    }
    text = out;
  }

  void end_statement() {
    if (current_char == '\n') {
      current_char = 0;
    } else if (current_char != -1) {
      int c;
      do c = read_char();
      while (c == ' ');
      if (current_char == '\n')
        current_char = 0;
      else if (current_char != -1)
        halt(130);
    }
    listed = line;
    line.clear();
  }
  std::string listed;  // the line captured up to its end
};

// Sources made of the characters that the reader treats on their own.
// With `plain` set the characters that keep a line from being taken whole
// (quotes, CR, NUL) come a quarter as often.
std::string random_source(std::mt19937& rng, bool plain) {
  static const char* const pieces[] = {
      "'",    "\"",   "(",      ")",    ",",    " ",    "  ",  "     ",    "\t",     ";",
      "A",    "b",    "Z",      "1",    "r16",  "|",    "[",   "]",        "?",      "+",
      "x",    "_y",   ".w",     "@",    ":",    "=",    "\r",  "\n",       "\r\n",   "" /* a zero byte */,
      "\xe9", "dc.b", "move.b", "lbl:", "a ::", "n = ", "nop", "; note\n", "'a  b'", "(\"c  d\")",
  };
  const int n = static_cast<int>(sizeof pieces / sizeof pieces[0]);
  std::string s;
  const int count = static_cast<int>(rng() % 60);
  for (int i = 0; i < count; ++i) {
    int k = static_cast<int>(rng() % static_cast<unsigned>(n));
    const std::string piece = k == 29 ? std::string(1, '\0') : pieces[k];
    if (plain && piece.find_first_of(std::string("'\"\r\0", 4)) != std::string::npos && rng() % 4 != 0)
      k = static_cast<int>(rng() % static_cast<unsigned>(n));
    if (k == 29)
      s.push_back('\0');  // the zero byte, which a C string cannot hold
    else
      s += pieces[k];
  }
  // Now and then a line longer than the captured limit.
  if (rng() % 8 == 0) s += std::string(150 + rng() % 30, rng() % 2 ? ' ' : 'x') + "\n";
  return s;
}

// Statements whose operands are runs without blanks, long enough to cross
// the scanner's sixteen-byte blocks: names, numbers, operators, upper case,
// a byte past 127, brackets with commas inside, empty operands; now and then
// a blank, a tab, a quote, a CR or a NUL among them, or an open bracket.
std::string dense_source(std::mt19937& rng) {
  static const char* const pieces[] = {"(", ")", ",", "r27|R26", "+", "#", "$1F", "%", "-(", "\xe9", "x", ".W", "*", "16"};
  static const char* const odd[] = {" ", "\t", "'", "\"", "\r", "(", ";", " ;", "\t; c"};
  std::string s;
  for (int lines = 1 + static_cast<int>(rng() % 4); lines > 0; --lines) {
    s += rng() % 2 ? "\tmove.B " : "l: dc.b\t";
    for (int n = static_cast<int>(rng() % 30); n > 0; --n) {
      if (rng() % 40 == 0)
        s += rng() % 9 == 0 ? std::string(1, '\0') : odd[rng() % (sizeof odd / sizeof odd[0])];
      else
        s += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
    }
    s += rng() % 2 ? "\n" : "   ; note\n";
  }
  return s;
}

// The next word from the reader's statements, as the plain reader gives it:
// labels passed over (none is defined), an assignment as "name =" or
// "name ==". 0 at the end of the source.
int next_word(Reader& reader, std::string_view& word) {
  static std::string text;
  for (;;) {
    const Statement st = reader.next();
    switch (st.kind) {
      case Statement::Kind::End: return 0;
      case Statement::Kind::Label: continue;
      case Statement::Kind::Word: word = st.text; return 1;
      case Statement::Kind::Assignment:
        text = std::string(st.text) + (st.global ? " ==" : " =");
        word = text;
        return 1;
    }
  }
}

// A run of statements from the source, on both readers. With lines taken
// whole, what was captured is known only when the line is finished, so the
// captured line is compared where the listing gets it.
void compare_readers(bool line_at_once, int& calls, int& stops, int& whole, bool dense = false) {
  for (unsigned seed = 1; seed <= 20000; ++seed) {
    std::mt19937 rng(seed);
    const std::string src = dense ? dense_source(rng) : random_source(rng, line_at_once);
    for (int pass = 0; pass < 2; ++pass) {
      PlainReader plain(src, pass == 1, 0);
      MemorySource s(src, pass);
      Assembler& a = s.a;
      a.reader.set_line_at_once(line_at_once);
      for (int statement = 0; statement < 40; ++statement) {
        std::string_view w1;
        std::string w2;
        int r1 = 0, r2 = 0, site = 0;
        try {
          r1 = next_word(a.reader, w1);
        } catch (const Diagnostic& d) {
          site = d.site;
        }
        try {
          r2 = plain.read_statement_word(w2);
        } catch (const PlainReader::Stop&) {}
        ++calls;
        ASSERT_EQ(site, plain.stop) << "seed " << seed << " pass " << pass;
        if (site) {
          ++stops;
          break;
        }
        ASSERT_EQ(r1, r2) << "seed " << seed;
        ASSERT_EQ(w1, w2) << "seed " << seed;
        if (r1 == 0) break;
        if (a.reader.line_taken_whole()) ++whole;
        const int operands = static_cast<int>(rng() % 4);
        for (int k = 0; k <= operands && !site; ++k) {
          std::string t1, t2;
          const bool end = k == operands;
          try {
            if (end)
              a.reader.end_statement();
            else
              a.reader.read_operand(t1);
          } catch (const Diagnostic& d) {
            site = d.site;
          }
          try {
            if (end)
              plain.end_statement();
            else
              plain.read_operand(t2);
          } catch (const PlainReader::Stop&) {}
          ++calls;
          ASSERT_EQ(site, plain.stop) << "seed " << seed << " pass " << pass << " operand " << k;
          if (!end && !site) {
            ASSERT_EQ(t1, t2) << "seed " << seed << " operand " << k;
          }
          if (!site && !end && pass == 1 && !a.reader.line_taken_whole()) {
            ASSERT_EQ(std::string(a.reader.captured()), plain.line) << "seed " << seed;
          }
        }
        if (site) {
          ++stops;
          break;
        }
        // In pass 2 the statement's line is captured whole, for the listing.
        if (pass == 1) {
          ASSERT_EQ(std::string(a.reader.take_line()), plain.listed) << "seed " << seed;
        }
      }
    }
  }
}

TEST(ReaderAgainstPlainReader, SameResultsOnRandomSources) {
  for (bool line_at_once : {false, true}) {
    int calls = 0, stops = 0, whole = 0;
    compare_readers(line_at_once, calls, stops, whole);
    EXPECT_GT(calls, 80000);
    EXPECT_GT(stops, 5000);
    if (line_at_once)
      EXPECT_GT(whole, 8000) << "lines taken whole";
    else
      EXPECT_EQ(whole, 0);
  }
}

TEST(ReaderAgainstPlainReader, SameOperandsFromRunsWithoutBlanks) {
  int calls = 0, stops = 0, whole = 0;
  compare_readers(true, calls, stops, whole, true);
  EXPECT_GT(whole, 20000) << "lines taken whole";
  EXPECT_GT(stops, 1000);
}

}  // namespace
}  // namespace vornu::test
