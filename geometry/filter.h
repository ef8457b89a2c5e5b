// Neighbourhood filters: convolution, the median family, noise and mosaic. The
// page-level entry points take a page that has passed the entry checks (tag, decoded,
// no DC out, raster) and whose format the operation accepts.
//
// The row kernels are declared here too, so that the tests can hold every SIMD kernel
// against the plain one it stands in for: a kernel is chosen once per call, from what
// the matrix or radius allows and what the processor has.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "page/page.h"
#include "zorlib40.h"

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

// ---- Convolution rows -----------------------------------------------------------------
// One row of output bytes: dst[i] from the source bytes src[i + offset[t]] of every
// non-zero tap t (offset = dy * stride + dx * bytesPerPixel). With keepAlpha the last
// byte of each pixel is copied from src[i] instead.
struct ConvolveRow {
  uint32_t taps;
  const int32_t* coefficients;
  const int16_t* coefficients16;  // the same values, for the 16-bit kernels
  const int64_t* offsets;
  uint32_t divisor;
  int32_t bias;
  uint32_t bytesPerPixel;
  bool keepAlpha;
  // The 16-bit kernels: |sum| < 32768 for every input, so sum / divisor is
  // (|sum| * magic) >> (16 + shift) with the sign put back; divisor 1 skips it.
  uint16_t magic;
  uint32_t shift;
};
using ConvolveRowFn = void (*)(uint8_t* dst, const uint8_t* src, size_t bytes, const ConvolveRow& row);
// Plain 64-bit arithmetic: any matrix.
void ConvolveRowPlain(uint8_t* dst, const uint8_t* src, size_t bytes, const ConvolveRow& row);
// The fastest kernel for the row's matrix on this processor (the plain one when no
// other fits). `narrow` says whether sums stay within 16 bits (PrepareNarrow).
ConvolveRowFn ConvolveRowKernel(const ConvolveRow& row, bool narrow);
// Fills magic and shift when every sum of the matrix fits 16 bits and the division can
// be done by a 16-bit multiply; false otherwise.
bool PrepareNarrow(ConvolveRow* row, int64_t largestPositiveSum, int64_t largestNegativeSum);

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
