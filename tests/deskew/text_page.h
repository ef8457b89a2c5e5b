// Synthetic scanned pages for the deskew tests: lines of glyph-like strokes (stems,
// bowls, ascenders and descenders of varying words), a heading, horizontal rules and a
// ruled table, drawn into an ink map and rendered turned by a known angle with 4 x 4
// supersampling. Deterministic in both builds (integer drawing, plain double maths);
// no font is involved.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "zorlib40.h"

namespace deskewtest {

struct InkMap {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> ink;  // 1 where there is ink
  void Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    for (int32_t y = std::max(y0, 0); y < std::min<int32_t>(y1, int32_t(height)); ++y)
      for (int32_t x = std::max(x0, 0); x < std::min<int32_t>(x1, int32_t(width)); ++x) ink[size_t(y) * width + x] = 1;
  }
};

class Lcg {
 public:
  explicit Lcg(uint32_t seed) : m_s(seed * 2654435761u + 1) {}
  uint32_t Next(uint32_t n) {
    m_s = m_s * 1664525u + 1013904223u;
    return (m_s >> 8) % n;
  }

 private:
  uint32_t m_s;
};

// One glyph in a cell of width w, x-height band [base - xh, base), stems `stem` wide.
inline void DrawGlyph(InkMap* m, Lcg* rng, int32_t x, int32_t base, int32_t w, int32_t xh, int32_t stem) {
  const int32_t top = base - xh, asc = base - xh - xh / 2 - 2, desc = base + xh / 2, mid = top + xh / 2;
  switch (rng->Next(6)) {
    case 0:  // l: a tall stem
      m->Box(x, asc, x + stem, base);
      break;
    case 1:  // n: two stems and an arch
      m->Box(x, top, x + stem, base);
      m->Box(x + w - stem, top + 1, x + w, base);
      m->Box(x, top, x + w - 1, top + stem);
      break;
    case 2:  // o: a closed bowl
      m->Box(x, top + 1, x + stem, base - 1);
      m->Box(x + w - stem, top + 1, x + w, base - 1);
      m->Box(x + 1, top, x + w - 1, top + stem);
      m->Box(x + 1, base - stem, x + w - 1, base);
      break;
    case 3:  // p: a stem with a descender and a bowl
      m->Box(x, top, x + stem, desc);
      m->Box(x, top, x + w - 1, top + stem);
      m->Box(x + w - stem, top + 1, x + w, base - 1);
      m->Box(x, base - stem, x + w - 1, base);
      break;
    case 4:  // e: a bowl with a bar
      m->Box(x, top + 1, x + stem, base - 1);
      m->Box(x + 1, top, x + w - 1, top + stem);
      m->Box(x, mid, x + w, mid + stem);
      m->Box(x + 1, base - stem, x + w, base);
      break;
    default:  // d: a bowl with an ascender
      m->Box(x + w - stem, asc, x + w, base);
      m->Box(x, top + 1, x + stem, base - 1);
      m->Box(x, top, x + w - 1, top + stem);
      m->Box(x, base - stem, x + w - 1, base);
      break;
  }
}

// A page of text: a heading, paragraphs of ragged lines, rules and a small ruled table.
// The layout scales with the width, as a scan's does with its resolution (at 720
// pixels: 10-pixel x-height, 22-pixel line pitch).
inline InkMap DrawTextPage(uint32_t width, uint32_t height, uint32_t seed) {
  InkMap m;
  m.width = width;
  m.height = height;
  m.ink.assign(size_t(width) * height, 0);
  Lcg rng(seed);
  const double scale = width / 720.0;
  auto S = [&](int32_t v) { return std::max<int32_t>(1, int32_t(v * scale + 0.5)); };
  auto R = [&](int32_t n) { return S(int32_t(rng.Next(uint32_t(n)))) - (n > 1 ? 0 : 1); };
  const int32_t margin = int32_t(width / 10), right = int32_t(width) - margin;
  int32_t base = int32_t(height / 10) + S(20);
  // Heading: larger, bolder glyphs.
  for (int32_t x = margin; x < margin + int32_t(width) / 2;) {
    const int32_t w = S(10) + R(4);
    DrawGlyph(&m, &rng, x, base, w, S(16), S(3));
    x += w + S(3) + (rng.Next(5) == 0 ? S(10) : 0);
  }
  base += S(24);
  m.Box(margin, base, right, base + S(2));  // rule under the heading
  base += S(26);
  const int32_t bottom = int32_t(height) - int32_t(height / 8);
  for (int32_t line = 0; base < bottom; ++line) {
    if (line == 9) {
      // A ruled table of three rows and four columns.
      const int32_t top = base - S(12), rows = 3, rowHeight = S(22);
      for (int32_t r = 0; r <= rows; ++r) m.Box(margin, top + r * rowHeight, right, top + r * rowHeight + S(1));
      for (int32_t c = 0; c <= 4; ++c) {
        const int32_t x = margin + c * (right - margin - 1) / 4;
        m.Box(x, top, x + S(1), top + rows * rowHeight + S(1));
      }
      for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < 4; ++c) {
          int32_t x = margin + c * (right - margin) / 4 + S(6);
          for (int32_t g = 0; g < 3 + int32_t(rng.Next(4)); ++g, x += S(9)) DrawGlyph(&m, &rng, x, top + r * rowHeight + S(16), S(7), S(9), S(1));
        }
      base += rows * rowHeight + S(24);
      continue;
    }
    // A ragged line of words; every sixth line ends a paragraph.
    const int32_t end = line % 6 == 5 ? margin + int32_t(rng.Next(uint32_t(right - margin) / 2)) + (right - margin) / 3 : right - R(30);
    for (int32_t x = margin + (line % 6 == 0 ? S(20) : 0); x < end - S(10);) {
      const int32_t letters = 2 + int32_t(rng.Next(8));
      for (int32_t k = 0; k < letters && x < end - S(8); ++k) {
        const int32_t w = S(6) + R(3);
        DrawGlyph(&m, &rng, x, base, w, S(10), S(1 + int32_t(rng.Next(4) == 0)));
        x += w + S(2);
      }
      x += S(7);
    }
    base += line % 6 == 5 ? S(36) : S(22);
  }
  m.Box(margin, bottom + S(10), right, bottom + S(12));  // a closing rule
  return m;
}

// Ink coverage (0..16) of each pixel of the page turned by `degrees` counter-clockwise
// on screen about its centre, the same size as the map (corners that leave it are cut,
// those that come in are paper). 4 x 4 samples a pixel, walked in 32.32 fixed point so
// that unoptimised builds render quickly too.
inline std::vector<uint8_t> RenderTurned(const InkMap& m, double degrees) {
  const double t = degrees * 3.141592653589793 / 180, c = std::cos(t), s = std::sin(t);
  const double cx = m.width / 2.0, cy = m.height / 2.0, one = 4294967296.0;
  const int64_t stepX = std::llround(c / 4 * one), stepY = std::llround(s / 4 * one);
  const int64_t limitX = int64_t(m.width) << 32, limitY = int64_t(m.height) << 32;
  std::vector<uint8_t> cover(size_t(m.width) * m.height, 0);
  for (uint32_t y = 0; y < m.height; ++y) {
    uint8_t* out = &cover[size_t(y) * m.width];
    for (int j = 0; j < 4; ++j) {
      // The point of the upright page that lands on sample (0, j) of this row.
      const double px = 0.125 - cx, py = y + (j + 0.5) / 4 - cy;
      int64_t sx = std::llround((cx + px * c - py * s) * one), sy = std::llround((cy + px * s + py * c) * one);
      for (uint32_t x = 0; x < m.width; ++x) {
        uint32_t n = 0;
        for (int i = 0; i < 4; ++i, sx += stepX, sy += stepY)
          if (sx >= 0 && sy >= 0 && sx < limitX && sy < limitY) n += m.ink[size_t(sy >> 32) * m.width + size_t(sx >> 32)];
        out[x] = uint8_t(out[x] + n);
      }
    }
  }
  return cover;
}

// A page of the format from the coverage: dark blue ink on cream paper (24-bit), its
// gray levels (gray formats), or 17 shades from paper to ink (indexed).
inline HPAGE MakeScan(const std::vector<uint8_t>& cover, uint32_t width, uint32_t height, uint32_t format) {
  const uint8_t paper[3] = {232, 244, 250}, ink[3] = {92, 32, 24};  // blue, green, red
  HPAGE page = nullptr;
  if (IMG_PageCreateNew(width, height, format, 0xFFFFFFFF, &page) != RC_OK) return nullptr;
  if (format == PF_INDEXED8) {
    uint32_t entries[17];
    for (uint32_t k = 0; k <= 16; ++k) {
      uint32_t e = 0;
      for (int ch = 0; ch < 3; ++ch) e |= uint32_t(paper[ch] + (int(ink[ch]) - paper[ch]) * int(k) / 16) << (8 * ch);
      entries[k] = e;
    }
    IMG_PageSetPalette(page, entries, 17);
  }
  DBitsData bits{};
  IMG_PageLockBlock(page, nullptr, ZB_LOCK_WRITE, &bits);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = bits.bits + int64_t(y) * bits.stride;
    for (uint32_t x = 0; x < width; ++x) {
      const int k = cover[size_t(y) * width + x];
      if (format == PF_INDEXED8) {
        row[x] = uint8_t(k);
        continue;
      }
      uint8_t px[3];
      for (int ch = 0; ch < 3; ++ch) px[ch] = uint8_t(paper[ch] + (int(ink[ch]) - paper[ch]) * k / 16);
      const uint8_t gray = uint8_t((306 * px[2] + 601 * px[1] + 117 * px[0]) >> 10);
      switch (format) {
        case PF_GRAY8: row[x] = gray; break;
        case PF_GRAYALPHA16: row[2 * size_t(x)] = gray, row[2 * size_t(x) + 1] = 255; break;
        case PF_RGB24: memcpy(row + 3 * size_t(x), px, 3); break;
        default: memcpy(row + 4 * size_t(x), px, 3), row[4 * size_t(x) + 3] = 255; break;
      }
    }
  }
  IMG_PageUnlockBlock(page, &bits);
  return page;
}

}  // namespace deskewtest
