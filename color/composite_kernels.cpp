// Row kernels of the copy engine (see composite_kernels.h): one template over the
// source format, the destination format and the arithmetic, instantiated into tables,
// plus SSSE3 forms of the hot pairs that give the same bytes.
#include "color/composite_kernels.h"

#include <string.h>

#if defined(__x86_64__) || defined(_M_X64)
#define ZOR_COMPOSITE_SIMD 1
#include <immintrin.h>
#endif

#include "page/page.h"

namespace zor {
namespace {

// The sum peaks at 255 * 255 + 126 = 65151, inside the range where DivideBy255 is exact. The two
// weights add up to 255, so equal s and d come back unchanged.
inline uint8_t Exact(uint32_t w, uint32_t s, uint32_t d) { return static_cast<uint8_t>(DivideBy255(w * s + (255 - w) * d + 126)); }
// Shifting divides by 256, so results can land lower: w = 255 and s = 255 give 65151 >> 8 = 254,
// where Exact gives 255. The two are not interchangeable.
inline uint8_t Shifted(uint32_t w, uint32_t s, uint32_t d) { return static_cast<uint8_t>((w * s + (255 - w) * d + 126) >> 8); }
// The weights add up to 1024, so white stays 255 after the shift.
inline uint32_t Gray(uint32_t r, uint32_t g, uint32_t b) { return (306u * r + 601u * g + 117u * b) >> 10; }
// Bit 0 is the high bit of byte 0; bit 10 comes from row[1] with a shift of 5.
inline uint32_t BitAt(const uint8_t* row, uint32_t bit) { return (row[bit >> 3] >> (7 - (bit & 7))) & 1u; }

constexpr uint32_t BytesOf(uint32_t f) { return f == PF_GRAY8 ? 1 : f == PF_GRAYALPHA16 ? 2 : f == PF_RGB24 ? 3 : f == PF_RGBA32 ? 4 : 1; }
constexpr uint32_t AlphaAt(uint32_t f) { return f == PF_GRAYALPHA16 ? 1 : 3; }

// The source pixel x converted to the destination's kind: a gray level, or blue, green
// and red; and its alpha (255 without one).
template <uint32_t S>
inline uint32_t SourceGray(const CompositeRow& k, const uint8_t* s, uint32_t x) {
  if constexpr (S == PF_BILEVEL) return k.paletteGray[BitAt(s, k.srcBit + x)];
  if constexpr (S == PF_INDEXED8) return k.paletteGray[s[x]];
  if constexpr (S == PF_GRAY8) return s[x];
  if constexpr (S == PF_GRAYALPHA16) return s[2 * x];
  if constexpr (S == PF_RGB24 || S == PF_RGBA32) {
    const uint8_t* p = s + BytesOf(S) * x;
    return Gray(p[2], p[1], p[0]);
  }
  return 0;
}
template <uint32_t S>
inline void SourceColour(const CompositeRow& k, const uint8_t* s, uint32_t x, uint32_t c[3]) {
  if constexpr (S == PF_BILEVEL || S == PF_INDEXED8) {
    const uint32_t e = k.palette[S == PF_BILEVEL ? BitAt(s, k.srcBit + x) : s[x]];
    c[0] = e & 0xFF, c[1] = (e >> 8) & 0xFF, c[2] = (e >> 16) & 0xFF;
  } else if constexpr (S == PF_GRAY8 || S == PF_GRAYALPHA16) {
    c[0] = c[1] = c[2] = s[BytesOf(S) * x];
  } else {
    const uint8_t* p = s + BytesOf(S) * x;
    c[0] = p[0], c[1] = p[1], c[2] = p[2];
  }
}
template <uint32_t S>
inline uint32_t SourceAlpha(const uint8_t* s, uint32_t x) {
  if constexpr (HasAlphaFormat(S)) return s[BytesOf(S) * x + AlphaAt(S)];
  return 255;
}

template <uint32_t S, uint32_t D, CompositeBlend M>
void PixelKernel(const CompositeRow& k, const uint8_t* s, uint8_t* d) {
  constexpr uint32_t kOut = BytesOf(D);
  constexpr uint32_t kLevels = D <= PF_GRAYALPHA16 ? 1 : 3;
  const uint32_t n = k.width;
  // Equal layouts need no conversion, and an alpha byte travels along with the rest. memcpy
  // requires that the two rows do not overlap.
  if constexpr (M == CompositeBlend::kCopy && S == D) {
    memcpy(d, s, size_t(n) * kOut);
    return;
  }
  if constexpr (M == CompositeBlend::kOpacityBytes) {
    const uint32_t w = k.opacity;
    for (uint32_t i = 0, bytes = n * kOut; i < bytes; ++i) d[i] = Exact(w, s[i], d[i]);
    return;
  }
  // Only d steps along. s stays at the row start because the source helpers index by x; a 1-bit
  // pixel has no byte address of its own.
  for (uint32_t x = 0; x < n; ++x, d += kOut) {
    uint32_t c[3];
    if constexpr (kLevels == 1)
      c[0] = SourceGray<S>(k, s, x);
    else
      SourceColour<S>(k, s, x, c);
    if constexpr (M == CompositeBlend::kCopy) {
      for (uint32_t i = 0; i < kLevels; ++i) d[i] = static_cast<uint8_t>(c[i]);
      if constexpr (HasAlphaFormat(D)) d[AlphaAt(D)] = static_cast<uint8_t>(SourceAlpha<S>(s, x));
    } else if constexpr (M == CompositeBlend::kSourceAlpha) {
      const uint32_t sa = SourceAlpha<S>(s, x);
      for (uint32_t i = 0; i < kLevels; ++i) d[i] = Exact(sa, c[i], d[i]);
      // The alpha is blended with itself as the weight: sa = 128 over da = 255 gives (16384 +
      // 32385 + 126) / 255 = 191.
      if constexpr (HasAlphaFormat(D)) d[AlphaAt(D)] = Exact(sa, sa, d[AlphaAt(D)]);
    } else if constexpr (M == CompositeBlend::kOver) {
      // The over rule: out = exact(sa, 255, da); colours weighted by sa and by da.
      const uint32_t sa = SourceAlpha<S>(s, x), da = d[3];
      const uint32_t out = DivideBy255(255 * sa + (255 - sa) * da + 126);
      // Only two zero alphas give 0 here. Leaving now keeps the divisor below from being zero.
      if (out == 0) {
        d[3] = 0;  // the colours stay
        continue;
      }
      const uint32_t divisor = 255 * out;
      for (uint32_t i = 0; i < 3; ++i) {
        // With sa = da = 128, out is 192; c = 200 over d = 100 then gives (6544065 + 1633664) /
        // 48960 = 167. Rounding can overshoot: sa = 1, da = 0, c = 255 gives out = 1 and v = 318,
        // hence the clamp.
        const uint32_t v = (255 * (63 + sa * c[i]) + da * (63 + (255 - sa) * d[i])) / divisor;
        d[i] = static_cast<uint8_t>(v < 255 ? v : 255);
      }
      d[3] = static_cast<uint8_t>(out);
    } else if constexpr (M == CompositeBlend::kOpacityShifted) {
      const uint32_t w = k.opacity;
      for (uint32_t i = 0; i < kLevels; ++i) d[i] = Shifted(w, c[i], d[i]);
    } else if constexpr (M == CompositeBlend::kOpacityAlpha) {
      // Opacity and source alpha fold into one weight first: 128 and 128 give 16447 / 255 = 64.
      const uint32_t ea = DivideBy255(k.opacity * SourceAlpha<S>(s, x) + 63);
      for (uint32_t i = 0; i < kLevels; ++i) d[i] = Exact(ea, c[i], d[i]);
    }
  }
}

// The tables are indexed by the format numbers themselves, so positions must match them:
// destinations 0 to 2 hold null, and the empty row in the table stands for source 0.
#define ZOR_KERNEL_ROW(M, S) {nullptr, nullptr, nullptr, PixelKernel<S, 3, M>, PixelKernel<S, 4, M>, PixelKernel<S, 5, M>, PixelKernel<S, 6, M>}
#define ZOR_KERNEL_TABLE(M) \
  {{}, ZOR_KERNEL_ROW(M, 1), ZOR_KERNEL_ROW(M, 2), ZOR_KERNEL_ROW(M, 3), ZOR_KERNEL_ROW(M, 4), ZOR_KERNEL_ROW(M, 5), ZOR_KERNEL_ROW(M, 6)}
// [source][destination]
const CompositeKernel kCopyKernels[7][7] = ZOR_KERNEL_TABLE(CompositeBlend::kCopy);
const CompositeKernel kSourceAlphaKernels[7][7] = ZOR_KERNEL_TABLE(CompositeBlend::kSourceAlpha);
const CompositeKernel kShiftedKernels[7][7] = ZOR_KERNEL_TABLE(CompositeBlend::kOpacityShifted);
const CompositeKernel kOpacityAlphaKernels[7][7] = ZOR_KERNEL_TABLE(CompositeBlend::kOpacityAlpha);
#undef ZOR_KERNEL_TABLE
#undef ZOR_KERNEL_ROW

// ---- palette destinations ------------------------------------------------------------
void BitsToBitsKernel(const CompositeRow& k, const uint8_t* s, uint8_t* d) { CopyBits(s, k.srcBit, d, k.dstBit, k.width, k.indexMap); }
// The destination has one byte per pixel, so dstBit plays no part, and only entries 0 and 1 of the
// map are read.
void BitsToIndexKernel(const CompositeRow& k, const uint8_t* s, uint8_t* d) {
  for (uint32_t x = 0; x < k.width; ++x) d[x] = k.indexMap[BitAt(s, k.srcBit + x)];
}
void IndexToIndexKernel(const CompositeRow& k, const uint8_t* s, uint8_t* d) {
  const uint8_t* map = k.indexMap;
  for (uint32_t x = 0; x < k.width; ++x) d[x] = map[s[x]];
}

#ifdef ZOR_COMPOSITE_SIMD
#define ZOR_SSSE3 __attribute__((target("ssse3")))

// exact(w, s, d) on eight 16-bit lanes: (t + 1 + (t >> 8)) >> 8 with t = w s + (255 - w) d + 126.
ZOR_SSSE3 inline __m128i ExactLanes(__m128i w, __m128i s, __m128i d) {
  // The lanes are unsigned: the sum reaches at most 65151, and adding 1 and t >> 8 brings it to
  // 65406 at most, so nothing wraps. The shifts must be logical, since values above 32767 would
  // count as negative in an arithmetic one.
  const __m128i t = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(w, s), _mm_mullo_epi16(_mm_sub_epi16(_mm_set1_epi16(255), w), d)), _mm_set1_epi16(126));
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_set1_epi16(1)), _mm_srli_epi16(t, 8)), 8);
}
// exact() on sixteen bytes with per-byte weights.
ZOR_SSSE3 inline __m128i ExactBytes(__m128i w, __m128i s, __m128i d) {
  // Interleaving with zero widens the bytes to 16 bits. The pack undoes the low and high split in
  // the same order, and no lane exceeds 255, so it does not saturate.
  const __m128i z = _mm_setzero_si128();
  const __m128i lo = ExactLanes(_mm_unpacklo_epi8(w, z), _mm_unpacklo_epi8(s, z), _mm_unpacklo_epi8(d, z));
  const __m128i hi = ExactLanes(_mm_unpackhi_epi8(w, z), _mm_unpackhi_epi8(s, z), _mm_unpackhi_epi8(d, z));
  return _mm_packus_epi16(lo, hi);
}

// 32-bit over 24-bit by the source alpha, sixteen pixels a step: each of the three
// destination vectors (48 bytes) gathers its source levels and alpha bytes from two of
// the four source vectors (64 bytes) with byte shuffles.
struct OverRgb24Masks {
  alignas(16) int8_t level[3][2][16];  // destination vector v, source vector v + h
  alignas(16) int8_t alpha[3][2][16];
  OverRgb24Masks() {
    for (int v = 0; v < 3; ++v)
      for (int j = 0; j < 16; ++j) {
        // Destination byte 16 (v = 1, j = 0) is channel 1 of pixel 5. Its level sits at source
        // byte 21 and its alpha at 23, so level[1][0][0] = 5, alpha[1][0][0] = 7, and both h = 1
        // entries are -1.
        const int byte = 16 * v + j, p = byte / 3, c = byte % 3;
        for (int h = 0; h < 2; ++h) {
          const int base = 16 * (v + h);
          const int at = 4 * p + c, alphaAt = 4 * p + 3;
          level[v][h][j] = static_cast<int8_t>(at >= base && at < base + 16 ? at - base : -1);  // -1 gives 0
          alpha[v][h][j] = static_cast<int8_t>(alphaAt >= base && alphaAt < base + 16 ? alphaAt - base : -1);
        }
      }
  }
};
const OverRgb24Masks kOverRgb24Masks;

ZOR_SSSE3 void Rgba32OverRgb24Ssse3(const CompositeRow& k, const uint8_t* s, uint8_t* d) {
  __m128i lm[3][2], am[3][2];
  for (int v = 0; v < 3; ++v)
    for (int h = 0; h < 2; ++h) {
      // The aligned load faults on an unaligned address, so the mask arrays must keep their
      // alignas(16). The pixel rows use unaligned loads instead.
      lm[v][h] = _mm_load_si128(reinterpret_cast<const __m128i*>(kOverRgb24Masks.level[v][h]));
      am[v][h] = _mm_load_si128(reinterpret_cast<const __m128i*>(kOverRgb24Masks.alpha[v][h]));
    }
  const uint32_t n = k.width;
  uint32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m128i* sp = reinterpret_cast<const __m128i*>(s + 4 * x);
    const __m128i src[4] = {_mm_loadu_si128(sp), _mm_loadu_si128(sp + 1), _mm_loadu_si128(sp + 2), _mm_loadu_si128(sp + 3)};
    __m128i* dp = reinterpret_cast<__m128i*>(d + 3 * x);
    for (int v = 0; v < 3; ++v) {
      const __m128i a = src[v], b = src[v + 1];
      // Each byte is found in exactly one of the two source vectors and the other shuffle yields
      // 0, so the OR joins them without mixing.
      const __m128i lv = _mm_or_si128(_mm_shuffle_epi8(a, lm[v][0]), _mm_shuffle_epi8(b, lm[v][1]));
      const __m128i av = _mm_or_si128(_mm_shuffle_epi8(a, am[v][0]), _mm_shuffle_epi8(b, am[v][1]));
      _mm_storeu_si128(dp + v, ExactBytes(av, lv, _mm_loadu_si128(dp + v)));
    }
  }
  // The last 0 to 15 pixels go through the scalar kernel, which uses the same Exact formula, so
  // there is no visible seam. A width of 0 does nothing.
  CompositeRow rest = k;
  rest.width = n - x;
  PixelKernel<PF_RGBA32, PF_RGB24, CompositeBlend::kSourceAlpha>(rest, s + 4 * x, d + 3 * x);
}

// Same formats under an opacity: every byte blended with one weight.
ZOR_SSSE3 void OpacityBytesSsse3(uint8_t* d, const uint8_t* s, size_t bytes, uint32_t w) {
  const __m128i wv = _mm_set1_epi8(static_cast<char>(w));
  size_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), ExactBytes(wv, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), dv));
  }
  for (; i < bytes; ++i) d[i] = Exact(w, s[i], d[i]);
}
template <uint32_t F>
void OpacityBytesKernelSimd(const CompositeRow& k, const uint8_t* s, uint8_t* d) {
  OpacityBytesSsse3(d, s, size_t(k.width) * BytesOf(F), k.opacity);
}
#undef ZOR_SSSE3

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

}  // namespace

CompositeKernel SelectPixelKernel(CompositeBlend blend, uint32_t dstFormat, uint32_t srcFormat) {
  // This range test also guards the 7 by 7 tables below from an index outside them, and it leaves
  // PF_RGBA32 as the only format reaching the default cases.
  if (dstFormat < PF_GRAY8 || dstFormat > PF_RGBA32 || !IsRasterFormat(srcFormat)) return nullptr;
  const bool alphaSource = HasAlphaFormat(srcFormat);
#ifdef ZOR_COMPOSITE_SIMD
  if (HasSsse3()) {
    if (blend == CompositeBlend::kSourceAlpha && srcFormat == PF_RGBA32 && dstFormat == PF_RGB24) return Rgba32OverRgb24Ssse3;
    if (blend == CompositeBlend::kOpacityBytes && srcFormat == dstFormat) {
      switch (dstFormat) {
        case PF_GRAY8: return OpacityBytesKernelSimd<PF_GRAY8>;
        case PF_GRAYALPHA16: return OpacityBytesKernelSimd<PF_GRAYALPHA16>;
        case PF_RGB24: return OpacityBytesKernelSimd<PF_RGB24>;
        default: return OpacityBytesKernelSimd<PF_RGBA32>;
      }
    }
  }
#endif
  switch (blend) {
    case CompositeBlend::kCopy: return kCopyKernels[srcFormat][dstFormat];
    // The tables do hold kernels for sources without alpha, where SourceAlpha would return 255;
    // the test here is what makes such pairs answer null.
    case CompositeBlend::kSourceAlpha: return alphaSource ? kSourceAlphaKernels[srcFormat][dstFormat] : nullptr;
    case CompositeBlend::kOver:
      return srcFormat == PF_RGBA32 && dstFormat == PF_RGBA32 ? PixelKernel<PF_RGBA32, PF_RGBA32, CompositeBlend::kOver> : nullptr;
    case CompositeBlend::kOpacityBytes:
      if (srcFormat != dstFormat) return nullptr;
      switch (dstFormat) {
        case PF_GRAY8: return PixelKernel<PF_GRAY8, PF_GRAY8, CompositeBlend::kOpacityBytes>;
        case PF_GRAYALPHA16: return PixelKernel<PF_GRAYALPHA16, PF_GRAYALPHA16, CompositeBlend::kOpacityBytes>;
        case PF_RGB24: return PixelKernel<PF_RGB24, PF_RGB24, CompositeBlend::kOpacityBytes>;
        default: return PixelKernel<PF_RGBA32, PF_RGBA32, CompositeBlend::kOpacityBytes>;
      }
    case CompositeBlend::kOpacityShifted: return kShiftedKernels[srcFormat][dstFormat];
    case CompositeBlend::kOpacityAlpha: return alphaSource ? kOpacityAlphaKernels[srcFormat][dstFormat] : nullptr;
  }
  return nullptr;
}

CompositeKernel SelectPaletteKernel(uint32_t dstFormat, uint32_t srcFormat) {
  if (dstFormat == PF_BILEVEL && srcFormat == PF_BILEVEL) return BitsToBitsKernel;
  if (dstFormat == PF_INDEXED8 && srcFormat == PF_BILEVEL) return BitsToIndexKernel;
  if (dstFormat == PF_INDEXED8 && srcFormat == PF_INDEXED8) return IndexToIndexKernel;
  return nullptr;
}

void CopyBits(const uint8_t* src, uint32_t srcBit, uint8_t* dst, uint32_t dstBit, uint32_t width, const uint8_t map[2]) {
  // Without this return, width 0 at dstBit 0 would make last wrap round to a huge byte number.
  if (width == 0) return;
  // What a byte of source bits becomes: kept, complemented, all clear or all set.
  const uint8_t flip = map[0] ? 0xFF : 0x00;
  const bool constant = map[0] == map[1];
  const uint64_t srcBytes = (uint64_t(srcBit) + width + 7) / 8;
  const uint64_t first = dstBit / 8, last = (uint64_t(dstBit) + width - 1) / 8;
  // Destination bit position p takes source bit position p + shift.
  const int64_t shift = int64_t(srcBit) - int64_t(dstBit);
  for (uint64_t j = first; j <= last; ++j) {
    uint8_t bits;
    if (constant) {
      bits = flip;
    } else {
      const int64_t pos = int64_t(8 * j) + shift;  // source bit under the byte's high bit
      // For srcBit 3 and dstBit 5 the shift is -2, so byte 0 starts at pos -2: byte is -1, offset
      // 6, and the result is src[0] >> 2, which puts source bit 3 at bit 5. pos never falls below
      // -7, so -1 is the right floor. Bytes outside the source count as 0 and are not read.
      const int64_t byte = pos >= 0 ? pos / 8 : -1;
      const uint32_t offset = static_cast<uint32_t>(pos - 8 * byte);  // 0..7 (pos - 8 * floor(pos / 8))
      const uint32_t hi = byte >= 0 && uint64_t(byte) < srcBytes ? src[byte] : 0;
      const uint32_t lo = uint64_t(byte + 1) < srcBytes ? src[byte + 1] : 0;
      bits = static_cast<uint8_t>(((hi << 8 | lo) << offset) >> 8);
      bits ^= flip;
    }
    uint8_t mask = 0xFF;
    // With dstBit 5 and width 6 the first byte gets mask 0x07 and the last 0xE0, three bits each.
    // When the run lies within one byte, both masks apply to it.
    if (j == first) mask &= static_cast<uint8_t>(0xFF >> (dstBit & 7));
    if (j == last) mask &= static_cast<uint8_t>(0xFF << (7 - ((dstBit + width - 1) & 7)));
    dst[j] = static_cast<uint8_t>((dst[j] & ~mask) | (bits & mask));
  }
}

}  // namespace zor
