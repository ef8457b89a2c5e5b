// The worker selector and the checks every ResampleWorker makes before it runs.
//
// Selector, method 0 (nearest neighbour); rows are destination formats, columns source
// formats; NN the same-format worker, conv the converting one, bits the bilevel worker,
// (s, d) the formats suggested when there is no worker:
//
//   dst\src  1        2        3        4        5        6
//   1        bits     (2, 2)   (3, 3)   (4, 4)   (5, 5)   (6, 6)
//   2        (2, 2)   NN       (3, 5)   (4, 6)   (5, 5)   (6, 6)
//   3        conv     conv     NN       conv     conv     conv
//   4        conv     conv     conv     conv     conv     conv
//   5        conv     conv     conv     conv     NN       conv
//   6        conv     conv     conv     conv     conv     NN
//
// Methods 1 and 2 (area average, cubic B-spline): no worker into formats 1 and 2
// (suggestions (1, 5), (2, 5), (3, 5), (4, 6), (5, 5), (6, 6) by source), the
// same-format worker for 3, 5 and 6 into themselves, the converting one elsewhere.
#include <math.h>

#include "geometry/resample.h"
#include "page/page.h"

namespace zor {
namespace {

using resample::BytesPerPixelOf;

constexpr uint8_t kNone = 0, kSame = 1, kConv = 2, kBits = 3;

// [nearest 0, weighted 1][destination - 1][source - 1]
constexpr uint8_t kCells[2][6][6] = {
    {
        {kBits, kNone, kNone, kNone, kNone, kNone},
        {kNone, kSame, kNone, kNone, kNone, kNone},
        {kConv, kConv, kSame, kConv, kConv, kConv},
        {kConv, kConv, kConv, kConv, kConv, kConv},
        {kConv, kConv, kConv, kConv, kSame, kConv},
        {kConv, kConv, kConv, kConv, kConv, kSame},
    },
    {
        {kNone, kNone, kNone, kNone, kNone, kNone},
        {kNone, kNone, kNone, kNone, kNone, kNone},
        {kConv, kConv, kSame, kConv, kConv, kConv},
        {kConv, kConv, kConv, kConv, kConv, kConv},
        {kConv, kConv, kConv, kConv, kSame, kConv},
        {kConv, kConv, kConv, kConv, kConv, kSame},
    },
};

// Suggested (source, destination) of the cells without a worker, [method > 0][dst][src].
constexpr uint8_t kSuggested[2][2][6][2] = {
    {
        {{0, 0}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}},
        {{2, 2}, {0, 0}, {3, 5}, {4, 6}, {5, 5}, {6, 6}},
    },
    {
        {{1, 5}, {2, 5}, {3, 5}, {4, 6}, {5, 5}, {6, 6}},
        {{1, 5}, {2, 5}, {3, 5}, {4, 6}, {5, 5}, {6, 6}},
    },
};

constexpr ResampleKind KindOf(uint8_t cell) { return cell == kBits ? ResampleKind::kBits : cell == kSame ? ResampleKind::kSameFormat : ResampleKind::kConverting; }

// One worker record per cell (unused records of empty cells are never handed out).
struct WorkerTable {
  ResampleWorker workers[3][6][6];
  constexpr WorkerTable() : workers{} {
    for (int m = 0; m < 3; ++m)
      for (uint32_t d = 0; d < 6; ++d)
        for (uint32_t s = 0; s < 6; ++s) workers[m][d][s] = ResampleWorker{m, s + 1, d + 1, KindOf(kCells[m > 0][d][s])};
  }
};
constexpr WorkerTable kWorkers;

}  // namespace

ResampleChoice SelectResampleWorker(uint32_t sourceFormat, uint32_t destinationFormat, int32_t method) {
  ResampleChoice choice = {nullptr, PF_RGBA32, PF_RGBA32};
  if (method < 0 || method > 2 || !IsRasterFormat(sourceFormat) || !IsRasterFormat(destinationFormat)) return choice;
  const uint32_t s = sourceFormat - 1, d = destinationFormat - 1;
  const uint8_t cell = kCells[method > 0][d][s];
  if (cell != kNone) {
    choice.worker = &kWorkers.workers[method][d][s];
  } else if (d < 2) {
    choice.suggestedSource = kSuggested[method > 0][d][s][0];
    choice.suggestedDestination = kSuggested[method > 0][d][s][1];
  }
  return choice;
}

ZRESULT ResampleWorker::Run(const ResampleJob& job) const {
  DFrameBuffer* src = job.source;
  DFrameBuffer* dst = job.destination;
  if (!src || !dst || src->GetBPP() != BitsPerPixelOf(sourceFormat) || dst->GetBPP() != BitsPerPixelOf(destinationFormat)) return RC_INVALID_ARG;
  // The hull must lie inside the source, the rectangle inside the destination.
  if (!isfinite(job.left) || !isfinite(job.top) || !isfinite(job.right) || !isfinite(job.bottom) || job.right < job.left || job.bottom < job.top)
    return RC_INVALID_ARG;
  const double left = floor(job.left), top = floor(job.top), right = ceil(job.right), bottom = ceil(job.bottom);
  if (left < 0 || top < 0 || right > double(src->GetWidth()) || bottom > double(src->GetHeight()) || right - left < 1 || bottom - top < 1) return RC_INVALID_ARG;
  const ZB_RECT& r = job.destRect;
  if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || uint32_t(r.right) > dst->GetWidth() || uint32_t(r.bottom) > dst->GetHeight())
    return RC_INVALID_ARG;
  const resample::JobGeometry g = {int32_t(left), int32_t(top), uint32_t(right - left), uint32_t(bottom - top), uint32_t(r.right - r.left), uint32_t(r.bottom - r.top)};
  // The workers always report to a callback: one without a host function when the
  // caller has none.
  DCallback_ silent;
  zb_Cb_Init(&silent);
  ResampleJob checked = job;
  if (!checked.progress) checked.progress = &silent;
  return method == kResampleNearest ? resample::RunNearest(*this, checked, g) : resample::RunWeighted(*this, checked, g);
}

ZRESULT ResampleIntoBits(const ResampleWorker& worker, DFrameBuffer* source, double left, double top, double right, double bottom, const uint32_t* palette,
                         void* topRow, int64_t stride, uint32_t width, uint32_t height, DCallback_* progress) {
  if (!topRow || width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return RC_INVALID_ARG;
  DFrameBuffer* wrapper = DUserMemFrameBuffer_New();
  if (!wrapper) return RC_OUT_OF_MEMORY;
  ZRESULT rc = DUserMemFrameBuffer_Init(wrapper, width, height, BitsPerPixelOf(worker.destinationFormat), stride, topRow);
  if (rc == RC_OK) {
    const ResampleJob job = {source, left, top, right, bottom, wrapper, ZB_RECT{0, 0, int32_t(width), int32_t(height)}, progress, palette};
    rc = worker.Run(job);
  }
  zb_Release(wrapper);
  return rc;
}

}  // namespace zor
