// The definition file of the include folder, atmega328p.inc: each register,
// bit and memory size as avr-libc's header gives it, and the file found by a
// program without -I.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>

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
    {"attiny13a",   "iotn13a.h",   0x3ff,   0x9f,   0x3f,  false},
    {"attiny85",    "iotn85.h",    0x1fff,  0x25f,  0x1ff, true },
    {"attiny2313a", "iotn2313a.h", 0x7ff,   0xdf,   0x7f,  false},
    {"atmega8",     "iom8.h",      0x1fff,  0x45f,  0x1ff, true },
    {"atmega16",    "iom16.h",     0x3fff,  0x45f,  0x1ff, true },
    {"atmega32",    "iom32.h",     0x7fff,  0x85f,  0x3ff, true },
    {"atmega328p",  "iom328p.h",   0x7fff,  0x8ff,  0x3ff, true },
    {"atmega32u4",  "iom32u4.h",   0x7fff,  0xaff,  0x3ff, true },
    {"atmega2560",  "iom2560.h",   0x3ffff, 0x21ff, 0xfff, true },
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
    const std::regex number(R"(^\s*#\s*define\s+([A-Z][A-Za-z0-9_]*)\s+\(?(0x[0-9A-Fa-f]+|[0-9]+)\)?\s*(/\*.*\*/)?\s*$)");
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
