// One run of the assembler: it owns the parts (the console, the source and
// its reader, the symbol table, the listing, the image, the emitter and the
// conditionals) and the state of the outputs. The routines of the run take
// the run; every part below takes only the parts it uses. A test builds a
// run over files held in memory and reads the console and the files back.
#pragma once

#include <string>

#include "asm/assembly.h"
#include "asm/conditions.h"
#include "base/console.h"
#include "base/files.h"
#include "output/emitter.h"
#include "output/image.h"
#include "output/listing.h"
#include "source/reader.h"
#include "symbols/symbol_table.h"

namespace vornu {

class Assembler {
 public:
  explicit Assembler(FileSystem& files) : fs(files) {}
  Assembler(const Assembler&) = delete;
  Assembler& operator=(const Assembler&) = delete;

  FileSystem& fs;
  std::string base_name;  // the extensions are added where a file is opened

  // The pass, for the run and the symbol table alike.
  bool second_pass = false;
  void set_second_pass(bool second) {
    second_pass = second;
    symbols.set_second_pass(second);
  }

  // The parts.
  Console console;
  InFile source;
  Reader reader{source};
  SymbolTable symbols;
  Listing listing;
  ImageWriter image;
  Emitter emit{listing, image, symbols, console, reader.line_counter()};
  Conditions conditions;
  // The parts the statements' handlers work with.
  Assembly assembly{reader, symbols, emit, listing, conditions};

  // The outputs are written under temporary names from the start of pass 2
  // and put in place at the end, or at a stop of the source in pass 2.
  enum class Outputs { none, writing, placed } outputs = Outputs::none;
  std::string listing_temporary, image_temporary, hex_temporary;
  bool hex_blocked = false;  // a directory stands at NAME.hex
};

// The extension of a source, listing, image or HEX file name.
std::string with_ext(const std::string& base, const char* ext);

}  // namespace vornu
