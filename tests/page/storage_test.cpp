// Pixel storage: the memory-or-file choice, swap settings, swapping and unswapping.
#include <algorithm>

#include "page_test_util.h"

using namespace pagetest;

namespace {

// The start value 9 is neither 0 nor 1, so a call that fails without writing r counts as "not in
// memory" instead of passing by chance.
bool InMemory(HPAGE p) {
  uint32_t r = 9;
  EXPECT_EQ(IMG_PageIsInMemory(p, &r), RC_OK);
  return r == 1;
}

size_t SwapFiles(const TempFolder& folder) { return folder.SwapFiles().size(); }

// Restores the process defaults after each test.
class Storage : public ::testing::Test {
 protected:
  // The defaults are process-wide, so without this the next test would start with this one's
  // folder and limits. It runs before the fixture's members are destroyed, so the default folder
  // is switched back while `folder` still exists.
  void TearDown() override { EXPECT_EQ(IMG_SetDefaultSwapParamsW(nullptr, 0x400000, 0x8000000, 0), RC_OK); }
  TempFolder folder;
};

// A page with a recognisable pattern.
PagePtr Patterned(uint32_t w, uint32_t h) {
  PagePtr p = NewPage(w, h, PF_GRAY8, 0);
  // Only every 17th row and every 5th column are written. The gray value is repeated in the three
  // colour bytes, so pixel (5, 17) gets 22 = 0x16 and is set as 0x161616.
  for (uint32_t y = 0; y < h; y += 17)
    for (uint32_t x = 0; x < w; x += 5) IMG_PageSetPixel(p.get(), int32_t(x), int32_t(y), ((x + y) & 0xFF) * 0x010101u, IMG_RESOLVE_EXACT);
  return p;
}

// A progress callback that answers 0, which makes the running operation end with RC_CANCELLED.
int ZB_CALL Stop(uint32_t, uint32_t, uint64_t) { return 0; }

}  // namespace

TEST_F(Storage, ModeOneSendsAreasFrom64KiBToAFileInTheSwapFolder) {
  ASSERT_EQ(IMG_SetDefaultSwapParamsW(folder.Wide(false).c_str(), 0, 0, 1), RC_OK);
  PagePtr small = NewPage(256, 255, PF_GRAY8, 0);  // 65,280 bytes
  EXPECT_TRUE(InMemory(small.get()));
  EXPECT_EQ(SwapFiles(folder), 0u);
  PagePtr large = NewPage(256, 256, PF_GRAY8, 0x00808080);  // 65,536 bytes
  EXPECT_FALSE(InMemory(large.get()));
  EXPECT_EQ(SwapFiles(folder), 1u) << "the folder was given without a backslash; the file is inside it";
  EXPECT_EQ(Pixel(large.get(), 255, 255), 0xFF808080u);
  // The page has to be destroyed before the next count, because its file lives as long as it does.
  large.reset();
  EXPECT_EQ(SwapFiles(folder), 0u) << "the swap file goes with the page";
}

TEST_F(Storage, ThresholdIsClampedAndDecidesByUnpaddedSize) {
  ASSERT_EQ(IMG_SetDefaultSwapParamsW(folder.Wide(true).c_str(), 0, 5, 0), RC_OK);  // threshold 5 -> 0x10000
  // Each page here is a temporary that dies at the end of its own statement, so its swap file is
  // already gone when the files are counted at the end of the test.
  EXPECT_TRUE(InMemory(NewPage(256, 256, PF_GRAY8, 0).get())) << "65,536 is not above the threshold";
  EXPECT_FALSE(InMemory(NewPage(256, 257, PF_GRAY8, 0).get()));
  // 1-bit rows: (width + 7) / 8 bytes, padding not counted: 8193 bits -> 1025 bytes x 64.
  EXPECT_FALSE(InMemory(NewPage(8193, 64, PF_BILEVEL, 0).get()));
  // 8192 bits are 1024 bytes, times 64 rows exactly 65,536, which is not above the threshold. One
  // more pixel per row gives 65,600 bytes and goes to a file.
  EXPECT_TRUE(InMemory(NewPage(8192, 64, PF_BILEVEL, 0).get()));
  EXPECT_EQ(SwapFiles(folder), 0u);
}

TEST_F(Storage, SwapAndUnswapKeepThePixels) {
  PagePtr page = Patterned(300, 300);
  // The snapshot is taken while the page is still in memory. Each later comparison reads through
  // whichever store the page has at that point.
  const std::vector<uint32_t> pixels = AllPixels(page.get());
  ASSERT_EQ(IMG_PageSetSwapParamsW(page.get(), folder.Wide(true).c_str(), 0, 0, 0), RC_OK);
  ASSERT_EQ(IMG_PageSwapToDisk(page.get(), 0), RC_OK);
  EXPECT_FALSE(InMemory(page.get()));
  // The names are kept, not just their number, so that a file replaced by a new one under another
  // name would show in the comparison below.
  auto files = folder.SwapFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(AllPixels(page.get()), pixels);
  EXPECT_EQ(IMG_PageSwapToDisk(page.get(), 0), RC_OK) << "already on disk";
  EXPECT_EQ(IMG_PageSwapToDisk(page.get(), 1), RC_OK) << "already in the swap folder";
  EXPECT_EQ(folder.SwapFiles(), files) << "the file stays where it is";

  // Forced into another folder: a new file there, the old one gone.
  TempFolder other;
  ASSERT_EQ(IMG_PageSetSwapParamsW(page.get(), other.Wide(false).c_str(), 0, 0, 0), RC_OK);
  // The second argument 1 asks for the file to be in the current swap folder even if the page is
  // already on disk. With 0 a page on disk is left alone.
  ASSERT_EQ(IMG_PageSwapToDisk(page.get(), 1), RC_OK);
  EXPECT_EQ(SwapFiles(folder), 0u);
  EXPECT_EQ(SwapFiles(other), 1u);
  EXPECT_EQ(AllPixels(page.get()), pixels);

  ASSERT_EQ(IMG_PageUnSwapToMemory(page.get()), RC_OK);
  EXPECT_TRUE(InMemory(page.get()));
  EXPECT_EQ(SwapFiles(other), 0u);
  EXPECT_EQ(AllPixels(page.get()), pixels);
  EXPECT_EQ(IMG_PageUnSwapToMemory(page.get()), RC_OK) << "already in memory";
}

// Two locks at once far apart on a swapped page: the first holds the store's view
// window, so the second is mapped on its own (a transfer copies through such a view)
// and unmapping it must leave the first lock's window and everything else mapped.
TEST_F(Storage, SecondLockFarAwayOnASwappedPageLeavesTheFirstMapped) {
  // A row takes 2048 x 4 = 8192 bytes, so a 64 KiB view spans 8 rows. Rows 0 and 1999 are about 16
  // MB apart and cannot share one.
  PagePtr page = NewPage(2048, 2000, PF_RGBA32, 0xFF000000);
  ASSERT_EQ(IMG_PageSetSwapParamsW(page.get(), folder.Wide(true).c_str(), 0x10000, 0, 0), RC_OK);  // 64 KiB views
  ASSERT_EQ(IMG_PageSwapToDisk(page.get(), 0), RC_OK);
  ASSERT_FALSE(InMemory(page.get()));
  ASSERT_EQ(IMG_PageSetPixel(page.get(), 5, 1999, 0xFF332211, 0), RC_OK);
  for (uint32_t mode : {uint32_t(ZB_LOCK_TRANSFER), uint32_t(ZB_LOCK_READWRITE)}) {
    SCOPED_TRACE(mode == ZB_LOCK_TRANSFER ? "second lock a transfer" : "second lock read-write");
    // Right and bottom are exclusive: the two rectangles are exactly row 0 and row 1999.
    ZB_RECT first = {0, 0, 2048, 1}, far = {0, 1999, 2048, 2000};
    DBitsData a{}, b{};
    ASSERT_EQ(IMG_PageLockBlock(page.get(), &first, ZB_LOCK_READWRITE, &a), RC_OK);
    ASSERT_EQ(IMG_PageLockBlock(page.get(), &far, mode, &b), RC_OK);
    EXPECT_EQ(b.bits[5 * 4 + 0], 0x33) << "blue of pixel (5, 1999)";
    EXPECT_EQ(b.bits[5 * 4 + 2], 0x11) << "red";
    ASSERT_EQ(IMG_PageUnlockBlock(page.get(), &b), RC_OK);
    // This write has to come after b is unlocked: had that unmapped the first window too, it would
    // hit unmapped memory. Pixel 7 gets blue 7, which is read back below as 0xFF070000.
    for (uint32_t x = 0; x < 2048; ++x) a.bits[4 * x] = uint8_t(x);  // blue; the first lock's bytes are still there
    ASSERT_EQ(IMG_PageUnlockBlock(page.get(), &a), RC_OK);
  }
  EXPECT_EQ(Pixel(page.get(), 7, 0), 0xFF070000u);
  EXPECT_EQ(Pixel(page.get(), 5, 1999), 0xFF332211u);
  uint32_t flags = 9;
  ASSERT_EQ(IMG_PageGetIntFlags(page.get(), &flags), RC_OK);
  EXPECT_EQ(flags & IMG_PAGEFLAG_LOCKED, 0u) << "every lock was released";
}

TEST_F(Storage, SmallPagesStayInMemory) {
  // 10,000 bytes are too few for a file, even when the swap is forced with 1. The answer is a
  // warning code, and the page stays usable.
  PagePtr page = NewPage(100, 100, PF_GRAY8, 0);
  ASSERT_EQ(IMG_PageSetSwapParamsW(page.get(), folder.Wide(true).c_str(), 0, 0, 0), RC_OK);
  EXPECT_EQ(IMG_PageSwapToDisk(page.get(), 1), RC_WARN_IMAGE_TOO_SMALL);
  EXPECT_TRUE(InMemory(page.get()));
  EXPECT_EQ(SwapFiles(folder), 0u);
}

TEST_F(Storage, CancelledSwapLeavesThePageAsItWas) {
  PagePtr page = Patterned(300, 300);
  const std::vector<uint32_t> pixels = AllPixels(page.get());
  ASSERT_EQ(IMG_PageSetSwapParamsW(page.get(), folder.Wide(true).c_str(), 0, 0, 0), RC_OK);
  ASSERT_EQ(IMG_PageSetCallback(page.get(), Stop, 0), RC_OK);
  EXPECT_EQ(IMG_PageSwapToDisk(page.get(), 0), RC_CANCELLED);
  EXPECT_TRUE(InMemory(page.get()));
  EXPECT_EQ(SwapFiles(folder), 0u) << "the half-made store and its file are gone";
  // The callback is taken off before the pixels are read, so that it cannot stop anything further.
  ASSERT_EQ(IMG_PageSetCallback(page.get(), nullptr, 0), RC_OK);
  EXPECT_EQ(AllPixels(page.get()), pixels);
}

TEST_F(Storage, SwapSettingsAreCheckedAndDefaulted) {
  PagePtr page = Patterned(300, 300);
  // The folder is named but never created. Wide(true) supplies the backslash that puts the name
  // inside the test's own folder.
  const WStr missing = folder.Wide(true) + W("no_such_folder\\");
  ZRESULT rc = IMG_PageSetSwapParamsW(page.get(), missing.c_str(), 0, 0, 1);
  EXPECT_TRUE(RC_FAILED_CODE(rc)) << "a folder that does not exist is refused";
  EXPECT_TRUE(RC_FAILED_CODE(IMG_SetDefaultSwapParamsW(missing.c_str(), 0, 0, 0)));

  // A narrow folder, converted; then null gives back the defaults (temp folder, mode 0).
  const WStr wide = folder.Wide(false);
  // Each wide unit is cut to one char. Elsewhere this restores the bytes that W() widened; on
  // Windows it needs a temp path of plain ASCII.
  std::string narrow(wide.begin(), wide.end());
  ASSERT_EQ(IMG_PageSetSwapParamsA(page.get(), narrow.c_str(), 0, 0, 0), RC_OK);
  ASSERT_EQ(IMG_PageSwapToDisk(page.get(), 0), RC_OK);
  EXPECT_EQ(SwapFiles(folder), 1u);
  // The settings change while the page's file is still in the earlier folder. Unswapping must
  // still find that file and remove it.
  ASSERT_EQ(IMG_PageSetSwapParamsW(page.get(), nullptr, 0, 0, 0), RC_OK);
  ASSERT_EQ(IMG_PageUnSwapToMemory(page.get()), RC_OK);
  EXPECT_EQ(SwapFiles(folder), 0u);
}
