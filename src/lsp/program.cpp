/*
 * Answers an editor's questions about an assembled program: what stands at a position, where it is
 * defined and used, hover texts, completions, an outline and the places a rename must change.
 * build takes over a finished run and the texts of its files; the first query that needs it calls
 * index, which fills one sorted list of occurrences and three tables from lines to instructions
 * and calls. Queries find an occurrence by position and go from its kind and target back to the
 * run's records. The run counts lines and columns from 1, the queries from 0.
 */
#include "lsp/program.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "asm/assembly.h"
#include "avr/device.h"
#include "disasm/statements.h"

namespace vornu::lsp {

namespace {

// The cast matters: tolower is undefined for a negative char other than EOF, and a byte above 127
// can be one. The two tests below cast for the same reason.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
bool name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '@'; }
// A dot counts as a name character, so "add.w" is one token; add_macros_and_aliases cuts the
// suffix off itself.
bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '@'; }

std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

std::string hex(uint32_t v, int digits) {
  // digits is a least width, not a limit: 5 with width 2 gives 05, 0x1234 with width 2 gives 1234.
  // The width must stay below 16 to fit the buffer.
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, v);
  return text;
}

std::string value_text(int32_t v) {
  // Hex shows the bit pattern, so -1 reads "$ffffffff (-1)" and 255 reads "$ff (255)".
  return "$" + hex(static_cast<uint32_t>(v), 1) + " (" + std::to_string(v) + ")";
}

std::string base_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The word of a line: the first token that is no label (a label ends in ':').
struct LineWords {
  int word = -1;   // token index of the word
  int after = -1;  // the token after it
};
// Both indexes stay -1 when there is no such token. For "loop: ldi r16, 1" the tokens are loop,
// ldi and r16; loop is passed over for its colon, so word is 1 and after is 2.
LineWords words_of(std::string_view line, const std::vector<std::pair<int, int>>& tokens) {
  LineWords w;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const size_t end = static_cast<size_t>(tokens[i].first + tokens[i].second);
    if (end < line.size() && line[end] == ':') continue;
    w.word = static_cast<int>(i);
    if (i + 1 < tokens.size()) w.after = static_cast<int>(i + 1);
    break;
  }
  return w;
}

}  // namespace

// Keeps the offset at which each line starts. A final newline opens no further line: "a\nb\n"
// gives 0, 2 and 4, and the 4 is dropped. An empty text still has one empty line.
void TextFile::set(std::string t) {
  text = std::move(t);
  starts.assign(1, 0);
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && i + 1 <= text.size()) starts.push_back(i + 1);
  if (!text.empty() && text.back() == '\n') starts.pop_back();
}

// Lines count from 0, and a number out of range gives an empty view rather than an error, so
// callers can pass positions unchecked. The view points into text and ends with the next set.
std::string_view TextFile::line(int n) const {
  if (n < 0 || static_cast<size_t>(n) >= starts.size()) return {};
  const size_t b = starts[static_cast<size_t>(n)];
  size_t e = static_cast<size_t>(n) + 1 < starts.size() ? starts[static_cast<size_t>(n) + 1] : text.size();
  while (e > b && (text[e - 1] == '\n' || text[e - 1] == '\r')) --e;
  return std::string_view(text).substr(b, e - b);
}

// Gives the column and length of each name-like word, from left to right. Comments, quoted strings
// and numbers are passed over, so nothing in them can be found as a name.
std::vector<std::pair<int, int>> name_tokens(std::string_view line) {
  std::vector<std::pair<int, int>> out;
  const size_t n = line.size();
  for (size_t i = 0; i < n;) {
    const char c = line[i];
    if (c == ';') break;
    if (c == '"' || c == '\'') {
      size_t j = i + 1;
      while (j < n && line[j] != c) ++j;
      // With no closing quote j is n, so i passes the end and the loop stops: the rest of the line
      // counts as string.
      i = j + 1;
      continue;
    }
    // A number is consumed with its letters, or the ff of "$ff" would come out as a name.
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '$' || c == '%') {
      ++i;
      while (i < n && std::isalnum(static_cast<unsigned char>(line[i]))) ++i;
      continue;
    }
    if (name_start(c) || (c == '\\' && i + 1 < n && (line[i + 1] == '@' || name_start(line[i + 1])))) {
      size_t j = i;
      while (j < n) {
        if (name_char(line[j])) {
          ++j;
        } else if (line[j] == '\\' && j + 1 < n && line[j + 1] == '@') {
          j += 2;
        } else if (line[j] == '\\' && j + 1 < n && name_start(line[j + 1])) {
          ++j;
        } else {
          break;
        }
      }
      out.push_back({static_cast<int>(i), static_cast<int>(j - i)});
      i = j;
      continue;
    }
    ++i;
  }
  return out;
}

// Compares a word as written with a name of the run, which must be lower case since only the token
// is folded. "w\@" fits "w_000001": w matches w, then \@ takes the seven characters "_000001".
bool token_names(std::string_view token, std::string_view name) {
  size_t j = 0;
  for (size_t i = 0; i < token.size();) {
    if (token[i] == '\\') {
      if (i + 1 >= token.size() || token[i + 1] != '@') return false;
      // \@ is "_" and six digits.
      if (j + 7 > name.size() || name[j] != '_') return false;
      for (size_t k = 1; k < 7; ++k)
        if (!std::isdigit(static_cast<unsigned char>(name[j + k]))) return false;
      j += 7;
      i += 2;
      continue;
    }
    if (j >= name.size() || lower(token[i]) != name[j]) return false;
    ++i;
    ++j;
  }
  // The whole name must be used up, or "lo" would match "loop".
  return j == name.size();
}

const TextFile* Program::file(const std::string& path) const {
  const auto it = index_.find(path);
  return it == index_.end() ? nullptr : &files_[static_cast<size_t>(it->second)];
}

void Program::add(Occurrence o) const { occurrences_.push_back(o); }

// Replaces the former program entirely: positions, targets and pointers from before are void,
// since they lead into run_ and files_. The tables are only cleared here; resetting indexed_ makes
// the next query that calls index fill them.
void Program::build(MemoryAnalysis run, const RunOptions& options,
                    const std::function<std::string(const std::string& path)>& text_of) {
  run_ = std::move(run);
  options_ = options;
  files_.clear();
  index_.clear();
  include_targets_.clear();
  occurrences_.clear();
  instructions_by_line_.clear();
  instructions_by_call_.clear();
  calls_by_line_.clear();
  for (const std::string& path : run_.files) {
    // A file may be listed more than once; its text is asked for once, and its number in files_ is
    // what the occurrences store.
    if (index_.count(path)) continue;
    index_[path] = static_cast<int>(files_.size());
    files_.emplace_back();
    files_.back().path = path;
    files_.back().set(text_of(path));
  }
  indexed_ = false;
}

// Const, yet it fills the tables, so two threads must not make the first query at the same time.
// Queries call it before they read occurrences_ or a line table; occurrences_of relies on its
// callers for that.
void Program::index() const {
  if (indexed_) return;
  // A cache of what the run found: made once, on demand.
  indexed_ = true;
  make_index();
}

void Program::make_index() const {
  add_definitions();
  add_uses();
  add_macros_and_aliases();
  add_includes();
  std::sort(occurrences_.begin(), occurrences_.end(), [](const Occurrence& a, const Occurrence& b) {
    if (a.file != b.file) return a.file < b.file;
    if (a.line != b.line) return a.line < b.line;
    if (a.column != b.column) return a.column < b.column;
    // At one position a definition sorts first, and the unique below keeps the first, so a
    // definition wins over a use of the same word. The search in at needs this order.
    return a.definition > b.definition;
  });
  occurrences_.erase(std::unique(occurrences_.begin(), occurrences_.end(),
                                 [](const Occurrence& a, const Occurrence& b) {
                                   return a.file == b.file && a.line == b.line && a.column == b.column;
                                 }),
                     occurrences_.end());
  for (size_t i = 0; i < run_.instructions.size(); ++i) {
    const AssembledInstruction& in = run_.instructions[i];
    const auto f = index_.find(in.place.file);
    if (f != index_.end()) instructions_by_line_.push_back({{f->second, in.place.line - 1}, static_cast<int>(i)});
    // An instruction made by a macro is also filed under the last place in its call list, so that
    // hovering the calling line can show it.
    if (!in.calls.empty()) {
      const Place& outer = in.calls.back();
      const auto g = index_.find(outer.file);
      if (g != index_.end()) instructions_by_call_.push_back({{g->second, outer.line - 1}, static_cast<int>(i)});
    }
  }
  for (size_t i = 0; i < run_.calls.size(); ++i) {
    const auto f = index_.find(run_.calls[i].place.file);
    if (f != index_.end()) calls_by_line_.push_back({{f->second, run_.calls[i].place.line - 1}, static_cast<int>(i)});
  }
  for (LineIndex* l : {&instructions_by_line_, &instructions_by_call_, &calls_by_line_}) std::sort(l->begin(), l->end());
}

std::vector<int> Program::at_line(const LineIndex& index, int file, int line) {
  std::vector<int> out;
  // -1 sorts before any index, so the search lands on the first entry of the line. The results
  // come in rising order of index.
  auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(std::make_pair(file, line), -1));
  for (; it != index.end() && it->first == std::make_pair(file, line); ++it) out.push_back(it->second);
  return out;
}

void Program::add_definitions() const {
  for (size_t i = 0; i < run_.all_symbols.size(); ++i) {
    const AssembledSymbol& s = run_.all_symbols[i];
    const auto f = index_.find(s.place.file);
    if (f == index_.end() || s.place.line < 1 || s.place.column < 1) continue;
    // The name as written there: a macro's body writes w\@ for w_000001.
    int length = static_cast<int>(s.name.size());
    const std::string_view line = files_[static_cast<size_t>(f->second)].line(s.place.line - 1);
    // If no token starts at the column, the length of the name stays. For w\@ the token gives 3
    // where w_000001 would give 8.
    for (const auto& t : name_tokens(line))
      if (t.first == s.place.column - 1) length = t.second;
    add({f->second, s.place.line - 1, s.place.column - 1, length, TargetKind::Symbol, static_cast<int>(i), true});
  }
}

void Program::add_uses() const {
  // Each name once a line: a line looks a name up once or more in a pass.
  std::set<std::tuple<int, int, std::string>> seen;
  for (const AssembledUse& u : run_.uses) {
    if (u.symbol < 0) continue;
    // The line as written, then the calls that led there: an argument
    // stands in the call, not in the body.
    std::vector<Place> places{u.place};
    places.insert(places.end(), u.calls.begin(), u.calls.end());
    for (const Place& p : places) {
      const auto f = index_.find(p.file);
      if (f == index_.end()) continue;
      if (!seen.insert({f->second, p.line, u.name}).second) break;
      const std::string_view line = files_[static_cast<size_t>(f->second)].line(p.line - 1);
      bool found = false;
      for (const auto& t : name_tokens(line)) {
        if (!token_names(line.substr(static_cast<size_t>(t.first), static_cast<size_t>(t.second)), u.name)) continue;
        // Each matching token of the line is added, so both names in "x+x" are found.
        add({f->second, p.line - 1, t.first, t.second, TargetKind::Symbol, u.symbol, false});
        found = true;
      }
      if (found) break;
    }
  }
}

void Program::add_macros_and_aliases() const {
  // Adds the first word of the line that fits. For a use, words before the place's column are
  // passed over; t.first counts from 0 and the column from 1, hence the + 1. For a definition the
  // whole line is searched.
  const auto name_in_line = [this](const Place& p, const std::string& name, TargetKind kind, int target,
                                   bool definition) {
    const auto f = index_.find(p.file);
    if (f == index_.end()) return;
    const std::string_view line = files_[static_cast<size_t>(f->second)].line(p.line - 1);
    for (const auto& t : name_tokens(line)) {
      if (t.first + 1 < p.column && !definition) continue;
      std::string_view text = line.substr(static_cast<size_t>(t.first), static_cast<size_t>(t.second));
      // A call may carry a size suffix: only the name is the macro's.
      if (kind == TargetKind::Macro && !definition) text = text.substr(0, text.find('.'));
      if (folded(text) != name) continue;
      // text.size() is the length without the suffix, so a call written "copy.w" is covered only
      // over "copy".
      add({f->second, p.line - 1, t.first, static_cast<int>(text.size()), kind, target, definition});
      return;
    }
  };
  for (size_t i = 0; i < run_.macros.size(); ++i)
    name_in_line(run_.macros[i].place, run_.macros[i].name, TargetKind::Macro, static_cast<int>(i), true);
  for (const AssembledCall& c : run_.calls) {
    for (size_t i = 0; i < run_.macros.size(); ++i)
      if (run_.macros[i].name == c.name) name_in_line(c.place, c.name, TargetKind::Macro, static_cast<int>(i), false);
  }
  // An alias is known from its line on, everywhere: every token of its name.
  for (size_t i = 0; i < run_.aliases.size(); ++i) {
    const AssembledAlias& al = run_.aliases[i];
    name_in_line(al.place, al.name, TargetKind::Alias, static_cast<int>(i), true);
    for (size_t f = 0; f < files_.size(); ++f) {
      const TextFile& tf = files_[f];
      for (int n = 0; n < tf.lines(); ++n) {
        const std::string_view line = tf.line(n);
        // A cheap test before the line is split, since this loop reads each file again for each
        // alias.
        if (line.size() < al.name.size()) continue;
        for (const auto& t : name_tokens(line)) {
          if (static_cast<size_t>(t.second) != al.name.size() ||
              folded(line.substr(static_cast<size_t>(t.first), static_cast<size_t>(t.second))) != al.name)
            continue;
          // The alias's own line is met here too and gives a use at the place of its definition;
          // make_index drops that use.
          add({static_cast<int>(f), n, t.first, t.second, TargetKind::Alias, static_cast<int>(i), false});
        }
      }
    }
  }
}

void Program::add_includes() const {
  // `include "FILE"`: found as the run finds it, beside the file, in each
  // -I folder, in the installation's folder.
  for (size_t f = 0; f < files_.size(); ++f) {
    const TextFile& tf = files_[f];
    const size_t slash = tf.path.rfind('/');
    // folder keeps its slash, so "src/main.s" including "defs.inc" gives "src/defs.inc", and a
    // path without a slash gives the bare name.
    const std::string folder = slash == std::string::npos ? "" : tf.path.substr(0, slash + 1);
    for (int n = 0; n < tf.lines(); ++n) {
      const std::string_view line = tf.line(n);
      const size_t at = line.find("\"");
      if (at == std::string_view::npos) continue;
      const auto tokens = name_tokens(line);
      const LineWords w = words_of(line, tokens);
      if (w.word < 0) continue;
      const auto& t = tokens[static_cast<size_t>(w.word)];
      if (folded(line.substr(static_cast<size_t>(t.first), static_cast<size_t>(t.second))) != "include") continue;
      const size_t close = line.find('"', at + 1);
      if (close == std::string_view::npos || at < static_cast<size_t>(t.first + t.second)) continue;
      const std::string name(line.substr(at + 1, close - at - 1));
      std::vector<std::string> candidates;
      if (!name.empty() && name[0] == '/') {
        candidates.push_back(name);
      } else {
        candidates.push_back(folder + name);
        for (const std::string& d : options_.includes.dirs)
          candidates.push_back((d.empty() || d.back() == '/' ? d : d + "/") + name);
        if (!options_.includes.installed_dir.empty()) candidates.push_back(options_.includes.installed_dir + "/" + name);
      }
      for (const std::string& c : candidates) {
        // Paths are compared as text with those the run has loaded; the disk is not read. A path
        // spelled in another way than the run spelled it finds no match.
        if (!index_.count(c)) continue;
        // Each directive gets an entry of its own, so two lines that include one file have
        // different targets; references compares the paths instead.
        include_targets_.push_back(c);
        add({static_cast<int>(f), n, static_cast<int>(at + 1), static_cast<int>(name.size()), TargetKind::File,
             static_cast<int>(include_targets_.size() - 1), false});
        break;
      }
    }
  }
}

// Finds the occurrence at a position, counted from 0, or gives nullptr. The pointer leads into
// occurrences_ and is good until the next build.
const Occurrence* Program::at(const std::string& path, int line, int column) const {
  index();
  const auto f = index_.find(path);
  if (f == index_.end()) return nullptr;
  Occurrence key;
  key.file = f->second;
  key.line = line;
  key.column = column;
  // The entry before the upper bound is the last one that starts at or before the position; it may
  // lie on another line or in another file, hence the checks below.
  auto it = std::upper_bound(occurrences_.begin(), occurrences_.end(), key, [](const Occurrence& a, const Occurrence& b) {
    if (a.file != b.file) return a.file < b.file;
    if (a.line != b.line) return a.line < b.line;
    return a.column < b.column;
  });
  if (it == occurrences_.begin()) return nullptr;
  --it;
  // The column just after the word still counts, so a cursor at its end finds it: a word at column
  // 4 of length 3 answers to 4 through 7.
  if (it->file != key.file || it->line != line || column > it->column + it->length) return nullptr;
  return &*it;
}

std::vector<const Occurrence*> Program::occurrences_of(TargetKind kind, int target) const {
  std::vector<const Occurrence*> out;
  for (const Occurrence& o : occurrences_)
    if (o.kind == kind && o.target == target) out.push_back(&o);
  return out;
}

std::vector<Span> Program::definition(const std::string& path, int line, int column) const {
  const Occurrence* o = at(path, line, column);
  if (!o) return {};
  if (o->kind == TargetKind::File) return {{include_targets_[static_cast<size_t>(o->target)], 0, 0, 0}};
  std::vector<Span> out;
  for (const Occurrence* d : occurrences_of(o->kind, o->target))
    if (d->definition) out.push_back(span_of(*d));
  return out;
}

std::vector<Span> Program::references(const std::string& path, int line, int column, bool with_definition) const {
  const Occurrence* o = at(path, line, column);
  if (!o) return {};
  std::vector<Span> out;
  if (o->kind == TargetKind::File) {
    for (const Occurrence& u : occurrences_)
      if (u.kind == TargetKind::File && include_targets_[static_cast<size_t>(u.target)] ==
                                            include_targets_[static_cast<size_t>(o->target)])
        out.push_back(span_of(u));
    return out;
  }
  for (const Occurrence* u : occurrences_of(o->kind, o->target))
    if (with_definition || !u->definition) out.push_back(span_of(*u));
  return out;
}

// Reads the source for the answer: the character right after the name at its place must be a
// colon. An unloaded file or a column below 1 gives false, so such a symbol is described as a
// constant unless it is a variable.
bool Program::is_label_definition(int symbol) const {
  const AssembledSymbol& s = run_.all_symbols[static_cast<size_t>(symbol)];
  const TextFile* f = file(s.place.file);
  if (!f || s.place.column < 1) return false;
  const std::string_view line = f->line(s.place.line - 1);
  const size_t end = static_cast<size_t>(s.place.column - 1) + s.name.size();
  return end < line.size() && line[end] == ':';
}

std::string Program::symbol_hover(const Occurrence& o) const {
  const AssembledSymbol& s = run_.all_symbols[static_cast<size_t>(o.target)];
  const bool label = is_label_definition(o.target);
  std::string kind;
  switch (s.kind) {
    case SymbolKind::Local: kind = label ? "local label" : "local constant"; break;
    case SymbolKind::Global: kind = label ? "global label" : "global constant"; break;
    case SymbolKind::Variable: kind = "variable"; break;
    default: kind = label ? "label" : "constant"; break;
  }
  std::string text = "**" + s.name + "**: " + kind + "\n\n";
  const bool known = run_.known[static_cast<size_t>(o.target)];
  text += known ? "value " + value_text(s.value) : std::string("value not known");
  text += "\n\n";
  // A register of a definition file (its comment says "I/O" or "data",
  // and "16-bit" for a pair of bytes), or a name used as a port: its
  // addresses.
  const TextFile* def = file(s.place.file);
  const std::string_view def_line = def ? def->line(s.place.line - 1) : std::string_view();
  const size_t semicolon = def_line.find(';');
  const std::string_view comment = semicolon == std::string_view::npos ? std::string_view() : def_line.substr(semicolon);
  const bool io = comment.find("I/O") != std::string_view::npos;
  const bool data = !io && comment.find("data") != std::string_view::npos;
  const std::string wide = comment.find("16-bit") != std::string_view::npos ? "16-bit " : "";
  const TextFile& here = files_[static_cast<size_t>(o.file)];
  const std::string_view line = here.line(o.line);
  const bool port_operand = o.column > 0 && line[static_cast<size_t>(o.column - 1)] == '?';
  // The slash in the comparison keeps a neighbour out: with "/opt/inc", the path "/opt/inc2/x"
  // does not match.
  const bool installed = !options_.includes.installed_dir.empty() &&
                         s.place.file.compare(0, options_.includes.installed_dir.size() + 1,
                                              options_.includes.installed_dir + "/") == 0;
  const uint32_t v = static_cast<uint32_t>(s.value);
  // The comment on the definition decides before the use does: a name marked as data is not shown
  // as I/O even after a "?".
  if (known && (io || (port_operand && !data))) {
    // Data addresses lie 0x20 above I/O addresses, so a value of 5 shows as I/O $05 and data $25.
    text += wide + "register " + s.name + ": I/O address $" + hex(v, 2) + ", data address $" + hex(v + 0x20, 2) +
            "\n\n";
  } else if (known && data) {
    text += wide + "register " + s.name + ": data address $" + hex(v, 2) + "\n\n";
  }
  text += "defined in " + (installed ? base_name(s.place.file) : s.place.file) + ":" + std::to_string(s.place.line);
  return text;
}

// Builds the hover for a source line in two parts, each optional: the expansion of the first macro
// call on the line, then the instructions with words and cycles. An empty result means that
// neither was found, and hover relies on that.
std::string Program::line_hover(const std::string& path, int line, const std::string& word) const {
  index();
  const auto f = index_.find(path);
  if (f == index_.end()) return "";
  std::string text;
  const std::vector<int> calls = at_line(calls_by_line_, f->second, line);
  if (!calls.empty()) {
    const AssembledCall& c = run_.calls[static_cast<size_t>(calls.front())];
    text += "macro **" + c.name + "**, expanded:\n\n```vornu\n" + c.text + "```\n\n";
  }
  std::vector<int> list = at_line(instructions_by_line_, f->second, line);
  if (list.empty()) list = at_line(instructions_by_call_, f->second, line);
  if (list.empty()) return text;
  std::sort(list.begin(), list.end());
  const CycleCore core = options_.device ? cycle_core(options_.device->core) : kClassicCycles;
  const std::string on = options_.device ? std::string(options_.device->name) + " (" +
                                               core_name(options_.device->core) + ")"
                                         : std::string("the classic core (avr5)");
  // A line read again (a repeat, a macro called twice) makes the same
  // instructions each time: each address once.
  std::set<std::pair<uint32_t, int>> shown;
  std::string rows;
  int count = 0;
  for (int i : list) {
    const AssembledInstruction& in = run_.instructions[static_cast<size_t>(i)];
    if (!shown.insert({in.address, i}).second) continue;
    // At most 64 rows are shown; the 65th only adds the dots.
    if (++count > 64) {
      rows += "...\n";
      break;
    }
    std::string words = hex(encode(in.form, in.fields), 4);
    if (has_second_word(in.form)) words += " " + hex(second_word(in.fields), 4);
    char cycles[8];
    cycles_text(in.form, core, cycles);
    std::string form = objdump_text(in.form, in.fields);
    int64_t target = 0;
    if (target_of(in.form, in.fields, in.address, &target)) form += "   ; to $" + hex(static_cast<uint32_t>(target), 4);
    // The padding keeps the columns in line: one word is 4 digits plus 7 blanks, two words are 9
    // characters plus 2, which makes 11 either way.
    rows += "$" + hex(in.address, 4) + ":  " + words + (has_second_word(in.form) ? "  " : "       ") + form +
            "   ; " + cycles + (std::string(cycles) == "1" ? " cycle" : " cycles") + "\n";
  }
  text += "**" + word + "**: avr-as form, words and cycles on " + on + "\n\n```text\n" + rows + "```";
  return text;
}

// Tries the occurrence under the position first and the instruction word second. range is written
// only when one of them is there, so read it only with a text that is not empty.
std::string Program::hover(const std::string& path, int line, int column, Span* range) const {
  const Occurrence* o = at(path, line, column);
  if (o) {
    *range = span_of(*o);
    switch (o->kind) {
      case TargetKind::Symbol: return symbol_hover(*o);
      case TargetKind::Macro: {
        const AssembledMacro& m = run_.macros[static_cast<size_t>(o->target)];
        std::string text = line_hover(path, line, m.name);
        if (text.empty() || o->definition) {
          text = "macro **" + m.name + "**";
          for (size_t i = 0; i < m.params.size(); ++i) text += (i ? ", " : " ") + m.params[i];
          text += "\n\n```vornu\n";
          for (const std::string& b : m.body) text += b + "\n";
          text += "```\n\ndefined in " + m.place.file + ":" + std::to_string(m.place.line);
        }
        return text;
      }
      case TargetKind::Alias: {
        const AssembledAlias& al = run_.aliases[static_cast<size_t>(o->target)];
        return "**" + al.name + "**: register alias for " + al.reg + "\n\ndefined in " + al.place.file + ":" +
               std::to_string(al.place.line);
      }
      case TargetKind::File: return "include **" + include_targets_[static_cast<size_t>(o->target)] + "**";
    }
  }
  // The word of an instruction: its form, words and cycles.
  const TextFile* f = file(path);
  if (!f) return "";
  const std::string_view text = f->line(line);
  const auto tokens = name_tokens(text);
  const LineWords w = words_of(text, tokens);
  if (w.word < 0) return "";
  const auto& t = tokens[static_cast<size_t>(w.word)];
  if (column < t.first || column > t.first + t.second) return "";
  *range = {path, line, t.first, t.second};
  return line_hover(path, line, std::string(text.substr(static_cast<size_t>(t.first), static_cast<size_t>(t.second))));
}

// The list is not filtered by what has been typed; line matters only for local labels. index is
// not called because only run_ and files_ are read.
std::vector<Completion> Program::completions(const std::string& path, int line) const {
  std::vector<Completion> out;
  int count = 0;
  const MnemonicFamily* families = mnemonic_families(&count);
  const MnemonicFamily directives = directive_family();
  for (int f = 0; f < count; ++f) {
    const bool directive = families[f].rows == directives.rows;
    for (int i = 0; i < families[f].count; ++i)
      out.push_back({families[f].rows[i].word, directive ? CompletionKind::Directive : CompletionKind::Word,
                     directive ? "directive" : "operation"});
  }
  for (const char* word : kWordsOfTheRun) out.push_back({word, CompletionKind::Directive, "directive"});
  for (int r = 0; r < 32; ++r) out.push_back({"r" + std::to_string(r), CompletionKind::Register, "register"});
  // Pairs start at even registers and are written high first, from r1|r0 to r31|r30.
  for (int r = 0; r < 32; r += 2)
    out.push_back({"r" + std::to_string(r + 1) + "|r" + std::to_string(r), CompletionKind::Register, "register pair"});
  out.push_back({"sr", CompletionKind::Register, "status register"});
  out.push_back({"sp", CompletionKind::Register, "stack pointer"});
  // The names visible here: all but the local labels of other scopes.
  int owner_line = -1, next_line = 1 << 30;
  for (const AssembledSymbol& s : run_.all_symbols) {
    if (s.place.file != path || s.kind == SymbolKind::Local || s.kind == SymbolKind::Variable) continue;
    if (s.name[0] == '.' || s.name[0] == '@') continue;
    const int l = s.place.line - 1;
    if (l <= line && l > owner_line) owner_line = l;
    if (l > line && l < next_line) next_line = l;
  }
  for (size_t i = 0; i < run_.all_symbols.size(); ++i) {
    const AssembledSymbol& s = run_.all_symbols[i];
    if (s.kind == SymbolKind::Local) {
      const int l = s.place.line - 1;
      if (s.place.file != path || l < owner_line || l >= next_line) continue;
    }
    const bool label = is_label_definition(static_cast<int>(i));
    const CompletionKind kind = s.kind == SymbolKind::Variable ? CompletionKind::Variable
                                : label                        ? CompletionKind::Label
                                                               : CompletionKind::Constant;
    out.push_back({s.name, kind, run_.known[i] ? value_text(s.value) : std::string("not known")});
  }
  for (const AssembledMacro& m : run_.macros) out.push_back({m.name, CompletionKind::Macro, "macro"});
  for (const AssembledAlias& a : run_.aliases) out.push_back({a.name, CompletionKind::Alias, "alias for " + a.reg});
  return out;
}

std::vector<OutlineEntry> Program::outline(const std::string& path) const {
  // Needed for the macro columns, which are read from occurrences_ further down.
  index();
  std::vector<OutlineEntry> out;
  for (size_t i = 0; i < run_.all_symbols.size(); ++i) {
    const AssembledSymbol& s = run_.all_symbols[i];
    if (s.place.file != path || s.place.line < 1) continue;
    // The names a macro's body makes (w\@) stand for no line of their own.
    const TextFile* f = file(path);
    if (f && f->line(s.place.line - 1).substr(static_cast<size_t>(std::max(0, s.place.column - 1))).substr(0, s.name.size()).find('\\') != std::string_view::npos)
      continue;
    const bool label = is_label_definition(static_cast<int>(i));
    OutlineEntry e{s.name,
                   s.kind == SymbolKind::Variable ? OutlineKind::Variable
                   : label                        ? OutlineKind::Label
                                                  : OutlineKind::Constant,
                   run_.known[i] ? value_text(s.value) : std::string(),
                   {path, s.place.line - 1, std::max(0, s.place.column - 1), static_cast<int>(s.name.size())},
                   {}};
    // A local goes under the entry added last, if that is a label at or above it. This depends on
    // the order of all_symbols and has to happen before macros, aliases and sections are added to
    // out.
    if (s.kind == SymbolKind::Local && !out.empty() && out.back().kind == OutlineKind::Label &&
        out.back().span.line <= e.span.line)
      out.back().children.push_back(std::move(e));
    else
      out.push_back(std::move(e));
  }
  for (const AssembledMacro& m : run_.macros) {
    if (m.place.file != path) continue;
    int column = std::max(0, m.place.column - 1);
    for (const Occurrence& d : occurrences_)
      if (d.kind == TargetKind::Macro && d.definition && run_.macros[static_cast<size_t>(d.target)].name == m.name)
        column = d.column;
    out.push_back({m.name, OutlineKind::Macro, "macro", {path, m.place.line - 1, column, static_cast<int>(m.name.size())}, {}});
  }
  for (const AssembledAlias& a : run_.aliases)
    if (a.place.file == path)
      out.push_back({a.name, OutlineKind::Alias, a.reg,
                     {path, a.place.line - 1, std::max(0, a.place.column - 1), static_cast<int>(a.name.size())}, {}});
  // The switches of section: `section code`, `section eeprom`, `section data`.
  if (const TextFile* f = file(path)) {
    for (int n = 0; n < f->lines(); ++n) {
      const std::string_view line = f->line(n);
      if (line.size() < 7) continue;
      const auto tokens = name_tokens(line);
      const LineWords w = words_of(line, tokens);
      if (w.word < 0 || w.after < 0) continue;
      const auto& t = tokens[static_cast<size_t>(w.word)];
      if (folded(line.substr(static_cast<size_t>(t.first), static_cast<size_t>(t.second))) != "section") continue;
      const auto& a = tokens[static_cast<size_t>(w.after)];
      const std::string which = folded(line.substr(static_cast<size_t>(a.first), static_cast<size_t>(a.second)));
      // The span runs from the word to the end of its argument: in "  section code" it starts at
      // column 2 and covers 12 characters.
      out.push_back({"section " + which, OutlineKind::Section, "", {path, n, t.first, a.first + a.second - t.first}, {}});
    }
  }
  // Symbols, macros, aliases and sections were added in groups; the sort brings them into source
  // order, and being stable it keeps the order of the groups within a line. Children are not
  // sorted.
  std::stable_sort(out.begin(), out.end(), [](const OutlineEntry& a, const OutlineEntry& b) {
    return a.span.line < b.span.line;
  });
  return out;
}

// Gives the places to change, not the changed text. A refusal is an empty list with the reason in
// refused, which must not be null; current may be. An empty name asks only whether the symbol can
// be renamed and skips the tests on the new name.
std::vector<Span> Program::rename(const std::string& path, int line, int column, const std::string& name,
                                  std::string* refused, Span* current) const {
  const Occurrence* o = at(path, line, column);
  if (!o || o->kind != TargetKind::Symbol) {
    *refused = "only a label or a constant can be renamed";
    return {};
  }
  const AssembledSymbol& s = run_.all_symbols[static_cast<size_t>(o->target)];
  const bool installed = !options_.includes.installed_dir.empty() &&
                         s.place.file.compare(0, options_.includes.installed_dir.size() + 1,
                                              options_.includes.installed_dir + "/") == 0;
  if (installed || s.kind == SymbolKind::Variable) {
    *refused = installed ? "'" + s.name + "' is defined by a definition file of the installation"
                         : "only a label or a constant can be renamed";
    return {};
  }
  if (current) *current = span_of(*o);
  if (!name.empty()) {
    bool valid = name_start(name[0]) && !std::isdigit(static_cast<unsigned char>(name[0]));
    for (size_t i = 0; i < name.size(); ++i) valid = valid && name_char(name[i]) && (i == 0 || name[i] != '.');
    if (!valid || name[0] == '@') {
      *refused = "'" + name + "' is no name for a label or a constant";
      return {};
    }
    // A local label stays local, and a name of another scope stays out.
    if ((name[0] == '_') != (s.name[0] == '_')) {
      *refused = s.name[0] == '_' ? "a local label's name begins with '_'" : "only a local label's name begins with '_'";
      return {};
    }
    const std::string to = folded(name);
    // Names are held in lower case, so the folded name is compared; a change of case alone passes
    // because it equals the symbol's own name. A local name clashes only with one in the same
    // file, even if that one sits under another label.
    for (const AssembledSymbol& other : run_.all_symbols)
      if (other.name == to && to != s.name && (to[0] != '_' || other.place.file == s.place.file)) {
        *refused = "'" + name + "' is defined already";
        return {};
      }
  }
  std::vector<Span> out;
  // One place that cannot be changed refuses the whole rename, since a partial one would leave
  // uses and definition with different names.
  for (const Occurrence* u : occurrences_of(TargetKind::Symbol, o->target)) {
    // A name made in a macro's body (w\@) is the body's text, not the name's.
    if (files_[static_cast<size_t>(u->file)].line(u->line).substr(static_cast<size_t>(u->column),
                                                                  static_cast<size_t>(u->length)).find('\\') !=
        std::string_view::npos) {
      *refused = "'" + s.name + "' is made by a macro's body";
      return {};
    }
    out.push_back(span_of(*u));
  }
  return out;
}

}  // namespace vornu::lsp
