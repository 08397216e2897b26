// Conditional assembly: "if", "else" and "endif", nested up to
// CONDITION_DEPTH_LIMIT deep.
#pragma once

#include <cstdint>

#include "base/diagnostic.h"

namespace vornu {

constexpr int CONDITION_DEPTH_LIMIT = 11;  // within one file or expansion
// The frames of files and expansions a run may nest, each with its own blocks.
constexpr int CONDITION_FRAME_LIMIT = 64;

// The state of the innermost conditional block. Statements are assembled in
// the states that are not negative (see assembling).
enum class Condition : int8_t {
  SkippedElse = -3,  // the else part of a true block, or of a block inside a skipped part
  SkippedIf = -2,    // the if part of a block inside a skipped part
  FalseIf = -1,      // the if part of a false block
  Outside = 0,       // outside every block
  TrueIf = 1,        // the if part of a true block
  TrueElse = 2,      // the else part of a false block
};
constexpr bool assembling(Condition c) { return static_cast<int8_t>(c) >= 0; }

class Conditions {
 public:
  // Whether statements are assembled in the current state.
  bool assembling() const { return vornu::assembling(state_); }
  Condition state() const { return state_; }
  int depth() const { return depth_; }
  // The state of the block around the level-th open one (0 the outermost).
  Condition enclosing(int level) const { return stack_[level]; }
  // Whether a block is open (at the end of a pass: an endif is missing).
  bool open() const { return state_ != Condition::Outside; }
  // Outside every block, at the start of a pass.
  void restart() {
    state_ = Condition::Outside;
    depth_ = 0;
    floor_ = 0;
  }
  // An included file closes the blocks it opens and no others. begin_file
  // returns what end_file needs to return to the including file; end_file
  // closes what the file left open (an endif missing there, reported by the
  // caller at innermost_open_line first).
  int begin_file() {
    const int outer = floor_;
    floor_ = depth_;
    return outer;
  }
  bool open_in_file() const { return depth_ > floor_; }
  void end_file(int outer) {
    if (depth_ > floor_) {
      state_ = stack_[floor_];
      depth_ = floor_;
    }
    floor_ = outer;
  }

  // "if": a new block. Its condition (`value`, called only where the state
  // assembles) decides whether its if part is assembled.
  template <typename Value>
  void open_if(Value value, int line) {
    if (depth_ - floor_ == CONDITION_DEPTH_LIMIT || depth_ == kStackSize) stop(Site::TooManyIfs);
    line_[depth_] = line;
    stack_[depth_++] = state_;
    if (!assembling()) {
      state_ = Condition::SkippedIf;
      return;
    }
    state_ = value() ? Condition::TrueIf : Condition::FalseIf;
  }
  // "else" and "endif".
  void begin_else();
  void end_if();
  // An "if" whose condition failed: its block is skipped whole, so that
  // nothing in it counts as an error of its own. `depth` is the depth
  // before the "if".
  void fail_if(int depth, int line) {
    if (depth_ == depth && depth_ - floor_ < CONDITION_DEPTH_LIMIT && depth_ < kStackSize) {
      line_[depth_] = line;
      stack_[depth_++] = state_;
    }
    if (depth_ > depth) state_ = Condition::SkippedIf;
  }
  // The line of the innermost open "if".
  int innermost_open_line() const { return depth_ > 0 ? line_[depth_ - 1] : 0; }

 private:
  Condition state_ = Condition::Outside;
  int depth_ = 0;
  int floor_ = 0;  // the depth where the current file began
  static constexpr int kStackSize = CONDITION_DEPTH_LIMIT * (CONDITION_FRAME_LIMIT + 1);
  Condition stack_[kStackSize] = {};
  int line_[kStackSize] = {};
};

}  // namespace vornu
