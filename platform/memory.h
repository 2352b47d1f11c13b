// Memory for large tables and indexes.
#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace platform {

// An allocator that leaves new elements uninitialised (record memory is filled from the file or
// with blanks right after it grows, so zeroing it first would only cost time) and takes large
// blocks from the blocks above.
// Blocks of at least 32 MiB, on huge pages. A block given back is kept for the next table
// rather than returned to the system: a run closes and opens tables of similar sizes one after
// the other, and memory the system hands out afresh must first be cleared page by page, which
// on some virtual machines costs more than all the work done in it. At most kKeptBytes are
// kept; the rest goes back to the system.
inline constexpr size_t kLargeBlock = size_t{32} << 20;
inline constexpr size_t kKeptBytes = size_t{1} << 30;
void* take_large_block(size_t bytes);
void give_back_large_block(void* block, size_t bytes) noexcept;

template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  static constexpr size_t kLarge = kLargeBlock;

  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kLarge) return std::allocator<T>::allocate(n);
    return static_cast<T*>(take_large_block(bytes));
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n * sizeof(T) < kLarge) {
      std::allocator<T>::deallocate(p, n);
    } else {
      give_back_large_block(p, n * sizeof(T));
    }
  }

  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Not quite a std::vector: resize(n) leaves the new elements unset, and a freed block of 32 MiB
// or more is kept for reuse (up to 1 GiB in all) rather than given back to the system.
template <typename T>
using BulkVector = std::vector<T, UninitialisedAllocator<T>>;

}  // namespace platform
