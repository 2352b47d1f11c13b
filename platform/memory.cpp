#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>
#include <vector>

namespace platform {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

struct KeptBlock {
  void* start;
  size_t bytes;  // a multiple of kHugePage
};

// The program is single-threaded, and no signal handler allocates: nothing needs a lock here.
struct KeptBlocks {
  std::vector<KeptBlock> blocks;  // oldest first
  std::vector<KeptBlock> lent;    // blocks in use, with their whole size (a few at a time)
  size_t total = 0;
};

KeptBlocks& kept() {
  static KeptBlocks* blocks = new KeptBlocks;  // never destroyed: blocks may be given back at exit
  return *blocks;
}

size_t rounded_to_huge_pages(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* take_large_block(size_t bytes) {
  const size_t wanted = rounded_to_huge_pages(bytes);
  KeptBlocks& pool = kept();
  // The smallest kept block that holds the request, as long as it is not more than twice as
  // large: a huge block kept for a small table would hold memory nobody uses.
  size_t best = pool.blocks.size();
  for (size_t i = 0; i < pool.blocks.size(); ++i) {
    const size_t size = pool.blocks[i].bytes;
    const bool fits = size >= wanted && size / 2 <= wanted;
    if (fits && (best == pool.blocks.size() || size < pool.blocks[best].bytes)) best = i;
  }
  if (best != pool.blocks.size()) {
    const KeptBlock block = pool.blocks[best];
    pool.lent.push_back(block);
    pool.total -= block.bytes;
    pool.blocks.erase(pool.blocks.begin() + static_cast<std::ptrdiff_t>(best));
    return block.start;
  }
  void* block = std::aligned_alloc(kHugePage, wanted);
  if (!block) throw std::bad_alloc();
  ::madvise(block, wanted, MADV_HUGEPAGE);  // a hint: without it the memory still works
  try {
    pool.lent.push_back({block, wanted});
  } catch (...) {
    std::free(block);
    throw;
  }
  return block;
}

void give_back_large_block(void* block, size_t bytes) noexcept {
  KeptBlocks& pool = kept();
  size_t size = rounded_to_huge_pages(bytes);
  for (auto lent = pool.lent.begin(); lent != pool.lent.end(); ++lent) {
    if (lent->start == block) {
      size = lent->bytes;  // a kept block may be larger than what it was taken for
      pool.lent.erase(lent);
      break;
    }
  }
  try {
    pool.blocks.push_back({block, size});
  } catch (...) {
    std::free(block);
    return;
  }
  pool.total += size;
  while (pool.total > kKeptBytes) {  // the oldest go first
    pool.total -= pool.blocks.front().bytes;
    std::free(pool.blocks.front().start);
    pool.blocks.erase(pool.blocks.begin());
  }
}

}  // namespace platform
