// One-register operations, shifts and rotations, and the word immediates.
//   rn:             1001 010d dddd oooo
//   #count, rn:     1001 010d dddd oooo   (each shift accepts exactly one count)
//   #K, pair:       1001 011o KKdd KKKK   (pairs r25|r24, r27|r26, r29|r28, r31|r30)
#include "asm/assembly.h"
#include "asm/directives.h"
#include "symbols/expression.h"

namespace vornu {

namespace {

void one_register(Assembly& a, const Mnemonic& m);
void shift(Assembly& a, const Mnemonic& m);
void word_immediate(Assembly& a, const Mnemonic& m);

const Mnemonic rows[] = {
    // word, routine, base, -, site, -, count
    {"not.b",  one_register, 0x9400, 0, Site::NotForm,  Site::None, 0},  // COM
    {"neg.b",  one_register, 0x9401, 0, Site::NegForm,  Site::None, 0},  // NEG
    {"inc.b",  one_register, 0x9403, 0, Site::IncForm,  Site::None, 0},  // INC
    {"dec.b",  one_register, 0x940A, 0, Site::DecForm,  Site::None, 0},  // DEC
    {"asr.b",  shift,        0x9405, 0, Site::AsrForm,  Site::None, 1},  // ASR
    {"lsr.b",  shift,        0x9406, 0, Site::LsrForm,  Site::None, 1},  // LSR
    {"rocr.b", shift,        0x9407, 0, Site::RocrForm, Site::None, 1},  // ROR
    // A byte rotated by four either way has its halves exchanged: one row for both words.
    {"rol.b",  shift,          0x9402, 0, Site::RotateForm, Site::None, 4},  // SWAP
    {"ror.b",  shift,          0x9402, 0, Site::RotateForm, Site::None, 4},  // SWAP
    {"addq.w", word_immediate, 0x9600, 0, Site::AddqForm,   Site::None, 0},  // ADIW
    {"subq.w", word_immediate, 0x9700, 0, Site::SubqForm,   Site::None, 0},  // SBIW
};

void one_register(Assembly& a, const Mnemonic& m) {
  Operand src = next_operand(a);
  if (src.kind != OperandKind::Register) stop(m.site);
  a.emit.word(m.base + (src.number << 4));
}

void shift(Assembly& a, const Mnemonic& m) {
  Operand src = next_operand(a);
  Operand dst = next_operand(a);
  if (src.kind != OperandKind::Immediate || src.value != m.arg || dst.kind != OperandKind::Register) stop(m.site);
  a.emit.word(m.base + (dst.number << 4));
}

void word_immediate(Assembly& a, const Mnemonic& m) {
  Operand src = next_operand(a);
  Operand dst = next_operand(a);
  if (src.kind != OperandKind::Immediate || src.value < 0 || src.value > 63 || dst.kind != OperandKind::Pair || dst.number < 24 || dst.number > 30 ||
      (dst.number & 1))
    stop(m.site);
  a.emit.word(m.base + ((src.value & 0x30) << 2) + ((dst.number - 24) << 3) + (src.value & 15));
}

}  // namespace

const MnemonicFamily single_family() { return {rows, static_cast<int>(sizeof rows / sizeof rows[0])}; }

}  // namespace vornu
