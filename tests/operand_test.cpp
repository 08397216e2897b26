// The operand decoder: match_suffix, same_text and decode_operand on operand texts as
// read_operand leaves them (lower case, no blanks).
#include "avr/operand.h"

#include <gtest/gtest.h>

#include <string>

#include "asm/assembly.h"
#include "driver/driver.h"
#include "symbols/expression.h"
#include "symbols/symbol_table.h"
#include "unit_source.h"

namespace vornu::test {
namespace {

// ---- match_suffix -----------------------------------------------------------

struct FindsCase {
  // The operand text before the call. It is a literal, so the test copies it into a writable
  // buffer before match_suffix cuts it.
  const char* text;
  // A "?" stands for a number from 0 to 31 without a leading zero. Other characters stand for
  // themselves, brackets, "|" and "*" included.
  const char* pattern;
  int match;
  const char* rest;   // the text afterwards: cut before the match, unchanged without one
  // Compared only when `match` is 1, so the zeros in the failing rows make no claim about what a
  // failed call leaves in the array.
  int first, second;  // numbers of the last and the one-before-last "?" (-1: none)
};

// The comparison goes from the last character towards the first, so numbers turn up right to left:
// "r31|r30" against "r?|r?" puts 30 in numbers[0] and then 31 in numbers[1]. A "?" takes two
// digits only when they make 10 to 31. In "a32" it therefore takes the 2 alone and leaves "a3". In
// "r32" it also takes the 2, but then the 3 meets the pattern's "r" and the match fails, which
// must leave the whole text as it was.
const FindsCase finds_cases[] = {
    {"ab",          "",          1, "ab",          -1, -1}, // the empty pattern matches at once
    {"r31|r30",     "r?|r?",     1, "",            30, 31},
    {"r3|r2",       "r?|r?",     1, "",            2,  3 },
    {"r11|r10",     "r?|r?",     1, "",            10, 11},
    {"r10|r9",      "r?|r?",     1, "",            9,  10},
    {"r30|r29",     "r?|r?",     1, "",            29, 30},
    {"xr1|r0",      "r?|r?",     1, "x",           0,  1 },
    {"5(r29|r28)",  "(r?|r?)",   1, "5",           28, 29},
    {"(*|r31|r30)", "(*|r?|r?)", 1, "",            30, 31},
    {"(x|r31|r30)", "(*|r?|r?)", 0, "(x|r31|r30)", 0,  0 }, // the asterisk is no wildcard
    {"r31",         "r?",        1, "",            31, -1},
    {"r05",         "r?",        0, "r05",         0,  0 }, // 5, then the 0 meets the pattern's r
    {"r32",         "r?",        0, "r32",         0,  0 }, // 3 then 2 is no register number
    {"r1r0",        "r?",        1, "r1",          0,  -1},
    {"a13",         "?",         1, "a",           13, -1},
    {"a20",         "?",         1, "a",           20, -1},
    {"a31",         "?",         1, "a",           31, -1},
    {"a32",         "?",         1, "a3",          2,  -1},
    {"a41",         "?",         1, "a4",          1,  -1},
    {"0",           "?",         1, "",            0,  -1},
    {"x",           "?",         0, "x",           0,  0 },
    {"y",           "xy",        0, "y",           0,  0 }, // the text runs out before the pattern
    {"(sp)-",       "+(sp)",     0, "(sp)-",       0,  0 },
    {"a+(sp)",      "+(sp)",     1, "a",           -1, -1},
};

TEST(Finds, MatchesAtTheEndAndCutsTheMatchOff) {
  for (const FindsCase& c : finds_cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    // A fresh copy for each row, because the match writes a NUL into it. The copy has to outlive
    // `text`, which is built on its storage.
    std::string buffer = c.text;
    OperandText text(buffer.data(), buffer.size());
    // The -1 shows which entries the call wrote. A pattern with a single "?" must leave numbers[1]
    // alone, so "r31" against "r?" ends as 31, -1, and a pattern without "?" leaves both at -1.
    int numbers[2] = {-1, -1};
    EXPECT_EQ(match_suffix(text, c.pattern, numbers), c.match);
    // Built from pointer and length, so this checks the size that the text object reports; the
    // next line checks the terminator in the buffer. A cut that updates only one of the two fails
    // here.
    EXPECT_EQ(std::string(text.c_str(), text.size()), c.rest);
    EXPECT_EQ(std::string(text.c_str()), c.rest);  // a NUL ends what is left
    if (c.match) {
      EXPECT_EQ(numbers[0], c.first);
      EXPECT_EQ(numbers[1], c.second);
    }
  }
}

// ---- same_text --------------------------------------------------------------

TEST(Cmps, EqualOnlyForTheSameBytesAndLength) {
  // The prefix pairs stand in both orders, "r1|r0" with "r1|r0x" and the reverse, because a
  // comparison that stops at the end of one side could pass in one order and fail in the other.
  // Case and a leading blank count as differences; the texts are compared as raw bytes.
  struct {
    const char* a;
    const char* b;
    int equal;
  } const cases[] = {
      {"",       "",       1},
      {"r1|r0",  "r1|r0",  1},
      {"r1|r0",  "r1|r0x", 0},
      {"r1|r0x", "r1|r0",  0},
      {"",       "a",      0},
      {"a",      "",       0},
      {"abc",    "abd",    0},
      {"R1|R0",  "r1|r0",  0},
      {"r1|r0",  " r1|r0", 0},
  };
  for (const auto& c : cases) {
    // The quotes make an empty text or a leading blank visible in the failure message.
    SCOPED_TRACE(std::string("\"") + c.a + "\" \"" + c.b + "\"");
    EXPECT_EQ(same_text(c.a, c.b), c.equal);
  }
}

// ---- decode_operand ------------------------------------------------------------

// An assembler with "@", "@@" and a few symbols; "later" and every name not
// entered here are undefined.
struct Decoder : MemorySource {
  // `pass2` is a flag, not a pass number: nonzero means the second pass, in which an undefined
  // name stops the decoder instead of counting as 0.
  explicit Decoder(int pass2) : MemorySource("", pass2) {
    with_counters();
    a.symbols.define("five", 5, SymbolKind::Global);
    // Starts like a register but has no number after the "r", so the decoder has to fall through
    // to the symbol table. The "rx" row expects the address 77.
    a.symbols.define("rx", 77, SymbolKind::Global);
    a.symbols.define("abc", 0x1234, SymbolKind::Global);
  }
};

// A field the decoder must leave alone keeps this.
constexpr int32_t KEEP = -7777;
// No row of the tables expects this kind, so a decode that returns without setting the kind fails
// the comparison.
constexpr OperandKind kKeepKind = static_cast<OperandKind>(255);

// Everything a test needs from one decode, held by value, because the assembler and the text
// buffer are gone once decode() returns.
struct DecodeResult {
  Operand d;
  std::string rest;  // the text as a reader of the NUL-terminated buffer sees it
  bool stopped = false;
  // Meaningful only when `stopped` is set; otherwise it keeps the zeros given here.
  Diagnostic diag{0, 0};
};

// Runs one operand through decode_operand in an assembler of its own, so that no row depends on
// symbols or state left by another. A stop comes back as data instead of an exception, which lets
// the tables check both outcomes with the same call.
DecodeResult decode(const char* text, int pass2) {
  Decoder dec(pass2);
  DecodeResult r;
  // The three fields are filled before the call, because only then can a test tell a field that
  // was left alone from one that was set to 0. "r0" must give number 0 with value still KEEP,
  // while "sr[0]" must give value 0 with number still KEEP.
  r.d.kind = kKeepKind;
  r.d.number = KEEP;
  r.d.value = KEEP;
  // The decoder shortens the operand in this buffer, so it works on a copy and the row's literal
  // stays intact.
  std::string buffer = text;
  OperandText operand(buffer.data(), buffer.size());
  // Only a Diagnostic counts as a stop. Another exception type leaves decode() and fails the test.
  // Fields written before the stop stay in r.d.
  try {
    decode_operand(dec.a.symbols, operand, r.d);
  } catch (const Diagnostic& d) {
    r.stopped = true;
    r.diag = d;
  }
  // Read after the try block, so it is filled on a stop too. c_str() ends at the first NUL that
  // the decoder wrote although the string keeps its full size, so "sr[7]" reads back as "sr[7".
  r.rest = buffer.c_str();
  return r;
}

// Every "later" row has its twin among the stops: what pass 1 takes as 0 (an
// immediate as class 1) stops pass 2 at site 94.
struct DecodeCase {
  const char* text;
  // 1 or 2. The tests turn it into the flag with `pass == 2`.
  int pass;
  OperandKind kind;
  // KEEP in a column says that this kind must not write the field.
  int32_t number, value;  // for an immediate, `number` is the size class of its value
};

// The immediate rows sit on the borders of the size classes: -128 to 255 is class 1, -32768 to
// 65535 is class 2, and anything beyond is class 3. The class follows the value after wrapping to
// 32 bits, so 4294967295 becomes -1 and falls in class 1, and $100000100 becomes 256 and falls in
// class 2. The "later" rows need pass 1, where the undefined name counts as 0 and the range tests
// see that 0.
const DecodeCase decode_cases[] = {
    {"",                  2, OperandKind::None,                  KEEP, KEEP  },
 // Registers: r and 0..31 without leading zero, nothing else.
    {"r0",                2, OperandKind::Register,              0,    KEEP  },
    {"r9",                2, OperandKind::Register,              9,    KEEP  },
    {"r10",               2, OperandKind::Register,              10,   KEEP  },
    {"r19",               2, OperandKind::Register,              19,   KEEP  },
    {"r20",               2, OperandKind::Register,              20,   KEEP  },
    {"r29",               2, OperandKind::Register,              29,   KEEP  },
    {"r31",               2, OperandKind::Register,              31,   KEEP  },
    {"rx",                2, OperandKind::Address,               KEEP, 77    }, // a symbol of that name
    {"r32",               1, OperandKind::Address,               KEEP, 0     }, // undefined: 0 in pass 1
    {"r05",               1, OperandKind::Address,               KEEP, 0     },
    {"r",                 1, OperandKind::Address,               KEEP, 0     },
 // Pairs: the number is the low register; the decoder takes odd ones too.
    {"r25|r24",           2, OperandKind::Pair,                  24,   KEEP  },
    {"r1|r0",             2, OperandKind::Pair,                  0,    KEEP  },
    {"r24|r23",           2, OperandKind::Pair,                  23,   KEEP  },
    {"r11|r10",           2, OperandKind::Pair,                  10,   KEEP  },
    {"r10|r9",            2, OperandKind::Pair,                  9,    KEEP  },
    {"r30|r29",           2, OperandKind::Pair,                  29,   KEEP  },
 // Pointers.
    {"(r31|r30)",         2, OperandKind::Pointer,               30,   KEEP  },
    {"(r27|r26)",         2, OperandKind::Pointer,               26,   KEEP  },
    {"(r25|r24)",         2, OperandKind::Pointer,               24,   KEEP  },
    {"(*|r31|r30)",       2, OperandKind::ExtendedPointer,       30,   KEEP  },
    {"(*|r29|r28)",       2, OperandKind::ExtendedPointer,       28,   KEEP  },
    {"(r29|r28)+",        2, OperandKind::PostIncrement,         28,   KEEP  },
    {"(*|r31|r30)+",      2, OperandKind::ExtendedPostIncrement, 30,   KEEP  },
    {"-(r27|r26)",        2, OperandKind::PreDecrement,          26,   KEEP  },
    {"-(r31|r30)",        2, OperandKind::PreDecrement,          30,   KEEP  },
    {"5(r29|r28)",        2, OperandKind::Displacement,          28,   5     },
    {"63(r29|r28)",       2, OperandKind::Displacement,          28,   63    },
    {"0(r31|r30)",        2, OperandKind::Displacement,          30,   0     }, // a written 0 is still a displacement
    {"five*2(r31|r30)",   2, OperandKind::Displacement,          30,   10    },
    {"(1+2)(r29|r28)",    2, OperandKind::Displacement,          28,   3     },
    {"later(r29|r28)",    1, OperandKind::Displacement,          28,   0     },
    {"later+64(r29|r28)", 1, OperandKind::Displacement,          28,   0     }, // the range test passes on the pass-1 zero
    {"+(sp)",             2, OperandKind::Pop,                   KEEP, KEEP  },
    {"(sp)-",             2, OperandKind::Push,                  KEEP, KEEP  },
    {"(sp)",              1, OperandKind::Address,               KEEP, 0     }, // an expression (sp undefined)
  // Bits.
    {"sr[0]",             2, OperandKind::StatusBit,             KEEP, 0     },
    {"sr[7]",             2, OperandKind::StatusBit,             KEEP, 7     },
    {"sr[five+2]",        2, OperandKind::StatusBit,             KEEP, 7     },
    {"sr[later]",         1, OperandKind::StatusBit,             KEEP, 0     },
    {"r5[3]",             2, OperandKind::RegisterBit,           5,    3     },
    {"r0[7]",             2, OperandKind::RegisterBit,           0,    7     },
    {"r5[later]",         1, OperandKind::RegisterBit,           5,    0     },
    {"r17[0]",            2, OperandKind::RegisterBit,           17,   0     },
    {"r10[five]",         2, OperandKind::RegisterBit,           10,   5     },
    {"r29[1]",            2, OperandKind::RegisterBit,           29,   1     },
    {"r31[7]",            2, OperandKind::RegisterBit,           31,   7     },
    {"r31[later]",        1, OperandKind::RegisterBit,           31,   0     },
    {"r17[later]",        1, OperandKind::RegisterBit,           17,   0     },
    {"?31[7]",            2, OperandKind::PortBit,               31,   7     },
    {"?0[0]",             2, OperandKind::PortBit,               0,    0     },
    {"?five[five-1]",     2, OperandKind::PortBit,               5,    4     },
    {"?later[later]",     1, OperandKind::PortBit,               0,    0     },
    {"?1[later]",         1, OperandKind::PortBit,               1,    0     },
    {"?later+40[7]",      1, OperandKind::PortBit,               0,    7     }, // the port range test passes on the zero
  // Ports.
    {"?63",               2, OperandKind::Port,                  63,   KEEP  },
    {"?0",                2, OperandKind::Port,                  0,    KEEP  },
    {"?five*4",           2, OperandKind::Port,                  20,   KEEP  },
    {"?later+100",        1, OperandKind::Port,                  0,    KEEP  },
 // Immediates: the size class of the value.
    {"#200",              2, OperandKind::Immediate,             1,    200   },
    {"#255",              2, OperandKind::Immediate,             1,    255   },
    {"#-1",               2, OperandKind::Immediate,             1,    -1    },
    {"#-128",             2, OperandKind::Immediate,             1,    -128  },
    {"#-129",             2, OperandKind::Immediate,             2,    -129  },
    {"#256",              2, OperandKind::Immediate,             2,    256   },
    {"#300",              2, OperandKind::Immediate,             2,    300   },
    {"#65535",            2, OperandKind::Immediate,             2,    65535 },
    {"#-32768",           2, OperandKind::Immediate,             2,    -32768},
    {"#65536",            2, OperandKind::Immediate,             3,    65536 },
    {"#-32769",           2, OperandKind::Immediate,             3,    -32769},
    {"#70000",            2, OperandKind::Immediate,             3,    70000 },
    {"#five",             2, OperandKind::Immediate,             1,    5     },
    {"#later",            1, OperandKind::Immediate,             1,    0     },
    {"#later*1000",       1, OperandKind::Immediate,             1,    0     },
 // A lone number, read as every expression reads it: wrapping modulo 2^32.
    {"#$ff",              2, OperandKind::Immediate,             1,    255   },
    {"#$",                2, OperandKind::Immediate,             1,    0     },
    {"#4294967295",       2, OperandKind::Immediate,             1,    -1    },
    {"#4294967296",       2, OperandKind::Immediate,             1,    0     },
    {"#$100000100",       2, OperandKind::Immediate,             2,    256   },
    {"0123",              2, OperandKind::Address,               KEEP, 123   },
    {"$ffff",             2, OperandKind::Address,               KEEP, 65535 },
 // A final "]" that fits no bracket form is dropped.
    {"abc]",              2, OperandKind::Address,               KEEP, 0x1234},
    {"#5]",               2, OperandKind::Immediate,             1,    5     },
    {"five]",             2, OperandKind::Address,               KEEP, 5     },
 // Anything else is an expression.
    {"abc",               2, OperandKind::Address,               KEEP, 0x1234},
    {"$10",               2, OperandKind::Address,               KEEP, 16    },
    {"-2",                2, OperandKind::Address,               KEEP, -2    },
    {"later",             1, OperandKind::Address,               KEEP, 0     },
};

TEST(DecodeOperand, EveryKindFillsItsFieldsAndOnlyThose) {
  for (const DecodeCase& c : decode_cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" pass " + std::to_string(c.pass));
    DecodeResult r = decode(c.text, c.pass == 2);
    // An ASSERT leaves the whole test, so the rows after the first unexpected stop are not run.
    // Going on would compare fields that the stop may have left half filled.
    ASSERT_FALSE(r.stopped) << "site " << r.diag.site;
    EXPECT_TRUE(r.d.kind == c.kind) << static_cast<int>(r.d.kind);
    // An immediate reports its class in a field of its own, so the table's `number` column is
    // compared with size_class here, and the real `number` must still hold KEEP.
    if (c.kind == OperandKind::Immediate) {
      EXPECT_EQ(r.d.size_class, c.number);
      EXPECT_EQ(r.d.number, KEEP);
    } else {
      EXPECT_EQ(r.d.number, c.number);
    }
    // Compared for every kind: registers, pairs, pointers and plain ports expect KEEP here, which
    // catches a decoder that stores a stray 0.
    EXPECT_EQ(r.d.value, c.value);
  }
}

struct StopCase {
  const char* text;
  int pass;
  // Sites 106 to 121 all carry message 9, so the message alone cannot tell which check fired; the
  // site can. Message 10 goes with the undefined names at site 94.
  int site, msg;
};

// The rows also fix the order of the checks. "later(r29|r27)" stops at the bad pair (111) before
// the undefined name is looked up, and "?32[later]" stops at the port range (119) and not at 94.
// The borders are met from outside: 64 for a displacement or port, 32 for a port with a bit, 8 for
// a bit, and -1 for each. Every pass 2 row contains an undefined name; the pass 1 rows show checks
// that do not wait for the second pass.
const StopCase stop_cases[] = {
  // Pairs: high = low + 1, and nothing before the pattern.
    {"r24|r25",          1, 106, 9 },
    {"r26|r24",          1, 106, 9 },
    {"xr25|r24",         1, 106, 9 },
    {"five+r1|r0",       1, 106, 9 },
    {"(*|r29|r27)",      1, 107, 9 },
    {"x(*|r31|r30)",     1, 107, 9 },
    {"(r29|r27)+",       1, 108, 9 },
    {"x(r27|r26)+",      1, 108, 9 },
    {"(*|r31|r29)+",     1, 109, 9 },
    {"5(*|r31|r30)+",    1, 109, 9 },
    {"-(r27|r25)",       1, 110, 9 },
    {"x-(r27|r26)",      1, 110, 9 },
    {"(r29|r27)",        1, 111, 9 },
    {"5(r29|r27)",       1, 111, 9 },
    {"later(r29|r27)",   2, 111, 9 }, // the pair before the expression
    {"64(r29|r28)",      1, 112, 9 },
    {"-1(r29|r28)",      1, 112, 9 },
    {"five+59(r29|r28)", 1, 112, 9 },
    {"64+(r29|r28)",     1, 96,  11}, // an expression error before the range test
    {"later(r29|r28)",   2, 94,  10},
    {"x+(sp)",           1, 113, 9 },
    {"x(sp)-",           1, 114, 9 },
 // Bits.
    {"sr[8]",            1, 115, 9 },
    {"sr[-1]",           1, 115, 9 },
    {"sr[later]",        2, 94,  10},
    {"r5[8]",            1, 116, 9 },
    {"r0[-1]",           1, 116, 9 },
    {"r5[later]",        2, 94,  10},
    {"r17[8]",           1, 117, 9 },
    {"r31[255]",         1, 117, 9 },
    {"r17[later]",       2, 94,  10},
    {"?5]",              1, 118, 9 },
    {"?31]",             1, 118, 9 },
    {"?32[0]",           1, 119, 9 },
    {"?-1[0]",           1, 119, 9 },
    {"?later[0]",        2, 94,  10},
    {"?32[later]",       2, 119, 9 }, // the port is tested before the bit is evaluated
    {"?5[8]",            1, 120, 9 },
    {"?5[-1]",           1, 120, 9 },
    {"?5[later]",        2, 94,  10},
    {"?1[later]",        2, 94,  10},
 // Ports.
    {"?64",              1, 121, 9 },
    {"?-1",              1, 121, 9 },
    {"?99+",             1, 96,  11},
    {"?later",           2, 94,  10},
 // Immediates and expressions.
    {"#",                1, 96,  11},
    {"]",                1, 96,  11}, // the "]" dropped, nothing left
    {"#later",           2, 94,  10},
    {"#$fg",             1, 100, 14}, // a number with more after it is no lone number
    {"#1a",              1, 100, 14},
    {"$12(",             1, 100, 14},
    {"later",            2, 94,  10},
    {"r32",              2, 94,  10},
    {"r05",              2, 94,  10},
    {"(sp)",             2, 94,  10},
};

TEST(DecodeOperand, StopsAtTheSiteOfTheFailingCheck) {
  for (const StopCase& c : stop_cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" pass " + std::to_string(c.pass));
    DecodeResult r = decode(c.text, c.pass == 2);
    // A text that decodes when it should stop ends the test here, and the message names the kind
    // it was taken for.
    ASSERT_TRUE(r.stopped) << "kind " << static_cast<int>(r.d.kind);
    EXPECT_EQ(r.diag.site, c.site);
    EXPECT_EQ(r.diag.msg, c.msg);
  }
}

// Operand forms with a bracketed pair lose the matched tail, so the part in front is left for the
// expression: "five*2(r31|r30)" keeps "five*2". A closing "]" goes in every row that has one, but
// only the port form is also cut at its "[", leaving "?5" of "?5[3]". Texts that match no pattern
// stay whole.
TEST(DecodeOperand, AMatchShortensTheText) {
  struct {
    const char* text;
    const char* rest;
  } const cases[] = {
      {"5(r29|r28)",      "5"     },
      {"five*2(r31|r30)", "five*2"},
      {"r25|r24",         ""      },
      {"(r31|r30)",       ""      },
      {"(*|r31|r30)+",    ""      },
      {"-(r27|r26)",      ""      },
      {"+(sp)",           ""      },
      {"(sp)-",           ""      },
      {"sr[7]",           "sr[7"  },
      {"r17[3]",          "r17[3" },
      {"?5[3]",           "?5"    },
      {"#5]",             "#5"    },
      {"abc]",            "abc"   },
      {"r5",              "r5"    },
      {"abc",             "abc"   },
      {"?12",             "?12"   },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The 1 is the pass2 flag, so these rows run as the second pass. That works because the names
    // they evaluate, five and abc, are defined.
    DecodeResult r = decode(c.text, 1);
    ASSERT_FALSE(r.stopped);
    EXPECT_EQ(r.rest, c.rest);
  }
}

// A stop inside an expression of the operand places its token in the whole
// operand's text, not in the part of it that is the expression.
TEST(DecodeOperand, AStopInsideGivesTheTokensPlaceInTheOperand) {
  // Positions count from 0 at the first character of the operand, prefix included. In "#1+*2" the
  // stray "*" is at 3, although it is at 2 in the expression after the "#". In "r20[later]" the
  // name starts at 4 and is 5 long. A site of -1 marks a row that must decode without a stop.
  const struct {
    const char* text;
    int site;
    int at;
    int length;
  } cases[] = {
      {"#1+*2",        97, 3, 1},  {"?3[1=2]",      98, 4, 1},  {"r16[2)3)]", 102, 5, 1},
      {"sr[(1]",      103, 3, 1},  {"4(r29|r28)",   -1, -1, 0}, {"(2(r29|r28)", 103, 0, 1},
      {"#later",       94, 1, 5},  {"?1[later]",    94, 3, 5},  {"2+later",    94, 2, 5},
      {"r20[later]",   94, 4, 5},  {"?(later)",     94, 2, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Needs the second pass, since the "later" rows would count the name as 0 in the first and not
    // stop.
    const DecodeResult r = decode(c.text, 2);
    // An EXPECT and not an ASSERT, so one wrong row does not hide the rows after it. The next line
    // then skips the position checks where there is no diagnostic to look at.
    EXPECT_EQ(r.stopped, c.site >= 0);
    if (!r.stopped) continue;
    EXPECT_EQ(r.diag.site, c.site);
    EXPECT_EQ(r.diag.token_at, c.at);
    EXPECT_EQ(r.diag.token_length, c.length);
  }
}

}  // namespace
}  // namespace vornu::test
