#include "output/image.h"

#include "base/diagnostic.h"
#include "output/hex_digits.h"

namespace vornu {

namespace {

using namespace intel_hex;

// One record: ":", the count, the 16-bit address, the type, the data and the
// checksum that makes the record's bytes add up to 0, as one line.
void hex_record(OutFile& hex, int type, uint32_t address, const unsigned char* data, int n) {
  char line[1 + 2 * (4 + 16 + 1) + 1];
  size_t k = 0;
  line[k++] = ':';
  int sum = 0;
  const auto put_byte = [&](int b) {
    format_hex(line + k, static_cast<uint32_t>(b), 2);
    k += 2;
    sum += b;
  };
  put_byte(n);
  put_byte(static_cast<int>((address >> 8) & 0xff));
  put_byte(static_cast<int>(address & 0xff));
  put_byte(type);
  for (int i = 0; i < n; ++i) put_byte(data[i]);
  put_byte(-sum);
  line[k++] = '\n';
  hex.write(line, k);
}

// A record without data bytes other than the 16-bit value (types 02 and 04).
void address_record(OutFile& hex, int type, int value) {
  const unsigned char bytes[2] = {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  hex_record(hex, type, 0, bytes, 2);
}

}  // namespace

void ImageWriter::stop_for_room(int64_t bytes) {
  if (limit_ == IMAGE_LIMIT) stop(Site::ImageTooLarge);
  limit_ = IMAGE_LIMIT;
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
  record_address_ += static_cast<uint32_t>(record_length_);
  record_length_ = 0;
}

void ImageWriter::begin_hex() {
  record_length_ = 0;
  record_address_ = 0;
  block_ = 0;
  address_record(hex_, kExtendedSegmentAddress, 0);
}

void ImageWriter::hex_bytes(const char* bytes, int n) {
  for (int i = 0; i < n; ++i) {
    record_[record_length_++] = static_cast<unsigned char>(bytes[i]);
    if (record_length_ == 16) data_record();
  }
}

void ImageWriter::end_hex() {
  data_record();
  hex_record(hex_, kEndOfFile, 0, nullptr, 0);
}

}  // namespace vornu
