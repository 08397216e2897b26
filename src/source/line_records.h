// The records of the lines the first pass takes whole.
//
// A line that scan_line takes whole is scanned once: the first pass keeps
// what the scan found (its labels, its word, the texts of its operands, and
// what the run found the word to be) in a compact record, and the second
// pass takes the line from it without scanning it again. A record knows its
// line by its number in the run and by the place of its first byte in the
// source held in memory; the run checks that the text there is the same in
// both passes. The scan writes its result as the record (about 45 bytes a
// line), and what its statement came to follows where the run keeps that
// (set_outcome_last). A line that is not taken whole, or whose place has
// changed (an include that only one pass made), is scanned as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace vornu {

constexpr int LINE_LIMIT = 160;  // characters of one source line, line feed included

// How a recorded line is laid out, for the copy the listing takes.
enum LineLayout : uint8_t {
  kPlainLine = 0,
  kTabInLine = 1,  // a tab stands in it, listed as a blank
  kCrLfLine = 2,   // it ends in CR LF, listed as a blank and a line feed
};

// A line as scan_line takes it, in the form its record keeps: a head, then
// the labels' names (each ended by a NUL), the word (ended by a NUL), the
// operands' texts (folded, blanks collapsed, each ended by a NUL), three
// bytes for each label (where its name begins among the names, its column
// on the line, whether it is global) and three for each operand (where its
// text begins among the texts, its length, whether a blank stands inside
// it: compact_blanks has work). The scan writes the record where it is kept
// (or, for a line not recorded, into the reader's own room), and both
// passes read the line from it.
struct RecordHead {
  // Records lie one after the other, at any address: the wider fields are
  // kept as bytes.
  unsigned char at_bytes[sizeof(const unsigned char*)];  // the line's first byte in the source held in memory
  unsigned char line_bytes[4];                           // its number in the run
  unsigned char tag_bytes[2];                            // what the run found the word to be (tag_last)
  uint8_t length;    // of the line, its line feed included
  uint8_t outcome;   // bytes of the outcome behind the record (set_outcome_last)
  uint8_t assign;    // '=' or ':' where the word is the name of an assignment ("=" or "==")
  uint8_t column;    // where the word begins on the line (from 1, in bytes); 0: no word
  uint8_t layout;    // LineLayout
  uint8_t labels;    // how many
  uint8_t names;     // bytes of the labels' names, the NULs included
  uint8_t word;      // the word's length
  uint8_t operands;  // how many
  uint8_t text;      // bytes of the operands' texts, the NULs included

  const unsigned char* at() const {
    const unsigned char* p;
    std::memcpy(&p, at_bytes, sizeof p);
    return p;
  }
  int32_t line_in_run() const {
    int32_t n;
    std::memcpy(&n, line_bytes, sizeof n);
    return n;
  }
  uint16_t tag() const {
    uint16_t t;
    std::memcpy(&t, tag_bytes, sizeof t);
    return t;
  }
  void set(const unsigned char* at, int32_t line_in_run, uint16_t tag) {
    std::memcpy(at_bytes, &at, sizeof at);
    std::memcpy(line_bytes, &line_in_run, sizeof line_in_run);
    std::memcpy(tag_bytes, &tag, sizeof tag);
  }
  void set_tag(uint16_t tag) { std::memcpy(tag_bytes, &tag, sizeof tag); }
};
static_assert(alignof(RecordHead) == 1 && sizeof(RecordHead) == sizeof(const unsigned char*) + 16,
              "a record's head is packed");

// The bytes of the record with this head, the outcome behind it included.
inline size_t record_size(const RecordHead& h) {
  return sizeof(RecordHead) + size_t{h.names} + h.word + 1 + h.text + 3 * size_t{h.labels} + 3 * size_t{h.operands} +
         h.outcome;
}

// The bytes a record of one line takes at most, with the 16 that a block
// copy may write past its end.
constexpr size_t kRecordMost = 1024;

// The statement line taken whole: its record, and how far its labels and
// operands have been handed out.
struct ScannedLine {
  bool active = false;  // the current line was taken whole
  const RecordHead* head = nullptr;
  // The operands' texts, which the decoder may take apart in place: in the
  // first pass a copy, so that the record keeps them as they stand for the
  // second, which reads each record once.
  char* texts = nullptr;
  const uint8_t* label_meta = nullptr;    // three bytes a label
  const uint8_t* operand_meta = nullptr;  // three bytes an operand
  int count = 0;                          // of the operands
  int labels_next = 0;                    // labels handed out so far
  int next = 0;                           // operands handed out so far

  const char* names() const { return reinterpret_cast<const char*>(head + 1); }
  const char* word() const { return names() + head->names; }
  int begin_of(int n) const { return operand_meta[3 * n]; }
  int length_of(int n) const { return operand_meta[3 * n + 1]; }
  bool compact(int n) const { return operand_meta[3 * n + 2] != 0; }
  // The outcome behind the record (head->outcome bytes).
  const unsigned char* outcome() const { return operand_meta + 3 * count; }
  // The line from the record at `r`, nothing of it handed out yet.
  void point_at(unsigned char* r) {
    head = reinterpret_cast<const RecordHead*>(r);
    texts = reinterpret_cast<char*>(r) + sizeof(RecordHead) + head->names + head->word + 1;
    label_meta = reinterpret_cast<const uint8_t*>(texts) + head->text;
    operand_meta = label_meta + 3 * head->labels;
    count = head->operands;
    labels_next = 0;
    next = 0;
  }
};

class LineRecords {
 public:
  // Forgets every record (a first pass begins), or starts the second pass
  // at the first.
  void clear();
  void rewind();

  // Where the scan writes the record of the next line, kRecordMost bytes
  // (with room for an outcome behind them); add keeps the record of `size`
  // bytes written there.
  unsigned char* room();
  void add(size_t size);
  // The word's tag of the record added last.
  void tag_last(uint16_t tag);
  // What the statement of the record added last came to, kOutcomeMost
  // bytes at most, as the run lays them out: the second pass gets them back.
  static constexpr int kOutcomeMost = 64;
  void set_outcome_last(const unsigned char* bytes, int n);

  // The second pass: the record of line `line_in_run` if it begins at `at`
  // (nullptr where there is none). Records of lines before it are passed
  // over for good.
  RecordHead* take(const unsigned char* at, int line_in_run);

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
  std::vector<Block> blocks_;
  size_t last_block_ = 0, last_at_ = 0;  // the record added last
  bool last_has_outcome_ = false;
  size_t read_block_ = 0, read_at_ = 0;  // the next record the second pass may meet
};

}  // namespace vornu
