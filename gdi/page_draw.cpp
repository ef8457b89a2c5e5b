#include "gdi/page_draw.h"

#include <math.h>
#include <string.h>

#include "base/zb_util.h"
#include "color/alpha_tables.h"
#include "color/composite.h"
#include "gdi/gdi_common.h"
#include "geometry/resample.h"
#include "page/vector_handlers.h"

namespace zor::gdi {

namespace {

int32_t ClampToInt(double v) {
  if (!(v > double(INT32_MIN))) return INT32_MIN;
  if (!(v < double(INT32_MAX))) return INT32_MAX;
  return int32_t(v);
}

// The visible channels of a DIB pixel (0x00RRGGBB) under the drop flags.
uint32_t ChannelMask(uint32_t flags) {
  uint32_t mask = 0xFFFFFF;
  if (flags & kDrawDropBlue) mask &= 0xFFFF00;
  if (flags & kDrawDropGreen) mask &= 0xFF00FF;
  if (flags & kDrawDropRed) mask &= 0x00FFFF;
  return mask;
}

// Combines the resampled pixels (with alpha) into the DIB that holds the background.
void Compose(uint32_t* dib, const uint32_t* work, size_t count, uint32_t mask, bool opaque) {
  const uint16_t* mul = g_alphaTables.alphaMul;
  const uint8_t* div = g_alphaTables.div255;
  for (size_t i = 0; i < count; ++i) {
    if (opaque) {
      dib[i] = work[i] & mask;
      continue;
    }
    const uint32_t a = work[i] >> 24;
    const uint32_t s = work[i] & mask, d = dib[i];
    uint32_t out = d & 0xFF000000u;  // the DIB's own fourth byte stays
    for (int shift = 0; shift < 24; shift += 8) {
      const uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
      out |= uint32_t(div[mul[(a << 8) | sc] + mul[((255 - a) << 8) | dc]]) << shift;
    }
    dib[i] = out;
  }
}

}  // namespace

ZRESULT DrawPageStretched(Page* page, HDC dc, const RECT& dst, double left, double top, double right, double bottom, uint32_t flags, int32_t method) {
  if (!page) return RC_INVALID_ARG;
  if (page->sourceIndex >= 0) return RC_PAGE_NOT_DECODED;
  if (page->gdiLock) return RC_PAGE_DC_IN_USE;
  if (!(right > left) || !(bottom > top)) return RC_INVALID_ARG;
  if (page->format == PF_VECTOR) {
    const ::VectorPageHandlers* h = AsVectorHandlers(page->vectorHandlers);
    if (!h || h->size < sizeof(::VectorPageHandlers) || !h->playToDC) return RC_FAILED;
    const ZB_RECT d = {dst.left, dst.top, dst.right, dst.bottom};
    return h->playToDC(ContentOf(page), dc, &d, left, top, right, bottom);
  }
  if (!IsRasterFormat(page->format) || !page->frameBuffer) return RC_INVALID_PAGE_FORMAT;
  if (page->format != PF_GRAYALPHA16 && page->format != PF_RGBA32) flags |= kDrawOpaque;

  // The destination in device pixels, and the source clipped to the page with it.
  POINT d[2] = {{dst.left, dst.top}, {dst.right, dst.bottom}};
  LPtoDP(dc, d, 2);
  int32_t dl = d[0].x, dt = d[0].y, dr = d[1].x, db = d[1].y;
  if (dr == dl || db == dt) return RC_OK;
  const double sx = fabs(double(dr) - dl) / (right - left), sy = fabs(double(db) - dt) / (bottom - top);
  const double pageWidth = page->Width(), pageHeight = page->Height();
  if (left < 0) {
    const int32_t moved = ClampToInt(ceil(dl - sx * left));
    left = (double(moved) - dl) / sx + left;
    dl = moved;
  }
  if (top < 0) {
    const int32_t moved = ClampToInt(ceil(dt - sy * top));
    top = (double(moved) - dt) / sy + top;
    dt = moved;
  }
  if (right > pageWidth) {
    const int32_t moved = ClampToInt(floor(dr - (right - pageWidth) * sx));
    right = right - (double(dr) - moved) / sx;
    dr = moved;
  }
  if (bottom > pageHeight) {
    const int32_t moved = ClampToInt(floor(db - (bottom - pageHeight) * sy));
    bottom = bottom - (double(db) - moved) / sy;
    db = moved;
  }
  if (!(left < right && top < bottom && dl < dr && dt < db)) return RC_OK;
  POINT origin[2] = {{dl, dt}, {dr, db}};
  DPtoLP(dc, origin, 2);
  const uint32_t width = uint32_t(int64_t(dr) - dl), height = uint32_t(int64_t(db) - dt);

  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), LONG(width), LONG(height), 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  OwnedBitmap dib(CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!dib.get() || !bits) return RC_GDI_ERROR;
  const size_t pixels = size_t(width) * height;
  uint32_t* dibPixels = static_cast<uint32_t*>(bits);

  const uint32_t mask = ChannelMask(flags);
  const bool opaque = (flags & kDrawOpaque) != 0;
  zb::Buffer work;
  uint32_t* target = dibPixels;
  if (!opaque || mask != 0xFFFFFF) {
    if (!work.Allocate(pixels * 4)) return RC_OUT_OF_MEMORY;
    target = reinterpret_cast<uint32_t*>(work.data());
    // The background the page is composed over.
    if (flags & kDrawPageBackground) {
      const uint32_t bg = page->bgColor;
      const uint32_t pixel = ((bg & 0xFF) << 16) | (bg & 0xFF00) | ((bg >> 16) & 0xFF);
      for (size_t i = 0; i < pixels; ++i) dibPixels[i] = pixel;
    } else {
      MemoryDC memory(dc);
      if (memory.get()) {
        memory.Select(dib.get());
        BitBlt(memory.get(), 0, 0, int(width), int(height), dc, origin[0].x, origin[0].y, SRCCOPY);
      }
    }
    GdiFlush();
  }

  // One page pixel per device pixel from whole pixels: nearest neighbour picks each
  // source pixel once, so the pixels are only converted (the copy engine's kernels).
  const bool identity = method == kResampleNearest && left == floor(left) && top == floor(top) && right - left == double(width) && bottom - top == double(height);
  if (identity) {
    DFrameBuffer* wrapper = DUserMemFrameBuffer_New();
    if (!wrapper) return RC_OUT_OF_MEMORY;
    ZRESULT rc = DUserMemFrameBuffer_Init(wrapper, width, height, 32, -int64_t(width) * 4, reinterpret_cast<uint8_t*>(target) + (uint64_t(height) - 1) * width * 4);
    if (rc == RC_OK) {
      PixelSurface dst;
      dst.format = PF_RGBA32;
      dst.frameBuffer = wrapper;
      const ZB_RECT all = {0, 0, int32_t(width), int32_t(height)};
      rc = PlacePixels(dst, all, SurfaceOf(page), int32_t(left), int32_t(top), 0, nullptr, Progress::kNone);
    }
    zb_Release(wrapper);
    if (ZB_FAILED(rc)) return rc;
    if (target != dibPixels) Compose(dibPixels, target, pixels, mask, opaque);
  } else if (const ResampleChoice choice = SelectResampleWorker(page->format, PF_RGBA32, method); choice.worker) {
    // A callback without a host function: drawing reports no progress.
    DCallback silent;
    const uint32_t* palette = page->format == PF_BILEVEL || page->format == PF_INDEXED8 ? page->palette : nullptr;
    const int64_t stride = -int64_t(width) * 4;
    uint8_t* topRow = reinterpret_cast<uint8_t*>(target) + (uint64_t(height) - 1) * width * 4;
    const ZRESULT rc = ResampleIntoBits(*choice.worker, page->frameBuffer, left, top, right, bottom, palette, topRow, stride, width, height, &silent);
    if (ZB_FAILED(rc)) return rc;
    if (target != dibPixels) Compose(dibPixels, target, pixels, mask, opaque);
  }
  GdiFlush();
  if (SetDIBitsToDevice(dc, origin[0].x, origin[0].y, width, height, 0, 0, 0, height, bits, &info, DIB_RGB_COLORS) == 0) return RC_GDI_ERROR;
  return RC_OK;
}

ZRESULT DrawPageOneToOne(Page* page, HDC dc, int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t srcX, int32_t srcY, uint32_t flags) {
  POINT d[2] = {{x, y}, {x + cx, y + cy}};
  LPtoDP(dc, d, 2);
  const double w = fabs(double(d[1].x) - d[0].x), h = fabs(double(d[1].y) - d[0].y);
  const RECT dst = {x, y, x + cx, y + cy};
  return DrawPageStretched(page, dc, dst, srcX, srcY, srcX + w, srcY + h, flags, kResampleNearest);
}

}  // namespace zor::gdi
