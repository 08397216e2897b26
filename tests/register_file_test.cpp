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
      std::string name = m[1];
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      regs[name] = std::stoi(m[4], nullptr, 16);
    }
  return regs;
}

class RegisterFileUse : public ProgramFolder {
 protected:
  RegisterFileUse() : ProgramFolder("vornu-registers-") {}
};

TEST(RegisterFile, EveryRegisterStandsWhereAvrLibcHasIt) {
  bool found = false;
  const std::string header = read_file(std::string(kAvrInclude) + "iom328p.h", &found);
  if (!found) GTEST_SKIP() << "avr-libc is not installed";
  // name = $NN, with the space in the comment after it.
  const std::string inc = read_file(std::string(VORNU_INCLUDE_FOLDER) + "/atmega328p.inc");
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
  // The stack pointer and the status register come from avr/common.h, where
  // a device with an I/O space has them in it.
  const std::map<std::string, int> common = header_registers(read_file(std::string(kAvrInclude) + "common.h"), true);
  for (const char* core : {"spl", "sph", "sreg"}) want_io[core] = common.at(core);
  EXPECT_EQ(io, want_io);
  EXPECT_EQ(data, want_data);
  EXPECT_EQ(want_io.at("portb"), 0x05);
  EXPECT_EQ(want_data.at("udr0"), 0xc6);

  // Every other value as the header defines it first; and a sample from the
  // data sheet: 32 KiB of flash, 2 KiB of SRAM from $100, 1 KiB of EEPROM,
  // UDRE0 bit 5 and TXEN0 bit 3 of the USART, PORTB5 the Uno's LED.
  const std::regex number(R"(^\s*#\s*define\s+([A-Z][A-Za-z0-9_]*)\s+\(?(0x[0-9A-Fa-f]+|[0-9]+)\)?\s*(/\*.*\*/)?\s*$)");
  std::map<std::string, int> want_values;
  std::istringstream h(header);
  while (std::getline(h, line))
    if (std::regex_match(line, m, number)) {
      std::string name = m[1];
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (!want_values.count(name) && !want_io.count(name) && !want_data.count(name))
        want_values[name] = std::stoi(m[2], nullptr, 0);
    }
  EXPECT_EQ(values, want_values);
  const std::map<std::string, int> sample = {{"flashend", 0x7fff}, {"ramstart", 0x100}, {"ramend", 0x8ff},
                                             {"e2end", 0x3ff},     {"udre0", 5},          {"txen0", 3},
                                             {"portb5", 5}};
  for (const auto& [name, v] : sample) EXPECT_EQ(values[name], v) << name;
}

// The file assembles on its own: no name defined twice, every line valid.
TEST_F(RegisterFileUse, TheFileAssemblesOnItsOwn) {
  write("alone.mac", read_file(std::string(VORNU_INCLUDE_FOLDER) + "/atmega328p.inc"));
  const Run r = run("alone.mac");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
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
