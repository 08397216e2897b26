// Macros, repeats and register aliases: the macros defined (each by its
// name, folded), the texts of the expansions being read, what the line just
// ended starts (a definition, a call, a repeat or the way out of a macro),
// and the aliases of the registers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "asm/assembly.h"
#include "base/diagnostic.h"
#include "base/files.h"
#include "base/report.h"
#include "source/reader.h"

namespace vornu {

class MacroState {
 public:
  struct Macro {
    std::string name;
    std::vector<std::string> params;  // the named parameters, folded
    std::vector<std::string> body;    // the lines between macro and endm, as written
    std::string file;                 // where `macro NAME` stands
    int file_number = 0, line = 0, column = 0;
    std::string text;          // the line of `macro NAME`, as it stands
    bool defined = false;      // by the first pass
    bool defined_now = false;  // met again by the second, before which it may not be called
  };
  // What the line just ended starts.
  struct Pending {
    enum class Kind : uint8_t { None, Definition, Call, Repeat, Exit } kind = Kind::None;
    FileFrame::Origin origin = FileFrame::Origin::File;
    std::string name;  // of the macro
    std::vector<std::string> params;
    bool keep = false;  // a definition to be kept
    // Where the expansion's text stands (the definition's, for a call) or
    // the statement: its file, the file's number, and the line number of
    // the expansion's first line.
    struct Origin {
      std::string file;
      int number = 0;
      int first_line = 0;
    } from;
    int call_line = 0, call_column = 0;  // the statement's
    int repeats = 1, narg = 0;
    std::string text;       // the expansion's lines
    std::string statement;  // the line that began it, as it stands
  };
  // The lines the expansions of a pass may make: 8 Mi, so that a repeat
  // of one byte a line fills the largest image, and no more.
  static constexpr unsigned long long kLineBound = 1ull << 23;

  // At the start of a pass: no expansion, listmac, no alias; the macros of
  // the first pass wait to be met again.
  void begin_pass() {
    pending_ = {};
    texts_.clear();
    lines_ = 0;
    unique_ = 0;
    list_ = true;
    aliases_.names.clear();
    for (auto& entry : by_name_) entry.second.defined_now = false;
  }

  // The macros.
  bool none() const { return by_name_.empty(); }
  const Macro* find(const std::string& name) const {
    const auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : &it->second;
  }
  // A definition the second pass meets again, at its place: callable from here.
  void met_again(const std::string& name) { by_name_[name].defined_now = true; }
  // Keeps the definition of `p` with its body.
  void define(Pending& p, std::vector<std::string> body);
  // Each macro's name with "macro", for the listing's symbol list.
  void list_names(std::vector<std::pair<std::string, std::string>>& named) const {
    for (const auto& m : by_name_) named.push_back({m.first, "macro"});
    for (const auto& r : aliases_.names) named.push_back({r.first, r.second});
  }
  // Counts `lines` more lines of expansions, stopping past the run's bound.
  void count_lines(unsigned long long lines);
  // The suffix of \@ for the next call.
  std::string next_unique();
  // listmac / nolistmac.
  void set_listed(bool on) { list_ = on; }
  bool listed() const { return list_; }
  // The macro whose body is being taken (empty: none).
  void set_defining(std::string name) { defining_ = std::move(name); }
  const std::string& defining() const { return defining_; }

  // What the line just ended starts.
  void pend(Pending p) { pending_ = std::move(p); }
  bool pending() const { return pending_.kind != Pending::Kind::None; }
  Pending take_pending() {
    Pending p = std::move(pending_);
    pending_ = {};
    return p;
  }
  void drop_pending() { pending_ = {}; }

  // The texts of the expansions being read, the innermost last.
  InFile& hold_text(const std::string& text) {
    texts_.push_back(std::make_unique<InFile>());
    texts_.back()->open_memory(text);
    return *texts_.back();
  }
  void release_text() { texts_.pop_back(); }

  // The register aliases (`temp equr r16`): each folded name and its register.
  bool has_alias(const std::string& name) const { return aliases_.names.count(name) != 0; }
  void define_alias(const std::string& name, const std::string& reg, Place place) {
    aliases_.names[name] = reg;
    alias_places_[name] = std::move(place);
  }
  RegisterAliases* aliases() { return &aliases_; }

  // For an editor: every macro, every alias with its place, and each call
  // of the second pass with its place and its text, where `keep_calls` has
  // been given a list (nullptr: none kept).
  const std::map<std::string, Macro>& all() const { return by_name_; }
  const RegisterAliases& all_aliases() const { return aliases_; }
  const std::map<std::string, Place>& alias_places() const { return alias_places_; }
  struct Call {
    std::string name;
    Place place;  // of the call's word
    std::string text;
  };
  void keep_calls(std::vector<Call>* calls) { calls_ = calls; }
  void called(const std::string& name, Place place, const std::string& text) {
    if (calls_) calls_->push_back({name, std::move(place), text});
  }

 private:
  std::vector<Call>* calls_ = nullptr;
  std::map<std::string, Macro> by_name_;
  Pending pending_;
  std::vector<std::unique_ptr<InFile>> texts_;
  unsigned long long lines_ = 0;   // made so far in this pass
  unsigned long long unique_ = 0;  // the expansions of the pass, for \@
  bool list_ = true;
  std::string defining_;
  RegisterAliases aliases_;
  std::map<std::string, Place> alias_places_;
};

}  // namespace vornu
