// The data and storage directives and the listing switches, for the
// dispatch table.
#pragma once

#include "driver/assembler.h"
#include "driver/dispatch.h"
#include "output/emitter.h"
#include "output/image.h"
#include "output/listing.h"

namespace vornu {

void list_on(Assembler& a, const Mnemonic& m);
void list_off(Assembler& a, const Mnemonic& m);

// Data and storage directives.
void dc_bytes(Assembler& a, const Mnemonic& m);
void dc_word(Assembler& a, const Mnemonic& m);
void dc_long(Assembler& a, const Mnemonic& m);
void blk(Assembler& a, const Mnemonic& m);
void even(Assembler& a, const Mnemonic& m);
void odd(Assembler& a, const Mnemonic& m);

}  // namespace vornu
