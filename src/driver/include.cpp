// Programs in several files: `include "FILE"` reads FILE in place, found
// beside the file that includes it, then in each -I folder, then in the
// installation's include folder.
#include <string>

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
std::string find_include(Assembler& a, const std::string& name, std::string& searched) {
  if (!name.empty() && name[0] == '/') {
    searched = "(an absolute path)";
    return a.fs.source_at(name) ? name : "";
  }
  std::vector<std::string> folders = {folder_of(a.includes.open.back().name)};
  for (const std::string& d : a.options.include_dirs) folders.push_back(d.empty() || d.back() == '/' ? d : d + "/");
  if (!a.options.installed_include_dir.empty()) folders.push_back(a.options.installed_include_dir + "/");
  for (const std::string& f : folders) {
    const std::string candidate = f + name;
    if (a.fs.source_at(candidate)) return candidate;
    searched += (searched.empty() ? "" : ", ") + (f.empty() ? std::string("./") : f);
  }
  return "";
}

// A line of the listing that marks where an included file begins or ends.
void list_marker(Assembler& a, const std::string& text) {
  const std::string line = text + "\n";
  // The last line of an included file may have no line feed of its own.
  if (a.listing.column() != 0) a.listing.put_char('\n');
  a.listing.source_line(line.data(), line.size());
}

// Whether `name`, as found, is a file of the installation's include folder.
bool in_installed_folder(const Assembler& a, const std::string& name) {
  const std::string& installed = a.options.installed_include_dir;
  return !installed.empty() && name.compare(0, installed.size() + 1, installed + "/") == 0;
}

}  // namespace

void begin_includes(Assembler& a) {
  a.unlisted_symbols.clear();
  a.includes.open.clear();
  a.includes.open.push_back({source_name(a), a.fs.canonical(source_name(a)), 0});
  a.includes.next = 0;
  drop_pending_include(a);
}

std::string current_file(const Assembler& a) {
  return a.includes.open.empty() ? source_name(a) : a.includes.open.back().name;
}

void include_directive(Assembler& a) {
  Reader& r = a.reader;
  std::string& text = r.operand_buffer();
  r.read_operand(text);
  if (text.size() < 3 || text.front() != '"' || text.back() != '"')
    stop(Site::IncludeNameMissing, "'include' needs a file name in double quotes");
  const std::string name = text.substr(1, text.size() - 2);
  if (a.reader.depth() >= kIncludeDepthLimit)
    stop(Site::IncludeTooDeep, "'" + name + "': includes nested more than 16 deep");
  Assembler::Includes& in = a.includes;
  if (a.second_pass && in.next < in.uses.size()) {
    // The file the first pass found.
    in.pending_use = in.uses[in.next++];
    in.pending = true;
    return;
  }
  std::string searched;
  const std::string path = find_include(a, name, searched);
  if (path.empty()) stop(Site::IncludeNotFound, "cannot find '" + name + "' in " + searched);
  const std::string canonical = a.fs.canonical(path);
  for (const Assembler::Includes::Open& o : in.open)
    if (o.canonical == canonical) stop(Site::IncludeRecursive, "'" + path + "' includes itself");
  in.pending_use = {in.files.size(), path};
  in.pending = true;
  for (size_t i = 0; i < in.files.size(); ++i)
    if (in.files[i].canonical == canonical) {
      // Read before: the same text again.
      in.pending_use.file = i;
      return;
    }
  auto file = std::make_unique<InFile>();
  read_whole_file(a, path, *file, Site::IncludeNotFound);
  // Kept once its include statement has ended, for the second pass.
  in.first_read = {path, canonical, std::move(file)};
}

void drop_pending_include(Assembler& a) {
  a.includes.pending = false;
  a.includes.first_read.file.reset();
}

void enter_pending_include(Assembler& a) {
  Assembler::Includes& in = a.includes;
  if (!in.pending) return;
  in.pending = false;
  if (in.first_read.file) in.files.push_back(std::move(in.first_read));
  if (!a.second_pass) in.uses.push_back(in.pending_use);
  const Assembler::Includes::File& f = in.files[in.pending_use.file];
  const std::string& name = in.pending_use.name;
  // The definition files of the installation keep their lines and names out
  // of the listing (but for the lines that mark where they begin and end)
  // and out of the ELF file.
  const bool installed = in_installed_folder(a, name);
  const bool unlisted = !a.options.list_system_includes && (installed || in.open.back().unlisted);
  in.open.push_back({name, f.canonical, a.reader.line_number() - 1, a.conditions.begin_file(), unlisted});
  if (a.second_pass) {
    list_marker(a, ";---- " + name);
    if (unlisted) a.listing.hide();
  }
  if (a.assembly.debug && a.second_pass) a.debug.enter_file(name, installed);
  a.reader.enter_file(*f.file);
}

bool leave_include(Assembler& a) {
  if (a.reader.depth() <= 1) return false;
  // An if must find its endif in its own file.
  if (a.conditions.open_in_file()) report_open_if(a);
  a.conditions.end_file(a.includes.open.back().outer_conditions);
  if (a.second_pass) {
    if (a.includes.open.back().unlisted) {
      if (a.listing.column() != 0) a.listing.put_char('\n');
      a.listing.unhide();
    }
    list_marker(a, ";---- end of " + a.includes.open.back().name);
  }
  if (a.assembly.debug && a.second_pass) a.debug.leave_file();
  a.includes.open.pop_back();
  a.reader.leave_file();
  return true;
}

void note_unlisted_symbol(Assembler& a, const std::string& name) {
  if (!a.second_pass || a.includes.open.empty() || !a.includes.open.back().unlisted) return;
  const int entry = a.symbols.find(name);
  if (entry < 0) return;
  if (static_cast<size_t>(entry) >= a.unlisted_symbols.size())
    a.unlisted_symbols.resize(static_cast<size_t>(entry) + 1);
  a.unlisted_symbols[static_cast<size_t>(entry)] = true;
}

const Assembler::Includes::File* changed_include(Assembler& a) {
  for (const Assembler::Includes::File& f : a.includes.files)
    if (a.fs.source_state(f.name, *f.file) != InFile::State::same) return &f;
  return nullptr;
}

}  // namespace vornu
