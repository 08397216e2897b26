// Absolute and indirect jumps and calls, returns, skips and the fixed words.
//   jmp.w, jsr.w   (r31|r30):      IJMP 0x9409, ICALL 0x9509
//   jmp.l, jsr.l   address:        1001 010k kkkk 11ck, then k (word address, 22 bits)
//                  (*|r31|r30):    EIJMP 0x9419, EICALL 0x9519
//   skipeq.b       rA, rB:         0001 00ab bbbb aaaa   CPSE
//   skipeq.bit     #v, rn[b]:      1111 11vn nnnn 0bbb   SBRC, SBRS
//                  #v, ?p[b]:      1001 10v1 pppp pbbb   SBIC, SBIS
#include "asm/assembly.h"
#include "asm/directives.h"
#include "symbols/expression.h"

namespace vornu {

namespace {

constexpr int Z = 30;

void fixed(Assembly& a, const Mnemonic& m) { a.emit.word(m.base); }

// "jmp.w", "jsr.w": base is the indirect word.
void jump_short(Assembly& a, const Mnemonic& m) {
  Operand d = next_operand(a);
  if (d.kind != OperandKind::Pointer || d.number != Z) stop(m.site);
  a.emit.word(m.base);
}

// "jmp.l", "jsr.l": base is the absolute form, base2 the extended indirect
// word; site is the odd address, site2 every other misfit.
void jump_long(Assembly& a, const Mnemonic& m) {
  Operand d = next_operand(a);
  if (d.kind == OperandKind::Address && d.value >= 0 && d.value < 0x800000) {
    if (d.value & 1) stop(m.site);
    int32_t w = d.value / 2;
    a.emit.word(m.base + (((w >> 17) & 0x1F) << 4) + ((w >> 16) & 1));
    a.emit.word(w & 0xFFFF);
    return;
  }
  if (d.kind == OperandKind::ExtendedPointer && d.number == Z) {
    a.emit.word(m.base2);
    return;
  }
  stop(m.site2);
}

void skip_equal(Assembly& a, const Mnemonic& m) {
  Operand ra = next_operand(a);
  Operand rb = next_operand(a);
  if (ra.kind != OperandKind::Register || rb.kind != OperandKind::Register) stop(m.site);
  a.emit.word(m.base + ((ra.number << 5) & 0x200) + (ra.number & 0xF) + ((rb.number << 4) & 0x1F0));
}

struct BitSkip {
  int value;
  OperandKind kind;
  uint16_t base;
};

// Tried in this order: the immediate is the bit value that skips.
const BitSkip bit_skips[] = {
    {0, OperandKind::RegisterBit, 0xFC00},   // SBRC
    {0, OperandKind::PortBit, 0x9900},  // SBIC
    {1, OperandKind::RegisterBit, 0xFE00},   // SBRS
    {1, OperandKind::PortBit, 0x9B00},  // SBIS
};

void skip_bit(Assembly& a, const Mnemonic& m) {
  Operand v = next_operand(a);
  Operand bit = next_operand(a);
  if (v.kind != OperandKind::Immediate) stop(m.site);
  for (const BitSkip& s : bit_skips) {
    if (v.value == s.value && bit.kind == s.kind) {
      a.emit.word(s.base + (s.kind == OperandKind::RegisterBit ? bit.number << 4 : bit.number << 3) + bit.value);
      return;
    }
  }
  stop(m.site);
}

const Mnemonic rows[] = {
    // word, routine, base, second base, site, second site, -
    {"jmp.w",      jump_short, 0x9409, 0,      Site::JmpWordForm,       Site::None,        0},  // IJMP
    {"jsr.w",      jump_short, 0x9509, 0,      Site::JsrWordForm,       Site::None,        0},  // ICALL
    {"jmp.l",      jump_long,  0x940C, 0x9419, Site::JmpLongOddAddress, Site::JmpLongForm, 0},  // JMP, EIJMP
    {"jsr.l",      jump_long,  0x940E, 0x9519, Site::JsrLongOddAddress, Site::JsrLongForm, 0},  // CALL, EICALL
    {"rts",        fixed,      0x9508, 0,      Site::None,              Site::None,        0},  // RET
    {"rts.w",      fixed,      0x9508, 0,      Site::None,              Site::None,        0},
    {"rts.l",      fixed,      0x9508, 0,      Site::None,              Site::None,        0},
    {"rte",        fixed,      0x9518, 0,      Site::None,              Site::None,        0},  // RETI
    {"rte.w",      fixed,      0x9518, 0,      Site::None,              Site::None,        0},
    {"rte.l",      fixed,      0x9518, 0,      Site::None,              Site::None,        0},
    {"skipeq.b",   skip_equal, 0x1000, 0,      Site::SkipeqForm,        Site::None,        0},  // CPSE
    {"skipeq.bit", skip_bit,   0,      0,      Site::SkipeqBitForm,     Site::None,        0},  // SBRC, SBRS, SBIC, SBIS
    {"nop",        fixed,      0x0000, 0,      Site::None,              Site::None,        0},  // NOP
    {"sleep",      fixed,      0x9588, 0,      Site::None,              Site::None,        0},  // SLEEP
    {"halt",       fixed,      0x9598, 0,      Site::None,              Site::None,        0},  // BREAK
    {"wdog_reset", fixed,      0x95A8, 0,      Site::None,              Site::None,        0},  // WDR
    {"prog",       fixed,      0x95E8, 0,      Site::None,              Site::None,        0},  // SPM
};

}  // namespace

const MnemonicFamily control_family() { return {rows, static_cast<int>(sizeof rows / sizeof rows[0])}; }

}  // namespace vornu
