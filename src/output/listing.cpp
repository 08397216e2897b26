#include <cstring>

#include "output/output.h"

namespace vornu {

// Columns are counted even while the listing is off, so the layout is right
// again when it comes back on.
void list_char(Assembler& a, int c) {
  if (a.list_level >= 0) a.lst.put(static_cast<char>(c));
  a.line_sp = (c == '\n') ? 0 : a.line_sp + 1;
}

void list_hex(Assembler& a, uint32_t v, int digits) {
  char text[8];
  format_hex(text, v, digits);
  if (a.list_level >= 0) a.lst.write(text, static_cast<size_t>(digits));
  a.line_sp += digits;
}

void list_prefix(const Assembler& a, char* prefix) {
  // Image counter, then location counter, each as eight digits and ": ".
  for (int counter = 1, at = 0; counter >= 0; --counter, at += 10) {
    format_hex(prefix + at, static_cast<uint32_t>(a.lab_wert[counter]), 8);
    prefix[at + 8] = ':';
    prefix[at + 9] = ' ';
  }
}

void list_byte(Assembler& a, int b) { list_item(a, static_cast<uint32_t>(b), 2, false); }

void list_line(Assembler& a) {
  // The same as list_char for each blank and each captured character, in bulk.
  static const char blanks[41] = "                                        ";
  if (a.line_sp < 40) {
    if (a.list_level >= 0) a.lst.write(blanks, static_cast<size_t>(40 - a.line_sp));
    a.line_sp = 40;
  }
  const size_t n = static_cast<size_t>(a.l_line_lang);
  if (a.list_level >= 0) a.lst.write(a.last_line, n);
  // Mostly one whole line, ended by its line feed.
  const void* lf = n == 0 ? nullptr : a.last_line[n - 1] == '\n' ? a.last_line + n - 1 : memrchr(a.last_line, '\n', n);
  if (lf)
    a.line_sp = static_cast<int>(a.last_line + n - static_cast<const char*>(lf) - 1);
  else
    a.line_sp += static_cast<int>(n);
  a.l_line_lang = 0;
}

void list_on(Assembler& a, const Mnemonic&) { ++a.list_level; }
void list_off(Assembler& a, const Mnemonic&) { --a.list_level; }

}  // namespace vornu
