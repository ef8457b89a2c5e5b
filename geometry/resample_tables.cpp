// Positions and weight tables of the resampling methods, built once per call and per
// direction from the source interval (a, b) and the destination count n.
//
// Every formula is evaluated in double precision in the order written here: the
// weights are part of the results, and a different order of additions could move a
// weight by one unit. Source indices are relative to the hull start floor(a) and are
// kept inside the hull: the formulas stay inside it for any rectangle a caller can
// give, and the clamps only guard against rounding at the last index.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "base/zb_util.h"
#include "geometry/resample.h"

namespace zor::resample {
namespace {

// Windows MulDiv: a * b / c rounded to the nearest, halves away from zero; -1 for a
// zero divisor or a result outside 32 bits.
int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return -1;
  if (c < 0) a = -a, c = -c;
  const int64_t product = a * b;
  const int64_t r = ((a < 0) == (b < 0) || product == 0) ? (product + c / 2) / c : (product - c / 2) / c;
  return (r > 2147483647 || r < -2147483647) ? -1 : r;
}

inline double Cube(double y) { return y > 0.0 ? y * y * y : 0.0; }

inline uint32_t SplineWeight(double x) { return static_cast<uint32_t>(static_cast<int64_t>(BSpline(x) * 4096.0 + 0.5)); }

inline int64_t Clamp(int64_t v, int64_t low, int64_t high) { return v < low ? low : (v > high ? high : v); }

// The hull length of (a, b) measured from floor(a).
inline int64_t SpanOf(double a, double b) { return static_cast<int64_t>(ceil(b) - floor(a)); }

}  // namespace

double BSpline(double x) { return (Cube(x + 2.0) - 4.0 * Cube(x + 1.0) + 6.0 * Cube(x) - 4.0 * Cube(x - 1.0)) / 6.0; }

void NearestIndices(double a, double b, uint32_t n, uint32_t span, int32_t* out) {
  const double base = floor(a);
  const double step = (b - a) / double(n);
  const double offset = (a - base) + step * 0.5;
  for (uint32_t i = 0; i < n; ++i) {
    const double v = double(i) * step + offset;
    out[i] = v >= double(span) ? int32_t(span - 1) : int32_t(int64_t(v));
  }
}

uint32_t BuildAreaTable(double a, double b, uint32_t n, AreaRecord* out) {
  const double base = floor(a);
  double pos = a - base;
  const int64_t span = SpanOf(a, b);
  const double ratio = double(n) / (b - a);
  const double step = (b - a) / double(n);
  int64_t full = 4096;
  for (uint32_t i = 0; i < n; ++i) {
    int64_t first, count, firstWeight, lastWeight;
    if (ratio >= 1.0) {
      // Enlarging: a destination pixel lies in one source pixel or straddles two.
      first = int64_t(floor(pos));
      const double next = pos + step;
      const int64_t e = first + 1;
      if (!(next > double(e)) || e >= span) {
        count = 0, firstWeight = 4096, lastWeight = 0;
      } else {
        count = 1;
        firstWeight = int64_t((double(e) - pos) * 4096.0 * ratio + 0.5);
        lastWeight = 4096 - firstWeight;
      }
      pos = next;
    } else {
      // Reducing: partial first and last source pixels, whole ones in between.
      const double fw = ratio * 4096.0;
      full = int64_t(fw + 0.5);
      if (int64_t(floor(step)) * full > 4096) full -= 1;
      first = int64_t(floor(pos));
      firstWeight = int64_t((double(first + 1) - pos) * fw);
      pos = pos + step;
      count = int64_t(ceil(pos)) - first - 1;
      lastWeight = int64_t((pos - double(first + count)) * fw);
      if (lastWeight == 0) count -= 1, lastWeight = full;
      if (firstWeight == 0) count -= 1, firstWeight = full, first += 1;
      if (count == 1 && firstWeight + lastWeight != 4096) {
        if (firstWeight <= lastWeight)
          firstWeight = 4096 - lastWeight;
        else
          lastWeight = 4096 - firstWeight;
      }
      if (count >= 2) {
        const int64_t rest = 4096 - (count - 1) * full;
        if (firstWeight + lastWeight != rest) {
          if (firstWeight == 0 && lastWeight == 0) {
            lastWeight = rest >> 1;
            firstWeight = rest - (rest >> 1);
          } else if (firstWeight <= lastWeight) {
            firstWeight = MulDiv(firstWeight, rest, firstWeight + lastWeight);
            lastWeight = rest - firstWeight;
          } else {
            lastWeight = MulDiv(lastWeight, rest, firstWeight + lastWeight);
            firstWeight = rest - lastWeight;
          }
        }
      }
    }
    first = Clamp(first, 0, span - 1);
    count = Clamp(count, 0, span - 1 - first);
    out[i] = AreaRecord{uint32_t(first), uint32_t(count), uint32_t(firstWeight), uint32_t(lastWeight)};
  }
  return uint32_t(full);
}

void BuildSplineTable(double a, double b, uint32_t n, bool rows, SplineRecord* out, uint32_t* leftEnd, uint32_t* rightBegin) {
  const double base = floor(a);
  const double step = (b - a) / double(n);
  const int64_t span = SpanOf(a, b);
  const double c = ((a - base) + step * 0.5) - 0.5;
  *leftEnd = 0;
  *rightBegin = n;
  for (uint32_t i = 0; i < n; ++i) {
    const double s = double(i) * step + c;
    // s lies in [-0.5, span - 0.5); the clamp keeps a stray last index representable.
    const int64_t k = Clamp(int64_t(floor(s)), -1, span);
    const double t = s - double(k);
    SplineRecord& r = out[i];
    r.first = int32_t(k - 1);
    if (rows) {
      r.weight[0] = SplineWeight(-1.0 - t);
      r.weight[1] = SplineWeight(-t);
      r.weight[2] = SplineWeight(1.0 - t);
      r.weight[3] = SplineWeight(2.0 - t);
    } else {
      r.weight[0] = SplineWeight(t + 1.0);
      r.weight[1] = SplineWeight(t);
      r.weight[2] = SplineWeight(t - 1.0);
      r.weight[3] = SplineWeight(t - 2.0);
    }
    if (k - 1 < 0) *leftEnd = i + 1;
    if (k + 2 >= span && *rightBegin == n) *rightBegin = i;
  }
  *leftEnd = std::min(*leftEnd, *rightBegin);
}

FilterPlan::~FilterPlan() { MKfree(storage); }

ZRESULT BuildFilterPlan(int32_t method, double a, double b, uint32_t n, bool rows, FilterPlan* plan) {
  const int64_t span = SpanOf(a, b);
  if (n == 0 || span <= 0 || span > INT32_MAX) return RC_INVALID_ARG;
  uint64_t taps = 0;
  uint32_t full = 0;
  zb::Buffer table;
  const AreaRecord* area = nullptr;
  const SplineRecord* spline = nullptr;
  if (method == kResampleArea) {
    if (!table.Allocate(size_t(n) * sizeof(AreaRecord))) return RC_OUT_OF_MEMORY;
    AreaRecord* records = reinterpret_cast<AreaRecord*>(table.data());
    full = BuildAreaTable(a, b, n, records);
    for (uint32_t i = 0; i < n; ++i) taps = std::max<uint64_t>(taps, uint64_t(records[i].count) + 1);
    area = records;
  } else if (method == kResampleSpline) {
    if (!table.Allocate(size_t(n) * sizeof(SplineRecord))) return RC_OUT_OF_MEMORY;
    SplineRecord* records = reinterpret_cast<SplineRecord*>(table.data());
    uint32_t leftEnd, rightBegin;
    BuildSplineTable(a, b, n, rows, records, &leftEnd, &rightBegin);
    taps = std::min<uint64_t>(4, uint64_t(span));
    spline = records;
  } else {
    return RC_INVALID_ARG;
  }
  // One block: n starts, then n * taps weights.
  uint64_t weights = 0, bytes = 0;
  if (!zb::MulU64(n, taps, &weights) || !zb::AddU64(weights, n, &bytes) || !zb::MulU64(bytes, sizeof(uint32_t), &bytes) || bytes > SIZE_MAX)
    return RC_OUT_OF_MEMORY;
  uint32_t* storage = static_cast<uint32_t*>(MKallocI(size_t(bytes), 255));
  if (!storage) return RC_OUT_OF_MEMORY;
  MKfree(plan->storage);
  plan->storage = storage;
  plan->outputs = n;
  plan->span = uint32_t(span);
  plan->taps = uint32_t(taps);
  plan->start = reinterpret_cast<int32_t*>(storage);
  plan->weight = storage + n;
  memset(plan->weight, 0, size_t(weights) * sizeof(uint32_t));

  const int64_t t = int64_t(taps);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t* w = plan->weight + size_t(i) * taps;
    // The run of source pixels that carry weight, low..high, and their weights.
    int64_t low, high;
    uint32_t run[4] = {};
    if (area) {
      low = area[i].first;
      high = low + area[i].count;
    } else {
      // Taps past the hull read its edge pixels: their weights go to those pixels.
      const SplineRecord& r = spline[i];
      low = Clamp(r.first, 0, span - 1);
      high = Clamp(int64_t(r.first) + 3, 0, span - 1);
      for (int64_t k = 0; k < 4; ++k) run[Clamp(r.first + k, 0, span - 1) - low] += r.weight[k];
    }
    // Padded to the plan's tap count, inside the hull.
    const int64_t start = low + t > span ? span - t : low;
    plan->start[i] = int32_t(start);
    uint32_t* at = w + (low - start);
    if (area) {
      at[0] = area[i].firstWeight;
      for (uint32_t k = 1; k < area[i].count; ++k) at[k] = full;
      if (area[i].count) at[area[i].count] = area[i].lastWeight;
    } else {
      for (int64_t p = low; p <= high; ++p) at[p - low] = run[p - low];
    }
  }
  return RC_OK;
}

}  // namespace zor::resample
