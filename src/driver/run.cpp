#include "driver/driver.h"
#include "output/output.h"
#include "symbols/symbols.h"

namespace vornu {

std::string with_ext(const std::string& base, const char* ext) { return base + "." + ext; }

Assembler::Assembler(FileSystem& files)
    : fs(files), lab_pa(LAB_MAX + 3, 0), lab_wert(LAB_MAX + 3, 0), lab_guelt(LAB_MAX + 3, 0) {
  opcode.reserve(LINE_LEN);
  operand.reserve(LINE_LEN);
  lab_buf.reserve(POOL_LIMIT + LINE_LEN + 1);
  lab_index.clear(&lab_buf);
}

void print_banner(Assembler& a) {
  // Five rows of block letters, 3 blanks, five cells of 5 columns 2 apart, 3 blanks.
  static const char* const glyphs[5][5] = {
      {"V   V", "V   V", "V   V", " V V ", "  V  "},
      {" OOO ", "O   O", "O   O", "O   O", " OOO "},
      {"RRRR ", "R   R", "RRRR ", "R  R ", "R   R"},
      {"N   N", "NN  N", "N N N", "N  NN", "N   N"},
      {"U   U", "U   U", "U   U", "U   U", " UUU "},
  };
  const char* border = "\n  *****************************************";
  const char* empty = "\n  *                                       *";
  print_string(a, border);
  print_string(a, empty);
  for (int row = 0; row < 5; ++row) {
    std::string line = "\n  *   ";
    for (int letter = 0; letter < 5; ++letter) {
      if (letter) line += "  ";
      line += glyphs[letter][row];
    }
    line += "   *";
    print_string(a, line.c_str());
  }
  for (int i = 0; i < 3; ++i) print_string(a, empty);
  print_string(a, "\n  *             Version 0.08              *");
  print_string(a, "\n  *               23.10.07                *");
  for (int i = 0; i < 2; ++i) print_string(a, empty);
  print_string(a, border);
  print_string(a, "\n\n");
  print_string(a, "\n\n  Filename (ohne .mac): ");
}

void read_file_name(Assembler& a, const std::function<int()>& next) {
  // The ninth and every later character of a long name only overwrite the
  // place after the eighth, which the extension then covers. The end of the
  // input ends the name as a line end would.
  std::string name;
  for (;;) {
    int c = next();
    if (c == -1 || c == '\n' || c == '\r' || c == '.') break;
    if (name.size() < 8) name.push_back(static_cast<char>(c));
  }
  a.file_name = name;
}

namespace {

void init_symbols(Assembler& a) {
  a.lab_pa[0] = 0;
  a.lab_guelt[0] = 0;
  ins_lab(a, "@", 0, 4);
  ins_lab(a, "@@", 0, 4);
}

void end_of_pass(Assembler& a) {
  if (a.if_wert != 0) ende(a, 6, 27);
}

void switch_to_pass2(Assembler& a) {
  a.mac.close();
  a.last_ch = 0;
  if (!a.fs.open_read(with_ext(a.file_name, "mac"), a.mac)) ende(a, 2, 31);
  a.next_ch = a.mac.get();
  // From here on the listing and the image are this run's. A HEX file of an
  // earlier run goes, so that a run that stops in pass 2 leaves none to be
  // taken for its own: only the normal end writes the HEX file.
  a.fs.remove(with_ext(a.file_name, "hex"));
  if (!a.fs.open_write(with_ext(a.file_name, "lst"), a.lst)) ende(a, 3, 32);
  if (!a.fs.open_write(with_ext(a.file_name, "com"), a.com)) ende(a, 4, 33);
  a.line_nr = 1;
  a.line_sp = 0;
  a.blk_flag = 0;
  a.lab_wert[0] = 0;
  a.lab_wert[1] = 0;
  a.lab_block = 2;
  a.lab_lokal = 2;
  a.if_depth = 0;
  a.if_wert = 0;
  a.list_level = 0;
  print_string(a, " Pass 2\n");
}

}  // namespace

void assemble(Assembler& a) {
  if (!a.fs.open_read(with_ext(a.file_name, "mac"), a.mac)) ende(a, 1, 31);
  a.next_ch = a.mac.get();
  init_symbols(a);
  print_string(a, "\n Pass 1\n");

  statement_loop(a);
  end_of_pass(a);
  a.pass2 = 1;
  switch_to_pass2(a);
  statement_loop(a);
  end_of_pass(a);
  a.pass2 = 0;

  a.mac.close();
  a.com.close();
  list_label(a);
  a.lst.close();
  hexout(a);
  ende(a, 0, 0);
}

int finish_run(Assembler& a, Diagnostic* out) {
  Diagnostic d{0, 0};
  try {
    assemble(a);
  } catch (const Diagnostic& caught) {
    d = caught;
  }
  print_diagnostic(a, d);
  close_after_stop(a);
  if (out) *out = d;
  return d.site == 0 ? 0 : 1;
}

int run_dialogue(Assembler& a, const std::function<int()>& next) {
  print_banner(a);
  read_file_name(a, next);
  return finish_run(a, nullptr);
}

}  // namespace vornu
