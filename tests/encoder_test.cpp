// The instruction families: for each, the statements with the words they must
// give and the statements with the site they must stop at. The comment after a
// word row is the same instruction in the standard AVR syntax.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.h"
#include "support.h"
#include "symbols/expression.h"
#include "symbols/symbol_table.h"
#include "unit_source.h"

namespace vornu::test {
namespace {

struct Outcome {
  Diagnostic diag{0, 0};
  int line = 0;
  int pass = 0;         // the pass the run stopped in (0 after the normal end)
  int32_t counter = 0;  // the location counter at the stop
  std::string image;
};

Outcome run(const std::string& source) {
  MemoryFiles fs;
  fs.files["test.mac"] = source + "\n";
  Assembler a(fs);
  a.source.base_name = "test";
  Outcome o;
  finish_run(a, &o.diag);
  o.line = a.reader.line_number();
  o.pass = o.diag.site == 0 ? 0 : a.second_pass() + 1;
  o.counter = a.symbols.location();
  o.image = fs.files["test.com"];
  return o;
}

// The bytes pass 1 counts for the source: what the image counter reached.
int32_t bytes_in_pass1(const std::string& source) {
  MemorySource s(source + "\n");
  s.with_counters();
  statement_loop(s.a);
  return s.a.symbols.image_counter();
}

struct Words {
  const char* source;
  std::vector<uint16_t> words;
};

struct Stop {
  const char* source;
  Site site;  // the message follows from it
  int line;
  int pass;    // 1: the handler stops already in pass 1; 2: only pass 2 can tell
  int32_t at;  // location counter at the stop: where the statement began, or after its words for site 130
};

template <size_t N>
void expect_words(const Words (&cases)[N]) {
  for (const Words& c : cases) {
    SCOPED_TRACE(c.source);
    Outcome o = run(c.source);
    ASSERT_EQ(o.diag.site, 0) << "message " << o.diag.msg << " in line " << o.line;
    EXPECT_EQ(words(o.image), c.words);
    // Same size in both passes, so every label has one value.
    EXPECT_EQ(bytes_in_pass1(c.source), static_cast<int32_t>(2 * c.words.size()));
  }
}

template <size_t N>
void expect_stops(const Stop (&cases)[N]) {
  for (const Stop& c : cases) {
    SCOPED_TRACE(c.source);
    Outcome o = run(c.source);
    EXPECT_EQ(o.diag.site, static_cast<int>(c.site));
    EXPECT_EQ(o.diag.msg, static_cast<int>(message_of(c.site)));
    EXPECT_EQ(o.line, c.line);
    EXPECT_EQ(o.pass, c.pass);
    EXPECT_EQ(o.counter, c.at);
  }
}

// ---- add.b addc.b sub.b subc.b and.b or.b eor.b cmp.b cmpc.b ------------------

const Words alu_words[] = {
    {"add.b r1,r2",                   {0x0C21}}, // add r2,r1
    {"add.b r17,r2",                  {0x0E21}}, // add r2,r17: bit 4 of the source in bit 9
    {"add.b r2,r17",                  {0x0D12}}, // add r17,r2: the destination in bits 8..4
    {"add.b r31,r31",                 {0x0FFF}}, // add r31,r31
    {"addc.b r0,r0",                  {0x1C00}}, // adc r0,r0
    {"addc.b r16,r15",                {0x1EF0}}, // adc r15,r16
    {"sub.b r3,r4",                   {0x1843}}, // sub r4,r3
    {"subc.b r20,r10",                {0x0AA4}}, // sbc r10,r20
    {"and.b r5,r6",                   {0x2065}}, // and r6,r5
    {"or.b r30,r1",                   {0x2A1E}}, // or r1,r30
    {"eor.b r3,r4",                   {0x2443}}, // eor r4,r3
    {"cmp.b r9,r25",                  {0x1599}}, // cp r25,r9
    {"cmpc.b r18,r19",                {0x0732}}, // cpc r19,r18
    {"sub.b #200,r16",                {0x5C08}}, // subi r16,200
    {"subc.b #$a5,r23",               {0x4A75}}, // sbci r23,0xa5
    {"and.b #15,r20",                 {0x704F}}, // andi r20,15
    {"and.b #-1,r31",                 {0x7FFF}}, // andi r31,0xff
    {"or.b #-128,r16",                {0x6800}}, // ori r16,0x80
    {"cmp.b #-1,r31",                 {0x3FFF}}, // cpi r31,0xff
    {"cmp.b #255,r16",                {0x3F0F}}, // cpi r16,255
    {"sub.b #later,r16\nlater = $3c", {0x530C}}, // subi r16,0x3c
};

const Stop alu_stops[] = {
    {"sub.b #256,r16",                Site::SubForm,         1, 1, 0}, // class 2
    {"cmp.b #-129,r16",               Site::CmpForm,         1, 1, 0},
    {"subc.b #300,r20",               Site::SubcForm,        1, 1, 0},
    {"and.b #1,r15",                  Site::AndForm,         1, 1, 0}, // an immediate needs r16..r31
    {"or.b #1,r0",                    Site::OrForm,          1, 1, 0},
    {"add.b #1,r16",                  Site::AddForm,         1, 1, 0}, // no immediate form
    {"addc.b #1,r16",                 Site::AddcForm,        1, 1, 0},
    {"eor.b #1,r16",                  Site::EorForm,         1, 1, 0},
    {"cmpc.b #1,r16",                 Site::CmpcForm,        1, 1, 0},
    {"and.b 5,r16",                   Site::AndForm,         1, 1, 0}, // a plain number is no immediate
    {"sub.b r16,#1",                  Site::SubForm,         1, 1, 0},
    {"add.b r1",                      Site::AddForm,         1, 1, 0},
    {"cmp.b ,r1",                     Site::CmpForm,         1, 1, 0},
    {"add.b r1|r0,r2",                Site::AddForm,         1, 1, 0},
    {"add.b r1,r3|r2",                Site::AddForm,         1, 1, 0},
    {"add.b (r27|r26),r1",            Site::AddForm,         1, 1, 0},
    {"or.b r1,?5",                    Site::OrForm,          1, 1, 0},
    {"add.b r24|r25,(r29|r27)",       Site::PairInvalid,     1, 1, 0}, // the first operand is decoded first
    {"add.b r1,(r29|r27)",            Site::PointerInvalid,  1, 1, 0},
    {"sub.b #later,r16\nlater = 256", Site::SubForm,         1, 2, 0},
    {"add.b r1,r2,r3",                Site::TooManyOperands, 1, 1, 2}, // after the word
    {"nop\nand.b #1,r2",              Site::AndForm,         2, 1, 2},
};

TEST(Alu, Words) { expect_words(alu_words); }
TEST(Alu, Stops) { expect_stops(alu_stops); }

// ---- not.b neg.b inc.b dec.b, asr.b lsr.b rocr.b rol.b ror.b, addq.w subq.w ---

const Words single_words[] = {
    {"not.b r5",                          {0x9450}}, // com r5
    {"not.b r16",                         {0x9500}}, // com r16
    {"neg.b r31",                         {0x95F1}}, // neg r31
    {"neg.b r15",                         {0x94F1}}, // neg r15
    {"inc.b r0",                          {0x9403}}, // inc r0
    {"dec.b r16",                         {0x950A}}, // dec r16
    {"asr.b #1,r16",                      {0x9505}}, // asr r16
    {"lsr.b #1,r1",                       {0x9416}}, // lsr r1
    {"rocr.b #1,r17",                     {0x9517}}, // ror r17
    {"rol.b #4,r2",                       {0x9422}}, // swap r2
    {"ror.b #4,r2",                       {0x9422}}, // swap r2
    {"rol.b #4,r31",                      {0x95F2}}, // swap r31
    {"addq.w #1,r25|r24",                 {0x9601}}, // adiw r24,1
    {"addq.w #63,r31|r30",                {0x96FF}}, // adiw r30,63
    {"addq.w #$15,r27|r26",               {0x9655}}, // adiw r26,0x15
    {"subq.w #32,r27|r26",                {0x9790}}, // sbiw r26,32
    {"subq.w #0,r29|r28",                 {0x9720}}, // sbiw r28,0
    {"subq.w #later,r31|r30\nlater = 63", {0x97FF}}, // sbiw r30,63
};

const Stop single_stops[] = {
    {"not.b",                             Site::NotForm,         1, 1, 0},
    {"neg.b (r31|r30)",                   Site::NegForm,         1, 1, 0},
    {"inc.b #1",                          Site::IncForm,         1, 1, 0},
    {"inc.b r1|r0",                       Site::IncForm,         1, 1, 0},
    {"dec.b five",                        Site::DecForm,         1, 1, 0},
    {"dec.b r1,r2",                       Site::TooManyOperands, 1, 1, 2},
    {"asr.b #2,r16",                      Site::AsrForm,         1, 1, 0},
    {"asr.b r16",                         Site::AsrForm,         1, 1, 0}, // the register read as the count
    {"asr.b #later,r16\nlater = 1",       Site::AsrForm,         1, 1, 0}, // a forward count is 0 in pass 1
    {"lsr.b #0,r1",                       Site::LsrForm,         1, 1, 0},
    {"lsr.b #1,r1|r0",                    Site::LsrForm,         1, 1, 0},
    {"lsr.b 1,r1",                        Site::LsrForm,         1, 1, 0},
    {"rocr.b #4,r1",                      Site::RocrForm,        1, 1, 0},
    {"rol.b #1,r2",                       Site::RotateForm,      1, 1, 0},
    {"ror.b #1,r2",                       Site::RotateForm,      1, 1, 0},
    {"ror.b #260,r2",                     Site::RotateForm,      1, 1, 0}, // the value counts, not its low byte
    {"rol.b #4,r2,r3",                    Site::TooManyOperands, 1, 1, 2},
    {"addq.w #64,r25|r24",                Site::AddqForm,        1, 1, 0},
    {"addq.w #-1,r25|r24",                Site::AddqForm,        1, 1, 0},
    {"addq.w #1,r23|r22",                 Site::AddqForm,        1, 1, 0},
    {"addq.w #1,r24",                     Site::AddqForm,        1, 1, 0},
    {"addq.w 1,r25|r24",                  Site::AddqForm,        1, 1, 0},
    {"addq.w r25|r24,#1",                 Site::AddqForm,        1, 1, 0},
    {"addq.w #1",                         Site::AddqForm,        1, 1, 0},
    {"subq.w #1,r26|r25",                 Site::SubqForm,        1, 1, 0}, // odd low register
    {"subq.w #1,r32|r31",                 Site::SubqForm,        1, 1, 0}, // no pair: an expression
    {"subq.w #1,r25|r23",                 Site::PairInvalid,     1, 1, 0},
    {"addq.w #later,r25|r24\nlater = 64", Site::AddqForm,        1, 2, 0},
};

TEST(Single, Words) { expect_words(single_words); }
TEST(Single, Stops) { expect_stops(single_stops); }

// ---- mulu.b muls.b mulsu.b fmulu.b fmuls.b fmulsu.b ---------------------------

const Words multiply_words[] = {
    {"mulu.b r2,r3,r1|r0",     {0x9C32}}, // mul r3,r2
    {"mulu.b r17,r31,r1|r0",   {0x9FF1}}, // mul r31,r17
    {"mulu.b r3,r16,r1|r0",    {0x9D03}}, // mul r16,r3
    {"mulu.b r0,r0,R1 | R0",   {0x9C00}}, // mul r0,r0
    {"muls.b r16,r31,r1|r0",   {0x02F0}}, // muls r31,r16
    {"muls.b r31,r16,r1|r0",   {0x020F}}, // muls r16,r31
    {"mulsu.b r23,r16,r1|r0",  {0x0307}}, // mulsu r16,r23
    {"mulsu.b r16,r23,r1|r0",  {0x0370}}, // mulsu r23,r16
    {"fmulu.b r16,r17,r1|r0",  {0x0318}}, // fmul r17,r16
    {"fmuls.b r20,r21,r1|r0",  {0x03D4}}, // fmuls r21,r20
    {"fmulsu.b r23,r23,r1|r0", {0x03FF}}, // fmulsu r23,r23
    {"fmulsu.b r16,r16,r1|r0", {0x0388}}, // fmulsu r16,r16
};

const Stop multiply_stops[] = {
    {"mulu.b r2,r3",            Site::MuluForm,        1, 1, 0},
    {"mulu.b r2,r3,r0|r1",      Site::MuluForm,        1, 1, 0},
    {"mulu.b r2,r3,r3|r2",      Site::MuluForm,        1, 1, 0},
    {"mulu.b r2,r3,r1|r00",     Site::MuluForm,        1, 1, 0},
    {"muls.b r16,r17,r0",       Site::MulsForm,        1, 1, 0},
    {"mulsu.b r16,r17,r1",      Site::MulsuForm,       1, 1, 0},
    {"fmulu.b r16,r17,(r1|r0)", Site::FmuluForm,       1, 1, 0},
    {"fmuls.b r16,r17",         Site::FmulsForm,       1, 1, 0},
    {"fmulsu.b r16,r17,x",      Site::FmulsuForm,      1, 1, 0},
    {"mulu.b #2,r3,r0|r1",      Site::MuluForm,        1, 1, 0}, // the product before the factors
    {"mulu.b #2,r3,r1|r0",      Site::MuluRegisters,   1, 1, 0},
    {"mulu.b ?5,r3,r1|r0",      Site::MuluRegisters,   1, 1, 0},
    {"mulu.b r1|r0,r3,r1|r0",   Site::MuluRegisters,   1, 1, 0},
    {"mulu.b 5,r3,r1|r0",       Site::MuluRegisters,   1, 1, 0},
    {"mulu.b r2,#3,r1|r0",      Site::MuluRegisters,   1, 1, 0},
    {"muls.b r15,r16,r1|r0",    Site::MulsRegisters,   1, 1, 0},
    {"muls.b r16,r15,r1|r0",    Site::MulsRegisters,   1, 1, 0},
    {"mulsu.b r24,r16,r1|r0",   Site::MulsuRegisters,  1, 1, 0},
    {"mulsu.b r16,r15,r1|r0",   Site::MulsuRegisters,  1, 1, 0},
    {"fmulu.b r16,r24,r1|r0",   Site::FmuluRegisters,  1, 1, 0},
    {"fmulu.b r24,r16,r1|r0",   Site::FmuluRegisters,  1, 1, 0},
    {"fmuls.b r16,r24,r1|r0",   Site::FmulsRegisters,  1, 1, 0},
    {"fmulsu.b r15,r16,r1|r0",  Site::FmulsuRegisters, 1, 1, 0},
    {"mulu.b r2,r3,r1|r0,r4",   Site::TooManyOperands, 1, 1, 2},
};

TEST(Multiply, Words) { expect_words(multiply_words); }
TEST(Multiply, Stops) { expect_stops(multiply_stops); }

// ---- move.b -------------------------------------------------------------------

const Words move_byte_words[] = {
    {"move.b r1,r2",                  {0x2C21}        }, // mov r2,r1
    {"move.b r31,r0",                 {0x2E0F}        }, // mov r0,r31
    {"move.b r0,r31",                 {0x2DF0}        }, // mov r31,r0
    {"move.b #255,r16",               {0xEF0F}        }, // ldi r16,255
    {"move.b #-1,r31",                {0xEFFF}        }, // ldi r31,0xff
    {"move.b #-128,r20",              {0xE840}        }, // ldi r20,0x80
    {"move.b #$5a,r17",               {0xE51A}        }, // ldi r17,0x5a
    {"move.b (r27|r26),r0",           {0x900C}        }, // ld r0,X
    {"move.b (r27|r26),r17",          {0x911C}        }, // ld r17,X
    {"move.b (r27|r26)+,r1",          {0x901D}        }, // ld r1,X+
    {"move.b -(r27|r26),r2",          {0x902E}        }, // ld r2,-X
    {"move.b (r29|r28)+,r3",          {0x9039}        }, // ld r3,Y+
    {"move.b -(r29|r28),r7",          {0x907A}        }, // ld r7,-Y
    {"move.b (r31|r30)+,r16",         {0x9101}        }, // ld r16,Z+
    {"move.b -(r31|r30),r31",         {0x91F2}        }, // ld r31,-Z
    {"move.b (r29|r28),r1",           {0x8018}        }, // ld r1,Y
    {"move.b (r31|r30),r1",           {0x8010}        }, // ld r1,Z
    {"move.b 63(r29|r28),r2",         {0xAC2F}        }, // ldd r2,Y+63
    {"move.b 8(r29|r28),r0",          {0x8408}        }, // ldd r0,Y+8
    {"move.b 32(r31|r30),r5",         {0xA050}        }, // ldd r5,Z+32
    {"move.b 1(r31|r30),r20",         {0x8141}        }, // ldd r20,Z+1
    {"move.b +(sp),r3",               {0x903F}        }, // pop r3
    {"move.b ?63,r4",                 {0xB64F}        }, // in r4,63
    {"move.b ?32,r4",                 {0xB440}        }, // in r4,32
    {"move.b ?$1f,r16",               {0xB30F}        }, // in r16,0x1f
    {"move.b ?0,r31",                 {0xB1F0}        }, // in r31,0
    {"move.b 256,r5",                 {0x9050, 0x0100}}, // lds r5,256
    {"move.b 0,r0",                   {0x9000, 0x0000}}, // lds r0,0
    {"move.b 65535,r16",              {0x9100, 0xFFFF}}, // lds r16,0xffff
    {"move.b r0,(r27|r26)",           {0x920C}        }, // st X,r0
    {"move.b r17,(r27|r26)+",         {0x931D}        }, // st X+,r17
    {"move.b r4,-(r27|r26)",          {0x924E}        }, // st -X,r4
    {"move.b r5,(r29|r28)+",          {0x9259}        }, // st Y+,r5
    {"move.b r6,-(r29|r28)",          {0x926A}        }, // st -Y,r6
    {"move.b r7,(r31|r30)+",          {0x9271}        }, // st Z+,r7
    {"move.b r8,-(r31|r30)",          {0x9282}        }, // st -Z,r8
    {"move.b r9,(r29|r28)",           {0x8298}        }, // st Y,r9
    {"move.b r10,(r31|r30)",          {0x82A0}        }, // st Z,r10
    {"move.b r2,63(r29|r28)",         {0xAE2F}        }, // std Y+63,r2
    {"move.b r3,5(r31|r30)",          {0x8235}        }, // std Z+5,r3
    {"move.b r3,(sp)-",               {0x923F}        }, // push r3
    {"move.b r4,?63",                 {0xBE4F}        }, // out 63,r4
    {"move.b r31,?0",                 {0xB9F0}        }, // out 0,r31
    {"move.b r5,65535",               {0x9250, 0xFFFF}}, // sts 0xffff,r5
    {"move.b r16,$60",                {0x9300, 0x0060}}, // sts 0x60,r16
    {"MOVE.B 63 ( R29 | R28 ) , R2",  {0xAC2F}        }, // ldd r2,Y+63: the decoder sees no blanks, no capitals
    {"move.b r5 , ( sp ) -",          {0x925F}        }, // push r5
    {"move.b #later,r16\nlater = 7",  {0xE007}        }, // ldi r16,7
    {"move.b later,r5\nlater = $100", {0x9050, 0x0100}}, // lds r5,0x100
};

const Stop move_byte_stops[] = {
    {"move.b #256,r16",                 Site::MoveByteForm,         1, 1, 0},
    {"move.b #1,r15",                   Site::MoveByteForm,         1, 1, 0},
    {"move.b #1,(r27|r26)",             Site::MoveByteForm,         1, 1, 0},
    {"move.b r1,#1",                    Site::MoveByteForm,         1, 1, 0},
    {"move.b (r25|r24),r1",             Site::MoveByteForm,         1, 1, 0},
    {"move.b r5,(r25|r24)",             Site::MoveByteForm,         1, 1, 0},
    {"move.b (r25|r24)+,r1",            Site::MoveByteForm,         1, 1, 0},
    {"move.b r1,-(r25|r24)",            Site::MoveByteForm,         1, 1, 0},
    {"move.b 5(r27|r26),r2",            Site::MoveByteForm,         1, 1, 0}, // X has no displacement form
    {"move.b r1,5(r27|r26)",            Site::MoveByteForm,         1, 1, 0},
    {"move.b 0(r27|r26),r2",            Site::MoveByteForm,         1, 1, 0},
    {"move.b 5(r25|r24),r2",            Site::MoveByteForm,         1, 1, 0},
    {"move.b (*|r31|r30),r0",           Site::MoveByteForm,         1, 1, 0},
    {"move.b (sp)-,r1",                 Site::MoveByteForm,         1, 1, 0},
    {"move.b r1,+(sp)",                 Site::MoveByteForm,         1, 1, 0},
    {"move.b (r27|r26),(r29|r28)",      Site::MoveByteForm,         1, 1, 0},
    {"move.b (r31|r30),?5",             Site::MoveByteForm,         1, 1, 0},
    {"move.b ?5,?6",                    Site::MoveByteForm,         1, 1, 0},
    {"move.b r5,65536",                 Site::MoveByteForm,         1, 1, 0},
    {"move.b r5,-1",                    Site::MoveByteForm,         1, 1, 0},
    {"move.b -1,r5",                    Site::MoveByteForm,         1, 1, 0},
    {"move.b r1,r3|r2",                 Site::MoveByteForm,         1, 1, 0},
    {"move.b r1|r0,r2",                 Site::MoveByteForm,         1, 1, 0},
    {"move.b r1",                       Site::MoveByteForm,         1, 1, 0},
    {"move.b ,r1",                      Site::MoveByteForm,         1, 1, 0},
    {"move.b 64(r29|r28),r1",           Site::DisplacementTooLarge, 1, 1, 0},
    {"move.b ?64,r1",                   Site::PortTooLarge,         1, 1, 0},
    {"move.b r5,later\nlater = $10000", Site::MoveByteForm,         1, 2, 0},
    {"move.b #later,r16\nlater = 300",  Site::MoveByteForm,         1, 2, 0},
    {"move.b r1,r2,r3",                 Site::TooManyOperands,      1, 1, 2},
    {"move.b 256,r5,r1",                Site::TooManyOperands,      1, 1, 4},
};

TEST(MoveByte, Words) { expect_words(move_byte_words); }
TEST(MoveByte, Stops) { expect_stops(move_byte_stops); }

// ---- move.w move.bit movepm.b ---------------------------------------------------

const Words move_word_words[] = {
    {"move.w r1|r0,r3|r2",               {0x0110}}, // movw r2,r0
    {"move.w r31|r30,r25|r24",           {0x01CF}}, // movw r24,r30
    {"move.w r25|r24,r31|r30",           {0x01FC}}, // movw r30,r24
    {"move.w r17|r16,r15|r14",           {0x0178}}, // movw r14,r16
    {"move.bit r5[3],sr[6]",             {0xFA53}}, // bst r5,3
    {"move.bit r31[7],sr[6]",            {0xFBF7}}, // bst r31,7
    {"move.bit sr[6],r5[3]",             {0xF853}}, // bld r5,3
    {"move.bit sr[6],r16[0]",            {0xF900}}, // bld r16,0
    {"move.bit #0,sr[7]",                {0x94F8}}, // bclr 7
    {"move.bit #0,sr[6]",                {0x94E8}}, // bclr 6
    {"move.bit #0,sr[0]",                {0x9488}}, // bclr 0
    {"move.bit #1,sr[7]",                {0x9478}}, // bset 7
    {"move.bit #1,sr[0]",                {0x9408}}, // bset 0
    {"move.bit #1,?31[7]",               {0x9AFF}}, // sbi 31,7
    {"move.bit #1,?16[4]",               {0x9A84}}, // sbi 0x10,4
    {"move.bit #0,?5[1]",                {0x9829}}, // cbi 5,1
    {"move.bit #0,?0[0]",                {0x9800}}, // cbi 0,0
    {"move.bit #later,sr[3]\nlater = 1", {0x9438}}, // bset 3
    {"movepm.b (r31|r30),r0",            {0x95C8}}, // lpm
    {"movepm.b (r31|r30),r1",            {0x9014}}, // lpm r1,Z
    {"movepm.b (r31|r30)+,r0",           {0x9005}}, // lpm r0,Z+
    {"movepm.b (r31|r30)+,r16",          {0x9105}}, // lpm r16,Z+
    {"movepm.b (*|r31|r30),r0",          {0x95D8}}, // elpm
    {"movepm.b (*|r31|r30),r2",          {0x9026}}, // elpm r2,Z
    {"movepm.b (*|r31|r30)+,r0",         {0x9007}}, // elpm r0,Z+
    {"movepm.b (*|r31|r30)+,r31",        {0x91F7}}, // elpm r31,Z+
};

const Stop move_word_stops[] = {
    {"move.w r2|r1,r1|r0",               Site::MoveWordForm,      1, 1, 0},
    {"move.w r1|r0,r4|r3",               Site::MoveWordForm,      1, 1, 0},
    {"move.w r0,r3|r2",                  Site::MoveWordForm,      1, 1, 0},
    {"move.w r1|r0,r2",                  Site::MoveWordForm,      1, 1, 0},
    {"move.w r1|r0",                     Site::MoveWordForm,      1, 1, 0},
    {"move.w (r31|r30),r1|r0",           Site::MoveWordForm,      1, 1, 0},
    {"move.w r1|r0,r3|r2,r5|r4",         Site::TooManyOperands,   1, 1, 2},
    {"move.bit r5[3],sr[5]",             Site::MoveByteForm,      1, 1, 0},
    {"move.bit sr[5],r5[3]",             Site::MoveByteForm,      1, 1, 0},
    {"move.bit r5,sr[6]",                Site::MoveByteForm,      1, 1, 0},
    {"move.bit ?5[1],sr[6]",             Site::MoveByteForm,      1, 1, 0},
    {"move.bit #2,?5[1]",                Site::MoveByteForm,      1, 1, 0},
    {"move.bit #-1,sr[0]",               Site::MoveByteForm,      1, 1, 0},
    {"move.bit #256,sr[0]",              Site::MoveByteForm,      1, 1, 0}, // the value counts, not its low byte
    {"move.bit #257,?5[1]",              Site::MoveByteForm,      1, 1, 0},
    {"move.bit #1,r5[3]",                Site::MoveByteForm,      1, 1, 0},
    {"move.bit #0,r5[3]",                Site::MoveByteForm,      1, 1, 0},
    {"move.bit #1,?5",                   Site::MoveByteForm,      1, 1, 0},
    {"move.bit 1,sr[0]",                 Site::MoveByteForm,      1, 1, 0},
    {"move.bit #1",                      Site::MoveByteForm,      1, 1, 0},
    {"move.bit #1,sr[8]",                Site::StatusBitTooLarge, 1, 1, 0},
    {"move.bit #1,?32[0]",               Site::BitPortTooLarge,   1, 1, 0},
    {"move.bit #later,sr[3]\nlater = 2", Site::MoveByteForm,      1, 2, 0},
    {"movepm.b (r29|r28),r1",            Site::MovepmForm,        1, 1, 0},
    {"movepm.b (r29|r28)+,r0",           Site::MovepmForm,        1, 1, 0},
    {"movepm.b (*|r29|r28),r0",          Site::MovepmForm,        1, 1, 0},
    {"movepm.b (*|r29|r28)+,r0",         Site::MovepmForm,        1, 1, 0},
    {"movepm.b -(r31|r30),r1",           Site::MovepmForm,        1, 1, 0},
    {"movepm.b 1(r31|r30),r1",           Site::MovepmForm,        1, 1, 0},
    {"movepm.b (r31|r30),(r29|r28)",     Site::MovepmForm,        1, 1, 0},
    {"movepm.b (r31|r30)",               Site::MovepmForm,        1, 1, 0},
    {"movepm.b r0,(r31|r30)",            Site::MovepmForm,        1, 1, 0}, // no store
    {"movepm.b r30,r1",                  Site::MovepmForm,        1, 1, 0},
    {"movepm.b ?30,r1",                  Site::MovepmForm,        1, 1, 0},
    {"movepm.b 30,r1",                   Site::MovepmForm,        1, 1, 0},
    {"movepm.b (r31|r30),r1,r2",         Site::TooManyOperands,   1, 1, 2},
};

TEST(MoveWord, Words) { expect_words(move_word_words); }
TEST(MoveWord, Stops) { expect_stops(move_word_stops); }

// ---- conditional branches, br.w, bsr.w -------------------------------------------

const Words branch_words[] = {
  // Every condition, from 0 to 0: k = -1.
    {"bcs.b 0",                        {0xF3F8}                }, // brcs .-2
    {"blo.b 0",                        {0xF3F8}                }, // brlo .-2
    {"beq.b 0",                        {0xF3F9}                }, // breq .-2
    {"bmi.b 0",                        {0xF3FA}                }, // brmi .-2
    {"bvs.b 0",                        {0xF3FB}                }, // brvs .-2
    {"blt.b 0",                        {0xF3FC}                }, // brlt .-2
    {"bhcs.b 0",                       {0xF3FD}                }, // brhs .-2
    {"bts.b 0",                        {0xF3FE}                }, // brts .-2
    {"bis.b 0",                        {0xF3FF}                }, // brie .-2
    {"bcc.b 0",                        {0xF7F8}                }, // brcc .-2
    {"bhs.b 0",                        {0xF7F8}                }, // brsh .-2
    {"bne.b 0",                        {0xF7F9}                }, // brne .-2
    {"bpl.b 0",                        {0xF7FA}                }, // brpl .-2
    {"bvc.b 0",                        {0xF7FB}                }, // brvc .-2
    {"bge.b 0",                        {0xF7FC}                }, // brge .-2
    {"bhcc.b 0",                       {0xF7FD}                }, // brhc .-2
    {"btc.b 0",                        {0xF7FE}                }, // brtc .-2
    {"bic.b 0",                        {0xF7FF}                }, // brid .-2
    {"br.w 0",                         {0xCFFF}                }, // rjmp .-2
    {"bsr.w 0",                        {0xDFFF}                }, // rcall .-2
  // Offsets from the next instruction, counted by the location counter.
    {"@ = $10\n bne.b $a",             {0xF7E1}                },
    {"@ = $100\n bne.b $100",          {0xF7F9}                },
    {"@ = $100\n br.w $100",           {0xCFFF}                },
    {"bne.b 2",                        {0xF401}                },
    {"br.w 2",                         {0xC000}                },
    {"bsr.w 2",                        {0xD000}                },
 // Odd distances truncate toward zero.
    {"@ = $10\n bne.b $13",            {0xF401}                },
    {"@ = $10\n bne.b $d",             {0xF7F1}                },
    {"@ = $10\n br.w $f",              {0xCFFF}                },
    {"@ = $10\n br.w $15",             {0xC001}                },
 // The limits.
    {"@ = $100\n bne.b $180",          {0xF5F9}                },
    {"@ = $100\n bne.b $181",          {0xF5F9}                },
    {"@ = $100\n bne.b $82",           {0xF601}                },
    {"@ = $100\n bne.b $81",           {0xF601}                }, // -129 bytes: -64 words
    {"@ = $1000\n br.w $2000",         {0xC7FF}                },
    {"@ = $1000\n br.w $2001",         {0xC7FF}                },
    {"@ = $1000\n br.w 2",             {0xC800}                },
    {"@ = $1000\n br.w 1",             {0xC800}                },
    {"@ = $1000\n bsr.w $2000",        {0xD7FF}                },
 // Forward targets are 0 in pass 1, however far that is.
    {" bne.b fwd\n nop\nfwd: nop",     {0xF409, 0x0000, 0x0000}},
    {"@ = $100\n bne.b fwd\nfwd: nop", {0xF401, 0x0000}        },
    {"@ = $1000\n br.w fwd\nfwd: nop", {0xC000, 0x0000}        },
 // The target is a plain expression: a register name is a symbol.
    {" br.w r5\nr5 = 4",               {0xC001}                },
};

const Stop branch_stops[] = {
    {"@ = $100\n bne.b $182",            Site::ShortBranchTooFar, 2, 2, 0x100 },
    {"@ = $100\n bne.b $80",             Site::ShortBranchTooFar, 2, 2, 0x100 },
    {"@ = $100\n bcs.b $7f",             Site::ShortBranchTooFar, 2, 2, 0x100 },
    {"@ = $1000\n br.w $2002",           Site::LongBranchTooFar,  2, 2, 0x1000},
    {"@ = $1000\n br.w $2003",           Site::LongBranchTooFar,  2, 2, 0x1000},
    {"@ = $1000\n br.w 0",               Site::LongBranchTooFar,  2, 2, 0x1000},
    {"@ = $1000\n bsr.w $2002",          Site::LongBranchTooFar,  2, 2, 0x1000},
    {"@ = $1000\n bsr.w 0",              Site::LongBranchTooFar,  2, 2, 0x1000},
    {"@ = $100\n bne.b fwd\nfwd = $200", Site::ShortBranchTooFar, 2, 2, 0x100 },
    {"bne.b later",                      Site::SymbolUndefined,   1, 2, 0     },
    {"bne.b",                            Site::ValueMissing,      1, 1, 0     },
    {"br.w",                             Site::ValueMissing,      1, 1, 0     },
    {"bne.b 2,3",                        Site::TooManyOperands,   1, 1, 2     },
};

TEST(Branch, Words) { expect_words(branch_words); }
TEST(Branch, Stops) { expect_stops(branch_stops); }

// ---- jumps, calls, returns, skips, fixed words ------------------------------------

const Words control_words[] = {
    {"jmp.l $1234",                        {0x940C, 0x091A}        }, // jmp 0x1234
    {"jsr.l $1234",                        {0x940E, 0x091A}        }, // call 0x1234
    {"jmp.l 0",                            {0x940C, 0x0000}        }, // jmp 0
    {"jmp.l $1fffe",                       {0x940C, 0xFFFF}        }, // jmp 0x1fffe
    {"jmp.l $3fffe",                       {0x940D, 0xFFFF}        }, // jmp 0x3fffe
    {"jmp.l $20000",                       {0x940D, 0x0000}        }, // jmp 0x20000
    {"jmp.l $40000",                       {0x941C, 0x0000}        }, // jmp 0x40000
    {"jmp.l $7ffffe",                      {0x95FD, 0xFFFF}        }, // jmp 0x7ffffe
    {"jsr.l $7ffffe",                      {0x95FF, 0xFFFF}        }, // call 0x7ffffe
    {"jsr.l $400000",                      {0x950E, 0x0000}        }, // call 0x400000
    {"jmp.l fwd\nfwd: nop",                {0x940C, 0x0002, 0x0000}},
    {"jmp.l (*|r31|r30)",                  {0x9419}                }, // eijmp
    {"jsr.l (*|r31|r30)",                  {0x9519}                }, // eicall
    {"jmp.w (r31|r30)",                    {0x9409}                }, // ijmp
    {"jsr.w (r31|r30)",                    {0x9509}                }, // icall
    {"skipeq.b r1,r2",                     {0x1021}                }, // cpse r2,r1
    {"skipeq.b r16,r31",                   {0x13F0}                }, // cpse r31,r16
    {"skipeq.b r31,r16",                   {0x130F}                }, // cpse r16,r31
    {"skipeq.bit #1,r5[3]",                {0xFE53}                }, // sbrs r5,3
    {"skipeq.bit #0,r17[7]",               {0xFD17}                }, // sbrc r17,7
    {"skipeq.bit #0,?31[2]",               {0x99FA}                }, // sbic 31,2
    {"skipeq.bit #1,?0[0]",                {0x9B00}                }, // sbis 0,0
    {"skipeq.bit #1,?16[5]",               {0x9B85}                }, // sbis 0x10,5
    {"skipeq.bit #later,r5[3]\nlater = 1", {0xFE53}                }, // sbrs r5,3
    {"rts",                                {0x9508}                }, // ret
    {"rts.w",                              {0x9508}                },
    {"rts.l",                              {0x9508}                },
    {"rte",                                {0x9518}                }, // reti
    {"rte.w",                              {0x9518}                },
    {"rte.l",                              {0x9518}                },
    {"nop",                                {0x0000}                }, // nop
    {"sleep",                              {0x9588}                }, // sleep
    {"halt",                               {0x9598}                }, // break
    {"wdog_reset",                         {0x95A8}                }, // wdr
    {"prog",                               {0x95E8}                }, // spm
};

const Stop control_stops[] = {
    {"jmp.l $800000",         Site::JmpLongForm,         1, 1, 0},
    {"jmp.l $7fffff",         Site::JmpLongOddAddress,   1, 1, 0},
    {"jmp.l 1",               Site::JmpLongOddAddress,   1, 1, 0},
    {"jmp.l -2",              Site::JmpLongForm,         1, 1, 0},
    {"jmp.l -1",              Site::JmpLongForm,         1, 1, 0}, // negative before odd
    {"jmp.l (*|r29|r28)",     Site::JmpLongForm,         1, 1, 0},
    {"jmp.l (r31|r30)",       Site::JmpLongForm,         1, 1, 0},
    {"jmp.l #2",              Site::JmpLongForm,         1, 1, 0},
    {"jmp.l r5",              Site::JmpLongForm,         1, 1, 0},
    {"jmp.l",                 Site::JmpLongForm,         1, 1, 0},
    {"jmp.l fwd\nfwd = 5",    Site::JmpLongOddAddress,   1, 2, 0}, // a forward odd target is found in pass 2
    {"x5 = 5\n jmp.l x5",     Site::JmpLongOddAddress,   2, 1, 0}, // a known one in pass 1
    {"jsr.l $800000",         Site::JsrLongForm,         1, 1, 0},
    {"jsr.l 3",               Site::JsrLongOddAddress,   1, 1, 0},
    {"jsr.l -1",              Site::JsrLongForm,         1, 1, 0},
    {"jsr.l (*|r29|r28)",     Site::JsrLongForm,         1, 1, 0},
    {"jsr.l (r31|r30)",       Site::JsrLongForm,         1, 1, 0},
    {"jmp.l $100,r1",         Site::TooManyOperands,     1, 1, 4},
    {"jmp.w $100",            Site::JmpWordForm,         1, 1, 0},
    {"jmp.w (r29|r28)",       Site::JmpWordForm,         1, 1, 0},
    {"jmp.w 0(r31|r30)",      Site::JmpWordForm,         1, 1, 0},
    {"jmp.w (*|r31|r30)",     Site::JmpWordForm,         1, 1, 0},
    {"jmp.w",                 Site::JmpWordForm,         1, 1, 0},
    {"jsr.w (r29|r28)",       Site::JsrWordForm,         1, 1, 0},
    {"jsr.w (*|r31|r30)",     Site::JsrWordForm,         1, 1, 0},
    {"jsr.w $100",            Site::JsrWordForm,         1, 1, 0},
    {"skipeq.b r1,#2",        Site::SkipeqForm,          1, 1, 0},
    {"skipeq.b r1",           Site::SkipeqForm,          1, 1, 0},
    {"skipeq.b r1|r0,r2",     Site::SkipeqForm,          1, 1, 0},
    {"skipeq.b r1,r2,r3",     Site::TooManyOperands,     1, 1, 2},
    {"skipeq.bit #2,r5[3]",   Site::SkipeqBitForm,       1, 1, 0},
    {"skipeq.bit #-1,r5[3]",  Site::SkipeqBitForm,       1, 1, 0},
    {"skipeq.bit #257,?5[1]", Site::SkipeqBitForm,       1, 1, 0}, // the value counts, not its low byte
    {"skipeq.bit 1,r5[3]",    Site::SkipeqBitForm,       1, 1, 0},
    {"skipeq.bit #1,sr[3]",   Site::SkipeqBitForm,       1, 1, 0},
    {"skipeq.bit #1,r5",      Site::SkipeqBitForm,       1, 1, 0},
    {"skipeq.bit #1,?5",      Site::SkipeqBitForm,       1, 1, 0},
    {"skipeq.bit #1",         Site::SkipeqBitForm,       1, 1, 0},
    {"skipeq.bit #1,r5[8]",   Site::RegisterBitTooLarge, 1, 1, 0},
    {"nop r1",                Site::TooManyOperands,     1, 1, 2},
    {"rts 5",                 Site::TooManyOperands,     1, 1, 2},
    {"prog x",                Site::TooManyOperands,     1, 1, 2},
};

TEST(Control, Words) { expect_words(control_words); }
TEST(Control, Stops) { expect_stops(control_stops); }

// Two-word instructions go to the image first word first, each low byte first.
TEST(Control, ImageBytesOfATwoWordInstruction) {
  Outcome o = run("jmp.l $1234\n bne.b 0");
  ASSERT_EQ(o.diag.site, 0);
  EXPECT_EQ(bytes(o.image), (std::vector<uint8_t>{0x0C, 0x94, 0x1A, 0x09, 0xE9, 0xF7}));
}

// ---- sizes in both passes --------------------------------------------------------

// Each statement refers forward to "fwd", which pass 1 sees as 0. A jump to the
// label behind it, assembled before it, holds the label's pass-1 value: it is
// right only if the statement has the same size in both passes.
const Words forward_words[] = {
    {"sub.b #fwd,r16\nfwd = $3c",             {0x530C}                        },
    {"and.b #fwd,r20\nfwd = -1",              {0x7F4F}                        },
    {"addq.w #fwd,r25|r24\nfwd = 63",         {0x96CF}                        },
    {"move.b #fwd,r16\nfwd = 7",              {0xE007}                        },
    {"move.b fwd,r5\nfwd = $100",             {0x9050, 0x0100}                },
    {"move.b r5,fwd\nfwd = $ffff",            {0x9250, 0xFFFF}                },
    {"move.b fwd(r29|r28),r2\nfwd = 63",      {0xAC2F}                        },
    {"move.b r1,fwd(r31|r30)\nfwd = 5",       {0x8215}                        },
    {"move.b ?fwd,r4\nfwd = 63",              {0xB64F}                        },
    {"move.b r4,?fwd\nfwd = 63",              {0xBE4F}                        },
    {"move.bit #fwd,sr[3]\nfwd = 1",          {0x9438}                        },
    {"move.bit #fwd,?5[1]\nfwd = 1",          {0x9A29}                        },
    {"move.bit #1,?fwd[fwd]\nfwd = 7",        {0x9A3F}                        },
    {"skipeq.bit #fwd,r5[3]\nfwd = 1",        {0xFE53}                        },
    {"skipeq.bit #fwd,?31[2]\nfwd = 1",       {0x9BFA}                        },
    {"jmp.l fwd\nfwd = $1234",                {0x940C, 0x091A}                },
    {"jsr.l fwd\nfwd = $40000",               {0x941E, 0x0000}                },
    {"bne.b fwd\nfwd = $44",                  {0xF4F9}                        },
    {"br.w fwd\nfwd = $1000",                 {0xC7FD}                        },
    {"jmp.l fwd\n move.b fwd,r0\nfwd = $100", {0x940C, 0x0080, 0x9000, 0x0100}},
};

TEST(Sizes, ForwardReferencesTakeTheSameSizeInBothPasses) {
  for (const Words& c : forward_words) {
    SCOPED_TRACE(c.source);
    // " jmp.l after" takes 4 bytes; "after" follows the statement.
    std::string source = std::string(" jmp.l after\n ") + c.source + "\nafter: nop";
    std::vector<uint16_t> expected = {0x940C, static_cast<uint16_t>((4 + 2 * c.words.size()) / 2)};
    expected.insert(expected.end(), c.words.begin(), c.words.end());
    expected.push_back(0x0000);
    Outcome o = run(source);
    ASSERT_EQ(o.diag.site, 0) << "message " << o.diag.msg << " in line " << o.line;
    EXPECT_EQ(words(o.image), expected);
  }
}

}  // namespace
}  // namespace vornu::test
