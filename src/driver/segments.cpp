// Where the bytes go: org, which puts the next bytes at an address of their
// own, and the places of the code of a placed image, for the note of an
// overlap.
#include "driver/driver.h"
#include "symbols/expression.h"

namespace vornu {

namespace {

// "org ADDR": both counters take ADDR, and so does the place of the next
// byte. ADDR must be known where org stands, in the first pass already,
// since every later address follows from it.
void org_directive(Assembler& a) {
  Reader& r = a.reader;
  r.read_operand(r.operand_buffer());
  const std::string text = r.operand_buffer();
  if (text.empty()) stop(Site::ValueMissing, "'org' needs an address");
  int32_t address = 0;
  std::string missing;
  if (evaluate_expression(a.symbols, text.c_str(), &address, &missing) == 0)
    stop(Site::OrgAddressUnknown, "the address of 'org' is not known: " + undefined_symbol(missing), missing);
  if (address < 0 || static_cast<uint32_t>(address) > IMAGE_LIMIT)
    stop_at_operand(Site::OrgAddressInvalid, 1,
                    "the address " + std::to_string(address) + " of 'org' lies outside 0.." +
                        std::to_string(IMAGE_LIMIT));
  a.image.place_at(static_cast<uint32_t>(address));
  const int32_t location = a.symbols.location();
  a.symbols.set_counters(address, address);
  if (a.assembly.debug && a.second_pass() && location != address) a.debug.jump();
}

}  // namespace

bool segment_word(Assembler& a, const Statement& st) {
  const std::string_view w = st.text;
  if (w == "org") {
    org_directive(a);
    return true;
  }
  return false;
}

int overlapped_place(const Assembler& a) { return a.image.overlapped_place(); }

void note_code_place(Assembler& a, const Statement& st) {
  a.code_places.push_back({a.reader.depth() == 0 ? 0 : a.reader.current_frame().number, a.reader.line_number(),
                           st.column});
  a.image.made_at(static_cast<int>(a.code_places.size()) - 1);
}

}  // namespace vornu
