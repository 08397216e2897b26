// The ELF file for the debuggers: the image as the .text section of a 32-bit
// little-endian AVR executable, the program's symbols, DWARF line information
// from each instruction's address to its source line, and simavr's .mmcu
// section naming the device and its clock. Written by hand: the format is
// small, and the tools that read it (avr-gdb, avr-objdump, avr-readelf,
// avr-objcopy, simavr) are the tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/large_memory.h"
#include "output/items.h"

namespace vornu {

// The numbers of the ELF format that the writer and the disassembler's
// reader share, by their names in the ELF standard.
namespace elf_numbers {
enum : uint32_t {
  ET_EXEC = 2,
  EM_AVR = 83,
  PT_LOAD = 1,
  PF_X = 1,
  PF_W = 2,
  PF_R = 4,
  SHT_PROGBITS = 1,
  SHT_SYMTAB = 2,
  SHT_STRTAB = 3,
  SHT_NOBITS = 8,
  SHF_WRITE = 1,
  SHF_ALLOC = 2,
  SHF_EXECINSTR = 4,
  SHN_ABS = 0xfff1,
  STB_LOCAL = 0,
  STB_GLOBAL = 1,
  STT_NOTYPE = 0,
  STT_OBJECT = 1,
  STT_FUNC = 2,
};
// The sizes of a 32-bit file's header, program header and section header.
constexpr uint32_t kFileHeaderSize = 52, kProgramHeaderSize = 32, kSectionHeaderSize = 40;
}  // namespace elf_numbers

// What the debug information collects during the second pass, as a sink of
// the stream of items: the files read (the main source first), one row for
// every instruction, and which symbols are labels and which are left out
// (those of the definition files).
class DebugInfo final : public ItemSink {
 public:
  struct Row {
    uint32_t address;  // of the instruction's first byte
    uint32_t end;      // of the byte after it
    uint32_t offset;   // of its first byte in the image
    uint32_t file;     // in files()
    uint32_t line;
    bool after_jump;  // the location counter was moved since the row before
  };
  // From the start of the second pass, in `source` (file 0).
  void begin(const std::string& source);
  // Whether begin() has been called: the run writes an ELF file.
  bool collecting() const { return collecting_; }
  // The place of the file `name` in files(), which it joins the first time.
  // Which file is being read is the reader's frames' to know.
  uint32_t file(const std::string& name);
  void instruction(const InstructionItem& i, const ItemPlace& place) override {
    rows_.push_back({i.address, i.end, i.offset, place.debug_file, place.debug_line, jumped_});
    jumped_ = false;
  }
  // A row after the location counter was set begins a new sequence; a
  // reservation only leaves a gap.
  void counter_moved(const CounterMove& move) override {
    if (move.kind == CounterMove::Kind::Set) jumped_ = true;
  }
  // Entry `entry` of the symbol table is a label / stays out of the ELF file.
  void label(int entry, const std::string&) override { mark(entry, kLabel); }
  void left_out(int entry) override { mark(entry, kLeftOut); }
  bool is_label(int entry) const { return flag(entry, kLabel); }
  bool is_left_out(int entry) const { return flag(entry, kLeftOut); }

  const std::vector<std::string>& files() const { return files_; }
  const LargeVector<Row>& rows() const { return rows_; }
  // The rows, given up to the ELF file that is made of them: a row for every
  // instruction of the program is too many to hold twice.
  LargeVector<Row> take_rows() { return std::move(rows_); }

 private:
  static constexpr uint8_t kLabel = 1, kLeftOut = 2;
  void mark(int entry, uint8_t f) {
    if (entry < 0) return;
    if (static_cast<size_t>(entry) >= flags_.size()) flags_.resize(static_cast<size_t>(entry) + 1);
    flags_[static_cast<size_t>(entry)] |= f;
  }
  bool flag(int entry, uint8_t f) const {
    return entry >= 0 && static_cast<size_t>(entry) < flags_.size() && (flags_[static_cast<size_t>(entry)] & f);
  }
  std::vector<std::string> files_;
  LargeVector<Row> rows_;
  std::vector<uint8_t> flags_;
  bool jumped_ = false;
  bool collecting_ = false;
};

// One symbol of the ELF file: in .text but for the absolute ones, or, where
// the program has them, in .eeprom or .bss, with its size where it is known.
enum class ElfSymbolType : uint8_t { Function, Object, Absolute };
enum class ElfSection : uint8_t { Text, Eeprom, Bss };
struct ElfSymbol {
  std::string name;
  uint32_t value;
  ElfSymbolType type;
  bool global;
  ElfSection section = ElfSection::Text;
  uint32_t size = 0;
};

// Where avr-gcc's layout puts the data space and the EEPROM in the address
// space of the tools.
constexpr uint32_t kElfDataBase = 0x800000, kElfEepromBase = 0x810000;

// Everything the ELF file holds: the image, its symbols, the sections
// beside .text that a program may have, and the lines for the debugger.
struct ElfContents {
  std::string image;               // the .text section, by image offset
  uint32_t flags = 0;              // e_flags: the core family's machine number
  std::vector<ElfSymbol> symbols;  // in any order: the locals go first
  struct Eeprom {
    bool present = false;  // an .eeprom section, at kElfEepromBase
    std::string bytes;     // from EEPROM address 0
  } eeprom;
  struct Bss {
    bool present = false;          // a .bss section (no bytes in the file)
    uint32_t start = 0, size = 0;  // its data addresses
  } bss;
  struct Lines {
    LargeVector<DebugInfo::Row> rows;
    std::vector<std::string> files;  // those read, the main source first: a unit for each with code
    std::string directory;           // the compilation's folder
    std::string producer;
  } lines;
  struct Mmcu {
    std::string device;  // empty: no .mmcu section
    uint32_t clock = 0;  // Hz
  } mmcu;
};

// The ELF file's bytes.
std::string elf_file(const ElfContents& contents);

}  // namespace vornu
