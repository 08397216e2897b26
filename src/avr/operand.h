// The operand decoder: an operand's text taken apart into its kind, its
// register or port and its value.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/operand_text.h"
#include "symbols/expression.h"
#include "symbols/symbol_table.h"

namespace vornu {

// The kinds of operand the decoder tells apart.
enum class OperandKind : uint8_t {
  None,                   // no operand
  Register,               // r0..r31
  Pair,                   // r25|r24
  Pointer,                // (r27|r26)
  ExtendedPointer,        // (*|r31|r30)
  PostIncrement,          // (r27|r26)+
  ExtendedPostIncrement,  // (*|r31|r30)+
  PreDecrement,           // -(r27|r26)
  Displacement,           // q(r29|r28)
  Address,                // an expression without a prefix
  Pop,                    // +(sp)
  Push,                   // (sp)-
  StatusBit,              // sr[b]
  RegisterBit,            // rN[b]
  Port,                   // ?p
  PortBit,                // ?p[b]
  Immediate,              // #k
};

// A decoded operand: its kind, the register (the low one of a pair or a
// pointer) or port number, the value (an address, an immediate, a
// displacement, a bit number) and, for an immediate, the size class of its
// value (see size_class).
struct Operand {
  OperandKind kind = OperandKind::None;
  int32_t number = 0;
  int32_t value = 0;
  int32_t size_class = 0;
};

// Whether two texts are the same.
int same_text(const char* a, const char* b);
// Matches `pattern` against the end of `text`, from its last character back;
// a "?" takes a register number 0..31 without a leading zero, put into
// numbers[] in the order met. On a match the text is cut before it.
int match_suffix(OperandText& text, std::string_view pattern, int numbers[2]);
// Whether `text` is a register r0..r31, written without a leading zero;
// its number into `operand` where it is.
inline bool decode_register(const OperandText& text, Operand& operand) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.size() < 2 || text.size() > 3 || text[0] != 'r' || !digit(text[1])) return false;
  if (text.size() == 2) {
    operand.kind = OperandKind::Register;
    operand.number = text[1] - '0';
    return true;
  }
  const char first = text[1], second = text[2];
  if (!((first == '1' || first == '2') ? digit(second) : (first == '3' && (second == '0' || second == '1')))) return false;
  operand.kind = OperandKind::Register;
  operand.number = (first - '0') * 10 + (second - '0');
  return true;
}
// Whether `text` is an immediate or an address that is a lone number (as
// "#12", "#$5f", "$0456"), decoded into `operand` where it is: no pointer,
// bit or port form ends in one.
inline bool decode_number(const OperandText& text, Operand& operand) {
  const bool immediate = text[0] == '#';
  if (!lone_number(text.c_str() + immediate, &operand.value)) return false;
  operand.kind = immediate ? OperandKind::Immediate : OperandKind::Address;
  if (immediate) operand.size_class = size_class(operand.value);
  return true;
}
// Decodes `text`; an expression in it is evaluated over `symbols`. Stops at
// a form it does not know or a value out of its range.
void decode_operand(const SymbolTable& symbols, OperandText& text, Operand& operand);

}  // namespace vornu
