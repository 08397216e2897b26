// The command line: `vornu FILE` for make, editors and scripts, the options,
// the diagnostics on standard error, the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "program_folder.h"
#include "support.h"

namespace vornu::test {
namespace {

// A path counts as present when stat succeeds, for a folder as well as for a file, which
// OutputElsewhereWithMinusO relies on when it asks for "nowhere". A stat that fails for some other
// reason than a missing path also gives false.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The fixture of the command line tests. GoogleTest builds a new object for each TEST_F, so the
// base class gets this prefix again before each test body. The bodies share one pattern: write a
// source under dir, run the program on it, then compare the exit status, both output streams and
// the files left beside the source.
class CommandLine : public ProgramFolder {
 protected:
  CommandLine() : ProgramFolder("vornu-cli-") {}
};

// The three arguments name a source with its extension, without it, and after "--" in upper case.
// The output names must come from cutting the extension off the file name alone: a cut at the
// wrong dot would turn "sub.dir/..." into "sub".
TEST_F(CommandLine, AGoodRunIsQuietAndWritesBesideTheSource) {
  shell_merged("mkdir -p '" + dir + "/sub.dir'");
  // A long base name in a directory whose name holds a dot; ".mac" in any case.
  write("sub.dir/a_rather_long_program_name.mac", "start: nop\n dc.b 1,2\n");
  write("sub.dir/UPPER.MAC", " nop\n");
  // `arg` goes into the command line as it stands, so it may carry options; `base` is the path,
  // relative to dir, to which .lst, .com and .hex are added.
  const struct {
    const char* arg;
    const char* base;
  } cases[] = {
      {"sub.dir/a_rather_long_program_name.mac", "sub.dir/a_rather_long_program_name"},
      {"sub.dir/a_rather_long_program_name",     "sub.dir/a_rather_long_program_name"},
      {"-- sub.dir/UPPER.MAC",                   "sub.dir/UPPER"                     },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    const Run r = run(c.arg);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(exists(dir + "/" + c.base + ".lst"));
    EXPECT_TRUE(exists(dir + "/" + c.base + ".com"));
    EXPECT_TRUE(exists(dir + "/" + c.base + ".hex"));
  }
  // The nop gives two zero bytes and dc.b gives 1 and 2, so the data record holds 4 bytes at
  // address 0. Its checksum makes the record's bytes sum to 0 modulo 256: 04 + 01 + 02 = 07, and
  // 100 - 07 = f9 in hex.
  EXPECT_EQ(read_file(dir + "/sub.dir/a_rather_long_program_name.hex"),
            ":020000020000fc\n:0400000000000102f9\n:00000001ff\n");
  // -v shows the pass lines and the end line, in English.
  const Run v = run("-v sub.dir/a_rather_long_program_name");
  EXPECT_EQ(v.status, 0);
  // The source has two lines; the end is reported on the line after the last, so 3.
  EXPECT_EQ(v.out, "\n Pass 1\n Pass 2\n\n\n0 : normal end in line 3\n");
}

// Sources with one error: the one line on standard error names the file as
// given, the line, what is wrong in English and the site; with
// --diagnostics=dialogue the console shows the first stop as before.
TEST_F(CommandLine, OneErrorIsOneLineOnStandardError) {
  const struct {
    const char* what;
    const char* source;
    const char* error;     // the line on standard error
    const char* dialogue;  // the last console line with --diagnostics=dialogue
  } cases[] = {
      {"unknown word",                      " nop\n nop\n mvoe.b r16,r17\n",            "bad.mac:3:2: error: unknown word 'mvoe.b' [19]\nbad.mac:3:2: note: did you mean 'move.b'?",
       "19 : Unbekannter Opcode in Zeile 3"                                                                                                                                                          },
      {"undefined label",                   " dc.b 1\n br.w nowhere\n",                 "bad.mac:2:7: error: undefined symbol 'nowhere' [94]",
       "94 : Label nicht gefunden in Zeile 2"                                                                                                                                                        },
      {"a byte out of range",               " dc.b 1,300\n",                            "bad.mac:1:9: error: value 300 does not fit a byte (-128..255) [52]",
       "52 : Byte-Wert zu gross in Zeile 1"                                                                                                                                                          },
      {"a word out of range",               " dc.w -40000\n",
       "bad.mac:1:7: error: value -40000 does not fit a word (-32768..65535) [55]",                                                                           "55 : Word-Wert zu gross in Zeile 1"     },
      {"a branch out of reach",             "start: nop\n blk.b 200,0\n bne.b start\n",
       "bad.mac:3:8: error: branch target $0 is -102 words away; the reach of 'bne.b' is -64..63 words [42]",                                                 "42 : Zu grosser Sprungoffset in Zeile 3"},
      {"an operand the word does not take", " nop\n add.b r1\n",                        "bad.mac:2:10: error: 'add.b' needs a destination register after the source [37]",
       "37 : Ungueltige Adressierung od. Operand in Zeile 2"                                                                                                                                         },
      {"a missing endif at its if",         " nop\n if 1\n nop\n",                      "bad.mac:2:2: error: 'if' without its 'endif' [6]",
       "6 : Felendes ENDIF in Zeile 4"                                                                                                                                                               },
      {"defined twice",                     "x: nop\nx: nop\n",                         "bad.mac:2:1: error: 'x' is defined twice [127]\nbad.mac:1:1: note: first defined here",
       "127 : Label doppelt definiert in Zeile 2"                                                                                                                                                    },
  };
  // Each source runs twice, once per form of diagnostics. The folder is shared by the whole loop,
  // so a bad.hex written by one case would fail the later ones too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("bad.mac", c.source);
    // Without this option the source line and a caret marker follow a diagnostic, as
    // WarningsOnStandardError shows; with it the text can be compared whole.
    const Run r = run("-fno-diagnostics-show-caret bad.mac");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(c.error) + "\n");
    EXPECT_FALSE(exists(dir + "/bad.hex"));
    const Run d = run("--diagnostics=dialogue bad.mac");
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.err, "");
    // Takes the last line of the console. The search starts at size - 2 to step over the final
    // line feed and finds the one before it; if there is none, npos + 1 is 0 and the whole output
    // is compared.
    EXPECT_EQ(d.out.substr(d.out.rfind('\n', d.out.size() - 2) + 1), std::string(c.dialogue) + "\n");
  }
}

TEST_F(CommandLine, EveryIndependentErrorInOneRun) {
  const struct {
    const char* what;
    std::string source;
    // One entry per line of standard error, so a note has its own entry after its error.
    std::vector<std::string> errors;
  } cases[] = {
      {"three errors, one of them only the second pass finds",
       " nop\n mvoe.b r16,r17\n dc.b later\n add.b r1\nlater = 300\n",                          {"bad.mac:2:2: error: unknown word 'mvoe.b' [19]", "bad.mac:2:2: note: did you mean 'move.b'?", "bad.mac:4:10: error: 'add.b' needs a destination register after the source [37]",
        "bad.mac:3:7: error: value 300 does not fit a byte (-128..255) [52]"}                                                        },
 // Ten uses of a label never defined: ten errors, nothing else.
      {"an undefined label used ten times",
       [] {
         std::string s = " nop\n";
         for (int i = 0; i < 10; ++i) s += " dc.w missing\n";
         return s;
       }(),
       {"bad.mac:2:7: error: undefined symbol \'missing\' [94]", "bad.mac:3:7: error: undefined symbol \'missing\' [94]",
        "bad.mac:4:7: error: undefined symbol \'missing\' [94]", "bad.mac:5:7: error: undefined symbol \'missing\' [94]",
        "bad.mac:6:7: error: undefined symbol \'missing\' [94]", "bad.mac:7:7: error: undefined symbol \'missing\' [94]",
        "bad.mac:8:7: error: undefined symbol \'missing\' [94]", "bad.mac:9:7: error: undefined symbol \'missing\' [94]",
        "bad.mac:10:7: error: undefined symbol \'missing\' [94]", "bad.mac:11:7: error: undefined symbol \'missing\' [94]"}                                                                                      },
 // The bad statement keeps its first-pass size: the branch stays in reach.
      {"a bad statement before a branch",
       "top: nop\n blk.b 100,0\n jmp.l (r27|r26)\n blk.b 20,0\n bne.b top\n",                   {"bad.mac:3:8: error: 'jmp.l' takes an address or (*|r31|r30) [68]"}                                                   },
 // A name whose definition failed: its uses are no errors of their own.
      {"uses of a failed definition",                          "x = 1/0\n dc.b x\n dc.w x+1\n", {"bad.mac:1:5: error: division by zero [122]"}                                                             },
 // Nothing between an if whose condition failed and its endif.
      {"a failed if skips its block",
       " if later\n foo\n dc.b 999\n else\n bar\n endif\n nop\nlater = 1\n baz\n",              {"bad.mac:1:5: error: the condition's symbol 'later' is not defined before the 'if' [34]",
        "bad.mac:9:2: error: unknown word 'baz' [8]"}                                                                    },
 // A quote left open closes with its line.
      {"an open quote closes with its line",
       " dc.b 'abc\n dc.b \"x\", 1\n mvoe\n",                                                   {"bad.mac:1:7: error: string without its closing quote [51]", "bad.mac:3:2: error: unknown word 'mvoe' [19]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("bad.mac", c.source);
    const Run r = run("-fno-diagnostics-show-caret bad.mac");
    EXPECT_EQ(r.status, 1);
    std::string expected;
    for (const std::string& e : c.errors) expected += e + "\n";
    // Comparing the whole text, not searching it, is what catches a follow-on error that one
    // mistake must not cause.
    EXPECT_EQ(r.err, expected);
    EXPECT_FALSE(exists(dir + "/bad.hex"));
  }
}

// Three runs on the same p.mac, in an order that matters: the first leaves good files, the second
// must not touch them, and the third must replace the image and take the HEX file away.
TEST_F(CommandLine, ErrorsLeaveTheFilesAsAStopAtTheFirstWould) {
  // An earlier good run, then errors in the first pass: nothing written.
  write("p.mac", " dc.b 9\n");
  // An assertion that ends the test, since the copies taken next mean nothing unless this run
  // wrote its files.
  ASSERT_EQ(run("p.mac").status, 0);
  const std::string lst = read_file(dir + "/p.lst"), hex = read_file(dir + "/p.hex");
  // The new source begins with dc.b 1 where the old one had 9, so a listing or HEX file written
  // from it would differ from the saved copies.
  write("p.mac", " dc.b 1\n foo\n bar\n");
  EXPECT_EQ(run("p.mac").status, 1);
  EXPECT_EQ(read_file(dir + "/p.lst"), lst);
  EXPECT_EQ(read_file(dir + "/p.hex"), hex);
  // The first error in the second pass: the listing and the image up to it, no HEX file.
  write("p.mac", "start: nop\n dc.b 1,2\n dc.b 3,later\n dc.b 4\n dc.b alsolater\n nop\n");
  const Run r = run("-fno-diagnostics-show-caret p.mac");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "p.mac:3:9: error: undefined symbol 'later' [94]\np.mac:5:7: error: undefined symbol 'alsolater' [94]\n");
  // Two zero bytes from nop, then 1, 2 and the 3 that stands before the undefined symbol in the
  // same statement; the 4 of the next line is missing. The explicit length is needed because the
  // text begins with zero bytes, at which a plain C string would end.
  EXPECT_EQ(read_file(dir + "/p.com"), std::string("\0\0\1\2\3", 5));
  // The p.hex of the first run was still there after the second, so its absence shows that the
  // third run removed it.
  EXPECT_FALSE(exists(dir + "/p.hex"));
}

// Covers both spellings of the limit, "--max-errors 3" and "--max-errors=2", and the default when
// the option is not given. Thirty bad lines are more than each of these limits.
TEST_F(CommandLine, MaxErrorsAndCheck) {
  std::string source;
  for (int i = 0; i < 30; ++i) source += " foo\n";
  write("many.mac", source);
  const Run r = run("-fno-diagnostics-show-caret --max-errors 3 many.mac");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "many.mac:1:2: error: unknown word 'foo' [12]\nmany.mac:1:2: note: did you mean 'nop'?\n"
            "many.mac:2:2: error: unknown word 'foo' [12]\nmany.mac:2:2: note: did you mean 'nop'?\n"
            "many.mac:3:2: error: unknown word 'foo' [12]\nmany.mac:3:2: note: did you mean 'nop'?\n"
            "vornu: stopped after 3 errors (--max-errors)\n");
  // Twenty by default.
  const std::string twenty = run("-fno-diagnostics-show-caret many.mac").err;
  // Twenty errors with one note each make 40 lines, and the line saying that the run stopped makes
  // 41.
  EXPECT_EQ(std::count(twenty.begin(), twenty.end(), '\n'), 41);
  // --check reports, and writes no file at all.
  write("good.mac", " nop\n");
  // Clears what earlier runs may have left, so that a file found afterwards must come from
  // --check. The patterns stand outside the quotes for the shell to expand and match the .mac
  // sources too, which is why both are written again.
  shell("rm -f '" + dir + "'/many.* '" + dir + "'/good.*; true");
  write("many.mac", source);
  write("good.mac", " nop\n");
  EXPECT_EQ(run("--check good.mac").status, 0);
  EXPECT_EQ(run("--check --max-errors=2 many.mac").status, 1);
  EXPECT_FALSE(exists(dir + "/good.lst") || exists(dir + "/good.hex") || exists(dir + "/many.lst"));
}

// -o names the HEX file, and the image and the listing take their folder and base name from it.
// The source's own folder gets no HEX file.
TEST_F(CommandLine, OutputElsewhereWithMinusO) {
  shell_merged("mkdir -p '" + dir + "/src' '" + dir + "/out'");
  write("src/prog.mac", " nop\n dc.b 7\n");
  Run r = run("-o out/firmware.hex src/prog.mac");
  EXPECT_EQ(r.status, 0) << r.err;
  // Three bytes, 00 00 07, at address 0: 03 + 07 = 0a, so the checksum is 100 - 0a = f6 in hex.
  EXPECT_EQ(read_file(dir + "/out/firmware.hex"), ":020000020000fc\n:03000000000007f6\n:00000001ff\n");
  EXPECT_EQ(read_file(dir + "/out/firmware.com"), std::string("\0\0\7", 3));
  EXPECT_TRUE(exists(dir + "/out/firmware.lst"));
  EXPECT_FALSE(exists(dir + "/src/prog.hex"));
  // No folder is made.
  r = run("-o nowhere/x.hex src/prog.mac");
  EXPECT_EQ(r.status, 1);
  // The failure is reported for the listing, x.lst, although the option named x.hex.
  EXPECT_NE(r.err.find("cannot create 'nowhere/x.lst': No such file or directory [3]"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(dir + "/nowhere"));
}

TEST_F(CommandLine, AMissingSourceGivesItsNameAndTheReason) {
  Run r = run("nothere");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nothere.mac: error: cannot open 'nothere.mac': No such file or directory [1]\n");
  r = run("--diagnostics=dialogue nothere");
  EXPECT_EQ(r.out, "\n\n1 : Quelltextdatei konnte nicht geoeffnet werden in Zeile 1\n");
}

// Help and version answer on standard output with status 0. A command line that cannot be used
// ends with 2, which a script can tell from the 1 of a source with errors.
TEST_F(CommandLine, HelpVersionAndBadCommandLines) {
  for (const char* help : {"--help", "-h"}) {
    const Run r = run(help);
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"-o PATH.hex", "--check", "--max-errors", "--diagnostics=dialogue", "-v, --verbose",
                               "-h, --help", "-V, --version", "--"})
      EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
  // The manual page, beside the program in the build, lists them too.
  const std::string binary = VORNU_BINARY;
  // The page is looked up in the folder of the program under test, by cutting its path at the last
  // slash.
  const std::string page = read_file(binary.substr(0, binary.rfind('/')) + "/vornu.1");
  // Manual page source writes a literal minus as a backslash and a hyphen, and C++ doubles the
  // backslash, so "\\-o" here searches for \-o.
  for (const char* option : {"\\-o", "\\-\\-check", "\\-\\-max\\-errors", "\\-\\-diagnostics=dialogue", "\\-\\-verbose",
                             "\\-\\-help", "\\-\\-version", "\\-V", "\\-h"})
    EXPECT_NE(page.find(option), std::string::npos) << option;
  for (const char* version : {"--version", "-V"}) {
    const Run r = run(version);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("vornu ") + VORNU_VERSION + "\n");
  }
  // The test writes no a.mac or b.mac: these command lines must be refused for their own fault,
  // before a missing source could be reported. The pair of escaped quotes reaches the program as
  // one empty argument.
  const struct {
    const char* args;
    const char* why;
  } bad[] = {
      {"-x a.mac",             "vornu: unknown option '-x'"                     },
      {"a.mac b.mac",          "vornu: one source file at a time"               },
      {"\"\"",                 "vornu: the source file name is empty"           },
      {"--",                   "vornu: no source file given"                    },
      {"-o out.bin a.mac",     "vornu: -o needs a name ending in .hex"          },
      {"--max-errors 0 a.mac", "vornu: --max-errors needs a number of 1 or more"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.args);
    const Run r = run(b.args);
    EXPECT_EQ(r.status, 2);
    // Only the first line must match exactly; the usage text may stand anywhere in the output.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), b.why);
    EXPECT_NE(r.err.find("usage: vornu"), std::string::npos);
  }
}

// A warning leaves the status at 0. The blk.b here has no fill value and so writes nothing, unlike
// "blk.b 200,0" in the error table, which draws no warning. Run without the caret option, the test
// also fixes the layout of the source excerpt: line number, the line, and a marker as long as the
// word.
TEST_F(CommandLine, WarningsOnStandardError) {
  write("w.mac", " blk.b 2\n nop\n");
  const Run r = run("w.mac");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "w.mac:2:2: warning: code after a blk reservation that writes nothing: the image and the addresses part "
            "company\n"
            "    2 |  nop\n"
            "      |  ^~~\n");
}

// The diagnostics in the form that editors parse: the regular expression of
// the GNU form that problem matchers use, and Vim's default errorformat.
TEST_F(CommandLine, EditorsParseEveryDiagnosticLine) {
  write("bad.mac", " foo\n dc.b 300\n blk.b 1\n nop\n if 1\n");
  const Run r = run("-fno-diagnostics-show-caret bad.mac");
  ASSERT_EQ(r.status, 1);
  const std::regex gnu(R"(^([^:]+):(\d+):(?:(\d+):)? (error|warning|note): (.*)$)");
  std::vector<std::string> lines;
  // Cuts the text at its line feeds, starting each search one past the last; text behind the final
  // line feed would be left out.
  for (size_t at = 0, nl; (nl = r.err.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(r.err.substr(at, nl - at));
  // The four diagnostics and the note that 'foo' may be 'nop'.
  ASSERT_EQ(lines.size(), 5u) << r.err;
  for (const std::string& line : lines) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, gnu)) << line;
    EXPECT_EQ(m[1], "bad.mac");
  }
  // Stands after the checks of the expression, so these run on a machine without Vim as well.
  if (!have_tool("vim")) GTEST_SKIP() << "vim is not installed: the errorformat is not tried";
  // Vim reads the errors with its default errorformat, and lists each valid
  // entry with its file and line.
  write_file(dir + "/errors.txt", r.err);
  // -u NONE keeps a user's settings out, so the default errorformat is in force, and -es runs Vim
  // without a screen. The valid entries are written to qf.txt as file:line:type, and the empty
  // input keeps Vim from waiting at a terminal.
  const Shell v = shell("cd '" + dir +
                        "' && vim -u NONE -N -es -c 'cfile errors.txt' -c 'redir! > qf.txt' "
                        "-c 'for e in getqflist() | if e.valid | echo bufname(e.bufnr) . \":\" . e.lnum . \":\" . "
                        "e.type | endif | endfor' -c 'redir END' -c 'qa!' </dev/null");
  const std::string qf = read_file(dir + "/qf.txt");
  // The entries end at the colon after the line number, so the type that Vim assigned is not
  // compared.
  for (const char* entry : {"bad.mac:1:", "bad.mac:2:", "bad.mac:4:", "bad.mac:5:"})
    EXPECT_NE(qf.find(entry), std::string::npos) << entry << " in " << qf;
}

TEST_F(CommandLine, WorksFromMake) {
  write("prog.mac", " nop\n");
  write("bad.mac", " add.b r1\n");
  // The recipe as the README gives it, copied from the file.
  const std::string readme = read_file(std::string(VORNU_EXAMPLES) + "/../README.md");
  const size_t at = readme.find("%.hex: %.mac\n");
  ASSERT_NE(at, std::string::npos);
  std::string recipe = readme.substr(at, readme.find("```", at) - at);
  // Pins the recipe to the exact text, so the replacement below is sure to find "vornu" and to hit
  // the command.
  ASSERT_EQ(recipe, "%.hex: %.mac\n\tvornu $<\n");
  // Puts the program under test in place of the bare name, which make would otherwise look up in
  // the PATH.
  recipe.replace(recipe.find("vornu"), 5, vornu);
  write("Makefile", recipe);
  EXPECT_EQ(shell_merged("make -s -C " + dir + " prog.hex").status, 0);
  EXPECT_TRUE(exists(dir + "/prog.hex"));
  const Shell bad = shell_merged("make -s -C " + dir + " bad.hex");
  EXPECT_NE(bad.status, 0);
  // Searched for, not compared whole, since make adds its own lines about the failed target.
  EXPECT_NE(bad.out.find("bad.mac:1:10: error: 'add.b' needs a destination register after the source [37]"), std::string::npos) << bad.out;
}

// With no arguments the program asks for the file name and talks German on the console, where -v
// gives the same lines in English. The name is typed without .mac, and the one-line source ends
// "in Zeile 2".
TEST_F(CommandLine, NoArgumentsKeepsTheDialogue) {
  write("dlg.mac", " nop\n");
  Shell o = shell_merged("cd " + dir + " && printf 'dlg\\n' | " + vornu);
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("  Filename (ohne .mac): \n Pass 1\n Pass 2\n\n\n0 : Normales Ende in Zeile 2\n"),
            std::string::npos)
      << o.out;
  // Searching backwards from position 0 can match only there, so this asks whether the output
  // starts with the banner.
  EXPECT_EQ(o.out.rfind("\n  *****************************************", 0), 0u);
}

// The command line holds 65,536 names of the program and 4 MiB of names,
// for the definition files of the largest parts; past them, the stops of the
// dialogue's smaller table.
TEST_F(CommandLine, TheSymbolTableHoldsSixtyFiveThousandNames) {
  // Builds n lines, each defining one new label, so the number of the line equals the number of
  // names defined so far.
  const auto labels = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "l" + std::to_string(i) + ": nop\n";
    return s;
  };
  write("fits.mac", labels(65536));
  Run r = run("fits.mac");
  EXPECT_EQ(r.status, 0) << r.err;
  // One name more than fits; the stop must come on exactly the line that defines it.
  write("full.mac", labels(65537));
  r = run("-fno-diagnostics-show-caret full.mac");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "full.mac:65537:1: error: too many symbols: the symbol table is full [129]\n");
  // Names of 146 characters take 147 bytes each, after "@" and "@@" (5): the
  // 28,534th would start past 4 MiB.
  std::string names;
  // "n" with five digits and 140 letters make 146 characters. The 28,533 names before the last
  // take 28,533 * 147 + 5 = 4,194,356 bytes, past the 4,194,304 of 4 MiB. It is the start of a
  // name that define_symbol tests, so the name before it, starting at 4,194,209, still goes in.
  for (int i = 0; i < 28534; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "n%05d", i);
    names += name + std::string(140, 'x') + " = 1\n";
  }
  write("pool.mac", names);
  r = run("-fno-diagnostics-show-caret pool.mac");
  EXPECT_EQ(r.err, "pool.mac:28534:1: error: too many names: the name pool is full [128]\n");
  // Drops the last line, 146 characters of name and the 5 of " = 1" with its line feed, which
  // leaves the largest source of this kind that fits.
  write("pool.mac", names.substr(0, names.size() - 151));
  EXPECT_EQ(run("pool.mac").status, 0);
}

}  // namespace
}  // namespace vornu::test
