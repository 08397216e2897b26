// An index over the symbol table, so that a lookup costs the same with 40
// names as with 4000. The table itself stays the set of parallel arrays in
// table order; the index only remembers, per name, which entries carry it,
// and where the scopes end.
#pragma once

#include <cstdint>
#include <cstring>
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

  // What a lookup needs first, kept in the name's slot so that the common
  // case, a name with global entries only, costs one visit to memory.
  struct Found {
    const Entries* entries;  // nullptr if no entry carries the name
    int global_front;        // the first global entry, -1 if none
    bool has_block;          // the name has block entries too
  };

  // Starts empty over `pool`, the name pool that entries' names live in.
  void clear(const std::string* pool);
  // The entries of `name`.
  Found find(std::string_view name) const;
  // Files entry i, whose name starts at `offset` in the pool, under its kind
  // (the absolute kind 1..4); kind 0 files a separator.
  void add(int32_t offset, int i, int kind, bool may_end_scope = true);
  // An entry whose kind class changes on redefinition moves between the lists.
  void refile(std::string_view name, int i, int old_kind, int new_kind, bool may_end_scope = true);

  // Separators, ascending: where a block search ends.
  std::vector<int> separators;
  // Separators and entries of kind 2 or 3 whose name does not begin with ".":
  // where a local search ends.
  std::vector<int> scope_ends;

 private:
  // A name's first eight bytes stand in its slot, so that most names
  // (those of up to eight characters) compare without a visit to the pool.
  struct Slot {
    uint64_t head = 0;
    int32_t offset = 0;  // the name's place in the pool: offsets stay valid when the pool grows
    int32_t length = 0;
    int32_t entries = -1;  // index into lists_, -1 for a free slot
    int32_t global_front = -1;
    uint32_t hash = 0;
    bool has_block = false;
  };
  struct Key {
    uint64_t head;
    uint32_t hash;
  };
  static Key key_of(std::string_view s);
  bool holds(const Slot& s, std::string_view name, const Key& k) const {
    return s.head == k.head && s.length == static_cast<int32_t>(name.size()) &&
           (name.size() <= 8 || std::memcmp(pool_->data() + s.offset + 8, name.data() + 8, name.size() - 8) == 0);
  }
  // The slot that holds `name`, or the free slot where it would go.
  size_t probe(std::string_view name, const Key& k) const {
    const size_t mask = slots_.size() - 1;
    size_t i = k.hash & mask;
    while (slots_[i].entries >= 0 && !holds(slots_[i], name, k)) i = (i + 1) & mask;
    return i;
  }
  Slot* slot_for(std::string_view name, const Key& k) { return &slots_[probe(name, k)]; }
  // After a change to the lists of the name in slot s.
  void summarise(Slot& s);
  void grow();
  const std::string* pool_ = nullptr;
  std::vector<Slot> slots_;
  std::vector<Entries> lists_;
};

}  // namespace vornu
