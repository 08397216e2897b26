// The errors of a run that goes on after them: how many, the first, the
// lines that failed in the first pass (the second passes over them), the
// names whose definitions failed (their uses are no errors of their own),
// and the counters after each line of the first pass, which a line that
// fails in the second pass takes, so that later addresses do not move.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/diagnostic.h"
#include "base/large_memory.h"
#include "base/report.h"

namespace vornu {

// Where an error lies in its line: the column and length of the token at
// fault, the line as it stands (empty: not shown) and the notes it takes.
struct ErrorAt {
  int column = 0;
  int length = 0;
  std::string line;
  std::vector<ReportNote> notes;
};

// The location counter, the image counter and the image's size.
struct Counters {
  int32_t location = 0, image_counter = 0;
  uint32_t image_size = 0;
};

class ErrorRecovery {
 public:
  // An error counted, the first kept with its line; gives the count.
  int count_error(const Diagnostic& d, int line) {
    if (count_++ == 0) {
      first_ = d;
      first_line_ = line;
    }
    return count_;
  }
  int count() const { return count_; }
  const Diagnostic& first() const { return first_; }
  int first_line() const { return first_line_; }
  // The error that ends the run has been reported where it was found.
  void reported_the_end() { rethrown_ = true; }
  bool end_reported() const { return rethrown_; }
  // Where the stop that ends the run lies in its line.
  void set_stop_at(ErrorAt at) { stop_at_ = std::move(at); }
  const ErrorAt& stop_at() const { return stop_at_; }
  // The starts of the lines of file `file` (by its number), found by the
  // first note that looks into it.
  std::vector<uint32_t>& line_starts(int file) {
    if (line_starts_.size() <= static_cast<size_t>(file)) line_starts_.resize(static_cast<size_t>(file) + 1);
    return line_starts_[static_cast<size_t>(file)];
  }

  // Line `line` of the run failed in the first pass (an "if" where `was_if`).
  void mark_failed(int line, bool was_if) {
    set_at(failed_, line, true);
    set_at(if_failed_, line, was_if);
  }
  bool failed_in_pass1(int line) const { return static_cast<size_t>(line) < failed_.size() && failed_[static_cast<size_t>(line)]; }
  bool if_failed_in_pass1(int line) const { return if_failed_[static_cast<size_t>(line)]; }
  // A name whose definition failed, or one reported undefined once.
  void undefined(const std::string& name) { undefined_.insert(name); }
  bool known_undefined(const std::string& name) const { return undefined_.count(name) != 0; }

  // Room for the counters of about `lines` lines of the first pass.
  void expect_lines(size_t lines) { line_size_.reserve(lines); }
  // What line `line` of the first pass did to the counters, from `start` to `now`.
  void remember(int line, const Counters& start, const Counters& now) {
    const uint32_t moved = static_cast<uint32_t>(now.location) - static_cast<uint32_t>(start.location);
    if (moved < kOther && line_size_.size() + 1 == static_cast<size_t>(line) &&
        static_cast<uint32_t>(now.image_counter) - static_cast<uint32_t>(start.image_counter) == moved &&
        now.image_size - start.image_size == moved) {
      line_size_.push_back(static_cast<uint8_t>(moved));
    } else {
      remember_other(line, now);
    }
  }
  // The counters after `line` as the first pass had them, where it began at
  // `start` in both passes; false where the first pass kept none.
  bool after(int line, const Counters& start, Counters* c) const;

 private:
  template <typename T>
  static void set_at(std::vector<T>& v, int line, const T& value) {
    if (static_cast<size_t>(line) >= v.size()) v.resize(static_cast<size_t>(line) + 1);
    v[static_cast<size_t>(line)] = value;
  }
  void remember_other(int line, const Counters& now);

  ErrorAt stop_at_;
  std::vector<std::vector<uint32_t>> line_starts_;
  int count_ = 0;
  Diagnostic first_{0, 0};
  int first_line_ = 0;
  bool rethrown_ = false;
  std::vector<bool> failed_;
  std::vector<bool> if_failed_;
  std::set<std::string> undefined_;
  // What each line of the first pass added to the counters: a byte for
  // the common case, where all three moved by the same few bytes; kOther,
  // and the counters themselves in `other_`, for the rest.
  static constexpr uint8_t kOther = 255;
  LargeVector<uint8_t> line_size_;
  std::map<int, Counters> other_;
};

}  // namespace vornu
