// vornu --disassemble against avr-objdump and against itself: every first
// word of the instruction space, the examples, and random programs of the
// GNU assembler come back as source that assembles into the same image, and
// each decoded word is the instruction avr-objdump names. The files are
// read and written by the real program; the GNU tools (package binutils-avr)
// make and read the images.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "disasm/disassembly.h"
#include "program_folder.h"
#include "support.h"

namespace vornu::test {
namespace {

#define SKIP_WITHOUT(tool, package) \
  if (!have_tool(tool)) GTEST_SKIP() << tool " not found (package " package ")"

std::string little_endian(const std::vector<uint16_t>& words) {
  std::string bytes;
  for (uint16_t w : words) bytes += {static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
  return bytes;
}

// avr-objdump's instructions by address: "ldi r16, 0xFF", its comment cut off.
std::map<uint32_t, std::string> objdump_lines(const std::string& listing) {
  std::map<uint32_t, std::string> lines;
  static const std::regex line(R"(^\s*([0-9a-f]+):\t(?:[0-9a-f]{2} )+\s*\t([^;]*))");
  std::istringstream in(listing);
  std::smatch m;
  for (std::string l; std::getline(in, l);) {
    if (!std::regex_search(l, m, line)) continue;
    std::string text = std::regex_replace(m[2].str(), std::regex("\t"), " ");
    while (!text.empty() && text.back() == ' ') text.pop_back();
    lines[static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16))] = text;
  }
  return lines;
}

// The disassembly's comments by address: "0012  out 0x05, r16", without
// what follows it ("  [no path reaches it]", "  <name>").
std::map<uint32_t, std::string> comments(const std::string& source) {
  std::map<uint32_t, std::string> lines;
  static const std::regex line(R"(; ([0-9a-f]+)  (.*?)(?:  [\[<].*)?$)");
  std::istringstream in(source);
  std::smatch m;
  for (std::string l; std::getline(in, l);)
    if (l[0] != ';' && std::regex_search(l, m, line))
      lines[static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16))] = m[2].str();
  return lines;
}

class Disassembly : public ProgramFolder {
 protected:
  Disassembly() : ProgramFolder("vornu-disasm-") {}
  // `input` disassembled into `source`, assembled again (with `mcu`): the image.
  std::string round_trip(const std::string& input, const std::string& source, const std::string& mcu = "") {
    const Run d = run(mcu + " --disassemble " + input + " -o " + source + ".mac");
    EXPECT_EQ(d.status, 0) << d.err;
    const Run a = run(mcu + " " + source + ".mac");
    EXPECT_EQ(a.status, 0) << a.err;
    return read(source + ".com");
  }
};

// Every first word, each followed by one of a fixed set of second words
// (the address of JMP, CALL, LDS and STS), in one image: disassembled once,
// assembled again once, and read once by avr-objdump.
TEST_F(Disassembly, EveryWordComesBackAndIsTheInstructionAvrObjdumpNames) {
  SKIP_WITHOUT("avr-objdump", "binutils-avr");
  const uint16_t second_words[] = {0x0000, 0x1234, 0xFFFF, 0x8000};
  std::vector<uint16_t> words;
  for (uint32_t w = 0; w < 0x10000; ++w) words.insert(words.end(), {static_cast<uint16_t>(w), second_words[w % 4]});
  const std::string image = little_endian(words);
  write("every.com", image);
  EXPECT_EQ(round_trip("every.com", "again"), image);

  const std::map<uint32_t, std::string> mine = comments(read("again.mac"));
  const Shell dump = shell("avr-objdump -D -b binary -m avr '" + dir + "/every.com'");
  ASSERT_EQ(dump.status, 0);
  const std::map<uint32_t, std::string> theirs = objdump_lines(dump.out);
  // The instructions that avr-objdump knows and that no statement makes:
  // the xmega's XCH, LAS, LAC, LAT, DES, SPM Z+, and LPM/ELPM r0,Z, which
  // the statements for r0 make as the forms without operands.
  const std::regex without_statement(R"(^(\.word|xch|las|lac|lat|des) |^spm( Z\+)?$|^e?lpm r0, Z$)");
  int decoded = 0, undecoded = 0;
  for (uint32_t i = 0; i < words.size(); i += 2) {
    const uint32_t address = 2 * i;
    ASSERT_TRUE(mine.count(address)) << "no line at " << address;
    ASSERT_TRUE(theirs.count(address)) << "avr-objdump has no line at " << address;
    const std::string& m = mine.at(address);
    if (m.compare(0, 5, ".word") == 0) {
      ++undecoded;
      EXPECT_TRUE(std::regex_search(theirs.at(address), without_statement))
          << "word " << words[i] << ": avr-objdump names it " << theirs.at(address);
    } else {
      ++decoded;
      EXPECT_EQ(m, theirs.at(address)) << "word " << words[i];
    }
  }
  EXPECT_EQ(decoded + undecoded, 0x10000);
  std::printf("first words: %d decode, %d become dc.w\n", decoded, undecoded);
}

TEST_F(Disassembly, TheExamplesComeBackFromTheirHexElfAndComFiles) {
  for (const char* name : {"hello", "blink", "checksum"}) {
    ASSERT_EQ(shell("cp " VORNU_EXAMPLES "/" + std::string(name) + ".mac '" + dir + "'").status, 0);
    ASSERT_EQ(run(std::string("--mcu atmega328p --elf ") + name).status, 0);
    const std::string image = read(std::string(name) + ".com");
    ASSERT_FALSE(image.empty());
    for (const char* ext : {".hex", ".elf", ".com"})
      EXPECT_EQ(round_trip(name + std::string(ext), std::string("re_") + (ext + 1), "--mcu atmega328p"), image)
          << name << ext;
  }
}

// A random program in the standard syntax: every kind of operand at random,
// branches to labels near by, jumps and calls to any label, and data words.
std::string random_gnu_program(std::mt19937& random) {
  static const char* const forms[] = {
      "add R,R",  "adc R,R",  "sub R,R",   "sbc R,R",   "and R,R",   "or R,R",     "eor R,R",  "cp R,R",   "cpc R,R",
      "cpse R,R", "mov R,R",  "subi U,K",  "sbci U,K",  "andi U,K",  "ori U,K",    "cpi U,K",  "ldi U,K",  "com R",
      "neg R",    "inc R",    "dec R",     "asr R",     "lsr R",     "ror R",      "swap R",   "adiw W,Q", "sbiw W,Q",
      "mul R,R",  "muls U,U", "mulsu M,M", "fmul M,M",  "fmuls M,M", "fmulsu M,M", "ld R,X",   "ld R,X+",  "ld R,-X",
      "ld R,Y+",  "ld R,-Y",  "ld R,Z+",   "ld R,-Z",   "ldd R,Y+Q", "ldd R,Z+Q",  "lds R,D",  "pop R",    "in R,Q",
      "st X,R",   "st X+,R",  "st -Y,R",   "std Y+Q,R", "std Z+Q,R", "sts D,R",    "push R",   "out Q,R",  "movw E,E",
      "bst R,B",  "bld R,B",  "bset B",    "bclr B",    "cbi P,B",   "sbi P,B",    "sbrc R,B", "sbrs R,B", "sbic P,B",
      "sbis P,B", "lpm",      "lpm R,Z+",  "elpm",      "elpm R,Z+", "brbs B,N",   "brbc B,N", "brne N",   "rjmp L",
      "rcall L",  "jmp L",    "call L",    "ijmp",      "icall",     "eijmp",      "eicall",   "ret",      "reti",
      "nop",      "sleep",    "break",     "wdr",       "spm",       ".word D",    ".word D",
  };
  const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  constexpr int kStatements = 240, kEvery = 6;  // a label every 6 statements
  std::string program;
  for (int i = 0; i < kStatements; ++i) {
    if (i % kEvery == 0) program += "l" + std::to_string(i / kEvery) + ":\n";
    std::string line;
    for (const char* p = forms[pick(0, sizeof forms / sizeof forms[0] - 1)]; *p; ++p) {
      const int here = i / kEvery, last = (kStatements - 1) / kEvery;
      switch (*p) {
        case 'R': line += "r" + std::to_string(pick(0, 31)); break;
        case 'U': line += "r" + std::to_string(pick(16, 31)); break;
        case 'M': line += "r" + std::to_string(pick(16, 23)); break;
        case 'W': line += "r" + std::to_string(24 + 2 * pick(0, 3)); break;
        case 'E': line += "r" + std::to_string(2 * pick(0, 15)); break;
        case 'K': line += std::to_string(pick(0, 255)); break;
        case 'Q': line += std::to_string(pick(0, 63)); break;
        case 'P': line += std::to_string(pick(0, 31)); break;
        case 'B': line += std::to_string(pick(0, 7)); break;
        case 'D': line += std::to_string(pick(0, 0xFFFF)); break;
        // Two labels either way: at most 18 statements of two words, within the reach of 64 words.
        case 'N': line += "l" + std::to_string(std::min(last, std::max(0, here + pick(-2, 2)))); break;
        case 'L': line += "l" + std::to_string(pick(0, last)); break;
        default: line += *p;
      }
    }
    program += "        " + line + "\n";
  }
  return program;
}

TEST_F(Disassembly, RandomProgramsOfTheGnuAssemblerComeBack) {
  SKIP_WITHOUT("avr-as", "binutils-avr");
  std::mt19937 random(18);
  for (int n = 0; n < 12; ++n) {
    write("gnu.s", random_gnu_program(random));
    const Shell made =
        shell_merged("cd '" + dir +
                     "' && avr-as -mmcu=avr6 -o gnu.o gnu.s && avr-ld -mavr6 -Ttext 0 -o gnu.elf gnu.o && "
                     "avr-objcopy -O ihex gnu.elf gnu.hex && avr-objcopy -O binary gnu.elf gnu.bin");
    ASSERT_EQ(made.status, 0) << made.out << read("gnu.s");
    const std::string image = read("gnu.bin");
    ASSERT_GT(image.size(), 400u);
    EXPECT_EQ(round_trip("gnu.hex", "from_hex"), image) << read("gnu.s");
    EXPECT_EQ(round_trip("gnu.elf", "from_elf"), image) << read("gnu.s");
  }
}

// An ELF file of avr-gcc: the flash is .text and the initial values of .data
// at their load address after it, as avr-objcopy takes them; the EEPROM
// ($810000) is no flash.
TEST_F(Disassembly, TheFlashOfAnElfFileIsWhatAvrObjcopyTakes) {
  SKIP_WITHOUT("avr-gcc", "gcc-avr");
  SKIP_WITHOUT("avr-objcopy", "binutils-avr");
  write("c.c",
        "volatile char buffer[4] = {1, 2, 3, 4};\n"
        "__attribute__((section(\".eeprom\"))) char setting = 5;\n"
        "int main(void) { for (;;) buffer[0]++; }\n");
  const Shell made = shell_merged("cd '" + dir +
                                  "' && avr-gcc -mmcu=atmega328p -Os -o c.elf c.c && "
                                  "avr-objcopy -O binary -R .eeprom c.elf c.bin");
  ASSERT_EQ(made.status, 0) << made.out;
  const std::string image = read("c.bin");
  ASSERT_NE(image.find(std::string("\x01\x02\x03\x04", 4)), std::string::npos);
  EXPECT_EQ(round_trip("c.elf", "from_gcc", "--mcu atmega328p"), image);
}

// Hand-made images: the bytes of a file, what the disassembly must hold, and
// the image it must assemble into.
struct Image {
  const char* name;
  const char* file;
  std::string contents;
  std::vector<const char*> lines;  // each must stand in the disassembly
  std::string image;               // what the disassembly assembles into
};

const Image kImages[] = {
  // A gap before the first record and one between the records: org past
  // them, and to the label of the rjmp's target inside the second gap.
    {"gaps",
     "gaps.hex",   ":020004000FC02B\n"  // $4: rjmp .+30, to $24
     ":02003000089531\n"  // $30: ret
     ":00000001FF\n",                                          {"org $4 ", "br.w L0024", "org $24 ", "L0024:\n          org $30 ", "rts"},
     std::string(4,                                                                   '\xff') + "\x0f\xc0" + std::string(42, '\xff') + "\x08\x95"},
 // A target on the second word of a JMP is its label plus 2; a target
  // past the image keeps its address; an odd last byte is a byte alone.
    {"second word",
     "second.com", std::string("\x01\xc0\x0c\x94\x00\x00\xfd\xcf\x64\xc0\x7f", 11),
     {"br.w L0002+2", "L0002:    jmp.l L0000", "br.w L0002", "br.w $d2", "dc.b $7f"},
     std::string("\x01\xc0\x0c\x94\x00\x00\xfd\xcf\x64\xc0\x7f",                                                             11)                 },
 // LPM r0,Z and a reserved word have no statement; a branch back past address 0.
    {"no statement",
     "words.com",  std::string("\x04\x90\x03\x90\x00\xf2",                     6),
     {"dc.w $9004", "dc.w $9003", "bcs.b -$7a"},
     std::string("\x04\x90\x03\x90\x00\xf2",                                                                                 6)                  },
};

TEST_F(Disassembly, HandMadeImagesComeBack) {
  for (const Image& i : kImages) {
    write(i.file, i.contents);
    EXPECT_EQ(round_trip(i.file, "made"), i.image) << i.name;
    const std::string source = read("made.mac");
    for (const char* line : i.lines)
      EXPECT_NE(source.find(line), std::string::npos) << i.name << ": " << line << "\n" << source;
  }
}

// The reduced core's one-word LDS and STS, and its registers r16..r31 only:
// a word on r0 is no statement for it.
TEST_F(Disassembly, TheReducedCoreHasItsOwnLoadsAndRegisters) {
  const std::string image("\x00\xa1\x0f\xab\x0f\xae\x01\x0c", 8);  // lds r16,$40; sts $5f,r16; sts $bf,r16; add r0,r1
  write("tiny.com", image);
  EXPECT_EQ(round_trip("tiny.com", "tiny", "--mcu attiny10"), image);
  const std::string source = read("tiny.mac");
  // $bf is in the reach of STS, but past the data space of the attiny10 ($5f).
  for (const char* line : {"move.b $0040,r16", "move.b r16,$005f", "dc.w $ae0f", "dc.w $0c01"})
    EXPECT_NE(source.find(line), std::string::npos) << line << "\n" << source;
  // An image past the flash of the device would not assemble for it.
  write("large.com", std::string(1026, '\0'));
  const Run large = run("--mcu attiny10 --disassemble large.com");
  EXPECT_EQ(large.status, 1);
  EXPECT_NE(large.err.find("vornu: large.com: the image of 1026 bytes is larger than the 1024-byte flash of the "
                           "attiny10 (avrtiny)"),
            std::string::npos)
      << large.err;
  // Without --mcu the same words are LDD, STD and ADD.
  EXPECT_EQ(round_trip("tiny.com", "classic"), image);
  EXPECT_NE(read("classic.mac").find("add.b r1,r0"), std::string::npos) << read("classic.mac");
}

// Past the symbol table's limit the targets keep their addresses, and the
// lowest ones have the labels.
TEST(DisassemblyLabels, PastTheLimitTargetsKeepTheirAddresses) {
  Flash flash;
  flash.bytes = little_endian({0xC000, 0xC000, 0xC000, 0x0000});  // rjmp .+0, three times: targets 2, 4, 6
  flash.ranges = {
      {0, 8}
  };
  std::string text;
  disassemble(
      flash, nullptr, "x.com", [&text](const char* p, size_t n) { text.append(p, n); }, 2);
  EXPECT_NE(text.find("br.w L0002"), std::string::npos) << text;
  EXPECT_NE(text.find("br.w L0004"), std::string::npos) << text;
  EXPECT_NE(text.find("br.w $6"), std::string::npos) << text;
  EXPECT_EQ(text.find("L0006"), std::string::npos) << text;
}

// 70,000 targets, one on every word: the first 65,536 get labels, the
// symbol table's limit, and the program still assembles.
TEST_F(Disassembly, AtTheLimitOfTheSymbolTableTheProgramStillAssembles) {
  const std::string image = little_endian(std::vector<uint16_t>(70000, 0xC000));  // rjmp .+0: to the next word
  write("many.com", image);
  EXPECT_EQ(round_trip("many.com", "many"), image);
  const std::string source = read("many.mac");
  size_t labels = 0;
  for (size_t at = 0; (at = source.find("\nL", at)) != std::string::npos; ++at) ++labels;
  EXPECT_EQ(labels, kMaxLabels);
  EXPECT_NE(source.find("br.w L20000 "), std::string::npos);  // the last label, at 2 x 65536
  EXPECT_NE(source.find("br.w $20002 "), std::string::npos);
}

// Malformed files: an error that names the file (and the line of a HEX
// record) and the cause, status 1, and no output.
struct BadFile {
  const char* file;
  std::string contents;
  const char* error;
};

const BadFile kBadFiles[] = {
    {"sum.hex",                               ":0200000000C03F\n:00000001FF\n",                  "sum.hex:1: error: a record with a wrong checksum"                  },
    {"digit.hex",                             ":02000000G0C03E\n",                               "digit.hex:1: error: a record with a character that is no hex digit"},
    {"count.hex",                             ":0300000000C03D\n:00000001FF\n",                  "count.hex:1: error: a record whose length does not match"          },
    {"end.hex",                               ":0200000000C03E\n",                               "end.hex:1: error: no end-of-file record"                           },
    {"text.hex",                              "\n:0200000000C03E\nhello\n",                      "text.hex:3: error: a line that is no record"                       },
    {"overlap.hex",                           ":0200000000C03E\n:0100010000FE\n:00000001FF\n",   "overlap.hex:2: error: bytes at $1 overlap"                         },
    {"far.hex",                               ":0200000400807A\n:0200000000C03E\n:00000001FF\n",
     "far.hex:2: error: bytes at $800000 lie past the 8 MiB"                                                                                                         },
    {"short.elf",
     "\x7f"
     "ELF",                                                                                      "short.elf: error: not an ELF file"                                 },
    {"headers.elf",
     std::string("\x7f"
                 "ELF\x01\x01\x01",                                                              7) +
         std::string(11,                                                                                                            '\0') + "\x53" + std::string(13, '\0') + std::string("\xff\xff\xff\x00", 4) +
         std::string(10, '\0') + std::string("\x28\x00\x05\x00", 4) + std::string(4, '\0'),
     "headers.elf: error: its headers lie past the end of the file"},
    {"missing.com", "",                            nullptr                                                         },
};

TEST_F(Disassembly, MalformedFilesAreErrorsNamingTheFileAndTheCause) {
  for (const BadFile& b : kBadFiles) {
    if (b.error) write(b.file, b.contents);
    const Run r = run(std::string("--disassemble ") + b.file + " -o out.mac");
    EXPECT_EQ(r.status, 1) << b.file;
    EXPECT_NE(r.err.find(b.error ? b.error : "vornu: cannot read 'missing.com'"), std::string::npos) << r.err;
    EXPECT_EQ(read("out.mac"), "") << b.file;
  }
  EXPECT_EQ(run("--disassemble").status, 2);
  EXPECT_EQ(run("--disassemble --elf x.hex").status, 2);
  EXPECT_NE(run("--disassemble nothing").err.find("vornu: no nothing.hex, nothing.elf or nothing.com"),
            std::string::npos);
}

TEST_F(Disassembly, WithoutOutputTheSourceGoesToStandardOutput) {
  write("one.com", std::string("\x08\x95", 2));
  const Run r = run("--disassemble one");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(std::string(10, ' ') + "rts" + std::string(27, ' ') + "; 0000  ret\n"), std::string::npos)
      << r.out;
}

// NAME alone: the first of NAME.hex, NAME.elf and NAME.com there is.
TEST_F(Disassembly, ANameAloneIsTheHexFileThenTheElfFileThenTheImage) {
  write("h.mac", " sleep\n");
  write("e.mac", " rts\n");
  write("c.mac", " nop\n");
  for (const char* args : {"h.mac", "--elf e.mac", "c.mac"}) ASSERT_EQ(run(args).status, 0) << args;
  ASSERT_EQ(shell("cd '" + dir + "' && cp h.hex n.hex && cp e.elf n.elf && cp c.com n.com").status, 0);
  const char* const found[] = {"; 0000  sleep", "; 0000  ret", "; 0000  nop"};
  for (const char* comment : found) {
    const Run r = run("--disassemble n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(comment), std::string::npos) << comment << "\n" << r.out;
    // The next one once this one is gone.
    shell("cd '" + dir + "' && rm -f " + (comment == found[0] ? "n.hex" : "n.elf"));
  }
}

// The limits of an image: the flash of the device (1,024 bytes on the
// ATtiny10), the 8 MiB of the largest flash (the last byte at $7fffff), and
// a two-word instruction whose second word is the image's last.
TEST_F(Disassembly, TheLimitsOfAnImageHoldAtTheLimitAndStopOnePast) {
  write("k1024.com", std::string(1024, '\0'));
  write("k1025.com", std::string(1025, '\0'));
  EXPECT_EQ(round_trip("k1024.com", "k1024", "--mcu attiny10"), std::string(1024, '\0'));
  const Run large = run("--mcu attiny10 --disassemble k1025.com");
  EXPECT_EQ(large.status, 1);
  EXPECT_NE(large.err.find("the image of 1025 bytes is larger than the 1024-byte flash"), std::string::npos)
      << large.err;

  // Offset $ffff in the segment of $7f0000: one byte ends at $800000, two pass it.
  // :02000004007F7B is the upper address $007f (2+4+$7f = $85, $100-$85 = $7b).
  write("last.hex", ":02000004007F7B\n:01FFFF00AA57\n:00000001FF\n");    // 1+$ff+$ff+$aa = $2a9: $57
  write("past.hex", ":02000004007F7B\n:02FFFF00AABB9B\n:00000001FF\n");  // 2+$ff+$ff+$aa+$bb = $365: $9b
  const std::string last = round_trip("last.hex", "last");
  EXPECT_EQ(last.size(), 0x800000u);
  EXPECT_TRUE(last == std::string(0x7fffff, '\xff') + "\xaa");
  const Run past = run("--disassemble past.hex");
  EXPECT_EQ(past.status, 1);
  EXPECT_NE(past.err.find("past.hex:2: error: bytes at $7fffff lie past the 8 MiB"), std::string::npos) << past.err;

  // JMP $0 (940c 0000) as the last two words, and its first word alone.
  const std::string jmp("\x00\x00\x0c\x94\x00\x00", 6);
  write("jmp.com", jmp);
  write("half.com", jmp.substr(0, 4));
  EXPECT_EQ(round_trip("jmp.com", "jmp"), jmp);
  EXPECT_NE(read("jmp.mac").find("jmp.l L0000"), std::string::npos) << read("jmp.mac");
  EXPECT_EQ(round_trip("half.com", "half"), jmp.substr(0, 4));
  EXPECT_NE(read("half.mac").find("dc.w $940c"), std::string::npos) << read("half.mac");
}
// A segment record (type 02) gives the address in sixteens: segment $1000
// is $10000, segment $0001 with offset $0010 is $20. srec_cat reads them too.
TEST_F(Disassembly, ASegmentRecordCountsInSixteens) {
  const struct {
    const char* file;
    const char* records;
    uint32_t address;
  } cases[] = {
      // $02+$02+$10 = $14: $ec; $02+$08+$95 = $9f: $61.
      {"s1000.hex", ":020000021000EC\n:02000000089561\n:00000001FF\n", 0x10000},
      // $02+$02+$01 = $05: $fb; $02+$10+$08+$95 = $af: $51.
      {"s0001.hex", ":020000020001FB\n:02001000089551\n:00000001FF\n", 0x20   },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write(c.file, c.records);
    const std::string image = std::string(c.address, '\xff') + "\x08\x95";
    EXPECT_TRUE(round_trip(c.file, "seg") == image);
    if (!have_tool("srec_cat")) continue;
    const std::string end = std::to_string(c.address + 2);
    ASSERT_EQ(shell("cd '" + dir + "' && srec_cat " + c.file + " -intel -fill 0xff 0 " + end + " -o seg.bin -binary")
                  .status,
              0);
    EXPECT_TRUE(read("seg.bin") == image);
  }
  if (!have_tool("srec_cat")) GTEST_SKIP() << "srec_cat not found (package srecord): checked by hand only";
}

// An ELF file for the AVR: the header, `blob` behind it, the program headers
// (type, offset, address, size) and the section headers (offset, size,
// address), all of them PROGBITS and ALLOC.
struct ElfSegment {
  uint32_t offset, address, size;
};
std::string hostile_elf(const std::string& blob, const std::vector<ElfSegment>& segments,
                        const std::vector<ElfSegment>& sections) {
  std::string out;
  const auto u16 = [&out](uint32_t v) { out += {static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff)}; };
  const auto u32 = [&u16](uint32_t v) {
    u16(v & 0xffff);
    u16(v >> 16);
  };
  const uint32_t phoff = 52 + static_cast<uint32_t>(blob.size());
  const uint32_t shoff = phoff + 32 * static_cast<uint32_t>(segments.size());
  out = std::string("\x7f" "ELF\x01\x01\x01", 7) + std::string(9, '\0');
  u16(2);  // ET_EXEC
  u16(83);  // EM_AVR
  u32(1);
  u32(0);
  u32(segments.empty() ? 0 : phoff);
  u32(shoff);
  u32(0);
  for (uint32_t v : {52u, 32u, static_cast<uint32_t>(segments.size()), 40u, static_cast<uint32_t>(sections.size()), 0u})
    u16(v);
  out += blob;
  for (const ElfSegment& p : segments)
    for (uint32_t v : {1u, p.offset, p.address, p.address, p.size, p.size, 5u, 1u}) u32(v);  // PT_LOAD, R+X
  for (const ElfSegment& s : sections)
    for (uint32_t v : {0u, 1u, 2u, s.address, s.offset, s.size, 0u, 0u, 1u, 0u}) u32(v);  // PROGBITS, ALLOC
  return out;
}

// 65,535 sections that each cover the whole file, and 65,535 sections of two
// bytes against 65,535 program headers of which only the last holds them:
// both end within a second (a few without optimisation or under
// AddressSanitizer) and 256 MiB.
TEST_F(Disassembly, HostileElfFilesEndSoonAndSmall) {
  constexpr uint32_t kMany = 65535;
  const uint32_t whole_size = 52 + 40 * kMany;
  write("whole.elf", hostile_elf("", {}, std::vector<ElfSegment>(kMany, {0, 0, whole_size})));
  std::vector<ElfSegment> segments(kMany - 1, {0, 0, 52}), sections;
  segments.push_back({52, 0, 2 * kMany});
  for (uint32_t i = 0; i < kMany; ++i) sections.push_back({52 + 2 * i, 0x7000, 2});  // the address is not the LMA
  write("many.elf", hostile_elf(std::string(2 * kMany, '\0'), segments, sections));
#if defined(__OPTIMIZE__)
  const double seconds = kSanitized ? 5 : 1;
#else
  const double seconds = kSanitized ? 5 : 2;  // a build without optimisation, on a busy machine
#endif
  for (const char* file : {"whole.elf", "many.elf"}) {
    SCOPED_TRACE(file);
    // Under a limit of 1 GiB where the build allows one, so that a reader that
    // copies every section stops there rather than taking the machine's memory.
    const std::string limit = kSanitized ? "" : "ulimit -v 1048576 && ";
    const Measured m =
        measure("cd '" + dir + "' && " + limit + "exec '" + vornu + "' --disassemble " + file + " -o out.mac 2>err.txt");
    EXPECT_LT(m.cpu_seconds, seconds) << m.seconds << " s on the clock";
    EXPECT_LT(m.peak_kib, 256 * 1024);
    if (file == std::string("whole.elf")) {
      EXPECT_EQ(m.status, 1);
      EXPECT_EQ(read("err.txt"), "whole.elf: error: bytes at $0 overlap bytes given before\n");
    } else {
      EXPECT_EQ(m.status, 0) << read("err.txt");
      ASSERT_EQ(run("out.mac").status, 0);
      // The LMA of section i is the segment's address plus 2i.
      EXPECT_TRUE(read("out.com") == std::string(2 * kMany, '\0'));
    }
  }
}

// Out of memory is a diagnostic with status 1, not an abort, and this run's
// files go.
TEST_F(Disassembly, OutOfMemoryIsADiagnostic) {
  if (kSanitized) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  const auto limited = [this](const std::string& args) {
    const int status = shell("cd '" + dir + "' && ulimit -v 30000 && exec '" + vornu + "' " + args + " 2>err.txt").status;
    return Run{status, "", read("err.txt")};
  };
  std::string image(8 << 20, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7919 >> 3);
  write("big.com", image);
  Run r = limited("--disassemble big.com -o big.mac");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vornu: out of memory\n");
  EXPECT_EQ(shell("ls '" + dir + "' | grep -c big.mac").out, "0\n");

  write("s.mac", " blk.b $7f0000,0\n nop\n");
  r = limited("--elf s.mac");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "s.mac: error: out of memory [148]\n");
  EXPECT_EQ(shell("ls '" + dir + "' | grep -c '^s\\.[lche]'").out, "0\n");
}

}  // namespace
}  // namespace vornu::test
