#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <stdexcept>

#include "base/large_memory.h"
#include "driver/driver.h"
#include "version.h"

namespace vornu {

// The banner is the dialogue's own text, kept as it stands whatever the
// program's version (vornu --version) is.
void print_banner(Console& console) {
  // Five rows of block letters, 3 blanks, five cells of 5 columns 2 apart, 3 blanks.
  static const char* const glyphs[5][5] = {
      {"V   V", "V   V", "V   V", " V V ", "  V  "},
      {" OOO ", "O   O", "O   O", "O   O", " OOO "},
      {"RRRR ", "R   R", "RRRR ", "R  R ", "R   R"},
      {"N   N", "NN  N", "N N N", "N  NN", "N   N"},
      {"U   U", "U   U", "U   U", "U   U", " UUU "},
  };
  const char* border = "\n  *****************************************";
  const char* empty = "\n  *                                       *";
  console.print(border);
  console.print(empty);
  for (int row = 0; row < 5; ++row) {
    std::string line = "\n  *   ";
    for (int letter = 0; letter < 5; ++letter) {
      if (letter) line += "  ";
      line += glyphs[letter][row];
    }
    line += "   *";
    console.print(line.c_str());
  }
  for (int i = 0; i < 3; ++i) console.print(empty);
  console.print("\n  *             Version 0.08              *");
  console.print("\n  *               23.10.07                *");
  for (int i = 0; i < 2; ++i) console.print(empty);
  console.print(border);
  console.print("\n\n");
  console.print("\n\n  Filename (ohne .mac): ");
}

std::string read_file_name(const std::function<int()>& next) {
  // The ninth and every later character of a long name only overwrite the
  // place after the eighth, which the extension then covers. The end of the
  // input ends the name as a line end would.
  std::string name;
  for (;;) {
    int c = next();
    if (c == -1 || c == '\n' || c == '\r' || c == '.') break;
    if (name.size() < 8) name.push_back(static_cast<char>(c));
  }
  return name;
}

namespace {

void end_of_pass(Assembler& a) {
  if (a.assembly.conditions.open()) report_open_if(a);
}

}  // namespace

void report_open_if(Assembler& a) {
  // The run that goes on after errors reports the open "if" once, at its line.
  if (a.options.dialogue) stop(Site::EndifMissing);
  if (!a.second_pass()) {
    const int line = a.assembly.conditions.innermost_open_line();
    note_error(a, diagnostic_of(Site::EndifMissing), line, true, locate_word(a, line));
  }
}

bool read_whole_file(FileSystem& fs, const std::string& name, InFile& f, Site cannot_open, size_t limit) {
  const ReadResult r = fs.read_source(name, f, limit);
  const std::string reason = f.last_error() ? std::string(": ") + std::strerror(f.last_error()) : "";
  switch (r) {
    case ReadResult::read: return true;
    case ReadResult::too_large: return false;
    case ReadResult::cannot_open: stop(cannot_open, "cannot open '" + name + "'" + reason);
    case ReadResult::read_error: stop(Site::SourceNotRead, "cannot read '" + name + "'" + reason);
    case ReadResult::changed: break;
  }
  stop(Site::SourceChanged, "'" + name + "' changed while it was read");
}

namespace {

void read_source(Assembler& a) {
  if (!read_whole_file(a.fs, source_name(a), a.source.text, Site::SourceNotOpened, InFile::kSizeLimit))
    stop(Site::SourceTooLarge, "'" + source_name(a) + "' is larger than 64 MiB");
}

// The inputs of a run: the source as it was read and the file its name
// stands for now (looked at once, when an output's name is first asked
// about), and each included file as its name stood for it when it was read.
class Inputs {
 public:
  Inputs(FileSystem& fs, const SourceFile& main, const IncludeFiles& includes)
      : fs_(fs), main_(main), includes_(includes) {}
  // Whether the file `there` is one of them, by its device and inode.
  bool include(const FileIdentity& there) {
    FileIdentity source;
    if (main_.text.identity(&source) && there.same_file(source)) return true;
    if (!looked_at_main_) {
      has_main_now_ = fs_.identify(main_.name(), &main_now_);
      looked_at_main_ = true;
    }
    if (has_main_now_ && there.same_file(main_now_)) return true;
    for (const IncludeFiles::File& f : includes_.files())
      if (there.same_file(f.identity)) return true;
    return false;
  }

 private:
  FileSystem& fs_;
  const SourceFile& main_;
  const IncludeFiles& includes_;
  FileIdentity main_now_;
  bool looked_at_main_ = false, has_main_now_ = false;
};

// The source read at the start must still be the one under its name, as it
// was: otherwise the outputs would stand for a text the user no longer has.
// Nor may an earlier HEX file stay, which make could take for one of the new
// text, nor the files made with it. A source gone before the second pass stops as one that cannot be
// opened.
void check_source(Assembler& a, bool gone_is_unopened) {
  const InFile::State state = a.fs.source_state(source_name(a), a.source.text);
  const std::string* include = state == InFile::State::same ? changed_include(a.fs, a.includes) : nullptr;
  if (state == InFile::State::same && !include) return;
  if (!a.options.check) a.outputs.remove_derived();
  if (include) stop(Site::SourceChanged, "'" + *include + "' changed during the run");
  if (state == InFile::State::gone && gone_is_unopened)
    stop(Site::SourceGoneBeforePass2, "'" + source_name(a) + "' is gone before the second pass");
  stop(Site::SourceChanged, "'" + source_name(a) + "' changed during the run");
}

void restart_for_second_pass(Assembler& a) {
  a.reader.start(true);
  begin_includes(a.fs, a.source, a.reader, a.includes, a.second_pass());
  begin_macros(a.macros, a.assembly);
  a.outputs.listing.restart();
  a.outputs.emit.restart();
  a.outputs.image.restart();
  a.symbols.begin_second_pass();
  begin_sections(a);
  a.assembly.conditions.restart();
  if (a.options.cycles) {
    a.outputs.cycle_column.begin(a.options.device ? cycle_core(a.options.device->core) : kClassicCycles);
    a.outputs.emit.add_sink(&a.outputs.cycle_column);
  }
  a.reports.console.print(" Pass 2\n");
}

void begin_second_pass(Assembler& a) {
  check_source(a, true);
  a.source.text.rewind();
  a.outputs.want(Output::Eeprom, a.sections.eeprom);
  // A check, and a run with errors in the first pass, write nothing: the
  // second pass only looks for the errors that it alone can find.
  if (a.options.check || a.recovery.count() > 0) {
    restart_for_second_pass(a);
    return;
  }
  Inputs inputs(a.fs, a.source, a.includes);
  a.outputs.check(a.options.dialogue, [&inputs](const FileIdentity& there) { return inputs.include(there); });
  // What killed runs left beside the outputs.
  a.outputs.remove_stale();
  // From here on the outputs are this run's. The HEX file of an earlier run
  // goes, and the files made with it, so that a run that stops in pass 2
  // leaves none to be taken for its own: only the normal end puts one in place.
  a.outputs.remove_derived_locked(Site::ListingNotCreated);
  if (a.options.elf) {
    a.outputs.debug.begin(source_name(a));
    a.outputs.emit.add_sink(&a.outputs.debug);
    a.outputs.image_copy.clear();
    a.outputs.image.copy_into(&a.outputs.image_copy);
  }
  a.outputs.open_streamed();
  a.outputs.image.begin_hex();
  if (a.sections.eeprom) a.outputs.eeprom.begin_hex();
  restart_for_second_pass(a);
}

// Make's rule for the HEX file: the source and every included file are its
// prerequisites, and each included file has an empty rule of its own, so
// that a file that is gone does not stop make (gcc -MD -MP writes the same).
//
// A name as make reads it back, quoted as gcc quotes it: `$` doubled, `#`
// behind a backslash, and a blank or a tab behind one backslash more than
// stand before it, and those doubled (make reads 2N+1 backslashes before a
// blank as N and the blank). Other backslashes stand as they are.
std::string make_name(const std::string& name) {
  std::string out;
  size_t backslashes = 0;  // just before this character
  for (char c : name) {
    if (c == ' ' || c == '\t') out.append(backslashes + 1, '\\');
    if (c == '#') out += '\\';
    if (c == '$') out += '$';
    out += c;
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  return out;
}

void write_dependencies(OutputSet& outputs, const std::string& source, const IncludeFiles& includes) {
  std::string rule = make_name(outputs.name(Output::Hex)) + ": " + make_name(source);
  // Each name an include found once, in the order found: a file under two
  // names (links) is a prerequisite under both.
  std::vector<std::string> names;
  std::set<std::string> listed;
  for (const IncludeFiles::Use& u : includes.uses())
    if (listed.insert(u.name).second) names.push_back(u.name);
  for (const std::string& n : names) rule += " " + make_name(n);
  rule += "\n";
  for (const std::string& n : names) rule += "\n" + make_name(n) + ":\n";
  outputs.write_whole(Output::Dependencies, rule);
}

// NAME.elf: the image as .text, the labels (functions where an instruction
// begins at them, objects elsewhere), the constants and variables as
// absolute symbols, but for those of the definition files, and the lines.
void write_elf(RunOutputs& outputs, const SymbolTable& t, const RunOptions& options, const std::string& directory,
               const SectionState& sections) {
  ElfContents c;
  c.image = std::move(outputs.image_copy);
  c.flags = elf_machine(options.device ? options.device->core : Core::Avr5);
  c.lines.rows = outputs.debug.take_rows();
  c.lines.files = outputs.debug.files();
  c.lines.directory = directory;
  c.lines.producer = std::string("vornu ") + kVersion;
  if (options.device) {
    c.mmcu.device = options.device->name;
    c.mmcu.clock = options.clock;
  }
  LargeVector<uint32_t> starts;
  starts.reserve(c.lines.rows.size());
  for (const DebugInfo::Row& r : c.lines.rows) starts.push_back(r.address);
  std::sort(starts.begin(), starts.end());
  // The EEPROM's bytes, and the variables' room in the data space, as avr-gcc lays them out.
  if (sections.eeprom) {
    c.eeprom.present = true;
    c.eeprom.bytes = outputs.eeprom.memory();
  }
  if (sections.data && outputs.emit.data_top() > sections.data_start) {
    c.bss.present = true;
    c.bss.start = sections.data_start;
    c.bss.size = outputs.emit.data_top() - sections.data_start;
  }
  const auto section_of = [&sections](int i) {
    const std::vector<uint8_t>& of = sections.of_label;
    const uint8_t s = static_cast<size_t>(i) < of.size() ? of[static_cast<size_t>(i)] : 0;
    return s ? static_cast<Section>(s - 1) : Section::Code;
  };
  for (int i = 2; i <= t.last(); ++i) {
    if (t.kind(i) == SymbolKind::Separator || !t.known(i) || outputs.debug.is_left_out(i)) continue;
    uint32_t value = static_cast<uint32_t>(t.value(i));
    ElfSymbolType type = ElfSymbolType::Absolute;
    if (outputs.debug.is_label(i))
      type = std::binary_search(starts.begin(), starts.end(), value) ? ElfSymbolType::Function : ElfSymbolType::Object;
    ElfSymbol symbol{t.name(i), value, type, t.kind(i) == SymbolKind::Global};
    const Section s = outputs.debug.is_label(i) ? section_of(i) : Section::Code;
    if (s == Section::Eeprom) {
      symbol = {t.name(i), kElfEepromBase + value, ElfSymbolType::Object, symbol.global, ElfSection::Eeprom};
    } else if (s == Section::Data && c.bss.present) {
      const std::vector<uint32_t>& sizes = sections.size_of;
      const uint32_t size = static_cast<size_t>(i) < sizes.size() ? sizes[static_cast<size_t>(i)] : 0;
      symbol = {t.name(i), kElfDataBase + value, ElfSymbolType::Object, symbol.global, ElfSection::Bss, size};
    }
    c.symbols.push_back(std::move(symbol));
  }
  outputs.write_whole(Output::Elf, elf_file(c));
}

}  // namespace

Diagnostic assemble(Assembler& a) {
  if (!a.options.dialogue)
    a.outputs.emit.warn_with([&a](int line) {
      note_warning(a, "code after a blk reservation that writes nothing: the image and the addresses part company",
                   line);
    });
  a.outputs.name_files(a.source.base_name);
  a.outputs.want(Output::Elf, a.options.elf);
  a.outputs.want(Output::Dependencies, a.options.dependencies);
  read_source(a);
  a.reader.start(false);
  begin_includes(a.fs, a.source, a.reader, a.includes, a.second_pass());
  begin_macros(a.macros, a.assembly);
  a.symbols.begin_first_pass();
  if (a.options.device) limit_sections(a, *a.options.device);
  begin_sections(a);
  a.assembly.device = a.options.device;
  if (const Device* device = a.options.device) a.outputs.image.limit_to_flash(device->flash_bytes, device_text(*device));
  a.reports.console.print("\n Pass 1\n");

  statement_loop(a);
  end_of_pass(a);
  a.set_second_pass(true);
  begin_second_pass(a);
  statement_loop(a);
  end_of_pass(a);
  a.set_second_pass(false);
  // No line is read again: the records make room for the ELF file.
  a.reader.forget_records();

  // Errors end the run as a stop at the first of them would: the listing
  // and the image as far as they went, and no HEX file.
  if (a.recovery.count() > 0) {
    a.recovery.reported_the_end();
    return a.recovery.first();
  }
  a.outputs.image.write_placed();
  a.outputs.eeprom.write_placed();
  if (a.outputs.writing()) {
    std::vector<std::pair<std::string, std::string>> named;
    a.macros.list_names(named);
    // With sections, each label's value is followed by its section's letter.
    std::vector<char> marks;
    for (const uint8_t s : a.sections.of_label)
      marks.push_back(s ? section_mark(static_cast<Section>(s - 1)) : 0);
    a.outputs.emit.symbol_list(a.symbols, a.includes.unlisted_symbols(), named, a.sections.used ? &marks : nullptr);
    settle_writes();
    check_source(a, false);
    a.outputs.finish_kept();
    if (!a.outputs.hex_blocked()) {
      if (a.sections.eeprom) {
        a.outputs.eeprom.end_hex();
        a.outputs.finish(Output::Eeprom);
      }
      a.outputs.image.end_hex();
      a.outputs.finish(Output::Hex);
      if (a.options.dependencies) write_dependencies(a.outputs, source_name(a), a.includes);
      if (a.options.elf) {
        end_variable(a);
        write_elf(a.outputs, a.symbols, a.options, a.fs.working_directory(), a.sections);
      }
    }
    a.outputs.place(!a.outputs.hex_blocked());
  }
  a.source.text.close();
  if (a.outputs.hex_blocked())
    stop(Site::ListingNotCreated, "cannot create '" + a.outputs.name(Output::Hex) + "': a directory is in the way");
  return diagnostic_of(Site::NormalEnd);
}

Diagnostic settle_outputs(Assembler& a, const Diagnostic& stopped) {
  if (!a.outputs.writing()) return stopped;
  if (stops_for_the_files(static_cast<Site>(stopped.site))) {
    a.outputs.discard();
    return stopped;
  }
  try {
    check_source(a, false);
    a.outputs.image.write_placed();
    a.outputs.finish_kept();
    a.outputs.place(false);
  } catch (const Diagnostic& failure) {
    a.outputs.discard();
    return failure;
  }
  return stopped;
}

void print_diagnostic(Assembler& a, const Diagnostic& d, int line) {
  Report r;
  r.severity = Severity::End;
  r.diagnostic = d;
  r.place = {current_file(a), line, 0};
  a.reports.report(r);
}

// One memory's use, in the way of avr-size -C: "Program:", the bytes, and
// the share of `whole` (0: not known).
void report_use(Console& console, const char* memory, uint32_t bytes, uint32_t whole) {
  char text[96];
  int n = std::snprintf(text, sizeof text, "%-8s%8u bytes", memory, static_cast<unsigned>(bytes));
  if (whole) std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " (%.1f%% Full)", 100.0 * bytes / whole);
  console.print(text);
  console.print("\n");
}

// The image against the device's flash, and the program's variables and
// EEPROM data against its RAM and EEPROM where it has them.
void report_flash(Assembler& a, const Device& device) {
  a.reports.console.print((std::string("Device: ") + device.name + "\n").c_str());
  report_use(a.reports.console, "Program:", a.outputs.image.size(), device.flash_bytes);
  if (a.sections.data) {
    const uint32_t ram = device.ram_end ? device.ram_end - device.ram_start + 1 : 0;
    report_use(a.reports.console, "Data:", a.outputs.emit.data_top() - a.sections.data_start, ram);
  }
  if (a.sections.eeprom) report_use(a.reports.console, "EEPROM:", a.outputs.eeprom.size(), device.eeprom_bytes);
}

void close_after_stop(SourceFile& source, OutputSet& outputs) {
  source.text.close();
  outputs.abandon_streamed();
}

int finish_run(Assembler& a, Diagnostic* out) {
  Diagnostic d{0, 0};
  try {
    d = assemble(a);
  } catch (const Diagnostic& caught) {
    d = caught;
  } catch (const std::bad_alloc&) {
    // As any stop about the files: this run's outputs go, the earlier ones stay.
    d = diagnostic_of(Site::OutOfMemory);
  } catch (const std::length_error&) {
    d = diagnostic_of(Site::OutOfMemory);
  }
  // A write beside the run that failed came before whatever ended it.
  try {
    settle_writes();
  } catch (const Diagnostic& failed) {
    d = failed;
  }
  d = settle_outputs(a, d);
  if (a.options.dialogue) {
    print_diagnostic(a, d, a.reader.line_number());
  } else {
    // A stop that ended the run is reported here; the errors before it were
    // reported where they were found.
    if (d.site != 0 && !a.recovery.end_reported())
      note_error(a, d, a.reader.line_number(), false, a.recovery.stop_at());
    const bool errors = a.recovery.count() > 0;
    if (errors) d = a.recovery.first();
    print_diagnostic(a, d, errors ? a.recovery.first_line() : a.reader.line_number());
  }
  if (d.site == 0 && a.options.device && !a.options.dialogue)
    report_flash(a, *a.options.device);
  close_after_stop(a.source, a.outputs);
  if (out) *out = d;
  return d.site == 0 ? 0 : 1;
}

int run_dialogue(Assembler& a, const std::function<int()>& next) {
  print_banner(a.reports.console);
  a.source.base_name = read_file_name(next);
  return finish_run(a, nullptr);
}

}  // namespace vornu
