// Level histograms (IMG_PageGetHistogramm) and the adjustment built on them
// (IMG_PageAutoContrast).
//
// The four histograms are red, green, blue and gray, 256 counters each; the gray level
// of a colour is (306 r + 601 g + 117 b) >> 10. Gray pages count their gray byte and
// copy that histogram into the other three; palette pages count the colours of their
// entries: indices (or bits) are counted first and each entry's count then goes to
// its colour's levels, which gives the same counters as looking every pixel up.
//
// True-colour pages dominate the cost. Counting four levels per pixel is four
// read-modify-write cycles on small tables; large areas instead count two pairs per
// pixel in two 65,536-entry tables and fold them into the four histograms at the end:
// half the table updates for 0.5 MB of counters. A pair is a level and its difference
// to a second one, (green - blue, blue) and (gray - red, red) modulo 256: the channels
// of neighbouring pixels move together, so the counters in use stay in a few cache
// lines and pages where (green, blue) would spread over dozens.
#include <string.h>

#include <algorithm>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/zb_util.h"
#include "color/adjust.h"
#include "page/row_bands.h"
#include "platform/platform.h"

namespace zor {
namespace {

struct Histograms {
  uint32_t red[256], green[256], blue[256], gray[256];
};

inline uint32_t GrayOfLevels(uint32_t r, uint32_t g, uint32_t b) { return (306u * r + 601u * g + 117u * b) >> 10; }

// Adds `count` pixels of the palette entry (an RGBQUAD: blue in the low byte).
inline void AddEntry(Histograms* h, uint32_t entry, uint32_t count) {
  const uint32_t b = entry & 0xFF, g = (entry >> 8) & 0xFF, r = (entry >> 16) & 0xFF;
  h->red[r] += count;
  h->green[g] += count;
  h->blue[b] += count;
  h->gray[GrayOfLevels(r, g, b)] += count;
}

// Set bits among `n` bits of a row starting at bit `offset` (0..7) of p[0], most
// significant bit first.
uint64_t CountSetBits(const uint8_t* p, uint32_t offset, uint32_t n) {
  uint64_t count = 0;
  if (offset) {
    const uint32_t take = n < 8 - offset ? n : 8 - offset;
    const uint8_t mask = static_cast<uint8_t>((0xFFu >> offset) & ~(0xFFu >> (offset + take)));
    count += __builtin_popcount(*p & mask);
    ++p;
    n -= take;
  }
  for (; n >= 64; n -= 64, p += 8) {
    uint64_t v;
    memcpy(&v, p, 8);
    count += __builtin_popcountll(v);
  }
  for (; n >= 8; n -= 8, ++p) count += __builtin_popcount(*p);
  if (n) count += __builtin_popcount(*p & static_cast<uint8_t>(0xFF00u >> n));
  return count;
}

// One byte value per pixel (`stride` bytes apart) into four interleaved tables, so that
// runs of equal values do not wait on each other's updates.
void CountBytes(const uint8_t* p, uint32_t n, uint32_t stride, uint32_t (*t)[256]) {
  uint32_t x = 0;
  for (; x + 4 <= n; x += 4, p += 4 * stride) {
    ++t[0][p[0]];
    ++t[1][p[stride]];
    ++t[2][p[2 * stride]];
    ++t[3][p[3 * stride]];
  }
  for (; x < n; ++x, p += stride) ++t[0][*p];
}

// The plain kernel for colour pixels of `B` bytes (3 or 4).
template <uint32_t B>
void CountColourRow(const uint8_t* p, uint32_t n, Histograms* h) {
  for (uint32_t x = 0; x < n; ++x, p += B) {
    const uint32_t b = p[0], g = p[1], r = p[2];
    ++h->blue[b];
    ++h->green[g];
    ++h->red[r];
    ++h->gray[GrayOfLevels(r, g, b)];
  }
}

// Pair table indices (see the top of the file); the low byte is blue or red.
inline uint32_t GreenBlueIndex(uint32_t g, uint32_t b) { return (((g - b) & 0xFF) << 8) | b; }
inline uint32_t GrayRedIndex(uint32_t r, uint32_t g, uint32_t b) { return (((GrayOfLevels(r, g, b) - r) & 0xFF) << 8) | r; }

// The plain pair kernel.
template <uint32_t B>
void CountColourPairs(const uint8_t* p, uint32_t n, uint32_t* greenBlue, uint32_t* grayRed) {
  for (uint32_t x = 0; x < n; ++x, p += B) {
    const uint32_t b = p[0], g = p[1], r = p[2];
    ++greenBlue[GreenBlueIndex(g, b)];
    ++grayRed[GrayRedIndex(r, g, b)];
  }
}

#if defined(__x86_64__)
// The pair kernel with the two table indices of eight pixels at a time worked out on
// vectors into a small buffer (the gray level exactly as above: 306 r + 601 g in one
// multiply-add, 117 b in another; the differences as byte subtractions, which wrap
// modulo 256), so that the counting loop does nothing but the two updates.
template <uint32_t B>
__attribute__((target("avx2"))) void CountColourPairsAvx2(const uint8_t* p, uint32_t n, uint32_t* greenBlue, uint32_t* grayRed) {
  // Per 128-bit lane: four pixels. 3-byte pixels load pixels 0-3 and 4-7 as two
  // 16-byte halves, 12 bytes apart.
  const __m256i redGreen = B == 3 ? _mm256_setr_epi8(2, -1, 1, -1, 5, -1, 4, -1, 8, -1, 7, -1, 11, -1, 10, -1, 2, -1, 1, -1, 5, -1, 4, -1, 8, -1, 7, -1, 11, -1, 10, -1)
                                  : _mm256_setr_epi8(2, -1, 1, -1, 6, -1, 5, -1, 10, -1, 9, -1, 14, -1, 13, -1, 2, -1, 1, -1, 6, -1, 5, -1, 10, -1, 9, -1, 14, -1, 13, -1);
  const __m256i blue = B == 3 ? _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1, 0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1)
                              : _mm256_setr_epi8(0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1, 0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1);
  const __m256i red = B == 3 ? _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1, 2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1)
                             : _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1, 2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
  // (blue, green) and (0, blue) per pixel: subtracted bytewise they give (blue, green - blue).
  const __m256i blueGreen = B == 3 ? _mm256_setr_epi8(0, 1, -1, -1, 3, 4, -1, -1, 6, 7, -1, -1, 9, 10, -1, -1, 0, 1, -1, -1, 3, 4, -1, -1, 6, 7, -1, -1, 9, 10, -1, -1)
                                   : _mm256_setr_epi8(0, 1, -1, -1, 4, 5, -1, -1, 8, 9, -1, -1, 12, 13, -1, -1, 0, 1, -1, -1, 4, 5, -1, -1, 8, 9, -1, -1, 12, 13, -1, -1);
  const __m256i blueHigh = B == 3 ? _mm256_setr_epi8(-1, 0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1, 0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1)
                                  : _mm256_setr_epi8(-1, 0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1, 0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1);
  const __m256i redHigh = B == 3 ? _mm256_setr_epi8(-1, 2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1, 2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1)
                                 : _mm256_setr_epi8(-1, 2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1, 2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1);
  const __m256i weightsRedGreen = _mm256_set1_epi32(306 | (601 << 16)), weightBlue = _mm256_set1_epi32(117);
  constexpr uint32_t kChunk = 64;
  alignas(32) uint32_t first[kChunk], second[kChunk];
  // 3-byte pixels: the upper half reads 4 bytes past its 8 pixels, so 2 pixels stay spare.
  const uint32_t spare = B == 3 ? 2 : 0;
  uint32_t x = 0;
  while (x + 8 + spare <= n) {
    const uint32_t count = std::min<uint32_t>(kChunk, (n - spare - x) & ~7u);
    for (uint32_t i = 0; i < count; i += 8) {
      const uint8_t* q = p + size_t(x + i) * B;
      const __m256i v = B == 3 ? _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q))), _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 12)), 1)
                               : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
      const __m256i gray = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(v, redGreen), weightsRedGreen), _mm256_madd_epi16(_mm256_shuffle_epi8(v, blue), weightBlue)), 10);
      const __m256i grayRedLevels = _mm256_or_si256(_mm256_slli_epi32(gray, 8), _mm256_shuffle_epi8(v, red));
      _mm256_store_si256(reinterpret_cast<__m256i*>(first + i), _mm256_sub_epi8(_mm256_shuffle_epi8(v, blueGreen), _mm256_shuffle_epi8(v, blueHigh)));
      _mm256_store_si256(reinterpret_cast<__m256i*>(second + i), _mm256_sub_epi8(grayRedLevels, _mm256_shuffle_epi8(v, redHigh)));
    }
    for (uint32_t i = 0; i < count; ++i) {
      ++greenBlue[first[i]];
      ++grayRed[second[i]];
    }
    x += count;
  }
  CountColourPairs<B>(p + size_t(x) * B, n - x, greenBlue, grayRed);
}
#endif

// Areas from this many pixels count colour pages in pairs.
constexpr uint64_t kPairTableMinPixels = 1u << 20;

ZRESULT CountColourPage(Page* page, const ZB_RECT& area, DCallback_* cb, Histograms* h) {
  const uint32_t width = static_cast<uint32_t>(area.right - area.left);
  const bool four = page->format == PF_RGBA32;
  const uint64_t pixels = uint64_t(width) * uint32_t(area.bottom - area.top);
  zb::Buffer pairs;
  // Only a speed-up: without memory for the pair tables the plain kernel counts.
  if (pixels >= kPairTableMinPixels && pairs.Allocate(2 * 65536 * sizeof(uint32_t))) {
    uint32_t* greenBlue = reinterpret_cast<uint32_t*>(pairs.data());
    uint32_t* grayRed = greenBlue + 65536;
    memset(greenBlue, 0, 2 * 65536 * sizeof(uint32_t));
    using PairKernel = void (*)(const uint8_t*, uint32_t, uint32_t*, uint32_t*);
    PairKernel kernel = four ? CountColourPairs<4> : CountColourPairs<3>;
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) kernel = four ? CountColourPairsAvx2<4> : CountColourPairsAvx2<3>;
#endif
    const ZRESULT rc = ReadRowBands(page->frameBuffer, area, cb, true, [&](const uint8_t* row, uint32_t) {
      kernel(row, width, greenBlue, grayRed);
      return true;
    });
    if (rc != RC_OK) return rc;
    // Entry (d, lo): blue (red) level lo, green (gray) level lo + d.
    for (uint32_t d = 0; d < 256; ++d) {
      const uint32_t* gb = greenBlue + d * 256;
      const uint32_t* gr = grayRed + d * 256;
      for (uint32_t lo = 0; lo < 256; ++lo) {
        const uint32_t high = (lo + d) & 0xFF;
        h->blue[lo] += gb[lo];
        h->green[high] += gb[lo];
        h->red[lo] += gr[lo];
        h->gray[high] += gr[lo];
      }
    }
    return RC_OK;
  }
  return ReadRowBands(page->frameBuffer, area, cb, true, [&](const uint8_t* row, uint32_t) {
    if (four) CountColourRow<4>(row, width, h);
    else CountColourRow<3>(row, width, h);
    return true;
  });
}

// The histograms of `area` (already clipped, not empty) into h, which starts at zero.
ZRESULT CountArea(Page* page, const ZB_RECT& area, DCallback_* cb, Histograms* h) {
  const uint32_t width = static_cast<uint32_t>(area.right - area.left);
  DFrameBuffer* fb = page->frameBuffer;
  switch (page->format) {
    case PF_BILEVEL: {
      uint64_t set = 0;
      const uint32_t offset = static_cast<uint32_t>(area.left) & 7;
      const ZRESULT rc = ReadRowBands(fb, area, cb, true, [&](const uint8_t* row, uint32_t) {
        set += CountSetBits(row, offset, width);
        return true;
      });
      if (rc != RC_OK) return rc;
      const uint64_t total = uint64_t(width) * uint32_t(area.bottom - area.top);
      // Counters are 32 bits, as the interface hands them out.
      AddEntry(h, page->palette[0], static_cast<uint32_t>(total - set));
      AddEntry(h, page->palette[1], static_cast<uint32_t>(set));
      return RC_OK;
    }
    case PF_INDEXED8:
    case PF_GRAY8:
    case PF_GRAYALPHA16: {
      uint32_t tables[4][256] = {};
      const uint32_t stride = page->format == PF_GRAYALPHA16 ? 2 : 1;
      const ZRESULT rc = ReadRowBands(fb, area, cb, true, [&](const uint8_t* row, uint32_t) {
        CountBytes(row, width, stride, tables);
        return true;
      });
      if (rc != RC_OK) return rc;
      for (uint32_t v = 0; v < 256; ++v) {
        const uint32_t count = tables[0][v] + tables[1][v] + tables[2][v] + tables[3][v];
        if (page->format == PF_INDEXED8) {
          if (count) AddEntry(h, page->palette[v], count);
        } else {
          h->gray[v] = count;
        }
      }
      if (page->format != PF_INDEXED8) {
        memcpy(h->red, h->gray, sizeof h->gray);
        memcpy(h->green, h->gray, sizeof h->gray);
        memcpy(h->blue, h->gray, sizeof h->gray);
      }
      return RC_OK;
    }
    case PF_RGB24:
    case PF_RGBA32: return CountColourPage(page, area, cb, h);
    default: return RC_INVALID_PAGE_FORMAT;
  }
}

// The four histograms of the rectangle (null: the whole page) into *h.
ZRESULT PageHistograms(Page* page, const ZB_RECT* rect, DCallback_* cb, Histograms* h) {
  memset(h, 0, sizeof *h);
  if (!IsRasterFormat(page->format) || !page->frameBuffer) return RC_INVALID_PAGE_FORMAT;
  ZB_RECT area;
  if (!ClipToPage(page, rect, &area)) return RC_OK;
  return CountArea(page, area, cb, h);
}

constexpr uint8_t kSuggestSix[7] = {6, 6, 6, 6, 6, 6, 6};

}  // namespace
}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetHistogramm(HPAGE handle, uint32_t* red, uint32_t* green, uint32_t* blue, uint32_t* gray, const ZB_RECT* rect) {
  const FormatQuery query = QueryFor(handle, kRasterFormats, kSuggestSix, PF_RGBA32);
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &query, &rc);
  if (!page) return rc;
  uint32_t* out[4] = {red, green, blue, gray};
  if (!red && !green && !blue && !gray) return RC_INVALID_ARG;
  for (uint32_t* o : out)
    if (o && !zp::IsWritable(o, 256 * sizeof(uint32_t))) return RC_INVALID_ARG;
  // The counters are worked on in a block of the library's and copied out at the end,
  // so that a failed or stopped count leaves the caller's arrays as they were.
  zb::Buffer block(sizeof(Histograms));
  if (!block) return RC_OUT_OF_MEMORY;
  Histograms* h = reinterpret_cast<Histograms*>(block.data());
  rc = PageHistograms(page, rect, &page->callback, h);
  if (rc != RC_OK) return rc;
  const uint32_t* in[4] = {h->red, h->green, h->blue, h->gray};
  for (int i = 0; i < 4; ++i)
    if (out[i]) memcpy(out[i], in[i], 256 * sizeof(uint32_t));
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageAutoContrast(HPAGE handle, const ZB_RECT* rect) {
  const FormatQuery query = QueryFor(handle, kRasterFormats, kSuggestSix, PF_RGBA32);
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &query, &rc);
  if (!page) return rc;
  // Palette pages are stretched through their entries, so only as a whole.
  if ((page->format == PF_BILEVEL || page->format == PF_INDEXED8) && !IsWholePage(page, rect)) return RC_INVALID_PAGE_FORMAT;
  zb::Buffer block(sizeof(Histograms));
  if (!block) return RC_OUT_OF_MEMORY;
  Histograms* h = reinterpret_cast<Histograms*>(block.data());

  // Two phases on the page's callback: counting, then the adjustment.
  DCallbackCascade cascade;
  DCallback inner;
  cascade.InitInternalCallBack(&page->callback, 2, 10000);
  DCallbackCascade2DCallback(&cascade, &inner);
  cascade.CheckInternalCallBack(0);
  rc = PageHistograms(page, rect, &inner, h);
  if (rc != RC_OK) {
    cascade.FinishInternalCallBack();
    return rc;
  }
  const uint32_t* levels[3] = {h->blue, h->green, h->red};
  uint32_t lo[3], hi[3];
  for (int c = 0; c < 3; ++c) {
    lo[c] = 256;
    hi[c] = 0;
    for (uint32_t v = 0; v < 256; ++v)
      if (levels[c][v]) {
        if (lo[c] == 256) lo[c] = v;
        hi[c] = v;
      }
  }
  // Already spanning the range: every channel starts at 0 (or is empty) and one reaches
  // 255.
  if ((lo[0] & 0xFF) == 0 && (lo[1] & 0xFF) == 0 && (lo[2] & 0xFF) == 0 && (hi[0] == 255 || hi[1] == 255 || hi[2] == 255)) {
    cascade.FinishInternalCallBack();
    return RC_OK;
  }
  // lo maps to 0 and hi to 255 in 1/65536 steps; a range whose length is a power of two
  // makes the last step land on 256 exactly, which is kept at 255.
  uint8_t tables[3][256];
  for (int c = 0; c < 3; ++c) {
    for (uint32_t v = 0; v < 256; ++v) tables[c][v] = static_cast<uint8_t>(v);
    if (hi[c] <= lo[c]) continue;
    const uint32_t step = 0x1000000u / (hi[c] - lo[c]);
    for (uint32_t k = 0; k <= hi[c] - lo[c]; ++k) {
      const uint32_t v = (k * step) >> 16;
      tables[c][lo[c] + k] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
  }
  cascade.CheckInternalCallBack(1);
  rc = ApplyLevelTables(page, rect, tables[0], tables[1], tables[2], &inner);
  cascade.FinishInternalCallBack();
  return rc;
}
