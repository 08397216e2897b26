#include "source/reader.h"

#include "base/diagnostic.h"

namespace vornu {

void Reader::line_too_long() { stop(Site::LineTooLong); }

void Reader::start(bool capture) {
  current_char_ = 0;
  lookahead_ = source_.get();
  line_number_ = 1;
  capture_ = capture;
  in_statement_ = false;
  word_text_.reserve(LINE_LIMIT);
  operand_buffer_.reserve(LINE_LIMIT);
}

// The characters of a comment after its ";", up to the line end, and then
// the line end by the usual rules.
void Reader::skip_comment() {
  while (get_char() != '\n') {}
}

void Reader::skip_statement() {
  if (scan_.active) scan_.next = scan_.count;  // the line was read whole: nothing of it is left
  while (current_char_ != '\n' && current_char_ != -1) read_char();
}

}  // namespace vornu
