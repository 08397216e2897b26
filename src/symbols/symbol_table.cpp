#include "symbols/symbol_table.h"

#include <algorithm>
#include <cstring>

#include "base/diagnostic.h"

namespace vornu {

namespace {

// The first element of an ascending list that is >= from, or -1.
int first_from(const std::vector<int>& v, int from) {
  auto it = std::lower_bound(v.begin(), v.end(), from);
  return it == v.end() ? -1 : *it;
}

}  // namespace

SymbolTable::SymbolTable(SymbolLimits limits) { set_limits(limits); }

void SymbolTable::set_limits(SymbolLimits limits) {
  limits_ = limits;
  // The entries grow with the program: a run of a few lines touches a few
  // pages, not the room of the largest program.
  resize_entries(0);
  resize_entries(kFirstEntries);
  // The pool never moves: a name is at most a line long.
  pool_.reserve(static_cast<size_t>(limits.pool) + 161);
  names_.clear(&pool_);
}

// Room for entry j and the two behind it, which the end marker and a search
// that has gone past it read: they stay zero until they are defined.
void SymbolTable::make_room(int j) {
  const size_t need = static_cast<size_t>(j) + 3;
  if (need <= kind_.size()) return;
  resize_entries(std::max(need, kind_.size() * 2));
}

// Every column of the entries takes the same length; new entries are zero.
void SymbolTable::resize_entries(size_t size) {
  offset_.resize(size, 0);
  value_.resize(size, 0);
  kind_.resize(size, 0);
  def_file_.resize(size, 0);
  def_line_.resize(size, 0);
  def_column_.resize(size, 0);
  keeps_scope_.resize(size, false);
}

void SymbolTable::begin_first_pass() {
  second_pass_ = false;
  layout_changed_ = false;
  offset_[0] = 0;
  kind_[0] = 0;
  define("@", 0, SymbolKind::Variable);
  define("@@", 0, SymbolKind::Variable);
}

void SymbolTable::begin_second_pass() {
  set_second_pass(true);
  value_[0] = 0;
  value_[1] = 0;
  block_scope_ = 2;
  local_scope_ = 2;
}

// Where a search that starts at `from` meets its end: the first of `ends` at
// or after it, or the end marker behind the last entry.
int SymbolTable::end_from(const std::vector<int>& ends, int from) const {
  int e = first_from(ends, from);
  return (e < 0 || e > last_ + 1) ? last_ + 1 : e;
}

// The three searches as scans in table order; find must give exactly what
// these give, and the tests hold the two side by side.
int SymbolTable::find_linear(std::string_view name) const {
  if (!name.empty() && name[0] == '_') {
    // Local labels: from one past the latest non-local definition up to the
    // next block or global name that does not begin with "." or a separator.
    for (int i = local_scope_;; ++i) {
      switch (kind(i)) {
        case SymbolKind::Local:
          if (name == this->name(i)) return i;
          break;
        case SymbolKind::Variable: break;
        case SymbolKind::Separator: return -1;
        default:
          if (this->name(i)[0] != '.' && !keeps_scope_[static_cast<size_t>(i)]) return -1;
          break;
      }
    }
  }
  for (int i = block_scope_; kind(i) != SymbolKind::Separator; ++i)
    if (kind(i) == SymbolKind::Block && name == this->name(i)) return i;
  // Global entries, with their values known or not, and variables, whose are always known.
  for (int i = 0; i <= last_; ++i) {
    const SymbolKind k = kind(i);
    if ((k == SymbolKind::Global || k == SymbolKind::Variable) && name == this->name(i)) return i;
  }
  return -1;
}

int SymbolTable::find(std::string_view name) const {
  const NameIndex::Found f = names_.find(name);
  if (!name.empty() && name[0] == '_') {
    int i = f.first_from(NameIndex::kLocal, local_scope_);
    return (i >= 0 && i < end_from(names_.scope_ends, local_scope_)) ? i : -1;
  }
  if (f.front[NameIndex::kBlock] >= 0) {
    int i = f.first_from(NameIndex::kBlock, block_scope_);
    if (i >= 0 && i < end_from(names_.separators, block_scope_)) return i;
  }
  return f.front[NameIndex::kGlobal];
}

void SymbolTable::define(const char* name, int32_t value, SymbolKind symbol_kind, bool is_known) {
  if (name[0] != 0 && std::strchr(name + 1, '.')) stop(Site::DotInName, "'.' inside the name '" + std::string(name) + "'", name);
  if (name[0] == '@') {
    if (!is_known) stop(Site::VariableUndefined, "the value assigned to '" + std::string(name) + "' is not known", name);
    symbol_kind = SymbolKind::Variable;
  }
  const int stored = is_known ? static_cast<int>(symbol_kind) : -static_cast<int>(symbol_kind);
  bool moves_scope = name[0] != '_' && name[0] != '.' && name[0] != '@';
  int i = find(name);
  if (i >= 0) {
    if (keeps_scope_[static_cast<size_t>(i)]) moves_scope = false;
    if (!second_pass_ && symbol_kind != SymbolKind::Variable)
      stop(Site::DefinedTwice, "'" + std::string(name) + "' is defined twice", name);
    const int old_kind = static_cast<int>(kind(i));
    if (second_pass_ && old_kind != (stored < 0 ? -stored : stored)) layout_changed_ = true;
    value_[i] = value;
    kind_[i] = static_cast<int8_t>(stored);
    names_.refile(name, i, old_kind, static_cast<int>(kind(i)), !keeps_scope_[static_cast<size_t>(i)]);
    if (moves_scope) local_scope_ = i + 1;
    return;
  }
  int j = last_ + 1;
  make_room(j);
  last_ = j;
  if (second_pass_) layout_changed_ = true;
  if (keeping_scope_) moves_scope = false;
  if (moves_scope) local_scope_ = j + 1;
  if (offset_[j] > limits_.pool) stop(Site::NamePoolFull);
  pool_.resize(static_cast<size_t>(offset_[j]));
  pool_.append(name);
  pool_.push_back('\0');
  if (j > limits_.entries) stop(Site::SymbolTableFull);
  value_[j] = value;
  kind_[j] = static_cast<int8_t>(stored);
  def_file_[j] = place_file_;
  def_line_[j] = place_line_;
  def_column_[j] = static_cast<uint8_t>(place_column_);
  keeps_scope_[static_cast<size_t>(j)] = keeping_scope_;
  offset_[j + 1] = static_cast<int32_t>(pool_.size());
  kind_[j + 1] = 0;
  names_.add(offset_[j], j, static_cast<int>(kind(j)), !keeping_scope_);
}

bool SymbolTable::lookup(std::string_view name, int32_t* value) const {
  ++lookups_;
  int i = find(name);
  if (uses_) uses_->note(i, i < 0 ? 0 : value_[i], i >= 0 && known(i));
  if (use_watcher_) use_watcher_->used(name, i);
  if (i < 0) return false;
  *value = value_[i];
  return known(i);
}

void SymbolTable::end_label_block() {
  if (!second_pass_) {
    int j = last_ + 1;
    make_room(j);
    last_ = j;
    if (j > limits_.entries) stop(Site::LabelBlockTableFull);
    // The end marker becomes the separator; a new end marker follows it.
    block_scope_ = j + 1;
    offset_[j + 1] = offset_[j];
    kind_[j + 1] = 0;
    names_.add(offset_[j], j, 0);
    return;
  }
  // Pass 2 walks the separators that pass 1 made. Where pass 2 meets more
  // blocks than pass 1 made, the search stays at the end of the table.
  int i = block_scope_;
  while (i <= last_ && kind_[i] != 0) ++i;
  block_scope_ = std::min(i + 1, last_ + 2);
}

}  // namespace vornu
