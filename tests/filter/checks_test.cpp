// What every filter shares: the page checks, format queries, refused formats, and
// allocation failures that leave the page as it was and leak nothing.
#include "filter_test_util.h"

namespace {

using namespace filtertest;

// Each row fixes valid arguments for one filter, so a test only has to vary the handle. The
// lambdas capture nothing, which is what lets them convert to the plain function pointer.
struct Op {
  const char* name;
  ZRESULT (*run)(HPAGE);
  bool palettes;  // takes bilevel and indexed pages
};

const Matrix kSharpen = {3, 1, 0, {-1, -1, -1, -1, 9, -1, -1, -1, -1}};
// The largest sum is 25 x 4000 x 255 = 25,500,000, brought back to 25,493 by the divisor and the
// bias.
const Matrix kWide = {5, 1000, -7, std::vector<int32_t>(25, 4000)};  // sums beyond 16 bits

const Op kOps[] = {
    {"matrix", [](HPAGE p) { const FilterMatrix m = kSharpen.Record(); return IMG_PageFilterMatrix(p, &m, 0); }, false},
    {"wide matrix", [](HPAGE p) { const FilterMatrix m = kWide.Record(); return IMG_PageFilterMatrix(p, &m, IMG_FILTER_ALPHA); }, false},
    {"std matrix", [](HPAGE p) { return IMG_PageFilterStdMatrix(p, IMG_MATRIX_EMBOSS); }, false},
    {"median", [](HPAGE p) { return IMG_PageFilterMedian(p, 2, 0); }, false},
    {"median r4", [](HPAGE p) { return IMG_PageFilterMedian(p, 4, IMG_FILTER_ALPHA); }, false},
    {"despeckle", [](HPAGE p) { return IMG_PageFilterDespeckle(p, 0); }, false},
    {"dust", [](HPAGE p) { return IMG_PageFilterDustScratch(p, 3, 9, 0); }, false},
    {"noise", [](HPAGE p) { return IMG_PageFilterNoise(p, nullptr, 80, 0); }, false},
    {"mosaic average", [](HPAGE p) { return IMG_PageFilterMosaic(p, 3, 2, IMG_MOSAIC_AVERAGE); }, false},
    {"mosaic sample", [](HPAGE p) { return IMG_PageFilterMosaic(p, 3, 2, IMG_MOSAIC_SAMPLE); }, true},
};

TEST(FilterChecks, PageChecksComeFirst) {
  // Only the first word is non-zero. The array gives the call 1600 readable bytes that are not a
  // page.
  uint32_t foreign[400] = {0x12345678u};
  for (const Op& op : kOps) {
    SCOPED_TRACE(op.name);
    EXPECT_EQ(op.run(nullptr), RC_INVALID_ARG);
    EXPECT_EQ(op.run(reinterpret_cast<HPAGE>(foreign)), RC_INVALID_ARG);
    PageOwner page(MakePage(12, 10, PF_RGBA32));
    const Pixels before = ReadPixels(page);
    // The fields are set one at a time and put back to -1 and 0, so each return code can come from
    // one cause only.
    Rec(page)->sourceIndex = 0;
    EXPECT_EQ(op.run(page), RC_PAGE_NOT_DECODED);
    Rec(page)->sourceIndex = -1;
    Rec(page)->gdiLock = 1;
    EXPECT_EQ(op.run(page), RC_PAGE_DC_IN_USE);
    Rec(page)->gdiLock = 0;
    EXPECT_EQ(Diff(ReadPixels(page), before), "");
    // The refusal for a palette page must leave its indices or bits as they were. The sample
    // mosaic is the one operation that succeeds here.
    for (uint32_t format : {PF_BILEVEL, PF_INDEXED8}) {
      PageOwner palette(MakePage(12, 10, format));
      const Pixels paletteBefore = ReadPixels(palette);
      EXPECT_EQ(op.run(palette), op.palettes ? RC_OK : RC_INVALID_PAGE_FORMAT) << "format " << format;
      if (!op.palettes) {
        EXPECT_EQ(Diff(ReadPixels(palette), paletteBefore), "");
      }
    }
  }
}

TEST(FilterChecks, FormatQueries) {
  for (const Op& op : kOps) {
    SCOPED_TRACE(op.name);
    // Counting through the formats relies on their constants being consecutive, with the palette
    // formats below PF_GRAY8.
    for (uint32_t format = PF_BILEVEL; format <= PF_RGBA32; ++format) {
      uint32_t query = format;
      const bool accepted = format >= PF_GRAY8 || op.palettes;
      // The call writes its answer through the pointer inside the handle: an accepted format
      // stays, a refused one becomes PF_RGB24.
      EXPECT_EQ(op.run(IMG_FORMAT_QUERY(&query)), accepted ? RC_OK : RC_WARN_CONVERSION_NEEDED) << "format " << format;
      EXPECT_EQ(query, accepted ? format : PF_RGB24);
    }
    uint32_t vector = PF_VECTOR, tooLarge = 0x10000;
    EXPECT_EQ(op.run(IMG_FORMAT_QUERY(&vector)), RC_WARN_CONVERSION_NEEDED);
    EXPECT_EQ(vector, PF_RGB24);
    EXPECT_EQ(op.run(IMG_FORMAT_QUERY(&tooLarge)), RC_INVALID_ARG);
    EXPECT_EQ(tooLarge, 0x10000u);
  }
}

// Each allocation the operations make, failed in turn: the page keeps its pixels and
// nothing leaks; the sweep ends when no allocation is left to fail.
TEST(FilterChecks, AllocationFailuresLeaveThePageAlone) {
  for (const Op& op : kOps) {
    for (bool swapped : {false, true}) {
      SCOPED_TRACE(testing::Message() << op.name << (swapped ? ", swapped" : ""));
      bool sawOutOfMemory = false;
      for (uint64_t n = 1;; ++n) {
        // The bound turns a sweep that would never end into a test failure.
        ASSERT_LT(n, 200u) << "never succeeded";
        // The swapped page has 200 x 3 x 110 = 66,000 bytes, just more than one 65,536-byte view.
        // A new page each round keeps earlier failures from affecting the next.
        PageOwner page(swapped ? MakeSwappedPage(200, 110, PF_RGB24, 4) : MakePage(31, 17, PF_GRAYALPHA16, 4));
        const Pixels before = ReadPixels(page);
        // Counted after the page exists and before the failure is armed, so a difference can only
        // come from the operation.
        const int64_t live = MKGetLiveBlocks();
        MKSetAllocFailure(n, 0);
        const ZRESULT rc = op.run(page);
        // Disarmed before anything is checked, because reading the pixels back must not meet the
        // failure.
        MKSetAllocFailure(0, 0);
        if (rc == RC_OK) break;
        // Any failing code will do for a single allocation, but the sweep as a whole must report
        // RC_OUT_OF_MEMORY at least once.
        EXPECT_TRUE(ZB_FAILED(rc)) << "allocation " << n << ": rc " << std::hex << rc;
        sawOutOfMemory |= rc == RC_OUT_OF_MEMORY;
        EXPECT_EQ(MKGetLiveBlocks(), live) << "allocation " << n;
        EXPECT_EQ(Diff(ReadPixels(page), before), "") << "allocation " << n;
      }
      // Noise works in place without a buffer of its own.
      if (std::string(op.name) != "noise") {
        EXPECT_TRUE(sawOutOfMemory);
      }
    }
  }
}

}  // namespace
