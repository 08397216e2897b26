// Two-operand arithmetic and logic: source first, destination second.
//   register, register:   pppp pprd dddd rrrr
//   #byte, r16..r31:      pppp KKKK dddd KKKK   (only where an immediate base is given)
#include "asm/assembly.h"
#include "asm/directives.h"
#include "symbols/expression.h"

namespace vornu {

namespace {

void alu(Assembly& a, const Mnemonic& m);

const Mnemonic rows[] = {
    // word, routine, base of rr,rd, base of #k,rd, site, -, -
    {"add.b",  alu, 0x0C00, 0,      Site::AddForm,  Site::None, 0},  // ADD
    {"addc.b", alu, 0x1C00, 0,      Site::AddcForm, Site::None, 0},  // ADC
    {"sub.b",  alu, 0x1800, 0x5000, Site::SubForm,  Site::None, 0},  // SUB, SUBI
    {"subc.b", alu, 0x0800, 0x4000, Site::SubcForm, Site::None, 0},  // SBC, SBCI
    {"and.b",  alu, 0x2000, 0x7000, Site::AndForm,  Site::None, 0},  // AND, ANDI
    {"or.b",   alu, 0x2800, 0x6000, Site::OrForm,   Site::None, 0},  // OR, ORI
    {"eor.b",  alu, 0x2400, 0,      Site::EorForm,  Site::None, 0},  // EOR
    {"cmp.b",  alu, 0x1400, 0x3000, Site::CmpForm,  Site::None, 0},  // CP, CPI
    {"cmpc.b", alu, 0x0400, 0,      Site::CmpcForm, Site::None, 0},  // CPC
};

void alu(Assembly& a, const Mnemonic& m) {
  Operand src = next_operand(a);
  Operand dst = next_operand(a);
  if (src.kind == OperandKind::Register && dst.kind == OperandKind::Register) {
    a.emit.word(m.base + (dst.number << 4) + ((src.number & 0x10) << 5) + (src.number & 15));
    return;
  }
  if (m.base2 && src.kind == OperandKind::Immediate && src.size_class == 1 && dst.kind == OperandKind::Register && dst.number >= 16) {
    int k = src.value & 0xff;
    a.emit.word(m.base2 + ((k & 0xf0) << 4) + ((dst.number - 16) << 4) + (k & 15));
    return;
  }
  stop(m.site);
}

}  // namespace

const MnemonicFamily alu_family() { return {rows, static_cast<int>(sizeof rows / sizeof rows[0])}; }

}  // namespace vornu
