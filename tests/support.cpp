#include "support.h"

namespace vornu::test {

Result assemble_in(MemoryFiles& fs, const std::string& base) {
  Assembler a(fs);
  a.file_name = base;
  Result r;
  r.status = finish_run(a, &r.diag);
  r.line = a.line_nr;
  r.console = a.console;
  auto take = [&](const char* ext, std::string& out, bool& has) {
    auto it = fs.files.find(with_ext(base, ext));
    has = it != fs.files.end();
    if (has) out = it->second;
  };
  take("lst", r.listing, r.has_listing);
  take("com", r.image, r.has_image);
  take("hex", r.hex, r.has_hex);
  return r;
}

Result assemble_source(const std::string& source) {
  MemoryFiles fs;
  fs.files["test.mac"] = source;
  return assemble_in(fs, "test");
}

std::vector<uint8_t> bytes(const std::string& image) { return std::vector<uint8_t>(image.begin(), image.end()); }

std::vector<uint16_t> words(const std::string& image) {
  std::vector<uint16_t> w;
  for (size_t i = 0; i + 1 < image.size(); i += 2)
    w.push_back(static_cast<uint16_t>(static_cast<uint8_t>(image[i]) | static_cast<uint8_t>(image[i + 1]) << 8));
  return w;
}

std::string diagnostic_line(int site, int msg, int line) {
  return std::to_string(site) + " : " + meld[msg] + " in Zeile " + std::to_string(line);
}

}  // namespace vornu::test
