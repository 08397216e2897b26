// The files that include statements read, each once however often it is
// included, and each include statement of the first pass in its order: the
// second pass enters the same files again, in the same order. The files
// being read are the reader's frames; this part keeps their texts.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"

namespace vornu {

class IncludeFiles {
 public:
  // Each file once, however many names it is included under.
  struct File {
    std::string name;       // as the first include found it
    FileIdentity identity;  // what tells it from the other files
    std::unique_ptr<InFile> file;
  };
  // An include statement of the first pass: the file it entered, under the name it found.
  struct Use {
    size_t file;  // in files()
    std::string name;
  };

  // At the start of a pass over a source of `source_size` bytes: the
  // second pass enters what the first did.
  void begin_pass(bool second, unsigned long long source_size) {
    unlisted_.clear();
    if (!second) text_ = source_size;
    next_ = 0;
    drop_pending();
  }
  // In the second pass: the file the first pass found for the next include
  // statement, pending; false where the first pass found none.
  bool pend_recorded() {
    if (next_ >= uses_.size()) return false;
    pending_use_ = uses_[next_++];
    pending_ = true;
    return true;
  }
  // The bytes of source text the run may still enter: the main source's and
  // those of every inclusion count, each time it is included.
  unsigned long long room() const { return InFile::kSizeLimit - text_; }
  // The file read before under `id`, or files().size().
  size_t find(const FileIdentity& id) const {
    size_t i = 0;
    while (i < files_.size() && !files_[i].identity.same_file(id)) ++i;
    return i;
  }
  // The next file to enter, once its include statement has ended: file
  // `index` of files() again under `name`, or (`index` files().size())
  // `first_read`, new to the run.
  void pend(size_t index, const std::string& name, File first_read = {}) {
    pending_use_ = {index, name};
    pending_ = true;
    text_ += index < files_.size() ? files_[index].file->size() : first_read.file->size();
    first_read_ = std::move(first_read);
  }
  bool pending() const { return pending_; }
  // The include statement failed: nothing is entered.
  void drop_pending() {
    pending_ = false;
    first_read_.file.reset();
  }
  // The pending file, taken to be entered: recorded for the second pass
  // where `first_pass`, its number among the files (from 1) in `number`.
  const Use& take_pending(bool first_pass, const File** file) {
    pending_ = false;
    if (first_read_.file) files_.push_back(std::move(first_read_));
    if (first_pass) uses_.push_back(pending_use_);
    *file = &files_[pending_use_.file];
    return pending_use_;
  }
  const std::vector<File>& files() const { return files_; }
  // The file of number `number` (from 1, as the frames and the symbol table
  // number them; 0 is the main source), or nullptr.
  const File* numbered(int number) const {
    const size_t i = static_cast<size_t>(number) - 1;
    return number >= 1 && i < files_.size() ? &files_[i] : nullptr;
  }
  const std::vector<Use>& uses() const { return uses_; }

  // The entries of the symbol table that the files left out of the listing
  // define, left out of its symbol list as well.
  void leave_out_of_listing(int entry) {
    if (static_cast<size_t>(entry) >= unlisted_.size()) unlisted_.resize(static_cast<size_t>(entry) + 1);
    unlisted_[static_cast<size_t>(entry)] = true;
  }
  const std::vector<bool>& unlisted_symbols() const { return unlisted_; }

 private:
  std::vector<File> files_;
  std::vector<Use> uses_;
  size_t next_ = 0;       // the next use, in the second pass
  bool pending_ = false;  // `pending_use_` is to be entered once its include statement has ended
  Use pending_use_{0, {}};
  File first_read_;  // the file of the pending use when it is new
  unsigned long long text_ = 0;
  std::vector<bool> unlisted_;
};

}  // namespace vornu
