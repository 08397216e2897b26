// One run of the assembler and its options.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "asm/assembly.h"
#include "asm/conditions.h"
#include "base/console.h"
#include "base/files.h"
#include "base/report.h"
#include "driver/include_files.h"
#include "driver/macro_state.h"
#include "driver/outputs.h"
#include "driver/recovery.h"
#include "driver/sections.h"
#include "source/reader.h"
#include "symbols/symbol_table.h"

namespace vornu {

// The extension of a source, listing, image or HEX file name.
inline std::string with_ext(const std::string& base, const char* ext) { return base + "." + ext; }

// Where include statements look for their files, and what of them the
// listing shows.
struct IncludeSearch {
  std::vector<std::string> dirs;  // -I, in order
  // share/vornu/include of the installation ("" for none): as set, or as
  // `find_installed` finds it when an include first asks, so that a
  // program without includes never looks for it.
  const std::string& installed() const {
    if (find_installed) {
      installed_dir = find_installed();
      find_installed = nullptr;
    }
    return installed_dir;
  }
  mutable std::string installed_dir;
  mutable std::function<std::string()> find_installed;
  bool list_installed = false;  // --list-system-includes: the lines and symbols of its files in the listing too
};

// How a run reports and what it writes.
struct RunOptions {
  // The dialogue's way: the console shows the passes and the first stop,
  // and the run ends there. Otherwise every error is a line on the error
  // stream in the form of the GNU tools, the run goes on to find every
  // independent error, and a good run prints nothing.
  bool dialogue = true;
  bool verbose = false;  // the console as the dialogue shows it, as well
  bool check = false;    // assemble and report, but write no file at all
  int max_errors = 20;
  bool dependencies = false;       // -MD: NAME.d beside the HEX file
  IncludeSearch search;            // -I, the installation's folder, --list-system-includes
  const Device* device = nullptr;  // --mcu: the device the code is for
  bool elf = false;                // --elf: NAME.elf beside the HEX file
  uint32_t clock = 16000000;       // --clock: for the ELF file's .mmcu section
  bool cycles = false;             // --cycles: each instruction's clock cycles in the listing
};

// The source of a run: the name the user gave it (or the dialogue's base
// name) and its text, read whole at the start.
struct SourceFile {
  std::string base_name;  // the extensions are added where a file is opened
  std::string path;       // the source as the user named it; empty: base_name.mac
  InFile text;
  std::string name() const { return path.empty() ? with_ext(base_name, "mac") : path; }
};

// What a run prints: the console (the dialogue's, the passes and the
// stop), the error stream (the diagnostics in the GNU form), and every
// diagnostic, printed to both as it comes.
class RunReports : public Reports {
 public:
  RunReports() : Reports(errors, console) {}
  Console console;
  Console errors;
};

// One run of the assembler, made of its parts: the options, the source and
// its reader (the frames of the files and expansions being read), the
// symbol table, the outputs (the stream of items and its sinks), the
// statements' handlers with the conditionals, the sections, and the parts that only the
// run's own routines know: the include files, the macros and the recovery
// from errors. A routine takes the parts it uses; the routines of the run
// itself take the run. A test builds a run over files held in memory and
// reads the console and the files back.
class Assembler {
 public:
  explicit Assembler(FileSystem& files) : fs(files) {}
  Assembler(const Assembler&) = delete;
  Assembler& operator=(const Assembler&) = delete;

  // The pass, for the run and the symbol table alike: the symbol table keeps it.
  bool second_pass() const { return symbols.second_pass(); }
  void set_second_pass(bool second) { symbols.set_second_pass(second); }

  FileSystem& fs;
  RunOptions options;
  RunReports reports;
  SourceFile source;
  Reader reader{source.text};
  SymbolTable symbols;
  RunOutputs outputs{fs, symbols, reports.console};
  Assembly assembly{reader, symbols, outputs.emit};  // the statements' handlers, with the conditionals
  IncludeFiles includes;
  MacroState macros;
  ErrorRecovery recovery;

  // The three sections, each with its own counters: the code (the flash),
  // the EEPROM's data and the variables of the data space, which take
  // addresses and write nothing.
  SectionState sections;
};

}  // namespace vornu
