// Large blocks given back are handed out again for requests they fit.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace platform {
namespace {

TEST(LargeBlocks, GivenBackBlockServesTheNextRequestItFits) {
  constexpr size_t kMiB = size_t{1} << 20;
  void* table = take_large_block(100 * kMiB);
  std::memset(table, 'x', 100 * kMiB);
  give_back_large_block(table, 100 * kMiB);

  // A request more than twice smaller gets memory of its own.
  void* small = take_large_block(40 * kMiB);
  EXPECT_NE(small, table);
  // One that the block holds, without wasting most of it, gets the block.
  void* next = take_large_block(90 * kMiB);
  EXPECT_EQ(next, table);
  std::memset(next, 'y', 90 * kMiB);
  give_back_large_block(next, 90 * kMiB);
  // Kept with its whole size, not the size it was last taken for.
  void* again = take_large_block(98 * kMiB);
  EXPECT_EQ(again, table);
  give_back_large_block(again, 98 * kMiB);
  give_back_large_block(small, 40 * kMiB);

  // Through the allocator of the bulk vectors.
  BulkVector<char> records(64 * kMiB, ' ');
  EXPECT_EQ(records.front(), ' ');
  EXPECT_EQ(records.back(), ' ');
}

}  // namespace
}  // namespace platform
