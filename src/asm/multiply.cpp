// Multiplies: first factor, second factor, and the product pair written
// "r1|r0". MUL takes every register, MULS r16..r31, the others r16..r23.
#include "asm/assembly.h"

namespace vornu {

namespace {

// Which registers the factors may use. Each row carries one of these in its last column, multiply
// reads it back as m.arg, and it binds both factors alike.
enum Registers { ALL = 0, UPPER = 1, LOW_UPPER = 2 };

void multiply(Assembly& a, const Mnemonic& m);

const Mnemonic rows[] = {
  // word, routine, form, -, site of a third operand, site of the registers, registers allowed
    {word_text(Word::MuluB),   multiply, Form::Mul,    Form::None, Site::MuluForm,   Site::MuluRegisters,   ALL      },
    {word_text(Word::MulsB),   multiply, Form::Muls,   Form::None, Site::MulsForm,   Site::MulsRegisters,   UPPER    },
    {word_text(Word::MulsuB),  multiply, Form::Mulsu,  Form::None, Site::MulsuForm,  Site::MulsuRegisters,  LOW_UPPER},
    {word_text(Word::FmuluB),  multiply, Form::Fmul,   Form::None, Site::FmuluForm,  Site::FmuluRegisters,  LOW_UPPER},
    {word_text(Word::FmulsB),  multiply, Form::Fmuls,  Form::None, Site::FmulsForm,  Site::FmulsRegisters,  LOW_UPPER},
    {word_text(Word::FmulsuB), multiply, Form::Fmulsu, Form::None, Site::FmulsuForm, Site::FmulsuRegisters, LOW_UPPER},
};

// The encoder relies on this check: for every form but MUL it subtracts 16 from both register
// numbers, so r5 would borrow from the opcode bits.
bool allowed(const Operand& d, int registers) {
  if (d.kind != OperandKind::Register) return false;
  if (registers == UPPER) return d.number >= 16;
  if (registers == LOW_UPPER) return d.number >= 16 && d.number <= 23;
  return true;
}

// The product is checked before the factors, so a wrong third operand is reported even when a
// factor is wrong too.
void multiply(Assembly& a, const Mnemonic& m) {
  Operand src = next_operand(a);
  Operand dst = next_operand(a);
  // The product is compared as text because no field of the word holds it: the hardware puts the
  // result in r1 and r0 by itself.
  a.reader.read_operand(a.reader.operand_buffer());
  if (!same_text(a.reader.operand_buffer().c_str(), "r1|r0"))
    stop_at_operand(m.site, 3, "'" + std::string(m.word) + "' puts its product in r1|r0, its third operand");
  const char* range = m.arg == UPPER ? "r16..r31" : m.arg == LOW_UPPER ? "r16..r23" : "r0..r31";
  for (int k = 0; k < 2; ++k) {
    const Operand& f = k == 0 ? src : dst;
    if (allowed(f, m.arg)) continue;
    if (f.kind != OperandKind::Register)
      stop_at_operand(m.site2, k + 1, "'" + std::string(m.word) + "' multiplies registers " + range);
    stop_at_operand(m.site2, k + 1,
                    "'" + std::string(m.word) + "' multiplies registers " + range + ", not " + register_text(f.number),
                    register_text(f.number));
  }
  // The first factor goes to r and the second to d, which matters for MULSU, where Rd is signed
  // and Rr unsigned. With r17 first and r16 second, MULSU becomes $0300 + (0 << 4) + 1 = $0301.
  emit_form(a, m.form, {dst.number, src.number, 0, 0});
}

}  // namespace

const MnemonicFamily multiply_family() { return {rows, static_cast<int>(sizeof rows / sizeof rows[0])}; }

}  // namespace vornu
