#include "disasm/disassembly.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "disasm/statements.h"

namespace vornu {

namespace {

// What a line of the disassembly stands for.
enum class ItemKind : uint8_t {
  Gap,          // bytes the file does not hold: a fill with $ff
  Byte,         // a byte alone (at an odd address, or the last of the image)
  Word,         // a word that no statement makes: dc.w
  Instruction,  // a statement
};

struct Item {
  uint32_t address;
  uint32_t size;
  ItemKind kind;
  Form form = Form::None;
  Fields fields = {};
};

uint16_t word_at(const std::string& bytes, uint32_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// The image cut into items: instructions at even addresses, where the words
// of a two-word instruction both lie in the file.
std::vector<Item> items_of(const Flash& flash, const Device* device) {
  std::vector<Item> items;
  uint32_t at = 0;
  for (const auto& [begin, end] : flash.ranges) {
    if (at < begin) items.push_back({at, begin - at, ItemKind::Gap});
    at = begin;
    while (at < end) {
      if ((at & 1) || at + 2 > end) {
        items.push_back({at++, 1, ItemKind::Byte});
        continue;
      }
      const bool has_next = at + 4 <= end;
      Fields fields;
      const Form form =
          decode_word(word_at(flash.bytes, at), has_next ? word_at(flash.bytes, at + 2) : 0, has_next, device, &fields);
      const uint32_t size = form == Form::None ? 2 : has_second_word(form) ? 4 : 2;
      items.push_back({at, size, form == Form::None ? ItemKind::Word : ItemKind::Instruction, form, fields});
      at += size;
    }
  }
  return items;
}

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
  if (item.size == 4 && item.address + 2 == t) {
    *place = item.address;
    return true;
  }
  return false;
}

// The labels: the places of the targets, the lowest first, as many as the
// symbol table takes.
std::vector<uint32_t> labels_of(const std::vector<Item>& items, uint32_t image_size, size_t max_labels) {
  std::vector<uint32_t> places;
  for (const Item& item : items) {
    int64_t target;
    uint32_t place;
    if (item.kind == ItemKind::Instruction && target_of(item.form, item.fields, item.address, &target) &&
        label_place(items, image_size, target, &place))
      places.push_back(place);
  }
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  if (places.size() > max_labels) places.resize(max_labels);
  return places;
}

std::string printed(const char* pattern, unsigned long value) {
  char text[48];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string label_name(uint32_t address) { return printed("L%04lx", address); }

class Writer {
 public:
  Writer(const std::vector<Item>& items, std::vector<uint32_t> labels, const std::string& bytes, const TextSink& sink)
      : items_(items), labels_(std::move(labels)), bytes_(bytes), sink_(sink) {}

  void text(const std::string& s) {
    out_ += s;
    if (out_.size() >= 1 << 16) flush();
  }
  void flush() {
    if (!out_.empty()) sink_(out_.data(), out_.size());
    out_.clear();
  }
  void item(const Item& item) {
    switch (item.kind) {
      case ItemKind::Gap: gap(item); break;
      case ItemKind::Byte:
        line(item.address, printed("dc.b $%02lx", byte(item.address)), printed(".byte 0x%02lx", byte(item.address)));
        break;
      case ItemKind::Word: word(item); break;
      case ItemKind::Instruction:
        line(item.address, statement_text(item.form, item.fields, target_text(item)),
             objdump_text(item.form, item.fields));
        break;
    }
  }

 private:
  bool labelled(uint32_t address) const { return std::binary_search(labels_.begin(), labels_.end(), address); }
  unsigned long byte(uint32_t address) const { return static_cast<unsigned char>(bytes_[address]); }

  // One line: the label of the address if it has one, the statement, and the comment.
  void line(uint32_t address, const std::string& statement, const std::string& comment) {
    std::string l = labelled(address) ? label_name(address) + ":" : "";
    l.resize(std::max<size_t>(l.size() + 1, 10), ' ');
    l += statement;
    l.resize(std::max<size_t>(l.size() + 1, 40), ' ');
    text(l + printed("; %04lx  ", address) + comment + "\n");
  }
  // A gap, cut at the labels inside it.
  void gap(const Item& item) {
    const uint32_t end = item.address + item.size;
    for (uint32_t at = item.address; at < end;) {
      const auto next_label = std::upper_bound(labels_.begin(), labels_.end(), at);
      const uint32_t piece_end = next_label != labels_.end() && *next_label < end ? *next_label : end;
      line(at, printed("blk.b %lu,$ff", piece_end - at), printed("%lu bytes the file does not hold", piece_end - at));
      at = piece_end;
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
  // The target operand: its label, its label plus 2, or its address.
  std::string target_text(const Item& item) const {
    int64_t target;
    if (!target_of(item.form, item.fields, item.address, &target)) return "";
    uint32_t place;
    if (label_place(items_, static_cast<uint32_t>(bytes_.size()), target, &place) && labelled(place))
      return label_name(place) + (place == target ? "" : "+2");
    return target < 0 ? printed("-$%lx", static_cast<unsigned long>(-target))
                      : printed("$%lx", static_cast<unsigned long>(target));
  }

  const std::vector<Item>& items_;
  const std::vector<uint32_t> labels_;
  const std::string& bytes_;
  const TextSink& sink_;
  std::string out_;
};

}  // namespace

void disassemble(const Flash& flash, const Device* device, const std::string& from, const TextSink& sink,
                 size_t max_labels) {
  const std::vector<Item> items = items_of(flash, device);
  const uint32_t size = static_cast<uint32_t>(flash.bytes.size());
  Writer w(items, items.empty() ? std::vector<uint32_t>{} : labels_of(items, size, max_labels), flash.bytes, sink);
  const std::string mcu = device ? std::string(" --mcu ") + device->name : "";
  w.text("; " + from + ", disassembled by vornu --disassemble" + mcu + "\n");
  w.text("; vornu" + mcu + " assembles it back into the same image\n");
  for (const Item& item : items) w.item(item);
  w.flush();
}

}  // namespace vornu
