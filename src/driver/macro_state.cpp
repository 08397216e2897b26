/*
 * Finishes a pended definition and keeps the running counts of a pass: the lines expanded and the
 * suffixes given out.
 */
#include "driver/macro_state.h"

#include <cstdio>

namespace vornu {

void MacroState::define(Pending& p, std::vector<std::string> body) {
  Macro& def = by_name_[p.name];
  def.name = p.name;
  def.params = std::move(p.params);
  def.body = std::move(body);
  def.file = p.from.file;
  def.file_number = p.from.number;
  def.line = p.call_line;
  def.column = p.call_column;
  def.text = p.statement;
  def.defined = true;
}

void MacroState::count_lines(unsigned long long lines) {
  // The subtraction cannot wrap, as lines_ never exceeds kLineBound, while a sum with a huge count
  // could.
  if (lines > kLineBound - lines_)
    stop(Site::ExpansionTooLarge, "expansions of more than " + std::to_string(kLineBound) + " lines in the run");
  lines_ += lines;
}

std::string MacroState::next_unique() {
  char unique[16];
  std::snprintf(unique, sizeof unique, "_%06llu", ++unique_);
  return unique;
}

}  // namespace vornu
