#include "output/emitter.h"

#include <cstdio>

namespace vornu {

void Emitter::item(uint32_t x, int n, int wrap_after) {
  if (!image_)
    stop(Site::ByteInData,
         "the data section only reserves room (blk without a fill value, even): no byte is written there");
  image_->count(n);
  if (symbols_.second_pass()) {
    if (listing_.column() > wrap_after) listing_.put_char('\n');
    listing_.item(symbols_.image_counter(), symbols_.location(), x, 2 * n, true);
    char bytes[4];
    for (int i = 0; i < n; ++i) bytes[i] = static_cast<char>(x >> (8 * i));
    image_->write(bytes, n);
    if (reserved_without_fill_) {
      if (warn_) {
        warn_(line_);
      } else {
        console_.print("\nACHTUNG: Code generiert nach blk-Anweisung in Zeile ");
        console_.print_number(line_);
        console_.print("\nblk reserviert keinen Speicherplatz\n");
      }
      reserved_without_fill_ = false;
    }
  }
  symbols_.advance(static_cast<uint32_t>(n));
}

// A reservation in the data space: labels take its addresses, nothing is
// written, and past its last address is an error. With sections the listing
// shows the counters of the line.
void Emitter::reserve_data(uint32_t bytes) {
  const uint64_t end = static_cast<uint64_t>(static_cast<uint32_t>(symbols_.location())) + bytes;
  if (data_limited_ && bytes && !has_ram_) stop(Site::RamFull, "the " + data_device_ + " has no RAM");
  if (data_limited_ && bytes && end - 1 > data_end_) {
    char text[160];
    std::snprintf(text, sizeof text, "the variables run to address $%04llx, past the RAM of the %s, which ends at $%04x",
                  static_cast<unsigned long long>(end - 1), data_device_.c_str(), static_cast<unsigned>(data_end_));
    stop(Site::RamFull, text);
  }
  if (symbols_.second_pass() && listing_.column() == 0)
    listing_.item(symbols_.image_counter(), symbols_.location(), 0, 0, false);
  symbols_.reserve(bytes);
  if (watching_) {
    watched_ = bytes;
    watching_ = false;
  }
  if (end > data_top_) data_top_ = static_cast<uint32_t>(end);
}

}  // namespace vornu
