// Absolute and indirect jumps and calls, returns, skips and the fixed words.
//   jmp.w, jsr.w   (r31|r30)       IJMP, ICALL
//   jmp.l, jsr.l   address         JMP, CALL (an even byte address below 8 MiB)
//                  (*|r31|r30)     EIJMP, EICALL
//   skipeq.b       rA, rB          CPSE
//   skipeq.bit     #v, rn[b]       SBRC, SBRS;  #v, ?p[b]: SBIC, SBIS
#include "asm/assembly.h"
#include "asm/bit_forms.h"

namespace vornu {

namespace {

constexpr int Z = 30;

void fixed(Assembly& a, const Mnemonic& m) { emit_form(a, m.form, {}); }

// "jmp.w", "jsr.w": the indirect form.
void jump_short(Assembly& a, const Mnemonic& m) {
  Operand d = next_operand(a);
  if (d.kind != OperandKind::Pointer || d.number != Z)
    stop_at_operand(m.site, 1, "'" + std::string(m.word) + "' jumps through Z: (r31|r30)");
  emit_form(a, m.form, {});
}

// "jmp.l", "jsr.l": the absolute form, or the extended indirect one (form2);
// site is the odd address, site2 every other misfit.
void jump_long(Assembly& a, const Mnemonic& m) {
  Operand d = next_operand(a);
  if (d.kind == OperandKind::Address && d.value >= 0 && d.value < 0x800000) {
    if (d.value & 1)
      stop_at_operand(m.site, 1, "'" + std::string(m.word) + "' needs an even address, not " + std::to_string(d.value));
    emit_form(a, m.form, {0, 0, d.value / 2, 0});
    return;
  }
  if (d.kind == OperandKind::ExtendedPointer && d.number == Z) {
    emit_form(a, m.form2, {});
    return;
  }
  if (d.kind == OperandKind::Address)
    stop_at_operand(m.site2, 1, "address " + std::to_string(d.value) + " is outside the program space (0..8388607)");
  stop_at_operand(m.site2, 1, "'" + std::string(m.word) + "' takes an address or (*|r31|r30)");
}

// "skipeq.b rA,rB" compares rB with rA: CPSE rB,rA.
void skip_equal(Assembly& a, const Mnemonic& m) {
  Operand ra = next_operand(a);
  Operand rb = next_operand(a);
  if (ra.kind != OperandKind::Register || rb.kind != OperandKind::Register)
    stop_at_operand(m.site, ra.kind != OperandKind::Register ? 1 : 2, "'" + std::string(m.word) + "' compares two registers");
  emit_form(a, m.form, {rb.number, ra.number, 0, 0});
}

// Tried in this order: the immediate is the bit value that skips.
const BitForm bit_skips[] = {
    {0, OperandKind::RegisterBit, Form::Sbrc},
    {0, OperandKind::PortBit,     Form::Sbic},
    {1, OperandKind::RegisterBit, Form::Sbrs},
    {1, OperandKind::PortBit,     Form::Sbis},
};

void skip_bit(Assembly& a, const Mnemonic& m) {
  Operand v = next_operand(a);
  Operand bit = next_operand(a);
  if (v.kind != OperandKind::Immediate || (v.value != 0 && v.value != 1))
    stop_at_operand(m.site, 1, "'" + std::string(m.word) + "' skips on the bit value #0 or #1");
  const Form form = bit_form(bit_skips, v.value, bit);
  if (form == Form::None)
    stop_at_operand(m.site, 2, "'" + std::string(m.word) + "' tests a register's bit (r16[3]) or a port's (?5[3])");
  emit_form(a, form, bit_fields(bit));
}

const Mnemonic rows[] = {
  // word, routine, form, second form, site, second site, -
    {word_text(Word::JmpW),      jump_short, Form::Ijmp,  Form::None,   Site::JmpWordForm,       Site::None,        0},
    {word_text(Word::JsrW),      jump_short, Form::Icall, Form::None,   Site::JsrWordForm,       Site::None,        0},
    {word_text(Word::JmpL),      jump_long,  Form::Jmp,   Form::Eijmp,  Site::JmpLongOddAddress, Site::JmpLongForm, 0},
    {word_text(Word::JsrL),      jump_long,  Form::Call,  Form::Eicall, Site::JsrLongOddAddress, Site::JsrLongForm, 0},
    {word_text(Word::Rts),       fixed,      Form::Ret,   Form::None,   Site::None,              Site::None,        0},
    {word_text(Word::RtsW),      fixed,      Form::Ret,   Form::None,   Site::None,              Site::None,        0},
    {word_text(Word::RtsL),      fixed,      Form::Ret,   Form::None,   Site::None,              Site::None,        0},
    {word_text(Word::Rte),       fixed,      Form::Reti,  Form::None,   Site::None,              Site::None,        0},
    {word_text(Word::RteW),      fixed,      Form::Reti,  Form::None,   Site::None,              Site::None,        0},
    {word_text(Word::RteL),      fixed,      Form::Reti,  Form::None,   Site::None,              Site::None,        0},
    {word_text(Word::SkipeqB),   skip_equal, Form::Cpse,  Form::None,   Site::SkipeqForm,        Site::None,        0},
    {word_text(Word::SkipeqBit), skip_bit,   Form::None,  Form::None,   Site::SkipeqBitForm,     Site::None,        0},
    {word_text(Word::Nop),       fixed,      Form::Nop,   Form::None,   Site::None,              Site::None,        0},
    {word_text(Word::Sleep),     fixed,      Form::Sleep, Form::None,   Site::None,              Site::None,        0},
    {word_text(Word::Halt),      fixed,      Form::Break, Form::None,   Site::None,              Site::None,        0},
    {word_text(Word::WdogReset), fixed,      Form::Wdr,   Form::None,   Site::None,              Site::None,        0},
    {word_text(Word::Prog),      fixed,      Form::Spm,   Form::None,   Site::None,              Site::None,        0},
};

}  // namespace

const MnemonicFamily control_family() { return {rows, static_cast<int>(sizeof rows / sizeof rows[0])}; }

}  // namespace vornu
