// Macros, repeats and register aliases, through the real program on real
// files: each program against its twin written out by hand, expansions
// worked out by hand, the same macros through avr-as, the errors with
// their places and notes, the bounds, the listing and the ELF lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "program_folder.h"
#include "support.h"

namespace vornu::test {
namespace {

class Macros : public ProgramFolder {
 protected:
  Macros() : ProgramFolder("vornu-macro-") {}
};

// The listing's lines that hold code, up to the source column: the
// counters and the bytes, in order.
std::vector<std::string> code_columns(const std::string& listing) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < listing.size()) {
    size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(at, end - at);
    if (line.size() > 10 && line[8] == ':' && line[0] != ' ') out.push_back(line.substr(0, 40));
    at = end + 1;
  }
  return out;
}

struct Twin {
  const char* what;
  const char* with_macros;
  const char* by_hand;
};

const Twin kTwins[] = {
    {"positional and named parameters",
     " macro ldi16\n move.b #(\\3)&$ff,\\1\n move.b #(\\3)>>8&$ff,\\2\n endm\n"
     " macro ldiw lo, hi,value\n move.b #(\\value)&$ff,\\lo\n move.b #(\\value)>>8&$ff,\\HI\n endm\n"
     "start: ldi16 r24,r25,1000\n LDIW r26 , r27 , $1234\n ldi16 r16,r17,'ab'\n",
     "start: move.b #$e8,r24\n move.b #$03,r25\n move.b #$34,r26\n move.b #$12,r27\n"
     " move.b #'b',r16\n move.b #'a',r17\n"},
    {"the size of the call, the number of arguments, missing arguments",
     " macro put\n dc.\\0 narg,0\\2\\3,0\\1\n endm\n put.b 4,5\n put.w\n put.b 1,2,3\n",
     " dc.b 2,5,4\n dc.w 0,0,0\n dc.b 3,23,1\n"},
    {"a label made with \\@ in two calls",
     " macro wait\nw\\@: dec.b \\1\n bne.b w\\@\n endm\n wait r16\n wait r17\n br.w w_000002\n",
     "w_000001: dec.b r16\n bne.b w_000001\nw_000002: dec.b r17\n bne.b w_000002\n br.w w_000002\n"},
    {"exitm where no argument is given",
     " macro opt\n if narg==0\n exitm\n endif\n dc.b \\1\n if 1\n exitm\n endif\n dc.b 99\n endm\n"
     " opt\n opt 7\n opt 8\n",
     " dc.b 7\n dc.b 8\n"},
    {"a repeat inside a macro, and a macro inside a repeat",
     " macro fill\n rept \\1\n dc.b \\2\n endr\n endm\n fill 3,$aa\n rept 2\n fill 2,narg\n endr\n"
     " rept 0\n dc.b 1\n endr\n",
     " dc.b $aa\n dc.b $aa\n dc.b $aa\n dc.b 2\n dc.b 2\n dc.b 2\n dc.b 2\n"},
    {"nested repeats",
     " rept 2\n dc.b 1\n rept 3\n dc.b 2\n endr\n endr\n",
     " dc.b 1\n dc.b 2\n dc.b 2\n dc.b 2\n dc.b 1\n dc.b 2\n dc.b 2\n dc.b 2\n"},
    {"a macro that calls another, with an if around the call and an include in it",
     " macro inner\n include \"part.inc\"\n dc.b \\1\n endm\n"
     " macro outer\n if \\1\n inner \\1+1\n else\n dc.b $ff\n endif\n endm\n outer 1\n outer 0\n",
     " dc.b $55\n dc.b 1+1\n dc.b $ff\n"},
    {"register aliases wherever the register stands",
     "temp equr r16\nptr equr R31|r30\nTEMP2 equr r17\n"
     " move.b #5,temp\n move.b (ptr)+,temp\n move.b -(ptr),temp2\n move.b 3(ptr),temp\n move.w ptr,r25|r24\n"
     " move.bit temp[3],sr[6]\n move.b temp,?$05\n movepm.b (*|ptr)+,r0\n add.b temp,temp2\n",
     " move.b #5,r16\n move.b (r31|r30)+,r16\n move.b -(r31|r30),r17\n move.b 3(r31|r30),r16\n"
     " move.w r31|r30,r25|r24\n move.bit r16[3],sr[6]\n move.b r16,?$05\n movepm.b (*|r31|r30)+,r0\n add.b r16,r17\n"},
    {"in expressions a register name and narg are names as before",
     "r17 = 5\nnarg = 3\n dc.b r17,narg,17 \\ 5\n",
     " dc.b 5,3,2\n"},
    {"the labels of an expansion keep the caller's local labels in scope",
     " macro body\nb\\@: nop\n endm\nmain:\n_top: nop\n body\n br.w _top\n",
     "main:\n_top: nop\n.b_000001: nop\n br.w _top\n"},
    {"a size dispatch with exitm, and optional arguments counted with narg",
     " macro ldiw\n if '\\0'=='w'\n move.b #(\\2)&$ff,\\1\n move.b #(\\2)>>8&$ff,r25\n exitm\n endif\n"
     " move.b #\\2,\\1\n endm\n macro opt\n if narg>=2\n move.b #\\2,\\1\n else\n move.b #0,\\1\n endif\n"
     " dc.b narg\n endm\n ldiw.w r24,$1234\n ldiw.b r16,5\n opt r17\n opt r18,7\n opt r19,8,9\n",
     " move.b #$34,r24\n move.b #$12,r25\n move.b #5,r16\n move.b #0,r17\n dc.b 1\n move.b #7,r18\n dc.b 2\n"
     " move.b #8,r19\n dc.b 3\n"},
    {"an interrupt's registers saved by macros that call macros, in a repeat",
     " macro save\n move.b r0,(sp)-\n move.b ?$3f,r0\n move.b r0,(sp)-\n endm\n"
     " macro restore\n move.b +(sp),r0\n move.b r0,?$3f\n move.b +(sp),r0\n endm\n"
     " macro isr\n save\n rept \\1\n inc.b r16\n endr\n restore\n rte\n endm\n rept 2\n isr 2\n endr\n",
     " move.b r0,(sp)-\n move.b ?$3f,r0\n move.b r0,(sp)-\n inc.b r16\n inc.b r16\n"
     " move.b +(sp),r0\n move.b r0,?$3f\n move.b +(sp),r0\n rte\n"
     " move.b r0,(sp)-\n move.b ?$3f,r0\n move.b r0,(sp)-\n inc.b r16\n inc.b r16\n"
     " move.b +(sp),r0\n move.b r0,?$3f\n move.b +(sp),r0\n rte\n"},
    {"delay loops with \\@ labels between a local label and its branch",
     " macro delay reg,n\n move.b #\\n,\\reg\nd\\@: dec.b \\reg\n bne.b d\\@\n endm\ncount equr r18\n"
     "start:\n_x: delay count,10\n delay r16,3\n bne.b _x\n",
     "start:\n_x: move.b #10,r18\n_d1: dec.b r18\n bne.b _d1\n move.b #3,r16\n_d2: dec.b r16\n bne.b _d2\n"
     " bne.b _x\n"},
    {"a macro called from an included file, and a definition in one",
     " include \"defs.inc\"\n twice 6\n",
     " dc.b 6\n dc.b 6\n"},
};

// Each program assembles to the image, HEX file and listing bytes of its
// twin written out by hand.
TEST_F(Macros, EachProgramMakesTheBytesOfItsTwinWrittenOut) {
  write("part.inc", " dc.b $55\n");
  write("defs.inc", " macro twice\n dc.b \\1\n dc.b \\1\n endm\n");
  for (const Twin& t : kTwins) {
    SCOPED_TRACE(t.what);
    write("m.mac", t.with_macros);
    write("h.mac", t.by_hand);
    const Run m = run("m.mac"), h = run("h.mac");
    ASSERT_EQ(h.status, 0) << h.err;
    ASSERT_EQ(m.status, 0) << m.err;
    EXPECT_FALSE(read("h.com").empty());
    EXPECT_EQ(read("m.com"), read("h.com"));
    EXPECT_EQ(read("m.hex"), read("h.hex"));
    EXPECT_EQ(code_columns(read("m.lst")), code_columns(read("h.lst"))) << read("m.lst");
  }
}

// The bytes of a few expansions worked out by hand.
TEST_F(Macros, ExpansionsGiveTheBytesWorkedOutByHand) {
  struct Case {
    const char* source;
    std::string image;
  };
  const Case cases[] = {
      // ldi r24,$e8 is 1110 1110 1000 1000; ldi r25,3 is 1110 0000 1001 0011.
      {" macro ldi16\n move.b #(\\3)&$ff,\\1\n move.b #(\\3)>>8&$ff,\\2\n endm\n ldi16 r24,r25,1000\n",
       std::string("\x88\xee\x93\xe0", 4)},
      // \0 picks the item size, narg counts the arguments, \2 is empty.
      {" macro put\n dc.\\0 narg+0\\2\n endm\n put.w 1\n put.b 1,2\n", std::string("\x01\x00\x04", 3)},
      // dec r16 is 1001 0101 0000 1010; brne back one word is 1111 0111 1111 0001.
      {" macro wait\nw\\@: dec.b \\1\n bne.b w\\@\n endm\n wait r16\n wait r17\n",
       std::string("\x0a\x95\xf1\xf7\x1a\x95\xf1\xf7", 8)},
      {" macro m\n dc.b 1\n exitm\n dc.b 2\n endm\n m\n rept 2\n m\n endr\n", std::string("\x01\x01\x01", 3)},
      // ld r16,Z+ is 1001 0001 0000 0001.
      {"ptr equr r31|r30\ntemp equr r16\n move.b (ptr)+,temp\n", std::string("\x01\x91", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    write("x.mac", c.source);
    const Run r = run("x.mac");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("x.com"), c.image);
  }
  // Two calls, two labels: each its own, at its own address.
  write("x.mac", " macro wait\nw\\@: dec.b \\1\n bne.b w\\@\n endm\n wait r16\n wait r17\n");
  ASSERT_EQ(run("x.mac").status, 0);
  const std::string listing = read("x.lst");
  EXPECT_NE(listing.find("w_000001....... 00000000"), std::string::npos) << listing;
  EXPECT_NE(listing.find("w_000002....... 00000004"), std::string::npos) << listing;
}

// The same macros in avr-as's syntax make the same bytes.
TEST_F(Macros, AvrAsMakesTheSameBytesOfTheSameMacros) {
  for (const char* tool : {"avr-as", "avr-ld", "avr-objcopy"})
    if (!have_tool(tool)) GTEST_SKIP() << tool << " not found (package binutils-avr): not compared with avr-as";
  write("m.mac",
        " macro ldi16\n move.b #(\\3)&$ff,\\1\n move.b #(\\3)>>8&$ff,\\2\n endm\n"
        " macro wait\nw\\@: dec.b \\1\n bne.b w\\@\n endm\n"
        " macro push3\n move.b \\1,(sp)-\n move.b \\2,(sp)-\n move.b \\3,(sp)-\n endm\n"
        "start: ldi16 r24,r25,1000\n ldi16 r30,r31,$abcd\n wait r16\n wait r17\n"
        " rept 3\n nop\n endr\n push3 r1,r2,r3\n"
        " rept 2\n wait r18\n endr\n br.w start\n");
  write("m.s",
        " .macro ldi16 lo, hi, value\n ldi \\lo,lo8(\\value)\n ldi \\hi,hi8(\\value)\n .endm\n"
        " .macro wait reg\n1: dec \\reg\n brne 1b\n .endm\n"
        " .macro push3 a, b, c\n push \\a\n push \\b\n push \\c\n .endm\n"
        "start: ldi16 r24,r25,1000\n ldi16 r30,r31,0xabcd\n wait r16\n wait r17\n"
        " .rept 3\n nop\n .endr\n push3 r1,r2,r3\n"
        " .rept 2\n wait r18\n .endr\n rjmp start\n");
  ASSERT_EQ(shell("cd '" + dir + "' && avr-as -mmcu=avr5 -o m.o m.s && avr-ld -mavr5 -Ttext 0 -o m.elf m.o && " +
                  "avr-objcopy -O binary m.elf m.bin")
                .status,
            0);
  const Run r = run("m.mac");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(read("m.bin").empty());
  EXPECT_EQ(read("m.com"), read("m.bin"));
}

// Each error with its file, line, column and the calls that led there.
TEST_F(Macros, ErrorsNameTheirPlaceAndTheCallsThatLedThere) {
  struct Case {
    const char* source;
    std::vector<std::string> lines;  // of the error stream, in order
  };
  const Case cases[] = {
      {" macro m\n nop\n endm\n  macro  M\n endm\n",
       {"e.mac:4:3: error: macro 'm' is defined twice [150]", "e.mac:1:2: note: first defined here"}},
      {" nop\n endm\n", {"e.mac:2:2: error: 'endm' without a 'macro' [153]"}},
      {" nop\n macro m\n nop\n", {"e.mac:2:2: error: 'macro m' without its 'endm' [152]"}},
      {" macro m\n macro n\n endm\n", {"e.mac:2:2: error: a macro defined inside the definition of 'm' [151]"}},
      {" macro move\n endm\n macro dc\n endm\n",
       {"e.mac:1:2: error: 'move' is a word of the language and cannot name a macro [149]",
        "e.mac:3:2: error: 'dc' is a word of the language and cannot name a macro [149]"}},
      {" exitm\n", {"e.mac:1:2: error: 'exitm' outside a macro [158]"}},
      {" endr\n", {"e.mac:1:2: error: 'endr' without a 'rept' [157]"}},
      {" rept later\n nop\n endr\nlater = 2\n",
       {"e.mac:1:7: error: the count of 'rept' is not known: undefined symbol 'later' [154]"}},
      {" rept 2\n nop\n", {"e.mac:1:2: error: 'rept' without its 'endr' [156]"}},
      {" m\n macro m\n endm\n", {"e.mac:1:2: error: unknown word 'm' [19]"}},
      {"x = 1\nx equr r16\nr5 equr r16\n macro mm\n endm\nmm equr r1\nadd equr r2\nt equr r1|r3\n",
       {"e.mac:2:1: error: 'x' is a symbol and cannot name an alias [161]",
        "e.mac:3:1: error: 'r5' is a register and cannot name an alias [161]",
        "e.mac:6:1: error: 'mm' is a macro and cannot name an alias [161]",
        "e.mac:7:1: error: 'add' is a word of the language and cannot name an alias [161]",
        "e.mac:8:8: error: 'r1|r3' is no register or pair for an alias [162]"}},
      {"t equr r16\n macro t\n endm\n", {"e.mac:2:2: error: 't' names a register alias and cannot name a macro [149]"}},
      // The body's line, then each call, the nearest first.
      {" macro inner\n nop\n move.b #300,\\1\n endm\n macro outer\n inner \\1\n endm\n nop\n   outer r16\n",
       {"e.mac:3:9: error: value 300 does not fit an immediate byte (-128..255) [75]", "e.mac:6:2: note: in expansion of macro 'inner'",
        "e.mac:9:4: note: in expansion of macro 'outer'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    write("e.mac", c.source);
    const Run r = run("e.mac");
    EXPECT_EQ(r.status, 1);
    size_t at = 0;
    for (const std::string& line : c.lines) {
      const size_t found = r.err.find(line + "\n", at);
      ASSERT_NE(found, std::string::npos) << "missing: " << line << "\nin:\n" << r.err;
      at = found + line.size();
    }
  }
}

// An error in a macro that an included file calls, defined in another.
TEST_F(Macros, AnErrorInABodyNamesTheFileOfTheDefinition) {
  write("defs.inc", " macro bad\n dc.b \\1\n endm\n");
  write("use.inc", "\n bad 256\n");
  write("e.mac", " include \"defs.inc\"\n include \"use.inc\"\n");
  const Run r = run("e.mac");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("defs.inc:2:7: error: value 256 does not fit a byte (-128..255) [52]"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("use.inc:2:2: note: in expansion of macro 'bad'\n"), std::string::npos) << r.err;
}

// Files and expansions nest 64 deep: a recursion of 63 calls from the
// source, each in an if of its own, assembles; one call more is a
// diagnostic. Files alone keep their limit of 16.
TEST_F(Macros, FramesNestSixtyFourDeepAndTheIfsOfEachCountApart) {
  const std::string rec = " macro rec\n@d = @d-1\n if @d>0\n if 1\n rec\n endif\n endif\n dc.b @d\n endm\n";
  write("ok.mac", rec + "@d = 63\n rec\n");
  const Run ok = run("ok.mac");
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(read("ok.com"), std::string(63, '\0'));
  write("deep.mac", rec + "@d = 64\n rec\n");
  const Run deep = run("deep.mac");
  EXPECT_EQ(deep.status, 1);
  EXPECT_NE(deep.err.find("deep.mac:5:2: error: files and expansions nested more than 64 deep [159]\n"), std::string::npos)
      << deep.err.substr(0, 400);
  EXPECT_NE(deep.err.find("deep.mac:11:2: note: in expansion of macro 'rec'\n"), std::string::npos);
  // Without end: stopped at the same limit.
  write("loop.mac", " macro again\n again\n endm\n again\n");
  const Run loop = run("loop.mac");
  EXPECT_EQ(loop.status, 1);
  EXPECT_NE(loop.err.find("error: files and expansions nested more than 64 deep [159]"), std::string::npos);
  // Sixteen files, each in an expansion: the files' limit is reached first.
  for (int i = 1; i <= 17; ++i)
    write("f" + std::to_string(i) + ".inc", " inc" + std::to_string(i + 1) + "\n");
  std::string defs;
  for (int i = 1; i <= 17; ++i)
    defs += " macro inc" + std::to_string(i) + "\n include \"f" + std::to_string(i) + ".inc\"\n endm\n";
  write("files.mac", defs + " macro inc18\n dc.b 1\n endm\n inc1\n");
  const Run files = run("files.mac");
  EXPECT_EQ(files.status, 1);
  EXPECT_NE(files.err.find("includes nested more than 16 deep [141]"), std::string::npos) << files.err;
}

// A runaway repeat, and a recursion that doubles at each level, stop at
// the bound of expanded lines; a repeat still fills the largest image.
TEST_F(Macros, RunawayExpansionsStopAtTheBoundOfLines) {
  write("r.mac", " rept 100000000\n nop\n endr\n");
  const Run r = run("r.mac");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("r.mac:1:2: error: expansions of more than 8388608 lines in the run [160]"), std::string::npos)
      << r.err;
  // One line past the bound is refused before any is read.
  write("past.mac", " nolist\n rept 8388609\n dc.b 0\n endr\n");
  const Run past = run("past.mac");
  EXPECT_NE(past.err.find("past.mac:2:2: error: expansions of more than 8388608 lines in the run [160]"), std::string::npos)
      << past.err;
  if (kSanitized) GTEST_SKIP() << "eight million lines take too long under the sanitizers";
  write("d.mac", " macro dbl\n if \\1<30\n dbl \\1+1\n dbl \\1+1\n endif\n endm\n nolist\n dbl 0\n");
  const Run d = run("d.mac");
  EXPECT_EQ(d.status, 1);
  EXPECT_NE(d.err.find("[160]"), std::string::npos) << d.err.substr(0, 300);
  // At the bound: one byte a line, the largest image.
  write("full.mac", " nolist\n rept 8388608\n dc.b 0\n endr\n");
  const Run full = run("full.mac");
  EXPECT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(read("full.com").size(), size_t{8} << 20);
}

// The listing: the call line, the expansion between its marks with its
// counters and bytes, nolistmac hides the expanded lines but not their
// bytes, --cycles counts them, the symbol list shows macros and aliases.
TEST_F(Macros, TheListingShowsOrHidesTheExpandedLines) {
  const std::string body = " macro two\n inc.b \\1\n inc.b \\1\n endm\ntemp equr r16\n";
  write("l.mac", body + "start: two temp\n nolistmac\n two r17\n listmac\n nop\nend: nop\n");
  ASSERT_EQ(run("--cycles l.mac").status, 0);
  const std::string l = read("l.lst");
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < l.size(); at = end + 1) {
    end = l.find('\n', at);
    if (end == std::string::npos) end = l.size();
    lines.push_back(l.substr(at, end - at));
  }
  // Each expected line: how it begins and how it ends, in order, one after the other.
  const std::string blank(40, ' ');
  const std::vector<std::pair<std::string, std::string>> expected = {
      {blank + "start: two temp", ""},
      {blank + ";---- macro two", ""},
      // inc r16 is 1001 0101 0000 0011, one cycle.
      {"00000000: 00000000: 9503        1 ", " inc.b temp"},
      {"00000002: 00000002: 9503        1 ", " inc.b temp"},
      {blank + ";---- end of macro two", ""},
      {blank + " nolistmac", ""},
      {blank + " two r17", ""},
      {blank + " listmac", ""},
      {"00000008: 00000008: 0000        1 ", " nop"},
      {blank + ";==== 5 cycles since start", ""},
  };
  size_t i = 0;
  while (i < lines.size() && lines[i] != expected[0].first) ++i;
  for (const auto& e : expected) {
    ASSERT_LT(i, lines.size()) << l;
    EXPECT_EQ(lines[i].substr(0, e.first.size()), e.first) << l;
    EXPECT_GE(lines[i].size(), e.second.size());
    EXPECT_EQ(lines[i].substr(lines[i].size() - std::min(lines[i].size(), e.second.size())), e.second) << l;
    ++i;
  }
  // The hidden expansion's bytes: inc r17 is 1001 0101 0001 0011.
  EXPECT_EQ(l.find("9513"), std::string::npos);
  EXPECT_EQ(read("l.com"), std::string("\x03\x95\x03\x95\x13\x95\x13\x95\x00\x00\x00\x00", 12));
  EXPECT_NE(l.find("two............ macro"), std::string::npos);
  EXPECT_NE(l.find("temp........... r16"), std::string::npos);
}

// The ELF file's lines put every instruction of a call on the call line;
// a repeat's lines stay their own.
TEST_F(Macros, TheElfLinesPutAnExpansionOnItsCallLine) {
  if (!have_tool("avr-objdump")) GTEST_SKIP() << "avr-objdump not found (package binutils-avr)";
  write("g.mac", " macro two\n inc.b \\1\n inc.b \\1\n endm\nstart: nop\n two r16\n nop\n rept 2\n nop\n endr\n");
  ASSERT_EQ(run("--elf g.mac").status, 0);
  const Shell s = shell("cd '" + dir + "' && avr-objdump --dwarf=decodedline g.elf");
  ASSERT_EQ(s.status, 0);
  std::vector<std::string> rows;
  size_t at = 0;
  while ((at = s.out.find("g.mac ", at)) != std::string::npos) {
    const size_t end = s.out.find('\n', at);
    std::string row = s.out.substr(at, end - at);
    std::string compact;
    for (char c : row)
      if (c != ' ' || (!compact.empty() && compact.back() != ' ')) compact += c;
    rows.push_back(compact);
    at = end;
  }
  const std::vector<std::string> expected = {"g.mac 5 0", "g.mac 6 0x2", "g.mac 6 0x4", "g.mac 7 0x6",
                                             "g.mac 9 0x8", "g.mac 9 0xa"};
  ASSERT_GE(rows.size(), expected.size()) << s.out;
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(rows[i].substr(0, expected[i].size()), expected[i]) << s.out;
}

// In a skipped part nothing of it is looked at: no definition, no call,
// no alias; an endm or endr there is no error.
TEST_F(Macros, ASkippedPartDefinesAndCallsNothing) {
  write("s.mac", " if 0\n macro m\n endm\n m\n rept 5\n t equr r16\n endr\n exitm\n endm\n endif\n macro m\n dc.b 1\n endm\n m\n");
  const Run r = run("s.mac");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("s.com"), "\x01");
}

// The dialogue expands as the command line does, and stops at the first
// error of a definition with its site and line.
TEST_F(Macros, TheDialogueExpandsAndStopsAtAMacroDefinedTwice) {
  write("GOOD.mac", " macro ab\n dc.b \\1\n endm\n ab 5\n");
  const Shell good = shell("cd '" + dir + "' && printf 'GOOD\\n' | '" + vornu + "'");
  EXPECT_NE(good.out.find("0 : Normales Ende in Zeile 5"), std::string::npos) << good.out;
  EXPECT_EQ(read("GOOD.com"), "\x05");
  write("DUP.mac", " macro m\n nop\n endm\n macro m\n endm\n");
  const Shell dup = shell("cd '" + dir + "' && printf 'DUP\\n' | '" + vornu + "'");
  EXPECT_NE(dup.out.find("150 : Makro doppelt definiert in Zeile 4"), std::string::npos) << dup.out;
}

}  // namespace
}  // namespace vornu::test
