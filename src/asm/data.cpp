#include "asm/assembly.h"
#include "asm/directives.h"
#include "symbols/expression.h"

namespace vornu {

namespace {

std::string out_of_range(int32_t v, const char* range) {
  return "value " + std::to_string(v) + " does not fit " + range;
}

}  // namespace

// "dc.b" and "dc.bw": bytes and strings; "dc.bw" puts each byte in the low
// half of a word whose high half is 0 (arg 1).
void dc_bytes(Assembly& a, const Mnemonic& m) {
  const bool wide = m.arg != 0;
  for (;;) {
    a.reader.read_operand(a.reader.operand_buffer());
    const std::string& t = a.reader.operand_buffer();
    if (t.empty()) return;
    if (t[0] == '\'' || t[0] == '"') {
      size_t close = t.find(t[0], 1);
      if (close == std::string::npos) stop(m.site);
      if (close == t.size() - 1) {
        for (size_t i = 1; i < close; ++i) {
          a.emit.byte(static_cast<unsigned char>(t[i]));
          if (wide) a.emit.byte(0);
        }
        continue;
      }
      // More after the closing quote: the whole operand is an expression («'a'+1»).
    }
    int32_t v = 0;
    if (evaluate_value(a.symbols, t.c_str(), &v) != 1) stop(m.site2, out_of_range(v, "a byte (-128..255)"));
    a.emit.byte(v);
    if (wide) a.emit.byte(0);
  }
}

void dc_word(Assembly& a, const Mnemonic& m) {
  for (;;) {
    a.reader.read_operand(a.reader.operand_buffer());
    if (a.reader.operand_buffer().empty()) return;
    int32_t v = 0;
    if (evaluate_value(a.symbols, a.reader.operand_buffer().c_str(), &v) > 2)
      stop(m.site, out_of_range(v, "a word (-32768..65535)"));
    a.emit.word(v);
  }
}

void dc_long(Assembly& a, const Mnemonic&) {
  for (;;) {
    a.reader.read_operand(a.reader.operand_buffer());
    if (a.reader.operand_buffer().empty()) return;
    int32_t v = 0;
    evaluate_value(a.symbols, a.reader.operand_buffer().c_str(), &v);
    a.emit.long_word(v);
  }
}

// "blk.b", "blk.w", "blk.l": arg is the item size. Without a fill value only
// the location counter moves, and the next emitted item warns.
void blk(Assembly& a, const Mnemonic& m) {
  const int size = m.arg;
  int32_t n = 0;
  a.reader.read_operand(a.reader.operand_buffer());
  std::string missing;
  int missing_at = -1;
  if (evaluate_expression(a.symbols, a.reader.operand_buffer().c_str(), &n, &missing, nullptr, &missing_at) == 0)
    stop_at_name(m.site, undefined_symbol(missing), missing, missing_at);
  a.reader.read_operand(a.reader.operand_buffer());
  if (a.reader.operand_buffer().empty()) {
    a.emit.reserve(static_cast<uint32_t>(n) * static_cast<uint32_t>(size));
    return;
  }
  int32_t fill = 0;
  int cls = evaluate_value(a.symbols, a.reader.operand_buffer().c_str(), &fill);
  if (size == 1 && cls != 1) stop(m.site2, out_of_range(fill, "a byte (-128..255)"));
  if (size == 2 && cls > 2) stop(m.site2, out_of_range(fill, "a word (-32768..65535)"));
  a.emit.fill(n, size, fill);
}

void even(Assembly& a, const Mnemonic&) {
  int32_t align = 2, fill = 0;
  bool filled = false;
  a.reader.read_operand(a.reader.operand_buffer());
  if (!a.reader.operand_buffer().empty()) {
    if (evaluate_expression(a.symbols, a.reader.operand_buffer().c_str(), &align) == 0)
      stop(Site::EvenAlignmentInvalid);
    a.reader.read_operand(a.reader.operand_buffer());
    filled = !a.reader.operand_buffer().empty();
    if (filled && evaluate_value(a.symbols, a.reader.operand_buffer().c_str(), &fill) != 1)
      stop(Site::EvenFillTooLarge, out_of_range(fill, "a byte (-128..255)"));
  }
  // An alignment of 0 (and -1, whose remainder overflows at -2147483648)
  // aligns to nothing.
  if (align == 0 || align == -1) return;
  int32_t r = a.symbols.location() % align;
  if (r == 0 || r >= align) return;
  const int64_t count = static_cast<int64_t>(align) - r;
  // The data space takes room where no fill is asked for.
  if (!a.emit.writer() && !filled) return a.emit.reserve(static_cast<uint32_t>(count));
  a.emit.fill(count, 1, fill);
}

void list_on(Assembly& a, const Mnemonic&) { a.emit.listing_on(); }
void list_off(Assembly& a, const Mnemonic&) { a.emit.listing_off(); }

void odd(Assembly& a, const Mnemonic&) {
  if ((a.symbols.location() & 1) != 0) return;
  if (!a.emit.writer()) return a.emit.reserve(1);
  a.emit.byte(0);
}

}  // namespace vornu
