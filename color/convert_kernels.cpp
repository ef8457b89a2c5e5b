// Row kernels of the conversion engine, one per conversion kind (and per way of finding
// palette indices), chosen once per conversion by SelectRowKernel. Each writes one
// target row of `width` pixels from one source row; 1-bit targets start from a cleared
// row and padding bits stay clear.
#include <string.h>

#include "color/convert.h"

#if defined(__x86_64__) || defined(_M_X64)
#define ZOR_CONVERT_SSSE3 1
#include <immintrin.h>
#endif

namespace zor {
namespace {

inline uint8_t Gray(uint32_t r, uint32_t g, uint32_t b) { return static_cast<uint8_t>((306u * r + 601u * g + 117u * b) >> 10); }
inline bool BitAt(const uint8_t* row, uint32_t x) { return (row[x >> 3] & (0x80u >> (x & 7))) != 0; }
inline uint32_t BitRowBytes(uint32_t width) { return (width + 7) >> 3; }

// Packs per-pixel indices into a 1-bit row: index 0 is a clear bit, any other a set bit.
void PackBits(const uint8_t* indices, uint8_t* target, uint32_t width) {
  memset(target, 0, BitRowBytes(width));
  for (uint32_t x = 0; x < width; ++x)
    if (indices[x]) target[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
}

// ---- bilevel sources (kinds 0..5) -------------------------------------------------------
void BitsToBits(FormatConverter& c, const uint8_t* s, uint8_t* d) {
  const uint32_t n = BitRowBytes(c.width);
  if (!c.invert) {
    memcpy(d, s, n);
  } else {
    for (uint32_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(~s[i]);
  }
  if (c.width & 7) d[n - 1] &= static_cast<uint8_t>(0xFF00u >> (c.width & 7));  // padding stays clear
}
void BitsToBytes(FormatConverter& c, const uint8_t* s, uint8_t* d) {
  for (uint32_t x = 0; x < c.width; ++x) d[x] = BitAt(s, x) ? c.value1 : c.value0;
}
void BitsToGrayAlpha(FormatConverter& c, const uint8_t* s, uint8_t* d) {
  for (uint32_t x = 0; x < c.width; ++x, d += 2) {
    d[0] = BitAt(s, x) ? c.value1 : c.value0;
    d[1] = 255;
  }
}
template <uint32_t kOut>
void BitsToColour(FormatConverter& c, const uint8_t* s, uint8_t* d) {
  const uint32_t* p = c.source->palette;
  for (uint32_t x = 0; x < c.width; ++x, d += kOut) {
    const uint32_t e = p[BitAt(s, x) ? 1 : 0];
    d[0] = static_cast<uint8_t>(e);
    d[1] = static_cast<uint8_t>(e >> 8);
    d[2] = static_cast<uint8_t>(e >> 16);
    if (kOut == 4) d[3] = 255;
  }
}

// ---- 8- and 16-bit sources through the index map (kinds 6..9, 12, 13, 18, 19) ----------
template <uint32_t kIn>
void MappedToBits(FormatConverter& c, const uint8_t* s, uint8_t* d) {
  memset(d, 0, BitRowBytes(c.width));
  for (uint32_t x = 0; x < c.width; ++x, s += kIn)
    if (c.indexMap[*s]) d[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
}
template <uint32_t kIn>
void MappedToBytes(FormatConverter& c, const uint8_t* s, uint8_t* d) {
  const uint8_t* map = c.indexMap;
  for (uint32_t x = 0; x < c.width; ++x, s += kIn) d[x] = map[*s];
}
void MappedToGrayAlpha(FormatConverter& c, const uint8_t* s, uint8_t* d) {
  for (uint32_t x = 0; x < c.width; ++x, d += 2) {
    d[0] = c.indexMap[s[x]];
    d[1] = 255;
  }
}
template <uint32_t kOut>
void IndexedToColour(FormatConverter& c, const uint8_t* s, uint8_t* d) {
  const uint32_t* p = c.source->palette;
  for (uint32_t x = 0; x < c.width; ++x, d += kOut) {
    const uint32_t e = p[s[x]];
    d[0] = static_cast<uint8_t>(e);
    d[1] = static_cast<uint8_t>(e >> 8);
    d[2] = static_cast<uint8_t>(e >> 16);
    if (kOut == 4) d[3] = 255;  // the palette's reserved byte is not alpha
  }
}

// ---- pixel-by-pixel mapping by the quantizer or the exact index -------------------------
void ReducedToBits(FormatConverter& c, const uint8_t* s, uint8_t* d) {
  c.reducer->MapRow(s, c.RowsDone(), c.errorRow, c.indexRow);
  PackBits(c.indexRow, d, c.width);
}
void ReducedToBytes(FormatConverter& c, const uint8_t* s, uint8_t* d) { c.reducer->MapRow(s, c.RowsDone(), c.errorRow, d); }
template <uint32_t kIn>
void ExactToBits(FormatConverter& c, const uint8_t* s, uint8_t* d) {
  memset(d, 0, BitRowBytes(c.width));
  for (uint32_t x = 0; x < c.width; ++x, s += kIn)
    if (c.exactIndex->Lookup(s[0], s[1], s[2])) d[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
}
template <uint32_t kIn>
void ExactToBytes(FormatConverter& c, const uint8_t* s, uint8_t* d) {
  const ExactColourIndex* index = c.exactIndex;
  for (uint32_t x = 0; x < c.width; ++x, s += kIn) d[x] = index->Lookup(s[0], s[1], s[2]);
}

// ---- gray and colour byte kernels -------------------------------------------------------
void CopyRow(FormatConverter& c, const uint8_t* s, uint8_t* d) { memcpy(d, s, c.TargetRowBytes()); }
void GrayToGrayAlpha(FormatConverter& c, const uint8_t* s, uint8_t* d) {
  for (uint32_t x = 0; x < c.width; ++x, d += 2) {
    d[0] = s[x];
    d[1] = 255;
  }
}
// Gray (first byte of kIn) three times; kKeepAlpha takes the second source byte as alpha.
template <uint32_t kIn, uint32_t kOut, bool kKeepAlpha>
void GrayToColour(FormatConverter& c, const uint8_t* s, uint8_t* d) {
  for (uint32_t x = 0; x < c.width; ++x, s += kIn, d += kOut) {
    d[0] = d[1] = d[2] = s[0];
    if (kOut == 4) d[3] = kKeepAlpha ? s[1] : 255;
  }
}
void GrayAlphaToGray(FormatConverter& c, const uint8_t* s, uint8_t* d) {
  for (uint32_t x = 0; x < c.width; ++x) d[x] = s[2 * x];
}
template <uint32_t kIn>
void ColourToGray(FormatConverter& c, const uint8_t* s, uint8_t* d) {
  const uint32_t n = c.width;
  for (uint32_t x = 0; x < n; ++x) d[x] = Gray(s[kIn * x + 2], s[kIn * x + 1], s[kIn * x]);
}
template <uint32_t kIn>
void ColourToGrayAlpha(FormatConverter& c, const uint8_t* s, uint8_t* d) {
  for (uint32_t x = 0; x < c.width; ++x, s += kIn, d += 2) {
    d[0] = Gray(s[2], s[1], s[0]);
    d[1] = kIn == 4 ? s[3] : 255;
  }
}
void Rgb24ToRgba32(FormatConverter& c, const uint8_t* s, uint8_t* d) {
  const uint32_t n = c.width;
  if (n == 0) return;
  // Four-byte loads; the last pixel alone, since its fourth byte may lie past the row.
  uint32_t x = 0;
  for (; x + 1 < n; ++x) {
    uint32_t v;
    memcpy(&v, s + 3 * x, 4);
    v |= 0xFF000000u;
    memcpy(d + 4 * x, &v, 4);
  }
  d[4 * x] = s[3 * x];
  d[4 * x + 1] = s[3 * x + 1];
  d[4 * x + 2] = s[3 * x + 2];
  d[4 * x + 3] = 255;
}
void Rgba32ToRgb24(FormatConverter& c, const uint8_t* s, uint8_t* d) {
  const uint32_t n = c.width;
  if (n == 0) return;
  // Four-byte stores overlapping the next pixel, which the next store rewrites.
  uint32_t x = 0;
  for (; x + 1 < n; ++x) memcpy(d + 3 * x, s + 4 * x, 4);
  memcpy(d + 3 * x, s + 4 * x, 3);
}

#ifdef ZOR_CONVERT_SSSE3
// SSSE3 forms of the hot byte kernels (chosen when the processor has SSSE3). The gray
// value stays exact: (red, green) pairs and blue are widened by byte shuffles and summed
// with 32-bit multiply-adds before the shift.
#define ZOR_SSSE3 __attribute__((target("ssse3")))

ZOR_SSSE3 inline __m128i GrayOfFour(const uint8_t* p, __m128i redGreen, __m128i blue) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i rg = _mm_madd_epi16(_mm_shuffle_epi8(v, redGreen), _mm_set1_epi32(306 | (601 << 16)));
  const __m128i b = _mm_madd_epi16(_mm_shuffle_epi8(v, blue), _mm_set1_epi32(117));
  return _mm_srli_epi32(_mm_add_epi32(rg, b), 10);
}
template <uint32_t kIn>
ZOR_SSSE3 void ColourToGraySsse3(FormatConverter& c, const uint8_t* s, uint8_t* d) {
  // Byte k of each 16-bit or 32-bit lane; -1 gives a zero byte.
  const __m128i redGreen = kIn == 3 ? _mm_setr_epi8(2, -1, 1, -1, 5, -1, 4, -1, 8, -1, 7, -1, 11, -1, 10, -1)
                                    : _mm_setr_epi8(2, -1, 1, -1, 6, -1, 5, -1, 10, -1, 9, -1, 14, -1, 13, -1);
  const __m128i blue = kIn == 3 ? _mm_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1)
                                : _mm_setr_epi8(0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1);
  const uint32_t n = c.width;
  // 3-byte pixels: a block's last load reads 4 bytes past it, so 2 pixels stay spare.
  const uint32_t spare = kIn == 3 ? 2 : 0;
  uint32_t x = 0;
  for (; x + 16 + spare <= n; x += 16) {
    const uint8_t* p = s + kIn * x;
    const __m128i g0 = GrayOfFour(p, redGreen, blue), g1 = GrayOfFour(p + 4 * kIn, redGreen, blue);
    const __m128i g2 = GrayOfFour(p + 8 * kIn, redGreen, blue), g3 = GrayOfFour(p + 12 * kIn, redGreen, blue);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(_mm_packs_epi32(g0, g1), _mm_packs_epi32(g2, g3)));
  }
  for (; x < n; ++x) d[x] = Gray(s[kIn * x + 2], s[kIn * x + 1], s[kIn * x]);
}
ZOR_SSSE3 void Rgb24ToRgba32Ssse3(FormatConverter& c, const uint8_t* s, uint8_t* d) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
  const uint32_t n = c.width;
  uint32_t x = 0;
  for (; x + 4 + 2 <= n; x += 4) {  // each load reads 4 bytes past its 4 pixels
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), _mm_or_si128(_mm_shuffle_epi8(v, spread), alpha));
  }
  for (; x < n; ++x) {
    d[4 * x] = s[3 * x], d[4 * x + 1] = s[3 * x + 1], d[4 * x + 2] = s[3 * x + 2];
    d[4 * x + 3] = 255;
  }
}
ZOR_SSSE3 void Rgba32ToRgb24Ssse3(FormatConverter& c, const uint8_t* s, uint8_t* d) {
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const uint32_t n = c.width;
  uint32_t x = 0;
  for (; x + 4 + 2 <= n; x += 4) {  // each store writes 4 bytes that the next one rewrites
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * x), _mm_shuffle_epi8(v, pack));
  }
  for (; x < n; ++x) d[3 * x] = s[4 * x], d[3 * x + 1] = s[4 * x + 1], d[3 * x + 2] = s[4 * x + 2];
}
#undef ZOR_SSSE3

// AVX2 form of the 24 -> 32 kernel: eight pixels a step, each 128-bit lane doing what
// the SSSE3 kernel does with four. (For 32 -> 24 an AVX2 form measured no faster: the
// row is bound by memory, not by the shuffles.)
#define ZOR_AVX2 __attribute__((target("avx2")))
ZOR_AVX2 void Rgb24ToRgba32Avx2(FormatConverter& c, const uint8_t* s, uint8_t* d) {
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
  const uint32_t n = c.width;
  uint32_t x = 0;
  for (; x + 8 + 2 <= n; x += 8) {  // the upper load reads 4 bytes past the 8 pixels
    const uint8_t* p = s + 3 * x;
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), _mm256_or_si256(_mm256_shuffle_epi8(v, spread), alpha));
  }
  for (; x < n; ++x) {
    d[4 * x] = s[3 * x], d[4 * x + 1] = s[3 * x + 1], d[4 * x + 2] = s[3 * x + 2];
    d[4 * x + 3] = 255;
  }
}
#undef ZOR_AVX2

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// The vector form of a kind's kernel when the processor has one, else null.
ConvertRowKernel VectorKernel(uint32_t kind) {
#ifdef ZOR_CONVERT_SSSE3
  if (HasAvx2()) {
    if (kind == 29) return Rgb24ToRgba32Avx2;
  }
  if (!HasSsse3()) return nullptr;
  switch (kind) {
    case 26: return ColourToGraySsse3<3>;
    case 32: return ColourToGraySsse3<4>;
    case 29: return Rgb24ToRgba32Ssse3;
    case 34: return Rgba32ToRgb24Ssse3;
    default: return nullptr;
  }
#else
  return nullptr;
#endif
}

// Kernels by kind for the kinds whose kernel depends on the kind alone; the palette
// kinds (6, 7, 12, 13, 18, 19, 24, 25, 30, 31) are chosen by how indices are found.
const ConvertRowKernel kFixedKernels[36] = {
    // source 1
    BitsToBits, BitsToBytes, BitsToBytes, BitsToGrayAlpha, BitsToColour<3>, BitsToColour<4>,
    // source 2
    nullptr, nullptr, MappedToBytes<1>, MappedToGrayAlpha, IndexedToColour<3>, IndexedToColour<4>,
    // source 3
    nullptr, nullptr, CopyRow, GrayToGrayAlpha, GrayToColour<1, 3, false>, GrayToColour<1, 4, false>,
    // source 4
    nullptr, nullptr, GrayAlphaToGray, CopyRow, GrayToColour<2, 3, false>, GrayToColour<2, 4, true>,
    // source 5
    nullptr, nullptr, ColourToGray<3>, ColourToGrayAlpha<3>, CopyRow, Rgb24ToRgba32,
    // source 6
    nullptr, nullptr, ColourToGray<4>, ColourToGrayAlpha<4>, Rgba32ToRgb24, CopyRow,
};

}  // namespace

ConvertRowKernel SelectRowKernel(const FormatConverter& c) {
  const uint32_t kind = c.Kind();
  if (kind >= 36) return nullptr;
  if (ConvertRowKernel vector = VectorKernel(kind)) return vector;
  if (kFixedKernels[kind]) return kFixedKernels[kind];
  const uint32_t sourceFormat = kind / 6 + 1;
  const bool toBits = kind % 6 == 0;
  if (c.reducer) return toBits ? ReducedToBits : ReducedToBytes;
  switch (sourceFormat) {
    case PF_INDEXED8:
    case PF_GRAY8: return toBits ? MappedToBits<1> : MappedToBytes<1>;
    case PF_GRAYALPHA16: return toBits ? MappedToBits<2> : MappedToBytes<2>;
    case PF_RGB24:
      if (!c.exactIndex) return nullptr;
      return toBits ? ExactToBits<3> : ExactToBytes<3>;
    case PF_RGBA32:
      if (!c.exactIndex) return nullptr;
      return toBits ? ExactToBits<4> : ExactToBytes<4>;
    default: return nullptr;
  }
}

}  // namespace zor
