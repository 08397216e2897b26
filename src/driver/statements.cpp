#include "driver/driver.h"

namespace vornu {

void define_label(Assembler& a, const Statement& label) {
  // A label stands for the location counter where it stands; those of a
  // skipped part are read, not defined.
  if (!a.conditions.assembling()) return;
  const SymbolKind kind = label.text[0] == '_' ? SymbolKind::Local
                          : label.global       ? SymbolKind::Global
                                               : SymbolKind::Block;
  a.symbols.define(std::string(label.text).c_str(), a.symbols.location(), kind);
}

void statement_loop(Assembler& a) {
  for (;;) {
    const Statement st = a.reader.next();
    if (st.kind == Statement::Kind::End) break;
    if (st.kind == Statement::Kind::Label) {
      define_label(a, st);
      continue;
    }
    // The three words of conditional assembly are followed in every state,
    // so that nesting is kept inside a skipped part too.
    const std::string_view w = st.text;
    const bool word = st.kind == Statement::Kind::Word;
    const char first = w.empty() ? 0 : w[0];
    if (word && first == 'i' && w == "if") {
      if_directive(a.assembly);
    } else if (word && first == 'e' && w == "else") {
      else_directive(a.assembly);
    } else if (word && first == 'e' && w == "endif") {
      endif_directive(a.assembly);
    } else if (!a.conditions.assembling()) {
      a.reader.skip_statement();
    } else if (word) {
      assemble_word(a.assembly, w);
    } else {
      assignment(a.assembly, std::string(w).c_str(), st.global);
    }
    a.reader.end_statement();
    if (a.second_pass) {
      const std::string_view line = a.reader.take_line();
      a.listing.source_line(line.data(), line.size());
    }
    a.reader.next_line();
  }
}

}  // namespace vornu
