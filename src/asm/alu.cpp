// Two-operand arithmetic and logic, source first, destination second: two
// registers, or an immediate byte into r16..r31 where the word has an
// immediate form.
#include "asm/assembly.h"

namespace vornu {

namespace {

void alu(Assembly& a, const Mnemonic& m);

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
  two_operand_form_error(m, src, dst, m.form2 != Form::None);
}

}  // namespace

const MnemonicFamily alu_family() { return {rows, static_cast<int>(sizeof rows / sizeof rows[0])}; }

}  // namespace vornu
