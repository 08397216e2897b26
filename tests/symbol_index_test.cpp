// The indexed lookup must find exactly the entry that the scans in table
// order find, for every scope and in both passes.
#include <gtest/gtest.h>

#include <random>

#include "support.h"
#include "unit_source.h"
#include "symbols/expression.h"
#include "symbols/symbol_table.h"

namespace vornu::test {
namespace {

// Names past eight characters that share their first eight, and their length,
// tell apart only in what follows.
const char* const kNames[] = {"_a",        "_b",         "_c",         "a",        "b",         "c",
                              "loop",      ".x",         ".y",         "@v",       "@w",        "@",
                              "@@",        "none",       "_none",      "counter_", "counter_a", "counter_b",
                              "counter_ab", "_counter_x", "_counter_y", "@counter_1", "@counter_2"};

int random_kind(std::mt19937& rng, const char* name) {
  int k = name[0] == '_' ? 1 : (name[0] == '@' ? 4 : 2 + static_cast<int>(rng() % 2));
  // Undefined values as an assignment from an undefined expression leaves them.
  if (k != 4 && rng() % 5 == 0) k = -k;
  return k;
}

void compare_everywhere(Assembler& a, std::mt19937& rng, int* checks) {
  const int saved_block = a.symbols.block_scope(), saved_lokal = a.symbols.local_scope();
  for (int round = 0; round < 8; ++round) {
    // Any scope the table can be in, the current one first.
    if (round > 0) {
      a.symbols.set_scopes(2 + static_cast<int>(rng() % static_cast<unsigned>(a.symbols.last() + 1)), a.symbols.local_scope());
      a.symbols.set_scopes(a.symbols.block_scope(), 2 + static_cast<int>(rng() % static_cast<unsigned>(a.symbols.last())));
    }
    for (const char* name : kNames) {
      ASSERT_EQ(a.symbols.find(name), a.symbols.find_linear(name))
          << name << " second_pass=" << a.second_pass << " block_scope=" << a.symbols.block_scope() << " local_scope=" << a.symbols.local_scope()
          << " lab_last=" << a.symbols.last();
      ++*checks;
    }
  }
  a.symbols.set_scopes(saved_block, a.symbols.local_scope());
  a.symbols.set_scopes(a.symbols.block_scope(), saved_lokal);
}

TEST(SymbolIndex, FindsWhatTheScansFindOnRandomTables) {
  int checks = 0;
  int found = 0;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    MemoryFiles fs;
    Assembler a(fs);
    a.symbols.define("@", 0, SymbolKind::Variable);
    a.symbols.define("@@", 0, SymbolKind::Variable);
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
  MemoryFiles fs;
  Assembler a(fs);
  a.symbols.define("@", 0, SymbolKind::Variable);
  a.symbols.define("@@", 0, SymbolKind::Variable);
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

}  // namespace
}  // namespace vornu::test
