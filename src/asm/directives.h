// The handlers of the directives, for the table of words.
#pragma once

#include "asm/assembly.h"

namespace vornu {

// Data and storage.
void dc_bytes(Assembly& a, const Mnemonic& m);
void dc_word(Assembly& a, const Mnemonic& m);
void dc_long(Assembly& a, const Mnemonic& m);
void blk(Assembly& a, const Mnemonic& m);
void even(Assembly& a, const Mnemonic& m);
void odd(Assembly& a, const Mnemonic& m);
// The listing switches.
void list_on(Assembly& a, const Mnemonic& m);
void list_off(Assembly& a, const Mnemonic& m);
// The end of a label block.
void label_block(Assembly& a, const Mnemonic& m);

}  // namespace vornu
