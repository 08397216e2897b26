// The disassembly: a flash image written as a program of the language that
// assembles back to the same image.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "avr/device.h"
#include "disasm/flash.h"

namespace vornu {

// Where the text goes, a piece at a time.
using TextSink = std::function<void(const char* text, size_t length)>;

// The most labels a disassembly defines: the names of a program that the
// symbol table of the command line holds. Targets past them keep their addresses.
constexpr size_t kMaxLabels = 65536;

// Writes the program of `flash` into `sink`: a statement for every word that
// one makes exactly, dc.w for every other word, dc.b for a byte alone, a fill
// with $ff for a gap, labels on the targets of branches, jumps and calls
// (at most `max_labels`), and on each line a comment with the address and the
// instruction as avr-objdump writes it. `device` is the --mcu (nullptr:
// none), `from` the file's name for the first line.
void disassemble(const Flash& flash, const Device* device, const std::string& from, const TextSink& sink,
                 size_t max_labels = kMaxLabels);

}  // namespace vornu
