// Each instruction form as a statement of the language and as avr-objdump
// writes it, and the decoding of a word: the form whose statement assembles
// back to exactly that word.
#pragma once

#include <cstdint>
#include <string>

#include "avr/device.h"
#include "avr/encoding.h"

namespace vornu {

// The form that makes `word` (with `next`, the word after it, for the
// two-word forms; `has_next` where there is one) exactly as a statement of
// the language assembles it for `device` (nullptr: no --mcu), with its
// fields; Form::None where no statement makes that word.
Form decode_word(uint16_t word, uint16_t next, bool has_next, const Device* device, Fields* fields);

// The byte address a branch, jump or call at `address` goes to, or false
// for a form without a target.
bool target_of(Form form, const Fields& fields, uint32_t address, int64_t* target);

// The statement of `form` with `fields`; `target` is the text of the
// target operand of a branch, jump or call, `port` (where not empty) the
// name of an I/O address and `memory` that of a data address.
std::string statement_text(Form form, const Fields& fields, const std::string& target, const std::string& port = "",
                           const std::string& memory = "");

// The instruction as avr-objdump writes it ("ldi r16, 0xFF", "brne .-4"),
// with one blank between the mnemonic and the operands.
std::string objdump_text(Form form, const Fields& fields);

}  // namespace vornu
