#include "driver/driver.h"
#include "source/source.h"
#include "symbols/symbols.h"

namespace vornu {

void assignment(Assembler& a, const char* name, bool global) {
  SymbolKind kind = global ? SymbolKind::Global : SymbolKind::Block;
  if (name[0] == '_') kind = SymbolKind::Local;
  read_operand(a, a.operand_buffer);
  int32_t value = 0;
  // The expression is evaluated before the name is defined, so «x = x+1»
  // sees the entry as it stood before the statement.
  const bool known = evaluate_expression(a, a.operand_buffer.c_str(), &value) != 0;
  define_symbol(a, name, value, kind, known);
}

void label_block(Assembler& a, const Mnemonic&) {
  if (!a.second_pass) {
    int j = a.last_symbol + 1;
    a.last_symbol = j;
    if (j > SYMBOL_LIMIT) stop(Site::LabelBlockTableFull);
    // The end marker becomes the separator; a new end marker follows it.
    a.block_scope = j + 1;
    a.name_offset[j + 1] = a.name_offset[j];
    a.symbol_kind[j + 1] = 0;
    a.names.add(a.name_offset[j], j, 0);
    return;
  }
  // Pass 2 walks the separators that pass 1 made. Where pass 2 meets more
  // blocks than pass 1 made, the search stays at the end of the table.
  int i = a.block_scope;
  while (i <= a.last_symbol && a.symbol_kind[i] != 0) ++i;
  a.block_scope = std::min(i + 1, a.last_symbol + 2);
}

}  // namespace vornu
