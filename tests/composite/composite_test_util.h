// Pictures for the two-page tests: pages of every format with known pixels and
// palettes, their pixels read back one value per channel, and the reference arithmetic
// the expected pixels are computed with (written out from the definitions, with plain
// divisions).
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "page/page.h"
#include "page_pixels.h"
#include "zorlib40.h"

namespace comptest {

inline zor::Page* Rec(HPAGE page) { return reinterpret_cast<zor::Page*>(page); }

inline const uint32_t kFormats[] = {PF_BILEVEL, PF_INDEXED8, PF_GRAY8, PF_GRAYALPHA16, PF_RGB24, PF_RGBA32};
inline uint32_t ChannelsOf(uint32_t f) { return f == PF_GRAYALPHA16 ? 2 : f == PF_RGB24 ? 3 : f == PF_RGBA32 ? 4 : 1; }
inline bool HasAlpha(uint32_t f) { return f == PF_GRAYALPHA16 || f == PF_RGBA32; }
inline bool IsPalette(uint32_t f) { return f == PF_BILEVEL || f == PF_INDEXED8; }

using pagetest::PagePtr;

// One value per channel and pixel (bilevel: 0 or 1), rows top first; the palette.
struct Picture {
  uint32_t format = 0, width = 0, height = 0, paletteCount = 0;
  std::vector<uint8_t> px;
  std::vector<uint32_t> palette = std::vector<uint32_t>(256, 0);
  uint8_t* At(uint32_t x, uint32_t y) { return &px[(size_t(y) * width + x) * ChannelsOf(format)]; }
  const uint8_t* At(uint32_t x, uint32_t y) const { return &px[(size_t(y) * width + x) * ChannelsOf(format)]; }
  bool operator==(const Picture& o) const {
    return format == o.format && width == o.width && height == o.height && paletteCount == o.paletteCount && px == o.px && palette == o.palette;
  }
};

inline uint32_t NextRandom(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}

// Random pixels; palette pages get `paletteCount` random entries and indices below it.
inline Picture RandomPicture(uint32_t format, uint32_t w, uint32_t h, uint32_t seed, uint32_t paletteCount = 0) {
  Picture p;
  p.format = format;
  p.width = w;
  p.height = h;
  uint32_t s = seed * 2654435761u + 7;
  if (IsPalette(format)) {
    if (paletteCount == 0) paletteCount = format == PF_BILEVEL ? 2 : 256;
    p.paletteCount = paletteCount;
    for (uint32_t i = 0; i < paletteCount; ++i) p.palette[i] = NextRandom(s) & 0xFFFFFF;
  } else if (format == PF_GRAY8 || format == PF_GRAYALPHA16) {
    p.paletteCount = 256;
    for (uint32_t i = 0; i < 256; ++i) p.palette[i] = i * 0x010101u;
  }
  p.px.resize(size_t(w) * h * ChannelsOf(format));
  for (uint8_t& v : p.px) v = static_cast<uint8_t>(IsPalette(format) ? NextRandom(s) % p.paletteCount : NextRandom(s));
  return p;
}

inline void WritePicture(HPAGE page, const Picture& p) {
  zor::Page* r = Rec(page);
  DBitsData bits{};
  ASSERT_EQ(IMG_PageLockBlock(page, nullptr, ZB_LOCK_READWRITE, &bits), RC_OK);
  for (uint32_t y = 0; y < p.height; ++y) {
    uint8_t* row = bits.bits + int64_t(y) * bits.stride;
    if (p.format == PF_BILEVEL) {
      memset(row, 0, (p.width + 7) / 8);
      for (uint32_t x = 0; x < p.width; ++x)
        if (*p.At(x, y)) row[x / 8] |= uint8_t(0x80 >> (x % 8));
    } else {
      memcpy(row, p.At(0, y), size_t(p.width) * ChannelsOf(p.format));
    }
  }
  IMG_PageUnlockBlock(page, &bits);
  memcpy(r->palette, p.palette.data(), 1024);
  r->bitmapInfo.biClrUsed = p.paletteCount;
}

inline PagePtr MakePage(const Picture& p) {
  PagePtr page;
  EXPECT_EQ(IMG_PageCreateNew(p.width, p.height, p.format, 0xFF000000, page.out()), RC_OK);
  if (page.get()) WritePicture(page.get(), p);
  return page;
}

inline Picture ReadPicture(HPAGE page) {
  Picture p;
  const zor::Page* r = Rec(page);
  p.format = r->format;
  p.width = r->Width();
  p.height = r->Height();
  p.paletteCount = r->PaletteCount();
  p.palette.assign(r->palette, r->palette + 256);
  p.px.resize(size_t(p.width) * p.height * ChannelsOf(p.format));
  DBitsData bits{};
  EXPECT_EQ(IMG_PageLockBlock(page, nullptr, ZB_LOCK_READ, &bits), RC_OK);
  if (!bits.bits) return p;
  for (uint32_t y = 0; y < p.height; ++y) {
    const uint8_t* row = bits.bits + int64_t(y) * bits.stride;
    if (p.format == PF_BILEVEL) {
      for (uint32_t x = 0; x < p.width; ++x) *p.At(x, y) = (row[x / 8] >> (7 - x % 8)) & 1;
    } else {
      memcpy(p.At(0, y), row, size_t(p.width) * ChannelsOf(p.format));
    }
  }
  IMG_PageUnlockBlock(page, &bits);
  return p;
}

// ---- Reference arithmetic -------------------------------------------------------------
inline uint32_t GrayOf(uint32_t r, uint32_t g, uint32_t b) { return (306 * r + 601 * g + 117 * b) >> 10; }
inline uint8_t ExactBlend(uint32_t w, uint32_t s, uint32_t d) { return uint8_t((w * s + (255 - w) * d + 126) / 255); }
inline uint8_t ShiftedBlend(uint32_t w, uint32_t s, uint32_t d) { return uint8_t((w * s + (255 - w) * d + 126) / 256); }

// A pixel as the operations read it: palette pixels through their palette.
struct Colour {
  uint32_t b, g, r, a, gray;
  bool hasAlpha;
};
inline Colour ColourAt(const Picture& p, uint32_t x, uint32_t y) {
  const uint8_t* v = p.At(x, y);
  Colour c{};
  switch (p.format) {
    case PF_BILEVEL:
    case PF_INDEXED8: {
      const uint32_t e = p.palette[v[0]];
      c = {e & 0xFF, (e >> 8) & 0xFF, (e >> 16) & 0xFF, 255, 0, false};
      c.gray = GrayOf(c.r, c.g, c.b);
      break;
    }
    case PF_GRAY8: c = {v[0], v[0], v[0], 255, v[0], false}; break;
    case PF_GRAYALPHA16: c = {v[0], v[0], v[0], v[1], v[0], true}; break;
    case PF_RGB24: c = {v[0], v[1], v[2], 255, GrayOf(v[2], v[1], v[0]), false}; break;
    case PF_RGBA32: c = {v[0], v[1], v[2], v[3], GrayOf(v[2], v[1], v[0]), true}; break;
  }
  return c;
}
// The colour levels of a pixel destination's kind: gray for 3 and 4, blue, green, red
// for 5 and 6.
inline std::vector<uint32_t> LevelsFor(uint32_t dstFormat, const Colour& c) {
  if (dstFormat <= PF_GRAYALPHA16) return {c.gray};
  return {c.b, c.g, c.r};
}
inline uint32_t AlphaIndex(uint32_t f) { return f == PF_GRAYALPHA16 ? 1 : 3; }

// A destination pixel of rect ∩ page maps to source pixel (x + dx - rect.left, y + dy -
// rect.top); it is written when that lies inside the source.
template <class Fn>
void ForEachMapped(const Picture& dst, const Picture& src, const ZB_RECT& rect, int32_t x, int32_t y, Fn&& fn) {
  for (int32_t dy = std::max(0, rect.top); dy < std::min<int32_t>(dst.height, rect.bottom); ++dy)
    for (int32_t dx = std::max(0, rect.left); dx < std::min<int32_t>(dst.width, rect.right); ++dx) {
      const int64_t sx = int64_t(x) + dx - rect.left, sy = int64_t(y) + dy - rect.top;
      if (sx >= 0 && sy >= 0 && sx < src.width && sy < src.height) fn(uint32_t(dx), uint32_t(dy), uint32_t(sx), uint32_t(sy));
    }
}

// Progress callback: counts calls and answers `answer` (0 asks for a stop).
struct ProgressProbe {
  int calls = 0;
  int answer = 1;
  static int ZB_CALL Callback(uint32_t, uint32_t, uint64_t user) {
    auto* probe = reinterpret_cast<ProgressProbe*>(static_cast<uintptr_t>(user));
    ++probe->calls;
    return probe->answer;
  }
  void Attach(HPAGE page) { ASSERT_EQ(IMG_PageSetCallback(page, &Callback, reinterpret_cast<uintptr_t>(this)), RC_OK); }
};

inline std::string Describe(uint32_t dst, uint32_t src, uint32_t flags) {
  return "dst " + std::to_string(dst) + " src " + std::to_string(src) + " flags " + std::to_string(flags);
}

}  // namespace comptest
