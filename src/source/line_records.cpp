#include "source/line_records.h"

#include <cstring>

#include "base/large_memory.h"

namespace vornu {

// A record: the line's first byte (a pointer), its number in the run, the
// tag, its length, the length of its outcome, the assignment ('=', ':' or
// 0), the layout, the word's column, the number of labels, the length of their names, the word's
// length, the number of operands and the length of their texts; then where
// each label's name begins, its column and whether it is global, the names,
// the word, each operand's length and whether it is compact, and the texts,
// as scan_line left them; then the outcome, where the run set one.
namespace {

constexpr size_t kHead = sizeof(const unsigned char*) + 4 + 2 + 10;
constexpr size_t kLabel = 3;  // where its name begins, its column, global
constexpr size_t kTagAt = sizeof(const unsigned char*) + 4;
constexpr size_t kOutcomeAt = kTagAt + 3;  // the outcome's length

// A copy of n bytes (at most LINE_LIMIT + 2) in blocks of 16, at least
// one, which may copy up to 16 bytes more: the scan's arrays hold at least
// LINE_LIMIT bytes (a multiple of 16) and a block keeps kSlack bytes behind
// its records. The texts are a few bytes long, and a call of memcpy for
// each costs more than the copy.
constexpr size_t kSlack = 16;
static_assert(LINE_LIMIT % 16 == 0, "the scan's arrays hold whole blocks of 16");
inline void copy_short(void* to, const void* from, size_t n) {
  auto* t = static_cast<unsigned char*>(to);
  const auto* f = static_cast<const unsigned char*>(from);
  std::memcpy(t, f, 16);
  if (n <= 16) return;
  if (n > static_cast<size_t>(LINE_LIMIT)) {
    std::memcpy(t, f, n);
    return;
  }
  for (size_t i = 16; i < n; i += 16) std::memcpy(t + i, f + i, 16);
}

inline size_t record_size(const unsigned char* r) {
  const size_t labels = r[kHead - 5], names = r[kHead - 4], word = r[kHead - 3], count = r[kHead - 2],
               text = r[kHead - 1];
  return kHead + kLabel * labels + names + word + 2 * count + text + r[kOutcomeAt];
}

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

void LineRecords::add(const unsigned char* at, int line_in_run, int length, LineLayout layout, const ScannedLine& sc) {
  const size_t size = kHead + kLabel * static_cast<size_t>(sc.labels.count) + static_cast<size_t>(sc.labels.names_length) +
                      static_cast<size_t>(sc.word.length) + 2 * static_cast<size_t>(sc.operands.count) +
                      static_cast<size_t>(sc.operands.text_length);
  // Room for an outcome stays behind the record, until the next is added.
  if (blocks_.empty() || blocks_.back().used + size + kOutcomeMost + kSlack > blocks_.back().size)
    blocks_.push_back(new_block(blocks_.empty()));
  Block& b = blocks_.back();
  last_block_ = blocks_.size() - 1;
  last_at_ = b.used;
  last_has_outcome_ = false;
  unsigned char* r = b.bytes.get() + b.used;
  b.used += size;
  std::memcpy(r, &at, sizeof at);
  const int32_t line = line_in_run;
  std::memcpy(r + sizeof at, &line, 4);
  r[kTagAt] = 0;  // the tag, set by tag_last
  r[kTagAt + 1] = 0;
  r[kTagAt + 2] = static_cast<uint8_t>(length);
  r[kOutcomeAt] = 0;
  r[kHead - 8] = static_cast<uint8_t>(sc.word.assign);
  r[kHead - 7] = sc.word.column;
  r[kHead - 6] = layout;
  r[kHead - 5] = static_cast<uint8_t>(sc.labels.count);
  r[kHead - 4] = static_cast<uint8_t>(sc.labels.names_length);
  r[kHead - 3] = static_cast<uint8_t>(sc.word.length);
  r[kHead - 2] = static_cast<uint8_t>(sc.operands.count);
  r[kHead - 1] = static_cast<uint8_t>(sc.operands.text_length);
  r += kHead;
  for (int k = 0; k < sc.labels.count; ++k) {
    *r++ = static_cast<uint8_t>(sc.labels.at[k]);
    *r++ = sc.labels.column[k];
    *r++ = sc.labels.global[k];
  }
  copy_short(r, sc.labels.names, static_cast<size_t>(sc.labels.names_length));
  r += sc.labels.names_length;
  copy_short(r, sc.word.text, static_cast<size_t>(sc.word.length));
  r += sc.word.length;
  for (int k = 0; k < sc.operands.count; ++k) {
    *r++ = static_cast<uint8_t>(sc.operands.len[k]);
    *r++ = sc.operands.compact[k];
  }
  copy_short(r, sc.operands.text, static_cast<size_t>(sc.operands.text_length));
}

void LineRecords::tag_last(uint16_t tag) {
  if (blocks_.empty()) return;
  std::memcpy(blocks_[last_block_].bytes.get() + last_at_ + kTagAt, &tag, 2);
}

void LineRecords::set_outcome_last(const unsigned char* bytes, int n) {
  if (blocks_.empty() || last_has_outcome_ || n <= 0 || n > kOutcomeMost) return;
  Block& b = blocks_[last_block_];
  if (last_block_ + 1 != blocks_.size()) return;
  unsigned char* r = b.bytes.get() + last_at_;
  std::memcpy(b.bytes.get() + b.used, bytes, static_cast<size_t>(n));
  b.used += static_cast<size_t>(n);
  r[kOutcomeAt] = static_cast<uint8_t>(n);
  last_has_outcome_ = true;
}

bool LineRecords::take(const unsigned char* at, int line_in_run, ScannedLine& sc, Found& found) {
  for (;;) {
    if (read_block_ >= blocks_.size()) return false;
    const Block& b = blocks_[read_block_];
    if (read_at_ >= b.used) {
      ++read_block_;
      read_at_ = 0;
      continue;
    }
    const unsigned char* r = b.bytes.get() + read_at_;
    int32_t line;
    std::memcpy(&line, r + sizeof at, 4);
    if (line > line_in_run) return false;
    read_at_ += record_size(r);
    if (line < line_in_run) continue;  // passed over for good
    const unsigned char* first;
    std::memcpy(&first, r, sizeof first);
    if (first != at) return false;

    std::memcpy(&found.tag, r + kTagAt, 2);
    found.length = r[kTagAt + 2];
    found.outcome_length = r[kOutcomeAt];
    found.outcome = found.outcome_length ? b.bytes.get() + read_at_ - found.outcome_length : nullptr;
    sc.word.assign = r[kHead - 8];
    sc.word.column = r[kHead - 7];
    found.layout = static_cast<LineLayout>(r[kHead - 6]);
    sc.labels.count = r[kHead - 5];
    sc.labels.names_length = r[kHead - 4];
    sc.word.length = r[kHead - 3];
    sc.operands.count = r[kHead - 2];
    sc.operands.text_length = r[kHead - 1];
    r += kHead;
    for (int k = 0; k < sc.labels.count; ++k) {
      sc.labels.at[k] = *r++;
      sc.labels.column[k] = *r++;
      sc.labels.global[k] = *r++ != 0;
    }
    copy_short(sc.labels.names, r, static_cast<size_t>(sc.labels.names_length));
    r += sc.labels.names_length;
    copy_short(sc.word.text, r, static_cast<size_t>(sc.word.length));
    sc.word.text[sc.word.length] = 0;
    r += sc.word.length;
    // Mostly the operands of an instruction are not read again (its outcome
    // stands for them): they are copied when they are.
    sc.operands.in_record = r;
    return true;
  }
}

void LineRecords::copy_operands(ScannedLine& sc) {
  const unsigned char* r = sc.operands.in_record;
  sc.operands.in_record = nullptr;
  int begin = 0;
  for (int k = 0; k < sc.operands.count; ++k) {
    sc.operands.begin[k] = static_cast<int16_t>(begin);
    sc.operands.len[k] = *r++;
    sc.operands.compact[k] = *r++ != 0;
    begin += sc.operands.len[k] + 1;
  }
  copy_short(sc.operands.text, r, static_cast<size_t>(sc.operands.text_length));
}

}  // namespace vornu
