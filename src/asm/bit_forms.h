// The forms that take an immediate bit value and a bit operand: move.bit
// writing a status or I/O bit, and skipeq.bit testing a register or I/O bit.
#pragma once

#include <cstddef>

#include "asm/assembly.h"

namespace vornu {

struct BitForm {
  int value;         // the immediate: the bit value written, or the one that skips
  OperandKind kind;  // the bit operand
  Form form;
};

// The form of `forms` for the immediate `value` and `bit`, tried in order, or Form::None.
template <size_t N>
Form bit_form(const BitForm (&forms)[N], int32_t value, const Operand& bit) {
  for (const BitForm& f : forms)
    if (value == f.value && bit.kind == f.kind) return f.form;
  return Form::None;
}

// The fields of a bit operand: a status bit, a register and its bit, or a port and its bit.
inline Fields bit_fields(const Operand& bit) {
  switch (bit.kind) {
    case OperandKind::RegisterBit: return {bit.number, 0, 0, bit.value};
    case OperandKind::PortBit: return {0, 0, bit.number, bit.value};
    default: return {0, 0, 0, bit.value};
  }
}

}  // namespace vornu
