#include "disasm/flash.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <queue>

#include "output/elf.h"
#include "output/image.h"

namespace vornu {

namespace {

// The pieces of a file, each at its flash address, before they are laid out:
// where its bytes stand in the text they come from, so that nothing is
// copied before the pieces are known to fit the flash side by side.
struct Piece {
  uint32_t address;
  size_t from;    // in the text of the pieces
  uint32_t size;
  int line;  // of the HEX record, for the error about an overlap
};

std::string hex_text(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "$%x", static_cast<unsigned>(v));
  return text;
}

// The pieces laid out: the gaps $ff, each piece apart from the others. Every
// piece is checked before the first is copied, so that the bytes copied are
// at most the 8 MiB of the largest flash, however many pieces a file has.
bool lay_out(std::vector<Piece>& pieces, std::string_view text, Flash* flash, FlashError* error) {
  std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.address < b.address; });
  uint64_t covered = 0;  // the end of the pieces so far
  for (const Piece& p : pieces) {
    if (p.size == 0) continue;
    const uint64_t end = uint64_t{p.address} + p.size;
    if (end > IMAGE_LIMIT) {
      *error = {p.line, "bytes at " + hex_text(p.address) + " lie past the 8 MiB of the largest flash"};
      return false;
    }
    if (p.address < covered) {
      *error = {p.line, "bytes at " + hex_text(p.address) + " overlap bytes given before"};
      return false;
    }
    covered = end;
  }
  flash->bytes.clear();
  flash->ranges.clear();
  flash->bytes.reserve(static_cast<size_t>(covered));
  for (const Piece& p : pieces) {
    if (p.size == 0) continue;
    const uint32_t end = p.address + p.size;
    flash->bytes.resize(p.address, '\xff');
    flash->bytes.append(text.substr(p.from, p.size));
    if (!flash->ranges.empty() && flash->ranges.back().second == p.address)
      flash->ranges.back().second = end;
    else
      flash->ranges.emplace_back(p.address, end);
  }
  return true;
}

// The pieces laid out in the order of the file, each over the bytes of those
// before it, as avr-objcopy -O binary takes them: a warning for each piece
// whose bytes an earlier one gave, with its address and both lines. The
// pieces held are kept apart by their addresses, n log n in all.
bool lay_out_last(const std::vector<Piece>& pieces, std::string_view text, Flash* flash, FlashError* error) {
  struct Held {
    uint32_t end;
    size_t from;
    int line;
  };
  std::map<uint32_t, Held> held;  // by the address of the first byte
  for (const Piece& p : pieces) {
    if (p.size == 0) continue;
    if (uint64_t{p.address} + p.size > IMAGE_LIMIT) {
      *error = {p.line, "bytes at " + hex_text(p.address) + " lie past the 8 MiB of the largest flash"};
      return false;
    }
    const uint32_t begin = p.address, end = p.address + p.size;
    auto it = held.upper_bound(begin);
    if (it != held.begin() && std::prev(it)->second.end > begin) --it;
    while (it != held.end() && it->first < end) {
      const uint32_t at = it->first;
      const Held h = it->second;
      const bool again = !flash->warnings.empty() && flash->warnings.back().line == p.line &&
                         flash->warnings.back().text.find(" of line " + std::to_string(h.line) + ";") !=
                             std::string::npos;
      if (!again)
        flash->warnings.push_back({p.line, "bytes at " + hex_text(std::max(at, begin)) + " overlap bytes of line " +
                                               std::to_string(h.line) + "; those of this line are kept"});
      it = held.erase(it);
      if (at < begin) held.emplace(at, Held{begin, h.from, h.line});
      if (h.end > end) it = held.emplace(end, Held{h.end, h.from + (end - at), h.line}).first;
    }
    held.emplace(begin, Held{end, p.from, p.line});
  }
  flash->bytes.clear();
  flash->ranges.clear();
  for (const auto& [begin, h] : held) {
    flash->bytes.resize(begin, '\xff');
    flash->bytes.append(text.substr(h.from, h.end - begin));
    if (!flash->ranges.empty() && flash->ranges.back().second == begin)
      flash->ranges.back().second = h.end;
    else
      flash->ranges.emplace_back(begin, h.end);
  }
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of one record's line after its colon, or the cause of a fault.
bool record_bytes(const std::string& text, std::string* bytes, std::string* cause) {
  if (text.size() % 2) {
    *cause = "a record of an odd number of hex digits";
    return false;
  }
  bytes->clear();
  unsigned sum = 0;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = hex_digit(text[i]), low = hex_digit(text[i + 1]);
    if (high < 0 || low < 0) {
      *cause = "a record with a character that is no hex digit";
      return false;
    }
    bytes->push_back(static_cast<char>(high * 16 + low));
    sum += static_cast<unsigned>(high * 16 + low);
  }
  if (bytes->size() < 5 || static_cast<size_t>(static_cast<unsigned char>((*bytes)[0])) + 5 != bytes->size()) {
    *cause = "a record whose length does not match its byte count";
    return false;
  }
  if (sum & 0xFF) {
    *cause = "a record with a wrong checksum";
    return false;
  }
  return true;
}

bool read_hex(std::string_view data, Flash* flash, FlashError* error, HexOverlap overlap) {
  std::vector<Piece> pieces;
  std::string held;  // the data bytes of every record, one after the other
  uint32_t base = 0;
  int line = 0;
  size_t at = 0;
  std::string bytes, cause;
  while (at < data.size()) {
    size_t end = data.find('\n', at);
    if (end == std::string::npos) end = data.size();
    std::string text(data.substr(at, end - at));
    at = end + 1;
    ++line;
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
    if (text.empty()) continue;
    if (text[0] != ':') {
      *error = {line, "a line that is no record (it does not begin with ':')"};
      return false;
    }
    if (!record_bytes(text.substr(1), &bytes, &cause)) {
      *error = {line, cause};
      return false;
    }
    const auto byte = [&bytes](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
    const uint32_t count = byte(0), offset = byte(1) << 8 | byte(2), type = byte(3);
    const auto value16 = [&] { return count == 2 ? byte(4) << 8 | byte(5) : ~0u; };
    switch (type) {
      case intel_hex::kData:
        pieces.push_back({base + offset, held.size(), count, line});
        held.append(bytes, 4, count);
        break;
      case intel_hex::kEndOfFile:
        return overlap == HexOverlap::Last ? lay_out_last(pieces, held, flash, error)
                                           : lay_out(pieces, held, flash, error);
      case intel_hex::kExtendedSegmentAddress:
      case intel_hex::kExtendedLinearAddress:
        if (value16() == ~0u) {
          *error = {line, "an address record without its two bytes"};
          return false;
        }
        base = type == intel_hex::kExtendedSegmentAddress ? value16() << 4 : value16() << 16;
        break;
      case intel_hex::kStartSegmentAddress:
      case intel_hex::kStartLinearAddress:
        // Where the program starts: CS:IP, or the linear address.
        if (count == 4) {
          const uint32_t high = byte(4) << 8 | byte(5), low = byte(6) << 8 | byte(7);
          flash->entries.push_back(type == intel_hex::kStartSegmentAddress ? (high << 4) + low : high << 16 | low);
        }
        break;
      default: *error = {line, "a record of unknown type " + std::to_string(type)}; return false;
    }
  }
  *error = {line, "no end-of-file record"};
  return false;
}

// ELF: a 32-bit little-endian file for the AVR (EM_AVR).
constexpr uint32_t kDataSpaceInElf = 0x800000;  // avr-ld's address of the data space: no flash from here on
constexpr uint32_t kEepromInElf = 0x810000, kEepromEndInElf = 0x820000;  // and of the EEPROM

bool in_eeprom(uint32_t address) { return address >= kEepromInElf && address < kEepromEndInElf; }
bool in_ram(uint32_t address) { return address >= kDataSpaceInElf && address < kEepromInElf; }

struct ElfReader {
  std::string_view data;
  uint32_t u32(uint64_t at) const {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(data[at + static_cast<uint64_t>(i)]);
    return v;
  }
  uint32_t u16(uint64_t at) const {
    return static_cast<uint32_t>(static_cast<unsigned char>(data[at]) | static_cast<unsigned char>(data[at + 1]) << 8);
  }
  bool holds(uint64_t at, uint64_t n) const { return at + n <= data.size(); }
};

// A loaded segment's bytes in the file, and the flash address of its first.
struct Segment {
  uint32_t index;  // in the program headers: the first that holds a byte gives its address
  uint32_t offset;
  uint64_t end;
  uint32_t paddr;
};

// A section's bytes in the file, and its address: its LMA once the
// segments are known.
struct Section {
  uint32_t offset, size, address;
  uint32_t index;  // in the section headers
  uint32_t vma;    // its own address, that its symbols' values count from
  bool code;       // SHF_EXECINSTR
};

// The flash address of each section's bytes: its LMA, as avr-objcopy takes
// it, through the first loaded segment (in the order of the headers) that
// holds its first byte, or its address where none does. The sections and
// the segments are each taken in the order of their offsets, the segments
// that have begun by the first header: n log n, however many of both.
void load_addresses(std::vector<Section>& sections, std::vector<Segment>& segments) {
  std::vector<Section*> by_offset;
  by_offset.reserve(sections.size());
  for (Section& s : sections) by_offset.push_back(&s);
  std::stable_sort(by_offset.begin(), by_offset.end(),
                   [](const Section* a, const Section* b) { return a->offset < b->offset; });
  std::sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) { return a.offset < b.offset; });
  const auto later = [](const Segment* a, const Segment* b) { return a->index > b->index; };
  std::priority_queue<const Segment*, std::vector<const Segment*>, decltype(later)> begun(later);
  size_t next = 0;
  for (Section* s : by_offset) {
    for (; next < segments.size() && segments[next].offset <= s->offset; ++next) begun.push(&segments[next]);
    // A segment that ends before this section ends before every later one.
    while (!begun.empty() && begun.top()->end <= s->offset) begun.pop();
    if (!begun.empty()) s->address = begun.top()->paddr + (s->offset - begun.top()->offset);
  }
}

// The index of the symbol table's section header, 0 where there is none or
// it does not lie in the file whole, with its names.
uint32_t symbol_table_of(const ElfReader& e, uint32_t shoff, uint32_t shnum, uint32_t shentsize) {
  const auto header = [&](uint32_t i) { return uint64_t{shoff} + uint64_t{i} * shentsize; };
  for (uint32_t i = 1; i < shnum; ++i) {
    const uint64_t s = header(i);
    if (e.u32(s + 4) != elf_numbers::SHT_SYMTAB) continue;
    const uint32_t link = e.u32(s + 24);
    if (!e.holds(e.u32(s + 16), e.u32(s + 20)) || link == 0 || link >= shnum) return 0;
    const uint64_t names = header(link);
    if (e.u32(names + 4) != elf_numbers::SHT_STRTAB || !e.holds(e.u32(names + 16), e.u32(names + 20))) return 0;
    return i;
  }
  return 0;
}

// The symbols that name a flash address: those of a section that the flash
// holds, at their LMA. A name that runs past its string table is left out.
void read_symbols(const ElfReader& e, uint32_t shoff, uint32_t shentsize, uint32_t shnum, uint32_t symtab,
                  const std::vector<Section>& sections, const std::vector<Section>& ram, Flash* flash) {
  constexpr uint32_t kSymbolSize = 16;
  std::vector<const Section*> by_index(shnum, nullptr);
  for (const Section& s : sections)
    if (s.address < kDataSpaceInElf || in_eeprom(s.address)) by_index[s.index] = &s;
  for (const Section& s : ram) by_index[s.index] = &s;
  const uint64_t table = uint64_t{shoff} + uint64_t{symtab} * shentsize;
  const uint32_t offset = e.u32(table + 16), size = e.u32(table + 20);
  const uint64_t names = uint64_t{shoff} + uint64_t{e.u32(table + 24)} * shentsize;
  const uint32_t names_offset = e.u32(names + 16), names_size = e.u32(names + 20);
  const std::string_view strings = e.data.substr(names_offset, names_size);
  for (uint64_t at = offset + uint64_t{kSymbolSize}; at + kSymbolSize <= uint64_t{offset} + size; at += kSymbolSize) {
    const uint32_t name = e.u32(at), value = e.u32(at + 4), length = e.u32(at + 8);
    const unsigned info = static_cast<unsigned char>(e.data[at + 12]);
    const uint32_t index = e.u16(at + 14);
    const unsigned type = info & 0xf, binding = info >> 4;
    if (index >= shnum || !by_index[index] || name == 0 || name >= strings.size()) continue;
    if (type != elf_numbers::STT_NOTYPE && type != elf_numbers::STT_OBJECT && type != elf_numbers::STT_FUNC) continue;
    const size_t end = strings.find('\0', name);
    if (end == std::string_view::npos) continue;
    const Section& s = *by_index[index];
    if (value < s.vma || value - s.vma >= s.size) continue;
    const uint32_t address = s.address + (value - s.vma);
    const bool eeprom = in_eeprom(s.address), variable = in_ram(s.vma);
    (variable ? flash->ram_symbols : eeprom ? flash->eeprom_symbols : flash->symbols)
        .push_back({variable ? value - kDataSpaceInElf : eeprom ? address - kEepromInElf : address, length,
                              type == elf_numbers::STT_FUNC     ? SymbolType::Function
                              : type == elf_numbers::STT_OBJECT ? SymbolType::Object
                                                                : SymbolType::Other,
                              binding != elf_numbers::STB_LOCAL, std::string(strings.substr(name, end - name))});
  }
  for (auto* list : {&flash->symbols, &flash->eeprom_symbols, &flash->ram_symbols})
    std::stable_sort(list->begin(), list->end(),
                     [](const FlashSymbol& a, const FlashSymbol& b) { return a.address < b.address; });
}

bool read_elf(std::string_view data, Flash* flash, FlashError* error) {
  const ElfReader e{data};
  if (data.size() < elf_numbers::kFileHeaderSize || data.compare(0, 4,
                                                                 "\x7f"
                                                                 "ELF") != 0) {
    *error = {0, "not an ELF file"};
    return false;
  }
  if (data[4] != 1 || data[5] != 1 || e.u16(18) != elf_numbers::EM_AVR) {
    *error = {0, "not a 32-bit little-endian ELF file for the AVR"};
    return false;
  }
  const uint32_t phoff = e.u32(28), shoff = e.u32(32);
  const uint32_t phentsize = e.u16(42), phnum = e.u16(44), shentsize = e.u16(46), shnum = e.u16(48);
  if ((phnum && (phentsize < elf_numbers::kProgramHeaderSize || !e.holds(phoff, uint64_t{phnum} * phentsize))) ||
      (shnum && (shentsize < elf_numbers::kSectionHeaderSize || !e.holds(shoff, uint64_t{shnum} * shentsize)))) {
    *error = {0, "its headers lie past the end of the file"};
    return false;
  }
  std::vector<Section> sections, ram;  // ram: the variables' sections without bytes, for their names
  const uint32_t symtab = symbol_table_of(e, shoff, shnum, shentsize);
  for (uint32_t i = 0; i < shnum; ++i) {
    const uint64_t s = uint64_t{shoff} + uint64_t{i} * shentsize;
    const uint32_t type = e.u32(s + 4), flags = e.u32(s + 8), address = e.u32(s + 12);
    const uint32_t offset = e.u32(s + 16), size = e.u32(s + 20);
    if ((flags & elf_numbers::SHF_ALLOC) && type == elf_numbers::SHT_NOBITS && size && in_ram(address))
      ram.push_back({0, size, address, i, address, false});
    if (!(flags & elf_numbers::SHF_ALLOC) || type == elf_numbers::SHT_NOBITS || size == 0) continue;
    if (!e.holds(offset, size)) {
      *error = {0, "section " + std::to_string(i) + " lies past the end of the file"};
      return false;
    }
    sections.push_back({offset, size, address, i, address, (flags & elf_numbers::SHF_EXECINSTR) != 0});
  }
  std::vector<Segment> segments;
  for (uint32_t i = 0; i < phnum; ++i) {
    const uint64_t p = uint64_t{phoff} + uint64_t{i} * phentsize;
    const uint32_t p_offset = e.u32(p + 4), p_paddr = e.u32(p + 12), p_filesz = e.u32(p + 16);
    if (e.u32(p) == elf_numbers::PT_LOAD && p_filesz > 0)
      segments.push_back({i, p_offset, uint64_t{p_offset} + p_filesz, p_paddr});
  }
  load_addresses(sections, segments);
  std::vector<Piece> pieces;
  for (const Section& s : sections)
    if (s.address < kDataSpaceInElf) pieces.push_back({s.address, s.offset, s.size, 0});
  if (!lay_out(pieces, data, flash, error)) return false;
  for (const Section& s : sections)
    if (s.address < kDataSpaceInElf && !s.code) flash->data.emplace_back(s.address, s.address + s.size);
  std::sort(flash->data.begin(), flash->data.end());
  // The EEPROM's sections laid out as the flash's, from EEPROM address 0.
  std::vector<Piece> eeprom;
  for (const Section& s : sections)
    if (in_eeprom(s.address)) eeprom.push_back({s.address - kEepromInElf, s.offset, s.size, 0});
  if (!eeprom.empty()) {
    Flash laid;
    if (!lay_out(eeprom, data, &laid, error)) {
      error->cause = "in the EEPROM: " + error->cause;
      return false;
    }
    flash->eeprom = std::move(laid.bytes);
    flash->eeprom_ranges = std::move(laid.ranges);
  }
  if (symtab) read_symbols(e, shoff, shentsize, shnum, symtab, sections, ram, flash);
  const uint32_t entry = e.u32(24);
  if (entry < flash->bytes.size()) flash->entries.push_back(entry);
  return true;
}

}  // namespace

bool read_flash(FlashFormat format, std::string_view data, Flash* flash, FlashError* error, HexOverlap overlap) {
  *flash = Flash{};
  switch (format) {
    case FlashFormat::IntelHex: flash->records = true; return read_hex(data, flash, error, overlap);
    case FlashFormat::Elf: return read_elf(data, flash, error);
    case FlashFormat::Raw: break;
  }
  // One byte past the largest flash tells as well as all of them.
  std::vector<Piece> pieces{
      {0, 0, static_cast<uint32_t>(std::min<size_t>(data.size(), size_t{IMAGE_LIMIT} + 1)), 0}
  };
  return lay_out(pieces, data, flash, error);
}

}  // namespace vornu
