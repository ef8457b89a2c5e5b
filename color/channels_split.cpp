// Splitting a page into three 8-bit gray pages in one of four colour models. Every
// source pixel gives three values (truncated toward zero, then clamped to 0..255):
//
//   0 RGB    red, green, blue
//   1 HLS    hue * 255 / 360, lightness * 255, saturation * 255 (as the hue,
//            lightness and saturation adjustment computes them)
//   2 YCbCr  Y = 0.299 R + 0.587 G + 0.114 B, (B - Y) 0.565 + 128, (R - Y) 0.713 + 128
//   3 YIQ    0.2992 R + 0.5868 G + 0.114 B, 0.596 R - 0.2741 G - 0.3219 B + 128,
//            0.2109 R - 0.5229 G + 0.312 B + 128
//
// Palette and gray sources have at most 256 pixel values, so their three values are
// worked out once per value and the rows are table lookups; gray levels v give (v, v, v),
// (0, v, 0) or (v, 128, 128) whatever the arithmetic would say.
#include <string.h>

#include <algorithm>

#if defined(__x86_64__) || defined(_M_X64)
#define ZOR_SPLIT_SIMD 1
#include <immintrin.h>
#endif

#include "base/zb_util.h"
#include "color/adjust.h"
#include "color/composite.h"

// The same bits on every compiler: no fused multiply-adds in the model arithmetic.
#ifdef __clang__
#pragma STDC FP_CONTRACT OFF
#endif

namespace zor {
namespace {

constexpr uint32_t kModels = 4;

inline uint8_t ToLevel(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<uint8_t>(v);
}

void SplitColour(uint32_t model, uint32_t r, uint32_t g, uint32_t b, uint8_t out[3]) {
  const double R = r, G = g, B = b;
  switch (model) {
    case 0:
      out[0] = static_cast<uint8_t>(r), out[1] = static_cast<uint8_t>(g), out[2] = static_cast<uint8_t>(b);
      break;
    case 1: {
      double h, l, s;
      RgbToHls(r, g, b, &h, &l, &s);
      out[0] = ToLevel(h * 255 / 360), out[1] = ToLevel(l * 255), out[2] = ToLevel(s * 255);
      break;
    }
    case 2: {
      const double y = 0.299 * R + 0.587 * G + 0.114 * B;
      out[0] = ToLevel(y), out[1] = ToLevel((B - y) * 0.565 + 128), out[2] = ToLevel((R - y) * 0.713 + 128);
      break;
    }
    default:
      out[0] = ToLevel(0.2992 * R + 0.5868 * G + 0.114 * B);
      out[1] = ToLevel(0.596 * R - 0.2741 * G - 0.3219 * B + 128);
      out[2] = ToLevel(0.2109 * R - 0.5229 * G + 0.312 * B + 128);
      break;
  }
}

struct SplitRow {
  uint32_t model = 0;
  uint8_t values[256][3] = {};  // palette and gray sources: the three values of each pixel value
};
// Writes `width` values of each channel from one source row (whole rows: a 1-bit row
// starts at its first byte's high bit).
using SplitKernel = void (*)(const SplitRow& k, uint32_t width, const uint8_t* s, uint8_t* out[3]);

void SplitBits(const SplitRow& k, uint32_t width, const uint8_t* s, uint8_t* out[3]) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t* v = k.values[(s[x >> 3] >> (7 - (x & 7))) & 1];
    out[0][x] = v[0], out[1][x] = v[1], out[2][x] = v[2];
  }
}
template <uint32_t kStep>
void SplitValues(const SplitRow& k, uint32_t width, const uint8_t* s, uint8_t* out[3]) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t* v = k.values[s[kStep * x]];
    out[0][x] = v[0], out[1][x] = v[1], out[2][x] = v[2];
  }
}
template <uint32_t kStep>
void SplitPixels(const SplitRow& k, uint32_t width, const uint8_t* s, uint8_t* out[3]) {
  for (uint32_t x = 0; x < width; ++x, s += kStep) {
    uint8_t v[3];
    SplitColour(k.model, s[2], s[1], s[0], v);
    out[0][x] = v[0], out[1][x] = v[1], out[2][x] = v[2];
  }
}
// Red, green, blue: the bytes as they are.
template <uint32_t kStep>
void SplitRgb(const SplitRow& k, uint32_t width, const uint8_t* s, uint8_t* out[3]) {
  for (uint32_t x = 0; x < width; ++x, s += kStep) out[0][x] = s[2], out[1][x] = s[1], out[2][x] = s[0];
}

#ifdef ZOR_SPLIT_SIMD
#define ZOR_SSSE3 __attribute__((target("ssse3")))
// Sixteen 24-bit pixels (three vectors) into sixteen bytes of each channel: each output
// gathers from the three vectors with byte shuffles.
struct Rgb24SplitMasks {
  alignas(16) int8_t m[3][3][16];  // [output channel: red, green, blue][input vector][byte]
  Rgb24SplitMasks() {
    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < 3; ++v)
        for (int j = 0; j < 16; ++j) {
          const int at = 3 * j + (2 - c);  // red is byte 2 of a pixel
          m[c][v][j] = static_cast<int8_t>(at >= 16 * v && at < 16 * v + 16 ? at - 16 * v : -1);
        }
  }
};
const Rgb24SplitMasks kRgb24SplitMasks;

ZOR_SSSE3 void SplitRgb24Ssse3(const SplitRow& k, uint32_t width, const uint8_t* s, uint8_t* out[3]) {
  __m128i m[3][3];
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 3; ++v) m[c][v] = _mm_load_si128(reinterpret_cast<const __m128i*>(kRgb24SplitMasks.m[c][v]));
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i* p = reinterpret_cast<const __m128i*>(s + 3 * x);
    const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1), c = _mm_loadu_si128(p + 2);
    for (int o = 0; o < 3; ++o) {
      const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m[o][0]), _mm_shuffle_epi8(b, m[o][1])), _mm_shuffle_epi8(c, m[o][2]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[o] + x), v);
    }
  }
  uint8_t* tail[3] = {out[0] + x, out[1] + x, out[2] + x};
  SplitRgb<3>(k, width - x, s + 3 * x, tail);
}

// Sixteen 32-bit pixels (four vectors): each vector gives four bytes of every channel.
ZOR_SSSE3 void SplitRgba32Ssse3(const SplitRow& k, uint32_t width, const uint8_t* s, uint8_t* out[3]) {
  // Per vector: red bytes in lane 0, green in lane 1, blue in lane 2.
  const __m128i gather = _mm_setr_epi8(2, 6, 10, 14, 1, 5, 9, 13, 0, 4, 8, 12, -1, -1, -1, -1);
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i* p = reinterpret_cast<const __m128i*>(s + 4 * x);
    const __m128i v0 = _mm_shuffle_epi8(_mm_loadu_si128(p), gather), v1 = _mm_shuffle_epi8(_mm_loadu_si128(p + 1), gather);
    const __m128i v2 = _mm_shuffle_epi8(_mm_loadu_si128(p + 2), gather), v3 = _mm_shuffle_epi8(_mm_loadu_si128(p + 3), gather);
    // Transpose the 32-bit lanes: lane c of every vector into output c.
    const __m128i t0 = _mm_unpacklo_epi32(v0, v1), t1 = _mm_unpacklo_epi32(v2, v3);  // r0 r1 g0 g1 / r2 r3 g2 g3
    const __m128i t2 = _mm_unpackhi_epi32(v0, v1), t3 = _mm_unpackhi_epi32(v2, v3);  // b0 b1 -- / b2 b3 --
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0] + x), _mm_unpacklo_epi64(t0, t1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[1] + x), _mm_unpackhi_epi64(t0, t1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2] + x), _mm_unpacklo_epi64(t2, t3));
  }
  uint8_t* tail[3] = {out[0] + x, out[1] + x, out[2] + x};
  SplitRgb<4>(k, width - x, s + 4 * x, tail);
}
#undef ZOR_SSSE3

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

SplitKernel SelectSplitKernel(uint32_t format, uint32_t model) {
  switch (format) {
    case PF_BILEVEL: return SplitBits;
    case PF_INDEXED8:
    case PF_GRAY8: return SplitValues<1>;
    case PF_GRAYALPHA16: return SplitValues<2>;
    case PF_RGB24:
      if (model != 0) return SplitPixels<3>;
#ifdef ZOR_SPLIT_SIMD
      if (HasSsse3()) return SplitRgb24Ssse3;
#endif
      return SplitRgb<3>;
    default:
      if (model != 0) return SplitPixels<4>;
#ifdef ZOR_SPLIT_SIMD
      if (HasSsse3()) return SplitRgba32Ssse3;
#endif
      return SplitRgb<4>;
  }
}

// The three values of every pixel value of a palette or gray source.
void FillValueTable(const Page* page, SplitRow* k) {
  for (uint32_t v = 0; v < 256; ++v) {
    uint8_t* out = k->values[v];
    if (page->format == PF_GRAY8 || page->format == PF_GRAYALPHA16) {
      const uint8_t level = static_cast<uint8_t>(v);
      static const uint8_t kFixed[kModels][3] = {{1, 1, 1}, {0, 1, 0}, {1, 0, 0}, {1, 0, 0}};  // 1: the level
      for (int i = 0; i < 3; ++i) out[i] = kFixed[k->model][i] ? level : (k->model >= 2 ? 128 : 0);
    } else {
      const uint32_t e = page->palette[v];
      SplitColour(k->model, (e >> 16) & 0xFF, (e >> 8) & 0xFF, e & 0xFF, out);
    }
  }
}

// The row walk: source bands for reading, the made pages' bands for writing; channels
// whose page was not asked for go to a scratch row.
ZRESULT SplitRows(Page* page, Page* const made[3], SplitKernel kernel, SplitRow& k) {
  const uint32_t width = page->Width(), height = page->Height();
  zb::Buffer scratch;
  for (int i = 0; i < 3; ++i)
    if (!made[i] && !scratch && !scratch.Allocate(width)) return RC_OUT_OF_MEMORY;
  uint32_t band = page->frameBuffer->GetMaxRows(width);
  for (int i = 0; i < 3; ++i)
    if (made[i]) band = std::min(band, made[i]->frameBuffer->GetMaxRows(width));
  if (band == 0) band = 1;
  DCallback_* cb = &page->callback;
  zb_Cb_Start(cb, height, 1);
  ZRESULT rc = RC_OK;
  for (uint32_t top = 0; top < height && rc == RC_OK; top += band) {
    const uint32_t n = std::min(band, height - top);
    const ZB_RECT r{0, static_cast<int32_t>(top), static_cast<int32_t>(width), static_cast<int32_t>(top + n)};
    DBitsData in{}, out[3]{};
    rc = page->frameBuffer->LockRect(&r, ZB_LOCK_READ, &in);
    if (rc != RC_OK) break;
    uint32_t locked = 0;  // bit i: out[i] is locked
    for (int i = 0; i < 3 && rc == RC_OK; ++i)
      if (made[i] && (rc = made[i]->frameBuffer->LockRect(&r, ZB_LOCK_WRITE, &out[i])) == RC_OK) locked |= 1u << i;
    for (uint32_t y = 0; y < n && rc == RC_OK; ++y) {
      uint8_t* rows[3];
      for (int i = 0; i < 3; ++i) rows[i] = made[i] ? out[i].bits + int64_t(y) * out[i].stride : scratch.data();
      kernel(k, width, in.bits + int64_t(y) * in.stride, rows);
      if (!zb_Cb_Tick(cb, 1)) rc = RC_CANCELLED;
    }
    for (int i = 0; i < 3; ++i)
      if (locked & (1u << i)) made[i]->frameBuffer->UnlockRect(&out[i]);
    page->frameBuffer->UnlockRect(&in);
  }
  zb_Cb_Finish(cb);
  return rc;
}

constexpr uint8_t kSuggestSix[7] = {6, 6, 6, 6, 6, 6, 6};

}  // namespace
}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSplit3(HPAGE handle, HPAGE* first, HPAGE* second, HPAGE* third, uint32_t model) {
  HPAGE* outs[3] = {first, second, third};
  for (HPAGE* o : outs)
    if (o) *o = nullptr;
  const FormatQuery query = QueryFor(handle, kRasterFormats, kSuggestSix, 6);
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &query, &rc);
  if (!page) return rc;
  if ((!first && !second && !third) || model >= kModels) return RC_INVALID_ARG;

  Page* made[3] = {};
  for (int i = 0; i < 3 && rc == RC_OK; ++i) {
    if (!outs[i]) continue;
    rc = AllocatePage(&made[i]);
    if (rc == RC_OK) rc = CopyPageProperties(made[i], page);
    if (rc == RC_OK) rc = InitPageContent(made[i], page->Width(), page->Height(), PF_GRAY8);
  }
  if (rc == RC_OK) {
    SplitRow k;
    k.model = model;
    if (page->format <= PF_GRAYALPHA16) FillValueTable(page, &k);
    rc = SplitRows(page, made, SelectSplitKernel(page->format, model), k);
  }
  if (rc != RC_OK) {
    for (Page* p : made) FreePage(p);  // no partial result
    return rc;
  }
  for (int i = 0; i < 3; ++i)
    if (outs[i]) *outs[i] = reinterpret_cast<HPAGE>(made[i]);
  return RC_OK;
}
