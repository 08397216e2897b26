/*
 * Puts each instruction's cycles into the listing and adds the same text to a sum, which the next
 * label reports and restarts.
 */
#include "output/cycle_column.h"

namespace vornu {

void CycleColumn::instruction(const InstructionItem& item, const ItemPlace&) {
  char text[8];
  cycles_text(item.form, core_, text);
  listing_.cycles(text);
  sum_.add(text);
}

void CycleColumn::label(int, const std::string& name) {
  if (!sum_.empty() && listing_.column() == 0 && !label_before_.empty()) {
    // Counts "2", "2" and "1/2" after label loop give ";==== 4 cycles since loop, and 1 branch or
    // skip".
    std::string line =
        ";==== " + std::to_string(sum_.fixed) + (sum_.fixed == 1 ? " cycle" : " cycles") + " since " + label_before_;
    if (sum_.varying)
      line += ", and " + std::to_string(sum_.varying) + (sum_.varying == 1 ? " branch or skip" : " branches or skips");
    line += "\n";
    listing_.source_line(line.data(), line.size());
  }
  sum_ = CycleSum{};
  label_before_ = name;
}

}  // namespace vornu
