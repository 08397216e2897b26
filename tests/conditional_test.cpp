// Conditional assembly: the states of a block, nesting, skipping, and the stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/reader.h"
#include "support.h"
#include "unit_source.h"

namespace vornu::test {
namespace {

// ---------------------------------------------------------------------------
// The state table, word by word, on whole sources: a source opens blocks
// that leave a state, a statement follows, and the image shows what
// assembled: 1 in an if part, 2 in an else part, 9 after the blocks the
// statement opened, in the state before it.

using C = Condition;

// The blocks that leave `state`, the lines that open them, the endifs that
// close them, and whether that state assembles.
struct Opened {
  // The state in force once the lines of `open` have been read; opened() searches by it.
  Condition state;
  // Ends in a line feed unless empty, so a test can append its own statement directly.
  const char* open;
  // Must agree with the line feeds in `open`: ElseFollowsTheTable expects its stop on line `lines`
  // + 1.
  int lines;
  // One endif for each "if" in `open`; with a wrong number a source would stop for its blocks and
  // not for what is tested.
  const char* close;
  // Tells whether the 9 placed before `close` reaches the image.
  bool assembles;
};
// One row for each state the tests below start from. The two skipped states are reached through an
// outer "if 0", so they need two endifs, and the inner "if 1" shows that a true condition does not
// bring the code back.
const Opened kOpened[] = {
    {C::Outside,     "",                0, "",              true },
    {C::TrueIf,      "if 1\n",          1, "endif\n",       true },
    {C::TrueElse,    "if 0\nelse\n",     2, "endif\n",       true },
    {C::FalseIf,     "if 0\n",          1, "endif\n",       false},
    {C::SkippedIf,   "if 0\nif 1\n",     2, "endif\nendif\n", false},
    {C::SkippedElse, "if 0\nif 1\nelse\n", 3, "endif\nendif\n", false},
};
// A state without a row falls back to the first one, Outside, so a state added to the tests needs
// its own row to be tested at all.
const Opened& opened(Condition state) {
  for (const Opened& o : kOpened)
    if (o.state == state) return o;
  return kOpened[0];
}

// Assembles the source and requires both a run without errors and exactly these bytes. The source
// itself is the trace, because the callers put it together from pieces and a failure could not be
// placed otherwise.
void expect_image(const std::string& source, std::vector<uint8_t> image) {
  SCOPED_TRACE(source);
  Result r = assemble_source(source);
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(bytes(r.image), image);
}

// A state cannot be read from outside, so the test infers it: which of 1 and 2 appears tells the
// state that the "if" set, and whether 9 appears tells the state that its endif brought back.
TEST(ConditionalStates, IfSavesTheStateAndSetsTheNewOne) {
  struct Case {
    Condition before;
    const char* condition;
    Condition after;
  };
  // Each row gives the state before, the text of the condition and the state expected after the
  // "if". The last three conditions would stop the assembly if they were evaluated, so a clean run
  // is part of what they prove.
  const Case cases[] = {
      {C::Outside,     "1",       C::TrueIf   }, // a true block
      {C::Outside,     "0",       C::FalseIf  }, // a false block
      {C::Outside,     "-1",      C::TrueIf   }, // every value but 0 is true
      {C::Outside,     "$100",    C::TrueIf   }, // also one outside the byte range
      {C::TrueIf,      "0",       C::FalseIf  }, // nested in a true "if" part
      {C::TrueElse,    "1",       C::TrueIf   }, // nested in an "else" part that assembles
      {C::TrueElse,    "0",       C::FalseIf  },
      {C::FalseIf,     "1",       C::SkippedIf}, // inside a skipped part the condition does not count
      {C::SkippedElse, "1",       C::SkippedIf},
      {C::SkippedIf,   "0",       C::SkippedIf},
      {C::FalseIf,     "nowhere", C::SkippedIf}, // and is not evaluated: no undefined symbol,
      {C::FalseIf,     "1/0",     C::SkippedIf}, // no division by zero,
      {C::FalseIf,     "1+",      C::SkippedIf}, // no bad expression
  };
  for (const Case& c : cases) {
    const Opened& o = opened(c.before);
    // The if part assembles in TrueIf, the else part in FalseIf, neither in
    // SkippedIf; the endif brings the state before back.
    std::vector<uint8_t> image;
    // The expected bytes are derived from the two states, in the order of the source. From
    // TrueElse with condition 0 the image is 2, 9; from FalseIf with condition 1 neither part
    // assembles and the 9 is skipped too, so it is empty.
    if (c.after == C::TrueIf) image.push_back(1);
    if (c.after == C::FalseIf) image.push_back(2);
    if (o.assembles) image.push_back(9);
    // The tested block stands whole between `open` and `close`. For FalseIf and "1" this gives: if
    // 0, if 1, dc.b 1, else, dc.b 2, endif, dc.b 9, endif.
    expect_image(std::string(o.open) + "if " + c.condition + "\n dc.b 1\nelse\n dc.b 2\nendif\n dc.b 9\n" + o.close,
                 image);
  }
}

// Checks the three moves that an else can make, then the three states in which it is refused.
TEST(ConditionalStates, ElseFollowsTheTable) {
  // TrueIf -> SkippedElse, FalseIf -> TrueElse, SkippedIf -> SkippedElse.
  const struct {
    Condition before;
    // Here the 9 comes after `close`, outside every block, so it is expected in each row and shows
    // that the blocks were closed properly.
    std::vector<uint8_t> image;
  } moves[] = {
      {C::TrueIf,    {1, 9}},
      {C::FalseIf,   {2, 9}},
      {C::SkippedIf, {9}   },
  };
  for (const auto& m : moves) {
    const Opened& o = opened(m.before);
    // The else belongs to the innermost block that `open` left open. For SkippedIf that is the
    // inner "if 1" of a false block, so neither the 1 nor the 2 may appear.
    expect_image(std::string(o.open) + " dc.b 1\nelse\n dc.b 2\n" + o.close + " dc.b 9\n", m.image);
  }
  // Outside a block, and after an else, an else is out of place.
  for (Condition state : {C::Outside, C::TrueElse, C::SkippedElse}) {
    // The endifs that follow would balance the blocks, so the else is the one thing wrong with the
    // source.
    const Opened& o = opened(state);
    SCOPED_TRACE(o.open);
    Result r = assemble_source(std::string(o.open) + "else\n" + o.close);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.diag.site, 35);
    EXPECT_EQ(r.diag.msg, 29);
    // The line of the else itself: 1 outside a block, 3 after "if 0" and "else", 4 in the skipped
    // case.
    EXPECT_EQ(r.line, o.lines + 1);
  }
}

// Two blocks are closed one after the other, with a byte after each endif to show the state it
// restored.
TEST(ConditionalStates, EndifRestoresTheEnclosingState) {
  // The inner endif brings FalseIf back (1 is skipped), the outer Outside (2
  // assembles); one more is out of place.
  expect_image("if 0\nif 1\nendif\n dc.b 1\nendif\n dc.b 2\n", {2});
  Result r = assemble_source("if 0\nif 1\nendif\n dc.b 1\nendif\n dc.b 2\nendif\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.diag.site, 36);
  EXPECT_EQ(r.diag.msg, 30);
  EXPECT_EQ(r.line, 7);
}

// ---------------------------------------------------------------------------
// Whole sources: which parts reach the image.

struct ImageCase {
  // Names the case in the trace of a failed check.
  const char* what;
  const char* source;
  // The complete image, so a byte from a part that should have been skipped fails the case as
  // surely as a missing one.
  std::vector<uint8_t> image;
};

// Takes a pointer and a count so that arrays of different lengths can share it; the callers work
// out the count with sizeof, which needs the array itself and not a pointer to it.
void expect_images(const ImageCase* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const ImageCase& c = cases[i];
    SCOPED_TRACE(c.what);
    Result r = assemble_source(c.source);
    EXPECT_EQ(r.status, 0) << r.console;
    // Site 0 stands for a run in which no stop was recorded.
    EXPECT_EQ(r.diag.site, 0);
    EXPECT_EQ(bytes(r.image), c.image);
  }
}

// Covers sources in which blocks, labels and assignments meet. The parts write different numbers,
// so the image alone names the part that was assembled.
TEST(ConditionalAssembly, AssemblesTheRightParts) {
  // Where a label stands before an "if", its value shows whether and where it was entered: after
  // dc.b 7 the label x is 1, which gives 7, 1, and at the start of the image it is 0. The rows
  // that define a name again after a skipped block would stop as double definitions if the skipped
  // line had entered it.
  const ImageCase cases[] = {
      {"true: the if part",                                                                           "if 1\n dc.b 1\nelse\n dc.b 2\nendif\n dc.b 9\n",                            {1, 9}   },
      {"false: the else part",                                                                        "if 0\n dc.b 1\nelse\n dc.b 2\nendif\n dc.b 9\n",                            {2, 9}   },
      {"-1 is true",                                                                                  "if -1\n dc.b 1\nelse\n dc.b 2\nendif\n",                                    {1}      },
      {"false without else",                                                                          "if 0\n dc.b 1\nendif\n dc.b 9\n",                                           {9}      },
      {"condition from a symbol above",                                                               "on = 3\nif on-3\n dc.b 1\nelse\n dc.b 2\nendif\n",                          {2}      },
      {"false inside true",                                                                           "if 1\n if 0\n  dc.b 1\n else\n  dc.b 2\n endif\n dc.b 3\nendif\n dc.b 5\n", {2, 3, 5}},
      {"true inside the else part of a false block",
       "if 0\n dc.b 1\nelse\n if 1\n  dc.b 2\n else\n  dc.b 3\n endif\n dc.b 4\nendif\n",                                                                                          {2, 4}   },
      {"a true block inside a skipped part is skipped, its else part too",
       "if 0\n if 1\n  dc.b 1\n else\n  dc.b 2\n endif\n dc.b 3\nelse\n dc.b 4\nendif\n",                                                                                          {4}      },
      {"a block inside the skipped else part of a true block",
       "if 1\n dc.b 1\nelse\n if 1\n  dc.b 2\n else\n  dc.b 3\n endif\nendif\n",                                                                                                   {1}      },
      {"endif of an inner block brings the skipped state back",                                       "if 0\n if 1\n endif\n dc.b 1\nendif\n dc.b 2\n",                            {2}      },
      {"conditions in skipped parts are not evaluated",
       "if 0\n if nowhere\n  dc.b 1\n else\n  dc.b 2\n endif\n if 1/0\n endif\n if\n endif\n"
       " if 1+\n endif\nendif\n",                                                                                                                                                  {}       },
      {"foo and other non-mnemonics are not reported when skipped",                                   "if 0\n foo\n add.w r1,r2\n dc.b 300\nendif\n",                              {}       },
      {"comments after the three words",                                                              "if 1 ; on\n dc.b 1\nelse ; off\nendif ; done\n",                            {1}      },
      {"the three words in upper case",                                                               "IF 0\n dc.b 1\nElse\n dc.b 2\nENDIF\n",                                     {2}      },
      {"the last endif without line feed",                                                            "if 1\n dc.b 1\nendif",                                                      {1}      },
      {"a label in front of if enters it",                                                            " dc.b 7\nx: if 1\n dc.b x\nendif\n",                                        {7, 1}   },
      {"a label in front of if in an else part that assembles",                                       "if 0\nelse\nx: if 1\nendif\nendif\n dc.b x\n",                              {0}      },
      {"a label on if in a skipped part is not entered; the same name later is no double definition",
       "if 0\nx: if 1\nendif\nendif\nx: dc.b x\n",                                                                                                                                 {0}      },
      {"skipped labels and assignments define nothing",
       "if 0\nlab: nop\nval = 5\nglob == 6\nendif\nlab: dc.b 1\nval = 7\nglob == 8\n dc.b val,glob\n",                                                                             {1, 7, 8}},
  };
  expect_images(cases, sizeof cases / sizeof cases[0]);
}

// Eleven is the deepest nesting accepted; the twelfth level is refused in
// StopsWithTheirSitesInPassOne. Both a true and a skipped nest are tried, since skipped blocks
// count as levels too.
TEST(ConditionalAssembly, ElevenLevelsAreAccepted) {
  std::string open_true, open_skipped, close;
  // The two nests share their endifs. In the skipped one the ten inner conditions name an
  // undefined symbol, so they would stop the assembly if they were looked at.
  for (int i = 0; i < 11; ++i) {
    open_true += "if 1\n";
    open_skipped += i == 0 ? "if 0\n" : "if nowhere\n";
    close += "endif\n";
  }
  const std::string true_src = open_true + " dc.b 1\n" + close + " dc.b 2\n";
  const std::string skipped_src = open_skipped + " dc.b 1\n" + close + " dc.b 2\n";
  // The cases keep bare pointers into true_src and skipped_src, so those strings must be named
  // variables that live until expect_images returns.
  const ImageCase cases[] = {
      {"eleven true blocks",             true_src.c_str(),    {1, 2}},
      {"eleven blocks, the outer false", skipped_src.c_str(), {2}   },
  };
  expect_images(cases, sizeof cases / sizeof cases[0]);
}

// ---------------------------------------------------------------------------
// The stops. All of them come in pass 1, before any output file exists.

std::string nested(const char* outer, const char* inner, int count) {
  std::string s = std::string(outer) + "\n";
  for (int i = 1; i < count; ++i) s += std::string(inner) + "\n";
  return s;
}

// Each source has one fault in its blocks or their conditions, and the test pins down where it is
// noticed as well as which one it is. An empty image or a bad status alone would not tell these
// stops apart.
TEST(ConditionalAssembly, StopsWithTheirSitesInPassOne) {
  struct Case {
    const char* what;
    std::string source;
    // The site tells stops apart that share a message: message 20 comes from site 130 for text
    // after endif and else and for a second condition, while 27 to 30 belong to the nesting
    // itself.
    int site, msg, line;
  };
  // Several rows fix the order of the checks. The twelfth level with an undefined symbol must give
  // site 33 and not 34, so the depth is tested before the condition. Two conditions or "a b" in a
  // skipped part still stop, so a skipped "if" has its operand read though not evaluated. A
  // missing endif is reported on the line after the last, 3 for a source of two lines, with or
  // without a final line feed.
  const Case cases[] = {
      {"a twelfth level",                                nested("if 1",                                                           "if 1",                                               12) + " dc.b 1\n",33,             28, 12},
      {"a twelfth level inside a skipped part",                                              nested("if 0",                                                                                                                     "if 1",                                                                                                                                   12),33,28, 12},
      {"the twelfth is refused before its condition is looked at",                                              nested("if 1",                                                                                                                   "if 1",                                                                                                                                                                     11) + "if nowhere\n",                                                                                             33,                                                                                                                                                                                                                                                                                                    28,
       12},
      {"a condition with a symbol defined further down",                                          "if later\nendif\nlater = 1\n",34,10,1},
      {"a condition with an undefined symbol", " nop\nif 1\n if nowhere+1\n endif\nendif\n", 34,                                                                         10, 3                                                                                                                                                                                                                                                                                                                                                                                                                                                                 },
      {"an empty condition",           "if\nendif\n",                                      96,                                                                                        11,1},
      {"else outside every block",                             " nop\nelse\n",                                                                             35,                                                                                          29,2},
      {"a second else in a true block",                       "if 1\nelse\nelse\nendif\n",                                                    35,                          29,3},
      {"a second else in a false block",                  "if 0\nelse\nelse\nendif\n",                                        35,                                       29,3                                                                                          },
      {"a second else in a skipped block",                 "if 0\nif 1\nelse\nelse\nendif\nendif\n",                                            35,                                                       29,4                },
      {"endif outside every block",               "endif\n",                              36,                                     30,1},
      {"one endif too many",                      "if 1\nendif\nendif\n",                                                                      36,                                                                                           30,3                                                                                     },
      {"if without endif: on the line after the last",                             "if 1\n dc.b 1\n",                                                         6,                                      27,3},
      {"an open false block",   "if 0\nelse\n",                             6,                        27,3                                                    },
      {"an inner block closed, the outer not",                            "if 1\n if 0\n endif\n",                                                                                   6,                                                                                                          27,4                                                                                                             },
      {"an open block, the last line without line feed",           "if 0\n nop",                                6, 27,3},
      {"text after endif", "if 1\nendif x\n",                                                  130,                                                                      20,2                                                                                                                                                                                           },
      {"text after else",                               "if 1\nelse x\nendif\n",                                                                                     130,                                                                                     20,2},
      {"two conditions",                                "a = 1\nif a,b\nendif\n",                                                  130,               20,2},
      {"two conditions in a skipped part",                                 "if 0\nif x,y\nendif\nendif\n",                                                 130,                                                 20,2                                                                                                                     },
      {"a skipped line that cannot begin a statement",               "if 0\n9lives\nendif\n",                        123,                         12,2},
      {"a skipped condition is still compacted",   "if 0\n if a b\n endif\nendif\n",                                     105,                                                               17,2                                                                           },
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = assemble_source(c.source);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.diag.site, c.site);
    EXPECT_EQ(r.diag.msg, c.msg);
    EXPECT_EQ(r.line, c.line);
    // The console must show the same site, message and line that the result carries.
    EXPECT_NE(r.console.find(diagnostic_line(c.site, c.msg, c.line)), std::string::npos) << r.console;
    // The heading of the second pass must not have been printed, which shows that the stop came in
    // the first.
    EXPECT_EQ(r.console.find("Pass 2"), std::string::npos) << r.console;
    EXPECT_FALSE(r.has_listing);
  }
}

// In the first pass an unknown name in dc.b may still be defined further down, so it is let
// through; the error can come only when the second pass finds no value. In the third source the
// label stands before an "if" in a skipped else part and is therefore not entered.
TEST(ConditionalAssembly, SkippedDefinitionsStayUndefinedInPassTwo) {
  const char* sources[] = {
      "if 0\nlab: nop\nendif\n dc.b lab\n",
      "if 0\nval = 5\nendif\n dc.b val\n",
      "if 1\nelse\nx: if 1\nendif\nendif\n dc.b x\n",
  };
  for (const char* src : sources) {
    SCOPED_TRACE(src);
    Result r = assemble_source(src);
    // Message 10 is the one that an undefined symbol in a condition gives as well, but there the
    // site is 34 and the stop comes in the first pass.
    EXPECT_EQ(r.diag.site, 94);
    EXPECT_EQ(r.diag.msg, 10);
    EXPECT_NE(r.console.find("Pass 2"), std::string::npos);
  }
}

// ---------------------------------------------------------------------------
// The listing: skipped lines are listed, with no code, 40 blanks before them.

TEST(ConditionalListing, SkippedLinesAreListedWithoutCode) {
  // The width of the code column: a line without code gets this many blanks so that its text lines
  // up with the others.
  const std::string blanks(40, ' ');
  Result r = assemble_source("if 0\n dc.b 1\n foo\nelse\n dc.b 2\nendif\n");
  ASSERT_EQ(r.status, 0) << r.console;
  // The line with code fills the same 40 columns: two fields of ten characters, "02 " with three,
  // and 17 blanks. The words if, else and endif produce no code and are listed like the skipped
  // lines, and the unknown word foo appears without an error. One empty line ends the listing.
  EXPECT_EQ(r.listing, blanks + "if 0\n" + blanks + " dc.b 1\n" + blanks + " foo\n" + blanks + "else\n" +
                           "00000000: 00000000: 02 " + std::string(17, ' ') + " dc.b 2\n" + blanks + "endif\n" + "\n");
  // The image is checked beside the listing, so a byte that is listed but not written, or the
  // reverse, would show.
  EXPECT_EQ(bytes(r.image), (std::vector<uint8_t>{2}));
}

}  // namespace
}  // namespace vornu::test
