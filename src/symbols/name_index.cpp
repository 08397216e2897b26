#include "symbols/name_index.h"

#include <algorithm>

namespace vornu {

void NameIndex::clear(const std::string* pool) {
  pool_ = pool;
  slots_.assign(1024, Slot{});
  lists_.clear();
  separators.clear();
  scope_ends.clear();
}

NameIndex::Key NameIndex::key_of(std::string_view s) {
  uint32_t h = 2166136261u;  // FNV-1a
  uint64_t head = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    h = (h ^ c) * 16777619u;
    if (i < 8) head |= uint64_t{c} << (8 * i);
  }
  return {head, h};
}

NameIndex::Found NameIndex::find(std::string_view name) const {
  if (slots_.empty()) return {nullptr, -1, false};
  const Slot& s = slots_[probe(name, key_of(name))];
  if (s.entries < 0) return {nullptr, -1, false};
  return {&lists_[static_cast<size_t>(s.entries)], s.global_front, s.has_block};
}

void NameIndex::summarise(Slot& s) {
  const Entries& e = lists_[static_cast<size_t>(s.entries)];
  s.global_front = e.global.empty() ? -1 : e.global.front();
  s.has_block = !e.block.empty();
}

void NameIndex::grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(old.size() * 2, Slot{});
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.entries < 0) continue;
    size_t i = s.hash & mask;
    while (slots_[i].entries >= 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

namespace {

std::vector<int>* list_of(NameIndex::Entries& e, int kind) {
  if (kind == 1) return &e.local;
  if (kind == 2) return &e.block;
  return &e.global;
}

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

void NameIndex::add(int32_t offset, int i, int kind, bool may_end_scope) {
  if (kind == 0) {
    insert_sorted(separators, i);
    insert_sorted(scope_ends, i);
    return;
  }
  std::string_view name(pool_->c_str() + offset);
  if (may_end_scope && ends_local_scope(kind, name)) insert_sorted(scope_ends, i);
  if ((lists_.size() + 1) * 2 > slots_.size()) grow();
  const Key k = key_of(name);
  Slot* s = slot_for(name, k);
  if (s->entries < 0) {
    s->head = k.head;
    s->hash = k.hash;
    s->offset = offset;
    s->length = static_cast<int32_t>(name.size());
    s->entries = static_cast<int>(lists_.size());
    lists_.emplace_back();
  }
  insert_sorted(*list_of(lists_[static_cast<size_t>(s->entries)], kind), i);
  summarise(*s);
}

void NameIndex::refile(std::string_view name, int i, int old_kind, int new_kind, bool may_end_scope) {
  if (old_kind == new_kind) return;
  Slot* s = slot_for(name, key_of(name));
  if (s->entries < 0) return;
  Entries& e = lists_[static_cast<size_t>(s->entries)];
  std::vector<int>* from = list_of(e, old_kind);
  from->erase(std::remove(from->begin(), from->end(), i), from->end());
  insert_sorted(*list_of(e, new_kind), i);
  summarise(*s);
  const bool was_end = may_end_scope && ends_local_scope(old_kind, name);
  const bool is_end = may_end_scope && ends_local_scope(new_kind, name);
  if (was_end && !is_end) scope_ends.erase(std::remove(scope_ends.begin(), scope_ends.end(), i), scope_ends.end());
  if (!was_end && is_end) insert_sorted(scope_ends, i);
}

}  // namespace vornu
