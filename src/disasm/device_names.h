// The names that a device's definition file (DEVICE.inc) gives: its
// registers by address, for the operands of a disassembly, its vectors, and
// every name it defines, which a label of the disassembly must not take.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vornu {

struct DeviceNames {
  std::string file;                         // "atmega328p.inc"; empty: no names
  std::map<uint32_t, std::string> ports;    // I/O address -> the name of a ?port operand
  std::map<uint32_t, std::string> memory;   // data address -> its operand: "ucsr0a", "sreg+$20"
  std::map<uint32_t, std::string> vectors;  // byte address -> avr-libc's name, "INT0_vect"
  std::unordered_set<std::string> names;    // every name it defines, in lower case
};

// The names of `text`, the definition file `file`, as tools/register_include.py
// writes it: "name = $value" lines, and after the "; Registers" heading each
// register's space in the comment ("; I/O", "; data", "; 16-bit, I/O").
DeviceNames read_device_names(const std::string& file, std::string_view text);

}  // namespace vornu
