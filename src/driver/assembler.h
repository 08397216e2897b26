// The state of one assembly run, and the types every subsystem shares.
//
// Everything a run knows lives in one Assembler object. Routines are free
// functions that take the object, so a test can build an assembler, hand it a
// source held in memory and read the listing, image and console back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/files.h"
#include "base/operand_text.h"
#include "output/emitter.h"
#include "output/image.h"
#include "output/listing.h"
#include "source/reader.h"
#include "symbols/symbol_table.h"

namespace vornu {

// The kinds of operand the decoder tells apart.
enum class OperandKind : uint8_t {
  None,                   // no operand
  Register,               // r0..r31
  Pair,                   // r25|r24
  Pointer,                // (r27|r26)
  ExtendedPointer,        // (*|r31|r30)
  PostIncrement,          // (r27|r26)+
  ExtendedPostIncrement,  // (*|r31|r30)+
  PreDecrement,           // -(r27|r26)
  Displacement,           // q(r29|r28)
  Address,                // an expression without a prefix
  Pop,                    // +(sp)
  Push,                   // (sp)-
  StatusBit,              // sr[b]
  RegisterBit,            // rN[b]
  Port,                   // ?p
  PortBit,                // ?p[b]
  Immediate,              // #k
};

// A decoded operand: its kind, the register (the low one of a pair or a
// pointer) or port number, the value (an address, an immediate, a
// displacement, a bit number) and, for an immediate, the size class of its
// value (see size_class).
struct Operand {
  OperandKind kind = OperandKind::None;
  int32_t number = 0;
  int32_t value = 0;
  int32_t size_class = 0;
};

constexpr int CONDITION_DEPTH_LIMIT = 11;  // nesting depth of "if"

// The state of the innermost conditional block. Statements are assembled in
// the states that are not negative (see assembling).
enum class Condition : int8_t {
  SkippedElse = -3,  // the else part of a true block, or of a block inside a skipped part
  SkippedIf = -2,    // the if part of a block inside a skipped part
  FalseIf = -1,      // the if part of a false block
  Outside = 0,       // outside every block
  TrueIf = 1,        // the if part of a true block
  TrueElse = 2,      // the else part of a false block
};
constexpr bool assembling(Condition c) { return static_cast<int8_t>(c) >= 0; }

class Assembler {
 public:
  explicit Assembler(FileSystem& files);

  FileSystem& fs;

  Console console;

  // The run.
  bool second_pass = false;
  // The pass, for the run and the symbol table alike.
  void set_second_pass(bool second) {
    second_pass = second;
    symbols.set_second_pass(second);
  }
  std::string base_name;  // the extensions are added where a file is opened
  InFile source;
  // The outputs are written under temporary names from the start of pass 2
  // and put in place at the end, or at a stop of the source in pass 2.
  enum class Outputs { none, writing, placed } outputs = Outputs::none;
  std::string listing_temporary, image_temporary, hex_temporary;
  bool hex_blocked = false;  // a directory stands at NAME.hex
  // Conditional assembly: the state of the innermost block, and those of the
  // blocks around it.
  Condition condition = Condition::Outside;
  int condition_depth = 0;
  Condition condition_stack[CONDITION_DEPTH_LIMIT] = {};

  Reader reader{source};

  SymbolTable symbols;
  Listing listing;
  ImageWriter image;
  Emitter emit{listing, image, symbols, console, reader.line_counter()};
};

// The extension of a source, listing, image or HEX file name.
std::string with_ext(const std::string& base, const char* ext);

}  // namespace vornu
