#include "disasm/disassembly.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

#include "avr/words.h"
#include "disasm/statements.h"

namespace vornu {

namespace {

// What a line of the disassembly stands for.
enum class ItemKind : uint8_t {
  Gap,          // bytes the file does not hold, or a long run of $ff: org past them
  Byte,         // a byte alone (at an odd address, or the last of the image)
  Word,         // a word that no statement makes: dc.w
  Instruction,  // a statement
  String,       // printable characters, and the NUL after them: dc.b "..."
  Data,         // bytes the file says are data: dc.b $xx,...
};

struct Item {
  uint32_t address;
  uint32_t size;
  ItemKind kind;
  Form form = Form::None;
  Fields fields = {};
  bool reached = true;  // an instruction that a path from an entry reaches
  bool erased = false;  // a gap of bytes $ff that the file holds
};

// The shortest string, the most characters of one line of dc.b, and the
// most bytes of one line of data.
constexpr uint32_t kShortestString = 4, kStringLine = 64, kDataLine = 8;
// The shortest run of $ff of an ELF file or a raw image that org passes, as
// erased flash, where bytes follow it.
constexpr uint32_t kShortestErased = 256;
// The word that puts the next bytes at an address of their own.
constexpr const char* kOrg = "org";
// The longest name a label takes, so that its line stays within the reader's.
constexpr size_t kLongestName = 64;

uint16_t word_at(const std::string& bytes, uint32_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
}

bool printable(char c) { return c >= 0x20 && c <= 0x7e; }

// The end of the string of `bytes` that begins at `a` (not past `limit`),
// or `a`: four printable characters at least, then any more of them and of
// tabs and line ends, and the NUL after them.
uint32_t string_end(const std::string& bytes, uint32_t a, uint32_t limit) {
  uint32_t e = a;
  while (e < limit && printable(bytes[e])) ++e;
  if (e - a < kShortestString) return a;
  while (e < limit && (printable(bytes[e]) || bytes[e] == '\t' || bytes[e] == '\n' || bytes[e] == '\r')) ++e;
  if (e < limit && bytes[e] == '\0') ++e;
  return e;
}

// The end of the first line of the string [a, end): at most kStringLine
// characters of operands, a character in quotes one, any other byte as
// many as its number and the quotes around it take.
uint32_t string_line_end(const std::string& bytes, uint32_t a, uint32_t end) {
  constexpr uint32_t kOutsideQuotes = 6;  // ",'\"'," or ",255,"
  uint32_t width = 0, e = a;
  for (; e < end; ++e) {
    width += printable(bytes[e]) && bytes[e] != '"' ? 1 : kOutsideQuotes;
    if (width > kStringLine && e > a) break;
  }
  return e;
}

std::string printed(const char* pattern, unsigned long value) {
  char text[48];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// The operands of dc.b for `n` bytes from `a`: printable characters in
// quotes, a double quote between single ones, any other byte as its number.
std::string string_operands(const std::string& bytes, uint32_t a, uint32_t n) {
  std::string operands, open;
  const auto add = [&operands](const std::string& operand) { operands += (operands.empty() ? "" : ",") + operand; };
  for (uint32_t i = a; i < a + n; ++i) {
    const char c = bytes[i];
    const bool quoted = printable(c) && c != '"';
    if (!quoted && !open.empty()) {
      add(open + "\"");
      open.clear();
    }
    if (quoted)
      open += open.empty() ? std::string("\"") + c : std::string(1, c);
    else
      add(c == '"' ? std::string("'\"'") : printed("%lu", static_cast<unsigned char>(c)));
  }
  if (!open.empty()) add(open + "\"");
  return operands;
}

// The operands of dc.b for `n` bytes from `a` as numbers, and the bytes as text.
std::string data_operands(const std::string& bytes, uint32_t a, uint32_t n) {
  std::string operands;
  for (uint32_t i = a; i < a + n; ++i)
    operands += (operands.empty() ? "" : ",") + printed("$%02lx", static_cast<unsigned char>(bytes[i]));
  return operands;
}
std::string shown(const std::string& bytes, uint32_t a, uint32_t n) {
  std::string text;
  for (uint32_t i = a; i < a + n; ++i) text += printable(bytes[i]) ? bytes[i] : '.';
  return text;
}

std::string label_name(uint32_t address) { return printed("L%04lx", address); }

std::string lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Sorted intervals [begin, end), apart.
using Intervals = std::vector<std::pair<uint32_t, uint32_t>>;

bool inside(const Intervals& v, uint32_t a) {
  const auto after = std::upper_bound(v.begin(), v.end(), a, [](uint32_t x, const auto& r) { return x < r.first; });
  return after != v.begin() && a < (after - 1)->second;
}

Intervals merged(Intervals v) {
  std::sort(v.begin(), v.end());
  Intervals out;
  for (const auto& r : v) {
    if (r.first >= r.second) continue;
    if (!out.empty() && r.first <= out.back().second)
      out.back().second = std::max(out.back().second, r.second);
    else
      out.push_back(r);
  }
  return out;
}

// The image as the control flow sees it: which bytes the file holds, which
// it says are data, and the instruction at an address.
class Image {
 public:
  Image(const Flash& flash, const Device* device) : flash_(flash), device_(device) {
    Intervals data = flash.data;
    for (const FlashSymbol& s : flash.symbols)
      if (s.type == SymbolType::Object && s.size) data.emplace_back(s.address, s.address + s.size);
    data_ = merged(std::move(data));
  }
  uint32_t size() const { return static_cast<uint32_t>(flash_.bytes.size()); }
  const std::string& bytes() const { return flash_.bytes; }
  // The end of the range of bytes held that holds `a`, or 0.
  uint32_t held_end(uint32_t a) const {
    const auto& r = flash_.ranges;
    const auto after = std::upper_bound(r.begin(), r.end(), a, [](uint32_t x, const auto& p) { return x < p.first; });
    return after != r.begin() && a < (after - 1)->second ? (after - 1)->second : 0;
  }
  bool data(uint32_t a) const { return inside(data_, a); }
  // The instruction at `a`, whose words lie in one range up to `end`:
  // its form (Form::None: no statement makes the word) and its size.
  Form decode(uint32_t a, uint32_t end, Fields* fields, uint32_t* size) const {
    const bool has_next = a + 4 <= end;
    const Form form = decode_word(word_at(flash_.bytes, a), has_next ? word_at(flash_.bytes, a + 2) : 0, has_next,
                                  device_, fields);
    *size = form != Form::None && has_second_word(form) ? 4 : 2;
    return form;
  }

 private:
  const Flash& flash_;
  const Device* device_;
  Intervals data_;
};

bool is_skip(Form f) {
  return f == Form::Cpse || f == Form::Sbrc || f == Form::Sbrs || f == Form::Sbic || f == Form::Sbis;
}
// Whether the next word is never reached from this instruction.
bool ends_path(Form f) {
  return f == Form::Rjmp || f == Form::Jmp || f == Form::Ijmp || f == Form::Eijmp || f == Form::Ret ||
         f == Form::Reti;
}

// The words that a path from an entry reaches: each instruction's first
// word marked kStart, the second word of a two-word one kSecond. Branches,
// jumps and calls go on at their targets, calls and skips after them too;
// IJMP and EIJMP end a path, as nothing tells where they go.
constexpr uint8_t kStart = 1, kSecond = 2;

std::vector<uint8_t> reached_words(const Image& image, const std::vector<uint32_t>& entries) {
  std::vector<uint8_t> marks(image.size() / 2 + 1, 0);
  std::vector<uint32_t> work(entries.rbegin(), entries.rend());
  while (!work.empty()) {
    const uint32_t a = work.back();
    work.pop_back();
    if ((a & 1) || a >= image.size() || marks[a / 2] || image.data(a)) continue;
    const uint32_t end = image.held_end(a);
    if (a + 2 > end) continue;
    Fields fields;
    uint32_t size;
    const Form form = image.decode(a, end, &fields, &size);
    if (form == Form::None) continue;
    marks[a / 2] = kStart;
    if (size == 4 && !marks[a / 2 + 1]) marks[a / 2 + 1] = kSecond;
    const uint32_t next = a + size;
    int64_t target;
    if (target_of(form, fields, a, &target) && target >= 0 && target < image.size())
      work.push_back(static_cast<uint32_t>(target));
    if (ends_path(form)) continue;
    work.push_back(next);
    if (is_skip(form) && next + 2 <= end) {
      Fields skipped;
      uint32_t skipped_size;
      image.decode(next, end, &skipped, &skipped_size);
      work.push_back(next + skipped_size);
    }
  }
  return marks;
}

// The image cut into items. A path's instructions stand where it reaches
// them; between them, the words that no path reaches: strings where they
// are printable, the file's data as bytes, the rest as instructions where
// they decode. `cuts` are the addresses where a line must begin (the
// places of names and targets), so that a string or data ends there.
class Layout {
 public:
  Layout(const Image& image, const std::vector<uint8_t>& marks, const std::vector<uint32_t>& cuts, bool records)
      : image_(image), marks_(marks), cuts_(cuts), records_(records) {}

  std::vector<Item> items(const Flash& flash) {
    uint32_t at = 0;
    for (const auto& [begin, end] : flash.ranges) {
      if (at < begin) items_.push_back({at, begin - at, ItemKind::Gap});
      at = begin;
      while (at < end) {
        if (!(at & 1) && at + 2 <= end && marks_[at / 2] == kStart) {
          Item item{at, 0, ItemKind::Instruction};
          item.form = image_.decode(at, end, &item.fields, &item.size);
          items_.push_back(item);
          at += item.size;
          continue;
        }
        uint32_t stop = at + 1;
        while (stop < end && !(!(stop & 1) && stop + 2 <= end && marks_[stop / 2] == kStart)) ++stop;
        unreached(at, stop);
        at = stop;
      }
    }
    return std::move(items_);
  }

 private:
  const std::string& bytes() const { return image_.bytes(); }
  uint32_t next_cut(uint32_t after, uint32_t limit) const {
    const auto it = std::upper_bound(cuts_.begin(), cuts_.end(), after);
    return it != cuts_.end() && *it < limit ? *it : limit;
  }
  uint32_t string_end(uint32_t a, uint32_t limit) const { return vornu::string_end(bytes(), a, limit); }
  // The end of a run of $ff from `a` that org passes, or `a`.
  uint32_t erased_end(uint32_t a, uint32_t limit) const {
    if (records_) return a;
    uint32_t e = a;
    while (e < limit && bytes()[e] == '\xff') ++e;
    return e - a >= kShortestErased && e < image_.size() ? e : a;
  }
  void unreached(uint32_t begin, uint32_t end) {
    for (uint32_t p = begin; p < end;) {
      const uint32_t cut = next_cut(p, end);
      if (const uint32_t e = erased_end(p, end); e != p) {
        Item item{p, e - p, ItemKind::Gap};
        item.erased = true;
        items_.push_back(item);
        p = e;
      } else if (const uint32_t s = string_end(p, cut); s != p) {
        for (uint32_t q = p; q < s;) {
          const uint32_t e = string_line_end(bytes(), q, s);
          items_.push_back({q, e - q, ItemKind::String});
          q = e;
        }
        p = s;
      } else if (image_.data(p)) {
        uint32_t q = p + 1;
        while (q < cut && q - p < kDataLine && image_.data(q) && string_end(q, cut) == q) ++q;
        items_.push_back({p, q - p, ItemKind::Data});
        p = q;
      } else if ((p & 1) || p + 2 > end || cut == p + 1 || string_end(p + 1, cut) != p + 1 || image_.data(p + 1)) {
        items_.push_back({p++, 1, ItemKind::Byte});
      } else {
        // A two-word instruction does not take the first byte of a string or of data.
        const bool whole = p + 4 <= end && string_end(p + 2, next_cut(p + 2, end)) == p + 2 &&
                           string_end(p + 3, next_cut(p + 3, end)) == p + 3 && !image_.data(p + 2);
        Item item{p, 0, ItemKind::Instruction};
        item.form = image_.decode(p, whole ? p + 4 : p + 2, &item.fields, &item.size);
        item.reached = false;
        if (item.form == Form::None) item.kind = ItemKind::Word;
        items_.push_back(item);
        p += item.size;
      }
    }
  }

  const Image& image_;
  const std::vector<uint8_t>& marks_;
  const std::vector<uint32_t>& cuts_;
  const bool records_;
  std::vector<Item> items_;
};

// The item that holds the byte at `address`; items is not empty and starts at 0.
const Item& item_at(const std::vector<Item>& items, uint32_t address) {
  const auto after = std::upper_bound(items.begin(), items.end(), address,
                                      [](uint32_t a, const Item& item) { return a < item.address; });
  return *(after - 1);
}

// The address a label for `target` stands at, or false where none can: a
// target must begin an item, be the second word of a two-word instruction
// (its label plus 2), or lie in a gap, which is cut there.
bool label_place(const std::vector<Item>& items, uint32_t image_size, int64_t target, uint32_t* place) {
  if (target < 0 || target >= image_size) return false;
  const uint32_t t = static_cast<uint32_t>(target);
  const Item& item = item_at(items, t);
  if (item.address == t || item.kind == ItemKind::Gap) {
    *place = t;
    return true;
  }
  if (item.kind == ItemKind::Instruction && item.size == 4 && item.address + 2 == t) {
    *place = item.address;
    return true;
  }
  return false;
}

bool begins_item(const std::vector<Item>& items, uint32_t address) {
  return !items.empty() && address < items.back().address + items.back().size &&
         item_at(items, address).address == address;
}

// A name the language spells as a label that every line can reach: a
// letter or "_" first, then letters, digits, "_" and "@"; "." only first,
// which these leave out too.
bool spelled(const std::string& name) {
  if (name.empty() || name.size() > kLongestName) return false;
  const auto c0 = static_cast<unsigned char>(name[0]);
  if (!std::isalpha(c0) && c0 != '_') return false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (!std::isalnum(c) && c != '_' && c != '@') return false;
  }
  return true;
}

// Whether `name` (in lower case) is a word, a register or one of the
// generated names, which a label cannot take.
bool reserved(const std::string& name) {
  for (size_t i = 0; i < static_cast<size_t>(Word::Count); ++i)
    if (name == word_text(static_cast<Word>(i))) return true;
  if (name == "sp" || name == "sr" || name == kOrg || name == "section") return true;
  // r0..r31 and the like; "L" and hex digits, as the generated names.
  const auto rest = [&name](bool hex) {
    if (name.size() < 2) return false;
    for (size_t i = 1; i < name.size(); ++i) {
      const auto c = static_cast<unsigned char>(name[i]);
      if (!(hex ? std::isxdigit(c) : std::isdigit(c))) return false;
    }
    return true;
  };
  return (name[0] == 'r' && rest(false)) || (name[0] == 'l' && rest(true));
}

// How well a symbol names its address: a function before an object before
// anything else, a global before a local, a name without "_" first before
// one with it.
int rank(const FlashSymbol& s) {
  return (s.type == SymbolType::Function ? 0 : s.type == SymbolType::Object ? 4 : 8) + (s.global ? 0 : 2) +
         (s.name[0] == '_' ? 1 : 0);
}

// The labels: their places and names. A place with a symbol takes its name
// where it can, and keeps it in `original` where it cannot.
struct Labels {
  std::vector<uint32_t> places;                       // in order
  std::unordered_map<uint32_t, std::string> names;    // the places whose symbol names them
  std::unordered_map<uint32_t, std::string> original;  // the places whose symbol could not
  bool at(uint32_t a) const { return std::binary_search(places.begin(), places.end(), a); }
  std::string name(uint32_t a) const {
    const auto it = names.find(a);
    return it != names.end() ? it->second : label_name(a);
  }
};

// The best symbol of each address of `symbols` (in order) that `keep` takes.
template <typename Keep>
std::vector<const FlashSymbol*> best_of_each_address(const std::vector<FlashSymbol>& symbols, Keep keep) {
  std::vector<const FlashSymbol*> chosen;
  for (const FlashSymbol& s : symbols) {
    if (s.name.empty() || !keep(s)) continue;
    if (!chosen.empty() && chosen.back()->address == s.address) {
      if (rank(s) < rank(*chosen.back())) chosen.back() = &s;
    } else {
      chosen.push_back(&s);
    }
  }
  return chosen;
}

// Whether a name can stand as it is: spelled, no word or register, not the
// device's, and taken once (`uses` counts the names in lower case).
bool usable(const std::string& name, const std::unordered_map<std::string, int>& uses, const DeviceNames* device) {
  const std::string folded = lower(name);
  const auto used = uses.find(folded);
  return spelled(name) && used != uses.end() && used->second == 1 && !reserved(folded) &&
         !(device && device->names.count(folded));
}

// A name that begins with "_" is local: found only from the lines between
// the labels of other names around it. Such a name whose references lie
// outside that stretch takes Lxxxx, which can move the stretches of the
// others; a few rounds settle it, and after them every local name with a
// reference takes Lxxxx.
void settle_local_names(Labels& labels, const std::vector<std::pair<uint32_t, uint32_t>>& references) {
  constexpr int kRounds = 8;
  for (int round = 0;; ++round) {
    std::vector<uint32_t> scopes;  // the places of the names that are not local
    for (uint32_t p : labels.places) {
      const auto it = labels.names.find(p);
      if (it == labels.names.end() || it->second[0] != '_') scopes.push_back(p);
    }
    std::vector<uint32_t> wrong;
    for (const auto& [from, place] : references) {
      const auto it = labels.names.find(place);
      if (it == labels.names.end() || it->second[0] != '_') continue;
      const auto after = std::upper_bound(scopes.begin(), scopes.end(), place);
      const uint32_t begin = after == scopes.begin() ? 0 : *(after - 1);
      const bool past = after != scopes.end() && from >= *after;
      if (round == kRounds || from < begin || past) wrong.push_back(place);
    }
    if (wrong.empty()) return;
    for (uint32_t p : wrong) {
      const auto it = labels.names.find(p);
      if (it == labels.names.end()) continue;
      labels.original[p] = it->second;
      labels.names.erase(it);
    }
  }
}

Labels labels_of(const Flash& flash, const std::vector<Item>& items, size_t max_labels, const DeviceNames* device) {
  Labels labels;
  const uint32_t image_size = static_cast<uint32_t>(flash.bytes.size());
  std::vector<std::pair<uint32_t, uint32_t>> references;  // from the line at first to the label at second
  for (const Item& item : items) {
    int64_t target;
    uint32_t place;
    if (item.kind == ItemKind::Instruction && target_of(item.form, item.fields, item.address, &target) &&
        label_place(items, image_size, target, &place)) {
      labels.places.push_back(place);
      references.emplace_back(item.address, place);
    }
  }
  const std::vector<const FlashSymbol*> chosen =
      best_of_each_address(flash.symbols, [&items](const FlashSymbol& s) { return begins_item(items, s.address); });
  for (const FlashSymbol* s : chosen) labels.places.push_back(s->address);
  std::sort(labels.places.begin(), labels.places.end());
  labels.places.erase(std::unique(labels.places.begin(), labels.places.end()), labels.places.end());
  if (labels.places.size() > max_labels) labels.places.resize(max_labels);
  // A name two places would take (in any case) names neither.
  std::unordered_map<std::string, int> uses;
  for (const FlashSymbol* s : chosen) ++uses[lower(s->name)];
  for (const FlashSymbol* s : chosen) {
    if (!labels.at(s->address)) continue;
    if (usable(s->name, uses, device))
      labels.names[s->address] = s->name;
    else
      labels.original[s->address] = s->name;
  }
  settle_local_names(labels, references);
  return labels;
}

// The vectors: each address of the table and its name. A table begins
// with a JMP or RJMP at address 0, and each of its vectors is one of them
// (or a RETI); the definition file names them, and without it the table is
// the run of one kind of jump from address 0, numbered.
std::vector<std::pair<uint32_t, std::string>> vectors_of(const Image& image, const DeviceNames* device) {
  std::vector<std::pair<uint32_t, std::string>> vectors;
  const auto jump_at = [&image](uint32_t a, uint32_t* size) {
    const uint32_t end = image.held_end(a);
    if (a + 2 > end || image.data(a)) return Form::None;
    Fields fields;
    const Form form = image.decode(a, end, &fields, size);
    return form == Form::Jmp || form == Form::Rjmp || form == Form::Reti ? form : Form::None;
  };
  uint32_t size;
  const Form table = jump_at(0, &size);
  if (table != Form::Jmp && table != Form::Rjmp) return vectors;
  if (device && !device->vectors.empty()) {
    // Every vector up to the last one the file names: those it leaves out
    // (reserved ones) by their numbers.
    const uint32_t step = device->vectors.begin()->first, last = device->vectors.rbegin()->first;
    for (uint32_t a = step; step && a <= last && jump_at(a, &size) != Form::None; a += step) {
      const auto named = device->vectors.find(a);
      vectors.emplace_back(a, named != device->vectors.end() ? named->second : printed("vector %lu", a / step));
    }
    return vectors;
  }
  for (uint32_t a = size, n = 1; jump_at(a, &size) == table; a += size, ++n)
    vectors.emplace_back(a, printed("vector %lu", n));
  return vectors;
}

// A variable of the data space that an ELF file names, for the operands of
// LDS and STS.
struct Variable {
  uint32_t address, size;
  std::string name;
};

class Writer {
 public:
  Writer(const std::vector<Item>& items, const Labels& labels, const std::string& bytes, const TextSink& sink,
         const DeviceNames* device, std::unordered_map<uint32_t, std::string> notes, std::vector<Variable> variables)
      : items_(items),
        labels_(labels),
        bytes_(bytes),
        sink_(sink),
        device_(device),
        notes_(std::move(notes)),
        variables_(std::move(variables)) {}

  // The variables' names, as the definition file writes its registers.
  void variables() {
    for (const Variable& v : variables_) {
      std::string l = v.name;
      l.resize(std::max<size_t>(l.size() + 1, 26), ' ');
      text(l + printed("= $%04lx", v.address) + (v.size ? printed(v.size == 1 ? "   ; %lu byte" : "   ; %lu bytes", v.size) : "") + "\n");
    }
  }

  void text(const std::string& s) {
    out_ += s;
    if (out_.size() >= 1 << 16) flush();
  }
  void flush() {
    if (!out_.empty()) sink_(out_.data(), out_.size());
    out_.clear();
  }
  // The EEPROM's data after "section eeprom": strings and bytes, cut at the
  // symbols, each name that can stand as a label, the others in the comment;
  // org past a gap.
  void eeprom(const Flash& flash, const std::unordered_map<uint32_t, std::string>& names) {
    const std::string& b = flash.eeprom;
    std::vector<uint32_t> cuts;
    std::unordered_map<uint32_t, std::string> original;
    for (const FlashSymbol& s : flash.eeprom_symbols) {
      cuts.push_back(s.address);
      if (!names.count(s.address)) original.emplace(s.address, s.name);
    }
    text(std::string(10, ' ') + "section eeprom\n");
    const auto eeprom_line = [this, &original](uint32_t a, const std::string& statement, std::string comment) {
      const auto it = original.find(a);
      if (it != original.end()) comment += "  <" + it->second + ">";
      std::string l = std::string(10, ' ') + statement;
      l.resize(std::max<size_t>(l.size() + 1, 40), ' ');
      l += printed("; eeprom %04lx  ", a) + comment;
      if (l.size() > kLongestLine) l.resize(kLongestLine);
      text(l + "\n");
    };
    uint32_t at = 0;
    for (const auto& [begin, end] : flash.eeprom_ranges) {
      if (at < begin)
        eeprom_line(at, std::string(kOrg) + printed(" $%lx", begin),
                    printed("%lu bytes the file does not hold", begin - at));
      for (uint32_t p = begin; p < end;) {
        const auto named = names.find(p);
        if (named != names.end()) text(named->second + ":\n");
        const auto next = std::upper_bound(cuts.begin(), cuts.end(), p);
        const uint32_t cut = next != cuts.end() && *next < end ? *next : end;
        uint32_t q = string_end(b, p, cut);
        if (q != p) {
          q = string_line_end(b, p, q);
          eeprom_line(p, "dc.b " + string_operands(b, p, q - p), printed("%lu bytes", q - p));
        } else {
          q = p + 1;
          while (q < cut && q - p < kDataLine && string_end(b, q, cut) == q) ++q;
          eeprom_line(p, "dc.b " + data_operands(b, p, q - p), "data " + shown(b, p, q - p));
        }
        p = q;
      }
      at = end;
    }
  }
  void item(const Item& item) {
    switch (item.kind) {
      case ItemKind::Gap: gap(item); break;
      case ItemKind::Byte:
        line(item.address, printed("dc.b $%02lx", byte(item.address)), printed(".byte 0x%02lx", byte(item.address)));
        break;
      case ItemKind::Word: word(item); break;
      case ItemKind::String: string(item); break;
      case ItemKind::Data: data(item); break;
      case ItemKind::Instruction: {
        line(item.address, statement_text(item.form, item.fields, target_text(item), port(item), memory(item)),
             objdump_text(item.form, item.fields), item.reached ? "" : "  [no path reaches it]");
        break;
      }
    }
  }

 private:
  unsigned long byte(uint32_t address) const { return static_cast<unsigned char>(bytes_[address]); }

  // One line: the label of the address if it has one (a name on a line of
  // its own), the statement, and the comment with the address, the
  // instruction and what else is known of the address, cut to the line.
  static constexpr size_t kLongestLine = 150;  // of the reader's 159 characters, with room to spare
  void line(uint32_t address, const std::string& statement, std::string comment, const char* last = "") {
    std::string l;
    if (labels_.at(address)) {
      const auto named = labels_.names.find(address);
      if (named != labels_.names.end())
        text(named->second + ":\n");
      else
        l = label_name(address) + ":";
      const auto original = labels_.original.find(address);
      if (original != labels_.original.end()) comment += "  <" + original->second + ">";
    }
    const auto note = notes_.find(address);
    if (note != notes_.end()) comment += "  [" + note->second + "]";
    comment += last;
    l.resize(std::max<size_t>(l.size() + 1, 10), ' ');
    l += statement;
    l.resize(std::max<size_t>(l.size() + 1, 40), ' ');
    l += printed("; %04lx  ", address) + comment;
    if (l.size() > kLongestLine) l.resize(kLongestLine);
    while (!l.empty() && l.back() == ' ') l.pop_back();
    text(l + "\n");
  }
  // A gap: org past it, and to each label inside it, which stands alone.
  void gap(const Item& item) {
    const uint32_t end = item.address + item.size;
    const char* what = item.erased ? "%lu bytes of $ff" : "%lu bytes the file does not hold";
    uint32_t at = item.address;
    if (labels_.at(at)) text(labels_.name(at) + ":\n");
    for (auto next = std::upper_bound(labels_.places.begin(), labels_.places.end(), at); at < end; ++next) {
      const uint32_t piece_end = next != labels_.places.end() && *next < end ? *next : end;
      std::string l = std::string(10, ' ') + std::string(kOrg) + printed(" $%lx", piece_end);
      l.resize(std::max<size_t>(l.size() + 1, 40), ' ');
      text(l + printed("; %04lx  ", at) + printed(what, piece_end - at) + "\n");
      at = piece_end;
      if (at < end) text(labels_.name(at) + ":\n");
    }
  }
  void word(const Item& item) {
    const uint16_t w = word_at(bytes_, item.address);
    std::string comment = printed(".word 0x%04lx", w);
    // A word of the table that no statement makes exactly (lpm r0,Z), or not for this device.
    for (size_t i = 0; i < static_cast<size_t>(Form::Count); ++i) {
      Fields f;
      const Form form = static_cast<Form>(i);
      if (has_second_word(form) || !decode_as(form, w, 0, &f)) continue;
      comment += ": " + objdump_text(form, f) + ", which no statement makes here";
      break;
    }
    line(item.address, printed("dc.w $%04lx", w), comment);
  }
  void string(const Item& item) {
    line(item.address, "dc.b " + string_operands(bytes_, item.address, item.size), printed("%lu bytes", item.size));
  }
  void data(const Item& item) {
    line(item.address, "dc.b " + data_operands(bytes_, item.address, item.size),
         "data " + shown(bytes_, item.address, item.size));
  }
  // The target operand: its label, its label plus 2, or its address.
  std::string target_text(const Item& item) const {
    int64_t target;
    if (!target_of(item.form, item.fields, item.address, &target)) return "";
    uint32_t place;
    if (label_place(items_, static_cast<uint32_t>(bytes_.size()), target, &place) && labels_.at(place))
      return labels_.name(place) + (place == target ? "" : "+2");
    return target < 0 ? printed("-$%lx", static_cast<unsigned long>(-target))
                      : printed("$%lx", static_cast<unsigned long>(target));
  }
  // The name of the I/O register or data address of the operand, where the
  // definition file has one.
  std::string port(const Item& item) const {
    const Form f = item.form;
    if (!device_ || (f != Form::In && f != Form::Out && f != Form::Cbi && f != Form::Sbi && f != Form::Sbic &&
                     f != Form::Sbis))
      return "";
    const auto it = device_->ports.find(static_cast<uint32_t>(item.fields.k));
    return it == device_->ports.end() ? "" : it->second;
  }
  std::string memory(const Item& item) const {
    if (item.form != Form::Lds && item.form != Form::Sts) return "";
    const auto k = static_cast<uint32_t>(item.fields.k);
    if (device_) {
      const auto it = device_->memory.find(k);
      if (it != device_->memory.end()) return it->second;
    }
    // The variable that holds the address: its name, plus the byte's offset in it.
    auto after = std::upper_bound(variables_.begin(), variables_.end(), k,
                                  [](uint32_t a, const Variable& v) { return a < v.address; });
    if (after == variables_.begin()) return "";
    const Variable& v = *(after - 1);
    if (k >= v.address + std::max<uint32_t>(v.size, 1)) return "";
    return k == v.address ? v.name : v.name + printed("+%lu", k - v.address);
  }

  const std::vector<Item>& items_;
  const Labels& labels_;
  const std::string& bytes_;
  const TextSink& sink_;
  const DeviceNames* device_;
  const std::unordered_map<uint32_t, std::string> notes_;
  const std::vector<Variable> variables_;
  std::string out_;
};

}  // namespace

// The names of the EEPROM's symbols that can stand as labels: as those of
// the flash, and apart from them.
std::unordered_map<uint32_t, std::string> eeprom_names(const Flash& flash, const Labels& labels,
                                                       const DeviceNames* device) {
  std::unordered_map<std::string, int> uses;
  for (const auto& named : labels.names) ++uses[lower(named.second)];
  const std::vector<const FlashSymbol*> chosen =
      best_of_each_address(flash.eeprom_symbols, [](const FlashSymbol&) { return true; });
  for (const FlashSymbol* s : chosen) ++uses[lower(s->name)];
  std::unordered_map<uint32_t, std::string> names;
  for (const FlashSymbol* s : chosen)
    if (usable(s->name, uses, device)) names.emplace(s->address, s->name);
  return names;
}

// The variables whose names can stand: as the labels' names, apart from
// them and from the EEPROM's, and none that begins with "_", which would be
// local to the labels around it. Of two at one address, the first.
std::vector<Variable> variables_of(const Flash& flash, const Labels& labels,
                                   const std::unordered_map<uint32_t, std::string>& eeprom, const DeviceNames* device) {
  std::unordered_map<std::string, int> uses;
  for (const auto& named : labels.names) ++uses[lower(named.second)];
  for (const auto& named : eeprom) ++uses[lower(named.second)];
  for (const FlashSymbol& s : flash.ram_symbols) ++uses[lower(s.name)];
  std::vector<Variable> variables;
  for (const FlashSymbol& s : flash.ram_symbols) {
    if (s.name.empty() || s.name[0] == '_' || !usable(s.name, uses, device)) continue;
    if (!variables.empty() && variables.back().address + std::max<uint32_t>(variables.back().size, 1) > s.address)
      continue;
    variables.push_back({s.address, s.size, s.name});
  }
  return variables;
}

void disassemble(const Flash& flash, const Device* device, const std::string& from, const TextSink& sink,
                 size_t max_labels, const DeviceNames* names) {
  if (names && names->file.empty()) names = nullptr;
  const Image image(flash, device);
  const auto vectors = vectors_of(image, names);
  // The entries: the start, the vectors, the file's own, its functions, and
  // the first word of each range the file holds (a boot loader's start).
  std::vector<uint32_t> entries{0};
  for (const auto& v : vectors) entries.push_back(v.first);
  entries.insert(entries.end(), flash.entries.begin(), flash.entries.end());
  for (const FlashSymbol& s : flash.symbols)
    if (s.type == SymbolType::Function) entries.push_back(s.address);
  for (const auto& r : flash.ranges) entries.push_back(r.first);
  // And after a run of erased flash that org passes, where a raw image's boot loader starts.
  if (!flash.records)
    for (uint32_t a = 0, run = 0; a < image.size(); ++a) {
      run = flash.bytes[a] == '\xff' ? run + 1 : 0;
      if (run >= kShortestErased && a + 1 < image.size() && flash.bytes[a + 1] != '\xff' && !((a + 1) & 1))
        entries.push_back(a + 1);
    }
  const std::vector<uint8_t> marks = reached_words(image, entries);

  // A line begins at every symbol, vector and target of a path.
  std::vector<uint32_t> cuts;
  for (const FlashSymbol& s : flash.symbols) cuts.push_back(s.address);
  for (const auto& v : vectors) cuts.push_back(v.first);
  for (uint32_t w = 0; w < marks.size(); ++w) {
    if (marks[w] != kStart) continue;
    const uint32_t a = 2 * w;
    Fields fields;
    uint32_t size;
    const Form form = image.decode(a, image.held_end(a), &fields, &size);
    int64_t target;
    if (target_of(form, fields, a, &target) && target >= 0) cuts.push_back(static_cast<uint32_t>(target));
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  const std::vector<Item> items = Layout(image, marks, cuts, flash.records).items(flash);
  const Labels labels = items.empty() ? Labels{} : labels_of(flash, items, max_labels, names);
  std::unordered_map<uint32_t, std::string> notes;
  for (const auto& v : vectors) notes.emplace(v.first, v.second);
  const std::unordered_map<uint32_t, std::string> in_eeprom = eeprom_names(flash, labels, names);
  Writer w(items, labels, flash.bytes, sink, names, std::move(notes), variables_of(flash, labels, in_eeprom, names));
  const std::string mcu = device ? std::string(" --mcu ") + device->name : "";
  w.text("; " + from + ", disassembled by vornu --disassemble" + mcu + "\n");
  w.text("; vornu" + mcu + " assembles it back into the same image\n");
  if (names) w.text(std::string(10, ' ') + "include \"" + names->file + "\"\n");
  w.variables();
  for (const Item& item : items) w.item(item);
  if (!flash.eeprom_ranges.empty()) w.eeprom(flash, in_eeprom);
  w.flush();
}

}  // namespace vornu
