#include "driver/driver.h"
#include "source/source.h"
#include "symbols/symbols.h"

namespace vornu {

// if_wert: 0 outside every block; 1 in a true "if" part, -1 in a false one;
// 2 in the "else" part of a false block; -3 in the "else" part of a true block
// or of a skipped one; -2 in the "if" part of a block inside a skipped part.
// Statements are assembled while it is 0 or more.

void do_if(Assembler& a) {
  get_operand(a, a.operand);
  if (a.if_depth == IF_MAX) stop(Site::TooManyIfs);
  a.if_stack[a.if_depth++] = static_cast<int8_t>(a.if_wert);
  if (a.if_wert < 0) {
    a.if_wert = -2;
    return;
  }
  int32_t v = 0;
  if (get_w(a, a.operand.c_str(), &v) == 0) stop(Site::IfValueUnknown);
  a.if_wert = v != 0 ? 1 : -1;
}

void do_else(Assembler& a) {
  switch (a.if_wert) {
    case 1: a.if_wert = -3; break;
    case -1: a.if_wert = 2; break;
    case -2: a.if_wert = -3; break;
    default: stop(Site::ElseOutOfPlace);
  }
}

void do_endif(Assembler& a) {
  if (a.if_depth == 0) stop(Site::EndifOutOfPlace);
  a.if_wert = a.if_stack[--a.if_depth];
}

}  // namespace vornu
