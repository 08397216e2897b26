/*
 * Turns the text of one operand into its kind, register or port number and value. decode_operand
 * tries the forms in a fixed order: a lone number, a register, the pointer and stack forms, the
 * bit forms, and last a port, an immediate or an address. The pointer forms are recognised from
 * their end by match_suffix, which cuts off what it matched, so that the rest can be checked for
 * being empty or evaluated as a displacement. The text is therefore used up on the way, and a
 * caller that needs it later must keep a copy. Bad forms and values out of range end in stop with
 * a site of their own.
 */
#include "avr/operand.h"

#include <cstring>
#include <string>

#include "base/diagnostic.h"
#include "symbols/expression.h"

namespace vornu {

// strcmp gives 0 for equal texts, hence the comparison; both must be non-null and end in a zero.
int same_text(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

namespace {

// Compares directly because decode_bit passes plain chars: a negative one is simply no digit,
// whereas std::isdigit is undefined for it.
inline bool digit(int c) { return c >= '0' && c <= '9'; }

// A register number 10..31 as two digits: 1x, 2x, 30, 31.
inline bool two_digit_register(int first, int second) {
  // So '1','9' and '3','1' pass, while '3','2' and '0','5' do not.
  return (first == '1' || first == '2') ? digit(second) : (first == '3' && (second == '0' || second == '1'));
}

}  // namespace

// Returns 1 on a match and 0 otherwise. The rightmost register is met first: "r25|r24" gives
// numbers[0] = 24 and numbers[1] = 25. A failed match leaves the text whole, so the next pattern
// can be tried on it, but may already have written to numbers.
int match_suffix(OperandText& text, std::string_view pattern, int numbers[2]) {
  // Matches the pattern against the end of the text, from the last character
  // backwards; a "?" takes a register number 0..31 without leading zero.
  int ti = static_cast<int>(text.size()) - 1;
  int count = 0;
  for (int pi = static_cast<int>(pattern.size()) - 1; pi >= 0; --pi, --ti) {
    // The text is used up before the pattern is.
    if (ti < 0) return 0;
    int c = static_cast<unsigned char>(text[ti]);
    if (pattern[pi] == '?') {
      if (!digit(c)) return 0;
      int number = c - '0';
      // Takes a tens digit only where the result stays within 31. "r25" reads 5, then adds 20; in
      // "r39" the 3 is left standing, so the pattern's 'r' meets it and the match fails.
      if (ti > 0) {
        int before = static_cast<unsigned char>(text[ti - 1]);
        if (before == '1' || before == '2' || (before == '3' && (c == '0' || c == '1'))) {
          number += 10 * (before - '0');
          --ti;
        }
      }
      // The array holds two numbers; a further "?" would still have to match, but its number is
      // dropped.
      if (count < 2) numbers[count++] = number;
    } else if (pattern[pi] != c) {
      return 0;
    }
  }
  // ti now stands just before the match, so ti + 1 characters remain; at -1 the pattern took the
  // whole text and it becomes empty.
  text.resize(static_cast<size_t>(ti + 1));
  return 1;
}

namespace {

// An expression of the operand, part of its text from `text` on. An
// undefined symbol stops the run in pass 2; in pass 1 it counts as 0 (class
// 1), so forward references take the same form in both passes. A stop at a
// token gives its place in the whole operand's text.
int32_t evaluate(const SymbolTable& symbols, const OperandText& operand, const char* text, int* cls = nullptr) {
  int32_t v = 0;
  const int c = evaluate_value(symbols, text, &v, operand.c_str());
  // Only an immediate asks for the size class; the other operands leave cls null.
  if (cls) *cls = c;
  return v;
}

// The cast turns a negative value into a huge one, so a single comparison checks both ends: -1
// becomes 4294967295 and fails.
inline bool in_range(int32_t v, uint32_t high) { return static_cast<uint32_t>(v) <= high; }

// What a pointer operand of `kind` must look like.
std::string pointer_rule(OperandKind kind) {
  const char* example = kind == OperandKind::Pair              ? "r25|r24"
                        : kind == OperandKind::ExtendedPointer ? "(*|r31|r30)"
                        : kind == OperandKind::PostIncrement   ? "(r27|r26)+"
                        : kind == OperandKind::ExtendedPostIncrement ? "(*|r31|r30)+"
                        : kind == OperandKind::PreDecrement    ? "-(r27|r26)"
                                                               : "(r27|r26)";
  return std::string("a register pair is the odd register and the even one below it, as ") + example;
}

std::string bit_out_of_range(int32_t bit, const std::string& of) {
  return "bit " + std::to_string(bit) + " of " + of + " is out of range (0..7)";
}

// A pointer pattern, the kind it stands for and the site to stop at when its registers do not pair
// or text is left before it.
struct PointerForm {
  std::string_view pattern;
  OperandKind kind;
  Site site;
};

// Tried in this order; the first pattern that matches decides.
const PointerForm pointer_forms[] = {
    {"r?|r?",      OperandKind::Pair,                  Site::PairInvalid                 },
    {"(*|r?|r?)",  OperandKind::ExtendedPointer,       Site::ExtendedPointerInvalid      },
    {"(r?|r?)+",   OperandKind::PostIncrement,         Site::PostIncrementInvalid        },
    {"(*|r?|r?)+", OperandKind::ExtendedPostIncrement, Site::ExtendedPostIncrementInvalid},
    {"-(r?|r?)",   OperandKind::PreDecrement,          Site::PreDecrementInvalid         },
};

// Whether a pattern can match a text that ends in `last` (a "?" takes a digit):
// match_suffix would fail at its first character otherwise.
inline bool may_end(std::string_view pattern, int last) {
  return pattern.back() == '?' ? digit(last) : pattern.back() == last;
}

// Needs a text that is not empty, as it reads the last character. Returns false with the text
// unchanged where no form fits, so decode_operand can go on with it.
bool decode_pointer(const SymbolTable& symbols, OperandText& text, Operand& d) {
  int num[2] = {0, 0};
  const int last = static_cast<unsigned char>(text.back());
  if (!digit(last) && last != ')' && last != '+' && last != '-') return false;
  for (const PointerForm& f : pointer_forms) {
    if (may_end(f.pattern, last) && match_suffix(text, f.pattern, num)) {
      // num[0] is the right-hand, low register: "r25|r24" passes as 25 == 24 + 1, "r24|r25" stops.
      if (num[1] != num[0] + 1 || !text.empty()) stop(f.site, pointer_rule(f.kind));
      d.kind = f.kind;
      d.number = num[0];
      return true;
    }
  }
  // Comes after the table because "-(r27|r26)" ends in this pattern too, and its '-' would
  // otherwise be taken for a displacement. With "5(r29|r28)" the cut leaves "5", which is
  // evaluated, and number becomes 28.
  if (last == ')' && match_suffix(text, "(r?|r?)", num)) {
    if (num[1] != num[0] + 1) stop(Site::PointerInvalid, pointer_rule(OperandKind::Pointer));
    d.number = num[0];
    if (text.empty()) {
      d.kind = OperandKind::Pointer;
    } else {
      d.kind = OperandKind::Displacement;
      d.value = evaluate(symbols, text, text.c_str());
      if (!in_range(d.value, 63))
        stop(Site::DisplacementTooLarge, "displacement " + std::to_string(d.value) + " is out of range (0..63)");
    }
    return true;
  }
  if (last == ')' && match_suffix(text, "+(sp)", num)) {
    if (!text.empty()) stop(Site::PopInvalid, "a pop is +(sp), with nothing before it");
    d.kind = OperandKind::Pop;
    return true;
  }
  if (last == '-' && match_suffix(text, "(sp)-", num)) {
    if (!text.empty()) stop(Site::PushInvalid, "a push is (sp)-, with nothing before it");
    d.kind = OperandKind::Push;
    return true;
  }
  return false;
}

// sr[b], rn[b], ?p[b]; the final "]" has been cut off.
bool decode_bit(const SymbolTable& symbols, OperandText& text, Operand& d) {
  const char* t = text.c_str();
  const size_t n = text.size();
  if (n >= 3 && t[0] == 's' && t[1] == 'r' && t[2] == '[') {
    d.kind = OperandKind::StatusBit;
    d.value = evaluate(symbols, text, t + 3);
    if (!in_range(d.value, 7)) stop(Site::StatusBitTooLarge, bit_out_of_range(d.value, "sr"));
    return true;
  }
  // "r1[" ends its number at one digit; "r17[" has a digit in place of the bracket and falls to
  // the next test.
  if (n >= 3 && t[0] == 'r' && digit(t[1]) && t[2] == '[') {
    d.kind = OperandKind::RegisterBit;
    d.number = t[1] - '0';
    d.value = evaluate(symbols, text, t + 3);
    if (!in_range(d.value, 7)) stop(Site::RegisterBitTooLarge, bit_out_of_range(d.value, "r" + std::to_string(d.number)));
    return true;
  }
  if (n >= 4 && t[0] == 'r' && two_digit_register(t[1], t[2]) && t[3] == '[') {
    d.kind = OperandKind::RegisterBit;
    d.number = (t[1] - '0') * 10 + (t[2] - '0');
    d.value = evaluate(symbols, text, t + 4);
    if (!in_range(d.value, 7))
      stop(Site::HighRegisterBitTooLarge, bit_out_of_range(d.value, "r" + std::to_string(d.number)));
    return true;
  }
  if (n >= 1 && t[0] == '?') {
    size_t open = text.find('[', 1);
    // The write below needs a real position, so it relies on stop not returning.
    if (open == std::string::npos) stop(Site::PortBitUnopened, "a port's bit is ?port[bit]: its '[' is missing");
    // A zero in place of '[' splits the text into two C strings: "?18[3" becomes "18" after the
    // '?' and "3" after the bracket.
    text.data()[open] = 0;
    d.kind = OperandKind::PortBit;
    d.number = evaluate(symbols, text, text.c_str() + 1);
    if (!in_range(d.number, 31))
      stop(Site::BitPortTooLarge, "port " + std::to_string(d.number) + " has no bits of its own (ports 0..31 have)");
    d.value = evaluate(symbols, text, text.c_str() + open + 1);
    if (!in_range(d.value, 7)) stop(Site::PortBitTooLarge, bit_out_of_range(d.value, "port " + std::to_string(d.number)));
    return true;
  }
  return false;
}

}  // namespace

void decode_operand(const SymbolTable& symbols, OperandText& text, Operand& d) {
  if (text.empty()) {
    d.kind = OperandKind::None;
    return;
  }
  // Both tests want the whole text to fit, so a pair such as "r25|r24" passes through to
  // decode_pointer.
  if (decode_number(text, d) || decode_register(text, d)) return;
  if (decode_pointer(symbols, text, d)) return;
  if (text.back() == ']') {
    // decode_bit expects the text without its closing bracket.
    text.pop_back();
    if (decode_bit(symbols, text, d)) return;
  }
  if (!text.empty() && text[0] == '?') {
    d.kind = OperandKind::Port;
    d.number = evaluate(symbols, text, text.c_str() + 1);
    if (!in_range(d.number, 63)) stop(Site::PortTooLarge, "port " + std::to_string(d.number) + " is out of range (0..63)");
  } else if (!text.empty() && text[0] == '#') {
    int cls = 1;
    d.kind = OperandKind::Immediate;
    d.value = evaluate(symbols, text, text.c_str() + 1, &cls);
    d.size_class = cls;
  } else {
    // What no other form claimed is an address expression; its value is not checked against a
    // range here.
    d.kind = OperandKind::Address;
    d.value = evaluate(symbols, text, text.c_str());
  }
}

}  // namespace vornu
