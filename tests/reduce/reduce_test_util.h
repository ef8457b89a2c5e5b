// Small pages for the colour reduction tests: creation from packed pixel bytes, raw reads
// of pixels and palettes, and the library start-up that white-box tests need.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "page/page.h"
#include "page_pixels.h"
#include "zorlib40.h"

namespace reducetest {

using pagetest::BitsOf;
using pagetest::Pixels;
using pagetest::ReadPixels;
using pagetest::RowBytes;

// RGBQUAD from red, green, blue.
constexpr uint32_t Quad(uint32_t r, uint32_t g, uint32_t b, uint32_t reserved = 0) { return b | g << 8 | r << 16 | reserved << 24; }

// The palette entries in use: the page record's count (IMG_PageGetPalette reports the
// format's palette size).
inline std::vector<uint32_t> ReadPalette(HPAGE page) {
  uint32_t count = 256;
  std::vector<uint32_t> entries(256, 0);
  EXPECT_EQ(IMG_PageGetPalette(page, entries.data(), &count), RC_OK);
  entries.resize(reinterpret_cast<const zor::Page*>(page)->PaletteCount());
  return entries;
}

// Owns a page made from packed rows (and a palette for formats 1 and 2).
class TestPage {
 public:
  TestPage(const Pixels& p, const std::vector<uint32_t>& palette = {}) {
    EXPECT_EQ(IMG_PageCreateNew(p.width, p.height, p.format, 0xFF000000u, &m_page), RC_OK);
    if (!m_page) return;
    DBitsData bits{};
    EXPECT_EQ(IMG_PageLockBlock(m_page, nullptr, ZB_LOCK_READWRITE, &bits), RC_OK);
    const uint32_t rowBytes = RowBytes(p.format, p.width);
    for (uint32_t y = 0; y < p.height; ++y) memcpy(bits.bits + int64_t(y) * bits.stride, p.Row(y), rowBytes);
    IMG_PageUnlockBlock(m_page, &bits);
    if (!palette.empty()) {
      EXPECT_EQ(IMG_PageSetPalette(m_page, palette.data(), uint32_t(palette.size())), RC_OK);
    }
  }
  ~TestPage() { IMG_PageDestroy(m_page); }
  TestPage(const TestPage&) = delete;
  TestPage& operator=(const TestPage&) = delete;
  operator HPAGE() const { return m_page; }

 private:
  HPAGE m_page = nullptr;
};

// A picture with smooth gradients, a hard edge and noise: many distinct colours.
inline Pixels Picture(uint32_t format, uint32_t width, uint32_t height, uint32_t seed = 1) {
  Pixels p{format, width, height, {}};
  p.bytes.assign(size_t(RowBytes(format, width)) * height, 0);
  const uint32_t step = BitsOf(format) / 8;
  uint32_t s = seed * 2654435761u + 7;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* q = p.Row(y);
    for (uint32_t x = 0; x < width; ++x, q += step) {
      s = s * 1664525u + 1013904223u;
      const int noise = int(s >> 28) - 8;
      const int edge = x > width / 2 ? 90 : 0;
      const auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
      q[0] = clamp(int(x * 255 / (width ? width : 1)) + noise);
      q[1] = clamp(int(y * 255 / (height ? height : 1)) + noise + edge / 2);
      q[2] = clamp(128 + noise * 3 - edge);
      if (step == 4) q[3] = uint8_t(x * 7 + y);
    }
  }
  return p;
}

}  // namespace reducetest
