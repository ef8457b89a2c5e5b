// Rotation by any angle (IMG_PageFreeRotate), with nearest-neighbour or bilinear
// sampling and a background colour for the corners no source pixel covers.
//
// The page grows to the turned picture's bounding box: W' = trunc(W|cos| + H|sin| + 0.5),
// H' = trunc(W|sin| + H|cos| + 0.5). Destination pixel (X, Y) looks at
//   sx = (X - W'/2) cos - (Y - H'/2) sin + W/2 + 0.5
//   sy = (X - W'/2) sin + (Y - H'/2) cos + H/2 + 0.5
// in double precision, which is the source position of the pixel's centre. Nearest
// neighbour takes the source pixel (floor(sx), floor(sy)); bilinear samples at
// (sx - 0.5, sy - 0.5) with 12-bit weights: fx = trunc(frac * 4096 + 0.5), tap weights
// (4096-fx)(4096-fy), fx(4096-fy), (4096-fx)fy, fx fy, each channel (alpha too) the
// weighted sum >> 24. Taps outside the source read the background pixel.
//
// The products (X - W'/2) cos and (X - W'/2) sin are kept per column and the row terms
// per row, so each pixel costs three additions per coordinate and the result is the
// same double the formula gives.
//
// The destination is covered in square tiles that the stores can lock: the tile side T
// is chosen so that the source area reaching a tile (at most T * sqrt(2) plus a few
// pixels on a side) fits the source's largest lockable square. Inside a tile the work
// goes in 32 x 32 blocks: blocks whose taps all fall inside the locked source run
// without bounds tests, blocks that miss the source are filled from a prepared
// background row, and only the blocks on the border test every tap. Stop requests
// are not honoured: progress ticks once per block.
#include <math.h>
#include <string.h>

#include <algorithm>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/zb_util.h"
#include "geometry/transform.h"

namespace zor {
namespace geom {
namespace {

constexpr uint32_t kBlockSide = 32;
constexpr double kDegreesToRadians = 0.017453292519943295;
// Slack on mapped tap positions: interior pixels of a block may round a hair past its
// corners.
constexpr double kSlack = 1e-7;

double Sqrt2() {
  static const double kValue = sqrt(2.0);
  return kValue;
}

// The sampling grid: per-column and per-row products of the mapping.
struct Mapping {
  uint32_t srcW, srcH, dstW, dstH;
  double halfW, halfH;  // W / 2, H / 2
  const double* colCos;  // (X - W'/2) cos
  const double* colSin;  // (X - W'/2) sin
  const double* rowSin;  // (Y - H'/2) sin
  const double* rowCos;  // (Y - H'/2) cos
  bool bilinear;

  double SourceX(uint32_t x, uint32_t y) const { return ((colCos[x] - rowSin[y]) + halfW) + 0.5; }
  double SourceY(uint32_t x, uint32_t y) const { return ((colSin[x] + rowCos[y]) + halfH) + 0.5; }
};

// Where a pixel's taps start: the pixel itself for nearest neighbour, the upper-left
// tap of the four for bilinear.
inline double TapX(const Mapping& m, uint32_t x, uint32_t y) { return m.bilinear ? m.SourceX(x, y) - 0.5 : m.SourceX(x, y); }
inline double TapY(const Mapping& m, uint32_t x, uint32_t y) { return m.bilinear ? m.SourceY(x, y) - 0.5 : m.SourceY(x, y); }

// Inclusive range of source columns and rows the taps of a destination rectangle touch.
struct TapBox {
  int64_t left, top, right, bottom;
};

TapBox TapsOf(const Mapping& m, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  const uint32_t xs[2] = {x0, x1 - 1}, ys[2] = {y0, y1 - 1};
  double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
  for (uint32_t x : xs) {
    for (uint32_t y : ys) {
      double tx = TapX(m, x, y), ty = TapY(m, x, y);
      minX = std::min(minX, tx);
      maxX = std::max(maxX, tx);
      minY = std::min(minY, ty);
      maxY = std::max(maxY, ty);
    }
  }
  const int64_t extra = m.bilinear ? 1 : 0;
  return {int64_t(floor(minX - kSlack)), int64_t(floor(minY - kSlack)), int64_t(floor(maxX + kSlack)) + extra, int64_t(floor(maxY + kSlack)) + extra};
}

// A block of destination pixels with its locked source and destination.
struct BlockJob {
  const Mapping* m;
  uint32_t x0, y0, x1, y1;  // destination pixels, page coordinates
  uint8_t* dst;  // destination pixel (x0, y0)
  int64_t dstStride;
  const uint8_t* src;  // locked source, pixel (srcLeft, srcTop)
  int64_t srcStride;
  int64_t srcLeft, srcTop, srcRight, srcBottom;  // locked source, right and bottom exclusive
  const uint8_t* background;  // one background pixel
};

// Tap positions of one row of a block whose taps all lie in the locked source (so every
// position is >= 0 and truncation is floor): the upper-left tap relative to the locked
// rectangle and, for bilinear, the 12-bit fractions. Kept apart from the pixel work so
// that the compiler can run it on vectors.
struct RowTaps {
  int32_t x[kBlockSide], y[kBlockSide];
  int32_t fx[kBlockSide], fy[kBlockSide];
  // The vector kernel's weights: (fx << 16) | (4096 - fx), 4096 - fy.
  int32_t wx[kBlockSide], gy[kBlockSide];
};

template <bool kBilinear>
inline void MapInsideRow(const Mapping& m, uint32_t y, uint32_t x0, uint32_t count, int32_t left, int32_t top, RowTaps* t) {
  const double rs = m.rowSin[y], rc = m.rowCos[y], halfW = m.halfW, halfH = m.halfH;
  const double* colCos = m.colCos + x0;
  const double* colSin = m.colSin + x0;
  for (uint32_t i = 0; i < count; ++i) {
    double px = ((colCos[i] - rs) + halfW) + 0.5;
    double py = ((colSin[i] + rc) + halfH) + 0.5;
    if constexpr (kBilinear) {
      px -= 0.5;
      py -= 0.5;
    }
    const int32_t ix = int32_t(px), iy = int32_t(py);
    t->x[i] = ix - left;
    t->y[i] = iy - top;
    if constexpr (kBilinear) {
      t->fx[i] = int32_t((px - double(ix)) * 4096.0 + 0.5);
      t->fy[i] = int32_t((py - double(iy)) * 4096.0 + 0.5);
    }
  }
}

// Nearest neighbour. Inside: every tap lies in the locked source.
template <uint32_t B, bool kInside>
void NearestBlock(const BlockJob& j) {
  const Mapping& m = *j.m;
  RowTaps taps;
  for (uint32_t y = j.y0; y < j.y1; ++y) {
    uint8_t* d = j.dst + int64_t(y - j.y0) * j.dstStride;
    if constexpr (kInside) {
      const uint32_t count = j.x1 - j.x0;
      MapInsideRow<false>(m, y, j.x0, count, int32_t(j.srcLeft), int32_t(j.srcTop), &taps);
      for (uint32_t i = 0; i < count; ++i, d += B) memcpy(d, j.src + taps.y[i] * j.srcStride + int64_t(taps.x[i]) * B, B);
      continue;
    }
    const double rs = m.rowSin[y], rc = m.rowCos[y];
    for (uint32_t x = j.x0; x < j.x1; ++x, d += B) {
      const double sx = ((m.colCos[x] - rs) + m.halfW) + 0.5;
      const double sy = ((m.colSin[x] + rc) + m.halfH) + 0.5;
      const int64_t ix = int64_t(floor(sx)), iy = int64_t(floor(sy));
      if (ix < j.srcLeft || ix >= j.srcRight || iy < j.srcTop || iy >= j.srcBottom) {
        memcpy(d, j.background, B);
        continue;
      }
      memcpy(d, j.src + (iy - j.srcTop) * j.srcStride + (ix - j.srcLeft) * B, B);
    }
  }
}

// Nearest neighbour on 24-bit pixels as 32-bit words, for blocks whose taps leave a
// spare source column on the right: each load takes one byte of the next source pixel
// and each store one byte of the next destination pixel, rewritten by the next store
// (the row's last pixel is stored exactly).
void NearestInsideWide3(const BlockJob& j) {
  RowTaps taps;
  const uint32_t count = j.x1 - j.x0;
  for (uint32_t y = j.y0; y < j.y1; ++y) {
    uint8_t* d = j.dst + int64_t(y - j.y0) * j.dstStride;
    MapInsideRow<false>(*j.m, y, j.x0, count, int32_t(j.srcLeft), int32_t(j.srcTop), &taps);
    uint32_t i = 0;
    for (; i + 1 < count; ++i, d += 3) {
      uint32_t v;
      memcpy(&v, j.src + taps.y[i] * j.srcStride + int64_t(taps.x[i]) * 3, 4);
      memcpy(d, &v, 4);
    }
    memcpy(d, j.src + taps.y[i] * j.srcStride + int64_t(taps.x[i]) * 3, 3);
  }
}

// One bilinear pixel from its four taps. The taps are summed as two horizontal pairs and
// one vertical pair: (4096-fy)((4096-fx)a + fx b) + fy((4096-fx)c + fx d) equals the
// four-weight sum exactly and stays below 2^32.
template <uint32_t B>
inline void BlendTaps(uint8_t* d, const uint8_t* p00, const uint8_t* p10, const uint8_t* p01, const uint8_t* p11, uint32_t fx, uint32_t fy) {
  const uint32_t gx = 4096 - fx, gy = 4096 - fy;
  for (uint32_t k = 0; k < B; ++k) {
    const uint32_t top = gx * p00[k] + fx * p10[k];
    const uint32_t bottom = gx * p01[k] + fx * p11[k];
    d[k] = static_cast<uint8_t>((gy * top + fy * bottom) >> 24);
  }
}

#if defined(__SSE2__)
// The same sum on vectors, for 3- and 4-byte pixels: the horizontal pairs through one
// multiply-add of interleaved 16-bit taps, the vertical pair split into the high and
// low 12 bits of each horizontal sum (both products fit 32 bits, and the final sum
// (high << 12) + low is the exact value below 2^32).
template <uint32_t B>
inline __m128i LoadPair(const uint8_t* p) {
  // 16-bit lanes a0 b0 a1 b1 a2 b2 (a3 b3) from the pixels at p and p + B, reading no
  // byte past them.
  uint32_t a, b;
  if constexpr (B == 4) {
    memcpy(&a, p, 4);
    memcpy(&b, p + 4, 4);
  } else {
    memcpy(&a, p, 4);
    memcpy(&b, p + 2, 4);
    a &= 0xFFFFFF;
    b >>= 8;
  }
  const __m128i bytes = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(a)), _mm_cvtsi32_si128(int(b)));
  return _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
}

// The same with eight-byte loads, two bytes past the second pixel for 24-bit ones.
template <uint32_t B>
inline __m128i LoadPairWide(const uint8_t* p) {
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return _mm_unpacklo_epi8(_mm_unpacklo_epi8(v, _mm_srli_epi64(v, 8 * B)), _mm_setzero_si128());
}

template <uint32_t B, bool kWide = false>
inline void BlendTapsVector(uint8_t* d, const uint8_t* p0, const uint8_t* p1, uint32_t fx, uint32_t fy) {
  const __m128i wx = _mm_set1_epi32(int((fx << 16) | (4096 - fx)));
  const __m128i wy = _mm_set1_epi32(int((fy << 16) | (4096 - fy)));
  const __m128i top = _mm_madd_epi16(kWide ? LoadPairWide<B>(p0) : LoadPair<B>(p0), wx);
  const __m128i bottom = _mm_madd_epi16(kWide ? LoadPairWide<B>(p1) : LoadPair<B>(p1), wx);
  const __m128i low12 = _mm_set1_epi32(4095);
  const __m128i high = _mm_or_si128(_mm_srli_epi32(top, 12), _mm_slli_epi32(_mm_srli_epi32(bottom, 12), 16));
  const __m128i low = _mm_or_si128(_mm_and_si128(top, low12), _mm_slli_epi32(_mm_and_si128(bottom, low12), 16));
  const __m128i sum = _mm_add_epi32(_mm_slli_epi32(_mm_madd_epi16(high, wy), 12), _mm_madd_epi16(low, wy));
  const __m128i v = _mm_srli_epi32(sum, 24);
  const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128());
  const uint32_t out = uint32_t(_mm_cvtsi128_si32(packed));
  memcpy(d, &out, B);
}

// Bilinear on 24-bit pixels for blocks whose taps leave a spare source column.
void BilinearInsideWide3(const BlockJob& j) {
  RowTaps taps;
  const uint32_t count = j.x1 - j.x0;
  for (uint32_t y = j.y0; y < j.y1; ++y) {
    uint8_t* d = j.dst + int64_t(y - j.y0) * j.dstStride;
    MapInsideRow<true>(*j.m, y, j.x0, count, int32_t(j.srcLeft), int32_t(j.srcTop), &taps);
    for (uint32_t i = 0; i < count; ++i, d += 3) {
      const uint8_t* p = j.src + taps.y[i] * j.srcStride + int64_t(taps.x[i]) * 3;
      BlendTapsVector<3, true>(d, p, p + j.srcStride, uint32_t(taps.fx[i]), uint32_t(taps.fy[i]));
    }
  }
}
#endif

#if defined(__x86_64__)
// The same taps and fractions four at a time: the same double operations in the same
// order (no fused multiply-add), so the same values.
__attribute__((target("avx2"))) void MapInsideRowBilinearAvx2(const Mapping& m, uint32_t y, uint32_t x0, uint32_t count, int32_t left, int32_t top, RowTaps* t) {
  const __m256d rs = _mm256_set1_pd(m.rowSin[y]), rc = _mm256_set1_pd(m.rowCos[y]);
  const __m256d halfW = _mm256_set1_pd(m.halfW), halfH = _mm256_set1_pd(m.halfH), half = _mm256_set1_pd(0.5), scale = _mm256_set1_pd(4096.0);
  const __m128i leftV = _mm_set1_epi32(left), topV = _mm_set1_epi32(top), full = _mm_set1_epi32(4096);
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m256d px = _mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(_mm256_loadu_pd(m.colCos + x0 + i), rs), halfW), half), half);
    const __m256d py = _mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(m.colSin + x0 + i), rc), halfH), half), half);
    const __m128i ix = _mm256_cvttpd_epi32(px), iy = _mm256_cvttpd_epi32(py);
    const __m128i fx = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(px, _mm256_cvtepi32_pd(ix)), scale), half));
    const __m128i fy = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(py, _mm256_cvtepi32_pd(iy)), scale), half));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t->x + i), _mm_sub_epi32(ix, leftV));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t->y + i), _mm_sub_epi32(iy, topV));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t->fx + i), fx);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t->fy + i), fy);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t->wx + i), _mm_or_si128(_mm_slli_epi32(fx, 16), _mm_sub_epi32(full, fx)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t->gy + i), _mm_sub_epi32(full, fy));
  }
  if (i < count) {
    RowTaps rest;
    MapInsideRow<true>(m, y, x0 + i, count - i, left, top, &rest);
    for (uint32_t k = 0; i + k < count; ++k) {
      t->x[i + k] = rest.x[k];
      t->y[i + k] = rest.y[k];
      t->fx[i + k] = rest.fx[k];
      t->fy[i + k] = rest.fy[k];
      t->wx[i + k] = int32_t((uint32_t(rest.fx[k]) << 16) | uint32_t(4096 - rest.fx[k]));
      t->gy[i + k] = 4096 - rest.fy[k];
    }
  }
}

// Two 24-bit pixels per step: the horizontal pairs of both pixels' taps through one
// multiply-add each (top and bottom rows), the vertical pair through two 32-bit
// multiplies. (4096 - fy) top + fy bottom stays below 2^32, so the wrapped 32-bit sum
// shifted right logically is the exact value. For blocks whose taps leave a spare
// source column (the eight-byte loads read two bytes past the pair).
__attribute__((target("avx2"))) inline __m256i TapPairs3(const uint8_t* a, const uint8_t* b, __m256i interleave) {
  const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a))), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)), 1);
  return _mm256_shuffle_epi8(v, interleave);
}

// Two weights, each spread over a half of the vector.
__attribute__((target("avx2"))) inline __m256i WeightPair(const int32_t* w, __m256i spread) {
  return _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w))), spread);
}

__attribute__((target("avx2"))) void BilinearInsideWide3Avx2(const BlockJob& j) {
  RowTaps taps;
  const uint32_t count = j.x1 - j.x0;
  const int64_t stride = j.srcStride;
  // Lanes 0-3 take pixel i's weight, lanes 4-7 pixel i + 1's.
  const __m256i spread = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  // Bytes b0 g0 r0 b1 g1 r1 of a tap pair as 16-bit b0 b1 g0 g1 r0 r1 (and a zero pair).
  const __m256i interleave = _mm256_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1, 0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
  for (uint32_t y = j.y0; y < j.y1; ++y) {
    uint8_t* d = j.dst + int64_t(y - j.y0) * j.dstStride;
    MapInsideRowBilinearAvx2(*j.m, y, j.x0, count, int32_t(j.srcLeft), int32_t(j.srcTop), &taps);
    uint32_t i = 0;
    for (; i + 2 <= count; i += 2, d += 6) {
      const uint8_t* pa = j.src + taps.y[i] * stride + int64_t(taps.x[i]) * 3;
      const uint8_t* pb = j.src + taps.y[i + 1] * stride + int64_t(taps.x[i + 1]) * 3;
      const __m256i wx = WeightPair(taps.wx + i, spread), gy = WeightPair(taps.gy + i, spread), fy = WeightPair(taps.fy + i, spread);
      const __m256i topSum = _mm256_madd_epi16(TapPairs3(pa, pb, interleave), wx);
      const __m256i bottomSum = _mm256_madd_epi16(TapPairs3(pa + stride, pb + stride, interleave), wx);
      const __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(topSum, gy), _mm256_mullo_epi32(bottomSum, fy));
      const __m256i v = _mm256_srli_epi32(sum, 24);
      const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(v, v), v);
      const uint32_t outA = uint32_t(_mm256_cvtsi256_si32(packed));
      const uint32_t outB = uint32_t(_mm_cvtsi128_si32(_mm256_extracti128_si256(packed, 1)));
      // Four bytes each; the next store covers the extra one, the row's last pixel is
      // stored exactly.
      memcpy(d, &outA, 4);
      if (i + 2 < count) memcpy(d + 3, &outB, 4);
      else memcpy(d + 3, &outB, 3);
    }
    for (; i < count; ++i, d += 3) {
      const uint8_t* p = j.src + taps.y[i] * stride + int64_t(taps.x[i]) * 3;
      BlendTapsVector<3, true>(d, p, p + stride, uint32_t(taps.fx[i]), uint32_t(taps.fy[i]));
    }
  }
}
// 8-bit pixels inside the source, eight at a time: each pixel's two tap pairs read as
// 16-bit words into vectors, widened to 16-bit lanes, the horizontal pairs through one
// multiply-add, the vertical pair through two 32-bit multiplies (exact, as above).
__attribute__((target("avx2"))) void BilinearInside1Avx2(const BlockJob& j) {
  RowTaps taps;
  const uint32_t count = j.x1 - j.x0;
  const int64_t stride = j.srcStride;
  for (uint32_t y = j.y0; y < j.y1; ++y) {
    uint8_t* d = j.dst + int64_t(y - j.y0) * j.dstStride;
    MapInsideRowBilinearAvx2(*j.m, y, j.x0, count, int32_t(j.srcLeft), int32_t(j.srcTop), &taps);
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8, d += 8) {
      uint16_t pairs[16];
      for (int k = 0; k < 8; ++k) {
        const uint8_t* p = j.src + taps.y[i + k] * stride + taps.x[i + k];
        memcpy(&pairs[k], p, 2);
        memcpy(&pairs[8 + k], p + stride, 2);
      }
      const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs));
      const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + 8));
      const __m256i wx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps.wx + i));
      const __m256i gy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps.gy + i));
      const __m256i fy = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps.fy + i));
      const __m256i topSum = _mm256_madd_epi16(_mm256_cvtepu8_epi16(top), wx);
      const __m256i bottomSum = _mm256_madd_epi16(_mm256_cvtepu8_epi16(bottom), wx);
      const __m256i v = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(topSum, gy), _mm256_mullo_epi32(bottomSum, fy)), 24);
      const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(v, v), _mm256_setzero_si256());
      const uint32_t low = uint32_t(_mm256_cvtsi256_si32(packed)), high = uint32_t(_mm_cvtsi128_si32(_mm256_extracti128_si256(packed, 1)));
      memcpy(d, &low, 4);
      memcpy(d + 4, &high, 4);
    }
    for (; i < count; ++i, ++d) {
      const uint8_t* p = j.src + taps.y[i] * stride + taps.x[i];
      BlendTaps<1>(d, p, p + 1, p + stride, p + stride + 1, uint32_t(taps.fx[i]), uint32_t(taps.fy[i]));
    }
  }
}

// 16-bit pixels inside the source: the taps from the vector mapping, the weighted sums
// one pixel at a time.
template <uint32_t B>
void BilinearInsideMapped(const BlockJob& j) {
  RowTaps taps;
  const uint32_t count = j.x1 - j.x0;
  const int64_t stride = j.srcStride;
  for (uint32_t y = j.y0; y < j.y1; ++y) {
    uint8_t* d = j.dst + int64_t(y - j.y0) * j.dstStride;
    MapInsideRowBilinearAvx2(*j.m, y, j.x0, count, int32_t(j.srcLeft), int32_t(j.srcTop), &taps);
    for (uint32_t i = 0; i < count; ++i, d += B) {
      const uint8_t* p = j.src + taps.y[i] * stride + int64_t(taps.x[i]) * B;
      BlendTaps<B>(d, p, p + B, p + stride, p + stride + B, uint32_t(taps.fx[i]), uint32_t(taps.fy[i]));
    }
  }
}
#endif

template <uint32_t B, bool kInside>
void BilinearBlock(const BlockJob& j) {
  const Mapping& m = *j.m;
  RowTaps taps;
  for (uint32_t y = j.y0; y < j.y1; ++y) {
    uint8_t* d = j.dst + int64_t(y - j.y0) * j.dstStride;
    if constexpr (kInside) {
      const uint32_t count = j.x1 - j.x0;
      MapInsideRow<true>(m, y, j.x0, count, int32_t(j.srcLeft), int32_t(j.srcTop), &taps);
      const uint8_t* src = j.src;
      const int64_t stride = j.srcStride;
      for (uint32_t i = 0; i < count; ++i, d += B) {
        const uint8_t* p = src + taps.y[i] * stride + int64_t(taps.x[i]) * B;
#if defined(__SSE2__)
        if constexpr (B >= 3) {
          BlendTapsVector<B>(d, p, p + stride, uint32_t(taps.fx[i]), uint32_t(taps.fy[i]));
          continue;
        }
#endif
        BlendTaps<B>(d, p, p + B, p + stride, p + stride + B, uint32_t(taps.fx[i]), uint32_t(taps.fy[i]));
      }
      continue;
    }
    const double rs = m.rowSin[y], rc = m.rowCos[y];
    for (uint32_t x = j.x0; x < j.x1; ++x, d += B) {
      const double px = (((m.colCos[x] - rs) + m.halfW) + 0.5) - 0.5;
      const double py = (((m.colSin[x] + rc) + m.halfH) + 0.5) - 0.5;
      const double fpx = floor(px), fpy = floor(py);
      const int64_t ix = int64_t(fpx), iy = int64_t(fpy);
      const uint32_t fx = uint32_t((px - fpx) * 4096.0 + 0.5), fy = uint32_t((py - fpy) * 4096.0 + 0.5);
      const bool x0in = ix >= j.srcLeft && ix < j.srcRight, x1in = ix + 1 >= j.srcLeft && ix + 1 < j.srcRight;
      const bool y0in = iy >= j.srcTop && iy < j.srcBottom, y1in = iy + 1 >= j.srcTop && iy + 1 < j.srcBottom;
      auto at = [&](int64_t sx, int64_t sy) { return j.src + (sy - j.srcTop) * j.srcStride + (sx - j.srcLeft) * B; };
      BlendTaps<B>(d, x0in && y0in ? at(ix, iy) : j.background, x1in && y0in ? at(ix + 1, iy) : j.background, x0in && y1in ? at(ix, iy + 1) : j.background,
                   x1in && y1in ? at(ix + 1, iy + 1) : j.background, fx, fy);
    }
  }
}

using BlockFn = void (*)(const BlockJob&);
struct BlockKernels {
  BlockFn inside, border;
  BlockFn insideSpare = nullptr;  // faster inside kernel when a spare source column is left
};

BlockKernels KernelsFor(uint32_t bytes, bool bilinear) {
  switch (bytes * 2 + (bilinear ? 1 : 0)) {
    case 2: return {NearestBlock<1, true>, NearestBlock<1, false>};
#if defined(__x86_64__)
    case 3: return {__builtin_cpu_supports("avx2") ? BilinearInside1Avx2 : BilinearBlock<1, true>, BilinearBlock<1, false>};
#else
    case 3: return {BilinearBlock<1, true>, BilinearBlock<1, false>};
#endif
    case 4: return {NearestBlock<2, true>, NearestBlock<2, false>};
#if defined(__x86_64__)
    case 5: return {__builtin_cpu_supports("avx2") ? BilinearInsideMapped<2> : BilinearBlock<2, true>, BilinearBlock<2, false>};
#else
    case 5: return {BilinearBlock<2, true>, BilinearBlock<2, false>};
#endif
    case 6: return {NearestBlock<3, true>, NearestBlock<3, false>, NearestInsideWide3};
#if defined(__x86_64__)
    case 7: {
      static const bool avx2 = __builtin_cpu_supports("avx2");
      return {BilinearBlock<3, true>, BilinearBlock<3, false>, avx2 ? BilinearInsideWide3Avx2 : BilinearInsideWide3};
    }
#elif defined(__SSE2__)
    case 7: return {BilinearBlock<3, true>, BilinearBlock<3, false>, BilinearInsideWide3};
#else
    case 7: return {BilinearBlock<3, true>, BilinearBlock<3, false>};
#endif
    case 8: return {NearestBlock<4, true>, NearestBlock<4, false>};
    case 9: return {BilinearBlock<4, true>, BilinearBlock<4, false>};
    default: return {nullptr, nullptr};
  }
}

// Asks for the cache lines of the locked source rectangle [x0, x1) x [y0, y1).
void PrefetchSource(const BlockJob& j, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t bytes) {
  if (x0 >= x1 || y0 >= y1) return;
  const int64_t from = (x0 - j.srcLeft) * bytes, to = (x1 - j.srcLeft) * bytes;
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t* row = j.src + (y - j.srcTop) * j.srcStride;
    for (int64_t o = from; o < to; o += 64) __builtin_prefetch(row + o);
    __builtin_prefetch(row + to - 1);
  }
}

void FillBackground(uint8_t* dst, int64_t stride, uint32_t width, uint32_t height, const uint8_t* backgroundRow, uint32_t bytes) {
  for (uint32_t y = 0; y < height; ++y) memcpy(dst + int64_t(y) * stride, backgroundRow, size_t(width) * bytes);
}

// Destination tile side for the stores' lockable squares.
uint32_t TileSide(DFrameBuffer* src, DFrameBuffer* dst, uint32_t dstW, uint32_t dstH) {
  double fit = (double(src->GetMaxSquare()) - 4.0) / Sqrt2();
  uint32_t side = fit < 1.0 ? 1u : (fit > 65536.0 ? 65536u : uint32_t(fit));
  side = std::min(side, std::max(1u, dst->GetMaxSquare()));
  // No tile larger than the destination (rounded up to whole blocks).
  uint32_t extent = std::max(dstW, dstH);
  uint32_t cover = extent > 0xFFFFFFFFu - kBlockSide ? extent : (extent + kBlockSide - 1) / kBlockSide * kBlockSide;
  side = std::min(side, cover);
  if (side > kBlockSide) side -= side % kBlockSide;
  return side;
}

ZRESULT RotateStore(DFrameBuffer* src, DFrameBuffer* dst, const Mapping& m, const Background& bg, DCallback_* cb) {
  const uint32_t bytes = bg.bytes;
  const BlockKernels kernels = KernelsFor(bytes, m.bilinear);
  if (!kernels.inside) return RC_INVALID_PAGE_FORMAT;
  uint8_t backgroundRow[kBlockSide * 4];
  for (uint32_t i = 0; i < kBlockSide; ++i) memcpy(backgroundRow + i * bytes, bg.pixel, bytes);

  const uint32_t tile = TileSide(src, dst, m.dstW, m.dstH);
  const uint32_t block = std::min(tile, kBlockSide);
  const uint32_t srcSide = uint32_t(tile * Sqrt2() + 2.5) + 2;
  TempBuffer srcTemp(src, std::min(srcSide, m.srcW), std::min(srcSide, m.srcH));
  TempBuffer dstTemp(dst, std::min(tile, m.dstW), std::min(tile, m.dstH));
  uint64_t blocks = uint64_t((m.dstW + block - 1) / block) * ((m.dstH + block - 1) / block);
  Progress progress(cb, blocks > UINT32_MAX ? UINT32_MAX : uint32_t(blocks));
  Lock in(src), out(dst);
  for (uint32_t ty = 0; ty < m.dstH; ty += tile) {
    const uint32_t ty1 = ty + std::min(tile, m.dstH - ty);
    for (uint32_t tx = 0; tx < m.dstW; tx += tile) {
      const uint32_t tx1 = tx + std::min(tile, m.dstW - tx);
      // The source area the tile's taps can reach, clipped to the source.
      const TapBox reach = TapsOf(m, tx, ty, tx1, ty1);
      const int64_t left = std::max<int64_t>(reach.left, 0), top = std::max<int64_t>(reach.top, 0);
      const int64_t right = std::min<int64_t>(reach.right + 1, m.srcW), bottom = std::min<int64_t>(reach.bottom + 1, m.srcH);
      const bool touchesSource = left < right && top < bottom;
      ZRESULT rc = RC_OK;
      const ZB_RECT srcRect = {int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
      const ZB_RECT dstRect = {int32_t(tx), int32_t(ty), int32_t(tx1), int32_t(ty1)};
      if (touchesSource) rc = in.Rect(srcRect, ZB_LOCK_READ | srcTemp.ModeBits(srcRect));
      if (rc == RC_OK) rc = out.Rect(dstRect, ZB_LOCK_WRITE | dstTemp.ModeBits(dstRect));
      if (rc != RC_OK) return rc;
      BlockJob job{};
      job.m = &m;
      job.dstStride = out.Stride();
      job.background = bg.pixel;
      if (touchesSource) {
        job.src = in.Bits();
        job.srcStride = in.Stride();
        job.srcLeft = left;
        job.srcTop = top;
        job.srcRight = right;
        job.srcBottom = bottom;
      }
      for (uint32_t by = ty; by < ty1; by += block) {
        const uint32_t by1 = by + std::min(block, ty1 - by);
        for (uint32_t bx = tx; bx < tx1; bx += block) {
          const uint32_t bx1 = bx + std::min(block, tx1 - bx);
          uint8_t* d = out.Bits() + int64_t(by - ty) * job.dstStride + int64_t(bx - tx) * bytes;
          const TapBox taps = TapsOf(m, bx, by, bx1, by1);
          // The source of the block after next is asked for now, so that its rows
          // (a diagonal walk the hardware does not foresee) arrive while this one runs.
          if (touchesSource && bx + 2 * block < tx1) {
            const uint32_t ax = bx + 2 * block;
            const TapBox ahead = TapsOf(m, ax, by, ax + std::min(block, tx1 - ax), by1);
            PrefetchSource(job, std::max(ahead.left, left), std::max(ahead.top, top), std::min(ahead.right + 1, right), std::min(ahead.bottom + 1, bottom), bytes);
          }
          if (!touchesSource || taps.right < 0 || taps.bottom < 0 || taps.left >= int64_t(m.srcW) || taps.top >= int64_t(m.srcH)) {
            FillBackground(d, job.dstStride, bx1 - bx, by1 - by, backgroundRow, bytes);
          } else {
            job.x0 = bx;
            job.y0 = by;
            job.x1 = bx1;
            job.y1 = by1;
            job.dst = d;
            const bool inside = taps.left >= left && taps.top >= top && taps.right < right && taps.bottom < bottom;
            if (inside && kernels.insideSpare && taps.right + 1 < right) {
              kernels.insideSpare(job);
            } else {
              (inside ? kernels.inside : kernels.border)(job);
            }
          }
          progress.Tick();  // a rotation runs to the end
        }
      }
      out.Release();
      in.Release();
    }
  }
  return RC_OK;
}

}  // namespace
}  // namespace geom

namespace geom {

ZRESULT RotateFreeStore(Page* page, double angle, const Background& bg, bool bilinear, DCallback_* cb, DFrameBuffer** out) {
  *out = nullptr;
  DFrameBuffer* src = page->frameBuffer;
  const uint32_t width = src->GetWidth(), height = src->GetHeight();
  const double theta = angle * kDegreesToRadians;
  const double s = sin(theta), c = cos(theta);
  const double newW = trunc(width * fabs(c) + height * fabs(s) + 0.5);
  const double newH = trunc(width * fabs(s) + height * fabs(c) + 0.5);
  if (newW > 0x7FFFFFFF || newH > 0x7FFFFFFF) return RC_IMAGE_TOO_LARGE;
  Mapping m{};
  m.srcW = width;
  m.srcH = height;
  m.dstW = uint32_t(newW);
  m.dstH = uint32_t(newH);
  m.halfW = width / 2.0;
  m.halfH = height / 2.0;
  m.bilinear = bilinear;

  uint64_t count = uint64_t(m.dstW) * 2 + uint64_t(m.dstH) * 2, tableBytes;
  zb::Buffer tables;
  if (!zb::MulU64(count, sizeof(double), &tableBytes) || tableBytes > SIZE_MAX || !tables.Allocate(size_t(tableBytes))) return RC_OUT_OF_MEMORY;
  double* t = reinterpret_cast<double*>(tables.data());
  double* colCos = t;
  double* colSin = colCos + m.dstW;
  double* rowSin = colSin + m.dstW;
  double* rowCos = rowSin + m.dstH;
  const double halfNewW = m.dstW / 2.0, halfNewH = m.dstH / 2.0;
  for (uint32_t x = 0; x < m.dstW; ++x) {
    colCos[x] = (x - halfNewW) * c;
    colSin[x] = (x - halfNewW) * s;
  }
  for (uint32_t y = 0; y < m.dstH; ++y) {
    rowSin[y] = (y - halfNewH) * s;
    rowCos[y] = (y - halfNewH) * c;
  }
  m.colCos = colCos;
  m.colSin = colSin;
  m.rowSin = rowSin;
  m.rowCos = rowCos;
  DFrameBuffer* dst = nullptr;
  ZRESULT rc = CreatePixelStore(page, m.dstW, m.dstH, src->GetBPP(), src->GetAlign(), &dst);
  if (rc == RC_OK) rc = RotateStore(src, dst, m, bg, cb);
  if (rc != RC_OK) {
    zb_Release(dst);
    return rc;
  }
  *out = dst;
  return RC_OK;
}

}  // namespace geom

ZRESULT FreeRotatePage(Page* page, double angle, uint32_t colour, uint32_t interpolate, uint32_t colourMode) {
  if (!isfinite(angle) || interpolate > 1) return RC_INVALID_ARG;
  // Reduce to (-360, 360), keeping the sign; exact quarter turns take the exact workers.
  const double a = angle - trunc(angle / 360.0) * 360.0;
  if (a == 0.0 || a == 360.0 || a == -360.0) return RC_OK;
  if (a == 90.0 || a == -270.0) return RotatePage(page, 0);
  if (a == 180.0 || a == -180.0) return RotatePage(page, 1);
  if (a == 270.0 || a == -90.0) return RotatePage(page, 2);

  const uint32_t format = page->format;
  if (!geom::FreeRotationSupports(format, interpolate) || !page->frameBuffer) return RC_INVALID_PAGE_FORMAT;

  geom::Background bg;
  geom::PaletteUndo undo;
  ZRESULT rc = geom::ResolveBackground(page, colour, colourMode, &bg, &undo);
  if (rc != RC_OK) return rc;
  DFrameBuffer* dst = nullptr;
  rc = geom::RotateFreeStore(page, a, bg, interpolate == 1, &page->callback, &dst);
  return geom::FinishWithBackground(page, rc, dst, format, undo);
}

}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFreeRotate(HPAGE handle, double angle, uint32_t colour, uint32_t interpolate, uint32_t colourMode) {
  if (interpolate > 1 || !isfinite(angle)) return RC_INVALID_ARG;
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &geom::FreeRotationQuery(interpolate), &rc);
  if (!page) return rc;
  return FreeRotatePage(page, angle, colour, interpolate, colourMode);
}
