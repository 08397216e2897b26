/*
 * Looks up AVR devices by name, decides which instruction form a device makes of a requested one,
 * and writes cycle counts for a core. A caller gets a Device from find_device and passes it to
 * form_on_device, which reaches the device's instruction set through its set id and throws a
 * diagnostic at the first rule broken. Timing takes a separate path: cycle_core reduces a core to
 * a column and a program counter width, and cycles_text combines these with the encoding table.
 * Several tables are indexed directly by enumerators, so their order must follow the enums.
 */
#include "avr/device.h"

#include <cctype>
#include <cstdio>

#include "base/diagnostic.h"

namespace vornu {

#include "avr/device_table.inc"

namespace {

constexpr int kDeviceCount = static_cast<int>(sizeof kDevices / sizeof kDevices[0]);

// The fields of a form that name a register, by its format.
struct RegisterFields {
  bool d, r;
};
// A form with a single register keeps it in d, even a store such as ST X,Rr. A new format with a
// register needs a case here, or the reduced core's register check passes over it.
constexpr RegisterFields registers_of(Format f) {
  switch (f) {
    case Format::RegisterPair:
    case Format::UpperRegisters:
    case Format::MiddleRegisters:
    case Format::WordPairs: return {true, true};
    case Format::Register:
    case Format::UpperImmediate:
    case Format::WordImmediate:
    case Format::RegisterBit:
    case Format::RegisterPort:
    case Format::RegisterDisplace:
    case Format::RegisterAddress:
    case Format::ReducedAddress: return {true, false};
    default: return {false, false};
  }
}

// The mnemonic of a form without its operands: "mul" of "mul Rd,Rr".
std::string mnemonic_of(Form form) {
  // Without a space, as in "lpm", find gives npos and substr keeps the whole text.
  const std::string m = encoding(form).mnemonic;
  return m.substr(0, m.find(' '));
}

[[noreturn]] void lacks(const Device& device, Form form) {
  stop(Site::InstructionNotOnDevice,
       "the " + device_text(device) + " has no '" + mnemonic_of(form) + "' (" + encoding(form).mnemonic + ")");
}

}  // namespace

const char* core_name(Core core) {
  static const char* const names[] = {"avr1",      "avr2",      "avr25",     "avr3",      "avr31",     "avr35",
                                      "avr4",      "avr5",      "avr51",     "avr6",      "avrxmega1", "avrxmega2",
                                      "avrxmega3", "avrxmega4", "avrxmega5", "avrxmega6", "avrxmega7", "avrtiny"};
  return names[static_cast<size_t>(core)];
}

uint32_t elf_machine(Core core) {
  // In the order of Core, not of the numbers: Avrtiny is the last enumerator but has machine
  // number 100.
  static const uint8_t numbers[] = {1, 2, 25, 3, 31, 35, 4, 5, 51, 6, 101, 102, 103, 104, 105, 106, 107, 100};
  return numbers[static_cast<size_t>(core)];
}

CycleCore cycle_core(Core core) {
  using C = CycleCore::Column;
  switch (core) {
    case Core::Avr6: return {C::Classic, true};
    case Core::Avrxmega3: return {C::Xt, false};
    case Core::Avrxmega1:
    case Core::Avrxmega2:
    case Core::Avrxmega4:
    case Core::Avrxmega5: return {C::Xmega, false};
    case Core::Avrxmega6:
    case Core::Avrxmega7: return {C::Xmega, true};
    case Core::Avrtiny: return {C::Reduced, false};
    // The classic cores avr1 to avr51, all without the 22-bit program counter.
    default: return kClassicCycles;
  }
}

namespace {

// "n", "n/n+1" or "n/n+1/n+2": `alternatives` counts from n on (each a digit).
void counts(int n, int alternatives, char text[8]) {
  char* p = text;
  for (int i = 0; i < alternatives; ++i) {
    if (i) *p++ = '/';
    *p++ = static_cast<char>('0' + n + i);
  }
  *p = 0;
}

}  // namespace

// A cycle count of 0 in the table means the core lacks the form, so each case then asks for no
// alternatives and the text stays empty. RCALL has 3 on the classic core and shows "4" on avr6;
// SBIC on xmega has 2 and shows "2/3/4".
void cycles_text(Form form, CycleCore core, char text[8]) {
  const Cycles& c = encoding(form).cycles;
  // Must stay in the order of CycleCore::Column, which indexes it.
  const uint8_t columns[] = {c.classic, c.xmega, c.xt, c.reduced};
  const int n = columns[static_cast<size_t>(core.column)];
  const bool reduced = core.column == CycleCore::Column::Reduced;
  text[0] = 0;
  switch (c.timing) {
    case Timing::Varies: text[0] = '-', text[1] = 0; return;
    case Timing::Branch: return counts(n, n ? 2 : 0, text);
    case Timing::Skip: return counts(n, n ? (reduced ? 2 : 3) : 0, text);
    case Timing::Load: return counts(n, n ? (reduced ? 2 : 1) : 0, text);
    case Timing::Call: return counts(n + (n && core.long_pc ? 1 : 0), n ? 1 : 0, text);
    case Timing::Fixed: return counts(n, n ? 1 : 0, text);
  }
}

// Only the given name is lowered, so the names in the table have to be lower case to match.
const Device* find_device(std::string_view name) {
  for (const Device& d : kDevices) {
    size_t i = 0;
    for (; i < name.size() && d.name[i]; ++i)
      if (std::tolower(static_cast<unsigned char>(name[i])) != d.name[i]) break;
    // Both names must end together: "atmega32" runs out at the '8' of "atmega328p" and does not
    // match it.
    if (i == name.size() && d.name[i] == 0) return &d;
  }
  return nullptr;
}

const Device* all_devices(int* count) {
  *count = kDeviceCount;
  return kDevices;
}

const InstructionSet& instruction_set(const Device& device) {
  return kInstructionSets[static_cast<size_t>(device.set)];
}

std::string device_text(const Device& device) {
  std::string text = device.name;
  // A device named after its core shows the name once, "avr5" and not "avr5 (avr5)".
  if (text != core_name(device.core)) text += std::string(" (") + core_name(device.core) + ")";
  return text;
}

Form form_on_device(const Device* device, Form form, const Fields& fields, bool values_known) {
  if (!device) return form;
  const InstructionSet& set = instruction_set(*device);
  // Asked about the form as written, before LDS and STS are exchanged below. A reduced set that
  // listed them as lacking would never reach its one-word forms.
  if (set.lacking.has(form)) lacks(*device, form);
  char text[160];
  if (set.reduced) {
    const RegisterFields regs = registers_of(encoding(form).format);
    // 99 stands in for a field that names no register, so that it passes the test for r0..r15.
    for (const int32_t r : {regs.d ? fields.d : 99, regs.r ? fields.r : 99})
      if (r < 16) {
        std::snprintf(text, sizeof text, "the %s has no register r%d (only r16..r31)", device_text(*device).c_str(),
                      static_cast<int>(r));
        // Built by hand rather than through stop, so that the diagnostic also carries the register
        // as its token.
        Diagnostic d = diagnostic_of(Site::RegisterNotOnDevice);
        d.detail = text;
        d.token = "r" + std::to_string(r);
        throw d;
      }
    if (form == Form::Lds || form == Form::Sts) {
      form = form == Form::Lds ? Form::LdsReduced : Form::StsReduced;
      // The one-word forms have seven address bits, enough for $40..$bf only.
      if (values_known && (fields.k < 0x40 || fields.k > 0xBF)) {
        std::snprintf(text, sizeof text, "address $%x is outside $40..$bf, the reach of '%s' on the %s",
                      static_cast<unsigned>(fields.k), mnemonic_of(form).c_str(), device_text(*device).c_str());
        stop(Site::DataAddressPastDevice, text);
      }
    }
  }
  // The checks above on forms and registers hold on either pass; those below need final addresses.
  if (!values_known) return form;
  // k counts words and the flash size bytes, hence the doubling. With $8000 bytes of flash, k =
  // $3FFF gives $7FFE and passes, while $4000 gives $8000 and stops. An unknown size of 0 turns
  // the check off.
  if ((form == Form::Jmp || form == Form::Call) && device->flash_bytes &&
      static_cast<uint32_t>(fields.k) * 2 >= device->flash_bytes) {
    std::snprintf(text, sizeof text, "target $%x is past the end of the flash of the %s ($%x)",
                  static_cast<unsigned>(fields.k) * 2, device_text(*device).c_str(), device->flash_bytes - 1);
    stop(Site::JumpPastFlash, text);
  }
  // data_end is itself a valid address, so only a greater one stops. The reduced forms are listed
  // because the exchange above has already happened.
  if ((form == Form::Lds || form == Form::Sts || form == Form::LdsReduced || form == Form::StsReduced) &&
      device->data_end && static_cast<uint32_t>(fields.k) > device->data_end) {
    std::snprintf(text, sizeof text, "address $%x is past the end of the data space of the %s ($%x)",
                  static_cast<unsigned>(fields.k), device_text(*device).c_str(), device->data_end);
    stop(Site::DataAddressPastDevice, text);
  }
  return form;
}

}  // namespace vornu
