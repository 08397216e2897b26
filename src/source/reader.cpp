#include "driver/driver.h"
#include "source/source.h"

namespace vornu {

namespace {
inline int fold(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
}  // namespace

int get_char(Assembler& a) {
  // The line end is sticky: once delivered, every call answers with it again
  // and reads nothing, until read_eol has finished the statement. So no
  // handler can read into the next line, however many operands it asks for.
  if (a.last_ch == '\n' || a.last_ch == -1) return '\n';
  a.last_ch = a.next_ch;
  a.next_ch = a.mac.get();
  if (a.last_ch == -1) return '\n';
  if (a.last_ch == '\t') {
    a.last_ch = ' ';
  } else if (a.last_ch == '\r') {
    // CR LF ends the line once, with a blank before the line feed; a lone CR
    // ends it by itself.
    a.last_ch = (a.next_ch == '\n') ? ' ' : '\n';
  }
  if (a.pass2) {
    if (a.l_line_lang == LINE_LEN) ende(a, 131, 21);
    a.last_line[a.l_line_lang++] = static_cast<char>(a.last_ch);
  }
  return a.last_ch;
}

int read_char(Assembler& a) {
  int c = get_char(a);
  if (c == ';' && a.instring == 0) {
    while (get_char(a) != '\n') {
    }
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

void skip_line(Assembler& a) {
  while (a.last_ch != '\n' && a.last_ch != -1) read_char(a);
}

}  // namespace vornu
