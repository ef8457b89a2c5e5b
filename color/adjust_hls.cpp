// Hue, lightness and saturation. A pixel (or palette entry) goes to hue, lightness and
// saturation, the hue is turned and the saturation scaled, it comes back to red, green
// and blue, and each level then passes through the lightness table. With no hue or
// saturation change only the lightness table acts. The arithmetic is double precision
// over arguments first rounded to single precision; results are truncated.
#include <emmintrin.h>
#include <float.h>
#include <math.h>

#include "color/adjust.h"

// The vector kernel must give the same bits as the scalar one: no fused multiply-adds.
#ifdef __clang__
#pragma STDC FP_CONTRACT OFF
#endif

namespace zor {
namespace {

struct HlsAdjust {
  double hue;  // degrees added
  double saturation;  // -1..1
  bool tableOnly;  // hue and saturation both 0: only the lightness table acts
  uint8_t lightness[256];
};

// v rounded to single precision; NaN, infinities and values beyond single precision
// give 0 (quiet tests only, so a host with unmasked floating-point exceptions is safe).
// Through a volatile float: mingw g++ 12 at -O3 was seen to keep the double and drop the
// rounding of a plain cast stored into a double.
inline double ToSingle(double v) {
  if (!isfinite(v) || fabs(v) > FLT_MAX) return 0;
  volatile float f = static_cast<float>(v);
  return f;
}

// trunc(v) clamped to 0..255; NaN gives 0.
inline uint8_t ToLevel(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<uint8_t>(v);
}

void BuildLightnessTable(double l, uint8_t table[256]) {
  for (int i = 0; i < 256; ++i) table[i] = ToLevel(l >= 0 ? (i * (1 - l) / 255 + l) * 255 : i * (l + 1));
}

inline double HueLevel(double x, double m1, double m2) {
  if (x > 360) x -= 360;
  if (x < 0) x += 360;
  if (x < 60) return m1 + (m2 - m1) * x / 60;
  if (x < 180) return m2;
  if (x < 240) return m1 + (m2 - m1) * (240 - x) / 60;
  return m1;
}

// p: blue, green, red bytes, changed in place.
inline void AdjustPixel(uint8_t* p, const HlsAdjust& a) {
  const int R = p[2], G = p[1], B = p[0];
  const int mx = R > G ? (R > B ? R : B) : (G > B ? G : B);
  const int mn = R < G ? (R < B ? R : B) : (G < B ? G : B);
  const double L = (mx + mn) / 510.0;
  double H = 0, S = 0;
  if (mx != mn) {
    const double d = mx - mn;
    S = L < 0.5 ? d / (mx + mn) : d / (510 - (mx + mn));
    const double rc = (mx - R) / d, gc = (mx - G) / d, bc = (mx - B) / d;
    // Later tests win on ties.
    if (R == mx) H = (bc + 6 - gc) * 60;
    if (G == mx) H = (rc + 2 - bc) * 60;
    if (B == mx) H = (gc + 4 - rc) * 60;
    if (H > 360) H -= 360;
  }
  const double s2 = a.saturation >= 0 ? S * (1 - a.saturation) + a.saturation : S * (1 + a.saturation);
  const double h2 = H + a.hue;
  uint8_t r, g, b;
  if (s2 == 0) {
    r = g = b = ToLevel(L * 255);
  } else {
    const double m2 = L <= 0.5 ? L * (1 + s2) : L + s2 - L * s2;
    const double m1 = 2 * L - m2;
    r = ToLevel(HueLevel(h2 + 120, m1, m2) * 255);
    g = ToLevel(HueLevel(h2, m1, m2) * 255);
    b = ToLevel(HueLevel(h2 - 120, m1, m2) * 255);
  }
  p[0] = a.lightness[b];
  p[1] = a.lightness[g];
  p[2] = a.lightness[r];
}

// ---- 2N pixels at once: N SSE2 double pairs. The same operations in the same order
// as AdjustPixel, with both sides of every branch computed and selected by masks. Each
// step is issued for all N pairs in turn, so N independent dependency chains run
// side by side (one chain alone is latency-bound on the divisions). ----
#define ZOR_HLS_INLINE inline __attribute__((always_inline))

template <int N>
struct Lanes {
  __m128d v[N];
};

#define ZOR_LANEWISE(name, expr)                                      \
  template <int N>                                                    \
  ZOR_HLS_INLINE Lanes<N> name(const Lanes<N>& a, const Lanes<N>& b) {\
    Lanes<N> r;                                                       \
    for (int i = 0; i < N; ++i) r.v[i] = expr(a.v[i], b.v[i]);        \
    return r;                                                         \
  }
ZOR_LANEWISE(Add, _mm_add_pd)
ZOR_LANEWISE(Sub, _mm_sub_pd)
ZOR_LANEWISE(Mul, _mm_mul_pd)
ZOR_LANEWISE(Div, _mm_div_pd)
ZOR_LANEWISE(Max, _mm_max_pd)
ZOR_LANEWISE(Min, _mm_min_pd)
ZOR_LANEWISE(Eq, _mm_cmpeq_pd)
ZOR_LANEWISE(Lt, _mm_cmplt_pd)
ZOR_LANEWISE(Gt, _mm_cmpgt_pd)
ZOR_LANEWISE(Le, _mm_cmple_pd)
ZOR_LANEWISE(And, _mm_and_pd)
ZOR_LANEWISE(AndNot, _mm_andnot_pd)  // (not a) and b
#undef ZOR_LANEWISE

template <int N>
ZOR_HLS_INLINE Lanes<N> Splat(double x) {
  Lanes<N> r;
  for (int i = 0; i < N; ++i) r.v[i] = _mm_set1_pd(x);
  return r;
}

template <int N>
ZOR_HLS_INLINE Lanes<N> Select(const Lanes<N>& mask, const Lanes<N>& yes, const Lanes<N>& no) {
  Lanes<N> r;
  for (int i = 0; i < N; ++i) r.v[i] = _mm_or_pd(_mm_and_pd(mask.v[i], yes.v[i]), _mm_andnot_pd(mask.v[i], no.v[i]));
  return r;
}

// trunc(v * 255) clamped to 0..255 (max first: it turns NaN into 0 as ToLevel does),
// written as 2N ints.
template <int N>
ZOR_HLS_INLINE void ToLevels(const Lanes<N>& v, int32_t* out) {
  const Lanes<N> y = Min(Max(Mul(v, Splat<N>(255)), Splat<N>(0)), Splat<N>(255));
  for (int i = 0; i < N; ++i) _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * i), _mm_cvttpd_epi32(y.v[i]));
}

template <int N>
ZOR_HLS_INLINE void HueLevels(Lanes<N> x, const Lanes<N>& m1, const Lanes<N>& m2, int32_t* out) {
  const Lanes<N> k360 = Splat<N>(360);
  x = Select(Gt(x, k360), Sub(x, k360), x);
  x = Select(Lt(x, Splat<N>(0)), Add(x, k360), x);
  const Lanes<N> up = Lt(x, Splat<N>(60)), top = Lt(x, Splat<N>(180)), down = Lt(x, Splat<N>(240));
  const Lanes<N> t = Select(up, x, Sub(Splat<N>(240), x));
  const Lanes<N> ramp = Add(m1, Div(Mul(Sub(m2, m1), t), Splat<N>(60)));
  ToLevels(Select(up, ramp, Select(top, m2, Select(down, ramp, m1))), out);
}

// p: 2N pixels of kBytesPerPixel (blue, green, red first), changed in place.
template <int N, uint32_t kBytesPerPixel>
ZOR_HLS_INLINE void AdjustPixels(uint8_t* p, const HlsAdjust& a) {
  Lanes<N> R, G, B;
  for (int i = 0; i < N; ++i) {
    const uint8_t* q0 = p + (2 * i) * kBytesPerPixel;
    const uint8_t* q1 = q0 + kBytesPerPixel;
    R.v[i] = _mm_set_pd(q1[2], q0[2]);
    G.v[i] = _mm_set_pd(q1[1], q0[1]);
    B.v[i] = _mm_set_pd(q1[0], q0[0]);
  }
  const Lanes<N> mx = Max(Max(R, G), B), mn = Min(Min(R, G), B);
  const Lanes<N> sum = Add(mx, mn);
  const Lanes<N> L = Div(sum, Splat<N>(510));
  const Lanes<N> flat = Eq(mx, mn);
  // Gray lanes (max = min) divide by 1 instead of 0: their results are masked off, and
  // a host that unmasks floating-point exceptions must not see 0 / 0 here.
  const Lanes<N> one = Splat<N>(1);
  const Lanes<N> d = Select(flat, one, Sub(mx, mn));
  Lanes<N> S = Div(d, Select(flat, one, Select(Lt(L, Splat<N>(0.5)), sum, Sub(Splat<N>(510), sum))));
  const Lanes<N> rc = Div(Sub(mx, R), d), gc = Div(Sub(mx, G), d), bc = Div(Sub(mx, B), d);
  const Lanes<N> k60 = Splat<N>(60);
  const Lanes<N> hr = Mul(Sub(Add(bc, Splat<N>(6)), gc), k60);
  const Lanes<N> hg = Mul(Sub(Add(rc, Splat<N>(2)), bc), k60);
  const Lanes<N> hb = Mul(Sub(Add(gc, Splat<N>(4)), rc), k60);
  Lanes<N> H = And(Eq(R, mx), hr);
  H = Select(Eq(G, mx), hg, H);
  H = Select(Eq(B, mx), hb, H);
  H = Select(Gt(H, Splat<N>(360)), Sub(H, Splat<N>(360)), H);
  H = AndNot(flat, H);
  S = AndNot(flat, S);

  const double s = a.saturation;
  const Lanes<N> s2 = s >= 0 ? Add(Mul(S, Splat<N>(1 - s)), Splat<N>(s)) : Mul(S, Splat<N>(1 + s));
  const Lanes<N> h2 = Add(H, Splat<N>(a.hue));
  const Lanes<N> m2 = Select(Le(L, Splat<N>(0.5)), Mul(L, Add(Splat<N>(1), s2)), Sub(Add(L, s2), Mul(L, s2)));
  const Lanes<N> m1 = Sub(Mul(Splat<N>(2), L), m2);
  const Lanes<N> gray = Eq(s2, Splat<N>(0));
  int32_t r[2 * N], g[2 * N], b[2 * N], grayLevel[2 * N];
  ToLevels(L, grayLevel);
  HueLevels(Add(h2, Splat<N>(120)), m1, m2, r);
  HueLevels(h2, m1, m2, g);
  HueLevels(Sub(h2, Splat<N>(120)), m1, m2, b);
  alignas(16) int64_t grayMask[2 * N];
  for (int i = 0; i < N; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(grayMask + 2 * i), _mm_castpd_si128(gray.v[i]));
  const uint8_t* light = a.lightness;
  for (int k = 0; k < 2 * N; ++k) {
    uint8_t* q = p + k * kBytesPerPixel;
    q[0] = light[grayMask[k] ? grayLevel[k] : b[k]];
    q[1] = light[grayMask[k] ? grayLevel[k] : g[k]];
    q[2] = light[grayMask[k] ? grayLevel[k] : r[k]];
  }
}

constexpr int kHlsPairs = 4;  // pixels per step: 2 * kHlsPairs

// The same kernel twice: plain SSE2, and VEX-encoded (three-operand instructions drop
// most register copies; still 128-bit registers only). Picked once per process.
template <uint32_t kBytesPerPixel>
void AdjustBlocksSse2(uint8_t* p, uint32_t blocks, const HlsAdjust& a) {
  for (uint32_t i = 0; i < blocks; ++i, p += 2 * kHlsPairs * kBytesPerPixel) AdjustPixels<kHlsPairs, kBytesPerPixel>(p, a);
}
template <uint32_t kBytesPerPixel>
__attribute__((target("avx"))) void AdjustBlocksAvx(uint8_t* p, uint32_t blocks, const HlsAdjust& a) {
  for (uint32_t i = 0; i < blocks; ++i, p += 2 * kHlsPairs * kBytesPerPixel) AdjustPixels<kHlsPairs, kBytesPerPixel>(p, a);
}
bool HasAvx() {
  static const bool has = __builtin_cpu_supports("avx");
  return has;
}

template <uint32_t kBytesPerPixel>
void AdjustRow(uint8_t* p, uint32_t width, const HlsAdjust& a) {
  if (a.tableOnly) {
    for (uint32_t x = 0; x < width; ++x, p += kBytesPerPixel) {
      p[0] = a.lightness[p[0]];
      p[1] = a.lightness[p[1]];
      p[2] = a.lightness[p[2]];
    }
    return;
  }
  const uint32_t blocks = width / (2 * kHlsPairs);
  if (HasAvx()) {
    AdjustBlocksAvx<kBytesPerPixel>(p, blocks, a);
  } else {
    AdjustBlocksSse2<kBytesPerPixel>(p, blocks, a);
  }
  p += size_t(blocks) * 2 * kHlsPairs * kBytesPerPixel;
  for (uint32_t x = blocks * 2 * kHlsPairs; x < width; ++x, p += kBytesPerPixel) AdjustPixel(p, a);
}

using HlsWorker = ZRESULT (*)(Page* page, const ZB_RECT* rect, const HlsAdjust& a);

ZRESULT HlsPalette(Page* page, const ZB_RECT* rect, const HlsAdjust& a) {
  if (!IsWholePage(page, rect)) return RC_INVALID_PAGE_FORMAT;
  AdjustRow<4>(reinterpret_cast<uint8_t*>(page->palette), 256, a);
  return RC_OK;
}

template <uint32_t kBytesPerPixel>
ZRESULT HlsPixels(Page* page, const ZB_RECT* rect, const HlsAdjust& a) {
  ZB_RECT area;
  if (!ClipToPage(page, rect, &area)) return RC_OK;
  const uint32_t width = static_cast<uint32_t>(area.right - area.left);
  return WalkRows(page, area, Progress::kTicks, [&](uint8_t* p, uint32_t) { AdjustRow<kBytesPerPixel>(p, width, a); });
}

constexpr HlsWorker kHlsWorkers[7] = {nullptr, HlsPalette, HlsPalette, nullptr, nullptr, HlsPixels<3>, HlsPixels<4>};
// Gray pages are sent to the colour format of their alpha: 8-bit gray to 24-bit,
// gray with alpha to 32-bit.
constexpr uint8_t kHlsSuggestions[7] = {6, 6, 6, 5, 6, 6, 6};

}  // namespace
}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageAdjustHLS(HPAGE handle, const ZB_RECT* rect, double hue, double lightness, double saturation) {
  const FormatQuery query = QueryFor(handle, AcceptedFormats(kHlsWorkers), kHlsSuggestions, 6);
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &query, &rc);
  if (!page) return rc;
  const HlsWorker worker = page->format < 7 ? kHlsWorkers[page->format] : nullptr;
  if (!worker) return RC_INVALID_PAGE_FORMAT;

  HlsAdjust a;
  a.hue = ToSingle(hue);
  a.saturation = ToSingle(saturation);
  const double l = ToSingle(lightness);
  a.tableOnly = a.hue == 0 && a.saturation == 0;
  if (a.tableOnly && l == 0) return RC_OK;  // nothing changes
  BuildLightnessTable(l, a.lightness);
  return worker(page, rect, a);
}
