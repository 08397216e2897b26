// Diagnostics as values: what a run reports, where, and about what, handed
// to a sink; the lines a user reads are printed from them by one of two
// printers, the GNU tools' line on the error stream and the dialogue's line
// on the console.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "base/diagnostic.h"
#include "base/writer.h"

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

// A note after an error, at a place of its own: the first definition of a
// name defined twice, a word or name the user may have meant. `line` is the
// source line there as it stands (empty: not shown), `length` the bytes of
// the token at the column.
struct ReportNote {
  Place place;
  std::string text;
  std::string line;
  int length = 0;
};

struct Report {
  Severity severity = Severity::Error;
  Diagnostic diagnostic{0, 0};  // the site and the message (errors and the end)
  std::string text;             // a warning's or a note's own text
  Place place;
  bool with_line = true;             // false for a stop about a file as a whole
  std::vector<Place> included_from;  // the include statements that led there, the nearest first
  std::string line;                  // the source line at the place as it stands, tabs and all; empty: not shown
  int length = 0;                    // the bytes of the token at the place's column
  std::vector<ReportNote> notes;
};

// The one candidate nearest to `typed` in optimal string alignment distance
// (an adjacent transposition is one edit), within two edits; empty where
// none is, or where two or more are as near.
std::string nearest_name(std::string_view typed, const std::vector<std::string_view>& candidates);

// How the GNU printer prints: the source line with a caret under the token
// after each error and note (as gcc's -fdiagnostics-show-caret), in gcc's
// colours, or as SARIF; the end line in English rather than the dialogue's
// German.
enum class ReportFormat : uint8_t { Gnu, Sarif };
struct ReportStyle {
  bool caret = true;
  bool colour = false;
  ReportFormat format = ReportFormat::Gnu;
  bool english_end = false;
};

// "In file included from PATH:LINE:" for each includer, then
// "PATH:LINE: error: MESSAGE [SITE]" (or "warning: TEXT"), or "vornu: TEXT"
// for a note; nothing for the end.
void print_gnu(Console& out, const Report& r, const ReportStyle& style = {});
// The end as the dialogue shows it: two line feeds, "SITE : MESSAGE in Zeile
// LINE" and a line feed; nothing for the rest.
// With `english`, "SITE : MESSAGE in line LINE", the message in English.
void print_dialogue(Console& out, const Report& r, bool english = false);
// The reports as one SARIF 2.1.0 log: each error, warning and note a result
// with its rule (the site), its message and its region, columns counted in
// code points.
std::string sarif_log(const std::vector<Report>& reports, const std::string& version);

// Where a run's reports go: each is printed as it comes, to the error stream
// in the GNU form and to the console in the dialogue's, and kept where the
// caller asks for them.
class Reports {
 public:
  Reports(Console& errors, Console& console) : errors_(errors), console_(console) {}
  void report(const Report& r) {
    settle_writes();
    if (style_.format == ReportFormat::Sarif) {
      if (r.severity != Severity::End) sarif_.push_back(r);
    } else {
      print_gnu(errors_, r, style_);
    }
    print_dialogue(console_, r, style_.english_end);
    if (keep_) kept_.push_back(r);
  }
  // The end of the run: the SARIF log, where it is asked for.
  void finish(const std::string& version) {
    if (style_.format == ReportFormat::Sarif) errors_.print(sarif_log(sarif_, version).c_str());
    sarif_.clear();
  }
  void set_style(const ReportStyle& style) { style_ = style; }
  const ReportStyle& style() const { return style_; }
  void keep(bool on) { keep_ = on; }
  const std::vector<Report>& kept() const { return kept_; }

 private:
  Console& errors_;
  Console& console_;
  bool keep_ = false;
  std::vector<Report> kept_;
  ReportStyle style_;
  std::vector<Report> sarif_;
};

}  // namespace vornu
