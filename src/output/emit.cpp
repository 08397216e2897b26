#include "driver/driver.h"
#include "output/output.h"

namespace vornu {

namespace {

// One item of n bytes. Pass 1 only counts; pass 2 lists the item high byte
// first and writes it to the image low byte first.
void emit(Assembler& a, uint32_t x, int n, int wrap_after) {
  if (static_cast<uint32_t>(n) > IMAGE_LIMIT - a.image_size) stop(Site::ImageTooLarge);
  a.image_size += static_cast<uint32_t>(n);
  if (a.second_pass) {
    if (a.listing_column > wrap_after) list_char(a, '\n');
    list_item(a, x, 2 * n, true);
    char bytes[4];
    for (int i = 0; i < n; ++i) bytes[i] = static_cast<char>(x >> (8 * i));
    a.image.write(bytes, static_cast<size_t>(n));
    hex_add(a, bytes, n);
    if (a.reserved_without_fill) {
      a.console.print("\nACHTUNG: Code generiert nach blk-Anweisung in Zeile ");
      a.console.print_number(a.line_number);
      a.console.print("\nblk reserviert keinen Speicherplatz\n");
      a.reserved_without_fill = 0;
    }
  }
  a.symbols.advance(static_cast<uint32_t>(n));
}

}  // namespace

// An item wraps to a new listing line where it would not end, with its blank,
// before the source column.
void emit_byte(Assembler& a, int32_t x) { emit(a, static_cast<uint32_t>(x), 1, kSourceColumn - 4); }
void emit_word(Assembler& a, int32_t x) { emit(a, static_cast<uint32_t>(x), 2, kSourceColumn - 6); }
void emit_long(Assembler& a, int32_t x) { emit(a, static_cast<uint32_t>(x), 4, kSourceColumn - 10); }

}  // namespace vornu
