// Deskew on synthetic scans of text and rules turned by known angles, in gray, colour
// and palette formats: the correction must be the free rotation by the negative of an
// angle close to the truth (the search ends on a 1/64-degree grid); straight, uniform
// and empty pages stay untouched. Plus the refusals, the background colour, stops,
// swapped pages and allocation failures.
#include <gtest/gtest.h>

#include <cstring>

#include "page/page.h"
#include "page_pixels.h"
#include "text_page.h"

using namespace deskewtest;

namespace {

constexpr double kGrid = 1.0 / 64;
// 1600 pixels wide: a one-pixel shift across the page is 0.036 degrees.
constexpr uint32_t kWidth = 1600, kHeight = 1200;
constexpr uint32_t kWhite = 0xFFFFFFFF;

using Owner = pagetest::PageOwner;

zor::Page* Rec(HPAGE page) { return reinterpret_cast<zor::Page*>(page); }

HPAGE Copy(HPAGE page) {
  HPAGE copy = nullptr;
  EXPECT_EQ(IMG_PageClone(page, &copy, nullptr), RC_OK);
  return copy;
}

// The angle the deskew corrected by: the grid angle within `reach` of `truth` whose
// free rotation of the scan gives exactly the deskewed pixels, or NAN.
double CorrectedAngle(HPAGE scan, const pagetest::Pixels& deskewed, double truth, double reach, uint32_t interpolate) {
  for (double a = std::ceil((truth - reach) * 64) / 64; a <= truth + reach; a += kGrid) {
    if (a == 0.0) continue;
    // Only angles that give the deskewed size are worth turning.
    const double t = -a * 0.017453292519943295;
    const uint32_t w = uint32_t(std::trunc(kWidth * std::fabs(std::cos(t)) + kHeight * std::fabs(std::sin(t)) + 0.5));
    const uint32_t h = uint32_t(std::trunc(kWidth * std::fabs(std::sin(t)) + kHeight * std::fabs(std::cos(t)) + 0.5));
    if (w != deskewed.width || h != deskewed.height) continue;
    Owner turned(Copy(scan));
    if (IMG_PageFreeRotate(turned, -a, kWhite, interpolate, IMG_RESOLVE_NEAREST) != RC_OK) return NAN;
    if (pagetest::ReadPixels(turned) == deskewed) return a;
  }
  return NAN;
}

const InkMap& TextPage() {
  static const InkMap map = DrawTextPage(kWidth, kHeight, 11);
  return map;
}

struct Sweep {
  uint32_t format, interpolate;
  std::vector<double> angles;
};

// Optimised builds turn the pages through -10..10 degrees: every half degree in gray
// (angles on the search grid, found within one grid step) and off-grid angles in
// colour and palette formats (within two steps). The sanitizer build, ten times
// slower, checks a few of them.
std::vector<Sweep> Sweeps() {
  std::vector<double> gray, colour, palette;
#if defined(__OPTIMIZE__)
  for (int i = -20; i <= 20; ++i) gray.push_back(i * 0.5);
  for (double a = -9.3; a <= 10; a += 1.93) colour.push_back(a);
  for (double a = -9.9; a <= 10; a += 1.87) palette.push_back(a);
#else
  gray = {-4.5, 0};
  palette = {2.63};
#endif
  return {{PF_GRAY8, 1, gray}, {PF_RGB24, 1, colour}, {PF_INDEXED8, 0, palette}};
}

TEST(Deskew, FindsTheAngleOfTurnedTextPages) {
  for (const Sweep& sweep : Sweeps()) {
    for (double truth : sweep.angles) {
      SCOPED_TRACE(testing::Message() << "format " << sweep.format << ", turned by " << truth);
      Owner scan(MakeScan(RenderTurned(TextPage(), truth), kWidth, kHeight, sweep.format));
      Owner page(Copy(scan));
      Rec(page)->changeFlags = 0;
      ASSERT_EQ(IMG_PageDeskew(page, kWhite, sweep.interpolate, IMG_RESOLVE_NEAREST), RC_OK);
      const pagetest::Pixels deskewed = pagetest::ReadPixels(page);
      if (truth == 0.0) {
        EXPECT_EQ(deskewed, pagetest::ReadPixels(scan)) << "a straight page stays as it is";
        EXPECT_EQ(Rec(page)->changeFlags, 0u);
        continue;
      }
      EXPECT_EQ(Rec(page)->changeFlags, 3u);
      const bool onGrid = truth * 64 == std::round(truth * 64);
      const double tolerance = onGrid ? kGrid : 2 * kGrid;
      const double found = CorrectedAngle(scan, deskewed, truth, tolerance, sweep.interpolate);
      if (std::isnan(found)) {
        ADD_FAILURE() << "no angle within " << tolerance << " degrees of " << truth
                      << " gives the result; within half a degree: " << CorrectedAngle(scan, deskewed, truth, 0.5, sweep.interpolate);
      }
    }
  }
}

// Pages with nothing to straighten: untouched, change flags and palette included (a
// background colour added to the palette is taken back).
TEST(Deskew, PagesWithoutLinesStayUntouched) {
  const struct {
    const char* what;
    uint32_t format, fill;
  } cases[] = {
      {"white", PF_GRAY8, 0xFFFFFF}, {"black", PF_RGB24, 0x000000}, {"mid gray", PF_GRAY8, 0x646464},
      {"dark colour", PF_RGBA32, 0x203040}, {"one colour, indexed", PF_INDEXED8, 0x808080},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HPAGE raw = nullptr;
    ASSERT_EQ(IMG_PageCreateNew(300, 200, c.format, c.fill, &raw), RC_OK);
    Owner page(raw);
    Rec(page)->changeFlags = 0;
    const pagetest::Pixels before = pagetest::ReadPixels(page);
    const uint32_t count = Rec(page)->PaletteCount();
    ASSERT_EQ(IMG_PageDeskew(page, 0x00777777, 0, IMG_RESOLVE_ADD), RC_OK);
    EXPECT_EQ(pagetest::ReadPixels(page), before);
    EXPECT_EQ(Rec(page)->changeFlags, 0u);
    EXPECT_EQ(Rec(page)->PaletteCount(), count);
  }
}

// A small turned page for the cheaper tests.
HPAGE SmallScan(uint32_t format, double degrees) {
  static const InkMap map = DrawTextPage(360, 260, 5);
  return MakeScan(RenderTurned(map, degrees), 360, 260, format);
}

TEST(Deskew, RefusalsChangeNothing) {
  EXPECT_EQ(IMG_PageDeskew(nullptr, 0, 0, 0), RC_INVALID_ARG);
  uint32_t query = PF_RGB24;
  EXPECT_EQ(IMG_PageDeskew(IMG_FORMAT_QUERY(&query), 0, 2, 0), RC_INVALID_ARG) << "interpolate is tested before the handle";
  const struct {
    uint32_t asked, interpolate;
    ZRESULT rc;
    uint32_t word;
  } queries[] = {{PF_BILEVEL, 0, RC_WARN_CONVERSION_NEEDED, PF_INDEXED8}, {PF_BILEVEL, 1, RC_WARN_CONVERSION_NEEDED, PF_RGB24},
                 {PF_INDEXED8, 1, RC_WARN_CONVERSION_NEEDED, PF_RGB24}, {PF_INDEXED8, 0, RC_OK, PF_INDEXED8}, {PF_GRAYALPHA16, 1, RC_OK, PF_GRAYALPHA16}};
  for (const auto& q : queries) {
    uint32_t word = q.asked;
    EXPECT_EQ(IMG_PageDeskew(IMG_FORMAT_QUERY(&word), 0, q.interpolate, 0), q.rc) << q.asked << "/" << q.interpolate;
    EXPECT_EQ(word, q.word) << q.asked << "/" << q.interpolate;
  }

  HPAGE raw = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(64, 48, PF_BILEVEL, 0xFFFFFF, &raw), RC_OK);
  Owner bilevel(raw);
  for (uint32_t interpolate : {0u, 1u}) EXPECT_EQ(IMG_PageDeskew(bilevel, 0, interpolate, 0), RC_INVALID_PAGE_FORMAT);

  Owner indexed(SmallScan(PF_INDEXED8, 4));
  const pagetest::Pixels before = pagetest::ReadPixels(indexed);
  EXPECT_EQ(IMG_PageDeskew(indexed, kWhite, 1, 0), RC_INVALID_PAGE_FORMAT) << "no bilinear on palette pages";
  EXPECT_EQ(IMG_PageDeskew(indexed, 0x00123456, 0, IMG_RESOLVE_EXACT), RC_INVALID_COLOR) << "no entry has that colour";
  EXPECT_EQ(IMG_PageDeskew(indexed, 99, 0, IMG_RESOLVE_INDEX), RC_INVALID_COLOR) << "past the 17 entries";
  Rec(indexed)->gdiLock = 1;
  EXPECT_EQ(IMG_PageDeskew(indexed, kWhite, 0, IMG_RESOLVE_NEAREST), RC_PAGE_DC_IN_USE);
  Rec(indexed)->gdiLock = 0;
  Rec(indexed)->sourceIndex = 0;
  EXPECT_EQ(IMG_PageDeskew(indexed, kWhite, 0, IMG_RESOLVE_NEAREST), RC_PAGE_NOT_DECODED);
  Rec(indexed)->sourceIndex = -1;
  EXPECT_EQ(pagetest::ReadPixels(indexed), before);
  EXPECT_EQ(Rec(indexed)->PaletteCount(), 17u);
}

// The uncovered corners take the background; mode 3 adds it to a palette.
TEST(Deskew, BackgroundColour) {
  Owner gray(SmallScan(PF_GRAYALPHA16, -5));
  ASSERT_EQ(IMG_PageDeskew(gray, 0x40102030, 1, IMG_RESOLVE_NEAREST | IMG_COLOR_WITH_ALPHA), RC_OK);
  uint32_t corner = 0;
  ASSERT_EQ(IMG_PageGetPixel(gray, 0, 0, &corner), RC_OK);
  const uint32_t level = (306 * 0x30 + 601 * 0x20 + 117 * 0x10) >> 10;
  EXPECT_EQ(corner, 0x40000000u | level * 0x010101u);

  Owner indexed(SmallScan(PF_INDEXED8, 5));
  ASSERT_EQ(IMG_PageDeskew(indexed, 0x00123456, 0, IMG_RESOLVE_ADD), RC_OK);
  EXPECT_EQ(Rec(indexed)->PaletteCount(), 18u);
  uint32_t index = 0;
  ASSERT_EQ(IMG_PageGetPixelIndex(indexed, 0, 0, &index), RC_OK);
  EXPECT_EQ(index, 17u);
  EXPECT_EQ(Rec(indexed)->palette[17], 0x563412u);
}

using pagetest::StopAfter;

// A stop anywhere before the rotation leaves the page as it was; once the rotation runs
// it runs to the end.
TEST(Deskew, StopsLeaveThePageAsItWas) {
  Owner probe(SmallScan(PF_INDEXED8, 3));
  StopAfter counter{0, 1 << 30};
  counter.Attach(probe);
  ASSERT_EQ(IMG_PageDeskew(probe, 0x00ABCDEF, 0, IMG_RESOLVE_ADD), RC_OK);
  const int total = counter.calls;
  ASSERT_GT(total, 100);
  for (int limit : {0, 1, 50, total / 2, total - 200}) {
    SCOPED_TRACE(testing::Message() << "stop after " << limit << " of " << total << " reports");
    Owner page(SmallScan(PF_INDEXED8, 3));
    const pagetest::Pixels before = pagetest::ReadPixels(page);
    StopAfter stop{0, limit};
    stop.Attach(page);
    const int64_t live = MKGetLiveBlocks();
    EXPECT_EQ(IMG_PageDeskew(page, 0x00ABCDEF, 0, IMG_RESOLVE_ADD), RC_CANCELLED);
    EXPECT_EQ(MKGetLiveBlocks(), live);
    EXPECT_EQ(pagetest::ReadPixels(page), before);
    EXPECT_EQ(Rec(page)->PaletteCount(), 17u);
  }
}

// A swapped page with the smallest view walks every store in many locks: the gray copy
// is written and read in pieces. The result equals the in-memory one.
TEST(Deskew, SwappedPageMatchesMemoryPage) {
  for (uint32_t format : {PF_GRAY8, PF_RGB24}) {
    Owner memory(SmallScan(format, -2.7)), swapped(SmallScan(format, -2.7));
    ASSERT_EQ(IMG_PageSetSwapParamsW(swapped, nullptr, 0x10000, 0, 1), RC_OK);
    ASSERT_EQ(IMG_PageSwapToDisk(swapped, 0), RC_OK);
    ASSERT_EQ(IMG_PageDeskew(memory, kWhite, 1, IMG_RESOLVE_NEAREST), RC_OK);
    ASSERT_EQ(IMG_PageDeskew(swapped, kWhite, 1, IMG_RESOLVE_NEAREST), RC_OK);
    EXPECT_EQ(pagetest::ReadPixels(swapped), pagetest::ReadPixels(memory)) << "format " << format;
  }
}

TEST(Deskew, AllocationFailuresLeaveThePageAndLeakNothing) {
  for (uint32_t format : {PF_INDEXED8, PF_RGB24}) {
    SCOPED_TRACE(testing::Message() << "format " << format);
    bool sawOutOfMemory = false;
    for (uint64_t n = 1;; ++n) {
      ASSERT_LT(n, 100u) << "never succeeded";
      Owner page(SmallScan(format, 6));
      const pagetest::Pixels before = pagetest::ReadPixels(page);
      const int64_t live = MKGetLiveBlocks();
      MKSetAllocFailure(n, 0);
      const ZRESULT rc = IMG_PageDeskew(page, 0x00ABCDEF, 0, IMG_RESOLVE_ADD);
      MKSetAllocFailure(0, 0);
      if (rc == RC_OK) break;
      EXPECT_EQ(rc, RC_OUT_OF_MEMORY) << "allocation " << n;
      sawOutOfMemory = true;
      EXPECT_EQ(MKGetLiveBlocks(), live) << "allocation " << n;
      EXPECT_EQ(pagetest::ReadPixels(page), before) << "allocation " << n;
      if (format == PF_INDEXED8) {
        EXPECT_EQ(Rec(page)->PaletteCount(), 17u) << "allocation " << n;
      }
    }
    EXPECT_TRUE(sawOutOfMemory);
  }
}

}  // namespace
