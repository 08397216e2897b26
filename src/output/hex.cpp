#include "driver/driver.h"
#include "output/output.h"

namespace vornu {

namespace {

struct HexWriter {
  OutFile& hex;
  void hexout_char(char c) { hex.put(c); }
  void hexout_string(const char* s) {
    while (*s) hex.put(*s++);
  }
  void hexout_byte(int b) {
    char pair[2];
    format_hex(pair, static_cast<uint32_t>(b), 2);
    hex.write(pair, 2);
  }
  void hexout_word(int w) {
    hexout_byte(w >> 8);
    hexout_byte(w);
  }
  // A record without data bytes other than the 16-bit value (types 02 and 04).
  void address_record(int type, int value) {
    int sum = 2 + type + (value >> 8) + (value & 0xff);
    hexout_char(':');
    hexout_byte(2);
    hexout_word(0);
    hexout_byte(type);
    hexout_word(value);
    hexout_byte(-sum);
    hexout_char('\n');
  }
};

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
  HexWriter w{hex};
  w.hexout_string(":020000020000fc\n");
  // The address field holds 16 bits. Past the first 64 KiB each further block
  // gets its address record before its first data record, as the GNU tools
  // write them: segment records (type 02) below 1 MiB, from there on segment
  // 0 again and extended linear address records (type 04).
  uint32_t address = 0;
  uint32_t block = 0;
  unsigned char record[16];
  for (;;) {
    int n = 0;
    int sum = 0;
    for (int c; n < 16 && (c = bin.get()) != -1;) {
      record[n++] = static_cast<unsigned char>(c);
      sum += c;
    }
    if (n == 0) break;
    if ((address >> 16) != block) {
      block = address >> 16;
      if (block < 16) {
        w.address_record(2, static_cast<int>(block << 12));
      } else {
        if (block == 16) w.address_record(2, 0);
        w.address_record(4, static_cast<int>(block & 0xffff));
      }
    }
    sum += n + (address & 0xff) + ((address >> 8) & 0xff);
    // ":", count, address, type 00, the data and the checksum, as one line.
    char line[1 + 2 * (4 + 16 + 1) + 1];
    size_t k = 0;
    line[k++] = ':';
    const auto put_byte = [&](int b) {
      format_hex(line + k, static_cast<uint32_t>(b), 2);
      k += 2;
    };
    put_byte(n);
    put_byte(static_cast<int>((address >> 8) & 0xff));
    put_byte(static_cast<int>(address & 0xff));
    put_byte(0);
    for (int i = 0; i < n; ++i) put_byte(record[i]);
    put_byte(-sum);
    line[k++] = '\n';
    hex.write(line, k);
    address += 16;
  }
  w.hexout_string(":00000001ff\n");
  bin.close();
  hex.close();
}

}  // namespace vornu
