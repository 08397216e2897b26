#include "driver/driver.h"
#include "output/listing.h"
#include "source/source.h"
#include "symbols/symbols.h"

namespace vornu {

namespace {

int next_nonblank(Assembler& a) {
  int c = read_char(a);
  while (c == ' ') {
    read_blanks(a, true);
    c = read_char(a);
  }
  return c;
}

// Reads on while the raw look-ahead is a blank; a tab there is no blank yet.
void skip_lookahead_blanks(Assembler& a) { read_blanks(a, false); }

// The word of a statement, a character at a time.
int read_word_by_characters(Assembler& a, std::string& word) {
  for (;;) {
    word.clear();
    int c = next_nonblank(a);
    if (a.current_char == -1) return 0;
    if (c == '\n') return 1;
    if (!is_name_start(c)) stop(Site::StatementCharacterInvalid);
    word.push_back(static_cast<char>(c));
    if (a.open_context == 0) read_run(a, word, char_classes.name);
    int t = read_char(a);
    while (is_name_char(t)) {
      word.push_back(static_cast<char>(t));
      t = read_char(a);
    }
    if (t == ' ') {
      skip_lookahead_blanks(a);
      if (a.lookahead == ':' || a.lookahead == '=') t = read_char(a);
    }
    if (t == '=') {
      // «name = e» comes back as "=" + name[1..] + name[0], «name == e» with ":".
      skip_lookahead_blanks(a);
      word.push_back(word[0]);
      if (a.lookahead == '=') {
        read_char(a);
        word[0] = ':';
      } else {
        word[0] = '=';
      }
      return 1;
    }
    if (t == '\n' || t == ' ') return 1;
    if (t != ':') stop(Site::LabelCharacterInvalid);
    skip_lookahead_blanks(a);
    SymbolKind kind = SymbolKind::Block;
    if (a.lookahead == ':') {
      read_char(a);
      kind = SymbolKind::Global;
    }
    if (assembling(a.condition)) {
      if (word[0] == '_') kind = SymbolKind::Local;
      a.symbols.define(word.c_str(), a.symbols.location(), kind);
    }
  }
}

}  // namespace

int read_statement_word(Assembler& a, std::string_view& view) {
  if (a.line_at_once && a.current_char == 0 && a.open_context == 0 && scan_line(a)) {
    view = std::string_view(a.scan.word, static_cast<size_t>(a.scan.word_len));
    return 1;
  }
  std::string& word = a.word_text;
  const int more = read_word_by_characters(a, word);
  view = word;
  return more;
}

void read_operand(Assembler& a, std::string& text) {
  if (a.scan.active) {
    take_operand(a, text);
    return;
  }
  text.clear();
  int c = next_nonblank(a);
  // Blanks outside quotes only matter to compact_blanks as "a blank stands here",
  // and not at all at the end of the text: a run of them is kept as one, and
  // a run before the line end or a comment is left out. Inside quotes every
  // blank is kept. The quotes are followed here as compact_blanks follows them.
  int quote = 0;
  bool blank_pending = false;
  bool compact = false;  // a blank, a quote or a NUL: compact_blanks has work to do
  while (c != '\n') {
    if (c == ' ') {
      const size_t run = 1 + static_cast<size_t>(read_blanks(a, true));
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
      } else if (a.open_context == 0) {
        read_run(a, text, char_classes.operand);
      } else if (a.open_context == ')') {
        read_run(a, text, char_classes.bracketed);
      }
    }
    c = read_char(a);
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
  int before = -1;              // the character before the current one, as it stood
  bool name_before = false;     // the last non-blank before the current one is a name character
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

void end_statement(Assembler& a) {
  if (a.scan.active) {
    end_scanned_line(a);
    a.current_char = 0;
  } else if (a.current_char == '\n') {
    a.current_char = 0;
  } else if (a.current_char != -1) {
    next_nonblank(a);
    if (a.current_char == '\n') {
      a.current_char = 0;
    } else if (a.current_char != -1) {
      stop(Site::TooManyOperands);
    }
  }
  if (a.second_pass) {
    a.listing.source_line(a.captured_line, static_cast<size_t>(a.captured_length));
    a.captured_length = 0;
  }
  ++a.line_number;
}

}  // namespace vornu
