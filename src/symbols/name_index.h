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
  // The searches a name's entries are filed under.
  enum Search { kLocal = 0, kBlock = 1, kGlobal = 2 };
  // The entries of one name, ascending, by the search that can find them.
  struct Entries {
    std::vector<int> local;   // kind 1 (local labels)
    std::vector<int> block;   // kind 2 (block labels and constants)
    std::vector<int> global;  // kind 3 and 4 (global labels, constants, variables)
    const std::vector<int>& of(int search) const { return search == kLocal ? local : search == kBlock ? block : global; }
    std::vector<int>& of(int search) { return search == kLocal ? local : search == kBlock ? block : global; }
  };

  // What a lookup needs: each search's first entry, and where the name has
  // more than one entry (local labels of many scopes, a block label in
  // many blocks), the lists of all of them.
  struct Found {
    int front[3];            // by Search, -1 where the search has none
    const Entries* entries;  // nullptr where the name has one entry at most
    // The first entry of `search` at or after `from`, or -1.
    int first_from(int search, int from) const;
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
  // 16 bytes: a program's few thousand names take a few pages, and a name
  // of one entry, the most, costs one visit to memory.
  struct Slot {
    uint32_t hash = 0;
    int32_t offset = -1;  // the name's place in the pool (offsets stay valid when the pool grows); -1: a free slot
    int32_t entry = -1;   // the name's one entry, -1: none
    // -1 - the Search of `entry`; from 0 on, the name's lists in lists_,
    // which hold every entry of the name (`entry` is not used then).
    int32_t lists = -1;
  };
  static uint32_t hash_of(std::string_view s);
  // Whether slot s holds `name`: the name in the pool ends where `name` does.
  bool holds(const Slot& s, std::string_view name, uint32_t hash) const {
    if (s.hash != hash) return false;
    const char* p = pool_->c_str() + s.offset;
    for (size_t i = 0; i < name.size(); ++i)
      if (p[i] != name[i]) return false;  // a name holds no NUL: the pool's name ends no later than here
    return p[name.size()] == 0;
  }
  // The slot that holds `name`, or the free slot where it would go.
  size_t probe(std::string_view name, uint32_t hash) const {
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i].offset >= 0 && !holds(slots_[i], name, hash)) i = (i + 1) & mask;
    return i;
  }
  // Files entry i under `search` of slot s.
  void file(Slot& s, int search, int i);
  void grow();
  const std::string* pool_ = nullptr;
  std::vector<Slot> slots_;
  size_t names_ = 0;  // the slots in use
  std::vector<Entries> lists_;
};

}  // namespace vornu
