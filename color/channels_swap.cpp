// Permutation of the blue, green and red bytes of pixels or palette entries. Colour
// rows use a byte shuffle (SSSE3, chosen once) with a plain loop as the fallback.
#include <string.h>
#include <tmmintrin.h>

#include "color/adjust.h"

namespace zor {
namespace {

// New byte k of a pixel is old byte kPermutations[mode][k].
constexpr uint8_t kPermutations[6][3] = {{0, 1, 2}, {0, 2, 1}, {2, 1, 0}, {2, 0, 1}, {1, 0, 2}, {1, 2, 0}};

template <uint32_t kBytesPerPixel>
void SwapRowPlain(uint8_t* p, uint32_t width, const uint8_t* perm) {
  for (uint32_t x = 0; x < width; ++x, p += kBytesPerPixel) {
    const uint8_t c[3] = {p[0], p[1], p[2]};
    p[0] = c[perm[0]];
    p[1] = c[perm[1]];
    p[2] = c[perm[2]];
  }
}

// 32-bit rows: four whole pixels per 16 bytes, one shuffle each.
__attribute__((target("ssse3"))) void SwapRowShuffle32(uint8_t* p, uint32_t width, const uint8_t* perm) {
  alignas(16) uint8_t m[16];
  for (uint32_t i = 0; i < 16; ++i) m[i] = static_cast<uint8_t>((i & 3) < 3 ? (i & ~3u) + perm[i & 3] : i);
  const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(m));
  uint32_t x = 0;
  for (; x + 4 <= width; x += 4, p += 16) {
    __m128i* q = reinterpret_cast<__m128i*>(p);
    _mm_storeu_si128(q, _mm_shuffle_epi8(_mm_loadu_si128(q), mask));
  }
  SwapRowPlain<4>(p, width - x, perm);
}

// 24-bit rows: sixteen pixels are three 16-byte vectors; pixels straddle vectors, so
// output vector k gathers from input vectors k - 1, k and k + 1 (a mask index with the
// top bit set gives 0 and the three shuffles are ORed).
__attribute__((target("ssse3"))) void SwapRowShuffle24(uint8_t* p, uint32_t width, const uint8_t* perm) {
  alignas(16) uint8_t m[3][3][16];
  memset(m, 0x80, sizeof m);
  for (uint32_t o = 0; o < 48; ++o) {
    const uint32_t src = (o / 3) * 3 + perm[o % 3];
    m[o / 16][src / 16][o % 16] = static_cast<uint8_t>(src % 16);
  }
  __m128i mask[3][3];
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j) mask[k][j] = _mm_load_si128(reinterpret_cast<const __m128i*>(m[k][j]));
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16, p += 48) {
    __m128i* q = reinterpret_cast<__m128i*>(p);
    const __m128i a = _mm_loadu_si128(q), b = _mm_loadu_si128(q + 1), c = _mm_loadu_si128(q + 2);
    const __m128i o0 = _mm_or_si128(_mm_shuffle_epi8(a, mask[0][0]), _mm_shuffle_epi8(b, mask[0][1]));
    const __m128i o1 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, mask[1][0]), _mm_shuffle_epi8(b, mask[1][1])), _mm_shuffle_epi8(c, mask[1][2]));
    const __m128i o2 = _mm_or_si128(_mm_shuffle_epi8(b, mask[2][1]), _mm_shuffle_epi8(c, mask[2][2]));
    _mm_storeu_si128(q, o0);
    _mm_storeu_si128(q + 1, o1);
    _mm_storeu_si128(q + 2, o2);
  }
  SwapRowPlain<3>(p, width - x, perm);
}

using SwapRowFn = void (*)(uint8_t* p, uint32_t width, const uint8_t* perm);

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

constexpr uint8_t kSuggestSix[7] = {6, 6, 6, 6, 6, 6, 6};
// Every raster format has an answer (gray pages: nothing to do).
constexpr bool kSwapFormats[7] = {false, true, true, true, true, true, true};

}  // namespace

ZRESULT SwapPageChannels(Page* page, uint32_t mode) {
  switch (page->format) {
    case PF_BILEVEL:
    case PF_INDEXED8: {
      if (mode > 5) return RC_OK;
      DCallback_* cb = &page->callback;
      zb_Cb_Start(cb, 256, 1);
      uint8_t* entry = reinterpret_cast<uint8_t*>(page->palette);
      for (int i = 0; i < 256; ++i, entry += 4) {
        SwapRowPlain<4>(entry, 1, kPermutations[mode]);
        zb_Cb_Tick(cb, 1);
      }
      zb_Cb_Finish(cb);
      return RC_OK;
    }
    case PF_GRAY8:
    case PF_GRAYALPHA16: return RC_OK;
    case PF_RGB24:
    case PF_RGBA32: {
      if (mode > 5) return RC_INVALID_ARG;
      if (!page->frameBuffer) return RC_FAILED;
      if (mode == 0) return RC_OK;
      const bool rgb = page->format == PF_RGB24;
      const SwapRowFn kernel = HasSsse3() ? (rgb ? SwapRowShuffle24 : SwapRowShuffle32) : (rgb ? SwapRowPlain<3> : SwapRowPlain<4>);
      const uint8_t* perm = kPermutations[mode];
      ZB_RECT area;
      if (!ClipToPage(page, nullptr, &area)) return RC_OK;
      const uint32_t width = page->Width();
      return WalkRows(page, area, Progress::kTicks, [&](uint8_t* p, uint32_t) { kernel(p, width, perm); });
    }
    default: return RC_INVALID_PAGE_FORMAT;
  }
}

}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSwapChannels(HPAGE handle, uint32_t mode) {
  const FormatQuery query = QueryFor(handle, AcceptedFormats(kSwapFormats), kSuggestSix, 6);
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &query, &rc);
  if (!page) return rc;
  return SwapPageChannels(page, mode);
}
