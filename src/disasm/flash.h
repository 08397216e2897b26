// The flash image a disassembly starts from, read from an Intel HEX file, an
// ELF file or a raw image: its bytes by address, and which of them the file
// holds. The bytes of a gap read $ff, as erased flash does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornu {

struct Flash {
  std::string bytes;                                  // from address 0 to the end of the last byte held
  std::vector<std::pair<uint32_t, uint32_t>> ranges;  // the bytes held, [begin, end), in order, apart
};

// The kinds of file a flash image is read from.
enum class FlashFormat : uint8_t { IntelHex, Elf, Raw };

// What went wrong: the line of a HEX file (0: none) and the cause.
struct FlashError {
  int line = 0;
  std::string cause;
};

// `data`, the contents of a file of `format`, as a flash image; false with
// `error` set where the file is malformed.
bool read_flash(FlashFormat format, std::string_view data, Flash* flash, FlashError* error);

}  // namespace vornu
