// IMG_PagePlayEMF: plays an enhanced metafile onto a rectangle of a raster page so that
// only the pixels the metafile paints change.
//
// The metafile is played twice, into two DIB sections of the rectangle in the page's
// own layout (4- and 6-byte-less: 16-bit gray and alpha as 8-bit gray, 32 bits as 24),
// one filled with zero bytes and one with 0xFF bytes. Where the two agree the metafile
// painted; where they differ it did not, and the page keeps its pixel:
//   gray and alpha, 32 bits  agreeing pixels become that gray or colour, opaque
//   other formats            page byte = (B AND page) OR A, which is A where both agree
//                            and the page's byte where A is 0 and B all ones
// A bilevel rectangle starting inside a byte is widened to that byte's first bit; the
// DIBs are clipped to the rectangle itself, so the bits before it stay as they were.
#include <windows.h>

#include <string.h>

#include "base/zb_util.h"
#include "gdi/gdi_common.h"
#include "gdi/page_draw.h"
#include "gdi/region_dib.h"
#include "zorlib40.h"

namespace zor::gdi {

namespace {

// The side of the square played into when no rectangle is given (mode < 0).
uint32_t SquareSide(uint32_t w, uint32_t h) {
  const uint32_t m = w < h ? w : h;
  if (m < 284) return m;
  if (m < 1132) return 283;
  const uint32_t q = m / 4;
  return q < 16000 ? q : 16000;
}

struct PlayDib {
  HBITMAP bitmap = nullptr;
  uint8_t* bits = nullptr;
  ~PlayDib() {
    if (bitmap) DeleteObject(bitmap);
  }
  bool Create(HDC dc, const RegionDibInfo& info) {
    void* p = nullptr;
    bitmap = CreateDIBSection(dc, info.Info(), DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint8_t*>(p);
    return bitmap && bits;
  }
};

// Plays the metafile into the DIB's rectangle (bitOffset, 0, width, height), nothing
// outside it.
void Play(HDC memory, const PlayDib& dib, HENHMETAFILE emf, int32_t bitOffset, int32_t width, int32_t height) {
  SelectObject(memory, dib.bitmap);
  SelectClipRgn(memory, nullptr);
  IntersectClipRect(memory, bitOffset, 0, width, height);
  const RECT play = {bitOffset, 0, width, height};
  PlayEnhMetaFile(memory, emf, &play);
  GdiFlush();
}

ZRESULT PlayOnto(Page* page, HENHMETAFILE emf, const ZB_RECT& r) {
  const uint32_t w = uint32_t(r.right - r.left), h = uint32_t(r.bottom - r.top);
  const uint32_t pageBits = page->BitsPerPixel();
  const uint32_t bitOffset = (pageBits * uint32_t(r.left)) & 7;  // bilevel pages only
  const uint32_t dibWidth = w + bitOffset;
  const uint32_t dibBits = page->format == PF_GRAYALPHA16 || page->format == PF_RGBA32 ? pageBits - 8 : pageBits;
  const uint64_t rowBytes = DibRowBytes(dibWidth, dibBits);
  if (rowBytes * h > INT32_MAX) return RC_FAILED;

  // The rectangle's width, rows top-down, the page's palette with its count (what the
  // metafile paints is matched to the colours in use) and resolution.
  RegionDibInfo info;
  DescribePageRows(page, int32_t(dibWidth), -int32_t(h), dibBits, &info);
  info.header.biXPelsPerMeter = page->bitmapInfo.biXPelsPerMeter;
  info.header.biYPelsPerMeter = page->bitmapInfo.biYPelsPerMeter;
  info.header.biClrUsed = page->bitmapInfo.biClrUsed;

  ScreenDC screen;
  if (!screen.get()) return RC_FAILED;
  MemoryDC memory(screen.get());
  PlayDib a, b;
  if (!memory.get() || !a.Create(screen.get(), info) || !b.Create(screen.get(), info)) return RC_FAILED;
  memset(a.bits, 0x00, rowBytes * h);
  memset(b.bits, 0xFF, rowBytes * h);
  memory.Select(a.bitmap);  // the context's own bitmap goes back before it is deleted
  Play(memory.get(), a, emf, int32_t(bitOffset), int32_t(dibWidth), int32_t(h));
  Play(memory.get(), b, emf, int32_t(bitOffset), int32_t(dibWidth), int32_t(h));

  const size_t byteOffset = (size_t(pageBits) * uint32_t(r.left)) / 8;
  const size_t rowSpan = (size_t(dibBits) * dibWidth + 7) / 8;
  ZRESULT rc = RC_OK;
  for (uint32_t y = 0; y < h; ++y) {
    DBitsData lock{};
    uint8_t* row = page->frameBuffer->LockRow(uint32_t(r.top) + y, ZB_LOCK_READWRITE, &lock, &rc);
    if (!row) {
      if (!ZB_FAILED(rc)) rc = RC_FRAME_ACCESS;
      break;
    }
    uint8_t* p = row + byteOffset;
    const uint8_t* pa = a.bits + y * rowBytes;
    const uint8_t* pb = b.bits + y * rowBytes;
    switch (page->format) {
      case PF_GRAYALPHA16:
        for (uint32_t x = 0; x < w; ++x)
          if (pa[x] == pb[x]) p[2 * x] = pa[x], p[2 * x + 1] = 255;
        break;
      case PF_RGBA32:
        for (uint32_t x = 0; x < w; ++x, pa += 3, pb += 3, p += 4)
          if (pa[0] == pb[0] && pa[1] == pb[1] && pa[2] == pb[2]) p[0] = pa[0], p[1] = pa[1], p[2] = pa[2], p[3] = 255;
        break;
      default:
        for (size_t i = 0; i < rowSpan; ++i) p[i] = uint8_t((pb[i] & p[i]) | pa[i]);
        break;
    }
    rc = page->frameBuffer->UnlockRect(&lock);
    if (ZB_FAILED(rc)) break;
  }
  return rc;
}

}  // namespace

}  // namespace zor::gdi

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PagePlayEMF(HPAGE handle, IMG_HENHMETAFILE emfHandle, const ZB_RECT* rect, int32_t mode) {
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, nullptr, &rc);
  if (!page) return rc;
  HENHMETAFILE emf = static_cast<HENHMETAFILE>(emfHandle);
  if (!emf || GetObjectType(emf) != OBJ_ENHMETAFILE) return RC_INVALID_ARG;
  const uint32_t width = page->Width(), height = page->Height();
  ZB_RECT r = {0, 0, int32_t(width), int32_t(height)};
  if (rect) {
    if (!gdi::ChooseRegion(page, rect, &r)) return RC_INVALID_ARG;
  } else if (mode < 0) {
    const uint32_t s = gdi::SquareSide(width, height);
    r.left = int32_t((width - s) / 2);
    r.top = int32_t((height - s) / 2);
    r.right = r.left + int32_t(s);
    r.bottom = r.top + int32_t(s);
  }
  if (r.right - r.left < 1 || r.bottom - r.top < 1) return RC_OK;
  return gdi::PlayOnto(page, emf, r);
}
