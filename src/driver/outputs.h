// The files a run writes, as one set: each output is declared once, in the
// table of outputs.cpp (its extension, whether the run streams it through
// the second pass or writes it whole at the normal end, whether it is made
// from the listing and the image, and the stops of its failures). The set
// creates them under temporary names, writes through the devices and FIFOs
// at their names, puts them in place all together, and removes them again
// after a stop. A new output is a name in `Output` and a row of the table;
// its content is the run's, handed to write_whole() or written to its bound
// file.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "base/console.h"
#include "base/diagnostic.h"
#include "base/files.h"
#include "output/cycle_column.h"
#include "output/elf.h"
#include "output/emitter.h"
#include "output/image.h"
#include "output/listing.h"
#include "symbols/symbol_table.h"

namespace vornu {

// In the order in which they are put in place: the listing and the image,
// then the files made from them, the HEX file last, so that a HEX file on the
// disk tells that all of its run's files are in place.
enum class Output { Listing, Image, Elf, Dependencies, Eeprom, Hex };
constexpr size_t kOutputCount = 6;

class OutputSet {
 public:
  explicit OutputSet(FileSystem& fs) : fs_(fs) {}
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // The file a streamed output is written to by its writer (the listing's,
  // the image's, the EEPROM's and the HEX file's are theirs).
  void bind(Output o, OutFile& f) { entry(o).file = &f; }
  // Whether this run writes `o`: the optional outputs only when asked for.
  void want(Output o, bool wanted) { entry(o).wanted = wanted; }
  // Each output's name, from its extension ("lst", "com", "elf", "d", "eep", "hex").
  void name_by(const std::function<std::string(const char* ext)>& name_of);
  const std::string& name(Output o) const { return entries_[index(o)].name; }

  // Before anything is written: each output's name takes a file (nothing, a
  // file or a link there, replaced by a rename) or is written through (a
  // device, a FIFO), and none is an input of the run (the file at the name,
  // through a link, is none of `is_input`). In the dialogue a HEX file that
  // cannot be made stops only at the end (hex_blocked()).
  void check(bool dialogue, const std::function<bool(const FileIdentity&)>& is_input);
  bool hex_blocked() const { return hex_blocked_; }
  // The earlier run's files made from its listing and image: this run's
  // replace them only at its normal end. `locked`: under the lock of the
  // outputs' folder, stopping at `site` when it cannot be had.
  void remove_derived();
  void remove_derived_locked(Site site);
  // What killed runs left of their temporary files beside every output but
  // a HEX file that cannot be made (those of the files this run does not
  // write too: a run with --elf killed, this one without), in one look
  // through the folder, before any is opened.
  void remove_stale();
  // From the start of the second pass: the streamed outputs, open under
  // temporary names beside their final ones.
  void open_streamed();
  bool writing() const { return state_ == State::writing; }
  // A streamed output's end: flushed and closed; finish_kept() ends those
  // that a stop of the source keeps (the ones not made from the others).
  void finish(Output o) { file(entry(o)).finish(); }
  void finish_kept();
  // An output written whole at the normal end.
  void write_whole(Output o, const std::string& bytes);
  // Puts the finished outputs in place, all of them or none; without the HEX
  // file (`with_derived` false), the listing and the image alone, and no file
  // made from an earlier listing stays beside them. A failure stops.
  void place(bool with_derived);
  // Removes this run's outputs: the earlier run's files stay as they were.
  void discard();
  // After a stop: the streamed files still open are given up.
  void abandon_streamed();

 private:
  enum class State { none, writing, placed };
  struct Entry {
    OutFile* file = nullptr;  // the one its writer writes, or `owned` once it is needed
    std::unique_ptr<OutFile> owned;
    bool wanted = true;
    std::string name, temporary;
    bool through = false;  // at a device or a FIFO: gathered here, written at the end
    std::string content;
  };
  static size_t index(Output o) { return static_cast<size_t>(o); }
  Entry& entry(Output o) { return entries_[index(o)]; }
  // An output without a writer of its own is written through a file of the
  // set, made when it is first needed: a run touches no buffer it does not write.
  static OutFile& file(Entry& e) {
    if (!e.file) {
      e.owned = std::make_unique<OutFile>();
      e.file = e.owned.get();
    }
    return *e.file;
  }
  static void abandon(Entry& e) {
    if (e.file) e.file->abandon();
  }
  void open(Output o);
  void write_through();

  FileSystem& fs_;
  Entry entries_[kOutputCount];
  State state_ = State::none;
  bool hex_blocked_ = false;
};

// The outputs of a run: the set of its files, and what writes them, the
// stream of items (the emitter) with the listing and the image it feeds,
// and the sinks it feeds in the second pass, the cycle column and the
// debug information (with the image's copy for the ELF file).
class RunOutputs : public OutputSet {
 public:
  RunOutputs(FileSystem& fs, SymbolTable& symbols, Console& console)
      : OutputSet(fs), emit{listing, image, symbols, console} {
    bind(Output::Listing, listing.file());
    bind(Output::Image, image.image_file());
    bind(Output::Eeprom, eeprom.hex_file());
    bind(Output::Hex, image.hex_file());
  }

  std::string base;      // the listing's and the image's names but for the extension; empty: the source's base name
  std::string hex_path;  // the HEX file's name; empty: base.hex
  // Each output's name, beside the source of base name `source_base`
  // unless `base` and `hex_path` say otherwise.
  void name_files(const std::string& source_base) {
    name_by([this, &source_base](const char* ext) {
      if (std::string(ext) == "hex" && !hex_path.empty()) return hex_path;
      return (base.empty() ? source_base : base) + "." + ext;
    });
  }
  Listing listing;
  ImageWriter image;
  ImageWriter eeprom;  // section eeprom: NAME.eep, the bytes at their EEPROM addresses
  Emitter emit;
  CycleColumn cycle_column{listing};
  DebugInfo debug;
  std::string image_copy;  // with --elf, the image of the second pass
};

}  // namespace vornu
