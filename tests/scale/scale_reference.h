// Expected pixels of the scaling operations, computed straight from the resampling
// rules: per-pixel conversion to the destination layout first, then nearest
// neighbour, or the area and B-spline weight tables applied to each source row and
// then to the filtered rows, in unsigned 32-bit sums shifted right by 24.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "../geometry/geometry_test_util.h"

namespace scaleref {

using geomtest::Snapshot;

// The weights add up to 1024, so equal channels come back unchanged: 255 in all three gives 255 *
// 1024 >> 10 = 255.
inline uint32_t GrayOf(uint32_t r, uint32_t g, uint32_t b) { return (306 * r + 601 * g + 117 * b) >> 10; }

// Source pixel (x, y) in the destination layout (1, 2, 3 or 4 bytes); `palette` is
// used for bilevel and indexed sources (null: an indexed source reads as gray).
inline std::vector<uint8_t> Converted(const Snapshot& s, const uint32_t* palette, uint32_t x, uint32_t y, uint32_t dstFormat) {
  // Alpha starts at 255, so a source without an alpha channel converts to an opaque pixel.
  uint32_t b = 0, g = 0, r = 0, a = 255;
  bool alpha = false;
  switch (s.format) {
    case PF_BILEVEL:
    case PF_INDEXED8: {
      const uint32_t v = s.At(x, y);
      // Without a palette, index v becomes v in all three channels, and a set bilevel pixel
      // becomes white.
      const uint32_t e = palette ? palette[v] : (s.format == PF_BILEVEL ? (v ? 0xFFFFFFu : 0u) : v * 0x010101u);
      b = e & 0xFF, g = (e >> 8) & 0xFF, r = (e >> 16) & 0xFF;
      break;
    }
    case PF_GRAY8: b = g = r = s.At(x, y); break;
    case PF_GRAYALPHA16: b = g = r = s.At(x, y, 0), a = s.At(x, y, 1), alpha = true; break;
    case PF_RGB24: b = s.At(x, y, 0), g = s.At(x, y, 1), r = s.At(x, y, 2); break;
    default: b = s.At(x, y, 0), g = s.At(x, y, 1), r = s.At(x, y, 2), a = s.At(x, y, 3), alpha = true; break;
  }
  (void)alpha;
  // A gray source keeps its byte as the gray value (its gray-of-itself is the same).
  const uint32_t gray = (s.format == PF_GRAY8 || s.format == PF_GRAYALPHA16) ? s.At(x, y, 0) : GrayOf(r, g, b);
  switch (dstFormat) {
    case PF_GRAY8: return {uint8_t(gray)};
    case PF_GRAYALPHA16: return {uint8_t(gray), uint8_t(a)};
    case PF_RGB24: return {uint8_t(b), uint8_t(g), uint8_t(r)};
    default: return {uint8_t(b), uint8_t(g), uint8_t(r), uint8_t(a)};
  }
}

struct Rect {
  double left, top, right, bottom;
};

// ---- tables -----------------------------------------------------------------------------

inline int64_t MulDivRound(int64_t a, int64_t b, int64_t c) { return (a * b + c / 2) / c; }  // non-negative operands

// One output pixel's share of the source: w1 weighs pixel `first`, w2 weighs pixel `first +
// count`, and those between share the table's `full` weight. With count 0 only w1 is used.
struct AreaRec {
  int64_t first, count, w1, w2;
};
// Positions are relative to floor(a), and a weight of 4096 stands for 1. `full` receives the
// weight of a wholly covered pixel; when enlarging it stays 4096 and multiplies an empty middle
// sum.
inline std::vector<AreaRec> AreaTable(double a, double b, uint32_t n, int64_t* full) {
  std::vector<AreaRec> t(n);
  const double base = std::floor(a);
  double pos = a - base;
  const int64_t span = int64_t(std::ceil(b) - base);
  const double ratio = n / (b - a), step = (b - a) / n;
  *full = 4096;
  for (uint32_t i = 0; i < n; ++i) {
    AreaRec& r = t[i];
    if (ratio >= 1.0) {
      r.first = int64_t(std::floor(pos));
      const double next = pos + step;
      const int64_t e = r.first + 1;
      // An output pixel no wider than a source pixel touches at most two. The span test also stops
      // a position that has drifted past the end from reading outside the source. For 7 to 17, i =
      // 2 covers 0.824 to 1.235 and gets 1755 and 2341.
      if (!(next > e) || e >= span) {
        r.count = 0, r.w1 = 4096, r.w2 = 0;
      } else {
        r.count = 1, r.w1 = int64_t((e - pos) * 4096 * ratio + 0.5), r.w2 = 4096 - r.w1;
      }
      // The position is accumulated, not computed as i * step, so rounding errors carry forward
      // and can decide which side of a pixel boundary it falls on.
      pos = next;
      continue;
    }
    const double fw = ratio * 4096;
    int64_t F = int64_t(fw + 0.5);
    // Rounding up could make the whole pixels alone exceed 4096: a step of 6 gives 683, and 6 *
    // 683 = 4098, so 682 is used.
    if (int64_t(std::floor(step)) * F > 4096) F -= 1;
    *full = F;
    r.first = int64_t(std::floor(pos));
    // Both end weights are truncated, so the total can miss 4096; the steps below make up the
    // difference.
    r.w1 = int64_t((r.first + 1 - pos) * fw);
    pos = pos + step;
    r.count = int64_t(std::ceil(pos)) - r.first - 1;
    r.w2 = int64_t((pos - (r.first + r.count)) * fw);
    // An end pixel covered too thinly to weigh anything is dropped, and its inner neighbour
    // becomes the end with the full weight.
    if (r.w2 == 0) r.count -= 1, r.w2 = F;
    if (r.w1 == 0) r.count -= 1, r.w1 = F, r.first += 1;
    // With two pixels the smaller weight absorbs the error: 3 to 2 starts with 2730 and 1365, and
    // the second becomes 1366.
    if (r.count == 1 && r.w1 + r.w2 != 4096) (r.w1 <= r.w2 ? r.w1 = 4096 - r.w2 : r.w2 = 4096 - r.w1);
    if (r.count >= 2) {
      // R is what the interior pixels leave for the two ends. For 13 to 5, the first record has F
      // = 1575 and ends 1575 and 945, but R = 2521, so they become 1576 and 945.
      const int64_t R = 4096 - (r.count - 1) * F;
      if (r.w1 + r.w2 != R) {
        // Both ends are zero only when F is 0, at steps of 4097 or more; splitting R here avoids a
        // division by zero.
        if (r.w1 == 0 && r.w2 == 0) {
          r.w2 = R >> 1, r.w1 = R - (R >> 1);
        } else if (r.w1 <= r.w2) {
          // The smaller end is scaled and the other takes the remainder, so the two add up to R
          // exactly.
          r.w1 = MulDivRound(r.w1, R, r.w1 + r.w2), r.w2 = R - r.w1;
        } else {
          r.w2 = MulDivRound(r.w2, R, r.w1 + r.w2), r.w1 = R - r.w2;
        }
      }
    }
  }
  return t;
}

inline double Pos3(double y) { return y > 0 ? y * y * y : 0; }
// Cubic B-spline, nonzero only between -2 and 2: B(0) is 2/3 and B(1) is 1/6.
inline double B(double x) { return (Pos3(x + 2) - 4 * Pos3(x + 1) + 6 * Pos3(x) - 4 * Pos3(x - 1)) / 6; }
// Weights are rounded one by one and not normalised: at f = 0 they are 683, 2731, 683 and 0, which
// is 4097. A full 255 still fits, as 255 * 4097 * 4097 is below 2^32.
inline uint32_t W(double x) { return uint32_t(int64_t(B(x) * 4096 + 0.5)); }

struct SplineRec {
  int64_t k;
  uint32_t w[4];
};
inline std::vector<SplineRec> SplineTable(double a, double b, uint32_t n, bool rows) {
  std::vector<SplineRec> t(n);
  const double base = std::floor(a), step = (b - a) / n;
  // Maps output pixel centres to source centres. For 7 to 17, c is about -0.29, so the first k is
  // -1 and its taps run from -2 to 1; Resample clamps them.
  const double c = (a - base) + step * 0.5 - 0.5;
  for (uint32_t i = 0; i < n; ++i) {
    const double s = i * step + c;
    const int64_t k = int64_t(std::floor(s));
    const double f = s - k;
    t[i].k = k;
    // The curve is symmetric, but the mirrored arguments can round differently in floating point,
    // so rows and columns keep separate forms.
    if (rows) {
      t[i].w[0] = W(-1 - f), t[i].w[1] = W(-f), t[i].w[2] = W(1 - f), t[i].w[3] = W(2 - f);
    } else {
      t[i].w[0] = W(f + 1), t[i].w[1] = W(f), t[i].w[2] = W(f - 1), t[i].w[3] = W(f - 2);
    }
  }
  return t;
}

// ---- the operations -----------------------------------------------------------------------

// The pixels the worker writes into a width x height rectangle of a dstFormat page,
// rows of width * bytes (bilevel: one 0/1 byte per pixel).
inline std::vector<uint8_t> Resample(const Snapshot& s, const uint32_t* palette, Rect r, uint32_t width, uint32_t height, uint32_t dstFormat, int method) {
  const uint32_t D = dstFormat == PF_BILEVEL ? 1 : geomtest::BytesPerPixel(dstFormat);
  std::vector<uint8_t> out(size_t(width) * height * D);
  // Source coordinates below are relative to this hull, the rectangle widened to whole pixels.
  const int64_t x0 = int64_t(std::floor(r.left)), y0 = int64_t(std::floor(r.top));
  const int64_t spanX = int64_t(std::ceil(r.right)) - x0, spanY = int64_t(std::ceil(r.bottom)) - y0;
  const double stepX = (r.right - r.left) / width, stepY = (r.bottom - r.top) / height;
  auto pixel = [&](int64_t hx, int64_t hy) {
    // Indexes and bits are copied unconverted when the format stays the same, so no palette is
    // consulted.
    if (dstFormat == s.format && (dstFormat == PF_BILEVEL || dstFormat == PF_INDEXED8)) return std::vector<uint8_t>{s.At(uint32_t(x0 + hx), uint32_t(y0 + hy))};
    return Converted(s, palette, uint32_t(x0 + hx), uint32_t(y0 + hy), dstFormat);
  };
  if (method == 0) {
    for (uint32_t j = 0; j < height; ++j) {
      const int64_t hy = int64_t(j * stepY + (r.top - std::floor(r.top) + stepY * 0.5));
      for (uint32_t i = 0; i < width; ++i) {
        // Samples at the output pixel's centre; the cast acts as floor because the value is not
        // negative. 7 to 3 picks columns 1, 3 and 5.
        const int64_t hx = int64_t(i * stepX + (r.left - std::floor(r.left) + stepX * 0.5));
        const std::vector<uint8_t> p = pixel(hx, hy);
        for (uint32_t c = 0; c < D; ++c) out[(size_t(j) * width + i) * D + c] = p[c];
      }
    }
    return out;
  }
  // Channels weighed: an alpha the source lacks is written as 255 instead.
  const bool sourceAlpha = s.format == PF_GRAYALPHA16 || s.format == PF_RGBA32;
  // Alpha is the last channel, so leaving it out of the sums only shortens the channel loop.
  const uint32_t C = (dstFormat == PF_GRAYALPHA16 || dstFormat == PF_RGBA32) && !sourceAlpha ? D - 1 : D;
  // Each hull row filtered by the column table, then rows combined by the row table.
  std::vector<std::vector<uint32_t>> filtered(size_t(spanY), std::vector<uint32_t>(size_t(width) * C));
  std::vector<AreaRec> cols, rows;
  std::vector<SplineRec> scols, srows;
  int64_t colFull = 0, rowFull = 0;
  if (method == 1) {
    cols = AreaTable(r.left, r.right, width, &colFull);
    rows = AreaTable(r.top, r.bottom, height, &rowFull);
  } else {
    scols = SplineTable(r.left, r.right, width, false);
    srows = SplineTable(r.top, r.bottom, height, true);
  }
  // Taps outside the hull repeat its edge pixel, even where the page has further pixels beyond the
  // rectangle.
  auto clampTo = [](int64_t v, int64_t n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); };
  for (int64_t hy = 0; hy < spanY; ++hy) {
    for (uint32_t i = 0; i < width; ++i) {
      for (uint32_t c = 0; c < C; ++c) {
        uint32_t sum = 0;
        if (method == 1) {
          const AreaRec& t = cols[i];
          sum = pixel(t.first, hy)[c] * uint32_t(t.w1);
          if (t.count >= 1) {
            uint32_t middle = 0;
            for (int64_t k = 1; k < t.count; ++k) middle += pixel(t.first + k, hy)[c];
            sum += uint32_t(colFull) * middle + pixel(t.first + t.count, hy)[c] * uint32_t(t.w2);
          }
        } else {
          for (int k = 0; k < 4; ++k) sum += scols[i].w[k] * pixel(clampTo(scols[i].k - 1 + k, spanX), hy)[c];
        }
        // Stored unshifted, with 12 fraction bits, so nothing is rounded between the passes.
        filtered[size_t(hy)][size_t(i) * C + c] = sum;
      }
    }
  }
  for (uint32_t j = 0; j < height; ++j) {
    for (size_t v = 0; v < size_t(width) * C; ++v) {
      uint32_t sum = 0;
      if (method == 1) {
        const AreaRec& t = rows[j];
        sum = filtered[size_t(t.first)][v] * uint32_t(t.w1);
        if (t.count >= 1) {
          uint32_t middle = 0;
          for (int64_t k = 1; k < t.count; ++k) middle += filtered[size_t(t.first + k)][v];
          sum += uint32_t(rowFull) * middle + filtered[size_t(t.first + t.count)][v] * uint32_t(t.w2);
        }
      } else {
        for (int k = 0; k < 4; ++k) sum += srows[j].w[k] * filtered[size_t(clampTo(srows[j].k - 1 + k, spanY))][v];
      }
      const size_t pixelIndex = v / C, channel = v % C;
      // Two 12-bit weights make 24 fraction bits; the shift truncates.
      out[(size_t(j) * width + pixelIndex) * D + channel] = uint8_t(sum >> 24);
    }
    if (C < D)
      for (uint32_t i = 0; i < width; ++i) out[(size_t(j) * width + i) * D + C] = 255;
  }
  return out;
}

// The destination snapshot with the rectangle replaced by the resampled pixels.
inline Snapshot Into(Snapshot dst, const ZB_RECT& d, const std::vector<uint8_t>& pixels) {
  const uint32_t D = dst.format == PF_BILEVEL ? 1 : geomtest::BytesPerPixel(dst.format);
  const uint32_t w = uint32_t(d.right - d.left), h = uint32_t(d.bottom - d.top);
  // Snapshot rows are packed without padding: in a 9-wide page, a rectangle starting at (2, 1)
  // begins at pixel 11. `dst` is a copy, so the caller's snapshot stays as it was.
  for (uint32_t j = 0; j < h; ++j)
    for (uint32_t i = 0; i < w; ++i)
      for (uint32_t c = 0; c < D; ++c) dst.pixels[((size_t(d.top) + j) * dst.width + d.left + i) * D + c] = pixels[(size_t(j) * w + i) * D + c];
  return dst;
}

}  // namespace scaleref
