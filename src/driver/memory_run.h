// An assembly held in memory, for a caller that assembles a text again and
// again (an editor's language server on every edit): it reads the source and
// its included files from a file system, writes no file, and gives back what
// it found. Each call is a run of its own and leaves nothing behind.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/files.h"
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

// The run of the command line over `source_name` in `files`, going on after
// errors up to options.max_errors; it writes no file whatever the options
// say (no listing, image, HEX, ELF or dependency file).
MemoryAssembly assemble_in_memory(FileSystem& files, const std::string& source_name, RunOptions options);
// The same over a source text and the texts of the files it includes, by
// the names its include statements give.
MemoryAssembly assemble_in_memory(const std::string& source, const std::map<std::string, std::string>& included,
                                  const RunOptions& options);

}  // namespace vornu
