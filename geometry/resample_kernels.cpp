// Row kernels of the weighted resampling methods: plain forms for any pixel size and
// vector forms for the common cases, picked once per call by SelectRowKernels.
//
// Every form computes the same unsigned 32-bit sums (weights are at most 4098, pixels
// at most 255, so products of a byte and a weight also fit the signed 16-bit by 16-bit
// multiply-add of SSE2 and AVX2), so the choice never changes a result:
//   - combining byte rows: two rows are interleaved as 16-bit pairs and multiplied with
//     a (weight, weight) pair, giving two rows' products per 32-bit lane at once;
//   - filtering a byte row: the two taps of a pair are shuffled next to each other per
//     channel and summed by the same multiply-add, one pixel per 128-bit register;
//   - combining and filtering 32-bit sums: 32-bit multiplies (SSE4.1, AVX2).
#include <string.h>

#include "geometry/resample.h"

#if defined(__x86_64__) || defined(_M_X64)
#define ZOR_RESAMPLE_X86 1
#include <immintrin.h>
#endif

namespace zor::resample {
namespace {

// ---- plain forms ----------------------------------------------------------------------

void CombineBytesPlain(uint32_t* acc, const uint8_t* const* rows, const uint32_t* weights, uint32_t count, size_t length, bool add) {
  if (!add && length) memset(acc, 0, length * sizeof(uint32_t));
  for (uint32_t r = 0; r < count; ++r) {
    const uint8_t* row = rows[r];
    const uint32_t w = weights[r];
    for (size_t x = 0; x < length; ++x) acc[x] += w * row[x];
  }
}

void CombineSumsPlain(uint8_t* out, const uint32_t* const* rows, const uint32_t* weights, uint32_t count, size_t length) {
  for (size_t x = 0; x < length; ++x) {
    uint32_t sum = 0;
    for (uint32_t r = 0; r < count; ++r) sum += weights[r] * rows[r][x];
    out[x] = uint8_t(sum >> kResultShift);
  }
}

template <uint32_t C>
void FilterBytesPlain(uint32_t* out, const uint8_t* row, const FilterPlan& plan) {
  const uint32_t taps = plan.taps;
  for (uint32_t i = 0; i < plan.outputs; ++i) {
    const uint8_t* p = row + size_t(plan.start[i]) * C;
    const uint32_t* w = plan.weight + size_t(i) * taps;
    uint32_t sum[C] = {};
    for (uint32_t t = 0; t < taps; ++t)
      for (uint32_t c = 0; c < C; ++c) sum[c] += w[t] * p[t * C + c];
    for (uint32_t c = 0; c < C; ++c) out[size_t(i) * C + c] = sum[c];
  }
}

template <uint32_t C>
void FilterSumsPlain(uint8_t* out, const uint32_t* sums, const FilterPlan& plan) {
  const uint32_t taps = plan.taps;
  for (uint32_t i = 0; i < plan.outputs; ++i) {
    const uint32_t* p = sums + size_t(plan.start[i]) * C;
    const uint32_t* w = plan.weight + size_t(i) * taps;
    uint32_t sum[C] = {};
    for (uint32_t t = 0; t < taps; ++t)
      for (uint32_t c = 0; c < C; ++c) sum[c] += w[t] * p[t * C + c];
    for (uint32_t c = 0; c < C; ++c) out[size_t(i) * C + c] = uint8_t(sum[c] >> kResultShift);
  }
}

template <uint32_t C>
RowKernels PlainFor() {
  return RowKernels{CombineBytesPlain, CombineSumsPlain, FilterBytesPlain<C>, FilterSumsPlain<C>};
}

#ifdef ZOR_RESAMPLE_X86
#define ZOR_SSSE3 __attribute__((target("ssse3")))
#define ZOR_SSE41 __attribute__((target("sse4.1")))
#define ZOR_AVX2 __attribute__((target("avx2")))

inline int32_t PairOf(uint32_t w0, uint32_t w1) { return int32_t(w0 | (w1 << 16)); }

// ---- combining byte rows ----------------------------------------------------------------

// One pass over up to four rows (two pairs; a missing second row reads the first with
// weight 0).
void CombineBytesSse2Pass(uint32_t* acc, const uint8_t* const* rows, const uint32_t* weights, uint32_t count, size_t length, bool add) {
  const uint8_t* r0 = rows[0];
  const uint8_t* r1 = count > 1 ? rows[1] : rows[0];
  const uint8_t* r2 = count > 2 ? rows[2] : rows[0];
  const uint8_t* r3 = count > 3 ? rows[3] : r2;
  const __m128i w01 = _mm_set1_epi32(PairOf(weights[0], count > 1 ? weights[1] : 0));
  const __m128i w23 = _mm_set1_epi32(count > 2 ? PairOf(weights[2], count > 3 ? weights[3] : 0) : 0);
  const __m128i zero = _mm_setzero_si128();
  const bool second = count > 2;
  size_t x = 0;
  for (; x + 16 <= length; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + x));
    const __m128i lo = _mm_unpacklo_epi8(a, b), hi = _mm_unpackhi_epi8(a, b);
    __m128i s0 = _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w01);
    __m128i s1 = _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w01);
    __m128i s2 = _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w01);
    __m128i s3 = _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w01);
    if (second) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r2 + x));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r3 + x));
      const __m128i lo2 = _mm_unpacklo_epi8(c, d), hi2 = _mm_unpackhi_epi8(c, d);
      s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi8(lo2, zero), w23));
      s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi8(lo2, zero), w23));
      s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi8(hi2, zero), w23));
      s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi8(hi2, zero), w23));
    }
    __m128i* o = reinterpret_cast<__m128i*>(acc + x);
    if (add) {
      s0 = _mm_add_epi32(s0, _mm_loadu_si128(o));
      s1 = _mm_add_epi32(s1, _mm_loadu_si128(o + 1));
      s2 = _mm_add_epi32(s2, _mm_loadu_si128(o + 2));
      s3 = _mm_add_epi32(s3, _mm_loadu_si128(o + 3));
    }
    _mm_storeu_si128(o, s0);
    _mm_storeu_si128(o + 1, s1);
    _mm_storeu_si128(o + 2, s2);
    _mm_storeu_si128(o + 3, s3);
  }
  for (; x < length; ++x) {
    uint32_t sum = add ? acc[x] : 0;
    for (uint32_t r = 0; r < count && r < 4; ++r) sum += weights[r] * rows[r][x];
    acc[x] = sum;
  }
}

ZOR_AVX2 void CombineBytesAvx2Pass(uint32_t* acc, const uint8_t* const* rows, const uint32_t* weights, uint32_t count, size_t length, bool add) {
  const uint8_t* r0 = rows[0];
  const uint8_t* r1 = count > 1 ? rows[1] : rows[0];
  const uint8_t* r2 = count > 2 ? rows[2] : rows[0];
  const uint8_t* r3 = count > 3 ? rows[3] : r2;
  const __m256i w01 = _mm256_set1_epi32(PairOf(weights[0], count > 1 ? weights[1] : 0));
  const __m256i w23 = _mm256_set1_epi32(count > 2 ? PairOf(weights[2], count > 3 ? weights[3] : 0) : 0);
  const bool second = count > 2;
  size_t x = 0;
  for (; x + 16 <= length; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + x));
    // (a0, b0, a1, b1, ...) widened to 16 bits, in order.
    __m256i s0 = _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(a, b)), w01);
    __m256i s1 = _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpackhi_epi8(a, b)), w01);
    if (second) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r2 + x));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r3 + x));
      s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(c, d)), w23));
      s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpackhi_epi8(c, d)), w23));
    }
    __m256i* o = reinterpret_cast<__m256i*>(acc + x);
    if (add) {
      s0 = _mm256_add_epi32(s0, _mm256_loadu_si256(o));
      s1 = _mm256_add_epi32(s1, _mm256_loadu_si256(o + 1));
    }
    _mm256_storeu_si256(o, s0);
    _mm256_storeu_si256(o + 1, s1);
  }
  for (; x < length; ++x) {
    uint32_t sum = add ? acc[x] : 0;
    for (uint32_t r = 0; r < count && r < 4; ++r) sum += weights[r] * rows[r][x];
    acc[x] = sum;
  }
}

template <void (*Pass)(uint32_t*, const uint8_t* const*, const uint32_t*, uint32_t, size_t, bool)>
void CombineBytesInPasses(uint32_t* acc, const uint8_t* const* rows, const uint32_t* weights, uint32_t count, size_t length, bool add) {
  if (count == 0) {
    if (!add && length) memset(acc, 0, length * sizeof(uint32_t));
    return;
  }
  for (uint32_t r = 0; r < count; r += 4) Pass(acc, rows + r, weights + r, count - r < 4 ? count - r : 4, length, add || r > 0);
}

// ---- combining 32-bit sums ----------------------------------------------------------------

ZOR_AVX2 inline __m256i SumOf8(const uint32_t* const* rows, const __m256i* w, uint32_t count, size_t x) {
  __m256i s = _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[0] + x)), w[0]);
  for (uint32_t r = 1; r < count; ++r) s = _mm256_add_epi32(s, _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[r] + x)), w[r]));
  return _mm256_srli_epi32(s, kResultShift);
}

ZOR_AVX2 void CombineSumsAvx2(uint8_t* out, const uint32_t* const* rows, const uint32_t* weights, uint32_t count, size_t length) {
  if (count == 0 || count > 8) return CombineSumsPlain(out, rows, weights, count, length);
  __m256i w[8];
  for (uint32_t r = 0; r < count; ++r) w[r] = _mm256_set1_epi32(int32_t(weights[r]));
  // packus works per 128-bit lane: the dwords come out as v0 lo, v1 lo, v2 lo, v3 lo,
  // v0 hi, ... and go back in order through one cross-lane permute.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  size_t x = 0;
  for (; x + 32 <= length; x += 32) {
    const __m256i v0 = SumOf8(rows, w, count, x), v1 = SumOf8(rows, w, count, x + 8);
    const __m256i v2 = SumOf8(rows, w, count, x + 16), v3 = SumOf8(rows, w, count, x + 24);
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(v0, v1), _mm256_packus_epi32(v2, v3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permutevar8x32_epi32(bytes, order));
  }
  for (; x < length; ++x) {
    uint32_t sum = 0;
    for (uint32_t r = 0; r < count; ++r) sum += weights[r] * rows[r][x];
    out[x] = uint8_t(sum >> kResultShift);
  }
}

// ---- filtering 32-bit sums: one pixel of 3 or 4 channels per register ------------------------

template <uint32_t C>
ZOR_SSE41 void FilterSumsSse41(uint8_t* out, const uint32_t* sums, const FilterPlan& plan) {
  static_assert(C == 3 || C == 4);
  const uint32_t taps = plan.taps, n = plan.outputs;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t* p = sums + size_t(plan.start[i]) * C;  // a 3-channel load takes one spare entry
    const uint32_t* w = plan.weight + size_t(i) * taps;
    __m128i s = _mm_mullo_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi32(int32_t(w[0])));
    for (uint32_t t = 1; t < taps; ++t)
      s = _mm_add_epi32(s, _mm_mullo_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + t * C)), _mm_set1_epi32(int32_t(w[t]))));
    s = _mm_srli_epi32(s, kResultShift);
    s = _mm_packus_epi16(_mm_packus_epi32(s, s), s);
    const uint32_t v = uint32_t(_mm_cvtsi128_si32(s));
    // Four bytes at a time; a 3-byte pixel's fourth is the next pixel's, which its own
    // store rewrites; the last pixel stores exactly its bytes.
    memcpy(out + size_t(i) * C, &v, (C == 4 || i + 1 < n) ? 4 : 3);
  }
}

// ---- filtering a byte row: taps in pairs, one pixel of 3 or 4 channels per register ---------

template <uint32_t C>
ZOR_SSSE3 void FilterBytesSsse3(uint32_t* out, const uint8_t* row, const FilterPlan& plan) {
  static_assert(C == 3 || C == 4);
  // 8 bytes = pixels t and t+1 (and 2 spare bytes when C is 3) -> 16-bit (t, t+1) pairs
  // per channel; the single-tap form leaves the second of each pair 0.
  const __m128i pair = C == 4 ? _mm_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1)
                              : _mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
  const __m128i single = C == 4 ? _mm_setr_epi8(0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1)
                                : _mm_setr_epi8(0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, -1, -1, -1, -1);
  const uint32_t taps = plan.taps, n = plan.outputs;
  const size_t rowBytes = size_t(plan.span) * C;
  // Starts grow with i, so the pixels whose 8-byte loads stay inside the row come first.
  uint32_t i = 0;
  for (; i < n; ++i) {
    const size_t begin = size_t(plan.start[i]) * C;
    if (begin + size_t(taps) * C + 8 > rowBytes) break;
    const uint8_t* p = row + begin;
    const uint32_t* w = plan.weight + size_t(i) * taps;
    __m128i s = _mm_setzero_si128();
    uint32_t t = 0;
    for (; t + 2 <= taps; t += 2) {
      const __m128i v = _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + t * C)), pair);
      s = _mm_add_epi32(s, _mm_madd_epi16(v, _mm_set1_epi32(PairOf(w[t], w[t + 1]))));
    }
    if (t < taps) {
      const __m128i v = _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + t * C)), single);
      s = _mm_add_epi32(s, _mm_madd_epi16(v, _mm_set1_epi32(int32_t(w[t]))));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(i) * C), s);  // a 3-channel store spills one entry
  }
  if (i < n) {
    // The pixels at the row's end, in the plain form.
    FilterPlan rest;
    rest.outputs = n - i;
    rest.span = plan.span;
    rest.taps = taps;
    rest.start = plan.start + i;
    rest.weight = plan.weight + size_t(i) * taps;
    FilterBytesPlain<C>(out + size_t(i) * C, row, rest);
  }
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
bool HasSse41() {
  static const bool has = __builtin_cpu_supports("sse4.1");
  return has;
}
bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

RowKernels RowKernelsAt(uint32_t channels, SimdLevel level) {
  RowKernels k;
  switch (channels) {
    case 1: k = PlainFor<1>(); break;
    case 2: k = PlainFor<2>(); break;
    case 3: k = PlainFor<3>(); break;
    default: k = PlainFor<4>(); break;
  }
#ifdef ZOR_RESAMPLE_X86
  if (level == SimdLevel::kPlain) return k;
  k.combineBytes = CombineBytesInPasses<CombineBytesSse2Pass>;
  if (HasSse41()) {
    if (channels == 3) k.filterSums = FilterSumsSse41<3>;
    if (channels == 4) k.filterSums = FilterSumsSse41<4>;
  }
  if (HasSsse3()) {
    if (channels == 3) k.filterBytes = FilterBytesSsse3<3>;
    if (channels == 4) k.filterBytes = FilterBytesSsse3<4>;
  }
  if (level == SimdLevel::kAvx2 && HasAvx2()) {
    k.combineBytes = CombineBytesInPasses<CombineBytesAvx2Pass>;
    k.combineSums = CombineSumsAvx2;
  }
#else
  (void)level;
#endif
  return k;
}

}  // namespace zor::resample
