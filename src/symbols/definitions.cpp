#include "driver/driver.h"
#include "source/source.h"
#include "symbols/symbols.h"

namespace vornu {

void assignment(Assembler& a, const char* name, bool global) {
  int kind = global ? 3 : 2;
  if (name[0] == '_') kind = 1;
  get_operand(a, a.operand);
  int32_t value = 0;
  // The expression is evaluated before the name is defined, so «x = x+1»
  // sees the entry as it stood before the statement.
  if (get_w(a, a.operand.c_str(), &value) == 0) kind = -kind;
  ins_lab(a, name, value, kind);
}

void label_block(Assembler& a, const Mnemonic&) {
  if (!a.pass2) {
    int j = a.lab_last + 1;
    a.lab_last = j;
    if (j > LAB_MAX) stop(Site::LabelBlockTableFull);
    // The end marker becomes the separator; a new end marker follows it.
    a.lab_block = j + 1;
    a.lab_pa[j + 1] = a.lab_pa[j];
    a.lab_guelt[j + 1] = 0;
    a.lab_index.add(a.lab_pa[j], j, 0);
    return;
  }
  // Pass 2 walks the separators that pass 1 made. Where pass 2 meets more
  // blocks than pass 1 made, the search stays at the end of the table.
  int i = a.lab_block;
  while (i <= a.lab_last && a.lab_guelt[i] != 0) ++i;
  a.lab_block = std::min(i + 1, a.lab_last + 2);
}

}  // namespace vornu
