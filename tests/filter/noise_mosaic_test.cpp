// IMG_PageFilterNoise against the C runtime's rand() sequence and IMG_PageFilterMosaic
// against block means and samples.
#include <thread>

#include "filter_test_util.h"

namespace {

using namespace filtertest;

// Runs `work` on a thread of its own: the generator there starts from its first state,
// whatever other threads drew before.
template <class Work>
void OnNewThread(Work&& work) {
  // The thread gets its own copy of the callable, but what a lambda captured by reference still
  // lives in the caller, so the join has to come before returning: only then may the caller read
  // its result codes and its locals go out of scope.
  std::thread t(work);
  t.join();
}

// The filter runs on a fresh thread and the expectation on a fresh RuntimeRandom, so both begin at
// the same state. The amounts go past the 8-bit range and to both int32 limits, where scaling or
// negating one could overflow.
TEST(FilterNoise, FollowsTheGeneratorSequence) {
  const struct {
    uint32_t format;
    int32_t amount;
    uint32_t flags;
    ZB_RECT rect;  // right 0: the whole page
  } cases[] = {
      {PF_GRAY8, 100, 0, {}},
      {PF_GRAYALPHA16, -300, 0, {}},
      {PF_RGB24, 60, 0, {}},
      {PF_RGB24, 600, IMG_NOISE_MONO, {}},
      {PF_RGBA32, INT32_MAX, 0, {3, 2, 9, 5}},
      {PF_RGBA32, INT32_MIN, IMG_NOISE_MONO, {-5, -5, 4, 3}},
      {PF_RGB24, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << ", amount " << c.amount << ", flags " << c.flags);
    PageOwner page(MakePage(11, 7, c.format, 3));
    const Pixels before = ReadPixels(page);
    const bool whole = c.rect.right == 0;
    ZRESULT rc = 1;
    OnNewThread([&] { rc = IMG_PageFilterNoise(page, whole ? nullptr : &c.rect, c.amount, c.flags); });
    ASSERT_EQ(rc, RC_OK);
    // The expected area is clipped before any numbers are drawn: {-5, -5, 4, 3} becomes {0, 0, 4,
    // 3}, 12 pixels. Right and bottom need no clamp because no case here reaches past 11 x 7.
    ZB_RECT area = whole ? ZB_RECT{0, 0, 11, 7} : c.rect;
    area.left = std::max(area.left, 0);
    area.top = std::max(area.top, 0);
    RuntimeRandom random;
    EXPECT_EQ(Diff(ReadPixels(page), ExpectNoise(before, area, c.amount, c.flags, random)), "");
    EXPECT_EQ(Rec(page)->changeFlags & 1u, 0u);
  }
}

// Calls on one thread continue its sequence; a rectangle off the page draws nothing.
TEST(FilterNoise, CallsContinueTheThreadsSequence) {
  PageOwner page(MakePage(6, 4, PF_RGB24));
  const Pixels before = ReadPixels(page);
  // firstRow and rest split the 6 x 4 page without overlap and in row order, so one expectation
  // over the whole page uses up the same sequence. Had either empty rectangle drawn a number,
  // every later one would be shifted.
  const ZB_RECT outside = {10, 0, 20, 4}, inverted = {4, 3, 1, 1}, firstRow = {0, 0, 6, 1}, rest = {0, 1, 6, 4};
  ZRESULT rc[4] = {};
  OnNewThread([&] {
    rc[0] = IMG_PageFilterNoise(page, &outside, 50, 0);
    rc[1] = IMG_PageFilterNoise(page, &inverted, 50, 0);
    rc[2] = IMG_PageFilterNoise(page, &firstRow, 50, 0);
    rc[3] = IMG_PageFilterNoise(page, &rest, 50, 0);
  });
  for (ZRESULT r : rc) EXPECT_EQ(r, RC_OK);
  RuntimeRandom random;
  const ZB_RECT whole = {0, 0, 6, 4};
  EXPECT_EQ(Diff(ReadPixels(page), ExpectNoise(before, whole, 50, 0, random)), "");
}

TEST(FilterNoise, ProgressTicksPerRowAndIgnoresStops) {
  PageOwner page(MakePage(20, 9, PF_GRAY8));
  const Pixels before = ReadPixels(page);
  ProgressLog log;
  log.stopAt = 1;
  log.Attach(page);
  // Rows 3 to 7 make five ticks. The stop asked for at the first one must neither change the
  // result code nor leave rows without noise.
  const ZB_RECT rect = {2, 3, 18, 8};
  ZRESULT rc = 1;
  OnNewThread([&] { rc = IMG_PageFilterNoise(page, &rect, 200, 0); });
  EXPECT_EQ(rc, RC_OK);
  EXPECT_EQ(log.total, 5u);
  RuntimeRandom random;
  EXPECT_EQ(Diff(ReadPixels(page), ExpectNoise(before, rect, 200, 0, random)), "");
}

// ---- mosaic ---------------------------------------------------------------------------

TEST(FilterMosaic, MatchesBlockMeansAndSamples) {
  // 40 x 40 exceeds the 23 x 11 page, leaving a single clipped block, and the width 0xFFFFFFFF
  // wraps if it is added to a column in 32 bits.
  const struct {
    uint32_t bw, bh;
  } blocks[] = {{2, 2}, {3, 5}, {1, 4}, {4, 1}, {16, 3}, {40, 40}, {0xFFFFFFFFu, 2}};
  for (uint32_t format : {PF_BILEVEL, PF_INDEXED8, PF_GRAY8, PF_GRAYALPHA16, PF_RGB24, PF_RGBA32})
    for (auto b : blocks)
      for (uint32_t mode : {IMG_MOSAIC_SAMPLE, IMG_MOSAIC_AVERAGE, 7u}) {
        // An unknown mode such as 7 is expected to sample.
        const bool average = mode == IMG_MOSAIC_AVERAGE;
        // These pixels are palette indices, whose mean is not a meaningful colour.
        if (average && (format == PF_BILEVEL || format == PF_INDEXED8)) continue;
        SCOPED_TRACE(testing::Message() << "format " << format << ", blocks " << b.bw << " x " << b.bh << ", mode " << mode);
        // The unsigned sum wraps to 1 for the widest block.
        PageOwner page(MakePage(23, 11, format, b.bw + b.bh));
        const Pixels before = ReadPixels(page);
        ASSERT_EQ(IMG_PageFilterMosaic(page, b.bw, b.bh, mode), RC_OK);
        EXPECT_EQ(Diff(ReadPixels(page), ExpectMosaic(before, b.bw, b.bh, average)), "");
        EXPECT_EQ(Rec(page)->changeFlags & 1u, 0u);
      }
}

TEST(FilterMosaic, RoundingAndSamplePositions) {
  PageOwner page(MakePage(4, 4, PF_GRAY8));
  // Reading the page first keeps its size and format; only the bytes are replaced, so 16 values
  // are needed for 4 x 4 gray pixels.
  auto put = [&](std::vector<uint8_t> values) {
    Pixels p = ReadPixels(page);
    p.bytes = values;
    WritePixels(page, p);
  };
  put({0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1});
  ASSERT_EQ(IMG_PageFilterMosaic(page, 2, 2, IMG_MOSAIC_AVERAGE), RC_OK);
  // Top left 0, 0, 0, 1: (2 + 1) / 4 = 0; bottom right 0, 1, 1, 1: (2 + 3) / 4 = 1.
  EXPECT_EQ(ReadPixels(page).bytes, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}));
  std::vector<uint8_t> ramp(16);
  // Each value is 4 * y + x, so a result tells which pixel was sampled.
  for (uint8_t i = 0; i < 16; ++i) ramp[i] = i;
  put(ramp);
  ASSERT_EQ(IMG_PageFilterMosaic(page, 4, 4, IMG_MOSAIC_SAMPLE), RC_OK);
  for (uint8_t v : ReadPixels(page).bytes) ASSERT_EQ(v, 10);  // pixel (2, 2)
  put(ramp);
  // The second block starts at column 3; offset 2 would give column 5, which is clamped to 3, and
  // row 2 then holds 2 * 4 + 3 = 11.
  ASSERT_EQ(IMG_PageFilterMosaic(page, 3, 3, IMG_MOSAIC_SAMPLE), RC_OK);
  EXPECT_EQ(ReadPixels(page).Row(0)[0], 10);  // (2, 2) of the 3 x 3 block
  EXPECT_EQ(ReadPixels(page).Row(0)[3], 11);  // the clipped block's sample clamped to column 3
}

TEST(FilterMosaic, NothingToDo) {
  PageOwner page(MakePage(9, 9, PF_RGB24));
  const Pixels before = ReadPixels(page);
  // A zero in either dimension is accepted as a no-op, not refused as a bad argument, and 1 x 1
  // blocks leave each pixel as its own mean.
  for (auto b : {std::pair{0u, 4u}, std::pair{4u, 0u}, std::pair{1u, 1u}}) EXPECT_EQ(IMG_PageFilterMosaic(page, b.first, b.second, IMG_MOSAIC_AVERAGE), RC_OK);
  EXPECT_EQ(Diff(ReadPixels(page), before), "");
}

// One tick of bh rows per band; a stop keeps the bands done.
TEST(FilterMosaic, StopsKeepTheBandsDone) {
  PageOwner page(MakePage(10, 10, PF_RGB24));
  const Pixels before = ReadPixels(page);
  ProgressLog log;
  // Ten rows in blocks of 4 give bands of 4, 4 and 2 rows, so the second tick reports 8 and the
  // last band is never written.
  log.stopAt = 2;
  log.Attach(page);
  EXPECT_EQ(IMG_PageFilterMosaic(page, 3, 4, IMG_MOSAIC_AVERAGE), RC_CANCELLED);
  EXPECT_EQ(log.total, 10u);
  EXPECT_EQ(log.lastDone, 8u);
  Pixels want = before;
  const Pixels done = ExpectMosaic(before, 3, 4, true);
  // A block's result depends on its own band only, so rows of the full result can stand for the
  // finished bands; 30 is 10 pixels of 3 bytes.
  for (uint32_t y = 0; y < 8; ++y) memcpy(want.Row(y), done.Row(y), 30);
  EXPECT_EQ(Diff(ReadPixels(page), want), "");
}

TEST(FilterMosaic, SwappedPagesGiveTheSamePixels) {
  for (uint32_t format : {PF_BILEVEL, PF_RGB24}) {
    // At 1 bit a pixel 3000 pixels take 375 bytes a row, against 900 for the RGB page.
    const uint32_t width = format == PF_BILEVEL ? 3000 : 300;
    for (uint32_t mode : {IMG_MOSAIC_SAMPLE, IMG_MOSAIC_AVERAGE}) {
      if (format == PF_BILEVEL && mode == IMG_MOSAIC_AVERAGE) continue;
      SCOPED_TRACE(testing::Message() << "format " << format << ", mode " << mode);
      PageOwner swapped(MakeSwappedPage(width, 400, format, 2));
      PageOwner memory(MakePage(width, 400, format, 2));
      // 400 rows in blocks of 150 give bands of 150, 150 and 100, so blocks are tall and the last
      // is clipped.
      ASSERT_EQ(IMG_PageFilterMosaic(swapped, 7, 150, mode), RC_OK);
      ASSERT_EQ(IMG_PageFilterMosaic(memory, 7, 150, mode), RC_OK);
      // This compares the two storage kinds with each other only; the values themselves are
      // checked in MatchesBlockMeansAndSamples.
      EXPECT_EQ(Diff(ReadPixels(swapped), ReadPixels(memory)), "");
    }
  }
}

}  // namespace
