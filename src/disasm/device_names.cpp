#include "disasm/device_names.h"

#include <cctype>
#include <cstdio>

namespace vornu {

namespace {

enum class Part : uint8_t { Before, Registers, Vectors, After };

// The space of the I/O registers in the data space: $20 on the classic
// cores, where the file says so; the xmega and the reduced core map them
// at their own addresses.
constexpr uint32_t kClassicIoOffset = 0x20;
constexpr uint32_t kIoSpace = 0x40;

std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// avr-libc's spelling of a vector: the name in capitals before "_vect".
std::string libc_vector(const std::string& name) {
  std::string out = name.substr(0, name.size() - 5);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out + "_vect";
}

}  // namespace

DeviceNames read_device_names(const std::string& file, std::string_view text) {
  DeviceNames d;
  d.file = file;
  const bool classic = text.find("its data-space address is $20 more") != std::string_view::npos;
  Part part = Part::Before;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.compare(0, 11, "; Registers") == 0) part = Part::Registers;
    if (line.compare(0, 19, "; Interrupt vectors") == 0) part = Part::Vectors;
    if (line.compare(0, 6, "; Bit ") == 0) part = Part::After;
    const size_t equals = line.find('=');
    if (line.empty() || line[0] == ';' || equals == std::string_view::npos) continue;
    const std::string name = trimmed(line.substr(0, equals));
    const size_t semicolon = line.find(';', equals);
    const std::string value = trimmed(line.substr(equals + 1, semicolon == std::string_view::npos
                                                                  ? std::string_view::npos
                                                                  : semicolon - equals - 1));
    const std::string note = semicolon == std::string_view::npos ? "" : trimmed(line.substr(semicolon + 1));
    if (name.empty()) continue;
    d.names.insert(name);
    unsigned long number = 0;
    if (value.size() < 2 || value[0] != '$' || std::sscanf(value.c_str() + 1, "%lx", &number) != 1) continue;
    const auto address = static_cast<uint32_t>(number);
    if (part == Part::Vectors && name.size() > 5 && name.compare(name.size() - 5, 5, "_vect") == 0) {
      d.vectors.emplace(address, libc_vector(name));
    } else if (part == Part::Registers) {
      // A module is the base of its registers, and a 16-bit register the
      // name of both bytes: the byte's own name is taken first.
      const bool module = note.find("module") != std::string::npos;
      const bool wide = note.find("16-bit") != std::string::npos;
      const bool io = note.find("I/O") != std::string::npos;
      if (module) continue;
      const auto keep = [wide](std::map<uint32_t, std::string>& by_address, uint32_t a, const std::string& text) {
        const auto it = by_address.find(a);
        if (it == by_address.end()) by_address.emplace(a, text);
        else if (!wide && it->second.back() == '\x01') it->second = text;
      };
      // A 16-bit name is marked until a byte's name takes its place.
      const std::string mark = wide ? std::string(1, '\x01') : "";
      if (classic && io) {
        keep(d.ports, address, name + mark);
        char offset[16];
        std::snprintf(offset, sizeof offset, "+$%x", static_cast<unsigned>(kClassicIoOffset));
        keep(d.memory, address + kClassicIoOffset, name + offset + mark);
      } else {
        if (!classic && address < kIoSpace) keep(d.ports, address, name + mark);
        keep(d.memory, address, name + mark);
      }
    }
  }
  for (auto* by_address : {&d.ports, &d.memory})
    for (auto& entry : *by_address)
      if (!entry.second.empty() && entry.second.back() == '\x01') entry.second.pop_back();
  return d;
}

}  // namespace vornu
