// libFuzzer entry: every input is a source; a run that breaks a rule of
// check_source aborts, and the sanitizers catch what goes wrong on the way.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string problem = vornu::fuzz::check_source(std::string(reinterpret_cast<const char*>(data), size));
  if (!problem.empty()) {
    std::fprintf(stderr, "%s", problem.c_str());
    std::abort();
  }
  return 0;
}
