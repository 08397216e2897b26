#include <algorithm>
#include <cstring>

#include "driver/driver.h"
#include "symbols/symbols.h"

namespace vornu {

const char* symbol_name(const Assembler& a, int i) { return a.name_pool.c_str() + a.name_offset[i]; }

namespace {

bool same_name(const Assembler& a, int i, std::string_view name) { return name == symbol_name(a, i); }

// The kind of entry i, whether its value is known or not.
SymbolKind kind_of(const Assembler& a, int i) {
  int k = a.symbol_kind[i];
  return static_cast<SymbolKind>(k < 0 ? -k : k);
}
int abs_kind(const Assembler& a, int i) { return static_cast<int>(kind_of(a, i)); }

// The first element of an ascending list that is >= from, or -1.
int first_from(const std::vector<int>& v, int from) {
  auto it = std::lower_bound(v.begin(), v.end(), from);
  return it == v.end() ? -1 : *it;
}

// Where a search that starts at `from` meets its end: the first of `ends` at
// or after it, or the end marker behind the last entry.
int end_from(const Assembler& a, const std::vector<int>& ends, int from) {
  int e = first_from(ends, from);
  return (e < 0 || e > a.last_symbol + 1) ? a.last_symbol + 1 : e;
}

}  // namespace

// The three searches as scans in table order; find_symbol must give exactly
// what these give, and the tests hold the two side by side.
int find_symbol_linear(Assembler& a, std::string_view name) {
  if (!name.empty() && name[0] == '_') {
    // Local labels: from one past the latest non-local definition up to the
    // next block or global name that does not begin with "." or a separator.
    for (int i = a.local_scope;; ++i) {
      switch (kind_of(a, i)) {
        case SymbolKind::Local:
          if (same_name(a, i, name)) return i;
          break;
        case SymbolKind::Variable:
          break;
        case SymbolKind::Separator:
          return -1;
        default:
          if (symbol_name(a, i)[0] != '.') return -1;
          break;
      }
    }
  }
  for (int i = a.block_scope; kind_of(a, i) != SymbolKind::Separator; ++i)
    if (kind_of(a, i) == SymbolKind::Block && same_name(a, i, name)) return i;
  // Global entries, with their values known or not, and variables, whose are always known.
  for (int i = 0; i <= a.last_symbol; ++i) {
    const SymbolKind k = kind_of(a, i);
    if ((k == SymbolKind::Global || k == SymbolKind::Variable) && same_name(a, i, name)) return i;
  }
  return -1;
}

int find_symbol(Assembler& a, std::string_view name) {
  const NameIndex::Found f = a.names.find(name);
  if (!f.entries) return -1;
  if (!name.empty() && name[0] == '_') {
    int i = first_from(f.entries->local, a.local_scope);
    return (i >= 0 && i < end_from(a, a.names.scope_ends, a.local_scope)) ? i : -1;
  }
  if (f.has_block) {
    int i = first_from(f.entries->block, a.block_scope);
    if (i >= 0 && i < end_from(a, a.names.separators, a.block_scope)) return i;
  }
  return f.global_front;
}

void define_symbol(Assembler& a, const char* name, int32_t value, SymbolKind symbol_kind, bool known) {
  if (name[0] != 0 && std::strchr(name + 1, '.')) stop(Site::DotInName);
  if (name[0] == '@') {
    if (!known) stop(Site::VariableUndefined);
    symbol_kind = SymbolKind::Variable;
  }
  const int kind = known ? static_cast<int>(symbol_kind) : -static_cast<int>(symbol_kind);
  constexpr int kVariable = static_cast<int>(SymbolKind::Variable);
  bool moves_scope = name[0] != '_' && name[0] != '.' && name[0] != '@';
  int i = find_symbol(a, name);
  if (i >= 0) {
    if (!a.second_pass && kind != kVariable) stop(Site::DefinedTwice);
    int old_kind = abs_kind(a, i);
    a.symbol_value[i] = value;
    a.symbol_kind[i] = static_cast<int8_t>(kind);
    a.names.refile(name, i, old_kind, abs_kind(a, i));
    if (moves_scope) a.local_scope = i + 1;
    return;
  }
  int j = a.last_symbol + 1;
  a.last_symbol = j;
  if (moves_scope) a.local_scope = j + 1;
  if (a.name_offset[j] > POOL_LIMIT) stop(Site::NamePoolFull);
  a.name_pool.resize(static_cast<size_t>(a.name_offset[j]));
  a.name_pool.append(name);
  a.name_pool.push_back('\0');
  if (j > SYMBOL_LIMIT) stop(Site::SymbolTableFull);
  a.symbol_value[j] = value;
  a.symbol_kind[j] = static_cast<int8_t>(kind);
  a.name_offset[j + 1] = static_cast<int32_t>(a.name_pool.size());
  a.symbol_kind[j + 1] = 0;
  a.names.add(a.name_offset[j], j, abs_kind(a, j));
}

int lookup_symbol(Assembler& a, std::string_view name, int32_t* value) {
  int i = find_symbol(a, name);
  if (i < 0) return 0;
  *value = a.symbol_value[i];
  return a.symbol_kind[i] > 0;
}

}  // namespace vornu
