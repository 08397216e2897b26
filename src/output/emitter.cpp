/*
 * Turns instructions into one or two 16-bit words and passes them, like data, to item. When sinks
 * are attached, the same words go out first and then, in the second pass only, each sink gets a
 * record of them. Reservations in the data space write no bytes: they are checked against the
 * device's RAM and then advance the symbol table's counter.
 */
#include "output/emitter.h"

#include <cstdio>

namespace vornu {

void Emitter::warn_after_reservation() {
  if (warn_) {
    warn_(place_.line);
  } else {
    console_.print("\nACHTUNG: Code generiert nach blk-Anweisung in Zeile ");
    console_.print_number(place_.line);
    console_.print("\nblk reserviert keinen Speicherplatz\n");
  }
  reserved_without_fill_ = false;
}

void Emitter::stop_for_data_byte() {
  stop(Site::ByteInData, "the data section only reserves room (blk without a fill value, even): no byte is written there");
}

// A reservation in the data space: labels take its addresses, nothing is
// written, and past its last address is an error. With sections the listing
// shows the counters of the line.
void Emitter::reserve_data(uint32_t bytes) {
  // Summed in 64 bits, so a reservation near the top of the 32-bit range cannot wrap and slip
  // under the limit below.
  const uint64_t end = static_cast<uint64_t>(static_cast<uint32_t>(symbols_.location())) + bytes;
  if (data_limited_ && bytes && !has_ram_) stop(Site::RamFull, "the " + data_device_ + " has no RAM");
  // The last byte reserved is end - 1: 0x800 bytes from 0x100 end at 0x8ff, which still fits if
  // data_end_ is 0x8ff.
  if (data_limited_ && bytes && end - 1 > data_end_) {
    char text[160];
    std::snprintf(text, sizeof text, "the variables run to address $%04llx, past the RAM of the %s, which ends at $%04x",
                  static_cast<unsigned long long>(end - 1), data_device_.c_str(), static_cast<unsigned>(data_end_));
    stop(Site::RamFull, text);
  }
  // Zero digits print the counters alone, and only on a line that is still empty.
  if (symbols_.second_pass() && listing_.column() == 0)
    listing_.item(symbols_.image_counter(), symbols_.location(), 0, 0, false);
  symbols_.reserve(bytes);
  if (watching_) {
    watched_ = bytes;
    watching_ = false;
  }
  // Keeps the highest end reached, even if a later reservation starts lower.
  if (end > data_top_) data_top_ = static_cast<uint32_t>(end);
}

void Emitter::make_instruction(Form form, const Fields& fields) {
  if (has_sinks_) return instruction_to_sinks(form, fields);
  item<2>(encode(form, fields));
  if (has_second_word(form)) item<2>(second_word(fields));
}

void Emitter::datum_to_sinks(uint32_t x, int n) {
  // Built before item moves the counters, so it holds the first byte's place.
  const DataItem d{x, n, static_cast<uint32_t>(symbols_.location()), static_cast<uint32_t>(symbols_.image_counter())};
  if (n == 1)
    item<1>(x);
  else if (n == 2)
    item<2>(x);
  else
    item<4>(x);
  if (!symbols_.second_pass()) return;
  for (ItemSink* s : sinks_) s->data(d, place_);
}

void Emitter::instruction_to_sinks(Form form, const Fields& fields) {
  const uint32_t address = static_cast<uint32_t>(symbols_.location());
  const uint32_t offset = static_cast<uint32_t>(symbols_.image_counter());
  item<2>(encode(form, fields));
  if (has_second_word(form)) item<2>(second_word(fields));
  if (!symbols_.second_pass()) return;
  // The location is read again here, after both words, to give the end address.
  const InstructionItem i{form, fields, address, static_cast<uint32_t>(symbols_.location()), offset};
  for (ItemSink* s : sinks_) s->instruction(i, place_);
}

}  // namespace vornu
