// Diagnostics as values: what a run reports, where, and about what, handed
// to a sink; the lines a user reads are printed from them by one of two
// printers, the GNU tools' line on the error stream and the dialogue's line
// on the console.
#pragma once

#include <string>
#include <vector>

#include "base/console.h"
#include "base/diagnostic.h"

namespace vornu {

// A place in the source: the file as the run names it, the line and the
// column (both from 1; the column counts bytes, 0 where it is not known).
struct Place {
  std::string file;
  int line = 0;
  int column = 0;
};

enum class Severity : uint8_t {
  Error,    // an error of the run that goes on after errors
  Warning,  // the run goes on, and may end normally
  Note,     // about the run itself ("stopped after 20 errors")
  End,      // how the run ended: the normal end, or its first stop
};

// A note after a report: "PATH:LINE:COLUMN: note: TEXT".
struct Note {
  std::string text;
  Place place;
};

struct Report {
  Severity severity = Severity::Error;
  Diagnostic diagnostic{0, 0};  // the site and the message (errors and the end)
  std::string text;             // a warning's or a note's own text
  Place place;
  bool with_line = true;             // false for a stop about a file as a whole
  std::vector<Place> included_from;  // the include statements that led there, the nearest first
  std::vector<Note> notes;           // after the report's line, in order
};

// "In file included from PATH:LINE:" for each includer, then
// "PATH:LINE: error: MESSAGE [SITE]" (or "warning: TEXT") and the line of
// each of its notes, or "vornu: TEXT" for a note of the run; nothing for the end.
void print_gnu(Console& out, const Report& r);
// The end as the dialogue shows it: two line feeds, "SITE : MESSAGE in Zeile
// LINE" and a line feed; nothing for the rest.
void print_dialogue(Console& out, const Report& r);

// Where a run's reports go: each is printed as it comes, to the error stream
// in the GNU form and to the console in the dialogue's, and kept where the
// caller asks for them.
class Reports {
 public:
  Reports(Console& errors, Console& console) : errors_(errors), console_(console) {}
  void report(const Report& r) {
    print_gnu(errors_, r);
    print_dialogue(console_, r);
    if (keep_) kept_.push_back(r);
  }
  void keep(bool on) { keep_ = on; }
  const std::vector<Report>& kept() const { return kept_; }

 private:
  Console& errors_;
  Console& console_;
  bool keep_ = false;
  std::vector<Report> kept_;
};

}  // namespace vornu
