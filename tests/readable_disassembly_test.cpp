// vornu --disassemble on programs of avr-gcc and avr-as: the names of the
// ELF file, the registers and vectors of the device, the strings, the words
// that no path reaches, and overlapping HEX records. The names and values
// expected come from avr-nm, avr-objdump, avr-objcopy and avr-libc's
// headers; every disassembly also assembles back into the image.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program_folder.h"
#include "support.h"

namespace vornu::test {
namespace {

#define SKIP_WITHOUT(tool, package) \
  if (!have_tool(tool)) GTEST_SKIP() << tool " not found (package " package ")"

std::string hex4(unsigned long v) {
  char text[16];
  std::snprintf(text, sizeof text, "%04lx", v);
  return text;
}

// The lines of a text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The line of the disassembly for the address, and the one before it ("" where none).
struct Line {
  std::string text, before;
};
Line line_at(const std::string& source, unsigned long address) {
  const std::vector<std::string> lines = lines_of(source);
  const std::string comment = "; " + hex4(address) + "  ";
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(comment) != std::string::npos) return {lines[i], i ? lines[i - 1] : ""};
  return {};
}

class ReadableDisassembly : public ProgramFolder {
 protected:
  ReadableDisassembly() : ProgramFolder("vornu-readable-") {}
  // `command` run in the folder; its output, merged with its errors.
  std::string made(const std::string& command) {
    const Shell s = shell_merged("cd '" + dir + "' && " + command);
    EXPECT_EQ(s.status, 0) << command << "\n" << s.out;
    return s.out;
  }
  // avr-nm's symbols of `elf`: name -> address (the flash's, below $800000,
  // or the EEPROM's, from $810000).
  std::map<std::string, unsigned long> symbols(const std::string& elf, bool eeprom = false) {
    constexpr unsigned long kEeprom = 0x810000;
    std::map<std::string, unsigned long> found;
    std::istringstream in(made("avr-nm " + elf));
    for (std::string address, type, name; in >> address >> type >> name;) {
      const unsigned long a = std::stoul(address, nullptr, 16);
      if (!eeprom && a < 0x800000) found[name] = a;
      if (eeprom && a >= kEeprom && a < kEeprom + 0x10000) found[name] = a - kEeprom;
    }
    return found;
  }
  // `input` disassembled (with `options`) into NAME.mac, assembled again
  // (with `mcu`): the disassembly; the image is NAME.com.
  std::string disassembled(const std::string& input, const std::string& name, const std::string& mcu,
                           const std::string& options = "") {
    const Run d = run(mcu + " " + options + " --disassemble " + input + " -o " + name + ".mac");
    EXPECT_EQ(d.status, 0) << d.err;
    const Run a = run(mcu + " " + name + ".mac");
    EXPECT_EQ(a.status, 0) << a.err << read(name + ".lst").substr(0, 4000);
    return read(name + ".mac");
  }
  // What avr-gcc's <avr/io.h> defines NAME as for the device: "_SFR_IO8(0x05)", "1".
  std::string libc_define(const std::string& mcu, const std::string& name) {
    std::istringstream in(made("avr-gcc -mmcu=" + mcu + " -E -dM -include avr/io.h -x c /dev/null"));
    for (std::string l; std::getline(in, l);)
      if (l.compare(0, 9 + name.size(), "#define " + name + " ") == 0) return l.substr(9 + name.size());
    return "";
  }
  unsigned long libc_address(const std::string& mcu, const std::string& name) {
    const std::string d = libc_define(mcu, name);
    const size_t open = d.find('(');
    return std::stoul(open == std::string::npos ? d : d.substr(open + 1), nullptr, 0);
  }
};

// A program as avr-gcc makes it: a string in the flash, a table of
// functions that a switch reaches through IJMP, two interrupts, EEPROM data.
const char kProgram[] = R"(#include <avr/io.h>
#include <avr/interrupt.h>
#include <avr/pgmspace.h>
#include <avr/eeprom.h>

static const char greeting[] PROGMEM = "Enter command: ";
uint8_t EEMEM setting = 42;
char EEMEM banner[] = "Hello EEPROM";
volatile uint8_t ticks, sel;

ISR(TIMER0_OVF_vect) { ticks++; }
ISR(INT0_vect) { PORTB ^= 1; }

void uart_putc(char c) {
  while (!(UCSR0A & (1 << UDRE0))) {}
  UDR0 = c;
}
void uart_puts_p(const char *s) {
  char c;
  while ((c = pgm_read_byte(s++))) uart_putc(c);
}
static void a(void) { PORTB = 1; }
static void b(void) { PORTB = 2; }
static void c(void) { PORTB = 3; }
static void d(void) { PORTB = 4; }
int main(void) {
  DDRB = 0xff;
  sei();
  uart_puts_p(greeting);
  for (;;) {
    switch (sel) {
      case 0: a(); break;
      case 1: b(); break;
      case 2: c(); break;
      case 3: d(); break;
      case 4: a(); b(); break;
      case 5: c(); d(); break;
      case 6: b(); d(); break;
    }
    if (eeprom_read_byte(&setting) == 3) uart_putc('x');
  }
}
)";

TEST_F(ReadableDisassembly, AnAvrGccProgramReadsLikeItsSourceAndComesBack) {
  SKIP_WITHOUT("avr-gcc", "gcc-avr");
  SKIP_WITHOUT("avr-nm", "binutils-avr");
  write("prog.c", kProgram);
  made("avr-gcc -mmcu=atmega328p -Os -o prog.elf prog.c && avr-objcopy -O binary -R .eeprom prog.elf prog.bin");
  const std::string image = read("prog.bin");
  ASSERT_GT(image.size(), 200u);
  const std::map<std::string, unsigned long> nm = symbols("prog.elf");

  const std::string source = disassembled("prog.elf", "named", "--mcu atmega328p");
  EXPECT_TRUE(read("named.com") == image);
  EXPECT_NE(source.find("\n          include \"atmega328p.inc\"\n"), std::string::npos) << source;
  // The functions by their names, each on the line before its first instruction.
  for (const char* name : {"main", "uart_putc", "uart_puts_p", "eeprom_read_byte"}) {
    ASSERT_TRUE(nm.count(name)) << name;
    EXPECT_EQ(line_at(source, nm.at(name)).before, std::string(name) + ":") << name << "\n" << source;
  }
  EXPECT_NE(source.find("jsr.l uart_putc "), std::string::npos);
  // The string in the flash, with its NUL.
  ASSERT_TRUE(nm.count("greeting"));
  const Line greeting = line_at(source, nm.at("greeting"));
  EXPECT_EQ(greeting.before, "greeting:");
  EXPECT_NE(greeting.text.find("dc.b \"Enter command: \",0 "), std::string::npos) << greeting.text;
  // The vectors by avr-libc's names: vector n at n times the size of one, from "(26 * 4)".
  const std::string table = libc_define("atmega328p", "_VECTORS_SIZE");
  ASSERT_NE(table.find('*'), std::string::npos) << table;
  const unsigned long vector_size = std::stoul(table.substr(table.find('*') + 1));
  for (const char* vector : {"INT0_vect", "TIMER0_OVF_vect"}) {
    const unsigned long at = vector_size * std::stoul(libc_define("atmega328p", std::string(vector) + "_num"));
    EXPECT_NE(line_at(source, at).text.find("[" + std::string(vector) + "]"), std::string::npos)
        << vector << "\n" << line_at(source, at).text;
  }
  // The registers by name, where avr-objdump gives their addresses.
  const std::string portb = "0x" + hex4(libc_address("atmega328p", "PORTB")).substr(2);
  const std::string sreg = "0x" + hex4(libc_address("atmega328p", "SREG")).substr(2);
  const std::string ucsr0a = "0x" + hex4(libc_address("atmega328p", "UCSR0A"));
  const std::regex out_portb("move\\.b r[0-9]+,\\?portb +; [0-9a-f]+  out " + portb + ", r[0-9]+");
  const std::regex in_sreg("move\\.b \\?sreg,r0 +; [0-9a-f]+  in r0, " + sreg);
  const std::regex lds_ucsr0a("move\\.b ucsr0a,r[0-9]+ +; [0-9a-f]+  lds r[0-9]+, " + ucsr0a);
  EXPECT_TRUE(std::regex_search(source, out_portb)) << source;
  EXPECT_TRUE(std::regex_search(source, in_sreg)) << source;
  EXPECT_TRUE(std::regex_search(source, lds_ucsr0a)) << source;
  EXPECT_EQ(source.find(",?$" + portb.substr(2)), std::string::npos) << "PORTB by its number";
  // The switch jumps through IJMP: the cases it reaches stay instructions, marked.
  EXPECT_NE(source.find("jmp.w (r31|r30)"), std::string::npos);
  EXPECT_TRUE(std::regex_search(source, std::regex("move\\.b r[0-9]+,\\?portb +; [0-9a-f]+  out " + portb +
                                                   ", r[0-9]+  \\[no path reaches it\\]")))
      << source;

  // The variables of the RAM by name, from avr-nm's addresses in the data space ($800000 on).
  const std::string all = made("avr-nm prog.elf");
  std::smatch ticks;
  ASSERT_TRUE(std::regex_search(all, ticks, std::regex("00800([0-9a-f]{3}) [bBdD] ticks\n"))) << all;
  EXPECT_NE(source.find("\nticks                     = $0" + ticks[1].str() + "   ; 1 byte\n"), std::string::npos)
      << source;
  EXPECT_TRUE(std::regex_search(source, std::regex("move\\.b ticks,r24 +; [0-9a-f]+  lds r24, 0x0" + ticks[1].str())))
      << source;

  // The EEPROM's data in section eeprom, by name, and in NAME.eep as avr-objcopy takes it from .eeprom.
  const size_t eeprom = source.find("\n          section eeprom\n");
  ASSERT_NE(eeprom, std::string::npos) << source;
  const std::string data = source.substr(eeprom);
  const std::map<std::string, unsigned long> eeprom_nm = symbols("prog.elf", true);
  ASSERT_TRUE(eeprom_nm.count("setting") && eeprom_nm.count("banner"));
  EXPECT_TRUE(std::regex_search(data, std::regex("\nsetting:\n +dc\\.b \\$2a +; eeprom " +
                                                 hex4(eeprom_nm.at("setting")) + " ")))
      << data;
  EXPECT_TRUE(std::regex_search(data, std::regex("\nbanner:\n +dc\\.b \"Hello EEPROM\",0 +; eeprom " +
                                                 hex4(eeprom_nm.at("banner")) + " ")))
      << data;
  if (have_tool("srec_cmp")) {
    made("avr-objcopy -j .eeprom --change-section-lma .eeprom=0 -O ihex prog.elf prog.eep");
    const Shell cmp = shell_merged("cd '" + dir + "' && srec_cmp named.eep -intel prog.eep -intel");
    EXPECT_EQ(cmp.status, 0) << cmp.out;
  }

  // Without --mcu: the names of the file, the registers by number.
  const std::string plain = disassembled("prog.elf", "plain", "");
  EXPECT_TRUE(read("plain.com") == image);
  EXPECT_EQ(plain.find("include"), std::string::npos);
  EXPECT_EQ(line_at(plain, nm.at("main")).before, "main:");
  EXPECT_NE(plain.find("?$" + portb.substr(2)), std::string::npos);
  // The same from the HEX file, which has no names: the string is found by its characters.
  made("avr-objcopy -O ihex -R .eeprom prog.elf prog.hex");
  const std::string from_hex = disassembled("prog.hex", "hex", "--mcu atmega328p");
  EXPECT_TRUE(read("hex.com") == image);
  EXPECT_NE(line_at(from_hex, nm.at("greeting")).text.find("dc.b \"Enter command: \",0 "), std::string::npos)
      << from_hex;
}

// Names the language cannot take come back as Lxxxx with the name in the
// comment: a name with dots, two that differ only in case, a static name
// in two files, a word of the language, a register of the definition file,
// a name too long for a line, and a local name ("_") used outside the
// labels around it. One used inside them keeps its name.
TEST_F(ReadableDisassembly, NamesThatCannotStandTakeLxxxxAndStayInTheComment) {
  SKIP_WITHOUT("avr-as", "binutils-avr");
  SKIP_WITHOUT("avr-nm", "binutils-avr");
  const std::string long_name(70, 'q');
  write("one.s", ".text\n.global main\nmain: rcall \"foo.constprop.0\"\n rcall Send\n rcall send\n rcall sp\n"
                 " rcall portb\n rcall helper\n rcall " + long_name + "\n rcall _far\n rcall other\n rjmp main\n"
                 "\"foo.constprop.0\": ret\nSend: ret\n.global send\nsend: ret\nsp: ret\nportb: ret\nhelper: ret\n" +
                 long_name + ": ret\nother: rcall _near\n ret\n_near: ret\n_far: ret\n");
  write("two.s", ".text\nhelper: ret\n rcall helper\n");
  made("avr-as -mmcu=avr5 -o one.o one.s && avr-as -mmcu=avr5 -o two.o two.s && "
       "avr-ld -mavr5 -Ttext 0 -o names.elf one.o two.o && avr-objcopy -O binary names.elf names.bin");
  const std::map<std::string, unsigned long> nm = symbols("names.elf");
  const std::string source = disassembled("names.elf", "names", "--mcu atmega328p");
  EXPECT_TRUE(read("names.com") == read("names.bin"));
  for (const std::string& name : {std::string("foo.constprop.0"), std::string("Send"), std::string("send"),
                                  std::string("sp"), std::string("portb"), long_name, std::string("_far")}) {
    ASSERT_TRUE(nm.count(name)) << name;
    const Line l = line_at(source, nm.at(name));
    EXPECT_EQ(l.text.compare(0, 6, "L" + hex4(nm.at(name)) + ":"), 0) << name << "\n" << l.text;
    EXPECT_NE(l.text.find("<" + name.substr(0, 40)), std::string::npos) << name << "\n" << l.text;
  }
  // helper: two addresses, avr-nm lists both.
  const std::regex helper("\nL[0-9a-f]{4}: +rts +; [0-9a-f]{4}  ret  <helper>");
  size_t helpers = 0;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), helper); it != std::sregex_iterator(); ++it)
    ++helpers;
  EXPECT_EQ(helpers, 2u) << source;
  for (const char* name : {"main", "other", "_near"})
    EXPECT_EQ(line_at(source, nm.at(name)).before, std::string(name) + ":") << name << "\n" << source;
  EXPECT_NE(source.find("bsr.w _near "), std::string::npos) << source;
  for (const std::string& line : lines_of(source)) EXPECT_LT(line.size(), 160u) << line;
}

// Words that no path reaches: four printable characters are a string, three
// are not; a double quote stands between single ones.
TEST_F(ReadableDisassembly, StringsAreRunsOfFourPrintableCharacters) {
  const struct {
    const char* name;
    std::string image;
    const char* line;
  } cases[] = {
      // rjmp .+4 over "abcd" to ret.
      {"four",  std::string("\x02\xc0" "abcd" "\x08\x95", 8),       "dc.b \"abcd\" "},
      // "abc" and NUL: $6261 is ori r22,$21 and $0063 no instruction.
      {"three", std::string("\x02\xc0" "abc\0" "\x08\x95", 8),      "or.b #$21,r22"},
      {"quote", std::string("\x05\xc0" "say \"hi\"" "\0\0\x08\x95", 14), "dc.b \"say \",'\"',\"hi\",'\"',0 "},
      // rjmp .+200 over "abcd", 196 double quotes and tabs: lines of the reader's length at most.
      {"long", std::string("\x64\xc0" "abcd", 6) + std::string(98, '"') + std::string(98, '\t') + "\x08\x95",
       "dc.b \"abcd\",'\"',"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(std::string(c.name) + ".com", c.image);
    const std::string source = disassembled(std::string(c.name) + ".com", c.name, "");
    EXPECT_TRUE(read(std::string(c.name) + ".com") == c.image);
    EXPECT_NE(source.find(c.line), std::string::npos) << source;
    for (const std::string& line : lines_of(source)) EXPECT_LT(line.size(), 160u) << line;
  }
  const std::string three = read("three.mac");
  EXPECT_NE(three.find("ori r22, 0x21  [no path reaches it]"), std::string::npos) << three;
  EXPECT_NE(three.find("dc.w $0063"), std::string::npos) << three;
}

// An Intel HEX record, its checksum worked out: the two's complement of the sum of its bytes.
std::string record(unsigned address, const std::string& data) {
  std::string bytes = std::string(1, static_cast<char>(data.size())) + static_cast<char>(address >> 8) +
                      static_cast<char>(address & 0xff) + '\0' + data;
  unsigned sum = 0;
  std::string out = ":";
  char digits[4];
  for (const char b : bytes) {
    sum += static_cast<unsigned char>(b);
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(b));
    out += digits;
  }
  std::snprintf(digits, sizeof digits, "%02X", (0x100 - (sum & 0xff)) & 0xff);
  return out + digits + "\n";
}

// Overlapping records: refused, and with --hex-overlap=last the later
// record's bytes, as avr-objcopy -O binary keeps them, with a warning for
// each overlap (the later line, its address, the earlier line).
TEST_F(ReadableDisassembly, OverlappingRecordsAreRefusedOrTheLaterOneWins) {
  const std::string hex = record(0, "\x01\x02\x03\x04") + record(2, "\xaa\xbb") +
                          record(1, std::string("\x11\x22\x33\x44", 4)) + record(5, std::string("\0\x08\x95", 3)) + ":00000001FF\n";
  write("over.hex", hex);
  const Run refused = run("--disassemble over.hex -o refused.mac");
  EXPECT_EQ(refused.status, 1);
  // The records by address: line 3 at $1 is the first that lies on bytes given before.
  EXPECT_EQ(refused.err, "over.hex:3: error: bytes at $1 overlap bytes given before\n");
  EXPECT_EQ(read("refused.mac"), "");

  const Run last = run("--disassemble --hex-overlap=last over.hex -o last.mac");
  EXPECT_EQ(last.status, 0) << last.err;
  EXPECT_EQ(last.err,
            "over.hex:2: warning: bytes at $2 overlap bytes of line 1; those of this line are kept\n"
            "over.hex:3: warning: bytes at $1 overlap bytes of line 1; those of this line are kept\n"
            "over.hex:3: warning: bytes at $2 overlap bytes of line 2; those of this line are kept\n");
  ASSERT_EQ(run("last.mac").status, 0);
  EXPECT_TRUE(read("last.com") == std::string("\x01\x11\x22\x33\x44\x00\x08\x95", 8));
  if (!have_tool("avr-objcopy")) GTEST_SKIP() << "avr-objcopy not found (package binutils-avr): checked by hand only";
  ASSERT_EQ(shell("cd '" + dir + "' && avr-objcopy -I ihex -O binary over.hex over.bin").status, 0);
  EXPECT_TRUE(read("over.bin") == read("last.com"));
  EXPECT_EQ(run("--hex-overlap=first --disassemble over.hex").status, 2);
  EXPECT_EQ(run("--hex-overlap=last over.mac").status, 2);
}

// A boot loader alone at $7800, from avr-as and avr-ld: its HEX file comes
// back at $7800 by org, with the same records and no filled ones; its ELF
// file too, and a raw image of the flash with the erased bytes before it.
TEST_F(ReadableDisassembly, ABootLoaderComesBackAtItsAddress) {
  SKIP_WITHOUT("avr-as", "binutils-avr");
  SKIP_WITHOUT("avr-ld", "binutils-avr");
  SKIP_WITHOUT("avr-objcopy", "binutils-avr");
  write("boot.s",
        "boot: ldi r30,lo8(text)\n ldi r31,hi8(text)\nnext: lpm r16,Z+\n cpi r16,0\n breq done\n"
        "wait: lds r17,0xc0\n sbrs r17,5\n rjmp wait\n sts 0xc6,r16\n rjmp next\ndone: cli\n sleep\n rjmp done\n"
        "text: .asciz \"BOOT\\n\"\n");
  made("avr-as -mmcu=atmega328p -o boot.o boot.s && avr-ld -mavr5 -Ttext 0x7800 -o boot.elf boot.o && "
       "avr-objcopy -O ihex boot.elf boot.hex && avr-objcopy -O binary boot.elf boot.bin");
  const std::string code = read("boot.bin");
  ASSERT_GT(code.size(), 20u);
  const std::string image = std::string(0x7800, '\xff') + code;
  write("boot.com", image);  // a raw image of the whole flash: the code starts after the erased bytes
  for (const char* input : {"boot.hex", "boot.elf", "boot.com"}) {
    SCOPED_TRACE(input);
    const std::string source = disassembled(input, "back", "--mcu atmega328p");
    EXPECT_TRUE(read("back.com") == image);
    EXPECT_NE(source.find("\n          org $7800 "), std::string::npos) << source;
    EXPECT_EQ(source.find("blk.b"), std::string::npos) << source;
    EXPECT_NE(source.find("dc.b \"BOOT\",10,0 "), std::string::npos) << source;
    EXPECT_EQ(source.find("no path reaches it"), std::string::npos) << source;
    if (!have_tool("srec_cmp") || input == std::string("boot.com")) continue;
    const Shell cmp = shell_merged("cd '" + dir + "' && srec_cmp back.hex -intel boot.hex -intel");
    EXPECT_EQ(cmp.status, 0) << cmp.out;
  }
  if (!have_tool("srec_cmp")) GTEST_SKIP() << "srec_cmp not found (package srecord): the records not compared";
}

// A raw image: a run of 256 bytes $ff is passed by org, one of 255 is not,
// and neither is one at the end, which org would leave out of the image.
TEST_F(ReadableDisassembly, ARunOfErasedFlashIsPassedFrom256Bytes) {
  const std::string ret("\x08\x95", 2);
  const struct {
    const char* name;
    std::string image;
    bool org;
  } cases[] = {
      {"at",   std::string(256, '\xff') + ret, true },
      {"past", std::string(254, '\xff') + ret, false},
      {"end",  ret + std::string(300, '\xff'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(std::string(c.name) + ".com", c.image);
    const std::string source = disassembled(std::string(c.name) + ".com", c.name, "");
    EXPECT_TRUE(read(std::string(c.name) + ".com") == c.image);
    EXPECT_EQ(source.find("org $100 "), c.org ? source.find("org ") : std::string::npos) << source;
    EXPECT_EQ(source.find("org ") != std::string::npos, c.org) << source;
  }
}

}  // namespace
}  // namespace vornu::test
