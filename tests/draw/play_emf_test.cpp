// Playing metafiles onto pages: only the pixels a metafile paints change, on every
// format (pages with alpha make them opaque), at the rectangle asked for or at the
// centred square chosen without one; bad handles and rectangles get their codes.
#include <gtest/gtest.h>

#include <vector>

#include "draw_test_util.h"

using namespace drawtest;
using pagetest::PageOwner;
using pagetest::PatternPage;

namespace {

// A metafile that paints one solid rectangle filling its whole picture.
HENHMETAFILE Filled(COLORREF colour, int32_t w = 40, int32_t h = 30) {
  // With a null frame GDI measures the picture from what is drawn, so the filled rectangle and the
  // picture's bounds coincide and playing it covers the destination from edge to edge.
  return Record(nullptr, [&](HDC dc) {
    RECT all = {0, 0, w, h};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
  });
}

// Owns the handle until the end of the scope, so an ASSERT that returns early from a test still
// frees it. Don't copy one: both copies would delete the same handle.
struct Metafile {
  HENHMETAFILE emf;
  explicit Metafile(HENHMETAFILE e) : emf(e) {}
  ~Metafile() { DeleteEnhMetaFile(emf); }
  operator HENHMETAFILE() const { return emf; }
};

TEST(PlayEMF, OnlyTheRectangleChangesOnEveryFormat) {
  // The rectangle starts at column 3: inside the first byte of a bilevel row.
  const ZB_RECT r = {3, 2, 20, 11};
  for (uint32_t format : pagetest::kAllFormats) {
    // 29 columns are not a multiple of 8, and the rectangle's columns 3 to 19 cover part of a
    // bilevel row's first byte, all of its second and only the first four bits of its third, so
    // neighbouring bits in shared bytes must survive.
    PageOwner page(PatternPage(format, 29, 15, 4));
    uint32_t palette[256];
    pagetest::PaletteOf(page, palette);
    // A colour the page shows exactly: a palette entry, a gray level, any colour.
    uint32_t entry = format == PF_BILEVEL ? palette[1] : format == PF_INDEXED8 ? palette[5] : format <= PF_GRAYALPHA16 ? 0x4D4D4D : 0x3A7FC1;
    // COLORREF keeps red in its low byte, the reverse of `entry`: 0x3A7FC1 becomes 0xC17F3A.
    const COLORREF colour = RGB((entry >> 16) & 0xFF, (entry >> 8) & 0xFF, entry & 0xFF);
    Metafile emf(Filled(colour));
    // Taken before playing, as the reference for every pixel outside the rectangle.
    const PageColours was = ColoursOf(page);
    ASSERT_EQ(IMG_PagePlayEMF(page, emf, &r, 0), RC_OK) << format;
    const pagetest::Pixels after = pagetest::ReadPixels(page);
    const PageColours shown = ColoursOf(page);
    int bad = 0;
    for (uint32_t y = 0; y < 15; ++y)
      for (uint32_t x = 0; x < 29; ++x) {
        const bool in = int32_t(x) >= r.left && int32_t(x) < r.right && int32_t(y) >= r.top && int32_t(y) < r.bottom;
        // Inside, alpha must be 255 whatever the pattern held there; outside, the stored alpha has
        // to match as well as the colour.
        const uint32_t want = in ? 0xFF000000u | (entry & 0xFFFFFF) : was.At(x, y);
        if (shown.At(x, y) != want && bad++ < 5) ADD_FAILURE() << "format " << format << " (" << x << ", " << y << "): " << std::hex << shown.At(x, y) << " want " << want;
      }
    EXPECT_EQ(bad, 0) << format;
    if (format == PF_INDEXED8) {
      // Column 10 of row 5 lies inside the rectangle. The index is checked because a colour
      // comparison alone could not tell entry 5 from another entry of the same colour.
      EXPECT_EQ(after.Row(5)[10], 5) << "the palette entry itself";
    }
  }
}

TEST(PlayEMF, AnEllipseChangesOnlyItsPixels) {
  for (uint32_t format : {PF_RGB24, PF_RGBA32}) {
    PageOwner page(PatternPage(format, 64, 48, 8));
    const PageColours was = ColoursOf(page);
    Metafile emf(Record(nullptr, [](HDC dc) {
      HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
      // Without the null pen the default black outline would be drawn, and its pixels would count
      // as bad below.
      HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
      Ellipse(dc, 0, 0, 64, 48);
      // The brush has to leave the context before it is deleted.
      SelectObject(dc, oldBrush);
      SelectObject(dc, oldPen);
      DeleteObject(brush);
    }));
    ASSERT_EQ(IMG_PagePlayEMF(page, emf, nullptr, 0), RC_OK);
    const PageColours now = ColoursOf(page);
    size_t painted = 0, bad = 0;
    for (uint32_t y = 0; y < 48; ++y)
      for (uint32_t x = 0; x < 64; ++x) {
        // A pixel may only keep its old value or become exactly opaque red, so a blended edge
        // pixel fails.
        if (now.At(x, y) == was.At(x, y)) continue;
        if (now.At(x, y) == 0xFFFF0000u) {
          ++painted;
        } else if (bad++ < 5) {
          ADD_FAILURE() << "(" << x << ", " << y << ") is " << std::hex << now.At(x, y);
        }
      }
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(now.At(32, 24), 0xFFFF0000u);  // the middle, opaque red
    EXPECT_EQ(now.At(0, 0), was.At(0, 0));  // the corners keep colour and alpha
    EXPECT_EQ(now.At(63, 47), was.At(63, 47));
    // Roughly the ellipse's area (pi / 4 of the page).
    EXPECT_GT(painted, size_t(0.70 * 64 * 48));
    // The page has 3072 pixels and the ellipse about 2413; the limits are about 2150 and 2611.
    EXPECT_LT(painted, size_t(0.85 * 64 * 48));
  }
}

TEST(PlayEMF, WithoutARectangle) {
  struct Case {
    uint32_t width, height;
    int32_t mode;
    // Right and bottom are exclusive. Mode -1 expects a centred square, with odd margins rounded
    // down: for 1000 x 600 its side is 283, so left is (1000 - 283) / 2 = 358. Mode 0 expects the
    // whole page.
    ZB_RECT painted;
  } cases[] = {
      {3000, 1200, -1, {1350, 450, 1650, 750}},
      {1000, 600, -1, {358, 158, 641, 441}},
      {200, 150, -1, {25, 0, 175, 150}},
      {200, 150, 0, {0, 0, 200, 150}},
  };
  Metafile emf(Filled(RGB(0, 0, 0)));
  for (const Case& k : cases) {
    PageOwner page(nullptr);
    ASSERT_EQ(IMG_PageCreateNew(k.width, k.height, PF_GRAY8, 0xFFFFFFFF, &page.page), RC_OK);
    ASSERT_EQ(IMG_PagePlayEMF(page, emf, nullptr, k.mode), RC_OK);
    // The bounding box of the black pixels.
    const pagetest::Pixels p = pagetest::ReadPixels(page);
    // Starts inverted so that the first black pixel sets all four sides; if nothing was painted it
    // stays so and the comparisons fail.
    ZB_RECT box = {INT32_MAX, INT32_MAX, -1, -1};
    for (uint32_t y = 0; y < k.height; ++y)
      for (uint32_t x = 0; x < k.width; ++x)
        if (p.Row(y)[x] == 0) {
          box.left = std::min(box.left, int32_t(x));
          box.top = std::min(box.top, int32_t(y));
          box.right = std::max(box.right, int32_t(x) + 1);
          box.bottom = std::max(box.bottom, int32_t(y) + 1);
        }
    EXPECT_EQ(box.left, k.painted.left) << k.width << " x " << k.height;
    EXPECT_EQ(box.top, k.painted.top) << k.width << " x " << k.height;
    EXPECT_EQ(box.right, k.painted.right) << k.width << " x " << k.height;
    EXPECT_EQ(box.bottom, k.painted.bottom) << k.width << " x " << k.height;
  }
}

TEST(PlayEMF, BadArguments) {
  PageOwner page(PatternPage(PF_RGB24, 20, 20, 1));
  Metafile emf(Filled(RGB(1, 2, 3)));
  // Compared after the rejected calls, which must leave the pixels as they were.
  const pagetest::Pixels before = pagetest::ReadPixels(page);
  const ZB_RECT outside = {30, 30, 40, 40}, empty = {5, 5, 5, 9};
  EXPECT_EQ(IMG_PagePlayEMF(page, emf, &outside, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PagePlayEMF(page, emf, &empty, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PagePlayEMF(page, nullptr, nullptr, 0), RC_INVALID_ARG);
  // A live GDI handle of the wrong kind, as opposed to a null one.
  HBITMAP notAMetafile = CreateBitmap(2, 2, 1, 32, nullptr);
  EXPECT_EQ(IMG_PagePlayEMF(page, reinterpret_cast<HENHMETAFILE>(notAMetafile), nullptr, 0), RC_INVALID_ARG);
  DeleteObject(notAMetafile);
  EXPECT_EQ(IMG_PagePlayEMF(nullptr, emf, nullptr, 0), RC_INVALID_ARG);
  EXPECT_TRUE(pagetest::ReadPixels(page) == before);

  // A vector page has no pixels to paint on.
  std::vector<uint8_t> bytes(GetEnhMetaFileBits(emf, 0, nullptr));
  GetEnhMetaFileBits(emf, UINT(bytes.size()), bytes.data());
  HIMAGE image = nullptr;
  IMG_ImageCreateEmpty(&image);
  ASSERT_GE(int32_t(IMG_ImageLoadFromMemory(image, bytes.data(), bytes.size())), 0);
  HPAGE vector = nullptr;
  IMG_ImageGetPage(image, 0, &vector);
  // The same metafile is valid here, so the code comes from the page's format.
  EXPECT_EQ(IMG_PagePlayEMF(vector, emf, nullptr, 0), RC_INVALID_PAGE_FORMAT);
  IMG_ImageDestroy(image);
}

}  // namespace
