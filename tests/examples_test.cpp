// The example programs assemble with the vornu executable for the ATmega328P
// (--mcu atmega328p) and run to their end in simavr on that device; the UART
// text is what the program writes.
#include <gtest/gtest.h>

#include <string>

#include "support.h"

namespace vornu::test {
namespace {

struct Example {
  const char* name;
  const char* uart_text;  // what must appear on the UART, or nullptr
};

class ExampleRuns : public ::testing::TestWithParam<Example> {};

TEST_P(ExampleRuns, AssemblesAndRunsToItsEndInSimavr) {
  const Example& e = GetParam();
  TempDir tmp("vornu-example-");
  const std::string& dir = tmp.path();
  ASSERT_FALSE(dir.empty());
  ASSERT_EQ(shell("cp " VORNU_EXAMPLES "/" + std::string(e.name) + ".mac " + dir).status, 0);

  // A good run prints nothing, on either stream.
  Shell console = shell_merged(std::string(VORNU_BINARY) + " --mcu atmega328p " + dir + "/" + e.name + ".mac");
  ASSERT_EQ(console.status, 0) << console.out;
  EXPECT_EQ(console.out, "");

  if (!have_tool("simavr")) GTEST_SKIP() << "simavr is not installed: the example was assembled but not run";
  // -v three times makes simavr say why it stopped.
  Shell run = shell_merged("timeout 120 simavr -v -v -v -m atmega328p -f 16000000 " + dir + "/" + e.name + ".hex");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("sleeping with interrupts off"), std::string::npos) << run.out;
  if (e.uart_text) {
    EXPECT_NE(run.out.find(e.uart_text), std::string::npos) << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleRuns,
                         ::testing::Values(Example{"hello", "Hello from VORNU!"}, Example{"blink", "LED: on off on off on off"},
                                           Example{"checksum", "sum=9a"}),
                         [](const ::testing::TestParamInfo<Example>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vornu::test
