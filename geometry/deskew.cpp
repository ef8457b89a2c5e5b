// Deskew (IMG_PageDeskew): measures the skew of a page's content on a gray copy and
// corrects it with the free-rotation worker.
//
// The skew is the trial angle whose projection profile is sharpest. For an angle a,
// t = tan(a * pi / 180), column x is shifted down by trunc(x t + 0.5) rows and every
// pixel adds its gray value to the bin of its shifted row; the score is the sum of the
// squared differences of neighbouring bins, high when text lines and rules run along
// the trial direction. Light pages are inverted first (mean above 128), so that content
// is bright on a dark ground. The search: every whole degree from -30 to 30, then six
// rounds of halving steps around the best (0.5 down to 1/64 degree), a candidate
// replacing the best only with a strictly greater score.
//
// The gray copy is kept column by column (transposed): the profile of one angle is then
// the sum of W columns, each added whole into the bins from its shift on, which runs on
// vectors and touches the bins in order; neighbouring columns of equal shift are summed
// first and added once. Bins are integers: every partial sum of gray values is an
// integer far below 2^53, so they equal the sums the same additions give in double
// precision, in any order; the scores are summed in double precision from the first
// bin to the last.
#include <math.h>
#include <string.h>

#include <algorithm>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "base/zb_util.h"
#include "color/convert.h"
#include "geometry/transform.h"

namespace zor {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kSearchFrom = -30.0, kSearchTo = 30.0, kCoarseStep = 1.0, kPrecision = 0.01;
// Profile phases: 61 whole degrees, then two candidates in each of six rounds.
constexpr uint32_t kProfilePhases = 61 + 12;
// Rows converted at a time before they are written into the transposed copy.
constexpr uint32_t kBandRows = 64;

// ---- Adding columns of the copy into the bins ----
// Neighbouring columns usually share their shift (runs of about 1 / |t| columns), so a
// run is summed first, up to kRunColumns columns in 16-bit sums (128 * 255 < 65536),
// and the bins are updated once per run.
constexpr uint32_t kRunColumns = 128;
// columns: `count` rows of the copy, `stride` bytes apart, each of n gray values.
using AddRunFn = void (*)(uint32_t* __restrict bins, const uint8_t* __restrict columns, int64_t stride, uint32_t count, uint32_t n);

void AddRunPlain(uint32_t* __restrict bins, const uint8_t* __restrict columns, int64_t stride, uint32_t count, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t sum = 0;
    const uint8_t* p = columns + i;
    for (uint32_t c = 0; c < count; ++c, p += stride) sum += *p;
    bins[i] += sum;
  }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline void AddWidened(uint32_t* bins, __m256i low16, __m256i high16) {
  __m256i* b = reinterpret_cast<__m256i*>(bins);
  _mm256_storeu_si256(b, _mm256_add_epi32(_mm256_loadu_si256(b), _mm256_cvtepu16_epi32(_mm256_castsi256_si128(low16))));
  _mm256_storeu_si256(b + 1, _mm256_add_epi32(_mm256_loadu_si256(b + 1), _mm256_cvtepu16_epi32(_mm256_extracti128_si256(low16, 1))));
  _mm256_storeu_si256(b + 2, _mm256_add_epi32(_mm256_loadu_si256(b + 2), _mm256_cvtepu16_epi32(_mm256_castsi256_si128(high16))));
  _mm256_storeu_si256(b + 3, _mm256_add_epi32(_mm256_loadu_si256(b + 3), _mm256_cvtepu16_epi32(_mm256_extracti128_si256(high16, 1))));
}

__attribute__((target("avx2"))) void AddRunAvx2(uint32_t* __restrict bins, const uint8_t* __restrict columns, int64_t stride, uint32_t count, uint32_t n) {
  uint32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
    const uint8_t* p = columns + i;
    for (uint32_t c = 0; c < count; ++c, p += stride) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      low = _mm256_add_epi16(low, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
      high = _mm256_add_epi16(high, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
    }
    AddWidened(bins + i, low, high);
  }
  if (i < n) AddRunPlain(bins + i, columns + i, stride, count, n - i);
}
#endif

AddRunFn SelectAddRun() {
#if defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("avx2");
  if (has) return AddRunAvx2;
#endif
  return AddRunPlain;
}

// The skew search over the transposed gray copy (W rows of H bytes).
class SkewSearch {
 public:
  SkewSearch(DFrameBuffer* copy, uint32_t width, uint32_t height, DCallbackCascade* cascade, DCallback* progress, uint32_t firstPhase)
      : m_copy(copy), m_width(width), m_height(height), m_cascade(cascade), m_progress(progress), m_phase(firstPhase) {}

  // The best angle, 0.0 when no angle scores above 0.
  ZRESULT Run(double* angle) {
    double best = 0.0, bestScore = 0.0;
    for (double a = kSearchFrom;; a += kCoarseStep) {
      double score;
      ZRESULT rc = Score(a, &score);
      if (rc != RC_OK) return rc;
      if (score > bestScore) best = a, bestScore = score;
      if (a + kCoarseStep > kSearchTo) break;
    }
    for (double h = kCoarseStep / 2; h >= kPrecision; h /= 2) {
      // Both candidates stand around the same centre; the second wins only over both.
      const double centre = best;
      for (double candidate : {centre - h, centre + h}) {
        double score;
        ZRESULT rc = Score(candidate, &score);
        if (rc != RC_OK) return rc;
        if (score > bestScore) best = candidate, bestScore = score;
      }
    }
    *angle = best;
    return RC_OK;
  }

  uint32_t NextPhase() const { return m_phase; }

 private:
  ZRESULT Score(double angle, double* score) {
    *score = 0.0;
    if (!m_cascade->CheckInternalCallBack(m_phase++)) return RC_CANCELLED;
    const double t = tan(angle * kPi / 180);
    // trunc toward zero; the shifts run monotonically from 0 to that of the last column.
    const int64_t last = int64_t(double(m_width - 1) * t + 0.5);
    const uint64_t spread = uint64_t(last < 0 ? -last : last);
    const uint64_t n = spread + m_height;
    uint64_t bytes;
    if (!zb::MulU64(n, sizeof(uint32_t), &bytes) || bytes > SIZE_MAX) return RC_OUT_OF_MEMORY;
    if (bytes > m_bins.size() && !m_bins.Allocate(size_t(bytes))) return RC_OUT_OF_MEMORY;
    uint32_t* bins = reinterpret_cast<uint32_t*>(m_bins.data());
    memset(bins, 0, size_t(bytes));
    const int64_t base = last < 0 ? int64_t(spread) : 0;
    const AddRunFn add = SelectAddRun();
    auto shiftOf = [&](uint32_t x) { return int64_t(double(x) * t + 0.5); };
    uint32_t band = m_copy->GetMaxRows(m_height);
    if (band == 0) band = 1;
    geom::Progress progress(m_progress, m_width);
    for (uint32_t x0 = 0; x0 < m_width; x0 += band) {
      const uint32_t x1 = std::min(m_width, x0 + band);
      geom::Lock lock(m_copy);
      ZRESULT rc = lock.Rect(ZB_RECT{0, int32_t(x0), int32_t(m_height), int32_t(x1)}, ZB_LOCK_READ);
      if (rc != RC_OK) return rc;
      for (uint32_t x = x0; x < x1;) {
        const int64_t shift = shiftOf(x);
        uint32_t end = x + 1;
        while (end < x1 && end - x < kRunColumns && shiftOf(end) == shift) ++end;
        add(bins + (shift + base), lock.Bits() + int64_t(x - x0) * lock.Stride(), lock.Stride(), end - x, m_height);
        for (; x < end; ++x)
          if (!progress.Tick()) return RC_CANCELLED;
      }
    }
    double sum = 0.0;
    for (uint64_t i = 1; i < n; ++i) {
      const double d = double(bins[i]) - double(bins[i - 1]);
      sum += d * d;
    }
    *score = sum;
    return RC_OK;
  }

  DFrameBuffer* m_copy;
  uint32_t m_width, m_height;
  DCallbackCascade* m_cascade;
  DCallback* m_progress;
  uint32_t m_phase;
  zb::Buffer m_bins;
};

// Copies rows [y0, y0 + rows) of `band` (rows of `width` bytes) into columns y0.. of the
// transposed copy, whose row x is column x of the page.
ZRESULT WriteTransposed(DFrameBuffer* copy, const uint8_t* band, uint32_t width, uint32_t y0, uint32_t rows) {
  uint32_t chunk = copy->GetMaxRows(rows);
  if (chunk == 0) chunk = 1;
  for (uint32_t x0 = 0; x0 < width; x0 += chunk) {
    const uint32_t x1 = std::min(width, x0 + chunk);
    const ZB_RECT r{int32_t(y0), int32_t(x0), int32_t(y0 + rows), int32_t(x1)};
    geom::Lock out(copy);
    ZRESULT rc = out.Rect(r, ZB_LOCK_WRITE);
    if (rc != RC_OK) return rc;
    for (uint32_t x = x0; x < x1; ++x) {
      uint8_t* d = out.Bits() + int64_t(x - x0) * out.Stride();
      const uint8_t* s = band + x;
      for (uint32_t i = 0; i < rows; ++i, s += width) d[i] = *s;
    }
  }
  return RC_OK;
}

// The gray statistics the detection needs.
struct GrayTotals {
  uint64_t sum = 0;
  uint8_t low = 255, high = 0;
};

class Deskewer {
 public:
  Deskewer(Page* page) : m_page(page), m_width(page->Width()), m_height(page->Height()) {}
  ~Deskewer() {
    zb_Release(m_copy);
    if (m_cascadeStarted) m_cascade.FinishInternalCallBack();
  }

  // The skew angle of the page's content (0.0: straight, or nothing to measure).
  ZRESULT Measure(double* angle) {
    *angle = 0.0;
    const ConvertSource source = SourceOfPage(m_page);
    ConvertTarget target{};
    DescribeTarget(&target, PF_GRAY8, m_width, m_height);
    FormatConverter converter;
    const ZRESULT plan = converter.Plan(&source, &target, nullptr, kPaletteOptimal, kDitherFloydSteinberg);
    if (ZB_FAILED(plan)) return plan;
    const uint32_t preparePhases = plan & 0xFFFF;  // phases before the rows
    m_cascade.InitInternalCallBack(&m_page->callback, 1 + 2 + kProfilePhases + 1 + preparePhases, 1000);
    m_cascadeStarted = true;
    DCallbackCascade2DCallback(&m_cascade, &m_progress);
    uint32_t phase = 0;
    m_cascade.CheckInternalCallBack(phase);
    ZRESULT rc = converter.Prepare(preparePhases ? &m_progress : nullptr);
    phase += preparePhases;
    if (rc != RC_OK) return rc;

    GrayTotals totals;
    if (!m_cascade.CheckInternalCallBack(phase++)) return RC_CANCELLED;
    rc = MakeTransposedCopy(converter, &totals);
    if (rc != RC_OK) return rc;
    // First brightness pass: the mean (summed while copying).
    if (!m_cascade.CheckInternalCallBack(phase++)) return RC_CANCELLED;
    const double mean = double(totals.sum) / (double(m_width) * double(m_height));
    const bool light = trunc(mean + 0.5) > 128;
    // Second: light pages turn dark.
    if (!m_cascade.CheckInternalCallBack(phase++)) return RC_CANCELLED;
    if (light) {
      rc = Invert();
      if (rc != RC_OK) return rc;
    }
    // A uniform page has no lines to find (its profiles would only show their own edges).
    if (totals.low == totals.high) {
      m_nextPhase = phase + kProfilePhases;
      return RC_OK;
    }
    SkewSearch search(m_copy, m_width, m_height, &m_cascade, &m_progress, phase);
    rc = search.Run(angle);
    m_nextPhase = search.NextPhase();
    return rc;
  }

  // The correction: the page turned back by the angle through the free-rotation worker.
  ZRESULT Correct(double angle, const geom::Background& bg, bool bilinear, DFrameBuffer** out) {
    zb_Release(m_copy);  // no longer needed; the rotation may want the memory
    m_copy = nullptr;
    m_cascade.CheckInternalCallBack(m_nextPhase);
    return geom::RotateFreeStore(m_page, -angle, bg, bilinear, &m_progress, out);
  }

 private:
  ZRESULT MakeTransposedCopy(FormatConverter& converter, GrayTotals* totals) {
    ZRESULT rc = CreatePixelStore(m_page, m_height, m_width, 8, 4, &m_copy);
    if (rc != RC_OK) return rc;
    uint64_t bandBytes;
    if (!zb::MulU64(m_width, std::min(kBandRows, m_height), &bandBytes) || bandBytes > SIZE_MAX) return RC_OUT_OF_MEMORY;
    zb::Buffer band{size_t(bandBytes)};
    if (!band) return RC_OUT_OF_MEMORY;
    geom::Progress progress(&m_progress, m_height);
    for (uint32_t y0 = 0; y0 < m_height; y0 += kBandRows) {
      const uint32_t rows = std::min(kBandRows, m_height - y0);
      for (uint32_t i = 0; i < rows; ++i) {
        uint8_t* row = band.data() + size_t(i) * m_width;
        rc = converter.ConvertRow(row);
        if (rc != RC_OK) return rc;
        uint64_t sum = 0;
        uint8_t low = totals->low, high = totals->high;
        for (uint32_t x = 0; x < m_width; ++x) {
          sum += row[x];
          low = std::min(low, row[x]);
          high = std::max(high, row[x]);
        }
        totals->sum += sum;
        totals->low = low;
        totals->high = high;
        if (!progress.Tick()) return RC_CANCELLED;
      }
      rc = WriteTransposed(m_copy, band.data(), m_width, y0, rows);
      if (rc != RC_OK) return rc;
    }
    return RC_OK;
  }

  ZRESULT Invert() {
    geom::Progress progress(&m_progress, m_width);
    uint32_t chunk = m_copy->GetMaxRows(m_height);
    if (chunk == 0) chunk = 1;
    for (uint32_t x0 = 0; x0 < m_width; x0 += chunk) {
      const uint32_t x1 = std::min(m_width, x0 + chunk);
      geom::Lock lock(m_copy);
      ZRESULT rc = lock.Rect(ZB_RECT{0, int32_t(x0), int32_t(m_height), int32_t(x1)}, ZB_LOCK_READWRITE);
      if (rc != RC_OK) return rc;
      for (uint32_t x = x0; x < x1; ++x) {
        uint8_t* p = lock.Bits() + int64_t(x - x0) * lock.Stride();
        for (uint32_t i = 0; i < m_height; ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
        if (!progress.Tick()) return RC_CANCELLED;
      }
    }
    return RC_OK;
  }

  Page* m_page;
  uint32_t m_width, m_height;
  DFrameBuffer* m_copy = nullptr;
  DCallbackCascade m_cascade;
  DCallback m_progress;
  bool m_cascadeStarted = false;
  uint32_t m_nextPhase = 0;
};

ZRESULT DeskewPage(Page* page, uint32_t colour, uint32_t interpolate, uint32_t colourMode) {
  const uint32_t format = page->format;
  if (!geom::FreeRotationSupports(format, interpolate) || !page->frameBuffer) return RC_INVALID_PAGE_FORMAT;
  geom::Background bg;
  geom::PaletteUndo undo;
  ZRESULT rc = geom::ResolveBackground(page, colour, colourMode, &bg, &undo);
  if (rc != RC_OK) return rc;
  Deskewer deskewer(page);
  double angle = 0.0;
  rc = deskewer.Measure(&angle);
  DFrameBuffer* turned = nullptr;
  if (rc == RC_OK && angle == 0.0) {
    // Straight already: the page stays as it was, palette included.
    geom::UndoPalette(page, undo);
    return RC_OK;
  }
  if (rc == RC_OK) rc = deskewer.Correct(angle, bg, interpolate == 1, &turned);
  return geom::FinishWithBackground(page, rc, turned, format, undo);
}

}  // namespace
}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageDeskew(HPAGE handle, uint32_t colour, uint32_t interpolate, uint32_t colourMode) {
  if (interpolate > 1) return RC_INVALID_ARG;
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &geom::FreeRotationQuery(interpolate), &rc);
  if (!page) return rc;
  return DeskewPage(page, colour, interpolate, colourMode);
}
