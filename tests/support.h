// Assembling sources held in memory, and looking at what came out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace vornu::test {

struct Result {
  int status = 0;        // exit status: 0 after the normal end, 1 after any other diagnostic
  Diagnostic diag{0, 0};
  int line = 0;          // line_nr at the stop
  std::string console;   // everything printed, from " Pass 1" on
  std::string listing;   // NAME.lst
  std::string image;     // NAME.com
  std::string hex;       // NAME.hex
  bool has_listing = false, has_image = false, has_hex = false;
};

// Assembles `source` as test.mac, without the banner and the prompt.
Result assemble_source(const std::string& source);
// Same, with a file system the caller prepared (locked names, more files).
Result assemble_in(MemoryFiles& fs, const std::string& base);

// The image as bytes, and words made of little-endian pairs.
std::vector<uint8_t> bytes(const std::string& image);
std::vector<uint16_t> words(const std::string& image);

// The one diagnostic line a stop prints: "site : message in Zeile n".
std::string diagnostic_line(int site, int msg, int line);

}  // namespace vornu::test
