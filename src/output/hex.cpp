#include "driver/driver.h"
#include "output/output.h"

namespace vornu {

namespace {

// One record: ":", the count, the 16-bit address, the type, the data and the
// checksum that makes the record's bytes add up to 0, as one line.
void hex_record(OutFile& hex, int type, uint32_t address, const unsigned char* data, int n) {
  char line[1 + 2 * (4 + 16 + 1) + 1];
  size_t k = 0;
  line[k++] = ':';
  int sum = 0;
  const auto put_byte = [&](int b) {
    format_hex(line + k, static_cast<uint32_t>(b), 2);
    k += 2;
    sum += b;
  };
  put_byte(n);
  put_byte(static_cast<int>((address >> 8) & 0xff));
  put_byte(static_cast<int>(address & 0xff));
  put_byte(type);
  for (int i = 0; i < n; ++i) put_byte(data[i]);
  put_byte(-sum);
  line[k++] = '\n';
  hex.write(line, k);
}

// A record without data bytes other than the 16-bit value (types 02 and 04).
void address_record(OutFile& hex, int type, int value) {
  const unsigned char bytes[2] = {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  hex_record(hex, type, 0, bytes, 2);
}

}  // namespace

void hexout(Assembler& a) {
  OutFile hex;
  if (!a.fs.open_write(with_ext(a.file_name, "hex"), hex)) ende(a, 3, 32);
  InFile bin;
  if (!a.fs.open_read(with_ext(a.file_name, "com"), bin)) {
    // No HEX file at all rather than an empty one that a tool might take.
    hex.close();
    a.fs.remove(with_ext(a.file_name, "hex"));
    ende(a, 4, 33);
  }
  address_record(hex, 2, 0);
  // The address field holds 16 bits. Past the first 64 KiB each further block
  // gets its address record before its first data record, as the GNU tools
  // write them: segment records (type 02) below 1 MiB, from there on segment
  // 0 again and extended linear address records (type 04).
  uint32_t address = 0;
  uint32_t block = 0;
  unsigned char record[16];
  for (;;) {
    int n = 0;
    for (int c; n < 16 && (c = bin.get()) != -1;) record[n++] = static_cast<unsigned char>(c);
    if (n == 0) break;
    if ((address >> 16) != block) {
      block = address >> 16;
      if (block < 16) {
        address_record(hex, 2, static_cast<int>(block << 12));
      } else {
        if (block == 16) address_record(hex, 2, 0);
        address_record(hex, 4, static_cast<int>(block & 0xffff));
      }
    }
    hex_record(hex, 0, address, record, n);
    address += 16;
  }
  hex_record(hex, 1, 0, nullptr, 0);
  bin.close();
  hex.close();
}

}  // namespace vornu
