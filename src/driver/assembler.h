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
#include "output/emitter.h"
#include "output/image.h"
#include "output/listing.h"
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

// An operand text as the decoder takes it apart: the characters stand in a
// buffer of the caller's, followed by a NUL, and the decoder may cut the text
// short or put a NUL inside it, so that what remains of it, or a part of it,
// reads as a C string wherever an expression is evaluated.
class OperandText {
 public:
  OperandText(char* text, size_t size) : p_(text), n_(size) {}  // text[size] is a NUL
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  char operator[](size_t i) const { return p_[i]; }
  char back() const { return p_[n_ - 1]; }
  char* data() { return p_; }
  const char* c_str() const { return p_; }
  size_t find(char c, size_t from) const {
    for (size_t i = from; i < n_; ++i)
      if (p_[i] == c) return i;
    return std::string::npos;
  }
  void resize(size_t shorter) {
    n_ = shorter;
    p_[n_] = 0;
  }
  void pop_back() { resize(n_ - 1); }

 private:
  char* p_;
  size_t n_;
};

constexpr int LINE_LIMIT = 160;            // characters of one source line, line feed included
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
  std::string word_text;       // the word of a statement read a character at a time
  std::string operand_buffer;  // the operand a directive reads
  // Conditional assembly: the state of the innermost block, and those of the
  // blocks around it.
  Condition condition = Condition::Outside;
  int condition_depth = 0;
  Condition condition_stack[CONDITION_DEPTH_LIMIT] = {};

  // The character reader: the character delivered last (0 at the start of a
  // statement, -1 at the end of the source), the raw character after it, the
  // open quote or bracket (its closing character, ')' for a bracket, 0 for
  // none) and the line of the source. In the second pass the line is
  // captured as read, for the listing.
  int current_char = 0;
  int lookahead = -1;
  int open_context = 0;
  int line_number = 1;
  char captured_line[LINE_LIMIT] = {};
  int captured_length = 0;

  // A statement line taken whole from the read buffer by scan_line: its
  // operands, as read_operand would have read them one after the other.
  // `line_at_once` off makes every line go the character-at-a-time way.
  bool line_at_once = true;
  struct LineScan {
    bool active = false;  // the current line was taken whole
    int count = 0;        // operands after the word, separated by commas
    int next = 0;         // operands handed out so far
    int16_t begin[LINE_LIMIT] = {};
    int16_t len[LINE_LIMIT] = {};
    bool compact[LINE_LIMIT] = {};  // a blank stands inside: compact_blanks has work
    char text[LINE_LIMIT] = {};     // the operand texts, folded, blanks collapsed, each ended by a NUL
    char word[LINE_LIMIT + 1] = {};  // the word, folded, ended by a NUL
    int word_len = 0;
  } scan;


  SymbolTable symbols;
  Listing listing;
  ImageWriter image;
  Emitter emit{listing, image, symbols, console, line_number};
};

// The extension of a source, listing, image or HEX file name.
std::string with_ext(const std::string& base, const char* ext);

}  // namespace vornu
