// The sections of a program: the code, the EEPROM's data and the data
// space's variables, each with its own counters, and what the outputs need
// to know of them.
#pragma once

#include <cstdint>
#include <vector>

namespace vornu {

enum class Section : uint8_t { Code, Eeprom, Data };

struct SectionState {
  Section current = Section::Code;
  bool met = false;                   // an org or a section statement, from where it stands on
  bool used = false;                  // by a section statement: the listing marks each line's section
  bool eeprom = false, data = false;  // entered by the program
  struct Counters {
    int32_t location = 0, image_counter = 0;
  } saved[3];
  uint32_t data_start = 0x100;  // where the data space's counter starts
  // With sections, the section of each label by its entry, plus 1 (0: no label).
  std::vector<uint8_t> of_label;
  // With --elf, each variable's size by its entry (0: not known), and the
  // variable whose blk is awaited (-1: none).
  std::vector<uint32_t> size_of;
  int sizing = -1;
  // A placed image (org) or EEPROM data: where each statement of the second
  // pass stands (the file by its number, the line and the column of its
  // word), for the note of an overlap.
  struct CodePlace {
    int file, line, column;
  };
  std::vector<CodePlace> code_places;
};

}  // namespace vornu
