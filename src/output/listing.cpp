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
  // The same as put_char for each blank and each character, in bulk.
  static const char blanks[kSourceColumn + 1] = "                                        ";
  static_assert(sizeof blanks >= OutFile::kShort, "the blanks are read as a short write");
  if (column_ < kSourceColumn) {
    const size_t pad = static_cast<size_t>(kSourceColumn - column_);
    if (shown_ && pad <= OutFile::kShort) {
      file_.write_short(blanks, pad);
    } else if (shown_) {
      file_.write(blanks, pad);
    }
    column_ = kSourceColumn;
  }
  if (shown_) file_.write(line, n);
  // Mostly one whole line, ended by its line feed.
  const void* lf = n == 0 ? nullptr : line[n - 1] == '\n' ? line + n - 1 : memrchr(line, '\n', n);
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
    if (column_ > 64) {
      put_char('\n');
    } else {
      for (int k = marks ? 1 : 0; k < 3; ++k) put_char(' ');
    }
    int written = 0;
    for (const char* p = name; *p; ++p, ++written) put_char(*p);
    for (; written < 15; ++written) put_char('.');
    put_char(' ');
    put_hex(static_cast<uint32_t>(table.value(i)), 8);
    if (marks) {
      const char m = static_cast<size_t>(i) < marks->size() ? (*marks)[static_cast<size_t>(i)] : 0;
      put_char(m ? m : ' ');
    }
  }
}

void Listing::named_entries(const std::vector<std::pair<std::string, std::string>>& entries) {
  if (entries.empty()) return;
  put_char('\n');
  column_ = 110;
  int pad = 0;  // after the value before, where another entry follows on its line
  for (const auto& e : entries) {
    if (column_ > 64) {
      put_char('\n');
    } else {
      for (int k = 0; k < pad + 3; ++k) put_char(' ');
    }
    int written = 0;
    for (const char c : e.first) {
      put_char(c);
      ++written;
    }
    for (; written < 15; ++written) put_char('.');
    put_char(' ');
    for (const char c : e.second) put_char(c);
    pad = e.second.size() < 8 ? 8 - static_cast<int>(e.second.size()) : 0;
  }
}

}  // namespace vornu
