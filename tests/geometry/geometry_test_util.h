// Helpers for the geometry tests: pages with known pixels, snapshots of a page's
// pixels in a plain layout, and the expected-pixel references.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <cmath>
#include <vector>

#include "page/page.h"
#include "page_patterns.h"
#include "page_pixels.h"
#include "zorlib40.h"

namespace geomtest {

// Builds pages with reproducible contents, copies a page into a plain Snapshot, and works out in
// simple per-pixel loops what a turn, mirror, free rotation or shear should give. A test makes a
// page, calls Take before and after the operation, passes the first snapshot to one of the Expect
// functions and compares the results through Diff. The Expect functions read snapshots and not
// pages, so they stay independent of the library. Bilevel pixels have no whole byte size, so code
// that indexes a snapshot uses 1 for them instead of the table.
inline uint32_t BytesPerPixel(uint32_t format) {
  static const uint32_t kBytes[] = {0, 0, 1, 1, 2, 3, 4};
  return kBytes[format];
}

// A page's pixels: one byte per channel, rows of width * bytes (bilevel: one byte 0/1
// per pixel), plus what else an operation may change.
struct Snapshot {
  uint32_t width = 0, height = 0, format = 0, paletteCount = 0;
  std::vector<uint8_t> pixels;
  // Holds all 256 slots whatever paletteCount says, so a change past the used entries also breaks
  // equality.
  std::vector<uint32_t> palette;
  bool paddingClear = true;  // bilevel: bits past the width are 0 in every row
  // Coordinates are not range-checked. On an RGB24 page 10 pixels wide, At(2, 1, 1) reads byte (1
  // * 10 + 2) * 3 + 1 = 37.
  uint8_t At(uint32_t x, uint32_t y, uint32_t k = 0) const {
    uint32_t b = format == PF_BILEVEL ? 1 : BytesPerPixel(format);
    return pixels[(size_t(y) * width + x) * b + k];
  }
  // paddingClear stays out of the comparison: MakePage sets padding bits on purpose, so it may be
  // false before an operation and true after it.
  bool operator==(const Snapshot& o) const {
    return width == o.width && height == o.height && format == o.format && paletteCount == o.paletteCount && pixels == o.pixels && palette == o.palette;
  }
};

inline zor::Page* Rec(HPAGE page) { return reinterpret_cast<zor::Page*>(page); }

inline Snapshot Take(HPAGE page) {
  Snapshot s;
  EXPECT_EQ(IMG_PageGetSize(page, &s.width, &s.height), RC_OK);
  EXPECT_EQ(IMG_PageGetFormat(page, &s.format), RC_OK);
  s.paletteCount = Rec(page)->PaletteCount();
  s.palette.assign(Rec(page)->palette, Rec(page)->palette + 256);
  DBitsData bits{};
  ZRESULT rc = IMG_PageLockBlock(page, nullptr, ZB_LOCK_READ, &bits);
  EXPECT_EQ(rc, RC_OK);
  // Without the lock there is nothing to read or unlock; the snapshot goes back without pixels.
  if (rc != RC_OK) return s;
  const uint32_t b = s.format == PF_BILEVEL ? 1 : BytesPerPixel(s.format);
  s.pixels.resize(size_t(s.width) * s.height * b);
  for (uint32_t y = 0; y < s.height; ++y) {
    const uint8_t* row = bits.bits + int64_t(y) * bits.stride;
    if (s.format == PF_BILEVEL) {
      // The leftmost pixel is the highest bit: pixel 10 sits in byte 1 and is shifted down by 7 -
      // 2 = 5.
      for (uint32_t x = 0; x < s.width; ++x) s.pixels[size_t(y) * s.width + x] = (row[x / 8] >> (7 - x % 8)) & 1;
      // For width 10 the mask is 0xFF >> 2 = 0x3F, the six unused low bits of byte 1. A multiple
      // of 8 is skipped, because row[width / 8] would lie past the row's pixels.
      if (s.width % 8 && (row[s.width / 8] & (0xFF >> (s.width % 8)))) s.paddingClear = false;
    } else {
      memcpy(&s.pixels[size_t(y) * s.width * b], row, size_t(s.width) * b);
    }
  }
  IMG_PageUnlockBlock(page, &bits);
  return s;
}

using pagetest::Hash;

// A page of the format filled with a pseudo-random pattern. Indexed pages get a full
// 256-entry palette; bilevel rows get their padding bits set, so that operations must
// clear them.
inline HPAGE MakePage(uint32_t width, uint32_t height, uint32_t format, uint32_t seed = 1) {
  HPAGE page = nullptr;
  EXPECT_EQ(IMG_PageCreateNew(width, height, format, 0xFF000000u, &page), RC_OK);
  // gtest's ASSERT macros need a void function, so a failed creation is recorded above and passed
  // on as null.
  if (!page) return nullptr;
  if (format == PF_INDEXED8 || format == PF_BILEVEL) {
    uint32_t entries[256];
    // The fixed 99 makes the palette the same for every seed; the seed changes the pixels alone.
    for (uint32_t i = 0; i < 256; ++i) entries[i] = Hash(i, 0, 0, 99) | Hash(i, 1, 0, 99) << 8 | Hash(i, 2, 0, 99) << 16;
    if (format == PF_BILEVEL) entries[0] = 0, entries[1] = 0xFFFFFF;
    EXPECT_EQ(IMG_PageSetPalette(page, entries, format == PF_BILEVEL ? 2 : 256), RC_OK);
  }
  DBitsData bits{};
  EXPECT_EQ(IMG_PageLockBlock(page, nullptr, ZB_LOCK_WRITE, &bits), RC_OK);
  const uint32_t b = BytesPerPixel(format);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = bits.bits + int64_t(y) * bits.stride;
    if (format == PF_BILEVEL) {
      for (uint32_t i = 0; i < (width + 7) / 8; ++i) row[i] = Hash(i, y, 0, seed);
      if (width % 8) row[width / 8] |= uint8_t(0xFF >> (width % 8));
    } else {
      for (uint32_t i = 0; i < width * b; ++i) row[i] = Hash(i / b, y, i % b, seed);
    }
  }
  EXPECT_EQ(IMG_PageUnlockBlock(page, &bits), RC_OK);
  return page;
}

using pagetest::PageOwner;

// ---- references ---------------------------------------------------------------------

// Quarter and half turns: source (x, y) goes to (y, W-1-x), (W-1-x, H-1-y), (H-1-y, x).
inline Snapshot ExpectTurn(const Snapshot& s, int direction) {
  Snapshot e = s;
  const uint32_t b = s.format == PF_BILEVEL ? 1 : BytesPerPixel(s.format);
  // Must come before the loop, since the destination index uses the new width.
  if (direction != 1) std::swap(e.width, e.height);
  for (uint32_t y = 0; y < s.height; ++y) {
    for (uint32_t x = 0; x < s.width; ++x) {
      uint32_t dx, dy;
      // Direction 0 is counter-clockwise: on a 10x3 page the top right pixel (9, 0) goes to (0,
      // 0), and (0, 2) goes to (2, 9) in the 3x10 result.
      if (direction == 0) dx = y, dy = s.width - 1 - x;
      else if (direction == 1) dx = s.width - 1 - x, dy = s.height - 1 - y;
      else dx = s.height - 1 - y, dy = x;
      memcpy(&e.pixels[(size_t(dy) * e.width + dx) * b], &s.pixels[(size_t(y) * s.width + x) * b], b);
    }
  }
  return e;
}

inline Snapshot ExpectFlip(const Snapshot& s, int mode) {
  Snapshot e = s;
  const uint32_t b = s.format == PF_BILEVEL ? 1 : BytesPerPixel(s.format);
  for (uint32_t y = 0; y < s.height; ++y)
    for (uint32_t x = 0; x < s.width; ++x) {
      uint32_t sx = mode == 0 ? s.width - 1 - x : x, sy = mode == 0 ? y : s.height - 1 - y;
      memcpy(&e.pixels[(size_t(y) * s.width + x) * b], &s.pixels[(size_t(sy) * s.width + sx) * b], b);
    }
  return e;
}

// Free rotation: destination (X, Y) looks at the source centre position
//   sx = (X - W'/2) cos - (Y - H'/2) sin + W/2 + 0.5, sy likewise;
// nearest takes (floor(sx), floor(sy)); bilinear samples at (sx - 0.5, sy - 0.5) with
// 12-bit weights; taps off the source read the background pixel.
inline Snapshot ExpectFreeRotate(const Snapshot& s, double angle, const uint8_t* bg, bool bilinear) {
  // Truncation keeps the sign: 730 becomes 10 and -400 becomes -40.
  const double a = angle - std::trunc(angle / 360.0) * 360.0;
  const double th = a * 0.017453292519943295, sn = std::sin(th), cs = std::cos(th);
  const uint32_t W = s.width, H = s.height, b = BytesPerPixel(s.format);
  Snapshot e = s;
  // Size of the box around the turned page, rounded to nearest. A 100x50 page at 10 degrees gives
  // 98.48 + 8.68 + 0.5, so 107 wide, and 17.36 + 49.24 + 0.5, so 67 high.
  e.width = uint32_t(std::trunc(W * std::fabs(cs) + H * std::fabs(sn) + 0.5));
  e.height = uint32_t(std::trunc(W * std::fabs(sn) + H * std::fabs(cs) + 0.5));
  e.pixels.assign(size_t(e.width) * e.height * b, 0);
  auto tap = [&](int64_t x, int64_t y, uint32_t k) -> uint32_t {
    if (x < 0 || y < 0 || x >= int64_t(W) || y >= int64_t(H)) return bg[k];
    return s.pixels[(size_t(y) * W + size_t(x)) * b + k];
  };
  for (uint32_t Y = 0; Y < e.height; ++Y) {
    for (uint32_t X = 0; X < e.width; ++X) {
      const double sx = (X - e.width / 2.0) * cs - (Y - e.height / 2.0) * sn + W / 2.0 + 0.5;
      const double sy = (X - e.width / 2.0) * sn + (Y - e.height / 2.0) * cs + H / 2.0 + 0.5;
      uint8_t* d = &e.pixels[(size_t(Y) * e.width + X) * b];
      if (!bilinear) {
        // A plain cast would turn -0.3 into 0 and repeat the edge pixel where the background
        // belongs.
        const int64_t ix = int64_t(std::floor(sx)), iy = int64_t(std::floor(sy));
        for (uint32_t k = 0; k < b; ++k) d[k] = uint8_t(tap(ix, iy, k));
        continue;
      }
      const double px = sx - 0.5, py = sy - 0.5;
      const double ix = std::floor(px), iy = std::floor(py);
      // Rounding can bring a weight up to 4096 itself; its partner is then 0 and the next pixel
      // counts in full.
      const uint64_t fx = uint64_t((px - ix) * 4096 + 0.5), fy = uint64_t((py - iy) * 4096 + 0.5);
      const int64_t x0 = int64_t(ix), y0 = int64_t(iy);
      for (uint32_t k = 0; k < b; ++k) {
        // The four weights add up to 4096 * 4096 = 2^24, which the shift by 24 divides out,
        // dropping the remainder. Halfway both ways, taps 10, 20, 30 and 40 give 25.
        uint64_t sum = (4096 - fx) * (4096 - fy) * tap(x0, y0, k) + fx * (4096 - fy) * tap(x0 + 1, y0, k) + (4096 - fx) * fy * tap(x0, y0 + 1, k) + fx * fy * tap(x0 + 1, y0 + 1, k);
        d[k] = uint8_t(sum >> 24);
      }
    }
  }
  return e;
}

// Shear: shift and fraction of each line, then each line laid on background and blended.
inline void ShearOffsets(double angle, uint32_t n, bool interpolate, std::vector<int64_t>* shift, std::vector<int64_t>* frac, int64_t* extra) {
  const double t = std::tan(angle * 3.141592653589793 / 180);
  shift->assign(n, 0);
  frac->assign(n, 0);
  for (uint32_t i = 0; i < n; ++i) {
    double x;
    if (t >= 0) {
      if (!interpolate) {
        (*shift)[i] = int64_t(std::trunc(i * t + 0.5));
        continue;
      }
      x = i * t;
    } else {
      if (!interpolate) {
        (*shift)[i] = int64_t(std::trunc((n - 1) * (-t) + 0.5)) - int64_t(std::trunc(i * (-t) + 0.5));
        continue;
      }
      x = (n - 1) * (-t) - i * (-t);
    }
    (*shift)[i] = int64_t(std::floor(x));
    (*frac)[i] = int64_t(std::trunc((x - std::floor(x)) * 1024));
  }
  const uint32_t widest = t >= 0 ? n - 1 : 0;
  *extra = (*shift)[widest] + (interpolate && (*frac)[widest] != 0 ? 1 : 0);
}

inline Snapshot ExpectShear(const Snapshot& s, double angle, bool vertical, const uint8_t* bg, bool interpolate) {
  const uint32_t b = BytesPerPixel(s.format);
  const uint32_t lines = vertical ? s.width : s.height, length = vertical ? s.height : s.width;
  std::vector<int64_t> shift, frac;
  int64_t extra;
  ShearOffsets(angle, lines, interpolate, &shift, &frac, &extra);
  Snapshot e = s;
  if (vertical) e.height += uint32_t(extra);
  else e.width += uint32_t(extra);
  e.pixels.assign(size_t(e.width) * e.height * b, 0);
  const uint32_t newLength = length + uint32_t(extra);
  std::vector<uint8_t> line(size_t(newLength) * b);
  for (uint32_t i = 0; i < lines; ++i) {
    for (uint32_t j = 0; j < newLength; ++j) {
      int64_t src = int64_t(j) - shift[i];
      for (uint32_t k = 0; k < b; ++k) {
        uint8_t v = bg[k];
        if (src >= 0 && src < int64_t(length)) v = vertical ? s.At(i, uint32_t(src), k) : s.At(uint32_t(src), i, k);
        line[size_t(j) * b + k] = v;
      }
    }
    // Fractions up to 4 are skipped: 255 * 4 >> 10 is 0, so blending would change nothing.
    if (interpolate && frac[i] * 255 >= 1024) {
      const uint32_t f = uint32_t(frac[i]);
      // Each pixel needs its left neighbour as it was before blending.
      std::vector<uint8_t> before = line;
      // Runs one place past the line's last pixel, where that pixel's fraction spills into the
      // background.
      for (int64_t j = shift[i]; j <= shift[i] + int64_t(length) && j < int64_t(newLength); ++j)
        for (uint32_t k = 0; k < b; ++k) {
          uint32_t p = before[size_t(j) * b + k], q = j == shift[i] ? bg[k] : before[size_t(j - 1) * b + k];
          // Both products are cut off separately, so equal neighbours keep their exact value. With
          // p = 100, q = 200 and f = 512 the result is 100 - 50 + 100 = 150.
          line[size_t(j) * b + k] = uint8_t(p - (p * f >> 10) + (q * f >> 10));
        }
    }
    for (uint32_t j = 0; j < newLength; ++j) {
      uint32_t x = vertical ? i : j, y = vertical ? j : i;
      memcpy(&e.pixels[(size_t(y) * e.width + x) * b], &line[size_t(j) * b], b);
    }
  }
  return e;
}

// The first mismatch, as "have X, want Y" text.
inline std::string Diff(const Snapshot& have, const Snapshot& want) {
  // An empty result means a match. Palette entries and the format are not looked at, so a test
  // that cares about them compares them itself.
  char text[200];
  if (have.width != want.width || have.height != want.height) {
    snprintf(text, sizeof text, "size: have %ux%u, want %ux%u", have.width, have.height, want.width, want.height);
    return text;
  }
  const uint32_t b = want.format == PF_BILEVEL ? 1 : BytesPerPixel(want.format);
  for (size_t i = 0; i < want.pixels.size() && i < have.pixels.size(); ++i)
    if (have.pixels[i] != want.pixels[i]) {
      // Reverses the snapshot index: with width 10 and 3 bytes per pixel, byte 37 is pixel 12,
      // reported as (2, 1) byte 1.
      size_t p = i / b;
      snprintf(text, sizeof text, "pixel (%zu, %zu) byte %zu: have %u, want %u", p % want.width, p / want.width, i % b, have.pixels[i], want.pixels[i]);
      return text;
    }
  if (have.paletteCount != want.paletteCount) {
    snprintf(text, sizeof text, "palette count: have %u, want %u", have.paletteCount, want.paletteCount);
    return text;
  }
  return "";
}

}  // namespace geomtest
