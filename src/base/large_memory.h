// Memory for what grows with the program: the source, the records of its
// lines, a row for every instruction, a byte for every line.
//
// A fresh small page costs the system a fault of its own, about 3 us, and
// a large program touches thousands of them. From kLargeFrom bytes on, a
// block lies in huge pages instead (2 MiB, aligned, asked for with
// madvise): each is entered at one fault, which costs about a tenth of the
// 512 small pages it stands for. A smaller block is the heap's, so that a
// short program touches a few small pages, not a huge one.
#pragma once

#include <cstddef>
#include <vector>

namespace vornu {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kLargeFrom = size_t{1} << 20;

// `bytes` rounded up to whole huge pages.
constexpr size_t huge_pages_for(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }
// An anonymous mapping of `bytes` (a multiple of kHugePage) at an address
// that is a multiple of kHugePage, in huge pages where the system has them
// (its pages are entered as they are touched); MAP_FAILED where there is no room.
void* map_huge(size_t bytes);

// A block of `bytes` as above; throws std::bad_alloc where there is no room.
void* allocate_large(size_t bytes);
// Gives back a block of allocate_large(bytes).
void free_large(void* p, size_t bytes) noexcept;

template <typename T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(allocate_large(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { free_large(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const LargeAllocator<U>&) const noexcept {
    return true;
  }
  template <typename U>
  bool operator!=(const LargeAllocator<U>&) const noexcept {
    return false;
  }
};

// A vector whose elements, once they are many, lie in huge pages.
template <typename T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

}  // namespace vornu
