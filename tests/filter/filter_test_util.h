// Pages with known pixels for the filter tests and the expected results, computed
// straight from the filters' definitions (coordinates clamped to the page, plain
// sorting for medians, 64-bit sums), one pixel at a time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "page/page.h"
#include "page_patterns.h"
#include "page_pixels.h"
#include "zorlib40.h"

namespace filtertest {

using pagetest::Hash;
using pagetest::Pixels;
using pagetest::ReadPixels;

// Bilevel gives 1 / 8 = 0, so loops over the bytes of a pixel do nothing for it and the callers
// handle its bits separately.
inline uint32_t BytesOf(uint32_t format) { return pagetest::BitsOf(format) / 8; }
// Reads the handle as the page record without any check, so that tests can set or inspect fields
// directly. It needs a live page.
inline zor::Page* Rec(HPAGE page) { return reinterpret_cast<zor::Page*>(page); }


// The page must have the size and format of `p`. A failed lock ends only this helper, and the
// caller carries on with the page unwritten.
inline void WritePixels(HPAGE page, const Pixels& p) {
  DBitsData bits{};
  ASSERT_EQ(IMG_PageLockBlock(page, nullptr, ZB_LOCK_WRITE, &bits), RC_OK);
  const uint32_t rowBytes = pagetest::RowBytes(p.format, p.width);
  // The page's stride may differ from the packed row length, so rows are copied one by one. The
  // 64-bit product keeps the offset from overflowing.
  for (uint32_t y = 0; y < p.height; ++y) memcpy(bits.bits + int64_t(y) * bits.stride, p.Row(y), rowBytes);
  IMG_PageUnlockBlock(page, &bits);
}

// A page of the format with pseudo-random bytes (palette pages get a 256-entry
// palette). `levels` < 256 keeps values in a narrow band around 128, so that medians
// and thresholds meet ties and near misses.
inline HPAGE MakePage(uint32_t width, uint32_t height, uint32_t format, uint32_t seed = 1, uint32_t levels = 256) {
  // The caller owns the page returned, usually through a PageOwner. Equal arguments give equal
  // pixels, which lets a swapped page be compared with one in memory.
  HPAGE page = nullptr;
  EXPECT_EQ(IMG_PageCreateNew(width, height, format, 0xFF000000u, &page), RC_OK);
  if (!page) return nullptr;
  if (format == PF_INDEXED8 || format == PF_BILEVEL) {
    uint32_t entries[256];
    // The palette has its own fixed seed, so it does not change with the page's `seed`.
    for (uint32_t i = 0; i < 256; ++i) entries[i] = Hash(i, 0, 0, 99) | Hash(i, 1, 0, 99) << 8 | Hash(i, 2, 0, 99) << 16;
    EXPECT_EQ(IMG_PageSetPalette(page, entries, format == PF_BILEVEL ? 2 : 256), RC_OK);
  }
  Pixels p;
  p.format = format;
  p.width = width;
  p.height = height;
  p.bytes.resize(size_t(pagetest::RowBytes(format, width)) * height);
  for (size_t i = 0; i < p.bytes.size(); ++i) {
    const uint8_t h = Hash(uint32_t(i), uint32_t(i >> 12), 0, seed);
    // With 12 levels the bytes run from 128 - 6 + 0 = 122 to 128 - 6 + 11 = 133.
    p.bytes[i] = levels >= 256 ? h : uint8_t(128 - levels / 2 + h % levels);
  }
  WritePixels(page, p);
  return page;
}

// A page in a swap file mapped through 64 KiB views, so that operations lock it in
// many small pieces.
inline HPAGE MakeSwappedPage(uint32_t width, uint32_t height, uint32_t format, uint32_t seed = 1) {
  HPAGE page = nullptr;
  // These are defaults for new pages, so the page has to be created between the two calls. EXPECT
  // rather than ASSERT lets the second call run even after a failure, and later pages are not made
  // with these settings.
  EXPECT_EQ(IMG_SetDefaultSwapParamsA(nullptr, 0x10000, 0, 1), RC_OK);
  page = MakePage(width, height, format, seed);
  EXPECT_EQ(IMG_SetDefaultSwapParamsA(nullptr, 0x400000, 0x8000000, 0), RC_OK);
  // Starts at 1, so a query that fails without writing an answer also fails the check below.
  uint32_t inMemory = 1;
  EXPECT_EQ(IMG_PageIsInMemory(page, &inMemory), RC_OK);
  EXPECT_EQ(inMemory, 0u) << "the page should be swapped";
  return page;
}

using pagetest::PageOwner;

// The first difference as "(x, y) byte k: have X, want Y", or "".
inline std::string Diff(const Pixels& have, const Pixels& want) {
  char text[160];
  if (have.width != want.width || have.height != want.height || have.format != want.format) return "size or format differs";
  // At least 1, as a bilevel page would otherwise divide by zero. The x reported for it then
  // counts bytes, not pixels.
  const uint32_t b = std::max(1u, BytesOf(want.format));
  for (size_t i = 0; i < want.bytes.size(); ++i)
    if (have.bytes[i] != want.bytes[i]) {
      const size_t rowBytes = pagetest::RowBytes(want.format, want.width);
      // For an RGB24 page 4 pixels wide, a row has 12 bytes and index 20 is reported as (2, 1)
      // byte 2: 20 % 12 = 8, 8 / 3 = 2, 20 / 12 = 1, 20 % 3 = 2.
      snprintf(text, sizeof text, "(%zu, %zu) byte %zu: have %u, want %u", (i % rowBytes) / b, i / rowBytes, i % b, have.bytes[i], want.bytes[i]);
      return text;
    }
  return "";
}

// Coordinates are signed so that positions left of or above the page clamp to 0 instead of
// wrapping. On a page 12 wide, x = -2 reads column 0 and x = 13 reads column 11. The page must not
// be empty.
inline uint8_t At(const Pixels& p, int64_t x, int64_t y, uint32_t c) {
  x = std::clamp<int64_t>(x, 0, p.width - 1);
  y = std::clamp<int64_t>(y, 0, p.height - 1);
  return p.Row(uint32_t(y))[size_t(x) * BytesOf(p.format) + c];
}
// Does not clamp, unlike At: the coordinates must lie on the page.
inline uint8_t& Ref(Pixels& p, uint32_t x, uint32_t y, uint32_t c) { return p.Row(y)[size_t(x) * BytesOf(p.format) + c]; }
inline bool HasAlpha(uint32_t format) { return format == PF_GRAYALPHA16 || format == PF_RGBA32; }

// ---- references ----------------------------------------------------------------------

struct Matrix {
  uint32_t size;
  uint32_t divisor;
  int32_t bias;
  std::vector<int32_t> coefficients;
  // The record points into this object's vector, so the Matrix must outlive it and keep its
  // coefficients unchanged.
  FilterMatrix Record() const { return {size, divisor, bias, coefficients.data()}; }
};

// Reads from `s` and writes to a copy, so results never feed into neighbouring sums. Alpha is the
// last byte of a pixel, hence b - 1 when it is to be kept.
inline Pixels ExpectConvolve(const Pixels& s, const Matrix& m, uint32_t flags) {
  Pixels e = s;
  const uint32_t b = BytesOf(s.format), filtered = HasAlpha(s.format) && !(flags & IMG_FILTER_ALPHA) ? b - 1 : b;
  // Sizes 3 and 4 both give 1: a 3 x 3 window covers offsets -1 to 1, a 4 x 4 window -1 to 2. An
  // even size thus reaches one further right and down.
  const int32_t r = int32_t((m.size + 1) / 2) - 1;
  for (uint32_t y = 0; y < s.height; ++y)
    for (uint32_t x = 0; x < s.width; ++x)
      for (uint32_t c = 0; c < filtered; ++c) {
        int64_t sum = 0;
        for (uint32_t i = 0; i < m.size; ++i)
          for (uint32_t j = 0; j < m.size; ++j) sum += int64_t(m.coefficients[i * m.size + j]) * At(s, int64_t(x) + j - r, int64_t(y) + i - r, c);
        // The quotient is truncated toward zero before the bias is added: sum -7, divisor 2 and
        // bias 10 give -3 + 10 = 7. The divisor is widened to a signed type, or a negative sum
        // could be divided as unsigned.
        Ref(e, x, y, c) = uint8_t(std::clamp<int64_t>(sum / int64_t(m.divisor) + m.bias, 0, 255));
      }
  return e;
}

// The radius must be at least 1, because the index into the window would wrap at 0. Clamped edge
// pixels enter the window several times and count each time.
inline Pixels ExpectMedian(const Pixels& s, uint32_t r, uint32_t threshold, uint32_t flags) {
  Pixels e = s;
  const uint32_t b = BytesOf(s.format), filtered = HasAlpha(s.format) && !(flags & IMG_FILTER_ALPHA) ? b - 1 : b;
  std::vector<uint8_t> window;
  for (uint32_t y = 0; y < s.height; ++y)
    for (uint32_t x = 0; x < s.width; ++x)
      for (uint32_t c = 0; c < filtered; ++c) {
        window.clear();
        for (int64_t dy = -int64_t(r); dy <= int64_t(r); ++dy)
          for (int64_t dx = -int64_t(r); dx <= int64_t(r); ++dx) window.push_back(At(s, x + dx, y + dy, c));
        std::sort(window.begin(), window.end());
        // The window has 4r(r + 1) + 1 values and this index is one below the middle: 3 of 0..8
        // for radius 1, 11 of 0..24 for radius 2.
        const int32_t m = window[2 * r * (r + 1) - 1], p = At(s, x, y, c);
        // The comparison is strict. With median 100 and threshold 3, values 97 to 103 stay; with
        // threshold 0 any value other than the median is replaced.
        if (p > m + int32_t(threshold) || p < m - int32_t(threshold)) Ref(e, x, y, c) = uint8_t(m);
      }
  return e;
}

// The calling thread's rand() as the Windows C runtime draws it, from its first state.
struct RuntimeRandom {
  uint32_t state = 1;
  int32_t Next() {
    // Relies on unsigned wrap-around. From state 1 the new state is 2,745,024, and its upper half
    // gives the first number, 41.
    state = state * 214013u + 2531011u;
    return int32_t((state >> 16) & 0x7FFF);
  }
};

// Pixels must be visited in row order, as each draw moves `random` on, and the caller's generator
// continues from there. The right and bottom edges of `area` are exclusive, and it must lie on the
// page.
inline Pixels ExpectNoise(const Pixels& s, const ZB_RECT& area, int32_t amount, uint32_t flags, RuntimeRandom& random) {
  Pixels e = s;
  const uint32_t b = BytesOf(s.format);
  // With amount 80, offsets run from -40 to 40. A draw of 41 gives (0.00125 - 0.5) x 80 = -39.9,
  // cut to -39.
  auto offset = [&] { return int32_t((random.Next() / 32767.0 - 0.5) * amount); };
  auto add = [](uint8_t& v, int32_t o) { v = uint8_t(std::clamp<int64_t>(int64_t(v) + o, 0, 255)); };
  for (int32_t y = area.top; y < area.bottom; ++y)
    for (int32_t x = area.left; x < area.right; ++x) {
      // Grey formats take one draw per pixel for the grey byte; alpha gets neither noise nor a
      // draw.
      if (b <= 2) {
        add(Ref(e, x, y, 0), offset());
      } else if (flags & IMG_NOISE_MONO) {
        const int32_t o = offset();
        for (uint32_t c = 0; c < 3; ++c) add(Ref(e, x, y, c), o);
      } else {
        for (uint32_t c = 0; c < 3; ++c) add(Ref(e, x, y, c), offset());
      }
    }
  return e;
}

// The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
inline bool Bit(const Pixels& p, uint32_t x, uint32_t y) { return (p.Row(y)[x / 8] >> (7 - x % 8)) & 1; }
inline void SetBit(Pixels& p, uint32_t x, uint32_t y, bool on) {
  uint8_t& byte = p.Row(y)[x / 8];
  byte = on ? uint8_t(byte | (0x80 >> (x % 8))) : uint8_t(byte & ~(0x80 >> (x % 8)));
}

// Block sides must be at least 1, or the loops would not advance. The 64-bit counters keep a huge
// side from wrapping round to the start. Blocks at the right and bottom edges are cut to the page.
inline Pixels ExpectMosaic(const Pixels& s, uint32_t bw, uint32_t bh, bool average) {
  Pixels e = s;
  const uint32_t b = BytesOf(s.format);
  for (uint64_t y0 = 0; y0 < s.height; y0 += bh)
    for (uint64_t x0 = 0; x0 < s.width; x0 += bw) {
      const uint32_t x1 = uint32_t(std::min<uint64_t>(x0 + bw, s.width)), y1 = uint32_t(std::min<uint64_t>(y0 + bh, s.height));
      const uint64_t n = (x1 - x0) * (y1 - y0);
      // Sample: (ceil(bw / 2), ceil(bh / 2)) clamped to the page, a side of 1 its own.
      const uint32_t sx = uint32_t(std::min<uint64_t>(x0 + (bw == 1 ? 0 : (uint64_t(bw) + 1) / 2), s.width - 1));
      // A side of 2 samples at offset 1 and a side of 3 at offset 2; the clamp matters for cut
      // blocks.
      const uint32_t sy = uint32_t(std::min<uint64_t>(y0 + (bh == 1 ? 0 : (uint64_t(bh) + 1) / 2), s.height - 1));
      uint8_t value[4] = {};
      for (uint32_t c = 0; c < b; ++c) {
        uint64_t sum = 0;
        for (uint32_t y = uint32_t(y0); y < y1; ++y)
          for (uint32_t x = uint32_t(x0); x < x1; ++x) sum += At(s, x, y, c);
        // Adding n / 2 rounds to nearest: for 4 pixels, a sum of 9 gives 11 / 4 = 2 and a sum of
        // 10 gives 12 / 4 = 3.
        value[c] = average ? uint8_t((n / 2 + sum) / n) : At(s, sx, sy, c);
      }
      for (uint32_t y = uint32_t(y0); y < y1; ++y)
        for (uint32_t x = uint32_t(x0); x < x1; ++x) {
          // Bilevel has no whole bytes per pixel, so the loop below is skipped and the sampled bit
          // is copied whatever `average` says.
          if (s.format == PF_BILEVEL) SetBit(e, x, y, Bit(s, sx, sy));
          for (uint32_t c = 0; c < b; ++c) Ref(e, x, y, c) = value[c];
        }
    }
  return e;
}

// Counts the host callback's calls and remembers the total; stops (answers 0) from
// call `stopAt` on (0: never).
struct ProgressLog {
  uint32_t calls = 0, total = 0, lastDone = 0, stopAt = 0;
  static int ZB_CALL Callback(uint32_t done, uint32_t total, uint64_t user) {
    ProgressLog* log = reinterpret_cast<ProgressLog*>(user);
    ++log->calls;
    log->total = total;
    log->lastDone = done;
    return log->stopAt && log->calls >= log->stopAt ? 0 : 1;
  }
  // The page keeps this object's address as the callback's user value, so the log must stay alive
  // while operations on the page can still report.
  void Attach(HPAGE page) { ASSERT_EQ(IMG_PageSetCallback(page, Callback, reinterpret_cast<uint64_t>(this)), RC_OK); }
};

}  // namespace filtertest
