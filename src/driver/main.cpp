// The console front end. Without arguments: the dialogue (banner, prompt,
// the base name on standard input). With a file: that source in the way of
// the GNU tools, quiet on success, every error a line on standard error.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "driver/driver.h"
#include "version.h"
#ifdef VORNU_WITH_LSP
#include "lsp/server.h"
#endif

namespace {

// Turns the command line into settings on one assembler and hands it to the run that does the
// work, whose result becomes the exit status. The options are read in one pass from left to right;
// the checks that depend on several of them, and the settings derived from them, wait until that
// pass is over. The dialogue, the language server and the disassembler each branch off and return
// before the source and output names are worked out. A bad command line ends with 2, and an
// exception that gets this far is reported and ends with 1.
void usage(FILE* out) {
  std::fprintf(out,
               "usage: vornu [OPTIONS] FILE[.mac]\n"
               "       vornu                      (the dialogue: asks for the file name)\n"
               "  Assembles FILE.mac into FILE.lst (listing), FILE.com (code image) and\n"
               "  FILE.hex (Intel HEX), beside the source. Errors go to standard error\n"
               "  (FILE.mac:LINE:COLUMN: error: MESSAGE [SITE], then the line with a caret\n"
               "  under the token at fault, and notes); a good run prints nothing.\n"
               "  -o PATH.hex              write the HEX file there, and the listing and the\n"
               "                           image beside it under the same name\n"
               "  --check                  assemble and report every error, write no file\n"
               "  -I DIR                   look for included files in DIR too (after the\n"
               "                           folder of the file that includes them), in order\n"
               "  --list-system-includes   list the lines and symbols of the definition files\n"
               "                           of the include folder too (left out by default)\n"
               "  -MD                      write FILE.d beside the HEX file: a make rule whose\n"
               "                           prerequisites are the source and its included files\n"
               "  --max-errors N           stop after N errors (default 20)\n"
               "  --diagnostics=dialogue   the pass lines and the first stop on standard output,\n"
               "                           as the dialogue prints them (--diagnostics=gnu: the default)\n"
               "  --diagnostics=sarif      every error, warning and note as a SARIF 2.1.0 log on\n"
               "                           standard error\n"
               "  -fno-diagnostics-show-caret  no source line and caret after a diagnostic\n"
               "  -fdiagnostics-color=WHEN colour the diagnostics: auto (a terminal, TERM not dumb,\n"
               "                           NO_COLOR unset), always or never\n"
               "  --mcu NAME               check the code against the device NAME (an avr-as\n"
               "                           device or family name: atmega328p, avr5)\n"
               "  --elf                    write FILE.elf beside the HEX file as well: the image\n"
               "                           with symbols and line numbers, for avr-gdb and simavr\n"
               "  --clock HZ               the clock that FILE.elf names for simavr (16000000)\n"
               "  --cycles                 each instruction's clock cycles in the listing, on the\n"
               "                           core of --mcu (without it the classic core, as the ATmega328P's)\n"
               "  --disassemble FILE       write FILE.hex, FILE.elf or FILE.com as a program in this\n"
               "                           language on standard output, or into -o PATH\n"
               "  --hex-overlap=last       with --disassemble: of HEX records that overlap, the\n"
               "                           later one's bytes, with a warning (as avr-objcopy)\n"
               "  --lsp                    serve editors as a language server on standard input and\n"
               "                           output (the only argument; options from vornu_flags.txt)\n"
               "  -v, --verbose            print the pass lines and the end line (in English) as well\n"
               "  -h, --help               this text\n"
               "  -V, --version            the version\n"
               "  --                       the end of the options\n"
               "Exit status: 0 after the normal end, 1 after any error, 2 for a bad command line.\n");
}

// Prints the reason first and the whole help after it, both on standard error, and returns the
// status so that a caller can refuse and leave in one statement.
int bad_command_line(const std::string& why) {
  std::fprintf(stderr, "vornu: %s\n", why.c_str());
  usage(stderr);
  return 2;
}

// The include folder of the installation, found from the program's own
// place: share/vornu/include beside bin/ once installed, or beside the
// program in the build tree.
std::string installed_include_dir(const char* argv0) {
  char self[4096];
  // readlink writes no terminating zero, so the string below is built from the count it returns.
  // If it fails or gives nothing, the name the program was started by stands in.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string exe = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv0);
  const size_t slash = exe.rfind('/');
  // A name without a slash means the current folder. From /usr/local/bin/vornu the folder is
  // /usr/local/bin, and the first candidate is /usr/local/bin/../share/vornu/include.
  const std::string dir = slash == std::string::npos ? "." : exe.substr(0, slash);
  for (const std::string& candidate : {dir + "/../share/vornu/include", dir + "/share/vornu/include"}) {
    struct stat st;
    // Only an existing directory is accepted, and the first one found wins, so the installed
    // layout goes before the build tree. With neither there the result is an empty string, not an
    // error.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return candidate;
  }
  return "";
}

// The run the command line asks for; its exit status.
int run_command_line(int argc, char** argv) {
  // Declared before the assembler that is built on it, so that it is destroyed after it.
  vornu::DiskFiles files;
  vornu::Assembler a(files);
  if (argc == 1) {
    a.reports.console.echo_to(stdout);
    return vornu::run_dialogue(a, [] { return std::getchar(); });
  }

  // Taken only as the sole argument. In company it reaches the option loop, which has no case for
  // it and refuses it as unknown.
  if (argc == 2 && std::strcmp(argv[1], "--lsp") == 0) {
#ifdef VORNU_WITH_LSP
    return vornu::lsp::serve(STDIN_FILENO, STDOUT_FILENO, {installed_include_dir(argv[0]), vornu::kVersion});
#else
    std::fprintf(stderr, "vornu: --lsp is not built in: this vornu was built without nlohmann-json\n");
    return 2;
#endif
  }
  // Set before the options are read, so that --diagnostics=dialogue can still turn it on again.
  a.options.dialogue = false;
  // Room for the definition files of the largest parts.
  a.symbols.set_limits(vornu::kCommandLineSymbolLimits);
  std::string path, output;
  // Kept apart from the path itself, so that an empty name given as an argument is told from no
  // name at all; each has its own message after the loop.
  bool have_path = false;
  bool options_done = false;
  bool disassembly = false;
  vornu::HexOverlap overlap = vornu::HexOverlap::Refused;
  bool overlap_given = false;
  // Gathered here and handed to the reports only after the loop, because the colour and the
  // language of the end line depend on the options as they finally stand.
  vornu::ReportStyle style;
  std::string colour = "auto";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Fetches the argument after the option and moves the loop's own index past it, so that it is
    // not read again as an option. It is taken whatever it looks like: in "-o --check" the output
    // name is "--check". With nothing left it ends the program at once with status 2, without the
    // help text.
    const auto value = [&](const char* option) -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vornu: %s needs a value\n", option);
        std::exit(2);
      }
      return argv[++i];
    };
    // An empty argument and a lone "-" count as file names, and so does everything after "--",
    // which lets a source name begin with a dash.
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      if (have_path) return bad_command_line("one source file at a time");
      path = arg;
      have_path = true;
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "-h" || arg == "--help") {
      usage(stdout);
      return 0;
    } else if (arg == "-V" || arg == "--version") {
      std::printf("vornu %s\n", vornu::kVersion);
      return 0;
    } else if (arg == "-v" || arg == "--verbose") {
      a.options.verbose = true;
    } else if (arg == "--mcu" || arg.compare(0, 6, "--mcu=") == 0 || arg.compare(0, 6, "-mmcu=") == 0) {
      // The joined forms are cut after their first equals sign, so "--mcu=avr5" and "-mmcu=avr5"
      // both give "avr5".
      const std::string name = arg == "--mcu" ? value("--mcu") : arg.substr(arg.find('=') + 1);
      a.options.device = vornu::find_device(name);
      if (!a.options.device) return bad_command_line("unknown device '" + name + "' for --mcu");
    } else if (arg == "--cycles") {
      a.options.cycles = true;
    } else if (arg == "--disassemble") {
      disassembly = true;
    } else if (arg.compare(0, 14, "--hex-overlap=") == 0) {
      if (arg.substr(14) != "last") return bad_command_line("--hex-overlap takes only 'last'");
      overlap = vornu::HexOverlap::Last;
      overlap_given = true;
    } else if (arg == "--elf") {
      a.options.elf = true;
    } else if (arg == "--clock" || arg.compare(0, 8, "--clock=") == 0) {
      const std::string n = arg == "--clock" ? value("--clock") : arg.substr(8);
      char* end = nullptr;
      const unsigned long long v = std::strtoull(n.c_str(), &end, 10);
      // The first character must be a digit because strtoull also takes spaces and a sign:
      // "-18446744073709551615" would wrap round to 1 and pass the range check. Trailing text such
      // as "16MHz" fails on the end pointer, and a number too large for the type comes back as its
      // maximum, which is out of range. What passes fits the 32 bits it is stored in.
      if (n.empty() || !std::isdigit(static_cast<unsigned char>(n[0])) || *end != 0 || v < 1 || v > 0xFFFFFFFFull)
        return bad_command_line("--clock needs a frequency in Hz, 1 to 4294967295");
      a.options.clock = static_cast<uint32_t>(v);
    } else if (arg == "--check") {
      a.options.check = true;
    } else if (arg == "--list-system-includes") {
      a.options.search.list_installed = true;
    } else if (arg == "-MD") {
      a.options.dependencies = true;
    } else if (arg == "-I") {
      // Both spellings append to the same list, so the folders keep the order of the command line.
      a.options.search.dirs.push_back(value("-I"));
    } else if (arg.size() > 2 && arg[1] == 'I') {
      a.options.search.dirs.push_back(arg.substr(2));
    } else if (arg == "-o") {
      output = value("-o");
    } else if (arg.compare(0, 2, "-o") == 0 && arg.size() > 2 && arg[1] == 'o') {
      output = arg.substr(2);
    } else if (arg == "--max-errors" || arg.compare(0, 13, "--max-errors=") == 0) {
      const std::string n = arg == "--max-errors" ? value("--max-errors") : arg.substr(13);
      char* end = nullptr;
      const long v = std::strtol(n.c_str(), &end, 10);
      // strtol stops at the first character it cannot use, so "20x" is refused by the end pointer.
      // A number that overflows comes back as the largest or smallest long and fails the range
      // check, which also keeps the cast to int exact.
      if (n.empty() || *end != 0 || v < 1 || v > 1000000)
        return bad_command_line("--max-errors needs a number of 1 or more");
      a.options.max_errors = static_cast<int>(v);
    } else if (arg == "--diagnostics=dialogue") {
      // The three --diagnostics forms each set both the dialogue flag and the format, so the last
      // one given wins whole and leaves nothing of an earlier one.
      a.options.dialogue = true;
      style.format = vornu::ReportFormat::Gnu;
    } else if (arg == "--diagnostics=gnu") {
      a.options.dialogue = false;
      style.format = vornu::ReportFormat::Gnu;
    } else if (arg == "--diagnostics=sarif") {
      a.options.dialogue = false;
      style.format = vornu::ReportFormat::Sarif;
    } else if (arg == "-fdiagnostics-show-caret") {
      style.caret = true;
    } else if (arg == "-fno-diagnostics-show-caret") {
      style.caret = false;
    } else if (arg.compare(0, 20, "-fdiagnostics-color=") == 0) {
      const std::string when = arg.substr(20);
      if (when != "auto" && when != "always" && when != "never")
        return bad_command_line("-fdiagnostics-color takes auto, always or never");
      colour = when;
    } else if (arg == "-fdiagnostics-color") {
      colour = "always";
    } else if (arg == "-fno-diagnostics-color") {
      colour = "never";
    } else {
      return bad_command_line("unknown option '" + arg + "'");
    }
  }
  // Checked after the loop, so that options may stand before or after the file name.
  if (!have_path) return bad_command_line(disassembly ? "no file to disassemble given" : "no source file given");
  if (path.empty()) return bad_command_line("the source file name is empty");
  if (overlap_given && !disassembly) return bad_command_line("--hex-overlap=last goes with --disassemble");
  if (disassembly) {
    const vornu::RunOptions& o = a.options;
    if (o.check || o.elf || o.cycles || o.dependencies || o.search.list_installed || !o.search.dirs.empty())
      return bad_command_line("--disassemble takes only --mcu, --hex-overlap=last and -o");
    // Returns before the check on -o below, so the disassembly may be written to a name with any
    // ending.
    return vornu::disassemble_file(files, path, output, {o.device, installed_include_dir(argv[0]), overlap});
  }
  // This ending is what allows four characters to be cut from the name further down. An empty name
  // passes and is treated as if -o had not been given.
  if (!output.empty() && !vornu::ends_with_any_case(output, ".hex"))
    return bad_command_line("-o needs a name ending in .hex");

  // The source as the user named it; ".mac" in any case is its extension,
  // and the outputs go beside it with its base name, or where -o says.
  if (vornu::ends_with_any_case(path, ".mac")) {
    // The path keeps the extension as the user typed it and only the base name loses it:
    // "dir/foo.MAC" is read under that name, with the base "dir/foo". A name with another ending
    // gets ".mac" added, so "foo.asm" becomes "foo.asm.mac" with the base "foo.asm".
    a.source.path = path;
    path.resize(path.size() - 4);
  } else {
    a.source.path = path + ".mac";
  }
  a.source.base_name = path;
  if (!output.empty()) {
    a.outputs.hex_path = output;
    // With "-o out/x.hex" the base is "out/x", from which the other outputs take their names.
    a.outputs.base = output.substr(0, output.size() - 4);
  }
  // Handed over as a function, so the search for the folder is made when it is called and not
  // here. It captures only the pointer to the program's name, which stays valid as long as the
  // program runs.
  a.options.search.find_installed = [argv0 = argv[0]] { return installed_include_dir(argv0); };
  a.reports.errors.echo_to(stderr);
  if (a.options.dialogue || a.options.verbose) a.reports.console.echo_to(stdout);
  // Colour as gcc gives it: asked for, or (auto) to a terminal that shows it
  // where NO_COLOR does not forbid it.
  const char* term = std::getenv("TERM");
  const bool no_colour = std::getenv("NO_COLOR") != nullptr;
  // "always" wins over the terminal, TERM and NO_COLOR alike. The terminal test is on standard
  // error, where the diagnostics go, and the null test must come before TERM is made into a
  // string.
  style.colour = colour == "always" || (colour == "auto" && ::isatty(STDERR_FILENO) && term &&
                                        std::string(term) != "dumb" && !no_colour);
  // The dialogue's way keeps its German end line; the command line's -v speaks English.
  style.english_end = !a.options.dialogue;
  if (a.options.dialogue) style.format = vornu::ReportFormat::Gnu;
  a.reports.set_style(style);
  // The outputs are written beside the run where a failure noticed a chunk
  // later shows as it would have at once: in a report without its line.
  // VORNU_WRITE_BESIDE_AFTER=N starts the thread after N chunks of 64 KiB
  // (the tests start it on small outputs).
  int after = vornu::Writer::kOwnChunks;
  // Text that is not a number gives 0 and a negative number is raised to 0, so the count passed on
  // is never below zero.
  if (const char* n = std::getenv("VORNU_WRITE_BESIDE_AFTER")) after = std::max(0, std::atoi(n));
  // Has to be settled before the run starts; it is allowed only when neither the dialogue's lines
  // nor the verbose ones are asked for.
  vornu::Writer::allow(!a.options.dialogue && !a.options.verbose, after);
  // The status is kept while the reports are finished, which happens after a failed run as well as
  // a good one.
  const int status = vornu::finish_run(a);
  a.reports.finish(vornu::kVersion);
  return status;
}

}  // namespace

// Whatever was not caught where it arose is a diagnostic all the same, with
// status 1: an abort would leave the user with a core and no reason.
int main(int argc, char** argv) {
  // The handlers are tried in order, so bad_alloc must stand before its base class exception to
  // get its own message. That message is a fixed text, with no string to build when memory has run
  // out. All three fall through to the one return of 1.
  try {
    return run_command_line(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "vornu: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vornu: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "vornu: stopped by an unexpected error\n");
  }
  return 1;
}
