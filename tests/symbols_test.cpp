// The symbol table (three scopes, separators, limits) and the definitions
// that fill it: labels, "=" and "==" constants, "label_block".
#include <gtest/gtest.h>

#include "source/reader.h"
#include "unit_source.h"

namespace vornu::test {
namespace {

// Runs the statement's own handler with no source line behind it. In the first pass that appends a
// separator; in the second it only moves the block scope on to the next separator already filed,
// so callers must set the pass first.
void do_label_block(Assembler& a) {
  const Mnemonic* m = find_mnemonic("label_block");
  // A fatal failure here leaves only this helper; the calling test would carry on without the
  // separator it counts on.
  ASSERT_NE(m, nullptr);
  m->handler(a.assembly, *m);
}

TEST(SymbolTable, CountersAreTheFirstTwoEntries) {
  MemorySource s;
  s.with_counters();
  EXPECT_EQ(s.a.symbols.last(), 1);
  EXPECT_EQ(stored_kind(s.a.symbols, 0), 4);
  EXPECT_EQ(stored_kind(s.a.symbols, 1), 4);
  EXPECT_EQ(stored_kind(s.a.symbols, 2), 0);  // the end marker
  EXPECT_STREQ(s.a.symbols.name(0), "@");
  EXPECT_STREQ(s.a.symbols.name(1), "@@");
  s.a.symbols.define("first", 7, SymbolKind::Block);
  do_label_block(s.a);
  s.a.symbols.define("_l", 8, SymbolKind::Local);
  // The entries are now "first" at 2, the separator at 3 and "_l" at 4, with the end marker at 5.
  // The local scopes tried thus start on a label, a separator, a local name and the end, and the
  // block scopes on the first entry of either block. None of this may hide the counters.
  for (int local_scope : {2, 3, 4, 5}) {
    s.a.symbols.set_scopes(s.a.symbols.block_scope(), local_scope);
    for (int block : {2, 4}) {
      s.a.symbols.set_scopes(block, s.a.symbols.local_scope());
      EXPECT_EQ(s.a.symbols.find("@"), 0);
      EXPECT_EQ(s.a.symbols.find("@@"), 1);
    }
  }
}

// Stored kinds are 1 for local, 2 for block, 3 for global and 4 for variables; a negative kind is
// the same one with an undefined value, and 0 marks a separator or the end. Only a block or global
// name without a leading dot moves the local scope, to the entry just after itself: "first" at 2
// gives 3, "second" at 7 gives 8, while ".n" at 4 leaves it at 3.
TEST(SymbolTable, LocalSearchPassesOverDotNamesAndVariables) {
  MemorySource s;
  s.with_counters();
  const struct {
    const char* name;
    int kind;
    int index;  // where pass 1 enters it
    int local_scope;  // the local scope afterwards
  } defs[] = {
      {"first",  2, 2, 3},
      {"_a",     1, 3, 3},
      {".n",     2, 4, 3},
      {"@v",     4, 5, 3},
      {"_b",     1, 6, 3},
      {"second", 3, 7, 8},
      {"_a",     1, 8, 8},
  };
  for (const auto& d : defs) {
    SCOPED_TRACE(d.name);
    define_stored(s.a, d.name, d.index * 10, d.kind);
    EXPECT_EQ(s.a.symbols.last(), d.index);
    EXPECT_STREQ(s.a.symbols.name(d.index), d.name);
    EXPECT_EQ(s.a.symbols.local_scope(), d.local_scope);
  }
  const struct {
    int local_scope;
    const char* name;
    int found;
  } lookups[] = {
      {3, "_a", 3 },
      {3, "_b", 6 },
      {8, "_a", 8 },
      {8, "_b", -1},
      {2, "_a", -1}, // "first" ends the search at 2
      {4, "_b", 6 },
      {9, "_a", -1},
  };
  // The search runs forward from the local scope until a match, an ordinary label or the end. From
  // 3, "_b" is reached at 6 past ".n" and "@v"; from 8 it is not found, because entry 6 lies
  // behind the start. From 9 the search begins on the end marker.
  for (const auto& f : lookups) {
    SCOPED_TRACE(std::string(f.name) + " from " + std::to_string(f.local_scope));
    // set_scopes takes both scopes at once, so the one that is not under test is passed back
    // unchanged.
    s.a.symbols.set_scopes(s.a.symbols.block_scope(), f.local_scope);
    EXPECT_EQ(s.a.symbols.find(f.name), f.found);
  }
}

// The return value of lookup tells whether the name has a defined value, not whether it was found.
// Callers must not take a changed output variable as a sign of success.
TEST(SymbolTable, GetLabReportsUndefinedKinds) {
  MemorySource s;
  s.with_counters();
  s.a.symbols.define("def", 5, SymbolKind::Block);
  s.a.symbols.define("und", 77, SymbolKind::Block, false);
  s.a.symbols.define("gund", 78, SymbolKind::Global, false);
  int32_t v = 1234;
  EXPECT_EQ(s.a.symbols.lookup("def", &v), 1);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(s.a.symbols.lookup("und", &v), 0);
  EXPECT_EQ(v, 77);  // written for an entry of kind <= 0 all the same
  EXPECT_EQ(s.a.symbols.lookup("gund", &v), 0);
  EXPECT_EQ(v, 78);
  // Set afresh because the lookup before wrote 78; only a known value can show that a missing name
  // leaves the variable alone.
  v = 1234;
  EXPECT_EQ(s.a.symbols.lookup("none", &v), 0);
  EXPECT_EQ(v, 1234);
  // An undefined global is found by the global search in a later block.
  do_label_block(s.a);
  // The entries are "def" at 2, "und" at 3, "gund" at 4 and the separator at 5, so the block
  // search now starts at 6. It can no longer see "und", while the global search still accepts
  // "gund" although its value is undefined.
  EXPECT_EQ(s.a.symbols.find("gund"), 4);
  EXPECT_EQ(s.a.symbols.find("und"), -1);
}

TEST(SymbolTable, Pass2OverwritesAndAppendsSilently) {
  MemorySource s;
  s.with_counters();
  s.a.symbols.define("x", 1, SymbolKind::Block, false);
  // The flag alone changes what a repeated definition does: in the first pass, defining an
  // undefined name again stops at site 127, as the cases of DefinitionsThatStop show.
  s.a.set_second_pass(1);
  s.a.symbols.define("x", 9, SymbolKind::Block);  // found: no double definition in pass 2
  EXPECT_EQ(s.a.symbols.last(), 2);
  EXPECT_EQ(s.a.symbols.value(2), 9);
  // The kind is overwritten along with the value, from -2 to 2. This is how a constant that was
  // undefined in the first pass becomes usable in the second.
  EXPECT_EQ(stored_kind(s.a.symbols, 2), 2);
  s.a.symbols.define("y", 3, SymbolKind::Block);  // not found: appended
  EXPECT_EQ(s.a.symbols.last(), 3);
  // Appending "y" at 3 must also put a new end marker behind it, since the scans rely on a kind of
  // 0 to stop.
  EXPECT_EQ(stored_kind(s.a.symbols, 4), 0);
  EXPECT_EQ(s.a.symbols.find("y"), 3);
}

TEST(SymbolTable, DefinitionsThatStop) {
  const struct {
    const char* what;
    int pass2;
    std::vector<std::pair<const char*, int>> before;
    const char* name;
    int kind;
    int site;  // -1: accepted
    int msg;
  } cases[] = {
      {"dot after the first character",  0, {},                              "a.b", 2,  125, 18},
      {"dot at the end",                 0, {},                              "ab.", 2,  125, 18},
      {"dot first",                      0, {},                              ".ab", 2,  -1,  -1},
      {"@ name with an undefined value", 0, {},                              "@v",  -2, 126, 10},
      {"@ name undefined in pass 2 too", 1, {},                              "@v",  -3, 126, 10},
      {"block label twice",              0, {{"x", 2}},                      "x",   2,  127, 19},
      {"block label after a global",     0, {{"x", 3}},                      "x",   2,  127, 19},
      {"global after a block label",     0, {{"x", 2}},                      "x",   3,  127, 19},
      {"undefined constant twice",       0, {{"x", -2}},                     "x",   -2, 127, 19},
      {"local twice in one scope",       0, {{"f", 2}, {"_a", 1}},           "_a",  1,  127, 19},
      {"local in a new scope",           0, {{"f", 2}, {"_a", 1}, {"g", 2}}, "_a",  1,  -1,  -1},
      {"variable again",                 0, {{"@v", 4}},                     "@v",  2,  -1,  -1},
      {"twice in pass 2",                1, {{"x", 2}},                      "x",   2,  -1,  -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySource s;
    s.with_counters();
    // The earlier entries are filed while the table is still in the first pass; the pass under
    // test is set only afterwards, so just the last definition runs under it.
    for (const auto& b : c.before) define_stored(s.a, b.first, 0, b.second);
    s.a.set_second_pass(c.pass2);
    // Whether a repeat is a clash depends on what a lookup finds from the current scopes. With "f"
    // at 2, "_a" at 3 and "g" at 4, the local scope has moved to 5, so a second "_a" is accepted;
    // without "g" it is still 3 and the second "_a" stops.
    Diagnostic d = stop_of([&] { define_stored(s.a, c.name, 1, c.kind); });
    EXPECT_EQ(d.site, c.site);
    EXPECT_EQ(d.msg, c.msg);
  }
}

TEST(LabelBlock, SeparatorsInBothPasses) {
  MemorySource s;
  s.with_counters();
  s.a.symbols.define("a", 0, SymbolKind::Block);   // 2
  do_label_block(s.a);                             // 3
  do_label_block(s.a);                             // 4: an empty block
  s.a.symbols.define("_l", 0, SymbolKind::Local);  // 5
  do_label_block(s.a);                             // 6
  s.a.symbols.define("a", 0, SymbolKind::Block);   // 7
  EXPECT_EQ(s.a.symbols.last(), 7);
  for (int sep : {3, 4, 6}) {
    EXPECT_EQ(stored_kind(s.a.symbols, sep), 0);
    // The two pointers are compared, not the text. A separator records the free position of the
    // pool without advancing it, so entries 3, 4 and 5 all point to where "_l" begins, and 6 and 7
    // to the second "a".
    EXPECT_EQ(s.a.symbols.name(sep), s.a.symbols.name(sep + 1)) << "a separator takes no pool space";
  }
  // The block scope is the entry after the last separator, at 6. The local scope was left at 3 by
  // all three separators and moved only when "a" was filed at 7.
  EXPECT_EQ(s.a.symbols.block_scope(), 7);
  EXPECT_EQ(s.a.symbols.local_scope(), 8);

  // Pass 2 steps from separator to separator.
  s.a.set_second_pass(1);
  // Both scopes go back to the first entry after the counters. Without this the second pass would
  // start in the last block, and its first lookup of "a" would give 7 instead of 2.
  s.a.symbols.set_scopes(2, s.a.symbols.local_scope());
  s.a.symbols.set_scopes(s.a.symbols.block_scope(), 2);
  EXPECT_EQ(s.a.symbols.find("a"), 2);
  // Each step looks for a separator from the block scope on, that entry included: from 2 it meets
  // 3 and gives 4, from 4 it meets the separator at 4 itself and gives 5, from 5 it passes "_l",
  // meets 6 and gives 7. Skipping the starting entry would lose the empty block.
  for (int block : {4, 5, 7}) {
    do_label_block(s.a);
    EXPECT_EQ(s.a.symbols.block_scope(), block);
  }
  // The second pass reuses the separators of the first; had it appended new ones, the last entry
  // would have moved past 7.
  EXPECT_EQ(s.a.symbols.last(), 7);
  EXPECT_EQ(s.a.symbols.find("a"), 7);
}

TEST(Definitions, KindsOfAssignmentsAndLabels) {
  MemorySource s(
      "val = 10\nval2 == 11\n_v = 12\n_w == 13\n@v = 14\n.d = 15\nfwd = later+1\n"
      "lab: nop\nglob:: nop\n_loc:\n.dot::\n");
  s.with_counters();
  // Only one pass is run, so "fwd" keeps the kind -2 it got from the unknown name "later". The
  // leading character outweighs the operator: "_w ==" still gives a local, kind 1, and "@v =" a
  // variable, kind 4.
  statement_loop(s.a);
  const struct {
    const char* name;
    int kind;
    int32_t value;
  } want[] = {
      {"val",  2,  10},
      {"val2", 3,  11},
      {"_v",   1,  12},
      {"_w",   1,  13},
      {"@v",   4,  14},
      {".d",   2,  15},
      {"fwd",  -2, 0 },
      {"lab",  2,  0 },
      {"glob", 3,  2 },
      {"_loc", 1,  4 },
      {".dot", 3,  4 },
  };
  for (const auto& w : want) {
    SCOPED_TRACE(w.name);
    int i = s.entry(w.name);
    // Entries 0 and 1 are the counters and a failed search gives -1, so 2 is the lowest index a
    // name from the source can have.
    ASSERT_GE(i, 2);
    EXPECT_EQ(stored_kind(s.a.symbols, i), w.kind);
    if (w.kind > 0) {
      EXPECT_EQ(s.a.symbols.value(i), w.value);
    }
  }
  // Eleven lines were read; at the end of the source the reader stands one past the last of them.
  EXPECT_EQ(s.a.reader.line_number(), 12);
}

TEST(Definitions, ScopesInWholeSources) {
  // Each row gives the source, the site and message of the stop (0, 0 for none), the line reached
  // and the words of the image. A clean run ends one line past the source, a stop on the offending
  // line. The rows about staying in step need a separator for every block, even an empty one: with
  // two label_block lines in a row, the second "dc.w b" must give 10, the "b" of its own block,
  // and not 4.
  expect_runs({
      {"the same label in two blocks",                            "loop: dc.w loop\nlabel_block\nnop\nloop: dc.w loop\n", 0,   0,  5, {0, 0, 4}},
      {"a label twice in one block",                              "loop: nop\nloop: nop\n",                               127, 19, 2, {}       },
      {"a block label after a global one",                        "x:: nop\nx: nop\n",                                    127, 19, 2, {}       },
      {"... also in a later block",                               "x:: nop\nlabel_block\nx: nop\n",                       127, 19, 3, {}       },
      {"block label first, global in a later block",
       "nop\nx: dc.w x\nlabel_block\nnop\nx:: dc.w x\nlabel_block\ndc.w x\n",                                             0,
       0,                                                                                                                          8,
       {0, 2, 0, 6, 6}                                                                                                                         },
      {"forward inside a block",                                  "dc.w fwd\nnop\nfwd: nop\n",                            0,   0,  4, {4, 0, 0}},
      {"forward across a separator",                              "dc.w other\nlabel_block\nother: nop\n",                94,  10, 1, {}       },
      {"backward across a separator",                             "early: nop\nlabel_block\ndc.w early\n",                94,  10, 3, {}       },
      {"local labels of two scopes",
       "first: nop\n_loop: dc.w _loop\nsecond: nop\n_loop: dc.w _loop\ndc.w _loop\n",                                     0,
       0,                                                                                                                          6,
       {0, 2, 0, 6, 6}                                                                                                                         },
      {"local forward in pass 2",                                 "first: dc.w _fwd\n_fwd: nop\n",                        0,   0,  3, {2, 0}   },
      {"local of another scope",                                  "first: nop\n_a: nop\nsecond: dc.w _a\n",               94,  10, 3, {}       },
      {"local twice in one scope",                                "first: nop\n_a: nop\n_a: nop\n",                       127, 19, 3, {}       },
      {"a dot name keeps the scope",
       "first: nop\n_a: nop\n.next: dc.w _a\n_b: dc.w _b, .next\n",                                                       0,
       0,                                                                                                                          5,
       {0, 0, 2, 6, 4}                                                                                                                         },
      {"a local after a dot name belongs to the scope before it",
       "first: nop\n_a: nop\n.next: nop\n_a: nop\n",                                                                      127,
       19,                                                                                                                         4,
       {}                                                                                                                                      },
      {"a variable keeps the scope",                              "first: nop\n_a: nop\n@v = 1\ndc.w _a\n",               0,   0,  5, {0, 0, 2}},
      {"dot in a label",                                          "a.b: nop\n",                                           125, 18, 1, {}       },
      {"dot first in a label",                                    ".ab: dc.w .ab\n",                                      0,   0,  2, {0}      },
      {"variables redefined, seen in every block",                "@v = 1\n@v = 2\nlabel_block\ndc.w @v\n",               0,   0,  5, {2}      },
      {"a local after label_block is unreachable",                "first: nop\nlabel_block\n_b: dc.w _b\n",               94,  10, 3, {}       },
      {"... and clashes with the scope before",                   "first: nop\n_a: nop\nlabel_block\n_a: nop\n",          127, 19, 4, {}       },
      {"the counters from every block",                           "nop\nlabel_block\nx: dc.w @, @@\n",                    0,   0,  4, {0, 2, 4}},
      {"an empty block keeps pass 2 in step",
       "a: dc.w b\nnop\nb: nop\nlabel_block\nlabel_block\na: dc.w b\nnop\nb: nop\n",                                      0,
       0,                                                                                                                          9,
       {4, 0, 0, 10, 0, 0}                                                                                                                     },
      {"a block of one local label keeps pass 2 in step",
       "first: nop\nlabel_block\n_a: nop\nlabel_block\nv: dc.w w\nw: nop\n",                                              0,
       0,                                                                                                                          7,
       {0, 0, 6, 0}                                                                                                                            },
      {"a block of dot names keeps pass 2 in step",
       "x: dc.w .y\n.y: nop\nlabel_block\n.y: dc.w .y\nlabel_block\nx: dc.w .y\n.y: nop\n",                               0,
       0,                                                                                                                          8,
       {2, 0, 4, 8, 0}                                                                                                                         },
  });
}

TEST(Definitions, AssignmentsInWholeSources) {
  // An assignment takes the value its names have at that moment, so a chain resolves one link per
  // pass. For x = y, y = z, z = 1 the first pass defines only z; in the second, x is assigned
  // before y gets its 1, so y is usable afterwards and x is not. The counters move between the
  // operands of one dc.w: after "@@ = $10" the operands @@, @@, @ give $10, $12 and 6.
  expect_runs({
      {"defined further down",                    "x = y\ny = 3\ndc.w x\n",                              0,   0,  4, {3}                             },
      {"... undefined where it stands in pass 1", "x = y\nif x\nendif\ny = 3\n",                         34,  10, 2, {}                              },
      {"a chain: y is known",                     "x = y\ny = z\nz = 1\ndc.w y\n",                       0,   0,  5, {1}                             },
      {"a chain: x is not",                       "x = y\ny = z\nz = 1\ndc.w x\n",                       94,  10, 4, {}                              },
      {"a name on both sides",                    "x = x+1\ndc.w x\n",                                   94,  10, 2, {}                              },
      {"twice",                                   "x = 5\nx = 6\n",                                      127, 19, 2, {}                              },
      {"a variable twice",                        "@x = 5\n@x = 6\ndc.w @x\n",                           0,   0,  4, {6}                             },
      {"a variable counting",                     "@i = 0\n@i = @i+1\n@i = @i+1\ndc.w @i\n",             0,   0,  5, {2}                             },
      {"the location counter",                    "@ = $100\nlab: dc.w lab, @@\n",                       0,   0,  3, {0x0100, 0x0002}                },
      {"the image counter",                       "nop\n@@ = $10\ndc.w @@, @@, @\n",                     0,   0,  4, {0x0000, 0x0010, 0x0012, 0x0006}},
      {"the location counter from a later label", "@ = later\nlater: nop\n",                             126, 10, 1, {}                              },
      {"a global constant in every block",        "dc.w k\nlabel_block\nk == 10\nlabel_block\ndc.w k\n", 0,   0,  6, {10, 10}                        },
      {"a block constant in its block only",      "dc.w k\nlabel_block\nk = 10\n",                       94,  10, 1, {}                              },
      {"label_block takes no operand",            "label_block 1\n",                                     130, 20, 1, {}                              },
      {"dot in a constant",                       "a.b = 1\n",                                           125, 18, 1, {}                              },
      {"no expression",                           "x =\n",                                               96,  11, 1, {}                              },
      {"no expression after ==",                  "x ==  ; c\n",                                         96,  11, 1, {}                              },
      {"half an expression",                      "x = 1+\n",                                            96,  11, 1, {}                              },
      {"one operand only",                        "x = 1, 2\n",                                          130, 20, 1, {}                              },
  });
  // The row above shows where assembly stops but not in which pass. A counter cannot wait for the
  // second pass to learn its value, so the stop must come in the first.
  EXPECT_FALSE(reached_pass2(assemble_source("@ = later\nlater: nop\n")));
}

TEST(Definitions, LocationCounterAssignmentInTheListing) {
  Result r = assemble_source("@ = $100\nlab: dc.w lab, @@\n");
  // The first column is the image position and the second the location counter, so only the second
  // follows "@ = $100". The two addresses and two words take 30 characters; ten blanks bring the
  // source text to column 40, where it also starts on a line without code.
  const std::string listed = std::string(40, ' ') + "@ = $100\n" + "00000000: 00000100: 0100 0002 " +
                             std::string(10, ' ') + "lab: dc.w lab, @@\n";
  // Only the start is compared, because the symbol list follows the source lines.
  EXPECT_EQ(r.listing.substr(0, listed.size()), listed);
}

TEST(Definitions, UndefinedAndVariableSymbolsAreNotListed) {
  Result r = assemble_source("x = y\ny = z\nz = 1\n@v = 2\n");
  EXPECT_EQ(r.diag.site, 0);
  EXPECT_NE(r.listing.find("y.............. 00000001   z.............. 00000001"), std::string::npos) << r.listing;
  EXPECT_EQ(r.listing.find("x....."), std::string::npos);
  // The last "@v" in the whole listing must be the one in its source line; an entry in the symbol
  // list would come later and move rfind past it.
  EXPECT_EQ(r.listing.rfind("@v"), r.listing.find("@v = 2\n"));  // only in its source line
}

// Labels "l0:", "l1:", ... one a line.
std::string numbered_labels(int n) {
  std::string src;
  // A bare label emits no code, so each line uses up one table entry and nothing of the image.
  for (int i = 0; i < n; ++i) src += "l" + std::to_string(i) + ":\n";
  return src;
}

// Entries 2 .. 5000 are free for the source; separators count as entries.
TEST(SymbolTable, EntryLimit) {
  expect_runs({
      {"4999 labels fill the table",       numbered_labels(4999),                          0,   0,  5000, {}},
      {"the 5000th needs entry 5001",      numbered_labels(5000),                          129, 24, 5000, {}},
      {"label_block on a full table",      numbered_labels(4999) + "label_block\n",        73,  24, 5000, {}},
      {"label_block takes the last entry", numbered_labels(4998) + "label_block\n",        0,   0,  5000, {}},
      {"... then no label fits",           numbered_labels(4998) + "label_block\nlast:\n", 129, 24, 5000, {}},
  });
}

// A name of `len` characters, different for each i.
std::string pool_name(int i, size_t len) {
  // Adding 1000 keeps the leading zeros once the first digit is cut: 7 becomes "1007" and then
  // "007". From 1000 on there would be another digit, and the length would no longer be `len`.
  std::string digits = std::to_string(1000 + i).substr(1);  // i < 1000, three digits
  // `len` must be at least 4; below that the unsigned subtraction wraps round to a huge count.
  return "n" + digits + std::string(len - 4, 'a');
}

// The pool holds "@" and "@@" (5 characters with their NULs) and then each
// name with its NUL. 399 names of 99 characters and one of 94 bring the free
// position to exactly 40000, where one more name still begins.
std::string pool_source(int names) {
  std::string src;
  // The short name is the 400th, at i = 399. The free position is 5 at first, 5 + 399 * 100 =
  // 39905 before it and 39905 + 95 = 40000 after it.
  for (int i = 0; i < names; ++i) src += pool_name(i, i == 399 ? 94 : 99) + ":\n";
  return src;
}

TEST(SymbolTable, NamePoolLimit) {
  // The limit applies to where a name begins, not where it ends: the 401st begins at 40000 and is
  // accepted although it runs on to 40099, and the 402nd stops. About 400 entries are far below
  // the table's own limit, so only the pool can be what runs out.
  expect_runs({
      {"a name begins at 40000",            pool_source(401), 0,   0,  402, {}},
      {"the next one would begin at 40100", pool_source(402), 128, 23, 402, {}},
  });
}

}  // namespace
}  // namespace vornu::test
