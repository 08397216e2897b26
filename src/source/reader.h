// Reading the source: characters, statements, operands.
//
// The reader hands out a statement piece by piece: its labels one at a time,
// then its word (or an assignment), then, as the statement's handler asks for
// them, its operands; end_statement checks that nothing is left. It defines
// no symbol and writes no listing: the run does, with what the reader gives.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/characters.h"
#include "base/files.h"
#include "base/operand_text.h"

namespace vornu {

constexpr int LINE_LIMIT = 160;  // characters of one source line, line feed included

// What the reader hands out next.
struct Statement {
  enum class Kind {
    End,         // the source has ended
    Label,       // "name:" or "name::" (global)
    Word,        // the statement's word, folded; empty on a line without one
    Assignment,  // "name = expr" or "name == expr" (global); the expression is the operand
  };
  Kind kind = Kind::End;
  std::string_view text;  // the label's name, the word, or the name assigned
  bool global = false;
};

class Reader {
 public:
  explicit Reader(InFile& source) : main_(&source), source_(&source) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // At the start of a pass: the first character read ahead, line 1. With
  // `capture` (the second pass) each line is kept as read, for the listing.
  void start(bool capture);
  // Off, every line goes the character-at-a-time way (for the tests, which
  // hold both ways side by side).
  void set_line_at_once(bool on) { line_at_once_ = on; }

  // The next label, word or assignment of the statement; End at the end of
  // the source. The text stays valid until the next call.
  Statement next();
  // The next operand, folded and with its blanks compacted; empty where
  // there is none left.
  void read_operand(std::string& text);
  // The buffer the directives read their operands into.
  std::string& operand_buffer() { return operand_buffer_; }
  // The next operand as read_operand gives it, for the decoder to take apart:
  // where a line was taken whole, in place.
  OperandText operand_text();
  // Past the rest of the statement (in a part that conditional assembly skips).
  void skip_statement();
  // Past the rest of a line whose statement failed, as raw characters: a
  // quote or a bracket left open closes with it. The statement has ended.
  void abandon_line();
  // The end of a statement: nothing may be left of it but blanks and a comment.
  void end_statement();
  // The line as read, with its line feed, once the statement has ended (in
  // the second pass); the capture starts afresh.
  std::string_view take_line() {
    const std::string_view line(captured_line_, static_cast<size_t>(captured_length_));
    captured_length_ = 0;
    return line;
  }
  // Reads `file` from its start, in place of the rest of the current one,
  // once the include statement has ended; leave_file goes back to the file
  // that included it (false in the main source). depth() is 1 in the main
  // source. A quote or bracket left open in a file does not carry out of it.
  void enter_file(InFile& file);
  bool leave_file();
  int depth() const { return static_cast<int>(includers_.size()) + 1; }
  // On to the next line, once the statement is done with.
  void next_line() {
    ++line_number_;
    ++line_in_run_;
  }
  int line_number() const { return line_number_; }
  // The lines of every file in the order they are read, from 1: a line has
  // the same number in both passes.
  int line_in_run() const { return line_in_run_; }
  // The same, as a place that follows it: for the warnings of the emitter.
  const int& line_counter() const { return line_number_; }

  // The character reader, for the tests: the character delivered last (0 at
  // the start of a statement, -1 at the end of the source), the raw character
  // after it, and the open quote or bracket (its closing character, ')' for a
  // bracket; 0 for none).
  int get_char();
  int read_char();
  int current_char() const { return current_char_; }
  int lookahead() const { return lookahead_; }
  int open_context() const { return open_context_; }
  // A quote or bracket left open before, for the tests.
  void set_open_context(int c) { open_context_ = c; }
  // The line as captured so far.
  std::string_view captured() const { return std::string_view(captured_line_, static_cast<size_t>(captured_length_)); }
  // Whether the current line was taken whole.
  bool line_taken_whole() const { return scan_.active; }
  // The current statement's line as it stands in its file, tabs and all, up
  // to its line feed; empty where it is not known (the tests' character reader).
  std::string_view raw_line() const;

 private:
  [[noreturn]] static void line_too_long();
  int read_blanks(bool tabs);
  void read_run(std::string& out, const bool (&keep)[256]);
  void skip_comment();
  int next_nonblank();
  void skip_lookahead_blanks() { read_blanks(false); }
  Statement read_by_characters();
  bool scan_line();
  void take_operand(std::string& text);
  void end_scanned_line();

  InFile* main_;
  InFile* source_;  // the file being read: the main source or one it includes
  // The files that include the current one, outermost first: where each
  // stood when its include statement had ended.
  struct Frame {
    InFile* file;
    int current_char, lookahead, open_context, line_number;
  };
  std::vector<Frame> includers_;
  int current_char_ = 0;
  int lookahead_ = -1;
  int open_context_ = 0;
  int line_number_ = 1;
  int line_in_run_ = 1;
  bool capture_ = false;
  bool in_statement_ = false;  // a label or the word of the statement has been handed out
  const unsigned char* statement_start_ = nullptr;  // in source_, where known
  char captured_line_[LINE_LIMIT] = {};
  int captured_length_ = 0;
  std::string word_text_;       // the word of a statement read a character at a time
  std::string operand_buffer_;  // the operand a directive reads

  // A statement line taken whole from the read buffer by scan_line: its
  // labels, its word and its operands, handed out one after the other.
  // `line_at_once` off makes every line go the character-at-a-time way.
  bool line_at_once_ = true;
  struct LineScan {
    bool active = false;  // the current line was taken whole
    int count = 0;        // operands after the word, separated by commas
    int next = 0;         // operands handed out so far
    int16_t begin[LINE_LIMIT] = {};
    int16_t len[LINE_LIMIT] = {};
    bool compact[LINE_LIMIT] = {};   // a blank stands inside: compact_blanks has work
    char text[LINE_LIMIT] = {};      // the operand texts, folded, blanks collapsed, each ended by a NUL
    char word[LINE_LIMIT + 1] = {};  // the word, folded, ended by a NUL
    int word_len = 0;
    int assign = 0;                         // '=' or ':' where the word is the name of an assignment ("=" or "==")
    char label_names[LINE_LIMIT + 2] = {};  // the labels' names, each ended by a NUL
    int16_t label_at[LINE_LIMIT / 2] = {};
    bool label_global[LINE_LIMIT / 2] = {};
    int label_count = 0;
    int next_label = 0;
  } scan_;
};

// Compacts an operand text: blanks go, but a blank between two name
// characters stops the run (a name must not hold a blank), except before a
// size suffix; quotes keep what they hold.
void compact_blanks(std::string& text);

[[gnu::always_inline]] inline int Reader::get_char() {
  // The line end is sticky: once delivered, every call answers with it again
  // and reads nothing, until end_statement has finished the statement. So no
  // handler can read into the next line, however many operands it asks for.
  if (current_char_ == '\n' || current_char_ == -1) return '\n';
  current_char_ = lookahead_;
  lookahead_ = source_->get();
  if (current_char_ == -1) return '\n';
  if (char_classes.converted[current_char_]) {
    // A tab is a blank. CR LF ends the line once, with a blank before the
    // line feed; a lone CR ends it by itself.
    if (current_char_ == '\t')
      current_char_ = ' ';
    else
      current_char_ = (lookahead_ == '\n') ? ' ' : '\n';
  }
  if (capture_) {
    if (captured_length_ == LINE_LIMIT) line_too_long();
    captured_line_[captured_length_++] = static_cast<char>(current_char_);
  }
  return current_char_;
}

[[gnu::always_inline]] inline int Reader::read_char() {
  int c = get_char();
  if (open_context_ == 0 && !char_classes.special[c]) return c;
  if (c == ';' && open_context_ == 0) {
    skip_comment();
    return '\n';
  }
  if (c == open_context_) {
    open_context_ = 0;
    return c;
  }
  if (open_context_ == ')') return fold(c);
  if (open_context_ != 0) return c;
  if (c == '\'' || c == '"') {
    open_context_ = c;
    return c;
  }
  if (c == '(') {
    open_context_ = ')';
    return c;
  }
  // A separating comma ends the operand like the line end; current_char still
  // holds the comma, which tells the statement goes on.
  if (c == ',') return '\n';
  return fold(c);
}

// After a delivered blank: delivers the raw blanks that follow, and the
// tabs among them too when `tabs` is set. Gives their number.
inline int Reader::read_blanks(bool tabs) {
  const bool(&keep)[256] = tabs ? run_classes.blank_tab : run_classes.blank;
  int n = 0;
  for (; lookahead_ >= 0 && keep[lookahead_]; ++n) get_char();
  return n;
}

// After a delivered character: delivers the characters that follow for as
// long as `keep` holds for them, appending each, folded, to `out`. The
// classes hold only characters that read_char delivers without a change of
// context, so this is read_char for each of them.
inline void Reader::read_run(std::string& out, const bool (&keep)[256]) {
  while (lookahead_ >= 0 && keep[lookahead_]) out.push_back(static_cast<char>(read_char()));
}

}  // namespace vornu
