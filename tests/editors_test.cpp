// The editor files and the package: the syntax files hold exactly the words
// of the assembler's table; Vim highlights tests/editors/sample.mac by the
// groups intended and reads every kind of diagnostic line with the compiler
// file; the TextMate grammar gives the same sample the scopes intended
// (vscode-textmate on vscode-oniguruma, from npm) and the problem matchers
// read the same lines; the .deb holds the files and its vornu runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "asm/assembly.h"
#include "program_folder.h"
#include "support.h"

namespace vornu::test {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(VORNU_FIXTURES).parent_path().parent_path();
const fs::path kEditors = kSource / "editors";
const fs::path kSample = kSource / "tests" / "editors" / "sample.mac";

std::set<std::string> table_words(bool directives) {
  std::set<std::string> words;
  int count = 0;
  const MnemonicFamily* families = mnemonic_families(&count);
  const MnemonicFamily directive_rows = directive_family();
  for (int f = 0; f < count; ++f)
    if ((families[f].rows == directive_rows.rows) == directives)
      for (int i = 0; i < families[f].count; ++i) words.insert(families[f].rows[i].word);
  if (directives)
    for (const char* w : kWordsOfTheRun) words.insert(w);
  if (directives)
    for (const char* w : kSectionWords) words.insert(w);
  return words;
}

TEST(EditorWords, BothSyntaxFilesHoldExactlyTheWordsOfTheTable) {
  const std::string vim = read_file((kEditors / "vim" / "syntax" / "vornu.vim").string());
  const std::string grammar = read_file((kEditors / "vscode" / "syntaxes" / "vornu.tmLanguage.json").string());
  ASSERT_FALSE(vim.empty());
  ASSERT_FALSE(grammar.empty());
  for (const bool directives : {false, true}) {
    const std::set<std::string> want = table_words(directives);
    std::set<std::string> in_vim;
    const std::regex keyword(std::string("^syn keyword ") + (directives ? "vornuDirective" : "vornuOperation") +
                             " (.*)$");
    std::istringstream lines(vim);
    std::smatch m;
    for (std::string line; std::getline(lines, line);)
      if (std::regex_match(line, m, keyword)) {
        std::istringstream words(m[1].str());
        for (std::string w; words >> w;) in_vim.insert(w);
      }
    EXPECT_EQ(in_vim, want) << (directives ? "directives" : "operations") << " of vornu.vim";

    // The rule's alternatives, "\\." standing for ".".
    const std::regex rule(std::string("\"keyword\\.") + (directives ? "control\\.directive" : "other\\.operation") +
                          "\\.vornu\",\\s*\"match\": \"[^\"]*\\(\\?:([^)]*)\\)");
    ASSERT_TRUE(std::regex_search(grammar, m, rule))
        << "no rule for the " << (directives ? "directives" : "operations");
    std::set<std::string> in_grammar;
    std::istringstream alternatives(std::regex_replace(m[1].str(), std::regex("\\\\\\\\\\."), "."));
    for (std::string w; std::getline(alternatives, w, '|');) in_grammar.insert(w);
    EXPECT_EQ(in_grammar, want) << (directives ? "directives" : "operations") << " of vornu.tmLanguage.json";
  }
}

// One token of the sample for each group: its line, its text (the first
// place it stands on that line), Vim's group and the TextMate scope.
struct Token {
  int line;
  const char* text;
  const char* vim;
  const char* scope;
};
const Token kTokens[] = {
    {1,  "; one",       "vornuComment",     "comment.line.semicolon.vornu"         },
    {2,  "start::",     "vornuGlobalLabel", "entity.name.label.global.vornu"       },
    {2,  "move.b",      "vornuOperation",   "keyword.other.operation.vornu"        },
    {2,  "#",           "vornuImmediate",   "keyword.operator.immediate.vornu"     },
    {2,  "$7f",         "vornuNumber",      "constant.numeric.hex.vornu"           },
    {2,  "r16",         "vornuRegister",    "variable.language.register.vornu"     },
    {2,  "; load",      "vornuComment",     "comment.line.semicolon.vornu"         },
    {3,  "_loop:",      "vornuLocalLabel",  "entity.name.label.local.vornu"        },
    {3,  "dec.b",       "vornuOperation",   "keyword.other.operation.vornu"        },
    {4,  "next:",       "vornuLabel",       "entity.name.label.block.vornu"        },
    {4,  "r25|r24",     "vornuPair",        "variable.language.register-pair.vornu"},
    {5,  "?portb",      "vornuPort",        "variable.other.port.vornu"            },
    {6,  "move.bit",    "vornuOperation",   "keyword.other.operation.vornu"        },
    {6,  "sr",          "vornuStatus",      "variable.language.status.vornu"       },
    {7,  "+(sp)",       "vornuStack",       "variable.language.stack.vornu"        },
    {8,  "dc.b",        "vornuDirective",   "keyword.control.directive.vornu"      },
    {8,  "'A'",         "vornuCharacter",   "string.quoted.single.vornu"           },
    {8,  "\"text\"",    "vornuString",      "string.quoted.double.vornu"           },
    {8,  "%1010",       "vornuNumber",      "constant.numeric.binary.vornu"        },
    {8,  "200",         "vornuNumber",      "constant.numeric.decimal.vornu"       },
    {9,  "@count",      "vornuVariable",    "variable.other.counter.vornu"         },
    {10, "movepm.b",    "vornuOperation",   "keyword.other.operation.vornu"        },
    {10, "(*|r31|r30)", "vornuPair",        "variable.language.register-pair.vornu"},
    {11, "if",          "vornuDirective",   "keyword.control.directive.vornu"      },
    {12, "include",     "vornuDirective",   "keyword.control.directive.vornu"      },
    {13, "endif",       "vornuDirective",   "keyword.control.directive.vornu"      },
};

// "LINE:COLUMN" of each token, its first character (columns from 1).
std::vector<std::string> positions() {
  std::vector<std::string> lines;
  std::istringstream in(read_file(kSample.string()));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::vector<std::string> out;
  for (const Token& t : kTokens) {
    const size_t at = lines.at(static_cast<size_t>(t.line - 1)).find(t.text);
    out.push_back(std::to_string(t.line) + ":" + (at == std::string::npos ? "0" : std::to_string(at + 1)));
  }
  return out;
}

// Every kind of line the command line prints.
const char* const kDiagnostics[] = {
    "In file included from p.mac:2:",
    "lib/a.inc:3:2: error: unknown word 'mvoe.b' [19]",
    "    3 |  mvoe.b r1,r2",
    "      |  ^~~~~~",
    "lib/a.inc:3:2: note: did you mean 'move.b'?",
    "p.mac:6: error: 'if' without its 'endif' [6]",
    "nothere.mac: error: cannot open 'nothere.mac': No such file or directory [1]",
    "lib/a.inc:4: warning: code after a blk reservation that writes nothing: the image and the addresses part company",
    "vornu: unknown device 'x' for --mcu",
};

class EditorFiles : public ProgramFolder {
 protected:
  EditorFiles() : ProgramFolder("vornu-editors-") {}
};

TEST_F(EditorFiles, VimHighlightsEachGroupAndReadsEveryDiagnostic) {
  if (!have_tool("vim")) GTEST_SKIP() << "vim not found (package vim): syntax not checked";
  std::string script = "let &rtp = '" + (kEditors / "vim").string() + ",' . &rtp\nfiletype on\nsyntax on\n";
  script += "edit " + kSample.string() + "\nlet out = [&filetype, v:errmsg]\n";
  for (const std::string& p : positions()) {
    const std::string line = p.substr(0, p.find(':')), column = p.substr(p.find(':') + 1);
    script += "call add(out, synIDattr(synID(" + line + ", " + column + ", 1), 'name'))\n";
  }
  script += "compiler! vornu\ncgetexpr [";
  for (const char* d : kDiagnostics) script += "'" + std::regex_replace(d, std::regex("'"), "''") + "',";
  script +=
      "]\nfor e in getqflist()\n"
      "  call add(out, join([e.bufnr ? bufname(e.bufnr) : '', e.lnum, e.type, e.text, e.valid], '|'))\n"
      "endfor\ncall add(out, &makeprg)\ncall writefile(out, '" +
      dir + "/vim.out')\nqa!\n";
  write("check.vim", script);
  const Shell vim = shell_merged("cd '" + dir + "' && vim -N -u NONE -i NONE -es -S check.vim");
  EXPECT_EQ(vim.status, 0) << vim.out;
  std::vector<std::string> out;
  std::istringstream in(read("vim.out"));
  for (std::string l; std::getline(in, l);) out.push_back(l);
  // The source line and the caret line are no entries.
  ASSERT_EQ(out.size(), 2 + std::size(kTokens) + std::size(kDiagnostics) - 2 + 1) << read("vim.out");
  EXPECT_EQ(out[0], "vornu");
  EXPECT_EQ(out[1], "") << "an error while loading";
  for (size_t i = 0; i < std::size(kTokens); ++i)
    EXPECT_EQ(out[2 + i], kTokens[i].vim) << "line " << kTokens[i].line << ": " << kTokens[i].text;
  const size_t q = 2 + std::size(kTokens);
  // The include chain is text, no place to jump to; the error is the first entry that is.
  EXPECT_EQ(out[q], "|0||In file included from p.mac:2:|0");
  EXPECT_EQ(out[q + 1], "lib/a.inc|3|e|unknown word 'mvoe.b' [19]|1");
  EXPECT_EQ(out[q + 2], "lib/a.inc|3|n|did you mean 'move.b'?|1");
  EXPECT_EQ(out[q + 3], "p.mac|6|e|'if' without its 'endif' [6]|1");
  EXPECT_EQ(out[q + 4], "nothere.mac|0|e|cannot open 'nothere.mac': No such file or directory [1]|1");
  EXPECT_EQ(out[q + 5],
            "lib/a.inc|4|w|code after a blk reservation that writes nothing: the image and the addresses "
            "part company|1");
  EXPECT_EQ(out[q + 6].substr(0, 4), "|0||");  // a message without a place
  EXPECT_NE(out[q + 6].find("vornu: unknown device"), std::string::npos);
  EXPECT_EQ(out[q + 7], "vornu $* %:S");
}

// :make as a user runs it, on a program whose error lies in an included
// file: the cursor lands on the error's line and column in that file, not on
// the include statement.
TEST_F(EditorFiles, VimMakeLandsOnTheErrorInsideAnIncludedFile) {
  if (!have_tool("vim")) GTEST_SKIP() << "vim not found (package vim): :make not tried";
  write("inner.inc", " nop\n\tnop\n  move.b #1,r5\n");
  write("main.mac", " nop\n include \"inner.inc\"\n nop\n");
  const std::string bin = fs::path(vornu).parent_path().string();
  const std::string script = "let &rtp = '" + (kEditors / "vim").string() +
                             ",' . &rtp\nedit main.mac\ncompiler vornu\nsilent make\n"
                             "call writefile([bufname('%'), line('.'), col('.')], 'at.txt')\ncall writefile([string(getqflist())], 'qf.txt')\nqa!\n";
  write("make.vim", script);
  const Shell v = shell_merged("cd '" + dir + "' && PATH='" + bin + "':\"$PATH\" vim -N -u NONE -i NONE -es -S make.vim");
  EXPECT_EQ(v.status, 0) << v.out;
  // "  move.b #1,r5": r5 begins at byte 13.
  EXPECT_EQ(read("at.txt"), "inner.inc\n3\n13\n") << read("qf.txt");
}

class TextMate : public EditorFiles {
 protected:
  void SetUp() override {
    EditorFiles::SetUp();
    if (!have_tool("node")) GTEST_SKIP() << "node not found (package nodejs): grammar not checked";
    if (!fs::exists(kSource / "tests" / "editors" / "node_modules" / "vscode-textmate"))
      GTEST_SKIP() << "vscode-textmate not installed: run npm ci in tests/editors";
  }
  std::string node(const std::string& args) {
    const Shell r = shell_merged("cd '" + (kSource / "tests" / "editors").string() + "' && node tokens.js " + args);
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
  }
};

TEST_F(TextMate, TheGrammarGivesEachTokenItsScope) {
  std::string args = "scopes '" + (kEditors / "vscode" / "syntaxes" / "vornu.tmLanguage.json").string() + "' '" +
                     kSample.string() + "'";
  for (const std::string& p : positions()) args += " " + p;
  std::istringstream in(node(args));
  for (const Token& t : kTokens) {
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    // "LINE COLUMN source.vornu SCOPE": the token's innermost scope last.
    EXPECT_EQ(line.substr(line.rfind(' ') + 1), t.scope) << "line " << t.line << ": " << t.text << "\n" << line;
  }
}

// The problem matchers as VS Code applies them (a regular expression each,
// in JavaScript's dialect): node alone runs them.
TEST_F(EditorFiles, TheProblemMatchersReadEveryDiagnostic) {
  if (!have_tool("node")) GTEST_SKIP() << "node not found (package nodejs): problem matchers not checked";
  std::string lines;
  for (const char* d : kDiagnostics) lines += std::string(d) + "\n";
  write("lines.txt", lines);
  const Shell r = shell_merged("cd '" + (kSource / "tests" / "editors").string() + "' && node tokens.js matchers '" +
                               (kEditors / "vscode" / "package.json").string() + "' < '" + dir + "/lines.txt'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "vornu-include|p.mac|2||info|\n"
            "vornu|lib/a.inc|3|2|error|unknown word 'mvoe.b' [19]\n"
            "vornu-note|lib/a.inc|3|2|info|did you mean 'move.b'?\n"
            "vornu|p.mac|6||error|'if' without its 'endif' [6]\n"
            "vornu|nothere.mac|||error|cannot open 'nothere.mac': No such file or directory [1]\n"
            "vornu|lib/a.inc|4||warning|code after a blk reservation that writes nothing: the image and the addresses "
            "part company\n");
}

// The package, made as the README says, into a folder of the test.
class DebianPackage : public EditorFiles {
 protected:
  void SetUp() override {
    EditorFiles::SetUp();
    for (const char* tool : {"cpack", "dpkg-deb"})
      if (!have_tool(tool)) GTEST_SKIP() << tool << " not found: no package made";
    // cpack brings the build up to date and installs from it: one at a time,
    // also against the package tests of another run on the same build.
    const Shell made = shell_merged("cd '" VORNU_BUILD_DIR "' && flock .cpack.lock cpack -G DEB -B '" + dir +
                                    "/pkg' 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
    const Shell deb = shell_merged("ls '" + dir + "'/pkg/*.deb");
    ASSERT_EQ(deb.status, 0) << deb.out;
    package = deb.out.substr(0, deb.out.find('\n'));
  }
  std::string package;
};

// The value of a variable in the build's cache ("NAME:TYPE=VALUE").
std::string cached(const std::string& name) {
  std::istringstream in(read_file(VORNU_BUILD_DIR "/CMakeCache.txt"));
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, name.size() + 1, name + ":") == 0) return line.substr(line.find('=') + 1);
  return "";
}

// Its files, its fields, and its vornu run from where dpkg -x put it.
TEST_F(DebianPackage, HoldsTheFilesAndItsVornuRuns) {
  const Shell list = shell_merged("dpkg-deb -c '" + package + "'");
  ASSERT_EQ(list.status, 0) << list.out;
  for (const char* f :
       {"./usr/bin/vornu", "./usr/share/man/man1/vornu.1.gz", "./usr/share/vornu/include/atmega328p.inc",
        "./usr/share/vornu/include/atxmega128a1.inc", "./usr/share/vim/vimfiles/syntax/vornu.vim",
        "./usr/share/vim/vimfiles/ftdetect/vornu.vim", "./usr/share/vim/vimfiles/compiler/vornu.vim",
        "./usr/share/vornu/vscode/package.json", "./usr/share/vornu/vscode/syntaxes/vornu.tmLanguage.json",
        "./usr/share/doc/vornu/copyright", "./usr/share/doc/vornu/changelog.gz"})
    EXPECT_NE(list.out.find(std::string(f) + "\n"), std::string::npos) << f << "\n" << list.out;
  const Shell info = shell_merged("dpkg-deb -f '" + package + "' Package Architecture Depends Maintainer");
  EXPECT_NE(info.out.find("Package: vornu\n"), std::string::npos) << info.out;
  const std::string maintainer = cached("VORNU_MAINTAINER");
  ASSERT_FALSE(maintainer.empty());
  EXPECT_NE(info.out.find("Maintainer: " + maintainer + "\n"), std::string::npos) << info.out;
  ASSERT_EQ(shell("dpkg-deb -x '" + package + "' '" + dir + "/root'").status, 0);
  write("p.mac", "        include \"atmega328p.inc\"\n        move.b  r16,?portb\n");
  const Shell r = shell_merged("cd '" + dir + "' && ./root/usr/bin/vornu --mcu atmega328p p.mac");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read("p.com"), std::string("\x05\xb9", 2));  // out $05,r16
  // Every definition file, and the listing of the installed vornu without their lines.
  size_t files = 0;
  for (size_t at = 0; (at = list.out.find("./usr/share/vornu/include/", at)) != std::string::npos; ++at)
    if (list.out.compare(list.out.find('\n', at) - 4, 4, ".inc") == 0) ++files;
  EXPECT_EQ(files, 236u);
  const std::string listing = read("p.lst");
  EXPECT_NE(listing.find("/share/vornu/include/atmega328p.inc\n"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("portb "), std::string::npos) << listing;
  EXPECT_NE(read_file(dir + "/root/usr/share/doc/vornu/copyright").find("License: MIT"), std::string::npos);
  // The manual page and the changelog, each a whole gzip file; the changelog's
  // entry for this version, signed by the maintainer.
  const Shell page = shell_merged("gzip -dc '" + dir + "/root/usr/share/man/man1/vornu.1.gz'");
  ASSERT_EQ(page.status, 0) << page.out;
  EXPECT_NE(page.out.find(".TH VORNU 1 "), std::string::npos) << page.out.substr(0, 200);
  EXPECT_NE(page.out.find("vornu " VORNU_VERSION), std::string::npos);
  const Shell log = shell_merged("gzip -dc '" + dir + "/root/usr/share/doc/vornu/changelog.gz'");
  ASSERT_EQ(log.status, 0) << log.out;
  EXPECT_EQ(log.out.substr(0, log.out.find('\n')), "vornu (" VORNU_VERSION ") unstable; urgency=medium");
  EXPECT_NE(log.out.find("\n -- " + maintainer + "  "), std::string::npos) << log.out;
}

// The VS Code extension as a .vsix with its language client inside, where
// the build made one (npm ci in editors/vscode), and no node_modules folder.
TEST_F(DebianPackage, HoldsTheExtensionAsAVsixAndNoNodeModules) {
  const Shell list = shell_merged("dpkg-deb -c '" + package + "'");
  ASSERT_EQ(list.status, 0) << list.out;
  EXPECT_EQ(list.out.find("node_modules"), std::string::npos) << list.out;
  if (!fs::exists(VORNU_BUILD_DIR "/vornu.vsix"))
    GTEST_SKIP() << "no vornu.vsix in the build (npm ci in editors/vscode, then build): not looked for";
  EXPECT_NE(list.out.find("./usr/share/vornu/vscode/vornu.vsix\n"), std::string::npos) << list.out;
  ASSERT_EQ(shell("dpkg-deb -x '" + package + "' '" + dir + "/root'").status, 0);
  if (!have_tool("unzip")) GTEST_SKIP() << "unzip not found: the .vsix is not looked into";
  const Shell in = shell_merged("unzip -l '" + dir + "/root/usr/share/vornu/vscode/vornu.vsix'");
  ASSERT_EQ(in.status, 0) << in.out;
  for (const char* f : {"extension/package.json", "extension/extension.js", "extension/syntaxes/vornu.tmLanguage.json",
                        "extension/node_modules/vscode-languageclient/package.json"})
    EXPECT_NE(in.out.find(f), std::string::npos) << f << "\n" << in.out;
  EXPECT_EQ(in.out.find("node_modules/@vscode/vsce/"), std::string::npos) << "the packing tool packed itself";
}

// Depends: the libraries that the packaged program needs, at the versions
// whose symbols it uses, as Debian's own tool reads them from the program.
TEST_F(DebianPackage, DependsOnWhatItsProgramNeeds) {
  if (!have_tool("dpkg-shlibdeps")) GTEST_SKIP() << "dpkg-shlibdeps not found (package dpkg-dev): Depends not checked";
  ASSERT_EQ(shell("dpkg-deb -x '" + package + "' '" + dir + "/root'").status, 0);
  ASSERT_EQ(shell("mkdir '" + dir + "/debian'").status, 0);
  write("debian/control", "Source: vornu\n\nPackage: vornu\nArchitecture: any\n");
  const Shell needs = shell("cd '" + dir + "' && dpkg-shlibdeps -O root/usr/bin/vornu 2>/dev/null");
  ASSERT_EQ(needs.status, 0) << needs.out;
  const Shell depends = shell("dpkg-deb -f '" + package + "' Depends");
  ASSERT_EQ(depends.status, 0);
  // A program linked with everything in (-static-pie) needs no library:
  // no loader is named in it, dpkg-shlibdeps says nothing, and the package
  // depends on nothing.
  if (needs.out.empty()) {
    if (!have_tool("readelf")) GTEST_SKIP() << "readelf not found (package binutils): the program is not looked into";
    const Shell headers = shell("LC_ALL=C readelf -lW '" + dir + "/root/usr/bin/vornu'");
    ASSERT_EQ(headers.status, 0) << headers.out;
    EXPECT_EQ(headers.out.find("INTERP"), std::string::npos) << headers.out;
    EXPECT_NE(headers.out.find("DYN (Position-Independent Executable file)"), std::string::npos) << headers.out;
    EXPECT_EQ(depends.out, "\n");
    return;
  }
  const std::string prefix = "shlibs:Depends=";
  ASSERT_EQ(needs.out.compare(0, prefix.size(), prefix), 0) << needs.out;
  EXPECT_EQ(depends.out, needs.out.substr(prefix.size()));
}

// Debian's checks with their default profile: no error, no warning; and, on
// an optimised build without the sanitizers (the one packaged for users), no
// tag at all, pedantic and informational ones too.
TEST_F(DebianPackage, LintianFindsNoErrorAndNoWarning) {
  if (!have_tool("lintian")) GTEST_SKIP() << "lintian not found (package lintian): package not checked";
  const bool hardened = cached("CMAKE_BUILD_TYPE") != "Debug" && cached("VORNU_SANITIZE") != "ON" &&
                        cached("VORNU_FUZZ") != "ON";
  for (const char* level : {"", "-I --pedantic "}) {
    const Shell r = shell(std::string("lintian ") + level + "'" + package + "' 2>'" + dir + "/lintian.err'");
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      // "X: vornu: TAG [INFO]", X being E, W, I, P, X or O.
      const std::regex tag("([EWIPXO]): vornu: ([a-z0-9-]+).*");
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, tag)) << "not a tag: " << line << "\n" << r.out;
      EXPECT_NE(m[1].str(), "E") << line;
      EXPECT_NE(m[1].str(), "W") << line;
      EXPECT_FALSE(hardened) << "the build for users: " << line;
      if (m[2].str() != "hardening-no-fortify-functions") {
        EXPECT_NE(m[2].str().compare(0, 10, "hardening-"), 0) << line;
      }
    }
    std::istringstream errors(read("lintian.err"));
    for (std::string line; std::getline(errors, line);)
      EXPECT_NE(line.find("running with root privileges"), std::string::npos) << line;  // lintian as root
    EXPECT_EQ(r.status, 0) << level << r.out;
  }
}

}  // namespace
}  // namespace vornu::test
