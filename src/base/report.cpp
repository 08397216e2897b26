#include "base/report.h"

namespace vornu {

void print_gnu(Console& out, const Report& r) {
  if (r.severity == Severity::End) return;
  if (r.severity == Severity::Note) {
    out.print(("vornu: " + r.text + "\n").c_str());
    return;
  }
  for (const Place& p : r.included_from)
    out.print(("In file included from " + p.file + ":" + std::to_string(p.line) + ":\n").c_str());
  std::string line = r.place.file;
  if (r.with_line) line += ":" + std::to_string(r.place.line);
  if (r.severity == Severity::Warning)
    line += ": warning: " + r.text + "\n";
  else
    line += ": error: " + english_text(r.diagnostic) + " [" + std::to_string(r.diagnostic.site) + "]\n";
  for (const Note& n : r.notes) {
    line += n.place.file + ":" + std::to_string(n.place.line);
    if (n.place.column > 0) line += ":" + std::to_string(n.place.column);
    line += ": note: " + n.text + "\n";
  }
  out.print(line.c_str());
}

void print_dialogue(Console& out, const Report& r) {
  if (r.severity != Severity::End) return;
  out.print("\n\n");
  out.print_number(r.diagnostic.site);
  out.print(" : ");
  out.print(message_text(r.diagnostic.msg));
  out.print(" in Zeile ");
  out.print_number(r.place.line);
  out.print("\n");
}

}  // namespace vornu
