#include "check.h"

#include <algorithm>
#include <cstdint>
#include <sstream>

#include "driver/driver.h"

namespace vornu::fuzz {

namespace {

// Site -> message, written down from the table of diagnostics, not taken from
// the program: sites 7..32 are the first letters "a".."z" of an unknown
// mnemonic; 122 is the division by zero.
struct SiteRange {
  int first, last, msg;
};

const SiteRange
    kSites[] =
        {
            {0,   0,   0 },
            {1,   2,   31},
            {3,   3,   32},
            {4,   4,   33},
            {5,   5,   1 },
            {6,   6,   27},
            {7,   32,  1 },
            {33,  33,  28},
            {34,  34,  10},
            {35,  35,  29},
            {36,  36,  30},
            {37,  41,  9 },
            {42,  43,  6 },
            {44,  44,  10},
            {45,  45,  4 },
            {46,  47,  10},
            {48,  48,  5 },
            {49,  50,  9 },
            {51,  51,  25},
            {52,  52,  4 },
            {53,  53,  25},
            {54,  54,  4 },
            {55,  55,  5 },
            {56,  58,  9 },
            {59,  59,  4 },
            {60,  66,  9 },
            {67,  67,  2 },
            {68,  69,  9 },
            {70,  70,  2 },
            {71,  72,  9 },
            {73,  73,  24},
            {74,  93,  9 },
            {94,  94,  10},
            {95,  95,  26},
            {96,  96,  11},
            {97,  97,  12},
            {98,  103, 14},
            {104, 104, 22},
            {105, 105, 17},
            {106, 121, 9 },
            {122, 122, 14},
            {123, 124, 12},
            {125, 125, 18},
            {126, 126, 10},
            {127, 127, 19},
            {128, 128, 23},
            {129, 129, 24},
            {130, 130, 20},
            {131, 131, 21},
            {138, 138, 40},
            {139, 139, 41},
            {140, 140, 42},
            {141, 141, 43},
            {142, 142, 44},
            {143, 147, -2}, // the device checks: 45..49, one message each
};

bool is_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A console line of the form "SITE : MESSAGE in Zeile N" with a message of the table.
bool is_diagnostic_line(const std::string& line) {
  size_t colon = line.find(" : ");
  if (colon == std::string::npos || !is_digits(line.substr(0, colon))) return false;
  for (int m = 0; m < static_cast<int>(Message::Count); ++m) {
    std::string tail = std::string(" : ") + message_text(m) + " in Zeile ";
    if (line.compare(colon, tail.size(), tail) == 0 && is_digits(line.substr(colon + tail.size()))) return true;
  }
  return false;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads the Intel HEX text back into the image it stands for. Records must be
// well formed, summed right and follow one another without gaps.
std::string decode_hex(const std::string& hex, std::string* image) {
  std::istringstream in(hex);
  std::string line;
  uint32_t base = 0;
  bool ended = false;
  while (std::getline(in, line)) {
    if (ended) return "text after the end record";
    if (line.size() < 11 || line[0] != ':' || (line.size() - 1) % 2) return "malformed record '" + line + "'";
    std::vector<int> b;
    for (size_t i = 1; i < line.size(); i += 2) {
      int hi = hex_digit(line[i]), lo = hex_digit(line[i + 1]);
      if (hi < 0 || lo < 0) return "no hex digit in '" + line + "'";
      b.push_back(hi * 16 + lo);
    }
    int n = b[0];
    if (static_cast<int>(b.size()) != n + 5) return "wrong length in '" + line + "'";
    int sum = 0;
    for (int v : b) sum += v;
    if (sum & 0xff) return "wrong checksum in '" + line + "'";
    uint32_t offset = static_cast<uint32_t>(b[1] << 8 | b[2]);
    switch (b[3]) {
      case 0:
        if (base + offset != image->size()) return "data record out of order '" + line + "'";
        for (int i = 0; i < n; ++i) image->push_back(static_cast<char>(b[4 + i]));
        break;
      case 1: ended = true; break;
      case 2: base = static_cast<uint32_t>(b[4] << 8 | b[5]) << 4; break;
      case 4: base = static_cast<uint32_t>(b[4] << 8 | b[5]) << 16; break;
      default: return "unknown record type in '" + line + "'";
    }
  }
  return ended ? "" : "no end record";
}

// The same source for a device (the reduced core, a classic part or one
// without data memory, by the source's length) with an ELF file: a known
// site, and after a normal end an ELF file whose .text is the image.
void check_device_run(const std::string& source, std::ostringstream& why) {
  static const char* const kDevices[] = {"attiny10", "atmega328p", "at90s1200"};
  MemoryFiles fs;
  fs.files["fuzz.mac"] = source;
  Assembler a(fs);
  a.source.base_name = "fuzz";
  a.options.dialogue = false;
  a.options.elf = true;
  a.options.device = find_device(kDevices[source.size() % 3]);
  Diagnostic d{-1, -1};
  const int status = finish_run(a, &d);
  if (message_of_site(d.site) < 0 || d.msg != message_of_site(d.site))
    why << "site " << d.site << " with message " << d.msg << " for a device\n";
  if (status != (d.site == 0 ? 0 : 1)) why << "exit status " << status << " after site " << d.site << " for a device\n";
  const bool elf = fs.files.count("fuzz.elf") != 0;
  if (elf != (d.site == 0)) why << "ELF file present " << elf << " after site " << d.site << "\n";
  if (!elf) return;
  // .text is the first section after the null one: its offset and size.
  const std::string& e = fs.files["fuzz.elf"];
  const auto u32 = [&e](size_t at) -> uint32_t {
    if (at + 4 > e.size()) return 0;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(e[at + static_cast<size_t>(i)]);
    return v;
  };
  const size_t text = u32(32) + 40;
  const uint32_t offset = u32(text + 16), size = u32(text + 20);
  if (e.compare(0, 4,
                "\x7f"
                "ELF") != 0 ||
      offset + size > e.size() || e.substr(offset, size) != fs.files["fuzz.com"])
    why << "the ELF file's .text is not the image\n";
}

}  // namespace

int message_of_site(int site) {
  for (const SiteRange& r : kSites)
    if (site >= r.first && site <= r.last) return r.msg == -2 ? 45 + (site - 143) : r.msg;
  return -1;
}

std::string check_source(const std::string& source) {
  MemoryFiles fs;
  fs.files["fuzz.mac"] = source;
  Assembler a(fs);
  a.source.base_name = "fuzz";
  Diagnostic d{-1, -1};
  int status = finish_run(a, &d);
  std::ostringstream why;

  int msg = message_of_site(d.site);
  if (msg < 0)
    why << "site " << d.site << " is no site\n";
  else if (d.msg != msg)
    why << "site " << d.site << " stops with message " << d.msg << ", not " << msg << "\n";
  // Sites 1 to 4 are files that cannot be opened or created; here every file can.
  if (d.site >= 1 && d.site <= 4) why << "site " << d.site << " without a locked file\n";
  if (status != (d.site == 0 ? 0 : 1)) why << "exit status " << status << " after site " << d.site << "\n";

  // The console: exactly one diagnostic line, the last one, with the line number at the stop.
  std::istringstream console(a.reports.console.text());
  std::string line, last;
  int diagnostics = 0;
  while (std::getline(console, line)) {
    if (is_diagnostic_line(line)) ++diagnostics;
    last = line;
  }
  if (diagnostics != 1) why << diagnostics << " diagnostic lines on the console\n";
  if (msg >= 0 && d.msg >= 0 && d.msg < static_cast<int>(Message::Count)) {
    std::string expected =
        std::to_string(d.site) + " : " + message_text(d.msg) + " in Zeile " + std::to_string(a.reader.line_number());
    if (last != expected) why << "last console line '" << last << "', not '" << expected << "'\n";
  }
  if (a.reports.console.text().size() < 2 || a.reports.console.text().back() != '\n') why << "console does not end with a line feed\n";

  // The files: pass 2 creates the listing and the image; only a normal end writes the HEX file.
  const bool pass2 = a.reports.console.text().find("\n Pass 2\n") != std::string::npos;
  const bool lst = fs.files.count("fuzz.lst") != 0, com = fs.files.count("fuzz.com") != 0;
  const bool hex = fs.files.count("fuzz.hex") != 0;
  if (lst != pass2 || com != pass2) why << "listing/image present " << lst << com << " after pass 2 " << pass2 << "\n";
  if (d.site == 0) {
    if (!hex) {
      why << "normal end without a HEX file\n";
    } else {
      std::string image;
      std::string bad = decode_hex(fs.files["fuzz.hex"], &image);
      if (!bad.empty())
        why << "HEX file: " << bad << "\n";
      else if (image != fs.files["fuzz.com"])
        why << "HEX file does not hold the image\n";
    }
  } else if (hex) {
    why << "HEX file after site " << d.site << "\n";
  }
  // The run that goes on after errors: the same end, the same first error,
  // the same files after a normal end, and one line on the error stream for
  // each error it counts.
  MemoryFiles gnu_fs;
  gnu_fs.files["fuzz.mac"] = source;
  Assembler g(gnu_fs);
  g.source.base_name = "fuzz";
  g.options.dialogue = false;
  g.options.max_errors = 1000000;
  Diagnostic gd{-1, -1};
  const int gnu_status = finish_run(g, &gd);
  if (gnu_status != status) why << "status " << gnu_status << " going on after errors, " << status << " stopping\n";
  if (gd.site != d.site) why << "first error at site " << gd.site << " going on, " << d.site << " stopping\n";
  // After errors the files are those a stop at the first error leaves.
  for (const char* name : {"fuzz.lst", "fuzz.com", "fuzz.hex"}) {
    const bool there = fs.files.count(name) != 0, gnu_there = gnu_fs.files.count(name) != 0;
    if (there != gnu_there || (there && fs.files[name] != gnu_fs.files[name]))
      why << name << " differs going on after errors\n";
  }
  const std::string& errors = g.reports.errors.text();
  const long lines = static_cast<long>(std::count(errors.begin(), errors.end(), '\n'));
  if (d.site != 0 && lines < 1) why << "no error line going on after errors\n";
  check_device_run(source, why);
  return why.str();
}

}  // namespace vornu::fuzz
