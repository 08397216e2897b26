// Lower-case hexadecimal, as the listing and the HEX file write it.
#pragma once

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// The digits of sixteen bytes at once: each byte's high digit, then its low one.
struct HexBlock {
  __m128i first, second;  // the digits of bytes 0..7 and of bytes 8..15
};
inline HexBlock hex_block(__m128i bytes) {
  const __m128i nibble = _mm_set1_epi8(0x0f);
  const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble), low = _mm_and_si128(bytes, nibble);
  const auto digits = [](__m128i d) {
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(d, _mm_set1_epi8(9)), _mm_set1_epi8('a' - '0' - 10));
    return _mm_add_epi8(_mm_add_epi8(d, _mm_set1_epi8('0')), letter);
  };
  return {digits(_mm_unpacklo_epi8(high, low)), digits(_mm_unpackhi_epi8(high, low))};
}
#endif

// The eight digits of v, most significant first.
inline void format_hex8(char* out, uint32_t v) {
#if defined(__SSE2__)
  const HexBlock h = hex_block(_mm_cvtsi32_si128(static_cast<int>(__builtin_bswap32(v))));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), h.first);
#else
  format_hex(out, v, 8);
#endif
}

// The eight digits of each of a, b and c, most significant first, at out,
// out + 10 and out + 20 (out has room for 28 characters).
inline void format_hex8_three(char* out, uint32_t a, uint32_t b, uint32_t c) {
#if defined(__SSE2__)
  const auto bytes = [](uint32_t v) { return static_cast<int>(__builtin_bswap32(v)); };
  const HexBlock h = hex_block(_mm_set_epi32(0, bytes(c), bytes(b), bytes(a)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), h.first);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 10), _mm_unpackhi_epi64(h.first, h.first));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 20), h.second);
#else
  format_hex(out, a, 8);
  format_hex(out + 10, b, 8);
  format_hex(out + 20, c, 8);
#endif
}

// The two digits of each of the first n of the sixteen bytes at `bytes`;
// out has room for 32 digits.
inline void format_hex_bytes(char* out, const unsigned char (&bytes)[16], int n) {
#if defined(__SSE2__)
  (void)n;
  const HexBlock h = hex_block(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), h.first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), h.second);
#else
  for (int i = 0; i < n; ++i) format_hex(out + 2 * i, bytes[i], 2);
#endif
}

// The sum of the first n of the sixteen bytes at `bytes`.
inline int byte_sum(const unsigned char (&bytes)[16], int n) {
#if defined(__SSE2__)
  const __m128i index = _mm_set_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m128i taken = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(n)), index);
  const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), taken);
  const __m128i halves = _mm_sad_epu8(v, _mm_setzero_si128());
  return _mm_cvtsi128_si32(halves) + _mm_extract_epi16(halves, 4);
#else
  int sum = 0;
  for (int i = 0; i < n; ++i) sum += bytes[i];
  return sum;
#endif
}

}  // namespace vornu
