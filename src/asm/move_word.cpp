// Word, bit and program-memory moves.
//   move.w    pair, pair           MOVW (even low registers)
//   move.bit  rn[b], sr[6]         BST;  sr[6], rn[b]: BLD
//             #0/#1, sr[s]         BCLR, BSET
//             #0/#1, ?p[b]         CBI, SBI
//   movepm.b  (Z), (Z)+, (*|Z), (*|Z)+ into a register: LPM, ELPM
#include "asm/assembly.h"
#include "asm/bit_forms.h"

namespace vornu {

namespace {

constexpr int Z = 30;
constexpr int T_FLAG = 6;

// "move.w" between operands that are not both pairs with an even low register.
[[noreturn, gnu::cold]] void pair_error(const Mnemonic& m, const Operand& src, const Operand& dst) {
  for (int k = 0; k < 2; ++k) {
    const Operand& p = k == 0 ? src : dst;
    if (p.kind != OperandKind::Pair || (p.number & 1))
      stop_at_operand(m.site, k + 1,
                      "'" + std::string(m.word) + "' moves between register pairs with an even low register, as r25|r24");
  }
  stop(m.site);
}

void move_word(Assembly& a, const Mnemonic& m) {
  Operand src = next_operand(a);
  Operand dst = next_operand(a);
  if (src.kind != OperandKind::Pair || (src.number & 1) || dst.kind != OperandKind::Pair || (dst.number & 1))
    pair_error(m, src, dst);
  emit_form(a, Form::Movw, {dst.number, src.number, 0, 0});
}

// The immediate forms of "move.bit": the value written into a status or I/O bit.
const BitForm bit_writes[] = {
    {0, OperandKind::StatusBit, Form::Bclr},
    {0, OperandKind::PortBit,   Form::Cbi },
    {1, OperandKind::StatusBit, Form::Bset},
    {1, OperandKind::PortBit,   Form::Sbi },
};

void move_bit(Assembly& a, const Mnemonic& m) {
  Operand src = next_operand(a);
  Operand dst = next_operand(a);
  if (src.kind == OperandKind::RegisterBit && dst.kind == OperandKind::StatusBit && dst.value == T_FLAG) {
    emit_form(a, Form::Bst, bit_fields(src));
    return;
  }
  if (dst.kind == OperandKind::RegisterBit && src.kind == OperandKind::StatusBit && src.value == T_FLAG) {
    emit_form(a, Form::Bld, bit_fields(dst));
    return;
  }
  const std::string ways = "'move.bit' moves rN[b] to sr[6] and back, or writes #0 or #1 into sr[b] or ?p[b]";
  if (src.kind != OperandKind::Immediate || (src.value != 0 && src.value != 1)) stop_at_operand(m.site, 1, ways);
  const Form form = bit_form(bit_writes, src.value, dst);
  if (form == Form::None) stop_at_operand(m.site, 2, ways);
  emit_form(a, form, bit_fields(dst));
}

// Program-memory loads through Z. r0 as the destination of the plain forms
// takes the one-word form with implied operands.
struct ProgramLoad {
  OperandKind kind;
  Form into_r0;  // Form::None: none
  Form form;
};

const ProgramLoad program_loads[] = {
    {OperandKind::Pointer,               Form::LpmR0,  Form::Lpm     },
    {OperandKind::PostIncrement,         Form::None,   Form::LpmPlus },
    {OperandKind::ExtendedPointer,       Form::ElpmR0, Form::Elpm    },
    {OperandKind::ExtendedPostIncrement, Form::None,   Form::ElpmPlus},
};

void move_program(Assembly& a, const Mnemonic& m) {
  Operand src = next_operand(a);
  Operand dst = next_operand(a);
  if (src.number == Z && dst.kind == OperandKind::Register) {
    for (const ProgramLoad& l : program_loads) {
      if (src.kind != l.kind) continue;
      emit_form(a, (l.into_r0 != Form::None && dst.number == 0) ? l.into_r0 : l.form, {dst.number, 0, 0, 0});
      return;
    }
  }
  if (dst.kind != OperandKind::Register)
    stop_at_operand(m.site, 2, "'" + std::string(m.word) + "' loads into a register");
  stop_at_operand(m.site, 1,
                  "'" + std::string(m.word) + "' reads through Z: (r31|r30), (r31|r30)+, (*|r31|r30) or (*|r31|r30)+");
}

const Mnemonic rows[] = {
    {word_text(Word::MoveW),   move_word,    Form::None, Form::None, Site::MoveWordForm, Site::None, 0},
    {word_text(Word::MoveBit), move_bit,     Form::None, Form::None, Site::MoveByteForm, Site::None, 0},
    {word_text(Word::MovepmB), move_program, Form::None, Form::None, Site::MovepmForm,   Site::None, 0},
};

}  // namespace

const MnemonicFamily move_word_family() { return {rows, 3}; }

}  // namespace vornu
