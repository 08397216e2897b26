#include "output/output.h"
#include "symbols/symbols.h"

namespace vornu {

void list_label(Assembler& a) {
  list_char(a, '\n');
  // Begins the first entry on a new line.
  a.line_sp = 110;
  for (int i = 0; i <= a.lab_last; ++i) {
    const char* name = lab_name(a, i);
    if (a.lab_guelt[i] <= 1 || name[0] == '@') continue;
    if (a.line_sp > 64) {
      list_char(a, '\n');
    } else {
      for (int k = 0; k < 3; ++k) list_char(a, ' ');
    }
    int written = 0;
    for (const char* p = name; *p; ++p, ++written) list_char(a, *p);
    for (; written < 15; ++written) list_char(a, '.');
    list_char(a, ' ');
    list_hex(a, static_cast<uint32_t>(a.lab_wert[i]), 8);
  }
}

}  // namespace vornu
