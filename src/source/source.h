// Reading the source: characters, statements, operands.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "driver/assembler.h"

namespace vornu {

// The character reader. get_char and read_char run for every character of
// both passes, so they live here, inline.
int get_char(Assembler& a);
int read_char(Assembler& a);
void skip_statement(Assembler& a);
[[noreturn]] void line_too_long();

// The statement scanner.
// Gives the statement's word, folded and ended by a NUL, valid until the next
// statement: in the scan of a line taken whole, else in a.word_text.
int read_statement_word(Assembler& a, std::string_view& word);
void read_operand(Assembler& a, std::string& text);
// The next operand as read_operand gives it, for the decoder to take apart:
// where a line was taken whole, in place.
OperandText operand_text(Assembler& a);
void compact_blanks(std::string& text);
void end_statement(Assembler& a);

// Whole-line scanning: scan_line takes a plain statement line at once, when
// it can, with its word; take_operand then hands out its operands and
// end_scanned_line checks what is left of it.
bool scan_line(Assembler& a);
void take_operand(Assembler& a, std::string& text);
void end_scanned_line(Assembler& a);

// Raw characters that get_char converts, and characters that read_char
// treats specially outside quotes and brackets (comment, quotes, bracket,
// comma, upper-case letters): everything else passes both unchanged.
// Marks the given characters in a class table.
constexpr void mark(bool (&table)[256], const char* chars) {
  for (; *chars; ++chars) table[static_cast<unsigned char>(*chars)] = true;
}

struct CharClasses {
  bool converted[256] = {};
  bool special[256] = {};
  // Characters that reach an operand text unchanged but for folding, outside
  // quotes and brackets (operand) and inside brackets (bracketed). A blank is
  // neither, it has rules of its own in the operand text; nor is a quote,
  // which opens a quote for those rules, inside brackets too.
  bool operand[256] = {};
  bool bracketed[256] = {};
  bool name[256] = {};  // name characters, upper case included
  constexpr CharClasses() {
    mark(converted, "\t\r");
    mark(special, ";'\"(,");
    for (int c = 'A'; c <= 'Z'; ++c) special[c] = true;
    for (int c = 1; c < 256; ++c) {
      bool line_end_or_blank = c == '\t' || c == '\r' || c == '\n' || c == ' ';
      operand[c] = !line_end_or_blank && c != ';' && c != '\'' && c != '"' && c != '(' && c != ',';
      bracketed[c] = !line_end_or_blank && c != ')' && c != '\'' && c != '"';
      name[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                c == '_' || c == '@';
    }
  }
};
inline constexpr CharClasses char_classes{};

[[gnu::always_inline]] inline int get_char(Assembler& a) {
  // The line end is sticky: once delivered, every call answers with it again
  // and reads nothing, until end_statement has finished the statement. So no
  // handler can read into the next line, however many operands it asks for.
  if (a.current_char == '\n' || a.current_char == -1) return '\n';
  a.current_char = a.lookahead;
  a.lookahead = a.source.get();
  if (a.current_char == -1) return '\n';
  if (char_classes.converted[a.current_char]) {
    // A tab is a blank. CR LF ends the line once, with a blank before the
    // line feed; a lone CR ends it by itself.
    if (a.current_char == '\t')
      a.current_char = ' ';
    else
      a.current_char = (a.lookahead == '\n') ? ' ' : '\n';
  }
  if (a.second_pass) {
    if (a.captured_length == LINE_LIMIT) line_too_long();
    a.captured_line[a.captured_length++] = static_cast<char>(a.current_char);
  }
  return a.current_char;
}

constexpr int fold(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

struct RunClasses {
  bool comment[256] = {};     // anything up to the line end
  bool blank[256] = {};       // blanks only: the raw look-ahead sees a tab as no blank
  bool blank_tab[256] = {};   // blanks and tabs
  constexpr RunClasses() {
    for (int c = 0; c < 256; ++c) comment[c] = c != '\n' && c != '\r';
    mark(blank, " ");
    mark(blank_tab, " \t");
  }
};
inline constexpr RunClasses run_classes{};

// Delivers at once the run of raw characters that follow, for as long as
// `keep` holds for them, calling `take(p, n)` for each piece of the run.
// Callers keep only characters that get_char and read_char deliver without
// any change of context and with no conversion but a tab to a blank, and
// call it after a character was delivered, so the line end is not sticky:
// delivering the run at once then is the same as one read_char each.
// Nothing happens between two characters of a run, so a line that grows too
// long stops at the same character as it would one at a time.
template <typename Take>
inline void deliver_run(Assembler& a, const bool (&keep)[256], Take take) {
  // Only blanks and comments may hold tabs, which are captured as blanks.
  const bool tabs = keep[static_cast<unsigned char>('\t')];
  auto piece = [&](const unsigned char* p, size_t n) {
    const int last = p[n - 1];
    a.current_char = (last == '\t') ? ' ' : last;
    if (a.second_pass) {
      const size_t room = static_cast<size_t>(LINE_LIMIT - a.captured_length);
      const size_t fit = n < room ? n : room;
      char* out = a.captured_line + a.captured_length;
      if (tabs)
        for (size_t i = 0; i < fit; ++i) out[i] = static_cast<char>(p[i] == '\t' ? ' ' : p[i]);
      else
        for (size_t i = 0; i < fit; ++i) out[i] = static_cast<char>(p[i]);
      a.captured_length += static_cast<int>(fit);
      if (n > room) line_too_long();
    }
    take(p, n);
  };
  // A comment runs to the line end: found by the library's fast search.
  const bool to_line_end = &keep == &run_classes.comment;
  while (a.lookahead >= 0 && keep[a.lookahead]) {
    const unsigned char first = static_cast<unsigned char>(a.lookahead);
    piece(&first, 1);
    const unsigned char* p = a.source.pos();
    const unsigned char* e = a.source.limit();
    const unsigned char* q = p;
    if (to_line_end) {
      const void* lf = std::memchr(p, '\n', static_cast<size_t>(e - p));
      q = lf ? static_cast<const unsigned char*>(lf) : e;
      const void* cr = std::memchr(p, '\r', static_cast<size_t>(q - p));
      if (cr) q = static_cast<const unsigned char*>(cr);
    } else {
      while (keep[*q]) ++q;  // the line feed behind the buffer ends every run
    }
    if (q > p) piece(p, static_cast<size_t>(q - p));
    a.source.skip_to(q);
    a.lookahead = a.source.get();
  }
}


// The characters of a comment after its ";", up to the line end, and then
// the line end by the usual rules.
void skip_comment(Assembler& a);

[[gnu::always_inline]] inline int read_char(Assembler& a) {
  int c = get_char(a);
  if (a.open_context == 0 && !char_classes.special[c]) return c;
  if (c == ';' && a.open_context == 0) {
    skip_comment(a);
    return '\n';
  }
  if (c == a.open_context) {
    a.open_context = 0;
    return c;
  }
  if (a.open_context == ')') return fold(c);
  if (a.open_context != 0) return c;
  if (c == '\'' || c == '"') {
    a.open_context = c;
    return c;
  }
  if (c == '(') {
    a.open_context = ')';
    return c;
  }
  // A separating comma ends the operand like the line end; current_char still
  // holds the comma, which tells the statement goes on.
  if (c == ',') return '\n';
  return fold(c);
}

// After a delivered blank: delivers the raw blanks that follow, and the
// tabs among them too when `tabs` is set. Gives their number.
inline int read_blanks(Assembler& a, bool tabs) {
  size_t n = 0;
  deliver_run(a, tabs ? run_classes.blank_tab : run_classes.blank, [&](const unsigned char*, size_t k) { n += k; });
  return static_cast<int>(n);
}

// After a delivered character: delivers the characters that follow for as
// long as `keep` holds for them, appending each, folded, to `out`.
inline void read_run(Assembler& a, std::string& out, const bool (&keep)[256]) {
  deliver_run(a, keep, [&](const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(fold(p[i])));
  });
}

constexpr int is_name_start(int c) { return (c >= 'a' && c <= 'z') || c == '.' || c == '_' || c == '@'; }
constexpr int is_name_char(int c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

}  // namespace vornu
