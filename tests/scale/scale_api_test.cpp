// The exported scale operations: format queries over the whole selector, refusals that
// change nothing, the rules' own examples, vector pages, progress and stop requests,
// same-page rectangles, swapped pages and allocation failures.
#include "scale_reference.h"
#include "zorplugin40.h"

using namespace geomtest;

namespace {

// Drives the exported scale calls from outside and judges them by return codes and by page
// snapshots taken before and after. Some tests force a state by writing to the page record (a
// device context lock, an undecoded source, vector handlers), and the locks and source indices
// must be put back before the next check. Two pieces of state outlive a single call: g_vector,
// which the vector handler fills, and the allocation failure setting, which has to be switched off
// before a test allocates for itself. Progress counters travel to the callback as its user value.
ZRESULT ScaleFromF(HPAGE d, const ZB_RECT* r, HPAGE s, double l, double t, double rr, double b, int m) { return IMG_PageScaleFromF(d, r, s, l, t, rr, b, m); }

// ---- format queries ---------------------------------------------------------------------

// The selector for every (source, destination, method): 'w' a worker, otherwise the
// suggested source and destination formats.
struct Cell {
  char kind;
  // Both are 0 for a worker cell and are not read then, because the query must leave the caller's
  // formats as they were.
  uint32_t source, destination;
};
constexpr Cell W = {'w', 0, 0};
// For example, nearest neighbour from format 3 to format 2 holds S(3, 5): keep the source and make
// the destination format 5.
constexpr Cell S(uint32_t s, uint32_t d) { return {'-', s, d}; }
// [nearest 0 / weighted 1][destination - 1][source - 1]
const Cell kSelector[2][6][6] = {
    {
        {W, S(2, 2), S(3, 3), S(4, 4), S(5, 5), S(6, 6)},
        {S(2, 2), W, S(3, 5), S(4, 6), S(5, 5), S(6, 6)},
        {W, W, W, W, W, W},
        {W, W, W, W, W, W},
        {W, W, W, W, W, W},
        {W, W, W, W, W, W},
    },
    {
        {S(1, 5), S(2, 5), S(3, 5), S(4, 6), S(5, 5), S(6, 6)},
        {S(1, 5), S(2, 5), S(3, 5), S(4, 6), S(5, 5), S(6, 6)},
        {W, W, W, W, W, W},
        {W, W, W, W, W, W},
        {W, W, W, W, W, W},
        {W, W, W, W, W, W},
    },
};

TEST(ScaleQuery, RectangleOperationsAnswerTheSelector) {
  for (int method = 0; method <= 2; ++method)
    for (uint32_t src = 1; src <= 6; ++src)
      for (uint32_t dst = 1; dst <= 6; ++dst) {
        SCOPED_TRACE(testing::Message() << "method " << method << ", " << src << " -> " << dst);
        // Methods 1 and 2 share the second table, and the destination comes before the source in
        // the index.
        const Cell& c = kSelector[method > 0][dst - 1][src - 1];
        uint32_t s = src, d = dst;
        // The query form passes the address of a format code where a page would go. Both codes are
        // in-out values, hence the fresh copies s and d for each combination.
        const ZRESULT rc = ScaleFromF(IMG_FORMAT_QUERY(&d), nullptr, IMG_FORMAT_QUERY(&s), 0, 0, 1, 1, method);
        EXPECT_EQ(rc, c.kind == 'w' ? RC_OK : RC_WARN_CONVERSION_NEEDED);
        EXPECT_EQ(s, c.kind == 'w' ? src : c.source);
        EXPECT_EQ(d, c.kind == 'w' ? dst : c.destination);
        // A page on one side keeps its format; only the format code is written.
        PageOwner page(MakePage(2, 2, src));
        // The query above may have replaced d with a suggestion, so it is set back before asking
        // again.
        d = dst;
        // Asking with a real source page must give the same answer as asking with two codes,
        // although only the destination code can be rewritten now.
        EXPECT_EQ(IMG_PageScaleFrom(IMG_FORMAT_QUERY(&d), nullptr, page, nullptr, method), rc);
        EXPECT_EQ(d, c.kind == 'w' ? dst : c.destination);
        uint32_t format = 0;
        IMG_PageGetFormat(page, &format);
        EXPECT_EQ(format, src);
      }
}

TEST(ScaleQuery, PageScaleAsksWithTheFormatOnBothSides) {
  const struct {
    uint32_t format;
    int method;
    ZRESULT rc;
    uint32_t written;
  } cases[] = {
      {PF_BILEVEL, 0, RC_OK, PF_BILEVEL},
      {PF_INDEXED8, 0, RC_OK, PF_INDEXED8},
      {PF_INDEXED8, 1, RC_WARN_CONVERSION_NEEDED, PF_RGB24},
      {PF_BILEVEL, 2, RC_WARN_CONVERSION_NEEDED, PF_RGB24},
      {PF_GRAYALPHA16, 2, RC_OK, PF_GRAYALPHA16},
      {PF_RGBA32, 1, RC_OK, PF_RGBA32},
      {PF_RGB24, 3, RC_WARN_CONVERSION_NEEDED, PF_RGBA32},
      {PF_RGB24, -1, RC_WARN_CONVERSION_NEEDED, PF_RGBA32},
      {PF_VECTOR, 0, RC_WARN_CONVERSION_NEEDED, PF_RGBA32},
      {7, 0, RC_WARN_CONVERSION_NEEDED, PF_RGBA32},
      {0x10000, 0, RC_INVALID_ARG, 0x10000},
      {0x80000000u, 0, RC_INVALID_ARG, 0x80000000u},
  };
  for (const auto& c : cases) {
    // One code stands for source and destination, and the suggested destination is what comes
    // back: the weighted cell for 1 to 1 is S(1, 5), so a bilevel page is told to become PF_RGB24.
    // Unknown methods and small unknown formats get PF_RGBA32, while the two codes from 0x10000 up
    // are refused and stay unwritten.
    uint32_t value = c.format;
    EXPECT_EQ(IMG_PageScale(IMG_FORMAT_QUERY(&value), 10, 10, c.method), c.rc) << "format " << c.format << ", method " << c.method;
    EXPECT_EQ(value, c.written) << "format " << c.format << ", method " << c.method;
  }
}

// ---- refusals ----------------------------------------------------------------------------

TEST(ScaleRefusals, PageScaleArgumentsAndStates) {
  EXPECT_EQ(IMG_PageScale(nullptr, 4, 4, 0), RC_INVALID_ARG);
  PageOwner page(MakePage(9, 6, PF_RGB24));
  PageOwner indexed(MakePage(9, 6, PF_INDEXED8));
  const Snapshot before = Take(page), indexedBefore = Take(indexed);
  // Cleared first so that any flag set by one of the calls below shows in the final check.
  Rec(page)->changeFlags = 0;
  EXPECT_EQ(IMG_PageScale(page, 4, 4, 3), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageScale(page, 0, 4, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageScale(page, 4, 0, 1), RC_INVALID_ARG);
  // A negative method passes the argument check that stops method 3 and then finds no worker, so
  // it ends as a format error.
  EXPECT_EQ(IMG_PageScale(page, 4, 4, -1), RC_INVALID_PAGE_FORMAT);
  EXPECT_EQ(IMG_PageScale(page, 9, 6, -1), RC_OK) << "the same size returns before the method is looked at";
  EXPECT_EQ(IMG_PageScale(page, 9, 6, 2), RC_OK);
  EXPECT_EQ(IMG_PageScale(indexed, 4, 4, 1), RC_INVALID_PAGE_FORMAT);
  EXPECT_EQ(IMG_PageScale(indexed, 4, 4, 2), RC_INVALID_PAGE_FORMAT);
  // Set by hand to stand for a page whose device context is in use. It is cleared again before the
  // next check, which would otherwise get this refusal instead of its own.
  Rec(page)->gdiLock = 1;
  EXPECT_EQ(IMG_PageScale(page, 4, 4, 0), RC_PAGE_DC_IN_USE);
  Rec(page)->gdiLock = 0;
  // Here an index of 0 or more makes the page count as not decoded, and -1 as decoded.
  Rec(page)->sourceIndex = 0;
  EXPECT_EQ(IMG_PageScale(page, 4, 4, 0), RC_PAGE_NOT_DECODED);
  Rec(page)->sourceIndex = -1;
  EXPECT_EQ(Diff(Take(page), before), "");
  EXPECT_EQ(Diff(Take(indexed), indexedBefore), "");
  EXPECT_EQ(Rec(page)->changeFlags, 0u) << "no refusal and no same-size call touches the change flags";
}

TEST(ScaleRefusals, RectangleArguments) {
  PageOwner src(MakePage(10, 8, PF_RGB24)), dst(MakePage(6, 5, PF_RGB24));
  const Snapshot s0 = Take(src), d0 = Take(dst);
  const ZB_RECT whole = {0, 0, 6, 5};
  const struct {
    const char* what;
    double l, t, r, b;
    ZB_RECT d;
    int method;
    ZRESULT rc;
  } cases[] = {
      {"method 3", 0, 0, 10, 8, whole, 3, RC_INVALID_ARG},
      {"empty source", 2, 0, 2, 8, whole, 0, RC_INVALID_ARG},
      {"inverted source", 6, 0, 2, 8, whole, 1, RC_INVALID_ARG},
      {"inverted source rows", 0, 7, 10, 1, whole, 1, RC_INVALID_ARG},
      {"source left of the page", -1, 0, 10, 8, whole, 0, RC_INVALID_ARG},
      {"source below the page", 0, 0, 10, 8.5, whole, 0, RC_INVALID_ARG},
      {"source not a number", 0, NAN, 10, 8, whole, 0, RC_INVALID_ARG},
      {"source infinite", 0, 0, INFINITY, 8, whole, 2, RC_INVALID_ARG},
      {"empty destination", 0, 0, 10, 8, {2, 0, 2, 5}, 0, RC_INVALID_ARG},
      {"inverted destination", 0, 0, 10, 8, {5, 0, 1, 5}, 0, RC_INVALID_ARG},
      {"destination off the page", 0, 0, 10, 8, {0, 0, 7, 5}, 0, RC_INVALID_ARG},
      {"destination at a negative row", 0, 0, 10, 8, {0, -1, 6, 5}, 0, RC_INVALID_ARG},
      {"negative method", 0, 0, 10, 8, whole, -1, RC_INVALID_PAGE_FORMAT},
  };
  // The hull decides whether a source fits: a bottom edge of 8.5 needs a ninth row, and the page
  // has 8. The destination is compared after each case, so a partial write is pinned to the case
  // that made it.
  for (const auto& c : cases) {
    EXPECT_EQ(ScaleFromF(dst, &c.d, src, c.l, c.t, c.r, c.b, c.method), c.rc) << c.what;
    EXPECT_EQ(Diff(Take(dst), d0), "") << c.what;
  }
  const ZB_RECT bad = {0, 0, 0, 8};
  EXPECT_EQ(IMG_PageScaleFrom(dst, nullptr, src, &bad, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageScaleFrom(nullptr, nullptr, src, nullptr, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageScaleFrom(dst, nullptr, nullptr, nullptr, 0), RC_INVALID_ARG);
  // The lock is put on the source and the undecoded state on the destination, which shows that the
  // state checks are not limited to one side.
  Rec(src)->gdiLock = 1;
  EXPECT_EQ(IMG_PageScaleFrom(dst, nullptr, src, nullptr, 0), RC_PAGE_DC_IN_USE);
  Rec(src)->gdiLock = 0;
  Rec(dst)->sourceIndex = 2;
  EXPECT_EQ(IMG_PageScaleFrom(dst, nullptr, src, nullptr, 0), RC_PAGE_NOT_DECODED);
  Rec(dst)->sourceIndex = -1;
  // Pages of formats without a worker for the pair.
  PageOwner indexed(MakePage(6, 5, PF_INDEXED8));
  // Nearest neighbour has no worker from 24-bit to indexed, but the weighted methods do have one
  // from indexed to 24-bit, as the next call shows.
  EXPECT_EQ(IMG_PageScaleFrom(indexed, nullptr, src, nullptr, 0), RC_INVALID_PAGE_FORMAT);
  EXPECT_EQ(IMG_PageScaleFrom(dst, nullptr, indexed, nullptr, 1), RC_OK) << "an indexed source converts";
  // Only the source is compared here, because the last call did write to the destination.
  EXPECT_EQ(Diff(Take(src), s0), "");
}

// A left edge a rounding error put just before the page is moved onto it.
TEST(ScaleRefusals, EdgesJustOutsideThePageAreMovedIn) {
  PageOwner src(MakePage(10, 8, PF_GRAY8)), a(MakePage(5, 4, PF_GRAY8)), b(MakePage(5, 4, PF_GRAY8));
  // Near 10 and 8 adjacent doubles are about 1.8e-15 apart, so the right and bottom edges become
  // the next value above. Taken as they are, the hull would end at 11 and 9, outside the page.
  EXPECT_EQ(ScaleFromF(a, nullptr, src, -1e-16, -1e-16, 10 + 1e-15, 8 + 1e-15, 1), RC_OK);
  EXPECT_EQ(ScaleFromF(b, nullptr, src, 0, 0, 10, 8, 1), RC_OK);
  EXPECT_EQ(Diff(Take(a), Take(b)), "");
  EXPECT_EQ(ScaleFromF(a, nullptr, src, -1e-9, 0, 10, 8, 1), RC_INVALID_ARG) << "a real overhang is refused";
}

// A sliver just below the page's right edge: evaluated as written, the nearest-neighbour
// position of the last destination pixels rounds up to 1.0 past the hull's start, one
// column past the page. Positions stay inside the hull: every pixel is column 170.
TEST(ScaleRefusals, PositionsRoundingPastTheHullStayInside) {
  PageOwner src(MakePage(171, 2, PF_RGB24, 3)), dst(MakePage(1200, 2, PF_RGB24));
  // Doubles between 128 and 256 are about 2.8e-14 apart, so this is the last one below 171.
  const double left = 170.99999999999997, right = 171.0;
  ASSERT_EQ(std::floor(left), 170.0);
  const double step = (right - left) / 1200;
  // Guards the premise of the test. The exact position is about 1.2e-17 short of 1, but doubles
  // just below 1 are 1.1e-16 apart, so the sum becomes 1.0 and would select column 171. If the
  // rounding did not happen, the pixel checks would prove nothing.
  ASSERT_GE(1199 * step + ((left - 170) + step * 0.5), 1.0) << "the sliver no longer shows the rounding";
  const Snapshot s = Take(src);
  for (int method = 0; method <= 1; ++method) {
    ASSERT_EQ(ScaleFromF(dst, nullptr, src, left, 0, right, 2, method), RC_OK) << "method " << method;
    const Snapshot d = Take(dst);
    // With a hull of one column the area average also has a single pixel to take, so both methods
    // must copy column 170 of the same row exactly.
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < 1200; ++x) ASSERT_EQ(memcmp(&d.pixels[(y * 1200 + x) * 3], &s.pixels[(y * 171 + 170) * 3], 3), 0) << "method " << method << " pixel " << x;
  }
  // The spline weights need not add up to 4096, so only success is asked for and not an exact
  // copy.
  EXPECT_EQ(ScaleFromF(dst, nullptr, src, left, 0, right, 2, 2), RC_OK);
}

// ---- the rules' own examples ----------------------------------------------------------------

HPAGE GrayRow(std::initializer_list<uint8_t> values, uint32_t rows = 1) {
  HPAGE page = nullptr;
  EXPECT_EQ(IMG_PageCreateNew(uint32_t(values.size()), rows, PF_GRAY8, 0, &page), RC_OK);
  for (uint32_t y = 0; y < rows; ++y) {
    int32_t x = 0;
    // The level goes into all three colour bytes, so 200 is passed as 0xC8C8C8 and the gray page
    // stores 200.
    for (uint8_t v : values) IMG_PageSetPixel(page, x++, int32_t(y), v | v << 8 | v << 16, 0);
  }
  return page;
}

TEST(ScaleExamples, KnownValues) {
  // Area average halving 0, 255, 0, 255: 255 * 2048 * 4096 >> 24 = 127 everywhere.
  PageOwner halved(GrayRow({0, 255, 0, 255, 0, 255}, 2));
  // Two columns and two equal rows merge into each pixel. The exact average is 127.5 and the shift
  // drops the fraction, so 127 is expected and not 128.
  ASSERT_EQ(IMG_PageScale(halved, 3, 1, 1), RC_OK);
  EXPECT_EQ(Take(halved).pixels, (std::vector<uint8_t>{127, 127, 127}));
  // Nearest neighbour halving takes columns 1, 3, 5; doubling 0, 0, 1, 1, 2, 2.
  PageOwner half(GrayRow({10, 11, 12, 13, 14, 15}));
  ASSERT_EQ(IMG_PageScale(half, 3, 1, 0), RC_OK);
  EXPECT_EQ(Take(half).pixels, (std::vector<uint8_t>{11, 13, 15}));
  PageOwner twice(GrayRow({10, 11, 12}));
  ASSERT_EQ(IMG_PageScale(twice, 6, 1, 0), RC_OK);
  EXPECT_EQ(Take(twice).pixels, (std::vector<uint8_t>{10, 10, 11, 11, 12, 12}));
  // A 1 x 1 page to 3 x 3 gives nine copies with nearest neighbour and area average.
  for (int method : {0, 1}) {
    PageOwner one(MakePage(1, 1, PF_RGBA32, 8));
    const Snapshot before = Take(one);
    ASSERT_EQ(IMG_PageScale(one, 3, 3, method), RC_OK);
    const Snapshot after = Take(one);
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(memcmp(&after.pixels[i * 4], before.pixels.data(), 4), 0) << "method " << method << " pixel " << i;
  }
  // A flat page stays flat under the B-spline only where its weights add up to 4096;
  // at whole-pixel positions they add up to 4097, so 255 stays 255 and 1 stays 1.
  PageOwner flat(MakePage(5, 5, PF_GRAY8));
  IMG_PageFill(flat, nullptr, 0xFFFFFFFF, 0);
  // The width stays at 5, so the columns sit on whole pixels, but 5 rows to 6 gives fractional
  // positions with other weight totals. Totals of 4097 across and 4095 down would give 255 * 4097
  // * 4095 >> 24 = 254, hence the tolerance of one.
  ASSERT_EQ(IMG_PageScale(flat, 5, 6, 2), RC_OK);
  for (uint8_t v : Take(flat).pixels) EXPECT_GE(v, 254);
}

// Gray with alpha into a 24-bit page drops alpha; 24-bit into 32-bit supplies 255.
TEST(ScaleExamples, AlphaDroppedAndSupplied) {
  PageOwner ga(MakePage(4, 3, PF_GRAYALPHA16, 5)), rgb(MakePage(4, 3, PF_RGB24)), rgba(MakePage(4, 3, PF_RGBA32));
  for (int method = 0; method <= 2; ++method) {
    ASSERT_EQ(IMG_PageScaleFrom(rgb, nullptr, ga, nullptr, method), RC_OK);
    const Snapshot g = Take(ga), c = Take(rgb);
    if (method == 0) {
      // Gray with alpha takes two bytes a pixel and the level is the first of them. It must turn
      // up in both the first and the third byte of the 24-bit pixel.
      for (uint32_t i = 0; i < 12; ++i) EXPECT_TRUE(c.pixels[i * 3] == g.pixels[i * 2] && c.pixels[i * 3 + 2] == g.pixels[i * 2]);
    }
    // The page just written is the source of this step, so each method runs on its own output from
    // the step before.
    ASSERT_EQ(IMG_PageScaleFrom(rgba, nullptr, rgb, nullptr, method), RC_OK);
    const Snapshot a = Take(rgba);
    for (uint32_t i = 0; i < 12; ++i) {
      EXPECT_EQ(a.pixels[i * 4 + 3], 255) << "method " << method;
      // The spline is left out because it blends neighbours even at whole positions, with weights
      // 683, 2731 and 683. Its alpha must still be 255.
      if (method < 2) {
        EXPECT_EQ(memcmp(&a.pixels[i * 4], &c.pixels[i * 3], 3), 0) << "the same size copies every pixel, method " << method;
      }
    }
  }
}

// A bilevel rectangle written from x = 3 keeps pixels 0, 1 and 2 of the row's first
// byte, and the bits after the rectangle in its last byte.
TEST(ScaleExamples, BilevelRectangleKeepsTheBitsAroundIt) {
  PageOwner src(MakePage(5, 2, PF_BILEVEL)), dst(MakePage(16, 2, PF_BILEVEL));
  IMG_PageFill(src, nullptr, 0xFFFFFF, IMG_RESOLVE_NEAREST);  // white: entry 1, every bit set
  DBitsData bits{};
  ASSERT_EQ(IMG_PageLockBlock(dst, nullptr, ZB_LOCK_WRITE, &bits), RC_OK);
  // The leftmost pixel is the highest bit. 0xA0 is 10100000 and 0x05 is 00000101, so the bits to
  // be kept hold both ones and zeros, and setting or clearing them by mistake would show.
  for (int y = 0; y < 2; ++y) bits.bits[y * bits.stride] = 0xA0, bits.bits[y * bits.stride + 1] = 0x05;
  IMG_PageUnlockBlock(dst, &bits);
  // Columns 3 to 12 are written: the low five bits of the first byte, 0xA0 | 0x1F = 0xBF, and the
  // high five of the second, 0x05 | 0xF8 = 0xFD.
  const ZB_RECT r = {3, 0, 13, 2};
  ASSERT_EQ(IMG_PageScaleFrom(dst, &r, src, nullptr, 0), RC_OK);
  ASSERT_EQ(IMG_PageLockBlock(dst, nullptr, ZB_LOCK_READ, &bits), RC_OK);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(bits.bits[y * bits.stride], 0xBF) << "101 kept, then five set bits";
    EXPECT_EQ(bits.bits[y * bits.stride + 1], 0xFD) << "five set bits, then 101 kept";
  }
  IMG_PageUnlockBlock(dst, &bits);
}

// ---- one page as source and destination -------------------------------------------------------

TEST(ScaleSamePage, OverlappingRectanglesAreRefusedOthersRun) {
  PageOwner page(MakePage(20, 10, PF_RGB24, 4));
  const Snapshot before = Take(page);
  const ZB_RECT over = {5, 0, 15, 5};
  EXPECT_EQ(ScaleFromF(page, &over, page, 0, 0, 10, 10, 1), RC_INVALID_ARG);
  // The source ends at 10.5, so its hull takes in column 10, which is the first destination
  // column.
  const ZB_RECT fractionHull = {10, 0, 20, 5};
  EXPECT_EQ(ScaleFromF(page, &fractionHull, page, 0, 0, 10.5, 10, 1), RC_INVALID_ARG) << "the hull ends at 11";
  EXPECT_EQ(Diff(Take(page), before), "");
  // Rectangles that only share an edge do not overlap.
  const ZB_RECT right = {10, 0, 20, 5};
  ASSERT_EQ(ScaleFromF(page, &right, page, 0, 0, 10, 10, 2), RC_OK);
  // The expected page is the old one with the resampled rectangle laid into it, so the comparison
  // also covers all pixels outside the rectangle.
  const Snapshot want = scaleref::Into(before, right, scaleref::Resample(before, nullptr, {0, 0, 10, 10}, 10, 5, PF_RGB24, 2));
  EXPECT_EQ(Diff(Take(page), want), "");
}

// ---- vector pages ----------------------------------------------------------------------------

struct VectorCalls {
  int scale = 0;
  uint32_t width = 0, height = 0, method = 0;
} g_vector;

ZRESULT ZB_CALL VectorRelease(PageContent*) { return RC_OK; }
ZRESULT ZB_CALL VectorClone(const PageContent*, PageContent*) { return RC_OK; }
ZRESULT ZB_CALL VectorScale(PageContent* page, uint32_t width, uint32_t height, uint32_t method) {
  // The whole record is replaced, and only the call count carries over from the old one.
  g_vector = {g_vector.scale + 1, width, height, method};
  // The handler writes the new size into the page, and the test later reads it back through
  // IMG_PageGetSize.
  page->bitmapInfo.biWidth = int32_t(width);
  page->bitmapInfo.biHeight = int32_t(height);
  return RC_WARN_IMAGE_TOO_SMALL;  // any code: it is handed back
}

HPAGE VectorPage(const VectorPageHandlers* handlers) {
  HPAGE page = MakePage(40, 30, PF_RGB24);
  // Starts from an ordinary raster page and gives up its pixel store. The pointer must be cleared
  // after the release, or the page would still refer to a store it no longer holds.
  zb_Release(Rec(page)->frameBuffer);
  Rec(page)->frameBuffer = nullptr;
  Rec(page)->format = PF_VECTOR;
  // Only the pointer is stored, so the handler table has to live as long as the page may use it.
  // The test declares its tables before the page, so they are destroyed after it.
  Rec(page)->vectorHandlers = handlers;
  return page;
}

TEST(ScaleVector, TheHandlerTakesTheNewSize) {
  VectorPageHandlers full = {};
  full.size = sizeof full;
  full.release = VectorRelease;
  full.clone = VectorClone;
  full.scale = VectorScale;
  VectorPageHandlers noScale = full;
  noScale.scale = nullptr;
  VectorPageHandlers short16 = full;
  // The scale pointer is still set in this table, but it lies beyond the stated size and so has to
  // count as absent.
  short16.size = 24;  // release and clone, no scale slot
  // The record is global, so it is reset here to keep the counts below independent of earlier use.
  g_vector = {};
  PageOwner page(VectorPage(&full));
  EXPECT_EQ(IMG_PageScale(page, 40, 30, 2), RC_OK);
  EXPECT_EQ(g_vector.scale, 0) << "the same size is not handed on";
  EXPECT_EQ(IMG_PageScale(page, 80, 20, 2), RC_WARN_IMAGE_TOO_SMALL);
  EXPECT_EQ(g_vector.scale, 1);
  EXPECT_TRUE(g_vector.width == 80 && g_vector.height == 20 && g_vector.method == 2);
  uint32_t w = 0, h = 0;
  IMG_PageGetSize(page, &w, &h);
  EXPECT_TRUE(w == 80 && h == 20);
  EXPECT_EQ(IMG_PageScale(page, 8, 2, 3), RC_INVALID_ARG);
  Rec(page)->vectorHandlers = &noScale;
  EXPECT_EQ(IMG_PageScale(page, 10, 10, 0), RC_NOT_IMPLEMENTED_2);
  Rec(page)->vectorHandlers = &short16;
  EXPECT_EQ(IMG_PageScale(page, 10, 10, 0), RC_NOT_IMPLEMENTED_2);
  Rec(page)->vectorHandlers = nullptr;
  // A page without any handler table fails differently from one whose table lacks the scale entry.
  EXPECT_EQ(IMG_PageScale(page, 10, 10, 0), RC_FAILED);
  // None of the four calls since the successful one may have reached the handler, including the
  // one with method 3.
  EXPECT_EQ(g_vector.scale, 1);
  // Vector pages have no pixels to resample into or from another page.
  PageOwner raster(MakePage(5, 5, PF_RGB24));
  EXPECT_EQ(IMG_PageScaleFrom(raster, nullptr, page, nullptr, 0), RC_INVALID_PAGE_FORMAT);
  EXPECT_EQ(IMG_PageScaleFrom(page, nullptr, raster, nullptr, 0), RC_INVALID_PAGE_FORMAT);
}

// ---- progress and stop requests ------------------------------------------------------------------

struct Counter {
  // stopAt 0 means never stop. The other fields hold what the callback saw, with total and last
  // taken from its latest call.
  uint32_t calls = 0, stopAt = 0, total = 0, last = 0;
};
int ZB_CALL CountTicks(uint32_t done, uint32_t total, uint64_t user) {
  Counter* c = reinterpret_cast<Counter*>(user);
  ++c->calls;
  c->total = total, c->last = done;
  // Stops at the tick where done reaches stopAt: with 3, ticks 1 and 2 continue and tick 3 returns
  // 0. That row is already written by then, so three rows remain.
  return c->stopAt == 0 || done < c->stopAt;
}

TEST(ScaleProgress, OneTickPerRowAndStopRequests) {
  for (int method = 0; method <= 2; ++method) {
    SCOPED_TRACE(testing::Message() << "method " << method);
    // A stopped page scale leaves the page as it was and frees what it made.
    PageOwner page(MakePage(30, 20, PF_RGB24, 6));
    const Snapshot before = Take(page);
    Counter stop;
    stop.stopAt = 5;
    IMG_PageSetCallback(page, CountTicks, reinterpret_cast<uint64_t>(&stop));
    // Counted after the page, the snapshot and the callback are set up, so any difference comes
    // from the scale call itself.
    const int64_t live = MKGetLiveBlocks();
    EXPECT_EQ(IMG_PageScale(page, 13, 17, method), RC_CANCELLED);
    EXPECT_EQ(MKGetLiveBlocks(), live);
    EXPECT_EQ(Diff(Take(page), before), "");
    // The total is the 17 destination rows for every method, not the 20 source rows.
    EXPECT_EQ(stop.total, 17u) << "started with the destination height";
    EXPECT_EQ(Rec(page)->callback.started, 0) << "finished on the early exit";
    // Into another page: the destination's callback; the rows written stay.
    PageOwner dst(MakePage(12, 9, PF_RGB24, 2));
    Counter all;
    IMG_PageSetCallback(dst, CountTicks, reinterpret_cast<uint64_t>(&all));
    ASSERT_EQ(IMG_PageScaleFrom(dst, nullptr, page, nullptr, method), RC_OK);
    EXPECT_EQ(all.total, 9u);
    EXPECT_EQ(all.last, 9u);
    const Snapshot done = Take(dst);
    Counter three;
    three.stopAt = 3;
    // Clears the page left by the full run. Otherwise rows the stopped run never reached would
    // hold the finished result and look as if they had been written.
    IMG_PageFill(dst, nullptr, 0, 0);
    const Snapshot cleared = Take(dst);
    IMG_PageSetCallback(dst, CountTicks, reinterpret_cast<uint64_t>(&three));
    EXPECT_EQ(IMG_PageScaleFrom(dst, nullptr, page, nullptr, method), RC_CANCELLED);
    const Snapshot stopped = Take(dst);
    for (uint32_t y = 0; y < 9; ++y) {
      const Snapshot& want = y < 3 ? done : cleared;
      // A row is 12 pixels of 3 bytes, 36 in all. The first three rows must match the full run and
      // the other six the cleared page.
      EXPECT_EQ(memcmp(&stopped.pixels[y * 36], &want.pixels[y * 36], 36), 0) << "row " << y;
    }
  }
}

// ---- swapped pages and allocation failures ------------------------------------------------------

HPAGE SwappedPage(uint32_t w, uint32_t h, uint32_t format, uint32_t seed) {
  HPAGE page = MakePage(w, h, format, seed);
  EXPECT_EQ(IMG_PageSetSwapParamsW(page, nullptr, 0x10000, 0, 1), RC_OK);
  EXPECT_EQ(IMG_PageSwapToDisk(page, 0), RC_OK);
  return page;
}

// A swapped page (the smallest view, so rows come through many locks) scales as one in
// memory, and its new store follows its swap settings.
TEST(ScaleSwapped, SameResultsAsInMemory) {
  const struct {
    uint32_t format, w, h, newW, newH;
    int method;
  } cases[] = {
      {PF_RGB24, 700, 300, 233, 97, 1}, {PF_RGB24, 300, 200, 611, 413, 2}, {PF_RGBA32, 500, 300, 157, 900, 2},
      {PF_GRAY8, 900, 700, 300, 233, 1}, {PF_BILEVEL, 2000, 300, 777, 1000, 0}, {PF_INDEXED8, 800, 300, 1601, 151, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << ", method " << c.method);
    // Both pages use the same seed and so start with equal pixels. Any difference after scaling
    // comes from where the pixels are kept.
    PageOwner swapped(SwappedPage(c.w, c.h, c.format, 3)), memory(MakePage(c.w, c.h, c.format, 3));
    ASSERT_EQ(IMG_PageScale(swapped, c.newW, c.newH, c.method), RC_OK);
    ASSERT_EQ(IMG_PageScale(memory, c.newW, c.newH, c.method), RC_OK);
    EXPECT_EQ(Diff(Take(swapped), Take(memory)), "");
    // Starts at 1 so that a call that wrote nothing would fail the check below.
    uint32_t inMemory = 1;
    IMG_PageIsInMemory(swapped, &inMemory);
    EXPECT_EQ(inMemory, 0u);
  }
  // One swapped page as source and destination of non-overlapping rectangles.
  PageOwner one(SwappedPage(600, 400, PF_RGB24, 8)), copy(MakePage(600, 400, PF_RGB24, 8));
  const ZB_RECT bottom = {0, 200, 600, 400};
  // The source ends at 199.5, so its hull ends at row 200, exactly where the destination begins.
  // They share an edge but no row, and the call is allowed.
  for (HPAGE p : {one.page, copy.page}) ASSERT_EQ(ScaleFromF(p, &bottom, p, 0.5, 0, 600, 199.5, 2), RC_OK);
  EXPECT_EQ(Diff(Take(one), Take(copy)), "");
}

// The n-th allocation fails, for n = 1, 2, ... until the call makes fewer than n: every
// failure is RC_OUT_OF_MEMORY, leaves the pages as they were and leaks nothing. (A call
// may also succeed past a failure: a memory store that cannot be had becomes a file.)
TEST(ScaleAllocation, EveryFailureLeavesThePagesAndLeaksNothing) {
  const struct {
    const char* what;
    uint32_t format;
    bool swapped;
    // The second page matters only to the two IMG_PageScaleFrom cases; the others ignore it and
    // change the first page.
    ZRESULT (*op)(HPAGE, HPAGE);
  } cases[] = {
      {"nearest", PF_RGB24, false, [](HPAGE p, HPAGE) { return IMG_PageScale(p, 90, 7, 0); }},
      {"bits", PF_BILEVEL, false, [](HPAGE p, HPAGE) { return IMG_PageScale(p, 90, 7, 0); }},
      {"area down", PF_RGBA32, false, [](HPAGE p, HPAGE) { return IMG_PageScale(p, 17, 9, 1); }},
      {"spline up", PF_GRAYALPHA16, false, [](HPAGE p, HPAGE) { return IMG_PageScale(p, 90, 50, 2); }},
      {"spline swapped", PF_RGB24, true, [](HPAGE p, HPAGE) { return IMG_PageScale(p, 150, 70, 2); }},
      {"area from indexed", PF_INDEXED8, false, [](HPAGE p, HPAGE d) { return IMG_PageScaleFrom(d, nullptr, p, nullptr, 1); }},
      {"nearest from bilevel", PF_BILEVEL, false, [](HPAGE p, HPAGE d) { return IMG_PageScaleFrom(d, nullptr, p, nullptr, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool sawOutOfMemory = false;
    for (uint64_t n = 1;; ++n) {
      // Bounds the sweep, so a call that never gets by with fewer than n allocations fails here
      // and does not loop forever.
      ASSERT_LT(n, 200u) << "the sweep did not end";
      // The pages are made anew for each n, because a call that succeeds past a failure has
      // already changed them.
      PageOwner page(c.swapped ? SwappedPage(200, 120, c.format, 4) : MakePage(41, 23, c.format, 4));
      PageOwner dst(MakePage(30, 20, PF_RGBA32, 1));
      const Snapshot before = Take(page), dstBefore = Take(dst);
      // Taken after the pages and snapshots exist and before the failure is armed, so it counts
      // only what the operation leaves behind.
      const int64_t live = MKGetLiveBlocks();
      MKSetAllocFailure(n, 0);
      const ZRESULT rc = c.op(page, dst);
      // This second call switches the failure off again and returns the number of allocations
      // counted. With n or more the failure was met. It has to come before the snapshots below,
      // which allocate memory themselves.
      const bool failureMet = MKSetAllocFailure(0, 0) >= n;
      if (!failureMet) {
        EXPECT_EQ(rc, RC_OK) << "without a failure";
        break;
      }
      if (rc == RC_OK) continue;
      EXPECT_EQ(rc, RC_OUT_OF_MEMORY) << "allocation " << n;
      sawOutOfMemory = true;
      EXPECT_EQ(MKGetLiveBlocks(), live) << "allocation " << n;
      EXPECT_EQ(Diff(Take(page), before), "") << "allocation " << n;
      EXPECT_EQ(Diff(Take(dst), dstBefore), "") << "allocation " << n;
    }
    // Without at least one reported failure the sweep would have checked none of the cleanup
    // paths.
    EXPECT_TRUE(sawOutOfMemory);
  }
}

}  // namespace
