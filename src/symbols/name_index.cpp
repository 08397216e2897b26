/*
 * Maps a name to the table entries that carry it, through an open-addressed hash table whose slots
 * point at text in the caller's pool. A name with one entry keeps it in its slot; further entries
 * move the name to lists. Adding and refiling also maintain the ascending positions that bound
 * scope searches. clear must run before add, which needs a pool and slots to probe.
 */
#include "symbols/name_index.h"

#include <algorithm>

namespace vornu {

void NameIndex::clear(const std::string* pool) {
  pool_ = pool;
  slots_.assign(1024, Slot{});
  names_ = 0;
  lists_.clear();
  separators.clear();
  scope_ends.clear();
}

uint32_t NameIndex::hash_of(std::string_view s) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (const char ch : s) h = (h ^ static_cast<unsigned char>(ch)) * 16777619u;
  return h;
}

int NameIndex::Found::first_from(int search, int from) const {
  // The front is the smallest entry, so the lists are searched only when it lies before `from`.
  if (!entries || front[search] < 0 || front[search] >= from) return front[search] >= from ? front[search] : -1;
  const std::vector<int>& v = entries->of(search);
  auto it = std::lower_bound(v.begin(), v.end(), from);
  return it == v.end() ? -1 : *it;
}

NameIndex::Found NameIndex::find(std::string_view name) const {
  Found f{{-1, -1, -1}, nullptr};
  if (slots_.empty()) return f;
  const Slot& s = slots_[probe(name, hash_of(name))];
  if (s.lists < 0) {
    // Undoes the encoding: lists of -1, -2 and -3 give searches 0, 1 and 2.
    if (s.entry >= 0) f.front[-1 - s.lists] = s.entry;
    return f;
  }
  const Entries& e = lists_[static_cast<size_t>(s.lists)];
  // A list can be empty here, since refile may have taken out its last entry.
  for (int k = kLocal; k <= kGlobal; ++k) f.front[k] = e.of(k).empty() ? -1 : e.of(k).front();
  // Points into lists_, so the result holds only until a later add or refile appends to that
  // vector.
  f.entries = &e;
  return f;
}

void NameIndex::grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(old.size() * 2, Slot{});
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.offset < 0) continue;
    // The names are distinct, so the stored hash and a free slot are enough; no text is compared.
    size_t i = s.hash & mask;
    while (slots_[i].offset >= 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

namespace {

int search_of(int kind) { return kind == 1 ? NameIndex::kLocal : kind == 2 ? NameIndex::kBlock : NameIndex::kGlobal; }

// Block labels, block constants and global labels end the scope of local
// labels, unless their names begin with ".".
bool ends_local_scope(int kind, std::string_view name) {
  return (kind == 2 || kind == 3) && (name.empty() || name[0] != '.');
}

// Entries are appended in table order, so the lists stay sorted by push_back;
// a redefinition that moves an entry inserts it at its place.
void insert_sorted(std::vector<int>& v, int i) {
  if (v.empty() || v.back() < i)
    v.push_back(i);
  else
    v.insert(std::lower_bound(v.begin(), v.end(), i), i);
}

}  // namespace

// A name's one entry stands in the slot; its second makes the lists,
// which then hold every entry of the name.
void NameIndex::file(Slot& s, int search, int i) {
  if (s.lists < 0 && s.entry < 0) {
    s.entry = i;
    s.lists = -1 - search;
    return;
  }
  if (s.lists < 0) {
    const int32_t lists = static_cast<int32_t>(lists_.size());
    lists_.emplace_back();
    lists_.back().of(-1 - s.lists).push_back(s.entry);
    s.entry = -1;
    s.lists = lists;
  }
  insert_sorted(lists_[static_cast<size_t>(s.lists)].of(search), i);
}

void NameIndex::add(int32_t offset, int i, int kind, bool may_end_scope) {
  if (kind == 0) {
    insert_sorted(separators, i);
    insert_sorted(scope_ends, i);
    return;
  }
  std::string_view name(pool_->c_str() + offset);
  if (may_end_scope && ends_local_scope(kind, name)) insert_sorted(scope_ends, i);
  // Keeps at least half the slots free, so a probe ends: with 1024 slots, the 513th name doubles
  // them. This comes before the probe because growing would invalidate the slot reference.
  if ((names_ + 1) * 2 > slots_.size()) grow();
  const uint32_t hash = hash_of(name);
  Slot& s = slots_[probe(name, hash)];
  if (s.offset < 0) {
    s.hash = hash;
    s.offset = offset;
    ++names_;
  }
  file(s, search_of(kind), i);
}

void NameIndex::refile(std::string_view name, int i, int old_kind, int new_kind, bool may_end_scope) {
  if (old_kind == new_kind) return;
  Slot& s = slots_[probe(name, hash_of(name))];
  if (s.offset < 0) return;
  const int from = search_of(old_kind), to = search_of(new_kind);
  if (from != to) {
    if (s.lists < 0) {
      if (s.entry == i && -1 - s.lists == from) {
        // The slot keeps its name and offset, so probe chains stay unbroken; file then takes its
        // first branch.
        s.entry = -1;
        s.lists = -1;
      }
    } else {
      std::vector<int>& v = lists_[static_cast<size_t>(s.lists)].of(from);
      v.erase(std::remove(v.begin(), v.end(), i), v.end());
    }
    file(s, to, i);
  }
  // Judged apart from the move: kinds 3 and 4 share the global search, yet only 3 can end a scope.
  const bool was_end = may_end_scope && ends_local_scope(old_kind, name);
  const bool is_end = may_end_scope && ends_local_scope(new_kind, name);
  if (was_end && !is_end) scope_ends.erase(std::remove(scope_ends.begin(), scope_ends.end(), i), scope_ends.end());
  if (!was_end && is_end) insert_sorted(scope_ends, i);
}

}  // namespace vornu
