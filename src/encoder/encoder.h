// The operand decoder and the instruction families.
#pragma once

#include <string>
#include <string_view>

#include "driver/assembler.h"
#include "driver/dispatch.h"

namespace vornu {

int cmps(const char* a, const char* b);
int finds(OperandText& text, std::string_view pattern, int numbers[2]);
void dec_operand(Assembler& a, OperandText& text, op_desc& desc);
// get_operand and dec_operand of the next operand.
op_desc next_operand(Assembler& a);

// Each family: its table of words and the routine that matches them.
const MnemonicFamily alu_family();
const MnemonicFamily single_family();
const MnemonicFamily multiply_family();
const MnemonicFamily move_byte_family();
const MnemonicFamily move_word_family();
const MnemonicFamily branch_family();
const MnemonicFamily control_family();

}  // namespace vornu
