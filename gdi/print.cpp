// IMG_PagePrint: a page onto a printer (or any device) through the device's own
// stretching.
//
// The source and destination are clipped as the drawing core clips them, on whole
// pixels. A device that stretches DIBs gets the page in bands: one DIB section of the
// source width and the band height (as many rows as one lock of the page's store may
// cover, at most kMaxBandBytes of DIB) is filled from one locked band of rows at a time
// and stretched onto that band's slice of the destination. Slice edges are
// dst.top + rows * height / source rows, so neighbouring slices meet without gaps and a
// swapped page is never mapped or copied whole. Bilevel rows are shifted while copied,
// so the DIB starts at the requested left pixel whatever its bit position.
#include <windows.h>

#include <math.h>
#include <string.h>

#include "base/zb_util.h"
#include "color/composite_kernels.h"
#include "gdi/page_draw.h"
#include "gdi/gdi_common.h"
#include "gdi/region_dib.h"

namespace zor::gdi {

namespace {

constexpr uint64_t kMaxBandBytes = uint64_t(32) << 20;

// Clips the integer source to the page (w0 x h0) and moves the destination with it, as
// the drawing core does, the source edges truncated to whole pixels. False when nothing
// is left.
bool ClipForPrint(RECT& s, RECT& d, int32_t w0, int32_t h0) {
  const double sx = (double(d.right) - d.left) / (double(s.right) - s.left);
  const double sy = (double(d.bottom) - d.top) / (double(s.bottom) - s.top);
  if (s.left < 0) {
    const LONG e = ClampToEdge(ceil(d.left - sx * s.left));
    s.left = ClampToEdge(trunc((double(e) - d.left) / sx + s.left));
    d.left = e;
  }
  if (s.top < 0) {
    const LONG e = ClampToEdge(ceil(d.top - sy * s.top));
    s.top = ClampToEdge(trunc((double(e) - d.top) / sy + s.top));
    d.top = e;
  }
  if (s.right > w0) {
    const LONG e = ClampToEdge(floor(d.right - (double(s.right) - w0) * sx));
    s.right = ClampToEdge(trunc(s.right - (double(d.right) - e) / sx));
    d.right = e;
  }
  if (s.bottom > h0) {
    const LONG e = ClampToEdge(floor(d.bottom - (double(s.bottom) - h0) * sy));
    s.bottom = ClampToEdge(trunc(s.bottom - (double(d.bottom) - e) / sy));
    d.bottom = e;
  }
  if (s.left < 0) s.left = 0;
  if (s.top < 0) s.top = 0;
  if (s.right > w0) s.right = w0;
  if (s.bottom > h0) s.bottom = h0;
  return s.left < s.right && s.top < s.bottom && d.left < d.right && d.top < d.bottom;
}

// A failed StretchDIBits as a result code (GDI does not always set the error).
ZRESULT FailedTransfer() { return GetLastError() ? LastWindowsError() : RC_GDI_ERROR; }

ZRESULT PrintBands(Page* page, HDC dc, const RECT& s, const RECT& d) {
  const uint32_t bandWidth = uint32_t(s.right - s.left);
  const uint32_t rows = uint32_t(s.bottom - s.top);
  const bool grayAlpha = page->format == PF_GRAYALPHA16;
  const uint32_t bitCount = grayAlpha ? 8 : page->BitsPerPixel();
  const uint64_t dibRow = DibRowBytes(bandWidth, bitCount);
  DFrameBuffer* store = page->frameBuffer;
  // The store locks 1-bit rows from a byte boundary.
  const uint32_t lockLeft = page->format == PF_BILEVEL ? uint32_t(s.left) & ~7u : uint32_t(s.left);
  uint32_t band = store->GetMaxRows(uint32_t(s.right) - lockLeft);
  if (band == 0) band = 1;
  if (band > rows) band = rows;
  if (uint64_t(band) * dibRow > kMaxBandBytes) band = uint32_t(kMaxBandBytes / dibRow > 0 ? kMaxBandBytes / dibRow : 1);
  if (dibRow * band > INT32_MAX) return RC_GDI_ERROR;

  RegionDibInfo info;
  DescribePageRows(page, int32_t(bandWidth), int32_t(band), bitCount, &info);
  void* bits = nullptr;
  OwnedBitmap dib(CreateDIBSection(dc, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!dib.get() || !bits) return LastWindowsError();
  uint8_t* dibBits = static_cast<uint8_t*>(bits);

  DCallback_* progress = &page->callback;
  zb_Cb_Start(progress, rows, 1);
  const int64_t destHeight = int64_t(d.bottom) - d.top;
  const uint32_t srcBit = uint32_t(s.left) - lockLeft;
  static const uint8_t kSameBits[2] = {0, 1};
  ZRESULT rc = RC_OK;
  for (uint32_t done = 0; done < rows;) {
    const uint32_t n = rows - done < band ? rows - done : band;
    const ZB_RECT lock = {s.left, s.top + LONG(done), s.right, s.top + LONG(done + n)};
    DBitsData locked{};
    rc = store->LockRect(&lock, ZB_LOCK_READ, &locked);
    if (ZB_FAILED(rc)) break;
    rc = RC_OK;
    // Band row i goes to stored row n - 1 - i: the band fills the bottom n rows of the
    // bottom-up DIB, which a header of height n describes.
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* from = locked.bits + int64_t(i) * locked.stride;
      uint8_t* to = dibBits + uint64_t(n - 1 - i) * dibRow;
      switch (page->format) {
        case PF_BILEVEL:
          if (srcBit == 0) {
            memcpy(to, from, (bandWidth + 7) / 8);
          } else {
            CopyBits(from, srcBit, to, 0, bandWidth, kSameBits);
          }
          break;
        case PF_GRAYALPHA16:
          for (uint32_t x = 0; x < bandWidth; ++x) to[x] = from[2 * x];
          break;
        default:
          memcpy(to, from, size_t(bandWidth) * (bitCount / 8));
          break;
      }
    }
    store->UnlockRect(&locked);
    GdiFlush();
    const LONG top = LONG(d.top + destHeight * done / rows);
    const LONG bottom = LONG(d.top + destHeight * (done + n) / rows);
    if (bottom > top) {
      info.header.biHeight = LONG(n);
      if (!StretchDIBits(dc, d.left, top, d.right - d.left, bottom - top, 0, 0, int(bandWidth), int(n), dibBits, info.Info(), DIB_RGB_COLORS,
                         SRCCOPY)) {
        rc = FailedTransfer();
        break;
      }
    }
    done += n;
    if (!zb_Cb_Tick(progress, n) && done < rows) {
      rc = RC_CANCELLED;
      break;
    }
  }
  zb_Cb_Finish(progress);
  return rc;
}

// A device that stretches only device-dependent bitmaps: the source as a bitmap
// compatible with dc (IMG_PageGetHBITMAP's), stretched in one piece.
ZRESULT PrintBitmap(Page* page, HDC dc, const RECT& s, const RECT& d) {
  const ZB_RECT source = {s.left, s.top, s.right, s.bottom};
  HBITMAP made = nullptr;
  const ZRESULT rc = IMG_PageGetHBITMAP(reinterpret_cast<HPAGE>(page), &made, &source, dc);
  if (ZB_FAILED(rc)) return rc;
  OwnedBitmap bitmap(made);
  MemoryDC memory(dc);
  if (!memory.get()) return LastWindowsError();
  memory.Select(bitmap.get());
  if (!StretchBlt(dc, d.left, d.top, d.right - d.left, d.bottom - d.top, memory.get(), 0, 0, s.right - s.left, s.bottom - s.top, SRCCOPY)) return FailedTransfer();
  return RC_OK;
}

}  // namespace

}  // namespace zor::gdi

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PagePrint(HPAGE handle, IMG_HDC dcHandle, const ZB_RECT* dst, const ZB_RECT* src, uint32_t flags) {
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckDecoded | kCheckNoDC, nullptr, &rc);
  if (!page) return rc;
  HDC dc = static_cast<HDC>(dcHandle);
  if (!gdi::IsDeviceContext(dc)) return RC_GDI_ERROR;
  RECT s = src ? RECT{src->left, src->top, src->right, src->bottom} : RECT{0, 0, 0, 0};
  if (s.left == 0 && s.top == 0 && s.right == 0 && s.bottom == 0) s = RECT{0, 0, LONG(page->Width()), LONG(page->Height())};
  // The scales divide by the source size.
  if (s.right <= s.left || s.bottom <= s.top) return RC_INVALID_ARG;
  // The destination as the device takes it: from its top left, |width| x |height|.
  const ZB_RECT given = dst ? *dst : ZB_RECT{0, 0, 0, 0};
  const int64_t dw = given.right > given.left ? int64_t(given.right) - given.left : int64_t(given.left) - given.right;
  const int64_t dh = given.bottom > given.top ? int64_t(given.bottom) - given.top : int64_t(given.top) - given.bottom;
  if (int64_t(given.left) + dw > INT32_MAX || int64_t(given.top) + dh > INT32_MAX) return RC_INVALID_ARG;
  RECT d = {given.left, given.top, LONG(given.left + dw), LONG(given.top + dh)};
  if (page->format == PF_VECTOR) return gdi::PlayVectorPage(page, dc, d, s.left, s.top, s.right, s.bottom);
  if (!IsRasterFormat(page->format) || !page->frameBuffer) return RC_INVALID_PAGE_FORMAT;
  if (dw == 0 || dh == 0) return RC_OK;
  if (!gdi::ClipForPrint(s, d, int32_t(page->Width()), int32_t(page->Height()))) return RC_OK;
  const int caps = GetDeviceCaps(dc, RASTERCAPS);
  if (caps & RC_STRETCHDIB) return gdi::PrintBands(page, dc, s, d);
  if (caps & RC_STRETCHBLT) return gdi::PrintBitmap(page, dc, s, d);
  return 1;  // the device cannot stretch: nothing printed, not a failure
}
