// Device bitmaps and pages: IMG_PageGetHBITMAP draws a page rectangle into a bitmap
// compatible with a device; IMG_PageCreateFromHBITMAP builds a page from any GDI bitmap
// by reading its scan lines through GetDIBits, so GDI converts whatever it holds.
#include <windows.h>

#include <string.h>

#include "base/zb_util.h"
#include "color/channels.h"
#include "gdi/gdi_common.h"
#include "gdi/page_draw.h"
#include "gdi/region_dib.h"
#include "page/format_params.h"
#include "page/page.h"
#include "zorlib40.h"

using namespace zor;
using namespace zor::gdi;

namespace {

uint32_t PageFormatOfDepth(uint32_t bits) {
  if (bits == 1) return PF_BILEVEL;
  if (bits <= 8) return PF_INDEXED8;
  if (bits <= 24) return PF_RGB24;
  return PF_RGBA32;
}

// Selects and realises a palette in the screen context for the lifetime of the object.
class RealisedPalette {
 public:
  RealisedPalette(HDC dc, HPALETTE palette) : m_dc(dc), m_old(SelectPalette(dc, palette, FALSE)) { RealizePalette(dc); }
  ~RealisedPalette() {
    if (m_old) SelectPalette(m_dc, m_old, FALSE);
  }
  RealisedPalette(const RealisedPalette&) = delete;
  RealisedPalette& operator=(const RealisedPalette&) = delete;

 private:
  HDC m_dc;
  HPALETTE m_old;
};

// Reads the bitmap's scan lines into the page, top row first. Lines of fewer bits than
// the page's (2 and 4 bits into an 8-bit page) are read as they are into `packed` and
// spread into bytes: asking GDI for 8 bits would map them onto another palette.
// *noAlpha tells whether every 32-bit pixel had a zero top byte.
ZRESULT ReadScanLines(Page* page, HBITMAP bitmap, HDC screen, RegionDibInfo* info, uint8_t* packed, bool* noAlpha) {
  const uint32_t height = page->Height(), width = page->Width();
  const uint32_t lineBits = info->header.biBitCount;
  const bool spread = lineBits < page->BitsPerPixel();
  *noAlpha = true;
  for (uint32_t y = 0; y < height; ++y) {
    DBitsData lock = {};
    ZRESULT rc = RC_OK;
    uint8_t* row = page->frameBuffer->LockRow(y, ZB_LOCK_WRITE, &lock, &rc);
    if (!row) return ZB_FAILED(rc) ? rc : RC_FRAME_ACCESS;
    // Scan lines count from the bottom: line height - 1 - y is the page's row y.
    const int lines = GetDIBits(screen, bitmap, height - 1 - y, 1, spread ? packed : row, reinterpret_cast<BITMAPINFO*>(info), DIB_RGB_COLORS);
    if (lines == 1 && spread) {
      const uint32_t perByte = 8 / lineBits, mask = (1u << lineBits) - 1;
      for (uint32_t x = 0; x < width; ++x) row[x] = uint8_t((packed[x / perByte] >> (8 - lineBits * (x % perByte + 1))) & mask);
    }
    if (lines == 1 && lineBits == 32 && *noAlpha)
      for (uint32_t x = 0; x < width; ++x)
        if (row[4 * size_t(x) + 3]) {
          *noAlpha = false;
          break;
        }
    page->frameBuffer->UnlockRow(&lock);
    if (lines != 1) return RC_GDI_ERROR;
  }
  return RC_OK;
}

}  // namespace

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetHBITMAP(HPAGE handle, HBITMAP* out, const ZB_RECT* rect, HDC dc) {
  ZRESULT rc;
  ZB_RECT region;
  Page* page = EnterRegionExport(handle, reinterpret_cast<void**>(out), rect, &region, &rc);
  if (!page) return rc;
  const int32_t width = region.right - region.left, height = region.bottom - region.top;
  HDC screen = dc ? nullptr : GetDC(nullptr);
  HDC reference = dc ? dc : screen;
  OwnedBitmap bitmap(CreateCompatibleBitmap(reference, width, height));
  {
    MemoryDC memory(reference);
    if (!memory.get() || !bitmap.get()) {
      rc = RC_GDI_ERROR;
    } else {
      memory.Select(bitmap.get());
      // Transparent pixels show the page's background, not the bitmap's old content.
      rc = DrawPageOneToOne(page, memory.get(), 0, 0, width, height, region.left, region.top, kDrawPageBackground);
    }
  }
  if (screen) ReleaseDC(nullptr, screen);
  if (ZB_FAILED(rc)) return rc;
  *out = bitmap.Release();
  return rc;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCreateFromHBITMAP(HBITMAP bitmap, HPALETTE palette, HPAGE* out) {
  if (!out) return RC_INVALID_ARG;
  *out = nullptr;
  if (!palette) palette = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
  if (GetObjectW(bitmap, 0, nullptr) == 0) return RC_GDI_ERROR;
  // A DIB section describes itself in 104 bytes; a device bitmap in a BITMAP.
  DIBSECTION ds = {};
  const int described = GetObjectW(bitmap, sizeof ds, &ds);
  if (described != sizeof ds && described != sizeof(BITMAP)) return RC_GDI_ERROR;
  const bool isSection = described == sizeof ds;
  const BITMAP& bm = ds.dsBm;
  if (bm.bmWidth <= 0 || bm.bmHeight <= 0) return RC_GDI_ERROR;
  const uint32_t depth = uint32_t(bm.bmPlanes) * bm.bmBitsPixel;
  const uint32_t format = PageFormatOfDepth(depth);

  // Every row is written from the bitmap below, so the new page is not filled first.
  Page* page = nullptr;
  ZRESULT rc = AllocatePage(&page);
  if (rc == RC_OK) rc = InitPageContent(page, uint32_t(bm.bmWidth), uint32_t(bm.bmHeight), format);
  if (ZB_FAILED(rc)) {
    FreePage(page);
    return rc;
  }
  if (depth <= 8) page->bitmapInfo.biClrUsed = 1u << depth;
  if (isSection) {
    page->bitmapInfo.biXPelsPerMeter = ds.dsBmih.biXPelsPerMeter;
    page->bitmapInfo.biYPelsPerMeter = ds.dsBmih.biYPelsPerMeter;
    const int32_t dpiX = DpiFromPelsPerMeter(ds.dsBmih.biXPelsPerMeter), dpiY = DpiFromPelsPerMeter(ds.dsBmih.biYPelsPerMeter);
    if ((dpiX && ParamsSetLong(page->params, kKeyDpiX, dpiX) != RC_OK) || (dpiY && ParamsSetLong(page->params, kKeyDpiY, dpiY) != RC_OK)) {
      FreePage(page);
      return RC_OUT_OF_MEMORY;
    }
  }

  // GetDIBits describes the bits in the page's own header and colour table; a copy is
  // handed to it, so that what it writes into the header cannot change the page's size.
  RegionDibInfo info;
  memset(&info, 0, sizeof info);
  memcpy(&info.header, &page->bitmapInfo, sizeof info.header);
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biCompression = BI_RGB;
  const uint16_t lineBits = depth == 2 || depth == 4 ? uint16_t(depth) : page->bitmapInfo.biBitCount;
  info.header.biBitCount = lineBits;
  zb::Buffer packed;
  if (lineBits != page->bitmapInfo.biBitCount && !packed.Allocate(size_t(DibRowBytes(uint32_t(bm.bmWidth), lineBits)))) {
    FreePage(page);
    return RC_OUT_OF_MEMORY;
  }
  bool noAlpha = true;
  {
    ScreenDC screen;
    if (!screen.get()) {
      FreePage(page);
      return RC_GDI_ERROR;
    }
    RealisedPalette realised(screen.get(), palette);
    if (GetDIBits(screen.get(), bitmap, 0, bm.bmHeight, nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) == 0) {
      rc = RC_GDI_ERROR;
    } else {
      if (depth <= 8) memcpy(page->palette, info.colours, size_t(1u << depth) * 4);
      // Scan lines are asked for in the layout chosen above whatever GDI answered.
      memcpy(&info.header, &page->bitmapInfo, sizeof info.header);
      info.header.biSize = sizeof(BITMAPINFOHEADER);
      info.header.biHeight = bm.bmHeight;
      info.header.biBitCount = lineBits;
      info.header.biCompression = BI_RGB;
      info.header.biSizeImage = 0;
      rc = ReadScanLines(page, bitmap, screen.get(), &info, packed.data(), &noAlpha);
    }
  }
  if (rc == RC_OK && depth > 24 && noAlpha) rc = FillPageChannel(page, 3, nullptr, 255);  // GDI's bitmaps carry no alpha
  if (ZB_FAILED(rc)) {
    FreePage(page);
    return rc;
  }
  *out = reinterpret_cast<HPAGE>(page);
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetEnhMetafile(HPAGE handle, HENHMETAFILE* out, int32_t copy) {
  Page* page = AsPage(handle);
  if (!page || !out) return RC_INVALID_ARG;
  *out = nullptr;
  HENHMETAFILE own = static_cast<HENHMETAFILE>(page->emf);
  if (!own) return RC_INVALID_PAGE_FORMAT;
  if (!copy) {
    *out = own;
    return RC_OK;
  }
  HENHMETAFILE made = CopyEnhMetaFileW(own, nullptr);
  if (!made) return LastWindowsError();
  *out = made;
  return RC_OK;
}
