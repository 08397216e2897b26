#include "driver/memory_run.h"

#include <functional>

#include "driver/driver.h"

namespace vornu {

namespace {

// The run set up as the command line's, writing no file whatever the
// options say.
void set_up(Assembler& a, const std::string& source_name, RunOptions options) {
  options.dialogue = false;
  options.check = true;  // no file: the image is kept in memory instead
  options.elf = false;
  options.dependencies = false;
  a.options = std::move(options);
  a.symbols.set_limits(kCommandLineSymbolLimits);
  a.source.path = source_name;
  const size_t dot = source_name.rfind('.');
  a.source.base_name = dot == std::string::npos ? source_name : source_name.substr(0, dot);
  a.reports.keep(true);
}

std::string file_of_entry(const Assembler& a, int file) {
  const IncludeFiles::File* f = a.includes.numbered(file);
  return f ? f->name : a.source.path;
}

void gather_symbols(const Assembler& a, const std::function<void(int entry, AssembledSymbol)>& take) {
  const SymbolTable& t = a.symbols;
  for (int i = 2; i <= t.last(); ++i) {
    if (t.kind(i) == SymbolKind::Separator) continue;
    take(i, {t.name(i), t.value(i), t.kind(i), Place{file_of_entry(a, t.defined_in(i)), t.defined_at(i),
                                                     t.defined_at_column(i)}});
  }
}

int run(Assembler& a, MemoryAssembly& out) {
  std::string image;
  a.outputs.image.copy_into(&image);
  out.status = finish_run(a);
  out.reports = a.reports.kept();
  if (out.status == 0) out.image = std::move(image);
  return out.status;
}

// The disk, but for the names held in `buffers`: an editor's unsaved texts.
// A buffer without a file on the disk is a file of its own all the same.
class BufferedDisk : public DiskFiles {
 public:
  explicit BufferedDisk(const std::map<std::string, std::string>& buffers) : buffers_(buffers) {}
  ReadResult read_source(const std::string& name, InFile& f, size_t limit) override {
    const auto it = buffers_.find(name);
    if (it == buffers_.end()) return DiskFiles::read_source(name, f, limit);
    if (it->second.size() > limit) return ReadResult::too_large;
    f.open_memory(it->second);
    return ReadResult::read;
  }
  InFile::State source_state(const std::string& name, const InFile& f) override {
    return buffers_.count(name) ? InFile::State::same : DiskFiles::source_state(name, f);
  }
  bool identify(const std::string& name, FileIdentity* id) override {
    if (DiskFiles::identify(name, id)) return true;
    const auto it = buffers_.find(name);
    if (it == buffers_.end()) return false;
    // A device number no disk has, and the buffer's place among them.
    *id = {~0ull, static_cast<unsigned long long>(std::distance(buffers_.begin(), it)) + 1, it->second.size()};
    return true;
  }
  bool exists(const std::string& name) override { return buffers_.count(name) || DiskFiles::exists(name); }
  bool source_at(const std::string& name) override { return buffers_.count(name) || DiskFiles::source_at(name); }

 private:
  const std::map<std::string, std::string>& buffers_;
};

// The calls that led to the current line, the nearest first.
std::vector<Place> calls_of(const Reader& r) {
  std::vector<Place> calls;
  for (int i = r.depth() - 1; i > 0; --i) {
    const FileFrame& f = r.frame(i);
    if (f.origin == FileFrame::Origin::File) break;
    const FileFrame& below = r.frame(i - 1);
    calls.push_back({below.name, f.call.line, f.call.column});
  }
  return calls;
}

// What the second pass looks up and makes, with the line it stands in.
struct Watch : SymbolTable::UseWatcher, ItemSink {
  explicit Watch(Assembler& run, MemoryAnalysis& into) : a(run), out(into) {}
  Assembler& a;
  MemoryAnalysis& out;
  std::vector<int> entries;  // of each use, before the table's entries are numbered as symbols
  Place here() const { return {current_file(a), a.reader.line_number(), 0}; }
  void used(std::string_view name, int entry) override {
    if (!a.second_pass()) return;
    AssembledUse u;
    u.name = std::string(name);
    u.place = here();
    u.calls = calls_of(a.reader);
    out.uses.push_back(std::move(u));
    entries.push_back(entry);
  }
  void instruction(const InstructionItem& item, const ItemPlace&) override {
    out.instructions.push_back({item.form, item.fields, item.address, here(), calls_of(a.reader)});
  }
};

}  // namespace

MemoryAssembly assemble_in_memory(FileSystem& files, const std::string& source_name, RunOptions options) {
  Assembler a(files);
  set_up(a, source_name, std::move(options));
  MemoryAssembly out;
  run(a, out);
  gather_symbols(a, [&](int entry, AssembledSymbol s) {
    if (a.symbols.known(entry)) out.symbols.push_back(std::move(s));
  });
  return out;
}

MemoryAssembly assemble_in_memory(const std::string& source, const std::map<std::string, std::string>& included,
                                  const RunOptions& options) {
  MemoryFiles files;
  files.files = included;
  files.files["memory.mac"] = source;
  return assemble_in_memory(files, "memory.mac", options);
}

MemoryAnalysis analyse_in_memory(const std::string& source_name, const std::map<std::string, std::string>& buffers,
                                 RunOptions options) {
  BufferedDisk files(buffers);
  Assembler a(files);
  set_up(a, source_name, std::move(options));
  MemoryAnalysis out;
  Watch watch(a, out);
  a.symbols.watch_uses(&watch);
  a.outputs.emit.add_sink(&watch);
  std::vector<MacroState::Call> calls;
  a.macros.keep_calls(&calls);
  // Every statement of the second pass assembled again, none replayed from
  // the first: so that every use of a name is looked up.
  a.assembly.no_replay = true;
  run(a, out);
  a.symbols.watch_uses(nullptr);
  a.macros.keep_calls(nullptr);
  std::vector<int> symbol_of_entry(static_cast<size_t>(a.symbols.last() + 1), -1);
  gather_symbols(a, [&](int entry, AssembledSymbol s) {
    symbol_of_entry[static_cast<size_t>(entry)] = static_cast<int>(out.all_symbols.size());
    out.known.push_back(a.symbols.known(entry));
    if (a.symbols.known(entry)) out.symbols.push_back(s);
    out.all_symbols.push_back(std::move(s));
  });
  for (size_t i = 0; i < out.uses.size(); ++i) {
    const int e = watch.entries[i];
    out.uses[i].symbol = e >= 0 && static_cast<size_t>(e) < symbol_of_entry.size() ? symbol_of_entry[e] : -1;
  }
  for (const auto& m : a.macros.all()) {
    const MacroState::Macro& d = m.second;
    if (d.defined) out.macros.push_back({d.name, d.params, d.body, {d.file, d.line, d.column}});
  }
  for (MacroState::Call& c : calls) out.calls.push_back({std::move(c.name), std::move(c.place), std::move(c.text)});
  for (const auto& r : a.macros.all_aliases().names) {
    const auto p = a.macros.alias_places().find(r.first);
    out.aliases.push_back({r.first, r.second, p == a.macros.alias_places().end() ? Place{} : p->second});
  }
  out.files.push_back(a.source.path);
  for (const IncludeFiles::File& f : a.includes.files()) out.files.push_back(f.name);
  return out;
}

}  // namespace vornu
