// The definition file of the include folder, atmega328p.inc: each register,
// bit and memory size as avr-libc's header gives it, and the file found by a
// program without -I.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "program_folder.h"
#include "support.h"

namespace vornu::test {
namespace {

const char* const kAvrInclude = "/usr/lib/avr/include/avr/";

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// NAME -> address of every `#define NAME _SFR_KIND(0xNN)` of a header, in
// the space `io` (the I/O space, or the data space).
std::map<std::string, int> header_registers(const std::string& text, bool io) {
  std::map<std::string, int> regs;
  const std::regex define(R"(^\s*#\s*define\s+([A-Z][A-Z0-9_]*)\s+_SFR_(IO|MEM)(8|16)\((0x[0-9A-Fa-f]+)\))");
  std::istringstream in(text);
  std::string line;
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_search(line, m, define) && (m[2] == "IO") == io) {
      regs[lower(m[1])] = std::stoi(m[4], nullptr, 16);
    }
  return regs;
}

class RegisterFileUse : public ProgramFolder {
 protected:
  RegisterFileUse() : ProgramFolder("vornu-registers-") {}
};

// Each definition file with facts from its data sheet: the last address of
// the flash, of the SRAM and of the EEPROM, and whether there is RAM above
// $ff and so an SPH.
struct Device {
  const char* name;
  const char* header;
  int flashend, ramend, e2end;
  bool sph;
};
const Device kDevices[] = {
    {"attiny13a",    "iotn13a.h",   0x3ff,   0x9f,   0x3f,  false},
    {"attiny85",     "iotn85.h",    0x1fff,  0x25f,  0x1ff, true },
    {"attiny2313a",  "iotn2313a.h", 0x7ff,   0xdf,   0x7f,  false},
    {"atmega8",      "iom8.h",      0x1fff,  0x45f,  0x1ff, true },
    {"atmega16",     "iom16.h",     0x3fff,  0x45f,  0x1ff, true },
    {"atmega32",     "iom32.h",     0x7fff,  0x85f,  0x3ff, true },
    {"atmega328p",   "iom328p.h",   0x7fff,  0x8ff,  0x3ff, true },
    {"atmega32u4",   "iom32u4.h",   0x7fff,  0xaff,  0x3ff, true },
    {"atmega2560",   "iom2560.h",   0x3ffff, 0x21ff, 0xfff, true },
    {"attiny13",     "iotn13.h",    0x3ff,   0x9f,   0x3f,  false},
    {"attiny25",     "iotn25.h",    0x7ff,   0xdf,   0x7f,  false},
    {"attiny45",     "iotn45.h",    0xfff,   0x15f,  0xff,  true },
    {"attiny24a",    "iotn24a.h",   0x7ff,   0xdf,   0x7f,  false},
    {"attiny44a",    "iotn44a.h",   0xfff,   0x15f,  0xff,  true },
    {"attiny84a",    "iotn84a.h",   0x1fff,  0x25f,  0x1ff, true },
    {"attiny4313",   "iotn4313.h",  0xfff,   0x15f,  0xff,  true },
    {"attiny861a",   "iotn861a.h",  0x1fff,  0x25f,  0x1ff, true },
    {"attiny10",     "iotn10.h",    0x3ff,   0x5f,   0x0,   false},
    {"atmega8a",     "iom8a.h",     0x1fff,  0x45f,  0x1ff, true },
    {"atmega48pa",   "iom48pa.h",   0xfff,   0x2ff,  0xff,  true },
    {"atmega88pa",   "iom88pa.h",   0x1fff,  0x4ff,  0x1ff, true },
    {"atmega168pa",  "iom168pa.h",  0x3fff,  0x4ff,  0x1ff, true },
    {"atmega328",    "iom328p.h",   0x7fff,  0x8ff,  0x3ff, true },
    {"atmega644p",   "iom644p.h",   0xffff,  0x10ff, 0x7ff, true },
    {"atmega1284p",  "iom1284p.h",  0x1ffff, 0x40ff, 0xfff, true },
    {"atmega64",     "iom64.h",     0xffff,  0x10ff, 0x7ff, true },
    {"atmega128",    "iom128.h",    0x1ffff, 0x10ff, 0xfff, true },
    {"atmega1280",   "iom1280.h",   0x1ffff, 0x21ff, 0xfff, true },
    {"atmega16u2",   "iom16u2.h",   0x3fff,  0x2ff,  0x1ff, true },
 // 128 KiB of application flash and 8 KiB of boot flash; SRAM at $2000..$3fff.
    {"atxmega128a1", "iox128a1.h",  0x21fff, 0x3fff, 0x7ff, true },
};

TEST(RegisterFile, EveryValueIsAvrLibcsAndTheDataSheets) {
  bool found = false;
  read_file(std::string(kAvrInclude) + "common.h", &found);
  if (!found) GTEST_SKIP() << "avr-libc is not installed";
  const std::map<std::string, int> common = header_registers(read_file(std::string(kAvrInclude) + "common.h"), true);
  for (const Device& d : kDevices) {
    SCOPED_TRACE(d.name);
    const std::string header = read_file(std::string(kAvrInclude) + d.header);
    const std::string inc = read_file(std::string(VORNU_INCLUDE_FOLDER) + "/" + d.name + ".inc");
    ASSERT_FALSE(inc.empty());
    // Registers: `name = $NN   ; I/O` or `; data`; other values: `name = N` or `name = $N`.
    std::map<std::string, int> io, data, values;
    const std::regex entry(R"(^([a-z][a-z0-9_]*)\s*=\s*\$([0-9a-f]+)\s*;.*\b(I/O|data)$)");
    const std::regex value(R"(^([a-z][a-z0-9_]*)\s*=\s*(\$?)([0-9a-f]+)$)");
    std::istringstream in(inc);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
      if (std::regex_match(line, m, entry))
        (m[3] == "I/O" ? io : data)[m[1]] = std::stoi(m[2], nullptr, 16);
      else if (std::regex_match(line, m, value))
        values[m[1]] = std::stoi(m[3], nullptr, m[2] == "$" ? 16 : 10);

    std::map<std::string, int> want_io = header_registers(header, true);
    const std::map<std::string, int> want_data = header_registers(header, false);
    // The stack pointer and the status register come from avr/common.h.
    for (const char* core : {"spl", "sph", "sreg"})
      if (!want_io.count(core) && !want_data.count(core) && (d.sph || std::string(core) != "sph"))
        want_io[core] = common.at(core);
    EXPECT_EQ(io, want_io);
    EXPECT_EQ(data, want_data);

    // Every plain number of the header, as it defines it first; every other
    // value a name the header defines.
    const std::regex number(
        R"(^\s*#\s*define\s+([A-Z][A-Za-z0-9_]*)\s+\(?(0x[0-9A-Fa-f]+|[0-9]+)\)?\s*(/\*.*\*/)?\s*$)");
    const std::regex any_define(R"(^\s*#\s*define\s+([A-Z][A-Za-z0-9_]*)\s)");
    std::map<std::string, int> plain;
    std::map<std::string, bool> defined;
    std::istringstream h(header);
    while (std::getline(h, line)) {
      if (std::regex_search(line, m, any_define)) {
        const std::string name = lower(m[1]);
        if (defined.count(name)) continue;  // the first definition counts
        defined[name] = true;
        if (std::regex_match(line, m, number) && !want_io.count(name) && !want_data.count(name))
          plain[name] = std::stoi(m[2], nullptr, 0);
      }
    }
    for (const auto& [name, v] : plain) EXPECT_EQ(values.count(name) ? values[name] : -1, v) << name;
    for (const auto& [name, v] : values) EXPECT_TRUE(defined.count(name)) << name;
    EXPECT_EQ(values["flashend"], d.flashend);
    EXPECT_EQ(values["ramend"], d.ramend);
    EXPECT_EQ(values["e2end"], d.e2end);
  }
  // A sample of the ATmega328P's bits from its data sheet: UDRE0 and TXEN0
  // of the USART, PORTB5 the Uno's LED.
  const std::string inc = read_file(std::string(VORNU_INCLUDE_FOLDER) + "/atmega328p.inc");
  for (const char* line : {"udre0                 = 5\n", "txen0                 = 3\n", "portb5                = 5\n"})
    EXPECT_NE(inc.find(line), std::string::npos) << line;
}

// A sample of each file as avr-gcc sees avr-libc's header for the device:
// every 7th register (its data address, or its I/O address plus
// __SFR_OFFSET) and every 11th number, compiled into constants.
TEST_F(RegisterFileUse, ASampleOfEachFileIsWhatTheCCompilerSees) {
  if (!have_tool("avr-gcc")) GTEST_SKIP() << "avr-gcc not found (package gcc-avr): files not compared with it";
  const std::regex entry(R"(^([a-z][a-z0-9_]*)\s*=\s*\$?([0-9a-f]+)\s*(;\s*(I/O|data))?$)");
  const std::regex any(R"(^\s*#\s*define\s+([A-Z][A-Za-z0-9_]*)\s+(.*)$)");
  const std::regex number(R"(\(?(0x[0-9A-Fa-f]+|[0-9]+)U?\)?\s*(/\*.*)?)");
  for (const Device& d : kDevices) {
    SCOPED_TRACE(d.name);
    // The header's names, each with whether it defines a plain number.
    std::map<std::string, bool> defines;
    std::istringstream h(read_file(std::string(kAvrInclude) + d.header));
    std::smatch m;
    for (std::string line; std::getline(h, line);)
      if (std::regex_match(line, m, any)) defines.emplace(m[1], std::regex_match(m[2].str(), number));

    std::istringstream in(read_file(std::string(VORNU_INCLUDE_FOLDER) + "/" + d.name + ".inc"));
    std::string c = "#include <avr/io.h>\nconst unsigned long offset = __SFR_OFFSET;\n";
    std::vector<std::pair<std::string, long>> sample;  // C expression, the file's value
    std::vector<bool> io;
    int registers = 0, values = 0;
    for (std::string line; std::getline(in, line);) {
      if (!std::regex_match(line, m, entry)) continue;
      std::string name = m[1];
      for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      const bool reg = m[4].matched;
      const auto def = defines.find(name);
      if (def == defines.end() || (!reg && !def->second)) continue;
      if (reg ? registers++ % 7 : values++ % 11) continue;
      const long value = std::stol(m[2], nullptr, line.find('$') != std::string::npos ? 16 : 10);
      sample.emplace_back(reg ? "(unsigned long)(unsigned int)&" + name : "(unsigned long)(" + name + ")", value);
      io.push_back(m[4] == "I/O");
      c += "const unsigned long v" + std::to_string(sample.size() - 1) + " = " + sample.back().first + ";\n";
    }
    ASSERT_GE(sample.size(), 10u);
    write("sample.c", c);
    const Shell compiled = shell_merged("cd '" + dir + "' && avr-gcc -mmcu=" + d.name + " -S -o - sample.c");
    ASSERT_EQ(compiled.status, 0) << compiled.out;
    // Each constant as four .byte lines, low byte first, or as ".zero 4".
    const auto constant = [&](const std::string& label) -> long {
      const size_t at = compiled.out.find("\n" + label + ":\n");
      if (at == std::string::npos) return -1;
      std::istringstream bytes(compiled.out.substr(at + label.size() + 3));
      long v = 0;
      std::string directive;
      for (int i = 0; i < 4 && bytes >> directive; ++i) {
        long b = 0;
        bytes >> b;
        if (directive == ".zero") return 0;
        v |= (b & 0xff) << (8 * i);
      }
      return v;
    };
    const long offset = constant("offset");
    for (size_t i = 0; i < sample.size(); ++i)
      EXPECT_EQ(constant("v" + std::to_string(i)), sample[i].second + (io[i] ? offset : 0)) << sample[i].first;
  }
}

// Each file assembles on its own: no name defined twice, every line valid.
TEST_F(RegisterFileUse, EachFileAssemblesOnItsOwn) {
  for (const Device& d : kDevices) {
    SCOPED_TRACE(d.name);
    write("alone.mac", read_file(std::string(VORNU_INCLUDE_FOLDER) + "/" + d.name + ".inc"));
    const Run r = run("alone.mac");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

// No -I: the include folder beside the program is searched last.
TEST_F(RegisterFileUse, AProgramFindsItInTheIncludeFolder) {
  write("r.mac", " include \"atmega328p.inc\"\n move.b r16,?portb\n move.b ucsr0a,r17\n move.b r17,adcw\n");
  const Run r = run("r.mac");
  ASSERT_EQ(r.status, 0) << r.err;
  // out $05,r16 (1011 1AAr rrrr AAAA); lds r17,$00c0; sts $0078,r17.
  EXPECT_EQ(read("r.com"), std::string("\x05\xb9\x10\x91\xc0\x00\x10\x93\x78\x00", 10));
}

}  // namespace
}  // namespace vornu::test
