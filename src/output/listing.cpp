#include <cstring>

#include "output/output.h"

namespace vornu {

// Columns are counted even while the listing is off, so the layout is right
// again when it comes back on.
void list_char(Assembler& a, int c) {
  if (a.listing_level >= 0) a.listing.put(static_cast<char>(c));
  a.listing_column = (c == '\n') ? 0 : a.listing_column + 1;
}

void list_hex(Assembler& a, uint32_t v, int digits) {
  char text[8];
  format_hex(text, v, digits);
  if (a.listing_level >= 0) a.listing.write(text, static_cast<size_t>(digits));
  a.listing_column += digits;
}

void list_prefix(const Assembler& a, char* prefix) {
  // Image counter, then location counter, each as eight digits and ": ".
  for (int counter = 1, at = 0; counter >= 0; --counter, at += 10) {
    format_hex(prefix + at, static_cast<uint32_t>(a.symbols.value(counter)), 8);
    prefix[at + 8] = ':';
    prefix[at + 9] = ' ';
  }
}

void list_byte(Assembler& a, int b) { list_item(a, static_cast<uint32_t>(b), 2, false); }

void list_line(Assembler& a) {
  // The same as list_char for each blank and each captured character, in bulk.
  static const char blanks[41] = "                                        ";
  if (a.listing_column < kSourceColumn) {
    if (a.listing_level >= 0) a.listing.write(blanks, static_cast<size_t>(kSourceColumn - a.listing_column));
    a.listing_column = kSourceColumn;
  }
  const size_t n = static_cast<size_t>(a.captured_length);
  if (a.listing_level >= 0) a.listing.write(a.captured_line, n);
  // Mostly one whole line, ended by its line feed.
  const void* lf = n == 0 ? nullptr : a.captured_line[n - 1] == '\n' ? a.captured_line + n - 1 : memrchr(a.captured_line, '\n', n);
  if (lf)
    a.listing_column = static_cast<int>(a.captured_line + n - static_cast<const char*>(lf) - 1);
  else
    a.listing_column += static_cast<int>(n);
  a.captured_length = 0;
}

void list_on(Assembler& a, const Mnemonic&) { ++a.listing_level; }
void list_off(Assembler& a, const Mnemonic&) { --a.listing_level; }

}  // namespace vornu
