// The GNU AVR assembler as an oracle: the same program written in VORNU's
// language and in the standard AVR syntax must give the same code image.
// VORNU assembles in memory; the standard rendering goes through
// avr-as -mmcu=avr6, avr-ld -Ttext 0 and avr-objcopy -O binary. Without the
// GNU tools (package binutils-avr) the tests say so and are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace vornu::test {
namespace {

namespace fs = std::filesystem;

// tests/oracle, beside the fixtures directory.
fs::path oracle_dir() { return fs::path(VORNU_FIXTURES).parent_path() / "oracle"; }

// Empty when every GNU tool is there, else the name of the first one missing.
std::string missing_gnu_tool() {
  // avr-objdump is only used to explain a difference, but it is asked for up front, so that a
  // failing comparison can show its disassembly.
  for (const char* tool : {"avr-as", "avr-ld", "avr-objcopy", "avr-objdump"})
    if (!have_tool(tool)) return tool;
  return "";
}

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave only the helper and the test would go on. The do/while makes it one statement that takes a
// semicolon. It belongs at the start of a test body, before any tool is run.
#define SKIP_WITHOUT_GNU_TOOLS()                                                                      \
  do {                                                                                                \
    std::string missing = missing_gnu_tool();                                                         \
    if (!missing.empty())                                                                             \
      GTEST_SKIP() << missing << " not found (package binutils-avr): image not compared with avr-as"; \
  } while (0)

// For the shell that std::system starts: the quotes keep a path with blanks as one argument. The
// path itself must not contain a single quote.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Runs one tool with its output into `log`; true when it ends with status 0.
bool run(const std::string& command, const fs::path& log) {
  // The order of the redirections matters: standard output goes to the log first, then standard
  // error follows it there. Each run overwrites the log, so it holds the output of the last tool
  // only.
  return std::system((command + " >" + quoted(log) + " 2>&1").c_str()) == 0;
}

// The code image avr-as and avr-ld make of `source` (standard syntax).
::testing::AssertionResult gnu_image(const TempDir& dir, const std::string& source, std::string* image) {
  // An empty path means that the directory could not be made. Reporting it here keeps the file
  // names below from being built on nothing.
  if (dir.path().empty()) return ::testing::AssertionFailure() << "no temporary directory";
  const fs::path d = dir.path(), log = d / "tools.log";
  write_file(d / "prog.s", source);
  // Each step reads the file that the one before it wrote: prog.s, prog.o, prog.elf, prog.bin. The
  // avr6 setting admits instructions that smaller cores lack, such as eijmp, eicall and elpm. With
  // -Ttext 0 the code starts at address 0, so an address in the program is also an offset in the
  // image. The binary output carries no headers, which is what makes a byte-for-byte comparison
  // possible.
  const std::string steps[] = {
      "avr-as -mmcu=avr6 -o " + quoted(d / "prog.o") + " " + quoted(d / "prog.s"),
      "avr-ld -mavr6 -Ttext 0 -o " + quoted(d / "prog.elf") + " " + quoted(d / "prog.o"),
      "avr-objcopy -O binary " + quoted(d / "prog.elf") + " " + quoted(d / "prog.bin"),
  };
  // Stops at the first failing step, while the log still holds that step's messages. `image` is
  // left untouched on this path.
  for (const std::string& step : steps)
    if (!run(step, log)) return ::testing::AssertionFailure() << step << " failed:\n" << read_file(log);
  *image = read_file(d / "prog.bin");
  return ::testing::AssertionSuccess();
}

// avr-objdump's lines around byte `offset` of `image`.
std::string disassembly_near(const TempDir& dir, const std::string& name, const std::string& image, size_t offset) {
  // `name` keeps the files of the two images apart, since both are disassembled in the same
  // directory.
  const fs::path d = dir.path(), bin = d / (name + ".bin"), out = d / (name + ".dis");
  write_file(bin, image);
  // A raw image says nothing about its format or machine, so both are given, and -D disassembles
  // it without asking for a code section. A failure only yields a note, because this text is
  // already part of a failure message.
  if (!run("avr-objdump -D -b binary -m avr " + quoted(bin), out)) return "  (avr-objdump failed)\n";
  std::vector<std::pair<size_t, std::string>> lines;  // address, line
  std::istringstream in(read_file(out));
  for (std::string line; std::getline(in, line);) {
    // Instruction lines have a colon and a tab after the address; the heading lines of the output
    // do not and are skipped.
    size_t colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    char* end = nullptr;
    // The address is hexadecimal with blanks in front, which strtoul passes over. The line counts
    // only if the number ends exactly at the colon, so "  1a:" followed by a tab is taken as 26,
    // while a line with other text before the colon is dropped.
    unsigned long address = std::strtoul(line.c_str(), &end, 16);
    if (end == line.c_str() + colon) lines.emplace_back(address, line);
  }
  // Ends on the last line that starts at or before `offset`, relying on ascending addresses. With
  // lines at 0, 2, 4 and 8, offset 6 selects the line at 4, the two-word instruction that contains
  // it.
  size_t at = 0;
  while (at + 1 < lines.size() && lines[at + 1].first <= offset) ++at;
  std::string text;
  // Shows up to two lines on each side and marks the one in question with ">". The test on `at`
  // keeps the unsigned subtraction from wrapping near the start. Without any lines the loop does
  // not run and the text stays empty.
  for (size_t i = at >= 2 ? at - 2 : 0; i < lines.size() && i <= at + 2; ++i)
    text += (i == at ? "> " : "  ") + lines[i].second + "\n";
  return text;
}

std::string word_at(const std::string& image, size_t offset) {
  // Handles an offset at or near the end, as happens when one image is shorter. In an image of 5
  // bytes, offset 4 gives "(one byte)" and offset 6 gives "(end of image)".
  if (offset + 1 >= image.size()) return offset < image.size() ? "(one byte)" : "(end of image)";
  // AVR words are stored low byte first, so the bytes 0c 94 print as 940c. The casts to uint8_t
  // stop a byte of 0x80 or more from being sign-extended and spoiling the upper half.
  char hex[8];
  std::snprintf(
      hex, sizeof hex, "%04x",
      static_cast<unsigned>(static_cast<uint8_t>(image[offset]) | static_cast<uint8_t>(image[offset + 1]) << 8));
  return hex;
}

// Byte-for-byte comparison; on a difference the first differing word of both
// images, both disassemblies there, and `where` describing that address.
::testing::AssertionResult same_image(const TempDir& dir, const std::string& vornu, const std::string& gnu,
                                      const std::function<std::string(size_t)>& where) {
  // Equal images end here, so `where` and the disassembler run only for a difference.
  if (vornu == gnu) return ::testing::AssertionSuccess();
  // When one image is the beginning of the other, the loop stops at the shorter length, and
  // word_at then reports the end of that image.
  size_t first = 0;
  while (first < vornu.size() && first < gnu.size() && vornu[first] == gnu[first]) ++first;
  // Rounds down to an even offset, since instructions are made of two-byte words: a difference in
  // byte 7 is reported for the word at 6.
  size_t word = first & ~size_t{1};
  char head[160];
  std::snprintf(head, sizeof head,
                "images differ first at byte 0x%04zx (VORNU %zu bytes, avr-as %zu bytes)\n"
                "word at 0x%04zx: VORNU %s, avr-as %s\n",
                first, vornu.size(), gnu.size(), word, word_at(vornu, word).c_str(), word_at(gnu, word).c_str());
  return ::testing::AssertionFailure() << head << where(word) << "VORNU:\n"
                                       << disassembly_near(dir, "vornu", vornu, word) << "avr-as:\n"
                                       << disassembly_near(dir, "gnu", gnu, word);
}

::testing::AssertionResult assembles(const Result& r) {
  // All three are asked for: a zero status, no diagnostic site, and an image. Otherwise the
  // console text is handed on as the reason.
  if (r.status == 0 && r.diag.site == 0 && r.has_image) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "VORNU stopped: " << r.console;
}

// ---------------------------------------------------------------------------
// One program with every mnemonic and operand form, written by hand twice.

TEST(GnuOracle, AllFormsGiveTheImageOfAvrAs) {
  SKIP_WITHOUT_GNU_TOOLS();
  const std::string mac = read_file(oracle_dir() / "all_forms.mac");
  const std::string standard = read_file(oracle_dir() / "all_forms.s");
  // Two empty sources could give two equal images and let the test pass without having compared
  // anything.
  ASSERT_FALSE(mac.empty());
  ASSERT_FALSE(standard.empty());

  // Assembled before any GNU tool is started, so an error in VORNU's source shows up as its own
  // message and not as a difference between images.
  Result r = assemble_source(mac);
  ASSERT_TRUE(assembles(r));
  TempDir dir("vornu-oracle-");
  std::string gnu;
  ASSERT_TRUE(gnu_image(dir, standard, &gnu));
  // The listing line that produced the differing word, found by its image counter.
  auto where = [&r](size_t offset) {
    // Eight hexadecimal digits, a colon and a blank make the 10 characters compared below; offset
    // 0x1a becomes "0000001a: ". A listing line has to begin with exactly this. If none does, for
    // instance because the offset lies inside an instruction, the note stays empty.
    char counter[16];
    std::snprintf(counter, sizeof counter, "%08zx: ", offset);
    std::istringstream listing(r.listing);
    for (std::string line; std::getline(listing, line);)
      if (line.compare(0, 10, counter) == 0) return "listing: " + line + "\n";
    return std::string();
  };
  EXPECT_TRUE(same_image(dir, r.image, gnu, where));
}

// ---------------------------------------------------------------------------
// Random programs. Each row below describes one instruction form once, with
// its rendering in VORNU's language and in the standard syntax; {0}, {1} and
// {2} stand for the operand fields of the row.

enum Field {
  REG,      // r0..r31
  UPPER,    // r16..r31
  MID,      // r16..r23
  NONZERO,  // r1..r31 (r0 takes the implied form of the program-memory loads)
  // Spans the signed and the unsigned reading of a byte, so negative operands are met as well as
  // those above 127.
  BYTE,     // -128..255
  K6,       // 0..63
  // The drawn value is the low register, 24 to 30 in steps of two; the high one is added when the
  // operand is written out.
  WPAIR,    // r25|r24, r27|r26, r29|r28, r31|r30
  PAIR,     // any pair with an even low register
  DISP,     // 0..63
  PORT,     // 0..63
  BITPORT,  // 0..31
  BIT,      // 0..7
  ADDR,     // data address 0..0xffff
  // Stays a byte address in both renderings. It has to be even because the encoded address counts
  // words.
  CODE,     // even code address below 0x800000
  // Not drawn with the other fields: which labels are in reach is known only after every statement
  // has its address.
  NEAR,     // a label within -64..63 words of the next instruction
  LABEL,    // a label within -2048..2047 words, the whole program
};

// The two texts must describe the same instruction, because the tests compare nothing but the
// resulting images. VORNU puts the source first and the standard syntax the destination, hence the
// swapped holes in many rows: "add.b {0},{1}" goes with "add {1}, {0}".
struct Form {
  const char* vornu;
  const char* standard;
  // Entry i says what may fill hole {i}, so the order follows the hole numbers and not the place
  // in either text. At most three entries fit, the size of Statement's value array.
  std::vector<Field> fields;
  // The length in 16-bit words. Label addresses are added up from it, so a wrong count would shift
  // the labels that follow and could send a branch out of reach.
  int words;
};

// The table is built once, on the first call, and not changed afterwards. Statements keep pointers
// to its rows, so it must stay in place for as long as they are used.
const std::vector<Form>& forms() {
  // Several VORNU forms may share one standard instruction. Rotating a byte by 4 gives the same
  // result in both directions, so rol.b #4 and ror.b #4 both go with swap, and the suffixes .w and
  // .l on rts make no difference to ret. A new row is picked up by the random test without further
  // changes.
  static const std::vector<Form> table = {
  // arithmetic and logic
      {"add.b {0},{1}",             "add {1}, {0}",    {REG, REG},     1},
      {"addc.b {0},{1}",            "adc {1}, {0}",    {REG, REG},     1},
      {"sub.b {0},{1}",             "sub {1}, {0}",    {REG, REG},     1},
      {"subc.b {0},{1}",            "sbc {1}, {0}",    {REG, REG},     1},
      {"and.b {0},{1}",             "and {1}, {0}",    {REG, REG},     1},
      {"or.b {0},{1}",              "or {1}, {0}",     {REG, REG},     1},
      {"eor.b {0},{1}",             "eor {1}, {0}",    {REG, REG},     1},
      {"cmp.b {0},{1}",             "cp {1}, {0}",     {REG, REG},     1},
      {"cmpc.b {0},{1}",            "cpc {1}, {0}",    {REG, REG},     1},
      {"sub.b #{0},{1}",            "subi {1}, {0}",   {BYTE, UPPER},  1},
      {"subc.b #{0},{1}",           "sbci {1}, {0}",   {BYTE, UPPER},  1},
      {"and.b #{0},{1}",            "andi {1}, {0}",   {BYTE, UPPER},  1},
      {"or.b #{0},{1}",             "ori {1}, {0}",    {BYTE, UPPER},  1},
      {"cmp.b #{0},{1}",            "cpi {1}, {0}",    {BYTE, UPPER},  1},
 // one register, shifts, rotations, word immediates
      {"not.b {0}",                 "com {0}",         {REG},          1},
      {"neg.b {0}",                 "neg {0}",         {REG},          1},
      {"inc.b {0}",                 "inc {0}",         {REG},          1},
      {"dec.b {0}",                 "dec {0}",         {REG},          1},
      {"asr.b #1,{0}",              "asr {0}",         {REG},          1},
      {"lsr.b #1,{0}",              "lsr {0}",         {REG},          1},
      {"rocr.b #1,{0}",             "ror {0}",         {REG},          1},
      {"rol.b #4,{0}",              "swap {0}",        {REG},          1},
      {"ror.b #4,{0}",              "swap {0}",        {REG},          1},
      {"addq.w #{0},{1}",           "adiw {1}, {0}",   {K6, WPAIR},    1},
      {"subq.w #{0},{1}",           "sbiw {1}, {0}",   {K6, WPAIR},    1},
 // multiplies
      {"mulu.b {0},{1},r1|r0",      "mul {1}, {0}",    {REG, REG},     1},
      {"muls.b {0},{1},r1|r0",      "muls {1}, {0}",   {UPPER, UPPER}, 1},
      {"mulsu.b {0},{1},r1|r0",     "mulsu {1}, {0}",  {MID, MID},     1},
      {"fmulu.b {0},{1},r1|r0",     "fmul {1}, {0}",   {MID, MID},     1},
      {"fmuls.b {0},{1},r1|r0",     "fmuls {1}, {0}",  {MID, MID},     1},
      {"fmulsu.b {0},{1},r1|r0",    "fmulsu {1}, {0}", {MID, MID},     1},
 // byte moves: copy, immediate, loads
      {"move.b {0},{1}",            "mov {1}, {0}",    {REG, REG},     1},
      {"move.b #{0},{1}",           "ldi {1}, {0}",    {BYTE, UPPER},  1},
      {"move.b (r27|r26),{0}",      "ld {0}, X",       {REG},          1},
      {"move.b (r27|r26)+,{0}",     "ld {0}, X+",      {REG},          1},
      {"move.b -(r27|r26),{0}",     "ld {0}, -X",      {REG},          1},
      {"move.b (r29|r28)+,{0}",     "ld {0}, Y+",      {REG},          1},
      {"move.b -(r29|r28),{0}",     "ld {0}, -Y",      {REG},          1},
      {"move.b (r31|r30)+,{0}",     "ld {0}, Z+",      {REG},          1},
      {"move.b -(r31|r30),{0}",     "ld {0}, -Z",      {REG},          1},
      {"move.b +(sp),{0}",          "pop {0}",         {REG},          1},
      {"move.b ?{0},{1}",           "in {1}, {0}",     {PORT, REG},    1},
      {"move.b {0},{1}",            "lds {1}, {0}",    {ADDR, REG},    2},
      {"move.b (r29|r28),{0}",      "ld {0}, Y",       {REG},          1},
      {"move.b {0}(r29|r28),{1}",   "ldd {1}, Y+{0}",  {DISP, REG},    1},
      {"move.b (r31|r30),{0}",      "ld {0}, Z",       {REG},          1},
      {"move.b {0}(r31|r30),{1}",   "ldd {1}, Z+{0}",  {DISP, REG},    1},
 // stores
      {"move.b {0},(r27|r26)",      "st X, {0}",       {REG},          1},
      {"move.b {0},-(r27|r26)",     "st -X, {0}",      {REG},          1},
      {"move.b {0},-(r29|r28)",     "st -Y, {0}",      {REG},          1},
      {"move.b {0},-(r31|r30)",     "st -Z, {0}",      {REG},          1},
      {"move.b {0},(r27|r26)+",     "st X+, {0}",      {REG},          1},
      {"move.b {0},(r29|r28)+",     "st Y+, {0}",      {REG},          1},
      {"move.b {0},(r31|r30)+",     "st Z+, {0}",      {REG},          1},
      {"move.b {0},(sp)-",          "push {0}",        {REG},          1},
      {"move.b {0},?{1}",           "out {1}, {0}",    {REG, PORT},    1},
      {"move.b {0},{1}",            "sts {1}, {0}",    {REG, ADDR},    2},
      {"move.b {0},(r29|r28)",      "st Y, {0}",       {REG},          1},
      {"move.b {0},{1}(r29|r28)",   "std Y+{1}, {0}",  {REG, DISP},    1},
      {"move.b {0},(r31|r30)",      "st Z, {0}",       {REG},          1},
      {"move.b {0},{1}(r31|r30)",   "std Z+{1}, {0}",  {REG, DISP},    1},
 // word, bit and program-memory moves
      {"move.w {0},{1}",            "movw {1}, {0}",   {PAIR, PAIR},   1},
      {"move.bit {0}[{1}],sr[6]",   "bst {0}, {1}",    {REG, BIT},     1},
      {"move.bit sr[6],{0}[{1}]",   "bld {0}, {1}",    {REG, BIT},     1},
      {"move.bit #0,sr[{0}]",       "bclr {0}",        {BIT},          1},
      {"move.bit #1,sr[{0}]",       "bset {0}",        {BIT},          1},
      {"move.bit #0,?{0}[{1}]",     "cbi {0}, {1}",    {BITPORT, BIT}, 1},
      {"move.bit #1,?{0}[{1}]",     "sbi {0}, {1}",    {BITPORT, BIT}, 1},
 // r0 from (Z) and (*|Z) is the one-word form with implied operands; avr-as
  // writes that as bare "lpm" and "elpm" ("lpm r0, Z" is the general form).
      {"movepm.b (r31|r30),r0",     "lpm",             {},             1},
      {"movepm.b (r31|r30),{0}",    "lpm {0}, Z",      {NONZERO},      1},
      {"movepm.b (r31|r30)+,{0}",   "lpm {0}, Z+",     {REG},          1},
      {"movepm.b (*|r31|r30),r0",   "elpm",            {},             1},
      {"movepm.b (*|r31|r30),{0}",  "elpm {0}, Z",     {NONZERO},      1},
      {"movepm.b (*|r31|r30)+,{0}", "elpm {0}, Z+",    {REG},          1},
 // branches
      {"bcs.b {0}",                 "brcs {0}",        {NEAR},         1},
      {"blo.b {0}",                 "brlo {0}",        {NEAR},         1},
      {"beq.b {0}",                 "breq {0}",        {NEAR},         1},
      {"bmi.b {0}",                 "brmi {0}",        {NEAR},         1},
      {"bvs.b {0}",                 "brvs {0}",        {NEAR},         1},
      {"blt.b {0}",                 "brlt {0}",        {NEAR},         1},
      {"bhcs.b {0}",                "brhs {0}",        {NEAR},         1},
      {"bts.b {0}",                 "brts {0}",        {NEAR},         1},
      {"bis.b {0}",                 "brie {0}",        {NEAR},         1},
      {"bcc.b {0}",                 "brcc {0}",        {NEAR},         1},
      {"bhs.b {0}",                 "brsh {0}",        {NEAR},         1},
      {"bne.b {0}",                 "brne {0}",        {NEAR},         1},
      {"bpl.b {0}",                 "brpl {0}",        {NEAR},         1},
      {"bvc.b {0}",                 "brvc {0}",        {NEAR},         1},
      {"bge.b {0}",                 "brge {0}",        {NEAR},         1},
      {"bhcc.b {0}",                "brhc {0}",        {NEAR},         1},
      {"btc.b {0}",                 "brtc {0}",        {NEAR},         1},
      {"bic.b {0}",                 "brid {0}",        {NEAR},         1},
      {"br.w {0}",                  "rjmp {0}",        {LABEL},        1},
      {"bsr.w {0}",                 "rcall {0}",       {LABEL},        1},
 // jumps and calls; both assemblers take the byte address of a label or a
  // number and encode the word address
      {"jmp.w (r31|r30)",           "ijmp",            {},             1},
      {"jsr.w (r31|r30)",           "icall",           {},             1},
      {"jmp.l {0}",                 "jmp {0}",         {LABEL},        2},
      {"jmp.l {0}",                 "jmp {0}",         {CODE},         2},
      {"jmp.l (*|r31|r30)",         "eijmp",           {},             1},
      {"jsr.l {0}",                 "call {0}",        {LABEL},        2},
      {"jsr.l {0}",                 "call {0}",        {CODE},         2},
      {"jsr.l (*|r31|r30)",         "eicall",          {},             1},
 // returns, skips, fixed words
      {"rts",                       "ret",             {},             1},
      {"rts.w",                     "ret",             {},             1},
      {"rts.l",                     "ret",             {},             1},
      {"rte",                       "reti",            {},             1},
      {"rte.w",                     "reti",            {},             1},
      {"rte.l",                     "reti",            {},             1},
      {"skipeq.b {0},{1}",          "cpse {1}, {0}",   {REG, REG},     1},
      {"skipeq.bit #0,{0}[{1}]",    "sbrc {0}, {1}",   {REG, BIT},     1},
      {"skipeq.bit #1,{0}[{1}]",    "sbrs {0}, {1}",   {REG, BIT},     1},
      {"skipeq.bit #0,?{0}[{1}]",   "sbic {0}, {1}",   {BITPORT, BIT}, 1},
      {"skipeq.bit #1,?{0}[{1}]",   "sbis {0}, {1}",   {BITPORT, BIT}, 1},
      {"nop",                       "nop",             {},             1},
      {"sleep",                     "sleep",           {},             1},
      {"halt",                      "break",           {},             1},
      {"wdog_reset",                "wdr",             {},             1},
      {"prog",                      "spm",             {},             1},
  };
  return table;
}

enum class Syntax { VORNU, STANDARD };

// One form with its operands chosen. Both renderings are made from the same object, so they cannot
// disagree about a value or a target.
struct Statement {
  const Form* form;
  int32_t value[3];  // per field; for NEAR and LABEL the index of the target statement
  int style;         // how numbers are written: 0 decimal, 1 hexadecimal, 2 binary (VORNU only)
  // Offset in bytes from the start of the program. It decides which labels a branch can reach, and
  // it leads from a differing byte back to its statement.
  uint32_t address;
};

// Writes no leading zeros. Zero needs its own line, since the loop below would produce an empty
// text for it.
std::string digits(uint32_t v, int base) {
  if (v == 0) return "0";
  std::string s;
  // Remainders come out lowest digit first, so each one goes in at the front: 26 in base 16 gives
  // "a", then "1a".
  for (; v; v /= base) s.insert(s.begin(), "0123456789abcdef"[v % base]);
  return s;
}

std::string number(int32_t v, int style, Syntax syntax) {
  // The sign goes before the base prefix, so -128 in style 1 is "-$80" for VORNU and "-0x80" for
  // avr-as. The lowest value drawn is -128, so the negation cannot overflow.
  if (v < 0) return "-" + number(-v, style, syntax);
  uint32_t u = static_cast<uint32_t>(v);
  if (style == 1) return (syntax == Syntax::VORNU ? "$" : "0x") + digits(u, 16);
  // In the standard syntax style 2 falls through to decimal: 5 is written "%101" for VORNU and "5"
  // for avr-as.
  if (style == 2 && syntax == Syntax::VORNU) return "%" + digits(u, 2);
  return digits(u, 10);
}

std::string label(int32_t index) { return "l" + std::to_string(index); }

// Registers, pairs and labels ignore `style`; it matters only for the fields that reach the
// default branch.
std::string operand(Field f, int32_t v, int style, Syntax syntax) {
  switch (f) {
    case REG:
    case UPPER:
    case MID:
    case NONZERO: return "r" + std::to_string(v);
    case WPAIR:
    case PAIR:
      // VORNU names both registers of a pair, high one first, while avr-as takes the low one
      // alone: 24 becomes "r25|r24" or "r24".
      return syntax == Syntax::VORNU ? "r" + std::to_string(v + 1) + "|r" + std::to_string(v) : "r" + std::to_string(v);
    case NEAR:
    case LABEL: return label(v);
    default: return number(v, style, syntax);
  }
}

std::string render(const Statement& s, Syntax syntax) {
  std::string text = syntax == Syntax::VORNU ? s.form->vornu : s.form->standard;
  for (size_t i = 0; i < s.form->fields.size(); ++i) {
    const std::string hole = "{" + std::to_string(i) + "}";
    // Searches again after every replacement, so a hole that occurs twice would be filled twice.
    // The loop ends because no operand text contains a brace.
    for (size_t at; (at = text.find(hole)) != std::string::npos;)
      text.replace(at, hole.size(), operand(s.form->fields[i], s.value[i], s.style, syntax));
  }
  return text;
}

// Every statement carries the label l<index>; l<count> stands after the last.
std::string render(const std::vector<Statement>& program, Syntax syntax) {
  std::string text;
  // One statement per line, without a heading. Line n of the source is therefore statement n - 1,
  // and the random test uses this to show the statement at which VORNU stopped.
  for (size_t i = 0; i < program.size(); ++i) text += label(i) + ": " + render(program[i], syntax) + "\n";
  return text + label(program.size()) + ":\n";
}

// Draws a value within the range of the field, so that each statement is legal in both languages.
int32_t draw_value(Field f, std::mt19937& rng) {
  auto in = [&rng](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  switch (f) {
    case REG: return in(0, 31);
    case UPPER: return in(16, 31);
    case MID: return in(16, 23);
    case NONZERO: return in(1, 31);
    case BYTE: return in(-128, 255);
    case K6:
    case DISP:
    case PORT: return in(0, 63);
    // Gives 24, 26, 28 or 30, the low registers that the word-immediate instructions accept.
    case WPAIR: return 24 + 2 * in(0, 3);
    case PAIR: return 2 * in(0, 15);
    case BITPORT: return in(0, 31);
    case BIT: return in(0, 7);
    case ADDR: return in(0, 0xFFFF);
    // The largest result is 2 * 0x3FFFFF = 0x7FFFFE, the last even address below 0x800000.
    case CODE: return 2 * in(0, 0x3FFFFF);
    // Gets a 0 for now; random_program replaces it by way of draw_target once all addresses are
    // known.
    case NEAR:
    case LABEL: break;
  }
  return 0;
}

// A label the branch at `from` reaches: half of the time one of the two
// farthest in reach, so that the ends of the offset field are met too.
int32_t draw_target(const std::vector<uint32_t>& label_address, uint32_t from, Field f, std::mt19937& rng) {
  // The offset fields are signed, 7 bits for the conditional branches and 12 bits for br.w and
  // bsr.w, so the lower end reaches one word further than the upper.
  const int64_t limit = f == NEAR ? 64 : 2048;
  std::vector<int32_t> reach;
  for (size_t j = 0; j < label_address.size(); ++j) {
    // The distance in words, counted from the instruction after the one-word branch. For a branch
    // at 100, the label at 102 gives 0 and its own label at 100 gives -1. The cast to a signed
    // 64-bit type comes first, because a backward distance would wrap in uint32_t.
    int64_t k = (static_cast<int64_t>(label_address[j]) - from - 2) / 2;
    // Since -1 is within both limits, the branch's own label is in the list and `reach` is not
    // empty when an element is taken below. Labels are visited by ascending address, so the front
    // is the farthest backward and the back the farthest forward.
    if (k >= -limit && k < limit) reach.push_back(static_cast<int32_t>(j));
  }
  switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
    case 0: return reach.front();
    case 1: return reach.back();
    default: return reach[std::uniform_int_distribution<size_t>(0, reach.size() - 1)(rng)];
  }
}

// One statement of every form in random order, then `extra` more of random forms.
std::vector<Statement> random_program(uint32_t seed, int extra) {
  // The program depends on the seed and `extra` alone, so a failing seed can be run again. The
  // standard leaves the shuffle and the distributions to the library, so another library may make
  // a different program from the same seed.
  std::mt19937 rng(seed);
  const std::vector<Form>& table = forms();
  std::vector<const Form*> order;
  for (const Form& f : table) order.push_back(&f);
  // Each form is in the list once before the shuffle, so each is covered whatever the seed; the
  // extra statements only add variety and distance.
  std::shuffle(order.begin(), order.end(), rng);
  for (int i = 0; i < extra; ++i)
    order.push_back(&table[std::uniform_int_distribution<size_t>(0, table.size() - 1)(rng)]);

  // Built in two passes. The first fixes forms, plain operands and addresses, the second chooses
  // the branch targets, because a forward target has no address while the statements are still
  // being laid out.
  std::vector<Statement> program;
  std::vector<uint32_t> label_address;
  uint32_t address = 0;
  for (const Form* f : order) {
    Statement s{
        f, {0, 0, 0},
         std::uniform_int_distribution<int>(0, 2)(rng), address
    };
    for (size_t i = 0; i < f->fields.size(); ++i) s.value[i] = draw_value(f->fields[i], rng);
    program.push_back(s);
    // Recorded before the address moves on, so entry i is the address of statement i and of its
    // label.
    label_address.push_back(address);
    address += 2 * f->words;
  }
  // The label after the last statement. With it the list matches the labels that render() writes,
  // and a branch can also aim at the end of the program.
  label_address.push_back(address);
  // Choosing a target changes no instruction length, so the addresses from the first pass still
  // hold.
  for (Statement& s : program)
    for (size_t i = 0; i < s.form->fields.size(); ++i)
      if (s.form->fields[i] == NEAR || s.form->fields[i] == LABEL)
        s.value[i] = draw_target(label_address, s.address, s.form->fields[i], rng);
  return program;
}

class GnuOracleRandom : public ::testing::TestWithParam<uint32_t> {};

TEST_P(GnuOracleRandom, ProgramGivesTheImageOfAvrAs) {
  SKIP_WITHOUT_GNU_TOOLS();
  // With the 300 extra statements there are a little over 400, of one or two words each. This is
  // well under 2047 words, so br.w and bsr.w can reach every label, while the short branches reach
  // only their neighbourhood.
  const std::vector<Statement> program = random_program(GetParam(), 300);
  Result r = assemble_source(render(program, Syntax::VORNU));
  // The bounds are checked because r.line serves as an index: it counts from 1, and it may be 0 or
  // name the last line, which holds only the end label.
  ASSERT_TRUE(assembles(r)) << (r.line >= 1 && r.line <= static_cast<int>(program.size())
                                    ? "at: " + render(program[r.line - 1], Syntax::VORNU)
                                    : std::string());
  TempDir dir("vornu-oracle-");
  std::string gnu;
  ASSERT_TRUE(gnu_image(dir, render(program, Syntax::STANDARD), &gnu));
  // Tests the whole span of a statement, so the second word of a long form is found too: a
  // two-word statement at 4 covers offsets 4 to 7. An offset behind the last statement gives an
  // empty note.
  auto where = [&program](size_t offset) {
    for (size_t i = 0; i < program.size(); ++i)
      if (offset >= program[i].address && offset < program[i].address + 2 * program[i].form->words)
        return "statement " + label(i) + ": " + render(program[i], Syntax::VORNU) + "   /   " +
               render(program[i], Syntax::STANDARD) + "\n";
    return std::string();
  };
  EXPECT_TRUE(same_image(dir, r.image, gnu, where));
}

// The seeds are fixed, so every run tests the same programs, and a failure is reported under its
// own seed. 4294967295 is the largest value that the uint32_t parameter can hold.
INSTANTIATE_TEST_SUITE_P(Seeds, GnuOracleRandom, ::testing::Values(1u, 2u, 3u, 20240601u, 0xC0FFEEu, 4294967295u));

}  // namespace
}  // namespace vornu::test
