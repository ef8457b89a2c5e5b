// The median family against windows sorted pixel by pixel.
#include "filter_test_util.h"

namespace {

using namespace filtertest;

const uint32_t kFormats[] = {PF_GRAY8, PF_GRAYALPHA16, PF_RGB24, PF_RGBA32};

// Radius 1 and 2 (selection networks), 3 and a radius larger than the page (sliding
// histograms); rows shorter and longer than one SIMD step; values in a narrow band, so
// that ties and differences right at the threshold occur. Rows of 330 pixels are worked
// in several chunks, the last one shorter than a SIMD step.
TEST(FilterMedian, MatchesSortedWindows) {
  const struct {
    uint32_t width, height;
  } sizes[] = {{1, 1}, {1, 7}, {9, 1}, {37, 6}, {70, 11}, {330, 4}};
  for (uint32_t format : kFormats)
    for (auto size : sizes)
      for (uint32_t radius : {1u, 2u, 3u, 9u})
        for (uint32_t threshold : {0u, 3u})
          for (uint32_t flags : {0u, IMG_FILTER_ALPHA}) {
            if ((radius == 9 && size.width > 9) || (size.width == 330 && radius != 2)) continue;  // slow, and nothing new
            SCOPED_TRACE(testing::Message() << "format " << format << ", " << size.width << " x " << size.height << ", radius " << radius << ", threshold "
                                            << threshold << ", flags " << flags);
            PageOwner page(MakePage(size.width, size.height, format, radius * 7 + threshold, threshold == 3 ? 12 : 256));
            const Pixels before = ReadPixels(page);
            ASSERT_EQ(IMG_PageFilterDustScratch(page, radius, uint8_t(threshold), flags), RC_OK);
            ASSERT_EQ(Diff(ReadPixels(page), ExpectMedian(before, radius, threshold, flags)), "");
          }
}

// The median of nine is the 4th smallest, one below the middle.
TEST(FilterMedian, NineValuesGiveTheFourthSmallest) {
  PageOwner page(MakePage(3, 3, PF_GRAY8));
  Pixels p = ReadPixels(page);
  const uint8_t values[9] = {9, 2, 7, 4, 5, 6, 3, 8, 1};
  memcpy(p.bytes.data(), values, 9);
  WritePixels(page, p);
  ASSERT_EQ(IMG_PageFilterMedian(page, 1, 0), RC_OK);
  EXPECT_EQ(ReadPixels(page).Row(1)[1], 4);
}

TEST(FilterMedian, DespeckleReplacesOnlyOutliers) {
  PageOwner page(MakePage(40, 5, PF_GRAY8));
  ASSERT_EQ(IMG_PageFill(page, nullptr, 0xFF646464u, 0), RC_OK);  // 100
  ASSERT_EQ(IMG_PageSetPixel(page, 10, 2, 0xFFC8C8C8u, 0), RC_OK);  // 200: 100 away
  ASSERT_EQ(IMG_PageSetPixel(page, 30, 2, 0xFF787878u, 0), RC_OK);  // 120: 20 away
  ASSERT_EQ(IMG_PageFilterDespeckle(page, 0), RC_OK);
  uint32_t colour = 0;
  IMG_PageGetPixel(page, 10, 2, &colour);
  EXPECT_EQ(colour & 0xFF, 100u);
  IMG_PageGetPixel(page, 30, 2, &colour);
  EXPECT_EQ(colour & 0xFF, 120u);
}

TEST(FilterMedian, RadiusLimits) {
  PageOwner page(MakePage(12, 12, PF_RGB24));
  const Pixels before = ReadPixels(page);
  EXPECT_EQ(IMG_PageFilterMedian(page, 0, 0), RC_OK);
  EXPECT_EQ(IMG_PageFilterMedian(page, 32768, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageFilterDustScratch(page, 0xFFFFFFFFu, 10, 0), RC_INVALID_ARG);
  EXPECT_EQ(Diff(ReadPixels(page), before), "");
}

// Ticks: the rows copied, then the rows filtered. A stop while copying leaves the page
// alone; a stop while filtering keeps the rows already done.
TEST(FilterMedian, StopsKeepTheRowsDone) {
  for (uint32_t radius : {1u, 4u}) {
    SCOPED_TRACE(radius);
    PageOwner page(MakePage(50, 20, PF_RGB24, radius));
    const Pixels before = ReadPixels(page);
    ProgressLog copying;
    copying.stopAt = 5;
    copying.Attach(page);
    EXPECT_EQ(IMG_PageFilterMedian(page, radius, 0), RC_CANCELLED);
    EXPECT_EQ(copying.total, 40u);
    EXPECT_EQ(Diff(ReadPixels(page), before), "");

    ProgressLog filtering;
    filtering.stopAt = 20 + 3;
    filtering.Attach(page);
    EXPECT_EQ(IMG_PageFilterMedian(page, radius, 0), RC_CANCELLED);
    Pixels want = before;
    const Pixels filtered = ExpectMedian(before, radius, 0, 0);
    for (uint32_t y = 0; y < 3; ++y) memcpy(want.Row(y), filtered.Row(y), 50 * 3);
    EXPECT_EQ(Diff(ReadPixels(page), want), "");

    ProgressLog all;
    all.Attach(page);
    WritePixels(page, before);
    EXPECT_EQ(IMG_PageFilterMedian(page, radius, 0), RC_OK);
    EXPECT_EQ(all.calls, 40u);
    EXPECT_EQ(Diff(ReadPixels(page), filtered), "");
  }
}

TEST(FilterMedian, SwappedPagesGiveTheSamePixels) {
  for (uint32_t radius : {1u, 2u, 3u}) {
    SCOPED_TRACE(radius);
    PageOwner swapped(MakeSwappedPage(250, 120, PF_RGBA32, radius));
    PageOwner memory(MakePage(250, 120, PF_RGBA32, radius));
    ASSERT_EQ(IMG_PageFilterDustScratch(swapped, radius, 5, 0), RC_OK);
    ASSERT_EQ(IMG_PageFilterDustScratch(memory, radius, 5, 0), RC_OK);
    EXPECT_EQ(Diff(ReadPixels(swapped), ReadPixels(memory)), "");
  }
}

// A swapped copy whose views hold fewer rows than the window: refused before any change.
TEST(FilterMedian, WindowRowsThatCannotBeLockedTogetherAreRefused) {
  PageOwner page(MakeSwappedPage(12000, 8, PF_RGB24));  // 36 KB rows in 64 KiB views
  const Pixels before = ReadPixels(page);
  EXPECT_EQ(IMG_PageFilterMedian(page, 1, 0), RC_FAILED);
  EXPECT_EQ(Diff(ReadPixels(page), before), "");
}

}  // namespace
