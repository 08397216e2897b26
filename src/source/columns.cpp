/*
 * Scans a line's raw text to turn a word, an operand's number or a part of an operand into a
 * column and a length. Columns count from 1, so 1 comes off to index the line and goes back on in
 * the result. Nothing is kept between calls: a span found for an operand is passed in again to be
 * narrowed to a token. Where the narrowing finds nothing, the wider span comes back.
 */
#include "source/columns.h"

#include <algorithm>

#include "base/characters.h"

namespace vornu {

namespace {

// A CR counts as a blank, so the CR of a CR LF line end is trimmed off the last operand.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool name_char(char c) { return is_name_char(fold(static_cast<unsigned char>(c))); }

}  // namespace

TokenSpan name_at(std::string_view line, int column) {
  if (column < 1 || static_cast<size_t>(column) > line.size()) return {column, 1};
  size_t end = static_cast<size_t>(column) - 1;
  while (end < line.size() && name_char(line[end])) ++end;
  const int length = static_cast<int>(end) - (column - 1);
  return {column, length > 0 ? length : 1};
}

TokenSpan word_of(std::string_view line) {
  // Each turn takes one name and passes over it if a colon follows: in "lab: mov r0" the first
  // turn ends at the colon, the second returns column 6, length 3.
  size_t i = 0;
  for (;;) {
    while (i < line.size() && blank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && name_char(line[i])) ++i;
    if (i == start) return {};
    size_t k = i;
    while (k < line.size() && blank(line[k])) ++k;
    if (k >= line.size() || line[k] != ':') return {static_cast<int>(start) + 1, static_cast<int>(i - start)};
    i = k + 1;
    if (i < line.size() && line[i] == ':') ++i;
  }
}

namespace {

// Where the operand that begins at line[start] stops: at its comma, the
// comment or the line end (*stop), and past its last byte that is no blank
// (the result).
size_t operand_end(std::string_view line, size_t start, size_t* stop) {
  size_t i = start;
  char quote = 0;
  int depth = 0;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // A stray closing bracket must not take the depth below 0, or the next comma would no longer
      // end the operand.
      if (depth > 0) --depth;
    } else if ((c == ',' && depth == 0) || c == ';') {
      // A semicolon ends the operand even inside brackets, a comma only outside them: "(r1,r2),r3"
      // stops at index 7.
      break;
    }
  }
  *stop = i;
  size_t end = i;
  while (end > start && blank(line[end - 1])) --end;
  return end;
}

TokenSpan span_of(size_t start, size_t end) {
  return {static_cast<int>(start) + 1, end > start ? static_cast<int>(end - start) : 1};
}

}  // namespace

TokenSpan operand_at(std::string_view line, int word_column, int index) {
  if (word_column < 1 || static_cast<size_t>(word_column) > line.size()) return {};
  // Passes the word, then the equal signs of an assignment: for "x == 5" with the word at column 1
  // the operands begin at column 6.
  size_t i = static_cast<size_t>(word_column) - 1;
  while (i < line.size() && name_char(line[i])) ++i;
  while (i < line.size() && blank(line[i])) ++i;
  while (i < line.size() && line[i] == '=') ++i;
  while (i < line.size() && blank(line[i])) ++i;
  return operand_after(line, static_cast<int>(i) + 1, index);
}

TokenSpan operand_after(std::string_view line, int first_column, int index) {
  if (first_column < 1 || static_cast<size_t>(first_column) > line.size() + 1) return {};
  size_t i = static_cast<size_t>(first_column) - 1;
  for (int n = 1;; ++n) {
    while (i < line.size() && blank(line[i])) ++i;
    const size_t start = i;
    const size_t end = operand_end(line, start, &i);
    if (n == index) return span_of(start, end);
    // No comma follows, so operand `index` does not exist: asked for operand 2 of "mov r0", this
    // gives column 7, right behind r0.
    if (i >= line.size() || line[i] != ',') return {static_cast<int>(end) + 1, 1};
    ++i;
  }
}

TokenSpan operand_from(std::string_view line, int column) {
  if (column < 1 || static_cast<size_t>(column) > line.size() + 1) return {};
  const size_t start = static_cast<size_t>(column) - 1;
  size_t stop = 0;
  return span_of(start, operand_end(line, start, &stop));
}

TokenSpan token_of_operand(std::string_view line, TokenSpan operand, int at, int length) {
  if (operand.column < 1 || at < 0 || length < 1) return operand;
  // The operand's text has each byte of its line but the blanks outside
  // quotes (a tab in quotes is a blank there): byte `at` of the text is the
  // at-th of the line's bytes that it keeps.
  const size_t from = static_cast<size_t>(operand.column) - 1;
  const size_t to = std::min(line.size(), from + static_cast<size_t>(operand.length));
  const int last = at + length - 1;
  int kept = 0;
  size_t first_byte = 0;
  char quote = 0;
  for (size_t i = from; i < to; ++i) {
    const char c = line[i];
    // Blanks between kept bytes are not counted but do lie in the span: bytes 0 and 1 of "a + b"
    // are the a and the plus, which gives column 1, length 3.
    if (!quote && blank(c)) continue;
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    }
    if (kept == at) first_byte = i;
    if (kept == last) return {static_cast<int>(first_byte) + 1, static_cast<int>(i - first_byte) + 1};
    ++kept;
  }
  return operand;
}

TokenSpan token_in(std::string_view line, TokenSpan within, std::string_view token) {
  if (token.empty() || within.column < 1) return within;
  const size_t from = static_cast<size_t>(within.column) - 1;
  const size_t to = from + static_cast<size_t>(within.length);
  // Both bounds are needed, as a span may reach past the line's end: the place after a last
  // operand can.
  for (size_t i = from; i + token.size() <= to && i + token.size() <= line.size(); ++i) {
    size_t k = 0;
    while (k < token.size() && fold(static_cast<unsigned char>(line[i + k])) == fold(static_cast<unsigned char>(token[k])))
      ++k;
    // A name or a number is found whole, not inside a longer one ("r1" in "r16").
    const bool whole = !name_char(token.front()) || i == 0 || !name_char(line[i - 1]);
    const bool ends = !name_char(token.back()) || i + k >= line.size() || !name_char(line[i + k]);
    if (k == token.size() && whole && ends) return {static_cast<int>(i) + 1, static_cast<int>(token.size())};
  }
  return within;
}

TokenSpan first_of_its_text(std::string_view line, TokenSpan operand, TokenSpan token) {
  if (token.column < 1 || operand.column < 1 || token.column < operand.column) return token;
  const std::string_view text = line.substr(static_cast<size_t>(token.column - 1), static_cast<size_t>(token.length));
  const TokenSpan first = token_in(line, operand, text);
  // token_in gives back the whole operand when it finds nothing; a length other than the token's
  // tells that apart.
  return first.length == token.length && first.column < token.column ? first : token;
}

TokenSpan after_blank(std::string_view line, TokenSpan within) {
  if (within.column < 1) return within;
  const size_t from = static_cast<size_t>(within.column) - 1;
  const size_t to = from + static_cast<size_t>(within.length);
  char quote = 0;
  for (size_t i = from; i < to && i < line.size(); ++i) {
    const char c = line[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (blank(c) && i > from && name_char(line[i - 1])) {
      // Only the first blank of a run gets here, as a name character must stand before it: "r1 r2"
      // gives column 4, length 2, while "r1 + r2" gives `within`.
      size_t k = i;
      while (k < to && blank(line[k])) ++k;
      if (k < to && name_char(line[k])) return name_at(line, static_cast<int>(k) + 1);
    }
  }
  return within;
}

}  // namespace vornu
