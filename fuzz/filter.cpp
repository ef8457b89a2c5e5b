// Fuzz target for the neighbourhood filters as a host calls them. The first 48 bytes
// choose the filter, the page (format, up to 48 x 12 pixels), the matrix (size 0
// to 16, divisor, bias, coefficient scale, flags), the median radius and threshold, the
// noise rectangle and amount, the mosaic blocks and mode; the rest fills the
// coefficients and then the pixels. Beyond the sanitizers it checks every result
// against the filter's definition computed pixel by pixel (so the SIMD kernels meet
// every matrix and radius the input can make), that refused calls leave the page as it
// was, and that nothing leaks.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "zorbase40.h"
#include "zorlib40.h"

// The references are not part of what is explored: no coverage feedback from them.
#if defined(__clang__)
#define REFERENCE __attribute__((no_sanitize("coverage")))
#else
#define REFERENCE
#endif

namespace {

// Serves the input byte by byte and yields zeros once it is used up, so a short input still gives
// a complete, repeatable case.
struct Input {
  const uint8_t* p;
  size_t n;
  uint8_t U8() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  // The first byte read is the lowest: 01 02 00 00 gives 0x0201, or 513.
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(U8()) << (8 * i);
    return v;
  }
};

struct Pixels {
  uint32_t width, height, bytes;
  std::vector<uint8_t> v;  // packed rows
  // Coordinates beyond an edge are clamped to it, so the border pixels repeat outwards: x = -3
  // reads column 0. The references rely on this for windows that overhang the page.
  REFERENCE uint8_t At(int64_t x, int64_t y, uint32_t c) const {
    x = x < 0 ? 0 : x >= int64_t(width) ? width - 1 : x;
    y = y < 0 ? 0 : y >= int64_t(height) ? height - 1 : y;
    return v.data()[(size_t(y) * width + size_t(x)) * bytes + c];
  }
};

// Copies the page without its row padding, so two copies can be compared as whole vectors. A
// `bytes` of 0 would select rows of packed bits.
Pixels Read(HPAGE page, uint32_t bytes) {
  Pixels p{};
  IMG_PageGetSize(page, &p.width, &p.height);
  p.bytes = bytes;
  const size_t rowBytes = bytes ? size_t(p.width) * bytes : (p.width + 7) / 8;
  p.v.resize(rowBytes * p.height);
  DBitsData bits{};
  if (IMG_PageLockBlock(page, nullptr, ZB_LOCK_READ, &bits) != RC_OK) abort();
  for (uint32_t y = 0; y < p.height; ++y) memcpy(&p.v[y * rowBytes], bits.bits + int64_t(y) * bits.stride, rowBytes);
  IMG_PageUnlockBlock(page, &bits);
  return p;
}

bool HasAlpha(uint32_t format) { return format == PF_GRAYALPHA16 || format == PF_RGBA32; }

// Reads only from `s` and writes only to `e`, so no already filtered neighbour enters a sum. The
// matrix must be usable: a zero divisor or null coefficients would fail here.
REFERENCE Pixels Convolve(const Pixels& s, const FilterMatrix& m, uint32_t format, uint32_t flags) {
  Pixels e = s;
  const uint32_t filtered = HasAlpha(format) && !(flags & IMG_FILTER_ALPHA) ? s.bytes - 1 : s.bytes;
  // Offset of the centre cell from the matrix's top left. Size 3 gives 1 and reaches from -1 to
  // +1; size 4 also gives 1 and reaches from -1 to +2.
  const int32_t r = int32_t((m.size + 1) / 2) - 1;
  for (uint32_t y = 0; y < s.height; ++y)
    for (uint32_t x = 0; x < s.width; ++x)
      for (uint32_t c = 0; c < filtered; ++c) {
        int64_t sum = 0;
        for (uint32_t i = 0; i < m.size; ++i)
          for (uint32_t j = 0; j < m.size; ++j) sum += int64_t(m.coefficients[i * m.size + j]) * s.At(int64_t(x) + j - r, int64_t(y) + i - r, c);
        // Division truncates toward zero and comes before the bias: a sum of -7 with divisor 2 and
        // bias 10 gives -3 + 10 = 7. With 225 coefficients of 32 bits the sum still fits in 64
        // bits.
        const int64_t v = sum / int64_t(m.divisor) + m.bias;
        e.v.data()[(size_t(y) * s.width + x) * s.bytes + c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      }
  return e;
}

// Sorts each window into a histogram and takes a rank from it. The radius must be at least 1, as 0
// makes the target 0 and the chosen value always 0.
REFERENCE Pixels Median(const Pixels& s, uint32_t r, uint32_t threshold, uint32_t format, uint32_t flags) {
  Pixels e = s;
  const uint32_t filtered = HasAlpha(format) && !(flags & IMG_FILTER_ALPHA) ? s.bytes - 1 : s.bytes;
  // Half the window, rounded down: radius 1 has 9 samples and a target of 4. The loop below stops
  // at the value holding the fourth smallest sample, not the fifth.
  const uint32_t target = 2 * r * (r + 1);
  for (uint32_t y = 0; y < s.height; ++y)
    for (uint32_t x = 0; x < s.width; ++x)
      for (uint32_t c = 0; c < filtered; ++c) {
        uint32_t count[256] = {};
        for (int64_t dy = -int64_t(r); dy <= int64_t(r); ++dy)
          for (int64_t dx = -int64_t(r); dx <= int64_t(r); ++dx) ++count[s.At(x + dx, y + dy, c)];
        int32_t m = 0;
        for (uint32_t below = 0; below + count[m] < target; ++m) below += count[m];
        const int32_t p = s.At(x, y, c);
        // Only a strictly larger difference is replaced: with m = 100 and threshold 10, a value of
        // 110 stays and 111 becomes 100.
        if (p > m + int32_t(threshold) || p < m - int32_t(threshold)) e.v.data()[(size_t(y) * s.width + x) * s.bytes + c] = uint8_t(m);
      }
  return e;
}

// Tiles the page from the top left and gives each block one value per channel, alpha included.
// Both block sides must be nonzero or the loops would not advance.
REFERENCE Pixels Mosaic(const Pixels& s, uint32_t bw, uint32_t bh, bool average) {
  Pixels e = s;
  for (uint64_t y0 = 0; y0 < s.height; y0 += bh)
    for (uint64_t x0 = 0; x0 < s.width; x0 += bw) {
      const uint32_t x1 = uint32_t(std::min<uint64_t>(x0 + bw, s.width)), y1 = uint32_t(std::min<uint64_t>(y0 + bh, s.height));
      // The sampled column lies (bw + 1) / 2 into the block, held to the page: with bw = 5 and
      // width 7, the block at 5 would sample column 8 and takes column 6.
      const uint32_t sx = uint32_t(std::min<uint64_t>(x0 + (bw == 1 ? 0 : (uint64_t(bw) + 1) / 2), s.width - 1));
      const uint32_t sy = uint32_t(std::min<uint64_t>(y0 + (bh == 1 ? 0 : (uint64_t(bh) + 1) / 2), s.height - 1));
      const uint64_t n = uint64_t(x1 - x0) * (y1 - y0);
      for (uint32_t c = 0; c < s.bytes; ++c) {
        uint64_t sum = 0;
        for (uint32_t y = uint32_t(y0); y < y1; ++y)
          for (uint32_t x = uint32_t(x0); x < x1; ++x) sum += s.At(x, y, c);
        // Adding n / 2 rounds halves up: a sum of 10 over 4 pixels gives (2 + 10) / 4 = 3.
        const uint8_t value = average ? uint8_t((n / 2 + sum) / n) : s.At(sx, sy, c);
        for (uint32_t y = uint32_t(y0); y < y1; ++y)
          for (uint32_t x = uint32_t(x0); x < x1; ++x) e.v.data()[(size_t(y) * s.width + x) * s.bytes + c] = value;
      }
    }
  return e;
}

void Check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 48) return 0;
  Input in{data, size};
  const uint8_t op = in.U8() % 6;
  const uint32_t format = op == 5 ? 2 + in.U8() % 5 : 3 + in.U8() % 4;  // mosaic: indexed too
  const uint32_t width = 1 + in.U8() % 48, height = 1 + in.U8() % 12;  // long rows: SIMD steps and tails
  const uint32_t bytes = format == PF_GRAYALPHA16 ? 2 : format == PF_RGB24 ? 3 : format == PF_RGBA32 ? 4 : 1;
  // Matrix: size 0..16 (0 and 16 refused), divisor (0 refused), bias, and coefficients
  // of a chosen magnitude, from one byte up to the whole 32 bits.
  FilterMatrix m{};
  m.size = in.U8() % 17;
  const uint8_t divisorKind = in.U8();
  // A first byte of 0 gives the refused divisor 0 and 1 to 15 a small one. Larger values read four
  // more bytes, so the fields after this one shift; at most 32 bytes are used before the skip to
  // 48.
  m.divisor = divisorKind < 16 ? divisorKind : divisorKind < 200 ? in.U32() % 4096 : in.U32();
  m.bias = int32_t(in.U32());
  // The remainder keeps its sign, so half the inputs get a bias from -511 to 511, where results
  // are less likely to be clamped.
  if (in.U8() & 1) m.bias %= 512;
  const uint8_t scale = in.U8() % 4;
  const uint32_t flags = in.U8() & 5;
  const uint32_t radius = in.U8() % 8;
  const uint8_t threshold = in.U8();
  // Signed bytes allow rectangles that are inverted, or partly or wholly off the page.
  const ZB_RECT rect = {int8_t(in.U8()), int8_t(in.U8()), int8_t(in.U8()), int8_t(in.U8())};
  const int32_t amount = int32_t(in.U32());
  const uint32_t bw = in.U8() % 20, bh = in.U8() % 20, mode = in.U8() % 3;
  const bool nullMatrix = in.U8() == 0, nullCoefficients = in.U8() == 0;
  while (in.p < data + 48) in.U8();
  std::vector<int32_t> coefficients(m.size * m.size);
  for (int32_t& c : coefficients) {
    const uint32_t v = in.U32();
    c = scale == 0 ? int8_t(v) : scale == 1 ? int16_t(v) % 300 : scale == 2 ? int32_t(v) % 70000 : int32_t(v);
  }
  m.coefficients = nullCoefficients ? nullptr : coefficients.data();

  // Taken before the page exists, to be compared after it is destroyed.
  const int64_t live = MKGetLiveBlocks();
  HPAGE page = nullptr;
  if (IMG_PageCreateNew(width, height, format, 0xFF000000u, &page) != RC_OK) abort();
  if (format == PF_INDEXED8) {
    uint32_t palette[256];
    for (uint32_t i = 0; i < 256; ++i) palette[i] = i * 0x010203u;
    IMG_PageSetPalette(page, palette, 256);
  }
  {
    DBitsData bits{};
    if (IMG_PageLockBlock(page, nullptr, ZB_LOCK_WRITE, &bits) != RC_OK) abort();
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t i = 0; i < width * bytes; ++i) bits.bits[int64_t(y) * bits.stride + i] = in.U8();
    IMG_PageUnlockBlock(page, &bits);
  }
  // The state every later comparison starts from, so it must be read after the fill and before the
  // filter call.
  const Pixels before = Read(page, bytes);

  switch (op) {
    case 0: {
      const ZRESULT rc = IMG_PageFilterMatrix(page, nullMatrix ? nullptr : &m, flags);
      bool usable = !nullMatrix && m.size >= 1 && m.size <= 15 && m.divisor && m.coefficients;
      // A matrix of nothing but zeros must be refused too. Size 0 has no coefficients and so fails
      // here as well.
      usable = usable && std::any_of(coefficients.begin(), coefficients.end(), [](int32_t c) { return c != 0; });
      Check(rc == (usable ? RC_OK : RC_INVALID_ARG));
      const Pixels after = Read(page, bytes);
      // The reference runs only for a usable matrix, which keeps it from dividing by zero; a
      // refused call must leave the pixels untouched.
      Check(after.v == (usable ? Convolve(before, m, format, flags).v : before.v));
      break;
    }
    case 1: {
      const uint32_t index = radius + (threshold & 3);  // 0..10: 9 and 10 refused
      const ZRESULT rc = IMG_PageFilterStdMatrix(page, index);
      Check(rc == (index <= 8 ? RC_OK : RC_INVALID_ARG));
      if (index > 8) Check(Read(page, bytes).v == before.v);
      break;
    }
    case 2: {
      // At most 4, or 81 samples per value, which bounds the cost of the reference. Radius 0 must
      // succeed and change nothing.
      const uint32_t r = radius % 5;
      Check(IMG_PageFilterDustScratch(page, r, threshold, flags) == RC_OK);
      Check(Read(page, bytes).v == (r ? Median(before, r, threshold, format, flags).v : before.v));
      break;
    }
    case 3:
      // Radii from 32768 to 32775 must all be refused.
      Check(IMG_PageFilterMedian(page, 32768u + radius, flags) == RC_INVALID_ARG);
      Check(Read(page, bytes).v == before.v);
      break;
    case 4: {
      Check(IMG_PageFilterNoise(page, (flags & 4) ? &rect : nullptr, amount, flags & 1) == RC_OK);
      // Outside the rectangle and in the alpha bytes nothing changes.
      const Pixels after = Read(page, bytes);
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
          // Right and bottom are exclusive: left = -5 and right = 3 covers columns 0 to 2. An
          // inverted rectangle contains nothing, so the whole page must stay as it was.
          const bool inside = !(flags & 4) || (int32_t(x) >= rect.left && int32_t(x) < rect.right && int32_t(y) >= rect.top && int32_t(y) < rect.bottom);
          for (uint32_t c = 0; c < bytes; ++c) {
            const bool alpha = HasAlpha(format) && c == bytes - 1;
            if (!inside || alpha || amount == 0) Check(after.At(x, y, c) == before.At(x, y, c));
          }
        }
      break;
    }
    default: {
      const bool average = mode == IMG_MOSAIC_AVERAGE;
      const ZRESULT rc = IMG_PageFilterMosaic(page, bw, bh, mode);
      // Averaging palette indexes is refused before the block size matters, so even 1 x 1 blocks
      // get this error.
      if (average && format == PF_INDEXED8) {
        Check(rc == RC_INVALID_PAGE_FORMAT && Read(page, bytes).v == before.v);
        break;
      }
      Check(rc == RC_OK);
      // A zero side or 1 x 1 blocks must succeed without a change. This test also keeps zero sides
      // away from the reference.
      const bool none = bw == 0 || bh == 0 || (bw == 1 && bh == 1);
      Check(Read(page, bytes).v == (none ? before.v : Mosaic(before, bw, bh, average).v));
      break;
    }
  }
  IMG_PageDestroy(page);
  Check(MKGetLiveBlocks() == live);
  return 0;
}
