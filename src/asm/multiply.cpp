// Multiplies: first factor, second factor, and the product pair written "r1|r0".
//   mulu.b:    1001 11rd dddd rrrr   (r0..r31)
//   muls.b:    0000 0010 dddd rrrr   (r16..r31)
//   the rest:  0000 0011 oddd orrr   (r16..r23)
#include "asm/assembly.h"
#include "asm/directives.h"
#include "symbols/expression.h"

namespace vornu {

namespace {

enum Registers { ALL = 0, UPPER = 1, LOW_UPPER = 2 };

void multiply(Assembly& a, const Mnemonic& m);

const Mnemonic rows[] = {
    // word, routine, base, -, site of a third operand, site of the registers, registers allowed
    {"mulu.b",   multiply, 0x9C00, 0, Site::MuluForm,   Site::MuluRegisters,   ALL},  // MUL
    {"muls.b",   multiply, 0x0200, 0, Site::MulsForm,   Site::MulsRegisters,   UPPER},  // MULS
    {"mulsu.b",  multiply, 0x0300, 0, Site::MulsuForm,  Site::MulsuRegisters,  LOW_UPPER},  // MULSU
    {"fmulu.b",  multiply, 0x0308, 0, Site::FmuluForm,  Site::FmuluRegisters,  LOW_UPPER},  // FMUL
    {"fmuls.b",  multiply, 0x0380, 0, Site::FmulsForm,  Site::FmulsRegisters,  LOW_UPPER},  // FMULS
    {"fmulsu.b", multiply, 0x0388, 0, Site::FmulsuForm, Site::FmulsuRegisters, LOW_UPPER},  // FMULSU
};

bool allowed(const Operand& d, int registers) {
  if (d.kind != OperandKind::Register) return false;
  if (registers == UPPER) return d.number >= 16;
  if (registers == LOW_UPPER) return d.number >= 16 && d.number <= 23;
  return true;
}

void multiply(Assembly& a, const Mnemonic& m) {
  Operand src = next_operand(a);
  Operand dst = next_operand(a);
  a.reader.read_operand(a.reader.operand_buffer());
  if (!same_text(a.reader.operand_buffer().c_str(), "r1|r0")) stop(m.site);
  if (!allowed(src, m.arg) || !allowed(dst, m.arg)) stop(m.site2);
  if (m.arg == ALL)
    a.emit.word(m.base + (dst.number << 4) + ((src.number & 0x10) << 5) + (src.number & 15));
  else
    a.emit.word(m.base + ((dst.number - 16) << 4) + (src.number - 16));
}

}  // namespace

const MnemonicFamily multiply_family() { return {rows, static_cast<int>(sizeof rows / sizeof rows[0])}; }

}  // namespace vornu
