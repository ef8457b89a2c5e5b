// The weighted methods (area average and cubic B-spline) on pixels of C channels.
//
// A destination channel is (sum over rows r, columns c of Wr * Wc * p) >> 24 in
// unsigned 32-bit arithmetic, with the column and row plans of resample_tables.cpp.
// The sum is the same in any order, so the worker takes the cheaper one:
//
//   rows first (the destination has fewer rows than the hull): for each destination
//     row the source rows it weighs are combined from bytes into one 32-bit row, which
//     the column plan then filters into the destination row. Source rows are locked in
//     bands as large as the store allows.
//   columns first (enlarging, or as many rows): each source row is filtered once by
//     the column plan into one of four 32-bit rows (a ring indexed by the source row,
//     enough for the four taps of a spline and the two of an enlarging area row), and
//     each destination row combines the rows it weighs.
//
// Converting workers first turn each source row into the destination layout less a
// supplied alpha (C channels); an alpha of 255 is added when the row is stored.
#include <string.h>

#include "base/zb_util.h"
#include "geometry/resample.h"
#include "geometry/transform.h"
#include "page/page.h"

namespace zor::resample {
namespace {

bool AllocateArray(zb::Buffer* buffer, uint64_t count, uint64_t size) {
  uint64_t bytes;
  return zb::MulU64(count, size, &bytes) && bytes <= SIZE_MAX && buffer->Allocate(size_t(bytes ? bytes : 1));
}

// The work layout: the destination's channels, less an alpha the source cannot give.
uint32_t WorkChannels(uint32_t source, uint32_t destination) {
  const bool sourceAlpha = source == PF_GRAYALPHA16 || source == PF_RGBA32;
  switch (destination) {
    case PF_GRAY8: return 1;
    case PF_GRAYALPHA16: return sourceAlpha ? 2 : 1;
    case PF_RGB24: return 3;
    default: return sourceAlpha ? 4 : 3;
  }
}

// True when the source row already is the work layout.
bool IsWorkLayout(uint32_t source, uint32_t channels, const uint32_t* palette) {
  switch (source) {
    case PF_INDEXED8: return channels == 1 && !palette;
    case PF_GRAY8: return channels == 1;
    case PF_GRAYALPHA16: return channels == 2;
    case PF_RGB24: return channels == 3;
    case PF_RGBA32: return channels == 4;
    default: return false;
  }
}

struct Context {
  const ResampleJob* job;
  const JobGeometry* g;
  uint32_t channels, outBytes;
  bool direct;  // source rows are read in place
  PixelConverter converter;
  RowKernels kernels;
  FilterPlan columns, rows;
  uint8_t* stored;  // a destination row before its alpha is added (outBytes > channels)
  size_t workRowBytes;  // hull width * channels

  // A locked source row in the work layout: in place, or converted into `scratch`.
  const uint8_t* WorkRow(const uint8_t* locked, uint32_t bitOffset, uint8_t* scratch) const {
    if (direct) return locked;
    converter.convert(locked, bitOffset, g->spanX, converter.table, scratch);
    return scratch;
  }
  ZB_RECT SourceRows(uint32_t first, uint32_t count) const {
    const int32_t top = g->hullTop + int32_t(first);
    return ZB_RECT{g->hullLeft, top, g->hullLeft + int32_t(g->spanX), top + int32_t(count)};
  }
  ZB_RECT DestinationRow(uint32_t j) const {
    const int32_t y = job->destRect.top + int32_t(j);
    return ZB_RECT{job->destRect.left, y, job->destRect.right, y + 1};
  }
  // Where a kernel writes destination row bytes: the row itself, or `stored` first.
  uint8_t* Target(uint8_t* row) const { return outBytes > channels ? stored : row; }
  void Finish(uint8_t* row) const {
    if (outBytes > channels) AppendOpaqueAlpha(row, stored, g->width, channels);
  }
};

ZRESULT RowsFirst(Context& c) {
  const JobGeometry& g = *c.g;
  const uint32_t taps = c.rows.taps;
  zb::Buffer sums, converted;
  if (!AllocateArray(&sums, uint64_t(c.workRowBytes) + kSumPadding, sizeof(uint32_t))) return RC_OUT_OF_MEMORY;
  if (!c.direct && !AllocateArray(&converted, 4, c.workRowBytes)) return RC_OUT_OF_MEMORY;
  uint32_t* acc = reinterpret_cast<uint32_t*>(sums.data());
  memset(acc + c.workRowBytes, 0, kSumPadding * sizeof(uint32_t));
  const uint32_t band = c.job->source->GetMaxRows(g.spanX) ? c.job->source->GetMaxRows(g.spanX) : 1;

  geom::Progress progress(c.job->progress, g.height);
  geom::Lock in(c.job->source), out(c.job->destination);
  for (uint32_t j = 0; j < g.height; ++j) {
    const uint32_t start = uint32_t(c.rows.start[j]);
    const uint32_t* w = c.rows.weight + size_t(j) * taps;
    bool added = false;
    for (uint32_t r = 0; r < taps;) {
      const uint32_t count = taps - r < band ? taps - r : band;
      ZRESULT rc = in.Rect(c.SourceRows(start + r, count), ZB_LOCK_READ);
      if (rc != RC_OK) return rc;
      const uint32_t bitOffset = uint32_t(g.hullLeft - in.Locked().left);
      // Rows of weight 0 add nothing; the others go to the kernel four at a time.
      const uint8_t* group[4];
      uint32_t groupWeights[4];
      uint32_t n = 0;
      for (uint32_t k = 0; k < count; ++k) {
        if (w[r + k] == 0) continue;
        group[n] = c.WorkRow(in.Bits() + int64_t(k) * in.Stride(), bitOffset, c.direct ? nullptr : converted.data() + n * c.workRowBytes);
        groupWeights[n++] = w[r + k];
        if (n == 4) {
          c.kernels.combineBytes(acc, group, groupWeights, n, c.workRowBytes, added);
          added = true;
          n = 0;
        }
      }
      if (n) {
        c.kernels.combineBytes(acc, group, groupWeights, n, c.workRowBytes, added);
        added = true;
      }
      in.Release();
      r += count;
    }
    if (!added) memset(acc, 0, c.workRowBytes * sizeof(uint32_t));
    ZRESULT rc = out.Rect(c.DestinationRow(j), ZB_LOCK_WRITE);
    if (rc != RC_OK) return rc;
    c.kernels.filterSums(c.Target(out.Bits()), acc, c.columns);
    c.Finish(out.Bits());
    out.Release();
    if (!progress.Tick()) return RC_CANCELLED;
  }
  return RC_OK;
}

ZRESULT ColumnsFirst(Context& c) {
  const JobGeometry& g = *c.g;
  const uint32_t taps = c.rows.taps;  // at most 4 here
  const size_t sumRow = size_t(g.width) * c.channels + kSumPadding;
  zb::Buffer ring, converted;
  if (!AllocateArray(&ring, 4 * uint64_t(sumRow), sizeof(uint32_t))) return RC_OUT_OF_MEMORY;
  if (!c.direct && !AllocateArray(&converted, 1, c.workRowBytes)) return RC_OUT_OF_MEMORY;
  uint32_t* filtered[4];
  int64_t held[4] = {-1, -1, -1, -1};  // the source row each ring row holds
  for (uint32_t k = 0; k < 4; ++k) filtered[k] = reinterpret_cast<uint32_t*>(ring.data()) + k * sumRow;

  geom::Progress progress(c.job->progress, g.height);
  geom::Lock in(c.job->source), out(c.job->destination);
  for (uint32_t j = 0; j < g.height; ++j) {
    const uint32_t start = uint32_t(c.rows.start[j]);
    const uint32_t* w = c.rows.weight + size_t(j) * taps;
    const uint32_t* group[4];
    uint32_t groupWeights[4];
    uint32_t n = 0;
    for (uint32_t k = 0; k < taps; ++k) {
      if (w[k] == 0) continue;
      const uint32_t row = start + k;
      const uint32_t slot = row & 3;
      if (held[slot] != row) {
        ZRESULT rc = in.Rect(c.SourceRows(row, 1), ZB_LOCK_READ);
        if (rc != RC_OK) return rc;
        c.kernels.filterBytes(filtered[slot], c.WorkRow(in.Bits(), uint32_t(g.hullLeft - in.Locked().left), converted.data()), c.columns);
        in.Release();
        held[slot] = row;
      }
      group[n] = filtered[slot];
      groupWeights[n++] = w[k];
    }
    ZRESULT rc = out.Rect(c.DestinationRow(j), ZB_LOCK_WRITE);
    if (rc != RC_OK) return rc;
    c.kernels.combineSums(c.Target(out.Bits()), group, groupWeights, n, size_t(g.width) * c.channels);
    c.Finish(out.Bits());
    out.Release();
    if (!progress.Tick()) return RC_CANCELLED;
  }
  return RC_OK;
}

}  // namespace

ZRESULT RunWeighted(const ResampleWorker& worker, const ResampleJob& job, const JobGeometry& g) {
  Context c;
  c.job = &job;
  c.g = &g;
  c.channels = WorkChannels(worker.sourceFormat, worker.destinationFormat);
  c.outBytes = BytesPerPixelOf(worker.destinationFormat);
  c.direct = IsWorkLayout(worker.sourceFormat, c.channels, job.palette);
  if (!c.direct) PrepareConverter(worker.sourceFormat, c.channels, job.palette, false, &c.converter);
  c.kernels = SelectRowKernels(c.channels);
  c.workRowBytes = size_t(g.spanX) * c.channels;
  ZRESULT rc = BuildFilterPlan(worker.method, job.left, job.right, g.width, false, &c.columns);
  if (rc == RC_OK) rc = BuildFilterPlan(worker.method, job.top, job.bottom, g.height, true, &c.rows);
  if (rc != RC_OK) return rc;
  zb::Buffer stored;
  if (c.outBytes > c.channels && !AllocateArray(&stored, g.width, c.channels)) return RC_OUT_OF_MEMORY;
  c.stored = stored.data();
  const bool rowsFirst = g.height < g.spanY || c.rows.taps > 4;
  return rowsFirst ? RowsFirst(c) : ColumnsFirst(c);
}

}  // namespace zor::resample
