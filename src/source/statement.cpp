#include <cstdint>
#include <cstdio>

#include "base/diagnostic.h"
#include "source/reader.h"

namespace vornu {

int Reader::next_nonblank() {
  int c = read_char();
  while (c == ' ') {
    read_blanks(true);
    c = read_char();
  }
  return c;
}

// A stop at the character `c` delivered last: "'C' WHY" (a byte that is no
// printable character by its value).
void Reader::character_stop(Site s, int c, const std::string& why) const {
  Diagnostic d = diagnostic_of(s);
  char shown[16];
  if (c > ' ' && c < 127)
    std::snprintf(shown, sizeof shown, "'%c'", c);
  else
    std::snprintf(shown, sizeof shown, "byte $%02x", c & 0xFF);
  d.detail = std::string(shown) + " " + why;
  d.column = column_of_current();
  throw d;
}

// The next label, word or assignment of a statement, a character at a time.
Statement Reader::read_by_characters() {
  std::string& word = word_text_;
  word.clear();
  Statement st;
  int c = next_nonblank();
  if (current_char_ == -1) return st;  // End
  st.kind = Statement::Kind::Word;
  if (c == '\n') return st;  // no word on the line
  if (!is_name_start(c)) character_stop(Site::StatementCharacterInvalid, c, "cannot begin a statement");
  st.column = column_of_current();
  word.push_back(static_cast<char>(c));
  if (open_context_ == 0) read_run(word, char_classes.name);
  int t = read_char();
  while (is_name_char(t)) {
    word.push_back(static_cast<char>(t));
    t = read_char();
  }
  st.text = word;
  if (t == ' ') {
    skip_lookahead_blanks();
    if (lookahead_ == ':' || lookahead_ == '=') t = read_char();
  }
  if (t == '=') {
    skip_lookahead_blanks();
    st.kind = Statement::Kind::Assignment;
    if (lookahead_ == '=') {
      read_char();
      st.global = true;
    }
    return st;
  }
  if (t == '\n' || t == ' ') return st;
  if (t != ':') character_stop(Site::LabelCharacterInvalid, t, "cannot follow the name '" + word + "'");
  skip_lookahead_blanks();
  st.kind = Statement::Kind::Label;
  if (lookahead_ == ':') {
    read_char();
    st.global = true;
  }
  return st;
}

Statement Reader::next() {
  ScannedLine& sc = scan_;
  if (!in_statement_) {
    operands_begun_ = 0;
    const unsigned char* t = source_->taken();
    statement_start_ = t && *t == lookahead_ ? t : nullptr;
    in_statement_ = true;
    if (line_at_once_ && current_char_ == 0 && open_context_ == 0) scan_line();
  }
  if (!sc.active) return read_by_characters();
  Statement st;
  const RecordHead& head = *sc.head;
  if (sc.labels_next < head.labels) {
    const uint8_t* label = sc.label_meta + 3 * sc.labels_next++;
    st.kind = Statement::Kind::Label;
    st.text = sc.names() + label[0];
    st.global = label[2] != 0;
    st.column = label[1];
    return st;
  }
  // Then the word, or the name of an assignment.
  st.kind = head.assign ? Statement::Kind::Assignment : Statement::Kind::Word;
  st.text = std::string_view(sc.word(), head.word);
  st.global = head.assign == ':';
  st.column = head.column;
  return st;
}

void Reader::read_operand(std::string& text) {
  if (scan_.active) {
    take_operand(text);
    return;
  }
  ++operands_begun_;
  text.clear();
  int c = next_nonblank();
  if (operands_begun_ <= LINE_LIMIT) {
    // The place of an empty operand, or of one further on than a column
    // holds, is found from the line, for the report.
    const int column = c == '\n' ? 0 : column_of_current();
    operand_at_[operands_begun_ - 1] =
        column >= 1 && column <= kPlaceUnknown ? static_cast<uint8_t>(column - 1) : kPlaceUnknown;
    operands_placed_ = operands_begun_;
  }
  // Blanks outside quotes only matter to compact_blanks as "a blank stands here",
  // and not at all at the end of the text: a run of them is kept as one, and
  // a run before the line end or a comment is left out. Inside quotes every
  // blank is kept. The quotes are followed here as compact_blanks follows them.
  int quote = 0;
  bool blank_pending = false;
  bool compact = false;  // a blank, a quote or a NUL: compact_blanks has work to do
  while (c != '\n') {
    if (c == ' ') {
      const size_t run = 1 + static_cast<size_t>(read_blanks(true));
      if (quote)
        text.append(run, ' ');
      else
        blank_pending = true;
    } else {
      if (blank_pending) {
        text.push_back(' ');
        blank_pending = false;
        compact = true;
      }
      text.push_back(static_cast<char>(c));
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
        compact = true;
      } else if (c == 0) {
        compact = true;
      } else if (open_context_ == 0) {
        read_run(text, char_classes.operand);
      } else if (open_context_ == ')') {
        read_run(text, char_classes.bracketed);
      }
    }
    c = read_char();
  }
  // Without a blank, a quote or a NUL compact_blanks would leave the text as it is.
  if (compact) compact_blanks(text);
}

void compact_blanks(std::string& text) {
  // The text ends at its first NUL, as every reader of an operand sees it.
  size_t len = 0;
  bool plain = true;  // no blank and no quote: nothing to compact
  for (; len < text.size() && text[len] != 0; ++len)
    if (text[len] == ' ' || text[len] == '\'' || text[len] == '"') plain = false;
  if (plain) {
    text.resize(len);
    return;
  }
  size_t out = 0;
  int quote = 0;
  int before = -1;           // the character before the current one, as it stood
  bool name_before = false;  // the last non-blank before the current one is a name character
  for (size_t i = 0; i < len; ++i) {
    int c = static_cast<unsigned char>(text[i]);
    if (quote) {
      text[out++] = static_cast<char>(c);
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      text[out++] = static_cast<char>(c);
      quote = c;
    } else if (c != ' ') {
      if (before == ' ' && is_name_char(c) && name_before) {
        // «x .w»: a size suffix may stand apart from its name.
        bool suffix = false;
        if (c == '.' && i + 1 < len && (text[i + 1] == 'b' || text[i + 1] == 'w' || text[i + 1] == 'l')) {
          size_t k = i + 2;
          while (k < len && text[k] == ' ') ++k;
          suffix = (k == len || text[k] == '(' || text[k] == '{');
        }
        if (!suffix) stop(Site::BlankInName);
      }
      text[out++] = static_cast<char>(c);
    }
    before = c;
    if (c != ' ') name_before = is_name_char(c);
  }
  text.resize(out);
}

std::string_view Reader::raw_line() const {
  if (!statement_start_) return {};
  const unsigned char* end = statement_start_;
  // A line feed stands behind the file's bytes; a CR ends the line too, as it does for the reader.
  while (*end != '\n' && *end != '\r') ++end;
  return std::string_view(reinterpret_cast<const char*>(statement_start_), static_cast<size_t>(end - statement_start_));
}

void Reader::end_statement() {
  if (scan_.active) {
    end_scanned_line();
    current_char_ = 0;
  } else {
    if (current_char_ == '\n') {
      current_char_ = 0;
    } else if (current_char_ != -1) {
      next_nonblank();
      if (current_char_ == '\n') {
        current_char_ = 0;
      } else if (current_char_ != -1) {
        stop(Site::TooManyOperands);
      }
    }
    operands_placed_ = 0;  // the places of the operands read a character at a time
  }
  in_statement_ = false;
}

}  // namespace vornu
