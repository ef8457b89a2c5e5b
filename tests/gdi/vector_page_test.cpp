// Vector pages through their handlers and through every path of the library that meets
// them: rendering into raster pages (colour, gray, alpha, bilevel, in bands), playing
// into a device context, cloning, scaling, conversion and saving.
#include <gtest/gtest.h>

#include "gdi_test_util.h"
#include "page/page.h"

using namespace gditest;

namespace {

// 100 x 50: the left half red, the right half green (or nothing, with rightToo false).
std::vector<uint8_t> Halves(bool rightToo = true, COLORREF left = RGB(255, 0, 0)) {
  return RecordEnhanced(nullptr, nullptr, [&](HDC dc) {
    // Rectangles leave out their right and bottom edges, so the halves meet at x = 50 without
    // sharing a column.
    RECT l = {0, 0, 50, 50}, r = {50, 0, 100, 50};
    HBRUSH red = CreateSolidBrush(left), green = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(dc, &l, red);
    if (rightToo) FillRect(dc, &r, green);
    else {
      // Something invisible at the far corner keeps the picture 100 x 50.
      SetPixelV(dc, 99, 49, RGB(0, 255, 0));
    }
    DeleteObject(red);
    DeleteObject(green);
  });
}

// Values come back as 0xAABBGGRR, so opaque red is 0xFF0000FF. A failed read is reported by
// EXPECT, since ASSERT cannot be used in a function that returns a value, and gives 0.
uint32_t Pixel(HPAGE page, int32_t x, int32_t y) {
  uint32_t c = 0;
  EXPECT_EQ(IMG_PageGetPixel(page, x, y, &c), RC_OK);
  return c;
}

TEST(VectorPage, RendersIntoEveryRasterFormat) {
  Loaded l(Halves());
  // A vector file loads with code 3, while the bitmap read back in SavesAsABitmap loads with 0.
  ASSERT_EQ(l.rc, 3u);
  const uint32_t gray = 0xFF000000u, red = 0xFF0000FFu, green = 0xFF00FF00u;
  struct Case {
    uint32_t format;
    uint32_t left, right;  // IMG_PageGetPixel values (palette pages: ignoring the index)
  };
  const Case cases[] = {
      {PF_BILEVEL, red, green},
      {PF_INDEXED8, red, green},
      {PF_GRAY8, gray | 0x4C4C4C, gray | 0x959595},  // (306 * 255) >> 10 = 76, (601 * 255) >> 10 = 149
      {PF_GRAYALPHA16, gray | 0x4C4C4C, gray | 0x959595},
      {PF_RGB24, red, green},
      {PF_RGBA32, red, green},
  };
  for (const Case& c : cases) {
    HENHMETAFILE emf = nullptr;
    HPAGE copy = nullptr;
    ASSERT_EQ(IMG_PageClone(l.page, &copy, nullptr), RC_OK);
    // The handle is noted before the conversion because the page gives it up. Only this copy of it
    // can show afterwards that GDI no longer knows the metafile.
    emf = PageMetafile(copy);
    ASSERT_EQ(IMG_PageConvertToFormat(copy, c.format), RC_OK) << c.format;
    uint32_t format = 0, width = 0, height = 0;
    IMG_PageGetFormat(copy, &format);
    IMG_PageGetSize(copy, &width, &height);
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(width, 100u);
    EXPECT_EQ(height, 50u);
    EXPECT_EQ(PageMetafile(copy), nullptr) << "the picture is released";
    EXPECT_EQ(GetObjectType(emf), 0u) << "and its handle deleted";
    // On palette pages the top byte is the palette index, which depends on how the palette was
    // built, so only the colour is compared. A bilevel page must still show red and green: its two
    // entries come from the picture.
    const uint32_t mask = c.format <= PF_INDEXED8 ? 0x00FFFFFFu : 0xFFFFFFFFu;
    EXPECT_EQ(Pixel(copy, 25, 25) & mask, c.left & mask) << c.format;
    EXPECT_EQ(Pixel(copy, 75, 25) & mask, c.right & mask) << c.format;
    IMG_PageDestroy(copy);
  }
}

// Rendering with alpha: what the picture paints is opaque, the rest transparent in the
// background colour.
TEST(VectorPage, RenderWithAlphaShowsCoverage) {
  Loaded l(Halves(false));
  ASSERT_EQ(l.rc, 3u);
  const uint32_t background = 0xFF4080C0u;  // red 0xC0, green 0x80, blue 0x40
  HPAGE rgba = Rendered(l.page, 100, 50, PF_RGBA32, background);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(Pixel(rgba, 10, 10), 0xFF0000FFu);
  // The same three colour bytes as the background, but with alpha 0: the colour is kept even where
  // nothing was painted.
  EXPECT_EQ(Pixel(rgba, 70, 10), 0x004080C0u);
  IMG_PageDestroy(rgba);
  HPAGE grayAlpha = Rendered(l.page, 100, 50, PF_GRAYALPHA16, background);
  ASSERT_NE(grayAlpha, nullptr);
  // The weights add up to 1024, hence the shift by 10. Here 58752 + 76928 + 7488 = 143168, which
  // gives 139, or 0x8B.
  const uint32_t bgGray = (306 * 0xC0 + 601 * 0x80 + 117 * 0x40) >> 10;
  EXPECT_EQ(Pixel(grayAlpha, 10, 10), 0xFF4C4C4Cu);
  // Multiplying by 0x010101 repeats the gray in all three colour bytes and leaves alpha at 0.
  EXPECT_EQ(Pixel(grayAlpha, 70, 10), bgGray * 0x010101u);
  IMG_PageDestroy(grayAlpha);
}

// The picture fills whatever size the page has been given.
TEST(VectorPage, ScaleChangesOnlyTheNominalSize) {
  Loaded l(Halves());
  ASSERT_EQ(l.rc, 3u);
  HPAGE big = Rendered(l.page, 300, 20, PF_RGB24, 0xFFFFFFFF);
  ASSERT_NE(big, nullptr);
  // The width grows threefold, so the halves now meet at x = 150. Column 100 comes from source
  // column 33 and column 200 from 66. Rgb gives 0xRRGGBB, the reverse byte order of Pixel.
  EXPECT_EQ(Rgb(big, 100, 10), 0xFF0000u);
  EXPECT_EQ(Rgb(big, 200, 10), 0x00FF00u);
  IMG_PageDestroy(big);

  PageContent* content = ContentOf(l.page);
  const VectorPageHandlers* h = HandlersOf(l.page);
  HENHMETAFILE emf = PageMetafile(l.page);
  // Clearing the flags first shows that bit 2 is set by scale itself.
  content->changeFlags = 0;
  EXPECT_EQ(h->scale(content, 640, 480, 7), RC_OK);
  EXPECT_EQ(content->bitmapInfo.biWidth, 640);
  EXPECT_EQ(content->bitmapInfo.biHeight, 480);
  EXPECT_EQ(content->changeFlags & 2u, 2u);
  // Scaling keeps the same handle: only the size in the header changes, and the picture is
  // stretched when it is rendered.
  EXPECT_EQ(PageMetafile(l.page), emf);
  EXPECT_EQ(h->scale(content, 0, 480, 0), RC_INVALID_ARG);
  // 0x80000000 does not fit the signed biWidth. The refused calls must also leave the earlier 640
  // in place.
  EXPECT_EQ(h->scale(content, 0x80000000u, 480, 0), RC_INVALID_ARG);
  EXPECT_EQ(content->bitmapInfo.biWidth, 640);
}

// The band loop: a picture of stripes rendered into a store that hands out a few rows
// per lock lands row for row, and progress counts every row.
TEST(VectorPage, RendersInBandsOfTheTargetStore) {
  const int width = 1000, height = 600;
  Loaded l(RecordEnhanced(nullptr, nullptr, [&](HDC dc) {
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
    for (int y = 0; y < height; y += 10) {
      RECT r = {0, y, width, y + 10};
      FillRect(dc, &r, (y / 10) % 2 ? blue : red);
    }
    DeleteObject(red);
    DeleteObject(blue);
  }));
  ASSERT_EQ(l.rc, 3u);
  HPAGE page = nullptr;
  ASSERT_EQ(IMG_PageClone(l.page, &page, nullptr), RC_OK);
  // A row of 1000 pixels in 24 bits takes 3000 bytes, so a view of 65536 bytes holds about 21 rows
  // and the 600 rows need many locks.
  ASSERT_EQ(IMG_PageSetSwapParamsW(page, nullptr, 0x10000, 0, 1), RC_OK);  // a file, 64 KiB views
  struct Progress {
    uint32_t done = 0, total = 0, calls = 0;
  } progress;
  // The callback gets the address of a local variable as an integer. The page is destroyed at the
  // end of the test, before that variable goes out of scope.
  IMG_PageSetCallback(
      page,
      [](uint32_t done, uint32_t total, uint64_t user) -> int {
        Progress* p = reinterpret_cast<Progress*>(user);
        p->done = done, p->total = total, ++p->calls;
        return 1;
      },
      reinterpret_cast<uint64_t>(&progress));
  ASSERT_EQ(IMG_PageConvertToFormat(page, PF_RGB24), RC_OK);
  DFrameBuffer* store = P(page)->frameBuffer;
  ASSERT_EQ(store->GetType(), ZB_FB_TYPE_MAPPED);
  ASSERT_LT(store->GetMaxRows(width), 60u) << "the render has to work in bands";
  // Each stripe is 10 rows high and sampled at its middle. Row 5 is red and row 15 blue, so a band
  // landing in the wrong place shows up as a wrong colour.
  for (int y = 5; y < height; y += 10) EXPECT_EQ(Rgb(page, width / 2, y), (y / 10) % 2 ? 0x0000FFu : 0xFF0000u) << y;
  EXPECT_EQ(progress.total, uint32_t(height));
  EXPECT_EQ(progress.done, uint32_t(height));
  EXPECT_GT(progress.calls, 5u);
  IMG_PageDestroy(page);
}

TEST(VectorPage, RendersIntoABilevelTargetWithItsPalette) {
  Loaded l(Halves(false, RGB(0, 0, 0)));
  ASSERT_EQ(l.rc, 3u);
  HPAGE target = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(100, 50, PF_BILEVEL, 0xFF000000, &target), RC_OK);
  const uint32_t palette[2] = {0x000000, 0xFFFFFF};
  ASSERT_EQ(IMG_PageSetPalette(target, palette, 2), RC_OK);
  const VectorPageHandlers* h = HandlersOf(l.page);
  ASSERT_EQ(h->renderBilevel(ContentOf(l.page), ContentOf(target), 0xFFFFFF, nullptr), RC_OK);
  // The top byte is the palette index. Black paint finds entry 0, and the unpainted half takes the
  // white background, entry 1, giving 0x01FFFFFF.
  EXPECT_EQ(Pixel(target, 10, 10), 0x00000000u);
  EXPECT_EQ(Pixel(target, 80, 10), 0x01FFFFFFu);
  // Each render takes the targets it can fill.
  HPAGE rgb = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(100, 50, PF_RGB24, 0, &rgb), RC_OK);
  EXPECT_EQ(h->renderBilevel(ContentOf(l.page), ContentOf(rgb), 0, nullptr), RC_INVALID_ARG);
  EXPECT_EQ(h->renderAlpha(ContentOf(l.page), ContentOf(rgb), 0, nullptr), RC_INVALID_ARG);
  EXPECT_EQ(h->renderColor(ContentOf(l.page), ContentOf(target), 0, nullptr), RC_INVALID_ARG);
  IMG_PageDestroy(rgb);
  IMG_PageDestroy(target);
}

// playToDC maps the source rectangle onto dst and plays the whole picture.
TEST(VectorPage, PlaysASourceRectangleOntoTheDestination) {
  Loaded l(Halves());
  ASSERT_EQ(l.rc, 3u);
  HDC screen = GetDC(nullptr);
  BITMAPINFO bi = {};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 200, 100, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(dc, dib);
  // A positive biHeight stores the bottom row first, so row y is found at 99 - y. The mask drops
  // the unused fourth byte and leaves 0xRRGGBB.
  auto at = [&](int x, int y) { return static_cast<uint32_t*>(bits)[(99 - y) * 200 + x] & 0xFFFFFF; };
  const VectorPageHandlers* h = HandlersOf(l.page);
  const ZB_RECT dst = {0, 0, 200, 100};
  struct Case {
    double left, top, right, bottom;
    uint32_t atLeft, atRight;
  };
  // The scale is the destination width over the source width. For the right half it is 200 / 50 =
  // 4, so the 100-unit picture becomes 400 wide and starts at -50 * 4 = -200. The left half plays
  // into (0, 0, 400, 100).
  const Case cases[] = {
      {0, 0, 100, 50, 0xFF0000, 0x00FF00},  // the whole picture: plays into (0, 0, 200, 100)
      {50, 0, 100, 50, 0x00FF00, 0x00FF00},  // the right half: plays into (-200, 0, 200, 100)
      {0, 0, 50, 50, 0xFF0000, 0xFF0000},
  };
  for (const Case& c : cases) {
    // White covers the previous case, so a call that draws nothing cannot pass on old pixels.
    memset(bits, 0xFF, 200 * 100 * 4);
    ASSERT_EQ(h->playToDC(ContentOf(l.page), dc, &dst, c.left, c.top, c.right, c.bottom), RC_OK);
    // GDI may batch drawing calls, so they must be flushed before the bitmap's memory is read
    // directly.
    GdiFlush();
    EXPECT_EQ(at(40, 50), c.atLeft) << c.left;
    EXPECT_EQ(at(160, 50), c.atRight) << c.left;
  }
  // An empty source width gives no scale at all. A width of 1e-300 gives one so large that the
  // picture would be about 2e304 units wide.
  EXPECT_EQ(h->playToDC(ContentOf(l.page), dc, &dst, 10, 0, 10, 50), RC_INVALID_ARG);
  EXPECT_EQ(h->playToDC(ContentOf(l.page), dc, &dst, 0, 0, 1e-300, 50), RC_INVALID_ARG) << "a play rectangle past 32 bits";
  EXPECT_EQ(h->playToDC(ContentOf(l.page), dc, nullptr, 0, 0, 100, 50), RC_INVALID_ARG);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(dib);
  ReleaseDC(nullptr, screen);
}

// Clone, copy out, release and destroy each keep one owner per metafile.
TEST(VectorPage, MetafileOwnership) {
  Loaded l(Halves());
  ASSERT_EQ(l.rc, 3u);
  const VectorPageHandlers* h = HandlersOf(l.page);
  HENHMETAFILE own = PageMetafile(l.page);

  HPAGE clone = nullptr;
  const ZB_RECT part = {0, 0, 50, 50}, whole = {0, 0, 100, 50};
  // A metafile cannot be cropped by copying, so only the full rectangle or none is accepted. A
  // refusal leaves the output handle null.
  EXPECT_EQ(IMG_PageClone(l.page, &clone, &part), RC_INVALID_PAGE_FORMAT);
  EXPECT_EQ(clone, nullptr);
  ASSERT_EQ(IMG_PageClone(l.page, &clone, &whole), RC_OK);
  HENHMETAFILE cloned = PageMetafile(clone);
  EXPECT_NE(cloned, own);
  EXPECT_EQ(GetObjectType(cloned), DWORD(OBJ_ENHMETAFILE));
  int32_t id = 0;
  EXPECT_EQ(IMG_PageGetFormatLongParameter(clone, IMG_KEY_FORMAT, &id), RC_OK);
  EXPECT_EQ(id, int32_t(0x454D4620));
  EXPECT_EQ(IMG_PageDestroy(clone), RC_OK);
  EXPECT_EQ(GetObjectType(cloned), 0u) << "destroying a vector page deletes its metafile";

  void* copy = nullptr;
  // The caller gets a metafile of its own and has to delete it. The page's handle must still be
  // valid afterwards.
  ASSERT_EQ(h->getMetafile(ContentOf(l.page), &copy), RC_OK);
  EXPECT_NE(copy, own);
  EXPECT_TRUE(DeleteEnhMetaFile(static_cast<HENHMETAFILE>(copy)));
  EXPECT_EQ(GetObjectType(own), DWORD(OBJ_ENHMETAFILE));
  EXPECT_EQ(h->getMetafile(ContentOf(l.page), nullptr), RC_INVALID_ARG);

  // A content without a metafile.
  PageContent empty = *ContentOf(l.page);
  empty.emf = nullptr;
  PageContent target = empty;
  EXPECT_EQ(h->release(&empty), RC_OK);
  EXPECT_EQ(h->clone(&empty, &target), RC_OK);
  EXPECT_EQ(target.emf, nullptr);
  EXPECT_EQ(h->scale(&empty, 10, 10, 0), RC_FAILED);
  EXPECT_EQ(h->getMetafile(&empty, &copy), RC_FAILED);
  EXPECT_EQ(h->renderColor(&empty, &target, 0, nullptr), RC_FAILED);
  const ZB_RECT dst = {0, 0, 10, 10};
  EXPECT_EQ(h->playToDC(&empty, GetDC(nullptr), &dst, 0, 0, 10, 10), RC_FAILED);

  // Release deletes the page's own metafile once.
  HPAGE second = nullptr;
  ASSERT_EQ(IMG_PageClone(l.page, &second, nullptr), RC_OK);
  HENHMETAFILE secondEmf = PageMetafile(second);
  // Release deletes the metafile and clears the handle in the page, which is why the second
  // release and the destroy below do not delete it again.
  EXPECT_EQ(h->release(ContentOf(second)), RC_OK);
  EXPECT_EQ(PageMetafile(second), nullptr);
  EXPECT_EQ(GetObjectType(secondEmf), 0u);
  EXPECT_EQ(h->release(ContentOf(second)), RC_OK);
  EXPECT_EQ(IMG_PageDestroy(second), RC_OK);
}

// Saving a vector page to a bitmap renders it at the target's size.
TEST(VectorPage, SavesAsABitmap) {
  Loaded l(Halves());
  ASSERT_EQ(l.rc, 3u);
  IMG_PageSetBgColor(l.page, 0xFFFFFFFF);
  ASSERT_EQ(IMG_PageCorrectFormatParams(l.page, 0), RC_OK);
  DSIO_* out = nullptr;
  ASSERT_EQ(DMemoryBlock_Create(&out), ZB_RC_OK);
  ASSERT_EQ(IMG_ImageSaveToDSIO(l.image, out), RC_OK);
  std::vector<uint8_t> bmp(size_t(out->GetDataSize()));
  uint32_t got = 0;
  out->RandomRead(0, bmp.data(), uint32_t(bmp.size()), &got);
  zb_Release(out);
  // Loading the saved bytes again checks the file a reader would see: code 0 shows that it holds a
  // raster page, and the two samples that the halves kept their colours and sides.
  Loaded back(bmp);
  ASSERT_EQ(back.rc, 0u);
  uint32_t width = 0, height = 0;
  IMG_PageGetSize(back.page, &width, &height);
  EXPECT_EQ(width, 100u);
  EXPECT_EQ(height, 50u);
  EXPECT_EQ(Rgb(back.page, 25, 25), 0xFF0000u);
  EXPECT_EQ(Rgb(back.page, 75, 25), 0x00FF00u);
}

}  // namespace
