// --cycles: a sink of the stream of items that writes each instruction's
// clock cycles into the listing, and before a label the sum of those since
// the label before.
#pragma once

#include <string>

#include "avr/device.h"
#include "output/items.h"
#include "output/listing.h"

namespace vornu {

// The clock cycles of the instructions since the last label, those of a
// fixed count summed, the branches and skips counted.
struct CycleSum {
  int fixed = 0;
  int varying = 0;
  // Adds the count of an instruction as the listing shows it ("2", "1/2").
  void add(const char* text) {
    if (text[0] >= '0' && text[0] <= '9' && text[1] == 0)
      fixed += text[0] - '0';
    else
      ++varying;
  }
  bool empty() const { return fixed == 0 && varying == 0; }
};

class CycleColumn final : public ItemSink {
 public:
  explicit CycleColumn(Listing& listing) : listing_(listing) {}
  // From the start of the second pass, for `core`.
  void begin(CycleCore core) {
    core_ = core;
    sum_ = CycleSum{};
    label_before_.clear();
  }
  void instruction(const InstructionItem& item, const ItemPlace& place) override;
  // A line before a label that ends a run of instructions: the sum of their
  // fixed counts since the label before, and how many branches and skips
  // there were besides.
  void label(int entry, const std::string& name) override;
  // The cycles are the code's.
  bool code_only() const override { return true; }

 private:
  Listing& listing_;
  CycleCore core_ = kClassicCycles;
  CycleSum sum_;
  std::string label_before_;
};

}  // namespace vornu
