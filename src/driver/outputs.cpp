#include "driver/outputs.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace vornu {

namespace {

// How an output is written: by its writer through the second pass, or whole
// at the normal end.
enum class Written { Streamed, Whole };

// Each output, once, in the order of `Output`. A derived output is made from
// the listing and the image: an earlier run's goes when this run's second
// pass begins, and this run's is put in place only at its normal end.
struct OutputKind {
  Output output;
  const char* ext;
  Written written;
  bool derived;
  Site not_created, not_written;
};
constexpr OutputKind kOutputs[kOutputCount] = {
    {Output::Listing,      "lst", Written::Streamed, false, Site::ListingNotCreated, Site::ListingNotWritten},
    {Output::Image,        "com", Written::Streamed, false, Site::ImageNotCreated,   Site::ImageNotWritten  },
    {Output::Elf,          "elf", Written::Whole,    true,  Site::ListingNotCreated, Site::HexNotWritten    },
    {Output::Dependencies, "d",   Written::Whole,    true,  Site::ListingNotCreated, Site::HexNotWritten    },
    {Output::Eeprom,       "eep", Written::Streamed, true,  Site::ListingNotCreated, Site::HexNotWritten    },
    {Output::Hex,          "hex", Written::Streamed, true,  Site::ListingNotCreated, Site::HexNotWritten    },
};

constexpr bool in_order() {
  for (size_t i = 0; i < kOutputCount; ++i)
    if (static_cast<size_t>(kOutputs[i].output) != i) return false;
  return true;
}
static_assert(in_order(), "the table of outputs follows the order of Output");

// The derived outputs follow the others.
constexpr size_t first_derived() {
  size_t i = 0;
  while (i < kOutputCount && !kOutputs[i].derived) ++i;
  return i;
}
constexpr size_t kFirstDerived = first_derived();
constexpr bool derived_last() {
  for (size_t i = kFirstDerived; i < kOutputCount; ++i)
    if (!kOutputs[i].derived) return false;
  return true;
}
static_assert(derived_last(), "the outputs made from the listing and the image come last");

const OutputKind& kind(Output o) { return kOutputs[static_cast<size_t>(o)]; }

// The lock of the outputs' folder for the steps that remove or place them.
class FolderLock {
 public:
  FolderLock(FileSystem& fs, const std::string& name, Site site) : fs_(fs) {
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

}  // namespace

void OutputSet::name_by(const std::function<std::string(const char* ext)>& name_of) {
  for (const OutputKind& k : kOutputs) entry(k.output).name = name_of(k.ext);
}

void OutputSet::check(bool dialogue, const std::function<bool(const FileIdentity&)>& is_input) {
  for (const OutputKind& k : kOutputs) {
    const Entry& e = entry(k.output);
    if (!e.wanted) continue;
    FileIdentity there;
    bool found = false;
    const FileSystem::Kind at = fs_.look_at(e.name, &there, &found);
    if (!replaced_by_rename(at) && !written_through(at)) {
      if (dialogue && k.output == Output::Hex) {
        hex_blocked_ = true;
        continue;
      }
      stop(k.not_created, "cannot create '" + e.name + "': " + in_the_way(at) + " is in the way");
    }
    if (found && is_input(there)) stop(k.not_created, "cannot create '" + e.name + "': it is an input of this run");
  }
}

void OutputSet::remove_derived() {
  for (size_t i = kFirstDerived; i < kOutputCount; ++i)
    if (entries_[i].wanted) fs_.remove(entries_[i].name);
}

void OutputSet::remove_derived_locked(Site site) {
  const FolderLock lock(fs_, name(Output::Listing), site);
  remove_derived();
}

void OutputSet::remove_stale() {
  std::vector<std::string> names;
  for (const OutputKind& k : kOutputs)
    if (!(k.output == Output::Hex && hex_blocked_)) names.push_back(entry(k.output).name);
  fs_.remove_stale_temporaries_of(names);
}

void OutputSet::open_streamed() {
  state_ = State::writing;
  for (const OutputKind& k : kOutputs)
    if (k.written == Written::Streamed && entry(k.output).wanted && !(k.output == Output::Hex && hex_blocked_))
      open(k.output);
}

// A temporary file beside the output's final name, or the stop of the
// output's creation when none can be put there. A device or a FIFO at the
// name takes the whole content at the end: it is gathered in memory until
// then.
void OutputSet::open(Output o) {
  const OutputKind& k = kind(o);
  Entry& e = entry(o);
  Diagnostic failure = diagnostic_of(k.not_written);
  failure.detail = "cannot write '" + e.name + "'";
  const FileSystem::Kind at = fs_.kind_of(e.name);
  if (written_through(at)) {
    e.temporary.clear();
    e.through = true;
    file(e).open_memory(&e.content);
    file(e).on_failure(failure);
    return;
  }
  if (!replaced_by_rename(at))
    stop(k.not_created, "cannot create '" + e.name + "': " + in_the_way(at) + " is in the way");
  errno = 0;
  if (!fs_.create_temporary(e.name, file(e), e.temporary)) {
    const int error = errno;
    e.temporary.clear();
    stop(k.not_created, "cannot create '" + e.name + "'" + (error ? std::string(": ") + std::strerror(error) : ""));
  }
  file(e).on_failure(failure);
}

void OutputSet::finish_kept() {
  for (size_t i = 0; i < kFirstDerived; ++i)
    if (kOutputs[i].written == Written::Streamed) file(entries_[i]).finish();
}

void OutputSet::write_whole(Output o, const std::string& bytes) {
  open(o);
  OutFile& f = file(entry(o));
  f.write(bytes.data(), bytes.size());
  f.finish();
}

// After a normal end, the devices and FIFOs at output names take their
// whole content, before anything is put in place.
void OutputSet::write_through() {
  for (const OutputKind& k : kOutputs) {
    const Entry& e = entry(k.output);
    if (!e.through) continue;
    if (!fs_.write_through(e.name, e.content))
      stop(k.not_written, "cannot write '" + e.name + "': " + std::strerror(errno));
  }
}

void OutputSet::place(bool with_derived) {
  if (with_derived) write_through();
  if (!with_derived) {
    for (size_t i = kFirstDerived; i < kOutputCount; ++i) {
      Entry& e = entries_[i];
      abandon(e);
      fs_.remove_temporary(e.temporary);
    }
  }
  const FolderLock lock(fs_, name(Output::Listing), Site::ListingNotWritten);
  if (!with_derived) remove_derived();
  std::vector<std::pair<std::string, std::string>> names;
  std::vector<const OutputKind*> kinds;
  size_t derived_from = 0;
  for (size_t i = 0; i < kOutputCount; ++i) {
    if (i == kFirstDerived) {
      derived_from = names.size();
      if (!with_derived) break;
    }
    const Entry& e = entries_[i];
    if (!e.wanted || e.temporary.empty()) continue;
    names.push_back({e.temporary, e.name});
    kinds.push_back(&kOutputs[i]);
  }
  const Placing placing = put_in_place(fs_, names, derived_from);
  state_ = State::placed;
  if (placing.failed < 0) return;
  const size_t failed = static_cast<size_t>(placing.failed);
  std::string detail = "cannot put '" + names[failed].second + "' in place";
  if (placing.error) detail += std::string(": ") + std::strerror(placing.error);
  if (placing.kept >= 0) {
    detail += "; the earlier '" + names[static_cast<size_t>(placing.kept)].second + "' could not be put back";
    detail += placing.kept_error ? std::string(": ") + std::strerror(placing.kept_error)
                                 : std::string(" (it was replaced where names cannot be swapped)");
  }
  stop(kinds[failed]->not_written, detail);
}

void OutputSet::discard() {
  for (Entry& e : entries_) {
    abandon(e);
    fs_.remove_temporary(e.temporary);
    e.through = false;
    e.content.clear();
  }
  state_ = State::placed;
}

void OutputSet::abandon_streamed() {
  for (const OutputKind& k : kOutputs) {
    Entry& e = entry(k.output);
    if (k.written == Written::Streamed) abandon(e);
  }
}

}  // namespace vornu
