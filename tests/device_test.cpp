// --mcu against the GNU assembler: for every device the table knows, the
// program of every instruction form is assembled by vornu --mcu and by
// avr-as -mmcu=; each line must be refused by both or by neither, and the
// lines both accept must give the same bytes. The memory checks (flash,
// data space) are vornu's own and are tested apart, at their limits.
#include "avr/device.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "program_folder.h"
#include "support.h"

namespace vornu::test {
namespace {

namespace fs = std::filesystem;

fs::path oracle_dir() { return fs::path(VORNU_FIXTURES).parent_path() / "oracle"; }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

std::string numbers(const std::set<int>& s) {
  std::string text;
  for (int n : s) text += " " + std::to_string(n);
  return text.empty() ? " none" : text;
}

// The lines of FILE that `log` reports an error for ("FILE:LINE: error" or
// avr-as' "FILE:LINE: Error"); with `sites`, only the errors of those sites.
std::set<int> error_lines(const std::string& log, const std::string& file, const std::set<int>* sites = nullptr) {
  std::set<int> lines;
  const std::regex pattern("^[^\\n]*" + file + ":([0-9]+)(?::[0-9]+)?: (?:error|Error):[^\\n]*?(?:\\[([0-9]+)\\])?$");
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, pattern)) continue;
    if (sites && !(m[2].matched && sites->count(std::stoi(m[2].str())))) continue;
    lines.insert(std::stoi(m[1].str()));
  }
  return lines;
}

const std::set<int> kInstructionSites = {143, 144};  // not on the device: instruction, register
const std::set<int> kMemorySites = {145, 146, 147};  // flash, jump target, data address

class DeviceOracle : public ProgramFolder {
 protected:
  DeviceOracle() : ProgramFolder("vornu-device-") {}
  void SetUp() override {
    ProgramFolder::SetUp();
    for (const char* tool : {"avr-as", "avr-ld", "avr-objcopy"})
      if (!have_tool(tool)) GTEST_SKIP() << tool << " not found (package binutils-avr): devices not compared";
  }

  // `mac` and `s` hold the same program line by line, the standard line n
  // being VORNU's line n + `offset`.
  void compare(const Device& device, const std::string& mac, const std::string& s, int offset) {
    const std::string name = device.name;
    write("forms.mac", mac);
    write("forms.s", s);
    const Shell gnu = shell_merged("cd '" + dir + "' && avr-as -mmcu=" + name + " forms.s -o forms.o");
    std::set<int> gnu_refused;
    for (int n : error_lines(gnu.out, "forms.s")) gnu_refused.insert(n + offset);
    const Run ours = run("--mcu " + name + " --check --max-errors 100000 forms.mac");
    const std::set<int> refused = error_lines(ours.err, "forms.mac", &kInstructionSites);
    const std::set<int> memory = error_lines(ours.err, "forms.mac", &kMemorySites);
    const std::set<int> all = error_lines(ours.err, "forms.mac");
    EXPECT_EQ(refused, gnu_refused) << name << ": vornu refuses lines" << numbers(refused)
                                    << "\navr-as refuses (as VORNU lines)" << numbers(gnu_refused) << "\n"
                                    << ours.err << gnu.out;
    for (int n : all)
      EXPECT_TRUE(refused.count(n) || memory.count(n)) << name << ": line " << n << " fails otherwise:\n" << ours.err;

    // What both take, once more without what either refused: the same bytes.
    std::vector<std::string> m = lines_of(mac), g = lines_of(s);
    for (int n : all)
      if (n >= 1 && n <= static_cast<int>(m.size())) m[static_cast<size_t>(n - 1)] = ";";
    for (int n : gnu_refused)
      if (n >= 1 && n <= static_cast<int>(m.size())) m[static_cast<size_t>(n - 1)] = ";";
    for (int n : all)
      if (n - offset >= 1 && n - offset <= static_cast<int>(g.size())) g[static_cast<size_t>(n - offset - 1)] = ";";
    for (int n : gnu_refused)
      if (n - offset >= 1 && n - offset <= static_cast<int>(g.size())) g[static_cast<size_t>(n - offset - 1)] = ";";
    write("both.mac", joined(m));
    write("both.s", joined(g));
    const std::string family = core_name(device.core);
    const Shell built =
        shell_merged("cd '" + dir + "' && avr-as -mmcu=" + name + " both.s -o both.o && avr-ld -m" + family +
                     " -Ttext 0 -o both.elf both.o && avr-objcopy -O binary both.elf both.bin");
    ASSERT_EQ(built.status, 0) << built.out;
    const Run again = run("--mcu " + name + " both.mac");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read("both.com"), read("both.bin")) << name << ": the accepted lines give other bytes than avr-as";
  }
};

class EveryDevice : public DeviceOracle, public ::testing::WithParamInterface<int> {};

TEST_P(EveryDevice, TakesTheInstructionsAvrAsTakesAndEncodesThemAlike) {
  int count = 0;
  const Device& device = all_devices(&count)[GetParam()];
  // all_forms.mac has one line more above its first statement.
  compare(device, read_file(oracle_dir() / "all_forms.mac"), read_file(oracle_dir() / "all_forms.s"), 1);
}

std::vector<int> every_device() {
  int count = 0;
  all_devices(&count);
  std::vector<int> all;
  for (int i = 0; i < count; ++i) all.push_back(i);
  return all;
}

INSTANTIATE_TEST_SUITE_P(Table, EveryDevice, ::testing::ValuesIn(every_device()),
                         [](const ::testing::TestParamInfo<int>& info) {
                           int count = 0;
                           return std::string(all_devices(&count)[info.param].name);
                         });

// A program on r16..r31 in place of r0..r15, but for the product pair
// "r1|r0" of the multiplies, which the language names as such.
std::string upper_registers(const std::string& text) {
  static const std::regex low("\\br([0-9]|1[0-5])\\b");
  std::string out;
  size_t at = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), low); it != std::sregex_iterator(); ++it) {
    const size_t from = static_cast<size_t>(it->position()), to = from + static_cast<size_t>(it->length());
    const size_t next = text.find_first_not_of(' ', to), before = text.find_last_not_of(' ', from - 1);
    const bool in_pair = (next != std::string::npos && text[next] == '|') || (from > 0 && text[before] == '|');
    out += text.substr(at, from - at);
    out += in_pair ? it->str() : "r" + std::to_string(std::stoi((*it)[1].str()) + 16);
    at = to;
  }
  return out + text.substr(at);
}

// The reduced core: every form of the language on r16..r31, and the one-word
// LDS and STS across their whole reach.
TEST_F(DeviceOracle, ReducedCoreFormsAndTheirOneWordLdsSts) {
  const std::string mac = read_file(oracle_dir() / "all_forms.mac");
  const std::string s = read_file(oracle_dir() / "all_forms.s");
  const std::string lds_mac = read_file(oracle_dir() / "reduced_lds_sts.mac");
  const std::string lds_s = read_file(oracle_dir() / "reduced_lds_sts.s");
  ASSERT_FALSE(lds_mac.empty());
  // all_forms.mac has one line more above its first statement; the pair
  // appended is line for line.
  for (const char* name : {"attiny10", "attiny40", "avrtiny"})
    compare(*find_device(name), upper_registers(mac) + lds_mac, upper_registers(s) + lds_s, 1);
}

// Every name avr-as knows is a device of the table, and the table knows no other.
TEST_F(DeviceOracle, TheTableHoldsTheNamesOfAvrAs) {
  const Shell help = shell_merged("avr-as --help");
  const size_t from = help.out.find("Known MCU names:");
  ASSERT_NE(from, std::string::npos) << help.out;
  std::istringstream in(help.out.substr(from + 16, help.out.find("Report bugs") - from - 16));
  std::set<std::string> gnu;
  for (std::string name; in >> name;) gnu.insert(name);
  int count = 0;
  const Device* devices = all_devices(&count);
  std::set<std::string> ours;
  for (int i = 0; i < count; ++i) ours.insert(devices[i].name);
  EXPECT_EQ(ours, gnu);
  EXPECT_GE(ours.size(), 250u);
}

// ---------------------------------------------------------------------------
// The memory checks at their limits, and the names.

class DeviceMemory : public ProgramFolder {
 protected:
  DeviceMemory() : ProgramFolder("vornu-memory-") {}
  Run assemble(const std::string& mcu, const std::string& source) {
    write("p.mac", source);
    return run("--mcu " + mcu + " p.mac");
  }
};

struct MemoryCase {
  const char* mcu;
  const char* source;
  int site;  // 0: assembles
};

TEST_F(DeviceMemory, LastThatFitsAndFirstThatDoesNot) {
  // atmega328p: flash $0000..$7fff (32 KiB), data $0000..$08ff.
  // attiny13a: flash 1 KiB, data to $9f. attiny10: flash 1 KiB, data to $5f.
  const MemoryCase cases[] = {
      {"atmega328p", " blk.b 32768,$ff\n",                                 0  },
      {"atmega328p", " blk.b 32767,$ff\n dc.w 0\n",                        145},
      {"atmega328p", " blk.w 16383,0\n nop\n",                             0  },
      {"atmega328p", " blk.w 16384,0\n nop\n",                             145},
      {"atmega328p", " jmp.l $7ffe\n",                                     0  },
      {"atmega328p", " jmp.l $8000\n",                                     146},
      {"atmega328p", " jsr.l there\nthere = $8000\n",                      146},
      {"atmega328p", " move.b $8ff,r0\n move.b r1,$8ff\n",                 0  },
      {"atmega328p", " move.b $900,r0\n",                                  147},
      {"atmega328p", " move.b r1,$900\n",                                  147},
      {"attiny13a",  " blk.b 1024,0\n",                                    0  },
      {"attiny13a",  " blk.b 1025,0\n",                                    145},
      {"attiny13a",  " move.b $9f,r16\n",                                  0  },
      {"attiny13a",  " move.b $a0,r16\n",                                  147},
      {"attiny10",   " move.b $40,r16\n move.b r16,$5f\n",                 0  },
      {"attiny10",   " move.b $3f,r16\n",                                  147},
      {"attiny10",   " move.b r16,$60\n",                                  147},
      {"avrtiny",    " move.b $bf,r16\n",                                  0  },
      {"avrtiny",    " move.b $c0,r16\n",                                  147},
 // Families and devices without avr-libc's sizes are not checked.
      {"avr5",       " blk.b 40000,0\n jmp.l $7ffffe\n move.b $ffff,r0\n", 0  },
  };
  for (const MemoryCase& c : cases) {
    const Run r = assemble(c.mcu, c.source);
    if (c.site == 0) {
      EXPECT_EQ(r.status, 0) << c.mcu << "\n" << c.source << r.err;
    } else {
      EXPECT_EQ(r.status, 1) << c.mcu << "\n" << c.source;
      EXPECT_NE(r.err.find("[" + std::to_string(c.site) + "]"), std::string::npos) << c.mcu << "\n"
                                                                                   << c.source << r.err;
    }
  }
}

TEST_F(DeviceMemory, AProgramTooLargeWithAMissingInstructionFailsAtEachFault) {
  const std::string source = " blk.b 40000,$ff\n jmp.l $7ffffe\n mulu.b r1,r2,r1|r0\n";
  Run r = assemble("atmega328p", source);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "p.mac:1:2: error: the image grows to 40000 bytes, past the 32768-byte flash of the atmega328p (avr5) [145]\n"
            "    1 |  blk.b 40000,$ff\n"
            "      |  ^~~~~\n"
            "p.mac:2:8: error: target $7ffffe is past the end of the flash of the atmega328p (avr5) ($7fff) [146]\n"
            "    2 |  jmp.l $7ffffe\n"
            "      |        ^~~~~~~\n");
  r = assemble("attiny13", source);
  EXPECT_NE(r.err.find("p.mac:2:2: error: the attiny13 (avr25) has no 'jmp' (jmp k) [143]"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("p.mac:3:2: error: the attiny13 (avr25) has no 'mul' (mul Rd,Rr) [143]"), std::string::npos)
      << r.err;
  r = assemble("attiny10", " move.b r5,r16\n");
  EXPECT_EQ(r.err,
            "p.mac:1:9: error: the attiny10 (avrtiny) has no register r5 (only r16..r31) [144]\n"
            "    1 |  move.b r5,r16\n"
            "      |         ^~\n");
  // Without --mcu, as ever.
  write("p.mac", source);
  EXPECT_EQ(run("p.mac").status, 0);
}

TEST_F(DeviceMemory, NamesInAnyCaseAndUnknownNames) {
  write("p.mac", " nop\n");
  EXPECT_EQ(run("--mcu ATmega328P p.mac").status, 0);
  EXPECT_EQ(run("--mcu=atmega328p p.mac").status, 0);
  EXPECT_EQ(run("-mmcu=avrxmega7 p.mac").status, 0);
  const Run r = run("--mcu atmega329x p.mac");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("unknown device 'atmega329x'"), std::string::npos) << r.err;
  EXPECT_EQ(run("--mcu").status, 2);
}

TEST_F(DeviceMemory, VerboseReportsTheImageAgainstTheFlash) {
  write("p.mac", " blk.b 328,0\n");
  Run r = run("-v --mcu atmega328p p.mac");
  EXPECT_EQ(r.status, 0);
  // 328 of 32768 bytes: 1.0 %, as avr-size -C rounds it.
  EXPECT_NE(r.out.find("Device: atmega328p\nProgram:     328 bytes (1.0% Full)\n"), std::string::npos) << r.out;
  r = run("-v --mcu avr5 p.mac");
  EXPECT_NE(r.out.find("Device: avr5\nProgram:     328 bytes\n"), std::string::npos) << r.out;
  EXPECT_EQ(run("--mcu atmega328p p.mac").out, "");
}

}  // namespace
}  // namespace vornu::test
