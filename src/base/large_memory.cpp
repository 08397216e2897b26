/*
 * Blocks below kLargeFrom come from the heap and larger ones from aligned mappings; the size alone
 * picks the way, on allocating and on freeing.
 */
#include "base/large_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace vornu {

void* map_huge(size_t bytes) {
  // Mapped a huge page longer than asked, then cut to the aligned part.
  void* p = ::mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return p;
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  // Mapped at 5 MiB, the block starts at 6 MiB: 1 MiB is cut before it and 1 MiB after.
  const uintptr_t aligned = (at + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
  if (aligned > at) ::munmap(p, aligned - at);
  if (aligned < at + kHugePage) ::munmap(reinterpret_cast<void*>(aligned + bytes), at + kHugePage - aligned);
#ifdef MADV_HUGEPAGE
  ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

void* allocate_large(size_t bytes) {
  if (bytes < kLargeFrom) return ::operator new(bytes);
  void* p = map_huge(huge_pages_for(bytes));
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

void free_large(void* p, size_t bytes) noexcept {
  if (!p) return;
  // Nothing in the block tells its origin, so `bytes` must equal the size allocated.
  if (bytes < kLargeFrom) {
    ::operator delete(p);
    return;
  }
  ::munmap(p, huge_pages_for(bytes));
}

}  // namespace vornu
