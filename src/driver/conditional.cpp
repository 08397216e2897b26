#include "driver/driver.h"
#include "source/source.h"
#include "symbols/symbols.h"

namespace vornu {

// if_wert: 0 outside every block; 1 in a true "if" part, -1 in a false one;
// 2 in the "else" part of a false block; -3 in the "else" part of a true block
// or of a skipped one; -2 in the "if" part of a block inside a skipped part.
// Statements are assembled while it is 0 or more.

void begin_if(Assembler& a) {
  read_operand(a, a.operand_buffer);
  if (a.condition_depth == CONDITION_DEPTH_LIMIT) stop(Site::TooManyIfs);
  a.condition_stack[a.condition_depth++] = static_cast<int8_t>(a.condition);
  if (a.condition < 0) {
    a.condition = -2;
    return;
  }
  int32_t v = 0;
  if (evaluate_expression(a, a.operand_buffer.c_str(), &v) == 0) stop(Site::IfValueUnknown);
  a.condition = v != 0 ? 1 : -1;
}

void begin_else(Assembler& a) {
  switch (a.condition) {
    case 1: a.condition = -3; break;
    case -1: a.condition = 2; break;
    case -2: a.condition = -3; break;
    default: stop(Site::ElseOutOfPlace);
  }
}

void end_if(Assembler& a) {
  if (a.condition_depth == 0) stop(Site::EndifOutOfPlace);
  a.condition = a.condition_stack[--a.condition_depth];
}

}  // namespace vornu
