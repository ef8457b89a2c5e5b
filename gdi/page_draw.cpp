// The stretch drawing core and the one-to-one drawing (see gdi/page_draw.h).
//
// For a raster page:
//   destination -> device units (LPtoDP); scales sx, sy = device pixels per page pixel
//   clip the source to the page, moving the device edges with it; then the device
//   edges to the device's clip box, moving the source with them
//   32-bit DIB section of exactly W x H device pixels
//   opaque: the ResampleWorker writes straight into the DIB (a dropped channel is then
//   cleared in place); with alpha: the worker writes a work buffer, the DIB holds the
//   background (bgColor, or what the device shows there), and the two are combined
//   one SetDIBitsToDevice at the logical origin of the clipped destination
#include "gdi/page_draw.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include "base/zb_util.h"
#include "color/alpha_tables.h"
#include "gdi/gdi_common.h"
#include "geometry/resample.h"
#include "page/vector_handlers.h"

namespace zor::gdi {

namespace {

// A DIB too large for one allocation is a GDI failure like any other; the device's
// clip box keeps screen and printer destinations far below this.
constexpr uint64_t kMaxDrawBytes = uint64_t(1) << 31;

// A device edge computed in doubles, kept in 32 bits (an edge beyond them lies beyond
// every device anyway, and the emptiness test then ends the drawing).
int32_t ToEdge(double v) {
  if (!(v > double(INT32_MIN))) return INT32_MIN;
  if (v > double(INT32_MAX)) return INT32_MAX;
  return int32_t(v);
}

struct Clipped {
  RECT device;  // the device pixels drawn
  double left, top, right, bottom;  // the source rectangle they show
};

// Clips the source rectangle to the page (w0 x h0) and moves the device edges with it;
// false when nothing is left.
bool ClipToPage(Clipped& c, double sx, double sy, double w0, double h0) {
  RECT& d = c.device;
  if (c.left < 0) {
    const int32_t edge = ToEdge(ceil(d.left - sx * c.left));
    c.left = (double(edge) - d.left) / sx + c.left;
    d.left = edge;
  }
  if (c.top < 0) {
    const int32_t edge = ToEdge(ceil(d.top - sy * c.top));
    c.top = (double(edge) - d.top) / sy + c.top;
    d.top = edge;
  }
  if (c.right > w0) {
    const int32_t edge = ToEdge(floor(d.right - (c.right - w0) * sx));
    c.right = c.right - (double(d.right) - edge) / sx;
    d.right = edge;
  }
  if (c.bottom > h0) {
    const int32_t edge = ToEdge(floor(d.bottom - (c.bottom - h0) * sy));
    c.bottom = c.bottom - (double(d.bottom) - edge) / sy;
    d.bottom = edge;
  }
  return c.left < c.right && c.top < c.bottom && d.left < d.right && d.top < d.bottom;
}

// Clips the device rectangle to the part of the device that can show anything (its
// clip box in device units, widened by a margin) and moves the source edges with it.
// The margin keeps the source pixels the weighted methods read beside the visible ones
// (two page pixels each way for the B-spline), so the pixels at the edge of a window
// come out as they would without the clipping; GDI clips the margin away. Metafile
// contexts record whatever they are given and are left alone. False when nothing is
// visible.
bool ClipToDevice(HDC dc, Clipped& c, double sx, double sy) {
  if (IsMetafileContext(dc)) return true;
  RECT box;
  const int kind = GetClipBox(dc, &box);
  if (kind == NULLREGION) return false;
  if (kind == ERROR) return true;
  POINT corners[2] = {{box.left, box.top}, {box.right, box.bottom}};
  if (!LPtoDP(dc, corners, 2)) return true;
  const double marginX = 2 + ceil(2 * (sx > 1 ? sx : 1)), marginY = 2 + ceil(2 * (sy > 1 ? sy : 1));
  const double lo[2] = {double(corners[0].x < corners[1].x ? corners[0].x : corners[1].x) - marginX,
                        double(corners[0].y < corners[1].y ? corners[0].y : corners[1].y) - marginY};
  const double hi[2] = {double(corners[0].x < corners[1].x ? corners[1].x : corners[0].x) + marginX,
                        double(corners[0].y < corners[1].y ? corners[1].y : corners[0].y) + marginY};
  const LONG left = ToEdge(lo[0]), top = ToEdge(lo[1]), right = ToEdge(hi[0]), bottom = ToEdge(hi[1]);
  RECT& d = c.device;
  if (d.left < left) {
    c.left += (double(left) - d.left) / sx;
    d.left = left;
  }
  if (d.top < top) {
    c.top += (double(top) - d.top) / sy;
    d.top = top;
  }
  if (d.right > right) {
    c.right -= (double(d.right) - right) / sx;
    d.right = right;
  }
  if (d.bottom > bottom) {
    c.bottom -= (double(d.bottom) - bottom) / sy;
    d.bottom = bottom;
  }
  return c.left < c.right && c.top < c.bottom && d.left < d.right && d.top < d.bottom;
}

// The blend of a level s over d with alpha a: (a s + (255 - a) d + 126) / 255.
inline uint8_t Blend(uint32_t s, uint32_t d, uint32_t a) {
  const AlphaTables& t = g_alphaTables;
  return t.div255[t.alphaMul[(a << 8) | s] + t.alphaMul[((255 - a) << 8) | d]];
}

// Composes the work pixels (blue, green, red, alpha) over the DIB's: blue, green and
// red of the DIB become the blend with the work pixel's alpha, the DIB's fourth byte
// stays. The mask is applied to the work pixel after its alpha was read.
void ComposeOver(uint8_t* dib, const uint8_t* work, size_t count, uint32_t mask) {
  const uint8_t mb = uint8_t(mask), mg = uint8_t(mask >> 8), mr = uint8_t(mask >> 16);
  for (size_t i = 0; i < count; ++i, dib += 4, work += 4) {
    const uint32_t a = work[3];
    if (a == 0) continue;
    const uint8_t b = work[0] & mb, g = work[1] & mg, r = work[2] & mr;
    if (a == 255) {
      dib[0] = b;
      dib[1] = g;
      dib[2] = r;
      continue;
    }
    dib[0] = Blend(b, dib[0], a);
    dib[1] = Blend(g, dib[1], a);
    dib[2] = Blend(r, dib[2], a);
  }
}

void ApplyMask(uint32_t* pixels, size_t count, uint32_t mask) {
  for (size_t i = 0; i < count; ++i) pixels[i] &= mask;
}

// bgColor (0xAABBGGRR) as a DIB pixel: blue, green, red, top byte 0.
uint32_t BackgroundPixel(uint32_t colour) { return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF); }

// The DIB section of a drawing, deleted with the object.
struct DrawDib {
  BITMAPINFOHEADER header{};
  HBITMAP bitmap = nullptr;
  uint32_t* bits = nullptr;
  ~DrawDib() {
    if (bitmap) DeleteObject(bitmap);
  }
  bool Create(HDC dc, uint32_t width, uint32_t height) {
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = LONG(width);
    header.biHeight = LONG(height);  // bottom-up
    header.biPlanes = 1;
    header.biBitCount = 32;
    void* p = nullptr;
    bitmap = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint32_t*>(p);
    return bitmap && bits;
  }
};

struct WorkBuffer {
  uint32_t* pixels = nullptr;
  ~WorkBuffer() { MKfree(pixels); }
};

// Fills the DIB with what the device shows under the destination.
ZRESULT ReadBackground(HDC dc, const DrawDib& dib, uint32_t width, uint32_t height, POINT origin) {
  MemoryDC memory(dc);
  if (!memory.get()) return RC_GDI_ERROR;
  memory.Select(dib.bitmap);
  BitBlt(memory.get(), 0, 0, int(width), int(height), dc, origin.x, origin.y, SRCCOPY);
  GdiFlush();
  return RC_OK;
}

ZRESULT DrawRaster(Page* page, HDC dc, const RECT& destination, double left, double top, double right, double bottom, uint32_t flags, int32_t method) {
  if (!IsRasterFormat(page->format) || !page->frameBuffer) return RC_INVALID_PAGE_FORMAT;
  if (page->format != PF_GRAYALPHA16 && page->format != PF_RGBA32) flags |= kDrawOpaque;

  POINT corners[2] = {{destination.left, destination.top}, {destination.right, destination.bottom}};
  if (!LPtoDP(dc, corners, 2)) return RC_GDI_ERROR;
  Clipped c = {{corners[0].x, corners[0].y, corners[1].x, corners[1].y}, left, top, right, bottom};
  // An empty or inverted device rectangle shows nothing (and has no scale).
  if (c.device.left >= c.device.right || c.device.top >= c.device.bottom) return RC_OK;
  const double sx = (double(c.device.right) - c.device.left) / (right - left);
  const double sy = (double(c.device.bottom) - c.device.top) / (bottom - top);
  const double w0 = page->Width(), h0 = page->Height();
  if (!ClipToPage(c, sx, sy, w0, h0) || !ClipToDevice(dc, c, sx, sy)) return RC_OK;
  // The edges computed above meet the page's edges up to rounding: keep the hull inside.
  if (c.left < 0) c.left = 0;
  if (c.top < 0) c.top = 0;
  if (c.right > w0) c.right = w0;
  if (c.bottom > h0) c.bottom = h0;

  const uint32_t width = uint32_t(int64_t(c.device.right) - c.device.left);
  const uint32_t height = uint32_t(int64_t(c.device.bottom) - c.device.top);
  if (uint64_t(width) * height * 4 > kMaxDrawBytes) return RC_GDI_ERROR;
  POINT origin = {c.device.left, c.device.top};
  DPtoLP(dc, &origin, 1);

  const ResampleChoice choice = SelectResampleWorker(page->format, PF_RGBA32, method);
  // No worker for the method: nothing is drawn.
  if (!choice.worker) return RC_OK;

  DrawDib dib;
  if (!dib.Create(dc, width, height)) return RC_GDI_ERROR;
  const size_t count = size_t(width) * height;
  const uint32_t mask = ChannelMask(flags);
  const bool opaque = (flags & kDrawOpaque) != 0;
  WorkBuffer work;
  uint32_t* target = dib.bits;
  if (!opaque) {
    work.pixels = static_cast<uint32_t*>(MKallocI(count * 4, 255));
    if (!work.pixels) return RC_OUT_OF_MEMORY;
    target = work.pixels;
    if (flags & kDrawPageBackground) {
      const uint32_t pixel = BackgroundPixel(page->bgColor);
      for (size_t i = 0; i < count; ++i) dib.bits[i] = pixel;
    } else {
      const ZRESULT rc = ReadBackground(dc, dib, width, height, origin);
      if (rc != RC_OK) return rc;
    }
  }

  // Both buffers are bottom-up DIB rows: row 0 of the worker's destination is the last.
  const int64_t stride = int64_t(width) * 4;
  const bool palette = page->format == PF_BILEVEL || page->format == PF_INDEXED8;
  ZRESULT rc = ResampleIntoBits(*choice.worker, page->frameBuffer, c.left, c.top, c.right, c.bottom, palette ? page->palette : nullptr,
                                reinterpret_cast<uint8_t*>(target) + (int64_t(height) - 1) * stride, -stride, width, height, nullptr);
  if (rc != RC_OK) return rc;
  if (!opaque) {
    ComposeOver(reinterpret_cast<uint8_t*>(dib.bits), reinterpret_cast<const uint8_t*>(work.pixels), count, mask);
  } else if (mask != 0xFFFFFF) {
    ApplyMask(dib.bits, count, mask);
  }
  GdiFlush();
  if (!SetDIBitsToDevice(dc, origin.x, origin.y, width, height, 0, 0, 0, height, dib.bits, reinterpret_cast<const BITMAPINFO*>(&dib.header), DIB_RGB_COLORS))
    return RC_GDI_ERROR;
  return RC_OK;
}

}  // namespace

bool IsDeviceContext(HDC dc) {
  if (!dc) return false;
  const DWORD type = GetObjectType(dc);
  return type == OBJ_DC || type == OBJ_MEMDC || type == OBJ_ENHMETADC || type == OBJ_METADC;
}

ZRESULT PlayVectorPage(Page* page, HDC dc, const RECT& dst, double left, double top, double right, double bottom) {
  const ::VectorPageHandlers* handlers = AsVectorHandlers(page->vectorHandlers);
  if (!handlers || handlers->size < offsetof(::VectorPageHandlers, playToDC) + sizeof(handlers->playToDC) || !handlers->playToDC) return RC_FAILED;
  const ZB_RECT target = {dst.left, dst.top, dst.right, dst.bottom};
  return handlers->playToDC(ContentOf(page), dc, &target, left, top, right, bottom);
}

ZRESULT DrawPageStretched(Page* page, HDC dc, const RECT& destination, double left, double top, double right, double bottom, uint32_t flags, int32_t method) {
  if (!page || page->tag != kPageTag) return RC_INVALID_ARG;
  if (page->sourceIndex >= 0) return RC_PAGE_NOT_DECODED;
  if (page->gdiLock) return RC_PAGE_DC_IN_USE;
  if (!isfinite(left) || !isfinite(top) || !isfinite(right) || !isfinite(bottom) || !(right > left) || !(bottom > top)) return RC_INVALID_ARG;
  if (!IsDeviceContext(dc)) return RC_GDI_ERROR;
  if (page->format == PF_VECTOR) return PlayVectorPage(page, dc, destination, left, top, right, bottom);
  return DrawRaster(page, dc, destination, left, top, right, bottom, flags, method);
}

ZRESULT DrawPageOneToOne(Page* page, HDC dc, int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t srcX, int32_t srcY, uint32_t flags) {
  if (!page || page->tag != kPageTag) return RC_INVALID_ARG;
  const int64_t right = int64_t(x) + cx, bottom = int64_t(y) + cy;
  if (right < INT32_MIN || right > INT32_MAX || bottom < INT32_MIN || bottom > INT32_MAX) return RC_INVALID_ARG;
  if (!IsDeviceContext(dc)) return RC_GDI_ERROR;
  const RECT destination = {x, y, LONG(right), LONG(bottom)};
  POINT corners[2] = {{destination.left, destination.top}, {destination.right, destination.bottom}};
  if (!LPtoDP(dc, corners, 2)) return RC_GDI_ERROR;
  const double w = fabs(double(corners[1].x) - corners[0].x), h = fabs(double(corners[1].y) - corners[0].y);
  return DrawPageStretched(page, dc, destination, srcX, srcY, srcX + w, srcY + h, flags, kResampleNearest);
}

}  // namespace zor::gdi

