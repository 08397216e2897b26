// The characters of the language: which ones the reader converts or treats
// specially, which ones names are made of, and upper case folded to lower.
#pragma once

namespace vornu {

// Raw characters that get_char converts, and characters that read_char
// treats specially outside quotes and brackets (comment, quotes, bracket,
// comma, upper-case letters): everything else passes both unchanged.
// Marks the given characters in a class table.
constexpr void mark(bool (&table)[256], const char* chars) {
  for (; *chars; ++chars) table[static_cast<unsigned char>(*chars)] = true;
}

struct CharClasses {
  bool converted[256] = {};
  bool special[256] = {};
  // Characters that reach an operand text unchanged but for folding, outside
  // quotes and brackets (operand) and inside brackets (bracketed). A blank is
  // neither, it has rules of its own in the operand text; nor is a quote,
  // which opens a quote for those rules, inside brackets too.
  bool operand[256] = {};
  bool bracketed[256] = {};
  bool name[256] = {};  // name characters, upper case included
  constexpr CharClasses() {
    mark(converted, "\t\r");
    mark(special, ";'\"(,");
    for (int c = 'A'; c <= 'Z'; ++c) special[c] = true;
    for (int c = 1; c < 256; ++c) {
      bool line_end_or_blank = c == '\t' || c == '\r' || c == '\n' || c == ' ';
      operand[c] = !line_end_or_blank && c != ';' && c != '\'' && c != '"' && c != '(' && c != ',';
      bracketed[c] = !line_end_or_blank && c != ')' && c != '\'' && c != '"';
      name[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                c == '@';
    }
  }
};
inline constexpr CharClasses char_classes{};

constexpr int fold(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

struct RunClasses {
  bool comment[256] = {};    // anything up to the line end
  bool blank[256] = {};      // blanks only: the raw look-ahead sees a tab as no blank
  bool blank_tab[256] = {};  // blanks and tabs
  constexpr RunClasses() {
    for (int c = 0; c < 256; ++c) comment[c] = c != '\n' && c != '\r';
    mark(blank, " ");
    mark(blank_tab, " \t");
  }
};
inline constexpr RunClasses run_classes{};

constexpr int is_name_start(int c) { return (c >= 'a' && c <= 'z') || c == '.' || c == '_' || c == '@'; }
constexpr int is_name_char(int c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

}  // namespace vornu
