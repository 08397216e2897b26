#include <cstring>

#include "asm/assembly.h"
#include "asm/directives.h"

namespace vornu {

namespace {

// The words that are no instructions; the instruction families keep their own tables.
const Mnemonic directive_rows[] = {
    {word_text(Word::BlkB),       blk,         Form::None, Form::None, Site::BlkByteCountUnknown,  Site::BlkByteFillTooLarge,     1},
    {word_text(Word::BlkW),       blk,         Form::None, Form::None, Site::BlkWordCountUnknown,  Site::BlkWordFillTooLarge,     2},
    {word_text(Word::BlkL),       blk,         Form::None, Form::None, Site::BlkLongCountUnknown,  Site::None,                    4},
    {word_text(Word::DcB),        dc_bytes,    Form::None, Form::None, Site::DcByteStringOpen,     Site::DcByteValueTooLarge,     0},
    {word_text(Word::DcBw),       dc_bytes,    Form::None, Form::None, Site::DcByteWordStringOpen, Site::DcByteWordValueTooLarge,
     1                                                                                                                             },
    {word_text(Word::DcW),        dc_word,     Form::None, Form::None, Site::DcWordValueTooLarge,  Site::None,                    0},
    {word_text(Word::DcL),        dc_long,     Form::None, Form::None, Site::None,                 Site::None,                    0},
    {word_text(Word::Even),       even,        Form::None, Form::None, Site::EvenAlignmentInvalid, Site::EvenFillTooLarge,        0},
    {word_text(Word::Odd),        odd,         Form::None, Form::None, Site::None,                 Site::None,                    0},
    {word_text(Word::LabelBlock), label_block, Form::None, Form::None, Site::LabelBlockTableFull,  Site::None,                    0},
    {word_text(Word::List),       list_on,     Form::None, Form::None, Site::None,                 Site::None,                    0},
    {word_text(Word::Nolist),     list_off,    Form::None, Form::None, Site::None,                 Site::None,                    0},
};

const MnemonicFamily* all_families(int* count) {
  static const MnemonicFamily families[] = {
      directive_family(), alu_family(),       single_family(), multiply_family(),
      move_byte_family(), move_word_family(), branch_family(), control_family(),
  };
  *count = static_cast<int>(sizeof families / sizeof families[0]);
  return families;
}

// Every word by its text, in a small open-addressing table built once.
struct WordIndex {
  static constexpr size_t kSlots = 256;
  const Mnemonic* slots[kSlots] = {};
  // A word's first eight characters as one number, and its length: the
  // words of the table are told apart by these, but for the few longer
  // than eight characters, whose rest is compared too.
  uint64_t heads[kSlots] = {};
  uint8_t lengths[kSlots] = {};
  // Two loads that overlap where the word is shorter than twice their
  // size: the bytes they share are the same, so or-ing them is exact.
  static uint64_t head_of(std::string_view w) {
    const char* p = w.data();
    const size_t m = w.size() < 8 ? w.size() : 8;
    if (m >= 4) {
      uint32_t lo, hi;
      std::memcpy(&lo, p, 4);
      std::memcpy(&hi, p + m - 4, 4);
      return lo | (static_cast<uint64_t>(hi) << (8 * (m - 4)));
    }
    if (m >= 2) {
      uint16_t lo, hi;
      std::memcpy(&lo, p, 2);
      std::memcpy(&hi, p + m - 2, 2);
      return lo | (static_cast<uint64_t>(hi) << (8 * (m - 2)));
    }
    return m ? static_cast<unsigned char>(p[0]) : 0;
  }
  static size_t hash(uint64_t head, size_t n) { return ((head + n) * 0x9e3779b97f4a7c15u) >> 56; }
  WordIndex() {
    int n;
    const MnemonicFamily* f = all_families(&n);
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < f[i].count; ++k) {
        const std::string_view w = f[i].rows[k].word;
        const uint64_t head = head_of(w);
        size_t s = hash(head, w.size()) % kSlots;
        while (slots[s]) s = (s + 1) % kSlots;
        slots[s] = &f[i].rows[k];
        heads[s] = head;
        lengths[s] = static_cast<uint8_t>(w.size());
      }
  }
  const Mnemonic* find(std::string_view word) const {
    const int s = find_slot(word);
    return s < 0 ? nullptr : slots[s];
  }
  int find_slot(std::string_view word) const {
    const uint64_t head = head_of(word);
    const size_t n = word.size();
    for (size_t s = hash(head, n) % kSlots; slots[s]; s = (s + 1) % kSlots)
      if (heads[s] == head && lengths[s] == n && (n <= 8 || same_word(slots[s]->word, word)))
        return static_cast<int>(s);
    return -1;
  }
  // A row's word against a statement's: the texts are a few letters long.
  static bool same_word(const char* row, std::string_view word) {
    size_t i = 0;
    for (; i < word.size(); ++i)
      if (row[i] != word[i]) return false;  // a row's NUL ends the comparison too
    return row[i] == 0;
  }
};

// Built before the run begins (the families' tables are constants), so
// that no lookup asks whether it has been built.
const WordIndex the_word_index;
[[gnu::always_inline]] inline const WordIndex& word_index() { return the_word_index; }

// An instruction's statement once its operands are decoded is its form and
// fields: the first pass keeps them with the line's record, with the
// operands the statement took and the symbols its operands looked up with
// their values (and the scopes they were found in; a branch counts the
// location counter among them).
// Where all of that holds again in the second pass, the statement comes to
// the same form and fields, and they go to emit_form at once: the operands
// are not decoded nor their expressions evaluated again. The outcome, a few
// bytes: the form, d, r, b, k, the operands taken, the number of symbols;
// with symbols, the two scopes and each entry with its value.
constexpr int kOutcomeFixed = 10;

inline void put32(unsigned char* p, int32_t v) { std::memcpy(p, &v, 4); }
inline int32_t get32(const unsigned char* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// Whether each of the fields is a byte (0..255).
inline bool byte_fields(int32_t d, int32_t r, int32_t b) {
  return (static_cast<uint32_t>(d) | static_cast<uint32_t>(r) | static_cast<uint32_t>(b)) <= 255;
}

bool is_instruction(const Mnemonic* m) {
  const Mnemonic* const end = directive_rows + sizeof directive_rows / sizeof directive_rows[0];
  return m < directive_rows || m >= end;
}

// The first pass: the statement as ever, and what it came to kept.
void assemble_and_keep(Assembly& a, const Mnemonic& m) {
  InstructionCapture made;
  ValueUses uses;
  const int32_t location = a.symbols.location();
  const int block_scope = a.symbols.block_scope(), local_scope = a.symbols.local_scope();
  struct Watch {
    Assembly& a;
    ~Watch() {
      a.capture = nullptr;
      a.symbols.note_uses(nullptr);
    }
  } watch{a};
  a.capture = &made;
  a.symbols.note_uses(&uses);
  m.handler(a, m);
  if (made.count != 1 || made.unusable || uses.unusable || a.symbols.location() == location) return;
  const Fields& f = made.fields;
  if (!byte_fields(f.d, f.r, f.b)) return;
  unsigned char out[LineRecords::kOutcomeMost];
  out[0] = static_cast<unsigned char>(made.form);
  out[1] = static_cast<unsigned char>(f.d);
  out[2] = static_cast<unsigned char>(f.r);
  out[3] = static_cast<unsigned char>(f.b);
  put32(out + 4, f.k);
  out[8] = static_cast<unsigned char>(a.reader.operands_taken());
  out[9] = static_cast<unsigned char>(uses.count);
  int n = kOutcomeFixed;
  if (uses.count) {
    put32(out + n, block_scope);
    put32(out + n + 4, local_scope);
    n += 8;
    for (int k = 0; k < uses.count; ++k, n += 8) {
      put32(out + n, uses.entry[k]);
      put32(out + n + 4, uses.value[k]);
    }
  }
  a.reader.keep_outcome(out, n);
}

// The second pass: the form and fields of the first, where they hold.
bool replay(Assembly& a) {
  const std::basic_string_view<unsigned char> o = a.reader.outcome();
  if (o.size() < static_cast<size_t>(kOutcomeFixed)) return false;
  const unsigned char* p = o.data();
  const int count = p[9];
  if (count) {
    ValueUses uses;
    if (get32(p + kOutcomeFixed) != a.symbols.block_scope() || get32(p + kOutcomeFixed + 4) != a.symbols.local_scope())
      return false;
    for (int k = 0; k < count; ++k) {
      const unsigned char* u = p + kOutcomeFixed + 8 + 8 * k;
      uses.note(get32(u), get32(u + 4), true);
    }
    if (!a.symbols.uses_hold(uses)) return false;
  }
  a.reader.set_operands_taken(p[8]);
  emit_form(a, static_cast<Form>(p[0]), {p[1], p[2], get32(p + 4), p[3]});
  return true;
}

// The word's row: looked up in the first pass, and taken from the line's
// record in the second, where the line has one. False where the word has
// no row, before anything of the statement is read.
// The second pass tried the outcome first (assemble_known_word).
[[gnu::noinline]] bool dispatch(Assembly& a, std::string_view w) {
  const WordIndex& index = word_index();
  if (const uint16_t tag = a.reader.word_tag()) {
    const Mnemonic* m = index.slots[tag - 1];
    m->handler(a, *m);
    return true;
  }
  if (w.empty()) return true;
  int c = static_cast<unsigned char>(w[0]);
  if (c < 'a' || c > 'z') return false;
  const int slot = index.find_slot(w);
  if (slot < 0) return false;
  a.reader.set_word_tag(static_cast<uint16_t>(slot + 1));
  const Mnemonic* m = index.slots[slot];
  // The reader keeps the outcome where it keeps the line's record; where
  // it does not, what the capture made goes nowhere.
  if (!a.aliases && !a.no_replay && is_instruction(m)) {
    assemble_and_keep(a, *m);
    return true;
  }
  m->handler(a, *m);
  return true;
}

}  // namespace

const MnemonicFamily* mnemonic_families(int* count) { return all_families(count); }

const MnemonicFamily directive_family() {
  return {directive_rows, static_cast<int>(sizeof directive_rows / sizeof directive_rows[0])};
}

bool assemble_known_word(Assembly& a, std::string_view word) {
  try {
    if (a.reader.word_tag() && !a.aliases && !a.no_replay && replay(a)) return true;
    return dispatch(a, word);
  } catch (Diagnostic& d) {
    // A form error knows its operation.
    if (d.detail.empty() && (d.msg == static_cast<int>(Message::InvalidOperand) ||
                             d.msg == static_cast<int>(Message::OddInstructionAddress)))
      d.detail = english_text(d) + " for '" + std::string(word) + "'";
    throw;
  }
}

void stop_unknown_word(std::string_view word) {
  const int c = word.empty() ? 0 : static_cast<unsigned char>(word[0]);
  if (c < 'a' || c > 'z') stop(Site::WordWithoutLetter, "unknown word '" + std::string(word) + "'");
  stop(unknown_word_site(c), "unknown word '" + std::string(word) + "'");
}

namespace {

// The operand with its register aliases put in, where a register stands:
// the whole operand ("temp", "ptr"), before a bit ("temp[3]"), either side
// of the bar of a pair, and a pair inside brackets ("(ptr)+", "-(ptr)",
// "4(ptr)", "(*|ptr)"). Elsewhere a name is a name of an expression.
[[gnu::noinline]] OperandText with_aliases(Assembly& a, OperandText text) {
  std::string& out = a.aliases->operand;
  out.clear();
  bool changed = false;
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const char c = text[i];
    if (!is_name_start(static_cast<unsigned char>(c))) {
      out.push_back(c);
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < n && is_name_char(static_cast<unsigned char>(text[j]))) ++j;
    const std::string_view name(text.c_str() + i, j - i);
    const auto it = a.aliases->names.find(name);
    const char before = i == 0 ? 0 : text[i - 1];
    const char after = j == n ? 0 : text[j];
    bool put = false;
    if (it != a.aliases->names.end()) {
      const bool pair = it->second.find('|') != std::string::npos;
      put = (before == 0 && (after == 0 || after == '[' || (after == '|' && !pair))) ||
            (before == '|' && after == 0 && !pair) ||
            (pair && (before == '(' || before == '|') && (after == ')' || after == '|' )) ;
    }
    if (put) {
      out += it->second;
      changed = true;
    } else {
      out.append(name.data(), name.size());
    }
    i = j;
  }
  if (!changed) return text;
  return OperandText(out.data(), out.size());
}

}  // namespace

void missing_operand_error(const Mnemonic& m, const Operand& src, const Operand& dst) {
  const std::string word = m.word;
  if (src.kind == OperandKind::None) stop_at_operand(m.site, 1, "'" + word + "' needs a source and a destination");
  if (dst.kind == OperandKind::None) stop_at_operand(m.site, 2, "'" + word + "' needs a destination after the source");
}

void two_operand_form_error(const Mnemonic& m, const Operand& src, const Operand& dst, bool immediate) {
  const std::string word = m.word;
  missing_operand_error(m, src, dst);
  if (dst.kind == OperandKind::Immediate) stop_at_operand(m.site, 2, "the destination of '" + word + "' cannot be an immediate");
  if (src.kind == OperandKind::Immediate && !immediate)
    stop_at_operand(m.site, 1, "'" + word + "' takes two registers, not an immediate");
  if (src.kind == OperandKind::Immediate && dst.kind == OperandKind::Register) {
    if (dst.number < 16)
      stop_at_operand(m.site, 2, "'" + word + " #imm,Rd' needs a register r16..r31, not " + register_text(dst.number),
                      register_text(dst.number));
    if (src.size_class != 1)
      stop_at_operand(m.site, 1, "value " + std::to_string(src.value) + " does not fit an immediate byte (-128..255)");
  }
  if (src.kind == OperandKind::Immediate) stop_at_operand(m.site, 2, "'" + word + " #imm,Rd' needs a register r16..r31");
  stop(m.site);
}

Operand operand_of(Assembly& a, OperandText text) {
  Operand d;
  const size_t n = text.size();
  if (a.aliases || n <= 3 || n > DecodedOperands::kLongest) {
    if (a.aliases) text = with_aliases(a, text);
    decode_operand(a.symbols, text, d);
    return d;
  }
  // A lone number is read sooner than it is found.
  if (decode_number(text, d)) return d;
  // The decoder takes the text apart: the key is kept before it does. Its
  // 4 to 15 bytes as two words, from loads that overlap within the text.
  uint64_t key[2] = {0, 0};
  const char* p = text.c_str();
  if (n >= 8) {
    std::memcpy(&key[0], p, 8);
    if (n > 8) {
      std::memcpy(&key[1], p + n - 8, 8);
      key[1] >>= 8 * (16 - n);
    }
  } else {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    key[0] = lo | (static_cast<uint64_t>(hi) << (8 * (n - 4)));
  }
  const uint64_t h = (key[0] * 0x9e3779b97f4a7c15u) ^ ((key[1] + n) * 0xc2b2ae3d27d4eb4fu);
  if (!a.decoded) a.decoded = std::make_unique<DecodedOperands>();
  DecodedOperands::Slot& slot = a.decoded->slots[(h >> 40) % DecodedOperands::kSlots];
  if (slot.length == n && slot.text[0] == key[0] && slot.text[1] == key[1]) return slot.operand;
  const uint32_t lookups = a.symbols.lookups();
  decode_operand(a.symbols, text, d);
  if (a.symbols.lookups() == lookups) {
    slot.length = static_cast<uint8_t>(n);
    slot.text[0] = key[0];
    slot.text[1] = key[1];
    slot.operand = d;
  }
  return d;
}

const Mnemonic* find_mnemonic(std::string_view word) {
  if (word.empty()) return nullptr;
  int c = static_cast<unsigned char>(word[0]);
  if (c < 'a' || c > 'z') return nullptr;
  return word_index().find(word);
}

}  // namespace vornu
