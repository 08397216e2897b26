#include "output/image.h"

#include <algorithm>
#include <cstdio>

#include "base/diagnostic.h"
#include "output/hex_digits.h"

namespace vornu {

namespace {

using namespace intel_hex;

// One record: ":", the count, the 16-bit address, the type, the n bytes (at
// most 16) of `data` and the checksum that makes the record's bytes add up
// to 0, as one line: the record's bytes first, then all their digits at once.
void hex_record(OutFile& hex, int type, uint32_t address, const unsigned char (&data)[16], int n) {
  alignas(16) unsigned char b[32];
  using Block = const unsigned char[16];
  b[0] = static_cast<unsigned char>(n);
  b[1] = static_cast<unsigned char>(address >> 8);
  b[2] = static_cast<unsigned char>(address);
  b[3] = static_cast<unsigned char>(type);
  std::memcpy(b + 4, data, 16);
  const int sum = n + b[1] + b[2] + type + byte_sum(data, n);
  b[4 + n] = static_cast<unsigned char>(-sum);
  const int count = 4 + n + 1;
  // Made in place in the file's chunk where it has the room; the digits
  // are written sixteen bytes' worth at a time.
  constexpr size_t kLongest = 1 + 2 * sizeof b + 1;
  char text[kLongest];
  char* const line = hex.make_at(text, kLongest);
  line[0] = ':';
  format_hex_bytes(line + 1, *reinterpret_cast<Block*>(b), count < 16 ? count : 16);
  if (count > 16) format_hex_bytes(line + 33, *reinterpret_cast<Block*>(b + 16), count - 16);
  const size_t k = 1 + 2 * static_cast<size_t>(count);
  line[k] = '\n';
  hex.made(line, text, k + 1);
}

// A record without data bytes other than the 16-bit value (types 02 and 04).
void address_record(OutFile& hex, int type, int value) {
  const unsigned char bytes[16] = {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  hex_record(hex, type, 0, bytes, 2);
}

}  // namespace

void ImageWriter::stop_for_room(int64_t bytes) {
  if (limit_ == IMAGE_LIMIT) stop(Site::ImageTooLarge);
  limit_ = IMAGE_LIMIT;
  if (eeprom_) {
    if (flash_ == 0) stop(Site::EepromFull, "the " + device_ + " has no EEPROM");
    char end[16];
    std::snprintf(end, sizeof end, "$%04llx", static_cast<unsigned long long>(position() + bytes - 1));
    stop(Site::EepromFull, std::string("the data runs to address ") + end + ", past the " + std::to_string(flash_) +
                               "-byte EEPROM of the " + device_);
  }
  if (placed_) {
    char end[16];
    std::snprintf(end, sizeof end, "$%04llx", static_cast<unsigned long long>(position() + bytes - 1));
    stop(Site::FlashFull, std::string("the code runs to address ") + end + ", past the " + std::to_string(flash_) +
                              "-byte flash of the " + device_);
  }
  stop(Site::FlashFull, "the image grows to " + std::to_string(size_ + bytes) + " bytes, past the " +
                            std::to_string(flash_) + "-byte flash of the " + device_);
}

// The address field holds 16 bits. Past the first 64 KiB each further block
// gets its address record before its first data record, as the GNU tools
// write them: segment records (type 02) below 1 MiB, from there on segment 0
// again and extended linear address records (type 04).
void ImageWriter::data_record() {
  if (record_length_ == 0) return;
  const uint32_t block = record_address_ >> 16;
  if (block != block_) {
    block_ = block;
    if (block < 16) {
      address_record(hex_, kExtendedSegmentAddress, static_cast<int>(block << 12));
    } else {
      if (block == 16) address_record(hex_, kExtendedSegmentAddress, 0);
      address_record(hex_, kExtendedLinearAddress, static_cast<int>(block & 0xffff));
    }
  }
  hex_record(hex_, kData, record_address_, record_, record_length_);
  start_record(record_address_ + static_cast<uint32_t>(record_length_));
}

void ImageWriter::begin_hex() {
  start_record(0);
  block_ = 0;
  address_record(hex_, kExtendedSegmentAddress, 0);
}

void ImageWriter::fill_records(const char* bytes, int n) {
  for (int i = 0; i < n; ++i) {
    record_[record_length_++] = static_cast<unsigned char>(bytes[i]);
    if (record_length_ == record_room_) data_record();
  }
}

void ImageWriter::keep(const char* bytes, int n) {
  const uint32_t at = position() - static_cast<uint32_t>(n);
  const size_t end = static_cast<size_t>(at) + static_cast<size_t>(n);
  if (end > memory_.size()) {
    if (end > memory_.capacity()) memory_.reserve(std::max(end, 2 * memory_.capacity()));
    memory_.resize(end, '\xff');
    held_.resize(end, false);
  }
  for (int i = 0; i < n; ++i) {
    if (held_[at + static_cast<uint32_t>(i)]) stop_for_overlap(at + static_cast<uint32_t>(i));
    held_[at + static_cast<uint32_t>(i)] = true;
    memory_[at + static_cast<uint32_t>(i)] = bytes[i];
  }
  if (!pieces_.empty() && pieces_.back().place == place_ && pieces_.back().end == at)
    pieces_.back().end = static_cast<uint32_t>(end);
  else
    pieces_.push_back({at, static_cast<uint32_t>(end), place_});
}

void ImageWriter::stop_for_overlap(uint32_t address) {
  overlapped_ = -1;
  for (const Piece& p : pieces_)
    if (address >= p.start && address < p.end) overlapped_ = p.place;
  char text[16];
  std::snprintf(text, sizeof text, "$%04x", static_cast<unsigned>(address));
  stop(Site::CodeOverlap, std::string("two pieces of ") + (what_ ? what_ : "code") + " on the same byte, at " + text);
}

void ImageWriter::write_placed() {
  if (!placed_ || written_) return;
  written_ = true;
  image_.write(memory_.data(), memory_.size());
  if (copy_) copy_->append(memory_);
  record_length_ = 0;
  for (size_t a = 0; a < memory_.size();) {
    if (!held_[a]) {
      ++a;
      continue;
    }
    size_t b = a;
    while (b < memory_.size() && held_[b]) ++b;
    start_record(static_cast<uint32_t>(a));
    hex_bytes(memory_.data() + a, static_cast<int>(b - a));
    data_record();
    a = b;
  }
}

void ImageWriter::end_hex() {
  data_record();
  const unsigned char none[16] = {};
  hex_record(hex_, kEndOfFile, 0, none, 0);
}

}  // namespace vornu
