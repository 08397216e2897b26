// The errors of a run that goes on after them, as reports: the GNU printer
// makes each "PATH:LINE: error: MESSAGE [SITE]" on the error stream.
#include <string>
#include <vector>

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

// The include statements that led to the current file, the nearest first,
// and the calls of the macros being expanded, as notes.
void frames_before(const Assembler& a, Report& r) {
  const Reader& reader = a.reader;
  for (int i = reader.depth(); i-- > 1;) {
    const FileFrame& f = reader.frame(i);
    if (f.origin == FileFrame::Origin::File) {
      r.included_from.push_back({reader.frame(i - 1).name, f.included_at, 0});
    } else if (f.origin == FileFrame::Origin::Macro) {
      r.notes.push_back({"in expansion of macro '" + f.macro + "'",
                         {reader.frame(i - 1).name.empty() ? source_name(a) : reader.frame(i - 1).name, f.call_line,
                          f.call_column}});
    }
  }
}

void report_error(Assembler& a, const Diagnostic& d, int line, int column, const std::vector<Note>& notes) {
  Report r;
  r.severity = Severity::Error;
  r.diagnostic = d;
  r.place = {current_file(a), line, column};
  r.with_line = !about_the_files(d.site);
  r.notes = notes;
  frames_before(a, r);
  a.reports.report(r);
}

}  // namespace

bool ends_the_run(const Diagnostic& d) {
  const Site s = static_cast<Site>(d.site);
  return stops_for_the_files(s) || s == Site::NamePoolFull || s == Site::SymbolTableFull ||
         s == Site::LabelBlockTableFull || s == Site::TooManyIfs || s == Site::ImageTooLarge ||
         s == Site::IncludeNotFound || s == Site::IncludeTooDeep || s == Site::IncludeRecursive ||
         s == Site::ExpansionTooDeep || s == Site::ExpansionTooLarge;
}

void note_error(Assembler& a, const Diagnostic& d, int line, bool may_stop, int column, const std::vector<Note>& notes) {
  Assembler::Errors& e = a.error_state;
  report_error(a, d, line, column, notes);
  if (e.count++ == 0) {
    e.first = d;
    e.first_line = line;
  }
  if (may_stop && e.count >= a.options.max_errors) {
    Report r;
    r.severity = Severity::Note;
    r.text = "stopped after " + std::to_string(e.count) + " errors (--max-errors)";
    a.reports.report(r);
    e.rethrown = true;
    throw e.first;
  }
}

void note_warning(Assembler& a, const std::string& text, int line) {
  Report r;
  r.severity = Severity::Warning;
  r.text = text;
  r.place = {current_file(a), line, 0};
  frames_before(a, r);
  a.reports.report(r);
}

}  // namespace vornu
