#include "output/elf.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace vornu {

void DebugInfo::begin(const std::string& source) {
  files_ = {source};
  rows_.clear();
  flags_.clear();
  jumped_ = false;
  collecting_ = true;
}

uint32_t DebugInfo::file(const std::string& name) {
  uint32_t index = 0;
  while (index < files_.size() && files_[index] != name) ++index;
  if (index == files_.size()) files_.push_back(name);
  return index;
}

namespace {

using namespace elf_numbers;

// The numbers of DWARF, by their names in its standard.
enum : uint8_t {
  DW_TAG_compile_unit = 0x11,
  DW_CHILDREN_no = 0,
  DW_AT_name = 0x03,
  DW_AT_stmt_list = 0x10,
  DW_AT_low_pc = 0x11,
  DW_AT_high_pc = 0x12,
  DW_AT_language = 0x13,
  DW_AT_comp_dir = 0x1b,
  DW_AT_producer = 0x25,
  DW_FORM_addr = 0x01,
  DW_FORM_data2 = 0x05,
  DW_FORM_data4 = 0x06,
  DW_FORM_string = 0x08,
  DW_LNS_copy = 1,
  DW_LNS_advance_line = 3,
  DW_LNS_fixed_advance_pc = 9,
  DW_LNE_end_sequence = 1,
  DW_LNE_set_address = 2,
};
constexpr uint16_t DW_LANG_Mips_Assembler = 0x8001;
// simavr's .mmcu tags (avr_mcu_section.h): the device's name in 64
// characters, and its clock.
enum : uint8_t { AVR_MMCU_TAG_NAME = 1, AVR_MMCU_TAG_FREQUENCY = 2 };
constexpr uint8_t kMmcuNameLength = 64;

// Little-endian bytes.
class Bytes {
 public:
  void u8(uint32_t v) { s_.push_back(static_cast<char>(v & 0xff)); }
  void u16(uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(uint32_t v) {
    u16(v);
    u16(v >> 16);
  }
  void uleb(uint32_t v) {
    do {
      const uint32_t b = v & 0x7f;
      v >>= 7;
      u8(b | (v ? 0x80 : 0));
    } while (v);
  }
  void sleb(int64_t v) {
    for (;;) {
      const uint32_t b = static_cast<uint32_t>(v & 0x7f);
      v >>= 7;  // arithmetic: the sign stays
      const bool done = (v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40));
      u8(b | (done ? 0 : 0x80));
      if (done) return;
    }
  }
  void text(const std::string& t) {
    s_ += t;
    u8(0);
  }
  void raw(std::string_view t) { s_ += t; }
  void reserve(size_t n) { s_.reserve(n); }
  void align(size_t n) {
    while (s_.size() % n) u8(0);
  }
  // Writes v over the four bytes at `at`.
  void patch32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s_[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
  }
  size_t size() const { return s_.size(); }
  const std::string& str() const { return s_; }
  std::string take() { return std::move(s_); }

 private:
  std::string s_;
};

// A string table: "\0" and then each name once it is added.
class StringTable {
 public:
  StringTable() { b_.u8(0); }
  uint32_t add(const std::string& s) {
    const uint32_t at = static_cast<uint32_t>(b_.size());
    b_.text(s);
    return at;
  }
  const std::string& str() const { return b_.str(); }

 private:
  Bytes b_;
};

// The rows of one line sequence: [from, to) of ElfContents::lines.rows.
struct Sequence {
  size_t from, to;
};

// A compilation unit for each file with code, the main source's first (it
// has one even without code): gdb takes the language of a file from its
// name, and so knows none for a .inc, but a unit's own file speaks the
// unit's language. Each holds its file's rows only.
struct Unit {
  uint32_t file;
  std::vector<Sequence> sequences;
  uint32_t low, high;  // the lowest address and the end of the highest row
};

// The rows of the line table: every instruction in step (its location
// counter is its image offset), and each of the others unless it covers an
// address of one in step. There the flash holds the code in step, which is
// what runs and what the debugger must show. A row after one left out
// starts a sequence of its own, so that no sequence covers the gap.
LargeVector<DebugInfo::Row> line_rows(const LargeVector<DebugInfo::Row>& all) {
  LargeVector<std::pair<uint32_t, uint32_t>> in_step;  // at rising addresses, as the image grows
  in_step.reserve(all.size());
  for (const DebugInfo::Row& r : all)
    if (r.address == r.offset) in_step.push_back({r.end, r.address});
  LargeVector<DebugInfo::Row> rows;
  rows.reserve(all.size());
  bool left_out = false;
  for (const DebugInfo::Row& r : all) {
    if (r.address != r.offset) {
      // The first row in step that ends past this one's start.
      const auto at = std::upper_bound(in_step.begin(), in_step.end(), std::make_pair(r.address, UINT32_MAX));
      if (at != in_step.end() && at->second < r.end) {
        left_out = true;
        continue;
      }
    }
    rows.push_back(r);
    if (left_out) rows.back().after_jump = true;
    left_out = false;
  }
  return rows;
}

// A sequence runs while the rows are one file's, at rising addresses,
// without a jump of the location counter between them; it ends at the end
// of its last row, so that no two overlap where the code does not.
std::vector<Unit> units_of(const ElfContents& c, const LargeVector<DebugInfo::Row>& rows) {
  std::vector<Unit> by_file(std::max<size_t>(c.lines.files.size(), 1));
  for (size_t from = 0, i = 1; i <= rows.size(); ++i) {
    if (i < rows.size() && rows[i].file == rows[i - 1].file && !rows[i].after_jump &&
        rows[i].address >= rows[i - 1].end)
      continue;
    by_file[rows[from].file].sequences.push_back({from, i});
    from = i;
  }
  std::vector<Unit> units;
  for (size_t f = 0; f < by_file.size(); ++f) {
    Unit& u = by_file[f];
    u.file = static_cast<uint32_t>(f);
    if (u.sequences.empty()) {
      if (f != 0) continue;
      // No code of its own: the image where there is no code at all, and
      // else nothing, which would take the other units' addresses.
      u.low = 0;
      u.high = rows.empty() ? static_cast<uint32_t>(c.image.size()) : 0;
    } else {
      u.low = rows[u.sequences[0].from].address;
      u.high = rows[u.sequences[0].to - 1].end;
      for (const Sequence& s : u.sequences) {
        u.low = std::min(u.low, rows[s.from].address);
        u.high = std::max(u.high, rows[s.to - 1].end);
      }
    }
    units.push_back(std::move(u));
  }
  return units;
}

std::string abbreviations() {
  Bytes b;
  b.uleb(1);
  b.uleb(DW_TAG_compile_unit);
  b.u8(DW_CHILDREN_no);
  const uint8_t attributes[][2] = {
      {DW_AT_stmt_list, DW_FORM_data4 },
      {DW_AT_low_pc,    DW_FORM_addr  },
      {DW_AT_high_pc,   DW_FORM_addr  },
      {DW_AT_name,      DW_FORM_string},
      {DW_AT_comp_dir,  DW_FORM_string},
      {DW_AT_producer,  DW_FORM_string},
      {DW_AT_language,  DW_FORM_data2 },
  };
  for (const auto& a : attributes) {
    b.uleb(a[0]);
    b.uleb(a[1]);
  }
  b.uleb(0);
  b.uleb(0);
  b.uleb(0);  // the end of the table
  return b.str();
}

void compilation_unit(Bytes& b, const ElfContents& c, const Unit& u, uint32_t line_program) {
  const size_t start = b.size();
  b.u32(0);  // the length, below
  b.u16(2);  // DWARF 2
  b.u32(0);  // the abbreviations' offset
  b.u8(4);   // address size
  b.uleb(1);
  b.u32(line_program);
  b.u32(u.low);
  b.u32(u.high);
  b.text(u.file < c.lines.files.size() ? c.lines.files[u.file] : "");
  b.text(c.lines.directory);
  b.text(c.lines.producer);
  b.u16(DW_LANG_Mips_Assembler);
  b.patch32(start, static_cast<uint32_t>(b.size() - start - 4));
}

// A unit's ranges: its sequences, those that meet taken together.
void address_ranges(Bytes& b, const LargeVector<DebugInfo::Row>& rows, const Unit& u, uint32_t unit_offset) {
  const size_t start = b.size();
  b.u32(0);
  b.u16(2);
  b.u32(unit_offset);
  b.u8(4);  // address size
  b.u8(0);  // segment size
  b.align(8);
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  if (u.sequences.empty()) ranges.push_back({u.low, u.high});
  for (const Sequence& s : u.sequences) {
    const uint32_t low = rows[s.from].address, high = rows[s.to - 1].end;
    if (!ranges.empty() && ranges.back().second == low)
      ranges.back().second = high;
    else
      ranges.push_back({low, high});
  }
  for (const auto& r : ranges) {
    if (r.second == r.first) continue;  // would read as the end of the list
    b.u32(r.first);
    b.u32(r.second - r.first);
  }
  b.u32(0);
  b.u32(0);
  b.patch32(start, static_cast<uint32_t>(b.size() - start - 4));
}

void set_address(Bytes& b, uint32_t address) {
  b.u8(0);
  b.uleb(5);
  b.u8(DW_LNE_set_address);
  b.u32(address);
}

// Moves the line program's address from `from` on to `to`.
void advance(Bytes& b, uint32_t from, uint32_t to) {
  if (to == from) return;
  if (to > from && to - from <= 0xffff) {
    b.u8(DW_LNS_fixed_advance_pc);
    b.u16(to - from);
  } else {
    set_address(b, to);
  }
}

// A unit's line program: its rows, a sequence at a time, in the order made.
void line_program(Bytes& b, const ElfContents& c, const LargeVector<DebugInfo::Row>& rows, const Unit& u) {
  const size_t start = b.size();
  b.u32(0);  // the length, below
  b.u16(2);  // DWARF 2
  b.u32(0);  // the header's length, below
  const size_t header_from = b.size();
  b.u8(2);                         // minimum instruction length: a word
  b.u8(1);                         // default is_stmt
  b.u8(static_cast<uint8_t>(-5));  // line_base
  b.u8(14);                        // line_range
  b.u8(10);                        // opcode_base: DWARF 2's standard opcodes
  for (uint8_t n : {0, 1, 1, 1, 1, 0, 0, 0, 1}) b.u8(n);
  b.u8(0);  // no include directories: the file is named from the compilation's folder
  b.text(u.file < c.lines.files.size() ? c.lines.files[u.file] : "");
  b.uleb(0);
  b.uleb(0);
  b.uleb(0);
  b.u8(0);
  b.patch32(start + 6, static_cast<uint32_t>(b.size() - header_from));

  for (const Sequence& s : u.sequences) {
    // Every sequence starts at line 1 of file 1.
    uint32_t address = rows[s.from].address, line = 1;
    set_address(b, address);
    for (size_t i = s.from; i < s.to; ++i) {
      const DebugInfo::Row& r = rows[i];
      advance(b, address, r.address);
      address = r.address;
      if (r.line != line) {
        b.u8(DW_LNS_advance_line);
        b.sleb(static_cast<int64_t>(r.line) - static_cast<int64_t>(line));
        line = r.line;
      }
      b.u8(DW_LNS_copy);
    }
    advance(b, address, rows[s.to - 1].end);
    b.u8(0);
    b.uleb(1);
    b.u8(DW_LNE_end_sequence);
  }
  b.patch32(start, static_cast<uint32_t>(b.size() - start - 4));
}

std::string mmcu_section(const ElfContents& c) {
  Bytes b;
  b.u8(AVR_MMCU_TAG_NAME);
  b.u8(kMmcuNameLength);
  std::string name = c.mmcu.device.substr(0, kMmcuNameLength - 1);
  name.resize(kMmcuNameLength, '\0');
  b.raw(name);
  b.u8(AVR_MMCU_TAG_FREQUENCY);
  b.u8(4);
  b.u32(c.mmcu.clock);
  return b.str();
}

struct Section {
  std::string name;
  uint32_t type, flags, address;
  std::string_view data;  // held by elf_file's contents or its locals, until the file is made
  uint32_t link = 0, info = 0, align = 1, entry_size = 0;
  uint32_t nobits_size = 0;  // SHT_NOBITS: its size in memory
};

}  // namespace

std::string elf_file(const ElfContents& c) {
  // The debug information: a unit for each file with code.
  const LargeVector<DebugInfo::Row> rows = line_rows(c.lines.rows);
  const std::vector<Unit> units = units_of(c, rows);
  Bytes info, lines, ranges;
  for (const Unit& u : units) {
    const uint32_t unit_offset = static_cast<uint32_t>(info.size());
    compilation_unit(info, c, u, static_cast<uint32_t>(lines.size()));
    line_program(lines, c, rows, u);
    address_ranges(ranges, rows, u, unit_offset);
  }

  // After .text: .bss and .eeprom, where the program has them.
  const uint32_t bss_index = c.bss.present ? 2 : 0;
  const uint32_t eeprom_index = c.eeprom.present ? (c.bss.present ? 3 : 2) : 0;

  // The symbols: the null symbol, the locals, then the globals.
  StringTable names;
  Bytes symbols;
  symbols.raw(std::string(16, '\0'));
  uint32_t count = 1, first_global = 0;
  for (const bool global : {false, true}) {
    if (global) first_global = count;
    for (const ElfSymbol& s : c.symbols) {
      if (s.global != global) continue;
      symbols.u32(names.add(s.name));
      symbols.u32(s.value);
      symbols.u32(s.size);  // 0: not known
      const uint32_t type = s.type == ElfSymbolType::Function ? STT_FUNC
                            : s.type == ElfSymbolType::Object ? STT_OBJECT
                                                              : STT_NOTYPE;
      symbols.u8(((global ? STB_GLOBAL : STB_LOCAL) << 4) | type);
      symbols.u8(0);
      symbols.u16(s.type == ElfSymbolType::Absolute   ? uint32_t{SHN_ABS}
                  : s.section == ElfSection::Eeprom ? eeprom_index
                  : s.section == ElfSection::Bss    ? bss_index
                                                    : uint32_t{1});  // .text is section 1
      ++count;
    }
  }

  std::vector<Section> sections = {
      {"",      0,            0,                         0, ""     },
      {".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 0, c.image},
  };
  sections[1].align = 2;
  // The program headers: the flash, then the data space and the EEPROM where
  // they are, as avr-ld makes them (address, the section, its size in memory, flags).
  struct Segment {
    uint32_t address;
    size_t section;
    uint32_t memory_size, flags;
  };
  std::vector<Segment> segments = {{0, 1, static_cast<uint32_t>(c.image.size()), PF_R | PF_X}};
  if (c.bss.present) {
    sections.push_back({".bss", SHT_NOBITS, SHF_WRITE | SHF_ALLOC, kElfDataBase + c.bss.start, ""});
    sections.back().nobits_size = c.bss.size;
    segments.push_back({kElfDataBase + c.bss.start, sections.size() - 1, c.bss.size, PF_R | PF_W});
  }
  if (c.eeprom.present) {
    sections.push_back({".eeprom", SHT_PROGBITS, SHF_WRITE | SHF_ALLOC, kElfEepromBase, c.eeprom.bytes});
    segments.push_back({kElfEepromBase, sections.size() - 1, static_cast<uint32_t>(c.eeprom.bytes.size()), PF_R | PF_W});
  }
  const std::string mmcu = c.mmcu.device.empty() ? std::string() : mmcu_section(c);
  if (!c.mmcu.device.empty()) sections.push_back({".mmcu", SHT_PROGBITS, 0, 0, mmcu});
  const std::string abbreviation_table = abbreviations();
  sections.push_back({".debug_abbrev", SHT_PROGBITS, 0, 0, abbreviation_table});
  sections.push_back({".debug_info", SHT_PROGBITS, 0, 0, info.str()});
  sections.push_back({".debug_line", SHT_PROGBITS, 0, 0, lines.str()});
  sections.push_back({".debug_aranges", SHT_PROGBITS, 0, 0, ranges.str()});
  sections.back().align = 8;  // its tuples are 8-aligned
  const uint32_t symtab = static_cast<uint32_t>(sections.size());
  sections.push_back({".symtab", SHT_SYMTAB, 0, 0, symbols.str()});
  sections.back().link = symtab + 1;
  sections.back().info = first_global;
  sections.back().align = 4;
  sections.back().entry_size = 16;
  sections.push_back({".strtab", SHT_STRTAB, 0, 0, names.str()});
  StringTable section_names;
  std::vector<uint32_t> name_at;
  for (const Section& s : sections) name_at.push_back(s.name.empty() ? 0 : section_names.add(s.name));
  name_at.push_back(section_names.add(".shstrtab"));
  sections.push_back({".shstrtab", SHT_STRTAB, 0, 0, section_names.str()});

  // The header, the program header, the sections' data, their headers.
  constexpr uint32_t kHeader = kFileHeaderSize, kProgramHeader = kProgramHeaderSize,
                     kSectionHeader = kSectionHeaderSize;
  Bytes out;
  // The whole file at once: the sections' data, each padded to its
  // alignment, between the headers.
  size_t whole = kHeader + kProgramHeader * segments.size() + 4 + kSectionHeader * sections.size();
  for (const Section& s : sections) whole += s.data.size() + s.align;
  out.reserve(whole);
  out.raw(std::string(kHeader + kProgramHeader * segments.size(), '\0'));
  std::vector<uint32_t> offset(sections.size(), 0);
  for (size_t i = 1; i < sections.size(); ++i) {
    out.align(sections[i].align);
    offset[i] = static_cast<uint32_t>(out.size());
    out.raw(sections[i].data);
  }
  out.align(4);
  const uint32_t section_headers = static_cast<uint32_t>(out.size());
  for (size_t i = 0; i < sections.size(); ++i) {
    const Section& s = sections[i];
    out.u32(name_at[i]);
    out.u32(s.type);
    out.u32(s.flags);
    out.u32(s.address);
    out.u32(offset[i]);
    out.u32(s.type == SHT_NOBITS ? s.nobits_size : static_cast<uint32_t>(s.data.size()));
    out.u32(s.link);
    out.u32(s.info);
    out.u32(i == 0 ? 0 : s.align);
    out.u32(s.entry_size);
  }

  Bytes head;
  head.raw(
      std::string("\x7f"
                  "ELF",
                  4));
  head.u8(1);  // 32-bit
  head.u8(1);  // little-endian
  head.u8(1);  // version
  head.raw(std::string(9, '\0'));
  head.u16(ET_EXEC);
  head.u16(EM_AVR);
  head.u32(1);
  head.u32(0);  // entry: the reset vector
  head.u32(kHeader);
  head.u32(section_headers);
  head.u32(c.flags);
  head.u16(kHeader);
  head.u16(kProgramHeader);
  head.u16(static_cast<uint32_t>(segments.size()));
  head.u16(kSectionHeader);
  head.u16(static_cast<uint32_t>(sections.size()));
  head.u16(static_cast<uint32_t>(sections.size() - 1));  // .shstrtab
  for (const Segment& g : segments) {
    head.u32(PT_LOAD);
    head.u32(offset[g.section]);
    head.u32(g.address);
    head.u32(g.address);
    head.u32(static_cast<uint32_t>(sections[g.section].data.size()));
    head.u32(g.memory_size);
    head.u32(g.flags);
    head.u32(sections[g.section].align);
  }
  std::string file = out.take();
  file.replace(0, head.size(), head.str());
  return file;
}

}  // namespace vornu
