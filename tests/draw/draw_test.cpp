// Drawing pages on device contexts against real GDI: one-to-one drawing shows every
// format's pixels exactly (alpha over the device or the page's background by the
// (a s + (255 - a) d + 126) / 255 rule), stretched drawing gives the resampling
// worker's pixels exactly, clipping to the page and to the device draws only what is
// visible, and bad arguments and contexts get their codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "draw_test_util.h"

using namespace drawtest;
using pagetest::BlendBgr;
using pagetest::PageOwner;
using pagetest::PatternPage;

namespace {

constexpr uint32_t kRed = 0xFF0000;  // 0x00RRGGBB, as the target holds it

bool HasAlpha(uint32_t format) { return format == PF_GRAYALPHA16 || format == PF_RGBA32; }

// What a device pixel must show for a page colour (0xAARRGGBB) over `under`.
uint32_t Shown(uint32_t format, uint32_t colour, uint32_t under, uint32_t mask = 0xFFFFFF) {
  if (!HasAlpha(format)) return colour & mask;
  return BlendBgr(colour & mask, under, colour >> 24) & 0xFFFFFF;
}

// Checks that the target shows `expected(x, y)` inside `area` and `outside` elsewhere.
template <class Expected>
void ExpectTarget(const TargetDC& t, const RECT& area, uint32_t outside, Expected&& expected, const char* what) {
  int bad = 0;
  for (int32_t y = 0; y < t.height(); ++y)
    for (int32_t x = 0; x < t.width(); ++x) {
      const bool in = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
      const uint32_t want = in ? expected(x - area.left, y - area.top) : outside;
      if (t.At(x, y) != want && bad++ < 5) ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << std::hex << t.At(x, y) << ", want " << want;
    }
  EXPECT_EQ(bad, 0) << what;
}

TEST(DrawOneToOne, EveryFormatShowsItsPixels) {
  for (uint32_t format : pagetest::kAllFormats) {
    PageOwner page(PatternPage(format, 37, 23, format));
    const PageColours c = ColoursOf(page);
    TargetDC t(60, 40, kRed);
    ASSERT_EQ(IMG_PageDraw(page, t.dc(), 5, 7, 37, 23, 0, 0, 0), RC_OK) << format;
    ExpectTarget(t, RECT{5, 7, 42, 30}, kRed, [&](int32_t x, int32_t y) { return Shown(format, c.At(x, y), kRed); }, "over the device");

    // Over the page's background colour instead (green), from a source offset.
    ASSERT_EQ(IMG_PageSetBgColor(page, 0xFF00FF00), RC_OK);
    t.Fill(kRed);
    ASSERT_EQ(IMG_PageDraw(page, t.dc(), 0, 0, 20, 10, 4, 3, IMG_DRAW_BGCOLOR), RC_OK) << format;
    ExpectTarget(t, RECT{0, 0, 20, 10}, kRed, [&](int32_t x, int32_t y) { return Shown(format, c.At(x + 4, y + 3), 0x00FF00); }, "over bgColor");
  }
}

TEST(DrawOneToOne, OpaqueAndSwappedPages) {
  // Alpha ignored when asked: the colours as stored.
  for (uint32_t format : {PF_RGBA32, PF_GRAYALPHA16}) {
    PageOwner page(PatternPage(format, 30, 12, 5));
    const PageColours c = ColoursOf(page);
    TargetDC t(30, 12, kRed);
    ASSERT_EQ(IMG_PageDraw(page, t.dc(), 0, 0, 30, 12, 0, 0, IMG_DRAW_OPAQUE), RC_OK);
    ExpectTarget(t, RECT{0, 0, 30, 12}, kRed, [&](int32_t x, int32_t y) { return c.At(x, y) & 0xFFFFFF; }, "opaque");
  }
  // A page in a swap file whose views hold 21 of its rows: drawn through the workers
  // (its rows cannot go to the device at once), with the same pixels.
  PageOwner page(PatternPage(PF_RGB24, 1000, 50, 6));
  const PageColours c = ColoursOf(page);
  ASSERT_EQ(IMG_PageSetSwapParamsW(page, nullptr, 0x10000, 0x10000, 1), RC_OK);
  ASSERT_EQ(IMG_PageSwapToDisk(page, 1), RC_OK);
  TargetDC t(1000, 50, kRed);
  ASSERT_EQ(IMG_PageDraw(page, t.dc(), 0, 0, 1000, 50, 0, 0, 0), RC_OK);
  ExpectTarget(t, RECT{0, 0, 1000, 50}, kRed, [&](int32_t x, int32_t y) { return c.At(x, y) & 0xFFFFFF; }, "swapped");
}

TEST(DrawOneToOne, DroppedChannels) {
  struct Case {
    uint32_t flags, mask;
  } cases[] = {{IMG_DRAW_NO_BLUE, 0xFFFF00},
               {IMG_DRAW_NO_GREEN, 0xFF00FF},
               {IMG_DRAW_NO_RED, 0x00FFFF},
               {IMG_DRAW_NO_RED | IMG_DRAW_NO_BLUE, 0x00FF00},
               {IMG_DRAW_NO_BLUE | IMG_DRAW_NO_GREEN | IMG_DRAW_NO_RED, 0}};
  for (uint32_t format : {PF_RGB24, PF_RGBA32, PF_INDEXED8}) {
    PageOwner page(PatternPage(format, 16, 9, 7));
    const PageColours c = ColoursOf(page);
    for (const Case& k : cases) {
      TargetDC t(16, 9, 0x808080);
      ASSERT_EQ(IMG_PageDraw(page, t.dc(), 0, 0, 16, 9, 0, 0, k.flags), RC_OK);
      // The alpha of a masked pixel still weighs it.
      ExpectTarget(t, RECT{0, 0, 16, 9}, 0, [&](int32_t x, int32_t y) { return Shown(format, c.At(x, y), 0x808080, k.mask); }, "masked");
    }
  }
}

TEST(DrawOneToOne, InAMappedContext) {
  // Two device pixels per logical unit: one page pixel per device pixel still, the
  // source as wide as the destination is in device pixels and clipped to the page.
  PageOwner page(PatternPage(PF_RGB24, 20, 10, 3));
  const PageColours c = ColoursOf(page);
  TargetDC t(80, 60, kRed);
  SetMapMode(t.dc(), MM_ANISOTROPIC);
  SetWindowExtEx(t.dc(), 1, 1, nullptr);
  SetViewportExtEx(t.dc(), 2, 2, nullptr);
  ASSERT_EQ(IMG_PageDraw(page, t.dc(), 5, 5, 20, 10, 0, 0, 0), RC_OK);
  ExpectTarget(t, RECT{10, 10, 30, 20}, kRed, [&](int32_t x, int32_t y) { return c.At(x, y) & 0xFFFFFF; }, "mapped");
}

TEST(DrawOneToOne, SourceClippedToThePage) {
  // 100 x 100 page, 200 x 200 asked: the source is clipped and the destination with it.
  PageOwner page(PatternPage(PF_GRAY8, 100, 100, 5));
  const PageColours c = ColoursOf(page);
  TargetDC t(300, 300, kRed);
  ASSERT_EQ(IMG_PageDraw(page, t.dc(), 0, 0, 200, 200, 0, 0, 0), RC_OK);
  ExpectTarget(t, RECT{0, 0, 100, 100}, kRed, [&](int32_t x, int32_t y) { return c.At(x, y) & 0xFFFFFF; }, "clipped");
}

struct StretchCase {
  uint32_t format;
  int32_t method;
  double left, top, right, bottom;
  RECT dst;
};

TEST(StretchDraw, GivesTheWorkersPixels) {
  const StretchCase cases[] = {
      {PF_RGB24, IMG_RESAMPLE_NEAREST, 0, 0, 41, 29, {3, 2, 103, 75}},  // enlarged 2.44 x 2.52
      {PF_RGB24, IMG_RESAMPLE_AREA, 0, 0, 41, 29, {0, 0, 17, 11}},  // reduced
      {PF_RGB24, IMG_RESAMPLE_BSPLINE, 0, 0, 41, 29, {1, 1, 90, 70}},
      {PF_BILEVEL, IMG_RESAMPLE_BSPLINE, 2.5, 1.25, 30.75, 20, {0, 0, 57, 44}},  // fractional source
      {PF_INDEXED8, IMG_RESAMPLE_AREA, 2.5, 1.25, 30.75, 20, {0, 0, 13, 9}},
      {PF_GRAY8, IMG_RESAMPLE_NEAREST, 10, 5, 20, 15, {0, 0, 33, 7}},
      {PF_GRAYALPHA16, IMG_RESAMPLE_BSPLINE, 0, 0, 41, 29, {4, 4, 70, 50}},
      {PF_RGBA32, IMG_RESAMPLE_AREA, 0.5, 0.5, 40.5, 28.5, {0, 0, 23, 19}},
      {PF_RGBA32, IMG_RESAMPLE_NEAREST, 0, 0, 41, 29, {2, 0, 120, 80}},
  };
  for (const StretchCase& k : cases) {
    PageOwner page(PatternPage(k.format, 41, 29, 11));
    const uint32_t w = uint32_t(k.dst.right - k.dst.left), h = uint32_t(k.dst.bottom - k.dst.top);
    const PageColours worker = Resampled(page, k.left, k.top, k.right, k.bottom, w, h, k.method);
    TargetDC t(130, 90, 0x3366AA);
    const ZB_RECT dst = {k.dst.left, k.dst.top, k.dst.right, k.dst.bottom};
    if (k.left == std::floor(k.left) && k.top == std::floor(k.top) && k.right == std::floor(k.right) && k.bottom == std::floor(k.bottom)) {
      const ZB_RECT src = {int32_t(k.left), int32_t(k.top), int32_t(k.right), int32_t(k.bottom)};
      ASSERT_EQ(IMG_PageStretchDraw(page, t.dc(), &dst, &src, 0, k.method), RC_OK);
    } else {
      ASSERT_EQ(IMG_PageDrawF(page, t.dc(), &dst, k.left, k.top, k.right, k.bottom, 0, k.method), RC_OK);
    }
    ExpectTarget(t, k.dst, 0x3366AA, [&](int32_t x, int32_t y) { return Shown(k.format, worker.At(x, y), 0x3366AA); }, "stretched");
  }
}

TEST(StretchDraw, SourceLeftOfThePageMovesTheDestination) {
  // Source left -10 at scale 2: the destination starts 20 device pixels further right
  // and shows the source from column 0.
  PageOwner page(PatternPage(PF_RGB24, 60, 50, 2));
  TargetDC t(220, 120, kRed);
  const ZB_RECT dst = {0, 0, 200, 100}, src = {-10, 0, 90, 50};
  ASSERT_EQ(IMG_PageStretchDraw(page, t.dc(), &dst, &src, 0, IMG_RESAMPLE_NEAREST), RC_OK);
  // The source right (90) is past the page too: the destination ends at 20 + 2 * 60.
  const PageColours worker = Resampled(page, 0, 0, 60, 50, 120, 100, IMG_RESAMPLE_NEAREST);
  ExpectTarget(t, RECT{20, 0, 140, 100}, kRed, [&](int32_t x, int32_t y) { return worker.At(x, y) & 0xFFFFFF; }, "moved");
}

TEST(StretchDraw, PartlyOffTheDeviceDrawsTheVisiblePart) {
  for (int32_t method : {IMG_RESAMPLE_NEAREST, IMG_RESAMPLE_AREA, IMG_RESAMPLE_BSPLINE}) {
    PageOwner page(PatternPage(PF_RGBA32, 50, 40, 9));
    // The whole drawing on a large device, and the same destination moved partly off a
    // small one: what the small one shows is the large one's pixels. (A scale of 2
    // keeps every position exact: nearest neighbour at a scale such as 2.5 meets exact
    // ties between two pixels, which either rounding may take.)
    TargetDC whole(300, 300, kRed);
    const ZB_RECT all = {100, 100, 200, 180};
    ASSERT_EQ(IMG_PageStretchDraw(page, whole.dc(), &all, nullptr, 0, method), RC_INVALID_ARG);  // a null source is empty
    const ZB_RECT src = {0, 0, 50, 40};
    ASSERT_EQ(IMG_PageStretchDraw(page, whole.dc(), &all, &src, 0, method), RC_OK);
    TargetDC part(60, 50, kRed);
    const ZB_RECT off = {-40, -30, 60, 50};
    ASSERT_EQ(IMG_PageStretchDraw(page, part.dc(), &off, &src, 0, method), RC_OK);
    ExpectTarget(part, RECT{0, 0, 60, 50}, kRed, [&](int32_t x, int32_t y) { return whole.At(x + 140, y + 130); }, "visible part");
    // Wholly off the device: nothing drawn, not an error.
    const ZB_RECT away = {-300, 0, -200, 80};
    part.Fill(kRed);
    ASSERT_EQ(IMG_PageStretchDraw(page, part.dc(), &away, &src, 0, method), RC_OK);
    ExpectTarget(part, RECT{0, 0, 0, 0}, kRed, [](int32_t, int32_t) { return 0u; }, "nothing");
  }
}

TEST(StretchDraw, BadArgumentsAndContexts) {
  PageOwner page(PatternPage(PF_RGB24, 20, 20, 1));
  TargetDC t(30, 30, kRed);
  const ZB_RECT dst = {0, 0, 20, 20}, src = {0, 0, 20, 20}, empty = {5, 5, 5, 10};
  EXPECT_EQ(IMG_PageDrawF(page, t.dc(), &dst, 4, 0, 4, 10, 0, 0), RC_INVALID_ARG);  // right == left
  EXPECT_EQ(IMG_PageDrawF(page, t.dc(), &dst, 0, 10, 10, 2, 0, 0), RC_INVALID_ARG);  // bottom < top
  EXPECT_EQ(IMG_PageDrawF(page, t.dc(), &dst, NAN, 0, 10, 10, 0, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageDrawF(page, t.dc(), &dst, 0, 0, INFINITY, 10, 0, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageStretchDraw(page, t.dc(), &dst, &empty, 0, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageStretchDraw(nullptr, t.dc(), &dst, &src, 0, 0), RC_INVALID_ARG);
  uint32_t query = PF_RGB24;
  EXPECT_EQ(IMG_PageStretchDraw(IMG_FORMAT_QUERY(&query), t.dc(), &dst, &src, 0, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageDraw(page, t.dc(), INT32_MAX - 5, 0, 10, 10, 0, 0, 0), RC_INVALID_ARG);  // right overflows

  // Contexts GDI does not know never succeed, even with nothing to draw.
  HDC deleted = CreateCompatibleDC(nullptr);
  DeleteDC(deleted);
  HBITMAP notADc = CreateBitmap(4, 4, 1, 32, nullptr);
  for (HDC dc : {HDC(nullptr), deleted, reinterpret_cast<HDC>(notADc)}) {
    EXPECT_EQ(IMG_PageStretchDraw(page, dc, &dst, &src, 0, 0), RC_GDI_ERROR);
    EXPECT_EQ(IMG_PageStretchDraw(page, dc, nullptr, &src, 0, 0), RC_GDI_ERROR);
    EXPECT_EQ(IMG_PageDraw(page, dc, 0, 0, 10, 10, 0, 0, 0), RC_GDI_ERROR);
    EXPECT_EQ(IMG_PagePrint(page, dc, &dst, nullptr, 0), RC_GDI_ERROR);
  }
  DeleteObject(notADc);

  // An empty destination, or a source wholly off the page, draws nothing.
  EXPECT_EQ(IMG_PageStretchDraw(page, t.dc(), nullptr, &src, 0, 0), RC_OK);
  const ZB_RECT beyond = {40, 40, 60, 60};
  EXPECT_EQ(IMG_PageStretchDraw(page, t.dc(), &dst, &beyond, 0, 0), RC_OK);
  EXPECT_EQ(IMG_PageDrawF(page, t.dc(), &dst, 0, 0, 20, 20, 0, 7), RC_OK);  // no worker for the method
  ExpectTarget(t, RECT{0, 0, 0, 0}, kRed, [](int32_t, int32_t) { return 0u; }, "untouched");

  // A page whose context is out.
  HDC pageDc = nullptr;
  ASSERT_EQ(IMG_PageGetDC(page, nullptr, nullptr, &pageDc), RC_OK);
  EXPECT_EQ(IMG_PageStretchDraw(page, t.dc(), &dst, &src, 0, 0), RC_PAGE_DC_IN_USE);
  EXPECT_EQ(IMG_PageDraw(page, t.dc(), 0, 0, 10, 10, 0, 0, 0), RC_PAGE_DC_IN_USE);
  EXPECT_EQ(IMG_PagePrint(page, t.dc(), &dst, nullptr, 0), RC_PAGE_DC_IN_USE);
  EXPECT_EQ(IMG_PageReleaseDC(page, pageDc), RC_OK);
}

// A picture recorded by GDI as the vector page of a loaded enhanced metafile: a white
// field with a red square in its middle.
struct VectorPicture {
  HIMAGE image = nullptr;
  HPAGE page = nullptr;
  std::vector<uint8_t> bytes;
  VectorPicture() : bytes(RedSquareMetafileBytes({0, 0, 100, 80}, {30, 20, 70, 60})) {
    IMG_ImageCreateEmpty(&image);
    EXPECT_GE(int32_t(IMG_ImageLoadFromMemory(image, bytes.data(), bytes.size())), 0);
    IMG_ImageGetPage(image, 0, &page);
  }
  ~VectorPicture() { IMG_ImageDestroy(image); }
};

TEST(StretchDraw, VectorPagesArePlayed) {
  VectorPicture picture;
  uint32_t format = 0, w = 0, h = 0;
  IMG_PageGetFormat(picture.page, &format);
  IMG_PageGetSize(picture.page, &w, &h);
  ASSERT_EQ(format, PF_VECTOR);
  // Twice the nominal size: the square covers the middle half.
  TargetDC t(2 * int32_t(w), 2 * int32_t(h), 0);
  const ZB_RECT dst = {0, 0, 2 * int32_t(w), 2 * int32_t(h)}, src = {0, 0, int32_t(w), int32_t(h)};
  ASSERT_EQ(IMG_PageStretchDraw(picture.page, t.dc(), &dst, &src, 0, IMG_RESAMPLE_BSPLINE), RC_OK);
  EXPECT_EQ(t.At(int32_t(w), int32_t(h)), kRed);
  EXPECT_EQ(t.At(5, 5), 0xFFFFFFu);
  EXPECT_EQ(t.At(2 * int32_t(w) - 5, 2 * int32_t(h) - 5), 0xFFFFFFu);
}

}  // namespace
