// "move.b": every byte transfer, source first. The form follows from the two
// operand kinds alone. A load needs a register destination, a store a
// register source, so two memory operands never fit.
#include "asm/assembly.h"
#include "asm/directives.h"
#include "symbols/expression.h"

namespace vornu {

namespace {

constexpr int X = 26, Y = 28, Z = 30, ANY = -1;

// Pointer forms with a word of their own; the register goes to bits 8..4.
struct PointerRow {
  OperandKind kind;
  int pair;
  uint16_t load;   // 1001 000d dddd xxxx
  uint16_t store;  // 1001 001r rrrr xxxx
};

const PointerRow pointer_rows[] = {
    {OperandKind::Pointer, X, 0x900C, 0x920C},         // LD/ST X
    {OperandKind::PostIncrement, X, 0x900D, 0x920D},     // X+
    {OperandKind::PreDecrement, X, 0x900E, 0x920E},      // -X
    {OperandKind::PostIncrement, Y, 0x9009, 0x9209},     // Y+
    {OperandKind::PreDecrement, Y, 0x900A, 0x920A},      // -Y
    {OperandKind::PostIncrement, Z, 0x9001, 0x9201},     // Z+
    {OperandKind::PreDecrement, Z, 0x9002, 0x9202},      // -Z
    {OperandKind::Pop, ANY, 0x900F, 0},      // POP
    {OperandKind::Push, ANY, 0, 0x920F},     // PUSH
};

inline int disp_bits(int q) { return ((q << 8) & 0x2000) + ((q << 7) & 0xC00) + (q & 7); }
inline int port_bits(int p) { return ((p << 5) & 0x600) + (p & 0xF); }
inline bool data_address(const Operand& d) { return d.kind == OperandKind::Address && d.value >= 0 && d.value <= 0xFFFF; }

// Plain (r29|r28) and (r31|r30) are the displacement forms with q = 0; only X
// has a plain form of its own.
void plain_to_displacement(Operand& d) {
  if (d.kind == OperandKind::Pointer && d.number != X) {
    d.kind = OperandKind::Displacement;
    d.value = 0;
  }
}

// The load (reg = the destination) or store (reg = the source) through `mem`.
bool memory_form(Assembly& a, Operand mem, int reg, bool store) {
  plain_to_displacement(mem);
  for (const PointerRow& r : pointer_rows) {
    uint16_t base = store ? r.store : r.load;
    if (base && mem.kind == r.kind && (r.pair == ANY || mem.number == r.pair)) {
      a.emit.word(base + (reg << 4));
      return true;
    }
  }
  if (mem.kind == OperandKind::Port) {
    a.emit.word((store ? 0xB800 : 0xB000) + port_bits(mem.number) + (reg << 4));  // OUT, IN
    return true;
  }
  if (data_address(mem)) {
    a.emit.word((store ? 0x9200 : 0x9000) + (reg << 4));  // STS, LDS
    a.emit.word(mem.value);
    return true;
  }
  if (mem.kind == OperandKind::Displacement && (mem.number == Y || mem.number == Z)) {
    int base = (store ? 0x8200 : 0x8000) + (mem.number == Y ? 8 : 0);  // STD, LDD
    a.emit.word(base + disp_bits(mem.value) + (reg << 4));
    return true;
  }
  return false;
}

void move_byte(Assembly& a, const Mnemonic& m) {
  Operand src = next_operand(a);
  Operand dst = next_operand(a);
  if (src.kind == OperandKind::Register && dst.kind == OperandKind::Register) {
    a.emit.word(0x2C00 + (dst.number << 4) + ((src.number << 5) & 0x200) + (src.number & 0xF));  // MOV
    return;
  }
  if (src.kind == OperandKind::Immediate && src.size_class == 1 && dst.kind == OperandKind::Register && dst.number >= 16) {
    int k = src.value & 0xFF;
    a.emit.word(0xE000 + ((k << 4) & 0xF00) + (k & 0xF) + ((dst.number & 0xF) << 4));  // LDI
    return;
  }
  if (dst.kind == OperandKind::Register && memory_form(a, src, dst.number, false)) return;
  if (src.kind == OperandKind::Register && memory_form(a, dst, src.number, true)) return;
  stop(m.site);
}

const Mnemonic rows[] = {
    {"move.b", move_byte, 0, 0, Site::MoveByteForm, Site::None, 0},
};

}  // namespace

const MnemonicFamily move_byte_family() { return {rows, 1}; }

}  // namespace vornu
