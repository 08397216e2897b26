// What the language server knows of one program after a run in memory:
// its files and their lines, every name in them with the definition it
// stands for, and the answers to an editor's questions about a place in
// them. Columns are bytes from 0 here; the server converts them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "driver/memory_run.h"

namespace vornu::lsp {

// A file's text and where its lines start.
struct TextFile {
  std::string path;
  std::string text;
  std::vector<size_t> starts;
  void set(std::string t);
  int lines() const { return static_cast<int>(starts.size()); }
  // Line `n` (from 0) without its line end; empty past the end.
  std::string_view line(int n) const;
};

// A name of the text and what it stands for.
enum class TargetKind : uint8_t { Symbol, Macro, Alias, File };
struct Occurrence {
  int file = 0;    // in Program::files
  int line = 0;    // from 0
  int column = 0;  // from 0, in bytes
  int length = 0;
  TargetKind kind = TargetKind::Symbol;
  int target = 0;  // in all_symbols, macros, aliases or include_targets
  bool definition = false;
};

// A range in a file, for the answers.
struct Span {
  std::string path;
  int line = 0, column = 0, length = 0;
};

// An outline entry: a label with the local labels after it, a constant, a
// macro, a switch of section (`section eeprom`).
enum class OutlineKind : uint8_t { Label, Constant, Variable, Macro, Alias, Section };
struct OutlineEntry {
  std::string name;
  OutlineKind kind;
  std::string detail;
  Span span;
  std::vector<OutlineEntry> children;
};

enum class CompletionKind : uint8_t { Word, Directive, Register, Label, Constant, Variable, Macro, Alias };
struct Completion {
  std::string label;
  CompletionKind kind;
  std::string detail;
};

class Program {
 public:
  // The texts of the files come from `text_of` (the editor's buffers, else the disk).
  void build(MemoryAnalysis run, const RunOptions& options,
             const std::function<std::string(const std::string& path)>& text_of);
  const MemoryAnalysis& run() const { return run_; }
  const TextFile* file(const std::string& path) const;
  bool holds(const std::string& path) const { return index_.count(path) != 0; }
  const std::vector<TextFile>& files() const { return files_; }

  // The name at a place, or nullptr.
  const Occurrence* at(const std::string& path, int line, int column) const;
  // Where the name at a place is defined.
  std::vector<Span> definition(const std::string& path, int line, int column) const;
  // Every place of the name at a place, the definition with them where asked.
  std::vector<Span> references(const std::string& path, int line, int column, bool with_definition) const;
  // Markdown of what stands at a place; empty where nothing is known.
  std::string hover(const std::string& path, int line, int column, Span* range) const;
  std::vector<Completion> completions(const std::string& path, int line) const;
  std::vector<OutlineEntry> outline(const std::string& path) const;
  // The places a rename of the label or constant at a place changes, or a
  // reason why it cannot be renamed to `name` (empty `name`: only the check
  // of the place).
  std::vector<Span> rename(const std::string& path, int line, int column, const std::string& name,
                           std::string* refused, Span* current = nullptr) const;

 private:
  // The index of the names and the instructions, made at the first
  // question after a run: the diagnostics of an edit need none of it.
  void index() const;
  void make_index() const;
  void add_uses() const;
  void add_definitions() const;
  void add_macros_and_aliases() const;
  void add_includes() const;
  std::string symbol_hover(const Occurrence& o) const;
  std::string line_hover(const std::string& path, int line, const std::string& word) const;
  bool is_label_definition(int symbol) const;
  Span span_of(const Occurrence& o) const { return {files_[o.file].path, o.line, o.column, o.length}; }
  std::vector<const Occurrence*> occurrences_of(TargetKind kind, int target) const;
  void add(Occurrence o) const;

  MemoryAnalysis run_;
  RunOptions options_;
  std::vector<TextFile> files_;
  std::map<std::string, int> index_;
  mutable bool indexed_ = false;
  mutable std::vector<std::string> include_targets_;
  // By file, line and column, once built.
  mutable std::vector<Occurrence> occurrences_;
  // Each instruction by the place of its line, and of its outermost call.
  // (file, line) and the index of an instruction or call there, sorted.
  using LineIndex = std::vector<std::pair<std::pair<int, int>, int>>;
  static std::vector<int> at_line(const LineIndex& index, int file, int line);
  mutable LineIndex instructions_by_line_;
  mutable LineIndex instructions_by_call_;
  mutable LineIndex calls_by_line_;
};

// The tokens of a line that may be names (with a macro body's `\@` and
// `\NAME` in them), up to its comment: start and length.
std::vector<std::pair<int, int>> name_tokens(std::string_view line);
// Whether the token as written stands for the name (folded), `\@` standing
// for an expansion's unique text.
bool token_names(std::string_view token, std::string_view name);

}  // namespace vornu::lsp
