/*
 * Turns a rectangle of a page into a DIB that GDI can use, and copies pixels in either direction
 * between the two. The rectangle is clipped to the page, a header and colour table are filled for
 * its size, and the DIB's bits are wrapped in a frame buffer so the copy engine can treat them
 * like page rows. The format returned with the header must go on to the copies, since it differs
 * from the page's for gray and alpha pages.
 */
#include "gdi/region_dib.h"

#include <string.h>

#include "color/composite.h"
#include "gdi/gdi_common.h"
#include "page/format_params.h"

namespace zor::gdi {

namespace {

// Unmatched colours take the nearest entry (bit 2); bit 1 has no meaning to the copy.
constexpr uint32_t kRegionCopyFlags = 3;

// The surface points into info for its palette and count, so info must outlive every use of the
// surface.
PixelSurface DibSurface(DFrameBuffer* dib, uint32_t format, RegionDibInfo* info) {
  PixelSurface s;
  s.format = format;
  s.frameBuffer = dib;
  s.palette = info->colours;
  s.paletteCount = reinterpret_cast<uint32_t*>(&info->header.biClrUsed);
  return s;
}

}  // namespace

bool ChooseRegion(const Page* page, const ZB_RECT* rect, ZB_RECT* region) {
  *region = {0, 0, int32_t(page->Width()), int32_t(page->Height())};
  if (rect) {
    if (rect->right <= rect->left || rect->bottom <= rect->top) return false;
    if (rect->left > region->left) region->left = rect->left;
    if (rect->top > region->top) region->top = rect->top;
    if (rect->right < region->right) region->right = rect->right;
    if (rect->bottom < region->bottom) region->bottom = rect->bottom;
  }
  // A rect wholly outside the page ends inverted here: 120..150 on a page 100 wide gives left 120,
  // right 100.
  return region->right > region->left && region->bottom > region->top;
}

Page* EnterRegionExport(const void* handle, void** out, const ZB_RECT* rect, ZB_RECT* region, ZRESULT* rc) {
  if (out) *out = nullptr;
  const FormatQuery query = {kRasterFormats, PF_RGB24};
  Page* page = EnterPage(handle, kCheckAll, &query, rc);
  if (!page) return nullptr;
  // Tested after the page checks, so a bad page's own error wins over a null out.
  if (!out || !ChooseRegion(page, rect, region)) {
    *rc = RC_INVALID_ARG;
    return nullptr;
  }
  return page;
}

uint32_t DescribeRegionDib(const Page* page, uint32_t width, uint32_t height, RegionDibInfo* info) {
  memset(info, 0, sizeof *info);
  memcpy(&info->header, &page->bitmapInfo, sizeof info->header);
  info->header.biSize = sizeof(BITMAPINFOHEADER);
  info->header.biWidth = LONG(width);
  info->header.biHeight = LONG(height);  // positive: bottom-up
  info->header.biPlanes = 1;
  info->header.biCompression = BI_RGB;
  info->header.biSizeImage = 0;
  // The page's resolution as GDI keeps it: pixels per metre from 'DPIX' and 'DPIY'.
  info->header.biXPelsPerMeter = PelsPerMeterOf(page, kKeyDpiX);
  info->header.biYPelsPerMeter = PelsPerMeterOf(page, kKeyDpiY);
  if (page->format == PF_GRAYALPHA16) {
    info->header.biBitCount = 8;
    info->header.biClrUsed = 0;
    // Level 0x80 becomes 0x808080, so each index shows as its own gray.
    for (uint32_t i = 0; i < 256; ++i) info->colours[i] = i | (i << 8) | (i << 16);
    return PF_GRAY8;
  }
  // The table holds 256 entries, so a larger count must not drive the copy.
  const uint32_t count = page->bitmapInfo.biClrUsed < 256 ? page->bitmapInfo.biClrUsed : 256;
  memcpy(info->colours, page->palette, size_t(count) * 4);
  return page->format;
}

DFrameBuffer* WrapBottomUpDib(void* bits, uint32_t width, uint32_t height, uint32_t bitCount) {
  DFrameBuffer* wrapper = DUserMemFrameBuffer_New();
  if (!wrapper) return nullptr;
  const uint64_t rowBytes = DibRowBytes(width, bitCount);
  // With 3 rows of 8 bytes, row 0 starts at bits + 16 and row 2 at bits. The height must be at
  // least 1, or the subtraction wraps.
  uint8_t* top = static_cast<uint8_t*>(bits) + (uint64_t(height) - 1) * rowBytes;
  if (DUserMemFrameBuffer_Init(wrapper, width, height, bitCount, -int64_t(rowBytes), top) != RC_OK) {
    zb_Release(wrapper);
    return nullptr;
  }
  return wrapper;
}

ZRESULT CopyRegionToDib(Page* page, const ZB_RECT& region, DFrameBuffer* dib, uint32_t dibFormat, RegionDibInfo* info) {
  uint32_t noSuggestion = 0;
  // Asked only whether a worker exists, so an unsupported pair fails before any pixel is copied.
  if (!SelectCompositeWorker(CompositeOp::kPlace, dibFormat, page->format, &noSuggestion, &noSuggestion)) return RC_FAILED;
  const ZB_RECT all = {0, 0, int32_t(dib->GetWidth()), int32_t(dib->GetHeight())};
  return PlacePixels(DibSurface(dib, dibFormat, info), all, SurfaceOf(page), region.left, region.top, kRegionCopyFlags, &page->callback, Progress::kTicks);
}

ZRESULT CopyDibToRegion(Page* page, const ZB_RECT& at, DFrameBuffer* dib, uint32_t dibFormat, RegionDibInfo* info) {
  if (page->format == PF_GRAYALPHA16) {
    // The DIB showed the gray levels only: they come back, the page's alpha stays (the
    // converting copy would make every pixel of the rectangle opaque).
    ZB_RECT dst, src;
    if (!ClipPair(page->Width(), page->Height(), dib->GetWidth(), dib->GetHeight(), at, 0, 0, &dst, &src)) return RC_OK;
    const uint32_t width = uint32_t(dst.right - dst.left);
    // Locked for reading too, because only the even bytes are written: pixel 3 sets byte 6 and
    // leaves its alpha in byte 7.
    return WalkRowPairs(page->frameBuffer, dst, ZB_LOCK_READWRITE, dib, src, &page->callback, Progress::kTicks, [width](const RowPair& p) {
      for (uint32_t x = 0; x < width; ++x) p.dst[2 * size_t(x)] = p.src[x];
    });
  }
  uint32_t noSuggestion = 0;
  if (!SelectCompositeWorker(CompositeOp::kPlace, page->format, dibFormat, &noSuggestion, &noSuggestion)) return RC_FAILED;
  return PlacePixels(SurfaceOf(page), at, DibSurface(dib, dibFormat, info), 0, 0, kRegionCopyFlags, &page->callback, Progress::kTicks);
}

ZRESULT MakeRegionSection(Page* page, const ZB_RECT& region, HDC dc, HANDLE section, DWORD offset, HBITMAP* out) {
  *out = nullptr;
  const uint32_t width = uint32_t(region.right - region.left), height = uint32_t(region.bottom - region.top);
  RegionDibInfo info;
  const uint32_t dibFormat = DescribeRegionDib(page, width, height, &info);
  void* bits = nullptr;
  // Without a context of the host's the screen's is taken, and released right after.
  HDC screen = dc ? nullptr : GetDC(nullptr);
  // The owner deletes the bitmap on every early return below.
  OwnedBitmap owned(CreateDIBSection(dc ? dc : screen, info.Info(), DIB_RGB_COLORS, &bits, section, offset));
  if (screen) ReleaseDC(nullptr, screen);
  HBITMAP bitmap = owned.get();
  if (!bitmap || !bits) return RC_GDI_ERROR;
  DFrameBuffer* wrapper = WrapBottomUpDib(bits, width, height, info.header.biBitCount);
  if (!wrapper) return RC_OUT_OF_MEMORY;
  // GDI may still have batched calls pending, which must finish before the bits are written
  // directly.
  GdiFlush();
  const ZRESULT rc = CopyRegionToDib(page, region, wrapper, dibFormat, &info);
  // Released before the return below can delete the bitmap whose bits it covers.
  zb_Release(wrapper);
  if (ZB_FAILED(rc)) return rc;
  *out = owned.Release();
  return rc;
}

// An inch is 0.0254 m, and MulDiv rounds to nearest, so 11811 gives 300.
int32_t DpiFromPelsPerMeter(int32_t ppm) { return MulDiv(ppm, 254, 10000); }

int32_t PelsPerMeterOf(const Page* page, uint32_t key) {
  int32_t dpi = 0;
  if (!ParamsGetLong(page->params, key, &dpi) || dpi < 2) dpi = 72;
  // 300 dpi gives 11811 and the default 72 gives 2835.
  return MulDiv(dpi, 10000, 254);
}

}  // namespace zor::gdi
