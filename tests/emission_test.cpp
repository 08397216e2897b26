// Emission of bytes, words and longs: the two counters, the listed items with
// their line prefix and wrap, the image bytes, and the warning about code
// after a reservation.
#include <gtest/gtest.h>

#include "output/emitter.h"
#include "support.h"

namespace vornu::test {
namespace {

// An assembler in pass 2 with the listing and the image in memory.
struct Pass2 {
  // Declared ahead of the assembler because members are built in declaration order and the
  // assembler's constructor is given this object.
  MemoryFiles fs;
  Assembler a{fs};
  // The listing and the image are written into these strings through the pointers handed over
  // below. A copied or moved Pass2 would leave its assembler writing into the strings of the
  // original, so each test builds its own in place.
  std::string lst, com;
  // The image counter comes first, as in the listing's prefix. The pass argument is a flag, not a
  // pass number: 1, the default, selects pass 2 and 0 selects pass 1.
  Pass2(int32_t image_counter, int32_t location_counter, int pass = 1) {
    a.set_second_pass(pass);
    a.outputs.listing.file().open_memory(&lst);
    a.outputs.image.image_file().open_memory(&com);
    // The counters are the variables @ and @@.
    a.symbols.begin_first_pass();
    // The symbol table is told the pass separately from the assembler. The counters are defined
    // only after this call and the one before it, so the start values of the test are the last
    // thing written to them.
    a.symbols.set_second_pass(pass);
    // Mind the crossing: the single @ gets the second constructor argument, the location counter,
    // and @@ gets the first, the image counter.
    a.symbols.define("@", location_counter, SymbolKind::Variable);
    a.symbols.define("@@", image_counter, SymbolKind::Variable);
  }
};

// Byte, word and long, which advance both counters by 1, 2 and 4. The enum is unscoped so that the
// tables can name a kind by its bare letter.
enum Kind { B, W, L };
struct Item {
  Kind kind;
  // May be wider than the kind: the emitter keeps the low bits, so 0x1234 as a byte gives 34 and
  // 0x12345 as a word gives 2345. Negative values come out in two's complement, -2 as the long
  // fffffffe.
  int32_t value;
};

// Hands one table item to the emitter call of its kind. The three kinds exclude each other, so
// exactly one of the tests holds and each item is emitted once.
void emit(Assembler& a, const Item& it) {
  if (it.kind == B) a.outputs.emit.byte(it.value);
  if (it.kind == W) a.outputs.emit.word(it.value);
  if (it.kind == L) a.outputs.emit.long_word(it.value);
}

// One run of items from given counters, with everything it must leave behind. The same rows serve
// both passes: pass 2 checks all the fields, pass 1 only the two final counters, since it must
// count alike but write nothing.
struct EmitCase {
  const char* what;
  // Signed, though the listing shows them as unsigned 32-bit hex: -1 stands for ffffffff. Adding a
  // word to -1 and -2 passes zero and leaves 1 and 0.
  int32_t image_counter, location_counter;
  std::vector<Item> items;
  // Each item is followed by a space, which stays even before the newline of a wrap. There is no
  // newline after the last item, because no source line is listed here.
  std::string listed;          // what the items put into the listing
  // Words and longs are stored low byte first, the reverse of how the listing shows them: 0x1234
  // is listed as 1234 and stored as 34 12.
  std::vector<uint8_t> image;  // what they put into the image
  int32_t image_after, location_after;
  // Counts from the start of the current listing line, so after a wrap only the new line counts.
  // The prefix takes 20 columns (two counters of 8 digits, each with a colon and a space), then a
  // byte takes 3, a word 5 and a long 9. One byte thus ends at 23.
  int column_after;
};

// The wrap cases pin one limit: an item, its trailing space included, may end at column 39 but not
// at 40. A byte at 36, a word at 34 and a long at 30 all end at 39 and fit. A byte at 37 or a word
// at 35 would reach 40, so a new line with a fresh prefix begins first. An item is never split
// between lines.
const EmitCase kEmitCases[] = {
    {"one byte",                                                            0x10, 0x10,  {{B, 0x5a}},       "00000010: 00000010: 5a ",       {0x5a},                               0x11, 0x11,  23},
    {"byte -1",                                                             0,    0,     {{B, -1}},         "00000000: 00000000: ff ",       {0xff},                               1,    1,     23},
    {"byte keeps the low 8 bits",                                           0,    0,     {{B, 0x1234}},     "00000000: 00000000: 34 ",       {0x34},                               1,    1,     23},
    {"word high byte listed first, low byte written first",
     0,                                                                           0,
     {{W, 0x1234}},
     "00000000: 00000000: 1234 ",                                                                                                            {0x34, 0x12},
     2,                                                                                                                                                                                  2,
     25                                                                                                                                                                                           },
    {"word 0x12345 keeps 16 bits",                                          0,    0,     {{W, 0x12345}},    "00000000: 00000000: 2345 ",     {0x45, 0x23},                         2,    2,     25},
    {"word -1",                                                             0,    0,     {{W, -1}},         "00000000: 00000000: ffff ",     {0xff, 0xff},                         2,    2,     25},
    {"long",                                                                0,    0,     {{L, 0x12345678}}, "00000000: 00000000: 12345678 ", {0x78, 0x56, 0x34, 0x12},             4,    4,     29},
    {"long -2",                                                             0,    0,     {{L, -2}},         "00000000: 00000000: fffffffe ", {0xfe, 0xff, 0xff, 0xff},             4,    4,     29},
    {"prefix: image counter first, lower-case hex",
     0x1f,                                                                        0xabc,
     {{B, 0}},
     "0000001f: 00000abc: 00 ",                                                                                                              {0},
     0x20,                                                                                                                                                                               0xabd,
     23                                                                                                                                                                                           },
    {"counters wrap at 2^32",                                               -1,   -2,    {{W, 0xbeef}},     "ffffffff: fffffffe: beef ",     {0xef, 0xbe},                         1,    0,     25},
    {"six bytes fit, the seventh starts a new line with advanced counters",
     0x10,                                                                        0x10,
     {{B, 1}, {B, 2}, {B, 3}, {B, 4}, {B, 5}, {B, 6}, {B, 7}},
     "00000010: 00000010: 01 02 03 04 05 06 \n00000016: 00000016: 07 ",                                                                      {1, 2, 3, 4, 5, 6, 7},
     0x17,                                                                                                                                                                               0x17,
     23                                                                                                                                                                                           },
    {"six bytes stay on one line",
     0,                                                                           0,
     {{B, 1}, {B, 2}, {B, 3}, {B, 4}, {B, 5}, {B, 6}},
     "00000000: 00000000: 01 02 03 04 05 06 ",                                                                                               {1, 2, 3, 4, 5, 6},
     6,                                                                                                                                                                                  6,
     38                                                                                                                                                                                           },
    {"three words fit, the fourth wraps",
     0,                                                                           0x40,
     {{W, 1}, {W, 2}, {W, 3}, {W, 4}},
     "00000000: 00000040: 0001 0002 0003 \n00000006: 00000046: 0004 ",                                                                       {1, 0, 2, 0, 3, 0, 4, 0},
     8,                                                                                                                                                                                  0x48,
     25                                                                                                                                                                                           },
    {"two longs fit, the third wraps",
     0,                                                                           0,
     {{L, 1}, {L, 2}, {L, 3}},
     "00000000: 00000000: 00000001 00000002 \n00000008: 00000008: 00000003 ",                                                                {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0},
     12,                                                                                                                                                                                 12,
     29                                                                                                                                                                                           },
    {"byte, word, long fill to column 37, the next byte wraps",
     0,                                                                           0,
     {{B, 1}, {W, 0x0203}, {L, 0x04050607}, {B, 8}},
     "00000000: 00000000: 01 0203 04050607 \n00000007: 00000007: 08 ",                                                                       {1, 3, 2, 7, 6, 5, 4, 8},
     8,                                                                                                                                                                                  8,
     23                                                                                                                                                                                           },
    {"a word after five bytes wraps",
     0,                                                                           0,
     {{B, 1}, {B, 2}, {B, 3}, {B, 4}, {B, 5}, {W, 6}},
     "00000000: 00000000: 01 02 03 04 05 \n00000005: 00000005: 0006 ",                                                                       {1, 2, 3, 4, 5, 6, 0},
     7,                                                                                                                                                                                  7,
     25                                                                                                                                                                                           },
    {"a long after three bytes still fits",
     0,                                                                           0,
     {{B, 1}, {B, 2}, {B, 3}, {L, 0x04050607}},
     "00000000: 00000000: 01 02 03 04050607 ",                                                                                               {1, 2, 3, 7, 6, 5, 4},
     7,                                                                                                                                                                                  7,
     38                                                                                                                                                                                           },
    {"a long after four bytes wraps",
     0,                                                                           0,
     {{B, 1}, {B, 2}, {B, 3}, {B, 4}, {L, 0x05060708}},
     "00000000: 00000000: 01 02 03 04 \n00000004: 00000004: 05060708 ",                                                                      {1, 2, 3, 4, 8, 7, 6, 5},
     8,                                                                                                                                                                                  8,
     29                                                                                                                                                                                           },
    {"a byte at column 36 still fits",
     0,                                                                           0,
     {{W, 1}, {W, 2}, {B, 3}, {B, 4}, {B, 5}},
     "00000000: 00000000: 0001 0002 03 04 05 ",                                                                                              {1, 0, 2, 0, 3, 4, 5},
     7,                                                                                                                                                                                  7,
     39                                                                                                                                                                                           },
    {"a word at column 34 still fits",
     0,                                                                           0,
     {{L, 1}, {W, 2}, {W, 3}},
     "00000000: 00000000: 00000001 0002 0003 ",                                                                                              {1, 0, 0, 0, 2, 0, 3, 0},
     8,                                                                                                                                                                                  8,
     39                                                                                                                                                                                           },
    {"a long at column 30 still fits",
     0,                                                                           0,
     {{W, 1}, {W, 2}, {L, 3}},
     "00000000: 00000000: 0001 0002 00000003 ",                                                                                              {1, 0, 2, 0, 3, 0, 0, 0},
     8,                                                                                                                                                                                  8,
     39                                                                                                                                                                                           },
    {"a word at column 36 wraps",
     0,                                                                           0,
     {{W, 1}, {W, 2}, {B, 3}, {B, 4}, {W, 5}},
     "00000000: 00000000: 0001 0002 03 04 \n00000006: 00000006: 0005 ",                                                                      {1, 0, 2, 0, 3, 4, 5, 0},
     8,                                                                                                                                                                                  8,
     25                                                                                                                                                                                           },
};

// Without a reservation, emission must leave the console empty, whatever the values or wraps.
TEST(Emission, ListsWritesAndCountsInPass2) {
  for (const EmitCase& c : kEmitCases) {
    SCOPED_TRACE(c.what);
    // A new assembler for each row: counters, column and collected text would otherwise carry over
    // and shift the wrap points of the next row.
    Pass2 p(c.image_counter, c.location_counter);
    for (const Item& it : c.items) emit(p.a, it);
    EXPECT_EQ(p.lst, c.listed);
    EXPECT_EQ(bytes(p.com), c.image);
    EXPECT_EQ(p.a.symbols.image_counter(), c.image_after);
    EXPECT_EQ(p.a.symbols.location(), c.location_after);
    EXPECT_EQ(p.a.outputs.listing.column(), c.column_after);
    EXPECT_EQ(p.a.reports.console.text(), "");
  }
}

TEST(Emission, Pass1OnlyCounts) {
  for (const EmitCase& c : kEmitCases) {
    SCOPED_TRACE(c.what);
    Pass2 p(c.image_counter, c.location_counter, 0);
    // Arms the warning without moving a counter, so the final counters of the table still apply.
    // The items that follow must neither print the warning nor use it up.
    p.a.outputs.emit.reserve(0);
    for (const Item& it : c.items) emit(p.a, it);
    EXPECT_EQ(p.lst, "");
    EXPECT_EQ(p.com, "");
    // Pass 1 does not even track the column. That differs from a listing switched off in pass 2,
    // where the column goes on counting.
    EXPECT_EQ(p.a.outputs.listing.column(), 0);
    EXPECT_EQ(p.a.symbols.image_counter(), c.image_after);
    EXPECT_EQ(p.a.symbols.location(), c.location_after);
    EXPECT_EQ(p.a.reports.console.text(), "");
    // The warning stays armed, unprinted, until pass 2.
    p.a.set_second_pass(true);
    // The first byte emitted in pass 2 releases the warning that was armed in pass 1.
    p.a.outputs.emit.byte(0);
    // Position 1, not 0, because the message begins with a newline. The line number is not
    // checked, as no item place was given.
    EXPECT_EQ(p.a.reports.console.text().find("ACHTUNG"), 1u);
  }
}

// Switching the listing off suppresses its text only. The wrap arithmetic must go on as if the
// line were printed: six bytes reach column 38, the seventh would end at 41, and so the count
// restarts with a prefix.
TEST(Emission, ListingOffStillWritesTheImageAndCountsColumns) {
  Pass2 p(0, 0);
  p.a.outputs.listing.off();
  for (int i = 1; i <= 7; ++i) p.a.outputs.emit.byte(i);
  EXPECT_EQ(p.lst, "");
  EXPECT_EQ(bytes(p.com), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}));
  // Seven bytes: the seventh began a new line (prefix and one byte).
  EXPECT_EQ(p.a.outputs.listing.column(), 23);
}

// Ends in a space so that the line number can be appended directly; the text after it begins with
// the newline that closes this line. The tests compare the console exactly, so every space and
// newline here counts.
const std::string kWarning = "\nACHTUNG: Code generiert nach blk-Anweisung in Zeile ";
const std::string kWarningEnd = "\nblk reserviert keinen Speicherplatz\n";

// The first item after a reservation prints the warning and disarms it, so the second item stays
// silent. This is checked for each kind, since bytes, words and longs are emitted through separate
// calls.
TEST(Emission, WarningOncePerItemAfterAReservation) {
  for (Kind k : {B, W, L}) {
    SCOPED_TRACE(k);
    Pass2 p(0, 4);
    p.a.outputs.emit.reserve(0);
    // The warning takes its line number from the place handed to the emitter, not from the
    // reservation. No source is read here, so 17 can only come from this object.
    ItemPlace place;  // the items of line 17
    place.line = 17;
    p.a.outputs.emit.at(place);
    emit(p.a, {k, 0x11});
    emit(p.a, {k, 0x22});
    EXPECT_EQ(p.a.reports.console.text(), kWarning + "17" + kWarningEnd);
  }
}

// Builds one expected listing line: the code part padded with blanks to column 40, then the source
// text, which brings its own newline. A prefix with one word is 25 characters long and gets 15
// blanks. The code part must not exceed 40 characters, because the subtraction is unsigned and
// would wrap to a huge count.
std::string row(const std::string& code, const std::string& line) {
  return code + std::string(40 - code.size(), ' ') + line;
}

// The console text that closes a run without errors. The line passed in is one more than the
// number of source lines: a source of four lines ends with 5. The two zeros stay the same whether
// or not a reservation warning was printed.
std::string normal_end(int line) { return "\n\n" + diagnostic_line(0, 0, line) + "\n"; }

// A whole source run through both passes, unlike EmitCase, which drives the emitter directly. This
// covers how the blk statements arm the warning and which source line it names.
struct WarnCase {
  const char* what;
  const char* source;
  // The complete console output, pass headings included. A warning therefore has to appear after
  // the heading of pass 2, and one printed during pass 1 as well would fail the comparison.
  std::string console;
  std::vector<uint8_t> image;
};

const WarnCase kWarnCases[] = {
    {"blk.b 4, two nops: one warning at the first nop",
     "blk.b 4\nnop\nnop\ndc.b @,@@\n",                                                               "\n Pass 1\n Pass 2\n" + kWarning + "2" + kWarningEnd + normal_end(5),
     // location counter 8 after the nops, image counter 4; then @@ is 5
     {0, 0, 0, 0, 8, 5}                                                                                                                                                                                          },
    {"two reservations and a blank line: one warning, at the first emitting line",
     "blk.w 2\nblk.l 1\n\n label: dc.b 1\ndc.b 2\n",                                                 "\n Pass 1\n Pass 2\n" + kWarning + "4" + kWarningEnd + normal_end(6),
     {1, 2}                                                                                                                                                                                                      },
    {"each reservation followed by code warns again",
     "blk.b 1\nnop\nblk.b 1\nnop\n",                                                                 "\n Pass 1\n Pass 2\n" + kWarning + "2" + kWarningEnd + kWarning + "4" + kWarningEnd + normal_end(5),
     {0, 0, 0, 0}                                                                                                                                                                                                },
    {"a reservation with a fill value does not warn",
     "blk.b 2,7\nnop\n",                                                                             "\n Pass 1\n Pass 2\n" + normal_end(3),
     {7, 7, 0, 0}                                                                                                                                                                                                },
    {"a reservation at the end warns at nothing",                                  "nop\nblk.l 3\n", "\n Pass 1\n Pass 2\n" + normal_end(3),                                                               {0, 0}},
    {"an assignment to @ arms no warning",                                         "@ = 4\nnop\n",   "\n Pass 1\n Pass 2\n" + normal_end(3),                                                               {0, 0}},
};

TEST(Emission, WarningAfterReservation) {
  for (const WarnCase& c : kWarnCases) {
    SCOPED_TRACE(c.what);
    Result r = assemble_source(c.source);
    // The warning is not an error: the run still ends with status 0 and the image is written.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, c.console);
    EXPECT_EQ(bytes(r.image), c.image);
  }
}

// After "blk.b 4" the location counter stands at 4 and the image counter at 0, and each nop then
// moves both by 2. The image holds only the four bytes of the nops, with no gap for the reserved
// space. The blk line itself has an empty code part, without a prefix.
TEST(Emission, ReservationMovesOnlyTheLocationCounter) {
  Result r = assemble_source("blk.b 4\nnop\nnop\n");
  EXPECT_EQ(r.listing, row("", "blk.b 4\n") + row("00000000: 00000004: 0000 ", "nop\n") +
                           row("00000002: 00000006: 0000 ", "nop\n") + "\n");
  EXPECT_EQ(bytes(r.image), (std::vector<uint8_t>{0, 0, 0, 0}));
}

// Assigning @ leaves the image counter alone. The nop has brought both to 2, so the word is listed
// at image 00000002 and location 00000100, and its bytes follow the nop directly in the image,
// without padding up to $100.
TEST(Emission, AssignedLocationCounterShowsInThePrefix) {
  Result r = assemble_source("nop\n@ = $100\ndc.w 1\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.listing, row("00000000: 00000000: 0000 ", "nop\n") + row("", "@ = $100\n") +
                           row("00000002: 00000100: 0001 ", "dc.w 1\n") + "\n");
  EXPECT_EQ(bytes(r.image), (std::vector<uint8_t>{0, 0, 1, 0}));
}

// The image counter is a number for the listing and for expressions, not a write position. The
// second byte is listed at 00000020, yet it is the second byte of the image. The location counter
// is not touched and goes on from 1.
TEST(Emission, AssignedImageCounterMovesNoData) {
  Result r = assemble_source("dc.b 1\n@@ = $20\ndc.b 2\n");
  EXPECT_EQ(r.listing, row("00000000: 00000000: 01 ", "dc.b 1\n") + row("", "@@ = $20\n") +
                           row("00000020: 00000001: 02 ", "dc.b 2\n") + "\n");
  EXPECT_EQ(bytes(r.image), (std::vector<uint8_t>{1, 2}));
}

TEST(Emission, CountersStartAtZeroInBothPasses) {
  // Pass 1 leaves both counters at 3; pass 2 starts again from 0, so the
  // image holds 0 for "@" and "@@" on the first line.
  Result r = assemble_source("dc.b @,@@\ndc.b @\n");
  // Each item is evaluated after the one before it has been emitted: @ gives 0, that byte moves
  // both counters to 1, so @@ gives 1, and @ on the second line gives 2. Had pass 2 gone on from
  // the 3 left by pass 1, the bytes would be 3, 4 and 5.
  EXPECT_EQ(bytes(r.image), (std::vector<uint8_t>{0, 1, 2}));
}

}  // namespace
}  // namespace vornu::test
