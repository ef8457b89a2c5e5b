// Large blocks (pixel stores, memory streams) take the allocator's large-page path:
// they must still start zero-filled over their whole length, keep their bytes when
// grown, and zero what a grow adds, whatever the block's alignment to 2 MiB spans.
#include <gtest/gtest.h>
#include <string.h>

#include "zorbase40.h"

namespace {

// Every 4 KiB page and the last byte: a fault-in with the wrong contents shows on one
// of them.
void ExpectZeroPages(const uint8_t* p, size_t from, size_t to, const char* what) {
  for (size_t i = from; i < to; i += 4096) ASSERT_EQ(p[i], 0) << what << ": byte " << i;
  ASSERT_EQ(p[to - 1], 0) << what << ": last byte " << to - 1;
}

TEST(LargeBlocks, ZeroFilledWritableAndGrownWithZeros) {
  MKSetAllocFailure(0, 0);
  // Sizes on and off the 2 MiB grid, below and above the large-page threshold.
  const size_t sizes[] = {(size_t{8} << 20) - 1, size_t{8} << 20, (size_t{12} << 20) + 12345, size_t{33} << 20};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    uint8_t* p = static_cast<uint8_t*>(MKallocI(size, 255));
    ASSERT_NE(p, nullptr);
    ExpectZeroPages(p, 0, size, "new block");
    memset(p, 0x5A, size);
    EXPECT_EQ(p[0], 0x5A);
    EXPECT_EQ(p[size - 1], 0x5A);

    // A small dirty block grown into a large one, and a large one grown further.
    uint8_t* q = static_cast<uint8_t*>(MKreallocI(p, size * 2 + 7, 255));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[0], 0x5A);
    EXPECT_EQ(q[size - 1], 0x5A) << "the old bytes stay";
    ExpectZeroPages(q, size, size * 2 + 7, "grown part");
    MKfree(q);
  }
  uint8_t* small = static_cast<uint8_t*>(MKallocI(1000, 255));
  ASSERT_NE(small, nullptr);
  memset(small, 0xC3, 1000);
  uint8_t* big = static_cast<uint8_t*>(MKreallocI(small, size_t{20} << 20, 255));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big[999], 0xC3);
  ExpectZeroPages(big, 1000, size_t{20} << 20, "small block grown large");
  MKfree(big);
}

}  // namespace
