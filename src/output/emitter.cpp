#include "output/emitter.h"

namespace vornu {

void Emitter::item(uint32_t x, int n, int wrap_after) {
  image_.count(n);
  if (symbols_.second_pass()) {
    if (listing_.column() > wrap_after) listing_.put_char('\n');
    listing_.item(symbols_.image_counter(), symbols_.location(), x, 2 * n, true);
    char bytes[4];
    for (int i = 0; i < n; ++i) bytes[i] = static_cast<char>(x >> (8 * i));
    image_.write(bytes, n);
    if (reserved_without_fill_) {
      if (warn_) {
        warn_(place_.line);
      } else {
        console_.print("\nACHTUNG: Code generiert nach blk-Anweisung in Zeile ");
        console_.print_number(place_.line);
        console_.print("\nblk reserviert keinen Speicherplatz\n");
      }
      reserved_without_fill_ = false;
    }
  }
  symbols_.advance(static_cast<uint32_t>(n));
}

void Emitter::instruction(Form form, const Fields& fields) {
  if (!sinks_.empty()) return instruction_to_sinks(form, fields);
  word(static_cast<int32_t>(encode(form, fields)));
  if (has_second_word(form)) word(static_cast<int32_t>(second_word(fields)));
}

void Emitter::instruction_to_sinks(Form form, const Fields& fields) {
  const uint32_t address = static_cast<uint32_t>(symbols_.location());
  const uint32_t offset = static_cast<uint32_t>(symbols_.image_counter());
  word(static_cast<int32_t>(encode(form, fields)));
  if (has_second_word(form)) word(static_cast<int32_t>(second_word(fields)));
  if (!symbols_.second_pass()) return;
  const InstructionItem i{form, fields, address, static_cast<uint32_t>(symbols_.location()), offset};
  for (ItemSink* s : sinks_) s->instruction(i, place_);
}

}  // namespace vornu
