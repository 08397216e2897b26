#include "output/emitter.h"

namespace vornu {

void Emitter::item(uint32_t x, int n, int wrap_after) {
  image_.count(n);
  if (symbols_.second_pass()) {
    if (listing_.column() > wrap_after) listing_.put_char('\n');
    listing_.item(symbols_.image_counter(), symbols_.location(), x, 2 * n, true);
    char bytes[4];
    for (int i = 0; i < n; ++i) bytes[i] = static_cast<char>(x >> (8 * i));
    image_.write(bytes, n);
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

}  // namespace vornu
