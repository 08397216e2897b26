// Macros, repeats and register aliases.
//
// A definition (`macro NAME` ... `endm`) keeps its body as text. A call
// makes the body's text with the arguments put in and reads it as a frame
// of its own, as an included file is read; a repeat (`rept N` ... `endr`)
// reads its lines N times the same way. Both passes expand again: no record
// of an expanded line is kept between them.
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "symbols/expression.h"

namespace vornu {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
  return out;
}

// The word of a line as it stands: past its blanks and labels, folded;
// empty where the line has none.
std::string word_of(std::string_view line) {
  // Each name followed by one or two colons is a label and is passed over, so `a: b:: endm` gives
  // `endm`.
  size_t i = 0;
  for (;;) {
    while (i < line.size() && blank(line[i])) ++i;
    const size_t from = i;
    while (i < line.size() && is_name_char(fold(static_cast<unsigned char>(line[i])))) ++i;
    if (i == from) return "";
    size_t k = i;
    while (k < line.size() && blank(line[k])) ++k;
    if (k < line.size() && line[k] == ':' ) {
      i = k + 1;
      if (i < line.size() && line[i] == ':') ++i;
      continue;
    }
    // A name before '=' is being assigned, so `endm = 1` inside a body is kept as text and does
    // not end the definition.
    if (k < line.size() && line[k] == '=') return "";
    return folded(line.substr(from, i - from));
  }
}

// The text of a statement after its word, up to its comment.
std::string_view after_word(const Assembler& a, const Statement& st) {
  const std::string_view raw = a.reader.raw_line();
  // Columns count from 1: `macro` at column 3 gives 2 + 5, so the rest begins at offset 7.
  const size_t from = static_cast<size_t>(st.column > 0 ? st.column - 1 : 0) + st.text.size();
  if (raw.empty() || from > raw.size()) return {};
  std::string_view rest = raw.substr(from);
  // Holds the quote character that is open, or 0. A semicolon inside quotes, or the other kind of
  // quote there, is plain text, so `";"` does not start the comment.
  int quote = 0;
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      return rest.substr(0, i);
    }
  }
  return rest;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (blank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The arguments of a call: split at the commas outside quotes, brackets
// and parentheses, each without the blanks around it.
std::vector<std::string> split_arguments(std::string_view text) {
  // `(a,b), "x,y"` gives two arguments, `(a,b)` and `"x,y"`. An empty place between commas counts
  // as an argument, so `a,,b` gives three; blank text gives none.
  std::vector<std::string> args;
  text = trimmed(text);
  if (text.empty()) return args;
  int quote = 0, depth = 0;
  size_t from = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    // The step past the end acts as a last comma, so the final argument goes through the same
    // branch as the others. It is taken even where a quote or bracket is still open.
    const char c = i < text.size() ? text[i] : ',';
    if (quote) {
      if (c == quote) quote = 0;
      if (i < text.size()) continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if ((c == ')' || c == ']') && depth > 0) {
      // A closing bracket with none open is plain text: depth stays at 0 and later commas still
      // split.
      --depth;
    } else if (c == ',' && (depth == 0 || i == text.size())) {
      args.emplace_back(trimmed(text.substr(from, i - from)));
      from = i + 1;
    }
  }
  return args;
}

bool word_is_taken(std::string_view name) {
  if (find_mnemonic(name)) return true;
  for (const char* w : kWordsOfTheRun)
    if (name == w) return true;
  // The stems of the words: "move" of move.b, "dc" of dc.b.
  int count = 0;
  // A call looks up only what stands before the dot, so a macro named `move` would match `move.b`
  // too. That is why the stems are refused along with the whole words.
  const MnemonicFamily* families = mnemonic_families(&count);
  for (int f = 0; f < count; ++f)
    for (int i = 0; i < families[f].count; ++i) {
      const std::string_view w = families[f].rows[i].word;
      const size_t dot = w.find('.');
      if (dot != std::string_view::npos && w.substr(0, dot) == name) return true;
    }
  return false;
}

// A register (r0..r31) or a pair (rN+1|rN) as an alias may name it.
bool register_text(std::string_view t) {
  const auto reg = [](std::string_view r, int* n) {
    // One or two digits after the r, so v stays below 100 before it is held against 31.
    if (r.size() < 2 || r.size() > 3 || r[0] != 'r') return false;
    int v = 0;
    for (size_t i = 1; i < r.size(); ++i) {
      if (r[i] < '0' || r[i] > '9') return false;
      v = v * 10 + (r[i] - '0');
    }
    // A leading zero is refused, so each register has one spelling: r7 passes and r07 does not.
    if (r.size() == 3 && r[1] == '0') return false;
    *n = v;
    return v <= 31;
  };
  // The high register comes first: `r25|r24` passes with hi 25 and lo 24, while `r24|r25` and
  // `r26|r24` fail.
  int hi = 0, lo = 0;
  const size_t bar = t.find('|');
  if (bar == std::string_view::npos) return reg(t, &hi);
  return reg(t.substr(0, bar), &hi) && reg(t.substr(bar + 1), &lo) && hi == lo + 1;
}

// A call or repeat one frame too deep ends the run, reported at its word.
void check_depth(Assembler& a, const Statement& st) {
  // Asked while the statement runs, before anything is pended, so a refused call or repeat never
  // gets as far as enter_expansion.
  if (a.reader.depth() < kFrameLimit) return;
  Diagnostic d = diagnostic_of(Site::ExpansionTooDeep);
  d.detail = "files and expansions nested more than " + std::to_string(kFrameLimit) + " deep";
  // Outside the dialogue the error is noted here, with the line and word still at hand, and then
  // thrown; in the dialogue it is only thrown.
  if (!a.options.dialogue) {
    ErrorAt at;
    at.line = std::string(a.reader.raw_line());
    at.column = st.column;
    at.length = static_cast<int>(st.text.size());
    note_error(a, d, a.reader.line_number(), false, at);
    a.recovery.reported_the_end();
  }
  throw d;
}

// The lines of a definition or repeat, as text, up to its end word, each
// listed in the second pass. Definitions do not nest; repeats do.
// Gives false where the file ended first.
bool take_body(Assembler& a, bool repeat, std::vector<std::string>& body) {
  Reader& r = a.reader;
  std::string line;
  int depth = 0;
  for (;;) {
    if (!r.take_raw_line(line)) return false;
    // Taken before next_line moves the reader on, so that an error names the line just read.
    const int at = r.line_number();
    if (a.second_pass()) a.outputs.emit.source_line(r.take_line());
    r.next_line();
    const std::string w = word_of(line);
    if (!repeat && w == "endm") return true;
    // An endr lowers depth whether or not it ends the body. After one inner rept depth is 1: the
    // first endr fails the test, brings it to 0 and is kept as text; the next one ends the body.
    if (repeat && w == "endr" && depth-- == 0) return true;
    if (repeat && w == "rept") ++depth;
    // The inner `macro` line is still kept as text below, so the first endm ends the outer
    // definition. The second pass reads the same lines and does not report them again.
    if (!repeat && w == "macro" && !a.second_pass()) {
      Diagnostic d = diagnostic_of(Site::MacroInMacro);
      d.detail = "a macro defined inside the definition of '" + a.macros.defining() + "'";
      ErrorAt place;
      place.line = line;
      place.column = static_cast<int>(line.find_first_not_of(" \t")) + 1;
      place.length = 5;
      if (a.options.dialogue) throw d;  // the dialogue stops at its first error
      note_error(a, d, at, true, place);
    }
    body.push_back(line);
  }
}

// `line` with each narg, a word of its own outside quotes, as the number of arguments.
void put_narg(const std::string& line, const std::string& narg, std::string& out) {
  int quote = 0;
  const auto name_char = [&line](size_t i) { return is_name_char(fold(static_cast<unsigned char>(line[i]))) != 0; };
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      // The comment is copied as it stands, so a narg or a lone quote in it changes nothing.
      out.append(line, i, std::string::npos);
      return;
    } else if ((c == 'n' || c == 'N') && (i == 0 || !name_char(i - 1)) && line.size() - i >= 4 &&
               folded(std::string_view(line).substr(i, 4)) == "narg" && (i + 4 == line.size() || !name_char(i + 4))) {
      // With two arguments `narg+1` becomes `2+1`, while `nargs` and `xnarg` stay, having a name
      // character beside the word. The step of 3 and the loop's own step pass its four letters.
      out += narg;
      i += 3;
      continue;
    }
    out.push_back(c);
  }
}

// The text of a macro's body for a call: its arguments put in, then narg.
std::string expansion_text(const MacroState::Macro& m, const std::vector<std::string>& args,
                           const std::string& suffix, const std::string& unique) {
  // Each body line is built in line_out, then put_narg copies it to the result. As narg is
  // replaced last, one that came in with an argument is replaced as well, by the count of this
  // call.
  std::string out, line_out;
  const std::string narg = std::to_string(args.size());
  for (const std::string& line : m.body) {
    line_out.clear();
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '\\' && i + 1 < line.size()) {
        const char n = line[i + 1];
        if (n >= '0' && n <= '9') {
          // One digit is read: `\12` is the first argument followed by a 2. `\0` is the text after
          // the dot of the call, and a number past the last argument gives nothing, as `\3` does
          // in a call with two.
          const size_t k = static_cast<size_t>(n - '0');
          if (k == 0)
            line_out += suffix;
          else if (k <= args.size())
            line_out += args[k - 1];
          ++i;
          continue;
        }
        if (n == '@') {
          // One call has one suffix for its whole body, so a label made with \@ on one line can be
          // named on another.
          line_out += unique;
          ++i;
          continue;
        }
        if (is_name_start(fold(static_cast<unsigned char>(n)))) {
          size_t j = i + 1;
          while (j < line.size() && is_name_char(fold(static_cast<unsigned char>(line[j])))) ++j;
          // The longest name is read before it is compared, so `\dst2` is never taken for the
          // parameter `dst`. A known parameter without an argument gives nothing; an unknown name
          // keeps its backslash and stays as written.
          const std::string name = folded(std::string_view(line).substr(i + 1, j - i - 1));
          size_t p = 0;
          while (p < m.params.size() && m.params[p] != name) ++p;
          if (p < m.params.size()) {
            if (p < args.size()) line_out += args[p];
            // The loop's own step then lands on j, the first character after the name. What was
            // put in is not searched for parameters again.
            i = j - 1;
            continue;
          }
        }
      }
      line_out.push_back(c);
    }
    put_narg(line_out, narg, out);
    // Each body line ends in a line feed of its own, whatever was put into it.
    out.push_back('\n');
  }
  return out;
}

// The place of a statement that began a definition or repeat, reported
// once its lines have been read: its word.
ErrorAt at_word(const MacroState::Pending& p) {
  ErrorAt at;
  at.column = p.call_column;
  at.line = p.statement;
  // The length of the word: 4 for `rept`, and 1 more for `macro`.
  at.length = 4 + (p.kind == MacroState::Pending::Kind::Definition);
  return at;
}

// Enters the pending expansion: a frame over its text.
void enter_expansion(Assembler& a, MacroState::Pending& p) {
  const FileFrame& below = a.reader.current_frame();
  FileFrame facts;
  facts.origin = p.origin;
  // For a call this is the file of the definition, so an include inside a macro's body is looked
  // for beside that file and not beside the caller's.
  facts.name = p.from.file;
  facts.number = p.from.number;
  facts.call.macro = p.name;
  facts.first_line = p.from.first_line;
  facts.call.line = p.call_line;
  facts.call.column = p.call_column;
  facts.included_at = p.call_line;
  facts.identity = below.identity;
  facts.debug.file = below.debug.file;
  facts.debug.left_out = below.debug.left_out;
  facts.unlisted = below.unlisted;
  // A macro's instructions stand on the line of its outermost call; a
  // repeat's on their own lines, unless a macro's expansion holds them.
  facts.debug.line = below.debug.line || p.origin == FileFrame::Origin::Repeat ? below.debug.line : p.call_line;
  facts.in_expansion = true;
  // Hiding passes inward: an expansion inside a hidden one stays hidden even after a listmac in
  // between.
  facts.hidden = !a.macros.listed() || below.hidden;
  // The rounds still to come after this one: `rept 3` gives 2, and a call, whose repeats is 1,
  // gives 0.
  facts.call.repeats_left = p.repeats - 1;
  facts.call.narg = p.narg;
  // The conditions open outside are set aside until leave_expansion hands this value back to
  // end_file, so an if in the expansion needs its endif there.
  facts.outer_conditions = a.assembly.conditions.begin_file();
  // Only the outermost hidden expansion hides the output. leave_expansion tests for the same
  // change on the way out, so each hide meets one unhide.
  const bool hide = a.second_pass() && facts.hidden && !below.hidden;
  if (a.second_pass() && !facts.hidden && !facts.unlisted)
    a.outputs.emit.own_line(p.origin == FileFrame::Origin::Macro ? ";---- macro " + p.name : std::string(";---- rept"));
  if (hide) a.outputs.emit.hide();
  // The reader reads from a text that the macro state owns. It must outlive the frame, and texts
  // are released innermost first, in step with the frames.
  a.reader.enter_file(a.macros.hold_text(p.text), std::move(facts));
}

}  // namespace

// Gives true where the frame left was a macro's, which is how exitm knows that it has gone far
// enough. With `exiting`, the rounds a repeat has left are dropped.
bool leave_expansion(Assembler& a, bool exiting) {
  Reader& r = a.reader;
  FileFrame& f = r.current_frame();
  if (!exiting && f.origin == FileFrame::Origin::Repeat && f.call.repeats_left > 0) {
    // Each round must close its own ifs. The conditions are ended and begun again, so the next
    // round starts with none open.
    if (a.assembly.conditions.open_in_file()) report_open_if(a);
    a.assembly.conditions.end_file(f.outer_conditions);
    f.outer_conditions = a.assembly.conditions.begin_file();
    --f.call.repeats_left;
    r.restart_file();
    return true;
  }
  // An exitm may stand inside an if whose endif is then never read, so an open if is no error when
  // exiting.
  if (!exiting && a.assembly.conditions.open_in_file()) report_open_if(a);
  a.assembly.conditions.end_file(f.outer_conditions);
  // Copied out now, because f refers to the frame that leave_file takes away.
  const bool hidden = f.hidden;
  const bool unlisted = f.unlisted;
  const bool macro = f.origin == FileFrame::Origin::Macro;
  const std::string name = f.call.macro;
  r.leave_file();
  // After leave_file, so that the reader is done with the text before it is freed.
  a.macros.release_text();
  if (a.second_pass()) {
    if (hidden && !r.current_frame().hidden) {
      a.outputs.emit.end_line();
      a.outputs.emit.unhide();
    }
    if (!hidden && !unlisted) a.outputs.emit.own_line(macro ? ";---- end of macro " + name : std::string(";---- end of rept"));
  }
  return macro;
}

void enter_pending_expansion(Assembler& a) {
  MacroState& m = a.macros;
  MacroState::Pending p = m.take_pending();
  if (p.kind == MacroState::Pending::Kind::Exit) {
    // Out of every repeat inside the macro, and out of the macro.
    while (a.reader.current_frame().origin != FileFrame::Origin::File)
      if (leave_expansion(a, true)) break;
    return;
  }
  if (p.kind == MacroState::Pending::Kind::Definition) {
    std::vector<std::string> body;
    // take_body names this macro in its error for a definition inside a definition; the name is
    // cleared again whether or not endm was found.
    m.set_defining(p.name);
    const bool ended = take_body(a, false, body);
    m.set_defining({});
    if (!ended) {
      // Without its endm nothing is defined. The second pass stays silent, as the first has
      // reported it.
      if (!a.second_pass()) {
        Diagnostic d = diagnostic_of(Site::EndmMissing);
        d.detail = "'macro " + p.name + "' without its 'endm'";
        if (a.options.dialogue) throw d;
        note_error(a, d, p.call_line, true, at_word(p));
      }
      return;
    }
    // Not kept in the second pass or where run_word refused the macro: the body has then been read
    // only to get past it.
    if (p.keep) m.define(p, std::move(body));
    return;
  }
  if (p.kind == MacroState::Pending::Kind::Repeat) {
    std::vector<std::string> body;
    if (!take_body(a, true, body)) {
      if (!a.second_pass()) {
        Diagnostic d = diagnostic_of(Site::EndrMissing);
        if (a.options.dialogue) throw d;
        note_error(a, d, p.call_line, true, at_word(p));
      }
      return;
    }
    // `rept 0` is valid: its lines have been read and listed by now, and no frame is entered.
    if (p.repeats == 0 || body.empty()) return;
    try {
      // Counted before any text is built: `rept 1000000` over 10 lines asks for 10,000,000 lines,
      // past the bound of 8,388,608. An inner repeat is counted each time it is reached: `rept 3`
      // around `rept 2`, one line and `endr` counts 3 * 3, then 3 times 2, so 15.
      m.count_lines(static_cast<unsigned long long>(p.repeats) * body.size());
    } catch (const Diagnostic& d) {
      // Reported at the rept, whose lines have been read by now.
      if (a.options.dialogue) throw;
      note_error(a, d, p.call_line, false, at_word(p));
      a.recovery.reported_the_end();
      throw;
    }
    // The text holds the lines once; leave_expansion restarts it for the further rounds.
    for (const std::string& line : body) p.text += line + "\n";
    enter_expansion(a, p);
    return;
  }
  // What is left is a call, whose text run_word has already made.
  enter_expansion(a, p);
}

// Gives true where the statement was dealt with here and false where it is left to the caller.
// Definitions, repeats, calls and exits are only pended; enter_pending_expansion carries them out
// later.
bool run_word(Assembler& a, const Statement& st) {
  const std::string_view w = st.text;
  MacroState& m = a.macros;
  Reader& r = a.reader;
  using Pending = MacroState::Pending;
  const auto place = [&](Pending& p) {
    p.statement = std::string(r.raw_line());
    p.from.file = current_file(a);
    p.from.number = r.depth() == 0 ? 0 : r.current_frame().number;
    p.call_line = r.line_number();
    p.call_column = st.column;
  };
  const char first = w.empty() ? 0 : w[0];
  if (first == 'm' && w == "macro") {
    // The name, then the named parameters, if any, after a blank or a comma.
    std::string_view head = trimmed(after_word(a, st));
    // The name ends at a blank or a comma, so `macro add16 dst,src` and `macro add16,dst,src` both
    // give the parameters dst and src. A comma right after the name is dropped, or it would make
    // an empty first parameter.
    size_t end = 0;
    while (end < head.size() && !blank(head[end]) && head[end] != ',') ++end;
    std::vector<std::string> parts = split_arguments(trimmed(head.substr(end)).substr(
        !trimmed(head.substr(end)).empty() && trimmed(head.substr(end))[0] == ',' ? 1 : 0));
    parts.insert(parts.begin(), std::string(head.substr(0, end)));
    if (parts[0].empty()) parts.clear();
    r.skip_statement();
    Pending p;
    p.kind = Pending::Kind::Definition;
    place(p);
    p.name = parts.empty() ? "" : folded(parts[0]);
    for (size_t i = 1; i < parts.size(); ++i) p.params.push_back(folded(parts[i]));
    // In this branch a site of 0 means that no problem was found.
    Diagnostic problem{0, 0};
    ErrorAt at;
    at.line = std::string(r.raw_line());
    at.column = st.column;
    at.length = static_cast<int>(st.text.size());
    // The name is already folded, so lower case letters are enough. A dot is refused, since a call
    // would take what follows it as the size.
    const bool name_ok = !p.name.empty() && is_name_start(static_cast<unsigned char>(p.name[0])) &&
                         p.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
    // In the first pass a known name means a second definition. In the second pass the entry is
    // normally this very definition, recognised by its file number and line; another place means a
    // duplicate.
    const MacroState::Macro* known = m.find(p.name);
    if (!name_ok) {
      problem = diagnostic_of(Site::MacroNameInvalid);
      problem.detail = p.name.empty() ? "'macro' needs a name" : "'" + p.name + "' cannot name a macro";
    } else if (word_is_taken(p.name)) {
      problem = diagnostic_of(Site::MacroNameInvalid);
      problem.detail = "'" + p.name + "' is a word of the language and cannot name a macro";
    } else if (m.has_alias(p.name)) {
      problem = diagnostic_of(Site::MacroNameInvalid);
      problem.detail = "'" + p.name + "' names a register alias and cannot name a macro";
    } else if (known && (!a.second_pass() || known->file_number != p.from.number || known->line != p.call_line)) {
      problem = diagnostic_of(Site::MacroDefinedTwice);
      problem.detail = "macro '" + p.name + "' is defined twice";
      problem.name = p.name;
      const MacroState::Macro& def = *known;
      at.notes.push_back({{def.file, def.line, def.column}, "first defined here", def.text, 5});
    }
    // Calls further down find the macro from this point on.
    if (a.second_pass() && known && problem.site == 0) m.met_again(p.name);
    p.keep = problem.site == 0 && !a.second_pass();
    m.pend(std::move(p));
    // The body is taken as text all the same, so that its lines are no errors of their own.
    if (problem.site != 0 && a.options.dialogue) throw problem;
    if (problem.site != 0 && !a.second_pass()) note_error(a, problem, r.line_number(), true, at);
    return true;
  }
  // take_body swallows the endm that closes a definition, so one that arrives here closes nothing.
  if (first == 'e' && w == "endm") {
    r.skip_statement();
    stop(Site::EndmOutOfPlace, "'endm' without a 'macro'");
  }
  if (first == 'e' && w == "endr") {
    r.skip_statement();
    stop(Site::EndrOutOfPlace, "'endr' without a 'rept'");
  }
  if (first == 'e' && w == "exitm") {
    bool in_macro = false;
    // All frames are searched, since repeats may lie between this line and the macro's own frame.
    for (int i = r.depth(); i-- > 0;)
      if (r.frame(i).origin == FileFrame::Origin::Macro) in_macro = true;
    if (!in_macro) stop(Site::ExitmOutOfPlace, "'exitm' outside a macro");
    Pending exit;
    exit.kind = Pending::Kind::Exit;
    m.pend(std::move(exit));
    return true;
  }
  if (first == 'r' && w == "rept") {
    std::string& text = r.operand_buffer();
    r.read_operand(text);
    int32_t n = 0;
    std::string missing;
    if (text.empty()) stop(Site::ReptCountUnknown, "'rept' needs a count");
    int missing_at = -1;
    // The count decides how many times the lines are read, so it must be known at this point; a
    // name without a value cannot be filled in later.
    if (evaluate_expression(a.symbols, text.c_str(), &n, &missing, nullptr, &missing_at) == 0)
      stop_at_name(Site::ReptCountUnknown, "the count of 'rept' is not known: " + undefined_symbol(missing), missing,
                   missing_at);
    if (n < 0) stop(Site::ReptCountInvalid, "the count of 'rept' is below 0: " + std::to_string(n));
    check_depth(a, st);
    Pending p;
    p.kind = Pending::Kind::Repeat;
    p.origin = FileFrame::Origin::Repeat;
    place(p);
    p.from.first_line = r.line_number() + 1;
    p.repeats = n;
    // A repeat has no arguments of its own and carries on the count of the frame around it.
    p.narg = r.current_frame().call.narg;
    m.pend(std::move(p));
    return true;
  }
  if (first == 'l' && w == "listmac") {
    // enter_expansion reads the flag, so this counts from the next expansion; frames already
    // entered keep what they have.
    m.set_listed(true);
    return true;
  }
  if (first == 'n' && w == "nolistmac") {
    m.set_listed(false);
    return true;
  }
  // NAME equr REGISTER
  const std::string_view rest = trimmed(after_word(a, st));
  // The word of the statement is the new name here, and `equr` comes after it. At least one
  // character must follow the blank, so a bare `equr` is not taken for an alias.
  if (rest.size() > 5 && folded(rest.substr(0, 4)) == "equr" && blank(rest[4])) {
    const std::string reg = folded(trimmed(rest.substr(5)));
    r.skip_statement();
    const std::string name(w);
    if (!register_text(reg))
      stop(Site::AliasRegisterInvalid, "'" + reg + "' is no register or pair for an alias", reg);
    // The second pass defines again what the first found good.
    std::string taken;
    if (a.second_pass())
      ;
    else if (m.has_alias(name))
      taken = "a register alias already";
    else if (word_is_taken(name))
      taken = "a word of the language";
    else if (register_text(name))
      taken = "a register";
    else if (m.find(name))
      taken = "a macro";
    else if (a.symbols.find(name) >= 0)
      taken = "a symbol";
    if (!taken.empty()) stop(Site::AliasNameTaken, "'" + name + "' is " + taken + " and cannot name an alias", name);
    m.define_alias(name, reg, {current_file(a), r.line_number(), st.column});
    // Null until the first alias of the pass, as begin_macros clears it.
    a.assembly.aliases = m.aliases();
    return true;
  }
  // A call: NAME or NAME.SIZE.
  if (!m.none()) {
    // `add16.w` looks up `add16` and passes `w` on as `\0`; without a dot the whole word is the
    // name.
    const size_t dot = w.find('.');
    const std::string name(w.substr(0, dot));
    const MacroState::Macro* it = m.find(name);
    // A call above its definition finds no entry in the first pass; defined_now makes the second
    // pass turn it down at the same place.
    if (it && it->defined && (!a.second_pass() || it->defined_now)) {
      const MacroState::Macro& def = *it;
      const std::vector<std::string> args = split_arguments(after_word(a, st));
      r.skip_statement();
      check_depth(a, st);
      m.count_lines(def.body.size());
      Pending p;
      p.kind = Pending::Kind::Call;
      p.origin = FileFrame::Origin::Macro;
      place(p);
      p.name = def.name;
      p.from.file = def.file;
      p.from.number = def.file_number;
      p.from.first_line = def.line + 1;
      p.narg = static_cast<int>(args.size());
      p.repeats = 1;
      // Every call takes a suffix, used or not. The count starts again with each pass, so the same
      // calls in the same order get the same suffixes, `_000001` first.
      p.text = expansion_text(def, args, dot == std::string_view::npos ? "" : std::string(w.substr(dot + 1)),
                              m.next_unique());
      if (a.second_pass()) m.called(def.name, {current_file(a), p.call_line, p.call_column}, p.text);
      m.pend(std::move(p));
      return true;
    }
  }
  return false;
}

// Must come before the first statement of each pass: the counts go back to 0, and aliases of the
// pass before are forgotten until their equr is met again.
void begin_macros(MacroState& macros, Assembly& assembly) {
  macros.begin_pass();
  assembly.aliases = nullptr;
}

}  // namespace vornu
