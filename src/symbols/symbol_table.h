// The symbol table: every name the program defines, with its value and kind,
// in the order of definition, and the scopes that local and block labels are
// searched in. Entry 0 is "@", the location counter, and entry 1 "@@", the
// image counter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "symbols/name_index.h"

namespace vornu {

// The kinds of entries. The table stores an entry whose value is not known
// yet (an expression with a symbol defined further on, in the first pass)
// with its kind negated; label-block separators and the end marker are
// kind 0.
enum class SymbolKind : int8_t {
  Separator = 0,
  Local = 1,     // _name:, and _name = expr
  Block = 2,     // name:, name = expr
  Global = 3,    // name::, name == expr
  Variable = 4,  // @name = expr, and the counters @ and @@
};

// How many names the table holds: the highest index of an entry, and how far
// into the pool of names a new name may start.
struct SymbolLimits {
  int entries;
  int pool;
};
// The dialogue's limits, and the larger ones of the command line, which the
// definition files of the largest parts need (65,536 names of the program
// besides the two counters, 4 MiB of names).
constexpr SymbolLimits kDialogueSymbolLimits{5000, 40000};
constexpr SymbolLimits kCommandLineSymbolLimits{65536 + 1, 4 << 20};

// The entries whose values a computation looked up, with those values:
// where they hold the same values again, the computation comes to the same.
// A name without a known value, or more names than there is room for,
// makes it unusable.
struct ValueUses {
  static constexpr int kMost = 4;
  int count = 0;
  bool unusable = false;
  int32_t entry[kMost];  // the first `count` of them
  int32_t value[kMost];
  void note(int i, int32_t v, bool known) {
    if (i < 0 || !known || count == kMost) {
      unusable = true;
      return;
    }
    entry[count] = i;
    value[count++] = v;
  }
};

class SymbolTable {
 public:
  explicit SymbolTable(SymbolLimits limits = kDialogueSymbolLimits);
  // Other limits, before the first pass.
  void set_limits(SymbolLimits limits);
  SymbolTable(const SymbolTable&) = delete;
  SymbolTable& operator=(const SymbolTable&) = delete;

  // The first pass begins with the two counters, at 0.
  void begin_first_pass();
  // The second pass finds the entries of the first: the counters start at 0
  // again, and so do the scopes.
  void begin_second_pass();
  bool second_pass() const { return second_pass_; }
  // Which pass the definitions belong to, without moving the counters.
  void set_second_pass(bool second) { second_pass_ = second; }

  // The location counter (the byte address of the next byte) and the image
  // counter (the offset in the image), both moved by `bytes` as code is made.
  int32_t location() const { return value_[0]; }
  int32_t image_counter() const { return value_[1]; }
  void advance(uint32_t bytes) {
    value_[0] = static_cast<int32_t>(static_cast<uint32_t>(value_[0]) + bytes);
    value_[1] = static_cast<int32_t>(static_cast<uint32_t>(value_[1]) + bytes);
  }
  // Both counters put where they stood, after a statement that failed.
  void set_counters(int32_t location, int32_t image_counter) {
    value_[0] = location;
    value_[1] = image_counter;
  }
  // The location counter moved by a reservation, the image counter not.
  void reserve(uint32_t bytes) { value_[0] = static_cast<int32_t>(static_cast<uint32_t>(value_[0]) + bytes); }

  // Defines `name` with `value` and `kind` (a name beginning with "@" is a
  // variable whatever `kind` says); `known` false where the value is not
  // known yet. Stops at a name that is there already in the first pass (but
  // a variable), a dot inside a name, or a full table.
  void define(const char* name, int32_t value, SymbolKind kind, bool known = true);
  // While on, the names defined end no scope of local labels, whatever
  // they are (the labels of a macro's expansion, among the caller's).
  void keep_local_scope(bool on) { keeping_scope_ = on; }
  // The entry `name` refers to in the current scopes, or -1.
  int find(std::string_view name) const;
  // The same search as plain scans in table order: the reference for find.
  int find_linear(std::string_view name) const;
  // Whether `name` is defined with a known value; *value is its value where
  // it is there at all.
  bool lookup(std::string_view name, int32_t* value) const;
  // How many lookups there have been: what looked nothing up depends on no symbol.
  uint32_t lookups() const { return lookups_; }
  // While `uses` is set, every lookup is noted in it (nullptr: none), and
  // so is the location counter where a computation reads it.
  void note_uses(ValueUses* uses) { uses_ = uses; }
  void note_location_use() const {
    if (uses_) uses_->note(0, value_[0], true);
  }
  // Who is told of each name an expression looks up and the entry it finds
  // (-1: none), for an editor's index of the uses; nullptr: nobody.
  struct UseWatcher {
    virtual ~UseWatcher() = default;
    virtual void used(std::string_view name, int entry) = 0;
  };
  void watch_uses(UseWatcher* watcher) { use_watcher_ = watcher; }
  // Whether every entry noted in `uses` still has the value noted, and a
  // name looked up again would still find the entry it found: the second
  // pass has made no entry of its own and moved none between the searches
  // (the scopes are the caller's to compare).
  bool uses_hold(const ValueUses& uses) const {
    if (layout_changed_) return false;
    for (int k = 0; k < uses.count; ++k) {
      const int i = uses.entry[k];
      if (i > last_ || !known(i) || value_[i] != uses.value[k]) return false;
    }
    return true;
  }
  // "label_block": the end of the current label block.
  void end_label_block();

  // Where the definitions made from now on stand: a file by the run's number
  // for it, a line in it and a column (from 1, in bytes; 0: not known). An
  // entry keeps the place of its first definition.
  void set_place(int file, int line, int column) {
    place_file_ = file;
    place_line_ = line;
    place_column_ = column;
  }
  int defined_in(int i) const { return def_file_[i]; }
  int defined_at(int i) const { return def_line_[i]; }
  int defined_at_column(int i) const { return def_column_[i]; }

  // The entries, for the symbol list and the tests.
  int last() const { return last_; }
  const char* name(int i) const { return pool_.c_str() + offset_[i]; }
  int32_t value(int i) const { return value_[i]; }
  SymbolKind kind(int i) const { return static_cast<SymbolKind>(kind_[i] < 0 ? -kind_[i] : kind_[i]); }
  bool known(int i) const { return kind_[i] > 0; }
  // Where a block label's search and a local label's search begin.
  int block_scope() const { return block_scope_; }
  int local_scope() const { return local_scope_; }
  // Puts the searches into any scope: for the checks of the index against the scans.
  void set_scopes(int block, int local) {
    block_scope_ = block;
    local_scope_ = local;
  }

 private:
  int end_from(const std::vector<int>& ends, int from) const;
  static constexpr size_t kFirstEntries = 256;
  void make_room(int j);
  void resize_entries(size_t size);
  SymbolLimits limits_ = kDialogueSymbolLimits;
  bool second_pass_ = false;
  bool layout_changed_ = false;  // the second pass made an entry or moved one to another search
  ValueUses* uses_ = nullptr;
  UseWatcher* use_watcher_ = nullptr;
  mutable uint32_t lookups_ = 0;
  // Parallel arrays, the names one after the other in pool_, offset_[i] the
  // place of entry i's name there.
  std::string pool_;
  std::vector<int32_t> offset_;
  std::vector<int32_t> value_;
  std::vector<int8_t> kind_;
  std::vector<int32_t> def_file_, def_line_;
  std::vector<uint8_t> def_column_;
  std::vector<bool> keeps_scope_;  // defined in an expansion: ends no scope of local labels
  bool keeping_scope_ = false;
  int place_file_ = 0, place_line_ = 0, place_column_ = 0;
  int last_ = -1;
  int block_scope_ = 2;
  int local_scope_ = 2;
  NameIndex names_;  // finds entries by name without scanning the table
};

}  // namespace vornu
