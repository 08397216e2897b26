// The disassembly: a flash image written as a program of the language that
// assembles back to the same image.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "avr/device.h"
#include "disasm/device_names.h"
#include "disasm/flash.h"

namespace vornu {

// Where the text goes, a piece at a time.
using TextSink = std::function<void(const char* text, size_t length)>;

// The most labels a disassembly defines: the names of a program that the
// symbol table of the command line holds. Targets past them keep their addresses.
constexpr size_t kMaxLabels = 65536;

// Writes the program of `flash` into `sink`. The control flow is followed
// from the start, the vectors and the file's entries and functions; every
// word it reaches is the statement that makes it exactly. A word that no
// path reaches is a string (dc.b "...") in a run of at least four printable
// characters, dc.w where no statement makes it, and otherwise the
// statement, with a comment saying that no path reaches it; the data of an
// ELF file is dc.b. A byte alone is dc.b, a gap a fill with $ff. Labels
// stand on the targets of branches, jumps and calls and on the file's
// symbols (at most `max_labels`): the symbol's name where the language can
// spell it and nothing else takes it, Lxxxx otherwise. Each line has a
// comment with the address and the instruction as avr-objdump writes it.
// `device` is the --mcu (nullptr: none), `names` its definition file's names
// (nullptr: none; then no include), `from` the file's name for the first line.
void disassemble(const Flash& flash, const Device* device, const std::string& from, const TextSink& sink,
                 size_t max_labels = kMaxLabels, const DeviceNames* names = nullptr);

}  // namespace vornu
