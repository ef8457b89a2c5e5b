// Hue, lightness and saturation. A pixel (or palette entry) goes to hue, lightness and
// saturation, the hue is turned and the saturation scaled, it comes back to red, green
// and blue, and each level then passes through the lightness table. With no hue or
// saturation change only the lightness table acts. The arithmetic is double precision
// over arguments first rounded to single precision; results are truncated.
#include <float.h>
#include <math.h>
#include <string.h>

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

// Hue in degrees (0..360), lightness and saturation (0..1) of a colour.
inline void HlsOfColour(int R, int G, int B, double& H, double& L, double& S) {
  const int mx = R > G ? (R > B ? R : B) : (G > B ? G : B);
  const int mn = R < G ? (R < B ? R : B) : (G < B ? G : B);
  L = (mx + mn) / 510.0;
  H = 0, S = 0;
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
}

// p: blue, green, red bytes, changed in place.
inline void AdjustPixel(uint8_t* p, const HlsAdjust& a) {
  double H, L, S;
  HlsOfColour(p[2], p[1], p[0], H, L, S);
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

// ---- Eight pixels at once. The same operations in the same order as AdjustPixel,
// with both sides of every branch computed and selected by masks, on vectors of eight
// doubles: the compiler splits each operation into four SSE2 or two AVX operations,
// which also keeps several independent dependency chains in flight. ----
#define ZOR_HLS_INLINE inline __attribute__((always_inline))
// Wide vectors pass between the always-inlined helpers only, never across a call.
#pragma GCC diagnostic ignored "-Wpsabi"

constexpr int kHlsBlock = 8;  // pixels per step
typedef double Doubles __attribute__((vector_size(8 * kHlsBlock)));
typedef int64_t Masks __attribute__((vector_size(8 * kHlsBlock)));  // comparison results
typedef int32_t Ints __attribute__((vector_size(4 * kHlsBlock)));

ZOR_HLS_INLINE Doubles Splat(double x) { return Doubles{} + x; }
ZOR_HLS_INLINE Doubles Select(Masks m, Doubles yes, Doubles no) { return (Doubles)(((Masks)yes & m) | ((Masks)no & ~m)); }
// As the SSE max and min instructions (and so as the scalar code): the second operand
// unless the comparison holds.
ZOR_HLS_INLINE Doubles Max(Doubles a, Doubles b) { return Select(a > b, a, b); }
ZOR_HLS_INLINE Doubles Min(Doubles a, Doubles b) { return Select(a < b, a, b); }

// trunc(v * 255) clamped to 0..255, as ToLevel.
ZOR_HLS_INLINE Ints ToLevels(Doubles v) { return __builtin_convertvector(Min(Max(v * 255.0, Splat(0)), Splat(255)), Ints); }

// The level of one channel before scaling (value of m1, m2 or a ramp between).
ZOR_HLS_INLINE Doubles HueValue(Doubles x, Doubles m1, Doubles m2) {
  x = Select(x > 360.0, x - 360.0, x);
  x = Select(x < 0.0, x + 360.0, x);
  const Masks up = x < 60.0, top = x < 180.0, down = x < 240.0;
  const Doubles t = Select(up, x, 240.0 - x);
  const Doubles ramp = m1 + (m2 - m1) * t / 60.0;
  return Select(up, ramp, Select(top, m2, Select(down, ramp, m1)));
}

// p: kHlsBlock pixels of kBytesPerPixel (blue, green, red first), changed in place.
template <uint32_t kBytesPerPixel>
ZOR_HLS_INLINE void AdjustPixels(uint8_t* p, const HlsAdjust& a) {
  Doubles R, G, B;
  for (int k = 0; k < kHlsBlock; ++k) {
    R[k] = p[k * kBytesPerPixel + 2];
    G[k] = p[k * kBytesPerPixel + 1];
    B[k] = p[k * kBytesPerPixel];
  }
  const Doubles mx = Max(Max(R, G), B), mn = Min(Min(R, G), B);
  const Doubles sum = mx + mn;
  const Doubles L = sum / 510.0;
  const Masks flat = mx == mn;
  // Gray pixels (max = min) divide by 1 instead of 0: their results are masked off, and
  // a host that unmasks floating-point exceptions must not see 0 / 0 here.
  const Doubles d = Select(flat, Splat(1), mx - mn);
  Doubles S = d / Select(flat, Splat(1), Select(L < 0.5, sum, 510.0 - sum));
  // (max - c) / d is exactly 0 for the largest channel and exactly 1 for the smallest,
  // so only the middle channel needs its division.
  const Doubles q = (mx - (R + G + B - mx - mn)) / d;
  const Masks rMax = R == mx, gMax = G == mx, bMax = B == mx;
  const Doubles rc = Select(rMax, Splat(0), Select(R == mn, Splat(1), q));
  const Doubles gc = Select(gMax, Splat(0), Select(G == mn, Splat(1), q));
  const Doubles bc = Select(bMax, Splat(0), Select(B == mn, Splat(1), q));
  Doubles H = Select(rMax, (bc + 6.0 - gc) * 60.0, Splat(0));
  H = Select(gMax, (rc + 2.0 - bc) * 60.0, H);
  H = Select(bMax, (gc + 4.0 - rc) * 60.0, H);
  H = Select(H > 360.0, H - 360.0, H);
  H = Select(flat, Splat(0), H);
  S = Select(flat, Splat(0), S);

  const double s = a.saturation;
  const Doubles s2 = s >= 0 ? S * (1 - s) + s : S * (1 + s);
  const Doubles h2 = H + a.hue;
  const Doubles m2 = Select(L <= 0.5, L * (1.0 + s2), L + s2 - L * s2);
  const Doubles m1 = 2.0 * L - m2;
  // Without saturation every channel is the lightness itself.
  const Masks gray = s2 == 0.0;
  int32_t r[kHlsBlock], g[kHlsBlock], b[kHlsBlock];
  const Ints rl = ToLevels(Select(gray, L, HueValue(h2 + 120.0, m1, m2)));
  const Ints gl = ToLevels(Select(gray, L, HueValue(h2, m1, m2)));
  const Ints bl = ToLevels(Select(gray, L, HueValue(h2 - 120.0, m1, m2)));
  memcpy(r, &rl, sizeof r);
  memcpy(g, &gl, sizeof g);
  memcpy(b, &bl, sizeof b);
  const uint8_t* light = a.lightness;
  for (int k = 0; k < kHlsBlock; ++k) {
    uint8_t* out = p + k * kBytesPerPixel;
    out[0] = light[b[k]];
    out[1] = light[g[k]];
    out[2] = light[r[k]];
  }
}

// The same kernel twice: SSE2, and AVX (no fused multiply-add: that would change the
// bits). Picked once per process.
template <uint32_t kBytesPerPixel>
void AdjustBlocksSse2(uint8_t* p, uint32_t blocks, const HlsAdjust& a) {
  for (uint32_t i = 0; i < blocks; ++i, p += kHlsBlock * kBytesPerPixel) AdjustPixels<kBytesPerPixel>(p, a);
}
template <uint32_t kBytesPerPixel>
__attribute__((target("avx"))) void AdjustBlocksAvx(uint8_t* p, uint32_t blocks, const HlsAdjust& a) {
  for (uint32_t i = 0; i < blocks; ++i, p += kHlsBlock * kBytesPerPixel) AdjustPixels<kBytesPerPixel>(p, a);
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
  const uint32_t blocks = width / kHlsBlock;
  if (HasAvx()) {
    AdjustBlocksAvx<kBytesPerPixel>(p, blocks, a);
  } else {
    AdjustBlocksSse2<kBytesPerPixel>(p, blocks, a);
  }
  p += size_t(blocks) * kHlsBlock * kBytesPerPixel;
  for (uint32_t x = blocks * kHlsBlock; x < width; ++x, p += kBytesPerPixel) AdjustPixel(p, a);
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

void RgbToHls(uint32_t red, uint32_t green, uint32_t blue, double* hue, double* lightness, double* saturation) {
  HlsOfColour(int(red), int(green), int(blue), *hue, *lightness, *saturation);
}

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
