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

void Reader::abandon_line() {
  if (!scan_.active && current_char_ != '\n' && current_char_ != -1) {
    // The line ends at its line feed, or at a CR not followed by one, as get_char has it.
    for (;;) {
      const int c = lookahead_;
      if (c == -1) {
        current_char_ = -1;
        break;
      }
      lookahead_ = source_.get();
      if (c == '\n' || (c == '\r' && lookahead_ != '\n')) break;
    }
  }
  scan_.active = false;
  open_context_ = 0;
  in_statement_ = false;
  captured_length_ = 0;
  if (current_char_ != -1) current_char_ = 0;
}

void Reader::skip_statement() {
  if (scan_.active) scan_.next = scan_.count;  // the line was read whole: nothing of it is left
  while (current_char_ != '\n' && current_char_ != -1) read_char();
}

}  // namespace vornu
