// Word, bit and program-memory moves.
//   move.w    pair, pair:          0000 0001 dddd rrrr   (even low registers, halved)
//   move.bit  rn[b], sr[6]:        1111 101n nnnn 0bbb   BST
//             sr[6], rn[b]:        1111 100n nnnn 0bbb   BLD
//             #0/#1, sr[s]:        1001 0100 1sss 1000 / 0sss 1000   BCLR, BSET
//             #0/#1, ?p[b]:        1001 1000 / 1010 pppp pbbb        CBI, SBI
//   movepm.b  (Z), (Z)+, (*|Z), (*|Z)+ into a register: LPM, ELPM
#include "driver/driver.h"
#include "encoder/encoder.h"
#include "output/output.h"

namespace vornu {

namespace {

constexpr int Z = 30;
constexpr int T_FLAG = 6;

void move_word(Assembler& a, const Mnemonic& m) {
  op_desc src = next_operand(a);
  op_desc dst = next_operand(a);
  if (src.mode != OP_PAIR || (src.nr & 1) || dst.mode != OP_PAIR || (dst.nr & 1)) stop(m.site);
  aus_word(a, 0x0100 + ((dst.nr << 3) & 0xF0) + (src.nr >> 1));  // MOVW
}

// The immediate forms of "move.bit": the value written into a status or I/O bit.
struct BitWrite {
  int value;
  int32_t mode;
  uint16_t base;
};

const BitWrite bit_writes[] = {
    {0, OP_SR_BIT, 0x9488},    // BCLR
    {0, OP_PORT_BIT, 0x9800},  // CBI
    {1, OP_SR_BIT, 0x9408},    // BSET
    {1, OP_PORT_BIT, 0x9A00},  // SBI
};

void move_bit(Assembler& a, const Mnemonic& m) {
  op_desc src = next_operand(a);
  op_desc dst = next_operand(a);
  if (src.mode == OP_REG_BIT && dst.mode == OP_SR_BIT && dst.wert == T_FLAG) {
    aus_word(a, 0xFA00 + (src.nr << 4) + src.wert);  // BST
    return;
  }
  if (dst.mode == OP_REG_BIT && src.mode == OP_SR_BIT && src.wert == T_FLAG) {
    aus_word(a, 0xF800 + (dst.nr << 4) + dst.wert);  // BLD
    return;
  }
  if (src.mode != OP_IMM) stop(m.site);
  for (const BitWrite& w : bit_writes) {
    if (src.wert == w.value && dst.mode == w.mode) {
      aus_word(a, w.base + (w.mode == OP_SR_BIT ? dst.wert << 4 : (dst.nr << 3) + dst.wert));
      return;
    }
  }
  stop(m.site);
}

// Program-memory loads through Z. r0 as the destination of the plain forms
// takes the one-word form with implied operands.
struct ProgramLoad {
  int32_t mode;
  uint16_t into_r0;  // 0: none
  uint16_t base;
};

const ProgramLoad program_loads[] = {
    {OP_IND, 0x95C8, 0x9004},          // LPM
    {OP_POSTINC, 0, 0x9005},           // LPM Z+
    {OP_IND_EXT, 0x95D8, 0x9006},      // ELPM
    {OP_POSTINC_EXT, 0, 0x9007},       // ELPM Z+
};

void move_program(Assembler& a, const Mnemonic& m) {
  op_desc src = next_operand(a);
  op_desc dst = next_operand(a);
  if (src.nr == Z && dst.mode == OP_REG) {
    for (const ProgramLoad& l : program_loads) {
      if (src.mode != l.mode) continue;
      aus_word(a, (l.into_r0 && dst.nr == 0) ? l.into_r0 : l.base + (dst.nr << 4));
      return;
    }
  }
  stop(m.site);
}

const Mnemonic rows[] = {
    {"move.w",   move_word,    0, 0, Site::MoveWordForm, Site::None, 0},
    {"move.bit", move_bit,     0, 0, Site::MoveByteForm, Site::None, 0},
    {"movepm.b", move_program, 0, 0, Site::MovepmForm,   Site::None, 0},
};

}  // namespace

const MnemonicFamily move_word_family() { return {rows, 3}; }

}  // namespace vornu
