#include "driver/driver.h"
#include "output/output.h"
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
int read_opcode(Assembler& a, std::string& word) {
  for (;;) {
    word.clear();
    int c = next_nonblank(a);
    if (a.last_ch == -1) return 0;
    if (c == '\n') return 1;
    if (!buchst(c)) stop(Site::StatementCharacterInvalid);
    word.push_back(static_cast<char>(c));
    if (a.instring == 0) read_run(a, word, char_classes.name);
    int t = read_char(a);
    while (buchzahl(t)) {
      word.push_back(static_cast<char>(t));
      t = read_char(a);
    }
    if (t == ' ') {
      skip_lookahead_blanks(a);
      if (a.next_ch == ':' || a.next_ch == '=') t = read_char(a);
    }
    if (t == '=') {
      // «name = e» comes back as "=" + name[1..] + name[0], «name == e» with ":".
      skip_lookahead_blanks(a);
      word.push_back(word[0]);
      if (a.next_ch == '=') {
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
    int kind = 2;
    if (a.next_ch == ':') {
      read_char(a);
      kind = 3;
    }
    if (a.if_wert >= 0) {
      if (word[0] == '_') kind = 1;
      ins_lab(a, word.c_str(), a.lab_wert[0], kind);
    }
  }
}

}  // namespace

int get_opcode(Assembler& a, std::string_view& view) {
  if (a.line_at_once && a.last_ch == 0 && a.instring == 0 && scan_line(a)) {
    view = std::string_view(a.scan.word, static_cast<size_t>(a.scan.word_len));
    return 1;
  }
  std::string& word = a.opcode;
  const int more = read_opcode(a, word);
  view = word;
  return more;
}

void get_operand(Assembler& a, std::string& text) {
  if (a.scan.active) {
    take_operand(a, text);
    return;
  }
  text.clear();
  int c = next_nonblank(a);
  // Blanks outside quotes only matter to del_blank as "a blank stands here",
  // and not at all at the end of the text: a run of them is kept as one, and
  // a run before the line end or a comment is left out. Inside quotes every
  // blank is kept. The quotes are followed here as del_blank follows them.
  int quote = 0;
  bool blank_pending = false;
  bool compact = false;  // a blank, a quote or a NUL: del_blank has work to do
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
      } else if (a.instring == 0) {
        read_run(a, text, char_classes.operand);
      } else if (a.instring == ')') {
        read_run(a, text, char_classes.bracketed);
      }
    }
    c = read_char(a);
  }
  // Without a blank, a quote or a NUL del_blank would leave the text as it is.
  if (compact) del_blank(text);
}

void del_blank(std::string& text) {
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
      if (before == ' ' && buchzahl(c) && name_before) {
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
    if (c != ' ') name_before = buchzahl(c);
  }
  text.resize(out);
}

void read_eol(Assembler& a) {
  if (a.scan.active) {
    end_scanned_line(a);
    a.last_ch = 0;
  } else if (a.last_ch == '\n') {
    a.last_ch = 0;
  } else if (a.last_ch != -1) {
    next_nonblank(a);
    if (a.last_ch == '\n') {
      a.last_ch = 0;
    } else if (a.last_ch != -1) {
      stop(Site::TooManyOperands);
    }
  }
  if (a.pass2) list_line(a);
  ++a.line_nr;
}

}  // namespace vornu
