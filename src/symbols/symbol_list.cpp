#include "output/output.h"
#include "symbols/symbols.h"

namespace vornu {

void list_symbols(Assembler& a) {
  list_char(a, '\n');
  // Begins the first entry on a new line.
  a.listing_column = 110;
  for (int i = 0; i <= a.symbols.last(); ++i) {
    const char* name = a.symbols.name(i);
    // Labels and constants with known values, not locals, variables or separators.
    if (!a.symbols.known(i) || a.symbols.kind(i) <= SymbolKind::Local || name[0] == '@') continue;
    if (a.listing_column > 64) {
      list_char(a, '\n');
    } else {
      for (int k = 0; k < 3; ++k) list_char(a, ' ');
    }
    int written = 0;
    for (const char* p = name; *p; ++p, ++written) list_char(a, *p);
    for (; written < 15; ++written) list_char(a, '.');
    list_char(a, ' ');
    list_hex(a, static_cast<uint32_t>(a.symbols.value(i)), 8);
  }
}

}  // namespace vornu
