// The operand decoder and the instruction families.
#pragma once

#include <string>
#include <string_view>

#include "driver/assembler.h"
#include "driver/dispatch.h"

namespace vornu {

int same_text(const char* a, const char* b);
int match_suffix(OperandText& text, std::string_view pattern, int numbers[2]);
void decode_operand(Assembler& a, OperandText& text, Operand& desc);
// read_operand and decode_operand of the next operand.
Operand next_operand(Assembler& a);

// Each family: its table of words and the routine that matches them.
const MnemonicFamily alu_family();
const MnemonicFamily single_family();
const MnemonicFamily multiply_family();
const MnemonicFamily move_byte_family();
const MnemonicFamily move_word_family();
const MnemonicFamily branch_family();
const MnemonicFamily control_family();

}  // namespace vornu
