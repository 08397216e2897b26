#include <algorithm>
#include <cstring>

#include "driver/driver.h"
#include "symbols/symbols.h"

namespace vornu {

const char* lab_name(const Assembler& a, int i) { return a.lab_buf.c_str() + a.lab_pa[i]; }

namespace {

bool same_name(const Assembler& a, int i, std::string_view name) { return name == lab_name(a, i); }

int abs_kind(const Assembler& a, int i) {
  int k = a.lab_guelt[i];
  return k < 0 ? -k : k;
}

// The first element of an ascending list that is >= from, or -1.
int first_from(const std::vector<int>& v, int from) {
  auto it = std::lower_bound(v.begin(), v.end(), from);
  return it == v.end() ? -1 : *it;
}

// Where a search that starts at `from` meets its end: the first of `ends` at
// or after it, or the end marker behind the last entry.
int end_from(const Assembler& a, const std::vector<int>& ends, int from) {
  int e = first_from(ends, from);
  return (e < 0 || e > a.lab_last + 1) ? a.lab_last + 1 : e;
}

}  // namespace

// The three searches as scans in table order; find_lab must give exactly
// what these give, and the tests hold the two side by side.
int find_lab_linear(Assembler& a, std::string_view name) {
  if (!name.empty() && name[0] == '_') {
    // Local labels: from one past the latest non-local definition up to the
    // next block or global name that does not begin with "." or a separator.
    for (int i = a.lab_lokal;; ++i) {
      switch (abs_kind(a, i)) {
        case 1:
          if (same_name(a, i, name)) return i;
          break;
        case 4:
          break;
        case 0:
          return -1;
        default:
          if (lab_name(a, i)[0] != '.') return -1;
          break;
      }
    }
  }
  for (int i = a.lab_block; a.lab_guelt[i] != 0; ++i)
    if (abs_kind(a, i) == 2 && same_name(a, i, name)) return i;
  for (int i = 0; i <= a.lab_last; ++i) {
    int k = a.lab_guelt[i];
    if ((k == 3 || k == -3 || k == 4) && same_name(a, i, name)) return i;
  }
  return -1;
}

int find_lab(Assembler& a, std::string_view name) {
  const NameIndex::Found f = a.lab_index.find(name);
  if (!f.entries) return -1;
  if (!name.empty() && name[0] == '_') {
    int i = first_from(f.entries->local, a.lab_lokal);
    return (i >= 0 && i < end_from(a, a.lab_index.scope_ends, a.lab_lokal)) ? i : -1;
  }
  if (f.has_block) {
    int i = first_from(f.entries->block, a.lab_block);
    if (i >= 0 && i < end_from(a, a.lab_index.separators, a.lab_block)) return i;
  }
  return f.global_front;
}

void ins_lab(Assembler& a, const char* name, int32_t value, int kind) {
  if (name[0] != 0 && std::strchr(name + 1, '.')) stop(Site::DotInName);
  if (name[0] == '@') {
    if (kind < 0) stop(Site::VariableUndefined);
    kind = 4;
  }
  bool moves_scope = name[0] != '_' && name[0] != '.' && name[0] != '@';
  int i = find_lab(a, name);
  if (i >= 0) {
    if (!a.pass2 && kind != 4) stop(Site::DefinedTwice);
    int old_kind = abs_kind(a, i);
    a.lab_wert[i] = value;
    a.lab_guelt[i] = static_cast<int8_t>(kind);
    a.lab_index.refile(name, i, old_kind, abs_kind(a, i));
    if (moves_scope) a.lab_lokal = i + 1;
    return;
  }
  int j = a.lab_last + 1;
  a.lab_last = j;
  if (moves_scope) a.lab_lokal = j + 1;
  if (a.lab_pa[j] > POOL_LIMIT) stop(Site::NamePoolFull);
  a.lab_buf.resize(static_cast<size_t>(a.lab_pa[j]));
  a.lab_buf.append(name);
  a.lab_buf.push_back('\0');
  if (j > LAB_MAX) stop(Site::SymbolTableFull);
  a.lab_wert[j] = value;
  a.lab_guelt[j] = static_cast<int8_t>(kind);
  a.lab_pa[j + 1] = static_cast<int32_t>(a.lab_buf.size());
  a.lab_guelt[j + 1] = 0;
  a.lab_index.add(a.lab_pa[j], j, abs_kind(a, j));
}

int get_lab(Assembler& a, std::string_view name, int32_t* value) {
  int i = find_lab(a, name);
  if (i < 0) return 0;
  *value = a.lab_wert[i];
  return a.lab_guelt[i] > 0;
}

}  // namespace vornu
