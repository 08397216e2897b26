/*
 * Appends records to a chain of blocks and hands them back in the order they were added. Writing
 * goes room, then add, then tag_last and set_outcome_last, which reach the newest record through
 * the place add noted. Reading only moves forward from rewind, so take must be called with rising
 * line numbers.
 */
#include "source/line_records.h"

#include <cstring>

#include "base/large_memory.h"

namespace vornu {

namespace {

// A block keeps kSlack bytes behind its records: the scan copies in blocks
// of 16, which may write up to 16 bytes past what it keeps.
constexpr size_t kSlack = 16;


}  // namespace

void LineRecords::Free::operator()(unsigned char* p) const { free_large(p, size); }

LineRecords::Block LineRecords::new_block(bool first) {
  Block b;
  b.size = first ? kFirstBlock : kBlock;
  b.bytes = std::unique_ptr<unsigned char, Free>(static_cast<unsigned char*>(allocate_large(b.size)), Free{b.size});
  return b;
}

void LineRecords::clear() {
  blocks_.clear();
  rewind();
}

void LineRecords::rewind() {
  read_block_ = 0;
  read_at_ = 0;
}

size_t LineRecords::bytes() const {
  size_t n = 0;
  for (const Block& b : blocks_) n += b.used;
  return n;
}

unsigned char* LineRecords::room() {
  // The record's size is known only once it is written, so the most it can take is kept free, 1024
  // + 64 + 16 = 1104 bytes: a first block of 65536 is left once more than 64432 are used.
  if (blocks_.empty() || blocks_.back().used + kRecordMost + kOutcomeMost + kSlack > blocks_.back().size)
    blocks_.push_back(new_block(blocks_.empty()));
  Block& b = blocks_.back();
  return b.bytes.get() + b.used;
}

void LineRecords::add(size_t size) {
  Block& b = blocks_.back();
  last_block_ = blocks_.size() - 1;
  last_at_ = b.used;
  last_has_outcome_ = false;
  b.used += size;
}

void LineRecords::tag_last(uint16_t tag) {
  if (blocks_.empty()) return;
  reinterpret_cast<RecordHead*>(blocks_[last_block_].bytes.get() + last_at_)->set_tag(tag);
}

void LineRecords::set_outcome_last(const unsigned char* bytes, int n) {
  if (blocks_.empty() || last_has_outcome_ || n <= 0 || n > kOutcomeMost) return;
  Block& b = blocks_[last_block_];
  // An outcome must lie directly behind its record; once room has opened a further block it is
  // dropped.
  if (last_block_ + 1 != blocks_.size()) return;
  auto* head = reinterpret_cast<RecordHead*>(b.bytes.get() + last_at_);
  std::memcpy(b.bytes.get() + b.used, bytes, static_cast<size_t>(n));
  b.used += static_cast<size_t>(n);
  head->outcome = static_cast<uint8_t>(n);
  last_has_outcome_ = true;
}

RecordHead* LineRecords::take(const unsigned char* at, int line_in_run) {
  for (;;) {
    if (read_block_ >= blocks_.size()) return nullptr;
    Block& b = blocks_[read_block_];
    if (read_at_ >= b.used) {
      ++read_block_;
      read_at_ = 0;
      continue;
    }
    auto* head = reinterpret_cast<RecordHead*>(b.bytes.get() + read_at_);
    const int32_t line = head->line_in_run();
    if (line > line_in_run) return nullptr;
    read_at_ += record_size(*head);
    if (line < line_in_run) continue;  // passed over for good
    return head->at() == at ? head : nullptr;
  }
}

}  // namespace vornu
