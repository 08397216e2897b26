// The symbol table, expressions and definitions.
#pragma once

#include <cstdint>
#include <string_view>

#include "driver/assembler.h"
#include "driver/dispatch.h"

namespace vornu {

// The symbol table.
int find_symbol(Assembler& a, std::string_view name);
// The same lookup as plain scans in table order: the reference for find_symbol.
int find_symbol_linear(Assembler& a, std::string_view name);
// Defines `name` with `value`, of `kind`; `known` false where the value is
// not known yet (the first pass).
void define_symbol(Assembler& a, const char* name, int32_t value, SymbolKind kind, bool known = true);
int lookup_symbol(Assembler& a, std::string_view name, int32_t* value);
const char* symbol_name(const Assembler& a, int i);

// Expressions. The result is the size class: 0 undefined, 1 byte, 2 word, 3 wider.
int size_class(int32_t v);
int read_term(Assembler& a, const char** pos, int32_t* value);
int evaluate_expression(Assembler& a, const char* text, int32_t* value);
int evaluate_value(Assembler& a, const char* text, int32_t* value);

// Definitions.
void assignment(Assembler& a, const char* name, bool global);
void label_block(Assembler& a, const Mnemonic& m);

// The symbol list at the end of the listing.
void list_symbols(Assembler& a);

}  // namespace vornu
