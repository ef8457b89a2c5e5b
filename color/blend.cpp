// Blend modes: a source page combined with a destination page of the same format byte
// by byte (alpha included), d the destination byte, s the source byte:
//
//   1 multiply    (d s + 63) / 255            6 exclusion   s + d - 2 s d / 255
//   2 screen      255 - ((255-d)(255-s) + 63) / 255
//   3 darken      min(d, s)                   7 overlay     d >= 128: 255 - 2 (255-s)(255-d) / 255,
//   4 dodge       s = 255: 255, else                        else 2 s d / 255
//                 min(255, d 255 / (255 - s)) 8 hard light  the same, chosen by s >= 128
//   5 burn        s = 0: 0, else              9 soft light  a = s/255, b = d/255:
//                 max(0, 255 - (255-d) 255 / s)             255 (a (1 - (1-a)(1-b)) + (1-a) a b) + 0.5
//                                             10 xor        d ^ s
//
// Mode 0 is the converting copy of placing. Large areas go through a 64 KB table of
// every (d, s) pair; multiply, screen, darken and xor have SSSE3 row forms that give the
// same bytes without one.
#include <string.h>

#if defined(__x86_64__) || defined(_M_X64)
#define ZOR_BLEND_SIMD 1
#include <immintrin.h>
#endif

#include "color/composite.h"
#include "color/composite_kernels.h"

namespace zor {
namespace {

constexpr uint32_t kBlendModes = 11;

template <uint32_t M>
inline uint8_t BlendByte(uint32_t d, uint32_t s) {
  if constexpr (M == 1) return static_cast<uint8_t>((d * s + 63) / 255);
  if constexpr (M == 2) return static_cast<uint8_t>(255 - ((255 - d) * (255 - s) + 63) / 255);
  if constexpr (M == 3) return static_cast<uint8_t>(d < s ? d : s);
  if constexpr (M == 4) {
    if (s == 255) return 255;
    const uint32_t v = d * 255 / (255 - s);
    return static_cast<uint8_t>(v < 255 ? v : 255);
  }
  if constexpr (M == 5) {
    if (s == 0) return 0;
    const int32_t v = 255 - static_cast<int32_t>((255 - d) * 255 / s);
    return static_cast<uint8_t>(v > 0 ? v : 0);
  }
  if constexpr (M == 6) return static_cast<uint8_t>(s + d - (2 * s * d) / 255);
  if constexpr (M == 7 || M == 8) {
    const bool high = M == 7 ? d >= 128 : s >= 128;
    return static_cast<uint8_t>(high ? 255 - (2 * (255 - s) * (255 - d)) / 255 : (2 * s * d) / 255);
  }
  if constexpr (M == 9) {
    const double a = s / 255.0, b = d / 255.0;
    const double r = a * (1 - (1 - a) * (1 - b)) + (1 - a) * a * b;
    return static_cast<uint8_t>(255 * r + 0.5);
  }
  if constexpr (M == 10) return static_cast<uint8_t>(d ^ s);
  return static_cast<uint8_t>(d);
}

// A row of bytes computed directly, or through the table of the mode.
struct BlendRow {
  size_t bytes = 0;
  const uint8_t* table = nullptr;  // [(d << 8) | s]
};
using BlendKernel = void (*)(const BlendRow& k, const uint8_t* s, uint8_t* d);

template <uint32_t M>
void BlendDirect(const BlendRow& k, const uint8_t* s, uint8_t* d) {
  for (size_t i = 0; i < k.bytes; ++i) d[i] = BlendByte<M>(d[i], s[i]);
}
void BlendThroughTable(const BlendRow& k, const uint8_t* s, uint8_t* d) {
  const uint8_t* t = k.table;
  for (size_t i = 0; i < k.bytes; ++i) d[i] = t[(uint32_t(d[i]) << 8) | s[i]];
}
template <uint32_t M>
void FillTable(uint8_t* table) {
  for (uint32_t d = 0; d < 256; ++d)
    for (uint32_t s = 0; s < 256; ++s) table[(d << 8) | s] = BlendByte<M>(d, s);
}

const BlendKernel kDirectKernels[kBlendModes] = {nullptr,        BlendDirect<1>, BlendDirect<2>, BlendDirect<3>, BlendDirect<4>, BlendDirect<5>,
                                                 BlendDirect<6>, BlendDirect<7>, BlendDirect<8>, BlendDirect<9>, BlendDirect<10>};
void (*const kTableFillers[kBlendModes])(uint8_t*) = {nullptr,      FillTable<1>, FillTable<2>, FillTable<3>, FillTable<4>, FillTable<5>,
                                                      FillTable<6>, FillTable<7>, FillTable<8>, FillTable<9>, FillTable<10>};

#ifdef ZOR_BLEND_SIMD
#define ZOR_SSSE3 __attribute__((target("ssse3")))
// (a b + 63) / 255 on sixteen bytes: 16-bit products, then t / 255 = (t + 1 + (t >> 8)) >> 8.
ZOR_SSSE3 inline __m128i MultiplyBytes(__m128i a, __m128i b) {
  const __m128i z = _mm_setzero_si128(), c63 = _mm_set1_epi16(63), one = _mm_set1_epi16(1);
  __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z)), c63);
  __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z)), c63);
  lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lo, one), _mm_srli_epi16(lo, 8)), 8);
  hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(hi, one), _mm_srli_epi16(hi, 8)), 8);
  return _mm_packus_epi16(lo, hi);
}
template <uint32_t M>
ZOR_SSSE3 void BlendSsse3(const BlendRow& k, const uint8_t* s, uint8_t* d) {
  const __m128i ones = _mm_set1_epi8(-1);
  size_t i = 0;
  for (; i + 16 <= k.bytes; i += 16) {
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)), sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i r;
    if constexpr (M == 1) r = MultiplyBytes(dv, sv);
    if constexpr (M == 2) r = _mm_xor_si128(MultiplyBytes(_mm_xor_si128(dv, ones), _mm_xor_si128(sv, ones)), ones);
    if constexpr (M == 3) r = _mm_min_epu8(dv, sv);
    if constexpr (M == 10) r = _mm_xor_si128(dv, sv);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), r);
  }
  for (; i < k.bytes; ++i) d[i] = BlendByte<M>(d[i], s[i]);
}
#undef ZOR_SSSE3

BlendKernel VectorKernel(uint32_t mode) {
  static const bool has = __builtin_cpu_supports("ssse3");
  if (!has) return nullptr;
  switch (mode) {
    case 1: return BlendSsse3<1>;
    case 2: return BlendSsse3<2>;
    case 3: return BlendSsse3<3>;
    case 10: return BlendSsse3<10>;
    default: return nullptr;
  }
}
#else
BlendKernel VectorKernel(uint32_t) { return nullptr; }
#endif

// The format-query answer: a worker only for equal formats 3 to 6.
bool SelectBlendWorker(uint32_t dst, uint32_t src, uint32_t* dstSuggestion, uint32_t* srcSuggestion) {
  *dstSuggestion = dst;
  *srcSuggestion = src;
  if (dst == src && dst >= PF_GRAY8 && dst <= PF_RGBA32) return true;
  const bool srcRaster = IsRasterFormat(src);
  switch (dst) {
    case PF_BILEVEL:
    case PF_INDEXED8:
      if (src == PF_RGBA32) {
        *dstSuggestion = PF_RGBA32;
        return false;
      }
      break;
    case PF_GRAY8:
      if (src == PF_BILEVEL || src == PF_INDEXED8) break;
      if (srcRaster) {
        *dstSuggestion = src;
        return false;
      }
      break;
    case PF_GRAYALPHA16:
      if (src == PF_GRAY8) {
        *srcSuggestion = PF_GRAYALPHA16;
        return false;
      }
      if (src == PF_RGB24 || src == PF_RGBA32) {
        *dstSuggestion = src;
        return false;
      }
      break;
    case PF_RGB24:
      if (src == PF_BILEVEL || src == PF_INDEXED8) {
        *srcSuggestion = PF_RGB24;
        return false;
      }
      if (src == PF_GRAY8 || src == PF_GRAYALPHA16) {
        *dstSuggestion = *srcSuggestion = PF_RGBA32;
        return false;
      }
      if (src == PF_RGBA32) {
        *dstSuggestion = PF_RGBA32;
        return false;
      }
      break;
    case PF_RGBA32:
      if (srcRaster) {
        *srcSuggestion = PF_RGBA32;
        return false;
      }
      break;
    default: break;
  }
  *dstSuggestion = *srcSuggestion = PF_RGB24;
  return false;
}

}  // namespace
}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageBlend(HPAGE dstHandle, const ZB_RECT* rect, HPAGE srcHandle, int32_t x, int32_t y, uint32_t mode, uint32_t reserved) {
  (void)reserved;
  PairSide d, s;
  ZRESULT rc;
  if ((rc = ReadPairSide(srcHandle, &s)) != RC_OK || (rc = ReadPairSide(dstHandle, &d)) != RC_OK) return rc;
  uint32_t dstSuggestion, srcSuggestion;
  const bool worker = SelectBlendWorker(d.format, s.format, &dstSuggestion, &srcSuggestion);
  if (d.code || s.code) return AnswerPairQuery(d, s, worker, dstSuggestion, srcSuggestion);
  if (!worker || !HasPixels(d.page) || !HasPixels(s.page)) return RC_INVALID_PAGE_FORMAT;
  if (mode >= kBlendModes) return RC_NOT_IMPLEMENTED;
  if (!rect) return RC_INVALID_ARG;
  Page* dst = d.page;
  Page* src = s.page;
  if (mode == 0) return PlacePixels(SurfaceOf(dst), *rect, SurfaceOf(src), x, y, 0, &dst->callback, Progress::kTicks);

  ZB_RECT dstArea, srcArea;
  if (!ClipPair(dst->Width(), dst->Height(), src->Width(), src->Height(), *rect, x, y, &dstArea, &srcArea)) return RC_OK;
  const uint32_t width = static_cast<uint32_t>(dstArea.right - dstArea.left), height = static_cast<uint32_t>(dstArea.bottom - dstArea.top);
  BlendRow row;
  row.bytes = size_t(width) * (dst->BitsPerPixel() / 8);
  BlendKernel kernel = VectorKernel(mode);
  zb::Buffer table;
  if (!kernel) {
    const bool large = width > 65536 || height > 65536 || uint64_t(dst->BitsPerPixel()) * width * height > 524288;
    if (large && table.Allocate(65536)) {
      kTableFillers[mode](table.data());
      row.table = table.data();
      kernel = BlendThroughTable;
    } else {
      kernel = kDirectKernels[mode];  // the same bytes, computed one by one
    }
  }
  DFrameBuffer* from = src->frameBuffer;
  AreaCopy copy;
  // Each byte meets the byte at the same place: identical areas of one page work in place.
  rc = SeparateSource(dst->frameBuffer, dstArea, true, &copy, &from, &srcArea);
  if (rc != RC_OK) return rc;
  return WalkRowPairs(dst->frameBuffer, dstArea, ZB_LOCK_READWRITE, from, srcArea, &dst->callback, Progress::kTicks,
                      [&](const RowPair& r) { kernel(row, r.src, r.dst); });
}
