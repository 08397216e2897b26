// The listing: counters and items in front, the source line from column 40,
// the switch "list"/"nolist", and the symbol list at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "output/emitter.h"
#include "program_folder.h"
#include "support.h"

namespace vornu::test {
namespace {

// One listing line: the code columns padded to column 40, then the source line.
std::string row(const std::string& code, const std::string& line) {
  // `code` must not be longer than 40 characters, since the subtraction is unsigned. kNop0 has 25
  // (two counters of 10 each, a word and its blank), so 15 blanks follow it.
  return code + std::string(40 - code.size(), ' ') + line;
}

// A listing line without items.
std::string blank(const std::string& line) { return row("", line); }

// What a nop puts in front of its source line: the offset in the image, the address, and its one
// word with the blank that ends each item. The two counters agree until a reservation or a move of
// @ parts them, as in the case with "blk.b 3", where the nop after it shows 0 and 3.
const std::string kNop0 = "00000000: 00000000: 0000 ";
// The same for a second nop: the first took 2 bytes, so both counters stand at 2.
const std::string kNop2 = "00000002: 00000002: 0000 ";

// One program and the whole listing it must give, compared to the last byte. An expected text
// therefore has to include what follows the lines: one line feed if there are no symbols, two line
// feeds and the list if there are, and nothing if the listing is off at the end.
struct ListCase {
  // Names the case in a failure message.
  const char* what;
  const char* source;
  // A string object rather than a literal, because row() and blank() build it when the tables are
  // initialised.
  std::string listing;
};

// Has to stay below kNop0 and kNop2: the strings of a file are initialised in the order they are
// defined, and these entries copy from both. The wrapping cases follow from the widths: the
// counters take 20 columns and an item its digits and a blank, so three words end at column 35,
// two longs or six bytes at 38. One more item would reach column 40 or pass it, so it goes to a
// new line with counters of its own.
const ListCase kLayoutCases[] = {
    {"a statement that emits nothing",                            "@ = 1\n",                              blank("@ = 1\n") + "\n"},
    {                                                      "a comment line is 40 blanks and the line",                                            "; a comment\n",          blank("; a comment\n") + "\n"                       },
    {                                        "an empty line",                                         "\n",                                                                               blank("\n") + "\n"},
    {    "padding after one word",                                            "nop\n",                                                                                  row(kNop0,                                                               "nop\n") + "\n"},
    {    "the source text keeps its case and blanks",                         "  NOP   ; Hello, World\n",
     row(kNop0,                                                           "  NOP   ; Hello, World\n") + "\n"},
    {  "a tab is listed as a blank",                                       "\tnop\t; x\n",                                                                             row(kNop0,                                                       " nop ; x\n") + "\n"},
    { "CR LF is listed as a blank and the line feed",                                      "nop\r\nnop\r\n",
     row(kNop0,                                                                                   "nop \n") + row(kNop2, "nop \n") + "\n"},
    {                              "a lone CR ends the line",                                                   "nop\rdc.b 1\r",
     row(kNop0,                                                      "nop\n") + row("00000002: 00000002: 01 ", "dc.b 1\n") + "\n"},
    {                                                      "a last line without line feed is listed without one",                                                 "nop\nnop",                              row(kNop0,    "nop\n") + row(kNop2, "nop") + "\n"},
 // The end of the file is met while the statement is still being looked
  // for, so a last line with no statement and no line feed is never listed.
    {                                         "a last comment line without line feed is not listed",       "nop\n; end",                           row(kNop0,               "nop\n") + "\n"},
    {"a last label line without line feed is not listed",
     "nop\nx:",                                                                                           row(kNop0,               "nop\n") + "\n\nx.............. 00000002"},
    {             "the fourth word wraps; the source stands on the last line", "dc.w 1,2,3,4\n",
     "00000000: 00000000: 0001 0002 0003 \n" + row("00000006: 00000006: 0004 ",                                                    "dc.w 1,2,3,4\n") + "\n"},
    {                              "the third long wraps",                                      "dc.l 1,2,-1\n",
     "00000000: 00000000: 00000001 00000002 \n" + row("00000008: 00000008: ffffffff ",                                             "dc.l 1,2,-1\n") + "\n"},
    {                               "thirteen bytes take three lines",                           "dc.b 1,2,3,4,5,6,7,8,9,10,11,12,13\n",
     "00000000: 00000000: 01 02 03 04 05 06 \n00000006: 00000006: 07 08 09 0a 0b 0c \n" +
         row("0000000c: 0000000c: 0d ",                                                                                            "dc.b 1,2,3,4,5,6,7,8,9,10,11,12,13\n") + "\n"},
    {        "six bytes end at column 38, two blanks follow",             "dc.b 1,2,3,4,5,6\n",
     "00000000: 00000000: 01 02 03 04 05 06   dc.b 1,2,3,4,5,6\n\n"                                                              },
    {                                                      "lines in a skipped branch are listed with 40 blanks",                         "if 0\nnop\nelse\ndc.b 1\nendif\n",
     blank("if 0\n") + blank("nop\n") + blank("else\n") + row("00000000: 00000000: 01 ",          "dc.b 1\n") +
         blank("endif\n") + "\n"},
    {                                                               "a reservation shows two different counters",                                           "blk.b 3\nnop\n",
     blank("blk.b 3\n") + row("00000000: 00000003: 0000 ",                                                        "nop\n") + "\n"},
    {                                                      "the symbol list follows after two empty lines",                                             "start: nop\n",
     row(kNop0,                                                                  "start: nop\n") + "\n\nstart.......... 00000000"},
};

// Takes the table by reference to an array, so one function serves tables of different lengths and
// the loop knows where each ends.
template <size_t N>
void expect_listings(const ListCase (&cases)[N]) {
  // The checks inside are EXPECTs, so one bad case does not hide those after it.
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = assemble_source(c.source);
    // Each program in the tables must assemble without an error; a program meant to stop needs a
    // test of its own.
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.listing, c.listing);
  }
}

TEST(Listing, Layout) { expect_listings(kLayoutCases); }

// Both counters are set, since setting @ alone would leave the offset column at 0. 32 is 20 in
// hex; the six bytes of the first line bring the second to 26, and all eight bring the next
// statement to 28. The symbol has the address where its statement began, 20, not that of the line
// its source text stands on.
TEST(Listing, WorkedExample) {
  // The counters at 32, eight bytes over two lines (14 blanks to column 40),
  // then one word (15 blanks).
  Result r = assemble_source("@ = 32\n@@ = 32\ndata:   dc.b 1,2,3,4,5,6,7,8\nwdog_reset\n");
  EXPECT_EQ(r.listing, std::string(40, ' ') + "@ = 32\n" + std::string(40, ' ') + "@@ = 32\n" +
                           "00000020: 00000020: 01 02 03 04 05 06 \n" + "00000026: 00000026: 07 08 " +
                           std::string(14, ' ') + "data:   dc.b 1,2,3,4,5,6,7,8\n" + "00000028: 00000028: 95a8 " +
                           std::string(15, ' ') + "wdog_reset\n" + "\n\ndata........... 00000020");
}

// The expected texts behave like a count that starts at 1: "list" adds one, "nolist" takes one,
// and a line is listed while the count is above 0. A switch acts before its own line is written,
// so the "list" that turns the listing on is shown and the "nolist" that turns it off is not. In
// the second case the count goes 0, -1, 0, 1, so only the last two lines appear. The counters run
// on meanwhile, which is why the nop listed there stands at 2.
const ListCase kSwitchCases[] = {
    {"the nolist line is not listed, the list line is", "nolist\nnop\nlist\nnop\n",
     blank("list\n") + row(kNop2,                                                                                                                             "nop\n") + "\n"},
    {"nolist, nolist, list stays off; the next list switches on",                                                 "nolist\nnolist\nlist\nnop\nlist\nnop\n",
     blank("list\n") + row(kNop2, "nop\n") + "\n"},
    {"list while on needs one more nolist; off at the end drops the symbol list",                                  "list\nnolist\nnop\nnolist\nx: nop\n",
     blank("list\n") + blank("nolist\n") + row(kNop0,                                                          "nop\n")},
    {"columns count on while off, so a wrapped statement leaves no trace",   "nolist\ndc.b 1,2,3,4,5,6,7\nlist\ndc.b 8\n",
     blank("list\n") + row("00000007: 00000007: 08 ",                                    "dc.b 8\n") + "\n"},
    {"symbols defined while off are still listed",   "nolist\nx: nop\nlist\n",
     blank("list\n") + "\n\nx.............. 00000000"                                                 },
    {"nolist at the end drops the symbol list",      "lab: nop\nnolist\n",      row(kNop0,                                                                                                        "lab: nop\n")},
    {"the switch words fold like all words",         "NoList\nnop\nLIST\n",          blank("LIST\n") + "\n"                                                                   },
};

TEST(Listing, Switch) { expect_listings(kSwitchCases); }

// Both words must refuse an operand in the same way, with the same site and message.
TEST(Listing, SwitchWordsTakeNoOperand) {
  for (const char* src : {"list 1\n", "nolist x\n"}) {
    SCOPED_TRACE(src);
    Result r = assemble_source(src);
    EXPECT_EQ(r.diag.site, 130);
    EXPECT_EQ(r.diag.msg, 20);
    EXPECT_EQ(r.line, 1);
  }
}

// A listing written into memory.
struct Lst {
  Listing listing;
  std::string out;
  // The file is given the address of `out`, so an Lst should stay where it was made. The tests
  // read `out` straight after a call, with no close in between.
  Lst() { listing.file().open_memory(&out); }
};

// The same calls go to a listing that is on and to one that is off. The columns must agree,
// because they decide where a statement wraps and how far its source line is padded; only the text
// differs.
TEST(Listing, PutCharCountsColumnsEvenWhenOff) {
  Lst on, off;
  off.listing.off();
  for (Lst* l : {&on, &off}) {
    l->listing.put_char('a');
    l->listing.put_char('b');
    EXPECT_EQ(l->listing.column(), 2);
    l->listing.put_char('\n');
    EXPECT_EQ(l->listing.column(), 0);
    l->listing.put_char(' ');
    EXPECT_EQ(l->listing.column(), 1);
  }
  EXPECT_EQ(on.out, "ab\n ");
  EXPECT_EQ(off.out, "");
}

// Lower-case digits, the low ones of the value, the most significant first:
// an odd count takes half a byte at the front.
TEST(Listing, FormatHexWritesTheLowDigits) {
  const struct {
    uint32_t v;
    int digits;
    const char* text;
  } cases[] = {
      {0x0,         1, "0"       },
      {0xf,         1, "f"       },
      {0xab,        1, "b"       },
      {0xab,        2, "ab"      },
      {0x1234,      3, "234"     },
      {0xbeef,      4, "beef"    },
      {0x12345,     5, "12345"   },
      {0xffffffffu, 8, "ffffffff"},
      {0x0a0b0c0d,  8, "0a0b0c0d"},
      {0x89abcdef,  6, "abcdef"  },
      {0x7,         2, "07"      },
  };
  for (const auto& c : cases) {
    // Nine zero bytes: up to eight digits leave a zero at the end, so the comparison works without
    // format_hex writing one.
    char out[9] = {};
    format_hex(out, c.v, c.digits);
    EXPECT_STREQ(out, c.text) << c.v << " in " << c.digits;
  }
}

TEST(Listing, ItemPrefixOnlyOnAnEmptyLine) {
  Lst l;
  // Two counters of 10 columns and two digits make 22. Of 1ab only the low two digits are written,
  // and with false as the last argument no blank follows them.
  l.listing.item(0x00fe0001, 0x1234abcd, 0x1ab, 2, false);
  EXPECT_EQ(l.out, "00fe0001: 1234abcd: ab");
  EXPECT_EQ(l.listing.column(), 22);
  // The column is no longer 0, so the counters are left out and just the two digits are added: 22
  // + 2 = 24.
  l.listing.item(0x00fe0001, 0x1234abcd, 0x0c, 2, false);
  EXPECT_EQ(l.out, "00fe0001: 1234abcd: ab0c");
  EXPECT_EQ(l.listing.column(), 24);
}

TEST(Listing, SourceLinePadsAndCopiesTheLine) {
  Lst l;
  l.listing.put_char('x');
  // One column is taken, so 39 blanks lead to column 40. The line feed inside the text brings the
  // column back to 0.
  l.listing.source_line("nop\n", 4);
  EXPECT_EQ(l.out, "x" + std::string(39, ' ') + "nop\n");
  EXPECT_EQ(l.listing.column(), 0);
}

TEST(Listing, SourceLineCountsWhileOff) {
  Lst l;
  l.listing.off();
  l.listing.off();
  l.listing.source_line("end", 3);
  EXPECT_EQ(l.out, "");
  // 40 columns of padding and 3 characters, though nothing was written; without a line feed the
  // column stays there.
  EXPECT_EQ(l.listing.column(), 43);
}

// The program writes its listing to the disk in pieces of 64 KiB: a
// listing of some MiB, of lines of every length from 1 byte to about 150
// (comment lines, data lines, a CR LF now and then), is the same line by
// line as the columns make it.
class ListingOnDisk : public ProgramFolder {
 protected:
  ListingOnDisk() : ProgramFolder("vornu-listing-") {}
};

TEST_F(ListingOnDisk, EveryLineWholeAcrossThePieces) {
  std::string source, listing;
  uint32_t counter = 0;
  for (int i = 0; i < 30000; ++i) {
    // 7 and 150 have no common factor, so the remainders run through all of 0 to 149 and line ends
    // fall at ever different places within the pieces.
    const int length = 1 + (i * 7) % 150;  // with the line feed
    if (i % 4 == 0) {
      // A comment line: 40 blanks and the line.
      const std::string line = length == 1 ? "\n" : ";" + std::string(static_cast<size_t>(length - 2), 'c') + "\n";
      source += line;
      listing += std::string(40, ' ') + line;
      continue;
    }
    // An odd factor gives each of the 30000 lines a different value in 16 bits, so a piece lost,
    // repeated or swapped shows up. The product is computed as an int and fits up to i = 53020; a
    // longer loop would need a wider type.
    const unsigned value = static_cast<unsigned>(i * 40503) & 0xffff;
    char word[32];
    std::snprintf(word, sizeof word, " dc.w $%04x", value);
    std::string text = word;
    // The bare statement has 11 characters, so a comment is added from length 15 on, where the
    // count of x is 15 - 4 - 11 = 0. For smaller lengths the unsigned count would wrap round, and
    // the statement stays as it is.
    if (text.size() + 3 < static_cast<size_t>(length)) text += " ;" + std::string(length - 4 - text.size(), 'x');
    const bool crlf = i % 97 == 1;
    source += text + (crlf ? "\r\n" : "\n");
    char code[41];
    // One counter serves for both columns, as nothing in this program reserves space or moves @.
    // The blank after the word is part of the padding here.
    std::snprintf(code, sizeof code, "%08x: %08x: %04x", counter, counter, value);
    listing += code + std::string(40 - std::strlen(code), ' ') + text + (crlf ? " \n" : "\n");
    // A word is 2 bytes; the comment lines above leave the counter alone.
    counter += 2;
  }
  listing += "\n";  // before the list of symbols, which has none
  write("big.mac", source);
  const Run r = run("big.mac");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Makes sure the listing fills more than 32 pieces of 64 KiB, should the loop be changed.
  ASSERT_GT(listing.size(), size_t{2} << 20);
  const std::string written = read("big.lst");
  // Equal sizes must be settled first: the loop below checks its index against `written` alone
  // while it reads both strings.
  ASSERT_EQ(written.size(), listing.size());
  // The first line that differs, rather than megabytes of both.
  size_t at = 0;
  while (at < written.size() && written[at] == listing[at]) ++at;
  if (at < written.size()) {
    const size_t from = listing.rfind('\n', at) == std::string::npos ? 0 : listing.rfind('\n', at) + 1;
    FAIL() << "byte " << at << " differs in the line\n"
           << listing.substr(from, listing.find('\n', at) - from) << "\nwritten:\n"
           << written.substr(from, written.find('\n', at) - from);
  }
}

}  // namespace
}  // namespace vornu::test
