// The VectorPageHandlers of the metafile formats: what the rest of the library does
// with a vector page goes through these nine slots.
//
// Rendering into a raster page works in bands: a band DIB section of the page's width
// and as many rows as one lock of the target's store may cover is filled with the
// background and the whole picture is played into it, shifted so that the band's rows
// land on it; the band is then copied into the target. Rendering with alpha plays the
// picture twice, over white and over black: where both agree the picture painted, where
// they differ by everything it painted nothing, and in between lies partial coverage.
#include <windows.h>

#include <math.h>
#include <string.h>

#include "color/alpha_tables.h"
#include "gdi/gdi_common.h"
#include "gdi/metafile/metafile_module.h"
#include "gdi/metafile/metafile_records.h"
#include "zorlib40.h"

namespace zor::mf {

namespace {

using gdi::DibRowBytes;
using gdi::LastWindowsError;

HENHMETAFILE EmfOf(const PageContent* page) { return static_cast<HENHMETAFILE>(page->emf); }

// A band DIB can take a lot of memory on a wide page: a band never holds more than this,
// however many rows the target's store could hand out at once.
constexpr uint64_t kMaxBandBytes = uint64_t(32) << 20;

enum class RenderKind { Color, Alpha, Bilevel };

// One band DIB section selected into a memory context of the screen.
struct Band {
  HBITMAP bitmap = nullptr;
  uint8_t* bits = nullptr;
  ~Band() {
    if (bitmap) DeleteObject(bitmap);
  }
};

struct BandInfo {
  BITMAPINFOHEADER header;
  RGBQUAD colours[2];
};

ZRESULT MakeBand(HDC screen, const BandInfo& info, Band* band) {
  void* bits = nullptr;
  band->bitmap = CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!band->bitmap || !bits) return LastWindowsError();
  band->bits = static_cast<uint8_t*>(bits);
  return RC_OK;
}

// Fills the selected band with a colour and plays the picture so that page row y0 is
// the band's top row.
void PaintBand(HDC dc, HENHMETAFILE emf, uint32_t colour, int32_t width, int32_t height, int32_t bandRows, int32_t y0) {
  // GDI colours have no alpha byte.
  SetBkColor(dc, colour & 0x00FFFFFFu);
  const RECT bandRect = {0, 0, width, bandRows};
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &bandRect, nullptr, 0, nullptr);
  const RECT play = {0, -y0, width, height - y0};
  PlayEnhMetaFile(dc, emf, &play);
  GdiFlush();
}

inline uint32_t GrayOf(uint32_t r, uint32_t g, uint32_t b) { return (306 * r + 601 * g + 117 * b) >> 10; }

// Copies band row `src` (a DIB row, blue-green-red) into a target row.
void CopyColorRow(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t targetBits) {
  if (targetBits == 24) {
    memcpy(dst, src, size_t(width) * 3);
    return;
  }
  for (uint32_t x = 0; x < width; ++x, src += 3) dst[x] = uint8_t(GrayOf(src[2], src[1], src[0]));
}

// Combines the renders over white (w) and black (k) into colour and alpha.
void CopyAlphaRow(uint8_t* dst, const uint8_t* w, const uint8_t* k, uint32_t width, uint32_t targetBits, uint32_t background) {
  const uint8_t* unpremultiply = g_alphaTables.unpremultiply;
  const uint32_t bgRed = background & 0xFF, bgGreen = (background >> 8) & 0xFF, bgBlue = (background >> 16) & 0xFF;
  for (uint32_t x = 0; x < width; ++x, w += 3, k += 3) {
    const uint32_t d = uint32_t(k[0] - w[0]) & 0xFF;
    const uint32_t alpha = (d - 1) & 0xFF;
    if (targetBits == 32) {
      uint8_t* p = dst + 4 * size_t(x);
      if (d == 1) {
        p[0] = uint8_t(bgBlue), p[1] = uint8_t(bgGreen), p[2] = uint8_t(bgRed);
      } else {
        p[0] = unpremultiply[(alpha << 8) | k[0]];
        p[1] = unpremultiply[(alpha << 8) | k[1]];
        p[2] = unpremultiply[(alpha << 8) | k[2]];
      }
      p[3] = uint8_t(alpha);
    } else {
      uint8_t* p = dst + 2 * size_t(x);
      p[0] = d == 1 ? uint8_t(GrayOf(bgRed, bgGreen, bgBlue)) : unpremultiply[(alpha << 8) | GrayOf(k[2], k[1], k[0])];
      p[1] = uint8_t(alpha);
    }
  }
}

ZRESULT Render(const PageContent* page, PageContent* target, uint32_t background, DCallback_* progress, RenderKind kind) {
  if (!page || !page->emf) return RC_FAILED;
  if (!target || !target->frameBuffer) return RC_INVALID_ARG;
  const uint32_t bits = target->bitmapInfo.biBitCount;
  const bool fits = kind == RenderKind::Color ? (bits == 24 || bits == 8) : kind == RenderKind::Alpha ? (bits == 32 || bits == 16) : bits == 1;
  if (!fits) return RC_INVALID_ARG;
  DFrameBuffer_* store = target->frameBuffer;
  const int32_t width = int32_t(store->GetWidth()), height = int32_t(store->GetHeight());
  if (width <= 0 || height <= 0 || store->GetBPP() != bits) return RC_INVALID_ARG;

  const uint32_t bandBits = kind == RenderKind::Bilevel ? 1 : 24;
  const uint64_t rowBytes = DibRowBytes(uint64_t(width), bandBits);
  uint64_t bandRows = store->GetMaxRows(uint32_t(width));
  if (bandRows < 1) bandRows = 1;
  if (bandRows > uint64_t(height)) bandRows = uint64_t(height);
  if (bandRows * rowBytes > kMaxBandBytes) bandRows = kMaxBandBytes / rowBytes > 0 ? kMaxBandBytes / rowBytes : 1;

  BandInfo info = {};
  if (kind == RenderKind::Bilevel) {
    memcpy(&info.header, &target->bitmapInfo, sizeof info.header);
    info.header.biClrUsed = 2;
    memcpy(info.colours, target->palette, sizeof info.colours);
  }
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = width;
  info.header.biHeight = int32_t(bandRows);
  info.header.biPlanes = 1;
  info.header.biBitCount = uint16_t(bandBits);
  info.header.biCompression = BI_RGB;
  info.header.biSizeImage = 0;

  gdi::ScreenDC screen;
  Band first, second;  // the band (over white for alpha), and the band over black
  ZRESULT rc = MakeBand(screen.get(), info, &first);
  if (rc == RC_OK && kind == RenderKind::Alpha) rc = MakeBand(screen.get(), info, &second);
  if (rc != RC_OK) return rc;
  gdi::MemoryDC dc(screen.get());
  if (!dc.get()) return LastWindowsError();
  HENHMETAFILE emf = EmfOf(page);

  if (progress) zb_Cb_Start(progress, uint32_t(height), 1);
  for (int32_t y0 = 0; y0 < height; y0 += int32_t(bandRows)) {
    const int32_t rows = int32_t(bandRows) < height - y0 ? int32_t(bandRows) : height - y0;
    dc.Select(first.bitmap);
    if (kind == RenderKind::Alpha) {
      PaintBand(dc.get(), emf, 0xFFFFFF, width, height, int32_t(bandRows), y0);
      dc.Select(second.bitmap);
      PaintBand(dc.get(), emf, 0x000000, width, height, int32_t(bandRows), y0);
    } else {
      PaintBand(dc.get(), emf, background, width, height, int32_t(bandRows), y0);
    }
    const ZB_RECT lockRect = {0, y0, width, y0 + rows};
    DBitsData lock = {};
    if (store->LockRect(&lockRect, ZB_LOCK_WRITE, &lock) == RC_OK) {
      for (int32_t r = 0; r < rows; ++r) {
        // The DIB is bottom-up: band row r is DIB row bandRows - 1 - r.
        const uint64_t dibRow = (bandRows - 1 - uint64_t(r)) * rowBytes;
        uint8_t* dst = lock.bits + int64_t(r) * lock.stride;
        switch (kind) {
          case RenderKind::Bilevel: memcpy(dst, first.bits + dibRow, (size_t(width) + 7) / 8); break;
          case RenderKind::Color: CopyColorRow(dst, first.bits + dibRow, uint32_t(width), bits); break;
          case RenderKind::Alpha: CopyAlphaRow(dst, first.bits + dibRow, second.bits + dibRow, uint32_t(width), bits, background); break;
        }
      }
      store->UnlockRect(&lock);
    }
    if (progress) zb_Cb_Tick(progress, uint32_t(rows));
  }
  if (progress) zb_Cb_Finish(progress);
  return RC_OK;
}

// ---- The slots -------------------------------------------------------------------------------

ZRESULT ZB_CALL Release(PageContent* page) {
  if (!page || !page->emf) return RC_OK;
  if (!DeleteEnhMetaFile(EmfOf(page))) return LastWindowsError();
  page->emf = nullptr;
  return RC_OK;
}

ZRESULT ZB_CALL Clone(const PageContent* source, PageContent* target) {
  if (!source || !source->emf) return RC_OK;
  if (!target) return RC_INVALID_ARG;
  HENHMETAFILE copy = CopyEnhMetaFileW(EmfOf(source), nullptr);
  if (!copy) return LastWindowsError();
  target->emf = copy;
  return RC_OK;
}

// Only the nominal size changes: the picture is drawn to whatever size it is given.
ZRESULT ZB_CALL Scale(PageContent* page, uint32_t width, uint32_t height, uint32_t) {
  if (!page || !page->emf) return RC_FAILED;
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return RC_INVALID_ARG;
  page->bitmapInfo.biWidth = int32_t(width);
  page->bitmapInfo.biHeight = int32_t(height);
  page->changeFlags |= 2;
  return RC_OK;
}

ZRESULT ZB_CALL GetMetafile(PageContent* page, void** out) {
  if (!page || !page->emf) return RC_FAILED;
  if (!out) return RC_INVALID_ARG;
  *out = nullptr;
  HENHMETAFILE copy = CopyEnhMetaFileW(EmfOf(page), nullptr);
  if (!copy) return LastWindowsError();
  *out = copy;
  return RC_OK;
}

ZRESULT ZB_CALL Unused(PageContent*, void*, void*, void*, void*) { return RC_NOT_IMPLEMENTED; }

ZRESULT ZB_CALL RenderColor(PageContent* page, PageContent* target, uint32_t background, DCallback_* progress) {
  return Render(page, target, background, progress, RenderKind::Color);
}
ZRESULT ZB_CALL RenderAlpha(PageContent* page, PageContent* target, uint32_t background, DCallback_* progress) {
  return Render(page, target, background, progress, RenderKind::Alpha);
}
ZRESULT ZB_CALL RenderBilevel(PageContent* page, PageContent* target, uint32_t background, DCallback_* progress) {
  return Render(page, target, background, progress, RenderKind::Bilevel);
}

// Plays the picture so that the source rectangle (in page units) lands on dst; what
// falls outside dst is not clipped here.
ZRESULT ZB_CALL PlayToDC(PageContent* page, void* dc, const ZB_RECT* dst, double left, double top, double right, double bottom) {
  if (!page || !page->emf) return RC_FAILED;
  if (!dc || !dst) return RC_INVALID_ARG;
  const double sourceWidth = right - left, sourceHeight = bottom - top;
  if (!isfinite(left) || !isfinite(top) || !isfinite(sourceWidth) || !isfinite(sourceHeight) || sourceWidth == 0 || sourceHeight == 0) return RC_INVALID_ARG;
  const double sx = (double(dst->right) - dst->left) / sourceWidth, sy = (double(dst->bottom) - dst->top) / sourceHeight;
  const double l = trunc(dst->left - sx * left), t = trunc(dst->top - sy * top);
  const double r = l + trunc(double(page->bitmapInfo.biWidth) * sx), b = t + trunc(double(page->bitmapInfo.biHeight) * sy);
  // GDI takes the play rectangle as 32-bit values.
  const double corners[4] = {l, t, r, b};
  for (double v : corners)
    if (!(v >= double(INT32_MIN) && v <= double(INT32_MAX))) return RC_INVALID_ARG;
  const RECT play = {LONG(l), LONG(t), LONG(r), LONG(b)};
  HDC target = static_cast<HDC>(dc);
  const int previous = SetStretchBltMode(target, COLORONCOLOR);
  PlayEnhMetaFile(target, EmfOf(page), &play);
  if (previous) SetStretchBltMode(target, previous);
  return RC_OK;
}

}  // namespace

const VectorPageHandlers kVectorPageHandlers = {
    ZORPI_VECTOR_HANDLERS_SIZE, 0, &Release, &Clone, &Scale, &GetMetafile, &Unused, &RenderColor, &RenderAlpha, &PlayToDC, &RenderBilevel,
};

}  // namespace zor::mf
