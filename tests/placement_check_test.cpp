// Acceptance checks of code at its address and of the sections, on programs
// of their own: the bytes where the labels say they are.
#include <gtest/gtest.h>

#include <string>

#include "program_folder.h"
#include "support.h"

namespace vornu::test {
namespace {

class Placement : public ProgramFolder {
 protected:
  Placement() : ProgramFolder("vornu-placement-") {}
};

// Room reserved in the EEPROM leaves a gap there: the byte after it is at
// its label's address in NAME.eep, as code that reads the EEPROM at that
// label finds it.
TEST_F(Placement, AReservationInTheEepromLeavesAGap) {
  write("e.mac",
        " section eeprom\n"
        " dc.b 1\n"
        " blk.b 3\n"
        "x: dc.b 2\n"
        " blk.w 2\n"
        "y: dc.b 3\n"
        " section code\n"
        " dc.w x,y\n");
  const Run r = run("-fno-diagnostics-show-caret e.mac");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read("e.com"), std::string("\x04\x00\x09\x00", 4));
  // Worked out by hand: 1 at 0, 2 at 4, 3 at 9; count, address, type, data, checksum.
  EXPECT_EQ(read("e.eep"),
            ":020000020000fc\n"
            ":0100000001fe\n"
            ":0100040002f9\n"
            ":0100090003f3\n"
            ":00000001ff\n");
}

// Each device's last RAM, EEPROM and flash byte from avr-libc's headers
// (RAMEND, E2END, FLASHEND): a byte there fits, one past it is an error at
// its own site, which names the first address past the end.
TEST_F(Placement, EachMemoryEndsAtItsDevicesLastByte) {
  const struct {
    const char* device;
    const char* ram_end;     // RAMEND
    const char* past_ram;    // RAMEND + 1, as the error writes it
    const char* eeprom_end;  // E2END, nullptr: no EEPROM
    const char* past_eeprom;
    const char* flash_word;  // FLASHEND - 1: the last word
  } devices[] = {
      {"atmega328p", "$8ff", "$0900", "$3ff", "$0400", "$7ffe"},
      {"atmega2560", "$21ff", "$2200", "$fff", "$1000", "$3fffe"},
      {"attiny85", "$25f", "$0260", "$1ff", "$0200", "$1ffe"},
      {"attiny10", "$5f", "$0060", nullptr, nullptr, "$3fe"},
  };
  for (const auto& d : devices) {
    const std::string mcu = std::string("--mcu ") + d.device + " -fno-diagnostics-show-caret t.mac";
    const auto expect = [&](const std::string& source, int status, const std::string& in_error) {
      write("t.mac", source);
      const Run r = run(mcu);
      EXPECT_EQ(r.status, status) << d.device << ":\n" << source << r.err;
      EXPECT_NE(r.err.find(in_error), std::string::npos) << d.device << ":\n" << source << r.err;
    };
    expect(std::string(" section data\n org ") + d.ram_end + "\n blk.b 1\n", 0, "");
    expect(std::string(" section data\n org ") + d.ram_end + "\n blk.b 2\n", 1,
           std::string("address ") + d.past_ram + ", past the RAM");
    if (d.eeprom_end) {
      expect(std::string(" section eeprom\n org ") + d.eeprom_end + "\n dc.b 1\n", 0, "");
      expect(std::string(" section eeprom\n org ") + d.eeprom_end + "\n dc.b 1,2\n", 1,
             std::string("address ") + d.past_eeprom + ", past the");
      expect(std::string(" section eeprom\n org ") + d.eeprom_end + "\n dc.b 1,2\n", 1, "[169]");
    } else {
      expect(" section eeprom\n dc.b 1\n", 1, "has no EEPROM [169]");
    }
    expect(std::string(" org ") + d.flash_word + "\n nop\n", 0, "");
    expect(std::string(" org ") + d.flash_word + "\n nop\n nop\n", 1, "[145]");
  }
}

// A bootloader past the first 64 KiB (the ATmega2560's at $3e000) with its
// vector at 0, against avr-as and avr-ld with --section-start: the same
// records' bytes, the same image with the gap filled as erased flash; simavr
// runs it from the HEX file.
TEST_F(Placement, ABootloaderPastTheFirst64KibMatchesTheGnuTools) {
  for (const char* tool : {"avr-as", "avr-ld", "avr-objcopy", "srec_cmp"})
    if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed: the bootloader has no oracle";
  write("bl.mac",
        "        section data\n"
        "v:      blk.b   2\n"
        "        section code\n"
        "        org     $3e000\n"
        "boot:   move.b  #$77,r16\n"
        "        move.b  r16,v\n"
        "        move.b  r16,v+1\n"
        "        move.bit #0,sr[7]\n"
        "        sleep\n"
        "        org     0\n"
        "        jmp.l   boot\n");
  write("bl.S",
        "        .section .bss\n"
        "v:      .skip 2\n"
        "        .section .boot,\"ax\",@progbits\n"
        "boot:   ldi r16,0x77\n"
        "        sts v,r16\n"
        "        sts v+1,r16\n"
        "        cli\n"
        "        sleep\n"
        "        .section .vectors,\"ax\",@progbits\n"
        "        jmp boot\n");
  const Run r = run("--mcu atmega2560 --elf bl.mac");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto sh = [&](const std::string& command) {
    const Shell s = shell_merged("cd '" + dir + "' && " + command);
    EXPECT_EQ(s.status, 0) << command << "\n" << s.out;
  };
  sh("avr-as -mmcu=atmega2560 bl.S -o g.o && "
     "avr-ld -mavr6 --section-start=.vectors=0 --section-start=.boot=0x3e000 --section-start=.bss=0x800200 g.o -o g.elf && "
     "avr-objcopy -O ihex g.elf g.hex && avr-objcopy -O binary --gap-fill 0xff g.elf g.bin");
  sh("srec_cmp bl.hex -intel g.hex -intel");
  sh("cmp bl.com g.bin");
  // The variable at avr-libc's RAMSTART of the ATmega2560, $0200: STS's second word.
  const std::string image = read("bl.com");
  ASSERT_EQ(image.size(), 0x3e00eu);
  EXPECT_EQ(image.substr(0x3e004, 2), std::string("\x00\x02", 2));
  // Records only where bytes are: the vector, then $3e000 in its own 64 KiB block.
  size_t records = 0;
  for (char c : read("bl.hex")) records += c == ':';
  EXPECT_EQ(records, 5u) << read("bl.hex");
  if (!have_tool("simavr")) GTEST_SKIP() << "simavr is not installed: the bootloader was not run";
  const Shell s = shell_merged("cd '" + dir + "' && timeout 60 simavr -m atmega2560 -f 16000000 -v -v -v bl.hex");
  EXPECT_NE(s.out.find("sleeping with interrupts off"), std::string::npos) << s.out;
}

}  // namespace
}  // namespace vornu::test
