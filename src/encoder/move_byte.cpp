// "move.b": every byte transfer, source first. The form follows from the two
// operand kinds alone. A load needs a register destination, a store a
// register source, so two memory operands never fit.
#include "driver/driver.h"
#include "encoder/encoder.h"
#include "output/output.h"

namespace vornu {

namespace {

constexpr int X = 26, Y = 28, Z = 30, ANY = -1;

// Pointer forms with a word of their own; the register goes to bits 8..4.
struct PointerRow {
  int32_t mode;
  int pair;
  uint16_t load;   // 1001 000d dddd xxxx
  uint16_t store;  // 1001 001r rrrr xxxx
};

const PointerRow pointer_rows[] = {
    {OP_IND, X, 0x900C, 0x920C},         // LD/ST X
    {OP_POSTINC, X, 0x900D, 0x920D},     // X+
    {OP_PREDEC, X, 0x900E, 0x920E},      // -X
    {OP_POSTINC, Y, 0x9009, 0x9209},     // Y+
    {OP_PREDEC, Y, 0x900A, 0x920A},      // -Y
    {OP_POSTINC, Z, 0x9001, 0x9201},     // Z+
    {OP_PREDEC, Z, 0x9002, 0x9202},      // -Z
    {OP_SP_PREINC, ANY, 0x900F, 0},      // POP
    {OP_SP_POSTDEC, ANY, 0, 0x920F},     // PUSH
};

inline int disp_bits(int q) { return ((q << 8) & 0x2000) + ((q << 7) & 0xC00) + (q & 7); }
inline int port_bits(int p) { return ((p << 5) & 0x600) + (p & 0xF); }
inline bool data_address(const op_desc& d) { return d.mode == OP_EXPR && d.wert >= 0 && d.wert <= 0xFFFF; }

// Plain (r29|r28) and (r31|r30) are the displacement forms with q = 0; only X
// has a plain form of its own.
void plain_to_displacement(op_desc& d) {
  if (d.mode == OP_IND && d.nr != X) {
    d.mode = OP_DISP;
    d.wert = 0;
  }
}

// The load (reg = the destination) or store (reg = the source) through `mem`.
bool memory_form(Assembler& a, op_desc mem, int reg, bool store) {
  plain_to_displacement(mem);
  for (const PointerRow& r : pointer_rows) {
    uint16_t base = store ? r.store : r.load;
    if (base && mem.mode == r.mode && (r.pair == ANY || mem.nr == r.pair)) {
      aus_word(a, base + (reg << 4));
      return true;
    }
  }
  if (mem.mode == OP_PORT) {
    aus_word(a, (store ? 0xB800 : 0xB000) + port_bits(mem.nr) + (reg << 4));  // OUT, IN
    return true;
  }
  if (data_address(mem)) {
    aus_word(a, (store ? 0x9200 : 0x9000) + (reg << 4));  // STS, LDS
    aus_word(a, mem.wert);
    return true;
  }
  if (mem.mode == OP_DISP && (mem.nr == Y || mem.nr == Z)) {
    int base = (store ? 0x8200 : 0x8000) + (mem.nr == Y ? 8 : 0);  // STD, LDD
    aus_word(a, base + disp_bits(mem.wert) + (reg << 4));
    return true;
  }
  return false;
}

void move_byte(Assembler& a, const Mnemonic& m) {
  op_desc src = next_operand(a);
  op_desc dst = next_operand(a);
  if (src.mode == OP_REG && dst.mode == OP_REG) {
    aus_word(a, 0x2C00 + (dst.nr << 4) + ((src.nr << 5) & 0x200) + (src.nr & 0xF));  // MOV
    return;
  }
  if (src.mode == OP_IMM && src.nr == 1 && dst.mode == OP_REG && dst.nr >= 16) {
    int k = src.wert & 0xFF;
    aus_word(a, 0xE000 + ((k << 4) & 0xF00) + (k & 0xF) + ((dst.nr & 0xF) << 4));  // LDI
    return;
  }
  if (dst.mode == OP_REG && memory_form(a, src, dst.nr, false)) return;
  if (src.mode == OP_REG && memory_form(a, dst, src.nr, true)) return;
  stop(m.site);
}

const Mnemonic rows[] = {
    {"move.b", move_byte, 0, 0, Site::MoveByteForm, Site::None, 0},
};

}  // namespace

const MnemonicFamily move_byte_family() { return {rows, 1}; }

}  // namespace vornu
