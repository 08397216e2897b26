#include "base/console.h"

namespace vornu {

void Console::print(const char* s) {
  const size_t start = text_.size();
  text_ += s;
  if (stream_) {
    std::fwrite(text_.data() + start, 1, text_.size() - start, stream_);
    std::fflush(stream_);
  }
}

void Console::print_number(int32_t n) {
  // Digits of the magnitude from the highest power of ten down; the magnitude
  // of -2147483648 only fits unsigned.
  char buf[16];
  int k = 0;
  uint32_t m = static_cast<uint32_t>(n);
  if (n < 0) {
    buf[k++] = '-';
    m = 0u - m;
  }
  uint32_t p = 1;
  while (m / p >= 10) p *= 10;
  for (; p > 0; p /= 10) buf[k++] = static_cast<char>('0' + (m / p) % 10);
  buf[k] = 0;
  print(buf);
}

}  // namespace vornu
