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
// kernel chosen once per call from the sums the matrix can reach (geometry/filter.h):
// 16-bit lanes (all built-in matrices), 32-bit lanes, or 64-bit plain arithmetic.
#include <string.h>

#include <algorithm>

#include "base/zb_util.h"
#include "geometry/filter.h"
#include "geometry/transform.h"

namespace zor {

static_assert(sizeof(FilterMatrix) == 20, "FilterMatrix is packed to 20 bytes");
static_assert(offsetof(FilterMatrix, divisor) == 4 && offsetof(FilterMatrix, bias) == 8 && offsetof(FilterMatrix, coefficients) == 12);

namespace filter {

namespace {

inline uint8_t ClampByte(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// sum / divisor truncated toward zero, plus bias, clamped.
inline uint8_t Finish(int64_t sum, const ConvolveRow& row) { return ClampByte(sum / int64_t(row.divisor) + row.bias); }

#ifdef ZOR_FILTER_X86
// Alpha bytes of 2- and 4-byte pixels in a 32-byte step (steps start on a pixel).
ZOR_AVX2 inline __m256i AlphaMask(const ConvolveRow& row) {
  if (!row.keepAlpha) return _mm256_setzero_si256();
  return row.bytesPerPixel == 2 ? _mm256_set1_epi16(static_cast<int16_t>(0xFF00)) : _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
}

// 16-bit lanes: two halves of 16 sums.
template <bool kDivide>
ZOR_AVX2 void ConvolveRow16Avx2(uint8_t* dst, const uint8_t* src, size_t bytes, const ConvolveRow& row) {
  if (bytes < 32) {
    ConvolveRowPlain(dst, src, bytes, row);
    return;
  }
  const __m256i magic = _mm256_set1_epi16(static_cast<int16_t>(row.magic));
  const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(row.shift));
  const __m256i bias = _mm256_set1_epi16(static_cast<int16_t>(row.laneBias));
  const __m256i alpha = AlphaMask(row);
  const int16_t* coef = row.coefficients16;
  const int64_t* offsets = row.offsets;
  size_t i = 0;
  do {
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    const uint8_t* at = src + i;
    for (uint32_t t = 0; t < row.taps; ++t) {
      const uint8_t* p = at + offsets[t];
      const __m256i c = _mm256_set1_epi16(coef[t]);
      lo = _mm256_add_epi16(lo, _mm256_mullo_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), c));
      hi = _mm256_add_epi16(hi, _mm256_mullo_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))), c));
    }
    if constexpr (kDivide) {
      lo = _mm256_sign_epi16(_mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_abs_epi16(lo), magic), shift), lo);
      hi = _mm256_sign_epi16(_mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_abs_epi16(hi), magic), shift), hi);
    }
    // Saturating: the bias is clamped to what can still reach 0..255.
    lo = _mm256_adds_epi16(lo, bias);
    hi = _mm256_adds_epi16(hi, bias);
    __m256i out = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
    if (row.keepAlpha) out = _mm256_blendv_epi8(out, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), alpha);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), out);
  } while (NextStep(&i, bytes));
}

// |sum| / divisor of eight 32-bit lanes: the high half of |sum| * magic, shifted.
ZOR_AVX2 inline __m256i Divide32(__m256i sum, __m256i magic, __m128i shift) {
  const __m256i a = _mm256_abs_epi32(sum);
  const __m256i even = _mm256_mul_epu32(a, magic);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), magic);
  const __m256i high = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
  return _mm256_sign_epi32(_mm256_srl_epi32(high, shift), sum);
}

// 32-bit lanes: the bytes of two taps interleaved as 16-bit values and multiplied by
// the pair's coefficients and added in one step (madd). Unpacking works within each
// 128-bit half, so the four sums hold bytes {0-3, 8-11}, {4-7, 12-15} of each 16; the
// signed pack puts them back in order.
template <bool kDivide>
ZOR_AVX2 void ConvolveRow32Avx2(uint8_t* dst, const uint8_t* src, size_t bytes, const ConvolveRow& row) {
  if (bytes < 32) {
    ConvolveRowPlain(dst, src, bytes, row);
    return;
  }
  const __m256i magic = _mm256_set1_epi32(static_cast<int32_t>(row.magic));
  const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(row.shift));
  const __m256i bias = _mm256_set1_epi32(row.laneBias);
  const __m256i alpha = AlphaMask(row);
  const uint32_t pairs = (row.taps + 1) / 2;
  const int32_t* coef = row.coefficientPairs;
  const int64_t* offsets = row.offsets;
  size_t i = 0;
  do {
    __m256i sum[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    const uint8_t* at = src + i;
    for (uint32_t k = 0; k < pairs; ++k) {
      const uint8_t* pa = at + offsets[2 * k];
      const uint8_t* pb = at + offsets[2 * k + 1];
      const __m256i c = _mm256_set1_epi32(coef[k]);
      for (int half = 0; half < 2; ++half) {
        const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + 16 * half)));
        const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + 16 * half)));
        sum[2 * half] = _mm256_add_epi32(sum[2 * half], _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), c));
        sum[2 * half + 1] = _mm256_add_epi32(sum[2 * half + 1], _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), c));
      }
    }
    for (__m256i& v : sum) {
      if constexpr (kDivide) v = Divide32(v, magic, shift);
      v = _mm256_add_epi32(v, bias);  // no overflow: sums stay within 2^30 - 256
    }
    const __m256i first = _mm256_packs_epi32(sum[0], sum[1]), second = _mm256_packs_epi32(sum[2], sum[3]);
    __m256i out = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
    if (row.keepAlpha) out = _mm256_blendv_epi8(out, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), alpha);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), out);
  } while (NextStep(&i, bytes));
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

void PrepareLanes(ConvolveRow* row, int64_t largestPositiveSum, int64_t largestNegativeSum, int64_t largestCoefficient) {
  row->lanes = ConvolveLanes::kPlain;
  row->magic = 0;
  row->shift = 0;
  row->divide = row->divisor != 1;
  const uint64_t largest = uint64_t(std::max(largestPositiveSum, largestNegativeSum));
  const uint64_t d = row->divisor;
  // A bias further than the largest quotient plus 255 from 0..255 gives the same
  // clamped result as one just that far; so clamped, q + bias stays small.
  const int64_t reach = int64_t(largest / d) + 256;
  const int64_t bias = std::clamp<int64_t>(row->bias, -reach, reach);
  row->laneBias = int32_t(bias);
  ConvolveLanes lanes;
  if (largest <= 32767 && bias >= -32768 && bias <= 32767) lanes = ConvolveLanes::k16;
  else if (largest <= (uint64_t{1} << 30) - 256 && largestCoefficient <= 32767) lanes = ConvolveLanes::k32;
  else return;
  if (d == 1 || d > largest) {
    row->lanes = lanes;  // no division, or every quotient 0 (magic 0)
    return;
  }
  if (lanes == ConvolveLanes::k16) {
    // (a * m) >> (16 + s) == a / d for all a <= largest when m = ceil(2^(16+s) / d)
    // and largest * (m * d - 2^(16+s)) < 2^(16+s): the error stays below 1 / d.
    for (uint32_t s = 0; s < 16; ++s) {
      const uint64_t unit = uint64_t{1} << (16 + s);
      const uint64_t m = (unit + d - 1) / d;
      if (m > 0xFFFF) break;
      if (largest * (m * d - unit) < unit) {
        row->lanes = lanes;
        row->magic = uint32_t(m);
        row->shift = s;
        return;
      }
    }
    return;
  }
  // 32-bit lanes, a < 2^31: d = 2^k takes m = 2^(32 - k); otherwise with l = floor(log2
  // d), m = ceil(2^(32+l) / d) < 2^32 and the error a * (m * d - 2^(32+l)) / 2^(32+l)
  // < 2^31 * d / 2^(32+l) <= 1, so (a * m) >> (32 + l) == a / d.
  uint32_t l = 0;
  while ((d >> (l + 1)) != 0) ++l;
  row->lanes = lanes;
  if ((d & (d - 1)) == 0) {
    row->magic = uint32_t(uint64_t{1} << (32 - l));
    row->shift = 0;
  } else {
    row->magic = uint32_t(((uint64_t{1} << (32 + l)) + d - 1) / d);
    row->shift = l;
  }
}

ConvolveRowFn ConvolveRowKernel(const ConvolveRow& row) {
#ifdef ZOR_FILTER_X86
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  if (hasAvx2 && row.lanes == ConvolveLanes::k16) return row.divide ? ConvolveRow16Avx2<true> : ConvolveRow16Avx2<false>;
  if (hasAvx2 && row.lanes == ConvolveLanes::k32) return row.divide ? ConvolveRow32Avx2<true> : ConvolveRow32Avx2<false>;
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
  int32_t* coefficientPairs = nullptr;
  int32_t* dx = nullptr;
  int32_t* dy = nullptr;
  int64_t* offsets = nullptr;  // for the current source lock's stride; an even count
  uint32_t left = 0, top = 0, right = 0, bottom = 0;
  int64_t positiveSum = 0, negativeSum = 0;  // largest sums of either sign
  int64_t largestCoefficient = 0;  // magnitude
  zb::Buffer storage;

  ZRESULT Build(const FilterMatrix& m) {
    const uint32_t n = m.size * m.size;
    for (uint32_t i = 0; i < n; ++i) count += m.coefficients[i] != 0;
    const size_t even = (size_t(count) + 1) & ~size_t{1};
    // The arrays in one block, each starting on 8 bytes.
    const size_t sizes[6] = {size_t(count) * 4, size_t(count) * 4, size_t(count) * 4, size_t(count) * 2, even / 2 * 4, even * 8};
    size_t total = 0;
    for (size_t bytes : sizes) total += (bytes + 7) / 8 * 8;
    if (!storage.Allocate(total)) return RC_OUT_OF_MEMORY;
    uint8_t* p = storage.data();
    auto take = [&p](size_t bytes) {
      uint8_t* at = p;
      p += (bytes + 7) / 8 * 8;
      return at;
    };
    coefficients = reinterpret_cast<int32_t*>(take(sizes[0]));
    dx = reinterpret_cast<int32_t*>(take(sizes[1]));
    dy = reinterpret_cast<int32_t*>(take(sizes[2]));
    coefficients16 = reinterpret_cast<int16_t*>(take(sizes[3]));
    coefficientPairs = reinterpret_cast<int32_t*>(take(sizes[4]));
    offsets = reinterpret_cast<int64_t*>(take(sizes[5]));
    const int32_t r = int32_t((m.size + 1) / 2) - 1;
    uint32_t k = 0;
    for (uint32_t i = 0; i < m.size; ++i) {
      for (uint32_t j = 0; j < m.size; ++j) {
        const int32_t c = m.coefficients[size_t(i) * m.size + j];
        if (c == 0) continue;
        const int64_t magnitude = c > 0 ? int64_t(c) : -int64_t(c);
        coefficients[k] = c;
        coefficients16[k] = static_cast<int16_t>(c);  // used only when every coefficient fits
        dx[k] = int32_t(j) - r;
        dy[k] = int32_t(i) - r;
        left = std::max<uint32_t>(left, dx[k] < 0 ? uint32_t(-dx[k]) : 0);
        right = std::max<uint32_t>(right, dx[k] > 0 ? uint32_t(dx[k]) : 0);
        top = std::max<uint32_t>(top, dy[k] < 0 ? uint32_t(-dy[k]) : 0);
        bottom = std::max<uint32_t>(bottom, dy[k] > 0 ? uint32_t(dy[k]) : 0);
        (c > 0 ? positiveSum : negativeSum) += 255 * magnitude;
        largestCoefficient = std::max(largestCoefficient, magnitude);
        ++k;
      }
    }
    // Pairs of 16-bit coefficients, the low half for the even tap; an odd count ends
    // with a padding tap of coefficient 0.
    for (uint32_t t = 0; t < even; t += 2) {
      const uint16_t first = uint16_t(coefficients16[t]), second = t + 1 < count ? uint16_t(coefficients16[t + 1]) : 0;
      coefficientPairs[t / 2] = int32_t(uint32_t(first) | uint32_t(second) << 16);
    }
    return RC_OK;
  }

  void SetStride(int64_t stride, uint32_t bytesPerPixel) {
    for (uint32_t t = 0; t < count; ++t) offsets[t] = int64_t(dy[t]) * stride + int64_t(dx[t]) * bytesPerPixel;
    if (count % 2) offsets[count] = 0;  // the padding tap reads the centre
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
        d[c] = filter::Finish(sum, row);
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
  row.coefficientPairs = taps.coefficientPairs;
  row.offsets = taps.offsets;
  row.divisor = matrix.divisor;
  row.bias = matrix.bias;
  row.bytesPerPixel = bpp;
  row.keepAlpha = (bpp == 2 || bpp == 4) && !(flags & IMG_FILTER_ALPHA);
  filter::PrepareLanes(&row, taps.positiveSum, taps.negativeSum, taps.largestCoefficient);
  const filter::ConvolveRowFn kernel = filter::ConvolveRowKernel(row);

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
  return FinishWithStore(page, rc, dst, page->format, kChangedPixels);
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
