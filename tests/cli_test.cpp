// The command line: `vornu FILE` for make and scripts, the options, the exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Outcome {
  int status;
  std::string out;  // standard output and standard error together
};

Outcome shell(const std::string& command) {
  Outcome o{-1, ""};
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return o;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) o.out.append(buf, n);
  int rc = pclose(p);
  o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return o;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/vornu-cli-XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir = t;
  }
  void TearDown() override { shell("rm -rf " + dir); }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name, std::ios::binary) << text; }
  std::string dir;
  const std::string vornu = VORNU_BINARY;
};

TEST_F(CommandLine, FileArgumentAssemblesBesideTheSourceWithoutDialogue) {
  shell("mkdir -p " + dir + "/sub.dir");
  // A long base name in a directory whose name holds a dot.
  write("sub.dir/a_rather_long_program_name.mac", "start: nop\n dc.b 1,2\n");
  for (const char* arg : {"/sub.dir/a_rather_long_program_name.mac", "/sub.dir/a_rather_long_program_name"}) {
    Outcome o = shell(vornu + " " + dir + arg);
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
  Outcome o = shell(vornu + " " + dir + "/bad.mac");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "\n Pass 1\n\n\n12 : Unbekannter Opcode in Zeile 2\n");
}

TEST_F(CommandLine, MissingSourceIsSiteOne) {
  Outcome o = shell(vornu + " " + dir + "/nothere");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "\n\n1 : Quelltextdatei konnte nicht geoeffnet werden in Zeile 1\n");
}

TEST_F(CommandLine, HelpVersionAndBadOptions) {
  Outcome help = shell(vornu + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: vornu"), std::string::npos);
  Outcome version = shell(vornu + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "vornu 0.08\n");
  for (const char* bad : {"-x", "--verbose", "a.mac b.mac"}) {
    Outcome o = shell(vornu + " " + bad);
    EXPECT_EQ(o.status, 2) << bad;
    EXPECT_NE(o.out.find("usage: vornu"), std::string::npos) << bad;
  }
}

TEST_F(CommandLine, WorksFromMake) {
  write("prog.mac", " nop\n");
  write("bad.mac", " add.b r1\n");
  write("Makefile", "%.hex: %.mac\n\t" + vornu + " $<\n");
  EXPECT_EQ(shell("make -s -C " + dir + " prog.hex").status, 0);
  EXPECT_TRUE(exists(dir + "/prog.hex"));
  EXPECT_NE(shell("make -s -C " + dir + " bad.hex").status, 0);
}

TEST_F(CommandLine, NoArgumentsKeepsTheDialogue) {
  write("dlg.mac", " nop\n");
  Outcome o = shell("cd " + dir + " && printf 'dlg\\n' | " + vornu);
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("  Filename (ohne .mac): \n Pass 1\n Pass 2\n\n\n0 : Normales Ende in Zeile 2\n"),
            std::string::npos)
      << o.out;
  EXPECT_EQ(o.out.rfind("\n  *****************************************", 0), 0u);
}

}  // namespace
