// Code at its own flash address (org): the image with $ff in the gaps, the
// HEX file with records only where bytes are, against the GNU tools built
// the same way; two pieces on one byte, code past the flash; the words that
// stay names where no operation stands. The sections: EEPROM data in
// NAME.eep against avr-gcc's .eeprom, the variables of the data space at
// avr-libc's RAMSTART, the ELF file's .eeprom and .bss as the GNU tools read
// them, the listing's marks, -v, and the errors of each section.
#include <gtest/gtest.h>

#include <cstdio>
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
  // The ELF's .text is the image, gaps and all: its HEX file is NAME.hex
  // with the gaps filled as erased flash.
  sh("avr-objcopy -O binary boot.elf elf.bin && cmp elf.bin boot.com");
  sh("avr-objcopy -O ihex -R .eeprom boot.elf elf.hex && srec_cmp elf.hex -intel boot.hex -intel -fill 0xff 0 0x7840");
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

// The EEPROM's bytes in NAME.eep, Intel HEX from address 0, against
// avr-gcc's .eeprom section of the same data; and the ELF file's .eeprom,
// which avr-objcopy takes out as avr-gcc's.
TEST_F(Segments, EepromDataMatchesAvrGccsEepromSection) {
  for (const char* tool : {"avr-gcc", "avr-objcopy", "srec_cmp"})
    if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed: the EEPROM data has no oracle";
  copy_fixture("ee.mac");
  copy_fixture("ee.S");
  const Run r = run("--mcu atmega328p --elf ee.mac");
  ASSERT_EQ(r.status, 0) << r.err;
  sh("avr-gcc -mmcu=atmega328p -nostartfiles ee.S -o gcc.elf && "
     "avr-objcopy -j .eeprom --change-section-lma .eeprom=0 -O ihex gcc.elf gcc.eep");
  // NAME.eep has records only where bytes are: filled like erased EEPROM, it is avr-gcc's.
  sh("srec_cmp ee.eep -intel -fill 0xff 0 0x26 gcc.eep -intel");
  // Worked out by hand: 10 bytes at 0 (the even's fill is 0), 6 at $20.
  EXPECT_EQ(read("ee.eep"),
            ":020000020000fc\n"
            ":0a00000012345600cdab0100feffe4\n"
            ":06002000564f524e550040\n"
            ":00000001ff\n");
  sh("avr-objcopy -j .eeprom --change-section-lma .eeprom=0 -O ihex ee.elf elf.eep && srec_cmp elf.eep -intel gcc.eep -intel");
  // The flash of the ELF file is NAME.hex, and NAME.com: no EEPROM byte in either.
  sh("avr-objcopy -O ihex -R .eeprom ee.elf flash.hex && srec_cmp flash.hex -intel ee.hex -intel");
  sh("avr-objcopy -O binary -R .eeprom ee.elf flash.bin && cmp flash.bin ee.com");
  EXPECT_EQ(read("ee.com"), std::string("\xff\xcf", 2));
  const Shell sections = shell_merged("avr-readelf -S '" + dir + "/ee.elf'");
  EXPECT_NE(sections.out.find(".eeprom           PROGBITS        00810000"), std::string::npos) << sections.out;
}

// The variables: labels at the device's first RAM address (avr-libc's
// RAMSTART, as avr-gcc's preprocessor reads it for the device), nothing
// written to any file, and the ELF file's .bss as avr-gcc lays it out.
TEST_F(Segments, VariablesTakeAddressesFromTheDevicesRamStart) {
  if (!have_tool("avr-gcc")) GTEST_SKIP() << "avr-gcc is not installed: no RAMSTART to compare with";
  write("v.mac",
        "        section data\n"
        "count:  blk.b   1\n"
        "buf:    blk.w   4\n"
        "flag:   blk.b   1\n"
        "        section code\n"
        "        dc.w    count,buf,flag\n");
  for (const char* device : {"atmega328p", "atmega2560", "attiny10"}) {
    const Shell start = shell(std::string("echo '#include <avr/io.h>\nRAMSTART' | avr-gcc -mmcu=") + device +
                              " -E -P -x c - | tail -n 1");
    ASSERT_EQ(start.status, 0) << start.out;
    unsigned ram = 0;
    ASSERT_EQ(std::sscanf(start.out.c_str(), " ( %x", &ram) == 1 || std::sscanf(start.out.c_str(), " %x", &ram) == 1,
              true)
        << start.out;
    const Run r = run(std::string("--mcu ") + device + " --elf v.mac");
    ASSERT_EQ(r.status, 0) << device << r.err;
    // count at RAMSTART, buf one byte on, flag after buf's 8 bytes.
    const unsigned expected[] = {ram, ram + 1, ram + 9};
    std::string image;
    for (unsigned v : expected) image += {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
    EXPECT_EQ(read("v.com"), image) << device;
    if (!have_tool("avr-readelf")) continue;
    char bss[64];
    std::snprintf(bss, sizeof bss, ".bss              NOBITS          00%06x", 0x800000 + ram);
    const Shell sections = shell_merged("avr-readelf -S -s '" + dir + "/v.elf'");
    EXPECT_NE(sections.out.find(bss), std::string::npos) << device << sections.out;
    // Each variable an object of its size.
    std::snprintf(bss, sizeof bss, "00%06x     8 OBJECT  LOCAL  DEFAULT    2 buf", 0x800000 + ram + 1);
    EXPECT_NE(sections.out.find(bss), std::string::npos) << device << sections.out;
  }
  // Without --mcu the variables start at $0100.
  ASSERT_EQ(run("v.mac").status, 0);
  EXPECT_EQ(read("v.com"), std::string("\x00\x01\x01\x01\x09\x01", 6));
}

// Each section goes on where it stopped; org in a section moves its own counter.
TEST_F(Segments, ASectionGoesOnWhereItStopped) {
  write("s.mac",
        " section eeprom\n"
        "e1: dc.b 1\n"
        " section code\n"
        "c1: nop\n"
        " section data\n"
        " org $200\n"
        "d1: blk.b 3\n"
        " section eeprom\n"
        "e2: dc.b 2\n"
        " section data\n"
        "d2: blk.b 1\n"
        " section code\n"
        "c2: dc.w e1,e2,c1,c2,d1,d2\n");
  const Run r = run("s.mac");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("s.com"), std::string("\x00\x00\x00\x00\x01\x00\x00\x00\x02\x00\x00\x02\x03\x02", 14));
  EXPECT_EQ(read("s.eep"), ":020000020000fc\n:020000000102fb\n:00000001ff\n");
  // The listing marks each line's section after its counters, and the
  // symbol list each label's.
  const std::string listing = read("s.lst");
  EXPECT_NE(listing.find("00000000: 00000000E 01                  e1: dc.b 1\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("00000000: 00000000C 0000                c1: nop\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("00000200: 00000200D                     d1: blk.b 3\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("e1............. 00000000E  c1............. 00000000C  d1............. 00000200D\n"),
            std::string::npos)
      << listing;
}

// Each section's use against the device, as avr-size -C gives it; the
// sections a program does not have are not named.
TEST_F(Segments, VerboseReportsEachSectionAgainstTheDevice) {
  write("u.mac",
        " section data\n blk.b 13\n"
        " section eeprom\n blk.b 10,1\n"
        " section code\n nop\n");
  Run r = run("-v --mcu atmega328p u.mac");
  ASSERT_EQ(r.status, 0) << r.err;
  // 2 of 32768 bytes, 13 of 2048 ($0100..$08ff), 10 of 1024.
  EXPECT_NE(r.out.find("Device: atmega328p\n"
                       "Program:       2 bytes (0.0% Full)\n"
                       "Data:         13 bytes (0.6% Full)\n"
                       "EEPROM:       10 bytes (1.0% Full)\n"),
            std::string::npos)
      << r.out;
  write("u.mac", " section eeprom\n dc.b 1\n");
  r = run("-v --mcu atmega328p u.mac");
  EXPECT_NE(r.out.find("Program:       0 bytes (0.0% Full)\nEEPROM:        1 bytes (0.1% Full)\n"), std::string::npos)
      << r.out;
}

TEST_F(Segments, EachSectionRefusesWhatItCannotHold) {
  const struct {
    const char* source;
    const char* device;
    const char* error;
  } cases[] = {
      {" section eeprom\n nop\n", "atmega328p",
       "t.mac:2:2: error: 'nop' is an instruction, which belongs in section code, not in section eeprom [167]\n"},
      {" section data\n move.b r1,r2\n", "atmega328p",
       "t.mac:2:2: error: 'move.b' is an instruction, which belongs in section code, not in section data [167]\n"},
      {" section data\n dc.b 1\n", "atmega328p",
       "t.mac:2:2: error: the data section only reserves room (blk without a fill value, even): no byte is written "
       "there [168]\n"},
      {" section data\n blk.w 1,0\n", "atmega328p",
       "t.mac:2:2: error: the data section only reserves room (blk without a fill value, even): no byte is written "
       "there [168]\n"},
      // The RAM of the ATmega328P is $0100..$08ff: 2048 bytes fit, one more does not.
      {" section data\n blk.b 2048\n blk.b 1\n", "atmega328p",
       "t.mac:3:2: error: the variables run to address $0900, past the RAM of the atmega328p (avr5), which ends at "
       "$08ff [170]\n"},
      // Its EEPROM is 1024 bytes: $0000..$03ff.
      {" section eeprom\n org $3ff\n dc.b 1\n dc.b 2\n", "atmega328p",
       "t.mac:4:2: error: the data runs to address $0400, past the 1024-byte EEPROM of the atmega328p (avr5) [169]\n"},
      {" section eeprom\n dc.b 1\n", "attiny10", "t.mac:2:2: error: the attiny10 (avrtiny) has no EEPROM [169]\n"},
      {" section eeprom\n dc.b 1\n dc.b 2\n org 1\n dc.b 3\n", "atmega328p",
       "t.mac:5:2: error: two pieces of code on the same byte, at $0001 [165]\n"
       "t.mac:3:2: note: the byte was placed here first\n"},
      {" section flash\n", "atmega328p", "t.mac:1:10: error: 'section' takes code, eeprom or data, not 'flash' [166]\n"},
  };
  for (const auto& c : cases) {
    write("t.mac", c.source);
    const Run r = run(std::string("--mcu ") + c.device + " -fno-diagnostics-show-caret t.mac");
    EXPECT_EQ(r.status, 1) << c.source;
    EXPECT_EQ(r.err, c.error) << c.source;
  }
  // The last byte of the RAM and of the EEPROM are theirs.
  write("t.mac", " section data\n blk.b 2048\n section eeprom\n blk.b 1024,0\n");
  EXPECT_EQ(run("--mcu atmega328p t.mac").status, 0);
}

// NAME.eep is made from the listing and the image as NAME.hex is: beside
// PATH.hex with -o, not at all with --check, and gone after a failed run.
TEST_F(Segments, TheEepromFileFollowsTheHexFile) {
  write("p.mac", " section eeprom\n dc.b 7\n section code\n nop\n");
  shell("mkdir -p '" + dir + "/out'");
  ASSERT_EQ(run("-o out/q.hex p.mac").status, 0);
  EXPECT_EQ(read("out/q.eep"), ":020000020000fc\n:0100000007f8\n:00000001ff\n");
  bool there = true;
  read_file(dir + "/p.eep", &there);
  EXPECT_FALSE(there);
  ASSERT_EQ(run("--check p.mac").status, 0);
  read_file(dir + "/p.eep", &there);
  EXPECT_FALSE(there);
  ASSERT_EQ(run("p.mac").status, 0);
  read_file(dir + "/p.eep", &there);
  EXPECT_TRUE(there);
  // An error in the second pass: the HEX file and the EEPROM's go together.
  write("p.mac", " section eeprom\n dc.b 7\n section code\n br.w nowhere\n");
  EXPECT_EQ(run("p.mac").status, 1);
  read_file(dir + "/p.eep", &there);
  EXPECT_FALSE(there);
  read_file(dir + "/p.hex", &there);
  EXPECT_FALSE(there);
}

// --cycles counts only code: a variable's label between two pieces of code
// ends no run of instructions.
TEST_F(Segments, CyclesCountOnlyTheCode) {
  write("c.mac", "a: nop\n section data\nv: blk.b 1\n section code\nb: nop\n rts\nc: nop\n");
  ASSERT_EQ(run("--cycles c.mac").status, 0);
  const std::string listing = read("c.lst");
  // nop 1 cycle; nop and rts 1 + 4 on the classic core.
  EXPECT_NE(listing.find("                                        ;==== 1 cycle since a\n"
                         "00000002: 00000002C 0000        1       b: nop\n"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find(";==== 5 cycles since b\n"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("since v"), std::string::npos) << listing;
}

// simavr loads the ELF file's .eeprom as it loads avr-gcc's: the program
// reads its text from the EEPROM and writes it on the UART.
TEST_F(Segments, SimavrLoadsTheEepromOfTheElfFile) {
  if (!have_tool("simavr")) GTEST_SKIP() << "simavr is not installed: the EEPROM was not read back";
  copy_fixture("eeprom_read.mac");
  const Run r = run("--mcu atmega328p --elf eeprom_read.mac");
  ASSERT_EQ(r.status, 0) << r.err;
  const Shell s = shell_merged("cd '" + dir + "' && timeout 60 simavr -v -v -v eeprom_read.elf");
  EXPECT_EQ(s.status, 0) << s.out;
  EXPECT_NE(s.out.find("Loaded 8 .eeprom"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("EEPROM"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("sleeping with interrupts off"), std::string::npos) << s.out;
}

}  // namespace
}  // namespace vornu::test
