// A view of an operand's text that the operand decoder may take apart.
#pragma once

#include <cstddef>
#include <string>

namespace vornu {

// An operand text as the decoder takes it apart: the characters stand in a
// buffer of the caller's, followed by a NUL, and the decoder may cut the text
// short or put a NUL inside it, so that what remains of it, or a part of it,
// reads as a C string wherever an expression is evaluated.
class OperandText {
 public:
  OperandText(char* text, size_t size) : p_(text), n_(size) {}  // text[size] is a NUL
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  char operator[](size_t i) const { return p_[i]; }
  char back() const { return p_[n_ - 1]; }
  char* data() { return p_; }
  const char* c_str() const { return p_; }
  size_t find(char c, size_t from) const {
    for (size_t i = from; i < n_; ++i)
      if (p_[i] == c) return i;
    return std::string::npos;
  }
  void resize(size_t shorter) {
    n_ = shorter;
    p_[n_] = 0;
  }
  void pop_back() { resize(n_ - 1); }

 private:
  char* p_;
  size_t n_;
};

}  // namespace vornu
