// Memory for what grows with the program: the heap's below 1 MiB, huge
// pages from there on, and a vector keeps its elements across the change.
#include "base/large_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace vornu::test {
namespace {

TEST(LargeMemory, BlocksFrom1MiBOnLieOnHugePageBoundaries) {
  for (size_t bytes : {kLargeFrom, kLargeFrom + 1, kHugePage, kHugePage + 1, 3 * kHugePage}) {
    SCOPED_TRACE(bytes);
    auto* p = static_cast<unsigned char*>(allocate_large(bytes));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kHugePage, 0u);
    // Every byte asked for is there, the first and the last.
    p[0] = 1;
    p[bytes - 1] = 2;
    EXPECT_EQ(p[0] + p[bytes - 1], 3);
    free_large(p, bytes);
  }
  EXPECT_EQ(huge_pages_for(1), kHugePage);
  EXPECT_EQ(huge_pages_for(kHugePage), kHugePage);
  EXPECT_EQ(huge_pages_for(kHugePage + 1), 2 * kHugePage);
}

TEST(LargeMemory, AVectorKeepsItsElementsAsItGrowsIntoHugePages) {
  LargeVector<uint32_t> v;
  const uint32_t n = 3 * (kHugePage / sizeof(uint32_t)) + 7;
  for (uint32_t i = 0; i < n; ++i) v.push_back(i * 2654435761u);
  ASSERT_EQ(v.size(), n);
  for (uint32_t i = 0; i < n; ++i)
    if (v[i] != i * 2654435761u) FAIL() << "element " << i;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data()) % kHugePage, 0u);
}

}  // namespace
}  // namespace vornu::test
