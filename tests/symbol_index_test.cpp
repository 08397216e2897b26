// The indexed lookup must find exactly the entry that the scans in table
// order find, for every scope and in both passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support.h"
#include "symbols/expression.h"
#include "symbols/name_index.h"
#include "symbols/symbol_table.h"
#include "unit_source.h"

namespace vornu::test {
namespace {

// Names past eight characters that share their first eight, and their length,
// tell apart only in what follows.
const char* const kNames[] = {"_a",         "_b",         "_c",         "a",          "b",         "c",
                              "loop",       ".x",         ".y",         "@v",         "@w",        "@",
                              "@@",         "none",       "_none",      "counter_",   "counter_a", "counter_b",
                              "counter_ab", "_counter_x", "_counter_y", "@counter_1", "@counter_2"};

int random_kind(std::mt19937& rng, const char* name) {
  int k = name[0] == '_' ? 1 : (name[0] == '@' ? 4 : 2 + static_cast<int>(rng() % 2));
  // Undefined values as an assignment from an undefined expression leaves them.
  if (k != 4 && rng() % 5 == 0) k = -k;
  return k;
}

void compare_everywhere(Assembler& a, std::mt19937& rng, int* checks) {
  const int saved_block = a.symbols.block_scope(), saved_local = a.symbols.local_scope();
  for (int round = 0; round < 8; ++round) {
    // Any scope the table can be in, the current one first.
    if (round > 0) {
      a.symbols.set_scopes(2 + static_cast<int>(rng() % static_cast<unsigned>(a.symbols.last() + 1)),
                           a.symbols.local_scope());
      a.symbols.set_scopes(a.symbols.block_scope(),
                           2 + static_cast<int>(rng() % static_cast<unsigned>(a.symbols.last())));
    }
    for (const char* name : kNames) {
      ASSERT_EQ(a.symbols.find(name), a.symbols.find_linear(name))
          << name << " second_pass=" << a.second_pass() << " block_scope=" << a.symbols.block_scope()
          << " local_scope=" << a.symbols.local_scope() << " last=" << a.symbols.last();
      ++*checks;
    }
  }
  a.symbols.set_scopes(saved_block, a.symbols.local_scope());
  a.symbols.set_scopes(a.symbols.block_scope(), saved_local);
}

TEST(SymbolIndex, FindsWhatTheScansFindOnRandomTables) {
  int checks = 0;
  int found = 0;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    MemorySource s;
    Assembler& a = s.with_counters().a;
    for (int pass = 0; pass < 2; ++pass) {
      a.set_second_pass(pass);
      a.symbols.set_scopes(2, a.symbols.local_scope());
      a.symbols.set_scopes(a.symbols.block_scope(), 2);
      for (int step = 0; step < 60; ++step) {
        const char* name = kNames[rng() % (sizeof kNames / sizeof kNames[0])];
        try {
          if (rng() % 8 == 0) {
            a.symbols.end_label_block();
          } else {
            define_stored(a, name, static_cast<int32_t>(rng()), random_kind(rng, name));
          }
        } catch (const Diagnostic&) {
          // A double definition or a dot in a name: the table stays as it was.
        }
        compare_everywhere(a, rng, &checks);
        if (HasFatalFailure()) return;
      }
    }
    for (const char* name : kNames) found += a.symbols.find(name) >= 0;
  }
  EXPECT_GT(checks, 100000);
  EXPECT_GT(found, 200);  // the tables really hold the names looked for
}

// Many names of one length that share their first eight characters: the
// index holds those eight itself and must still tell the names apart by
// the rest, wherever their slots lie.
TEST(SymbolIndex, LongNamesThatShareTheirStartStayApart) {
  MemorySource s;
  Assembler& a = s.with_counters().a;
  auto name = [](int i) {
    std::string n = std::to_string(i);
    return "longname" + std::string(4 - n.size(), '0') + n;  // "longname0001"
  };
  for (int i = 1; i <= 1500; ++i) a.symbols.define(name(i).c_str(), 1000 + i, SymbolKind::Global);
  for (int i = 1; i <= 3000; ++i) {
    const std::string n = name(i);
    const int found = a.symbols.find(n);
    ASSERT_EQ(found, a.symbols.find_linear(n)) << n;
    if (i <= 1500) {
      ASSERT_GE(found, 0) << n;
      EXPECT_EQ(a.symbols.value(found), 1000 + i) << n;
    } else {
      EXPECT_EQ(found, -1) << n;
    }
  }
  EXPECT_EQ(a.symbols.find("longname"), -1);  // the shared start alone is no name of the table
}

TEST(SymbolIndex, ManyLabelsResolveInBothPasses) {
  // 4000 global labels and references to them from before and after.
  std::string src;
  for (int i = 0; i < 4000; ++i) src += " jmp.l t" + std::to_string((i * 7919) % 4000) + "\n";
  for (int i = 0; i < 4000; ++i) src += "t" + std::to_string(i) + ":: nop\n";
  Result r = assemble_source(src);
  ASSERT_EQ(r.status, 0) << r.console;
  std::vector<uint16_t> w = words(r.image);
  ASSERT_EQ(w.size(), 4000u * 2 + 4000u);
  for (int i = 0; i < 4000; ++i) {
    int t = (i * 7919) % 4000;
    uint32_t word_address = (4000u * 4 + 2u * static_cast<uint32_t>(t)) / 2;
    EXPECT_EQ(w[2 * i], 0x940C + ((word_address >> 16) & 1)) << i;
    EXPECT_EQ(w[2 * i + 1], word_address & 0xFFFF) << i;
  }
}

// Near misses: names that differ from a defined one in a single byte, or that
// are its start, or run past its end, placed on purpose where the defined name
// lies on their probe chain. The lookup then meets the defined name's slot, and
// only the comparison of the first bytes kept there, of the length and of the
// rest of the name in the pool can turn the near miss away.
//
// The names are placed by the index's own hash, FNV-1a over the bytes of the
// name, modulo the number of slots. The index begins with 1024 slots and
// doubles before it would be more than half full; the names below are placed
// for 2048 slots, and so lie on the same chains in 1024 slots as well.
//
// Each step of FNV-1a permutes the low bits of the hash, so names of one
// length that differ in one byte never share a slot: they can only meet on a
// chain that another name leads from the one slot into the other.
constexpr uint32_t fnv1a(std::string_view s) {
  uint32_t h = 2166136261u;
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}
static_assert(fnv1a("") == 0x811c9dc5u && fnv1a("a") == 0xe40c292cu, "32-bit FNV-1a");

constexpr size_t kSlots = 2048;
size_t home(std::string_view s) { return fnv1a(s) & (kSlots - 1); }
// How many slots a probe goes forward from slot `from` to reach slot `to`.
size_t ahead(size_t from, size_t to) { return (to - from) & (kSlots - 1); }

// What a program may use in a name: a letter first, then letters, digits and "_".
const std::string kLetters = "abcdefghijklmnopqrstuvwxyz";
const std::string kNameChars = kLetters + "0123456789_";
const std::string& chars_at(size_t pos) { return pos == 0 ? kLetters : kNameChars; }

std::string random_name(std::mt19937& rng, size_t length) {
  std::string s(length, ' ');
  for (size_t i = 0; i < length; ++i) s[i] = chars_at(i)[rng() % chars_at(i).size()];
  return s;
}

// How the near miss is made from the defined name.
struct Variation {
  size_t length;       // of the defined name
  int differs_at;      // the one byte that differs, or -1 when the lengths differ
  size_t miss_length;  // of the near miss
};

// Where the near miss (m) and the defined name (n) belong, and the names (f)
// filed before n, one belonging in every slot from m's on, so that m's chain
// reaches n. The low bits of FNV-1a depend only on the low bits before: a last
// byte changed moves a name at least 7 slots, and a byte added at the end
// moves it by one of few distances; hence the room.
enum class Layout {
  same_slot,  // m and n belong in one slot:                 [n]
  crossing,   // m belongs 1 to 12 slots before n:           [f]..[f][n]
  wrapping,   // m in one of the last 16 slots, n up to 12:  [f]..[f]|[n][f]  or  [f]..[f]|[f]..[n][f]
};
const char* const kLayoutNames[] = {"same slot", "crossing", "wrapping"};

bool fits(Layout layout, size_t name_home, size_t miss_home) {
  const size_t d = ahead(miss_home, name_home);
  switch (layout) {
    case Layout::same_slot: return d == 0;
    case Layout::crossing: return d >= 1 && d <= 12;
    case Layout::wrapping: return miss_home >= kSlots - 16 && d <= ahead(miss_home, 12);
  }
  return false;
}

struct Scenario {
  std::string what;
  std::vector<std::string> defined;  // in the order of definition
  std::string near_miss;
};

class ScenarioMaker {
 public:
  // Names for every scenario, after its own: none of them used by a scenario.
  std::vector<std::string> background;

  ScenarioMaker() : rng_(20071023) {
    while (background.size() < 600) {
      std::string s = random_name(rng_, 5 + rng_() % 10);
      if (used_.insert(s).second) background.push_back(s);
    }
  }

  Scenario make(const Variation& v, Layout layout) {
    // The name and the near miss come from one random base: one of them is
    // the base kept or cut, the other the base with the character at
    // `free_at` changed, tried with every character until the slots fit.
    const bool cut = v.differs_at < 0 && v.miss_length < v.length;
    const size_t free_at =
        v.differs_at >= 0 ? static_cast<size_t>(v.differs_at) : std::max(v.length, v.miss_length) - 1;
    for (int tries = 0; tries < 10000000; ++tries) {
      const std::string base = random_name(rng_, std::max(v.length, v.miss_length));
      const std::string kept = cut ? base.substr(0, v.miss_length) : base.substr(0, v.length);
      if (layout == Layout::wrapping && ahead(kSlots - 16, home(kept)) > 28) continue;
      for (char c : chars_at(free_at)) {
        std::string changed = base;
        changed[free_at] = c;
        if (changed == kept) continue;
        const std::string& name = cut ? changed : kept;
        const std::string& miss = cut ? kept : changed;
        if (!fits(layout, home(name), home(miss)) || used_.count(name) || used_.count(miss)) continue;
        used_.insert(name);
        used_.insert(miss);
        Scenario s;
        // Wrapping: a name that belongs before the end finds the last slots
        // full and goes in slot 0; then one that belongs in the last slot
        // follows it. When the index grows, the two go first to their new
        // slots, and two of the fillers are pushed past the end in their turn.
        const size_t until = layout == Layout::wrapping && home(name) >= home(miss) ? 0 : home(name);
        if (layout != Layout::same_slot)
          for (size_t j = home(miss); j != until; j = (j + 1) & (kSlots - 1)) s.defined.push_back(filler(j));
        s.defined.push_back(name);
        if (layout == Layout::wrapping) s.defined.push_back(filler(kSlots - 1));
        s.near_miss = miss;
        s.what = std::string(kLayoutNames[static_cast<int>(layout)]) + ": " + name + " defined, " + miss + " looked up";
        return s;
      }
    }
    throw std::runtime_error(std::string("no near miss fits ") + kLayoutNames[static_cast<int>(layout)] + " for " +
                             std::to_string(v.length) + " characters, byte " + std::to_string(v.differs_at) + ", " +
                             std::to_string(v.miss_length) + " characters");
  }

 private:
  // A name not used yet that belongs in slot h.
  std::string filler(size_t h) {
    for (;;) {
      std::string s = random_name(rng_, 4 + rng_() % 11);
      if (home(s) == h && used_.insert(s).second) return s;
    }
  }
  std::mt19937 rng_;
  std::set<std::string> used_;
};

struct NearMisses {
  std::vector<Scenario> scenarios;
  std::vector<std::string> background;
};

// Every byte of names up to eight characters (all of them in the slot), of
// names just past eight, and of long ones; the start of a long name, and a
// name that runs past a shorter one. Each in every layout it can take.
const NearMisses& near_misses() {
  static const NearMisses made = [] {
    std::vector<Variation> variations;
    for (size_t length : {4, 8, 9, 12, 17})
      for (size_t at = 0; at < length; ++at) variations.push_back({length, static_cast<int>(at), length});
    const Variation lengths[] = {
        {9,  -1, 8 }, // the eight bytes in the slot of a nine-character name
        {12, -1, 9 }, // long names that share a long start
        {12, -1, 11}, // all but the last byte
        {17, -1, 16}, // the same, past sixteen
        {4,  -1, 5 }, // a short name and one more character
        {8,  -1, 9 }, // eight characters, and one more in the pool
        {9,  -1, 12}, // a long name and more of it
    };
    variations.insert(variations.end(), std::begin(lengths), std::end(lengths));
    ScenarioMaker maker;
    NearMisses n;
    for (const Variation& v : variations)
      for (Layout layout : {Layout::same_slot, Layout::crossing, Layout::wrapping})
        if (layout != Layout::same_slot || v.differs_at < 0) n.scenarios.push_back(maker.make(v, layout));
    n.background = maker.background;
    return n;
  }();
  return made;
}

// The index beside a map of the same names: entry i is the i-th name filed.
class IndexAndMap {
 public:
  IndexAndMap() { index_.clear(&pool_); }
  void add(const std::string& name) {
    const int32_t offset = static_cast<int32_t>(pool_.size());
    pool_ += name;
    pool_ += '\0';
    index_.add(offset, next_, 3);
    map_[name].push_back(next_++);
  }
  ::testing::AssertionResult agrees(const std::string& name) const {
    const NameIndex::Found f = index_.find(name);
    const auto it = map_.find(name);
    const int global = f.front[NameIndex::kGlobal];
    if (it == map_.end()) {
      if (!f.entries && global == -1 && f.front[NameIndex::kLocal] == -1 && f.front[NameIndex::kBlock] == -1)
        return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << name << " is not filed, yet the index finds entry " << global;
    }
    // A name's one entry stands by itself; a second makes the lists.
    const std::vector<int> globals = f.entries ? f.entries->global : std::vector<int>{global};
    if (globals == it->second && global == it->second.front() && f.front[NameIndex::kLocal] == -1 &&
        f.front[NameIndex::kBlock] == -1 && (!f.entries || (f.entries->local.empty() && f.entries->block.empty())))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << " is entry " << it->second.front() << ", the index finds "
                                         << global;
  }

 private:
  std::string pool_;
  NameIndex index_;
  std::map<std::string, std::vector<int>> map_;
  int next_ = 0;
};

TEST(SymbolIndex, NearMissesOnTheChainOfANameAreNotFound) {
  const NearMisses& n = near_misses();
  for (const Scenario& s : n.scenarios) {
    SCOPED_TRACE(s.what);
    IndexAndMap t;
    auto all_agree = [&](const char* when) {
      for (const std::string& name : s.defined) EXPECT_TRUE(t.agrees(name)) << when;
      EXPECT_TRUE(t.agrees(s.near_miss)) << when;
    };
    for (const std::string& name : s.defined) t.add(name);
    all_agree("in 1024 slots");
    // The 513th name makes the index grow, and the names already filed move to
    // their new slots in the order of their old ones.
    size_t b = 0;
    for (; s.defined.size() + b < 513; ++b) t.add(n.background[b]);
    all_agree("just grown to 2048 slots");
    for (; b < n.background.size(); ++b) t.add(n.background[b]);
    all_agree("in 2048 slots");
    for (const std::string& name : n.background) ASSERT_TRUE(t.agrees(name));
  }
}

TEST(SymbolIndex, ProgramsStopAtANearMissAndFindTheNamesItMisses) {
  // Of 1024 slots "te" belongs in 690, "buffer_s_lo" in 691, and
  // "buffer_r_lo", a byte apart from it, in 690 like "te".
  static_assert(
      (fnv1a("te") & 1023) == 690 && (fnv1a("buffer_s_lo") & 1023) == 691 && (fnv1a("buffer_r_lo") & 1023) == 690,
      "the example's slots");
  Result ex = assemble_source("buffer_s_lo = 1\nte = 0\n dc.b buffer_r_lo\n");
  EXPECT_EQ(ex.status, 1);
  EXPECT_EQ(ex.diag.site, 94);
  EXPECT_EQ(ex.line, 3);
  EXPECT_EQ(bytes(ex.image), std::vector<uint8_t>{});
  ex = assemble_source("buffer_s_lo = 1\nte = 0\n dc.b buffer_s_lo,te\n");
  EXPECT_EQ(ex.status, 0) << ex.console;
  EXPECT_EQ(bytes(ex.image), (std::vector<uint8_t>{1, 0}));

  // Each scenario's names get 1, 2, ... as block constants and global ones in
  // turn. A dc.b for each before them gives them back as the first pass left
  // them, and one after them as the second pass sets them; the last dc.b
  // looks up the near miss.
  const NearMisses& n = near_misses();
  for (const Scenario& s : n.scenarios) {
    SCOPED_TRACE(s.what);
    for (int grown = 0; grown < 2; ++grown) {
      std::string src, uses;
      std::vector<uint8_t> values;
      for (size_t i = 0; i < s.defined.size(); ++i) {
        src += s.defined[i] + (i % 2 ? " == " : " = ") + std::to_string(i + 1) + "\n";
        uses += " dc.b " + s.defined[i] + "\n";
        values.push_back(static_cast<uint8_t>(i + 1));
      }
      if (grown)
        for (size_t i = 0; i < n.background.size(); ++i)
          src += n.background[i] + " = " + std::to_string(i % 200) + "\n";
      std::vector<uint8_t> twice = values;
      twice.insert(twice.end(), values.begin(), values.end());
      const int lines = static_cast<int>(3 * s.defined.size() + (grown ? n.background.size() : 0));
      Result r = assemble_source(uses + src + uses + " dc.b " + s.near_miss + "\n");
      EXPECT_EQ(r.status, 1) << "grown=" << grown;
      EXPECT_EQ(r.diag.site, 94) << "grown=" << grown;
      EXPECT_EQ(r.line, lines + 1) << "grown=" << grown;
      EXPECT_EQ(bytes(r.image), twice) << "grown=" << grown;
    }
  }
}

}  // namespace
}  // namespace vornu::test
