// One-register operations, shifts and rotations (each with exactly its one
// count), and the word immediates on the pairs r25|r24 .. r31|r30.
#include "asm/assembly.h"

namespace vornu {

namespace {

void one_register(Assembly& a, const Mnemonic& m);
void shift(Assembly& a, const Mnemonic& m);
void word_immediate(Assembly& a, const Mnemonic& m);

// The last column is the one count that shift accepts; the other two routines do not read it.
const Mnemonic rows[] = {
  // word, routine, form, -, site, -, count
    {word_text(Word::NotB),  one_register,   Form::Com,  Form::None, Site::NotForm,    Site::None, 0},
    {word_text(Word::NegB),  one_register,   Form::Neg,  Form::None, Site::NegForm,    Site::None, 0},
    {word_text(Word::IncB),  one_register,   Form::Inc,  Form::None, Site::IncForm,    Site::None, 0},
    {word_text(Word::DecB),  one_register,   Form::Dec,  Form::None, Site::DecForm,    Site::None, 0},
    {word_text(Word::AsrB),  shift,          Form::Asr,  Form::None, Site::AsrForm,    Site::None, 1},
    {word_text(Word::LsrB),  shift,          Form::Lsr,  Form::None, Site::LsrForm,    Site::None, 1},
    {word_text(Word::RocrB), shift,          Form::Ror,  Form::None, Site::RocrForm,   Site::None, 1},
 // A byte rotated by four either way has its halves exchanged: one form for both words.
    {word_text(Word::RolB),  shift,          Form::Swap, Form::None, Site::RotateForm, Site::None, 4},
    {word_text(Word::RorB),  shift,          Form::Swap, Form::None, Site::RotateForm, Site::None, 4},
    {word_text(Word::AddqW), word_immediate, Form::Adiw, Form::None, Site::AddqForm,   Site::None, 0},
    {word_text(Word::SubqW), word_immediate, Form::Sbiw, Form::None, Site::SubqForm,   Site::None, 0},
};

// The rows that share this routine differ only in their form. The register goes into d, which is
// both the source and the result.
void one_register(Assembly& a, const Mnemonic& m) {
  Operand src = next_operand(a);
  if (src.kind != OperandKind::Register) stop_at_operand(m.site, 1, "'" + std::string(m.word) + "' takes one register");
  emit_form(a, m.form, {src.number, 0, 0, 0});
}

// The count is required syntax, not a repeat factor: each form does one fixed step, so '#2' for
// LSR stops here instead of becoming two instructions. Only the register reaches the word.
void shift(Assembly& a, const Mnemonic& m) {
  Operand src = next_operand(a);
  Operand dst = next_operand(a);
  const std::string count = "#" + std::to_string(m.arg);
  if (src.kind != OperandKind::Immediate || src.value != m.arg)
    stop_at_operand(m.site, 1, "'" + std::string(m.word) + "' takes the count " + count + " and a register");
  if (dst.kind != OperandKind::Register)
    stop_at_operand(m.site, 2, "'" + std::string(m.word) + " " + count + ",Rd' needs a register");
  emit_form(a, m.form, {dst.number, 0, 0, 0});
}

// The tests run from the specific to the general, so that a mistake gets the most exact message. A
// value of 64 is reported before the destination is looked at.
void word_immediate(Assembly& a, const Mnemonic& m) {
  Operand src = next_operand(a);
  Operand dst = next_operand(a);
  const std::string word = m.word;
  const bool adds = m.form == Form::Adiw;
  if (src.kind == OperandKind::Immediate && (src.value < 0 || src.value > 63))
    stop_at_operand(m.site, 1, "'" + word + "' " + (adds ? "adds" : "subtracts") + " 0..63, not " + std::to_string(src.value));
  if (src.kind == OperandKind::Immediate && dst.kind == OperandKind::Immediate)
    stop_at_operand(m.site, 2, "the destination of '" + word + "' cannot be an immediate");
  // The word has two bits for the pair, so the low register must be even. An odd 25 would spill
  // into the immediate: (25 - 24) << 3 is 8, which reads as r24 with 8 added to K.
  if (src.kind == OperandKind::Immediate &&
      (dst.kind != OperandKind::Pair || dst.number < 24 || dst.number > 30 || (dst.number & 1)))
    stop_at_operand(m.site, 2, "'" + word + "' needs a pair r25|r24, r27|r26, r29|r28 or r31|r30");
  // An immediate source has a valid pair by now, so what stops here is a source that is no
  // immediate.
  if (src.kind != OperandKind::Immediate || dst.kind != OperandKind::Pair)
    stop(m.site);
  // For 63 and r27|r26 the fields give $C0 + $10 + $F, so ADIW becomes $96DF.
  emit_form(a, m.form, {dst.number, 0, src.value, 0});
}

}  // namespace

const MnemonicFamily single_family() { return {rows, static_cast<int>(sizeof rows / sizeof rows[0])}; }

}  // namespace vornu
