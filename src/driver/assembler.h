// One run of the assembler: it owns the parts (the console, the source and
// its reader, the symbol table, the listing, the image, the emitter and the
// conditionals) and the set of its outputs. The routines of the run take
// the run; every part below takes only the parts it uses. A test builds a
// run over files held in memory and reads the console and the files back.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "asm/assembly.h"
#include "asm/conditions.h"
#include "base/console.h"
#include "base/files.h"
#include "base/report.h"
#include "driver/outputs.h"
#include "output/elf.h"
#include "output/emitter.h"
#include "output/image.h"
#include "output/listing.h"
#include "source/reader.h"
#include "symbols/symbol_table.h"

namespace vornu {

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
  bool dependencies = false;              // -MD: NAME.d beside the HEX file
  std::vector<std::string> include_dirs;  // -I, in order
  std::string installed_include_dir;      // share/vornu/include of the installation
  bool list_system_includes = false;      // the lines and symbols of its files in the listing too
  const Device* device = nullptr;         // --mcu: the device the code is for
  bool elf = false;                       // --elf: NAME.elf beside the HEX file
  uint32_t clock = 16000000;              // --clock: for the ELF file's .mmcu section
  bool cycles = false;                    // --cycles: each instruction's clock cycles in the listing
};

// Where an error lies in its line: the column and length of the token at
// fault, the line as it stands (empty: not shown) and the notes it takes.
struct ErrorAt {
  int column = 0;
  int length = 0;
  std::string line;
  std::vector<ReportNote> notes;
};

class Assembler {
 public:
  explicit Assembler(FileSystem& files) : fs(files) {
    outputs.bind(Output::Listing, listing.file());
    outputs.bind(Output::Image, image.image_file());
    outputs.bind(Output::Hex, image.hex_file());
  }
  Assembler(const Assembler&) = delete;
  Assembler& operator=(const Assembler&) = delete;

  FileSystem& fs;
  RunOptions options;
  std::string base_name;    // the extensions are added where a file is opened
  std::string source_path;  // the source as the user named it; empty: base_name.mac
  std::string output_base;  // the listing's and the image's names but for the extension; empty: base_name
  std::string hex_path;     // the HEX file's name; empty: output_base.hex

  // The pass, for the run and the symbol table alike: the symbol table keeps it.
  bool second_pass() const { return symbols.second_pass(); }
  void set_second_pass(bool second) { symbols.set_second_pass(second); }

  // The parts.
  Console console;
  Console errors;  // the diagnostics in the GNU form
  Reports reports{errors, console};  // every diagnostic, printed to both as it comes
  InFile source;
  Reader reader{source};
  SymbolTable symbols;
  Listing listing;
  ImageWriter image;
  Emitter emit{listing, image, symbols, console, reader.line_counter()};
  Conditions conditions;
  // The parts the statements' handlers work with.
  Assembly assembly{reader, symbols, emit, conditions};
  CycleCore cycle_core = kClassicCycles;  // --cycles: the core of --mcu, or the classic one
  std::string cycles_label;               // --cycles: the last label of the second pass

  // The files that include statements read, each once however often it is
  // included, and each include statement of the first pass in its order:
  // the second pass reads the same files again. The files being read are
  // the reader's frames.
  struct Includes {
    // Each file once, however many names it is included under.
    struct File {
      std::string name;       // as the first include found it
      FileIdentity identity;  // what tells it from the other files
      std::unique_ptr<InFile> file;
    };
    std::vector<File> files;
    struct Use {
      size_t file;       // in `files`
      std::string name;  // as this include found it
    };
    std::vector<Use> uses;
    size_t next = 0;       // the next use, in the second pass
    bool pending = false;  // `pending_use` is to be entered once its include statement has ended
    Use pending_use;
    File first_read;  // the file of the pending use when it is new
    // The bytes of source text the run has entered, the main source's and
    // those of every inclusion, each time it is included.
    unsigned long long text = 0;
  } includes;
  // The macros defined (each by its name, folded), the expansions being
  // read and what the line just ended starts: a definition, a call, a
  // repeat or the way out of a macro.
  struct Macros {
    struct Macro {
      std::string name;
      std::vector<std::string> params;  // the named parameters, folded
      std::vector<std::string> body;    // the lines between macro and endm, as written
      std::string file;                 // where `macro NAME` stands
      int file_number = 0, line = 0, column = 0;
      std::string text;          // the line of `macro NAME`, as it stands
      bool defined = false;      // by the first pass
      bool defined_now = false;  // met again by the second, before which it may not be called
    };
    std::map<std::string, Macro> by_name;
    struct Pending {
      enum class Kind : uint8_t { None, Definition, Call, Repeat, Exit } kind = Kind::None;
      FileFrame::Origin origin = FileFrame::Origin::File;
      std::string name;  // of the macro
      std::vector<std::string> params;
      bool keep = false;  // a definition to be kept
      std::string file;   // of the definition's text (a call), or of the statement
      int file_number = 0;
      int first_line = 0;  // the line number of the expansion's first line
      int call_line = 0, call_column = 0;
      int repeats = 1, narg = 0;
      std::string text;  // the expansion's lines
      std::string statement;  // the line that began it, as it stands
    } pending;
    std::vector<std::unique_ptr<InFile>> texts;  // the text of each expansion being read, the innermost last
    // The lines the expansions of a pass may make: 8 Mi, so that a repeat
    // of one byte a line fills the largest image, and no more.
    static constexpr unsigned long long kLineBound = 1ull << 23;
    unsigned long long lines = 0;   // made so far in this pass
    unsigned long long unique = 0;  // the expansions of the pass, for \@
    bool list = true;               // listmac / nolistmac
    struct AliasPlace {
      std::string file;
      int line = 0, column = 0;
    };
    std::map<std::string, AliasPlace> alias_places;
    std::string defining;  // the macro whose body is being taken
  } macros;
  RegisterAliases aliases;  // the assembly's, once there is one
  // The entries of the symbol table that the files left out of the listing
  // define, left out of its symbol list as well.
  std::vector<bool> unlisted_symbols;
  // NAME.elf, with --elf: the image, the symbols and the lines of the second pass.
  DebugInfo debug;
  std::string image_copy;
  // A placed image (org): where each statement of the second pass stands
  // (the file by its number, the line and the column of its word).
  struct CodePlace {
    int file, line, column;
  };
  std::vector<CodePlace> code_places;

  // The listing, the image, the HEX file, the ELF file and the dependencies:
  // written under temporary names from the start of pass 2 and put in place
  // at the end, or at a stop of the source in pass 2.
  OutputSet outputs{fs};

  // The errors of a run that goes on after them: how many, the first, the
  // lines that failed in the first pass (the second passes over them), the
  // names whose definitions failed (their uses are no errors of their own),
  // and the counters after each line of the first pass, which a line that
  // fails in the second pass takes, so that later addresses do not move.
  struct Errors {
    ErrorAt stop_at;  // where the stop that ends the run lies in its line
    std::vector<std::vector<uint32_t>> line_starts;  // of each file (by its number) a note has looked into
    int count = 0;
    Diagnostic first{0, 0};
    int first_line = 0;
    bool rethrown = false;  // the first error ends the run, reported already
    std::vector<bool> failed_in_pass1;
    std::vector<bool> if_failed_in_pass1;
    std::set<std::string> undefined_names;
    struct Counters {
      int32_t location = 0, image_counter = 0;
      uint32_t image_size = 0;
    };
    // What each line of the first pass added to the counters: a byte for
    // the common case, where all three moved by the same few bytes; kOther,
    // and the counters themselves in `other`, for the rest.
    static constexpr uint8_t kOther = 255;
    std::vector<uint8_t> line_size;
    std::map<int, Counters> other;
  } error_state;
};

// The extension of a source, listing, image or HEX file name.
std::string with_ext(const std::string& base, const char* ext);

}  // namespace vornu
