// Word, bit and program-memory moves.
//   move.w    pair, pair:          0000 0001 dddd rrrr   (even low registers, halved)
//   move.bit  rn[b], sr[6]:        1111 101n nnnn 0bbb   BST
//             sr[6], rn[b]:        1111 100n nnnn 0bbb   BLD
//             #0/#1, sr[s]:        1001 0100 1sss 1000 / 0sss 1000   BCLR, BSET
//             #0/#1, ?p[b]:        1001 1000 / 1010 pppp pbbb        CBI, SBI
//   movepm.b  (Z), (Z)+, (*|Z), (*|Z)+ into a register: LPM, ELPM
#include "asm/assembly.h"
#include "asm/directives.h"
#include "symbols/expression.h"

namespace vornu {

namespace {

constexpr int Z = 30;
constexpr int T_FLAG = 6;

void move_word(Assembly& a, const Mnemonic& m) {
  Operand src = next_operand(a);
  Operand dst = next_operand(a);
  if (src.kind != OperandKind::Pair || (src.number & 1) || dst.kind != OperandKind::Pair || (dst.number & 1)) stop(m.site);
  a.emit.word(0x0100 + ((dst.number << 3) & 0xF0) + (src.number >> 1));  // MOVW
}

// The immediate forms of "move.bit": the value written into a status or I/O bit.
struct BitWrite {
  int value;
  OperandKind kind;
  uint16_t base;
};

const BitWrite bit_writes[] = {
    {0, OperandKind::StatusBit, 0x9488},    // BCLR
    {0, OperandKind::PortBit, 0x9800},  // CBI
    {1, OperandKind::StatusBit, 0x9408},    // BSET
    {1, OperandKind::PortBit, 0x9A00},  // SBI
};

void move_bit(Assembly& a, const Mnemonic& m) {
  Operand src = next_operand(a);
  Operand dst = next_operand(a);
  if (src.kind == OperandKind::RegisterBit && dst.kind == OperandKind::StatusBit && dst.value == T_FLAG) {
    a.emit.word(0xFA00 + (src.number << 4) + src.value);  // BST
    return;
  }
  if (dst.kind == OperandKind::RegisterBit && src.kind == OperandKind::StatusBit && src.value == T_FLAG) {
    a.emit.word(0xF800 + (dst.number << 4) + dst.value);  // BLD
    return;
  }
  if (src.kind != OperandKind::Immediate) stop(m.site);
  for (const BitWrite& w : bit_writes) {
    if (src.value == w.value && dst.kind == w.kind) {
      a.emit.word(w.base + (w.kind == OperandKind::StatusBit ? dst.value << 4 : (dst.number << 3) + dst.value));
      return;
    }
  }
  stop(m.site);
}

// Program-memory loads through Z. r0 as the destination of the plain forms
// takes the one-word form with implied operands.
struct ProgramLoad {
  OperandKind kind;
  uint16_t into_r0;  // 0: none
  uint16_t base;
};

const ProgramLoad program_loads[] = {
    {OperandKind::Pointer, 0x95C8, 0x9004},          // LPM
    {OperandKind::PostIncrement, 0, 0x9005},           // LPM Z+
    {OperandKind::ExtendedPointer, 0x95D8, 0x9006},      // ELPM
    {OperandKind::ExtendedPostIncrement, 0, 0x9007},       // ELPM Z+
};

void move_program(Assembly& a, const Mnemonic& m) {
  Operand src = next_operand(a);
  Operand dst = next_operand(a);
  if (src.number == Z && dst.kind == OperandKind::Register) {
    for (const ProgramLoad& l : program_loads) {
      if (src.kind != l.kind) continue;
      a.emit.word((l.into_r0 && dst.number == 0) ? l.into_r0 : l.base + (dst.number << 4));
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
