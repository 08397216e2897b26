/*
 * Assembles one add.b instruction held in memory and checks for status 0 and its single image
 * word.
 */
#include <gtest/gtest.h>

#include "support.h"

namespace vornu::test {
namespace {

TEST(Smoke, AddAssembles) {
  Result r = assemble_source("loop: add.b r1,r2\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(words(r.image), (std::vector<uint16_t>{0x0C21}));
}

}  // namespace
}  // namespace vornu::test
