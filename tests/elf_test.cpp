// --elf through the GNU tools: avr-readelf shows the machine, the sections
// and every symbol; avr-objcopy gives back the image and the HEX file;
// avr-objdump -l, avr-nm and avr-size read the lines and the symbols; simavr
// loads the device and its clock from .mmcu. The addresses are worked out by
// hand from the program below.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "program_folder.h"
#include "support.h"

namespace vornu::test {
namespace {

// Addresses: start 0 (2 bytes), loop 2, bne 4, jmp.l 6 (4 bytes), table 10
// (2 bytes of data), far 12; delay.inc's two instructions at 14 and 16.
const char* const kProgram =
    "        include \"atmega328p.inc\"\n"  // 1: its names stay out of the ELF file
    "start:: move.b  #3,r16\n"              // 2
    "loop:   dec.b   r16\n"                 // 3
    "        bne.b   loop\n"                // 4
    "        jmp.l   far\n"                 // 5
    "table:  dc.b    1,2\n"                 // 6
    "far:    nop\n"                         // 7
    "        include \"delay.inc\"\n"       // 8
    "limit   = 42\n"                        // 9
    "@count  = 7\n"                         // 10
    "        sleep\n";                      // 11, at 18
const char* const kDelay =
    "wait::  nop\n"   // 14
    "        rts\n";  // 16

class ElfFile : public ProgramFolder {
 protected:
  ElfFile() : ProgramFolder("vornu-elf-") {}
  void SetUp() override {
    ProgramFolder::SetUp();
    for (const char* tool : {"avr-readelf", "avr-objcopy", "avr-objdump", "avr-nm", "avr-size"})
      if (!have_tool(tool)) GTEST_SKIP() << tool << " not found (package binutils-avr): ELF file not read";
    write("p.mac", kProgram);
    write("delay.inc", kDelay);
  }
  Shell tool(const std::string& command) { return shell_merged("cd '" + dir + "' && " + command); }
};

TEST_F(ElfFile, ReadelfShowsTheMachineTheSectionsAndEverySymbol) {
  const Run r = run("--mcu atmega328p --elf p.mac");
  ASSERT_EQ(r.status, 0) << r.err;
  const Shell h = tool("avr-readelf -h -S p.elf");
  ASSERT_EQ(h.status, 0) << h.out;
  EXPECT_NE(h.out.find("Atmel AVR 8-bit microcontroller"), std::string::npos) << h.out;
  EXPECT_NE(h.out.find("EXEC"), std::string::npos);
  EXPECT_NE(h.out.find("avr:5"), std::string::npos) << h.out;  // the ATmega328P's core
  for (const char* s : {".text", ".mmcu", ".debug_info", ".debug_abbrev", ".debug_line", ".debug_aranges", ".symtab"})
    EXPECT_NE(h.out.find(s), std::string::npos) << s;

  const Shell s = tool("avr-readelf -s p.elf");
  ASSERT_EQ(s.status, 0) << s.out;
  struct Want {
    const char* value;
    const char* type;
    const char* bind;
    const char* section;
    const char* name;
  };
  const Want wants[] = {
      {"00000000", "FUNC",   "GLOBAL", "1",   "start" },
      {"00000002", "FUNC",   "LOCAL",  "1",   "loop"  },
      {"0000000a", "OBJECT", "LOCAL",  "1",   "table" },
      {"0000000c", "FUNC",   "LOCAL",  "1",   "far"   },
      {"0000000e", "FUNC",   "GLOBAL", "1",   "wait"  },
      {"0000002a", "NOTYPE", "LOCAL",  "ABS", "limit" },
      {"00000007", "NOTYPE", "LOCAL",  "ABS", "@count"},
  };
  for (const Want& w : wants) {
    const std::regex row(std::string(":\\s+") + w.value + "\\s+0\\s+" + w.type + "\\s+" + w.bind + "\\s+DEFAULT\\s+" +
                         w.section + "\\s+" + std::regex_replace(w.name, std::regex("@"), "@") + "\\n");
    EXPECT_TRUE(std::regex_search(s.out, row)) << w.name << "\n" << s.out;
  }
  // The definition file's names stay out: no register names code.
  for (const char* name : {" portb\n", " ucsr0a\n", " ramend\n"})
    EXPECT_EQ(s.out.find(name), std::string::npos) << name;
}

TEST_F(ElfFile, ObjcopyGivesTheImageAndTheHexFile) {
  ASSERT_EQ(run("--mcu atmega328p --elf p.mac").status, 0);
  ASSERT_EQ(tool("avr-objcopy -O binary p.elf p.bin").status, 0);
  EXPECT_EQ(read("p.bin"), read("p.com"));
  EXPECT_EQ(read("p.com").size(), 20u);
  ASSERT_EQ(tool("avr-objcopy -O ihex p.elf p2.hex").status, 0);
  if (!have_tool("srec_cmp")) GTEST_SKIP() << "srec_cmp not found (package srecord): HEX files not compared";
  const Shell cmp = tool("srec_cmp p2.hex -intel p.hex -intel");
  EXPECT_EQ(cmp.status, 0) << cmp.out;
}

TEST_F(ElfFile, ObjdumpNmAndSizeReadTheLinesAndSymbols) {
  ASSERT_EQ(run("--elf p.mac").status, 0);
  const Shell d = tool("avr-objdump -d -l -z p.elf");  // -z: nop is a word of zeros
  ASSERT_EQ(d.status, 0) << d.out;
  // Each address after the line that made it, included files too.
  for (const char* at : {"p.mac:2\n   0:", "p.mac:3\n   2:", "p.mac:5\n   6:", "p.mac:7\n   c:", "delay.inc:1\n   e:",
                         "delay.inc:2\n  10:", "p.mac:11\n  12:"})
    EXPECT_NE(d.out.find(at), std::string::npos) << at << "\n" << d.out;
  const Shell nm = tool("avr-nm p.elf");
  ASSERT_EQ(nm.status, 0) << nm.out;
  for (const char* line : {"00000000 T start\n", "00000002 t loop\n", "0000000e T wait\n", "0000002a a limit\n"})
    EXPECT_NE(nm.out.find(line), std::string::npos) << line << nm.out;
  const Shell size = tool("avr-size p.elf");
  ASSERT_EQ(size.status, 0) << size.out;
  EXPECT_TRUE(std::regex_search(size.out, std::regex("\\n\\s+20\\s+0\\s+0\\s+20\\s+14\\s+p\\.elf"))) << size.out;
  // Without --mcu: the classic core of the ATmega328P, and no .mmcu section.
  const Shell h = tool("avr-readelf -h -S p.elf");
  EXPECT_NE(h.out.find("avr:5"), std::string::npos) << h.out;
  EXPECT_EQ(h.out.find(".mmcu"), std::string::npos) << h.out;
}

TEST_F(ElfFile, MmcuNamesTheDeviceAndTheClockForSimavr) {
  ASSERT_EQ(run("--mcu atmega2560 --clock 8000000 --elf p.mac").status, 0);
  // Tag 1, 64 bytes of name; tag 2, 4 bytes: 8000000 = $007a1200.
  const std::string elf = read("p.elf");
  const std::string name = std::string(
                               "\x01\x40"
                               "atmega2560",
                               12) +
                           std::string(54, '\0');
  const size_t at = elf.find(name);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(elf.substr(at + 66, 6), std::string("\x02\x04\x00\x12\x7a\x00", 6));
  EXPECT_NE(tool("avr-readelf -h p.elf").out.find("avr:6"), std::string::npos);
  if (!have_tool("simavr")) GTEST_SKIP() << "simavr not found: .mmcu not loaded";
  write("q.mac", "        include \"atmega328p.inc\"\n        move.bit #0,sr[7]\n        sleep\n");
  ASSERT_EQ(run("--mcu atmega328p --elf q.mac").status, 0);
  // Neither -m nor -f: the ELF file names them. Without --mcu simavr cannot run it.
  const Shell sim = tool("timeout 20 simavr -v -v -v q.elf");
  EXPECT_EQ(sim.status, 0) << sim.out;
  EXPECT_NE(sim.out.find("sleeping with interrupts off"), std::string::npos) << sim.out;
  ASSERT_EQ(run("--elf q.mac").status, 0);
  EXPECT_NE(tool("timeout 20 simavr q.elf").status, 0);
}

// --clock takes 1 to 4,294,967,295 Hz, the 32 bits of the tag: 0 and one
// past the largest are a bad command line.
TEST_F(ElfFile, TheClockIsOneHertzToTheLargestWord) {
  const struct {
    const char* hz;
    std::string tag;  // "" where the command line is bad
  } cases[] = {
      {"0",          ""                                          },
      {"1",          std::string("\x02\x04\x01\x00\x00\x00", 6)},
      {"4294967295", std::string("\x02\x04\xff\xff\xff\xff", 6)},
      {"4294967296", ""                                          },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hz);
    shell("rm -f '" + dir + "/p.elf'");
    const Run r = run(std::string("--mcu atmega328p --elf --clock ") + c.hz + " p.mac");
    if (c.tag.empty()) {
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "vornu: --clock needs a frequency in Hz, 1 to 4294967295");
      EXPECT_EQ(read("p.elf"), "");
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    // The tag of the clock follows the 64 bytes of the device's name (tag 1).
    const std::string elf = read("p.elf");
    const size_t name = elf.find("\x01\x40" "atmega328p");
    ASSERT_NE(name, std::string::npos);
    EXPECT_EQ(elf.substr(name + 66, 6), c.tag);
  }
}

TEST_F(ElfFile, OnlyAfterANormalEndAndUnderTheHexFilesRules) {
  ASSERT_EQ(run("--elf p.mac").status, 0);
  ASSERT_FALSE(read("p.elf").empty());
  // An error of the first pass writes nothing: the earlier files stay, the
  // ELF file with its HEX file.
  write("p.mac", std::string(kProgram) + "        mvoe.b r1,r2\n");
  EXPECT_EQ(run("--elf p.mac").status, 1);
  bool exists = false;
  read_file(dir + "/p.elf", &exists);
  EXPECT_TRUE(exists);
  // One of the second pass: no HEX file and no ELF file, not even the earlier ones.
  write("p.mac", std::string(kProgram) + "        bne.b   fwd\n        blk.b   300,0\nfwd:\n");
  EXPECT_EQ(run("--elf p.mac").status, 1);
  read_file(dir + "/p.hex", &exists);
  EXPECT_FALSE(exists);
  read_file(dir + "/p.elf", &exists);
  EXPECT_FALSE(exists);
  // -o puts it beside the HEX file.
  write("p.mac", kProgram);
  ASSERT_EQ(shell("mkdir '" + dir + "/out'").status, 0);
  ASSERT_EQ(run("--elf -o out/x.hex p.mac").status, 0);
  EXPECT_EQ(read("out/x.elf").substr(0, 4),
            "\x7f"
            "ELF");
  // Without --elf, no ELF file.
  ASSERT_EQ(run("-o out/y.hex p.mac").status, 0);
  read_file(dir + "/out/y.elf", &exists);
  EXPECT_FALSE(exists);
}

}  // namespace
}  // namespace vornu::test
