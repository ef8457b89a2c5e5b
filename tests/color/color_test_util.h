// Small pages of every format for the colour tests: creation with a byte pattern,
// raw reads of pixels and palettes, and a progress callback that counts and stops.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "page_pixels.h"
#include "zorlib40.h"

namespace colortest {

// Pixel bytes of a page, rows packed without padding, top row first.
using pagetest::BitsOf;
using pagetest::Pixels;
using pagetest::ReadPixels;
using pagetest::RowBytes;

inline const uint32_t kAllFormats[] = {PF_BILEVEL, PF_INDEXED8, PF_GRAY8, PF_GRAYALPHA16, PF_RGB24, PF_RGBA32};

inline bool IsPaletteFormat(uint32_t f) { return f == PF_BILEVEL || f == PF_INDEXED8; }
inline bool IsGrayFormat(uint32_t f) { return f == PF_GRAY8 || f == PF_GRAYALPHA16; }

// A varied, reproducible byte sequence.
inline std::vector<uint8_t> PatternBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t s = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < n; ++i) {
    s = s * 1664525u + 1013904223u;
    v[i] = static_cast<uint8_t>(s >> 24);
  }
  return v;
}

inline void WritePixels(HPAGE page, const Pixels& p) {
  DBitsData bits{};
  ASSERT_EQ(IMG_PageLockBlock(page, nullptr, ZB_LOCK_READWRITE, &bits), RC_OK);
  const uint32_t rowBytes = RowBytes(p.format, p.width);
  for (uint32_t y = 0; y < p.height; ++y) memcpy(bits.bits + int64_t(y) * bits.stride, p.Row(y), rowBytes);
  IMG_PageUnlockBlock(page, &bits);
}

// The palette as the page reports it (2 entries for bilevel, 256 otherwise).
inline std::vector<uint32_t> ReadPalette(HPAGE page) {
  uint32_t count = 256;
  std::vector<uint32_t> entries(256, 0);
  EXPECT_EQ(IMG_PageGetPalette(page, entries.data(), &count), RC_OK);
  entries.resize(count);
  return entries;
}

// Owns a page; made with a pattern of pixel bytes (and of palette entries).
class TestPage {
 public:
  TestPage(uint32_t format, uint32_t width, uint32_t height, uint32_t seed = 1) {
    EXPECT_EQ(IMG_PageCreateNew(width, height, format, 0xFF000000u, &m_page), RC_OK);
    if (!m_page) return;
    Pixels p;
    p.format = format;
    p.width = width;
    p.height = height;
    p.bytes = PatternBytes(size_t(RowBytes(format, width)) * height, seed);
    WritePixels(m_page, p);
    if (IsPaletteFormat(format)) {
      std::vector<uint8_t> b = PatternBytes(256 * 4, seed + 99);
      std::vector<uint32_t> entries(256);
      memcpy(entries.data(), b.data(), 1024);
      EXPECT_EQ(IMG_PageSetPalette(m_page, entries.data(), 256), RC_OK);
    }
  }
  ~TestPage() { IMG_PageDestroy(m_page); }
  TestPage(const TestPage&) = delete;
  TestPage& operator=(const TestPage&) = delete;
  HPAGE get() const { return m_page; }
  operator HPAGE() const { return m_page; }

 private:
  HPAGE m_page = nullptr;
};

// Progress callback: counts calls and answers `answer` (0 asks for a stop).
struct ProgressProbe {
  int calls = 0;
  int answer = 1;
  uint32_t lastTotal = 0;
  static int ZB_CALL Callback(uint32_t done, uint32_t total, uint64_t user) {
    auto* probe = reinterpret_cast<ProgressProbe*>(static_cast<uintptr_t>(user));
    ++probe->calls;
    probe->lastTotal = total;
    return probe->answer;
  }
  void Attach(HPAGE page) { ASSERT_EQ(IMG_PageSetCallback(page, &Callback, reinterpret_cast<uintptr_t>(this)), RC_OK); }
};

inline const char* FormatName(uint32_t f) {
  switch (f) {
    case PF_BILEVEL: return "bilevel";
    case PF_INDEXED8: return "indexed8";
    case PF_GRAY8: return "gray8";
    case PF_GRAYALPHA16: return "grayalpha16";
    case PF_RGB24: return "rgb24";
    case PF_RGBA32: return "rgba32";
    default: return "other";
  }
}

// Answer of a format query for `asked`: the code and the word afterwards.
template <class Call>
std::pair<ZRESULT, uint32_t> AskFormat(uint32_t asked, Call&& call) {
  uint32_t word = asked;
  const ZRESULT rc = call(IMG_FORMAT_QUERY(&word));
  return {rc, word};
}

}  // namespace colortest
