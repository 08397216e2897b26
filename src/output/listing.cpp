#include "output/output.h"

namespace vornu {

// Columns are counted even while the listing is off, so the layout is right
// again when it comes back on.
void list_char(Assembler& a, int c) {
  if (a.list_level >= 0) a.lst.put(static_cast<char>(c));
  a.line_sp = (c == '\n') ? 0 : a.line_sp + 1;
}

void list_hex_byte(Assembler& a, int b) {
  static const char digits[] = "0123456789abcdef";
  list_char(a, digits[(b >> 4) & 15]);
  list_char(a, digits[b & 15]);
}

void list_byte(Assembler& a, int b) {
  if (a.line_sp == 0) {
    // The prefix: image counter, then location counter. line_sp is 1 while
    // it is written, so the counters' own bytes start no prefix.
    a.line_sp = 1;
    for (int counter = 1; counter >= 0; --counter) {
      uint32_t v = static_cast<uint32_t>(a.lab_wert[counter]);
      for (int shift = 24; shift >= 0; shift -= 8) list_hex_byte(a, static_cast<int>(v >> shift));
      list_char(a, ':');
      list_char(a, ' ');
    }
    a.line_sp -= 1;
  }
  list_hex_byte(a, b);
}

void list_line(Assembler& a) {
  while (a.line_sp < 40) list_char(a, ' ');
  for (int i = 0; i < a.l_line_lang; ++i) list_char(a, static_cast<unsigned char>(a.last_line[i]));
  a.l_line_lang = 0;
}

void list_on(Assembler& a, const Mnemonic&) { ++a.list_level; }
void list_off(Assembler& a, const Mnemonic&) { --a.list_level; }

}  // namespace vornu
