// Allocation failures: each allocation of a read and of a run-length save is made to
// fail in turn; every run must end cleanly (success or a failure code, never a fault)
// and give back every block it took.
#include <gtest/gtest.h>

#include "api/startup.h"
#include "bmp_test_util.h"

using namespace bmptest;

namespace {

TEST(BmpAlloc, EveryAllocationOfAReadAndASaveMayFail) {
  zor::LibraryAttach();
  BmpBuilder b;
  b.bitCount = 8;
  b.paletteEntries = 4;
  b.clrUsed = 4;
  b.width = 5;
  b.height = -3;  // top-down: the operation list grows too
  const std::vector<uint8_t> file = b.Build();
  ASSERT_TRUE(DecodeBmp(file).decoded);
  const std::vector<std::vector<uint8_t>> rows = {{1, 1, 1, 2, 3}, {0, 0, 0, 0, 0}, {3, 2, 1, 0, 1}};
  const std::vector<uint32_t> palette(256, 0x102030);
  int failedReads = 0, failedSaves = 0;
  for (uint64_t n = 1; n <= 40; ++n) {
    const int64_t before = MKGetLiveBlocks();
    MKSetAllocFailure(n, 0);
    const DecodeOutcome d = DecodeBmp(file);
    MKSetAllocFailure(0, 0);
    EXPECT_EQ(MKGetLiveBlocks(), before) << "read, allocation " << n << " failing: blocks left behind";
    if (!d.decoded) {
      ++failedReads;
      const ZRESULT rc = ZB_FAILED(d.open) ? d.open : ZB_FAILED(d.info) ? d.info : d.decode;
      EXPECT_TRUE(ZB_FAILED(rc) || d.probe != 1) << "read, allocation " << n << ": not decoded, yet no failure";
    }
    const int64_t beforeSave = MKGetLiveBlocks();
    MKSetAllocFailure(n, 0);
    const SaveOutcome s = SaveBmp(5, 3, PF_INDEXED8, palette, rows, {{FMT_KEY_IMAGE_TYPE, 9}, {zor::bmp::kKeyCompression, 0x8005}});
    MKSetAllocFailure(0, 0);
    EXPECT_EQ(MKGetLiveBlocks(), beforeSave) << "save, allocation " << n << " failing: blocks left behind";
    if (ZB_FAILED(s.prepare) || ZB_FAILED(s.save)) ++failedSaves;
  }
  EXPECT_GT(failedReads, 0) << "the sweep reached no allocation of the read";
  EXPECT_GT(failedSaves, 0) << "the sweep reached no allocation of the save";
}

}  // namespace
