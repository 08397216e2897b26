// Assembling sources held in memory, and looking at what came out; running
// commands and handling the files of tests that use the real program.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace vornu::test {

struct Result {
  int status = 0;  // exit status: 0 after the normal end, 1 after any other diagnostic
  Diagnostic diag{0, 0};
  int line = 0;         // line_nr at the stop
  std::string console;  // everything printed, from " Pass 1" on
  std::string listing;  // NAME.lst
  std::string image;    // NAME.com
  std::string hex;      // NAME.hex
  bool has_listing = false, has_image = false, has_hex = false;
};

// Assembles `source` as test.mac, without the banner and the prompt.
Result assemble_source(const std::string& source);
// Same, with a file system the caller prepared (locked names, more files).
// With `line_at_once` off every line goes the character-at-a-time way.
Result assemble_in(MemoryFiles& fs, const std::string& base, bool line_at_once = true);

// The image as bytes, and words made of little-endian pairs.
std::vector<uint8_t> bytes(const std::string& image);
std::vector<uint16_t> words(const std::string& image);

// The one diagnostic line a stop prints: "site : message in Zeile n".
std::string diagnostic_line(int site, int msg, int line);

// A command run by /bin/sh: its exit status (-1 when it could not be started
// or did not exit by itself) and what it wrote on standard output.
struct Shell {
  int status = -1;
  std::string out;
};
Shell shell(const std::string& command);
// Same, with standard error written into `out` as well.
Shell shell_merged(const std::string& command);

// A command run by /bin/sh: its exit status, how long it took and the peak
// memory of it and of what it waited for (KiB).
struct Measured {
  int status = -1;
  double seconds = 0;
  double cpu_seconds = 0;  // user and system time: what the run itself took, whatever the load
  long peak_kib = 0;
};
Measured measure(const std::string& command);

// Whether these tests run under AddressSanitizer, which reserves far more
// address space than a limit of ulimit -v allows, and runs slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Whether `tool` is found on the PATH (command -v).
bool have_tool(const char* tool);

// The whole file, byte for byte; empty when it cannot be read, and then
// *exists (where given) is false.
std::string read_file(const std::string& path, bool* exists = nullptr);
// Writes `data` as the whole file, byte for byte.
void write_file(const std::string& path, const std::string& data);

// NAME.lst, NAME.com, NAME.hex and NAME.eep on the disk, for the base name NAME.
struct OutputFiles {
  std::string lst, com, hex, eep;
  bool has_lst = false, has_com = false, has_hex = false, has_eep = false;
};
OutputFiles output_files(const std::string& base);

// Every output of a run with -MD and --elf, and those of them that stand as
// regular files at a base name (extension -> bytes).
inline constexpr const char* kOutputExtensions[] = {".lst", ".com", ".hex", ".d", ".elf"};
using Files = std::map<std::string, std::string>;
Files files_of(const std::string& base);
// Whether `now` is made of the files of one of `sets`: each file is one of
// theirs, and where a derived file (HEX, ELF, make rule) stands, it stands
// with the listing and the image of its own set.
bool of_one_run(const Files& now, const std::vector<Files>& sets);
// The names of the temporary files (*.tmp) in `dir`.
std::vector<std::string> temporaries_in(const std::string& dir);

// A new directory in the temporary directory, named `prefix` and six random
// characters, removed with everything in it at the end of the scope. path()
// is empty when it could not be made.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace vornu::test
