// The state of one assembly run, and the types every subsystem shares.
//
// Everything a run knows lives in one Assembler object, under the names the
// routines use for it (lab_wert, line_sp, if_wert, ...). Routines are free
// functions that take the object, so a test can build an assembler, hand it a
// source held in memory and read the listing, image and console back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/files.h"
#include "symbols/name_index.h"

namespace vornu {

// Operand descriptor filled by dec_operand.
struct op_desc {
  int32_t mode = 0;
  int32_t nr = 0;
  int32_t wert = 0;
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

enum : int32_t {
  OP_NONE = 1,
  OP_REG = 2,
  OP_PAIR = 3,
  OP_IND = 4,
  OP_IND_EXT = 5,
  OP_POSTINC = 6,
  OP_POSTINC_EXT = 7,
  OP_PREDEC = 8,
  OP_DISP = 9,
  OP_EXPR = 11,
  OP_SP_PREINC = 12,
  OP_SP_POSTDEC = 13,
  OP_SR_BIT = 14,
  OP_REG_BIT = 15,
  OP_PORT = 16,
  OP_PORT_BIT = 17,
  OP_IMM = 19,
};

constexpr int LINE_LEN = 160;      // characters of one source line, line feed included
constexpr int LAB_MAX = 5000;      // highest index of the symbol table
constexpr int POOL_LIMIT = 40000;  // a new name must start at most this far into the pool
constexpr int IF_MAX = 11;         // nesting depth of "if"
// The largest image: the program space of the largest AVR, 4 Mi words.
constexpr uint32_t IMAGE_LIMIT = uint32_t{8} << 20;

class Assembler {
 public:
  explicit Assembler(FileSystem& files);

  FileSystem& fs;

  // Console. Everything printed is kept in `console`; when `console_fp` is set
  // it is also written there at once, so a user sees the passes go by.
  std::string console;
  FILE* console_fp = nullptr;

  // The run.
  int pass2 = 0;
  std::string file_name;  // base name; the extensions are added where a file is opened
  InFile mac;
  OutFile lst;
  OutFile com;
  OutFile hex;
  // The outputs are written under temporary names from the start of pass 2
  // and put in place at the end, or at a stop of the source in pass 2.
  enum class Outputs { none, writing, placed } outputs = Outputs::none;
  std::string lst_temporary, com_temporary, hex_temporary;
  bool hex_blocked = false;  // a directory stands at NAME.hex
  std::string opcode;  // the word of a statement read a character at a time
  std::string operand;
  int if_wert = 0;
  int if_depth = 0;
  int8_t if_stack[IF_MAX] = {};

  // The character reader.
  int last_ch = 0;
  int next_ch = -1;
  int instring = 0;
  int line_nr = 1;
  char last_line[LINE_LEN] = {};
  int l_line_lang = 0;

  // A statement line taken whole from the read buffer by scan_line: its
  // operands, as get_operand would have read them one after the other.
  // `line_at_once` off makes every line go the character-at-a-time way.
  bool line_at_once = true;
  struct LineScan {
    bool active = false;  // the current line was taken whole
    int count = 0;        // operands after the word, separated by commas
    int next = 0;         // operands handed out so far
    int16_t begin[LINE_LEN] = {};
    int16_t len[LINE_LEN] = {};
    bool compact[LINE_LEN] = {};  // a blank stands inside: del_blank has work
    char text[LINE_LEN] = {};     // the operand texts, folded, blanks collapsed, each ended by a NUL
    char word[LINE_LEN + 1] = {};  // the word, folded, ended by a NUL
    int word_len = 0;
  } scan;

  // The listing.
  int line_sp = 0;
  int list_level = 0;

  // Emission.
  int blk_flag = 0;
  uint32_t image_size = 0;  // bytes of the image so far, whatever @@ says
  // The HEX record being filled, and where it goes.
  struct HexRecord {
    unsigned char data[16] = {};
    int n = 0;
    uint32_t address = 0;  // of its first byte in the image
    uint32_t block = 0;    // the 64 KiB block of the last address record
  } hex_record;

  // The symbol table: parallel arrays, the names one after the other in
  // lab_buf, lab_pa[i] the offset of entry i's name there. Entry 0 is "@",
  // the location counter, and entry 1 "@@", the image counter.
  std::string lab_buf;
  std::vector<int32_t> lab_pa;
  std::vector<int32_t> lab_wert;
  std::vector<int8_t> lab_guelt;
  int lab_last = -1;
  int lab_block = 2;
  int lab_lokal = 2;
  NameIndex lab_index;  // finds entries by name without scanning the table
};

// The extension of a source, listing, image or HEX file name.
std::string with_ext(const std::string& base, const char* ext);

}  // namespace vornu
