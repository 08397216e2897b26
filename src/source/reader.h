// Reading the source: characters, statements, operands.
//
// The reader hands out a statement piece by piece: its labels one at a time,
// then its word (or an assignment), then, as the statement's handler asks for
// them, its operands; end_statement checks that nothing is left. It defines
// no symbol and writes no listing: the run does, with what the reader gives.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/characters.h"
#include "base/files.h"
#include "base/operand_text.h"
#include "source/line_records.h"

namespace vornu {


// What the run knows of a file being read, kept with its frame.
struct FileFrame {
  std::string name;          // as the include statement found it; the source's name for the source
  FileIdentity identity;     // what tells it from the other files
  int included_at = 0;       // the line of the include statement in the file before it
  int number = 0;            // 0 for the source, 1 + its place among the files read for an included file
  int outer_conditions = 0;  // the conditionals' floor in the file before it (Conditions::begin_file)
  // What the debuggers are shown of it: its place among the debug
  // information's files; where not 0, the line of every instruction in it
  // (an expansion's outermost call's); whether its symbols stay out of the ELF file.
  struct Debug {
    uint32_t file = 0;
    int line = 0;
    bool left_out = false;
  } debug;
  bool unlisted = false;  // a file of the installation's include folder, or one it includes: out of the listing
  // An expansion is read as a file is: the text of a macro's body with its
  // arguments put in, or the lines of a repeat. Its lines are numbered as
  // they stand in the file that holds the definition (`name`), from
  // `first_line`.
  enum class Origin : uint8_t { File, Macro, Repeat } origin = Origin::File;
  int first_line = 1;  // the line number of its first line
  // An expansion's call: the macro's name (Origin::Macro), where it was
  // called in the frame below, how many more times a repeat's lines are
  // read, and the number of the call's arguments (Origin::Macro).
  struct Call {
    std::string macro;
    int line = 0, column = 0;
    int repeats_left = 0;
    int narg = 0;
  } call;
  bool in_expansion = false;  // it, or a frame below it, is an expansion: its lines are not recorded
  bool hidden = false;        // its lines stay out of the listing (nolistmac)
};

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
  int column = 0;  // where the text begins in its line, from 1 in bytes; 0 for no text
};

class Reader {
 public:
  explicit Reader(InFile& source) : main_(&source), source_(&source) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // At the start of a pass: the first character read ahead, line 1. With
  // `capture` (the second pass) each line is kept as read, for the listing.
  // The first pass keeps a record of every line it takes whole; the second
  // takes such a line from its record, and scans only the others.
  void start(bool capture);
  // The records given up, once no pass is to come.
  void forget_records() { records_.clear(); }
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
  // How many operands of the current statement have been asked for, the
  // one being read among them: for the report of an error.
  int operands_begun() const { return scan_.active ? scan_.next + operands_begun_ : operands_begun_; }
  // Where operand `index` (from 1) of the current statement begins in its
  // line (from 1, in bytes), for a line read a character at a time; 0 where
  // the reader does not know: an operand not read yet, or a line taken
  // whole, whose operands are found again from the line (columns.h).
  int operand_column(int index) const {
    if (scan_.active) return 0;
    const int at = index >= 1 && index <= operands_placed_ ? operand_at_[index - 1] : kPlaceUnknown;
    return at == kPlaceUnknown ? 0 : at + 1;
  }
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
    const std::string_view line(captured_at_, static_cast<size_t>(captured_length_));
    clear_capture();
    return line;
  }
  // The frames: the files being read, one inside the other, the source
  // first. Reads `file` from its start, in place of the rest of the current
  // one, once the include statement has ended; leave_file goes back to the
  // file that included it (false in the source). depth() is 1 in the source
  // and 0 before a pass. A quote or bracket left open in a file does not
  // carry out of it. What the run knows of each file (FileFrame) is kept
  // with its frame: its name, where it was included, the conditionals'
  // floor and the debug information's file.
  void enter_file(InFile& file, FileFrame facts);
  bool leave_file();
  // The current file from its first line again (a repeat's next round),
  // and past the rest of it (exitm leaves an expansion).
  void restart_file();
  void skip_rest_of_file();
  // The next line as it stands, at the start of a statement (the lines of
  // a definition, kept as text): false at the end of the file. In the
  // second pass the line is captured for the listing, as a statement's is.
  bool take_raw_line(std::string& line);
  int depth() const { return static_cast<int>(frames_.size()); }
  const FileFrame& frame(int i) const { return frames_[static_cast<size_t>(i)].facts; }
  FileFrame& current_frame() { return frames_.back().facts; }
  const FileFrame& current_frame() const { return frames_.back().facts; }
  // On to the next line, once the statement is done with.
  void next_line() {
    ++line_number_;
    ++line_in_run_;
  }
  int line_number() const { return line_number_; }
  // The lines of every file in the order they are read, from 1: a line has
  // the same number in both passes.
  int line_in_run() const { return line_in_run_; }

  // The line as captured so far.
  std::string_view captured() const { return std::string_view(captured_at_, static_cast<size_t>(captured_length_)); }
  // Whether the current line was taken whole.
  bool line_taken_whole() const { return scan_.active; }
  // What the run found the word of the current line to be, kept with the
  // line's record in the first pass, so that the second need not look the
  // word up again: word_tag() gives it back there, 0 where there is none.
  void set_word_tag(uint16_t tag) {
    if (recording_ && line_recorded_ && scan_.active) records_.tag_last(tag);
  }
  uint16_t word_tag() const { return !recording_ && line_recorded_ && scan_.active ? scan_.head->tag() : 0; }
  // What the statement of the current line came to, in the run's own
  // bytes: kept with the line's record in the first pass (where
  // keeps_outcome()), given back for the same line in the second (empty
  // where there is none).
  bool keeps_outcome() const { return recording_ && line_recorded_ && scan_.active; }
  void keep_outcome(const unsigned char* bytes, int n) {
    if (keeps_outcome()) records_.set_outcome_last(bytes, n);
  }
  std::basic_string_view<unsigned char> outcome() const {
    if (recording_ || !line_recorded_ || !scan_.active || !scan_.head->outcome) return {};
    return {scan_.outcome(), scan_.head->outcome};
  }
  // How many operands of a line taken whole have been handed out, and the
  // same put where a statement left it (one whose outcome stands for it).
  int operands_taken() const { return scan_.next; }
  void set_operands_taken(int n) { scan_.next = n; }
  // The current statement's line as it stands in its file, tabs and all, up
  // to its line feed; empty where it is not known (the tests' character reader).
  std::string_view raw_line() const;

 private:
  // The character reader: the next character as delivered (a tab as a
  // blank, a line end as '\n', sticky until the statement has ended), and
  // the same under the rules of the language (comments, quotes, brackets,
  // folding; a separating comma as '\n'). current_char_ is the character
  // delivered last (0 at the start of a statement, -1 at the end of the
  // source), lookahead_ the raw character after it, open_context_ the open
  // quote or bracket (its closing character, ')' for a bracket; 0 for none).
  int get_char();
  int read_char();
  [[noreturn]] static void line_too_long();
  [[noreturn, gnu::cold]] void character_stop(Site s, int c, const std::string& why) const;
  int read_blanks(bool tabs);
  void read_run(std::string& out, const bool (&keep)[256]);
  void skip_comment();
  int next_nonblank();
  void skip_lookahead_blanks() { read_blanks(false); }
  Statement read_by_characters();
  bool scan_line();
  bool replay_line(const unsigned char* s);
  void take_whole(unsigned char* rec, const unsigned char* line, bool tab, bool record);
  void take_operand(std::string& text);
  void end_scanned_line();

  InFile* main_;
  InFile* source_;  // the file being read: the main source or one it includes
  // The files being read, the source first, the current one last; each but
  // the last with where the reader stood in it when its include statement
  // had ended.
  struct Frame {
    FileFrame facts;
    InFile* file;
    int current_char = 0, lookahead = -1, open_context = 0, line_number = 1;
  };
  std::vector<Frame> frames_;
  int current_char_ = 0;
  int lookahead_ = -1;
  int open_context_ = 0;
  int line_number_ = 1;
  int line_in_run_ = 1;
  bool capture_ = false;
  bool in_statement_ = false;  // a label or the word of the statement has been handed out
  const unsigned char* statement_start_ = nullptr;  // in source_, where known
  // The column of the character delivered last, in the statement's line.
  int column_of_current() const {
    const unsigned char* at = source_->pos() - (lookahead_ >= 0 ? 2 : 1);
    return statement_start_ && at >= statement_start_ ? static_cast<int>(at - statement_start_) + 1 : 0;
  }
  char captured_line_[LINE_LIMIT] = {};
  int captured_length_ = 0;
  // Where the captured line stands: in captured_line_, or, for a line taken
  // from its record that needs no change, in the source itself.
  const char* captured_at_ = captured_line_;
  void clear_capture() {
    captured_length_ = 0;
    captured_at_ = captured_line_;
  }
  // The capture back in captured_line_, before more is added to it.
  void own_capture() {
    if (captured_at_ == captured_line_) return;
    std::memmove(captured_line_, captured_at_, static_cast<size_t>(captured_length_));
    captured_at_ = captured_line_;
  }
  std::string word_text_;       // the word of a statement read a character at a time
  std::string operand_buffer_;  // the operand a directive reads

  // A statement line taken whole from the read buffer by scan_line: its
  // labels, its word and its operands, handed out one after the other.
  // `line_at_once` off makes every line go the character-at-a-time way.
  bool line_at_once_ = true;
  ScannedLine scan_;
  unsigned char scan_room_[kRecordMost];  // the record of a line not recorded

  // The first pass records the lines it takes whole; the second takes them
  // from their records.
  LineRecords records_;
  bool recording_ = false;
  bool line_recorded_ = false;  // the current line has a record (first pass) or came from one (second)
  bool recording_off_ = false;  // in an expansion: its lines are read again in the second pass
  // Of the current statement: every one asked for where it is not taken
  // whole, those asked for past its last where it is.
  int operands_begun_ = 0;
  // A line read a character at a time keeps here where each operand it has
  // read begins on the line (its byte's index, from 0; kPlaceUnknown where
  // that is further on, or the operand is empty). A line taken whole has its
  // operands where the scan's rules put them, found again from the line when
  // a report needs them: the scan pays nothing for them.
  static constexpr uint8_t kPlaceUnknown = 255;
  uint8_t operand_at_[LINE_LIMIT] = {};
  int operands_placed_ = 0;  // of the statement read a character at a time: in operand_at_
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
    // (A line taken from its record has ended: its capture is never added to here.)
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
