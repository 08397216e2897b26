// The errors of a run that goes on after them, in the form of the GNU tools:
// "PATH:LINE: error: MESSAGE [SITE]" on the error stream, one line each.
#include <string>

#include "driver/driver.h"

namespace vornu {

std::string source_name(const Assembler& a) {
  return a.source_path.empty() ? with_ext(a.base_name, "mac") : a.source_path;
}

std::string output_name(const Assembler& a, const char* ext) {
  if (std::string(ext) == "hex" && !a.hex_path.empty()) return a.hex_path;
  return with_ext(a.output_base.empty() ? a.base_name : a.output_base, ext);
}

namespace {

// The stops about the files, which have no line of their own.
bool about_the_files(int site) { return stops_for_the_files(static_cast<Site>(site)); }

// "In file included from PATH:LINE:" for each file that includes the current
// one, the nearest first, as gcc writes them.
void print_includers(Assembler& a) {
  const auto& open = a.includes.open;
  for (size_t i = open.size(); i-- > 1;)
    a.errors.print(
        ("In file included from " + open[i - 1].name + ":" + std::to_string(open[i].included_at) + ":\n").c_str());
}

void print_line(Assembler& a, const Diagnostic& d, int line, const char* kind) {
  print_includers(a);
  std::string text = current_file(a);
  if (!about_the_files(d.site)) text += ":" + std::to_string(line);
  text += std::string(": ") + kind + ": " + english_text(d) + " [" + std::to_string(d.site) + "]\n";
  a.errors.print(text.c_str());
}

}  // namespace

bool ends_the_run(const Diagnostic& d) {
  const Site s = static_cast<Site>(d.site);
  return stops_for_the_files(s) || s == Site::NamePoolFull || s == Site::SymbolTableFull ||
         s == Site::LabelBlockTableFull || s == Site::TooManyIfs || s == Site::ImageTooLarge ||
         s == Site::IncludeNotFound || s == Site::IncludeTooDeep || s == Site::IncludeRecursive;
}

void note_error(Assembler& a, const Diagnostic& d, int line, bool may_stop) {
  Assembler::Errors& e = a.error_state;
  print_line(a, d, line, "error");
  if (e.count++ == 0) {
    e.first = d;
    e.first_line = line;
  }
  if (may_stop && e.count >= a.options.max_errors) {
    a.errors.print(("vornu: stopped after " + std::to_string(e.count) + " errors (--max-errors)\n").c_str());
    e.rethrown = true;
    throw e.first;
  }
}

void note_warning(Assembler& a, const std::string& text, int line) {
  print_includers(a);
  a.errors.print((current_file(a) + ":" + std::to_string(line) + ": warning: " + text + "\n").c_str());
}

}  // namespace vornu
