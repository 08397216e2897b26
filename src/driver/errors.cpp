// The errors of a run that goes on after them, as reports: the GNU printer
// makes each "PATH:LINE: error: MESSAGE [SITE]" on the error stream.
#include <cstring>
#include <string>
#include <vector>

#include "base/characters.h"
#include "driver/driver.h"
#include "source/columns.h"

namespace vornu {

std::string source_name(const Assembler& a) { return a.source.name(); }


namespace {

// The stops about the files, which have no line of their own.
bool about_the_files(int site) { return stops_for_the_files(static_cast<Site>(site)); }

// The include statements that led to the current file, the nearest first.
std::vector<Place> includers(const Reader& reader) {
  std::vector<Place> from;
  for (int i = reader.depth(); i-- > 1;)
    if (reader.frame(i).origin == FileFrame::Origin::File)
      from.push_back({reader.frame(i - 1).name, reader.frame(i).included_at, 0});
  return from;
}

// The calls of the macros being expanded, the nearest first, as notes.
void add_expansion_notes(const Reader& reader, const SourceFile& source, std::vector<ReportNote>& notes) {
  for (int i = reader.depth(); i-- > 1;) {
    const FileFrame& f = reader.frame(i);
    if (f.origin != FileFrame::Origin::Macro) continue;
    const std::string& file = reader.frame(i - 1).name;
    notes.push_back({{file.empty() ? source.name() : file, f.call.line, f.call.column},
                     "in expansion of macro '" + f.call.macro + "'",
                     {},
                     0});
  }
}

// The sites whose token is the statement's word or the name it defines,
// not an operand.
bool about_the_word(Site s) {
  return (s >= Site::UnknownWordA && s <= Site::UnknownWordZ) || s == Site::WordWithoutLetter ||
         s == Site::ElseOutOfPlace || s == Site::EndifOutOfPlace || s == Site::TooManyIfs || s == Site::DefinedTwice ||
         s == Site::DotInName || s == Site::InstructionNotOnDevice || s == Site::LabelCharacterInvalid ||
         s == Site::VariableUndefined || s == Site::FlashFull || s == Site::NamePoolFull || s == Site::SymbolTableFull ||
         s == Site::LabelBlockTableFull || s == Site::AliasNameTaken || s == Site::ExpansionTooDeep ||
         s == Site::EndmOutOfPlace || s == Site::EndrOutOfPlace || s == Site::ExitmOutOfPlace ||
         s == Site::CodeOverlap || s == Site::InstructionOutOfCode || s == Site::ByteInData ||
         s == Site::EepromFull || s == Site::RamFull;
}

// The name of the run's file number `file` (0: the source), and its bytes.
const InFile* file_of(const SourceFile& source, const IncludeFiles& includes, int file, std::string* name) {
  if (file == 0) {
    *name = source.name();
    return &source.text;
  }
  const IncludeFiles::File* f = includes.numbered(file);
  if (!f) return nullptr;
  *name = f->name;
  return f->file.get();
}

// Line `number` (from 1) of file `file` (f), without its end: a line feed,
// CR LF or a lone CR, as the reader counts lines. The starts of the lines of
// a file are found once, at its first note.
std::string line_of(ErrorRecovery& recovery, int file, const InFile* f, int number) {
  if (!f || !f->data() || number < 1 || file < 0) return {};
  const char* begin = reinterpret_cast<const char*>(f->data());
  const char* end = begin + f->size();
  std::vector<uint32_t>& lines = recovery.line_starts(file);
  if (lines.empty()) {
    lines.push_back(0);
    for (const char* p = begin; p < end; ++p) {
      if (*p == '\r' && p + 1 < end && p[1] == '\n') ++p;
      if (*p == '\n' || *p == '\r') lines.push_back(static_cast<uint32_t>(p + 1 - begin));
    }
  }
  if (static_cast<size_t>(number) > lines.size()) return {};
  const char* p = begin + lines[static_cast<size_t>(number) - 1];
  const char* q = p;
  while (q < end && *q != '\n' && *q != '\r') ++q;
  return std::string(p, q);
}

// The note at the definition of symbol entry `i`.
ReportNote note_at_definition(Assembler& a, int i, std::string text) {
  ReportNote n;
  std::string file;
  const InFile* f = file_of(a.source, a.includes, a.symbols.defined_in(i), &file);
  n.place = {file, a.symbols.defined_at(i), a.symbols.defined_at_column(i)};
  n.text = std::move(text);
  n.line = line_of(a.recovery, a.symbols.defined_in(i), f, n.place.line);
  n.length = name_at(n.line, n.place.column).length;
  return n;
}

// The words of the language, for a word the user may have meant.
const std::vector<std::string>& all_words() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w;
    int count = 0;
    const MnemonicFamily* f = mnemonic_families(&count);
    for (int k = 0; k < count; ++k)
      for (int r = 0; r < f[k].count; ++r) w.emplace_back(f[k].rows[r].word);
    for (const char* run : kWordsOfTheRun) w.emplace_back(run);
    return w;
  }();
  return words;
}

// The word nearest to `typed`: its stem matched among the words with the
// same size suffix, or the whole word where no word has that suffix.
std::string nearest_word(std::string_view typed) {
  const size_t dot = typed.find('.');
  const std::string_view stem = typed.substr(0, dot), suffix = dot == std::string_view::npos ? "" : typed.substr(dot);
  std::vector<std::string_view> stems, whole;
  for (const std::string& w : all_words()) {
    const std::string_view word = w;
    whole.push_back(word);
    const size_t d = word.find('.');
    if ((d == std::string_view::npos ? std::string_view() : word.substr(d)) == suffix) stems.push_back(word.substr(0, d));
  }
  if (stems.empty()) return nearest_name(typed, whole);
  const std::string s = nearest_name(stem, stems);
  return s.empty() ? s : s + std::string(suffix);
}

// The notes of an undefined name: the name visible here that the user may
// have meant, or the scope of a local label of that name elsewhere.
void notes_of_undefined(Assembler& a, const std::string& missing, const Place& at, std::vector<ReportNote>& notes) {
  const SymbolTable& t = a.symbols;
  std::vector<std::string_view> visible;
  int local_elsewhere = -1;
  for (int i = 2; i <= t.last(); ++i) {
    if (t.kind(i) == SymbolKind::Separator) continue;
    const std::string_view name = t.name(i);
    if (name.empty()) continue;
    if (t.find(name) == i)
      visible.push_back(name);
    else if (t.kind(i) == SymbolKind::Local && name == missing && local_elsewhere < 0)
      local_elsewhere = i;
  }
  if (local_elsewhere >= 0) {
    int owner = local_elsewhere;
    while (--owner >= 2) {
      const char first = t.name(owner)[0];
      if (t.kind(owner) != SymbolKind::Separator && first != '_' && first != '.' && first != '@') break;
    }
    notes.push_back(note_at_definition(a, local_elsewhere,
                                       owner >= 2 ? "'" + missing + "' is known only between '" +
                                                        std::string(t.name(owner)) + "' and the next plain label"
                                                  : "'" + missing + "' is known only before the first plain label"));
    return;
  }
  const std::string near = nearest_name(missing, visible);
  if (!near.empty()) notes.push_back({at, "did you mean '" + near + "'?", {}, 0});
}

void report_error(Assembler& a, const Diagnostic& d, int line, const ErrorAt& at) {
  Report r;
  r.severity = Severity::Error;
  r.diagnostic = d;
  r.place = {current_file(a), line, at.column};
  r.line = at.line;
  r.length = at.length;
  r.notes = at.notes;
  for (ReportNote& n : r.notes)
    if (n.line.empty() && n.place.file == r.place.file && n.place.line == line) {
      n.line = at.line;
      n.length = at.length;
    }
  r.with_line = !about_the_files(d.site);
  r.included_from = includers(a.reader);
  add_expansion_notes(a.reader, a.source, r.notes);
  a.reports.report(r);
}

}  // namespace

namespace {

// Operand `index` (from 1) of the statement whose word begins at
// `word_column`: from where the reader found it to begin, or found again in
// the line where the reader no longer knows (a line taken from its record).
// Three lines keep the operands reports have always given them, found again
// in the line: a line without a word has none; where a comma follows the
// word at once, they are counted from that comma on; and a '=' after the
// word and its blanks is passed over, as an assignment's.
TokenSpan operand_span(const Reader& reader, std::string_view line, int word_column, int index) {
  const int column = reader.operand_column(index), first = reader.operand_column(1);
  if ((column < 1 && first < 1) || word_column < 1) return operand_at(line, word_column, index);
  const TokenSpan word = name_at(line, word_column);
  size_t after = static_cast<size_t>(word.column - 1 + word.length);
  if (after < line.size() && line[after] == ',') return operand_at(line, word_column, index);
  while (after < line.size() && (line[after] == ' ' || line[after] == '\t')) ++after;
  if (after < line.size() && line[after] == '=') return operand_at(line, word_column, index);
  return column > 0 ? operand_from(line, column) : operand_after(line, first, index);
}

// Whether `span` of `line` holds `token`, in any case, and holds it whole: a
// name or a number with no name character glued to it.
bool holds_whole(std::string_view line, TokenSpan span, std::string_view token) {
  if (span.column < 1 || token.empty() || static_cast<size_t>(span.length) != token.size() ||
      static_cast<size_t>(span.column - 1) + token.size() > line.size())
    return false;
  const size_t from = static_cast<size_t>(span.column - 1);
  for (size_t k = 0; k < token.size(); ++k)
    if (fold(static_cast<unsigned char>(line[from + k])) != fold(static_cast<unsigned char>(token[k]))) return false;
  const auto name_char = [](char c) { return is_name_char(fold(static_cast<unsigned char>(c))); };
  const bool glued_before = name_char(token.front()) && from > 0 && name_char(line[from - 1]);
  const bool glued_after = name_char(token.back()) && from + token.size() < line.size() &&
                           name_char(line[from + token.size()]);
  return !glued_before && !glued_after;
}

}  // namespace

ErrorAt locate_error(Assembler& a, const Diagnostic& d, int word_column) {
  ErrorAt at;
  at.line = std::string(a.reader.raw_line());
  const Site site = static_cast<Site>(d.site);
  const int begun = a.reader.operands_begun();
  TokenSpan span;
  if (about_the_word(site) || (begun == 0 && site != Site::TooManyOperands)) {
    span = name_at(at.line, word_column);
  } else {
    const int index = site == Site::TooManyOperands ? begun + 1 : d.operand ? d.operand : begun;
    // The operand as the reader found it, and as a search of the line finds
    // it: where the two part (quotes the search reads otherwise), reports
    // keep the searched one and find the token in it as they always have.
    const TokenSpan read = operand_span(a.reader, at.line, word_column, index);
    const TokenSpan searched = operand_at(at.line, word_column, index);
    const bool agree = read.column == searched.column;
    const TokenSpan operand = agree ? read : searched;
    span = operand;
    const std::string& token = !d.token.empty() ? d.token : d.name;
    // The token where the operand's reader found it, in the operand read
    // last: its place in the operand's text mapped back to the line.
    TokenSpan placed;
    if (agree && d.token_at >= 0 && d.operand == 0) placed = token_of_operand(at.line, operand, d.token_at, d.token_length);
    // Where the token found is the whole operand, reports have always given
    // the first whole token of its text in any operand from the first on.
    const auto or_from_the_first = [&](TokenSpan found) {
      if (found.column != operand.column || found.length != operand.length || d.operand != 0) return found;
      const TokenSpan first = operand_span(a.reader, at.line, word_column, 1);
      const TokenSpan all{first.column, static_cast<int>(at.line.size()) - first.column + 1};
      const TokenSpan anywhere = token_in(at.line, all, token);
      return anywhere.column != all.column || anywhere.length != all.length ? anywhere : found;
    };
    if (site == Site::BlankInName) {
      span = after_blank(at.line, span);
    } else if (holds_whole(at.line, placed, token)) {
      span = or_from_the_first(first_of_its_text(at.line, operand, placed));
    } else if (!token.empty()) {
      // A token without a place (one an alias put into the text, a register
      // of the instruction's fields), or glued to a name: the first whole
      // token of its text in the operand, or in any operand from the first
      // on; the operand itself where there is none.
      span = or_from_the_first(token_in(at.line, span, token));
    }
  }
  if (d.column > 0) span = {d.column, 1};
  if (site == Site::LineTooLong) span = {LINE_LIMIT, static_cast<int>(at.line.size()) - LINE_LIMIT + 1};
  if (at.line.empty()) span = {word_column, 0};
  at.column = span.column;
  at.length = span.length;
  const Place here{current_file(a), a.reader.line_number(), at.column};
  // The searches for a name meant go through every word or name: the first
  // thousand errors of a run get them.
  constexpr int kErrorsWithSearches = 1000;
  const bool search = a.recovery.count() < kErrorsWithSearches;
  if (site == Site::DefinedTwice && !d.name.empty()) {
    const int first = a.symbols.find(d.name);
    if (first >= 0 && a.symbols.defined_at(first) > 0) at.notes.push_back(note_at_definition(a, first, "first defined here"));
  } else if (site == Site::CodeOverlap && overlapped_place(a) >= 0) {
    const SectionState::CodePlace& p = a.sections.code_places[static_cast<size_t>(overlapped_place(a))];
    ReportNote n;
    std::string file;
    const InFile* f = file_of(a.source, a.includes, p.file, &file);
    n.place = {file, p.line, p.column};
    n.text = "the byte was placed here first";
    n.line = line_of(a.recovery, p.file, f, p.line);
    n.length = word_of(n.line).length;
    at.notes.push_back(std::move(n));
  } else if (search && ((site >= Site::UnknownWordA && site <= Site::UnknownWordZ) || site == Site::WordWithoutLetter)) {
    const std::string_view word =
        at.line.empty() || span.column < 1 ? std::string_view()
                                           : std::string_view(at.line).substr(static_cast<size_t>(span.column - 1),
                                                                              static_cast<size_t>(span.length));
    std::string folded;
    for (const char c : word) folded += static_cast<char>(fold(static_cast<unsigned char>(c)));
    const std::string near = nearest_word(folded);
    if (!near.empty()) at.notes.push_back({here, "did you mean '" + near + "'?", {}, 0});
  } else if (search &&
             (site == Site::SymbolUndefined || site == Site::IfValueUnknown || site == Site::BlkByteCountUnknown ||
              site == Site::BlkWordCountUnknown || site == Site::BlkLongCountUnknown) &&
             !d.name.empty()) {
    notes_of_undefined(a, d.name, here, at.notes);
  }
  return at;
}

ErrorAt locate_word(Assembler& a, int line) {
  ErrorAt at;
  std::string file;
  const int number = a.reader.depth() == 0 ? 0 : a.reader.current_frame().number;
  at.line = line_of(a.recovery, number, file_of(a.source, a.includes, number, &file), line);
  const TokenSpan word = word_of(at.line);
  at.column = word.column;
  at.length = word.length;
  return at;
}

bool ends_the_run(const Diagnostic& d) {
  const Site s = static_cast<Site>(d.site);
  return stops_for_the_files(s) || s == Site::NamePoolFull || s == Site::SymbolTableFull ||
         s == Site::LabelBlockTableFull || s == Site::TooManyIfs || s == Site::ImageTooLarge ||
         s == Site::IncludeNotFound || s == Site::IncludeTooDeep || s == Site::IncludeRecursive ||
         s == Site::ExpansionTooDeep || s == Site::ExpansionTooLarge;
}

void note_error(Assembler& a, const Diagnostic& d, int line, bool may_stop, const ErrorAt& at) {
  ErrorRecovery& e = a.recovery;
  report_error(a, d, line, at);
  const int count = e.count_error(d, line);
  if (may_stop && count >= a.options.max_errors) {
    Report r;
    r.severity = Severity::Note;
    r.text = "stopped after " + std::to_string(count) + " errors (--max-errors)";
    a.reports.report(r);
    e.reported_the_end();
    throw e.first();
  }
}

void note_warning(Assembler& a, const std::string& text, int line) {
  Report r;
  r.severity = Severity::Warning;
  r.text = text;
  ErrorAt at = locate_word(a, line);
  r.place = {current_file(a), line, at.column};
  r.line = std::move(at.line);
  r.length = at.length;
  r.included_from = includers(a.reader);
  add_expansion_notes(a.reader, a.source, r.notes);
  a.reports.report(r);
}

}  // namespace vornu
