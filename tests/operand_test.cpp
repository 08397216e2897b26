// The operand decoder: finds, cmps and dec_operand on operand texts as
// get_operand leaves them (lower case, no blanks).
#include <gtest/gtest.h>

#include <string>

#include "driver/driver.h"
#include "encoder/encoder.h"
#include "symbols/symbols.h"

namespace vornu::test {
namespace {

// ---- finds ------------------------------------------------------------------

struct FindsCase {
  const char* text;
  const char* pattern;
  int match;
  const char* rest;  // the text afterwards: cut before the match, unchanged without one
  int first, second; // numbers of the last and the one-before-last "?" (-1: none)
};

const FindsCase finds_cases[] = {
    {"ab", "", 1, "ab", -1, -1},                  // the empty pattern matches at once
    {"r31|r30", "r?|r?", 1, "", 30, 31},
    {"r3|r2", "r?|r?", 1, "", 2, 3},
    {"r11|r10", "r?|r?", 1, "", 10, 11},
    {"r10|r9", "r?|r?", 1, "", 9, 10},
    {"r30|r29", "r?|r?", 1, "", 29, 30},
    {"xr1|r0", "r?|r?", 1, "x", 0, 1},
    {"5(r29|r28)", "(r?|r?)", 1, "5", 28, 29},
    {"(*|r31|r30)", "(*|r?|r?)", 1, "", 30, 31},
    {"(x|r31|r30)", "(*|r?|r?)", 0, "(x|r31|r30)", 0, 0},  // the asterisk is no wildcard
    {"r31", "r?", 1, "", 31, -1},
    {"r05", "r?", 0, "r05", 0, 0},                // 5, then the 0 meets the pattern's r
    {"r32", "r?", 0, "r32", 0, 0},                // 3 then 2 is no register number
    {"r1r0", "r?", 1, "r1", 0, -1},
    {"a13", "?", 1, "a", 13, -1},
    {"a20", "?", 1, "a", 20, -1},
    {"a31", "?", 1, "a", 31, -1},
    {"a32", "?", 1, "a3", 2, -1},
    {"a41", "?", 1, "a4", 1, -1},
    {"0", "?", 1, "", 0, -1},
    {"x", "?", 0, "x", 0, 0},
    {"y", "xy", 0, "y", 0, 0},                    // the text runs out before the pattern
    {"(sp)-", "+(sp)", 0, "(sp)-", 0, 0},
    {"a+(sp)", "+(sp)", 1, "a", -1, -1},
};

TEST(Finds, MatchesAtTheEndAndCutsTheMatchOff) {
  for (const FindsCase& c : finds_cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    std::string buffer = c.text;
    OperandText text(buffer.data(), buffer.size());
    int numbers[2] = {-1, -1};
    EXPECT_EQ(finds(text, c.pattern, numbers), c.match);
    EXPECT_EQ(std::string(text.c_str(), text.size()), c.rest);
    EXPECT_EQ(std::string(text.c_str()), c.rest);  // a NUL ends what is left
    if (c.match) {
      EXPECT_EQ(numbers[0], c.first);
      EXPECT_EQ(numbers[1], c.second);
    }
  }
}

// ---- cmps -------------------------------------------------------------------

TEST(Cmps, EqualOnlyForTheSameBytesAndLength) {
  struct {
    const char* a;
    const char* b;
    int equal;
  } const cases[] = {
      {"", "", 1},           {"r1|r0", "r1|r0", 1}, {"r1|r0", "r1|r0x", 0}, {"r1|r0x", "r1|r0", 0},
      {"", "a", 0},          {"a", "", 0},          {"abc", "abd", 0},      {"R1|R0", "r1|r0", 0},
      {"r1|r0", " r1|r0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.a + "\" \"" + c.b + "\"");
    EXPECT_EQ(cmps(c.a, c.b), c.equal);
  }
}

// ---- dec_operand ------------------------------------------------------------

// An assembler with "@", "@@" and a few symbols; "later" and every name not
// entered here are undefined.
struct Decoder {
  MemoryFiles fs;
  Assembler a{fs};
  explicit Decoder(int pass2) {
    ins_lab(a, "@", 0, 4);
    ins_lab(a, "@@", 0, 4);
    ins_lab(a, "five", 5, 3);
    ins_lab(a, "rx", 77, 3);
    ins_lab(a, "abc", 0x1234, 3);
    a.pass2 = pass2;
  }
};

// A field the decoder must leave alone keeps this.
constexpr int32_t KEEP = -7777;

struct DecodeResult {
  op_desc d;
  std::string rest;  // the text as a reader of the NUL-terminated buffer sees it
  bool stopped = false;
  Diagnostic diag{0, 0};
};

DecodeResult decode(const char* text, int pass2) {
  Decoder dec(pass2);
  DecodeResult r;
  r.d.mode = KEEP;
  r.d.nr = KEEP;
  r.d.wert = KEEP;
  std::string buffer = text;
  OperandText operand(buffer.data(), buffer.size());
  try {
    dec_operand(dec.a, operand, r.d);
  } catch (const Diagnostic& d) {
    r.stopped = true;
    r.diag = d;
  }
  r.rest = buffer.c_str();
  return r;
}

// Every "later" row has its twin among the stops: what pass 1 takes as 0 (an
// immediate as class 1) stops pass 2 at site 94.
struct DecodeCase {
  const char* text;
  int pass;
  int32_t mode, nr, wert;
};

const DecodeCase decode_cases[] = {
    {"", 2, OP_NONE, KEEP, KEEP},
    // Registers: r and 0..31 without leading zero, nothing else.
    {"r0", 2, OP_REG, 0, KEEP},
    {"r9", 2, OP_REG, 9, KEEP},
    {"r10", 2, OP_REG, 10, KEEP},
    {"r19", 2, OP_REG, 19, KEEP},
    {"r20", 2, OP_REG, 20, KEEP},
    {"r29", 2, OP_REG, 29, KEEP},
    {"r31", 2, OP_REG, 31, KEEP},
    {"rx", 2, OP_EXPR, KEEP, 77},   // a symbol of that name
    {"r32", 1, OP_EXPR, KEEP, 0},   // undefined: 0 in pass 1
    {"r05", 1, OP_EXPR, KEEP, 0},
    {"r", 1, OP_EXPR, KEEP, 0},
    // Pairs: nr is the low register; the decoder takes odd ones too.
    {"r25|r24", 2, OP_PAIR, 24, KEEP},
    {"r1|r0", 2, OP_PAIR, 0, KEEP},
    {"r24|r23", 2, OP_PAIR, 23, KEEP},
    {"r11|r10", 2, OP_PAIR, 10, KEEP},
    {"r10|r9", 2, OP_PAIR, 9, KEEP},
    {"r30|r29", 2, OP_PAIR, 29, KEEP},
    // Pointers.
    {"(r31|r30)", 2, OP_IND, 30, KEEP},
    {"(r27|r26)", 2, OP_IND, 26, KEEP},
    {"(r25|r24)", 2, OP_IND, 24, KEEP},
    {"(*|r31|r30)", 2, OP_IND_EXT, 30, KEEP},
    {"(*|r29|r28)", 2, OP_IND_EXT, 28, KEEP},
    {"(r29|r28)+", 2, OP_POSTINC, 28, KEEP},
    {"(*|r31|r30)+", 2, OP_POSTINC_EXT, 30, KEEP},
    {"-(r27|r26)", 2, OP_PREDEC, 26, KEEP},
    {"-(r31|r30)", 2, OP_PREDEC, 30, KEEP},
    {"5(r29|r28)", 2, OP_DISP, 28, 5},
    {"63(r29|r28)", 2, OP_DISP, 28, 63},
    {"0(r31|r30)", 2, OP_DISP, 30, 0},          // a written 0 is still a displacement
    {"five*2(r31|r30)", 2, OP_DISP, 30, 10},
    {"(1+2)(r29|r28)", 2, OP_DISP, 28, 3},
    {"later(r29|r28)", 1, OP_DISP, 28, 0},
    {"later+64(r29|r28)", 1, OP_DISP, 28, 0},   // the range test passes on the pass-1 zero
    {"+(sp)", 2, OP_SP_PREINC, KEEP, KEEP},
    {"(sp)-", 2, OP_SP_POSTDEC, KEEP, KEEP},
    {"(sp)", 1, OP_EXPR, KEEP, 0},              // an expression (sp undefined)
    // Bits.
    {"sr[0]", 2, OP_SR_BIT, KEEP, 0},
    {"sr[7]", 2, OP_SR_BIT, KEEP, 7},
    {"sr[five+2]", 2, OP_SR_BIT, KEEP, 7},
    {"sr[later]", 1, OP_SR_BIT, KEEP, 0},
    {"r5[3]", 2, OP_REG_BIT, 5, 3},
    {"r0[7]", 2, OP_REG_BIT, 0, 7},
    {"r5[later]", 1, OP_REG_BIT, 5, 0},
    {"r17[0]", 2, OP_REG_BIT, 17, 0},
    {"r10[five]", 2, OP_REG_BIT, 10, 5},
    {"r29[1]", 2, OP_REG_BIT, 29, 1},
    {"r31[7]", 2, OP_REG_BIT, 31, 7},
    {"r31[later]", 1, OP_REG_BIT, 31, 0},
    {"r17[later]", 1, OP_REG_BIT, 17, 0},
    {"?31[7]", 2, OP_PORT_BIT, 31, 7},
    {"?0[0]", 2, OP_PORT_BIT, 0, 0},
    {"?five[five-1]", 2, OP_PORT_BIT, 5, 4},
    {"?later[later]", 1, OP_PORT_BIT, 0, 0},
    {"?1[later]", 1, OP_PORT_BIT, 1, 0},
    {"?later+40[7]", 1, OP_PORT_BIT, 0, 7},     // the port range test passes on the zero
    // Ports.
    {"?63", 2, OP_PORT, 63, KEEP},
    {"?0", 2, OP_PORT, 0, KEEP},
    {"?five*4", 2, OP_PORT, 20, KEEP},
    {"?later+100", 1, OP_PORT, 0, KEEP},
    // Immediates: nr is the size class.
    {"#200", 2, OP_IMM, 1, 200},
    {"#255", 2, OP_IMM, 1, 255},
    {"#-1", 2, OP_IMM, 1, -1},
    {"#-128", 2, OP_IMM, 1, -128},
    {"#-129", 2, OP_IMM, 2, -129},
    {"#256", 2, OP_IMM, 2, 256},
    {"#300", 2, OP_IMM, 2, 300},
    {"#65535", 2, OP_IMM, 2, 65535},
    {"#-32768", 2, OP_IMM, 2, -32768},
    {"#65536", 2, OP_IMM, 3, 65536},
    {"#-32769", 2, OP_IMM, 3, -32769},
    {"#70000", 2, OP_IMM, 3, 70000},
    {"#five", 2, OP_IMM, 1, 5},
    {"#later", 1, OP_IMM, 1, 0},
    {"#later*1000", 1, OP_IMM, 1, 0},
    // A final "]" that fits no bracket form is dropped.
    {"abc]", 2, OP_EXPR, KEEP, 0x1234},
    {"#5]", 2, OP_IMM, 1, 5},
    {"five]", 2, OP_EXPR, KEEP, 5},
    // Anything else is an expression.
    {"abc", 2, OP_EXPR, KEEP, 0x1234},
    {"$10", 2, OP_EXPR, KEEP, 16},
    {"-2", 2, OP_EXPR, KEEP, -2},
    {"later", 1, OP_EXPR, KEEP, 0},
};

TEST(DecOperand, EveryModeFillsItsFieldsAndOnlyThose) {
  for (const DecodeCase& c : decode_cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" pass " + std::to_string(c.pass));
    DecodeResult r = decode(c.text, c.pass == 2);
    ASSERT_FALSE(r.stopped) << "site " << r.diag.site;
    EXPECT_EQ(r.d.mode, c.mode);
    EXPECT_EQ(r.d.nr, c.nr);
    EXPECT_EQ(r.d.wert, c.wert);
  }
}

struct StopCase {
  const char* text;
  int pass;
  int site, msg;
};

const StopCase stop_cases[] = {
    // Pairs: high = low + 1, and nothing before the pattern.
    {"r24|r25", 1, 106, 9},
    {"r26|r24", 1, 106, 9},
    {"xr25|r24", 1, 106, 9},
    {"five+r1|r0", 1, 106, 9},
    {"(*|r29|r27)", 1, 107, 9},
    {"x(*|r31|r30)", 1, 107, 9},
    {"(r29|r27)+", 1, 108, 9},
    {"x(r27|r26)+", 1, 108, 9},
    {"(*|r31|r29)+", 1, 109, 9},
    {"5(*|r31|r30)+", 1, 109, 9},
    {"-(r27|r25)", 1, 110, 9},
    {"x-(r27|r26)", 1, 110, 9},
    {"(r29|r27)", 1, 111, 9},
    {"5(r29|r27)", 1, 111, 9},
    {"later(r29|r27)", 2, 111, 9},  // the pair before the expression
    {"64(r29|r28)", 1, 112, 9},
    {"-1(r29|r28)", 1, 112, 9},
    {"five+59(r29|r28)", 1, 112, 9},
    {"64+(r29|r28)", 1, 96, 11},   // an expression error before the range test
    {"later(r29|r28)", 2, 94, 10},
    {"x+(sp)", 1, 113, 9},
    {"x(sp)-", 1, 114, 9},
    // Bits.
    {"sr[8]", 1, 115, 9},
    {"sr[-1]", 1, 115, 9},
    {"sr[later]", 2, 94, 10},
    {"r5[8]", 1, 116, 9},
    {"r0[-1]", 1, 116, 9},
    {"r5[later]", 2, 94, 10},
    {"r17[8]", 1, 117, 9},
    {"r31[255]", 1, 117, 9},
    {"r17[later]", 2, 94, 10},
    {"?5]", 1, 118, 9},
    {"?31]", 1, 118, 9},
    {"?32[0]", 1, 119, 9},
    {"?-1[0]", 1, 119, 9},
    {"?later[0]", 2, 94, 10},
    {"?32[later]", 2, 119, 9},     // the port is tested before the bit is evaluated
    {"?5[8]", 1, 120, 9},
    {"?5[-1]", 1, 120, 9},
    {"?5[later]", 2, 94, 10},
    {"?1[later]", 2, 94, 10},
    // Ports.
    {"?64", 1, 121, 9},
    {"?-1", 1, 121, 9},
    {"?99+", 1, 96, 11},
    {"?later", 2, 94, 10},
    // Immediates and expressions.
    {"#", 1, 96, 11},
    {"]", 1, 96, 11},              // the "]" dropped, nothing left
    {"#later", 2, 94, 10},
    {"later", 2, 94, 10},
    {"r32", 2, 94, 10},
    {"r05", 2, 94, 10},
    {"(sp)", 2, 94, 10},
};

TEST(DecOperand, StopsAtTheSiteOfTheFailingCheck) {
  for (const StopCase& c : stop_cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" pass " + std::to_string(c.pass));
    DecodeResult r = decode(c.text, c.pass == 2);
    ASSERT_TRUE(r.stopped) << "mode " << r.d.mode;
    EXPECT_EQ(r.diag.site, c.site);
    EXPECT_EQ(r.diag.msg, c.msg);
  }
}

TEST(DecOperand, AMatchShortensTheText) {
  struct {
    const char* text;
    const char* rest;
  } const cases[] = {
      {"5(r29|r28)", "5"},       {"five*2(r31|r30)", "five*2"}, {"r25|r24", ""},
      {"(r31|r30)", ""},         {"(*|r31|r30)+", ""},          {"-(r27|r26)", ""},
      {"+(sp)", ""},             {"(sp)-", ""},                 {"sr[7]", "sr[7"},
      {"r17[3]", "r17[3"},       {"?5[3]", "?5"},               {"#5]", "#5"},
      {"abc]", "abc"},           {"r5", "r5"},                  {"abc", "abc"},
      {"?12", "?12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DecodeResult r = decode(c.text, 1);
    ASSERT_FALSE(r.stopped);
    EXPECT_EQ(r.rest, c.rest);
  }
}

}  // namespace
}  // namespace vornu::test
