// An index over the symbol table, so that a lookup costs the same with 40
// names as with 4000. The table itself stays the set of parallel arrays in
// table order; the index only remembers, per name, which entries carry it,
// and where the scopes end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vornu {

class NameIndex {
 public:
  // The entries of one name, ascending, by the search that can find them.
  struct Entries {
    std::vector<int> local;   // kind 1 (local labels)
    std::vector<int> block;   // kind 2 (block labels and constants)
    std::vector<int> global;  // kind 3 and 4 (global labels, constants, variables)
  };

  // Starts empty over `pool`, the name pool that entries' names live in.
  void clear(const std::string* pool);
  // Entries of `name`, or nullptr if no entry carries it.
  const Entries* find(std::string_view name) const;
  // Files entry i, whose name starts at `offset` in the pool, under its kind
  // (the absolute kind 1..4); kind 0 files a separator.
  void add(int32_t offset, int i, int kind);
  // An entry whose kind class changes on redefinition moves between the lists.
  void refile(std::string_view name, int i, int old_kind, int new_kind);

  // Separators, ascending: where a block search ends.
  std::vector<int> separators;
  // Separators and entries of kind 2 or 3 whose name does not begin with ".":
  // where a local search ends.
  std::vector<int> scope_ends;

 private:
  struct Slot {
    uint64_t hash = 0;
    int32_t offset = 0;  // the name's place in the pool: offsets stay valid when the pool grows
    int32_t length = 0;
    int entries = -1;    // index into lists_, -1 for a free slot
  };
  static uint64_t hash_of(std::string_view s);
  std::string_view name_of(const Slot& s) const { return std::string_view(*pool_).substr(s.offset, s.length); }
  Slot* slot_for(std::string_view name, uint64_t h);
  void grow();
  const std::string* pool_ = nullptr;
  std::vector<Slot> slots_;
  std::vector<Entries> lists_;
};

}  // namespace vornu
