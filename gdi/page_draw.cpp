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

#include <emmintrin.h>
#include <math.h>
#include <stddef.h>
#include <string.h>

#include "base/zb_util.h"
#include "gdi/gdi_common.h"
#include "gdi/region_dib.h"
#include "geometry/resample.h"
#include "page/vector_handlers.h"

namespace zor::gdi {

namespace {

// A DIB too large for one allocation is a GDI failure like any other; the device's
// clip box keeps screen and printer destinations far below this.
constexpr uint64_t kMaxDrawBytes = uint64_t(1) << 31;

struct Clipped {
  RECT device;  // the device pixels drawn
  double left, top, right, bottom;  // the source rectangle they show
};

// Clips the source rectangle to the page (w0 x h0) and moves the device edges with it;
// false when nothing is left.
bool ClipToPage(Clipped& c, double sx, double sy, double w0, double h0) {
  RECT& d = c.device;
  if (c.left < 0) {
    const int32_t edge = ClampToEdge(ceil(d.left - sx * c.left));
    c.left = (double(edge) - d.left) / sx + c.left;
    d.left = edge;
  }
  if (c.top < 0) {
    const int32_t edge = ClampToEdge(ceil(d.top - sy * c.top));
    c.top = (double(edge) - d.top) / sy + c.top;
    d.top = edge;
  }
  if (c.right > w0) {
    const int32_t edge = ClampToEdge(floor(d.right - (c.right - w0) * sx));
    c.right = c.right - (double(d.right) - edge) / sx;
    d.right = edge;
  }
  if (c.bottom > h0) {
    const int32_t edge = ClampToEdge(floor(d.bottom - (c.bottom - h0) * sy));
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
  const LONG left = ClampToEdge(lo[0]), top = ClampToEdge(lo[1]), right = ClampToEdge(hi[0]), bottom = ClampToEdge(hi[1]);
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

// Alpha composition of 32-bit DIB pixels (blue, green, red, fourth byte): each of blue,
// green and red becomes (a s + (255 - a) d + 126) / 255, a being the source pixel's
// fourth byte and s its level under the channel mask; the fourth byte is the
// destination's. With t = a s + (255 - a) d + 126 (at most 65,151), t / 255 is
// (t + 1 + (t >> 8)) >> 8, so four pixels go through 16-bit lanes at once.
inline uint32_t BlendPixel(uint32_t s, uint32_t d, uint32_t mask) {
  const uint32_t a = s >> 24;
  s &= mask;
  uint32_t out = d & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t t = a * ((s >> shift) & 0xFF) + (255 - a) * ((d >> shift) & 0xFF) + 126;
    out |= ((t + 1 + (t >> 8)) >> 8) << shift;
  }
  return out;
}

inline __m128i Blend4(__m128i s, __m128i d, __m128i mask) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a32 = _mm_srli_epi32(s, 24);
  const __m128i a16 = _mm_or_si128(a32, _mm_slli_epi32(a32, 16));
  s = _mm_and_si128(s, mask);
  const __m128i k255 = _mm_set1_epi16(255), k126 = _mm_set1_epi16(126), k1 = _mm_set1_epi16(1);
  auto half = [&](__m128i sh, __m128i dh, __m128i ah) {
    __m128i t = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(sh, ah), _mm_mullo_epi16(dh, _mm_sub_epi16(k255, ah))), k126);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, k1), _mm_srli_epi16(t, 8)), 8);
  };
  const __m128i lo = half(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi32(a16, a16));
  const __m128i hi = half(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi32(a16, a16));
  const __m128i top = _mm_set1_epi32(int(0xFF000000u));
  return _mm_or_si128(_mm_andnot_si128(top, _mm_packus_epi16(lo, hi)), _mm_and_si128(top, d));
}

// dib = work over dib.
void ComposeOver(uint32_t* dib, const uint32_t* work, size_t count, uint32_t mask) {
  const __m128i m = _mm_set1_epi32(int(mask));
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(work + i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dib + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dib + i), Blend4(s, d, m));
  }
  for (; i < count; ++i) dib[i] = BlendPixel(work[i], dib[i], mask);
}

// pixels = pixels over one colour (its fourth byte 0).
void ComposeOnColour(uint32_t* pixels, size_t count, uint32_t mask, uint32_t colour) {
  const __m128i m = _mm_set1_epi32(int(mask)), d = _mm_set1_epi32(int(colour));
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), Blend4(s, d, m));
  }
  for (; i < count; ++i) pixels[i] = BlendPixel(pixels[i], colour, mask);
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

// One page pixel per device pixel, opaque and with every channel: every method takes
// each pixel as it is, which is what GDI shows of the page's own rows (bit depth,
// palette or gray ramp), so the locked rows go to the device as they are stored, with
// no conversion and no DIB section. *handled is false when the source is not whole
// pixels at scale 1, or the rows cannot be handed over in one piece (a swapped store
// that does not map them at once); the caller then resamples.
ZRESULT TransferAsStored(Page* page, HDC dc, const Clipped& c, POINT origin, uint32_t width, uint32_t height, bool* handled) {
  *handled = false;
  if (c.left != floor(c.left) || c.top != floor(c.top) || c.right - c.left != double(width) || c.bottom - c.top != double(height)) return RC_OK;
  DFrameBuffer* store = page->frameBuffer;
  const uint32_t pageWidth = page->Width();
  const int32_t top = int32_t(c.top);
  if (store->GetMaxRows(pageWidth) < height) return RC_OK;
  // Whole rows, so that the lock's stride is the DIB's row length.
  const ZB_RECT rows = {0, top, int32_t(pageWidth), top + int32_t(height)};
  DBitsData lock{};
  if (ZB_FAILED(store->LockRect(&rows, ZB_LOCK_READ, &lock))) return RC_OK;
  if (uint64_t(lock.stride) != DibRowBytes(pageWidth, page->BitsPerPixel())) {
    store->UnlockRect(&lock);
    return RC_OK;
  }
  *handled = true;
  // The whole palette: the pixels may index all 256 entries, whatever the count.
  RegionDibInfo info;
  DescribePageRows(page, int32_t(pageWidth), -int32_t(height), page->BitsPerPixel(), &info);
  const int lines = SetDIBitsToDevice(dc, origin.x, origin.y, width, height, DWORD(c.left), 0, 0, height, lock.bits, info.Info(), DIB_RGB_COLORS);
  store->UnlockRect(&lock);
  return lines ? RC_OK : RC_GDI_ERROR;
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
  const uint32_t mask = ChannelMask(flags);
  const bool opaque = (flags & kDrawOpaque) != 0;
  if (opaque && mask == 0xFFFFFF && page->format != PF_GRAYALPHA16) {
    bool handled = false;
    const ZRESULT rc = TransferAsStored(page, dc, c, origin, width, height, &handled);
    if (handled) return rc;
  }

  DrawDib dib;
  if (!dib.Create(dc, width, height)) return RC_GDI_ERROR;
  const size_t count = size_t(width) * height;
  // Over the page's background colour the pixels are composed where the worker wrote
  // them; over the device they go to a work buffer beside what the device shows.
  const bool overDevice = !opaque && !(flags & kDrawPageBackground);
  WorkBuffer work;
  uint32_t* target = dib.bits;
  if (overDevice) {
    work.pixels = static_cast<uint32_t*>(MKallocI(count * 4, 255));
    if (!work.pixels) return RC_OUT_OF_MEMORY;
    target = work.pixels;
    const ZRESULT rc = ReadBackground(dc, dib, width, height, origin);
    if (rc != RC_OK) return rc;
  }

  // Both buffers are bottom-up DIB rows: row 0 of the worker's destination is the last.
  const int64_t stride = int64_t(width) * 4;
  const bool palette = page->format == PF_BILEVEL || page->format == PF_INDEXED8;
  ZRESULT rc = ResampleIntoBits(*choice.worker, page->frameBuffer, c.left, c.top, c.right, c.bottom, palette ? page->palette : nullptr,
                                reinterpret_cast<uint8_t*>(target) + (int64_t(height) - 1) * stride, -stride, width, height, nullptr);
  if (rc != RC_OK) return rc;
  if (overDevice) {
    ComposeOver(dib.bits, work.pixels, count, mask);
  } else if (!opaque) {
    ComposeOnColour(dib.bits, count, mask, BackgroundPixel(page->bgColor));
  } else if (mask != 0xFFFFFF) {
    ApplyMask(dib.bits, count, mask);
  }
  GdiFlush();
  if (!SetDIBitsToDevice(dc, origin.x, origin.y, width, height, 0, 0, 0, height, dib.bits, reinterpret_cast<const BITMAPINFO*>(&dib.header), DIB_RGB_COLORS))
    return RC_GDI_ERROR;
  return RC_OK;
}

}  // namespace

void DescribePageRows(const Page* page, int32_t width, int32_t height, uint32_t bitCount, RegionDibInfo* info) {
  memset(info, 0, sizeof *info);
  info->header.biSize = sizeof(BITMAPINFOHEADER);
  info->header.biWidth = width;
  info->header.biHeight = height;
  info->header.biPlanes = 1;
  info->header.biBitCount = WORD(bitCount);
  memcpy(info->colours, page->palette, sizeof info->colours);
}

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

