// Lower-case hexadecimal, as the listing and the HEX file write it.
#pragma once

#include <cstdint>

namespace vornu {

// The two digits of each byte value, one after the other: the listing writes
// millions of digits, so they go a byte at a time.
struct HexPairs {
  char digits[512] = {};
  constexpr HexPairs() {
    for (int b = 0; b < 256; ++b) {
      digits[2 * b] = "0123456789abcdef"[b >> 4];
      digits[2 * b + 1] = "0123456789abcdef"[b & 15];
    }
  }
};
inline constexpr HexPairs hex_pairs{};

// The low `digits` digits of v, most significant first.
inline void format_hex(char* out, uint32_t v, int digits) {
  int k = digits;
  for (; k >= 2; k -= 2, v >>= 8) {
    const char* pair = hex_pairs.digits + 2 * (v & 0xff);
    out[k - 2] = pair[0];
    out[k - 1] = pair[1];
  }
  if (k == 1) out[0] = "0123456789abcdef"[v & 15];
}

}  // namespace vornu
