// Lists every word of the language from the assembler's own table, one per
// line: "operation WORD" or "directive WORD". tools/editor_syntax.py writes
// the editors' syntax files from it.
#include <cstdio>
#include <cstring>

#include "asm/assembly.h"

int main() {
  int count = 0;
  const vornu::MnemonicFamily* families = vornu::mnemonic_families(&count);
  const vornu::MnemonicFamily directives = vornu::directive_family();
  for (int f = 0; f < count; ++f) {
    const bool directive = families[f].rows == directives.rows;
    for (int i = 0; i < families[f].count; ++i)
      if (std::printf("%s %s\n", directive ? "directive" : "operation", families[f].rows[i].word) < 0) return 1;
  }
  for (const char* word : vornu::kWordsOfTheRun)
    if (std::printf("directive %s\n", word) < 0) return 1;
  for (const char* word : vornu::kSectionWords)
    if (std::printf("directive %s\n", word) < 0) return 1;
  return std::fflush(stdout) == 0 ? 0 : 1;
}
