#include "disasm/flash.h"

#include <algorithm>
#include <cstdio>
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

bool read_hex(std::string_view data, Flash* flash, FlashError* error) {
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
      case intel_hex::kEndOfFile: return lay_out(pieces, held, flash, error);
      case intel_hex::kExtendedSegmentAddress:
      case intel_hex::kExtendedLinearAddress:
        if (value16() == ~0u) {
          *error = {line, "an address record without its two bytes"};
          return false;
        }
        base = type == intel_hex::kExtendedSegmentAddress ? value16() << 4 : value16() << 16;
        break;
      case intel_hex::kStartSegmentAddress:
      case intel_hex::kStartLinearAddress: break;
      default: *error = {line, "a record of unknown type " + std::to_string(type)}; return false;
    }
  }
  *error = {line, "no end-of-file record"};
  return false;
}

// ELF: a 32-bit little-endian file for the AVR (EM_AVR).
constexpr uint32_t kDataSpaceInElf = 0x800000;  // avr-ld's address of the data space: no flash from here on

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

// A section's bytes in the file, and its address.
struct Section {
  uint32_t offset, size, address;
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
  std::vector<Section> sections;
  for (uint32_t i = 0; i < shnum; ++i) {
    const uint64_t s = uint64_t{shoff} + uint64_t{i} * shentsize;
    const uint32_t type = e.u32(s + 4), flags = e.u32(s + 8), address = e.u32(s + 12);
    const uint32_t offset = e.u32(s + 16), size = e.u32(s + 20);
    if (!(flags & elf_numbers::SHF_ALLOC) || type == elf_numbers::SHT_NOBITS || size == 0) continue;
    if (!e.holds(offset, size)) {
      *error = {0, "section " + std::to_string(i) + " lies past the end of the file"};
      return false;
    }
    sections.push_back({offset, size, address});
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
  return lay_out(pieces, data, flash, error);
}

}  // namespace

bool read_flash(FlashFormat format, std::string_view data, Flash* flash, FlashError* error) {
  switch (format) {
    case FlashFormat::IntelHex: return read_hex(data, flash, error);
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
