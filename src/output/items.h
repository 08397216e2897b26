// The stream of items: everything a statement puts into the program, as the
// emitter hands it on. The emitter feeds the listing and the image itself;
// every other output that follows the items (the ELF file's lines and
// symbols, the cycle column of the listing) is a sink of the stream, added
// to the emitter for the second pass. A new output of that kind is one more
// ItemSink, added where the run begins its second pass.
#pragma once

#include <cstdint>
#include <string>

#include "avr/encoding.h"

namespace vornu {

// Where the items of a statement come from: the line in its file, and the
// file and line the debuggers are to show for it (an expansion's items are
// shown at its outermost call).
struct ItemPlace {
  int line = 0;
  uint32_t debug_file = 0;
  uint32_t debug_line = 0;
};

// An instruction as it went into the image: its form and fields, its first
// byte's address and image offset, and the address after it.
struct InstructionItem {
  Form form;
  const Fields& fields;
  uint32_t address;
  uint32_t end;
  uint32_t offset;
};

// A datum of dc or a fill: its value, its size in bytes (1, 2 or 4), and
// its first byte's address and image offset.
struct DataItem {
  uint32_t value;
  int size;
  uint32_t address;
  uint32_t offset;
};

// The location counter moved without an item: set by an assignment to
// another value than it had, or moved on by a reservation that writes nothing.
struct CounterMove {
  enum class Kind : uint8_t { Set, Reserve } kind;
  uint32_t from;
  uint32_t to;
};

// What follows the stream of the second pass. Each hook is called in the
// order of the source, and after the listing and the image have taken the item.
class ItemSink {
 public:
  virtual ~ItemSink() = default;
  virtual void instruction(const InstructionItem& item, const ItemPlace& place) = 0;
  virtual void data(const DataItem& item, const ItemPlace& place) {
    (void)item;
    (void)place;
  }
  virtual void counter_moved(const CounterMove& move) { (void)move; }
  // A label defined: its entry in the symbol table and its name; a symbol
  // (a label or a constant) of a file whose symbols stay out of the outputs.
  virtual void label(int entry, const std::string& name) {
    (void)entry;
    (void)name;
  }
  virtual void left_out(int entry) { (void)entry; }
  // Whether the sink hears only of the code: the labels of the EEPROM's
  // data and of the variables are not told to it.
  virtual bool code_only() const { return false; }
};

}  // namespace vornu
