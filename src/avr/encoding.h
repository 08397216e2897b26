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

struct Encoding {
  const char* mnemonic;  // as avr-as writes it, with its operand forms
  uint16_t opcode;       // the word with every field 0
  Format format;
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

// In the order of Form.
inline constexpr Encoding kEncodings[] = {
    {"add Rd,Rr",    0x0C00, F::RegisterPair    },
    {"adc Rd,Rr",    0x1C00, F::RegisterPair    },
    {"sub Rd,Rr",    0x1800, F::RegisterPair    },
    {"subi Rd,K",    0x5000, F::UpperImmediate  },
    {"sbc Rd,Rr",    0x0800, F::RegisterPair    },
    {"sbci Rd,K",    0x4000, F::UpperImmediate  },
    {"and Rd,Rr",    0x2000, F::RegisterPair    },
    {"andi Rd,K",    0x7000, F::UpperImmediate  },
    {"or Rd,Rr",     0x2800, F::RegisterPair    },
    {"ori Rd,K",     0x6000, F::UpperImmediate  },
    {"eor Rd,Rr",    0x2400, F::RegisterPair    },
    {"cp Rd,Rr",     0x1400, F::RegisterPair    },
    {"cpi Rd,K",     0x3000, F::UpperImmediate  },
    {"cpc Rd,Rr",    0x0400, F::RegisterPair    },
    {"cpse Rd,Rr",   0x1000, F::RegisterPair    },
    {"mov Rd,Rr",    0x2C00, F::RegisterPair    },
    {"ldi Rd,K",     0xE000, F::UpperImmediate  },
    {"com Rd",       0x9400, F::Register        },
    {"neg Rd",       0x9401, F::Register        },
    {"inc Rd",       0x9403, F::Register        },
    {"dec Rd",       0x940A, F::Register        },
    {"asr Rd",       0x9405, F::Register        },
    {"lsr Rd",       0x9406, F::Register        },
    {"ror Rd",       0x9407, F::Register        },
    {"swap Rd",      0x9402, F::Register        },
    {"adiw Rd,K",    0x9600, F::WordImmediate   },
    {"sbiw Rd,K",    0x9700, F::WordImmediate   },
    {"mul Rd,Rr",    0x9C00, F::RegisterPair    },
    {"muls Rd,Rr",   0x0200, F::UpperRegisters  },
    {"mulsu Rd,Rr",  0x0300, F::MiddleRegisters },
    {"fmul Rd,Rr",   0x0308, F::MiddleRegisters },
    {"fmuls Rd,Rr",  0x0380, F::MiddleRegisters },
    {"fmulsu Rd,Rr", 0x0388, F::MiddleRegisters },
    {"ld Rd,X",      0x900C, F::Register        },
    {"ld Rd,X+",     0x900D, F::Register        },
    {"ld Rd,-X",     0x900E, F::Register        },
    {"ld Rd,Y",      0x8008, F::Register        },
    {"ld Rd,Y+",     0x9009, F::Register        },
    {"ld Rd,-Y",     0x900A, F::Register        },
    {"ld Rd,Z",      0x8000, F::Register        },
    {"ld Rd,Z+",     0x9001, F::Register        },
    {"ld Rd,-Z",     0x9002, F::Register        },
    {"ldd Rd,Y+q",   0x8008, F::RegisterDisplace},
    {"ldd Rd,Z+q",   0x8000, F::RegisterDisplace},
    {"lds Rd,k",     0x9000, F::RegisterAddress },
    {"pop Rd",       0x900F, F::Register        },
    {"in Rd,A",      0xB000, F::RegisterPort    },
    {"st X,Rr",      0x920C, F::Register        },
    {"st X+,Rr",     0x920D, F::Register        },
    {"st -X,Rr",     0x920E, F::Register        },
    {"st Y,Rr",      0x8208, F::Register        },
    {"st Y+,Rr",     0x9209, F::Register        },
    {"st -Y,Rr",     0x920A, F::Register        },
    {"st Z,Rr",      0x8200, F::Register        },
    {"st Z+,Rr",     0x9201, F::Register        },
    {"st -Z,Rr",     0x9202, F::Register        },
    {"std Y+q,Rr",   0x8208, F::RegisterDisplace},
    {"std Z+q,Rr",   0x8200, F::RegisterDisplace},
    {"sts k,Rr",     0x9200, F::RegisterAddress },
    {"push Rr",      0x920F, F::Register        },
    {"out A,Rr",     0xB800, F::RegisterPort    },
    {"movw Rd,Rr",   0x0100, F::WordPairs       },
    {"bst Rd,b",     0xFA00, F::RegisterBit     },
    {"bld Rd,b",     0xF800, F::RegisterBit     },
    {"bclr s",       0x9488, F::StatusBit       },
    {"bset s",       0x9408, F::StatusBit       },
    {"cbi A,b",      0x9800, F::PortBit         },
    {"sbi A,b",      0x9A00, F::PortBit         },
    {"sbrc Rr,b",    0xFC00, F::RegisterBit     },
    {"sbrs Rr,b",    0xFE00, F::RegisterBit     },
    {"sbic A,b",     0x9900, F::PortBit         },
    {"sbis A,b",     0x9B00, F::PortBit         },
    {"lpm",          0x95C8, F::Fixed           },
    {"lpm Rd,Z",     0x9004, F::Register        },
    {"lpm Rd,Z+",    0x9005, F::Register        },
    {"elpm",         0x95D8, F::Fixed           },
    {"elpm Rd,Z",    0x9006, F::Register        },
    {"elpm Rd,Z+",   0x9007, F::Register        },
    {"brbs s,k",     0xF000, F::StatusBranch    },
    {"brbc s,k",     0xF400, F::StatusBranch    },
    {"rjmp k",       0xC000, F::RelativeJump    },
    {"rcall k",      0xD000, F::RelativeJump    },
    {"jmp k",        0x940C, F::AbsoluteJump    },
    {"call k",       0x940E, F::AbsoluteJump    },
    {"ijmp",         0x9409, F::Fixed           },
    {"icall",        0x9509, F::Fixed           },
    {"eijmp",        0x9419, F::Fixed           },
    {"eicall",       0x9519, F::Fixed           },
    {"ret",          0x9508, F::Fixed           },
    {"reti",         0x9518, F::Fixed           },
    {"nop",          0x0000, F::Fixed           },
    {"sleep",        0x9588, F::Fixed           },
    {"break",        0x9598, F::Fixed           },
    {"wdr",          0x95A8, F::Fixed           },
    {"spm",          0x95E8, F::Fixed           },
    {"lds Rd,k",     0xA000, F::ReducedAddress  },
    {"sts k,Rr",     0xA800, F::ReducedAddress  },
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

}  // namespace vornu
