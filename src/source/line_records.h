// The records of the lines the first pass takes whole.
//
// A line that scan_line takes whole is scanned once: the first pass keeps
// what the scan found (its labels, its word, the texts of its operands, and
// what the run found the word to be) in a compact record, and the second
// pass takes the line from it without scanning it again. A record knows its
// line by its number in the run and by the place of its first byte in the
// source held in memory; the run checks that the text there is the same in
// both passes. A record is the scan's result as it stands, but for the
// room it left unused: about 45 bytes a line, and what its statement came
// to where the run keeps that (set_outcome_last). A line that is not taken whole, or whose place has changed
// (an include that only one pass made), is scanned as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vornu {

constexpr int LINE_LIMIT = 160;  // characters of one source line, line feed included

// A statement line as scan_line takes it: its labels, its word and its
// operands, handed out one after the other.
struct ScannedLine {
  // The labels before the word, handed out in their order.
  struct Labels {
    char names[LINE_LIMIT + 2] = {};  // each ended by a NUL
    int16_t at[LINE_LIMIT / 2] = {};  // where each name begins in `names`
    bool global[LINE_LIMIT / 2] = {};
    uint8_t column[LINE_LIMIT / 2] = {};  // where each begins on the line (from 1, in bytes)
    int count = 0;
    int next = 0;          // handed out so far
    int names_length = 0;  // of names, the NULs included
  };
  // The word after the labels.
  struct Word {
    char text[LINE_LIMIT + 1] = {};  // folded, ended by a NUL
    int length = 0;
    uint8_t column = 0;  // where it begins on the line (from 1, in bytes); 0: no word
    int assign = 0;      // '=' or ':' where it is the name of an assignment ("=" or "==")
  };
  // The operands after the word, separated by commas.
  struct Operands {
    int count = 0;
    int next = 0;  // handed out so far
    int16_t begin[LINE_LIMIT] = {};
    int16_t len[LINE_LIMIT] = {};
    bool compact[LINE_LIMIT] = {};  // a blank stands inside: compact_blanks has work
    char text[LINE_LIMIT] = {};     // the texts, folded, blanks collapsed, each ended by a NUL
    int text_length = 0;            // of text, the NULs included
    // A line taken from its record has its operands (begin, len, compact,
    // text) there until it needs them (LineRecords::take_operands).
    const unsigned char* in_record = nullptr;
  };
  bool active = false;  // the current line was taken whole
  Labels labels;
  Word word;
  Operands operands;
  // A line read a character at a time keeps here where each operand it has
  // read begins on the line (its byte's index, from 0; kPlaceUnknown where
  // that is further on, or the operand is empty). A line taken whole has its
  // operands where the scan's rules put them, found again from the line when
  // a report needs them: the scan pays nothing for them.
  static constexpr uint8_t kPlaceUnknown = 255;
  uint8_t operand_at[LINE_LIMIT] = {};
};

// How a recorded line is laid out, for the copy the listing takes.
enum LineLayout : uint8_t {
  kPlainLine = 0,
  kTabInLine = 1,  // a tab stands in it, listed as a blank
  kCrLfLine = 2,   // it ends in CR LF, listed as a blank and a line feed
};

class LineRecords {
 public:
  // Forgets every record (a first pass begins), or starts the second pass
  // at the first.
  void clear();
  void rewind();

  // The line of `length` bytes at `at`, number `line_in_run`, as `scan`
  // has it.
  void add(const unsigned char* at, int line_in_run, int length, LineLayout layout, const ScannedLine& scan);
  // The word's tag of the record added last.
  void tag_last(uint16_t tag);
  // What the statement of the record added last came to, kOutcomeMost
  // bytes at most, as the run lays them out: the second pass gets them back.
  static constexpr int kOutcomeMost = 64;
  void set_outcome_last(const unsigned char* bytes, int n);

  // The second pass: the record of line `line_in_run` if it begins at `at`,
  // into `scan`, its length, layout and tag; false where there is none.
  // Records of lines before it are passed over for good.
  struct Found {
    int length;
    LineLayout layout;
    uint16_t tag;
    const unsigned char* outcome;  // set_outcome_last's bytes (nullptr: none)
    int outcome_length;
  };
  bool take(const unsigned char* at, int line_in_run, ScannedLine& scan, Found& found);
  // The operands of the line `take` gave, into `scan`, if they are still in the record.
  static void take_operands(ScannedLine& scan) {
    if (scan.operands.in_record) copy_operands(scan);
  }

  bool empty() const { return blocks_.empty(); }
  size_t bytes() const;

 private:
  // Records lie in blocks one after the other; none crosses a block's end.
  // The first is small, for a short program; the others are huge pages,
  // each entered by the system at one fault, not at 512 (large_memory.h).
  static constexpr size_t kFirstBlock = size_t{1} << 16;
  static constexpr size_t kBlock = size_t{2} << 20;
  struct Free {
    size_t size;  // of the block
    void operator()(unsigned char* p) const;
  };
  struct Block {
    std::unique_ptr<unsigned char, Free> bytes;
    size_t size = 0;
    size_t used = 0;
  };
  static Block new_block(bool first);
  static void copy_operands(ScannedLine& scan);
  std::vector<Block> blocks_;
  size_t last_block_ = 0, last_at_ = 0;  // the record added last
  bool last_has_outcome_ = false;
  size_t read_block_ = 0, read_at_ = 0;  // the next record the second pass may meet
};

}  // namespace vornu
