// Two-operand arithmetic and logic, source first, destination second: two
// registers, or an immediate byte into r16..r31 where the word has an
// immediate form.
#include "asm/assembly.h"

namespace vornu {

namespace {

void alu(Assembly& a, const Mnemonic& m);
[[noreturn, gnu::cold]] void alu_form_error(const Mnemonic& m, const Operand& src, const Operand& dst);

const Mnemonic rows[] = {
  // word, routine, form with two registers, form with an immediate, site, -, -
    {word_text(Word::AddB),  alu, Form::Add, Form::None, Site::AddForm,  Site::None, 0},
    {word_text(Word::AddcB), alu, Form::Adc, Form::None, Site::AddcForm, Site::None, 0},
    {word_text(Word::SubB),  alu, Form::Sub, Form::Subi, Site::SubForm,  Site::None, 0},
    {word_text(Word::SubcB), alu, Form::Sbc, Form::Sbci, Site::SubcForm, Site::None, 0},
    {word_text(Word::AndB),  alu, Form::And, Form::Andi, Site::AndForm,  Site::None, 0},
    {word_text(Word::OrB),   alu, Form::Or,  Form::Ori,  Site::OrForm,   Site::None, 0},
    {word_text(Word::EorB),  alu, Form::Eor, Form::None, Site::EorForm,  Site::None, 0},
    {word_text(Word::CmpB),  alu, Form::Cp,  Form::Cpi,  Site::CmpForm,  Site::None, 0},
    {word_text(Word::CmpcB), alu, Form::Cpc, Form::None, Site::CmpcForm, Site::None, 0},
};

void alu(Assembly& a, const Mnemonic& m) {
  Operand src = next_operand(a);
  Operand dst = next_operand(a);
  if (src.kind == OperandKind::Register && dst.kind == OperandKind::Register) {
    emit_form(a, m.form, {dst.number, src.number, 0, 0});
    return;
  }
  if (m.form2 != Form::None && src.kind == OperandKind::Immediate && src.size_class == 1 &&
      dst.kind == OperandKind::Register && dst.number >= 16) {
    emit_form(a, m.form2, {dst.number, 0, src.value & 0xff, 0});
    return;
  }
  alu_form_error(m, src, dst);
}

// What an operand of an arithmetic word may be: registers, or an immediate
// into r16..r31 where the word has an immediate form.
[[noreturn, gnu::cold]] void alu_form_error(const Mnemonic& m, const Operand& src, const Operand& dst) {
  const std::string word = m.word;
  const bool immediate = m.form2 != Form::None;
  const bool src_immediate = src.kind == OperandKind::Immediate, dst_immediate = dst.kind == OperandKind::Immediate;
  if (!src_immediate && !dst_immediate) {
    if (src.kind != OperandKind::Register)
      stop_at_operand(m.site, 1,
                      "the source of '" + word + "' must be a register" + (immediate ? " or an immediate #k" : ""));
    if (dst.kind == OperandKind::None)
      stop_at_operand(m.site, 2, "'" + word + "' needs a destination register after the source");
    stop_at_operand(m.site, 2, "the destination of '" + word + "' must be a register");
  }
  if (src_immediate && immediate && dst.kind != OperandKind::Register && !dst_immediate)
    stop_at_operand(m.site, 2, "'" + word + " #imm,Rd' needs a register r16..r31");
  two_operand_form_error(m, src, dst, immediate);
}

}  // namespace

const MnemonicFamily alu_family() { return {rows, static_cast<int>(sizeof rows / sizeof rows[0])}; }

}  // namespace vornu
