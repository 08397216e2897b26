/*
 * Cuts the bytes read from one descriptor into Content-Length frames and writes frames to another.
 * next() searches buffer_ from at_ on, calls fill() while bytes are lacking, and hands out the
 * body. at_ marks the first byte not yet consumed; fill() may move it back, so positions are
 * worked out anew after each call. A refused frame still moves at_ forward, so next() can be
 * called again.
 */
#include "lsp/transport.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cstring>

namespace vornu::lsp {

bool Transport::fill() {
  if (ended_) return false;
  if (at_ > 0 && at_ == buffer_.size()) {
    buffer_.clear();
    at_ = 0;
  } else if (at_ > (size_t{1} << 20)) {
    // Erasing moves the bytes that remain, so it waits until more than 1 MiB has been consumed.
    buffer_.erase(0, at_);
    at_ = 0;
  }
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(in_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    ended_ = true;
    return false;
  }
}

bool Transport::pending() {
  if (at_ < buffer_.size()) return true;
  if (ended_) return false;
  pollfd p{in_, POLLIN, 0};
  // The zero timeout makes poll() return at once. True may mean only part of a frame, or the end
  // of the input, so next() can still block.
  return ::poll(&p, 1, 0) > 0;
}

Transport::Got Transport::next(std::string& body, std::string& why) {
  constexpr size_t kHeaderLimit = 8192;
  // The header: lines up to a blank one.
  size_t end = std::string::npos;
  for (;;) {
    end = buffer_.find("\r\n\r\n", at_);
    if (end != std::string::npos) break;
    if (buffer_.size() - at_ > kHeaderLimit) {
      // No header ends here: pass over up to the next one that may begin.
      const size_t again = buffer_.find("Content-Length", at_ + 1);
      // The search began at at_ + 1, so a refused header is not found again.
      at_ = again == std::string::npos ? buffer_.size() : again;
      why = "a header without its end";
      return Got::Malformed;
    }
    if (!fill()) {
      at_ = buffer_.size();
      return Got::End;
    }
  }
  const std::string header = buffer_.substr(at_, end - at_);
  // What a wrong length of the frame before left: the header proper
  // begins further on.
  const size_t later = header.find("Content-Length", 1);
  // In "}Content-Length: 20" later is 1 and follows '}': one byte is dropped and the next call
  // starts at the header. After a line end, as below a Content-Type line, it is an ordinary header
  // line.
  if (later != std::string::npos && header[later - 1] != '\n') {
    at_ += later;
    why = "bytes outside a frame";
    return Got::Malformed;
  }
  at_ = end + 4;
  size_t length = 0;
  bool have_length = false, bad = false;
  for (size_t p = 0; p < header.size();) {
    size_t e = header.find("\r\n", p);
    if (e == std::string::npos) e = header.size();
    const std::string line = header.substr(p, e - p);
    p = e + 2;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      bad = true;
      continue;
    }
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != "content-length") continue;
    size_t i = colon + 1;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i == line.size()) bad = true;
    size_t v = 0;
    for (; i < line.size(); ++i) {
      // Testing v before each further digit keeps v * 10 from overflowing size_t.
      if (!std::isdigit(static_cast<unsigned char>(line[i])) || v > kBodyLimit) {
        if (line[i] != ' ') bad = true;
        if (v > kBodyLimit) break;
        continue;
      }
      v = v * 10 + static_cast<size_t>(line[i] - '0');
    }
    length = v;
    have_length = true;
  }
  if (bad || !have_length) {
    why = have_length ? "a header line that is no header" : "a header without Content-Length";
    return Got::Malformed;
  }
  if (length > kBodyLimit) {
    // Passed over unread, without holding it.
    size_t left = length;
    while (left > 0) {
      const size_t here = std::min(left, buffer_.size() - at_);
      at_ += here;
      left -= here;
      // at_ has reached the buffer's end here, so fill() empties the buffer and memory does not
      // grow with the length.
      if (left > 0 && !fill()) return Got::End;
    }
    why = "a message of " + std::to_string(length) + " bytes, more than the server takes";
    return Got::Malformed;
  }
  while (buffer_.size() - at_ < length)
    if (!fill()) {
      at_ = buffer_.size();
      return Got::End;
    }
  body.assign(buffer_, at_, length);
  at_ += length;
  return Got::Message;
}

bool Transport::send(const std::string& body) {
  const std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  size_t done = 0;
  while (done < frame.size()) {
    // write() may take only part of the frame; the loop goes on from done.
    const ssize_t n = ::write(out_, frame.data() + done, frame.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace vornu::lsp
