// Reading the source: characters, statements, operands.
#pragma once

#include <string>

#include "driver/assembler.h"

namespace vornu {

// The character reader. get_char and read_char run for every character of
// both passes, so they live here, inline.
int get_char(Assembler& a);
int read_char(Assembler& a);
void skip_line(Assembler& a);
[[noreturn]] void line_too_long(Assembler& a);

// The statement scanner.
int get_opcode(Assembler& a, std::string& word);
void get_operand(Assembler& a, std::string& text);
void del_blank(Assembler& a, std::string& text);
void read_eol(Assembler& a);

// Raw characters that get_char converts, and characters that read_char
// treats specially outside quotes and brackets (comment, quotes, bracket,
// comma, upper-case letters): everything else passes both unchanged.
struct CharClasses {
  bool converted[256] = {};
  bool special[256] = {};
  constexpr CharClasses() {
    converted['\t'] = converted['\r'] = true;
    special[';'] = special['\''] = special['"'] = special['('] = special[','] = true;
    for (int c = 'A'; c <= 'Z'; ++c) special[c] = true;
  }
};
inline constexpr CharClasses char_classes{};

inline int get_char(Assembler& a) {
  // The line end is sticky: once delivered, every call answers with it again
  // and reads nothing, until read_eol has finished the statement. So no
  // handler can read into the next line, however many operands it asks for.
  if (a.last_ch == '\n' || a.last_ch == -1) return '\n';
  a.last_ch = a.next_ch;
  a.next_ch = a.mac.get();
  if (a.last_ch == -1) return '\n';
  if (char_classes.converted[a.last_ch]) {
    // A tab is a blank. CR LF ends the line once, with a blank before the
    // line feed; a lone CR ends it by itself.
    if (a.last_ch == '\t')
      a.last_ch = ' ';
    else
      a.last_ch = (a.next_ch == '\n') ? ' ' : '\n';
  }
  if (a.pass2) {
    if (a.l_line_lang == LINE_LEN) line_too_long(a);
    a.last_line[a.l_line_lang++] = static_cast<char>(a.last_ch);
  }
  return a.last_ch;
}

inline int fold(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// The characters of a comment after its ";", up to the line end: delivered
// and captured like all others, a buffered run at a time. Nothing happens
// between two of them, so a line that grows too long stops at the same
// character as one delivered at a time would.
inline void skip_comment(Assembler& a) {
  for (int c = a.next_ch; c != '\n' && c != '\r' && c != -1; c = a.next_ch) {
    const unsigned char* run = a.mac.pos();
    const unsigned char* end = run;
    for (const unsigned char* limit = a.mac.limit(); end < limit && *end != '\n' && *end != '\r'; ++end) {
    }
    const int last = end > run ? end[-1] : c;
    a.last_ch = (last == '\t') ? ' ' : last;
    if (a.pass2) {
      const int n = 1 + static_cast<int>(end - run);
      const int room = LINE_LEN - a.l_line_lang;
      const int take = n < room ? n : room;
      char* out = a.last_line + a.l_line_lang;
      out[0] = static_cast<char>(c == '\t' ? ' ' : c);
      for (int i = 1; i < take; ++i) out[i] = static_cast<char>(run[i - 1] == '\t' ? ' ' : run[i - 1]);
      a.l_line_lang += take;
      if (n > room) line_too_long(a);
    }
    a.mac.skip_to(end);
    a.next_ch = a.mac.get();
  }
  while (get_char(a) != '\n') {
  }
}

inline int read_char(Assembler& a) {
  int c = get_char(a);
  if (a.instring == 0 && !char_classes.special[c]) return c;
  if (c == ';' && a.instring == 0) {
    skip_comment(a);
    return '\n';
  }
  if (c == a.instring) {
    a.instring = 0;
    return c;
  }
  if (a.instring == ')') return fold(c);
  if (a.instring != 0) return c;
  if (c == '\'' || c == '"') {
    a.instring = c;
    return c;
  }
  if (c == '(') {
    a.instring = ')';
    return c;
  }
  // A separating comma ends the operand like the line end; last_ch still
  // holds the comma, which tells the statement goes on.
  if (c == ',') return '\n';
  return fold(c);
}

// After a delivered blank: delivers the raw blanks that follow at once, and
// the tabs among them too when `tabs` is set, exactly as read_char would
// deliver each (a blank in every context, captured like any character).
// Gives their number.
inline int read_blanks(Assembler& a, bool tabs) {
  int n = 0;
  for (int c = a.next_ch; c == ' ' || (tabs && c == '\t'); c = a.next_ch, ++n) {
    a.last_ch = ' ';
    a.next_ch = a.mac.get();
    if (a.pass2) {
      if (a.l_line_lang == LINE_LEN) line_too_long(a);
      a.last_line[a.l_line_lang++] = ' ';
    }
  }
  return n;
}

inline int buchst(int c) { return (c >= 'a' && c <= 'z') || c == '.' || c == '_' || c == '@'; }
inline int buchzahl(int c) { return buchst(c) || (c >= '0' && c <= '9'); }

}  // namespace vornu
