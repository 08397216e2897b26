// Expressions over the symbol table: 32-bit values that wrap, with the
// operators of the language. The result of an evaluation is the size class
// of the value: 0 where a symbol is not defined, 1 a byte (-128..255), 2 a
// word (-32768..65535), 3 wider.
#pragma once

#include <cstdint>
#include <string>

#include "symbols/symbol_table.h"

namespace vornu {

int size_class(int32_t v);
// One term at *pos (a number, a character constant, a name), moving *pos
// past it; 0 where it is a name without a known value.
int read_term(const SymbolTable& symbols, const char** pos, int32_t* value);
// Whether `text`, ended by a NUL, is one decimal or hexadecimal number and
// nothing more (the commonest expression); its value into *value where it is.
inline bool lone_number(const char* text, int32_t* value) {
  // As read_term reads it, wrapping modulo 2^32.
  const auto decimal = [](int c) { return c >= '0' && c <= '9'; };
  const auto hex = [&](int c) { return decimal(c) || (c >= 'a' && c <= 'f'); };
  const char* p = text;
  uint32_t v = 0;
  if (decimal(*p)) {
    for (; decimal(*p); ++p) v = v * 10 + static_cast<uint32_t>(*p - '0');
  } else if (*p == '$' && hex(p[1])) {
    for (++p; hex(*p); ++p) v = v * 16 + static_cast<uint32_t>(decimal(*p) ? *p - '0' : *p - 'a' + 10);
  } else {
    return false;
  }
  if (*p != 0) return false;
  *value = static_cast<int32_t>(v);
  return true;
}
// The expression `text`, ended by a NUL. Where a name has no known value,
// *missing (if given) is that name, and *missing_at (if given) its place. A
// stop at a token of the text (an operator, a bracket, a character that
// begins no value) gives its place too: places are offsets from `origin`,
// the beginning of the operand the text is part of (nullptr: `text`).
int evaluate_expression(const SymbolTable& symbols, const char* text, int32_t* value, std::string* missing = nullptr,
                        const char* origin = nullptr, int* missing_at = nullptr);
// The same, but a value that is not known stops the second pass, and counts
// as 0 (a byte) in the first.
int evaluate_value(const SymbolTable& symbols, const char* text, int32_t* value, const char* origin = nullptr);
// The English text of a stop at a name without a known value.
std::string undefined_symbol(const std::string& name);

}  // namespace vornu
