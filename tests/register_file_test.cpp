// The register file of the include folder, m328p.inc: each register at the
// address avr-libc's header gives it, and found by a program without -I.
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

TEST(RegisterFile, EveryRegisterStandsWhereAvrLibcHasIt) {
  bool found = false;
  const std::string header = read_file(std::string(kAvrInclude) + "iom328p.h", &found);
  if (!found) GTEST_SKIP() << "avr-libc is not installed";
  // name = $NN, with the space in the comment after it.
  const std::string inc = read_file(std::string(VORNU_INCLUDE_FOLDER) + "/m328p.inc");
  std::map<std::string, int> io, data;
  const std::regex entry(R"(^([a-z][a-z0-9_]*)\s*=\s*\$([0-9a-f]+)\s*;.*\b(I/O|data)$)");
  std::istringstream in(inc);
  std::string line;
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_match(line, m, entry)) (m[3] == "I/O" ? io : data)[m[1]] = std::stoi(m[2], nullptr, 16);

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
}

class RegisterFileUse : public ProgramFolder {
 protected:
  RegisterFileUse() : ProgramFolder("vornu-registers-") {}
};

// No -I: the include folder beside the program is searched last.
TEST_F(RegisterFileUse, AProgramFindsItInTheIncludeFolder) {
  write("r.mac", " include \"m328p.inc\"\n move.b r16,?portb\n move.b ucsr0a,r17\n move.b r17,adcw\n");
  const Run r = run("r.mac");
  ASSERT_EQ(r.status, 0) << r.err;
  // out $05,r16 (1011 1AAr rrrr AAAA); lds r17,$00c0; sts $0078,r17.
  EXPECT_EQ(read("r.com"), std::string("\x05\xb9\x10\x91\xc0\x00\x10\x93\x78\x00", 10));
}

}  // namespace
}  // namespace vornu::test
