// The console front end: the dialogue on standard input and output.
#include <cstdio>

#include "driver/driver.h"

int main() {
  vornu::DiskFiles files;
  vornu::Assembler a(files);
  a.console_fp = stdout;
  return vornu::run_dialogue(a, [] { return std::getchar(); });
}
