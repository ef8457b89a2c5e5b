// Nearest-neighbour resampling: destination column i reads source column
// floor(left) + trunc(i * stepX + (left - floor(left) + stepX * 0.5)), rows likewise,
// which is the source pixel under the destination pixel's centre.
//
// Column positions become byte offsets once per call. Each destination row is gathered
// straight into the destination; when the next row reads the same source row (an
// enlargement), the row is kept in a scratch row and copied instead of gathered again.
// Converting workers gather source pixels into a scratch row and convert that; the
// bilevel worker gathers bits and merges them into the destination row so that the
// bits of a shared byte outside the rectangle keep their values.
#include <string.h>

#include "base/zb_util.h"
#include "geometry/resample.h"
#include "geometry/transform.h"
#include "page/page.h"

namespace zor::resample {
namespace {

using GatherFn = void (*)(uint8_t* out, const uint8_t* row, const uint32_t* offsets, uint32_t n, uint32_t wide);

// out[i] = the pixel at row + offsets[i]. 3-byte pixels move as 4-byte words for the
// first `wide` pixels (whose word stays inside the source row and whose spare byte the
// next pixel rewrites).
template <uint32_t B>
void Gather(uint8_t* out, const uint8_t* row, const uint32_t* offsets, uint32_t n, uint32_t wide) {
  uint32_t i = 0;
  if constexpr (B == 3) {
    for (; i < wide; ++i) {
      uint32_t v;
      memcpy(&v, row + offsets[i], 4);
      memcpy(out + size_t(i) * 3, &v, 4);
    }
  }
  for (; i < n; ++i) memcpy(out + size_t(i) * B, row + offsets[i], B);
}

GatherFn GatherKernel(uint32_t bytes) {
  switch (bytes) {
    case 1: return Gather<1>;
    case 2: return Gather<2>;
    case 3: return Gather<3>;
    default: return Gather<4>;
  }
}

// The destination rows and their source rows: which are gathered, which copied.
struct RowPlan {
  const int32_t* source;  // hull-relative source row of each destination row
  uint32_t rows;
  // The next destination row reads the same source row.
  bool RepeatsAfter(uint32_t j) const { return j + 1 < rows && source[j + 1] == source[j]; }
};

bool Allocate(zb::Buffer* buffer, uint64_t bytes) { return bytes <= SIZE_MAX && buffer->Allocate(size_t(bytes ? bytes : 1)); }

ZRESULT RunBytes(const ResampleWorker& worker, const ResampleJob& job, const JobGeometry& g, const int32_t* columns, const RowPlan& rows) {
  const uint32_t sourceBytes = BytesPerPixelOf(worker.sourceFormat);  // 0: bilevel
  const uint32_t outBytes = BytesPerPixelOf(worker.destinationFormat);
  const bool converting = !(sourceBytes == outBytes && (worker.sourceFormat == worker.destinationFormat || worker.sourceFormat == PF_GRAYALPHA16));
  const uint32_t sampleBytes = sourceBytes ? sourceBytes : 1;  // bilevel: one 0/1 byte per pixel
  const uint64_t width = g.width;
  // offsets (4 bytes per column), a sample row, a kept destination row.
  zb::Buffer scratch;
  if (!Allocate(&scratch, width * 4 + width * sampleBytes + width * outBytes + 8)) return RC_OUT_OF_MEMORY;
  uint32_t* offsets = reinterpret_cast<uint32_t*>(scratch.data());
  uint8_t* sample = reinterpret_cast<uint8_t*>(offsets + width);
  uint8_t* kept = sample + width * sampleBytes;

  uint32_t bitOffset = 0;
  const uint64_t rowBytes = uint64_t(g.spanX) * sampleBytes;
  for (uint32_t i = 0; i < g.width; ++i) offsets[i] = uint32_t(columns[i]) * sampleBytes;
  uint32_t wide = 0;
  if (sampleBytes == 3)
    while (wide + 1 < g.width && offsets[wide] + 4 <= rowBytes) ++wide;
  const GatherFn gather = GatherKernel(sampleBytes);
  PixelConverter converter;
  if (converting) PrepareConverter(worker.sourceFormat, outBytes, job.palette, true, &converter);

  geom::Progress progress(job.progress, g.height);
  geom::Lock in(job.source), out(job.destination);
  int64_t keptRow = -1;
  const size_t outRowBytes = size_t(width) * outBytes;
  for (uint32_t j = 0; j < g.height; ++j) {
    const int32_t y = g.hullTop + rows.source[j];
    const ZB_RECT dstRow = {job.destRect.left, job.destRect.top + int32_t(j), job.destRect.right, job.destRect.top + int32_t(j) + 1};
    if (keptRow != rows.source[j]) {
      const ZB_RECT srcRow = {g.hullLeft, y, g.hullLeft + int32_t(g.spanX), y + 1};
      ZRESULT rc = in.Rect(srcRow, ZB_LOCK_READ);
      if (rc != RC_OK) return rc;
      const bool keep = rows.RepeatsAfter(j);
      rc = out.Rect(dstRow, ZB_LOCK_WRITE);
      if (rc != RC_OK) return rc;
      uint8_t* target = keep ? kept : out.Bits();
      if (sourceBytes == 0) {
        // Bilevel: the lock starts at the byte holding the hull's first column.
        bitOffset = uint32_t(g.hullLeft - in.Locked().left);
        const uint8_t* s = in.Bits();
        for (uint32_t i = 0; i < g.width; ++i) {
          const uint32_t x = bitOffset + uint32_t(columns[i]);
          sample[i] = (s[x >> 3] >> (7 - (x & 7))) & 1;
        }
      } else {
        gather(converting ? sample : target, in.Bits(), offsets, g.width, wide);
      }
      if (converting) converter.convert(sample, 0, g.width, converter.table, target);
      in.Release();
      if (keep) {
        memcpy(out.Bits(), kept, outRowBytes);
        keptRow = rows.source[j];
      }
    } else {
      ZRESULT rc = out.Rect(dstRow, ZB_LOCK_WRITE);
      if (rc != RC_OK) return rc;
      memcpy(out.Bits(), kept, outRowBytes);
    }
    out.Release();
    if (!progress.Tick()) return RC_CANCELLED;
  }
  return RC_OK;
}

// Bilevel to bilevel. The destination row is built as bits starting at bit
// (destination left mod 8) and merged into the row: whole bytes copied, a partial first
// and last byte keeping the bits outside the rectangle. A set source bit gives a set
// destination bit; palettes are not consulted.
ZRESULT RunBits(const ResampleJob& job, const JobGeometry& g, const int32_t* columns, const RowPlan& rows) {
  const uint32_t lead = uint32_t(job.destRect.left) & 7;
  const uint64_t bits = uint64_t(lead) + g.width;
  const size_t bytes = size_t((bits + 7) / 8);
  zb::Buffer scratch;
  if (!Allocate(&scratch, uint64_t(bytes) + 4 + uint64_t(g.width) * 4)) return RC_OUT_OF_MEMORY;
  uint8_t* built = scratch.data();
  uint32_t* positions = reinterpret_cast<uint32_t*>(built + ((bytes + 3) & ~size_t(3)));
  const uint8_t firstMask = uint8_t(0xFF >> lead);  // the bits of the rectangle in the first byte
  const uint32_t tail = uint32_t(bits & 7);
  const uint8_t lastMask = tail ? uint8_t(0xFF << (8 - tail)) : 0xFF;

  geom::Progress progress(job.progress, g.height);
  geom::Lock in(job.source), out(job.destination);
  int64_t builtRow = -1;
  bool positioned = false;
  for (uint32_t j = 0; j < g.height; ++j) {
    if (builtRow != rows.source[j]) {
      const int32_t y = g.hullTop + rows.source[j];
      const ZB_RECT srcRow = {g.hullLeft, y, g.hullLeft + int32_t(g.spanX), y + 1};
      ZRESULT rc = in.Rect(srcRow, ZB_LOCK_READ);
      if (rc != RC_OK) return rc;
      if (!positioned) {
        const uint32_t offset = uint32_t(g.hullLeft - in.Locked().left);
        for (uint32_t i = 0; i < g.width; ++i) positions[i] = offset + uint32_t(columns[i]);
        positioned = true;
      }
      memset(built, 0, bytes);
      const uint8_t* s = in.Bits();
      for (uint32_t i = 0; i < g.width; ++i) {
        const uint32_t x = positions[i];
        if (s[x >> 3] & (0x80u >> (x & 7))) {
          const uint32_t d = lead + i;
          built[d >> 3] |= uint8_t(0x80u >> (d & 7));
        }
      }
      in.Release();
      builtRow = rows.source[j];
    }
    const ZB_RECT dstRow = {job.destRect.left, job.destRect.top + int32_t(j), job.destRect.right, job.destRect.top + int32_t(j) + 1};
    ZRESULT rc = out.Rect(dstRow, ZB_LOCK_READWRITE);
    if (rc != RC_OK) return rc;
    uint8_t* d = out.Bits();
    if (bytes == 1) {
      const uint8_t mask = firstMask & lastMask;
      d[0] = uint8_t((d[0] & ~mask) | (built[0] & mask));
    } else {
      d[0] = uint8_t((d[0] & ~firstMask) | (built[0] & firstMask));
      if (bytes > 2) memcpy(d + 1, built + 1, bytes - 2);
      d[bytes - 1] = uint8_t((d[bytes - 1] & ~lastMask) | (built[bytes - 1] & lastMask));
    }
    out.Release();
    if (!progress.Tick()) return RC_CANCELLED;
  }
  return RC_OK;
}

}  // namespace

ZRESULT RunNearest(const ResampleWorker& worker, const ResampleJob& job, const JobGeometry& g) {
  // Column and row indices, hull-relative.
  zb::Buffer indices;
  if (!indices.Allocate((size_t(g.width) + g.height) * sizeof(int32_t))) return RC_OUT_OF_MEMORY;
  int32_t* columns = reinterpret_cast<int32_t*>(indices.data());
  int32_t* rowIndices = columns + g.width;
  NearestIndices(job.left, job.right, g.width, g.spanX, columns);
  NearestIndices(job.top, job.bottom, g.height, g.spanY, rowIndices);
  const RowPlan rows = {rowIndices, g.height};
  if (worker.kind == ResampleKind::kBits) return RunBits(job, g, columns, rows);
  return RunBytes(worker, job, g, columns, rows);
}

}  // namespace zor::resample
