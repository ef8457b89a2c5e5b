// Shear (IMG_PageShear): rows shifted sideways (horizontal) or columns shifted down
// (vertical) by t = tan(angle), angle within -45..45 degrees.
//
// Line i of n (rows for horizontal, columns for vertical) moves by
//   t >= 0: trunc(i t + 0.5), or with interpolation floor(i t) and the fraction
//           trunc((i t - floor(i t)) * 1024) in 1/1024 units;
//   t < 0:  trunc((n-1)(-t) + 0.5) - trunc(i (-t) + 0.5), or with interpolation
//           x = (n-1)(-t) - i (-t): floor(x) and trunc((x - floor(x)) * 1024).
// The page grows by the largest shift (the last line's for t >= 0, the first line's for
// t < 0), plus one when interpolating and that line has a fraction. Each line is laid
// on background, and with a fraction f >= 5 it is blended along its direction over its
// length plus one: p' = p - (p f >> 10) + (q f >> 10), q the previous pixel's value
// before blending (the background before the first), per byte.
//
// Horizontal shears go row by row through row locks; vertical ones in tiles of
// destination rows by column strips, each locking the source rows its columns reach.
// Both honour a stop request: the new store is dropped and the page keeps its pixels.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "base/zb_util.h"
#include "geometry/transform.h"

namespace zor {
namespace geom {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr int32_t kMinBlendFraction = 5;  // f * 255 >= 1024: the blend changes a byte

// Per-line shifts in pixels and, with interpolation, fractions in 1/1024.
struct ShearTable {
  zb::Array<int32_t> shift;
  zb::Array<int32_t> fraction;
  uint32_t extra = 0;  // E: pixels the page grows by
};

ZRESULT BuildShearTable(double t, uint32_t n, bool interpolate, ShearTable* table) {
  if (!table->shift.Reserve(n) || (interpolate && !table->fraction.Reserve(n))) return RC_OUT_OF_MEMORY;
  const double u = -t;
  const double m = (n - 1.0) * u;
  for (uint32_t i = 0; i < n; ++i) {
    double shift, fraction = 0;
    if (t >= 0) {
      if (interpolate) {
        const double x = i * t;
        shift = floor(x);
        fraction = trunc((x - floor(x)) * 1024.0);
      } else {
        shift = trunc(i * t + 0.5);
      }
    } else {
      if (interpolate) {
        const double x = m - i * u;
        shift = floor(x);
        fraction = trunc((x - floor(x)) * 1024.0);
      } else {
        shift = trunc((n - 1.0) * u + 0.5) - trunc(i * u + 0.5);
      }
    }
    if (shift > 0x7FFFFFFF) return RC_IMAGE_TOO_LARGE;
    table->shift.Push(int32_t(shift));
    if (interpolate) table->fraction.Push(int32_t(fraction));
  }
  const uint32_t widest = t >= 0 ? n - 1 : 0;
  uint64_t extra = uint64_t(table->shift[widest]);
  if (interpolate && table->fraction[widest] != 0) ++extra;
  if (extra > 0x7FFFFFFF) return RC_IMAGE_TOO_LARGE;
  table->extra = uint32_t(extra);
  return RC_OK;
}

// Blends `count` pixels of a line in place, each with the previous one's value before
// blending (the background before the first). `step` is the byte distance between
// pixels of the line.
template <uint32_t B>
void BlendLine(uint8_t* p, int64_t step, uint32_t count, const uint8_t* background, uint32_t f) {
  uint32_t prev[B];
  for (uint32_t k = 0; k < B; ++k) prev[k] = background[k];
  for (uint32_t i = 0; i < count; ++i, p += step) {
    for (uint32_t k = 0; k < B; ++k) {
      const uint32_t v = p[k];
      p[k] = static_cast<uint8_t>(v - ((v * f) >> 10) + ((prev[k] * f) >> 10));
      prev[k] = v;
    }
  }
}

using BlendFn = void (*)(uint8_t*, int64_t, uint32_t, const uint8_t*, uint32_t);
BlendFn BlendKernel(uint32_t bytes) {
  switch (bytes) {
    case 1: return BlendLine<1>;
    case 2: return BlendLine<2>;
    case 3: return BlendLine<3>;
    case 4: return BlendLine<4>;
    default: return nullptr;
  }
}

void FillPixels(uint8_t* dst, uint32_t count, const Background& bg) {
  if (bg.bytes == 1) {
    memset(dst, bg.pixel[0], count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) memcpy(dst + size_t(i) * bg.bytes, bg.pixel, bg.bytes);
}

ZRESULT ShearRows(DFrameBuffer* src, DFrameBuffer* dst, const ShearTable& table, const Background& bg, DCallback_* cb) {
  const uint32_t width = src->GetWidth(), height = src->GetHeight(), newWidth = dst->GetWidth(), bytes = bg.bytes;
  const BlendFn blend = BlendKernel(bytes);
  const bool interpolate = table.fraction.size() != 0;
  Progress progress(cb, height);
  Lock in(src), out(dst);
  for (uint32_t y = 0; y < height; ++y) {
    ZRESULT rc = in.Row(y, ZB_LOCK_READ);
    if (rc == RC_OK) rc = out.Row(y, ZB_LOCK_WRITE);
    if (rc != RC_OK) return rc;
    uint8_t* d = out.Bits();
    const uint32_t shift = uint32_t(table.shift[y]);
    FillPixels(d, shift, bg);
    memcpy(d + size_t(shift) * bytes, in.Bits(), size_t(width) * bytes);
    FillPixels(d + (size_t(shift) + width) * bytes, newWidth - shift - width, bg);
    if (interpolate && table.fraction[y] >= kMinBlendFraction) {
      const uint32_t count = std::min(width + 1, newWidth - shift);
      blend(d + size_t(shift) * bytes, bytes, count, bg.pixel, uint32_t(table.fraction[y]));
    }
    out.Release();
    in.Release();
    if (!progress.Tick()) return RC_CANCELLED;
  }
  return RC_OK;
}

// Vertical: destination pixel (x, y) takes source (x, y - shift[x]) or the background,
// blended with the pixel above it when the column has a fraction.
template <uint32_t B>
void ShearColumnsRow(uint8_t* d, uint32_t y, uint32_t x0, uint32_t x1, const uint8_t* src, int64_t srcStride, int64_t srcTop, int64_t srcBottom, uint32_t height,
                     const ShearTable& table, const uint8_t* background) {
  const bool interpolate = table.fraction.size() != 0;
  for (uint32_t x = x0; x < x1; ++x, d += B) {
    const int64_t shift = table.shift[x];
    const int64_t sy = int64_t(y) - shift;
    auto pixel = [&](int64_t row) -> const uint8_t* {
      if (row < 0 || row >= int64_t(height) || row < srcTop || row >= srcBottom) return background;
      return src + (row - srcTop) * srcStride + int64_t(x - x0) * B;
    };
    const uint8_t* p = pixel(sy);
    const int32_t f = interpolate ? table.fraction[x] : 0;
    if (f >= kMinBlendFraction && sy >= 0 && sy <= int64_t(height)) {
      const uint8_t* q = pixel(sy - 1);
      for (uint32_t k = 0; k < B; ++k) {
        const uint32_t v = p[k];
        d[k] = static_cast<uint8_t>(v - ((v * uint32_t(f)) >> 10) + ((q[k] * uint32_t(f)) >> 10));
      }
    } else {
      memcpy(d, p, B);
    }
  }
}

using ColumnsRowFn = void (*)(uint8_t*, uint32_t, uint32_t, uint32_t, const uint8_t*, int64_t, int64_t, int64_t, uint32_t, const ShearTable&, const uint8_t*);
ColumnsRowFn ColumnsRowKernel(uint32_t bytes) {
  switch (bytes) {
    case 1: return ShearColumnsRow<1>;
    case 2: return ShearColumnsRow<2>;
    case 3: return ShearColumnsRow<3>;
    case 4: return ShearColumnsRow<4>;
    default: return nullptr;
  }
}

ZRESULT ShearColumns(DFrameBuffer* src, DFrameBuffer* dst, const ShearTable& table, const Background& bg, DCallback_* cb) {
  const uint32_t width = src->GetWidth(), height = src->GetHeight(), newHeight = dst->GetHeight();
  const ColumnsRowFn shearRow = ColumnsRowKernel(bg.bytes);
  if (!shearRow) return RC_INVALID_PAGE_FORMAT;
  // A strip of s columns reaches at most s + 1 more source rows than it writes
  // (|t| <= 1), so tiles of s x s destination pixels need source blocks of at most
  // 2s + 1 rows.
  uint32_t side = std::max(1u, (src->GetMaxSquare() - 1) / 2);
  side = std::min({side, std::max(1u, dst->GetMaxSquare()), std::max(width, newHeight)});
  const uint32_t strips = (width + side - 1) / side;
  const uint64_t ticks = uint64_t(newHeight) * strips;
  Progress progress(cb, ticks > UINT32_MAX ? UINT32_MAX : uint32_t(ticks));
  Lock in(src), out(dst);
  for (uint32_t x0 = 0; x0 < width; x0 += side) {
    const uint32_t x1 = x0 + std::min(side, width - x0);
    int64_t minShift = INT64_MAX, maxShift = INT64_MIN;
    for (uint32_t x = x0; x < x1; ++x) {
      minShift = std::min<int64_t>(minShift, table.shift[x]);
      maxShift = std::max<int64_t>(maxShift, table.shift[x]);
    }
    for (uint32_t y0 = 0; y0 < newHeight; y0 += side) {
      const uint32_t y1 = y0 + std::min(side, newHeight - y0);
      // Source rows y - shift and the row above, for the strip's shifts.
      const int64_t top = std::max<int64_t>(int64_t(y0) - maxShift - 1, 0);
      const int64_t bottom = std::min<int64_t>(int64_t(y1) - minShift, height);
      const bool touchesSource = top < bottom;
      ZRESULT rc = RC_OK;
      if (touchesSource) rc = in.Rect(ZB_RECT{int32_t(x0), int32_t(top), int32_t(x1), int32_t(bottom)}, ZB_LOCK_READ);
      if (rc == RC_OK) rc = out.Rect(ZB_RECT{int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)}, ZB_LOCK_WRITE);
      if (rc != RC_OK) return rc;
      const uint8_t* s = touchesSource ? in.Bits() : nullptr;
      const int64_t srcStride = touchesSource ? in.Stride() : 0;
      for (uint32_t y = y0; y < y1; ++y) {
        shearRow(out.Bits() + int64_t(y - y0) * out.Stride(), y, x0, x1, s, srcStride, touchesSource ? top : 0, touchesSource ? bottom : 0, height, table, bg.pixel);
        if (!progress.Tick()) return RC_CANCELLED;
      }
      out.Release();
      in.Release();
    }
  }
  return RC_OK;
}

}  // namespace
}  // namespace geom

ZRESULT ShearPage(Page* page, double angle, int32_t direction, uint32_t colour, uint32_t interpolate, uint32_t colourMode) {
  if (!isfinite(angle) || angle < -45.0 || angle > 45.0 || interpolate > 1) return RC_INVALID_ARG;
  const uint32_t format = page->format;
  const bool supported = interpolate ? (format >= PF_GRAY8 && format <= PF_RGBA32) : (format >= PF_INDEXED8 && format <= PF_RGBA32);
  if (!supported || !page->frameBuffer) return RC_INVALID_PAGE_FORMAT;
  const double t = tan(angle * geom::kPi / 180.0);

  geom::Background bg;
  geom::PaletteUndo undo;
  ZRESULT rc = geom::ResolveBackground(page, colour, colourMode, &bg, &undo);
  if (rc != RC_OK) return rc;

  DFrameBuffer* src = page->frameBuffer;
  const bool horizontal = direction == 0;
  const uint32_t width = src->GetWidth(), height = src->GetHeight();
  geom::ShearTable table;
  DFrameBuffer* dst = nullptr;
  rc = geom::BuildShearTable(t, horizontal ? height : width, interpolate == 1, &table);
  if (rc == RC_OK) {
    const uint64_t grown = uint64_t(horizontal ? width : height) + table.extra;
    if (grown > 0x7FFFFFFF) rc = RC_IMAGE_TOO_LARGE;
  }
  if (rc == RC_OK) {
    const uint32_t newW = horizontal ? width + table.extra : width, newH = horizontal ? height : height + table.extra;
    rc = CreatePixelStore(page, newW, newH, src->GetBPP(), src->GetAlign(), &dst);
  }
  if (rc == RC_OK) rc = horizontal ? geom::ShearRows(src, dst, table, bg, &page->callback) : geom::ShearColumns(src, dst, table, bg, &page->callback);
  return geom::FinishWithBackground(page, rc, dst, format, undo);
}

}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageShear(HPAGE handle, double angle, int32_t direction, uint32_t colour, uint32_t interpolate, uint32_t colourMode) {
  if (!isfinite(angle) || angle < -45.0 || angle > 45.0 || interpolate > 1) return RC_INVALID_ARG;
  // As free rotation: nearest neighbour on byte formats (bilevel told 2), bilinear on
  // gray and colour (bilevel and indexed told 5).
  static const FormatQuery kNearest = {FormatBit(2) | FormatBit(3) | FormatBit(4) | FormatBit(5) | FormatBit(6), PF_INDEXED8};
  static const FormatQuery kBilinear = {FormatBit(3) | FormatBit(4) | FormatBit(5) | FormatBit(6), PF_RGB24};
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, interpolate ? &kBilinear : &kNearest, &rc);
  if (!page) return rc;
  return ShearPage(page, angle, direction, colour, interpolate, colourMode);
}
