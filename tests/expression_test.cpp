// Expressions: terms, operators, precedence, size classes and every way an
// expression can fail.
#include <gtest/gtest.h>

#include <climits>

#include "unit_source.h"

namespace vornu::test {
namespace {

// An assembler with a few symbols: a = 5, big = 100000 (global), und with an
// undefined value (stored 77), the location counter at 0x20 and the image
// counter at 0x10.
struct Symbols : MemorySource {
  Symbols() {
    with_counters();
    a.symbols.define("@", 0x20, SymbolKind::Variable);
    a.symbols.define("@@", 0x10, SymbolKind::Variable);
    a.symbols.define("a", 5, SymbolKind::Block);
    a.symbols.define("big", 100000, SymbolKind::Global);
    // The stored 77 must never come out of an evaluation: evaluate_expression leaves the caller's
    // value alone and evaluate_value gives 0. Only read_term hands it over, together with the
    // result 0.
    a.symbols.define("und", 77, SymbolKind::Block, false);
  }
};

// Builds inputs at the nesting limit. A count of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct Value {
  std::string text;
  // The size class that evaluate_expression returns, taken from the signed result: 1 for
  // -128..255, 2 for the rest of -32768..65535, 3 for anything wider. Class 0, an undefined name,
  // has its own test, because there the value is not written.
  int cls;
  int32_t value;
};

void expect_values(const std::vector<Value>& cases) {
  for (const Value& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh symbol table for each case, so that no case can depend on what an earlier one left
    // behind.
    Symbols s;
    int32_t v = 0;
    // The class is compared inside the callback because a stop abandons the evaluation before
    // there is a class to compare. The site check below then reports the stop, -1 meaning that
    // there was none.
    Diagnostic d = stop_of([&] { EXPECT_EQ(evaluate_expression(s.a.symbols, c.text.c_str(), &v), c.cls); });
    EXPECT_EQ(d.site, -1) << "stopped with site " << d.site;
    EXPECT_EQ(v, c.value);
  }
}

// Most cases would give another value under a different grouping. "6&2==2" compares first and
// leaves 6&1 = 0, where the other order would give 1; "1+2<<3" adds first, 3<<3 = 24. The last
// case mixes levels with a = 5: -7*3 is -21, 1<<4 is 16, and -21|16 is -5.
TEST(GetW, PrecedenceAndAssociativity) {
  // clang-format off
  expect_values({
      {"2+3*4", 1, 14},      {"(2+3)*4", 1, 20},   {"10-4-3", 1, 3},    {"2*3\\4", 1, 2},
      {"100/10/5", 1, 2},    {"64>>2>>1", 1, 8},   {"2-3-4", 1, -5},    {"1+2<<3", 1, 24},
      {"1<<2+1", 1, 8},      {"0==1<2", 1, 0},     {"1<2==1", 1, 1},    {"5>3==1", 1, 1},
      {"6&2==2", 1, 0},      {"1|2^3&6", 1, 1},    {"3|4&&0", 1, 0},    {"1||0&&0", 1, 1},
      // ">=" has the highest code of its level: it reduces before "<" and ">" too.
      {"1>=1<1", 1, 0},      {"3>=2>1", 1, 0},
      {"-(a+2)*3|1<<4", 1, -5},
  });
  // clang-format on
}

// A prefix operator binds tighter than any binary one: "!1+1" is (!1)+1 = 1, not !(2) = 0, and
// "-a<<2" is (-5)<<2 = -20. Prefix operators also stack, and each one waiting for its term counts
// as pending, so twenty minus signs are the most that pass; being even in number, they leave 1.
TEST(GetW, PrefixOperators) {
  // clang-format off
  expect_values({
      {"-2*3", 1, -6}, {"-a<<2", 1, -20}, {"--5", 1, 5},  {"-(2+3)", 1, -5}, {"!!7", 1, 1},
      {"~-1", 1, 0},   {"-~0", 1, 1},     {"!1+1", 1, 1}, {"~0*2", 1, -2},   {"-a*-a", 1, 25},
      {repeat("-", 20) + "1", 1, 1},
  });
  // clang-format on
}

// Division truncates toward zero and the remainder takes the sign of the dividend: -7/2 is -3 and
// -7\2 is -1. Comparisons are signed, so $ffffffff counts as -1 and is below 0. Comparisons and
// logical operators yield exactly 0 or 1, whatever nonzero operands they get.
TEST(GetW, Operators) {
  // clang-format off
  expect_values({
      {"7/2", 1, 3},       {"-7/2", 1, -3},      {"-7\\2", 1, -1},      {"7\\-2", 1, 1},
      {"12&10", 1, 8},     {"12^10", 1, 6},      {"12|10", 1, 14},      {"1<2", 1, 1},
      {"2<1", 1, 0},       {"-1<0", 1, 1},       {"$ffffffff<0", 1, 1}, {"2>1", 1, 1},
      {"2<=2", 1, 1},      {"3<=2", 1, 0},       {"2>=3", 1, 0},        {"2>=2", 1, 1},
      {"3==3", 1, 1},      {"3!=3", 1, 0},       {"3!=4", 1, 1},        {"!0", 1, 1},
      {"!5", 1, 0},        {"~0", 1, -1},        {"3&&0", 1, 0},        {"0||7", 1, 1},
      {"2&&3", 1, 1},      {"0||0", 1, 0},       {"-1&&-1", 1, 1},
      // Shift counts are taken modulo 32; ">>" fills with the sign.
      {"1<<33", 1, 2},     {"1<<32", 1, 1},      {"256>>33", 1, 128},   {"-1>>1", 1, -1},
      {"-8>>1", 1, -4},    {"-1>>33", 1, -1},    {"1<<31", 3, INT32_MIN}, {"1<<-1", 3, INT32_MIN},
      {"$80000000>>31", 1, -1},
  });
  // clang-format on
}

// The cases sit on both sides of each class boundary. The class follows the wrapped signed value
// and not the way it was written: 4294967295 becomes -1 and so has class 1. A bare "$" or "%"
// reads as 0. INT32_MIN divided by -1 overflows in C++, so the wrapped quotient and the remainder
// 0 are results the evaluator has to produce deliberately.
TEST(GetW, NumbersAndSizeClasses) {
  // clang-format off
  expect_values({
      {"$ff", 1, 255},        {"$100", 2, 256},     {"%101", 1, 5},      {"$", 1, 0},
      {"%", 1, 0},            {"$1f", 1, 31},       {"%11111111", 1, 255}, {"007", 1, 7},
      {"-1", 1, -1},          {"-128", 1, -128},    {"255", 1, 255},     {"-129", 2, -129},
      {"256", 2, 256},        {"65535", 2, 65535},  {"-32768", 2, -32768}, {"65536", 3, 65536},
      {"-32769", 3, -32769},
      // Arithmetic wraps modulo 2^32, the reading of numbers too.
      {"2147483647+1", 3, INT32_MIN}, {"$80000000-1", 3, INT32_MAX}, {"4294967295", 1, -1},
      {"65536*65536", 1, 0},  {"$ffffffff", 1, -1}, {"$100000000", 1, 0},
      {"-2147483648/-1", 3, INT32_MIN}, {"-2147483648\\-1", 1, 0},
      {"5/-1", 1, -5},        {"5\\-1", 1, 0},      {"-5/-1", 1, 5},
  });
  // clang-format on
}

// Each character adds its code to the value so far times 256. As codes are signed, a high byte
// borrows from the one before it: 'a\xff' is 0x6100 - 1 = 0x60ff, and four \xff bytes give
// 0xfefefeff. Up to four characters fit, the closing quote may be left out at the end of the text,
// and the other kind of quote is an ordinary character inside.
TEST(GetW, CharacterConstants) {
  // clang-format off
  expect_values({
      {"'a'", 1, 97},          {"''", 1, 0},              {"'ab'", 2, 0x6162},
      {"'abcd'", 3, 0x61626364}, {"'A'", 1, 65},          {"\"b\"", 1, 98},
      {"'abc", 3, 0x616263},   {"'a", 1, 97},             {"'", 1, 0},
      {"'ab,c'", 3, 0x61622c63}, {"\"'\"", 1, 39},        {"'\"'", 1, 34},
      {"'a'+1", 1, 98},        {"'a'|$80", 1, 225},
      // Codes 128..255 are signed bytes.
      {"'\x80'", 1, -128},     {"'\xff'", 1, -1},         {"'a\xff'", 2, 0x60ff},
      {"'\xff\xff'", 2, -257}, {"'\xff\xff\xff\xff'", 3, static_cast<int32_t>(0xfefefeffu)},
  });
  // clang-format on
}

// The class comes from the value of the result, not from the kind of symbol: a*big is 5*100000 =
// 500000 and needs class 3.
TEST(GetW, Symbols) {
  // clang-format off
  expect_values({
      {"a", 1, 5}, {"a+1", 1, 6}, {"@+2", 1, 0x22}, {"@@", 1, 0x10}, {"big", 3, 100000}, {"a*big", 3, 500000},
  });
  // clang-format on
}

// Several of these texts would stop if they were read further: "und/0" divides by zero, "und+"
// lacks a term and "(und" lacks its bracket. "a.b" is one name, dot included, so the defined a
// does not help it.
TEST(GetW, UndefinedSymbolEndsTheEvaluation) {
  // Class 0 at once: the rest of the text is neither evaluated nor checked,
  // and the caller's value stays as it was.
  for (const char* text : {"und", "und+", "1+und", "(und", "-und", "und)", "und/0", "nosuch", "a.b", "2*(3+nosuch"}) {
    SCOPED_TRACE(text);
    Symbols s;
    // An arbitrary nonzero start value, so that an evaluator writing 0 or the stored 77 would be
    // noticed.
    int32_t v = 4321;
    EXPECT_EQ(evaluate_expression(s.a.symbols, text, &v), 0);
    EXPECT_EQ(v, 4321);
  }
}

// The first three cases have 21 things pending, one above the limit; in the third, ten times "1+("
// leaves twenty waiting and the inner "+" is one more. After that, 96 is a term missing at the end
// of the text and 97 something else standing where a term belongs. A ")" too many is followed by
// the search for another term, which is why "1)" ends with 96 and "1)+2" with 97.
TEST(GetW, Failures) {
  const struct {
    std::string text;
    // Sites 98 to 103 and 122 share message 14, so only the site tells these failures apart.
    int site;
    int msg;
  } cases[] = {
      {repeat("(",                21) + "1" + repeat(")",    21),95, 26},
      {repeat("-",                       21) + "1",                                                95,26},
      {repeat("1+(",                       10) + "1+1" + repeat(")",10),95, 26},
      {"",96,   11},
      {"1+",                         96,                                                 11},
      {"1)",                         96,                                               11},
      {"-",                         96,                                               11},
      {"(",                         96,                                                11},
      {"a*",                         96,                                                11 },
      {"!",                         96,                                               11},
      {"+1",                         97,                                                12},
      {"1)+2",                         97,                                               12},
      {"#",                         97,                                             12},
      {"1+*2",                         97,                                                12},
      {"*",                         97,                                             12},
      {"1+)",                         97,                                                12},
      {"1=1",                         98,                                              14},
      {"1=",                         98,                                              14},
      {"a=2",                         98,                                               14},
      {"1!1",                         99,                                              14},
      {"1!",                         99,                                              14},
      {"0x10",                         100,                                               14},
      {"1#",                         100,                                             14},
      {"1(2)",                         100,                                               14},
      {"$fg",                         100,                                             14},
      {"%12",                         100,                                              14},
      {"1a",                         100,                                              14},
      {"'a'b",                         100,                                               14},
      {"1)2)",                         102,                                             14},
      {"1)(2))",                         102,                                             14},
      {"(1",                         103,                                           14},
      {"1)2",                         103,                                               14},
      {"((1)",                         103,                                              14},
      {"(1+2",                         103,                                             14},
      {"'abcde'",                         104,                                             22},
      {"'abcde",                         104,                                          22},
 // Division and remainder by zero have no value.
      {"1/0",                         122,                                           14},
      {"1\\0",                         122,                                              14},
      {"0/0",                         122,                                             14},
      {"1/(2-2)",                         122,                                              14},
      {"5\\(a-5)",                         122,                                          14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Symbols s;
    int32_t v = 0;
    Diagnostic d = stop_of([&] { evaluate_expression(s.a.symbols, c.text.c_str(), &v); });
    EXPECT_EQ(d.site, c.site);
    EXPECT_EQ(d.msg, c.msg);
  }
}

// A stop at a token says where the token stands: its offset in the text
// and its length. An operator's stop is at the operator; a ')' without its
// '(' at the first one left over, however many follow; a '(' without its ')'
// at the last one left open.
TEST(GetW, AStopAtATokenGivesItsPlace) {
  // Offsets count from 0. In "(1)+2)-(3))" the brackets at 0 and 2 pair up, so the ")" at 5 is the
  // first left over, although another follows at 10. In "2*(3+(4)" the bracket at 5 is closed,
  // which leaves the one at 2.
  const struct {
    const char* text;
    int site;
    int at;
    int length;
  } cases[] = {
      {"+1", 97, 0, 1},      {"1+*2", 97, 2, 1},     {"1)+2", 97, 2, 1},    {"1=1", 98, 1, 1},
      {"1!1", 99, 1, 1},     {"0x10", 100, 1, 1},    {"'a'b", 100, 3, 1},   {"2*3#", 100, 3, 1},
      {"1)2)", 102, 1, 1},   {"1)(2))", 102, 1, 1},  {"(1)+2)-(3))", 102, 5, 1},
      {"(1", 103, 0, 1},     {"((1)", 103, 0, 1},    {"(1+(2", 103, 3, 1},  {"2*(3+(4)", 103, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Symbols s;
    int32_t v = 0;
    const Diagnostic d = stop_of([&] { evaluate_expression(s.a.symbols, c.text, &v); });
    EXPECT_EQ(d.site, c.site);
    EXPECT_EQ(d.token_at, c.at);
    EXPECT_EQ(d.token_length, c.length);
  }
  // Part of an operand: the places count from the operand's first byte.
  Symbols s;
  // Evaluation starts behind the "#", but the last argument names the start of the operand, so the
  // "*" is reported at 4 and not at 3, its offset in the text evaluated.
  const char operand[] = "#(1+*2)";
  int32_t v = 0;
  const Diagnostic d = stop_of([&] { evaluate_expression(s.a.symbols, operand + 1, &v, nullptr, operand); });
  EXPECT_EQ(d.token_at, 4);
  std::string missing;
  int at = -1;
  const char later[] = "?3[1+nosuch]";
  // An undefined name is no stop here, so its spelling and place come back through the two
  // optional outputs. The place again counts from the operand's start: the name begins at offset 5
  // of "?3[1+nosuch]". The "]" is never reached.
  EXPECT_EQ(evaluate_expression(s.a.symbols, later + 3, &v, &missing, later, &at), 0);
  EXPECT_EQ(missing, "nosuch");
  EXPECT_EQ(at, 5);
}

// The accepting side of the limit whose other side, 21, stops with site 95. Ten levels of "1+("
// hold ten operators and ten brackets, and the sum is 10 + 1 = 11.
TEST(GetW, TwentyPendingAreAccepted) {
  // clang-format off
  expect_values({
      {repeat("(", 20) + "1" + repeat(")", 20), 1, 1},
      {repeat("1+(", 10) + "1" + repeat(")", 10), 1, 11},
  });
  // clang-format on
}

// The result only says whether the term has a value; it is no size class, as big gives 1 here and
// 3 from evaluate_expression. The pointer moves just past the term and leaves the rest unjudged,
// so "123abc" consumes 3. For an undefined name it stays where it was.
TEST(GetZahl, ReadsOneTerm) {
  const struct {
    const char* text;
    int result;
    int32_t value;
    int consumed;
  } cases[] = {
      {"$1f+2",  1, 31,     3},
      {"%101)",  1, 5,      4},
      {"'ab'*2", 1, 0x6162, 4},
      {"'ab",    1, 0x6162, 3},
      {"a+1",    1, 5,      1},
      {"123abc", 1, 123,    3},
      {"big)",   1, 100000, 3},
      {"und+1",  0, 77,     0},
      {"a.b",    0, 0,      0},
      {"none",   0, 0,      0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Symbols s;
    const char* p = c.text;
    // No case expects -9, so each one shows that read_term writes the value, even when its result
    // is 0.
    int32_t v = -9;
    EXPECT_EQ(read_term(s.a.symbols, &p, &v), c.result);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(p - c.text, c.consumed);
  }
}

// Pass 1 has to go on past names defined further down, so an undefined one makes the whole
// expression 0 with class 1. In pass 2 nothing more can define it, and the same text stops with
// site 94.
TEST(GetWert, UndefinedIsZeroInPass1AndStopsInPass2) {
  for (const char* text : {"und+", "1+und", "nosuch"}) {
    SCOPED_TRACE(text);
    Symbols p1;
    int32_t v = 4321;
    EXPECT_EQ(evaluate_value(p1.a.symbols, text, &v), 1);
    // Unlike evaluate_expression, which would leave the 4321, evaluate_value overwrites the
    // caller's value with 0.
    EXPECT_EQ(v, 0);
    Symbols p2;
    p2.a.set_second_pass(1);
    Diagnostic d = stop_of([&] { evaluate_value(p2.a.symbols, text, &v); });
    EXPECT_EQ(d.site, 94);
    EXPECT_EQ(d.msg, 10);
  }
  Symbols s;
  s.a.set_second_pass(1);
  int32_t v = 0;
  EXPECT_EQ(evaluate_value(s.a.symbols, "big", &v), 3);
  EXPECT_EQ(v, 100000);
}

TEST(GetWert, TheUndefinedNameOfPass2HasItsPlace) {
  Symbols s;
  s.a.set_second_pass(1);
  int32_t v = 0;
  // The name starts at offset 6 counted from the "#", though evaluation begins one byte later. It
  // is also six characters long, so the place and the length checked below agree by chance.
  const char operand[] = "#2*(a+nosuch)";
  const Diagnostic d = stop_of([&] { evaluate_value(s.a.symbols, operand + 1, &v, operand); });
  EXPECT_EQ(d.site, 94);
  EXPECT_EQ(d.name, "nosuch");
  EXPECT_EQ(d.token_at, 6);
  EXPECT_EQ(d.token_length, 6);
}

// The same rules seen through whole programs. A long is stored low word first: the wrapped
// quotient 0x80000000 appears as 0x0000, 0x8000, and 1<<33 = 2 as 0x0002, 0x0000.
TEST(Expressions, InStatements) {
  // clang-format off
  expect_runs({
      {"values of a data word", "dc.w 2+3*4, 'ab', -1, ' b', 'A'\n", 0, 0, 2, {14, 0x6162, 0xffff, 0x2062, 65}},
      {"wrapping quotient", "dc.l -2147483648/-1, 1<<33\n", 0, 0, 2, {0x0000, 0x8000, 0x0002, 0x0000}},
      {"division by zero", "dc.w 1/0\n", 122, 14, 1, {}},
      {"division by a zero known in pass 2", "dc.w 1/x\nx = 0\n", 122, 14, 1, {}},
      {"undefined in pass 2", "nop\ndc.w und\n", 94, 10, 2, {}},
      {"too many brackets", "dc.w " + repeat("(", 21) + "1" + repeat(")", 21) + "\n", 95, 26, 1, {}},
      {"twenty brackets", "dc.w " + repeat("(", 20) + "1" + repeat(")", 20) + "\n", 0, 0, 2, {1}},
  });
  // clang-format on
  EXPECT_FALSE(reached_pass2(assemble_source("dc.w 1/0\n")));
  // In pass 1 x is still undefined, which ends the evaluation before any division, so the zero
  // divisor shows only in pass 2. The literal 1/0 above already stops the first pass.
  EXPECT_TRUE(reached_pass2(assemble_source("dc.w 1/x\nx = 0\n")));
}

}  // namespace
}  // namespace vornu::test
