// The diagnostics as a user reads them: the first line of each mistake with
// its column and message, the notes after it, the source line with its
// caret, gcc's colours, and the SARIF log. Every expected line is worked out
// by hand from the source: the column is the byte (from 1) where the token
// at fault begins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_folder.h"
#include "support.h"

namespace vornu::test {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  return lines;
}

// A source of one file and every line standard error shows for it without
// the caret lines.
struct Mistake {
  const char* source;
  std::vector<std::string> err;
};

class Diagnostics : public ProgramFolder {
 protected:
  Diagnostics() : ProgramFolder("vornu-diagnostics-") {}
  void expect_each(const std::vector<Mistake>& cases) {
    for (const Mistake& c : cases) {
      SCOPED_TRACE(c.source);
      write("t.mac", c.source);
      const Run r = run("-fno-diagnostics-show-caret t.mac");
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(lines_of(r.err), c.err);
    }
  }
};

// One mistake a line: what standard error shows without the caret lines,
// every line of it.
TEST_F(Diagnostics, EachMistakeNamesItsTokenAndWhatIsAllowed) {
  expect_each({
      {"        move.b #1,r5\n", {"t.mac:1:19: error: 'move.b #imm,Rd' needs a register r16..r31, not r5 [75]"}},
      {"        move.b r16,#1\n", {"t.mac:1:20: error: the destination of 'move.b' cannot be an immediate [75]"}},
      {"        move.b #300,r16\n", {"t.mac:1:16: error: value 300 does not fit an immediate byte (-128..255) [75]"}},
      {"        addq.w #64,r25|r24\n", {"t.mac:1:16: error: 'addq.w' adds 0..63, not 64 [39]"}},
      {"        move.b #1 r16\n", {"t.mac:1:19: error: expected ',' between the operands [105]"}},
      {"start:  nop\nstart:  nop\n",
       {"t.mac:2:1: error: 'start' is defined twice [127]", "t.mac:1:1: note: first defined here"}},
      // br.b is no word: no note (bra's nearest .b stems, blo, beq and others, are all two edits away).
      {"start:  nop\n        bra.b  strat\n", {"t.mac:2:9: error: unknown word 'bra.b' [8]"}},
      {"        mvoe.b r1,r2\n",
       {"t.mac:1:9: error: unknown word 'mvoe.b' [19]", "t.mac:1:9: note: did you mean 'move.b'?"}},
      {" subq.w #64,r25|r24\n", {"t.mac:1:9: error: 'subq.w' subtracts 0..63, not 64 [93]"}},
      {" addq.w #63,r25|r24\n addq.w #1,r23|r22\n",
       {"t.mac:2:12: error: 'addq.w' needs a pair r25|r24, r27|r26, r29|r28 or r31|r30 [39]"}},
      {" sub.b #5,r3\n", {"t.mac:1:11: error: 'sub.b #imm,Rd' needs a register r16..r31, not r3 [91]"}},
      {" cmp.b #255,r16\n cmp.b #-129,r16\n",
       {"t.mac:2:8: error: value -129 does not fit an immediate byte (-128..255) [49]"}},
      {" add.b #1,r16\n", {"t.mac:1:8: error: 'add.b' takes two registers, not an immediate [37]"}},
      {" add.b r1\n", {"t.mac:1:10: error: 'add.b' needs a destination register after the source [37]"}},
      {" add.b r1,(r31|r30)\n", {"t.mac:1:11: error: the destination of 'add.b' must be a register [37]"}},
      {" cmp.b (r31|r30),r1\n", {"t.mac:1:8: error: the source of 'cmp.b' must be a register or an immediate #k [49]"}},
      {" eor.b r1|r0,r16\n", {"t.mac:1:8: error: the source of 'eor.b' must be a register [57]"}},
      {" sub.b #1,(r31|r30)\n", {"t.mac:1:11: error: 'sub.b #imm,Rd' needs a register r16..r31 [91]"}},
      {" inc.b #1\n", {"t.mac:1:8: error: 'inc.b' takes one register [66]"}},
      {" asr.b #2,r16\n", {"t.mac:1:8: error: 'asr.b' takes the count #1 and a register [41]"}},
      {" muls.b r1,r20,r1|r0\n", {"t.mac:1:9: error: 'muls.b' multiplies registers r16..r31, not r1 [79]"}},
      {" muls.b r16,r15,r1|r0\n", {"t.mac:1:13: error: 'muls.b' multiplies registers r16..r31, not r15 [79]"}},
      {" mulu.b r1,r2,r3\n", {"t.mac:1:15: error: 'mulu.b' puts its product in r1|r0, its third operand [82]"}},
      {" move.b (r26|r27),r16\n",
       {"t.mac:1:9: error: a register pair is the odd register and the even one below it, as (r27|r26) [111]"}},
      {" move.b r16,sr[9]\n", {"t.mac:1:13: error: bit 9 of sr is out of range (0..7) [115]"}},
      {" move.b ?63,r16\n move.b ?64,r16\n", {"t.mac:2:9: error: port 64 is out of range (0..63) [121]"}},
      {" dc.b 1=2\n", {"t.mac:1:8: error: '=' alone is no operator: '==' compares [98]"}},
      {" dc.b (1\n", {"t.mac:1:7: error: '(' without its ')' [103]"}},
      {" move.b r1,r2,r3\n", {"t.mac:1:15: error: too many operands [130]"}},
      {" jmp.x $0\n", {"t.mac:1:2: error: unknown word 'jmp.x' [16]"}},  // jmp.w and jmp.l are as near
      {" if undefinedthing\n endif\n",
       {"t.mac:1:5: error: the condition's symbol 'undefinedthing' is not defined before the 'if' [34]"}},
      {"x = a b\n", {"t.mac:1:7: error: blank inside a name [105]"}},  // one expression: no comma missing
      {" dc.b 1,300\n", {"t.mac:1:9: error: value 300 does not fit a byte (-128..255) [52]"}},
      {" nop\n endif\n", {"t.mac:2:2: error: 'endif' without an open 'if' [36]"}},
      {" nop\n if 1\n nop\n", {"t.mac:2:2: error: 'if' without its 'endif' [6]"}},
      {" move.b ?5,?6\n",
       {"t.mac:1:12: error: 'move.b' moves to or from a register: one of its operands must be one [75]"}},
      {" move.b 2(r27|r26),r16\n",
       {"t.mac:1:9: error: a displacement goes with (r29|r28) or (r31|r30), as 2(r29|r28) [75]"}},
      {" move.b 65535,r16\n move.b 70000,r16\n",
       {"t.mac:2:9: error: address 70000 is outside the data space (0..65535) [75]"}},
      {" move.b r16,+(sp)\n", {"t.mac:1:13: error: +(sp) is a source only [75]"}},
      {" move.b (sp)-,r16\n", {"t.mac:1:9: error: (sp)- is a destination only [75]"}},
      {" move.b (r25|r24),r16\n", {"t.mac:1:9: error: 'move.b' points with (r27|r26), (r29|r28) or (r31|r30) [75]"}},
      {" move.b sr[1],r16\n", {"t.mac:1:9: error: 'move.b' moves bytes: a bit goes with 'move.bit' [75]"}},
      {" move.w r2,r3|r2\n",
       {"t.mac:1:9: error: 'move.w' moves between register pairs with an even low register, as r25|r24 [76]"}},
      {" movepm.b (r27|r26),r0\n",
       {"t.mac:1:11: error: 'movepm.b' reads through Z: (r31|r30), (r31|r30)+, (*|r31|r30) or (*|r31|r30)+ [77]"}},
      {" movepm.b (r31|r30),?5\n", {"t.mac:1:21: error: 'movepm.b' loads into a register [77]"}},
      {" jmp.w (r27|r26)\n", {"t.mac:1:8: error: 'jmp.w' jumps through Z: (r31|r30) [69]"}},
      {" jmp.l 3\n", {"t.mac:1:8: error: 'jmp.l' needs an even address, not 3 [67]"}},
      {" jsr.l r5\n", {"t.mac:1:8: error: 'jsr.l' takes an address or (*|r31|r30) [71]"}},
      {" skipeq.b r1,#2\n", {"t.mac:1:14: error: 'skipeq.b' compares two registers [89]"}},
      {" skipeq.bit #2,r16[3]\n", {"t.mac:1:13: error: 'skipeq.bit' skips on the bit value #0 or #1 [90]"}},
      {" skipeq.bit #1,sr[3]\n",
       {"t.mac:1:16: error: 'skipeq.bit' tests a register's bit (r16[3]) or a port's (?5[3]) [90]"}},
      {" move.bit #1,r16[2]\n",
       {"t.mac:1:14: error: 'move.bit' moves rN[b] to sr[6] and back, or writes #0 or #1 into sr[b] or ?p[b] [75]"}},
      {" nop\n  #foo\n", {"t.mac:2:3: error: '#' cannot begin a statement [123]"}},
      {"abc# nop\n", {"t.mac:1:4: error: '#' cannot follow the name 'abc' [124]"}},
      {" include nowhere.inc\n", {"t.mac:1:10: error: 'include' needs a file name in double quotes [139]"}},
      {" br.w\n", {"t.mac:1:6: error: a value is missing [96]"}},  // where the missing target would begin
  });
}

// More of the mistakes a beginner makes, across the families of words: the
// column of the token at fault, counted in bytes from 1 (a tab is one byte,
// an 'é' two), and the notes where they help.
TEST_F(Diagnostics, MoreMistakesAcrossTheWords) {
  expect_each({
      {"        move.b r1\n", {"t.mac:1:18: error: 'move.b' needs a destination after the source [75]"}},
      {"        move.b\n", {"t.mac:1:15: error: 'move.b' needs a source and a destination [75]"}},
      {"        move.b (r27|r26)\n", {"t.mac:1:25: error: 'move.b' needs a destination after the source [75]"}},
      {"        move.b\t-(r27|r26)\n", {"t.mac:1:26: error: 'move.b' needs a destination after the source [75]"}},
      {"        add.b\n", {"t.mac:1:14: error: 'add.b' needs a source and a destination [37]"}},
      {"        move.b (r26),(r27)\n",
       {"t.mac:1:22: error: 'move.b' moves to or from a register: one of its operands must be one [75]"}},
      {"        move.b 2(r27|r26),r1\n",
       {"t.mac:1:16: error: a displacement goes with (r29|r28) or (r31|r30), as 2(r29|r28) [75]"}},
      {"        move.b 64(r29|r28),r1\n", {"t.mac:1:16: error: displacement 64 is out of range (0..63) [112]"}},
      {"        move.b $10000,r1\n", {"t.mac:1:16: error: address 65536 is outside the data space (0..65535) [75]"}},
      {"        move.b #-129,r16\n", {"t.mac:1:16: error: value -129 does not fit an immediate byte (-128..255) [75]"}},
      {"        move.b ?64,r16\n", {"t.mac:1:16: error: port 64 is out of range (0..63) [121]"}},
      {"        move.b #1,r16,r17\n", {"t.mac:1:23: error: too many operands [130]"}},
      {"        move.b #1,5\n", {"t.mac:1:19: error: 'move.b #imm,Rd' needs a register r16..r31 [75]"}},
      {"        move.b #1,?5\n", {"t.mac:1:19: error: 'move.b #imm,Rd' needs a register r16..r31 [75]"}},
      {"        move.b #1,(r27|r26)\n", {"t.mac:1:19: error: 'move.b #imm,Rd' needs a register r16..r31 [75]"}},
      {"\tmove.b\t#1,r5\n", {"t.mac:1:12: error: 'move.b #imm,Rd' needs a register r16..r31, not r5 [75]"}},
      {"        move.w r24,#5\n",
       {"t.mac:1:16: error: 'move.w' moves between register pairs with an even low register, as r25|r24 [76]"}},
      {"        movepm.b (r26),r1\n",
       {"t.mac:1:18: error: 'movepm.b' reads through Z: (r31|r30), (r31|r30)+, (*|r31|r30) or (*|r31|r30)+ [77]"}},
      {"        movepm.b (r31|r30),#1\n", {"t.mac:1:28: error: 'movepm.b' loads into a register [77]"}},
      {"        move.bit #2,sr[3]\n",
       {"t.mac:1:18: error: 'move.bit' moves rN[b] to sr[6] and back, or writes #0 or #1 into sr[b] or ?p[b] [75]"}},
      {"        move.bit #1,?40[3]\n", {"t.mac:1:21: error: port 40 has no bits of its own (ports 0..31 have) [119]"}},
      {"        jmp.l #5\n", {"t.mac:1:15: error: 'jmp.l' takes an address or (*|r31|r30) [68]"}},
      {"        jmp.w (r27|r26)\n", {"t.mac:1:15: error: 'jmp.w' jumps through Z: (r31|r30) [69]"}},
      {"        jsr.l 3\n", {"t.mac:1:15: error: 'jsr.l' needs an even address, not 3 [70]"}},
      {"        skipeq.b r1,#3\n", {"t.mac:1:21: error: 'skipeq.b' compares two registers [89]"}},
      {"        skipeq.bit #2,r16[3]\n", {"t.mac:1:20: error: 'skipeq.bit' skips on the bit value #0 or #1 [90]"}},
      {"        cmp.b #3,r1\n", {"t.mac:1:18: error: 'cmp.b #imm,Rd' needs a register r16..r31, not r1 [49]"}},
      {"        subq.w #-1,r25|r24\n", {"t.mac:1:16: error: 'subq.w' subtracts 0..63, not -1 [93]"}},
      {"        addq.w #3,r23|r22\n", {"t.mac:1:19: error: 'addq.w' needs a pair r25|r24, r27|r26, r29|r28 or r31|r30 [39]"}},
      {"        lsr.b #2,r16\n", {"t.mac:1:15: error: 'lsr.b' takes the count #1 and a register [74]"}},
      {"        rol.b #3,r16\n", {"t.mac:1:15: error: 'rol.b' takes the count #4 and a register [88]"}},
      {"        inc.b #3\n", {"t.mac:1:15: error: 'inc.b' takes one register [66]"}},
      {"        muls.b r1,r2,r1|r0\n", {"t.mac:1:16: error: 'muls.b' multiplies registers r16..r31, not r1 [79]"}},
      // mulu.b and muls.b are both one edit away, sub.b and subc.b too: no note.
      {"        mul.b r1,r2,r1|r0\n", {"t.mac:1:9: error: unknown word 'mul.b' [19]"}},
      {"        subi.b #1,r16\n", {"t.mac:1:9: error: unknown word 'subi.b' [25]"}},
      {"        lsl.b #1,r16\n", {"t.mac:1:9: error: unknown word 'lsl.b' [18]", "t.mac:1:9: note: did you mean 'lsr.b'?"}},
      {"        bnee.b x\n", {"t.mac:1:9: error: unknown word 'bnee.b' [8]", "t.mac:1:9: note: did you mean 'bne.b'?"}},
      // far is at word 1 + 64 = 65, byte $82: 64 words past the word after the branch.
      {"        beq.b far\n        blk.w 64,0\nfar:    nop\n",
       {"t.mac:1:15: error: branch target $82 is 64 words away; the reach of 'beq.b' is -64..63 words [42]"}},
      {"        dc.b (1+2\n", {"t.mac:1:14: error: '(' without its ')' [103]"}},
      {"        dc.b 1 = 2\n", {"t.mac:1:16: error: '=' alone is no operator: '==' compares [98]"}},
      {"        dc.w 70000\n", {"t.mac:1:14: error: value 70000 does not fit a word (-32768..65535) [55]"}},
      {"        dc.b \"\xc3\xa9\", 300\n", {"t.mac:1:20: error: value 300 does not fit a byte (-128..255) [52]"}},
      {"        dc.b \"abc\n", {"t.mac:1:14: error: string without its closing quote [51]"}},
      {"        blk.b\n", {"t.mac:1:14: error: a value is missing [96]"}},
      {"        blk.b zz\n", {"t.mac:1:15: error: undefined symbol 'zz' [44]"}},
      {"        include foo.mac\n", {"t.mac:1:17: error: 'include' needs a file name in double quotes [139]"}},
      {"        endif\n", {"t.mac:1:9: error: 'endif' without an open 'if' [36]"}},
      {"        else\n", {"t.mac:1:9: error: 'else' without an open 'if' [35]"}},
      {"        if zz\n        endif\n",
       {"t.mac:1:12: error: the condition's symbol 'zz' is not defined before the 'if' [34]"}},
      {"loop:   nop\n        bne.b lop\n",
       {"t.mac:2:15: error: undefined symbol 'lop' [94]", "t.mac:2:15: note: did you mean 'loop'?"}},
      {"limit = 5\n        move.b #limt,r16\n",
       {"t.mac:2:17: error: undefined symbol 'limt' [94]", "t.mac:2:17: note: did you mean 'limit'?"}},
      {"loop:   nop\n_in:    nop\nnext:   nop\n        bne.b _in\n",
       {"t.mac:4:15: error: undefined symbol '_in' [94]",
        "t.mac:2:1: note: '_in' is known only between 'loop' and the next plain label"}},
      // '_in' is one exchange from '_ni' but not visible after 'next'.
      {"loop:   nop\n_in:    nop\nnext:   nop\n        bne.b _ni\n", {"t.mac:4:15: error: undefined symbol '_ni' [94]"}},
      {"x:\tnop\nx:\tnop\n", {"t.mac:2:1: error: 'x' is defined twice [127]", "t.mac:1:1: note: first defined here"}},
  });
}


// The column of a token inside an operand is where the token stands in its
// line, whatever stands between the operand's tokens: blanks, tabs, a quote,
// brackets, a CR LF line end; in the line taken a character at a time (a
// quote inside brackets) as in one taken whole, and in the second pass, where
// the line comes from its record. Worked out by hand: «        dc.b » puts
// the operand at byte 14.
TEST_F(Diagnostics, AnOperandsTokenHasItsOwnColumn) {
  expect_each({
      {"        dc.b 1 + zz\n", {"t.mac:1:18: error: undefined symbol 'zz' [94]"}},
      {"\tdc.b\t1\t+\tzz\n", {"t.mac:1:11: error: undefined symbol 'zz' [94]"}},
      {"        dc.b 1+zz\r\n", {"t.mac:1:16: error: undefined symbol 'zz' [94]"}},
      {"        dc.b ' ' + zz\n", {"t.mac:1:20: error: undefined symbol 'zz' [94]"}},
      {"        dc.b ( 1 + zz )\n", {"t.mac:1:20: error: undefined symbol 'zz' [94]"}},
      {"        dc.b (';') + zz\n", {"t.mac:1:22: error: undefined symbol 'zz' [94]"}},
      {"        dc.b 7, 1 + zz\n", {"t.mac:1:21: error: undefined symbol 'zz' [94]"}},
      {"loop:   nop\n        move.b # 1 + lop , r16\n",
       {"t.mac:2:22: error: undefined symbol 'lop' [94]", "t.mac:2:22: note: did you mean 'loop'?"}},
      {"        move.bit r16[ 2 + zz ],sr[6]\n", {"t.mac:1:27: error: undefined symbol 'zz' [94]"}},
      // The ')' that has no '(' is the first one; the '(' without its ')' the one left open.
      {"        dc.b 1 ) 2 )\n", {"t.mac:1:16: error: ')' without its '(' [102]"}},
      {"        dc.b 2 * ( 3\n", {"t.mac:1:18: error: '(' without its ')' [103]"}},
      {"        dc.b 1 + * 2\n", {"t.mac:1:18: error: '*' cannot begin a value [97]"}},
      {"        dc.b 1 ~ 2\n", {"t.mac:1:16: error: '~' is no operator [100]"}},
      {"        dc.b 1 = 2,3\n", {"t.mac:1:16: error: '=' alone is no operator: '==' compares [98]"}},
      {"        blk.b 2 * ( 1 + zz )\n", {"t.mac:1:25: error: undefined symbol 'zz' [44]"}},
      {"        if 1 + zz\n        endif\n",
       {"t.mac:1:16: error: the condition's symbol 'zz' is not defined before the 'if' [34]"}},
      // A line with blanks among its operands, then one without: each has its own places.
      {"        dc.b 1 , 2\n        move.b 64(r29|r28),r1\n",
       {"t.mac:2:16: error: displacement 64 is out of range (0..63) [112]"}},
      // A line read a character at a time (a quote inside brackets) with its
      // operand far on, then a line taken whole with one operand too many:
      // the extra '1' stands at byte 22 of the second line.
      {"                    dc.b (';'),2\n        cmp.b r8,r31,1\n",
       {"t.mac:2:22: error: too many operands [130]"}},
      // A line read a character at a time (a quote in brackets), then one taken whole.
      {"        dc.b (';'),1\n        inc.b r22,1\n", {"t.mac:2:19: error: too many operands [130]"}},
  });
}

// A common line amid a longer source is taken in one look at its bytes; its
// mistakes keep their columns: the word at byte 9 after eight blanks, an
// operand at the byte where it begins, on lines of 63, 64 and 65 bytes too.
TEST_F(Diagnostics, AMistakeOnACommonLineInALongSourceHasItsColumn) {
  const std::string filler = "        nop\n        nop\n        nop\n        nop\n        nop\n        nop\n";
  auto padded = [](std::string line, size_t bytes) {  // with its line feed
    line.resize(bytes - 1, 'x');
    return line + "\n";
  };
  const struct {
    std::string source;
    const char* first;  // how the first line of standard error begins
  } cases[] = {
      {"        frob.b r1,r2 ; what\n", "t.mac:1:9: error: unknown word 'frob.b'"},
      {"        add.b r1,r99 ; what\n", "t.mac:1:18: error: "},
      {"    inc.b r22,1\n", "t.mac:1:15: error: too many operands"},
      {padded("        dc.b 1+zz ; ", 63), "t.mac:1:16: error: undefined symbol 'zz'"},
      {padded("        dc.b 1+zz ; ", 64), "t.mac:1:16: error: undefined symbol 'zz'"},
      {padded("        dc.b 1+zz ; ", 65), "t.mac:1:16: error: undefined symbol 'zz'"},
      {"lbl:\n        move.b 64(r29|r28),r1\n", "t.mac:2:16: error: displacement 64 is out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    write("t.mac", c.source + filler + filler);
    const Run r = run("-fno-diagnostics-show-caret t.mac");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.first, 0), 0u) << r.err;
  }
}

// An operand's column belongs to its own line: a line whose operands are
// one plain run (taken at once) after a line whose operands hold blanks
// (taken a character class at a time). «        add.b r1,#3» puts «#3» at
// byte 18; the line before had its second operand at byte 12.
TEST_F(Diagnostics, AnOperandsColumnIsTheOneOfItsOwnLine) {
  expect_each({
      {" add.b r1, r2\n        add.b r1,#3\n",
       {"t.mac:2:18: error: the destination of 'add.b' cannot be an immediate [37]"}},
      {" add.b r1, r2\n        inc.b #1\n", {"t.mac:2:15: error: 'inc.b' takes one register [66]"}},
  });
}

// A token that is its whole operand is reported where its text first
// stands as a whole token in the operands, from the first on, as reports
// have always given it: the ')' of «(1)» at byte 9, not the second operand's.
TEST_F(Diagnostics, ATokenThatIsItsWholeOperandIsGivenItsFirstPlace) {
  expect_each({
      {" dc.b (1),)\n", {"t.mac:1:9: error: ')' cannot begin a value [97]"}},
      {" dc.b 1<2,<\n", {"t.mac:1:8: error: '<' cannot begin a value [97]"}},
      {" dc.b 1,2+)\n", {"t.mac:1:11: error: ')' cannot begin a value [97]"}},
  });
}

// In an included file and in a macro's expansion the column is the token's
// place in the line as the reader reads it: the expansion's line has the
// argument in place of \1 («12345» moves «zz» from byte 11 to byte 15).
TEST_F(Diagnostics, AnOperandsTokenInAnIncludedFileAndAnExpansion) {
  write("inc.inc", "        dc.b 1 + zz\n");
  write("t.mac", " nop\n include \"inc.inc\"\n");
  Run r = run("-fno-diagnostics-show-caret t.mac");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines_of(r.err),
            (std::vector<std::string>{"In file included from t.mac:2:", "inc.inc:1:18: error: undefined symbol 'zz' [94]"}));
  write("t.mac", " macro put\n dc.b \\1 + zz\n endm\n nop\n put 12345\n");
  r = run("-fno-diagnostics-show-caret t.mac");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines_of(r.err), (std::vector<std::string>{"t.mac:2:15: error: undefined symbol 'zz' [94]",
                                                       "t.mac:5:2: note: in expansion of macro 'put'"}));
}

// A note that names a symbol: the one name within two edits, visible where
// the name is used; none where two are as near or none is near enough; a
// local label used outside the labels it belongs to names them.
TEST_F(Diagnostics, UndefinedNamesGetTheNoteThatHelps) {
  expect_each({
      {"start: nop\n br.w strat\n",
       {"t.mac:2:7: error: undefined symbol 'strat' [94]", "t.mac:2:7: note: did you mean 'start'?"}},
      {"abc: nop\nabd: nop\n br.w abx\n", {"t.mac:3:7: error: undefined symbol 'abx' [94]"}},
      {"start: nop\n br.w stxxxx\n", {"t.mac:2:7: error: undefined symbol 'stxxxx' [94]"}},
      {"a: nop\n_loop: nop\nb: nop\n br.w _loop\n",
       {"t.mac:4:7: error: undefined symbol '_loop' [94]",
        "t.mac:2:1: note: '_loop' is known only between 'a' and the next plain label"}},
      {"count = 2\n blk.b cuont,0\n",
       {"t.mac:2:8: error: undefined symbol 'cuont' [44]", "t.mac:2:8: note: did you mean 'count'?"}},
      // Only the names defined before: in the first pass 'count' is not there yet.
      {" blk.b cuont,0\ncount = 2\n", {"t.mac:1:8: error: undefined symbol 'cuont' [44]"}},
      // A local label of another part is not offered for a near miss.
      {"a: nop\n_loop: nop\nb: nop\n br.w _lop\n", {"t.mac:4:7: error: undefined symbol '_lop' [94]"}},
  });
}

// By default the line follows, as gcc shows it: its number, tabs as blanks to
// the next multiple of 8, and '^' under the token's first byte, '~' along it.
TEST_F(Diagnostics, TheLineAndACaretFollowEachError) {
  write("t.mac", "\tmove.b\t#1,r5\n");
  Run r = run("t.mac");
  EXPECT_EQ(r.err,
            "t.mac:1:12: error: 'move.b #imm,Rd' needs a register r16..r31, not r5 [75]\n"
            "    1 |         move.b  #1,r5\n"
            "      |                    ^~\n");
  // An error in an included file: the include chain first, the note with its own line.
  write("in.inc", " nop\nx: nop\nx: nop\n");
  write("m.mac", " nop\n include \"in.inc\"\n");
  r = run("m.mac");
  EXPECT_EQ(r.err,
            "In file included from m.mac:2:\n"
            "in.inc:3:1: error: 'x' is defined twice [127]\n"
            "    3 | x: nop\n"
            "      | ^\n"
            "in.inc:2:1: note: first defined here\n"
            "    2 | x: nop\n"
            "      | ^\n");
  // A lone CR ends a line, as the reader counts lines; a control character shows as a blank.
  write("t.mac", "x: nop\r br.w\x01 strat\r\n nop\n");
  r = run("t.mac");
  EXPECT_EQ(r.err,
            "t.mac:2:6: error: byte $01 cannot follow the name 'br.w' [124]\n"
            "    2 |  br.w  strat\n"
            "      |      ^\n");
  // A line past 160 characters: from its 160th byte on.
  write("t.mac", " nop ; " + std::string(160, 'x') + "\n");
  r = run("t.mac");
  EXPECT_EQ(r.err, "t.mac:1:160: error: line longer than 160 characters [131]\n"
                   "    1 |  nop ; " + std::string(160, 'x') + "\n"
                   "      | " + std::string(159, ' ') + "^" + std::string(7, '~') + "\n");
  // A line number of five digits widens the margin.
  std::string many;
  for (int i = 1; i < 12345; ++i) many += " nop\n";
  write("t.mac", many + " foo\n");
  r = run("t.mac");
  EXPECT_EQ(r.err,
            "t.mac:12345:2: error: unknown word 'foo' [12]\n"
            " 12345 |  foo\n"
            "       |  ^~~\n"
            "t.mac:12345:2: note: did you mean 'nop'?\n");
}

TEST_F(Diagnostics, ColourAsGccGivesIt) {
  write("t.mac", " move.b #1,r5\nw: nop\nw: nop\n");
  const std::string bold = "\x1b[01m\x1b[K", red = "\x1b[01;31m\x1b[K", cyan = "\x1b[01;36m\x1b[K",
                    green = "\x1b[32m\x1b[K", plain = "\x1b[m\x1b[K";
  const std::string coloured = bold + "t.mac:1:12:" + plain + " " + red + "error: " + plain +
                               "'move.b #imm,Rd' needs a register r16..r31, not r5 [75]\n"
                               "    1 |  move.b #1,r5\n"
                               "      |            " +
                               green + "^~" + plain + "\n" + bold + "t.mac:3:1:" + plain + " " + red + "error: " +
                               plain +
                               "'w' is defined twice [127]\n"
                               "    3 | w: nop\n"
                               "      | " +
                               green + "^" + plain + "\n" + bold + "t.mac:2:1:" + plain + " " + cyan + "note: " +
                               plain +
                               "first defined here\n"
                               "    2 | w: nop\n"
                               "      | " +
                               green + "^" + plain + "\n";
  EXPECT_EQ(run("-fdiagnostics-color=always t.mac").err, coloured);
  // A pipe (here: a file) gets none, unless asked.
  EXPECT_EQ(run("t.mac").err.find('\x1b'), std::string::npos);
  EXPECT_EQ(run("-fdiagnostics-color=never t.mac").err.find('\x1b'), std::string::npos);
  EXPECT_EQ(run("-fdiagnostics-color=sometimes t.mac").status, 2);
  if (!have_tool("script")) GTEST_SKIP() << "script not found (package util-linux): no terminal to try auto on";
  // On a terminal: colour, but for TERM=dumb and NO_COLOR.
  const auto on_a_terminal = [&](const std::string& env) {
    return shell("cd '" + dir + "' && " + env + " script -qec \"'" + vornu + "' t.mac\" /dev/null").out;
  };
  EXPECT_NE(on_a_terminal("TERM=xterm").find(red + "error: "), std::string::npos);
  EXPECT_EQ(on_a_terminal("TERM=dumb").find('\x1b'), std::string::npos);
  EXPECT_EQ(on_a_terminal("TERM=xterm NO_COLOR=1").find('\x1b'), std::string::npos);
}

// --diagnostics=sarif: one SARIF 2.1.0 log on standard error, read back with
// Python's json module; columns in code points (the "é" before the value is
// two bytes and one code point).
TEST_F(Diagnostics, SarifHoldsEveryErrorAndNote) {
  if (!have_tool("python3")) GTEST_SKIP() << "python3 not found: the SARIF log is not read back";
  write("t.mac", " dc.b \"\xc3\xa9\",300\nx: nop\nx: nop\n mvoe.b r1,r2\n");
  const Run r = run("--diagnostics=sarif t.mac");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  write("log.sarif", r.err);
  write("read.py",
        "import json\n"
        "log = json.load(open('log.sarif', encoding='utf-8'))\n"
        "print(log['version'])\n"
        "run = log['runs'][0]\n"
        "print(run['tool']['driver']['name'], run['columnKind'])\n"
        "for res in run['results']:\n"
        "    loc = res['locations'][0]['physicalLocation']\n"
        "    reg = loc['region']\n"
        "    print(res['ruleId'], res['level'], loc['artifactLocation']['uri'], reg['startLine'],\n"
        "          reg['startColumn'], reg['endColumn'], res['message']['text'])\n");
  const Shell py = shell("cd '" + dir + "' && python3 read.py");
  EXPECT_EQ(py.status, 0);
  EXPECT_EQ(py.out,
            "2.1.0\n"
            "vornu unicodeCodePoints\n"
            "52 error t.mac 1 11 14 value 300 does not fit a byte (-128..255)\n"
            "127 error t.mac 3 1 2 'x' is defined twice\n"
            "127 note t.mac 2 1 2 first defined here\n"
            "19 error t.mac 4 2 8 unknown word 'mvoe.b'\n"
            "19 note t.mac 4 2 8 did you mean 'move.b'?\n");
}

// -v on the command line speaks English; the dialogue's way keeps its German line.
TEST_F(Diagnostics, VerboseEndsInEnglish) {
  write("t.mac", " nop\n br.w nowhere\n");
  EXPECT_EQ(run("-v -fno-diagnostics-show-caret t.mac").out,
            "\n Pass 1\n Pass 2\n\n\n94 : undefined symbol 'nowhere' in line 2\n");
  EXPECT_EQ(run("--diagnostics=dialogue t.mac").out, "\n Pass 1\n Pass 2\n\n\n94 : Label nicht gefunden in Zeile 2\n");
}

}  // namespace
}  // namespace vornu::test
