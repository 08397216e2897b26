// Where the tokens of a statement's line stand, for the report of an error:
// found again in the line as it stands in its file, only once there is an
// error to report, so that a run without one pays nothing for them.
#pragma once

#include <string_view>

namespace vornu {

// A token's place in its line: its column (from 1, in bytes; 0: not found)
// and its length in bytes.
struct TokenSpan {
  int column = 0;
  int length = 0;
};

// The name (or word) that begins at `column`.
TokenSpan name_at(std::string_view line, int column);
// The statement's word: the first name of the line that is no label.
TokenSpan word_of(std::string_view line);
// Operand `index` (from 1) of the statement whose word or assigned name
// begins at `word_column`: from its first byte to its last before the
// comma, the comment or the line end. An operand past the last is the
// place after the line's last operand.
TokenSpan operand_at(std::string_view line, int word_column, int index);
// The operand that begins at `column`, as operand_at gives it.
TokenSpan operand_from(std::string_view line, int column);
// Operand `index` (from 1) of the operands of which the first begins at
// `first_column`, as operand_at gives it.
TokenSpan operand_after(std::string_view line, int first_column, int index);
// The bytes of `operand` in `line` that its text's bytes from `at` on, `length`
// of them, were read from: the text as the reader takes an operand, folded and
// without the blanks outside quotes. `operand` itself where the text is shorter.
TokenSpan token_of_operand(std::string_view line, TokenSpan operand, int at, int length);
// `token` inside `within`, matched in any case; `within` itself where it
// is not there.
TokenSpan token_in(std::string_view line, TokenSpan within, std::string_view token);
// The token of the same text as `token` that comes first in `operand`, in
// any case: where a bracket, a character or a name stands in the operand more
// than once, reports give the first (token_in's), as they always have.
TokenSpan first_of_its_text(std::string_view line, TokenSpan operand, TokenSpan token);
// The name after the first blank between two names inside `within`: where a
// comma is missing. `within` itself where there is none.
TokenSpan after_blank(std::string_view line, TokenSpan within);

}  // namespace vornu
