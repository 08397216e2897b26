// The flash image a disassembly starts from, read from an Intel HEX file, an
// ELF file or a raw image: its bytes by address, and which of them the file
// holds. The bytes of a gap read $ff, as erased flash does. An ELF file also
// names its addresses and says which of its bytes are data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornu {

// What an ELF symbol names.
enum class SymbolType : uint8_t { Function, Object, Other };

// A name of a flash address, as an ELF file's symbol table gives it.
struct FlashSymbol {
  uint32_t address;
  uint32_t size;  // in bytes; 0 where the file does not say
  SymbolType type;
  bool global;
  std::string name;
};

// A warning about the file that did not stop the reading: its line (0: none).
struct FlashWarning {
  int line = 0;
  std::string text;
};

struct Flash {
  std::string bytes;                                  // from address 0 to the end of the last byte held
  std::vector<std::pair<uint32_t, uint32_t>> ranges;  // the bytes held, [begin, end), in order, apart
  std::vector<FlashSymbol> symbols;                   // by address, then as the file lists them
  std::vector<std::pair<uint32_t, uint32_t>> data;    // the bytes of sections that hold no code, [begin, end)
  std::vector<uint32_t> entries;                      // where the file says the program starts
  std::vector<FlashWarning> warnings;
  bool records = false;  // the bytes held are those of a HEX file's records, each of them kept as it is
  // The EEPROM's data of an ELF file (.eeprom), by EEPROM address, as the flash's.
  std::string eeprom;
  std::vector<std::pair<uint32_t, uint32_t>> eeprom_ranges;
  std::vector<FlashSymbol> eeprom_symbols;
  // The variables of an ELF file (.data, .bss, .noinit), by data address.
  std::vector<FlashSymbol> ram_symbols;
};

// The kinds of file a flash image is read from.
enum class FlashFormat : uint8_t { IntelHex, Elf, Raw };

// How records of a HEX file that give the same byte twice are taken.
enum class HexOverlap : uint8_t {
  Refused,  // an error
  Last,     // the later record's byte, as avr-objcopy -O binary keeps it, with a warning
};

// What went wrong: the line of a HEX file (0: none) and the cause.
struct FlashError {
  int line = 0;
  std::string cause;
};

// `data`, the contents of a file of `format`, as a flash image; false with
// `error` set where the file is malformed.
bool read_flash(FlashFormat format, std::string_view data, Flash* flash, FlashError* error,
                HexOverlap overlap = HexOverlap::Refused);

}  // namespace vornu
