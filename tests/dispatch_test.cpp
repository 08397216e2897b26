// Statement dispatch: the words of the language, exact matching, the site of
// each first letter, and the marked words of assignments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "unit_source.h"

namespace vornu::test {
namespace {

// The mnemonic table of the language, letter by letter.
// clang-format off
const std::vector<std::string> kTableWords = {
    "add.b",    "addc.b",  "addq.w",     "and.b",   "asr.b",                                          // a
    "bcc.b",    "bcs.b",   "beq.b",      "bge.b",   "bhcc.b",  "bhcs.b",  "bhs.b",  "bic.b",  "bis.b",  // b
    "blk.b",    "blk.w",   "blk.l",      "blo.b",   "blt.b",   "bmi.b",   "bne.b",  "bpl.b",  "br.w",   //
    "bsr.w",    "btc.b",   "bts.b",      "bvc.b",   "bvs.b",                                          //
    "cmp.b",    "cmpc.b",                                                                             // c
    "dc.b",     "dc.bw",   "dc.l",       "dc.w",    "dec.b",                                          // d
    "eor.b",    "even",                                                                               // e
    "fmuls.b",  "fmulsu.b", "fmulu.b",                                                                // f
    "halt",                                                                                           // h
    "inc.b",                                                                                          // i
    "jmp.l",    "jmp.w",   "jsr.l",      "jsr.w",                                                     // j
    "label_block", "list", "lsr.b",                                                                   // l
    "move.b",   "move.bit", "move.w",    "movepm.b", "muls.b", "mulsu.b", "mulu.b",                   // m
    "neg.b",    "nolist",  "nop",        "not.b",                                                     // n
    "odd",      "or.b",                                                                               // o
    "prog",                                                                                           // p
    "rocr.b",   "rol.b",   "ror.b",      "rte",     "rte.w",   "rte.l",   "rts",    "rts.w",  "rts.l",  // r
    "skipeq.b", "skipeq.bit", "sleep",   "sub.b",   "subc.b",  "subq.w",                              // s
    "wdog_reset",                                                                                     // w
};
// clang-format on
const std::vector<std::string> kConditionalWords = {"if", "else", "endif"};

// Maps 'a' to 7 and 'z' to 7 + 25 = 32, so an unknown word that begins with a letter has a site
// from 7 to 32; "foo" gives 7 + 5 = 12. The argument must be a lower-case letter: a capital would
// fall below that range.
int letter_site(char first) { return 7 + (first - 'a'); }

std::string upper(std::string s) {
  // toupper is undefined for a negative value other than EOF, which a plain char can hold, hence
  // the cast to unsigned char first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// MatchingIsExact asks this before it expects an error, since a word cut short can be a word
// itself.
bool is_word(const std::string& w) {
  return std::count(kTableWords.begin(), kTableWords.end(), w) ||
         std::count(kConditionalWords.begin(), kConditionalWords.end(), w);
}

TEST(MnemonicTable, HoldsExactlyTheWordsOfTheLanguage) {
  // 79 words of the table and the three conditional ones. A word added to the language needs its
  // entry in one of the lists above and a new total here.
  ASSERT_EQ(kTableWords.size() + kConditionalWords.size(), 82u);
  // A multiset, so that a word entered twice in the families fails the comparison below; a set
  // would hide the duplicate.
  std::multiset<std::string> in_table;
  int n = 0;
  const MnemonicFamily* families = mnemonic_families(&n);
  for (int f = 0; f < n; ++f)
    for (int k = 0; k < families[f].count; ++k) {
      const Mnemonic& m = families[f].rows[k];
      EXPECT_NE(m.handler, nullptr) << m.word;
      in_table.insert(m.word);
    }
  EXPECT_EQ(in_table, std::multiset<std::string>(kTableWords.begin(), kTableWords.end()));
  for (const std::string& w : kTableWords) {
    const Mnemonic* m = find_mnemonic(w.c_str());
    ASSERT_NE(m, nullptr) << w;
    EXPECT_EQ(m->word, w);
  }
  // The conditional words must not be found here, although EveryWordIsRecognisedInAnyCase shows
  // that a statement may begin with them.
  for (const std::string& w : kConditionalWords) EXPECT_EQ(find_mnemonic(w.c_str()), nullptr) << w;
}

// The words stand without operands, so many may rightly stop with a diagnostic. What counts is
// that it is not the one for an unknown word, and that capitals change neither the diagnostic, the
// line nor the image.
TEST(Dispatch, EveryWordIsRecognisedInAnyCase) {
  std::vector<std::string> all = kTableWords;
  all.insert(all.end(), kConditionalWords.begin(), kConditionalWords.end());
  for (const std::string& w : all) {
    SCOPED_TRACE(w);
    Result lower = assemble_source(w + "\n");
    const int site = lower.diag.site;
    // Site 5 is for a word that begins with no letter, 7 to 32 are those of letter_site; any other
    // site, or 0 for no error, means that the word was recognised.
    EXPECT_TRUE(site != 5 && (site < 7 || site > 32)) << "site " << site;
    Result up = assemble_source(upper(w) + "\n");
    EXPECT_EQ(up.diag.site, site);
    EXPECT_EQ(up.diag.msg, lower.diag.msg);
    EXPECT_EQ(up.line, lower.line);
    EXPECT_EQ(up.image, lower.image);
  }
}

TEST(Dispatch, MatchingIsExact) {
  for (const std::string& w : kTableWords) {
    // For "nop" these are "nopx", "nop.b" and "nop0". No ending added here makes another word of
    // the table; a new word such as "rts.b" would break that, as only the shortened form is
    // checked.
    std::vector<std::string> near = {w + "x", w + ".b", w + "0"};
    // "dc.bw" without its last letter is "dc.b", a word of its own, and is left out; "nop" gives
    // "no", which must fail.
    if (!is_word(w.substr(0, w.size() - 1))) near.push_back(w.substr(0, w.size() - 1));
    for (const std::string& n : near) {
      SCOPED_TRACE(n);
      Result r = assemble_source(n + "\n");
      EXPECT_EQ(r.diag.site, letter_site(w[0]));
      EXPECT_EQ(r.diag.msg, 1);
    }
  }
}

TEST(Dispatch, UnknownWordsReportTheSiteOfTheirFirstLetter) {
  for (char c = 'a'; c <= 'z'; ++c) {
    const std::string word = std::string(1, c) + "_nope";
    SCOPED_TRACE(word);
    Result r = assemble_source("nop\n" + word + " r1\n");
    EXPECT_EQ(r.diag.site, letter_site(c));
    EXPECT_EQ(r.diag.msg, 1);
    EXPECT_EQ(r.line, 2);
    EXPECT_FALSE(reached_pass2(r));
  }
  // clang-format off
  expect_runs({
      {"foo", "\n\n\n\nfoo r1\n", 12, 1, 5, {}},
      {"xyz", "xyz\n", 30, 1, 1, {}},
      {"add", "add r1,r2\n", 7, 1, 1, {}},
      {"add.w", "add.w r1,r2\n", 7, 1, 1, {}},
      {"if the wrong case", "IFF 1\n", 15, 1, 1, {}},
      {"a dot first", ".text\n", 5, 1, 1, {}},
      {"an underscore first", "_go\n", 5, 1, 1, {}},
      {"an at sign first", "@v\n", 5, 1, 1, {}},
      {"a dot first after a label", "x: .w\n", 5, 1, 1, {}},
  });
  // clang-format on
}

// The source operand comes first: move.b r1,r2 is the AVR's mov r2,r1, which is 0x2C00 with 2 << 4
// for the destination and 1 for the source, 0x2C21.
TEST(Dispatch, CaseDoesNotMatter) {
  // clang-format off
  expect_runs({
      {"Move.B", "Move.B r1,r2\n", 0, 0, 2, {0x2C21}},
      {"move.b", "move.b r1,r2\n", 0, 0, 2, {0x2C21}},
      {"ADD.B", "ADD.B R1,R2\n", 0, 0, 2, {0x0C21}},
      {"NoP", "NoP\n", 0, 0, 2, {0x0000}},
  });
  // clang-format on
}

TEST(Dispatch, SharedHandlersAssembleAlike) {
  // clang-format off
  const std::vector<std::vector<const char*>> groups = {
      {"rol.b", "ror.b"}, {"bcc.b", "bhs.b"}, {"bcs.b", "blo.b"}, {"rts", "rts.w", "rts.l"}, {"rte", "rte.w", "rte.l"},
  };
  // clang-format on
  const char* operand[] = {" #4,r1", " x", " x", "", ""};
  // operand[g] belongs to groups[g], so both lists must keep the same order and length. Rotating a
  // byte by four gives the same result in either direction, which is why #4 suits both rol.b and
  // ror.b.
  for (size_t g = 0; g < groups.size(); ++g) {
    const Mnemonic* first = find_mnemonic(groups[g][0]);
    ASSERT_NE(first, nullptr);
    // The label x gives the branches a target, the address right after them; the other groups just
    // ignore it.
    const std::string image = assemble_source(std::string(groups[g][0]) + operand[g] + "\nx:\n").image;
    // One instruction word. Without this check, two runs that both failed with an empty image
    // would pass as alike.
    EXPECT_EQ(image.size(), 2u) << groups[g][0];
    for (const char* w : groups[g]) {
      SCOPED_TRACE(w);
      const Mnemonic* m = find_mnemonic(w);
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->handler, first->handler);
      EXPECT_TRUE(m->form == first->form);
      EXPECT_EQ(m->arg, first->arg);
      EXPECT_EQ(assemble_source(std::string(w) + operand[g] + "\nx:\n").image, image);
    }
  }
  // clang-format off
  expect_runs({
      {"swap", "rol.b #4,r2\nror.b #4,r2\n", 0, 0, 3, {0x9422, 0x9422}},
      {"return", "rts\nrts.w\nrts.l\n", 0, 0, 4, {0x9508, 0x9508, 0x9508}},
      {"return from interrupt", "rte\nrte.w\nrte.l\n", 0, 0, 4, {0x9518, 0x9518, 0x9518}},
  });
  // clang-format on
}

TEST(Dispatch, ConditionalWordsAreFollowedInSkippedBranches) {
  // clang-format off
  expect_runs({
      {"nothing looked at, nothing defined", "if 0\nfoo\nx = 1\nendif\ndc.w x\n", 94, 10, 5, {}},
      {"nesting is followed", "if 0\nif 1\nfoo\nendif\nendif\nnop\n", 0, 0, 7, {0x0000}},
      {"else of a skipped block", "if 0\nif 0\nelse\nfoo\nendif\nendif\nnop\n", 0, 0, 8, {0x0000}},
  });
  // clang-format on
}

// "ab" and "ba" would get each other's value if names were told apart by their letters without the
// order. In the row with == the names are still found after a label_block.
TEST(Dispatch, AssignmentsComeBackUnderTheirNames) {
  // clang-format off
  expect_runs({
      {"two names of the same letters", "ab = 1\nba = 2\ndc.w ab, ba\n", 0, 0, 4, {1, 2}},
      {"... with ==", "ab == 1\nba == 2\nlabel_block\ndc.w ab, ba\n", 0, 0, 5, {1, 2}},
      {"one letter", "x = 3\ndc.w x\n", 0, 0, 3, {3}},
      {"upper case", "Count = 5\ndc.w count\n", 0, 0, 3, {5}},
      {"a local", "first:\n_v = 7\ndc.w _v\n", 0, 0, 4, {7}},
  });
  // clang-format on
  Result r = assemble_source("Count = 5\n");
  // The name is listed in lower case, filled with dots to 15 characters, then a space and the
  // value in eight hex digits.
  EXPECT_NE(r.listing.find("count.......... 00000005"), std::string::npos) << r.listing;
}

TEST(Dispatch, EmptyStatementsOnlyEndTheLine) {
  Result r = assemble_source("lab:\n; c\n\n  \n");
  EXPECT_EQ(r.diag.site, 0);
  // Four newlines leave the count at 5: the line after the last newline counts, as in the rows
  // above that end without error.
  EXPECT_EQ(r.line, 5);
  EXPECT_TRUE(r.image.empty());
  const std::string blank(40, ' ');
  // Compared whole, so blanks count: each source line follows 40 empty columns, even the one of
  // two spaces, and the symbol list comes after two newlines with none at its end.
  EXPECT_EQ(r.listing,
            blank + "lab:\n" + blank + "; c\n" + blank + "\n" + blank + "  \n" + "\n\nlab............ 00000000");
}

}  // namespace
}  // namespace vornu::test
