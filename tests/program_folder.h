// A folder of its own for a test that runs the real program on real files.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support.h"

namespace vornu::test {

class ProgramFolder : public ::testing::Test {
 protected:
  explicit ProgramFolder(const char* prefix) : tmp(prefix), dir(tmp.path()) {}
  void SetUp() override { ASSERT_FALSE(dir.empty()); }
  void write(const std::string& name, const std::string& text) { write_file(dir + "/" + name, text); }
  std::string read(const std::string& name) { return read_file(dir + "/" + name); }
  // The program run in the folder with `args`; standard output and standard
  // error apart.
  struct Run {
    int status;
    std::string out, err;
  };
  Run run(const std::string& args) {
    const Shell o = shell("cd '" + dir + "' && '" + vornu + "' " + args + " 2>err.txt");
    return {o.status, o.out, read_file(dir + "/err.txt")};
  }
  TempDir tmp;
  const std::string dir;
  const std::string vornu = VORNU_BINARY;
};

}  // namespace vornu::test
