// The console: what a run prints, kept whole for the caller and, where a
// stream is given, written there at once, so that a user sees the passes go by.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vornu {

class Console {
 public:
  void print(const char* s);
  // A number in decimal, with a minus sign where it is negative.
  void print_number(int32_t n);
  // Everything printed so far.
  const std::string& text() const { return text_; }
  // Writes what is printed from now on to `stream` as well.
  void echo_to(FILE* stream) { stream_ = stream; }

 private:
  std::string text_;
  FILE* stream_ = nullptr;
};

}  // namespace vornu
