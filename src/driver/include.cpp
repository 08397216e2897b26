// Programs in several files: `include "FILE"` reads FILE in place, found
// beside the file that includes it, then in each -I folder, then in the
// installation's include folder.
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "driver/driver.h"

namespace vornu {

namespace {

constexpr int kIncludeDepthLimit = 16;  // the main source is the first level

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

// The file `name` stands for, or "" with the folders searched in `searched`.
std::string find_include(FileSystem& fs, const IncludeSearch& search, const std::string& including,
                         const std::string& name, std::string& searched) {
  if (!name.empty() && name[0] == '/') {
    searched = "(an absolute path)";
    return fs.source_at(name) ? name : "";
  }
  std::vector<std::string> folders = {folder_of(including)};
  for (const std::string& d : search.dirs) folders.push_back(d.empty() || d.back() == '/' ? d : d + "/");
  if (!search.installed().empty()) folders.push_back(search.installed() + "/");
  for (const std::string& f : folders) {
    const std::string candidate = f + name;
    if (fs.source_at(candidate)) return candidate;
    searched += (searched.empty() ? "" : ", ") + (f.empty() ? std::string("./") : f);
  }
  return "";
}


// The reader gives a tab as a blank, and a file's name may hold one: the
// name as it stands in the line, where the line shows it, the first text
// in double quotes there (no label or word holds a quote).
std::string name_as_written(std::string_view line, const std::string& read) {
  const size_t open = line.find('"');
  if (open == std::string_view::npos || line.size() < open + read.size() + 2 || line[open + 1 + read.size()] != '"')
    return read;
  const std::string_view written = line.substr(open + 1, read.size());
  for (size_t i = 0; i < read.size(); ++i)
    if (written[i] != read[i] && !(written[i] == '\t' && read[i] == ' ')) return read;
  return std::string(written);
}

// Whether `name`, as found, is a file of the installation's include folder.
bool in_installed_folder(const IncludeSearch& search, const std::string& name) {
  const std::string& installed = search.installed();
  return !installed.empty() && name.compare(0, installed.size() + 1, installed + "/") == 0;
}

}  // namespace

void begin_includes(FileSystem& fs, const SourceFile& main, Reader& reader, IncludeFiles& includes, bool second) {
  FileIdentity id;
  if (!main.text.identity(&id)) fs.identify(main.name(), &id);
  FileFrame& source = reader.current_frame();
  source = FileFrame{};
  source.name = main.name();
  source.identity = id;
  includes.begin_pass(second, main.text.size());
}

std::string current_file(const Reader& reader, const SourceFile& source) {
  return reader.depth() == 0 || reader.current_frame().name.empty() ? source.name() : reader.current_frame().name;
}

void include_directive(Assembler& a) {
  Reader& r = a.reader;
  std::string& text = r.operand_buffer();
  r.read_operand(text);
  if (text.size() < 3 || text.front() != '"' || text.back() != '"')
    stop(Site::IncludeNameMissing, "'include' needs a file name in double quotes");
  const std::string name = name_as_written(a.reader.raw_line(), text.substr(1, text.size() - 2));
  int files = 0;
  for (int i = 0; i < a.reader.depth(); ++i) files += a.reader.frame(i).origin == FileFrame::Origin::File;
  if (files >= kIncludeDepthLimit) stop(Site::IncludeTooDeep, "'" + name + "': includes nested more than 16 deep");
  if (a.reader.depth() >= kFrameLimit)
    stop(Site::ExpansionTooDeep, "files and expansions nested more than " + std::to_string(kFrameLimit) + " deep");
  IncludeFiles& in = a.includes;
  // The file the first pass found.
  if (a.second_pass() && in.pend_recorded()) return;
  std::string searched;
  const std::string path = find_include(a.fs, a.options.search, a.reader.current_frame().name, name, searched);
  if (path.empty()) stop(Site::IncludeNotFound, "cannot find '" + name + "' in " + searched);
  FileIdentity id;
  errno = 0;
  if (!a.fs.identify(path, &id))
    stop(Site::IncludeNotFound, "cannot open '" + path + "'" + (errno ? std::string(": ") + std::strerror(errno) : ""));
  for (int i = 0; i < a.reader.depth(); ++i)
    if (a.reader.frame(i).identity.same_file(id)) stop(Site::IncludeRecursive, "'" + path + "' includes itself");
  // All the text a run enters counts, a file included again as often as it
  // is: so no name, link or repetition takes the run past the bound.
  const unsigned long long room = in.room();
  const auto past_the_bound = [&path] { stop(Site::SourceTooLarge, "'" + path + "' takes the source text past 64 MiB"); };
  const size_t known = in.find(id);
  if (known < in.files().size()) {
    // Read before: the same text again.
    if (in.files()[known].file->size() > room) past_the_bound();
    in.pend(known, path);
    return;
  }
  if (id.size > room) past_the_bound();
  auto file = std::make_unique<InFile>();
  if (!read_whole_file(a.fs, path, *file, Site::IncludeNotFound, static_cast<size_t>(room))) past_the_bound();
  FileIdentity read;
  if (file->identity(&read) && !read.same_file(id))
    stop(Site::SourceChanged, "'" + path + "' changed while it was read");
  // Kept once its include statement has ended, for the second pass.
  in.pend(in.files().size(), path, {path, id, std::move(file)});
}


void enter_pending_include(Assembler& a) {
  IncludeFiles& in = a.includes;
  if (!in.pending()) return;
  const IncludeFiles::File* file = nullptr;
  const IncludeFiles::Use& use = in.take_pending(!a.second_pass(), &file);
  const IncludeFiles::File& f = *file;
  const std::string& name = use.name;
  // The definition files of the installation keep their lines and names out
  // of the listing (but for the lines that mark where they begin and end)
  // and out of the ELF file, and so do the files they include.
  const bool installed = in_installed_folder(a.options.search, name);
  FileFrame facts;
  facts.name = name;
  facts.identity = f.identity;
  facts.included_at = a.reader.line_number() - 1;
  facts.number = static_cast<int>(use.file) + 1;
  facts.outer_conditions = a.assembly.conditions.begin_file();
  facts.in_expansion = a.reader.current_frame().in_expansion;
  facts.hidden = a.reader.current_frame().hidden;
  facts.debug.line = a.reader.current_frame().debug.line;
  facts.unlisted = !a.options.search.list_installed && (installed || a.reader.current_frame().unlisted);
  if (a.second_pass()) {
    // A line of the listing that marks where an included file begins or
    // ends (the last line of an included file may have no line feed of its own).
    a.outputs.emit.own_line(";---- " + name);
    if (facts.unlisted) a.outputs.emit.hide();
  }
  if (a.outputs.debug.collecting() && a.second_pass()) {
    facts.debug.file = a.outputs.debug.file(name);
    facts.debug.left_out = installed || a.reader.current_frame().debug.left_out;
  }
  a.reader.enter_file(*f.file, std::move(facts));
}

bool leave_include(Assembler& a) {
  if (a.reader.depth() <= 1) return false;
  if (a.reader.current_frame().origin != FileFrame::Origin::File) {
    leave_expansion(a, false);
    return true;
  }
  // An if must find its endif in its own file.
  if (a.assembly.conditions.open_in_file()) report_open_if(a);
  a.assembly.conditions.end_file(a.reader.current_frame().outer_conditions);
  if (a.second_pass()) {
    if (a.reader.current_frame().unlisted) {
      a.outputs.emit.end_line();
      a.outputs.emit.unhide();
    }
    a.outputs.emit.own_line(";---- end of " + a.reader.current_frame().name);
  }
  a.reader.leave_file();
  return true;
}

void note_unlisted_symbol(const Reader& reader, const SymbolTable& symbols, IncludeFiles& includes,
                          const std::string& name) {
  if (!symbols.second_pass() || reader.depth() == 0 || !reader.current_frame().unlisted) return;
  const int entry = symbols.find(name);
  if (entry >= 0) includes.leave_out_of_listing(entry);
}

const std::string* changed_include(FileSystem& fs, const IncludeFiles& includes) {
  // Under every name it was included by: any of them may have been saved over.
  std::set<std::pair<size_t, std::string>> looked_at;
  for (const IncludeFiles::Use& u : includes.uses()) {
    if (!looked_at.insert({u.file, u.name}).second) continue;
    if (fs.source_state(u.name, *includes.files()[u.file].file) != InFile::State::same) return &u.name;
  }
  return nullptr;
}

}  // namespace vornu
