// The README's commands, run as a newcomer runs them: every block of shell
// commands (```sh) in a shell at the top folder of a fresh copy of the
// repository, in the order of the file, each command checked for its exit
// status. A block after the line <!-- not run: REASON --> is left out, and
// every other block names its contents, so that no command block is missed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program_folder.h"
#include "support.h"

namespace vornu::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(VORNU_FIXTURES).parent_path().parent_path();

struct Block {
  int line = 0;      // of the opening fence
  std::string info;  // the word after the fence: "sh", "text", ...
  std::string text;  // the lines, without the indentation of the fence
  std::string not_run;  // the reason of a <!-- not run: REASON --> before it
  bool closed = false;
};

// How many of the line's first characters are among `chars`.
size_t leading(const std::string& line, const char* chars) {
  const size_t at = line.find_first_not_of(chars);
  return at == std::string::npos ? line.size() : at;
}

std::vector<Block> fenced_blocks(const std::string& markdown) {
  const std::regex fence("^( *)```\\s*([^`\\s]*)[^`]*$"), end("^ *```\\s*$"),
      marker("^\\s*<!-- not run: (.*\\S)\\s*-->\\s*$");
  std::vector<Block> blocks;
  std::istringstream in(markdown);
  std::string reason;  // of the last line that is not blank, when it is a marker
  size_t indent = 0;
  bool inside = false;
  int number = 0;
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (inside) {
      if (std::regex_match(line, end)) {
        blocks.back().closed = true;
        inside = false;
      } else {
        blocks.back().text += line.substr(std::min(indent, leading(line, " "))) + "\n";
      }
    } else if (std::regex_match(line, m, fence)) {
      blocks.push_back({number, m[2].str(), "", reason});
      indent = m[1].length();
      inside = true;
      reason.clear();
    } else if (leading(line, " \t") < line.size()) {
      reason = std::regex_match(line, m, marker) ? m[1].str() : "";
    }
  }
  return blocks;
}

// The block as a script that stops at the first command that fails, naming
// its line in the README. A command goes on over lines that end in a
// backslash, and the lines of a here-document are no commands.
std::string checked_script(const Block& b) {
  const std::regex heredoc("<<-?\\s*['\"]?([A-Za-z_][A-Za-z0-9_]*)['\"]?");
  std::string script = "set -o pipefail\n", delimiter;
  std::istringstream in(b.text);
  int line = b.line;
  std::smatch m;
  for (std::string l; std::getline(in, l);) {
    ++line;
    script += l + "\n";
    if (!delimiter.empty()) {
      if (l.substr(leading(l, "\t")) == delimiter)
        delimiter.clear();
      else
        continue;
    } else if (std::regex_search(l, m, heredoc)) {
      delimiter = m[1].str();
      continue;
    }
    const bool continued = !l.empty() && l.back() == '\\';
    if (continued || leading(l, " \t") == l.size()) continue;
    script += "s=$?; [ \"$s\" -eq 0 ] || { echo \"README.md:" + std::to_string(line) +
              ": exit status $s\" >&2; exit \"$s\"; }\n";
  }
  return script;
}

TEST(ReadmeBlocks, FencesMarkersAndCommandsAreReadAsWritten) {
  const std::vector<Block> blocks = fenced_blocks(
      "Text\n\n<!-- not run: needs the board -->\n```sh\navrdude -p m328p\n```\n"
      "- item\n\n  ```sh\n  cd build && \\\n    cpack -G DEB\n  ```\n"
      "<!-- not run: x -->\nprose between\n```\nplain\n```\n```text {.wide}\nopen");
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].line, 4);
  EXPECT_EQ(blocks[0].info, "sh");
  EXPECT_EQ(blocks[0].text, "avrdude -p m328p\n");
  EXPECT_EQ(blocks[0].not_run, "needs the board");
  EXPECT_EQ(blocks[1].text, "cd build && \\\n  cpack -G DEB\n");
  EXPECT_EQ(blocks[1].not_run, "");
  EXPECT_EQ(blocks[2].info, "");
  EXPECT_EQ(blocks[2].not_run, "") << "a marker that does not stand right before the block";
  EXPECT_TRUE(blocks[2].closed);
  EXPECT_EQ(blocks[3].info, "text");
  EXPECT_FALSE(blocks[3].closed);

  // One check after each whole command, none inside a here-document.
  Block b;
  b.line = 10;
  b.text = "a \\\n  b\ncat >f <<'EOF'\nx\nEOF\nc\n";
  EXPECT_EQ(checked_script(b),
            "set -o pipefail\na \\\n  b\n"
            "s=$?; [ \"$s\" -eq 0 ] || { echo \"README.md:12: exit status $s\" >&2; exit \"$s\"; }\n"
            "cat >f <<'EOF'\nx\nEOF\n"
            "s=$?; [ \"$s\" -eq 0 ] || { echo \"README.md:15: exit status $s\" >&2; exit \"$s\"; }\n"
            "c\n"
            "s=$?; [ \"$s\" -eq 0 ] || { echo \"README.md:16: exit status $s\" >&2; exit \"$s\"; }\n");
}

class Readme : public ProgramFolder {
 protected:
  Readme() : ProgramFolder("vornu-readme-") {}
};

// The copy: the files that git tracks, as they stand in the working tree,
// with the modes that git gives them in a clone, so that a file the commands
// need and git lacks, or a script that git does not make executable, fails
// here as in a fresh clone.
TEST_F(Readme, EveryCommandRunsOnAFreshCopyOfTheRepository) {
  for (const char* tool : {"git", "cmake", "make", "g++", "simavr", "avr-gcc", "avr-objdump", "avr-nm", "avr-size",
                           "avr-readelf", "cpack", "dpkg-deb", "python3", "timeout"})
    if (!have_tool(tool)) GTEST_SKIP() << tool << " not found: the README's commands not run";
  if (!fs::exists("/usr/lib/avr/include/avr/iom328p.h"))
    GTEST_SKIP() << "avr-libc's headers not found (package avr-libc): the README's commands not run";
  // "MODE OBJECT STAGE\tPATH" for each file.
  const Shell top = shell_merged("git -C '" + kSource.string() + "' rev-parse --show-toplevel");
  if (top.status != 0) GTEST_SKIP() << "no git checkout to copy the repository from: " << top.out;
  const Shell files = shell("git -C '" + kSource.string() + "' ls-files -s -z");
  ASSERT_EQ(files.status, 0);

  const fs::path clone = fs::path(dir) / "clone", home = fs::path(dir) / "home";
  fs::create_directories(home);
  std::istringstream entries(files.out);
  for (std::string entry; std::getline(entries, entry, '\0');) {
    const std::string mode = entry.substr(0, entry.find(' ')), name = entry.substr(entry.find('\t') + 1);
    const fs::path from = kSource / name, to = clone / name;
    if (!fs::exists(fs::symlink_status(from))) continue;  // removed and not yet committed
    fs::create_directories(to.parent_path());
    fs::copy(from, to, fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing);
    if (mode == "100755" || mode == "100644") {
      const fs::perms read = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
      const fs::perms exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
      fs::permissions(to, read | fs::perms::owner_write | (mode == "100755" ? exec : fs::perms::none));
    }
  }
  ASSERT_TRUE(fs::exists(clone / "README.md"));

  const std::vector<Block> blocks = fenced_blocks(read_file((clone / "README.md").string()));
  int run = 0;
  for (const Block& b : blocks) {
    EXPECT_TRUE(b.closed) << "README.md:" << b.line << ": a block without its closing fence";
    if (b.info.empty()) {
      ADD_FAILURE() << "README.md:" << b.line << ": a block that names no contents: ```sh for commands, "
                    << "which this test runs, or ```text, ```vornu, ```make ...\n"
                    << b.text;
      continue;
    }
    if (b.info != "sh" || !b.not_run.empty()) continue;
    ++run;
    const std::string script = dir + "/block-" + std::to_string(b.line) + ".sh";
    write_file(script, checked_script(b));
    const Shell r = shell_merged("cd '" + clone.string() + "' && HOME='" + home.string() +
                                 "' timeout 1800 bash '" + script + "'");
    ASSERT_EQ(r.status, 0) << "README.md:" << b.line << ":\n" << b.text << "---\n" << r.out;
  }
  EXPECT_GT(run, 0) << "no block of commands in README.md";
}

}  // namespace
}  // namespace vornu::test
