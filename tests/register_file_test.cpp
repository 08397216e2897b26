// The definition files of the include folder, DEVICE.inc: every name of every
// file against the value that avr-gcc -mmcu=DEVICE compiles from avr-libc's
// <avr/io.h>, every register of the preprocessor's view in its file, the
// memory ends against the data sheets, and the file found by a program
// without -I.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "avr/device.h"
#include "program_folder.h"
#include "support.h"

namespace vornu::test {

namespace {

namespace fs = std::filesystem;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string inc_path(const std::string& device) { return std::string(VORNU_INCLUDE_FOLDER) + "/" + device + ".inc"; }

// The devices that have a file, by the names of the files.
std::vector<std::string> devices_with_files() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(VORNU_INCLUDE_FOLDER, ec))
    if (e.path().extension() == ".inc") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// avr-libc has no io header for these, and avr-gcc no device for the first.
const std::set<std::string> kWithoutHeader = {"atxmega32x1", "attiny416", "attiny417", "attiny816", "attiny817"};

// One name of a file: what the file says it is.
enum class Entry { Number, IoRegister, DataRegister, Vector };
struct Name {
  std::string name;
  Entry entry;
};

// The names of a file, in its order; a register or vector is marked in the
// comment behind it.
std::vector<Name> file_names(const std::string& text) {
  std::vector<Name> names;
  const std::regex line(R"(^([a-z][a-z0-9_]*)\s*=\s*\S+\s*(;\s*(.*))?$)");
  std::istringstream in(text);
  std::smatch m;
  for (std::string l; std::getline(in, l);) {
    if (!std::regex_match(l, m, line)) continue;
    const std::string note = m[3];
    const Entry e = !m[2].matched                                                      ? Entry::Number
                    : note.rfind("vector", 0) == 0                                     ? Entry::Vector
                    : note.size() >= 3 && note.compare(note.size() - 3, 3, "I/O") == 0 ? Entry::IoRegister
                                                                                       : Entry::DataRegister;
    names.push_back({m[1], e});
  }
  return names;
}

// The object-like defines of `avr-gcc -mmcu=DEVICE -E -dM` after
// #include <avr/io.h>: name -> text.
std::map<std::string, std::string> preprocessor_defines(const std::string& dir, const std::string& device,
                                                        std::string* error) {
  const Shell s =
      shell_merged("cd '" + dir + "' && echo '#include <avr/io.h>' | avr-gcc -mmcu=" + device + " -E -dM -x c - 2>&1");
  std::map<std::string, std::string> defines;
  if (s.status != 0) {
    *error = s.out;
    return defines;
  }
  const std::regex define(R"(^#define (\w+)(?: (.*))?$)");
  std::istringstream in(s.out);
  std::smatch m;
  for (std::string l; std::getline(in, l);)
    if (std::regex_match(l, m, define)) defines[m[1]] = m[2];
  return defines;
}

class RegisterFileUse : public ProgramFolder {
 protected:
  RegisterFileUse() : ProgramFolder("vornu-registers-") {}
};

// The faults reported of one kind and device; the rest are counted.
constexpr int kReported = 20;

class EveryDefinitionFile : public RegisterFileUse, public ::testing::WithParamInterface<std::string> {};

// Each name of the file, assembled by vornu as `dc.l name`, against the
// same name compiled by avr-gcc for the device into a table of longs: a
// register the file gives at its I/O address as _SFR_IO_ADDR (and only if
// avr-libc puts it in the I/O space), any other register as _SFR_MEM_ADDR,
// a vector as its number times its size (4 bytes where the device has JMP,
// 2 where not), any other name as it stands.
TEST_P(EveryDefinitionFile, EveryNameIsTheValueAvrGccCompiles) {
  if (!have_tool("avr-gcc") || !have_tool("avr-objcopy"))
    GTEST_SKIP() << "avr-gcc or avr-objcopy not found (packages gcc-avr, binutils-avr): files not compared";
  const std::string device = GetParam();
  std::string error;
  const std::map<std::string, std::string> defines = preprocessor_defines(dir, device, &error);
  ASSERT_FALSE(defines.empty()) << error;
  std::map<std::string, std::string> c_name;  // the file's name -> avr-libc's
  for (const auto& d : defines)
    if (d.first[0] != '_') c_name[lower(d.first)] = d.first;

  const std::string inc = read_file(inc_path(device));
  const std::vector<Name> names = file_names(inc);
  ASSERT_GT(names.size(), 50u);
  std::string c =
      "#include <avr/io.h>\n"
      "#undef _VECTOR\n"
      "#ifdef __AVR_HAVE_JMP_CALL__\n"
      "#define _VECTOR(n) ((n) * 4)\n"
      "#else\n"
      "#define _VECTOR(n) ((n) * 2)\n"
      "#endif\n"
      "const unsigned long table[] = {\n";
  std::string mac = " include \"" + inc_path(device) + "\"\n";
  std::vector<Name> known;  // those that avr-gcc defines too
  for (const Name& n : names) {
    const auto found = c_name.find(n.name);
    if (found == c_name.end()) {
      ADD_FAILURE() << device << ": " << n.name << " is a name that avr-gcc does not define";
      continue;
    }
    known.push_back(n);
    const std::string& name = found->second;
    switch (n.entry) {
      case Entry::IoRegister:
        c += "  _SFR_IO_REG_P(" + name + ") ? (unsigned long)_SFR_IO_ADDR(" + name + ") : 0xFFFFFFFFUL,\n";
        break;
      case Entry::DataRegister: c += "  (unsigned long)_SFR_MEM_ADDR(" + name + "),\n"; break;
      case Entry::Vector:
      case Entry::Number: c += "  (unsigned long)(" + name + "),\n"; break;
    }
    mac += " dc.l " + n.name + "\n";
  }
  c += "};\n";
  write("table.c", c);
  write("table.mac", mac);

  // The avr1 devices are for the assembler only: their header, selected by
  // the device's macro, is compiled for avr2, which has the same registers.
  std::string mmcu = "-mmcu=" + device;
  if (defines.count("__AVR_ARCH__") && defines.at("__AVR_ARCH__") == "1") {
    for (const auto& d : defines)
      if (lower(d.first) == "__avr_" + device + "__") mmcu = "-mmcu=avr2 -D" + d.first;
    ASSERT_NE(mmcu, "-mmcu=" + device) << "no macro names " << device;
  }
  const Shell compiled = shell_merged("cd '" + dir + "' && avr-gcc " + mmcu +
                                      " -c table.c -o table.o && avr-objcopy -O binary -j .rodata table.o table.bin");
  ASSERT_EQ(compiled.status, 0) << compiled.out;
  const Run r = run("table.mac");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string want = read("table.bin"), got = read("table.com");
  ASSERT_EQ(want.size(), known.size() * 4);
  ASSERT_EQ(got.size(), known.size() * 4);
  int mismatches = 0;
  for (size_t i = 0; i < known.size(); ++i) {
    const auto value = [&](const std::string& bytes) {
      uint32_t v = 0;
      for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<uint8_t>(bytes[i * 4 + static_cast<size_t>(k)]);
      return v;
    };
    if (value(got) != value(want) && ++mismatches <= kReported)
      ADD_FAILURE() << device << ": " << known[i].name << " is $" << std::hex << value(got) << " in the file, $"
                    << value(want) << " for avr-gcc";
  }
  EXPECT_EQ(mismatches, 0) << device;

  // The vector's size: avr-gcc's view of JMP is that of vornu's table, from avr-as.
  const Device* d = find_device(device);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(defines.count("__AVR_HAVE_JMP_CALL__") == 1, !instruction_set(*d).lacking.has(Form::Jmp));

  // Every register of the preprocessor's view has its name in the file:
  // each _SFR_ define and each XMEGA module.
  std::set<std::string> in_file;
  for (const Name& n : names) in_file.insert(n.name);
  const std::regex reg(R"(^(_SFR_(IO|MEM)(8|16|32)\s*\(|\(\*\(\w+ \*\) ).*)");
  int missing = 0;
  for (const auto& def : defines)
    if (def.first[0] != '_' && std::regex_match(def.second, reg) && !in_file.count(lower(def.first)) &&
        ++missing <= kReported)
      ADD_FAILURE() << device << ": register " << def.first << " (" << def.second << ") is not in the file";
  EXPECT_EQ(missing, 0) << device;

  // And the file assembles on its own for its device.
  write("alone.mac", inc);
  const Run alone = run("--mcu " + device + " alone.mac");
  EXPECT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(alone.err, "");
}

INSTANTIATE_TEST_SUITE_P(Include, EveryDefinitionFile, ::testing::ValuesIn(devices_with_files()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A file for every device of --mcu but the core families and the five that
// avr-libc has no io header for.
TEST(RegisterFile, EveryDeviceWithAnIoHeaderHasAFile) {
  const std::vector<std::string> files = devices_with_files();
  std::set<std::string> want;
  int count = 0;
  const Device* all = all_devices(&count);
  for (int i = 0; i < count; ++i) {
    const std::string name = all[i].name;
    if (name.compare(0, 3, "avr") != 0 && !kWithoutHeader.count(name)) want.insert(name);
  }
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), want);
  EXPECT_EQ(want.size(), 236u);
}

// The memory ends of a sample of devices from their data sheets: the last
// address of the flash, of the SRAM and of the EEPROM, and whether there is
// RAM above $ff and so an SPH.
struct MemoryEnds {
  const char* name;
  int flashend, ramend, e2end;
  bool sph;
};
const MemoryEnds kDataSheets[] = {
    {"attiny13a",    0x3ff,   0x9f,   0x3f,  false},
    {"attiny85",     0x1fff,  0x25f,  0x1ff, true },
    {"attiny2313a",  0x7ff,   0xdf,   0x7f,  false},
    {"atmega8",      0x1fff,  0x45f,  0x1ff, true },
    {"atmega16",     0x3fff,  0x45f,  0x1ff, true },
    {"atmega32",     0x7fff,  0x85f,  0x3ff, true },
    {"atmega328p",   0x7fff,  0x8ff,  0x3ff, true },
    {"atmega32u4",   0x7fff,  0xaff,  0x3ff, true },
    {"atmega2560",   0x3ffff, 0x21ff, 0xfff, true },
    {"attiny13",     0x3ff,   0x9f,   0x3f,  false},
    {"attiny25",     0x7ff,   0xdf,   0x7f,  false},
    {"attiny45",     0xfff,   0x15f,  0xff,  true },
    {"attiny24a",    0x7ff,   0xdf,   0x7f,  false},
    {"attiny44a",    0xfff,   0x15f,  0xff,  true },
    {"attiny84a",    0x1fff,  0x25f,  0x1ff, true },
    {"attiny4313",   0xfff,   0x15f,  0xff,  true },
    {"attiny861a",   0x1fff,  0x25f,  0x1ff, true },
    {"attiny10",     0x3ff,   0x5f,   0x0,   true }, // SPH at $3e, though the RAM ends below $100
    {"atmega8a",     0x1fff,  0x45f,  0x1ff, true },
    {"atmega48pa",   0xfff,   0x2ff,  0xff,  true },
    {"atmega88pa",   0x1fff,  0x4ff,  0x1ff, true },
    {"atmega168pa",  0x3fff,  0x4ff,  0x1ff, true },
    {"atmega328",    0x7fff,  0x8ff,  0x3ff, true },
    {"atmega644p",   0xffff,  0x10ff, 0x7ff, true },
    {"atmega1284p",  0x1ffff, 0x40ff, 0xfff, true },
    {"atmega64",     0xffff,  0x10ff, 0x7ff, true },
    {"atmega128",    0x1ffff, 0x10ff, 0xfff, true },
    {"atmega1280",   0x1ffff, 0x21ff, 0xfff, true },
    {"atmega16u2",   0x3fff,  0x2ff,  0x1ff, true },
 // 128 KiB of application flash and 8 KiB of boot flash; SRAM at $2000..$3fff.
    {"atxmega128a1", 0x21fff, 0x3fff, 0x7ff, true },
};

TEST_F(RegisterFileUse, TheMemoryEndsAreTheDataSheets) {
  for (const MemoryEnds& d : kDataSheets) {
    SCOPED_TRACE(d.name);
    write("ends.mac", " include \"" + inc_path(d.name) + "\"\n dc.l flashend,ramend,e2end\n");
    const Run r = run("ends.mac");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> b = bytes(read("ends.com"));
    ASSERT_EQ(b.size(), 12u);
    const auto at = [&](size_t i) { return b[i] | b[i + 1] << 8 | b[i + 2] << 16 | b[i + 3] << 24; };
    EXPECT_EQ(at(0), d.flashend);
    EXPECT_EQ(at(4), d.ramend);
    EXPECT_EQ(at(8), d.e2end);
    write("sph.mac", " include \"" + inc_path(d.name) + "\"\n dc.b sph\n");
    EXPECT_EQ(run("sph.mac").status, d.sph ? 0 : 1);
  }
  // A sample of the ATmega328P's bits from its data sheet: UDRE0 and TXEN0
  // of the USART, PORTB5 the Uno's LED; the stack pointer, the signature
  // 1E 95 0F and the vector of INT0 (the second, of 4 bytes).
  write("bits.mac",
        " include \"atmega328p.inc\"\n dc.b udre0,txen0,portb5,sp,spl,sph\n"
        " dc.b signature_0,signature_1,signature_2,int0_vect,int0_vect_num\n");
  const Run r = run("bits.mac");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("bits.com"), std::string("\x05\x03\x05\x3d\x3d\x3e\x1e\x95\x0f\x04\x01", 11));
}

// The dialogue's table (5,000 entries, 40,000 characters of names) holds the
// largest file of an ATmega, 2,141 names in 18,870 characters; the largest
// of an XMEGA, 4,059 names in 59,935 characters, fills its pool of names.
TEST(RegisterFile, TheDialoguesTableHoldsEveryATmegaFileButNotTheLargestXmegaOne) {
  Result r = assemble_source(read_file(inc_path("atmega256rfr2")));
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(r.diag.site, static_cast<int>(Site::NormalEnd)) << r.console;
  r = assemble_source(read_file(inc_path("atxmega128a1u")));
  EXPECT_EQ(r.diag.site, static_cast<int>(Site::NamePoolFull)) << r.console;
}

// No -I: the include folder beside the program is searched last.
TEST_F(RegisterFileUse, AProgramFindsItInTheIncludeFolder) {
  write("r.mac", " include \"atmega328p.inc\"\n move.b r16,?portb\n move.b ucsr0a,r17\n move.b r17,adcw\n");
  const Run r = run("r.mac");
  ASSERT_EQ(r.status, 0) << r.err;
  // out $05,r16 (1011 1AAr rrrr AAAA); lds r17,$00c0; sts $0078,r17.
  EXPECT_EQ(read("r.com"), std::string("\x05\xb9\x10\x91\xc0\x00\x10\x93\x78\x00", 10));
}

// A name of the program beside one of the file is a name defined twice.
TEST_F(RegisterFileUse, AProgramsOwnNameBesideTheFilesIsDefinedTwice) {
  write("twice.mac", " include \"atmega328p.inc\"\nsp: nop\n");
  const Run r = run("twice.mac");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("twice.mac:2:1: error:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[127]"), std::string::npos) << r.err;
}

// The script that writes the files, over a preprocessor's output made up
// for it (an avr-gcc of the test's own on the PATH): each kind of define
// and avr-gcc's arithmetic, whose int has 16 bits, as worked out by hand;
// and a define it cannot evaluate, which stops it with its name.
TEST_F(RegisterFileUse, TheScriptEvaluatesAsAvrGccAndStopsAtWhatItCannot) {
  if (!have_tool("python3")) GTEST_SKIP() << "python3 not found: the script not run";
  const std::string compiler_own = "#define __AVR_ARCH__ 5\n#define __AVR_HAVE_JMP_CALL__ 1\n#define INT8_MAX 0x7f\n";
  const std::string io =
      "#define __SFR_OFFSET 0x20\n#define _BV(bit) (1 << (bit))\n#define PORTQ _SFR_IO8 (0X05)\n"
      "#define SP _SFR_IO16(0x3D)\n#define UDRQ _SFR_MEM8(0xC6)\n#define PQ3 PORTQ3\n#define PORTQ3 3\n"
      "#define RAMEND 0x8FF\n#define BIG (1<<15)\n#define HEXB 0x8000\n#define FUSE_X (unsigned char)~_BV(3)\n"
      "#define FUSE_Y ~_BV(1)\n#define LFUSE_DEFAULT (FUSE_X & FUSE_Y)\n#define Q_vect _VECTOR(3)\n"
      "#define Q_vect_num 3\n#define STATUS_ADDR _SFR_IO_ADDR(UDRQ)\n#define FLAG\n#define TEXT \"x\"\n"
      "#define XL r26\n#define _OWN 5\n#define GONE DDRNONE\n";
  shell("mkdir -p '" + dir + "/bin'");
  write("bin/base.txt", compiler_own);
  write("bin/defines.txt", compiler_own + io);
  write("bin/ordered.txt", compiler_own + "# 1 \"/fake/avr/io.h\"\n# 1 \"/fake/avr/iofake.h\" 1\n" + io);
  write("bin/avr-gcc",
        "#!/bin/sh\nd=$(dirname \"$0\")\ncase \"$(cat)\" in *inttypes*) cat \"$d/base.txt\";;\n"
        "*) case \" $* \" in *\" -dD \"*) cat \"$d/ordered.txt\";; *) cat \"$d/defines.txt\";; esac;; esac\n");
  shell("chmod +x '" + dir + "/bin/avr-gcc'");
  const std::string script = std::string(VORNU_FIXTURES) + "/../../tools/register_include.py";
  const std::string command = "cd '" + dir + "' && PATH=\"$PWD/bin:$PATH\" python3 '" + script + "' fake";
  Shell r = shell_merged(command);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "; fake.inc - the registers, bits and memory sizes of the FAKE, from avr-libc's\n"
            "; <avr/io.h> (<avr/iofake.h>) as avr-gcc -mmcu=fake sees it;\n"
            "; written by tools/register_include.py, not by hand.\n"
            ";\n"
            "; A register of the I/O space stands at its I/O address, for ?port operands\n"
            "; (in, out, sbi, cbi, sbis, sbic); its data-space address is $20 more.\n"
            "; Every other register stands at its data-space address, for direct loads\n"
            "; and stores. A 16-bit register is its low byte; the high byte follows.\n"
            "; A vector NAME_vect stands at its byte address, its number (NAME_vect_num)\n"
            "; times 4.\n"
            "\n; Memory\n"
            "ramend        = $8ff\n"
            "\n; Registers\n"
            "portq         = $05   ; I/O\n"
            "sp            = $3d   ; 16-bit, I/O\n"
            "udrq          = $c6   ; data\n"
            "\n; Interrupt vectors\n"
            "q_vect        = $c   ; vector 3\n"
            "\n; Bit numbers and other values of the headers\n"
            "pq3           = 3\n"
            "portq3        = 3\n"
            "big           = -32768\n"  // int: 1 << 15 is negative
            "hexb          = 32768\n"   // unsigned int
            "fuse_x        = 247\n"     // $f7
            "fuse_y        = -3\n"
            "lfuse_default = 245\n"  // $f7 & $fffd
            "q_vect_num    = 3\n"
            "status_addr   = 166\n"  // $c6 - $20
            "\n; Left out: defines of the headers that name a define they lack.\n"
            ";   GONE DDRNONE (no DDRNONE)\n");

  write("bin/defines.txt", compiler_own + io + "#define ODD (1 ? 2 : 3)\n");
  write("bin/ordered.txt", compiler_own + "# 1 \"/fake/avr/iofake.h\" 1\n" + io + "#define ODD (1 ? 2 : 3)\n");
  r = shell_merged(command);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "register_include.py: fake: cannot evaluate ODD ((1 ? 2 : 3))\n");
}

}  // namespace
}  // namespace vornu::test
