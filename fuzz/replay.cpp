// Runs every file of the fuzz corpus (and any other file or directory named)
// through the same check as the fuzz target, without libFuzzer.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "check.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    fs::path p(argv[i]);
    if (fs::is_directory(p)) {
      for (const auto& e : fs::recursive_directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
    } else {
      files.push_back(p);
    }
  }
  // Directory iteration has no specified order, so sorting keeps the order of runs and reports the
  // same each time. A file reached by two arguments is run twice.
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "usage: fuzz_replay FILE|DIRECTORY...\n");
    // Status 2 means there was nothing to run, which includes directories holding no regular
    // files; status 1 is kept for failed files.
    return 2;
  }
  int failed = 0;
  for (const fs::path& p : files) {
    // Binary mode hands the bytes to the check without line-end translation.
    std::ifstream in(p, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot be read\n", p.c_str());
      ++failed;
      continue;
    }
    std::ostringstream data;
    data << in.rdbuf();
    std::string problem = vornu::fuzz::check_source(data.str());
    if (!problem.empty()) {
      std::fprintf(stderr, "%s:\n%s", p.c_str(), problem.c_str());
      ++failed;
    }
  }
  // Each path adds at most one to the failures, so the subtraction cannot wrap: 5 files with 2
  // failures print 3 passed.
  std::printf("%zu passed, %d failed\n", files.size() - static_cast<size_t>(failed), failed);
  return failed ? 1 : 0;
}
