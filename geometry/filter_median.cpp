// The median family: IMG_PageFilterMedian, IMG_PageFilterDespeckle (radius 1,
// threshold 32) and IMG_PageFilterDustScratch.
//
// The page is first copied into a temporary store r pixels larger on every side, the
// edge pixels repeated into the margin, so that every window of (2r + 1)^2 pixels lies
// inside it. Each page row is then rebuilt in place from the copy: a channel takes the
// window's median m (the 2r(r + 1)-th smallest value, one below the middle) when it lies
// more than the threshold away from m.
//
// Two ways to the same value, chosen once per call:
//  - sliding histograms (any radius): per row, 256 counters per channel (with 16 coarse
//    ones to find the median quickly) see one window column enter and one leave per
//    pixel, so a pixel costs O(r);
//  - selection networks for radius 1 and 2 (AVX2): 32 bytes at a time, the window's
//    columns sorted once and merged, keeping only the ranks that can still be the one
//    wanted: the k-th smallest of two sorted runs A and B is min over i + j = k of
//    max(A_i, B_j).
#include <string.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "base/zb_util.h"
#include "geometry/filter.h"
#include "geometry/transform.h"

namespace zor {
namespace filter {

void MedianRowHistogram(uint8_t* dst, const uint8_t* window, int64_t stride, const MedianRow& row) {
  const uint32_t r = row.radius, bpp = row.bytesPerPixel, side = 2 * r + 1;
  const uint32_t channels = row.keepAlpha ? bpp - 1 : bpp;
  const uint32_t target = 2 * r * (r + 1);
  uint32_t* const hist = row.histograms;
  memset(hist, 0, sizeof(uint32_t) * kHistogramCounters * channels);
  auto column = [&](uint32_t col, uint32_t add) {  // add 1: enters, else leaves
    const uint8_t* p = window + size_t(col) * bpp;
    for (uint32_t c = 0; c < channels; ++c) {
      uint32_t* fine = hist + c * kHistogramCounters;
      uint32_t* coarse = fine + 256;
      const uint8_t* q = p + c;
      for (uint32_t i = 0; i < side; ++i, q += stride) {
        fine[*q] += add;
        coarse[*q >> 4] += add;
      }
    }
  };
  for (uint32_t col = 0; col < 2 * r; ++col) column(col, 1);
  const uint8_t* centre = window + int64_t(r) * stride + size_t(r) * bpp;
  for (uint32_t x = 0; x < row.width; ++x) {
    column(x + 2 * r, 1);
    const uint8_t* p = centre + size_t(x) * bpp;
    uint8_t* d = dst + size_t(x) * bpp;
    for (uint32_t c = 0; c < channels; ++c) {
      const uint32_t* fine = hist + c * kHistogramCounters;
      const uint32_t* coarse = fine + 256;
      uint32_t below = 0, bin = 0;
      while (below + coarse[bin] < target) below += coarse[bin++];
      uint32_t m = bin * 16;
      while (below + fine[m] < target) below += fine[m++];
      const int32_t v = p[c];
      d[c] = (v > int32_t(m + row.threshold) || v < int32_t(m) - int32_t(row.threshold)) ? uint8_t(m) : uint8_t(v);
    }
    if (channels < bpp) d[channels] = p[channels];
    column(x, uint32_t(-1));
  }
}

#ifdef ZOR_FILTER_X86
namespace {

// The lane operations the networks are written in: bytes one by one (row ends) or 32
// at a time.
struct ByteLanes {
  using V = uint8_t;
  static V Load(const uint8_t* p) { return *p; }
  static void Store(uint8_t* p, V v) { *p = v; }
  static V Min(V a, V b) { return a < b ? a : b; }
  static V Max(V a, V b) { return a < b ? b : a; }
};
struct Avx2Lanes {
  using V = __m256i;
  ZOR_AVX2 static V Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  ZOR_AVX2 static void Store(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  ZOR_AVX2 static V Min(V a, V b) { return _mm256_min_epu8(a, b); }
  ZOR_AVX2 static V Max(V a, V b) { return _mm256_max_epu8(a, b); }
};

template <class L>
ZOR_AVX2 inline void Sort2(typename L::V& a, typename L::V& b) {
  const typename L::V lo = L::Min(a, b);
  b = L::Max(a, b);
  a = lo;
}

// The k-th smallest (1-based) of the sorted runs a (NA values) and b (NB values):
// min over i + j = K of max(a_i, b_j), a_0 and b_0 standing for "nothing"; unrolled
// at compile time, i from I to Last.
template <class L, int NA, int NB, int K, int I, int Last>
ZOR_AVX2 inline typename L::V RankFrom(const typename L::V* a, const typename L::V* b) {
  constexpr int J = K - I;
  typename L::V term;
  if constexpr (I == 0) term = b[J - 1];
  else if constexpr (J == 0) term = a[I - 1];
  else term = L::Max(a[I - 1], b[J - 1]);
  if constexpr (I == Last) return term;
  else return L::Min(term, RankFrom<L, NA, NB, K, I + 1, Last>(a, b));
}

// out[k - From] = the k-th smallest of a and b, for k = From..To.
template <class L, int NA, int NB, int From, int To>
ZOR_AVX2 inline void MergeRanks(const typename L::V* a, const typename L::V* b, typename L::V* out) {
  constexpr int First = From - NB > 0 ? From - NB : 0, Last = From < NA ? From : NA;
  out[0] = RankFrom<L, NA, NB, From, First, Last>(a, b);
  if constexpr (From < To) MergeRanks<L, NA, NB, From + 1, To>(a, b, out + 1);
}

// What the network kernels share: the replacement rule and the alpha byte.
struct Finish {
  uint32_t threshold;
  bool keepAlpha;
  uint32_t bytesPerPixel;
};

template <class L>
ZOR_AVX2 inline typename L::V Replace(typename L::V m, typename L::V p, const Finish& f, size_t at);

template <>
ZOR_AVX2 inline uint8_t Replace<ByteLanes>(uint8_t m, uint8_t p, const Finish& f, size_t at) {
  if (f.keepAlpha && at % f.bytesPerPixel == f.bytesPerPixel - 1) return p;
  const uint32_t diff = p > m ? p - m : m - p;
  return diff > f.threshold ? m : p;
}

template <>
ZOR_AVX2 inline __m256i Replace<Avx2Lanes>(__m256i m, __m256i p, const Finish& f, size_t) {
  __m256i out = m;
  if (f.threshold) {
    const __m256i diff = _mm256_or_si256(_mm256_subs_epu8(p, m), _mm256_subs_epu8(m, p));
    const __m256i keep = _mm256_cmpeq_epi8(_mm256_subs_epu8(diff, _mm256_set1_epi8(static_cast<char>(f.threshold))), _mm256_setzero_si256());
    out = _mm256_blendv_epi8(m, p, keep);
  }
  if (f.keepAlpha) {
    // 32-byte steps start on a pixel.
    const __m256i alpha = f.bytesPerPixel == 2 ? _mm256_set1_epi16(static_cast<int16_t>(0xFF00)) : _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
    out = _mm256_blendv_epi8(out, p, alpha);
  }
  return out;
}

// Radius 1: the 4th smallest of 9. Columns sorted, then ranks 1..4 of the first two
// merged, then rank 4 of that and the third.
template <class L>
ZOR_AVX2 inline void Median3At(uint8_t* dst, const uint8_t* window, int64_t stride, size_t at, size_t bpp, const Finish& f) {
  using V = typename L::V;
  V col[3][3];
  for (int c = 0; c < 3; ++c) {
    const uint8_t* p = window + at + size_t(c) * bpp;
    V a = L::Load(p), b = L::Load(p + stride), d = L::Load(p + 2 * stride);
    Sort2<L>(a, b);
    Sort2<L>(b, d);
    Sort2<L>(a, b);
    col[c][0] = a;
    col[c][1] = b;
    col[c][2] = d;
  }
  V ab[4];
  MergeRanks<L, 3, 3, 1, 4>(col[0], col[1], ab);
  V m;
  MergeRanks<L, 4, 3, 4, 4>(ab, col[2], &m);
  L::Store(dst + at, Replace<L>(m, L::Load(window + stride + at + bpp), f, at));
}

template <class L>
ZOR_AVX2 inline void Sort5(typename L::V* v) {
  Sort2<L>(v[0], v[1]);
  Sort2<L>(v[3], v[4]);
  Sort2<L>(v[2], v[4]);
  Sort2<L>(v[2], v[3]);
  Sort2<L>(v[0], v[3]);
  Sort2<L>(v[0], v[2]);
  Sort2<L>(v[1], v[4]);
  Sort2<L>(v[1], v[3]);
  Sort2<L>(v[1], v[2]);
}

// Radius 2: the 12th smallest of 25. Columns 0+1 and 2+3 merged whole (10 each), ranks
// 7..12 of their union (the only ones that can be the 12th once column 4 joins), then
// rank 12 with column 4.
template <class L>
ZOR_AVX2 inline void Median5At(uint8_t* dst, const uint8_t* window, int64_t stride, size_t at, size_t bpp, const Finish& f) {
  using V = typename L::V;
  V col[5][5];
  for (int c = 0; c < 5; ++c) {
    const uint8_t* p = window + at + size_t(c) * bpp;
    for (int i = 0; i < 5; ++i) col[c][i] = L::Load(p + i * stride);
    Sort5<L>(col[c]);
  }
  V left[10], right[10], middle[6];
  MergeRanks<L, 5, 5, 1, 10>(col[0], col[1], left);
  MergeRanks<L, 5, 5, 1, 10>(col[2], col[3], right);
  // Ranks 7..12 of the union: min over p + q = k, p and q in 0..10.
  MergeRanks<L, 10, 10, 7, 12>(left, right, middle);
  // Rank 12 with column 4: min over i + j = 12, i in 7..12 (middle[i - 7]), j = 12 - i.
  V m = middle[5];
  for (int i = 7; i < 12; ++i) m = L::Min(m, L::Max(middle[i - 7], col[4][12 - i - 1]));
  L::Store(dst + at, Replace<L>(m, L::Load(window + 2 * stride + at + 2 * bpp), f, at));
}

// Radius 1, 32 bytes at a time: every output byte from its own nine values.
ZOR_AVX2 void MedianRow3Avx2(uint8_t* dst, const uint8_t* window, int64_t stride, const MedianRow& row) {
  const size_t bpp = row.bytesPerPixel, bytes = size_t(row.width) * bpp;
  const Finish f = {row.threshold, row.keepAlpha, row.bytesPerPixel};
  if (bytes < 32) {
    for (size_t i = 0; i < bytes; ++i) Median3At<ByteLanes>(dst, window, stride, i, bpp, f);
    return;
  }
  // bytes is whole pixels, so every step starts on a pixel.
  size_t i = 0;
  do Median3At<Avx2Lanes>(dst, window, stride, i, bpp, f);
  while (NextStep(&i, bytes));
}

// Batcher's odd-even merge of two sorted runs of 5 held in x[0..4] and x[5..9]: the
// merged run ends in x[kMerged5And5[0..9]].
constexpr int kMerged5And5[10] = {0, 1, 2, 3, 4, 6, 7, 8, 5, 9};
constexpr int kMerge5And5[13][2] = {{0, 5}, {4, 9}, {4, 5}, {2, 7}, {2, 4}, {7, 5}, {1, 6}, {3, 8}, {3, 6}, {1, 2}, {3, 4}, {6, 7}, {8, 5}};

// The same merge of two runs of 10 in x[0..9] and x[10..19], cut down to the
// exchanges that ranks 7..12 depend on: those ranks end in x[kRanks7To12[0..5]].
constexpr int kRanks7To12[6] = {6, 7, 8, 9, 12, 13};
constexpr int kMerge10And10Ranks7To12[27][2] = {{0, 10}, {8, 18}, {8, 10}, {4, 14}, {4, 8},  {14, 10}, {2, 12}, {6, 16}, {6, 12},
                                                {6, 8},  {12, 14}, {1, 11}, {9, 19}, {9, 11}, {5, 15},  {5, 9},  {15, 11}, {3, 13},
                                                {7, 17}, {7, 13}, {3, 5},  {7, 9},  {13, 15}, {5, 6},   {7, 8},  {9, 12},  {13, 14}};

// Applies a network's exchanges with every index a constant, so that the values stay
// in registers whatever the compiler's unrolling limits.
template <class L, const auto& kPairs, size_t... I>
ZOR_AVX2 inline void ApplyNetwork(typename L::V* x, std::index_sequence<I...>) {
  (Sort2<L>(x[kPairs[I][0]], x[kPairs[I][1]]), ...);
}
template <class L, const auto& kPairs>
ZOR_AVX2 inline void ApplyNetwork(typename L::V* x) {
  ApplyNetwork<L, kPairs>(x, std::make_index_sequence<std::size(kPairs)>());
}

// Radius 2, with the work neighbours share done once per position of the window row:
// the sorted column S(j) of every byte position j, then P(j) = S(j) merged with S(j + 1
// pixel). Output byte i is rank 12 of P(i), P(i + 2 pixels) and S(i + 4 pixels). The
// row goes in chunks whose S and P rows stay in the first-level cache.
constexpr size_t kChunk = 960;  // whole pixels of 2, 3 and 4 bytes
constexpr size_t kChunkStride = kChunk + 4 * 4 + 32;

ZOR_AVX2 void Median5Chunk(uint8_t* dst, const uint8_t* window, int64_t stride, size_t bytes, size_t bpp, const Finish& f, uint8_t* sorted, uint8_t* merged) {
  using L = Avx2Lanes;
  using V = L::V;
  size_t j = 0;
  do {
    V v[5];
    for (int k = 0; k < 5; ++k) v[k] = L::Load(window + j + k * stride);
    Sort5<L>(v);
    for (int k = 0; k < 5; ++k) L::Store(sorted + k * kChunkStride + j, v[k]);
  } while (NextStep(&j, bytes + 4 * bpp));
  j = 0;
  do {
    V x[10];
    for (int k = 0; k < 5; ++k) {
      x[k] = L::Load(sorted + k * kChunkStride + j);
      x[5 + k] = L::Load(sorted + k * kChunkStride + j + bpp);
    }
    ApplyNetwork<L, kMerge5And5>(x);
    for (int k = 0; k < 10; ++k) L::Store(merged + k * kChunkStride + j, x[kMerged5And5[k]]);
  } while (NextStep(&j, bytes + 2 * bpp));
  const uint8_t* centre = window + 2 * stride + 2 * bpp;
  size_t i = 0;
  do {
    V x[20];
    for (int k = 0; k < 10; ++k) {
      x[k] = L::Load(merged + k * kChunkStride + i);
      x[10 + k] = L::Load(merged + k * kChunkStride + i + 2 * bpp);
    }
    ApplyNetwork<L, kMerge10And10Ranks7To12>(x);
    V m = x[kRanks7To12[5]];
    for (int r = 7; r < 12; ++r) m = L::Min(m, L::Max(x[kRanks7To12[r - 7]], L::Load(sorted + (12 - r - 1) * kChunkStride + i + 4 * bpp)));
    L::Store(dst + i, Replace<L>(m, L::Load(centre + i), f, i));
  } while (NextStep(&i, bytes));
}

ZOR_AVX2 void MedianRow5Avx2(uint8_t* dst, const uint8_t* window, int64_t stride, const MedianRow& row) {
  const size_t bpp = row.bytesPerPixel, bytes = size_t(row.width) * bpp;
  const Finish f = {row.threshold, row.keepAlpha, row.bytesPerPixel};
  if (bytes < 32) {
    for (size_t i = 0; i < bytes; ++i) Median5At<ByteLanes>(dst, window, stride, i, bpp, f);
    return;
  }
  alignas(32) uint8_t scratch[15 * kChunkStride];
  for (size_t at = 0; at < bytes; at += kChunk) {
    size_t n = std::min(kChunk, bytes - at);
    if (n < 32) {
      // A short last chunk moves back over the one before (the same values again).
      at = bytes - 32;
      n = 32;
    }
    Median5Chunk(dst + at, window + at, stride, n, bpp, f, scratch, scratch + 5 * kChunkStride);
  }
}

}  // namespace
#endif



MedianRowFn MedianRowNetwork(uint32_t radius) {
#ifdef ZOR_FILTER_X86
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  if (hasAvx2 && radius == 1) return MedianRow3Avx2;
  if (hasAvx2 && radius == 2) return MedianRow5Avx2;
#else
  (void)radius;
#endif
  return nullptr;
}

}  // namespace filter

namespace {

// Copies the page into `temp` with an r-pixel margin of repeated edge pixels: temp row
// j is page row clamp(j - r), its first and last pixels repeated r times on each side.
// One tick per page row; a stop gives RC_CANCELLED.
ZRESULT CopyWithMargin(DFrameBuffer* page, DFrameBuffer* temp, uint32_t r, DCallback_* cb) {
  const uint32_t width = page->GetWidth(), height = page->GetHeight(), bpp = page->GetBPP() / 8;
  const size_t rowBytes = size_t(width) * bpp;
  geom::Lock in(page), out(temp);
  for (uint32_t j = 0; j < height + 2 * r; ++j) {
    const uint32_t y = j < r ? 0 : std::min(j - r, height - 1);
    ZRESULT rc = in.Row(y, ZB_LOCK_READ);
    if (rc == RC_OK) rc = out.Row(j, ZB_LOCK_WRITE);
    if (rc != RC_OK) return rc;
    const uint8_t* s = in.Bits();
    uint8_t* d = out.Bits();
    memcpy(d + size_t(r) * bpp, s, rowBytes);
    for (uint32_t i = 0; i < r; ++i) {
      memcpy(d + size_t(i) * bpp, s, bpp);
      memcpy(d + size_t(r + width + i) * bpp, s + rowBytes - bpp, bpp);
    }
    out.Release();
    in.Release();
    // Rows of the page, not the repeats of its first and last row, are the ticks.
    if (j >= r && j - r < height && !zb_Cb_Tick(cb, 1)) return RC_CANCELLED;
  }
  return RC_OK;
}

}  // namespace

ZRESULT FilterPageMedian(Page* page, uint32_t radius, uint32_t threshold, uint32_t flags) {
  if (radius == 0) return RC_OK;  // a window of one pixel: nothing to do
  if (radius > filter::kMaxMedianRadius) return RC_INVALID_ARG;
  DFrameBuffer* fb = page->frameBuffer;
  const uint32_t width = fb->GetWidth(), height = fb->GetHeight(), bpp = fb->GetBPP() / 8;
  const uint64_t tempWidth = uint64_t(width) + 2 * radius, tempHeight = uint64_t(height) + 2 * radius;
  if (tempWidth > INT32_MAX || tempHeight > INT32_MAX) return RC_IMAGE_TOO_LARGE;

  filter::MedianRow row = {};
  row.radius = radius;
  row.width = width;
  row.bytesPerPixel = bpp;
  row.threshold = threshold;
  row.keepAlpha = (bpp == 2 || bpp == 4) && !(flags & IMG_FILTER_ALPHA);
  filter::MedianRowFn kernel = filter::MedianRowNetwork(radius);
  zb::Buffer histograms;
  if (!kernel) {
    if (!histograms.Allocate(sizeof(uint32_t) * filter::kHistogramCounters * bpp)) return RC_OUT_OF_MEMORY;
    row.histograms = reinterpret_cast<uint32_t*>(histograms.data());
    kernel = filter::MedianRowHistogram;
  }

  DFrameBuffer* temp = nullptr;
  ZRESULT rc = CreatePixelStore(page, uint32_t(tempWidth), uint32_t(tempHeight), fb->GetBPP(), fb->GetAlign(), &temp);
  if (rc != RC_OK) return rc;
  const uint32_t side = 2 * radius + 1;
  const uint32_t tempRows = temp->GetMaxRows(uint32_t(tempWidth));
  if (tempRows < side) {
    zb_Release(temp);
    return RC_FAILED;  // the window's rows cannot be locked together
  }

  DCallback_* cb = &page->callback;
  zb_Cb_Start(cb, uint32_t(std::min<uint64_t>(2 * uint64_t(height), UINT32_MAX)), 1);
  rc = CopyWithMargin(fb, temp, radius, cb);
  // In bands: the window rows of `band` page rows from the copy, those rows of the page.
  const uint32_t band = std::max(1u, std::min(tempRows - (side - 1), fb->GetMaxRows(width)));
  geom::Lock in(temp), out(fb);
  for (uint32_t y = 0; y < height && rc == RC_OK; y += band) {
    const uint32_t n = std::min(band, height - y);
    const ZB_RECT windowRect = {0, int32_t(y), int32_t(tempWidth), int32_t(y + n + side - 1)};
    const ZB_RECT pageRect = {0, int32_t(y), int32_t(width), int32_t(y + n)};
    rc = in.Rect(windowRect, ZB_LOCK_READ);
    if (rc == RC_OK) rc = out.Rect(pageRect, ZB_LOCK_WRITE);
    for (uint32_t i = 0; i < n && rc == RC_OK; ++i) {
      kernel(out.Bits() + int64_t(i) * out.Stride(), in.Bits() + int64_t(i) * in.Stride(), in.Stride(), row);
      if (!zb_Cb_Tick(cb, 1)) rc = RC_CANCELLED;
    }
    out.Release();
    in.Release();
  }
  zb_Cb_Finish(cb);
  zb_Release(temp);
  return rc;
}

}  // namespace zor

using namespace zor;

namespace {
const FormatQuery kMedianQuery = {filter::kChannelFormats, filter::kSuggestedFormat};

ZRESULT EnterMedian(HPAGE handle, uint32_t radius, uint32_t threshold, uint32_t flags) {
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &kMedianQuery, &rc);
  if (!page) return rc;
  if (!(filter::kChannelFormats & FormatBit(page->format))) return RC_INVALID_PAGE_FORMAT;
  return FilterPageMedian(page, radius, threshold, flags);
}
}  // namespace

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFilterMedian(HPAGE handle, uint32_t radius, uint32_t flags) { return EnterMedian(handle, radius, 0, flags); }

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFilterDespeckle(HPAGE handle, uint32_t flags) { return EnterMedian(handle, 1, 32, flags); }

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFilterDustScratch(HPAGE handle, uint32_t radius, uint8_t threshold, uint32_t flags) {
  return EnterMedian(handle, radius, threshold, flags);
}
