#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <set>
#include <stdexcept>

#include "driver/driver.h"
#include "version.h"

namespace vornu {

std::string with_ext(const std::string& base, const char* ext) { return base + "." + ext; }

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
  if (a.conditions.open()) report_open_if(a);
}

}  // namespace

void report_open_if(Assembler& a) {
  // The run that goes on after errors reports the open "if" once, at its line.
  if (a.options.dialogue) stop(Site::EndifMissing);
  if (!a.second_pass()) {
    const int line = a.conditions.innermost_open_line();
    note_error(a, diagnostic_of(Site::EndifMissing), line, true, locate_word(a, line));
  }
}

bool read_whole_file(Assembler& a, const std::string& name, InFile& f, Site cannot_open, size_t limit) {
  const ReadResult r = a.fs.read_source(name, f, limit);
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
  if (!read_whole_file(a, source_name(a), a.source, Site::SourceNotOpened, InFile::kSizeLimit))
    stop(Site::SourceTooLarge, "'" + source_name(a) + "' is larger than 64 MiB");
}

// The outputs, in the order in which they are put in place: the listing and
// the image, then the files made from them, the HEX file last, so that a HEX
// file on the disk tells that all of its run's files are in place.
struct OutputKind {
  const char* ext;
  Site not_created, not_written;
  std::string Assembler::*temporary;
};
constexpr OutputKind kOutputs[] = {
    {"lst", Site::ListingNotCreated, Site::ListingNotWritten, &Assembler::listing_temporary     },
    {"com", Site::ImageNotCreated,   Site::ImageNotWritten,   &Assembler::image_temporary       },
    {"elf", Site::ListingNotCreated, Site::HexNotWritten,     &Assembler::elf_temporary         },
    {"d",   Site::ListingNotCreated, Site::HexNotWritten,     &Assembler::dependencies_temporary},
    {"hex", Site::ListingNotCreated, Site::HexNotWritten,     &Assembler::hex_temporary         },
};
constexpr size_t kFirstDerived = 2;

bool writes(const Assembler& a, const OutputKind& o) {
  const std::string ext = o.ext;
  return (ext != "elf" || a.options.elf) && (ext != "d" || a.options.dependencies);
}

// Whether `name` is the source or a file it includes, by its device and
// inode or by its name.
bool names_an_input(Assembler& a, const std::string& name) {
  FileIdentity source;
  if (a.source.identity(&source) && a.fs.names(name, source)) return true;
  if (a.fs.identify(source_name(a), &source) && a.fs.names(name, source)) return true;
  // Each included file is the one its name stood for when it was read.
  for (const Assembler::Includes::File& f : a.includes.files)
    if (a.fs.names(name, f.identity)) return true;
  return false;
}

// Before anything is written: each output's name takes a file (nothing, a
// file or a link there, replaced by a rename) or is written through (a
// device, a FIFO), and none is an input of the run. The dialogue's HEX file
// that cannot be made stops only at the end, after the listing and image.
void check_outputs(Assembler& a) {
  for (const OutputKind& o : kOutputs) {
    if (!writes(a, o)) continue;
    const std::string name = output_name(a, o.ext);
    const FileSystem::Kind k = a.fs.kind_of(name);
    if (!replaced_by_rename(k) && !written_through(k)) {
      if (a.options.dialogue && std::string(o.ext) == "hex") {
        a.hex_blocked = true;
        continue;
      }
      stop(o.not_created, "cannot create '" + name + "': " + in_the_way(k) + " is in the way");
    }
    if (names_an_input(a, name)) stop(o.not_created, "cannot create '" + name + "': it is an input of this run");
  }
}

// The lock of the outputs' folder for the steps that remove or place them.
class FolderLock {
 public:
  FolderLock(Assembler& a, Site site) : fs_(a.fs) {
    const std::string name = output_name(a, "lst");
    if (fs_.lock_folder(name) == FileSystem::Lock::timed_out)
      stop(site, "cannot write '" + name + "': another run has held the lock of its folder for more than " +
                     std::to_string(DiskFiles::kLockWaitMs / 1000) + " s");
  }
  ~FolderLock() { fs_.unlock_folder(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  FileSystem& fs_;
};

// The earlier run's files made from its listing and image: this run's
// replace them only at its normal end.
void remove_derived(Assembler& a) {
  for (size_t i = kFirstDerived; i < std::size(kOutputs); ++i)
    if (writes(a, kOutputs[i])) a.fs.remove(output_name(a, kOutputs[i].ext));
}

// The source read at the start must still be the one under its name, as it
// was: otherwise the outputs would stand for a text the user no longer has.
// Nor may an earlier HEX file stay, which make could take for one of the new
// text, nor the files made with it. A source gone before the second pass stops as one that cannot be
// opened.
void check_source(Assembler& a, bool gone_is_unopened) {
  const InFile::State state = a.fs.source_state(source_name(a), a.source);
  const std::string* include = state == InFile::State::same ? changed_include(a) : nullptr;
  if (state == InFile::State::same && !include) return;
  if (!a.options.check) remove_derived(a);
  if (include) stop(Site::SourceChanged, "'" + *include + "' changed during the run");
  if (state == InFile::State::gone && gone_is_unopened)
    stop(Site::SourceGoneBeforePass2, "'" + source_name(a) + "' is gone before the second pass");
  stop(Site::SourceChanged, "'" + source_name(a) + "' changed during the run");
}

// A temporary file beside the output's final name, or the stop `not_created`
// when none can be put there; a failed write of it stops at `not_written`.
// A device or a FIFO at the name takes the whole content at the end: it is
// gathered in memory until then.
void open_output(Assembler& a, const char* ext, OutFile& f, std::string& temporary, Site not_created,
                 Site not_written) {
  const std::string final_name = output_name(a, ext);
  a.fs.remove_stale_temporaries(final_name);
  Diagnostic failure = diagnostic_of(not_written);
  failure.detail = "cannot write '" + final_name + "'";
  const FileSystem::Kind k = a.fs.kind_of(final_name);
  if (written_through(k)) {
    temporary.clear();
    f.open_memory(&a.through[ext]);
    f.on_failure(failure);
    return;
  }
  if (!replaced_by_rename(k))
    stop(not_created, "cannot create '" + final_name + "': " + in_the_way(k) + " is in the way");
  errno = 0;
  if (!a.fs.create_temporary(final_name, f, temporary)) {
    const int e = errno;
    temporary.clear();
    stop(not_created, "cannot create '" + final_name + "'" + (e ? std::string(": ") + std::strerror(e) : ""));
  }
  f.on_failure(failure);
}

void restart_for_second_pass(Assembler& a) {
  a.reader.start(true);
  begin_includes(a);
  begin_macros(a);
  a.listing.restart();
  a.emit.restart();
  a.image.restart();
  a.symbols.begin_second_pass();
  a.conditions.restart();
  a.console.print(" Pass 2\n");
}

void begin_second_pass(Assembler& a) {
  check_source(a, true);
  a.source.rewind();
  // A check, and a run with errors in the first pass, write nothing: the
  // second pass only looks for the errors that it alone can find.
  if (a.options.check || a.error_state.count > 0) {
    restart_for_second_pass(a);
    return;
  }
  check_outputs(a);
  // What killed runs left of the files that this one does not write (a run
  // with --elf killed, this one without): those it writes are cleaned as
  // they are opened.
  for (const OutputKind& o : kOutputs)
    if (!writes(a, o)) a.fs.remove_stale_temporaries(output_name(a, o.ext));
  // From here on the outputs are this run's. The HEX file of an earlier run
  // goes, and the files made with it, so that a run that stops in pass 2
  // leaves none to be taken for its own: only the normal end puts one in place.
  {
    const FolderLock lock(a, Site::ListingNotCreated);
    remove_derived(a);
  }
  if (a.options.elf) {
    a.debug.begin(source_name(a));
    a.assembly.debug = &a.debug;
    a.assembly.update_checked();
    a.image_copy.clear();
    a.image.copy_into(&a.image_copy);
  }
  a.outputs = Assembler::Outputs::writing;
  open_output(a, "lst", a.listing.file(), a.listing_temporary, Site::ListingNotCreated, Site::ListingNotWritten);
  open_output(a, "com", a.image.image_file(), a.image_temporary, Site::ImageNotCreated, Site::ImageNotWritten);
  if (!a.hex_blocked)
    open_output(a, "hex", a.image.hex_file(), a.hex_temporary, Site::ListingNotCreated, Site::HexNotWritten);
  a.image.begin_hex();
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

void write_dependencies(Assembler& a) {
  open_output(a, "d", a.dependencies, a.dependencies_temporary, Site::ListingNotCreated, Site::HexNotWritten);
  std::string rule = make_name(output_name(a, "hex")) + ": " + make_name(source_name(a));
  // Each name an include found once, in the order found: a file under two
  // names (links) is a prerequisite under both.
  std::vector<std::string> names;
  std::set<std::string> listed;
  for (const Assembler::Includes::Use& u : a.includes.uses)
    if (listed.insert(u.name).second) names.push_back(u.name);
  for (const std::string& n : names) rule += " " + make_name(n);
  rule += "\n";
  for (const std::string& n : names) rule += "\n" + make_name(n) + ":\n";
  a.dependencies.write(rule.data(), rule.size());
  a.dependencies.finish();
}

// NAME.elf: the image as .text, the labels (functions where an instruction
// begins at them, objects elsewhere), the constants and variables as
// absolute symbols, but for those of the definition files, and the lines.
void write_elf(Assembler& a) {
  open_output(a, "elf", a.elf, a.elf_temporary, Site::ListingNotCreated, Site::HexNotWritten);
  ElfContents c;
  c.image = std::move(a.image_copy);
  c.flags = elf_machine(a.options.device ? a.options.device->core : Core::Avr5);
  c.rows = a.debug.take_rows();
  c.files = a.debug.files();
  c.directory = a.fs.working_directory();
  c.producer = std::string("vornu ") + kVersion;
  if (a.options.device) {
    c.device = a.options.device->name;
    c.clock = a.options.clock;
  }
  std::vector<uint32_t> starts;
  for (const DebugInfo::Row& r : c.rows) starts.push_back(r.address);
  std::sort(starts.begin(), starts.end());
  const SymbolTable& t = a.symbols;
  for (int i = 2; i <= t.last(); ++i) {
    if (t.kind(i) == SymbolKind::Separator || !t.known(i) || a.debug.is_left_out(i)) continue;
    const uint32_t value = static_cast<uint32_t>(t.value(i));
    ElfSymbolType type = ElfSymbolType::Absolute;
    if (a.debug.is_label(i))
      type = std::binary_search(starts.begin(), starts.end(), value) ? ElfSymbolType::Function : ElfSymbolType::Object;
    c.symbols.push_back({t.name(i), value, type, t.kind(i) == SymbolKind::Global});
  }
  const std::string bytes = elf_file(c);
  a.elf.write(bytes.data(), bytes.size());
  a.elf.finish();
}

// After a normal end, the devices and FIFOs at output names take their
// whole content, before anything is put in place.
void write_through_outputs(Assembler& a) {
  for (const OutputKind& o : kOutputs) {
    const auto it = a.through.find(o.ext);
    if (it == a.through.end()) continue;
    const std::string name = output_name(a, o.ext);
    if (!a.fs.write_through(name, it->second))
      stop(o.not_written, "cannot write '" + name + "': " + std::strerror(errno));
  }
}

// Puts the finished outputs in place, all of them or none; without the HEX
// file, the listing and the image alone, and no file made from an earlier
// listing stays beside them.
void place_outputs(Assembler& a, bool with_hex) {
  if (with_hex) write_through_outputs(a);
  if (!with_hex) {
    a.image.hex_file().abandon();
    a.dependencies.abandon();
    a.elf.abandon();
    for (const std::string* t : {&a.hex_temporary, &a.dependencies_temporary, &a.elf_temporary})
      a.fs.remove_temporary(*t);
  }
  const FolderLock lock(a, Site::ListingNotWritten);
  if (!with_hex) remove_derived(a);
  std::vector<std::pair<std::string, std::string>> names;
  std::vector<const OutputKind*> kinds;
  size_t derived_from = 0;
  for (size_t i = 0; i < std::size(kOutputs); ++i) {
    if (i == kFirstDerived) {
      derived_from = names.size();
      if (!with_hex) break;
    }
    const std::string& temporary = a.*kOutputs[i].temporary;
    if (!writes(a, kOutputs[i]) || temporary.empty()) continue;
    names.push_back({temporary, output_name(a, kOutputs[i].ext)});
    kinds.push_back(&kOutputs[i]);
  }
  const Placing placing = put_in_place(a.fs, names, derived_from);
  a.outputs = Assembler::Outputs::placed;
  if (placing.failed < 0) return;
  std::string detail = "cannot put '" + names[placing.failed].second + "' in place";
  if (placing.error) detail += std::string(": ") + std::strerror(placing.error);
  if (placing.kept >= 0) {
    detail += "; the earlier '" + names[placing.kept].second + "' could not be put back";
    detail += placing.kept_error ? std::string(": ") + std::strerror(placing.kept_error)
                                 : std::string(" (it was replaced where names cannot be swapped)");
  }
  stop(kinds[placing.failed]->not_written, detail);
}

// Removes this run's outputs: the earlier run's files stay as they were.
void discard_outputs(Assembler& a) {
  a.listing.file().abandon();
  a.image.image_file().abandon();
  a.image.hex_file().abandon();
  a.dependencies.abandon();
  a.elf.abandon();
  for (const std::string* t :
       {&a.listing_temporary, &a.image_temporary, &a.hex_temporary, &a.dependencies_temporary, &a.elf_temporary})
    a.fs.remove_temporary(*t);
  a.through.clear();
  a.outputs = Assembler::Outputs::placed;
}

}  // namespace

Diagnostic assemble(Assembler& a) {
  if (!a.options.dialogue)
    a.emit.warn_with([&a](int line) {
      note_warning(a, "code after a blk reservation that writes nothing: the image and the addresses part company",
                   line);
    });
  read_source(a);
  a.reader.start(false);
  begin_includes(a);
  begin_macros(a);
  a.symbols.begin_first_pass();
  a.assembly.device = a.options.device;
  if (a.options.cycles) {
    a.cycle_core = a.options.device ? cycle_core(a.options.device->core) : kClassicCycles;
    a.assembly.cycles = &a.cycle_core;
  }
  a.assembly.update_checked();
  if (const Device* device = a.options.device) a.image.limit_to_flash(device->flash_bytes, device_text(*device));
  a.console.print("\n Pass 1\n");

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
  if (a.error_state.count > 0) {
    a.error_state.rethrown = true;
    return a.error_state.first;
  }
  if (a.outputs == Assembler::Outputs::writing) {
    std::vector<std::pair<std::string, std::string>> named;
    for (const auto& m : a.macros.by_name) named.push_back({m.first, "macro"});
    for (const auto& r : a.aliases.names) named.push_back({r.first, r.second});
    a.emit.symbol_list(a.symbols, a.unlisted_symbols, named);
    check_source(a, false);
    a.listing.file().finish();
    a.image.image_file().finish();
    if (!a.hex_blocked) {
      a.image.end_hex();
      a.image.hex_file().finish();
      if (a.options.dependencies) write_dependencies(a);
      if (a.options.elf) write_elf(a);
    }
    place_outputs(a, !a.hex_blocked);
  }
  a.source.close();
  if (a.hex_blocked)
    stop(Site::ListingNotCreated, "cannot create '" + output_name(a, "hex") + "': a directory is in the way");
  return diagnostic_of(Site::NormalEnd);
}

Diagnostic settle_outputs(Assembler& a, const Diagnostic& stopped) {
  if (a.outputs != Assembler::Outputs::writing) return stopped;
  if (stops_for_the_files(static_cast<Site>(stopped.site))) {
    discard_outputs(a);
    return stopped;
  }
  try {
    check_source(a, false);
    a.listing.file().finish();
    a.image.image_file().finish();
    place_outputs(a, false);
  } catch (const Diagnostic& failure) {
    discard_outputs(a);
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

// The image against the device's flash, in the way of avr-size -C.
void report_flash(Console& console, const Device& device, uint32_t size) {
  char text[160];
  int n = std::snprintf(text, sizeof text, "Device: %s\nProgram: %7u bytes", device.name, static_cast<unsigned>(size));
  if (device.flash_bytes)
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " (%.1f%% Full)", 100.0 * size / device.flash_bytes);
  console.print(text);
  console.print("\n");
}

void close_after_stop(Assembler& a) {
  a.source.close();
  a.listing.file().abandon();
  a.image.image_file().abandon();
  a.image.hex_file().abandon();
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
  d = settle_outputs(a, d);
  if (a.options.dialogue) {
    print_diagnostic(a, d, a.reader.line_number());
  } else {
    // A stop that ended the run is reported here; the errors before it were
    // reported where they were found.
    if (d.site != 0 && !a.error_state.rethrown) note_error(a, d, a.reader.line_number(), false, a.error_state.stop_at);
    const bool errors = a.error_state.count > 0;
    if (errors) d = a.error_state.first;
    print_diagnostic(a, d, errors ? a.error_state.first_line : a.reader.line_number());
  }
  if (d.site == 0 && a.options.device && !a.options.dialogue)
    report_flash(a.console, *a.options.device, a.image.size());
  close_after_stop(a);
  if (out) *out = d;
  return d.site == 0 ? 0 : 1;
}

int run_dialogue(Assembler& a, const std::function<int()>& next) {
  print_banner(a.console);
  a.base_name = read_file_name(next);
  return finish_run(a, nullptr);
}

}  // namespace vornu
