#include "output/listing.h"

#include <cstring>

namespace vornu {

void Listing::put_hex(uint32_t v, int digits) {
  char text[8];
  format_hex(text, v, digits);
  if (shown_) file_.write(text, static_cast<size_t>(digits));
  column_ += digits;
}

void Listing::cycles(const char* text) {
  const size_t n = std::strlen(text);
  if (n == 0) return;
  do {
    put_char(' ');
  } while (column_ < kCyclesColumn);
  if (shown_) file_.write(text, n);
  column_ += static_cast<int>(n);
}

void Listing::source_line(const char* line, size_t n) {
  // Mostly one whole line, ended by its line feed, into the chunk that has
  // room for it: in place, blanks up to the source column and the line over
  // them.
  char* const out =
      shown_ && n != 0 && line[n - 1] == '\n' && column_ <= kSourceColumn ? file_.room(kSourceColumn + n) : nullptr;
  if (!out) return source_line_across(line, n);
  static_assert(sizeof kBlanks - 1 == kSourceColumn, "the blanks reach the source column");
  std::memcpy(out, kBlanks, kSourceColumn);
  const size_t pad = static_cast<size_t>(kSourceColumn - column_);
  copy_bytes(out + pad, line, n);
  file_.took(pad + n);
  column_ = 0;
}

void Listing::source_line_across(const char* line, size_t n) {
  // The same as put_char for each blank and each character, in bulk.
  if (column_ < kSourceColumn) {
    if (shown_) file_.write(kBlanks, static_cast<size_t>(kSourceColumn - column_));
    column_ = kSourceColumn;
  }
  if (shown_) file_.write(line, n);
  const void* lf = n == 0 ? nullptr : memrchr(line, '\n', n);
  if (lf)
    column_ = static_cast<int>(line + n - static_cast<const char*>(lf) - 1);
  else
    column_ += static_cast<int>(n);
}

void Listing::symbols(const SymbolTable& table, const std::vector<bool>& left_out, const std::vector<char>* marks) {
  put_char('\n');
  // Begins the first entry on a new line.
  column_ = 110;
  for (int i = 0; i <= table.last(); ++i) {
    const char* name = table.name(i);
    // Labels and constants with known values, not locals, variables or separators.
    if (!table.known(i) || table.kind(i) <= SymbolKind::Local || name[0] == '@') continue;
    if (static_cast<size_t>(i) < left_out.size() && left_out[static_cast<size_t>(i)]) continue;
    if (column_ > 64)
      put_char('\n');
    else
      text(kBlanks, marks ? 2 : 3);
    const size_t length = std::strlen(name);
    text(name, length);
    // The dots up to the value's column, the value and its mark in one piece.
    char rest[15 + 1 + 8 + 1];
    size_t k = length < 15 ? 15 - length : 0;
    std::memset(rest, '.', k);
    rest[k++] = ' ';
    format_hex(rest + k, static_cast<uint32_t>(table.value(i)), 8);
    k += 8;
    if (marks) {
      const char m = static_cast<size_t>(i) < marks->size() ? (*marks)[static_cast<size_t>(i)] : 0;
      rest[k++] = m ? m : ' ';
    }
    text(rest, k);
  }
}

void Listing::named_entries(const std::vector<std::pair<std::string, std::string>>& entries) {
  if (entries.empty()) return;
  put_char('\n');
  column_ = 110;
  int pad = 0;  // after the value before, where another entry follows on its line
  for (const auto& e : entries) {
    if (column_ > 64)
      put_char('\n');
    else
      text(kBlanks, static_cast<size_t>(pad + 3));
    text(e.first.data(), e.first.size());
    if (e.first.size() < 15) text(kDots, 15 - e.first.size());
    put_char(' ');
    text(e.second.data(), e.second.size());
    pad = e.second.size() < 8 ? 8 - static_cast<int>(e.second.size()) : 0;
  }
}

}  // namespace vornu
