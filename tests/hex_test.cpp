// The Intel HEX file: records and checksums of small images, the address
// records of large ones, the file read back by srecord and compared with
// avr-objcopy, and the two ways the file cannot be made.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace vornu::test {
namespace {

std::string lines(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& l : v) s += l + "\n";
  return s;
}

// A directory of its own for the files the oracles read and write, removed afterwards.
struct Scratch : TempDir {
  Scratch() : TempDir("vornu-hex-") { EXPECT_FALSE(path().empty()) << "no temporary directory"; }
};

// What srec_cat makes of the HEX file as a binary image.
std::string srec_binary(const std::string& dir, const std::string& hex) {
  write_file(dir + "/NAME.hex", hex);
  std::remove((dir + "/x.bin").c_str());
  std::string cmd = "cd '" + dir + "' && srec_cat NAME.hex -intel -o x.bin -binary";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return read_file(dir + "/x.bin");
}

// What avr-objcopy writes for the same image, lower case, without carriage returns.
std::string objcopy_hex(const std::string& dir, const std::string& image) {
  write_file(dir + "/image.bin", image);
  std::string cmd = "cd '" + dir + "' && avr-objcopy -I binary -O ihex image.bin objcopy.hex";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::string s;
  for (char c : read_file(dir + "/objcopy.hex"))
    if (c != '\r') s.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return s;
}

const std::string kFirst = ":020000020000fc";
const std::string kLast = ":00000001ff";
const std::string kZeros(32, '0');  // the data field of 16 bytes 00
const std::string kOnes(32, 'f');   // the data field of 16 bytes ff

std::string read_fixture(const std::string& name) { return read_file(std::string(VORNU_FIXTURES) + "/hex/" + name); }

struct SmallCase {
  const char* what;
  std::string source;
  std::vector<std::string> records;  // the data records, between the first and the last line
};

std::vector<SmallCase> small_cases() {
  std::string sixteen = " dc.b 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n";
  return {
      {"an empty image",                                   "",                        {}                                                      },
      {"three bytes",                                      " dc.b 1,2,3\n",           {":03000000010203f7"}                                   },
      {"sixteen bytes, one full record",                   sixteen,                   {":10000000000102030405060708090a0b0c0d0e0f78"}         },
      {"20 bytes: a full record and one of 4 at 0010",
       sixteen + " dc.b 16,17,18,19\n",
       {":10000000000102030405060708090a0b0c0d0e0f78", ":0400100010111213a6"}                                                                 },
      {"exactly 32 bytes: two full records, no empty one",
       " blk.w 16,$ffff\n",                                                           {":10000000" + kOnes + "00", ":10001000" + kOnes + "f0"}},
      {"lower-case digits in data and checksum",           " dc.b $de,$ad,$be,$ef\n", {":04000000deadbeefc4"}                                 },
      {"lower-case digits in the address",
       " blk.b 176,0\n dc.b 1\n",                                                     {":10000000" + kZeros + "f0", ":10001000" + kZeros + "e0", ":10002000" + kZeros + "d0",
        ":10003000" + kZeros + "c0", ":10004000" + kZeros + "b0", ":10005000" + kZeros + "a0",
        ":10006000" + kZeros + "90", ":10007000" + kZeros + "80", ":10008000" + kZeros + "70",
        ":10009000" + kZeros + "60", ":1000a000" + kZeros + "50", ":0100b000014e"}                           },
      {"the words of instructions, low byte first",        " wdog_reset\n nop\n",     {":04000000a8950000bf"}                                 },
  };
}

TEST(HexFile, SmallImagesGiveTheirRecords) {
  for (const SmallCase& c : small_cases()) {
    SCOPED_TRACE(c.what);
    Result r = assemble_source(c.source);
    ASSERT_EQ(r.status, 0) << r.console;
    std::vector<std::string> expected{kFirst};
    expected.insert(expected.end(), c.records.begin(), c.records.end());
    expected.push_back(kLast);
    EXPECT_EQ(r.hex, lines(expected));
  }
}

// Reservations and assignments to "@" move no byte of the image, so they
// leave no gap in the record addresses.
TEST(HexFile, AddressesAreImageOffsets) {
  Result r = assemble_source(read_fixture("gaps.mac"));
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(r.hex, read_fixture("gaps.hex"));
}

TEST(HexFile, SrecordReadsBackTheImage) {
  if (!have_tool("srec_cat")) GTEST_SKIP() << "srec_cat (package srecord) is not installed";
  Scratch scratch;
  const std::string& dir = scratch.path();
  std::vector<SmallCase> cases = small_cases();
  cases.push_back({"gaps fixture", read_fixture("gaps.mac"), {}});
  for (const SmallCase& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = assemble_source(c.source);
    ASSERT_EQ(r.status, 0) << r.console;
    // srecord refuses a file without any data record; the empty image is
    // checked record by record above.
    if (r.image.empty()) continue;
    EXPECT_EQ(srec_binary(dir, r.hex), r.image);
  }
}

// The program itself, on the disk: the name typed at the prompt, NAME.hex
// written beside the source, and srec_cat gives NAME.com back.
TEST(HexFile, ProgramWritesTheFileBesideTheSource) {
  Scratch scratch;
  const std::string& dir = scratch.path();
  write_file(dir + "/gaps.mac", read_fixture("gaps.mac"));
  std::string cmd = "cd '" + dir + "' && printf 'gaps\\n' | '" + VORNU_BINARY + "' >console.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(dir + "/console.txt");
  EXPECT_EQ(read_file(dir + "/gaps.hex"), read_fixture("gaps.hex"));
  const std::string image = read_file(dir + "/gaps.com");
  EXPECT_EQ(bytes(image),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xa8, 0x95, 0x12, 0x34}));
  if (!have_tool("srec_cat")) GTEST_SKIP() << "srec_cat (package srecord) is not installed: image not read back";
  const std::string back = "cd '" + dir + "' && srec_cat gaps.hex -intel -o x.bin -binary";
  ASSERT_EQ(std::system(back.c_str()), 0) << back;
  EXPECT_EQ(read_file(dir + "/x.bin"), image);
}

// ---------------------------------------------------------------------------
// Large images: 4 KiB chunks, each a marker long and 1023 longs of a fill of
// its own, so that a record in the wrong place shows; then five bytes more,
// so that the last record is short. The listing is switched off.

uint32_t chunk_fill(uint32_t i) { return i * 2654435761u; }

std::string chunk_source(uint32_t chunks, bool tail) {
  std::string s = " nolist\n";
  char line[64];
  for (uint32_t i = 0; i < chunks; ++i) {
    std::snprintf(line, sizeof line, " dc.l $%08x\n blk.l 1023,$%08x\n", 0xc0de0000u + i, chunk_fill(i));
    s += line;
  }
  if (tail) s += " dc.b 1,2,3,4,5\n";
  return s;
}

std::string chunk_image(uint32_t chunks, bool tail) {
  std::string img;
  auto put_long = [&img](uint32_t v) {
    for (int k = 0; k < 4; ++k) img.push_back(static_cast<char>(v >> (8 * k)));
  };
  for (uint32_t i = 0; i < chunks; ++i) {
    put_long(0xc0de0000u + i);
    for (int k = 0; k < 1023; ++k) put_long(chunk_fill(i));
  }
  if (tail) img += std::string("\x01\x02\x03\x04\x05", 5);
  return img;
}

// The records that are no data records, each with the number of data records
// before it.
std::vector<std::pair<size_t, std::string>> address_records(const std::string& hex) {
  std::vector<std::pair<size_t, std::string>> out;
  std::istringstream in(hex);
  size_t data = 0;
  for (std::string l; std::getline(in, l);) {
    if (l.size() >= 9 && l.compare(7, 2, "00") == 0) {
      ++data;
    } else if (l != kLast) {
      out.emplace_back(data, l);
    }
  }
  return out;
}

TEST(HexFile, LargeImagesGetAddressRecords) {
  const std::vector<std::pair<size_t, std::string>> segments = {
      {0,     kFirst           },
      {4096,  ":020000021000ec"},
      {8192,  ":020000022000dc"},
      {12288, ":020000023000cc"},
      {16384, ":020000024000bc"},
      {20480, ":020000025000ac"},
      {24576, ":0200000260009c"},
      {28672, ":0200000270008c"},
      {32768, ":0200000280007c"},
      {36864, ":0200000290006c"},
      {40960, ":02000002a0005c"},
      {45056, ":02000002b0004c"},
      {49152, ":02000002c0003c"},
      {53248, ":02000002d0002c"},
      {57344, ":02000002e0001c"},
      {61440, ":02000002f0000c"},
  };
  struct Case {
    const char* what;
    uint32_t chunks;
    bool tail;
    std::vector<std::pair<size_t, std::string>> records;
  };
  std::vector<std::pair<size_t, std::string>> past_1m = segments;
  past_1m.insert(past_1m.end(), {
                                    {65536, kFirst           },
                                    {65536, ":020000040010ea"},
                                    {69632, ":020000040011e9"}
  });
  const Case cases[] = {
      {"exactly 64 KiB: no further address record",                        16,  false, {{0, kFirst}}},
      {"past 64 KiB: segment 1000 before the record at offset 10000",
       17,                                                                      true,
       {{0, kFirst}, {4096, ":020000021000ec"}}                                                     },
      {"past 1 MiB: segments up to f000, segment 0, linear 0010 and 0011", 272, true,  past_1m      },
  };
  const bool srec = have_tool("srec_cat");
  const bool objcopy = have_tool("avr-objcopy");
  Scratch scratch;
  const std::string& dir = scratch.path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = assemble_source(chunk_source(c.chunks, c.tail));
    ASSERT_EQ(r.status, 0) << r.console;
    const std::string image = chunk_image(c.chunks, c.tail);
    ASSERT_EQ(r.image.size(), image.size());
    EXPECT_TRUE(r.image == image);
    EXPECT_EQ(address_records(r.hex), c.records);
    // The record after offset ffff carries the address 0000 again; it begins
    // with the marker of chunk 16, c0de0010 low byte first.
    if (c.chunks > 16) {
      EXPECT_NE(r.hex.find(":020000021000ec\n:100000001000dec0"), std::string::npos);
    }
    if (srec) {
      EXPECT_TRUE(srec_binary(dir, r.hex) == image) << "srec_cat reads another image back";
    }
    // avr-objcopy writes the same file, only without the leading segment-0 record.
    if (objcopy) {
      EXPECT_TRUE(objcopy_hex(dir, image) == r.hex.substr(kFirst.size() + 1));
    }
  }
  if (!srec) GTEST_SKIP() << "srec_cat (package srecord) is not installed: images not read back";
  if (!objcopy) GTEST_SKIP() << "avr-objcopy (package binutils-avr) is not installed: no comparison";
}

// The program writes its HEX file to the disk in pieces of 64 KiB: a file
// of some hundred KiB, past the first 64 KiB of the image too, is the one
// avr-objcopy makes of the same bytes.
TEST(HexFile, OnTheDiskAsObjcopyWritesIt) {
  if (!have_tool("avr-objcopy")) GTEST_SKIP() << "avr-objcopy (package binutils-avr) is not installed: no comparison";
  Scratch scratch;
  const std::string& dir = scratch.path();
  std::string source, image;
  for (uint32_t i = 0; i < 20000; ++i) {
    const uint32_t v = i * 2654435761u;
    char line[32];
    std::snprintf(line, sizeof line, "  dc.l $%08x\n", static_cast<unsigned>(v));
    source += line;
    for (int b = 0; b < 4; ++b) image.push_back(static_cast<char>(v >> (8 * b)));
  }
  write_file(dir + "/big.mac", source);
  const std::string cmd = "cd '" + dir + "' && '" + VORNU_BINARY + "' big.mac >console.txt 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(dir + "/console.txt");
  ASSERT_TRUE(read_file(dir + "/big.com") == image);
  const std::string hex = read_file(dir + "/big.hex");
  ASSERT_GT(hex.size(), size_t{3} << 16);
  ASSERT_EQ(hex.substr(0, kFirst.size() + 1), kFirst + "\n");
  EXPECT_TRUE(objcopy_hex(dir, image) == hex.substr(kFirst.size() + 1));
}

// ---------------------------------------------------------------------------
// The HEX file cannot be made.

TEST(HexFile, StopsWhenItCannotBeMade) {
  const std::string source = "x = 1\n dc.b 1,2,3\n";
  const std::string symbols = "\n\nx.............. 00000001";
  struct Case {
    const char* what;
    int site, msg;
  };
  const Case cases[] = {
      {"NAME.hex cannot be created", 3, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFiles fs;
    fs.files["test.mac"] = source;
    fs.locked.insert("test.hex");
    Result r = assemble_in(fs, "test");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.diag.site, c.site);
    EXPECT_EQ(r.diag.msg, c.msg);
    EXPECT_EQ(r.console.substr(r.console.find("Pass 2\n") + 7), "\n\n" + diagnostic_line(c.site, c.msg, 3) + "\n");
    // The listing with its symbol list and the image are complete.
    ASSERT_GE(r.listing.size(), symbols.size());
    EXPECT_EQ(r.listing.substr(r.listing.size() - symbols.size()), symbols);
    EXPECT_EQ(bytes(r.image), (std::vector<uint8_t>{1, 2, 3}));
    // No HEX file is left behind, not even an empty one.
    EXPECT_FALSE(r.has_hex);
  }
}

}  // namespace
}  // namespace vornu::test
