// The listing: for every source line both counters, the items it made and the
// line itself, and at the end the list of symbols.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "base/files.h"
#include "output/hex_digits.h"
#include "symbols/symbol_table.h"

namespace vornu {

// The columns: each line begins with the image counter and the location
// counter (20 columns), then the items made, and from column 40 the source
// line. A line of items wraps before it would pass column 40.
constexpr int kItemsColumn = 20;
constexpr int kSourceColumn = 40;
// With --cycles, an instruction's clock cycles stand between its words
// (which end by column 30) and the source, from column 32.
constexpr int kCyclesColumn = 32;

class Listing {
 public:
  OutFile& file() { return file_; }
  // From the start of a pass: the first column, listing on.
  void restart() {
    column_ = 0;
    level_ = 0;
    hidden_ = 0;
    shown_ = true;
  }
  // The column the current line has reached. Columns are counted even while
  // the listing is off, so that the layout is right again when it comes back.
  int column() const { return column_; }

  void put_char(int c) {
    if (shown_) file_.put(static_cast<char>(c));
    column_ = (c == '\n') ? 0 : column_ + 1;
  }
  // The low `digits` hex digits of v, nothing else.
  void put_hex(uint32_t v, int digits);
  // The counters first when the line is empty, then the digits of v and,
  // with `blank`, a blank: in one piece, as every item of the listing comes
  // this way.
  void item(int32_t image_counter, int32_t location, uint32_t v, int digits, bool blank) {
    static_assert(kItemsColumn + 8 + 1 <= OutFile::kShort, "an item's text is a short write");
    // Made in place in the file's chunk where it has the room, which it mostly has.
    char text[OutFile::kShort];
    char* const out = shown_ ? file_.make_at(text, OutFile::kShort) : text;
    size_t k = 0;
    if (column_ == 0) {
      // The counters and the item's digits together: v's first.
      format_hex8_three(out, static_cast<uint32_t>(image_counter), static_cast<uint32_t>(location),
                        digits ? v << (32 - 4 * digits) : 0);
      separate_counters(out);
      k = kItemsColumn;
    } else {
      format_hex(out, v, digits);
    }
    k += static_cast<size_t>(digits);
    if (blank) out[k++] = ' ';
    if (shown_) file_.made(out, text, k);
    column_ = (column_ == 0 ? kItemsColumn : column_) + digits + (blank ? 1 : 0);
  }
  // The clock cycles of the instruction just listed, at the cycles column.
  void cycles(const char* text);
  // Pads to the source column and copies the line as read, `length` bytes.
  void source_line(const char* line, size_t length);
  // "list" and "nolist" count: the listing is on while there are no more
  // nolists than lists.
  void on() {
    ++level_;
    shown_ = level_ >= 0 && hidden_ == 0;
  }
  void off() {
    --level_;
    shown_ = level_ >= 0 && hidden_ == 0;
  }
  // The lines of a file left out of the listing whatever its list and
  // nolist say: the definition files of the include folder.
  void hide() {
    ++hidden_;
    shown_ = false;
  }
  void unhide() {
    --hidden_;
    shown_ = level_ >= 0 && hidden_ == 0;
  }
  // The list of symbols at the end: labels and constants with known values,
  // but for the entries that `left_out` marks; with `marks`, each value
  // followed by its entry's letter there (0, or past its end: a blank).
  void symbols(const SymbolTable& table, const std::vector<bool>& left_out, const std::vector<char>* marks = nullptr);
  // After them, in the same columns, names that are no symbols: each with
  // what it is (the macros, "macro"; the register aliases, their registers).
  void named_entries(const std::vector<std::pair<std::string, std::string>>& entries);

  // The letter of the section in place of the colon after the counters (0: none, as without sections).
  void mark(char letter) { mark_ = letter; }

 private:
  static constexpr char kBlanks[kSourceColumn + 1] = "                                        ";
  static constexpr char kDots[16] = "...............";
  // Text without a line feed.
  void text(const char* s, size_t n) {
    if (shown_) file_.write(s, n);
    column_ += static_cast<int>(n);
  }
  // Any line, anywhere.
  [[gnu::noinline]] void source_line_across(const char* line, size_t length);
  // The colons and blanks after the two counters' digits, the section's
  // letter in place of the second colon.
  void separate_counters(char* out) const {
    out[8] = ':';
    out[9] = ' ';
    out[kItemsColumn - 2] = mark_ ? mark_ : ':';
    out[kItemsColumn - 1] = ' ';
  }
  OutFile file_;
  int column_ = 0;
  int level_ = 0;
  int hidden_ = 0;
  bool shown_ = true;  // level_ >= 0 and nothing hidden
  char mark_ = 0;
};

}  // namespace vornu
