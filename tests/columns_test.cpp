// Where an operand's tokens stand in their line: the operand from the byte
// the reader found it to begin at, and a token's place in the operand's text
// (folded, without the blanks between its tokens) taken back to the line's
// bytes. Columns count bytes from 1, worked out by hand from each line.
#include "source/columns.h"

#include <gtest/gtest.h>

namespace vornu::test {
namespace {

TEST(Columns, AnOperandEndsAtItsCommaOrTheComment) {
  const struct {
    const char* line;
    int column;
    TokenSpan operand;
  } cases[] = {
      {"        dc.b 1 + zz , 2", 14, {14, 6}},
      {"        dc.b (1,2) ; one", 14, {14, 5}},
      {"        dc.b ';,' ,1", 14, {14, 4}},
      {"\tdc.b\t1\t+\tzz\t", 7, {7, 6}},
      {"        dc.b 1,", 16, {16, 1}},  // empty: the byte where it would begin
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const TokenSpan s = operand_from(c.line, c.column);
    EXPECT_EQ(s.column, c.operand.column);
    EXPECT_EQ(s.length, c.operand.length);
  }
}

TEST(Columns, ATokensPlaceInTheTextIsTakenBackToItsLine) {
  const struct {
    const char* line;
    int column;  // of the operand
    int at, length;
    TokenSpan token;
  } cases[] = {
      {"        dc.b 1 + zz", 14, 2, 2, {18, 2}},         // "1+zz"
      {"\tdc.b\t1\t+\tzz", 7, 2, 2, {11, 2}},             // tabs are blanks
      {"        dc.b ( 1 + zz )", 14, 3, 2, {20, 2}},     // "(1+zz)"
      {"        dc.b ' a' + zz", 14, 5, 2, {21, 2}},      // "' a'+zz": the blank in quotes is kept
      {"        dc.b '\ta' + zz", 14, 5, 2, {21, 2}},     // a tab in quotes too
      {"        move.b # 1 + lop , r16", 16, 3, 3, {22, 3}},
      {"        dc.b 1 ~ 2", 14, 1, 1, {16, 1}},
      {"        dc.b 1 + zz", 14, 4, 1, {14, 6}},         // past the text: the operand
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const TokenSpan t = token_of_operand(c.line, operand_from(c.line, c.column), c.at, c.length);
    EXPECT_EQ(t.column, c.token.column);
    EXPECT_EQ(t.length, c.token.length);
  }
}

}  // namespace
}  // namespace vornu::test
