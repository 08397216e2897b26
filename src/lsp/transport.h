// The frames of the protocol: a header with the Content-Length of the body,
// a blank line, the body.
#pragma once

#include <cstddef>
#include <string>

namespace vornu::lsp {

class Transport {
 public:
  Transport(int in_fd, int out_fd) : in_(in_fd), out_(out_fd) {}
  // The largest body taken: a larger one is passed over unread.
  static constexpr size_t kBodyLimit = size_t{96} << 20;
  enum class Got { Message, Malformed, End };
  // The next body; Malformed (with the reason) for a frame whose header is
  // no header of the protocol or whose body is too large: the input goes on
  // after it.
  Got next(std::string& body, std::string& why);
  // Whether more input is there already, without waiting.
  bool pending();
  // Writes one frame; false where the output is gone.
  bool send(const std::string& body);

 private:
  bool fill();  // more bytes into the buffer, false at the end
  int in_, out_;
  std::string buffer_;
  size_t at_ = 0;
  bool ended_ = false;
};

}  // namespace vornu::lsp
