// Code at its own flash address (org): the image with $ff in the gaps, the
// HEX file with records only where bytes are, against the GNU tools built
// the same way; two pieces on one byte, code past the flash; the words that
// stay names where no operation stands.
#include <gtest/gtest.h>

#include <string>

#include "program_folder.h"
#include "support.h"

namespace vornu::test {
namespace {

class Segments : public ProgramFolder {
 protected:
  Segments() : ProgramFolder("vornu-segments-") {}
  void copy_fixture(const std::string& name) {
    write(name, read_file(std::string(VORNU_FIXTURES) + "/segments/" + name));
  }
  // Runs `command` in the folder; a failure fails the test with its output.
  void sh(const std::string& command) {
    const Shell s = shell_merged("cd '" + dir + "' && " + command);
    ASSERT_EQ(s.status, 0) << command << "\n" << s.out;
  }
};

// The bootloader at $7800 with its vector at 0, and the same program from
// avr-as and avr-ld, its two sections placed by --section-start.
TEST_F(Segments, ABootloaderAtItsAddressMatchesTheGnuTools) {
  for (const char* tool : {"avr-as", "avr-ld", "avr-objcopy", "srec_cmp"})
    if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed: the bootloader has no oracle";
  copy_fixture("boot.mac");
  copy_fixture("boot.S");
  const Run r = run("--mcu atmega328p --elf boot.mac");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  sh("avr-as -mmcu=atmega328p boot.S -o gnu.o && "
     "avr-ld -mavr5 --section-start=.vectors=0 --section-start=.boot=0x7800 gnu.o -o gnu.elf && "
     "avr-objcopy -O ihex gnu.elf gnu.hex && avr-objcopy -O binary --gap-fill 0xff gnu.elf gnu.bin");
  // The same bytes at the same addresses, and nothing anywhere else.
  sh("srec_cmp boot.hex -intel gnu.hex -intel");
  sh("cmp boot.com gnu.bin");
  // Records only where bytes are: the segment record, one record for the
  // vector, four for the 64 bytes at $7800 (worked out from 16 a record),
  // and the end. Each record's address is its first byte's.
  const std::string hex = read("boot.hex");
  EXPECT_EQ(hex.substr(0, 16 + 20), ":020000020000fc\n:040000000c94003c20\n");
  EXPECT_NE(hex.find("\n:10780000"), std::string::npos) << hex;
  EXPECT_NE(hex.find("\n:10783000"), std::string::npos) << hex;
  size_t records = 0;
  for (char c : hex) records += c == ':';
  EXPECT_EQ(records, 1u + 1u + 4u + 1u) << hex;
  // The image from 0 to the last byte, erased flash in the gap: 30,784 bytes.
  const std::string image = read("boot.com");
  ASSERT_EQ(image.size(), 0x7800u + 64u);
  EXPECT_EQ(image.substr(4, 0x7800 - 4), std::string(0x7800 - 4, '\xff'));
  // The ELF's .text is the image, gaps and all.
  sh("avr-objcopy -O binary boot.elf elf.bin && cmp elf.bin boot.com");
}

// simavr runs it: from the HEX file it starts at the bootloader, from the
// ELF file at address 0, through the vector.
TEST_F(Segments, SimavrRunsTheBootloaderBehindItsVector) {
  if (!have_tool("simavr")) GTEST_SKIP() << "simavr is not installed: the bootloader was not run";
  copy_fixture("boot.mac");
  const Run r = run("--mcu atmega328p --elf boot.mac");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* file : {"-m atmega328p -f 16000000 boot.hex", "boot.elf"}) {
    const Shell s = shell_merged("cd '" + dir + "' && timeout 60 simavr -v -v -v " + file);
    EXPECT_EQ(s.status, 0) << s.out;
    EXPECT_NE(s.out.find("BOOT"), std::string::npos) << file << "\n" << s.out;
    EXPECT_NE(s.out.find("sleeping with interrupts off"), std::string::npos) << file << "\n" << s.out;
  }
}

// Both counters take the address; @@ assigned afterwards still moves no
// byte; org backwards fills a gap; a HEX record ends where a 64 KiB block
// does, and the next block gets its segment record.
TEST_F(Segments, OrgPutsTheNextBytesAtItsAddress) {
  write("p.mac",
        " org $20\n"
        "a: nop\n"
        " dc.w @,@@\n"           // 20: 00 00, 22: 22 00, 24: 24 00
        "@@ = 0\n"
        " dc.b 1\n"              // still at 26
        " org 4\n"
        " dc.b 2\n"              // into the gap before $20
        " org $fffe\n"
        " dc.b 3,4,5,6\n");      // across the first 64 KiB block
  const Run r = run("p.mac");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string image = read("p.com");
  ASSERT_EQ(image.size(), 0x10002u);
  EXPECT_EQ(image.substr(0, 4), std::string(4, '\xff'));
  EXPECT_EQ(image[4], '\x02');
  EXPECT_EQ(image.substr(0x20, 7), std::string("\x00\x00\x22\x00\x24\x00\x01", 7));
  EXPECT_EQ(image.substr(0xfffe, 4), "\x03\x04\x05\x06");
  // Worked out by hand: count, address, type, data, checksum.
  EXPECT_EQ(read("p.hex"),
            ":020000020000fc\n"
            ":0100040002f9\n"
            ":070020000000220024000192\n"
            ":02fffe000304fa\n"
            ":020000021000ec\n"
            ":020000000506f3\n"
            ":00000001ff\n");
  // The listing shows both counters at the new place.
  EXPECT_NE(read("p.lst").find("00000020: 00000020: 0000 "), std::string::npos) << read("p.lst");
}

TEST_F(Segments, TwoPiecesOnOneByteNamesBothPlaces) {
  write("o.mac", " org $10\n nop\n nop\n org $12\n dc.b 1\n");
  const Run r = run("-fno-diagnostics-show-caret o.mac");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "o.mac:5:2: error: two pieces of code on the same byte, at $0012 [165]\n"
            "o.mac:3:2: note: the byte was placed here first\n");
  bool hex = true;
  read_file(dir + "/o.hex", &hex);
  EXPECT_FALSE(hex);
}

TEST_F(Segments, OrgErrorsAndCodePastTheFlash) {
  const struct {
    const char* source;
    const char* args;
    const char* error;
  } cases[] = {
      {" org x\nx = 3\n nop\n", "", "t.mac:1:6: error: the address of 'org' is not known: undefined symbol 'x' [163]\n"},
      {" org -2\n", "", "t.mac:1:6: error: the address -2 of 'org' lies outside 0..8388608 [164]\n"},
      {" org\n", "", "t.mac:1:5: error: 'org' needs an address [96]\n"},
      // The last flash byte of the ATmega328P is $7fff: a word there is one byte past.
      {" org $7ffe\n nop\n nop\n", "--mcu atmega328p ",
       "t.mac:3:2: error: the code runs to address $8001, past the 32768-byte flash of the atmega328p (avr5) [145]\n"},
  };
  for (const auto& c : cases) {
    write("t.mac", c.source);
    const Run r = run(std::string(c.args) + "-fno-diagnostics-show-caret t.mac");
    EXPECT_EQ(r.status, 1) << c.source;
    EXPECT_EQ(r.err, c.error) << c.source;
  }
  // Up to the last byte it fits.
  write("t.mac", " org $7ffe\n nop\n");
  EXPECT_EQ(run("--mcu atmega328p t.mac").status, 0);
}

// Where no operation stands, org and section are names as they always were;
// a macro of that name is called.
TEST_F(Segments, TheNewWordsStayNamesElsewhere) {
  const struct {
    const char* source;
    std::string image;
  } cases[] = {
      {"org: nop\n dc.w org\n", std::string("\x00\x00\x00\x00", 4)},
      {"org = $102\n dc.w org\n", std::string("\x02\x01", 2)},
      {"section = 7\ncode = 1\n dc.b section,code\n", std::string("\x07\x01", 2)},
      {" macro org\n dc.b 9\n endm\n org\n", std::string("\x09", 1)},
  };
  for (const auto& c : cases) {
    write("n.mac", c.source);
    const Run r = run("n.mac");
    ASSERT_EQ(r.status, 0) << c.source << r.err;
    EXPECT_EQ(read("n.com"), c.image) << c.source;
  }
}

}  // namespace
}  // namespace vornu::test
