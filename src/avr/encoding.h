// The AVR instruction words: one row for every instruction form the
// assembler makes (LD X, LD X+ and LD -X are three rows), each with its
// opcode and the format that says where its fields go. Every instruction
// family encodes through this table; none inserts a field by hand.
#pragma once

#include <cstdint>

namespace vornu {

// Where the fields of a word go. d is the destination register (or the one
// register), r the source register, K an immediate, b a bit number, s a
// status bit, q a displacement, A an I/O port, k an offset or an address.
enum class Format : uint8_t {
  Fixed,             // no field
  RegisterPair,      // 0000 00rd dddd rrrr       r0..r31 both
  Register,          // 0000 000d dddd 0000       r0..r31
  UpperImmediate,    // 0000 KKKK dddd KKKK       r16..r31, K 0..255
  UpperRegisters,    // 0000 0000 dddd rrrr       r16..r31 both
  MiddleRegisters,   // 0000 0000 0ddd 0rrr       r16..r23 both
  WordImmediate,     // 0000 0000 KKdd KKKK       r24, r26, r28, r30; K 0..63
  WordPairs,         // 0000 0000 dddd rrrr       even registers, halved
  RegisterBit,       // 0000 000d dddd 0bbb
  StatusBit,         // 0000 0000 0sss 0000
  PortBit,           // 0000 0000 AAAA Abbb       ports 0..31
  RegisterPort,      // 0000 0AAd dddd AAAA       ports 0..63
  RegisterDisplace,  // 00q0 qq0d dddd 0qqq       q 0..63
  StatusBranch,      // 0000 00kk kkkk ksss       k -64..63 words
  RelativeJump,      // 0000 kkkk kkkk kkkk       k -2048..2047 words
  AbsoluteJump,      // 0000 000k kkkk 000k, then k: a word address of 22 bits
  RegisterAddress,   // 0000 000d dddd 0000, then k: a data address of 16 bits
};

// Every instruction form, by the standard mnemonic and its operands.
enum class Form : uint8_t {
  Add, Adc, Sub, Subi, Sbc, Sbci, And, Andi, Or, Ori, Eor, Cp, Cpi, Cpc, Cpse, Mov, Ldi,
  Com, Neg, Inc, Dec, Asr, Lsr, Ror, Swap, Adiw, Sbiw,
  Mul, Muls, Mulsu, Fmul, Fmuls, Fmulsu,
  LdX, LdXPlus, LdMinusX, LdYPlus, LdMinusY, LdZPlus, LdMinusZ, LddY, LddZ, Lds, Pop, In,
  StX, StXPlus, StMinusX, StYPlus, StMinusY, StZPlus, StMinusZ, StdY, StdZ, Sts, Push, Out,
  Movw, Bst, Bld, Bclr, Bset, Cbi, Sbi, Sbrc, Sbrs, Sbic, Sbis,
  LpmR0, Lpm, LpmPlus, ElpmR0, Elpm, ElpmPlus,
  Brbs, Brbc, Rjmp, Rcall, Jmp, Call, Ijmp, Icall, Eijmp, Eicall, Ret, Reti,
  Nop, Sleep, Break, Wdr, Spm,
  Count,
  None = 0xff,  // no form (a row without a second form)
};

struct Encoding {
  const char* mnemonic;  // as avr-as writes it, with its operand forms
  uint16_t opcode;       // the word with every field 0
  Format format;
};

// The row of a form.
const Encoding& encoding(Form form);

// The fields of an instruction; each format takes the ones it has.
struct Fields {
  int32_t d = 0;  // destination register (or the one register, or a pair's low register)
  int32_t r = 0;  // source register
  int32_t k = 0;  // immediate, displacement, port, offset or address
  int32_t b = 0;  // bit number
};

// The first word of `form` with `fields`. The callers have checked the
// ranges; a field is cut to its width.
uint16_t encode(Form form, const Fields& fields);
// Whether the form has a second word (the address of JMP, CALL, LDS, STS),
// and the second word itself.
bool has_second_word(Form form);
uint16_t second_word(Form form, const Fields& fields);

}  // namespace vornu
