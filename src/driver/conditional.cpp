/*
 * Tracks nested conditional assembly as one current state plus a stack of the states around it:
 * begin_if pushes, begin_else changes the state in place, end_if pops.
 */
#include "driver/driver.h"
#include "source/reader.h"
#include "symbols/symbols.h"

namespace vornu {

void begin_if(Assembler& a) {
  a.reader.read_operand(a.reader.operand_buffer());
  if (a.condition_depth == CONDITION_DEPTH_LIMIT) stop(Site::TooManyIfs);
  a.condition_stack[a.condition_depth++] = a.condition;
  // In skipped code the operand is read but not evaluated, so an unknown name there cannot stop
  // the run; the push above still gives its endif a match.
  if (!assembling(a.condition)) {
    a.condition = Condition::SkippedIf;
    return;
  }
  int32_t v = 0;
  if (evaluate_expression(a.symbols, a.reader.operand_buffer().c_str(), &v) == 0) stop(Site::IfValueUnknown);
  a.condition = v != 0 ? Condition::TrueIf : Condition::FalseIf;
}

void begin_else(Assembler& a) {
  switch (a.condition) {
    case Condition::TrueIf: a.condition = Condition::SkippedElse; break;
    case Condition::FalseIf: a.condition = Condition::TrueElse; break;
    case Condition::SkippedIf: a.condition = Condition::SkippedElse; break;
    default: stop(Site::ElseOutOfPlace);
  }
}

void end_if(Assembler& a) {
  if (a.condition_depth == 0) stop(Site::EndifOutOfPlace);
  a.condition = a.condition_stack[--a.condition_depth];
}

}  // namespace vornu
