// Where the bytes go: org, which puts the next bytes at an address of their
// own; the sections (the code, the EEPROM's data, the variables of the data
// space), each with its own counters; and the places of the code of a placed
// image, for the note of an overlap.
#include "driver/driver.h"
#include "symbols/expression.h"

namespace vornu {

namespace {


constexpr const char* kSectionNames[] = {"code", "eeprom", "data"};
// Upper case, which no hexadecimal digit of the listing is.
constexpr char kSectionMarks[] = {'C', 'E', 'D'};

ImageWriter* writer_of(Assembler& a, Section s) {
  switch (s) {
    case Section::Code: return &a.outputs.image;
    case Section::Eeprom: return &a.outputs.eeprom;
    case Section::Data: break;
  }
  return nullptr;
}

// The current section's counters are kept, the other's taken up where it stopped.
void enter_section(Assembler& a, Section s) {
  SectionState& x = a.sections;
  const int32_t location = a.symbols.location();
  x.saved[static_cast<size_t>(x.current)] = {location, a.symbols.image_counter()};
  x.current = s;
  const SectionState::Counters& c = x.saved[static_cast<size_t>(s)];
  a.symbols.set_counters(c.location, c.image_counter);
  a.outputs.emit.write_to(writer_of(a, s), s == Section::Code);
  a.outputs.emit.mark_lines(kSectionMarks[static_cast<size_t>(s)]);
  if (s == Section::Eeprom) x.eeprom = true;
  if (s == Section::Data) x.data = true;
  a.outputs.emit.counter_set(location);
}

// "section code", "section eeprom", "section data": a keyword, not an
// expression, so that a constant of the same name keeps its meaning.
void section_directive(Assembler& a) {
  Reader& r = a.reader;
  r.read_operand(r.operand_buffer());
  const std::string name = r.operand_buffer();
  for (size_t i = 0; i < 3; ++i)
    if (name == kSectionNames[i]) {
      a.sections.used = true;
      enter_section(a, static_cast<Section>(i));
      return;
    }
  if (name.empty()) stop(Site::SectionUnknown, "'section' needs code, eeprom or data");
  stop_at_operand(Site::SectionUnknown, 1, "'section' takes code, eeprom or data, not '" + name + "'");
}

// "org ADDR": both counters take ADDR, and so does the place of the next
// byte. ADDR must be known where org stands, in the first pass already,
// since every later address follows from it.
void org_directive(Assembler& a) {
  Reader& r = a.reader;
  r.read_operand(r.operand_buffer());
  const std::string text = r.operand_buffer();
  if (text.empty()) stop(Site::ValueMissing, "'org' needs an address");
  int32_t address = 0;
  std::string missing;
  int missing_at = -1;
  if (evaluate_expression(a.symbols, text.c_str(), &address, &missing, nullptr, &missing_at) == 0)
    stop_at_name(Site::OrgAddressUnknown, "the address of 'org' is not known: " + undefined_symbol(missing), missing,
                 missing_at);
  if (address < 0 || (a.sections.current != Section::Data && static_cast<uint32_t>(address) > IMAGE_LIMIT))
    stop_at_operand(Site::OrgAddressInvalid, 1,
                    "the address " + std::to_string(address) + " of 'org' lies outside 0.." +
                        std::to_string(IMAGE_LIMIT));
  if (ImageWriter* w = writer_of(a, a.sections.current)) w->place_at(static_cast<uint32_t>(address));
  const int32_t location = a.symbols.location();
  a.symbols.set_counters(address, address);
  a.outputs.emit.counter_set(location);
}

}  // namespace

void segment_word(Assembler& a, const Statement& st) {
  const std::string_view w = st.text;
  if (w == kSectionWords[0] || w == kSectionWords[1]) a.sections.met = true;
  if (w == kSectionWords[0]) return org_directive(a);
  if (w == kSectionWords[1]) return section_directive(a);
  stop_unknown_word(w);
}

void begin_sections(Assembler& a) {
  SectionState& x = a.sections;
  x.current = Section::Code;
  x.saved[0] = x.saved[1] = {0, 0};
  const int32_t start = static_cast<int32_t>(x.data_start);
  x.saved[2] = {start, start};
  a.outputs.emit.write_to(&a.outputs.image, true);
  a.outputs.emit.mark_lines(x.used ? kSectionMarks[0] : 0);
  a.outputs.emit.set_data_top(x.data_start);
  a.outputs.eeprom.restart();
  a.outputs.eeprom.place_at(0);
}

void limit_sections(Assembler& a, const Device& device) {
  // Where avr-libc does not know the device, neither is known.
  if (device.flash_bytes == 0) return;
  a.outputs.eeprom.limit_to_eeprom(device.eeprom_bytes, device_text(device));
  const bool has_ram = device.ram_end != 0;
  if (has_ram) a.sections.data_start = device.ram_start;
  a.outputs.emit.limit_data(has_ram, device.ram_end, device_text(device));
}

void before_word_in_sections(Assembler& a, const Statement& st) {
  if (a.second_pass() && (a.outputs.image.placed() || a.sections.eeprom)) note_code_place(a, st);
  if (a.sections.current != Section::Code) check_section_word(a, st.text);
}

void check_section_word(Assembler& a, std::string_view word) {
  const Mnemonic* m = find_mnemonic(word);
  const MnemonicFamily directives = directive_family();
  if (!m || (m >= directives.rows && m < directives.rows + directives.count)) return;
  stop(Site::InstructionOutOfCode, "'" + std::string(word) + "' is an instruction, which belongs in section code, not in section " +
                                       kSectionNames[static_cast<size_t>(a.sections.current)]);
}

char section_mark(Section s) { return kSectionMarks[static_cast<size_t>(s)]; }

void note_label_section(Assembler& a, const std::string& name) {
  const int entry = a.symbols.find(name);
  if (entry < 0) return;
  std::vector<uint8_t>& of = a.sections.of_label;
  if (static_cast<size_t>(entry) >= of.size()) of.resize(static_cast<size_t>(entry) + 1);
  of[static_cast<size_t>(entry)] = static_cast<uint8_t>(static_cast<int>(a.sections.current) + 1);
  if (!a.options.elf) return;
  end_variable(a);
  if (a.sections.current != Section::Data) return;
  a.sections.sizing = entry;
  a.outputs.emit.watch_reservation();
}

void end_variable(Assembler& a) {
  SectionState& x = a.sections;
  if (x.sizing < 0) return;
  if (static_cast<size_t>(x.sizing) >= x.size_of.size()) x.size_of.resize(static_cast<size_t>(x.sizing) + 1);
  x.size_of[static_cast<size_t>(x.sizing)] = a.outputs.emit.watched_reservation();
  x.sizing = -1;
}

int overlapped_place(const Assembler& a) {
  return a.outputs.image.overlapped_place() >= 0 ? a.outputs.image.overlapped_place() : a.outputs.eeprom.overlapped_place();
}

void note_code_place(Assembler& a, const Statement& st) {
  a.sections.code_places.push_back({a.reader.depth() == 0 ? 0 : a.reader.current_frame().number, a.reader.line_number(),
                           st.column});
  a.outputs.image.made_at(static_cast<int>(a.sections.code_places.size()) - 1);
  a.outputs.eeprom.made_at(static_cast<int>(a.sections.code_places.size()) - 1);
}

}  // namespace vornu
