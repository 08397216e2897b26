// The symbol table, expressions and definitions.
#pragma once

#include <cstdint>
#include <string_view>

#include "driver/assembler.h"
#include "driver/dispatch.h"
#include "symbols/expression.h"
#include "symbols/symbol_table.h"

namespace vornu {

// Definitions.
void assignment(Assembler& a, const char* name, bool global);
void label_block(Assembler& a, const Mnemonic& m);

// The symbol list at the end of the listing.
void list_symbols(Assembler& a);

}  // namespace vornu
