/*
 * Records lines whose counter moves do not fit a one-byte step, and replays either form for a
 * given line.
 */
#include "driver/recovery.h"

namespace vornu {

void ErrorRecovery::remember_other(int line, const Counters& now) {
  // Cut or padded to line - 1 entries, so the marker lands where after() looks.
  line_size_.resize(static_cast<size_t>(line) - 1);
  line_size_.push_back(kOther);
  other_[line] = now;
}

bool ErrorRecovery::after(int line, const Counters& start, Counters* c) const {
  if (line < 1 || static_cast<size_t>(line) > line_size_.size()) return false;
  const uint8_t size = line_size_[static_cast<size_t>(line) - 1];
  *c = start;
  if (size == kOther) {
    *c = other_.at(line);
  } else {
    // Added unsigned, as remember() subtracted, so overflow wraps instead of being undefined.
    c->location = static_cast<int32_t>(static_cast<uint32_t>(c->location) + size);
    c->image_counter = static_cast<int32_t>(static_cast<uint32_t>(c->image_counter) + size);
    c->image_size += size;
  }
  return true;
}

}  // namespace vornu
