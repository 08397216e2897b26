// Reading the source: characters, statements, operands.
#pragma once

#include <string>

#include "driver/assembler.h"

namespace vornu {

// The character reader.
int get_char(Assembler& a);
int read_char(Assembler& a);
void skip_line(Assembler& a);

// The statement scanner.
int get_opcode(Assembler& a, std::string& word);
void get_operand(Assembler& a, std::string& text);
void del_blank(Assembler& a, std::string& text);
void read_eol(Assembler& a);

inline int buchst(int c) { return (c >= 'a' && c <= 'z') || c == '.' || c == '_' || c == '@'; }
inline int buchzahl(int c) { return buchst(c) || (c >= '0' && c <= '9'); }

}  // namespace vornu
