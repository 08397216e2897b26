// An assembly held in memory, for a caller that assembles a text again and
// again (an editor's language server on every edit): it reads the source and
// its included files from a file system, writes no file, and gives back what
// it found. Each call is a run of its own and leaves nothing behind.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/files.h"
#include "avr/encoding.h"
#include "base/report.h"
#include "driver/assembler.h"
#include "symbols/symbol_table.h"

namespace vornu {

struct AssembledSymbol {
  std::string name;
  int32_t value = 0;
  SymbolKind kind = SymbolKind::Block;
  Place place;  // where it was first defined
};

struct MemoryAssembly {
  int status = 0;                        // 0 after the normal end, 1 after any error
  std::vector<Report> reports;           // the errors and warnings as they came, and how the run ended, last
  std::vector<AssembledSymbol> symbols;  // every name with a known value, in the order defined
  std::string image;                     // the code image, after the normal end
};

// What an editor asks of a run besides: where each name is used and which
// definition each use finds, the macros and their calls, the aliases, each
// instruction with its line, and the files read.
struct AssembledUse {
  std::string name;
  int symbol = -1;          // in MemoryAnalysis::symbols; -1: no definition found
  Place place;              // the line it stands in (column 0: the line's, not the name's)
  std::vector<Place> calls;  // inside an expansion: the calls that led there, the nearest first
};
struct AssembledInstruction {
  Form form = Form::None;
  Fields fields;
  uint32_t address = 0;
  Place place;              // the line of the statement
  std::vector<Place> calls;  // as for a use
};
struct AssembledMacro {
  std::string name;
  std::vector<std::string> params;
  std::vector<std::string> body;
  Place place;  // of its name after `macro`
};
struct AssembledCall {
  std::string name;
  Place place;       // of the call's word
  std::string text;  // the expansion
};
struct AssembledAlias {
  std::string name, reg;
  Place place;
};
struct MemoryAnalysis : MemoryAssembly {
  std::vector<AssembledSymbol> all_symbols;  // every entry, also those without a known value
  std::vector<bool> known;                   // of each in all_symbols
  std::vector<AssembledUse> uses;
  std::vector<AssembledInstruction> instructions;
  std::vector<AssembledMacro> macros;
  std::vector<AssembledCall> calls;
  std::vector<AssembledAlias> aliases;
  std::vector<std::string> files;  // each file read, the source first
};

// The run of `source_name` over the disk, but for the files in `buffers`
// (by name), which are read from there: an editor's unsaved texts. It writes
// no file.
MemoryAnalysis analyse_in_memory(const std::string& source_name, const std::map<std::string, std::string>& buffers,
                                 RunOptions options);

// The run of the command line over `source_name` in `files`, going on after
// errors up to options.max_errors; it writes no file whatever the options
// say (no listing, image, HEX, ELF or dependency file).
MemoryAssembly assemble_in_memory(FileSystem& files, const std::string& source_name, RunOptions options);
// The same over a source text and the texts of the files it includes, by
// the names its include statements give.
MemoryAssembly assemble_in_memory(const std::string& source, const std::map<std::string, std::string>& included,
                                  const RunOptions& options);

}  // namespace vornu
