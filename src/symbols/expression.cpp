#include "symbols/expression.h"

#include "base/characters.h"
#include "base/diagnostic.h"

namespace vornu {

int size_class(int32_t v) {
  if (v >= -128 && v <= 255) return 1;
  if (v >= -32768 && v <= 65535) return 2;
  return 3;
}

int read_term(const SymbolTable& symbols, const char** pos, int32_t* value) {
  // All arithmetic wraps modulo 2^32: accumulate unsigned.
  const char* p = *pos;
  uint32_t v = 0;
  *value = 0;
  int c = static_cast<unsigned char>(*p);
  if (c >= '0' && c <= '9') {
    while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<uint32_t>(*p++ - '0');
  } else if (c == '%') {
    ++p;
    while (*p == '0' || *p == '1') v = v * 2 + static_cast<uint32_t>(*p++ - '0');
  } else if (c == '$') {
    ++p;
    for (;;) {
      if (*p >= '0' && *p <= '9') {
        v = v * 16 + static_cast<uint32_t>(*p - '0');
      } else if (*p >= 'a' && *p <= 'f') {
        v = v * 16 + static_cast<uint32_t>(*p - 'a' + 10);
      } else {
        break;
      }
      ++p;
    }
  } else if (c == '\'' || c == '"') {
    // Up to four characters, the first in the most significant byte; codes
    // 128..255 count as negative bytes. A missing closing quote is accepted.
    ++p;
    for (int n = 0;; ++n) {
      if (*p == 0) break;
      if (*p == c) {
        ++p;
        break;
      }
      if (n == 4) stop(Site::CharacterConstantTooLong);
      v = v * 256 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
      ++p;
    }
  } else {
    const char* q = p;
    while (is_name_char(static_cast<unsigned char>(*q))) ++q;
    int32_t found = 0;
    if (!symbols.lookup(std::string_view(p, static_cast<size_t>(q - p)), &found)) {
      *value = found;
      return 0;
    }
    *value = found;
    *pos = q;
    return 1;
  }
  *value = static_cast<int32_t>(v);
  *pos = p;
  return 1;
}

namespace {

// The operators by code. A code is its precedence level times four plus its
// place within the level (kLevel), tightest first: the prefix operators, then
// * / \, + -, << >>, the comparisons, == !=, &, ^, |, &&, ||; below them the
// end of the text, a bracket, and the bottom of the stack. An operator whose
// level is not below a stacked one's reduces it, which makes the binary
// operators left-associative.
constexpr int kLevel = 4;
constexpr int level_of(int code) { return code / kLevel; }
// The highest code of the level of `code`: what an incoming operator reduces up to.
constexpr int level_top(int code) { return (level_of(code) + 1) * kLevel - 1; }

enum : uint8_t {
  OP_NOT = 0,
  OP_COMPL = 1,
  OP_NEG = 2,
  OP_MUL = 4,
  OP_DIV = 5,
  OP_REM = 6,
  OP_ADD = 8,
  OP_SUB = 9,
  OP_SHL = 12,
  OP_SHR = 13,
  OP_LT = 16,
  OP_GT = 17,
  OP_LE = 18,
  OP_GE = 19,
  OP_EQ = 20,
  OP_NE = 21,
  OP_AND = 24,
  OP_XOR = 28,
  OP_OR = 32,
  OP_LAND = 36,
  OP_LOR = 40,
  OP_END = 44,
  OP_OPEN = 48,
  OP_CLOSE = 49,
  OP_BOTTOM = 52,
};

constexpr int kStack = 20;  // pending operators or values when an operand is expected

int32_t apply_binary(int op, int32_t l, int32_t r) {
  uint32_t ul = static_cast<uint32_t>(l), ur = static_cast<uint32_t>(r);
  switch (op) {
    case OP_MUL: return static_cast<int32_t>(ul * ur);
    case OP_DIV:
    case OP_REM:
      // A quotient by zero has no value: stop. -2147483648 / -1 wraps like
      // every other overflow, its remainder is 0.
      if (r == 0) stop(Site::DivisionByZero, "division by zero");
      if (r == -1) return op == OP_DIV ? static_cast<int32_t>(0u - ul) : 0;
      return op == OP_DIV ? l / r : l % r;
    case OP_ADD: return static_cast<int32_t>(ul + ur);
    case OP_SUB: return static_cast<int32_t>(ul - ur);
    case OP_SHL: return static_cast<int32_t>(ul << (ur & 31));
    case OP_SHR: return l >> (ur & 31);
    case OP_LT: return l < r;
    case OP_GT: return l > r;
    case OP_LE: return l <= r;
    case OP_GE: return l >= r;
    case OP_EQ: return l == r;
    case OP_NE: return l != r;
    case OP_AND: return static_cast<int32_t>(ul & ur);
    case OP_XOR: return static_cast<int32_t>(ul ^ ur);
    case OP_OR: return static_cast<int32_t>(ul | ur);
    case OP_LAND: return l != 0 && r != 0;
    case OP_LOR: return l != 0 || r != 0;
    default: stop(Site::BracketUnopened);
  }
}

int32_t apply_prefix(int op, int32_t v) {
  if (op == OP_NOT) return v == 0;
  if (op == OP_COMPL) return ~v;
  return static_cast<int32_t>(0u - static_cast<uint32_t>(v));
}

bool begins_term(int c) { return c == '$' || c == '%' || c == '\'' || c == '"' || is_name_char(c); }

// The operator at p, its code, and how many characters it takes. A stop
// gives its place as its offset from `origin`.
int read_operator(const char* p, const char* origin, int* len) {
  const auto at = [&] { return static_cast<int>(p - origin); };
  *len = 1;
  switch (*p) {
    case 0: *len = 0; return OP_END;
    case '*': return OP_MUL;
    case '/': return OP_DIV;
    case '\\': return OP_REM;
    case '+': return OP_ADD;
    case '-': return OP_SUB;
    case '^': return OP_XOR;
    case ')': return OP_CLOSE;
    case '<':
      if (p[1] == '<') {
        *len = 2;
        return OP_SHL;
      }
      if (p[1] == '=') {
        *len = 2;
        return OP_LE;
      }
      return OP_LT;
    case '>':
      if (p[1] == '>') {
        *len = 2;
        return OP_SHR;
      }
      if (p[1] == '=') {
        *len = 2;
        return OP_GE;
      }
      return OP_GT;
    case '=':
      if (p[1] != '=') stop_at_token(Site::EqualSignAlone, "'=' alone is no operator: '==' compares", "=", at());
      *len = 2;
      return OP_EQ;
    case '!':
      if (p[1] != '=') stop_at_token(Site::ExclamationAlone, "'!' after a value is no operator: '!=' compares", "!", at());
      *len = 2;
      return OP_NE;
    case '&':
      if (p[1] == '&') {
        *len = 2;
        return OP_LAND;
      }
      return OP_AND;
    case '|':
      if (p[1] == '|') {
        *len = 2;
        return OP_LOR;
      }
      return OP_OR;
    default: stop_at_token(Site::OperatorUnknown, "'" + std::string(1, *p) + "' is no operator", std::string(1, *p), at());
  }
}

}  // namespace

int evaluate_expression(const SymbolTable& symbols, const char* text, int32_t* value, std::string* missing,
                        const char* origin, int* missing_at) {
  if (lone_number(text, value)) return size_class(*value);
  if (!origin) origin = text;
  // Operator precedence over two small stacks (see level_of); each operator
  // on the stack with its offset from `origin`, for a stop at it.
  uint8_t ops[kStack + 2];
  const char* op_at[kStack + 2];
  int32_t vals[kStack + 1];
  int top = 0;  // operators above the bottom marker
  int nvals = 0;
  ops[0] = OP_BOTTOM;
  const char* p = text;
  for (;;) {
    // An operand is expected.
    if (top > kStack || nvals > kStack) stop(Site::TooManyBrackets);
    int c = static_cast<unsigned char>(*p);
    if (c == 0) stop(Site::ValueMissing, p == text ? "a value is missing" : "a value is missing at the end");
    if (c == '(' || c == '!' || c == '~' || c == '-') {
      ops[++top] = c == '(' ? OP_OPEN : c == '!' ? OP_NOT : c == '~' ? OP_COMPL : OP_NEG;
      op_at[top] = p;
      ++p;
      continue;
    }
    if (!begins_term(c))
      stop_at_token(Site::TermInvalid, "'" + std::string(1, static_cast<char>(c)) + "' cannot begin a value",
                    std::string(1, static_cast<char>(c)), static_cast<int>(p - origin));
    int32_t v;
    if (!read_term(symbols, &p, &v)) {
      // A name without a known value: the term stands where it began.
      if (missing) {
        const char* q = p;
        while (is_name_char(static_cast<unsigned char>(*q))) ++q;
        missing->assign(p, static_cast<size_t>(q - p));
      }
      if (missing_at) *missing_at = static_cast<int>(p - origin);
      return 0;
    }
    vals[nvals++] = v;

    // An operator is expected.
    int code;
    const char* at;
    for (;;) {
      int len;
      code = read_operator(p, origin, &len);
      at = p;
      p += len;
      bool bracket_closed = false;
      while (ops[top] <= level_top(code)) {
        if (nvals == 0) stop(Site::OperandStackEmpty);
        const int op = ops[top];
        const char* const op_place = op_at[top--];
        if (op == OP_OPEN) {
          bracket_closed = true;
          break;
        }
        if (op <= OP_NEG) {
          vals[nvals - 1] = apply_prefix(op, vals[nvals - 1]);
        } else if (op == OP_CLOSE) {
          stop_at_token(Site::BracketUnopened, "')' without its '('", ")", static_cast<int>(op_place - origin));
        } else {
          if (nvals < 2) stop(Site::OperandStackEmpty);
          int32_t r = vals[--nvals];
          vals[nvals - 1] = apply_binary(op, vals[nvals - 1], r);
        }
      }
      if (!bracket_closed) break;
    }
    if (code == OP_END) {
      if (top != 0 || nvals != 1)
        stop_at_token(Site::ExpressionUnbalanced, "'(' without its ')'", "(", top != 0 ? static_cast<int>(op_at[top] - origin) : -1);
      *value = vals[0];
      return size_class(vals[0]);
    }
    ops[++top] = static_cast<uint8_t>(code);
    op_at[top] = at;
  }
}

int evaluate_value(const SymbolTable& symbols, const char* text, int32_t* value, const char* origin) {
  int cls = evaluate_expression(symbols, text, value, nullptr, origin);
  if (cls != 0) return cls;
  if (symbols.second_pass()) {
    // Once more, to name the symbol: only on the way to the stop.
    std::string missing;
    int at = -1;
    evaluate_expression(symbols, text, value, &missing, origin, &at);
    stop_at_name(Site::SymbolUndefined, undefined_symbol(missing), missing, at);
  }
  *value = 0;
  return 1;
}

std::string undefined_symbol(const std::string& name) { return "undefined symbol '" + name + "'"; }

}  // namespace vornu
