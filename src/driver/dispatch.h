// The mnemonic table: one row per word of the language, grouped in families.
#pragma once

#include <cstdint>
#include <string_view>

#include "driver/assembler.h"
#include "base/diagnostic.h"

namespace vornu {

struct Mnemonic;
using Handler = void (*)(Assembler&, const Mnemonic&);

// One word and how to assemble it. A family's matching routine reads the
// fields it needs: the base word of the first and the second form, the site of
// a form error and, for families with two checks, the second site; `arg` is a
// family's own small parameter (an item size, a bit of the operation).
struct Mnemonic {
  const char* word;
  Handler handler;
  uint16_t base;
  uint16_t base2;
  Site site;
  Site site2;
  int arg;
};

// The row of `word`, or nullptr; only words beginning with a letter have rows.
const Mnemonic* find_mnemonic(std::string_view word);

// Every row of the language, for the tests that walk the whole table.
struct MnemonicFamily {
  const Mnemonic* rows;
  int count;
};
const MnemonicFamily* mnemonic_families(int* count);

}  // namespace vornu
