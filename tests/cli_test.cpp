// The command line: `vornu FILE` for make and scripts, the options, the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support.h"

namespace vornu::test {
namespace {

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.empty()); }
  void write(const std::string& name, const std::string& text) { write_file(dir + "/" + name, text); }
  TempDir tmp{"vornu-cli-"};
  const std::string dir = tmp.path();
  const std::string vornu = VORNU_BINARY;
};

TEST_F(CommandLine, FileArgumentAssemblesBesideTheSourceWithoutDialogue) {
  shell_merged("mkdir -p " + dir + "/sub.dir");
  // A long base name in a directory whose name holds a dot.
  write("sub.dir/a_rather_long_program_name.mac", "start: nop\n dc.b 1,2\n");
  for (const char* arg : {"/sub.dir/a_rather_long_program_name.mac", "/sub.dir/a_rather_long_program_name"}) {
    Shell o = shell_merged(vornu + " " + dir + arg);
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.out, "\n Pass 1\n Pass 2\n\n\n0 : Normales Ende in Zeile 3\n");
    const std::string base = dir + "/sub.dir/a_rather_long_program_name";
    EXPECT_EQ(read_file(base + ".com"), std::string("\x00\x00\x01\x02", 4));
    EXPECT_TRUE(exists(base + ".lst"));
    EXPECT_EQ(read_file(base + ".hex"), ":020000020000fc\n:0400000000000102f9\n:00000001ff\n");
  }
}

TEST_F(CommandLine, DiagnosticGivesStatusOne) {
  write("bad.mac", "nop\nfoo r1\n");
  Shell o = shell_merged(vornu + " " + dir + "/bad.mac");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "\n Pass 1\n\n\n12 : Unbekannter Opcode in Zeile 2\n");
}

TEST_F(CommandLine, MissingSourceIsSiteOne) {
  Shell o = shell_merged(vornu + " " + dir + "/nothere");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "\n\n1 : Quelltextdatei konnte nicht geoeffnet werden in Zeile 1\n");
}

TEST_F(CommandLine, HelpVersionAndBadOptions) {
  Shell help = shell_merged(vornu + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: vornu"), std::string::npos);
  Shell version = shell_merged(vornu + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("vornu ") + VORNU_VERSION + "\n");
  for (const char* bad : {"-x", "--verbose", "a.source b.mac"}) {
    Shell o = shell_merged(vornu + " " + bad);
    EXPECT_EQ(o.status, 2) << bad;
    EXPECT_NE(o.out.find("usage: vornu"), std::string::npos) << bad;
  }
}

TEST_F(CommandLine, WorksFromMake) {
  write("prog.mac", " nop\n");
  write("bad.mac", " add.b r1\n");
  write("Makefile", "%.hex: %.mac\n\t" + vornu + " $<\n");
  EXPECT_EQ(shell_merged("make -s -C " + dir + " prog.hex").status, 0);
  EXPECT_TRUE(exists(dir + "/prog.hex"));
  EXPECT_NE(shell_merged("make -s -C " + dir + " bad.hex").status, 0);
}

TEST_F(CommandLine, NoArgumentsKeepsTheDialogue) {
  write("dlg.mac", " nop\n");
  Shell o = shell_merged("cd " + dir + " && printf 'dlg\\n' | " + vornu);
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("  Filename (ohne .mac): \n Pass 1\n Pass 2\n\n\n0 : Normales Ende in Zeile 2\n"),
            std::string::npos)
      << o.out;
  EXPECT_EQ(o.out.rfind("\n  *****************************************", 0), 0u);
}

}  // namespace
}  // namespace vornu::test
