// Device contexts, DIB sections, bitmaps and the pixel lease against real GDI: what GDI
// draws reaches the page exactly, DIBs carry the page's pixels, palette and resolution,
// pages built from bitmaps of every depth read them right, the page is locked while
// anything is out, and no GDI object outlives its owner.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gdi_test_util.h"
#include "page_pixels.h"

using namespace gditest;

namespace {

// A page of the format with a pattern in every pixel (palette pages: a 4-colour palette).
HPAGE PatternPage(uint32_t format, uint32_t width, uint32_t height) {
  HPAGE page = nullptr;
  EXPECT_EQ(IMG_PageCreateNew(width, height, format, 0xFF000000, &page), RC_OK);
  if (format == PF_BILEVEL) {
    const uint32_t palette[2] = {0x000000, 0xFFFFFF};
    IMG_PageSetPalette(page, palette, 2);
  } else if (format == PF_INDEXED8) {
    const uint32_t palette[4] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000};  // blue in the low byte
    IMG_PageSetPalette(page, palette, 4);
  }
  DBitsData bits{};
  EXPECT_EQ(IMG_PageLockBlock(page, nullptr, ZB_LOCK_READWRITE, &bits), RC_OK);
  const uint32_t rowBytes = pagetest::RowBytes(format, width);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t i = 0; i < rowBytes; ++i) {
      uint8_t v = uint8_t(y * 31 + i * 7);
      if (format == PF_INDEXED8) v &= 3;
      bits.bits[int64_t(y) * bits.stride + i] = v;
    }
  IMG_PageUnlockBlock(page, &bits);
  return page;
}

// The DIB section selected into a context, and its description.
DIBSECTION SelectedSection(HDC dc) {
  DIBSECTION ds = {};
  EXPECT_EQ(GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof ds, &ds), int(sizeof ds));
  return ds;
}

// Row y (from the top) of a bottom-up DIB section.
const uint8_t* DibRow(const DIBSECTION& ds, uint32_t y) { return static_cast<const uint8_t*>(ds.dsBm.bmBits) + size_t(ds.dsBm.bmHeight - 1 - y) * ds.dsBm.bmWidthBytes; }

const uint32_t kFormats[] = {PF_BILEVEL, PF_INDEXED8, PF_GRAY8, PF_GRAYALPHA16, PF_RGB24, PF_RGBA32};

// The pixel bytes of a row, with the padding bits of a last 1-bit byte cleared.
std::vector<uint8_t> PixelBytes(const uint8_t* row, uint32_t format, uint32_t width) {
  std::vector<uint8_t> out(row, row + pagetest::RowBytes(format, width));
  if (format == PF_BILEVEL && width % 8) out.back() &= uint8_t(0xFF00 >> (width % 8));
  return out;
}
std::vector<uint8_t> PixelBytes(const pagetest::Pixels& p) {
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < p.height; ++y) {
    const std::vector<uint8_t> row = PixelBytes(p.Row(y), p.format, p.width);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// GDI draws into the context; at release the page holds exactly what the section held
// (its gray level for a gray and alpha page, whose alpha stays), and nothing outside
// the rectangle changes.
TEST(DeviceContext, DrawingReachesThePageExactly) {
  for (uint32_t format : kFormats) {
    HPAGE page = PatternPage(format, 70, 40);
    const pagetest::Pixels before = pagetest::ReadPixels(page);
    const ZB_RECT rect = {9, 5, 61, 33};
    HDC dc = nullptr;
    ASSERT_EQ(IMG_PageGetDC(page, nullptr, &rect, &dc), RC_OK) << format;
    ASSERT_NE(dc, nullptr);
    DIBSECTION ds = SelectedSection(dc);
    EXPECT_EQ(ds.dsBm.bmWidth, 52);
    EXPECT_EQ(ds.dsBm.bmHeight, 28);
    // What the section shows at first is the page's rectangle.
    if (format == PF_RGB24) {
      EXPECT_EQ(memcmp(DibRow(ds, 0), before.Row(5) + 9 * 3, 52 * 3), 0);
    }
    // Colours from the page's palette so that palette sections match them exactly.
    const COLORREF ink = format == PF_BILEVEL ? RGB(255, 255, 255) : format == PF_INDEXED8 ? RGB(0, 255, 0) : RGB(200, 40, 90);
    RECT box = {3, 3, 20, 12};
    HBRUSH brush = CreateSolidBrush(ink);
    FillRect(dc, &box, brush);
    DeleteObject(brush);
    HPEN pen = CreatePen(PS_SOLID, 1, ink);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    MoveToEx(dc, 0, 20, nullptr);
    LineTo(dc, 52, 27);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    LOGFONTW lf = {};
    lf.lfHeight = -13;
    wcscpy(lf.lfFaceName, L"Tahoma");
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ink);
    TextOutW(dc, 22, 2, L"Zor", 3);
    SelectObject(dc, oldFont);
    DeleteObject(font);
    GdiFlush();
    // The section's rows, as they must land in the page.
    std::vector<std::vector<uint8_t>> drawn;
    for (uint32_t y = 0; y < 28; ++y) drawn.emplace_back(DibRow(ds, y), DibRow(ds, y) + ds.dsBm.bmWidthBytes);
    // Until release the page keeps its pixels.
    ASSERT_EQ(IMG_PageReleaseDC(page, dc), RC_OK);
    const pagetest::Pixels after = pagetest::ReadPixels(page);
    uint32_t pageFormat = 0;
    IMG_PageGetFormat(page, &pageFormat);
    EXPECT_EQ(pageFormat, format);
    for (uint32_t y = 0; y < 40; ++y)
      for (uint32_t x = 0; x < 70; ++x) {
        const bool inside = x >= 9 && x < 61 && y >= 5 && y < 33;
        auto get = [&](const pagetest::Pixels& p, uint32_t bpp) -> uint32_t {
          if (bpp == 1) return (p.Row(y)[x / 8] >> (7 - x % 8)) & 1;
          uint32_t v = 0;
          memcpy(&v, p.Row(y) + size_t(x) * (bpp / 8), bpp / 8);
          return v;
        };
        const uint32_t bpp = pagetest::BitsOf(format);
        const uint32_t was = get(before, bpp), now = get(after, bpp);
        if (!inside) {
          ASSERT_EQ(now, was) << format << " at " << x << "," << y;
          continue;
        }
        const std::vector<uint8_t>& row = drawn[y - 5];
        const uint32_t dx = x - 9;
        uint32_t expected;
        switch (format) {
          case PF_BILEVEL: expected = (row[dx / 8] >> (7 - dx % 8)) & 1; break;
          case PF_INDEXED8:
          case PF_GRAY8: expected = row[dx]; break;
          case PF_GRAYALPHA16: expected = row[dx] | (was & 0xFF00); break;  // alpha stays
          case PF_RGB24: expected = row[3 * dx] | (row[3 * dx + 1] << 8) | (row[3 * dx + 2] << 16); break;
          default: memcpy(&expected, &row[4 * dx], 4);
        }
        ASSERT_EQ(now, expected) << format << " at " << x << "," << y;
      }
    // Something was drawn at all.
    EXPECT_NE(before.bytes, after.bytes) << format;
    IMG_PageDestroy(page);
  }
}

// While a context is out the page refuses every pixel operation; only the context it
// handed out releases it.
TEST(DeviceContext, ThePageIsLockedWhileTheContextIsOut) {
  HPAGE page = PatternPage(PF_RGBA32, 40, 30);
  HPAGE other = PatternPage(PF_RGBA32, 40, 30);
  HDC dc = nullptr;
  ASSERT_EQ(IMG_PageGetDC(page, nullptr, nullptr, &dc), RC_OK);
  uint32_t flags = 0;
  IMG_PageGetIntFlags(page, &flags);
  EXPECT_EQ(flags & IMG_PAGEFLAG_DC_OUT, IMG_PAGEFLAG_DC_OUT);
  uint32_t colour = 0, count = 256, palette[256];
  uint8_t byte = 0;
  DBitsData bits{};
  HPAGE made = nullptr;
  HBITMAP bitmap = nullptr;
  HDC second = nullptr;
  const ZB_RECT rect = {0, 0, 10, 10};
  const IMG_POINT point = {1, 1};
  struct Call {
    const char* name;
    ZRESULT rc;
  };
  const Call calls[] = {
      {"GetPixel", IMG_PageGetPixel(page, 1, 1, &colour)},
      {"SetPixel", IMG_PageSetPixel(page, 1, 1, 0, 0)},
      {"GetPixelIndex", IMG_PageGetPixelIndex(page, 1, 1, &colour)},
      {"GetPalette", IMG_PageGetPalette(page, palette, &count)},
      {"Fill", IMG_PageFill(page, nullptr, 0, 0)},
      {"LockBlock", IMG_PageLockBlock(page, nullptr, ZB_LOCK_READ, &bits)},
      {"Clone", IMG_PageClone(page, &made, nullptr)},
      {"ConvertToFormat", IMG_PageConvertToFormat(page, PF_RGB24)},
      {"ReduceColors", IMG_PageReduceColors(page, 16, nullptr, 0)},
      {"Invert", IMG_PageInvert(page, nullptr)},
      {"Brightness", IMG_PageBrightness(page, 1, 1, 1, nullptr)},
      {"GammaCorrection", IMG_PageGammaCorrection(page, 2, 2, 2, nullptr)},
      {"SwapChannels", IMG_PageSwapChannels(page, 2)},
      {"GetChannel", IMG_PageGetChannel(page, 0, &point, &byte)},
      {"FillChannel", IMG_PageFillChannel(page, 3, nullptr, 9)},
      {"Rotate", IMG_PageRotate(page, 1)},
      {"Flip", IMG_PageFlip(page, 1)},
      {"FreeRotate", IMG_PageFreeRotate(page, 10, 0, 0, 0)},
      {"Shear", IMG_PageShear(page, 10, 0, 0, 0, 0)},
      {"Scale", IMG_PageScale(page, 20, 20, 0)},
      {"Place (destination)", IMG_PagePlace(page, &rect, other, 0, 0, 0)},
      {"Place (source)", IMG_PagePlace(other, &rect, page, 0, 0, 0)},
      {"AlphaPlace", IMG_PageAlphaPlace(page, nullptr, other, 0, 0, 128, 0)},
      {"Tile", IMG_PageTile(page, nullptr, other, nullptr, nullptr, 0)},
      {"GetDC", IMG_PageGetDC(page, nullptr, nullptr, &second)},
      {"GetDibSection", IMG_PageGetDibSection(page, &bitmap, nullptr, nullptr, nullptr, 0)},
      {"GetHBITMAP", IMG_PageGetHBITMAP(page, &bitmap, nullptr, nullptr)},
      {"GetDIB", IMG_PageGetDIB(page, nullptr, &bitmap, &bits)},
      {"FilterMedian", IMG_PageFilterMedian(page, 1, 0)},
      {"FilterMosaic", IMG_PageFilterMosaic(page, 2, 2, 0)},
      {"GetHistogramm", IMG_PageGetHistogramm(page, palette, nullptr, nullptr, nullptr, nullptr)},
      {"CountColors", IMG_PageCountColors(page, nullptr, &count)},
      {"Deskew", IMG_PageDeskew(page, 0, 0, 0)},
      {"Crop", IMG_PageCrop(page, &rect)},
  };
  for (const Call& c : calls) EXPECT_EQ(c.rc, RC_PAGE_DC_IN_USE) << c.name;
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(bitmap, nullptr);
  EXPECT_EQ(second, nullptr);
  // Properties stay readable.
  uint32_t width = 0;
  EXPECT_EQ(IMG_PageGetSize(page, &width, nullptr), RC_OK);

  HDC stranger = CreateCompatibleDC(nullptr);
  EXPECT_EQ(IMG_PageReleaseDC(page, stranger), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageGetPixel(page, 1, 1, &colour), RC_PAGE_DC_IN_USE) << "still locked";
  DeleteDC(stranger);
  EXPECT_EQ(IMG_PageReleaseDC(page, dc), RC_OK);
  EXPECT_EQ(GetObjectType(dc), 0u) << "the context is deleted";
  EXPECT_EQ(IMG_PageGetPixel(page, 1, 1, &colour), RC_OK);
  EXPECT_EQ(IMG_PageReleaseDC(page, dc), RC_OK) << "nothing out: nothing to do";
  IMG_PageDestroy(other);
  IMG_PageDestroy(page);
}

TEST(DeviceContext, RectanglesAndRefusals) {
  HPAGE page = PatternPage(PF_RGB24, 50, 40);
  HDC dc = nullptr;
  const ZB_RECT outside = {60, 0, 80, 10}, empty = {5, 5, 5, 10}, partly = {40, 30, 70, 90};
  EXPECT_EQ(IMG_PageGetDC(page, nullptr, &outside, &dc), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageGetDC(page, nullptr, &empty, &dc), RC_INVALID_ARG);
  EXPECT_EQ(dc, nullptr);
  EXPECT_EQ(IMG_PageGetDC(page, nullptr, nullptr, nullptr), RC_INVALID_ARG);
  ASSERT_EQ(IMG_PageGetDC(page, nullptr, &partly, &dc), RC_OK);
  const DIBSECTION ds = SelectedSection(dc);
  EXPECT_EQ(ds.dsBm.bmWidth, 10);
  EXPECT_EQ(ds.dsBm.bmHeight, 10);
  EXPECT_EQ(IMG_PageReleaseDC(page, dc), RC_OK);
  // Format queries: 1..6 are accepted, anything else is answered with 5.
  for (uint32_t asked : {1u, 6u, 0x8000u, 9u}) {
    uint32_t format = asked;
    const ZRESULT rc = IMG_PageGetDC(IMG_FORMAT_QUERY(&format), nullptr, nullptr, &dc);
    EXPECT_EQ(rc, asked <= 6 ? RC_OK : RC_WARN_CONVERSION_NEEDED) << asked;
    EXPECT_EQ(format, asked <= 6 ? asked : 5u);
  }
  uint32_t format = 5;
  HBITMAP bitmap = nullptr;
  DBitsData lease{};
  EXPECT_EQ(IMG_PageGetDIB(IMG_FORMAT_QUERY(&format), nullptr, &bitmap, &lease), RC_WARN_CONVERSION_NEEDED);
  EXPECT_EQ(format, 6u);
  EXPECT_EQ(IMG_PageGetDIB(page, nullptr, &bitmap, &lease), RC_INVALID_PAGE_FORMAT);
  EXPECT_EQ(IMG_PageGetDC(nullptr, nullptr, nullptr, &dc), RC_INVALID_ARG);
  IMG_PageDestroy(page);
}

// A DIB section of a region: bottom-up, rows padded to 32 bits, the page's palette and
// resolution, and for a gray-and-alpha page an 8-bit gray one.
TEST(DibSection, HeaderPaletteRowsAndResolution) {
  struct Case {
    uint32_t format, width;
    uint16_t bits;
    uint32_t clrUsed, rowBytes;
  };
  const Case cases[] = {
      {PF_BILEVEL, 33, 1, 2, 8}, {PF_INDEXED8, 5, 8, 4, 8}, {PF_GRAY8, 5, 8, 256, 8}, {PF_GRAYALPHA16, 5, 8, 0, 8}, {PF_RGB24, 5, 24, 0, 16}, {PF_RGBA32, 5, 32, 0, 20},
  };
  for (const Case& c : cases) {
    HPAGE page = PatternPage(c.format, c.width, 6);
    IMG_PageSetDPI(page, 300, 150);
    HBITMAP section = nullptr;
    ASSERT_EQ(IMG_PageGetDibSection(page, &section, nullptr, nullptr, nullptr, 0), RC_OK) << c.format;
    DIBSECTION ds = {};
    ASSERT_EQ(GetObjectW(section, sizeof ds, &ds), int(sizeof ds));
    EXPECT_EQ(ds.dsBmih.biBitCount, c.bits) << c.format;
    // GDI may report an 8-bit table as full (0 and 256 mean the same).
    EXPECT_TRUE(ds.dsBmih.biClrUsed == c.clrUsed || (c.bits == 8 && ds.dsBmih.biClrUsed == 256)) << c.format << ": " << ds.dsBmih.biClrUsed;
    EXPECT_EQ(ds.dsBmih.biCompression, DWORD(BI_RGB));
    EXPECT_GT(ds.dsBmih.biHeight, 0) << "bottom-up";
    EXPECT_EQ(uint32_t(ds.dsBm.bmWidthBytes), c.rowBytes) << c.format;
    EXPECT_EQ(ds.dsBmih.biXPelsPerMeter, MulDiv(300, 10000, 254));
    EXPECT_EQ(ds.dsBmih.biYPelsPerMeter, MulDiv(150, 10000, 254));
    // The colour table GDI keeps: the page's palette, or the gray ramp.
    if (c.bits <= 8) {
      HDC memory = CreateCompatibleDC(nullptr);
      HGDIOBJ old = SelectObject(memory, section);
      RGBQUAD table[256] = {};
      const UINT n = GetDIBColorTable(memory, 0, 256, table);
      SelectObject(memory, old);
      DeleteDC(memory);
      uint32_t palette[256] = {}, count = 256;
      if (c.format == PF_GRAYALPHA16) {
        EXPECT_EQ(n, 256u);
        for (uint32_t i = 0; i < 256; ++i) palette[i] = i * 0x010101;
      } else {
        IMG_PageGetPalette(page, palette, &count);
        EXPECT_GE(n, c.clrUsed);
      }
      for (UINT i = 0; i < (c.format == PF_GRAYALPHA16 ? 256 : c.clrUsed); ++i) EXPECT_EQ(reinterpret_cast<uint32_t*>(table)[i], palette[i]) << c.format << " entry " << i;
    }
    // The first stored row is the page's bottom row.
    const pagetest::Pixels p = pagetest::ReadPixels(page);
    const uint8_t* stored = static_cast<const uint8_t*>(ds.dsBm.bmBits);
    if (c.format == PF_GRAYALPHA16) {
      for (uint32_t x = 0; x < c.width; ++x) EXPECT_EQ(stored[x], p.Row(5)[2 * x]);
    } else {
      EXPECT_EQ(PixelBytes(stored, c.format, c.width), PixelBytes(p.Row(5), c.format, c.width)) << c.format;
    }
    EXPECT_TRUE(DeleteObject(section));
    IMG_PageDestroy(page);
  }
}

// Page -> DIB section or device bitmap -> page keeps pixels, palette and resolution.
TEST(DibSection, RoundTripsThroughGdiKeepEveryPixel) {
  for (uint32_t format : {PF_BILEVEL, PF_INDEXED8, PF_GRAY8, PF_RGB24, PF_RGBA32}) {
    HPAGE page = PatternPage(format, 37, 23);
    IMG_PageSetDPI(page, 200, 120);
    HBITMAP section = nullptr;
    ASSERT_EQ(IMG_PageGetDibSection(page, &section, nullptr, nullptr, nullptr, 0), RC_OK);
    HPAGE back = nullptr;
    ASSERT_EQ(IMG_PageCreateFromHBITMAP(section, nullptr, &back), RC_OK) << format;
    DeleteObject(section);
    uint32_t backFormat = 0, dpiX = 0, dpiY = 0;
    IMG_PageGetFormat(back, &backFormat);
    IMG_PageGetDPI(back, &dpiX, &dpiY);
    EXPECT_EQ(dpiX, 200u);
    EXPECT_EQ(dpiY, 120u);
    // An 8-bit gray page comes back as an 8-bit palette page with the gray ramp.
    EXPECT_EQ(backFormat, format == PF_GRAY8 ? PF_INDEXED8 : format);
    EXPECT_EQ(PixelBytes(pagetest::ReadPixels(page)), PixelBytes(pagetest::ReadPixels(back))) << format;
    uint32_t pa[256] = {}, pb[256] = {}, na = 256, nb = 256;
    IMG_PageGetPalette(page, pa, &na);
    IMG_PageGetPalette(back, pb, &nb);
    for (uint32_t i = 0; i < (format == PF_BILEVEL ? 2u : format == PF_INDEXED8 ? 4u : 0u); ++i) EXPECT_EQ(pa[i], pb[i]) << format << " entry " << i;
    IMG_PageDestroy(back);

    // Through a device bitmap of the screen (32 bits): the colours, composed over the
    // page's background (black) where the page has alpha.
    HBITMAP device = nullptr;
    ASSERT_EQ(IMG_PageGetHBITMAP(page, &device, nullptr, nullptr), RC_OK);
    ASSERT_EQ(IMG_PageCreateFromHBITMAP(device, nullptr, &back), RC_OK);
    DeleteObject(device);
    for (int32_t y = 0; y < 23; y += 4)
      for (int32_t x = 0; x < 37; x += 3) {
        uint32_t c = 0;
        IMG_PageGetPixel(page, x, y, &c);
        const uint32_t a = format == PF_RGBA32 ? c >> 24 : 255;
        uint32_t expected = 0;
        for (int shift = 0; shift < 24; shift += 8) expected |= ((a * ((c >> shift) & 0xFF) + 126) / 255) << shift;
        expected = ((expected & 0xFF) << 16) | (expected & 0xFF00) | ((expected >> 16) & 0xFF);
        ASSERT_EQ(Rgb(back, x, y), expected) << format << " at " << x << "," << y;
      }
    IMG_PageDestroy(back);
    IMG_PageDestroy(page);
  }
}

// Pages from DIB sections of every depth, either way up.
TEST(PageFromBitmap, SectionsOfEveryDepthAndOrientation) {
  for (int bits : {1, 4, 8, 16, 24, 32})
    for (bool topDown : {false, true}) {
      const int width = 6, height = 4;
      struct {
        BITMAPINFOHEADER h;
        RGBQUAD colours[256];
      } info = {};
      info.h = {sizeof(BITMAPINFOHEADER), width, topDown ? -height : height, 1, WORD(bits), BI_RGB, 0, 3780, 2835, 0, 0};
      const uint32_t entries = bits <= 8 ? 1u << bits : 0;
      for (uint32_t i = 0; i < entries; ++i) info.colours[i] = {BYTE(i * 13), BYTE(255 - i), BYTE(i * 7 + 1), 0};
      void* pixels = nullptr;
      HBITMAP section = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &pixels, nullptr, 0);
      ASSERT_NE(section, nullptr);
      // Pixel (x, y) from the top: index x + y (within the palette), or a colour.
      const int stride = ((width * bits + 31) / 32) * 4;
      auto colourAt = [&](int x, int y) -> uint32_t {  // 0xRRGGBB
        if (bits <= 8) {
          const RGBQUAD q = info.colours[(x + y) % entries];
          return (q.rgbRed << 16) | (q.rgbGreen << 8) | q.rgbBlue;
        }
        // GDI widens 5-bit levels v to (v << 3) | (v >> 2).
        if (bits == 16) {
          auto widen = [](uint32_t v) { return (v << 3) | (v >> 2); };
          return (widen((x * 5) & 31) << 16) | (widen((y * 9) & 31) << 8) | widen(7);
        }
        return (uint32_t(x * 40) << 16) | (uint32_t(y * 60) << 8) | 0x11;
      };
      for (int y = 0; y < height; ++y) {
        uint8_t* row = static_cast<uint8_t*>(pixels) + size_t(topDown ? y : height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
          const uint32_t c = colourAt(x, y);
          switch (bits) {
            case 1: row[x / 8] |= uint8_t(((x + y) % 2) << (7 - x % 8)); break;
            case 4: row[x / 2] |= uint8_t(((x + y) % 16) << (x % 2 ? 0 : 4)); break;
            case 8: row[x] = uint8_t(x + y); break;
            case 16: reinterpret_cast<uint16_t*>(row)[x] = uint16_t(((((x * 5) & 31)) << 10) | (((y * 9) & 31) << 5) | 7); break;
            case 24: row[3 * x] = uint8_t(c), row[3 * x + 1] = uint8_t(c >> 8), row[3 * x + 2] = uint8_t(c >> 16); break;
            default: reinterpret_cast<uint32_t*>(row)[x] = c; break;  // alpha 0
          }
        }
      }
      HPAGE page = nullptr;
      ASSERT_EQ(IMG_PageCreateFromHBITMAP(section, nullptr, &page), RC_OK) << bits;
      uint32_t format = 0, w = 0, h = 0, count = 256, dpiX = 0, dpiY = 0;
      IMG_PageGetFormat(page, &format);
      IMG_PageGetSize(page, &w, &h);
      IMG_PageGetDPI(page, &dpiX, &dpiY);
      EXPECT_EQ(format, bits == 1 ? PF_BILEVEL : bits <= 8 ? PF_INDEXED8 : bits <= 24 ? PF_RGB24 : PF_RGBA32) << bits;
      EXPECT_EQ(w, uint32_t(width));
      EXPECT_EQ(h, uint32_t(height));
      EXPECT_EQ(dpiX, 96u) << "MulDiv(3780, 254, 10000)";
      EXPECT_EQ(dpiY, 72u);
      if (bits <= 8) {
        EXPECT_EQ(reinterpret_cast<zor::Page*>(page)->PaletteCount(), entries) << bits;
        IMG_PageGetPalette(page, nullptr, &count);
      }
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) ASSERT_EQ(Rgb(page, x, y), colourAt(x, y)) << bits << (topDown ? " top-down" : " bottom-up") << " at " << x << "," << y;
      if (bits == 32) {
        uint32_t c = 0;
        IMG_PageGetPixel(page, 2, 2, &c);
        EXPECT_EQ(c >> 24, 255u) << "a bitmap without alpha gives an opaque page";
      }
      IMG_PageDestroy(page);
      DeleteObject(section);
    }
}

TEST(PageFromBitmap, AlphaStaysWhenTheBitmapHasIt) {
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  static_cast<uint32_t*>(bits)[0] = 0x80102030;
  static_cast<uint32_t*>(bits)[1] = 0x00405060;
  HPAGE page = nullptr;
  ASSERT_EQ(IMG_PageCreateFromHBITMAP(section, nullptr, &page), RC_OK);
  uint32_t c = 0;
  IMG_PageGetPixel(page, 0, 0, &c);
  EXPECT_EQ(c, 0x80302010u);
  IMG_PageGetPixel(page, 1, 0, &c);
  EXPECT_EQ(c, 0x00605040u);
  IMG_PageDestroy(page);
  DeleteObject(section);
  HPAGE none = reinterpret_cast<HPAGE>(1);
  EXPECT_EQ(IMG_PageCreateFromHBITMAP(nullptr, nullptr, &none), RC_GDI_ERROR);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(IMG_PageCreateFromHBITMAP(section, nullptr, nullptr), RC_INVALID_ARG);
}

// The device bitmap of a page with alpha shows the page's background where it is
// transparent.
TEST(DeviceBitmap, TransparentPixelsShowTheBackground) {
  HPAGE page = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(10, 6, PF_RGBA32, 0x00FFFFFF, &page), RC_OK);  // transparent white
  const ZB_RECT opaque = {0, 0, 5, 6};
  IMG_PageFill(page, &opaque, 0xFF0000FF, IMG_COLOR_WITH_ALPHA);  // opaque red on the left
  IMG_PageSetBgColor(page, 0xFF00FF00);
  const ZB_RECT rect = {2, 1, 9, 5};
  HBITMAP bitmap = nullptr;
  ASSERT_EQ(IMG_PageGetHBITMAP(page, &bitmap, &rect, nullptr), RC_OK);
  BITMAP bm = {};
  GetObjectW(bitmap, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 7);
  EXPECT_EQ(bm.bmHeight, 4);
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 7, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  uint32_t pixels[28] = {};
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDIBits(screen, bitmap, 0, 4, pixels, &info, DIB_RGB_COLORS), 4);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(pixels[0] & 0xFFFFFF, 0xFF0000u) << "red, opaque";
  EXPECT_EQ(pixels[6] & 0xFFFFFF, 0x00FF00u) << "the background under transparent white";
  DeleteObject(bitmap);
  IMG_PageDestroy(page);
}

// The lease: the page's own pixels, and a DIB section that can be drawn on and handed
// back.
TEST(PixelLease, LocksThePagePixelsBesideADibSection) {
  HPAGE page = PatternPage(PF_RGBA32, 8, 5);
  const pagetest::Pixels before = pagetest::ReadPixels(page);
  HBITMAP section = nullptr;
  DBitsData lease{};
  ASSERT_EQ(IMG_PageGetDIB(page, nullptr, &section, &lease), RC_OK);
  ASSERT_NE(section, nullptr);
  uint32_t flags = 0;
  IMG_PageGetIntFlags(page, &flags);
  EXPECT_EQ(flags & (IMG_PAGEFLAG_DC_OUT | IMG_PAGEFLAG_LOCKED), IMG_PAGEFLAG_DC_OUT | IMG_PAGEFLAG_LOCKED);
  uint32_t colour = 0;
  EXPECT_EQ(IMG_PageGetPixel(page, 0, 0, &colour), RC_PAGE_DC_IN_USE);
  HDC dc = nullptr;
  EXPECT_EQ(IMG_PageGetDC(page, nullptr, nullptr, &dc), RC_PAGE_DC_IN_USE);
  // The section holds the pixels as they were; the lease is the page's own.
  DIBSECTION ds = {};
  ASSERT_EQ(GetObjectW(section, sizeof ds, &ds), int(sizeof ds));
  EXPECT_EQ(memcmp(DibRow(ds, 2), before.Row(2), 32), 0);
  EXPECT_EQ(memcmp(lease.bits + 2 * lease.stride, before.Row(2), 32), 0);
  lease.bits[0] = 0x42;
  // Released without the section: what was written through the lease stays.
  EXPECT_EQ(IMG_PageReleaseDIB(page, &lease, nullptr), RC_OK);
  EXPECT_EQ(pagetest::ReadPixels(page).bytes[0], 0x42);
  EXPECT_EQ(IMG_PageReleaseDIB(page, &lease, nullptr), RC_OK) << "no lease: nothing to do";
  DeleteObject(section);

  // Drawing on the section with GDI and handing it back.
  ASSERT_EQ(IMG_PageGetDIB(page, nullptr, &section, &lease), RC_OK);
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(memory, section);
  RECT all = {0, 0, 8, 5};
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(memory, &all, blue);
  DeleteObject(blue);
  SelectObject(memory, old);
  DeleteDC(memory);
  EXPECT_EQ(IMG_PageReleaseDIB(page, &lease, section), RC_OK);
  EXPECT_EQ(Rgb(page, 4, 3), 0x0000FFu);
  DeleteObject(section);
  EXPECT_EQ(IMG_PageReleaseDIB(nullptr, &lease, nullptr), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageReleaseDIB(page, nullptr, nullptr), RC_INVALID_ARG);
  IMG_PageDestroy(page);
}

// What is still out when a page goes: a context belongs to the page and goes with it; a
// leased page's section belongs to the host and stays.
TEST(Lifetime, OutstandingObjectsWhenThePageIsDestroyed) {
  HPAGE page = PatternPage(PF_RGB24, 20, 10);
  HDC dc = nullptr;
  ASSERT_EQ(IMG_PageGetDC(page, nullptr, nullptr, &dc), RC_OK);
  HGDIOBJ section = GetCurrentObject(dc, OBJ_BITMAP);
  EXPECT_EQ(GetObjectType(section), DWORD(OBJ_BITMAP));
  EXPECT_EQ(IMG_PageDestroy(page), RC_OK);
  EXPECT_EQ(GetObjectType(dc), 0u);
  EXPECT_EQ(GetObjectType(section), 0u);

  HPAGE leased = PatternPage(PF_RGBA32, 20, 10);
  HBITMAP bitmap = nullptr;
  DBitsData lease{};
  ASSERT_EQ(IMG_PageGetDIB(leased, nullptr, &bitmap, &lease), RC_OK);
  EXPECT_EQ(IMG_PageDestroy(leased), RC_OK);
  EXPECT_EQ(GetObjectType(bitmap), DWORD(OBJ_BITMAP));
  EXPECT_EQ(IMG_PageReleaseDIB(leased, &lease, bitmap), RC_INVALID_ARG) << "a destroyed page is refused";
  EXPECT_TRUE(DeleteObject(bitmap));
}

// Ten thousand rounds on one page: every object handed out and given back is gone
// afterwards, so a leak would have run the process out of GDI handles.
TEST(Lifetime, TenThousandRoundsLeakNoHandle) {
  HPAGE page = PatternPage(PF_INDEXED8, 16, 8);
  for (int i = 0; i < 10000; ++i) {
    HDC dc = nullptr;
    ASSERT_EQ(IMG_PageGetDC(page, nullptr, nullptr, &dc), RC_OK) << i;
    HGDIOBJ section = GetCurrentObject(dc, OBJ_BITMAP);
    ASSERT_EQ(IMG_PageReleaseDC(page, dc), RC_OK);
    ASSERT_EQ(GetObjectType(dc), 0u) << i;
    ASSERT_EQ(GetObjectType(section), 0u) << i;
    HBITMAP bitmap = nullptr;
    ASSERT_EQ(IMG_PageGetDibSection(page, &bitmap, nullptr, nullptr, nullptr, 0), RC_OK) << i;
    ASSERT_TRUE(DeleteObject(bitmap));
    ASSERT_EQ(GetObjectType(bitmap), 0u);
    ASSERT_EQ(IMG_PageGetHBITMAP(page, &bitmap, nullptr, nullptr), RC_OK) << i;
    ASSERT_TRUE(DeleteObject(bitmap));
    ASSERT_EQ(GetObjectType(bitmap), 0u);
  }
  IMG_PageDestroy(page);
}

TEST(EnhMetafile, OwnHandleOrACopy) {
  HPAGE raster = PatternPage(PF_RGB24, 4, 4);
  HENHMETAFILE emf = nullptr;
  EXPECT_EQ(IMG_PageGetEnhMetafile(raster, &emf, 0), RC_INVALID_PAGE_FORMAT);
  EXPECT_EQ(IMG_PageGetEnhMetafile(raster, nullptr, 0), RC_INVALID_ARG);
  IMG_PageDestroy(raster);
  Loaded l(RecordEnhanced(nullptr, nullptr, [](HDC dc) { Rectangle(dc, 0, 0, 10, 10); }));
  ASSERT_EQ(l.rc, 3u);
  HENHMETAFILE first = nullptr, second = nullptr, copy = nullptr;
  ASSERT_EQ(IMG_PageGetEnhMetafile(l.page, &first, 0), RC_OK);
  ASSERT_EQ(IMG_PageGetEnhMetafile(l.page, &second, 0), RC_OK);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, PageMetafile(l.page));
  ASSERT_EQ(IMG_PageGetEnhMetafile(l.page, &copy, 1), RC_OK);
  EXPECT_NE(copy, first);
  EXPECT_TRUE(DeleteEnhMetaFile(copy));
  EXPECT_EQ(GetObjectType(first), DWORD(OBJ_ENHMETAFILE));
}

}  // namespace
