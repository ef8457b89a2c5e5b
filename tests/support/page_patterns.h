// Pages of every format filled with a pattern that differs from pixel to pixel (palette
// pages with palettes of distinct colours), and the colour each pixel shows, computed
// from the stored bytes the way the formats define them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "page_pixels.h"
#include "stored_colour.h"
#include "zorlib40.h"

namespace pagetest {

inline const uint32_t kAllFormats[] = {PF_BILEVEL, PF_INDEXED8, PF_GRAY8, PF_GRAYALPHA16, PF_RGB24, PF_RGBA32};

// A palette of n distinct colours (RGBQUADs, blue in the low byte).
inline void DistinctPalette(uint32_t* palette, uint32_t n, uint32_t seed) {
  for (uint32_t i = 0; i < n; ++i) palette[i] = ((i * 37u + seed) & 0xFF) | (((i * 101u + 7u * seed) & 0xFF) << 8) | (uint32_t(i) << 16);
}

// A width x height page of the format; `seed` varies the pattern. Alpha (formats 4 and
// 6) runs through 0, 255 and the levels between.
inline HPAGE PatternPage(uint32_t format, uint32_t width, uint32_t height, uint32_t seed = 1) {
  HPAGE page = nullptr;
  EXPECT_EQ(IMG_PageCreateNew(width, height, format, 0xFF000000, &page), RC_OK);
  if (!page) return nullptr;
  uint32_t palette[256];
  if (format == PF_BILEVEL) {
    palette[0] = 0x102030;
    palette[1] = 0xF0E0D0;
    IMG_PageSetPalette(page, palette, 2);
  } else if (format == PF_INDEXED8) {
    DistinctPalette(palette, 256, seed);
    IMG_PageSetPalette(page, palette, 256);
  }
  DBitsData bits{};
  EXPECT_EQ(IMG_PageLockBlock(page, nullptr, ZB_LOCK_READWRITE, &bits), RC_OK);
  const uint32_t rowBytes = RowBytes(format, width);
  uint32_t state = seed * 2654435761u + 12345u;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = bits.bits + int64_t(y) * bits.stride;
    for (uint32_t i = 0; i < rowBytes; ++i) {
      state = state * 1103515245u + 12345u;
      row[i] = uint8_t(state >> 16);
    }
    // A few fully transparent and fully opaque pixels in every row of alpha pages.
    if (format == PF_GRAYALPHA16 || format == PF_RGBA32) {
      const uint32_t bpp = format == PF_RGBA32 ? 4 : 2;
      if (width > 0) row[bpp - 1] = 0;
      if (width > 1) row[2 * bpp - 1] = 255;
    }
  }
  IMG_PageUnlockBlock(page, &bits);
  return page;
}

// The page's palette (256 entries, zero past the count).
inline void PaletteOf(HPAGE page, uint32_t* palette) {
  memset(palette, 0, 256 * 4);
  uint32_t count = 256;
  IMG_PageGetPalette(page, palette, &count);
}

// What the page shows at each pixel (0xAARRGGBB), top row first.
inline std::vector<uint32_t> StoredColours(HPAGE page) {
  const Pixels p = ReadPixels(page);
  uint32_t palette[256];
  PaletteOf(page, palette);
  std::vector<uint32_t> out;
  out.reserve(size_t(p.width) * p.height);
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) out.push_back(StoredBgra(p.format, p.Row(y), x, palette));
  return out;
}

// (a s + (255 - a) d + 126) / 255 for each of blue, green and red; the result's top
// byte is d's.
inline uint32_t BlendBgr(uint32_t s, uint32_t d, uint32_t a) {
  uint32_t out = d & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
    out |= ((a * sc + (255 - a) * dc + 126) / 255) << shift;
  }
  return out;
}

}  // namespace pagetest
