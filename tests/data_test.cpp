// The data and storage directives: what each puts into the image, how it
// moves the counters, and where each stops the run.
#include <gtest/gtest.h>

#include "support.h"

namespace vornu::test {
namespace {

// One source that must assemble, paired with the exact bytes it must yield. A row can also watch
// the counters: in "blk.b 5\ndc.b @,@@" the bytes 5 and 1 show that the reservation moved @ to 5
// while the image stayed empty, @@ being 1 because it already counts the byte the first operand
// put out. With a fill, as in "blk.b 3,$aa", the same probe gives 3 and 4.
struct DataCase {
  // May hold several statements parted by newlines, but carries none at its end; the test adds
  // that one.
  const char* source;
  // The whole image, not just its start, so an empty list demands that nothing is put out. Words
  // and longs stand low byte first: 'ab' as a word is $6162 and gives 0x62, 0x61. A long keeps
  // only its low 32 bits, so $123456789 gives 0x89, 0x67, 0x45, 0x23.
  std::vector<uint8_t> image;
};

// «dc.b @,@@» or «dc.l @» after a directive puts the counters into the image.
const DataCase kDataCases[] = {
  // dc.b
    {"dc.b 'AbC',0",                      {0x41, 0x62, 0x43, 0x00}                        },
    {"dc.b 'a'+1",                        {0x62}                                          },
    {"dc.b 'a'|$80",                      {0xe1}                                          },
    {"dc.b ''",                           {}                                              },
    {"dc.b",                              {}                                              },
    {"dc.b ; nothing",                    {}                                              },
    {"dc.b -128",                         {0x80}                                          },
    {"dc.b 255,-1,0",                     {0xff, 0xff, 0x00}                              },
    {"dc.b 'Ab,;c'",                      {0x41, 0x62, 0x2c, 0x3b, 0x63}                  },
    {"dc.b 'a b'",                        {0x61, 0x20, 0x62}                              },
    {"dc.b \"it's\"",                     {0x69, 0x74, 0x27, 0x73}                        },
    {"dc.b '\"',\"'\"",                   {0x22, 0x27}                                    },
    {"dc.b 1 , 2 ,3",                     {1, 2, 3}                                       },
    {"dc.b $ff,%101,10",                  {0xff, 0x05, 0x0a}                              },
    {"dc.b 1,2,",                         {1, 2}                                          },
    {"n = 7\ndc.b n,n*2",                 {7, 14}                                         },
    {"dc.b later\nlater = 9",             {9}                                             },
 // dc.bw
    {"dc.bw 'ab'",                        {0x61, 0x00, 0x62, 0x00}                        },
    {"dc.bw 7",                           {0x07, 0x00}                                    },
    {"dc.bw 'A',-1",                      {0x41, 0x00, 0xff, 0x00}                        },
    {"dc.bw 'a'+1,''",                    {0x62, 0x00}                                    },
    {"dc.bw\ndc.b @",                     {0x00}                                          },
 // dc.w
    {"dc.w $1234,-1",                     {0x34, 0x12, 0xff, 0xff}                        },
    {"dc.w 65535,-32768",                 {0xff, 0xff, 0x00, 0x80}                        },
    {"dc.w 'ab'",                         {0x62, 0x61}                                    },
    {"dc.w 'a'",                          {0x61, 0x00}                                    },
    {"dc.w",                              {}                                              },
 // dc.l
    {"dc.l $12345678",                    {0x78, 0x56, 0x34, 0x12}                        },
    {"dc.l -1,$80000000",                 {0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x80}},
    {"dc.l 'abcd'",                       {0x64, 0x63, 0x62, 0x61}                        },
    {"dc.l $123456789",                   {0x89, 0x67, 0x45, 0x23}                        },
 // blk with a fill: both counters move
    {"blk.b 3,$aa\ndc.b @,@@",            {0xaa, 0xaa, 0xaa, 3, 4}                        },
    {"blk.b 2,-1",                        {0xff, 0xff}                                    },
    {"blk.w 3,0\ndc.b @,@@",              {0, 0, 0, 0, 0, 0, 6, 7}                        },
    {"blk.w 2,$1234",                     {0x34, 0x12, 0x34, 0x12}                        },
    {"blk.w 1,-32768",                    {0x00, 0x80}                                    },
    {"blk.l 2,-2",                        {0xfe, 0xff, 0xff, 0xff, 0xfe, 0xff, 0xff, 0xff}},
    {"blk.l 1,$123456789",                {0x89, 0x67, 0x45, 0x23}                        },
    {"n = 2\nblk.b n+1,n",                {2, 2, 2}                                       },
    {"blk.b 0,5\ndc.b @,@@",              {0, 1}                                          },
    {"blk.b -3,5\ndc.b @,@@",             {0, 1}                                          },
 // blk without a fill: only the location counter moves
    {"blk.b 5\ndc.b @,@@",                {5, 1}                                          },
    {"blk.w 3\ndc.b @,@@",                {6, 1}                                          },
    {"blk.l 2\ndc.b @,@@",                {8, 1}                                          },
    {"blk.b 0\ndc.b @,@@",                {0, 1}                                          },
    {"blk.b -2\ndc.l @",                  {0xfe, 0xff, 0xff, 0xff}                        },
    {"blk.w -1\ndc.l @",                  {0xfe, 0xff, 0xff, 0xff}                        },
    {"blk.b 1\nblk.w 1\nblk.l 1\ndc.b @", {7}                                             },
 // even
    {"@ = 5\neven\ndc.b @",               {0x00, 6}                                       },
    {"@ = 5\neven 4\ndc.b @",             {0x00, 0x00, 0x00, 8}                           },
    {"@ = 5\neven 8,$ff\ndc.b @",         {0xff, 0xff, 0xff, 8}                           },
    {"@ = 8\neven\ndc.b @",               {8}                                             },
    {"@ = 8\neven 4\ndc.b @",             {8}                                             },
    {"@ = 8\neven 8,$ff\ndc.b @",         {8}                                             },
    {"@ = 6\neven 4,1\ndc.b @,@@",        {0x01, 0x01, 8, 3}                              },
    {"@ = 5\neven 1",                     {}                                              },
    {"@ = 5\neven 0\ndc.b @",             {5}                                             },
    {"@ = 5\neven -1\ndc.b @",            {5}                                             },
    {"@ = 5\neven -4\ndc.b @",            {5}                                             },
    {"@ = $80000000\neven -1\ndc.b 1",    {1}                                             },
    {"@ = 3\neven 2,-1",                  {0xff}                                          },
 // the remainder takes the sign of the counter: -3 % 4 is -3, so 7 fill
  // bytes bring the counter to 4
    {"@ = -3\neven 4,9\ndc.b @",          {9, 9, 9, 9, 9, 9, 9, 4}                        },
    {"dc.b 1\neven\nnop",                 {0x01, 0x00, 0x00, 0x00}                        },
 // odd
    {"odd",                               {0x00}                                          },
    {"@ = 3\nodd",                        {}                                              },
    {"dc.b 1\nodd",                       {0x01}                                          },
    {"@ = -1\nodd",                       {}                                              },
    {"@ = -2\nodd\ndc.l @",               {0x00, 0xff, 0xff, 0xff, 0xff}                  },
};

// Runs each row as a program of its own, so no counter or symbol carries over from one row to the
// next. The EXPECT checks let the loop go on after a mismatch, and one run reports all failing
// rows.
TEST(Data, Image) {
  for (const DataCase& c : kDataCases) {
    // Rows share the same check lines, so the trace is what tells which source failed; it lasts
    // until the end of this turn of the loop.
    SCOPED_TRACE(c.source);
    // The added newline ends the last statement, which the rows leave open.
    Result r = assemble_source(std::string(c.source) + "\n");
    EXPECT_EQ(r.status, 0) << r.console;
    // Compares length as well as content. For "@ = 5\neven 8,$ff" the remainder 5 leaves 3 bytes
    // up to 8, so a fill of 2 or 4 bytes would fail here, even before the following dc.b @ shows
    // the counter.
    EXPECT_EQ(bytes(r.image), c.image);
  }
}

// One source that must stop the run, with the place and the moment of the stop. The rows sit just
// past the limits the image table accepts: bytes take -128 to 255, so -129 and 256 fail; words
// take -32768 to 65535, so -32769 and 65536 fail.
struct DataError {
  const char* source;
  int site, msg, line;
  // A blk count or an even boundary that is defined only later fails with false, since it decides
  // how far the counter moves. A fill or dc value may wait for pass 2: "dc.b big\nbig = 300" gets
  // through pass 1 and fails with true once 300 is known.
  bool in_pass2;  // whether the listing was already begun
};

// A string alone is a list of characters, but within an expression it is one number: 'ab'+0 is
// $6162, or 24930, too large for dc.b. A word takes two characters as its value, so 'abc' is out
// of range there.
const DataError kDataErrors[] = {
    {"dc.b 'abc",              51,  25, 1, false},
    {"dc.b 1,\"x",             51,  25, 1, false},
    {"dc.b 256",               52,  4,  1, false},
    {"dc.b -129",              52,  4,  1, false},
    {"dc.b 'ab'+0",            52,  4,  1, false},
    {"nop\ndc.b 'ab'*1",       52,  4,  2, false},
    {"dc.bw \"x",              53,  25, 1, false},
    {"dc.bw 300",              54,  4,  1, false},
    {"dc.w 65536",             55,  5,  1, false},
    {"dc.w -32769",            55,  5,  1, false},
    {"dc.w 'abc'",             55,  5,  1, false},
    {"blk.b n\nn = 1",         44,  10, 1, false},
    {"blk.b 2,256",            45,  4,  1, false},
    {"blk.b 2,-129",           45,  4,  1, false},
    {"blk.l later\nlater = 1", 46,  10, 1, false},
    {"blk.w x\nx = 1",         47,  10, 1, false},
    {"blk.w 1,65536",          48,  5,  1, false},
    {"even a\na = 2",          58,  9,  1, false},
    {"even 2,256",             59,  4,  1, false},
    {"even 2,-200",            59,  4,  1, false},
 // an empty operand ends the list and leaves the rest over
    {"dc.b 1,,2",              130, 20, 1, false},
    {"dc.l 1,,3",              130, 20, 1, false},
    {"even ,1",                130, 20, 1, false},
    {"blk.b 1,2,3",            130, 20, 1, false},
    {"even 4,0,0",             130, 20, 1, false},
    {"odd 1",                  130, 20, 1, false},
    {"blk.b",                  96,  11, 1, false},
 // undefined in pass 1 counts as 0 and passes; pass 2 knows better
    {"dc.b big\nbig = 300",    52,  4,  1, true },
    {"dc.w big\nbig = $10000", 55,  5,  1, true },
    {"blk.b 1,big\nbig = 256", 45,  4,  1, true },
    {"nop\ndc.b never",        94,  10, 2, true },
    {"dc.l never",             94,  10, 1, true },
    {"blk.w 1,never",          94,  10, 1, true },
    {"even 2,never",           94,  10, 1, true },
};

// Checks the diagnosis twice, as the numbers in the result and as the text on the console, so that
// neither can change without the other.
TEST(Data, Errors) {
  for (const DataError& e : kDataErrors) {
    SCOPED_TRACE(e.source);
    Result r = assemble_source(std::string(e.source) + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.diag.site, e.site);
    EXPECT_EQ(r.diag.msg, e.msg);
    EXPECT_EQ(r.line, e.line);
    // Tells the passes apart: rows with the same site and message, such as "dc.b 256" and "dc.b
    // big\nbig = 300", differ only here.
    EXPECT_EQ(r.has_listing, e.in_pass2);
    // The text is built from the expected numbers, not from the result. The newlines around it
    // demand a blank line before it and nothing after it on its line; other output may surround
    // it.
    EXPECT_NE(r.console.find("\n\n" + diagnostic_line(e.site, e.msg, e.line) + "\n"), std::string::npos) << r.console;
  }
}

// A label takes the location counter, not the image offset. If the reservation put out its 16
// bytes, the image would be 18 bytes long instead of 2.
TEST(Data, ReservationDefinesLabelsWithoutBytes) {
  // buf takes 0, the reservation moves the counter to 0x10; after takes
  // 0x10 and its word lands at image offset 0.
  Result r = assemble_source("buf: blk.b 16\nafter: dc.w after\n");
  // The word $0010 stands low byte first. The parentheses around the vector are needed, because
  // the macro would otherwise split its argument at the comma between the braces.
  EXPECT_EQ(bytes(r.image), (std::vector<uint8_t>{0x10, 0x00}));
}

}  // namespace
}  // namespace vornu::test
