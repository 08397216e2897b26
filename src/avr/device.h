// The devices: for every AVR that avr-as knows, its core family, the
// instruction forms it has, and where avr-libc knows them, the sizes of its
// flash and data space. The table itself is generated (device_table.inc).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "avr/encoding.h"

namespace vornu {

// The core families, under the names of avr-as and avr-gcc.
enum class Core : uint8_t {
  Avr1,
  Avr2,
  Avr25,
  Avr3,
  Avr31,
  Avr35,
  Avr4,
  Avr5,
  Avr51,
  Avr6,
  Avrxmega1,
  Avrxmega2,
  Avrxmega3,
  Avrxmega4,
  Avrxmega5,
  Avrxmega6,
  Avrxmega7,
  Avrtiny,
};
const char* core_name(Core core);
// The core's machine number in an ELF file's e_flags (EF_AVR_MACH), as avr-ld writes it.
uint32_t elf_machine(Core core);

// The timing of a core: the column of the encoding table's cycles it
// takes, and whether its program counter has 22 bits (avr6, avrxmega6,
// avrxmega7: calls and returns move three bytes of return address).
struct CycleCore {
  enum class Column : uint8_t { Classic, Xmega, Xt, Reduced } column;
  bool long_pc;
};
CycleCore cycle_core(Core core);
// The classic core with a 16-bit program counter, as the ATmega328P's: the
// timing without --mcu.
constexpr CycleCore kClassicCycles{CycleCore::Column::Classic, false};
// The count of `form` on `core` as the listing shows it: "2", "1/2" (a
// branch not taken / taken), "1/2/3" (a skip), "-" where it depends on the
// operation (SPM), "" where the core has no such form. `text` takes 8 characters.
void cycles_text(Form form, CycleCore core, char text[8]);

// A set of instruction forms.
class FormSet {
 public:
  template <typename... Forms>
  constexpr explicit FormSet(Forms... forms) {
    (add(forms), ...);
  }
  constexpr bool has(Form f) const {
    const auto i = static_cast<unsigned>(f);
    return (bits_[i / 64] >> (i % 64)) & 1;
  }

 private:
  constexpr void add(Form f) {
    const auto i = static_cast<unsigned>(f);
    bits_[i / 64] |= uint64_t{1} << (i % 64);
  }
  static_assert(static_cast<unsigned>(Form::Count) <= 128, "two words of bits");
  uint64_t bits_[2] = {};
};

// What the devices of one instruction set lack: the reduced core also lacks
// r0..r15 and has one-word LDS and STS of its own.
struct InstructionSet {
  bool reduced;
  FormSet lacking;
};

enum class InstructionSetId : uint8_t;

struct Device {
  const char* name;
  Core core;
  InstructionSetId set;
  uint32_t flash_bytes;  // 0 where not known
  uint32_t data_end;     // the last data address; 0 where not known
  uint32_t eeprom_bytes;  // 0: no EEPROM, or not known
  uint32_t ram_start;     // the first and the last address of the internal RAM; both 0: none, or not known
  uint32_t ram_end;
};

// The device of `name` (any case), or nullptr.
const Device* find_device(std::string_view name);
// Every device, in the order of avr-as.
const Device* all_devices(int* count);
const InstructionSet& instruction_set(const Device& device);

// The form that `device` (nullptr: no device, everything allowed) makes of
// `form` with `fields`: the same, or on the reduced core its own LDS and STS.
// Stops where the device lacks the form or one of its registers and, where
// `values_known` (the second pass), where an address lies past its flash or
// its data space.
Form form_on_device(const Device* device, Form form, const Fields& fields, bool values_known);

// "atmega328p (avr5)", for the diagnostics.
std::string device_text(const Device& device);

}  // namespace vornu
