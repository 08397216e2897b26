#include "source/reader.h"

#include "base/diagnostic.h"
#include "base/writer.h"

namespace vornu {

void Reader::line_too_long() { stop(Site::LineTooLong); }

void Reader::start(bool capture) {
  frames_.clear();
  frames_.push_back({FileFrame{}, main_});
  source_ = main_;
  current_char_ = 0;
  lookahead_ = source_->get();
  line_number_ = 1;
  line_in_run_ = 1;
  capture_ = capture;
  // A first pass records the lines anew; a second replays them.
  recording_ = !capture;
  if (recording_)
    records_.clear();
  else
    records_.rewind();
  line_recorded_ = false;
  recording_off_ = false;
  in_statement_ = false;
  word_text_.reserve(LINE_LIMIT);
  operand_buffer_.reserve(LINE_LIMIT);
}

// The characters of a comment after its ";", up to the line end, and then
// the line end by the usual rules.
void Reader::skip_comment() {
  while (get_char() != '\n') {}
}

void Reader::enter_file(InFile& file, FileFrame facts) {
  // A stop about a file names the frames it came in.
  settle_writes();
  Frame& below = frames_.back();
  below.current_char = current_char_;
  below.lookahead = lookahead_;
  below.open_context = open_context_;
  below.line_number = line_number_;
  recording_off_ = facts.in_expansion;
  line_number_ = facts.first_line;
  frames_.push_back({std::move(facts), &file});
  source_ = &file;
  source_->rewind();
  current_char_ = 0;
  lookahead_ = source_->get();
  open_context_ = 0;
  in_statement_ = false;
  scan_.active = false;
}

bool Reader::leave_file() {
  if (frames_.size() <= 1) return false;
  settle_writes();
  frames_.pop_back();
  const Frame& f = frames_.back();
  source_ = f.file;
  current_char_ = f.current_char;
  lookahead_ = f.lookahead;
  open_context_ = f.open_context;
  line_number_ = f.line_number;
  recording_off_ = f.facts.in_expansion;
  in_statement_ = false;
  scan_.active = false;
  clear_capture();
  return true;
}

void Reader::restart_file() {
  source_->rewind();
  current_char_ = 0;
  lookahead_ = source_->get();
  open_context_ = 0;
  line_number_ = frames_.back().facts.first_line;
  in_statement_ = false;
  scan_.active = false;
}

void Reader::skip_rest_of_file() {
  source_->skip_to(source_->limit());
  lookahead_ = -1;
  current_char_ = 0;
  open_context_ = 0;
  in_statement_ = false;
  scan_.active = false;
}

bool Reader::take_raw_line(std::string& line) {
  line.clear();
  if (lookahead_ < 0) {
    current_char_ = -1;
    return false;
  }
  const unsigned char* start = source_->pos() - 1;
  const unsigned char* end = start;
  const unsigned char* limit = source_->limit();
  while (end < limit && *end != '\n') ++end;  // a line feed stands behind the file's bytes
  line.assign(reinterpret_cast<const char*>(start), static_cast<size_t>(end - start));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() + 1 > static_cast<size_t>(LINE_LIMIT)) line_too_long();
  source_->skip_to(end < limit ? end + 1 : limit);
  lookahead_ = source_->get();
  current_char_ = 0;
  in_statement_ = false;
  scan_.active = false;
  if (capture_) {
    clear_capture();
    for (const char c : line) captured_line_[captured_length_++] = c == '\t' ? ' ' : c;
    captured_line_[captured_length_++] = '\n';
  }
  return true;
}

void Reader::abandon_line() {
  operands_placed_ = 0;
  if (!scan_.active && current_char_ != '\n' && current_char_ != -1) {
    // The line ends at its line feed, or at a CR not followed by one, as get_char has it.
    for (;;) {
      const int c = lookahead_;
      if (c == -1) {
        current_char_ = -1;
        break;
      }
      lookahead_ = source_->get();
      if (c == '\n' || (c == '\r' && lookahead_ != '\n')) break;
    }
  }
  scan_.active = false;
  open_context_ = 0;
  in_statement_ = false;
  clear_capture();
  if (current_char_ != -1) current_char_ = 0;
}

void Reader::skip_statement() {
  if (scan_.active) scan_.next = scan_.count;  // the line was read whole: nothing of it is left
  while (current_char_ != '\n' && current_char_ != -1) read_char();
}

}  // namespace vornu
