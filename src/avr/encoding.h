// The AVR instruction words: one row for every instruction form the
// assembler makes (LD X, LD X+ and LD -X are three rows), each with its
// opcode and the format that says where its fields go. Every instruction
// family encodes through this table; none inserts a field by hand.
#pragma once

#include <cstddef>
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
  ReducedAddress,    // 0000 0kkk dddd kkkk       r16..r31; k $40..$bf (bit 7 is not bit 6)
};

// Every instruction form, by the standard mnemonic and its operands.
enum class Form : uint8_t {
  Add,
  Adc,
  Sub,
  Subi,
  Sbc,
  Sbci,
  And,
  Andi,
  Or,
  Ori,
  Eor,
  Cp,
  Cpi,
  Cpc,
  Cpse,
  Mov,
  Ldi,
  Com,
  Neg,
  Inc,
  Dec,
  Asr,
  Lsr,
  Ror,
  Swap,
  Adiw,
  Sbiw,
  Mul,
  Muls,
  Mulsu,
  Fmul,
  Fmuls,
  Fmulsu,
  LdX,
  LdXPlus,
  LdMinusX,
  LdY,
  LdYPlus,
  LdMinusY,
  LdZ,
  LdZPlus,
  LdMinusZ,
  LddY,
  LddZ,
  Lds,
  Pop,
  In,
  StX,
  StXPlus,
  StMinusX,
  StY,
  StYPlus,
  StMinusY,
  StZ,
  StZPlus,
  StMinusZ,
  StdY,
  StdZ,
  Sts,
  Push,
  Out,
  Movw,
  Bst,
  Bld,
  Bclr,
  Bset,
  Cbi,
  Sbi,
  Sbrc,
  Sbrs,
  Sbic,
  Sbis,
  LpmR0,
  Lpm,
  LpmPlus,
  ElpmR0,
  Elpm,
  ElpmPlus,
  Brbs,
  Brbc,
  Rjmp,
  Rcall,
  Jmp,
  Call,
  Ijmp,
  Icall,
  Eijmp,
  Eicall,
  Ret,
  Reti,
  Nop,
  Sleep,
  Break,
  Wdr,
  Spm,
  LdsReduced,  // the one-word LDS and STS of the reduced core
  StsReduced,
  Count,
  None = 0xff,  // no form (a row without a second form)
};

// How an instruction's count of clock cycles varies with what it does.
enum class Timing : uint8_t {
  Fixed,   // n
  Branch,  // n/n+1: not taken / taken
  Skip,    // n/n+1/n+2: no skip / skips one word / skips two (n/n+1 on the reduced core: no two-word instructions)
  Call,    // n, and n+1 with a 22-bit program counter, whose return address takes three bytes
  Load,    // n, and n/n+1 on the reduced core: one more when the data address reaches the flash
  Varies,  // depends on the operation (SPM)
};

// The clock cycles of a form on each core, from Microchip's AVR Instruction
// Set Manual (DS40002198B): section 5, "Instruction Set Summary", the columns
// #Clocks AVRe, AVRxm, AVRxt and AVRrc, and in section 6 the "Cycles" of
// each instruction, as the summary gives them: on the xmega core a load
// from the internal SRAM takes one more, as the manual's notes say.
// 0: the core has no such instruction. AVRe is the classic core (avr1 to
// avr6), AVRxm the xmega core, AVRxt the core of avrxmega3 (tinyAVR 0/1/2,
// megaAVR 0) and AVRrc the reduced core (avrtiny).
struct Cycles {
  uint8_t classic, xmega, xt, reduced;
  Timing timing;
};

struct Encoding {
  const char* mnemonic;  // as avr-as writes it, with its operand forms
  uint16_t opcode;       // the word with every field 0
  Format format;
  Cycles cycles;
};

// The fields of an instruction; each format takes the ones it has.
struct Fields {
  int32_t d = 0;  // destination register (or the one register, or a pair's low register)
  int32_t r = 0;  // source register
  int32_t k = 0;  // immediate, displacement, port, offset or address
  int32_t b = 0;  // bit number
};

namespace encoding_table {

using F = Format;
using T = Timing;

// In the order of Form.
inline constexpr Encoding kEncodings[] = {
    {"add Rd,Rr",    0x0C00, F::RegisterPair,     {1, 1, 1, 1, T::Fixed} },
    {"adc Rd,Rr",    0x1C00, F::RegisterPair,     {1, 1, 1, 1, T::Fixed} },
    {"sub Rd,Rr",    0x1800, F::RegisterPair,     {1, 1, 1, 1, T::Fixed} },
    {"subi Rd,K",    0x5000, F::UpperImmediate,   {1, 1, 1, 1, T::Fixed} },
    {"sbc Rd,Rr",    0x0800, F::RegisterPair,     {1, 1, 1, 1, T::Fixed} },
    {"sbci Rd,K",    0x4000, F::UpperImmediate,   {1, 1, 1, 1, T::Fixed} },
    {"and Rd,Rr",    0x2000, F::RegisterPair,     {1, 1, 1, 1, T::Fixed} },
    {"andi Rd,K",    0x7000, F::UpperImmediate,   {1, 1, 1, 1, T::Fixed} },
    {"or Rd,Rr",     0x2800, F::RegisterPair,     {1, 1, 1, 1, T::Fixed} },
    {"ori Rd,K",     0x6000, F::UpperImmediate,   {1, 1, 1, 1, T::Fixed} },
    {"eor Rd,Rr",    0x2400, F::RegisterPair,     {1, 1, 1, 1, T::Fixed} },
    {"cp Rd,Rr",     0x1400, F::RegisterPair,     {1, 1, 1, 1, T::Fixed} },
    {"cpi Rd,K",     0x3000, F::UpperImmediate,   {1, 1, 1, 1, T::Fixed} },
    {"cpc Rd,Rr",    0x0400, F::RegisterPair,     {1, 1, 1, 1, T::Fixed} },
    {"cpse Rd,Rr",   0x1000, F::RegisterPair,     {1, 1, 1, 1, T::Skip}  },
    {"mov Rd,Rr",    0x2C00, F::RegisterPair,     {1, 1, 1, 1, T::Fixed} },
    {"ldi Rd,K",     0xE000, F::UpperImmediate,   {1, 1, 1, 1, T::Fixed} },
    {"com Rd",       0x9400, F::Register,         {1, 1, 1, 1, T::Fixed} },
    {"neg Rd",       0x9401, F::Register,         {1, 1, 1, 1, T::Fixed} },
    {"inc Rd",       0x9403, F::Register,         {1, 1, 1, 1, T::Fixed} },
    {"dec Rd",       0x940A, F::Register,         {1, 1, 1, 1, T::Fixed} },
    {"asr Rd",       0x9405, F::Register,         {1, 1, 1, 1, T::Fixed} },
    {"lsr Rd",       0x9406, F::Register,         {1, 1, 1, 1, T::Fixed} },
    {"ror Rd",       0x9407, F::Register,         {1, 1, 1, 1, T::Fixed} },
    {"swap Rd",      0x9402, F::Register,         {1, 1, 1, 1, T::Fixed} },
    {"adiw Rd,K",    0x9600, F::WordImmediate,    {2, 2, 2, 0, T::Fixed} },
    {"sbiw Rd,K",    0x9700, F::WordImmediate,    {2, 2, 2, 0, T::Fixed} },
    {"mul Rd,Rr",    0x9C00, F::RegisterPair,     {2, 2, 2, 0, T::Fixed} },
    {"muls Rd,Rr",   0x0200, F::UpperRegisters,   {2, 2, 2, 0, T::Fixed} },
    {"mulsu Rd,Rr",  0x0300, F::MiddleRegisters,  {2, 2, 2, 0, T::Fixed} },
    {"fmul Rd,Rr",   0x0308, F::MiddleRegisters,  {2, 2, 2, 0, T::Fixed} },
    {"fmuls Rd,Rr",  0x0380, F::MiddleRegisters,  {2, 2, 2, 0, T::Fixed} },
    {"fmulsu Rd,Rr", 0x0388, F::MiddleRegisters,  {2, 2, 2, 0, T::Fixed} },
    {"ld Rd,X",      0x900C, F::Register,         {2, 1, 2, 1, T::Load}  },
    {"ld Rd,X+",     0x900D, F::Register,         {2, 1, 2, 2, T::Load}  },
    {"ld Rd,-X",     0x900E, F::Register,         {2, 2, 2, 2, T::Load}  },
    {"ld Rd,Y",      0x8008, F::Register,         {2, 1, 2, 1, T::Load}  },
    {"ld Rd,Y+",     0x9009, F::Register,         {2, 1, 2, 2, T::Load}  },
    {"ld Rd,-Y",     0x900A, F::Register,         {2, 2, 2, 2, T::Load}  },
    {"ld Rd,Z",      0x8000, F::Register,         {2, 1, 2, 1, T::Load}  },
    {"ld Rd,Z+",     0x9001, F::Register,         {2, 1, 2, 2, T::Load}  },
    {"ld Rd,-Z",     0x9002, F::Register,         {2, 2, 2, 2, T::Load}  },
    {"ldd Rd,Y+q",   0x8008, F::RegisterDisplace, {2, 2, 2, 0, T::Fixed} },
    {"ldd Rd,Z+q",   0x8000, F::RegisterDisplace, {2, 2, 2, 0, T::Fixed} },
    {"lds Rd,k",     0x9000, F::RegisterAddress,  {2, 2, 3, 0, T::Fixed} },
    {"pop Rd",       0x900F, F::Register,         {2, 2, 2, 3, T::Fixed} },
    {"in Rd,A",      0xB000, F::RegisterPort,     {1, 1, 1, 1, T::Fixed} },
    {"st X,Rr",      0x920C, F::Register,         {2, 1, 1, 1, T::Fixed} },
    {"st X+,Rr",     0x920D, F::Register,         {2, 1, 1, 1, T::Fixed} },
    {"st -X,Rr",     0x920E, F::Register,         {2, 2, 1, 2, T::Fixed} },
    {"st Y,Rr",      0x8208, F::Register,         {2, 1, 1, 1, T::Fixed} },
    {"st Y+,Rr",     0x9209, F::Register,         {2, 1, 1, 1, T::Fixed} },
    {"st -Y,Rr",     0x920A, F::Register,         {2, 2, 1, 2, T::Fixed} },
    {"st Z,Rr",      0x8200, F::Register,         {2, 1, 1, 1, T::Fixed} },
    {"st Z+,Rr",     0x9201, F::Register,         {2, 1, 1, 1, T::Fixed} },
    {"st -Z,Rr",     0x9202, F::Register,         {2, 2, 1, 2, T::Fixed} },
    {"std Y+q,Rr",   0x8208, F::RegisterDisplace, {2, 2, 1, 0, T::Fixed} },
    {"std Z+q,Rr",   0x8200, F::RegisterDisplace, {2, 2, 1, 0, T::Fixed} },
    {"sts k,Rr",     0x9200, F::RegisterAddress,  {2, 2, 2, 0, T::Fixed} },
    {"push Rr",      0x920F, F::Register,         {2, 1, 1, 1, T::Fixed} },
    {"out A,Rr",     0xB800, F::RegisterPort,     {1, 1, 1, 1, T::Fixed} },
    {"movw Rd,Rr",   0x0100, F::WordPairs,        {1, 1, 1, 0, T::Fixed} },
    {"bst Rd,b",     0xFA00, F::RegisterBit,      {1, 1, 1, 1, T::Fixed} },
    {"bld Rd,b",     0xF800, F::RegisterBit,      {1, 1, 1, 1, T::Fixed} },
    {"bclr s",       0x9488, F::StatusBit,        {1, 1, 1, 1, T::Fixed} },
    {"bset s",       0x9408, F::StatusBit,        {1, 1, 1, 1, T::Fixed} },
    {"cbi A,b",      0x9800, F::PortBit,          {2, 1, 1, 1, T::Fixed} },
    {"sbi A,b",      0x9A00, F::PortBit,          {2, 1, 1, 1, T::Fixed} },
    {"sbrc Rr,b",    0xFC00, F::RegisterBit,      {1, 1, 1, 1, T::Skip}  },
    {"sbrs Rr,b",    0xFE00, F::RegisterBit,      {1, 1, 1, 1, T::Skip}  },
    {"sbic A,b",     0x9900, F::PortBit,          {1, 2, 1, 1, T::Skip}  },
    {"sbis A,b",     0x9B00, F::PortBit,          {1, 2, 1, 1, T::Skip}  },
    {"lpm",          0x95C8, F::Fixed,            {3, 3, 3, 0, T::Fixed} },
    {"lpm Rd,Z",     0x9004, F::Register,         {3, 3, 3, 0, T::Fixed} },
    {"lpm Rd,Z+",    0x9005, F::Register,         {3, 3, 3, 0, T::Fixed} },
    {"elpm",         0x95D8, F::Fixed,            {3, 3, 3, 0, T::Fixed} },
    {"elpm Rd,Z",    0x9006, F::Register,         {3, 3, 3, 0, T::Fixed} },
    {"elpm Rd,Z+",   0x9007, F::Register,         {3, 3, 3, 0, T::Fixed} },
    {"brbs s,k",     0xF000, F::StatusBranch,     {1, 1, 1, 1, T::Branch}},
    {"brbc s,k",     0xF400, F::StatusBranch,     {1, 1, 1, 1, T::Branch}},
    {"rjmp k",       0xC000, F::RelativeJump,     {2, 2, 2, 2, T::Fixed} },
    {"rcall k",      0xD000, F::RelativeJump,     {3, 2, 2, 3, T::Call}  },
    {"jmp k",        0x940C, F::AbsoluteJump,     {3, 3, 3, 0, T::Fixed} },
    {"call k",       0x940E, F::AbsoluteJump,     {4, 3, 3, 0, T::Call}  },
    {"ijmp",         0x9409, F::Fixed,            {2, 2, 2, 2, T::Fixed} },
    {"icall",        0x9509, F::Fixed,            {3, 2, 2, 3, T::Call}  },
    {"eijmp",        0x9419, F::Fixed,            {2, 2, 0, 0, T::Fixed} },
    {"eicall",       0x9519, F::Fixed,            {4, 3, 0, 0, T::Fixed} },
    {"ret",          0x9508, F::Fixed,            {4, 4, 4, 6, T::Call}  },
    {"reti",         0x9518, F::Fixed,            {4, 4, 4, 6, T::Call}  },
    {"nop",          0x0000, F::Fixed,            {1, 1, 1, 1, T::Fixed} },
    {"sleep",        0x9588, F::Fixed,            {1, 1, 1, 1, T::Fixed} },
    {"break",        0x9598, F::Fixed,            {1, 1, 1, 1, T::Fixed} },
    {"wdr",          0x95A8, F::Fixed,            {1, 1, 1, 1, T::Fixed} },
    {"spm",          0x95E8, F::Fixed,            {0, 0, 0, 0, T::Varies}},
    {"lds Rd,k",     0xA000, F::ReducedAddress,   {0, 0, 0, 1, T::Fixed} },
    {"sts k,Rr",     0xA800, F::ReducedAddress,   {0, 0, 0, 1, T::Fixed} },
};
static_assert(sizeof kEncodings / sizeof kEncodings[0] == static_cast<size_t>(Form::Count), "one row per form");

// The bits of each field, one inserter per format.
constexpr uint32_t insert(Format format, const Fields& f) {
  const uint32_t d = static_cast<uint32_t>(f.d), r = static_cast<uint32_t>(f.r);
  const uint32_t k = static_cast<uint32_t>(f.k), b = static_cast<uint32_t>(f.b);
  switch (format) {
    case F::Fixed: return 0;
    case F::RegisterPair: return (d << 4) + ((r & 0x10) << 5) + (r & 0xF);
    case F::Register: return d << 4;
    case F::UpperImmediate: return ((k & 0xF0) << 4) + ((d - 16) << 4) + (k & 0xF);
    case F::UpperRegisters:
    case F::MiddleRegisters: return ((d - 16) << 4) + (r - 16);
    case F::WordImmediate: return ((k & 0x30) << 2) + ((d - 24) << 3) + (k & 0xF);
    case F::WordPairs: return ((d << 3) & 0xF0) + (r >> 1);
    case F::RegisterBit: return (d << 4) + b;
    case F::StatusBit: return b << 4;
    case F::PortBit: return (k << 3) + b;
    case F::RegisterPort: return ((k << 5) & 0x600) + (k & 0xF) + (d << 4);
    case F::RegisterDisplace: return ((k << 8) & 0x2000) + ((k << 7) & 0xC00) + (k & 7) + (d << 4);
    case F::StatusBranch: return ((k & 0x7F) << 3) + b;
    case F::RelativeJump: return k & 0xFFF;
    case F::AbsoluteJump: return (((k >> 17) & 0x1F) << 4) + ((k >> 16) & 1);
    case F::RegisterAddress: return d << 4;
    case F::ReducedAddress: return ((k & 0x30) << 5) + ((k & 0x40) << 2) + (k & 0xF) + ((d - 16) << 4);
  }
  return 0;
}

// The fields of a word, one extractor per format: the inverse of insert for
// every word whose fixed bits are the form's. `next` is the word after it,
// the second word of the two-word formats.
constexpr Fields extract(Format format, uint16_t word, uint16_t next) {
  const int32_t w = word;
  const auto low_register = [w] { return (w >> 4) & 0x1F; };
  const auto signed_field = [](int32_t v, int bits) { return v >= (1 << (bits - 1)) ? v - (1 << bits) : v; };
  switch (format) {
    case F::Fixed: return {};
    case F::RegisterPair: return {low_register(), ((w >> 5) & 0x10) | (w & 0xF), 0, 0};
    case F::Register:
    case F::RegisterAddress: return {low_register(), 0, format == F::RegisterAddress ? next : 0, 0};
    case F::UpperImmediate: return {16 + ((w >> 4) & 0xF), 0, ((w >> 4) & 0xF0) | (w & 0xF), 0};
    case F::UpperRegisters: return {16 + ((w >> 4) & 0xF), 16 + (w & 0xF), 0, 0};
    case F::MiddleRegisters: return {16 + ((w >> 4) & 7), 16 + (w & 7), 0, 0};
    case F::WordImmediate: return {24 + ((w >> 3) & 6), 0, ((w >> 2) & 0x30) | (w & 0xF), 0};
    case F::WordPairs: return {((w >> 4) & 0xF) * 2, (w & 0xF) * 2, 0, 0};
    case F::RegisterBit: return {low_register(), 0, 0, w & 7};
    case F::StatusBit: return {0, 0, 0, (w >> 4) & 7};
    case F::PortBit: return {0, 0, (w >> 3) & 0x1F, w & 7};
    case F::RegisterPort: return {low_register(), 0, ((w >> 5) & 0x30) | (w & 0xF), 0};
    case F::RegisterDisplace: return {low_register(), 0, ((w >> 8) & 0x20) | ((w >> 7) & 0x18) | (w & 7), 0};
    case F::StatusBranch: return {0, 0, signed_field((w >> 3) & 0x7F, 7), w & 7};
    case F::RelativeJump: return {0, 0, signed_field(w & 0xFFF, 12), 0};
    case F::AbsoluteJump: return {0, 0, (((w >> 4) & 0x1F) << 17) | ((w & 1) << 16) | next, 0};
    case F::ReducedAddress: {
      const int32_t k = ((w >> 5) & 0x30) | ((w >> 2) & 0x40) | (w & 0xF);
      return {16 + ((w >> 4) & 0xF), 0, k & 0x40 ? k : k | 0x80, 0};
    }
  }
  return {};
}

}  // namespace encoding_table

// The row of a form.
inline const Encoding& encoding(Form form) { return encoding_table::kEncodings[static_cast<size_t>(form)]; }

// The first word of `form` with `fields`. The callers have checked the
// ranges; a field is cut to its width.
inline uint16_t encode(Form form, const Fields& fields) {
  const Encoding& e = encoding(form);
  return static_cast<uint16_t>(e.opcode + encoding_table::insert(e.format, fields));
}
// Whether the form has a second word (the address of JMP, CALL, LDS, STS),
// and the second word itself.
inline bool has_second_word(Form form) {
  const Format f = encoding(form).format;
  return f == Format::AbsoluteJump || f == Format::RegisterAddress;
}
inline uint16_t second_word(const Fields& fields) { return static_cast<uint16_t>(fields.k & 0xFFFF); }

// The fields of `word` (and `next`, the word after it) as `form` would have
// them, where `form` makes exactly that word: its fixed bits and its fields
// encode back to it. False otherwise.
inline bool decode_as(Form form, uint16_t word, uint16_t next, Fields* fields) {
  *fields = encoding_table::extract(encoding(form).format, word, next);
  return encode(form, *fields) == word;
}

}  // namespace vornu
