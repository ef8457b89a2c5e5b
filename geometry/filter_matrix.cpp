// Convolution with a caller's matrix (IMG_PageFilterMatrix) and the nine built-in
// 3 x 3 matrices (IMG_PageFilterStdMatrix).
//
// Only the non-zero coefficients are kept, as taps with their column and row offsets.
// The result goes into a new store that replaces the page's only when every pixel is
// done. The page is worked in four edge strips, as deep as the taps reach past each
// edge (the only place where coordinates are clamped to the page, so that edge pixels
// repeat), and then the interior, in lock rectangles that both stores can map at once,
// each walked in tiles of 32 x 32 pixels for progress.
//
// Every byte of a pixel is filtered alike (taps step whole pixels, so a byte only
// meets bytes of its own channel); the alpha byte is then put back from the source
// unless the caller asked for it to be filtered too. Interior rows go through a row
// kernel chosen once per call: 16-bit lanes when the matrix keeps every sum within
// 16 bits (all built-in matrices do), 64-bit plain arithmetic otherwise.
#include <string.h>

#include <algorithm>

#include "base/zb_util.h"
#include "geometry/filter.h"
#include "geometry/transform.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZOR_FILTER_X86 1
#define ZOR_AVX2 __attribute__((target("avx2")))
#endif

namespace zor {

static_assert(sizeof(FilterMatrix) == 20, "FilterMatrix is packed to 20 bytes");
static_assert(offsetof(FilterMatrix, divisor) == 4 && offsetof(FilterMatrix, bias) == 8 && offsetof(FilterMatrix, coefficients) == 12);

namespace filter {

namespace {

inline uint8_t ClampByte(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// sum / divisor truncated toward zero, plus bias, clamped.
inline uint8_t Finish(int64_t sum, const ConvolveRow& row) { return ClampByte(sum / int64_t(row.divisor) + row.bias); }

#ifdef ZOR_FILTER_X86
// 32 output bytes per step in two halves of 16 signed 16-bit sums. The last step is
// moved back to end at the row's end (rewriting a few bytes with the same values), so
// no load reaches past the bytes the taps cover.
template <bool kDivide>
ZOR_AVX2 void ConvolveRowNarrowAvx2(uint8_t* dst, const uint8_t* src, size_t bytes, const ConvolveRow& row) {
  if (bytes < 32) {
    ConvolveRowPlain(dst, src, bytes, row);
    return;
  }
  const __m256i magic = _mm256_set1_epi16(static_cast<int16_t>(row.magic));
  const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(row.shift));
  const __m256i bias = _mm256_set1_epi16(static_cast<int16_t>(row.bias));
  // Alpha bytes of 2- and 4-byte pixels (a 32-byte step starts on a pixel).
  __m256i alpha = _mm256_setzero_si256();
  if (row.keepAlpha) alpha = row.bytesPerPixel == 2 ? _mm256_set1_epi16(static_cast<int16_t>(0xFF00)) : _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const uint32_t taps = row.taps;
  const int16_t* coef = row.coefficients16;
  const int64_t* offsets = row.offsets;
  for (size_t i = 0;; i += 32) {
    if (i + 32 > bytes) i = bytes - 32;  // bytes is whole pixels, so i stays on a pixel
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    const uint8_t* at = src + i;
    for (uint32_t t = 0; t < taps; ++t) {
      const uint8_t* p = at + offsets[t];
      const __m256i c = _mm256_set1_epi16(coef[t]);
      lo = _mm256_add_epi16(lo, _mm256_mullo_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), c));
      hi = _mm256_add_epi16(hi, _mm256_mullo_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))), c));
    }
    if constexpr (kDivide) {
      lo = _mm256_sign_epi16(_mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_abs_epi16(lo), magic), shift), lo);
      hi = _mm256_sign_epi16(_mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_abs_epi16(hi), magic), shift), hi);
    }
    lo = _mm256_adds_epi16(lo, bias);
    hi = _mm256_adds_epi16(hi, bias);
    __m256i out = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
    if (row.keepAlpha) out = _mm256_blendv_epi8(out, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), alpha);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), out);
    if (i + 32 >= bytes) break;
  }
}
#endif

}  // namespace

void ConvolveRowPlain(uint8_t* dst, const uint8_t* src, size_t bytes, const ConvolveRow& row) {
  const uint32_t bpp = row.bytesPerPixel;
  const uint32_t filtered = row.keepAlpha ? bpp - 1 : bpp;
  for (size_t i = 0; i + bpp <= bytes; i += bpp) {
    for (uint32_t c = 0; c < filtered; ++c) {
      const uint8_t* at = src + i + c;
      int64_t sum = 0;
      for (uint32_t t = 0; t < row.taps; ++t) sum += int64_t(row.coefficients[t]) * at[row.offsets[t]];
      dst[i + c] = Finish(sum, row);
    }
    if (filtered < bpp) dst[i + filtered] = src[i + filtered];
  }
}

bool PrepareNarrow(ConvolveRow* row, int64_t largestPositiveSum, int64_t largestNegativeSum) {
  row->magic = 0;
  row->shift = 0;
  if (largestPositiveSum > 32767 || largestNegativeSum > 32767 || row->bias < -32768 || row->bias > 32767) return false;
  const uint64_t largest = uint64_t(std::max(largestPositiveSum, largestNegativeSum));
  const uint64_t d = row->divisor;
  if (d == 1) return true;
  if (d > largest) return true;  // every quotient is 0: magic 0
  // (a * m) >> (16 + s) == a / d for all a <= largest when m = ceil(2^(16+s) / d) and
  // largest * (m * d - 2^(16+s)) < 2^(16+s): the error term stays below 1 / d.
  for (uint32_t s = 0; s < 16; ++s) {
    const uint64_t unit = uint64_t{1} << (16 + s);
    const uint64_t m = (unit + d - 1) / d;
    if (m > 0xFFFF) break;
    if (largest * (m * d - unit) < unit) {
      row->magic = static_cast<uint16_t>(m);
      row->shift = s;
      return true;
    }
  }
  return false;
}

ConvolveRowFn ConvolveRowKernel(const ConvolveRow& row, bool narrow) {
#ifdef ZOR_FILTER_X86
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  if (narrow && hasAvx2) return row.divisor == 1 ? ConvolveRowNarrowAvx2<false> : ConvolveRowNarrowAvx2<true>;
#else
  (void)narrow;
#endif
  return ConvolveRowPlain;
}

}  // namespace filter

namespace {

using filter::ConvolveRow;

// The taps of one call and how far they reach past each side of a pixel.
struct Taps {
  uint32_t count = 0;
  int32_t* coefficients = nullptr;
  int16_t* coefficients16 = nullptr;
  int32_t* dx = nullptr;
  int32_t* dy = nullptr;
  int64_t* offsets = nullptr;  // for the current source lock's stride
  uint32_t left = 0, top = 0, right = 0, bottom = 0;
  int64_t positiveSum = 0, negativeSum = 0;  // largest sums of either sign
  zb::Buffer storage;

  ZRESULT Build(const FilterMatrix& m) {
    const uint32_t n = m.size * m.size;
    for (uint32_t i = 0; i < n; ++i) count += m.coefficients[i] != 0;
    // Room for the five arrays, each aligned to 8 bytes.
    const size_t words = 3 * ((size_t(count) * 4 + 7) / 8) + (size_t(count) * 2 + 7) / 8 + count;
    if (!storage.Allocate(words * 8)) return RC_OUT_OF_MEMORY;
    uint8_t* p = storage.data();
    auto take = [&p](size_t bytes) {
      uint8_t* at = p;
      p += (bytes + 7) / 8 * 8;
      return at;
    };
    coefficients = reinterpret_cast<int32_t*>(take(size_t(count) * 4));
    dx = reinterpret_cast<int32_t*>(take(size_t(count) * 4));
    dy = reinterpret_cast<int32_t*>(take(size_t(count) * 4));
    coefficients16 = reinterpret_cast<int16_t*>(take(size_t(count) * 2));
    offsets = reinterpret_cast<int64_t*>(take(size_t(count) * 8));
    const int32_t r = int32_t((m.size + 1) / 2) - 1;
    uint32_t k = 0;
    for (uint32_t i = 0; i < m.size; ++i) {
      for (uint32_t j = 0; j < m.size; ++j) {
        const int32_t c = m.coefficients[size_t(i) * m.size + j];
        if (c == 0) continue;
        coefficients[k] = c;
        coefficients16[k] = static_cast<int16_t>(c);  // used only when every sum fits 16 bits
        dx[k] = int32_t(j) - r;
        dy[k] = int32_t(i) - r;
        left = std::max<uint32_t>(left, dx[k] < 0 ? uint32_t(-dx[k]) : 0);
        right = std::max<uint32_t>(right, dx[k] > 0 ? uint32_t(dx[k]) : 0);
        top = std::max<uint32_t>(top, dy[k] < 0 ? uint32_t(-dy[k]) : 0);
        bottom = std::max<uint32_t>(bottom, dy[k] > 0 ? uint32_t(dy[k]) : 0);
        (c > 0 ? positiveSum : negativeSum) += 255 * (c > 0 ? int64_t(c) : -int64_t(c));
        ++k;
      }
    }
    return RC_OK;
  }

  void SetStride(int64_t stride, uint32_t bytesPerPixel) {
    for (uint32_t t = 0; t < count; ++t) offsets[t] = int64_t(dy[t]) * stride + int64_t(dx[t]) * bytesPerPixel;
  }
};

// Side of the interior lock rectangles along one axis: what the destination can lock,
// and the source less the taps' reach, rounded down to whole tiles above one tile.
constexpr uint32_t kTile = 32;
uint32_t LockSide(uint32_t dstSquare, uint32_t srcSquare, uint32_t reach) {
  uint32_t side = std::min(dstSquare, srcSquare > reach ? srcSquare - reach : 1u);
  if (side > kTile) side -= side % kTile;
  return std::max(side, 1u);
}

// Tiles along one axis of `length` pixels in locks of `side`.
uint64_t TilesAlong(uint32_t length, uint32_t side) {
  uint64_t tiles = uint64_t(length / side) * ((side + kTile - 1) / kTile);
  if (length % side) tiles += (length % side + kTile - 1) / kTile;
  return tiles;
}

// Pixels of `area` with every tap's coordinates clamped to the page, one row at a time.
ZRESULT ConvolveClamped(DFrameBuffer* src, DFrameBuffer* dst, const ZB_RECT& area, const Taps& taps, const ConvolveRow& row) {
  if (area.left >= area.right || area.top >= area.bottom) return RC_OK;
  const int32_t width = int32_t(src->GetWidth()), height = int32_t(src->GetHeight());
  const uint32_t bpp = row.bytesPerPixel;
  const uint32_t filtered = row.keepAlpha ? bpp - 1 : bpp;
  const ZB_RECT cols = {std::max(0, area.left - int32_t(taps.left)), 0, std::min(width, area.right + int32_t(taps.right)), 0};
  geom::Lock in(src), out(dst);
  for (int32_t y = area.top; y < area.bottom; ++y) {
    const ZB_RECT srcRect = {cols.left, std::max(0, y - int32_t(taps.top)), cols.right, std::min(height, y + int32_t(taps.bottom) + 1)};
    const ZB_RECT dstRect = {area.left, y, area.right, y + 1};
    ZRESULT rc = in.Rect(srcRect, ZB_LOCK_READ);
    if (rc == RC_OK) rc = out.Rect(dstRect, ZB_LOCK_WRITE);
    if (rc != RC_OK) return rc;
    const uint8_t* s = in.Bits();
    const int64_t stride = in.Stride();
    uint8_t* d = out.Bits();
    for (int32_t x = area.left; x < area.right; ++x, d += bpp) {
      for (uint32_t c = 0; c < filtered; ++c) {
        int64_t sum = 0;
        for (uint32_t t = 0; t < taps.count; ++t) {
          const int32_t sx = std::clamp(x + taps.dx[t], 0, width - 1), sy = std::clamp(y + taps.dy[t], 0, height - 1);
          sum += int64_t(taps.coefficients[t]) * s[int64_t(sy - srcRect.top) * stride + int64_t(sx - srcRect.left) * bpp + c];
        }
        d[c] = filter::ClampByte(sum / int64_t(row.divisor) + row.bias);
      }
      if (filtered < bpp) d[filtered] = s[int64_t(y - srcRect.top) * stride + int64_t(x - srcRect.left) * bpp + filtered];
    }
    out.Release();
    in.Release();
  }
  return RC_OK;
}

// The interior [x0, x1) x [y0, y1), where every tap stays inside the page: lock
// rectangles of lockW x lockH destination pixels (with the taps' reach around them in
// the source), each walked in bands of one tile's height; one tick per tile.
ZRESULT ConvolveInterior(DFrameBuffer* src, DFrameBuffer* dst, const ZB_RECT& interior, uint32_t lockW, uint32_t lockH, Taps& taps, ConvolveRow& row,
                         filter::ConvolveRowFn kernel, geom::Progress& progress) {
  const uint32_t bpp = row.bytesPerPixel;
  geom::Lock in(src), out(dst);
  for (int64_t ly = interior.top; ly < interior.bottom; ly += lockH) {
    const int32_t lh = int32_t(std::min<int64_t>(lockH, interior.bottom - ly));
    for (int64_t lx = interior.left; lx < interior.right; lx += lockW) {
      const int32_t lw = int32_t(std::min<int64_t>(lockW, interior.right - lx));
      const ZB_RECT dstRect = {int32_t(lx), int32_t(ly), int32_t(lx) + lw, int32_t(ly) + lh};
      const ZB_RECT srcRect = {dstRect.left - int32_t(taps.left), dstRect.top - int32_t(taps.top), dstRect.right + int32_t(taps.right),
                               dstRect.bottom + int32_t(taps.bottom)};
      ZRESULT rc = in.Rect(srcRect, ZB_LOCK_READ);
      if (rc == RC_OK) rc = out.Rect(dstRect, ZB_LOCK_WRITE);
      if (rc != RC_OK) return rc;
      taps.SetStride(in.Stride(), bpp);
      const uint8_t* centre = in.Bits() + int64_t(taps.top) * in.Stride() + int64_t(taps.left) * bpp;
      const size_t bytes = size_t(lw) * bpp;
      const uint32_t tilesAcross = (uint32_t(lw) + kTile - 1) / kTile;
      for (int32_t band = 0; band < lh; band += int32_t(kTile)) {
        const int32_t end = std::min<int32_t>(lh, band + int32_t(kTile));
        for (int32_t y = band; y < end; ++y) kernel(out.Bits() + int64_t(y) * out.Stride(), centre + int64_t(y) * in.Stride(), bytes, row);
        for (uint32_t t = 0; t < tilesAcross; ++t) progress.Tick();
      }
      out.Release();
      in.Release();
    }
  }
  return RC_OK;
}

// The nine built-in matrices, rows top to bottom.
struct StdMatrix {
  int32_t coefficients[9];
  uint32_t divisor;
  int32_t bias;
};
constexpr StdMatrix kStdMatrices[9] = {
    {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9, 0},
    {{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16, 0},
    {{0, -2, 0, -2, 11, -2, 0, -2, 0}, 3, 0},
    {{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1, 0},
    {{-1, 0, -1, 0, 4, 0, -1, 0, -1}, 1, 127},
    {{0, -1, 0, -1, 4, -1, 0, -1, 0}, 1, 127},
    {{-1, -1, -1, -1, 8, -1, -1, -1, -1}, 1, 127},
    {{1, -2, 1, -2, 4, -2, 1, -2, 1}, 1, 127},
    {{1, 1, 1, 0, 0, 0, -1, -1, -1}, 1, 127},
};

// The matrix checks, made before the page is looked at.
bool IsUsableMatrix(const FilterMatrix* m) {
  if (!m || m->divisor == 0 || m->size < 1 || m->size > 15 || !m->coefficients) return false;
  for (uint32_t i = 0; i < m->size * m->size; ++i)
    if (m->coefficients[i] != 0) return true;
  return false;  // all zero
}

}  // namespace

ZRESULT FilterPageMatrix(Page* page, const FilterMatrix& matrix, uint32_t flags) {
  DFrameBuffer* src = page->frameBuffer;
  const uint32_t width = src->GetWidth(), height = src->GetHeight(), bpp = src->GetBPP() / 8;
  Taps taps;
  ZRESULT rc = taps.Build(matrix);
  if (rc != RC_OK) return rc;
  ConvolveRow row = {};
  row.taps = taps.count;
  row.coefficients = taps.coefficients;
  row.coefficients16 = taps.coefficients16;
  row.offsets = taps.offsets;
  row.divisor = matrix.divisor;
  row.bias = matrix.bias;
  row.bytesPerPixel = bpp;
  row.keepAlpha = (bpp == 2 || bpp == 4) && !(flags & IMG_FILTER_ALPHA);
  const bool narrow = filter::PrepareNarrow(&row, taps.positiveSum, taps.negativeSum);
  const filter::ConvolveRowFn kernel = filter::ConvolveRowKernel(row, narrow);

  DFrameBuffer* dst = nullptr;
  rc = CreatePixelStore(page, width, height, src->GetBPP(), 4, &dst);
  if (rc != RC_OK) return rc;

  // Edge strips: rows [0, yTop) and [yBottom, H) across the page, then columns
  // [0, xLeft) and [xRight, W) of the rows between; the rest is the interior.
  const uint32_t yTop = std::min(taps.top, height), yBottom = std::max(yTop, height > taps.bottom ? height - taps.bottom : 0u);
  const uint32_t xLeft = std::min(taps.left, width), xRight = std::max(xLeft, width > taps.right ? width - taps.right : 0u);
  const ZB_RECT strips[4] = {{0, 0, int32_t(width), int32_t(yTop)},
                             {0, int32_t(yBottom), int32_t(width), int32_t(height)},
                             {0, int32_t(yTop), int32_t(xLeft), int32_t(yBottom)},
                             {int32_t(xRight), int32_t(yTop), int32_t(width), int32_t(yBottom)}};
  const ZB_RECT interior = {int32_t(xLeft), int32_t(yTop), int32_t(xRight), int32_t(yBottom)};
  const uint32_t lockH = LockSide(dst->GetMaxSquare(), src->GetMaxSquare(), taps.top + taps.bottom);
  const uint32_t lockW = LockSide(dst->GetMaxSquare(), src->GetMaxSquare(), taps.left + taps.right);
  uint64_t tiles = 0;
  if (interior.left < interior.right && interior.top < interior.bottom)
    tiles = TilesAlong(xRight - xLeft, lockW) * TilesAlong(yBottom - yTop, lockH);
  {
    geom::Progress progress(&page->callback, uint32_t(std::min<uint64_t>(4 + tiles, UINT32_MAX)));
    for (const ZB_RECT& strip : strips) {
      if (rc == RC_OK) rc = ConvolveClamped(src, dst, strip, taps, row);
      progress.Tick();
    }
    if (rc == RC_OK && tiles) rc = ConvolveInterior(src, dst, interior, lockW, lockH, taps, row, kernel, progress);
  }
  if (rc != RC_OK) {
    zb_Release(dst);
    return rc;
  }
  InstallPixelStore(page, dst, page->format);
  page->changeFlags |= kChangedPixels;
  return RC_OK;
}

}  // namespace zor

using namespace zor;

namespace {
const FormatQuery kMatrixQuery = {filter::kChannelFormats, filter::kSuggestedFormat};
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFilterMatrix(HPAGE handle, const FilterMatrix* matrix, uint32_t flags) {
  if (!IsUsableMatrix(matrix)) return RC_INVALID_ARG;
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &kMatrixQuery, &rc);
  if (!page) return rc;
  if (!(filter::kChannelFormats & FormatBit(page->format))) return RC_INVALID_PAGE_FORMAT;
  return FilterPageMatrix(page, *matrix, flags);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFilterStdMatrix(HPAGE handle, uint32_t index) {
  if (index > 8) return RC_INVALID_ARG;
  const StdMatrix& m = kStdMatrices[index];
  const FilterMatrix matrix = {3, m.divisor, m.bias, m.coefficients};
  return IMG_PageFilterMatrix(handle, &matrix, 0);
}
