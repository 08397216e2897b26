// The ELF file's DWARF as the GNU tools read it, for a program with an
// included file, global and local labels, data and a part moved by "@ =":
// - field by field against its twin in the GNU assembler's syntax, put
//   through avr-as -g and avr-ld; every field that differs has its reason;
// - the fields that the tools take even when wrong, with their values worked
//   out by hand from the program below;
// - avr-objdump -l and avr-gdb give every in-step instruction its file and
//   line, and a breakpoint on a label of an included file stops at the label,
//   whatever the file's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "program_folder.h"
#include "support.h"

namespace vornu::test {
namespace {

// Location counter : image offset : line, for --mcu attiny85 (rjmp, rcall).
const char* const kProgram =
    "        include \"attiny85.inc\"\n"    // 1: no code, its names stay out
    "start:: move.b  #5,r18\n"              // 2   0:0
    "        bsr.w   wait\n"                // 3   2:2
    "        br.w    main\n"                // 4   4:4
    "        include \"gd1.inc\"\n"         // 5   gd1.inc from 6 to $e
    "main:   move.b  #table & $ff,r30\n"    // 6   e:e
    "        move.b  #table >> 8,r31\n"     // 7  10:10
    "_next:  movepm.b (r31|r30)+,r16\n"     // 8  12:12
    "        cmp.b   #4,r16\n"              // 9  14:14
    "        bne.b   _next\n"               // 10 16:16
    "        bsr.w   after\n"               // 11 18:18
    "        br.w    main\n"                // 12 1a:1a
    "table:  dc.b    1,2,3,4\n"             // 13 1c:1c, 4 bytes of data
    "wrap:   br.w    start\n"               // 14 20:20
    "        @ = $0400\n"                   // 15
    "ram:    move.b  #1,r16\n"              // 16 400:22
    "        rts\n"                         // 17 402:24
    "        @ = @@\n"                      // 18 back in step
    "after:  move.b  r16,?portb\n"          // 19 26:26
    "        rts\n";                        // 20 28:28, the end at $2a
const char* const kIncluded =
    "wait::  nop\n"                         // 1   6
    "_loop:  dec.b   r18\n"                 // 2   8
    "        bne.b   _loop\n"               // 3   a
    "        rts\n";                        // 4   c

// The twin, line for line; the moved part is a section at $0400 that the
// linker script stores after .text, and what follows it one after that.
const char* const kTwin =
    "        .global start, wait\n"
    "start:  ldi     r18, 5\n"
    "        rcall   wait\n"
    "        rjmp    main\n"
    "        .include \"gd1.inc\"\n"
    "main:   ldi     r30, lo8(table)\n"
    "        ldi     r31, hi8(table)\n"
    "_next:  lpm     r16, Z+\n"
    "        cpi     r16, 4\n"
    "        brne    _next\n"
    "        rcall   after\n"
    "        rjmp    main\n"
    "table:  .byte   1,2,3,4\n"
    "wrap:   rjmp    start\n"
    "        .section .moved,\"ax\",@progbits\n"
    "ram:    ldi     r16, 1\n"
    "        ret\n"
    "        .section .text.b,\"ax\",@progbits\n"
    "after:  out     0x18, r16\n"
    "        ret\n";
const char* const kTwinIncluded =
    "wait:   nop\n"
    "_loop:  dec     r18\n"
    "        brne    _loop\n"
    "        ret\n";
const char* const kTwinScript =
    "SECTIONS {\n"
    "  .text 0 : SUBALIGN(2) { *(.text) }\n"
    "  .moved 0x400 : AT(SIZEOF(.text)) { *(.moved) }\n"
    "  .text.b SIZEOF(.text) + SIZEOF(.moved) : { *(.text.b) }\n"
    "}\n";

struct LineRow {
  std::string file;
  int line;
  unsigned address;
  bool operator<(const LineRow& o) const {
    return std::tie(address, file, line) < std::tie(o.address, o.file, o.line);
  }
  bool operator==(const LineRow& o) const { return file == o.file && line == o.line && address == o.address; }
};
void PrintTo(const LineRow& r, std::ostream* os) { *os << r.file << ":" << r.line << " at 0x" << std::hex << r.address; }

// Every instruction's row, by hand; those at $400 and $402 are not in step.
const LineRow kRows[] = {
    {"p.mac",   2,  0x0  },
    {"p.mac",   3,  0x2  },
    {"p.mac",   4,  0x4  },
    {"gd1.inc", 1,  0x6  },
    {"gd1.inc", 2,  0x8  },
    {"gd1.inc", 3,  0xa  },
    {"gd1.inc", 4,  0xc  },
    {"p.mac",   6,  0xe  },
    {"p.mac",   7,  0x10 },
    {"p.mac",   8,  0x12 },
    {"p.mac",   9,  0x14 },
    {"p.mac",   10, 0x16 },
    {"p.mac",   11, 0x18 },
    {"p.mac",   12, 0x1a },
    {"p.mac",   14, 0x20 },
    {"p.mac",   16, 0x400},
    {"p.mac",   17, 0x402},
    {"p.mac",   19, 0x26 },
    {"p.mac",   20, 0x28 },
};

unsigned hex_value(const std::string& s) { return static_cast<unsigned>(std::stoul(s, nullptr, 16)); }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// What avr-readelf -h -S -s --debug-dump=info,aranges,decodedline shows,
// taken apart into its fields.
struct Readelf {
  std::map<std::string, std::string> header;  // "Flags" -> "0x19, avr:25"
  struct Section {
    std::string type, address, size, entry_size, flags, link, info, align;
  };
  std::map<std::string, Section> sections;
  std::vector<std::string> section_names;  // by index
  struct Symbol {
    std::string value, size, type, bind, visibility, index;
  };
  std::map<std::string, Symbol> symbols;  // the named ones
  int symbol_count = 0;
  struct Unit {
    std::map<std::string, std::string> fields;  // "Version", "Pointer Size", ..., and its "offset"
    std::map<std::string, std::string> attributes;
  };
  std::vector<Unit> units;
  struct RangeSet {
    std::map<std::string, std::string> fields;
    std::vector<std::pair<unsigned, unsigned>> tuples;  // address, length
  };
  std::vector<RangeSet> ranges;
  std::vector<LineRow> rows;
};

Readelf parse_readelf(const std::string& text) {
  Readelf r;
  enum { Header, Sections, Symbols, Info, Aranges, Lines } part = Header;
  const std::regex field("^\\s+([A-Za-z][A-Za-z /._-]*[A-Za-z]):\\s+(.*\\S)\\s*$");
  const std::regex section("^\\s+\\[\\s*\\d+\\]\\s(.*)$");
  const std::regex symbol("^\\s+\\d+: ([0-9a-f]{8})\\s+(\\d+) (\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+)\\s*(\\S*)$");
  const std::regex attribute("^\\s+<[0-9a-f]+>\\s+(DW_AT_\\w+)\\s*: (.*\\S)\\s*$");
  const std::regex tuple("^\\s+([0-9a-f]{8}) ([0-9a-f]{8})\\s*$");
  const std::regex unit_at("Compilation Unit @ offset (0x[0-9a-f]+):");
  const std::regex row("^(\\S+)\\s+(\\d+)\\s+(0x[0-9a-f]+|0)$");
  std::smatch m;
  for (const std::string& line : lines_of(text)) {
    if (line.rfind("Section Headers:", 0) == 0) part = Sections;
    if (line.rfind("Symbol table", 0) == 0) part = Symbols;
    if (line.rfind("Contents of the .debug_info", 0) == 0) part = Info;
    if (line.rfind("Contents of the .debug_aranges", 0) == 0) part = Aranges;
    if (line.rfind("Decoded dump", 0) == 0) part = Lines;
    if (part == Header && std::regex_match(line, m, field)) {
      r.header[m[1]] = m[2];
    } else if (part == Sections && std::regex_match(line, m, section)) {
      // Name, type, address, offset, size, ES, flags (may be none), Lk, Inf, Al.
      std::istringstream in(m[1].str());
      std::vector<std::string> t;
      for (std::string w; in >> w;) t.push_back(w);
      if (t.size() == 8) t.insert(t.begin(), "");  // the null section has no name
      if (t.size() == 9) t.insert(t.begin() + 6, "");  // no flags
      if (t.size() != 10) continue;
      r.sections[t[0]] = {t[1], t[2], t[4], t[5], t[6], t[7], t[8], t[9]};
      r.section_names.push_back(t[0]);
    } else if (part == Symbols && std::regex_match(line, m, symbol)) {
      ++r.symbol_count;
      if (!m[7].str().empty()) r.symbols[m[7]] = {m[1], m[2], m[3], m[4], m[5], m[6]};
    } else if (part == Info) {
      if (std::regex_search(line, m, unit_at)) {
        r.units.emplace_back();
        r.units.back().fields["offset"] = m[1];
      }
      if (r.units.empty()) continue;
      if (std::regex_match(line, m, attribute))
        r.units.back().attributes[m[1]] = m[2];
      else if (std::regex_match(line, m, field))
        r.units.back().fields[m[1]] = m[2];
    } else if (part == Aranges) {
      if (line.find("Length:") != std::string::npos) r.ranges.emplace_back();
      if (r.ranges.empty()) continue;
      if (std::regex_match(line, m, tuple)) {
        if (hex_value(m[1]) || hex_value(m[2])) r.ranges.back().tuples.push_back({hex_value(m[1]), hex_value(m[2])});
      } else if (std::regex_match(line, m, field)) {
        r.ranges.back().fields[m[1]] = m[2];
      }
    } else if (part == Lines && std::regex_match(line, m, row)) {
      r.rows.push_back({m[1], std::stoi(m[2]), hex_value(m[3])});
    }
  }
  return r;
}

// The addresses that a list of (address, length) covers, as merged intervals.
std::vector<std::pair<unsigned, unsigned>> covered(const std::vector<Readelf::RangeSet>& sets) {
  std::vector<std::pair<unsigned, unsigned>> all;
  for (const auto& s : sets)
    for (const auto& t : s.tuples) all.push_back({t.first, t.first + t.second});
  std::sort(all.begin(), all.end());
  std::vector<std::pair<unsigned, unsigned>> merged;
  for (const auto& a : all) {
    if (!merged.empty() && a.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, a.second);
    else
      merged.push_back(a);
  }
  return merged;
}

class Dwarf : public ProgramFolder {
 protected:
  Dwarf() : ProgramFolder("vornu-dwarf-") {}
  void SetUp() override {
    ProgramFolder::SetUp();
    for (const char* t : {"avr-readelf", "avr-objdump"})
      if (!have_tool(t)) GTEST_SKIP() << t << " not found (package binutils-avr): the ELF file is not read";
    write("p.mac", kProgram);
    write("gd1.inc", kIncluded);
    const Run r = run("--mcu attiny85 --elf p.mac");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  Shell tool(const std::string& command) { return shell_merged("cd '" + dir + "' && " + command); }
  Readelf readelf(const std::string& elf) {
    const Shell s = tool("avr-readelf -h -S -s --debug-dump=info,aranges,decodedline " + elf);
    EXPECT_EQ(s.status, 0) << s.out;
    return parse_readelf(s.out);
  }
  // The raw line program's end-of-sequence addresses, unit by unit.
  std::vector<unsigned> sequence_ends() {
    const Shell s = tool("avr-readelf --debug-dump=rawline p.elf");
    EXPECT_EQ(s.status, 0) << s.out;
    std::vector<unsigned> ends;
    const std::regex to("(?:to|Address to) (0x[0-9a-f]+)");
    unsigned address = 0;
    std::smatch m;
    for (const std::string& line : lines_of(s.out)) {
      if (std::regex_search(line, m, to)) address = hex_value(m[1]);
      if (line.find("End of Sequence") != std::string::npos) ends.push_back(address);
    }
    return ends;
  }
};

TEST_F(Dwarf, ReadelfShowsWhatAvrAsAndAvrLdWriteForTheTwinFieldByField) {
  for (const char* t : {"avr-as", "avr-ld"})
    if (!have_tool(t)) GTEST_SKIP() << t << " not found (package binutils-avr): no twin to compare with";
  ASSERT_EQ(shell("mkdir '" + dir + "/gnu'").status, 0);
  write("gnu/p.s", kTwin);
  write("gnu/gd1.inc", kTwinIncluded);
  write("gnu/p.ld", kTwinScript);
  const Shell built = tool("cd gnu && avr-as -g -mmcu=attiny85 -o p.o p.s && avr-ld -mavr25 -T p.ld -o p.elf p.o");
  ASSERT_EQ(built.status, 0) << built.out;
  // The same bytes, or the comparison would mean nothing.
  ASSERT_EQ(tool("avr-objcopy -O binary gnu/p.elf gnu/p.bin").status, 0);
  ASSERT_EQ(read("gnu/p.bin"), read("p.com"));
  const Readelf ours = readelf("p.elf"), gnu = readelf("gnu/p.elf");

  // The file header: all but where the files' layouts part.
  const std::map<std::string, const char*> header_reasons = {
      {"Start of section headers",          "the sections before them differ in number and size"     },
      {"Number of program headers",         "avr-ld loads each of the twin's three code sections"   },
      {"Number of section headers",         "the twin has its moved part and avr-ld's extra sections"},
      {"Section header string table index", "avr-ld puts .shstrtab before .symtab"                   },
  };
  ASSERT_GE(gnu.header.size(), 18u);
  EXPECT_EQ(ours.header.size(), gnu.header.size());
  for (const auto& [key, value] : gnu.header) {
    if (header_reasons.count(key)) continue;
    EXPECT_EQ(ours.header.count(key) ? ours.header.at(key) : "(none)", value) << key;
  }
  EXPECT_EQ(ours.header.at("Flags"), "0x19, avr:25");

  // The sections: those that both have, field by field.
  const std::map<std::string, const char*> only_ours = {
      {".mmcu", "simavr's device and clock"},
  };
  const std::map<std::string, const char*> only_gnu = {
      {".trampolines",  "avr-ld's, empty"                                                  },
      {".moved",        "the twin's moved part: vornu keeps the image in one .text"        },
      {".text.b",       "the twin's code after the moved part"                             },
      {".debug_ranges", "avr-as's unit covers three sections; each of vornu's has low..high"},
  };
  for (const std::string& name : ours.section_names)
    if (!gnu.sections.count(name)) {
      EXPECT_TRUE(only_ours.count(name)) << name << " is vornu's alone";
    }
  for (const std::string& name : gnu.section_names) {
    if (!ours.sections.count(name)) {
      EXPECT_TRUE(only_gnu.count(name)) << name << " is missing";
      continue;
    }
    const Readelf::Section &o = ours.sections.at(name), &g = gnu.sections.at(name);
    EXPECT_EQ(o.type, g.type) << name;
    EXPECT_EQ(o.address, g.address) << name;
    EXPECT_EQ(o.entry_size, g.entry_size) << name;
    EXPECT_EQ(o.flags, g.flags) << name;
    EXPECT_EQ(o.align, g.align) << name;
    // Sizes: the debug sections hold other names and units, .text in the
    // twin ends before its moved part ($22, where vornu's holds all $2a).
    if (name == ".text") {
      EXPECT_EQ(g.size, "000022");
      EXPECT_EQ(o.size, "00002a");
    }
    // Lk names a section, Inf is the first global: the twin has more sections
    // and a symbol for each of them and for its object file before its own.
    if (name == ".symtab") {
      EXPECT_EQ(ours.section_names.at(std::stoul(o.link)), gnu.section_names.at(std::stoul(g.link)));
      EXPECT_EQ(g.info, "18");
      EXPECT_EQ(o.info, "8");
    } else {
      EXPECT_EQ(o.link, g.link) << name;
      EXPECT_EQ(o.info, g.info) << name;
    }
  }

  // The symbols: the program's, with their values and bindings. The types:
  // vornu's labels are functions where an instruction begins, objects for
  // data; avr-as's have no type. Sections: vornu has only .text.
  std::set<std::string> gnu_names;
  for (const auto& [name, g] : gnu.symbols) {
    if (g.type == "SECTION" || g.type == "FILE") continue;
    gnu_names.insert(name);
    ASSERT_TRUE(ours.symbols.count(name)) << name;
    const Readelf::Symbol& o = ours.symbols.at(name);
    EXPECT_EQ(o.value, g.value) << name;
    EXPECT_EQ(o.size, g.size) << name;
    EXPECT_EQ(o.bind, g.bind) << name;
    EXPECT_EQ(o.visibility, g.visibility) << name;
    EXPECT_EQ(g.type, "NOTYPE") << name;
    EXPECT_EQ(o.type, name == "table" ? "OBJECT" : "FUNC") << name;
    EXPECT_EQ(o.index, "1") << name;
    EXPECT_EQ(gnu.section_names.at(std::stoul(g.index)),
              name == "ram" ? ".moved" : name == "after" ? ".text.b" : ".text") << name;
  }
  EXPECT_EQ(gnu_names.size(), ours.symbols.size());

  // The units: avr-as writes one, vornu one for each file with code, so that
  // avr-gdb takes the included file for assembly. The main source's against
  // avr-as's: the same but for the name (the twin's), the folder (the twin
  // is in gnu/), the producer and the range (low..high for .debug_ranges).
  ASSERT_EQ(gnu.units.size(), 1u);
  ASSERT_EQ(ours.units.size(), 2u);
  const auto& ga = gnu.units[0].attributes;
  for (const Readelf::Unit& u : ours.units) {
    for (const auto& [key, value] : gnu.units[0].fields)
      if (key != "Length" && key != "offset") {
        EXPECT_EQ(u.fields.count(key) ? u.fields.at(key) : "(none)", value) << key;
      }
    EXPECT_EQ(u.attributes.at("DW_AT_language"), ga.at("DW_AT_language"));
    EXPECT_EQ(u.attributes.at("DW_AT_comp_dir") + "/gnu", ga.at("DW_AT_comp_dir"));
    EXPECT_EQ(u.attributes.at("DW_AT_producer").rfind("vornu ", 0), 0u);
    EXPECT_EQ(u.attributes.size(), ga.size() + 1) << "low_pc and high_pc for DW_AT_ranges";
  }
  EXPECT_EQ(ours.units[0].attributes.at("DW_AT_stmt_list"), ga.at("DW_AT_stmt_list"));
  EXPECT_EQ(ga.at("DW_AT_name"), "p.s");
  EXPECT_EQ(ours.units[0].attributes.at("DW_AT_name"), "p.mac");
  EXPECT_EQ(ours.units[1].attributes.at("DW_AT_name"), "gd1.inc");

  // The address ranges: a set for each unit, together the twin's.
  ASSERT_EQ(gnu.ranges.size(), 1u);
  ASSERT_EQ(ours.ranges.size(), 2u);
  for (const Readelf::RangeSet& s : ours.ranges)
    for (const char* key : {"Version", "Pointer Size", "Segment Size"})
      EXPECT_EQ(s.fields.at(key), gnu.ranges[0].fields.at(key)) << key;
  EXPECT_EQ(covered(ours.ranges), covered(gnu.ranges));

  // The rows: the same files, lines and addresses.
  std::vector<LineRow> gnu_rows = gnu.rows, our_rows = ours.rows;
  for (LineRow& r : gnu_rows)
    if (r.file == "p.s") r.file = "p.mac";
  std::sort(gnu_rows.begin(), gnu_rows.end());
  std::sort(our_rows.begin(), our_rows.end());
  EXPECT_EQ(our_rows, gnu_rows);
  EXPECT_EQ(gnu_rows.size(), std::size(kRows));
}

TEST_F(Dwarf, TheFieldsThatTheToolsTakeEvenWhenWrongHoldTheirValues) {
  const Readelf ours = readelf("p.elf");
  // e_flags: the ATtiny85's core, avr25.
  EXPECT_EQ(ours.header.at("Flags"), "0x19, avr:25");
  // The symbols: the program's labels and no other (not "@", not "@@"); the
  // seven locals after the null symbol, so that the first global is entry 8.
  std::set<std::string> names;
  for (const auto& s : ours.symbols) names.insert(s.first);
  EXPECT_EQ(names, (std::set<std::string>{"start", "wait", "_loop", "main", "_next", "table", "wrap", "ram", "after"}));
  EXPECT_EQ(ours.symbol_count, 10);
  EXPECT_EQ(ours.sections.at(".symtab").info, "8");
  for (const char* local : {"_loop", "main", "_next", "table", "wrap", "ram", "after"})
    EXPECT_EQ(ours.symbols.at(local).bind, "LOCAL") << local;
  for (const char* global : {"start", "wait"}) EXPECT_EQ(ours.symbols.at(global).bind, "GLOBAL") << global;
  // The units' ranges: the main source from 0 to the end of the moved rts,
  // the included file from 6 to the end of its rts.
  ASSERT_EQ(ours.units.size(), 2u);
  EXPECT_EQ(ours.units[0].attributes.at("DW_AT_low_pc"), "0x0");
  EXPECT_EQ(ours.units[0].attributes.at("DW_AT_high_pc"), "0x404");
  EXPECT_EQ(ours.units[1].attributes.at("DW_AT_low_pc"), "0x6");
  EXPECT_EQ(ours.units[1].attributes.at("DW_AT_high_pc"), "0xe");
  // .debug_aranges: address and length of each run of the unit's code.
  ASSERT_EQ(ours.ranges.size(), 2u);
  EXPECT_EQ(ours.ranges[0].tuples,
            (std::vector<std::pair<unsigned, unsigned>>{{0x0, 0x6}, {0xe, 0x14}, {0x400, 0x4}, {0x26, 0x4}}));
  EXPECT_EQ(ours.ranges[1].tuples, (std::vector<std::pair<unsigned, unsigned>>{{0x6, 0x8}}));
  // 12 bytes of header and 4 of padding, 8 for each tuple and 8 for the end, less the length's own 4.
  EXPECT_EQ(ours.ranges[0].fields.at("Length"), "52");
  EXPECT_EQ(ours.ranges[1].fields.at("Length"), "28");
  // The second set names the second unit: after the first's 11 bytes of
  // header, its abbreviation, three words, and name, folder, producer and
  // language.
  const auto& first = ours.units[0].attributes;
  const size_t second = 11 + 1 + 12 + std::string("p.mac").size() + 1 + first.at("DW_AT_comp_dir").size() + 1 +
                        first.at("DW_AT_producer").size() + 1 + 2;
  std::ostringstream at;
  at << "0x" << std::hex << second;
  EXPECT_EQ(first.at("DW_AT_comp_dir"), dir);
  EXPECT_EQ(ours.units[1].fields.at("offset"), at.str());
  EXPECT_EQ(ours.ranges[0].fields.at("Offset into .debug_info"), "0x0");
  EXPECT_EQ(ours.ranges[1].fields.at("Offset into .debug_info"), at.str());
  // The rows, unit by unit, each sequence from line 1: those after a jump of
  // the location counter too.
  std::vector<LineRow> expected;
  for (const char* file : {"p.mac", "gd1.inc"})
    for (const LineRow& r : kRows)
      if (r.file == file) expected.push_back(r);
  EXPECT_EQ(ours.rows, expected);
  // Each sequence ends at the end of its last instruction, before each jump
  // and where the other file's code begins: none covers another's addresses.
  EXPECT_EQ(sequence_ends(), (std::vector<unsigned>{0x6, 0x22, 0x404, 0x2a, 0xe}));
}

TEST_F(Dwarf, ObjdumpAndGdbGiveEveryInStepInstructionItsFileAndLine) {
  // avr-objdump -l names the file and line where they change.
  const Shell d = tool("avr-objdump -d -l -z p.elf");
  ASSERT_EQ(d.status, 0) << d.out;
  std::map<unsigned, std::pair<std::string, int>> shown;
  std::pair<std::string, int> current{"", 0};
  const std::regex place("^/.*/([^/]+):(\\d+)$"), instruction("^\\s+([0-9a-f]+):\\t.*$");
  std::smatch m;
  for (const std::string& line : lines_of(d.out)) {
    if (std::regex_match(line, m, place)) current = {m[1], std::stoi(m[2])};
    if (std::regex_match(line, m, instruction)) shown[hex_value(m[1])] = current;
  }
  std::string gdb = "avr-gdb -batch -nx";
  const bool with_gdb = have_tool("avr-gdb");
  for (const LineRow& r : kRows) {
    if (r.address >= 0x400) continue;  // not in step: past the image
    ASSERT_TRUE(shown.count(r.address)) << std::hex << r.address << "\n" << d.out;
    EXPECT_EQ(shown[r.address], std::make_pair(r.file, r.line)) << std::hex << r.address << "\n" << d.out;
    char command[40];
    std::snprintf(command, sizeof command, " -ex 'info line *0x%x'", r.address);
    gdb += command;
  }
  if (!with_gdb) GTEST_SKIP() << "avr-gdb not found (package gdb-avr): no lines through gdb";
  const Shell g = tool(gdb + " p.elf");
  ASSERT_EQ(g.status, 0) << g.out;
  for (const LineRow& r : kRows) {
    if (r.address >= 0x400) continue;
    char want[80];
    std::snprintf(want, sizeof want, "Line %d of \"%s\" starts at address 0x%x ", r.line, r.file.c_str(), r.address);
    EXPECT_NE(g.out.find(want), std::string::npos) << want << "\n" << g.out;
  }
}


// Code that "@ =" moves onto the addresses of code in step: at such an
// address the flash holds the code in step, and the tools give its line, not
// the moved code's. A moved instruction on addresses of no code in step
// keeps its row. Location counter : image offset.
TEST_F(Dwarf, CodeMovedOntoTheAddressesOfCodeInStepLeavesThemTheirLines) {
  write("p.mac",
        "start:  nop\n"                 // 1   0:0
        "        nop\n"                 // 2   2:2
        "        br.w    start\n"       // 3   4:4
        "        @ = $0002\n"           // 4   back
        "moved:  inc.b   r16\n"         // 5   2:6, over line 2
        "        move.b  r16,$0100\n"   // 6   4:8, over line 3
        "        rts\n"                 // 7   8:c, over no code in step
        "        @ = @@\n"              // 8
        "after:  dec.b   r16\n"         // 9   e:e
        "        br.w    after\n");     // 10 10:10
  ASSERT_EQ(run("--elf p.mac").status, 0);
  EXPECT_EQ(readelf("p.elf").rows, (std::vector<LineRow>{{"p.mac", 1, 0x0},
                                                         {"p.mac", 2, 0x2},
                                                         {"p.mac", 3, 0x4},
                                                         {"p.mac", 7, 0x8},
                                                         {"p.mac", 9, 0xe},
                                                         {"p.mac", 10, 0x10}}));
  EXPECT_EQ(sequence_ends(), (std::vector<unsigned>{0x6, 0xa, 0x12}));
  if (!have_tool("avr-gdb")) GTEST_SKIP() << "avr-gdb not found (package gdb-avr): no lines through gdb";
  const Shell g = tool("avr-gdb -batch -nx -ex 'info line *0x2' -ex 'info line *0x4' -ex 'info line *0x8' p.elf");
  ASSERT_EQ(g.status, 0) << g.out;
  for (const char* want : {"Line 2 of \"p.mac\" starts at address 0x2 ", "Line 3 of \"p.mac\" starts at address 0x4 ",
                           "Line 7 of \"p.mac\" starts at address 0x8 "})
    EXPECT_NE(g.out.find(want), std::string::npos) << want << "\n" << g.out;
}

// A routine in an included file, named .inc or anything else, debugs as one
// in the main source: avr-gdb takes the file for assembly and puts a
// breakpoint on a label or a line at its own address, not one instruction
// on as past a prologue. Addresses: start 0, 2; wait 4, _loop 6, 8, a;
// count c, _again e, 10, 12; done 14.
class IncludedFile : public ProgramFolder {
 protected:
  IncludedFile() : ProgramFolder("vornu-included-") {}
  void SetUp() override {
    ProgramFolder::SetUp();
    if (!have_tool("avr-gdb")) GTEST_SKIP() << "avr-gdb not found (package gdb-avr): no breakpoints";
    ASSERT_EQ(shell("mkdir '" + dir + "/lib'").status, 0);
    write("p6.mac",
          "start:  move.b  #3,r18\n"
          "        bsr.w   wait\n"
          "        include \"gd1.inc\"\n"
          "        include \"lib/count\"\n"
          "done:   br.w    done\n");
    write("gd1.inc", kLoop);
    write("lib/count",
          "count:  inc.b   r19\n"
          "_again: dec.b   r19\n"
          "        bne.b   _again\n"
          "        rts\n");
    const Run r = run("--elf p6.mac");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static constexpr const char* kLoop =
      "wait:   nop\n"
      "_loop:  dec.b   r18\n"
      "        bne.b   _loop\n"
      "        rts\n";
  Shell gdb(const std::vector<std::string>& commands) {
    std::string line = "cd '" + dir + "' && avr-gdb -batch -nx";
    for (const std::string& c : commands) line += " -ex '" + c + "'";
    return shell_merged(line + " p6.elf");
  }
};

TEST_F(IncludedFile, ABreakpointOnALabelOrALineStopsAtTheLabel) {
  const Shell g = gdb({"break _loop", "break gd1.inc:2", "break _again", "break lib/count:2", "break count:3",
                       "break wait", "break done"});
  ASSERT_EQ(g.status, 0) << g.out;
  for (const char* want : {"Breakpoint 1 at 0x6: file gd1.inc, line 2.", "Breakpoint 2 at 0x6: file gd1.inc, line 2.",
                           "Breakpoint 3 at 0xe: file lib/count, line 2.", "Breakpoint 4 at 0xe: file lib/count, line 2.",
                           "Breakpoint 5 at 0x10: file lib/count, line 3.", "Breakpoint 6 at 0x4: file gd1.inc, line 1.",
                           "Breakpoint 7 at 0x14: file p6.mac, line 5."})
    EXPECT_NE(g.out.find(want), std::string::npos) << want << "\n" << g.out;
}

TEST_F(IncludedFile, GdbNamesTheLanguageOfEveryFile) {
  for (const char* label : {"_loop", "_again", "done"}) {
    const Shell g = gdb({std::string("list ") + label, "info source"});
    ASSERT_EQ(g.status, 0) << g.out;
    EXPECT_NE(g.out.find("Source language is asm."), std::string::npos) << label << "\n" << g.out;
  }
}

TEST_F(IncludedFile, AFileIncludedTwiceHasItsLinesAtBothPlaces) {
  // Its labels local, in the block of start and then of done. FILE:LINE
  // takes the first place, as gdb does for avr-as's output of the same.
  write("p6.mac",
        "start:  move.b  #3,r18\n"       // 0
        "        bsr.w   _wait\n"        // 2
        "        include \"gd1.inc\"\n"  // 4, _loop at 6
        "done:   br.w    done\n"         // c
        "        include \"gd1.inc\"\n"); // e, _loop at $10
  write("gd1.inc", "_" + std::string(kLoop));
  ASSERT_EQ(run("--elf p6.mac").status, 0);
  const Shell g = gdb({"info line *0x6", "info line *0x10", "info line *0xc", "break gd1.inc:2"});
  ASSERT_EQ(g.status, 0) << g.out;
  for (const char* want : {"Line 2 of \"gd1.inc\" starts at address 0x6 ", "Line 2 of \"gd1.inc\" starts at address 0x10 ",
                           "Line 4 of \"p6.mac\" starts at address 0xc ", "Breakpoint 1 at 0x6: file gd1.inc, line 2."})
    EXPECT_NE(g.out.find(want), std::string::npos) << want << "\n" << g.out;
}

TEST_F(IncludedFile, AllTheCodeInAnIncludedFile) {
  // The main source's unit has no addresses, or gdb would look for the
  // lines there: entry 0, _l 2, bne 4, rts 6.
  write("p6.mac", "        include \"gd1.inc\"\n");
  write("gd1.inc", "entry:  nop\n_l:     dec.b r18\n        bne.b _l\n        rts\n");
  ASSERT_EQ(run("--elf p6.mac").status, 0);
  const Shell g = gdb({"break _l", "info line *0x4"});
  ASSERT_EQ(g.status, 0) << g.out;
  for (const char* want : {"Breakpoint 1 at 0x2: file gd1.inc, line 2.", "Line 3 of \"gd1.inc\" starts at address 0x4 "})
    EXPECT_NE(g.out.find(want), std::string::npos) << want << "\n" << g.out;
}

}  // namespace
}  // namespace vornu::test
