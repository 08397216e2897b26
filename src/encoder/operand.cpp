/*
 * Turns the text of an assembler operand into an op_desc: a mode, a register or port number, and a
 * value. next_operand fetches the text and dec_operand tries the forms in a fixed order: empty,
 * register, pair and pointer, bit, then port, immediate and plain expression. The matchers share
 * one mutable text: finds cuts a matched tail off, and what is left over is either a displacement
 * or an error. Reordering the tests changes how an operand is read.
 */
#include <cstring>

#include "driver/driver.h"
#include "encoder/encoder.h"
#include "source/source.h"
#include "symbols/symbols.h"

namespace vornu {

// Returns 1 for equal strings, where strcmp gives 0.
int cmps(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

namespace {

inline bool digit(int c) { return c >= '0' && c <= '9'; }

// A register number 10..31 as two digits: 1x, 2x, 30, 31.
inline bool two_digit_register(int first, int second) {
  return (first == '1' || first == '2') ? digit(second) : (first == '3' && (second == '0' || second == '1'));
}

}  // namespace

int finds(OperandText& text, std::string_view pattern, int numbers[2]) {
  // Matches the pattern against the end of the text, from the last character
  // backwards; a "?" takes a register number 0..31 without leading zero.
  int ti = static_cast<int>(text.size()) - 1;
  int count = 0;
  for (int pi = static_cast<int>(pattern.size()) - 1; pi >= 0; --pi, --ti) {
    if (ti < 0) return 0;
    int c = static_cast<unsigned char>(text[ti]);
    if (pattern[pi] == '?') {
      if (!digit(c)) return 0;
      int number = c - '0';
      if (ti > 0) {
        int before = static_cast<unsigned char>(text[ti - 1]);
        // The digit before is taken only if the number stays within 31: "r31" gives 31, but in
        // "r39" the 3 is left over and then fails against the pattern's r.
        if (before == '1' || before == '2' || (before == '3' && (c == '0' || c == '1'))) {
          number += 10 * (before - '0');
          --ti;
        }
      }
      // Matching runs backwards, so numbers[0] is the last register written: "r25|r24" gives {24,
      // 25}.
      if (count < 2) numbers[count++] = number;
    } else if (pattern[pi] != c) {
      return 0;
    }
  }
  // The text is cut only on a full match; a failed try leaves it whole for the next pattern.
  text.resize(static_cast<size_t>(ti + 1));
  return 1;
}

namespace {

// An expression of the operand. An undefined symbol stops the run in pass 2;
// in pass 1 it counts as 0 (class 1), so forward references take the same
// form in both passes.
int32_t evaluate(Assembler& a, const char* text, int* cls = nullptr) {
  int32_t v = 0;
  int c = get_w(a, text, &v);
  if (c == 0) {
    if (a.pass2) stop(Site::SymbolUndefined);
    v = 0;
    c = 1;
  }
  if (cls) *cls = c;
  return v;
}

// A negative value becomes a huge unsigned one, so one comparison checks both ends: -1 turns into
// 4294967295.
inline bool in_range(int32_t v, uint32_t high) { return static_cast<uint32_t>(v) <= high; }

struct PointerForm {
  std::string_view pattern;
  int32_t mode;
  Site site;
};

// Tried in this order; the first pattern that matches decides.
const PointerForm pointer_forms[] = {
    {"r?|r?",      OP_PAIR,        Site::PairInvalid},
    {"(*|r?|r?)",  OP_IND_EXT,     Site::ExtendedPointerInvalid},
    {"(r?|r?)+",   OP_POSTINC,     Site::PostIncrementInvalid},
    {"(*|r?|r?)+", OP_POSTINC_EXT, Site::ExtendedPostIncrementInvalid},
    {"-(r?|r?)",   OP_PREDEC,      Site::PreDecrementInvalid},
};

// Checks only length and digits; the caller has tested for the leading r. "r05" and "r32" are no
// registers and go on as expressions.
bool is_register(const OperandText& t) {
  if (t.size() == 2) return digit(static_cast<unsigned char>(t[1]));
  if (t.size() == 3) return two_digit_register(t[1], t[2]);
  return false;
}

// Whether a pattern can match a text that ends in `last` (a "?" takes a digit):
// finds would fail at its first character otherwise.
inline bool may_end(std::string_view pattern, int last) {
  return pattern.back() == '?' ? digit(last) : pattern.back() == last;
}

// Expects a text that is not empty, since back() is read at once.
bool decode_pointer(Assembler& a, OperandText& text, op_desc& d) {
  int num[2] = {0, 0};
  const int last = static_cast<unsigned char>(text.back());
  if (!digit(last) && last != ')' && last != '+' && last != '-') return false;
  for (const PointerForm& f : pointer_forms) {
    if (may_end(f.pattern, last) && finds(text, f.pattern, num)) {
      // The first register written must be one above the second, as in r25|r24, and nothing may
      // stand in front of the pattern.
      if (num[1] != num[0] + 1 || !text.empty()) stop(f.site);
      d.mode = f.mode;
      d.nr = num[0];
      return true;
    }
  }
  // Tried after "-(r?|r?)", or its minus would be taken for a displacement. Here a rest is
  // allowed: "5(r29|r28)" leaves "5", so nr is 28 and wert is 5.
  if (last == ')' && finds(text, "(r?|r?)", num)) {
    if (num[1] != num[0] + 1) stop(Site::PointerInvalid);
    d.nr = num[0];
    if (text.empty()) {
      d.mode = OP_IND;
    } else {
      d.mode = OP_DISP;
      d.wert = evaluate(a, text.c_str());
      if (!in_range(d.wert, 63)) stop(Site::DisplacementTooLarge);
    }
    return true;
  }
  if (last == ')' && finds(text, "+(sp)", num)) {
    if (!text.empty()) stop(Site::PopInvalid);
    d.mode = OP_SP_PREINC;
    return true;
  }
  if (last == '-' && finds(text, "(sp)-", num)) {
    if (!text.empty()) stop(Site::PushInvalid);
    d.mode = OP_SP_POSTDEC;
    return true;
  }
  return false;
}

// sr[b], rn[b], ?p[b]; the final "]" has been cut off.
bool decode_bit(Assembler& a, OperandText& text, op_desc& d) {
  const char* t = text.c_str();
  size_t n = text.size();
  if (n >= 3 && t[0] == 's' && t[1] == 'r' && t[2] == '[') {
    d.mode = OP_SR_BIT;
    d.wert = evaluate(a, t + 3);
    if (!in_range(d.wert, 7)) stop(Site::StatusBitTooLarge);
    return true;
  }
  if (n >= 3 && t[0] == 'r' && digit(t[1]) && t[2] == '[') {
    d.mode = OP_REG_BIT;
    d.nr = t[1] - '0';
    d.wert = evaluate(a, t + 3);
    if (!in_range(d.wert, 7)) stop(Site::RegisterBitTooLarge);
    return true;
  }
  if (n >= 4 && t[0] == 'r' && two_digit_register(t[1], t[2]) && t[3] == '[') {
    d.mode = OP_REG_BIT;
    d.nr = (t[1] - '0') * 10 + (t[2] - '0');
    d.wert = evaluate(a, t + 4);
    if (!in_range(d.wert, 7)) stop(Site::HighRegisterBitTooLarge);
    return true;
  }
  if (n >= 1 && t[0] == '?') {
    size_t open = text.find('[', 1);
    if (open == std::string::npos) stop(Site::PortBitUnopened);
    // The zero splits the text into two strings: "?5[3" becomes "5" for the port and "3" for the
    // bit.
    text.data()[open] = 0;
    d.mode = OP_PORT_BIT;
    d.nr = evaluate(a, text.c_str() + 1);
    if (!in_range(d.nr, 31)) stop(Site::BitPortTooLarge);
    d.wert = evaluate(a, text.c_str() + open + 1);
    if (!in_range(d.wert, 7)) stop(Site::PortBitTooLarge);
    return true;
  }
  return false;
}

}  // namespace

void dec_operand(Assembler& a, OperandText& text, op_desc& d) {
  if (text.empty()) {
    d.mode = OP_NONE;
    return;
  }
  if (text[0] == 'r' && is_register(text)) {
    d.mode = OP_REG;
    d.nr = text.size() == 2 ? text[1] - '0' : (text[1] - '0') * 10 + (text[2] - '0');
    return;
  }
  if (decode_pointer(a, text, d)) return;
  if (text.back() == ']') {
    text.pop_back();
    if (decode_bit(a, text, d)) return;
  }
  // A lone "]" is empty after the cut above, hence the test before text[0].
  if (!text.empty() && text[0] == '?') {
    d.mode = OP_PORT;
    d.nr = evaluate(a, text.c_str() + 1);
    if (!in_range(d.nr, 63)) stop(Site::PortTooLarge);
  } else if (!text.empty() && text[0] == '#') {
    int cls = 1;
    d.mode = OP_IMM;
    d.wert = evaluate(a, text.c_str() + 1, &cls);
    // For an immediate, nr carries the class of the expression, not a register.
    d.nr = cls;
  } else {
    d.mode = OP_EXPR;
    d.wert = evaluate(a, text.c_str());
  }
}

op_desc next_operand(Assembler& a) {
  op_desc d;
  OperandText text = operand_text(a);
  dec_operand(a, text, d);
  return d;
}

}  // namespace vornu
