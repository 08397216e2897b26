// The example programs assemble with the vornu executable and run to their
// end in simavr on an ATmega328P; the UART text is what the program writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

bool have(const char* tool) {
  int status;
  run(std::string("command -v ") + tool + " >/dev/null 2>&1", &status);
  return status == 0;
}

struct Example {
  const char* name;
  const char* uart_text;  // what must appear on the UART, or nullptr
};

class ExampleRuns : public ::testing::TestWithParam<Example> {};

TEST_P(ExampleRuns, AssemblesAndRunsToItsEndInSimavr) {
  const Example& e = GetParam();
  char dir_template[] = "/tmp/vornu-example-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  int status;
  run("cp " VORNU_EXAMPLES "/" + std::string(e.name) + ".mac " + dir, &status);
  ASSERT_EQ(status, 0);

  std::string console = run(std::string(VORNU_BINARY) + " " + dir + "/" + e.name + ".mac", &status);
  ASSERT_EQ(status, 0) << console;
  EXPECT_NE(console.find("0 : Normales Ende"), std::string::npos) << console;

  if (!have("simavr")) GTEST_SKIP() << "simavr is not installed: the example was assembled but not run";
  // -v three times makes simavr say why it stopped.
  std::string out = run("timeout 120 simavr -v -v -v -m atmega328p -f 16000000 " + dir + "/" + e.name + ".hex 2>&1",
                        &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("sleeping with interrupts off"), std::string::npos) << out;
  if (e.uart_text) {
    EXPECT_NE(out.find(e.uart_text), std::string::npos) << out;
  }
  run("rm -rf " + dir, &status);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleRuns,
                         ::testing::Values(Example{"hello", "Hello from VORNU!"}, Example{"blink", nullptr},
                                           Example{"checksum", "sum=9a"}),
                         [](const ::testing::TestParamInfo<Example>& info) { return std::string(info.param.name); });

}  // namespace
