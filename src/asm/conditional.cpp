/*
 * Carries the conditional directives into the block state: "if" pushes the surrounding state,
 * "else" changes the current one in place and "endif" pops it. Neither of the latter two can reach
 * a block opened before the current file began.
 */
#include "asm/assembly.h"
#include "asm/conditions.h"
#include "symbols/expression.h"

namespace vornu {

void Conditions::begin_else() {
  if (depth_ == floor_) stop(Site::ElseOutOfPlace);
  switch (state_) {
    case Condition::TrueIf: state_ = Condition::SkippedElse; break;
    case Condition::FalseIf: state_ = Condition::TrueElse; break;
    // An else inside a skipped part stays skipped, whatever its own condition would have been.
    case Condition::SkippedIf: state_ = Condition::SkippedElse; break;
    // A second else in the same block ends here, since the first left an else state.
    default: stop(Site::ElseOutOfPlace);
  }
}

void Conditions::end_if() {
  if (depth_ == floor_) stop(Site::EndifOutOfPlace);
  state_ = stack_[--depth_];
}

void if_directive(Assembly& a) {
  a.reader.read_operand(a.reader.operand_buffer());
  // The condition is evaluated only where the state assembles: it must be
  // known where it stands.
  a.conditions.open_if(
      [&] {
        int32_t v = 0;
        std::string missing;
        int missing_at = -1;
        if (evaluate_expression(a.symbols, a.reader.operand_buffer().c_str(), &v, &missing, nullptr, &missing_at) == 0)
          stop_at_name(Site::IfValueUnknown, "the condition's symbol '" + missing + "' is not defined before the 'if'",
                       missing, missing_at);
        return v != 0;
      },
      a.reader.line_number());
}

void else_directive(Assembly& a) { a.conditions.begin_else(); }
void endif_directive(Assembly& a) { a.conditions.end_if(); }

}  // namespace vornu
