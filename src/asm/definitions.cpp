#include "asm/assembly.h"
#include "asm/directives.h"
#include "symbols/expression.h"

namespace vornu {

void assignment(Assembly& a, const char* name, bool global) {
  SymbolKind kind = global ? SymbolKind::Global : SymbolKind::Block;
  if (name[0] == '_') kind = SymbolKind::Local;
  a.reader.read_operand(a.reader.operand_buffer());
  int32_t value = 0;
  // The expression is evaluated before the name is defined, so «x = x+1»
  // sees the entry as it stood before the statement.
  const bool known = evaluate_expression(a.symbols, a.reader.operand_buffer().c_str(), &value) != 0;
  a.symbols.define(name, value, kind, known);
}

void label_block(Assembly& a, const Mnemonic&) { a.symbols.end_label_block(); }

}  // namespace vornu
