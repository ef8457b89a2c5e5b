// Neighbourhood filters: convolution, the median family, noise and mosaic. The
// page-level entry points take a page that has passed the entry checks (tag, decoded,
// no DC out, raster) and whose format the operation accepts.
//
// The row kernels and what they are given are declared here too: a kernel is chosen
// once per call, from what the matrix or radius allows and what the processor has, and
// every kernel gives the plain one's bytes (the tests and the fuzz target hold all of
// them against the filters' definitions).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "page/page.h"
#include "zorlib40.h"

// The SIMD kernels are built for AVX2 function by function and chosen at run time.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZOR_FILTER_X86 1
#define ZOR_AVX2 __attribute__((target("avx2")))
#endif

namespace zor {

ZRESULT FilterPageMatrix(Page* page, const FilterMatrix& matrix, uint32_t flags);
// threshold 0: IMG_PageFilterMedian; despeckle is radius 1, threshold 32.
ZRESULT FilterPageMedian(Page* page, uint32_t radius, uint32_t threshold, uint32_t flags);
ZRESULT AddPageNoise(Page* page, const ZB_RECT* rect, int32_t amount, uint32_t flags);
ZRESULT MosaicPage(Page* page, uint32_t blockWidth, uint32_t blockHeight, uint32_t mode);

namespace filter {

// Formats the convolution, median and noise filters take; palette pages are pointed
// to PF_RGB24.
constexpr uint32_t kChannelFormats = FormatBit(PF_GRAY8) | FormatBit(PF_GRAYALPHA16) | FormatBit(PF_RGB24) | FormatBit(PF_RGBA32);
constexpr uint32_t kSuggestedFormat = PF_RGB24;
constexpr uint32_t kMaxMedianRadius = 32767;  // (2r + 1)^2 window counts fit 32 bits

// The SIMD kernels' 32-byte steps over a row of `bytes` (at least 32): the last step is
// moved back to end at the row's end, rewriting a few bytes with the same values, so no
// load reaches past the row. With whole pixels of 2 or 4 bytes every step starts on one.
inline bool NextStep(size_t* i, size_t bytes) {
  if (*i + 32 >= bytes) return false;
  *i = *i + 64 > bytes ? bytes - 32 : *i + 32;
  return true;
}

// ---- Convolution rows -----------------------------------------------------------------
// One row of output bytes: dst[i] from the source bytes src[i + offset[t]] of every
// non-zero tap t (offset = dy * stride + dx * bytesPerPixel). With keepAlpha the last
// byte of each pixel is copied from src[i] instead.
//
// The sums a matrix can reach decide the lanes: 16 bits when every sum stays within
// +-32767 (all built-in matrices), 32 bits when every sum stays within +-2^30 and every
// coefficient fits 16 bits (pairs of taps multiplied and added at once), else 64-bit
// plain arithmetic. The SIMD kernels divide by an exact reciprocal: |sum| / divisor is
// (|sum| * magic) >> shift with the sign put back.
enum class ConvolveLanes { kPlain, k16, k32 };
struct ConvolveRow {
  uint32_t taps;
  const int32_t* coefficients;
  const int16_t* coefficients16;  // 16-bit lanes: the same values
  const int32_t* coefficientPairs;  // 32-bit lanes: taps 2k and 2k + 1 as two 16-bit halves
  const int64_t* offsets;  // taps rounded up to even: a padding tap reads the centre
  uint32_t divisor;
  int32_t bias;
  uint32_t bytesPerPixel;
  bool keepAlpha;
  // Filled by PrepareLanes for the SIMD kernels.
  ConvolveLanes lanes;
  uint32_t magic;  // 0 with divideShift 0: every quotient is 0
  uint32_t shift;  // 16-bit lanes: 16 + extra; 32-bit lanes: 32 + extra
  bool divide;  // false for divisor 1
  int32_t laneBias;  // bias clamped to what can still reach 0..255
};
using ConvolveRowFn = void (*)(uint8_t* dst, const uint8_t* src, size_t bytes, const ConvolveRow& row);
// Plain 64-bit arithmetic: any matrix.
void ConvolveRowPlain(uint8_t* dst, const uint8_t* src, size_t bytes, const ConvolveRow& row);
// Picks the lanes for the matrix whose sums reach largestPositiveSum and
// -largestNegativeSum and whose largest coefficient magnitude is largestCoefficient,
// and fills the division and bias fields.
void PrepareLanes(ConvolveRow* row, int64_t largestPositiveSum, int64_t largestNegativeSum, int64_t largestCoefficient);
// The kernel for the row's lanes on this processor (the plain one without AVX2).
ConvolveRowFn ConvolveRowKernel(const ConvolveRow& row);

// ---- Median rows ------------------------------------------------------------------------
// One output row of the median family. `window` points at the first of the 2r + 1 rows
// of the edge-padded copy (rows at `stride`), each (width + 2r) pixels; the row's own
// pixels are the middle row's columns r..r + width - 1. Every filtered channel of
// dst becomes the median m of its window when it lies more than `threshold` from m.
struct MedianRow {
  uint32_t radius;
  uint32_t width;  // pixels of the page row
  uint32_t bytesPerPixel;
  uint32_t threshold;
  bool keepAlpha;  // the last byte of each pixel is not filtered
  uint32_t* histograms;  // 256 fine and 16 coarse counters per byte of a pixel (plain kernel)
};
using MedianRowFn = void (*)(uint8_t* dst, const uint8_t* window, int64_t stride, const MedianRow& row);
// Sliding histograms: any radius.
void MedianRowHistogram(uint8_t* dst, const uint8_t* window, int64_t stride, const MedianRow& row);
// A selection network for radius 1 or 2 on this processor, or null.
MedianRowFn MedianRowNetwork(uint32_t radius);
constexpr uint32_t kHistogramCounters = 256 + 16;

// ---- Noise ------------------------------------------------------------------------------
// The offset trunc((R / 32767.0 - 0.5) * amount) of one generator value R.
int32_t NoiseOffset(int32_t random, int32_t amount);

}  // namespace filter
}  // namespace zor
