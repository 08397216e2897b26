// The console front end. Without arguments: the dialogue (banner, prompt,
// the base name on standard input). With a file: that source, no dialogue.
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "version.h"

namespace {

void usage(FILE* out) {
  std::fprintf(out,
               "usage: vornu [FILE[.mac]]\n"
               "  Assembles FILE.mac into FILE.lst (listing), FILE.com (code image) and\n"
               "  FILE.hex (Intel HEX), beside the source. Without FILE, asks for the name.\n"
               "  --help     this text\n"
               "  --version  the version\n"
               "Exit status: 0 after the normal end, 1 after any diagnostic, 2 for a bad command line.\n");
}

}  // namespace

int main(int argc, char** argv) {
  vornu::DiskFiles files;
  vornu::Assembler a(files);
  a.console.echo_to(stdout);
  if (argc == 1) return vornu::run_dialogue(a, [] { return std::getchar(); });

  std::string path;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!options_done && std::strcmp(arg, "--") == 0) {
      options_done = true;
    } else if (!options_done && std::strcmp(arg, "--help") == 0) {
      usage(stdout);
      return 0;
    } else if (!options_done && std::strcmp(arg, "--version") == 0) {
      std::printf("vornu %s\n", vornu::kVersion);
      return 0;
    } else if (!options_done && arg[0] == '-' && arg[1] != 0) {
      std::fprintf(stderr, "vornu: unknown option '%s'\n", arg);
      usage(stderr);
      return 2;
    } else if (path.empty()) {
      path = arg;
    } else {
      std::fprintf(stderr, "vornu: one source file at a time\n");
      usage(stderr);
      return 2;
    }
  }
  if (path.empty()) {
    usage(stderr);
    return 2;
  }
  // The listing, image and HEX file go beside the source, with its base name.
  const std::string ext = ".mac";
  if (path.size() > ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0)
    path.resize(path.size() - ext.size());
  a.base_name = path;
  return vornu::finish_run(a);
}
