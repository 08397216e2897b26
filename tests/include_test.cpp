// Programs in several files: include "FILE", the search for it, its errors
// with the chain of files that include it, and the make rule of -MD. All
// through the real program on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "program_folder.h"
#include "support.h"

namespace vornu::test {
namespace {

class Include : public ProgramFolder {
 protected:
  Include() : ProgramFolder("vornu-include-") {}
  void SetUp() override {
    ProgramFolder::SetUp();
    shell("mkdir -p '" + dir + "/src' '" + dir + "/lib/avr'");
  }
};

const char* const kRegisters = "portb = $05\nddrb = $04\n";
const char* const kDelay = "delay: dec.b r16\n bne.b delay\n rts";  // no line feed at its end
const char* const kMain =
    "start: move.bit #1,?ddrb[5]\n move.b #1,r16\n move.b r16,?portb\n bsr.w delay\n br.w start\n";

// The program over three files in two folders, found beside the including
// file and through -I, makes the image of the same program in one file.
TEST_F(Include, AProgramInThreeFilesIsTheProgramInOne) {
  write("lib/avr/regs.inc", kRegisters);
  write("lib/delay.inc", std::string(" include \"avr/regs.inc\"\n") + kDelay);
  write("src/main.mac", std::string("here: include \"delay.inc\"\n") + kMain);
  write("one.mac", std::string(kRegisters) + "here:\n" + kDelay + "\n" + kMain);
  ASSERT_EQ(run("one.mac").status, 0);
  const Run r = run("-I lib src/main.mac");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("src/main.com"), read("one.com"));
  EXPECT_EQ(read("src/main.hex"), read("one.hex"));
  EXPECT_FALSE(read("one.com").empty());
  // The label on the include line is defined; the listing marks where each
  // file begins and ends, past the columns of the code.
  const std::string listing = read("src/main.lst");
  const std::string blank(40, ' ');
  EXPECT_NE(listing.find(blank + ";---- lib/delay.inc\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find(blank + ";---- lib/avr/regs.inc\n"), std::string::npos);
  EXPECT_NE(listing.find(blank + ";---- end of lib/delay.inc\n"), std::string::npos);
  EXPECT_NE(listing.find("here........... 00000000"), std::string::npos);
}

TEST_F(Include, SkippedPartsReadNothingAndNolistHidesIncludedLines) {
  write("lib/part.inc", " dc.b 7\n");
  write("p.mac", " if 0\n include \"missing.inc\"\n endif\n nolist\n include \"lib/part.inc\"\n list\n dc.b 8\n");
  const Run r = run("p.mac");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("p.com"), "\x07\x08");
  EXPECT_EQ(read("p.lst").find("dc.b 7"), std::string::npos);
}

// A quote left open at the end of an included file closes there; CR LF line
// ends and a last line without a line feed read as anywhere else.
TEST_F(Include, LineEndsAndOpenQuotesStayInTheirFile) {
  write("crlf.inc", "x = 2\r\n dc.b x\r\n nop");
  write("quote.inc", " dc.b 'abc");
  write("a.mac", " include \"crlf.inc\"\n dc.b 1\n");
  Run r = run("a.mac");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("a.com"), std::string("\x02\x00\x00\x01", 4));
  write("b.mac", " include \"quote.inc\"\n dc.b 'x', 1\n mvoe\n");
  r = run("-fno-diagnostics-show-caret b.mac");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "In file included from b.mac:1:\nquote.inc:1:7: error: string without its closing quote [51]\n"
            "b.mac:3:2: error: unknown word 'mvoe' [19]\n");
}

TEST_F(Include, ErrorsNameTheirFileAndTheFilesThatIncludeIt) {
  write("lib/inner.inc", " nop\n mvoe.b r1,r2\n");
  write("lib/outer.inc", " nop\n include \"inner.inc\"\n");
  write("e.mac", " nop\n nop\n include \"lib/outer.inc\"\n");
  Run r = run("e.mac");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "In file included from lib/outer.inc:2:\nIn file included from e.mac:3:\n"
            "lib/inner.inc:2:2: error: unknown word 'mvoe.b' [19]\n"
            "    2 |  mvoe.b r1,r2\n"
            "      |  ^~~~~~\n"
            "lib/inner.inc:2:2: note: did you mean 'move.b'?\n");
  // The dialogue's line is the line in the file where the error stands.
  r = run("--diagnostics=dialogue e.mac");
  EXPECT_EQ(r.out.substr(r.out.rfind("\n", r.out.size() - 2) + 1), "19 : Unbekannter Opcode in Zeile 2\n");
}

// A block of if, else and endif lies in one file, and what the two passes
// remember of a failed line is not mixed up with the line of the same number
// in another file.
TEST_F(Include, BlocksAndFailedLinesStayInTheirFile) {
  const struct {
    const char* included;
    const char* main;
    const char* err;
  } cases[] = {
      {" foo\n", " if 1\n include \"x.inc\"\n endif\n nop\n",
       "In file included from m.mac:2:\nx.inc:1:2: error: unknown word 'foo' [12]\nx.inc:1:2: note: did you mean 'nop'?\n"},
      {" nop\n if 1\n nop\n", " include \"x.inc\"\n nop\n",
       "In file included from m.mac:1:\nx.inc:2:2: error: 'if' without its 'endif' [6]\n"},
      {" endif\n", " if 1\n include \"x.inc\"\n endif\n",
       "In file included from m.mac:2:\nx.inc:1:2: error: 'endif' without an open 'if' [36]\n"},
      {" else\n", " if 0\n else\n include \"x.inc\"\n endif\n",
       "In file included from m.mac:3:\nx.inc:1:2: error: 'else' without an open 'if' [35]\n"},
      {" if 0\n foo\n else\n nop\n endif\n", " if 1\n include \"x.inc\"\n endif\n mvoe\n",
       "m.mac:4:2: error: unknown word 'mvoe' [19]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.included);
    write("x.inc", c.included);
    write("m.mac", c.main);
    const Run r = run("-fno-diagnostics-show-caret m.mac");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  // The dialogue stops at the end of the file that leaves its block open.
  write("x.inc", " nop\n if 1\n nop\n");
  write("m.mac", " include \"x.inc\"\n nop\n nop\n nop\n nop\n");
  const Run r = run("--diagnostics=dialogue m.mac");
  EXPECT_EQ(r.out.substr(r.out.rfind("\n", r.out.size() - 2) + 1), "6 : Felendes ENDIF in Zeile 4\n");
}

TEST_F(Include, MissingDeepAndRecursiveIncludesStopTheRun) {
  write("m.mac", " nop\n include \"nowhere.inc\"\n foo\n");
  Run r = run("-fno-diagnostics-show-caret -I lib -I src m.mac");
  EXPECT_EQ(r.status, 1);
  // The folders in the order searched; the installed one comes last.
  EXPECT_EQ(r.err.rfind("m.mac:2:10: error: cannot find 'nowhere.inc' in ./, lib/, src/, ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - 8), "/ [140]\n");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);

  write("self.inc", " include \"self.inc\"\n");
  write("s.mac", " include \"self.inc\"\n");
  r = run("-fno-diagnostics-show-caret s.mac");
  EXPECT_EQ(r.err, "In file included from s.mac:1:\nself.inc:1:10: error: 'self.inc' includes itself [142]\n");
  // A hard link is the same file under another name.
  write("h.inc", " include \"hl.inc\"\n");
  ASSERT_EQ(shell("ln '" + dir + "/h.inc' '" + dir + "/hl.inc'").status, 0);
  write("h.mac", " include \"h.inc\"\n");
  r = run("-fno-diagnostics-show-caret h.mac");
  EXPECT_EQ(r.err, "In file included from h.mac:1:\nh.inc:1:10: error: 'hl.inc' includes itself [142]\n");
  write("x.inc", " include \"y.inc\"\n");
  write("y.inc", " include \"x.inc\"\n");
  write("xy.mac", " include \"x.inc\"\n");
  r = run("xy.mac");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("y.inc:1:10: error: 'x.inc' includes itself [142]"), std::string::npos) << r.err;

  // Sixteen levels are allowed; the main source is the first.
  for (int level = 2; level <= 17; ++level)
    write("l" + std::to_string(level) + ".inc",
          level < 17 ? " include \"l" + std::to_string(level + 1) + ".inc\"\n" : " nop\n");
  write("deep16.mac", " include \"l3.inc\"\n");  // levels 1 (main), 3..17: sixteen
  EXPECT_EQ(run("deep16.mac").status, 0) << run("deep16.mac").err;
  write("deep17.mac", " include \"l2.inc\"\n");  // levels 1, 2..17: seventeen
  r = run("deep17.mac");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("l16.inc:1:10: error: 'l17.inc': includes nested more than 16 deep [141]"), std::string::npos)
      << r.err;
}

TEST_F(Include, TheIncludeNeedsAQuotedName) {
  write("q.mac", " include regs.inc\n");
  const Run r = run("-fno-diagnostics-show-caret q.mac");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "q.mac:1:10: error: 'include' needs a file name in double quotes [139]\n");
}

// -MD: the rule that makes make build again after an included file changes,
// and not otherwise.
TEST_F(Include, MinusMDMakesMakeRebuildWhenAnIncludedFileChanges) {
  if (!have_tool("make")) GTEST_SKIP() << "make is not installed";
  write("lib/avr/regs.inc", kRegisters);
  write("lib/delay.inc", std::string(" include \"avr/regs.inc\"\n") + kDelay);
  write("prog.mac", std::string(" include \"delay.inc\"\n") + kMain);
  write("Makefile", "prog.hex: prog.mac\n\t" + vornu + " -MD -I lib prog.mac\n-include prog.d\n");
  ASSERT_EQ(shell("make -s -C '" + dir + "'").status, 0);
  EXPECT_EQ(read("prog.d"),
            "prog.hex: prog.mac lib/delay.inc lib/avr/regs.inc\n\nlib/delay.inc:\n\nlib/avr/regs.inc:\n");
  // Up to date: make -q says so.
  // Everything made a while ago, then the innermost file edited.
  shell("cd '" + dir + "' && touch -d '-1 minute' prog.* lib/delay.inc lib/avr/regs.inc");
  EXPECT_EQ(shell("make -q -C '" + dir + "' prog.hex").status, 0);
  shell("touch '" + dir + "/lib/avr/regs.inc'");
  EXPECT_EQ(shell("make -q -C '" + dir + "' prog.hex").status, 1);
  ASSERT_EQ(shell("make -s -C '" + dir + "'").status, 0);
  EXPECT_EQ(shell("make -q -C '" + dir + "' prog.hex").status, 0);
  // No NAME.d after errors, as no NAME.hex.
  write("prog.mac", " include \"delay.inc\"\n foo\n");
  shell("rm -f '" + dir + "/prog.d'");
  EXPECT_NE(run("-MD -I lib prog.mac").status, 0);
  EXPECT_FALSE(read("prog.d").size() > 0);
}

// Text of exactly `size` bytes that assembles into nothing: lines of a
// comment, the last one as long as what is left.
std::string comment_text(size_t size) {
  const std::string line = ";" + std::string(78, '-') + "\n";
  std::string text;
  text.reserve(size);
  while (size - text.size() >= line.size()) text += line;
  const size_t left = size - text.size();
  if (left == 1) text += "\n";
  if (left > 1) text += ";" + std::string(left - 2, '-') + "\n";
  return text;
}

constexpr size_t kSourceText = size_t{64} << 20;

// The text a run enters, the main source and every inclusion each time it
// is included, adds up to 64 MiB at most. Past it the run stops at once,
// with the files' diagnostic, which has no line; at it the run goes on (to
// the unknown word at the end, which shows that it did).
TEST_F(Include, AllTheTextOfARunIsAtMostSixtyFourMiB) {
  write("big.mac", " nolist\n" + comment_text(kSourceText - 8));
  Run r = run("big.mac");
  EXPECT_EQ(r.status, 0) << r.err;
  write("big.mac", " nolist\n" + comment_text(kSourceText - 7));
  r = run("big.mac");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "big.mac: error: 'big.mac' is larger than 64 MiB [137]\n");

  // One file, and one file under two names (a hard link), which counts twice.
  const struct {
    const char* main;
    const char* error_past;
  } cases[] = {
      {" nolist\n include \"a.inc\"\n mvoe\n", "m.mac: error: 'a.inc' takes the source text past 64 MiB [137]\n"},
      {" nolist\n include \"a.inc\"\n include \"b.inc\"\n mvoe\n",
       "m.mac: error: 'b.inc' takes the source text past 64 MiB [137]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.main);
    const std::string main = c.main;
    const size_t names = main.find("b.inc") == std::string::npos ? 1 : 2;
    const std::string unknown = "m.mac:" + std::to_string(names + 2) + ":2: error: unknown word 'mvoe' [19]\n";
    ASSERT_EQ((kSourceText - main.size()) % names, 0u);
    shell("rm -f '" + dir + "/a.inc' '" + dir + "/b.inc'");
    write("a.inc", comment_text((kSourceText - main.size()) / names));
    if (names == 2) {
      ASSERT_EQ(shell("ln '" + dir + "/a.inc' '" + dir + "/b.inc'").status, 0);
    }
    write("m.mac", main);
    r = run("-fno-diagnostics-show-caret m.mac");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, unknown);
    // One byte more: a blank at the end of the last line.
    write("m.mac", main.substr(0, main.size() - 1) + " \n");
    r = run("m.mac");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.error_past);
    for (const char* ext : {"lst", "com", "hex"}) EXPECT_FALSE(read_file(dir + "/m." + ext).size()) << ext;
  }

  // A small definition file included a thousand times.
  write("d.inc", " dc.b 1\n");
  std::string main;
  for (int i = 0; i < 1000; ++i) main += " include \"d.inc\"\n";
  write("m.mac", main);
  r = run("m.mac");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("m.com"), std::string(1000, '\1'));
}

// A file is held once however many names it has: six names of a 10 MB file
// take about what one takes, and the make rule names each. Forty names of a
// 60 MB file stop at the second, soon and with little memory.
TEST_F(Include, AFileUnderManyNamesIsHeldOnce) {
  const std::string limit = kSanitized ? "" : "ulimit -v 1048576 && ";
  const auto measured = [&](const std::string& args) {
    return measure("cd '" + dir + "' && " + limit + "exec '" + vornu + "' " + args + " 2>err.txt");
  };
  write("f0.inc", comment_text(10000000));
  std::string six = " nolist\n", rule = "six.hex: six.mac", empty_rules;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "f" + std::to_string(i) + ".inc";
    if (i > 0) {
      ASSERT_EQ(shell("ln '" + dir + "/f0.inc' '" + dir + "/" + name + "'").status, 0);
    }
    six += " include \"" + name + "\"\n";
    rule += " " + name;
    empty_rules += "\n" + name + ":\n";
  }
  write("one.mac", " nolist\n include \"f0.inc\"\n");
  write("six.mac", six);
  const Measured one = measured("one.mac");
  const Measured all = measured("-MD six.mac");
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(all.status, 0) << read("err.txt");
  EXPECT_LT(all.peak_kib - one.peak_kib, 20 * 1024) << one.peak_kib << " KiB for one name, " << all.peak_kib << " for six";
  EXPECT_EQ(read("six.d"), rule + "\n" + empty_rules);

  write("big.inc", comment_text(60000000));
  std::string forty = " include \"big.inc\"\n";
  for (int i = 1; i < 40; ++i) {
    const std::string name = "l" + std::to_string(i) + ".inc";
    ASSERT_EQ(shell("ln '" + dir + "/big.inc' '" + dir + "/" + name + "'").status, 0);
    forty += " include \"" + name + "\"\n";
  }
  write("forty.mac", forty);
  const Measured m = measured("forty.mac");
  EXPECT_EQ(m.status, 1);
  EXPECT_EQ(read("err.txt"), "forty.mac: error: 'l1.inc' takes the source text past 64 MiB [137]\n");
  // The sanitizers' own bookkeeping comes on top of the one file held.
  EXPECT_LT(m.peak_kib, (kSanitized ? 256 : 128) * 1024);
  // The time of the run itself, which a busy machine does not stretch.
  EXPECT_LT(m.cpu_seconds, kSanitized ? 10 : 3) << m.seconds << " s on the clock";
}
// -MD quotes a name as gcc -MD -MP does, so that make reads the names the
// files have: a blank, a backslash before a blank (one and two), $, #, a tab
// and % in the names of the HEX file, the source and the included files.
// gcc writes the rule of a C file of the same names, and make must read the
// same targets and prerequisites from both.
TEST_F(Include, MinusMDQuotesNamesAsGccDoes) {
  if (!have_tool("make")) GTEST_SKIP() << "make is not installed";
  if (!have_tool("gcc")) GTEST_SKIP() << "gcc, the oracle of the quoting, is not installed";
  const std::vector<std::string> names = {"a b.inc", "c\\ d.inc", "e$f.inc", "g#h.inc",
                                          "i\tj.inc", "k%l.inc",  "m\\\\ n.inc"};
  const std::string hex = "out\t a\\ b$#%.hex", source = "my prog.mac";
  shell("mkdir '" + dir + "/v' '" + dir + "/g'");
  std::string program, c_program, prerequisites = source;
  for (const std::string& n : names) {
    write("v/" + n, " nop\n");
    write("g/" + n, "/* */\n");
    program += " include \"" + n + "\"\n";
    c_program += "#include \"" + n + "\"\n";
    prerequisites += " " + n;
  }
  write("v/" + source, program);
  write("g/" + source, c_program);
  ASSERT_EQ(shell("cd '" + dir + "/v' && '" + vornu + "' -MD -o '" + hex + "' '" + source + "' && cp '" +
                  hex.substr(0, hex.size() - 3) + "d' deps.d")
                .status,
            0);
  ASSERT_EQ(shell("cd '" + dir + "/g' && gcc -x c -ffreestanding -MD -MP -MQ '" + hex + "' -MF deps.d -c '" + source +
                  "' -o prog.o")
                .status,
            0);
  // What make has read: its rules, without the comments.
  std::string read_by_make[2];
  for (int i = 0; i < 2; ++i) {
    const std::string folder = dir + (i ? "/g" : "/v");
    write_file(folder + "/dump.mk", "include deps.d\n");
    read_by_make[i] = shell("cd '" + folder + "' && make -r -R -p -q -f dump.mk 2>&1 | sed -n '/^# Implicit Rules/,$p' | "
                            "grep -v -e '^#' -e '^$'")
                          .out;
  }
  EXPECT_EQ(read_by_make[0], read_by_make[1]) << read("v/deps.d") << "\n" << read("g/deps.d");
  // The HEX file's prerequisites are the names of the files, as they are.
  EXPECT_NE(read_by_make[0].find(".hex: " + prerequisites + "\n"), std::string::npos) << read_by_make[0];
}

// An included file's name may hold a tab: it is found under that name, and
// the diagnostics show it.
TEST_F(Include, ANameWithATabIsFoundAndShownAsItIs) {
  write("i\tj.inc", " nop\n mvoe\n");
  write("m.mac", " include \"i\tj.inc\"\n include \"x\ty.inc\"\n");
  const Run r = run("-fno-diagnostics-show-caret m.mac");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("In file included from m.mac:1:\ni\tj.inc:2:2: error: unknown word 'mvoe' [19]\n"
                        "m.mac:2:10: error: cannot find 'x\ty.inc' in ./, ",
                        0),
            0u)
      << r.err;
}
// Both ways of reading a line find the name with its tab, a label and a CR LF
// line end beside it.
TEST(IncludeName, ATabStaysInTheNameWhetherTheLineIsTakenWholeOrNot) {
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole);
    MemoryFiles fs;
    fs.files["test.mac"] = "here: include \"a\tb.inc\"\r\n include\t\"a\tb.inc\" ; \"c.inc\"\n";
    fs.files["a\tb.inc"] = " dc.b 7\n";
    const Result r = assemble_in(fs, "test", whole);
    EXPECT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.image, "\x07\x07");
  }
}
// The definition files of the include folder stay out of the listing, but
// for the include line and the lines that mark where the file begins and
// ends, and their names out of the symbol list; the program's own files
// are listed, also a copy of a definition file beside the program.
// --list-system-includes lists them as any other file.
TEST_F(Include, TheDefinitionFilesStayOutOfTheListingButForTheirMarks) {
  const std::string folder =
      std::filesystem::canonical(VORNU_BUILD_DIR).string() + "/share/vornu/include/attiny13a.inc";
  write("own.inc", "mine = 5\n");
  write("p.mac", " include \"attiny13a.inc\"\n include \"own.inc\"\nstart: move.b r16,?portb\n");
  Run r = run("p.mac");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string blank(40, ' ');
  // out $18,r16: 1011 1AAr rrrr AAAA with A = 01 1000, r = 1 0000.
  const std::string code = "00000000: 00000000: bb08                start: move.b r16,?portb\n";
  const std::string symbols = "\n\nmine........... 00000005   start.......... 00000000";
  const std::string head = blank + " include \"attiny13a.inc\"\n" + blank + ";---- " + folder + "\n";
  const std::string tail = blank + ";---- end of " + folder + "\n" + blank + " include \"own.inc\"\n" + blank +
                           ";---- own.inc\n" + blank + "mine = 5\n" + blank + ";---- end of own.inc\n" + code;
  EXPECT_EQ(read("p.lst"), head + tail + symbols);

  // With the option: every line of the file, and its names in the list.
  r = run("--list-system-includes p.mac");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string lines;
  std::istringstream file(read_file(std::string(VORNU_INCLUDE_FOLDER) + "/attiny13a.inc"));
  for (std::string l; std::getline(file, l);) lines += blank + l + "\n";
  const std::string listing = read("p.lst");
  ASSERT_EQ(listing.compare(0, head.size() + lines.size() + tail.size(), head + lines + tail), 0) << listing;
  EXPECT_NE(listing.find("portb.......... 00000018"), std::string::npos);
  EXPECT_NE(listing.find("mine........... 00000005"), std::string::npos);
  EXPECT_EQ(listing.substr(listing.size() - 24), "start.......... 00000000");

  // A copy beside the program is the program's own file.
  write("attiny13a.inc", read_file(std::string(VORNU_INCLUDE_FOLDER) + "/attiny13a.inc"));
  r = run("p.mac");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(read("p.lst").find(blank + "portb                     = $18   ; I/O\n"), std::string::npos);
  EXPECT_NE(read("p.lst").find("portb.......... 00000018"), std::string::npos);
}

// An installation of its own (the program copied into bin/, beside
// share/vornu/include): a file of that folder stays out of the listing with
// everything it includes, whatever its list and nolist say.
TEST_F(Include, ListAndNolistInADefinitionFileShowNothingOfIt) {
  shell("mkdir -p '" + dir + "/inst/bin' '" + dir + "/inst/share/vornu/include' && cp '" + vornu + "' '" + dir +
        "/inst/bin/vornu'");
  write("inst/share/vornu/include/sys.inc", " list\nsysname = 1\n include \"inner.inc\"\n nolist\n list\n");
  write("inst/share/vornu/include/inner.inc", "innername = 2\n dc.b 9");  // no line feed at its end
  write("p.mac", " include \"sys.inc\"\n nop\n");
  const Shell r = shell_merged("cd '" + dir + "' && ./inst/bin/vornu p.mac");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read("p.com"), std::string("\x09\x00\x00", 3));
  const std::string blank(40, ' ');
  const std::string file = std::filesystem::canonical(dir).string() + "/inst/bin/../share/vornu/include/sys.inc";
  // nop at $1, after the byte of inner.inc; no symbol of the program.
  EXPECT_EQ(read("p.lst"), blank + " include \"sys.inc\"\n" + blank + ";---- " + file + "\n" + blank + ";---- end of " +
                               file + "\n" + "00000001: 00000001: 0000" + std::string(16, ' ') + " nop\n\n");
}

}  // namespace
}  // namespace vornu::test
