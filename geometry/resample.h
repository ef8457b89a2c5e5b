// Resampling: the one place where pixels are scaled. Scaling a page (IMG_PageScale),
// scaling a rectangle of one page into another (IMG_PageScaleFrom/F), screen drawing and
// the dialog preview all pick a ResampleWorker with SelectResampleWorker and run it.
//
// A worker reads a fractional rectangle of a source store and writes an integer
// rectangle of a destination store:
//
//   source rectangle  left, top, right, bottom in source pixels (pixel x covers
//                     [x, x+1)); the worker reads only the pixels of its integer hull
//                     floor(left)..ceil(right)-1, floor(top)..ceil(bottom)-1, which must
//                     lie inside the source store.
//   destination       a rectangle of the destination store (right and bottom exclusive,
//                     not inverted, inside the store); nothing outside it is written,
//                     for bilevel stores not even the other bits of a shared byte.
//   steps             stepX = (right - left) / destination width, stepY likewise.
//
// Three methods (ResampleMethod): nearest neighbour, area average and cubic B-spline.
// The weighted methods are separable, with integer weights in units of 1/4096 and
// unsigned 32-bit sums shifted right by 24 at the end, so a result is exact whatever the
// order the two passes run in: a worker filters rows first when it enlarges vertically
// (each source row filtered once) and combines rows first when it reduces (each
// destination row combined once from bytes). Weight tables are built once per call
// (resample_tables.cpp); row kernels, SIMD where the processor has it, are chosen once
// per call (resample_kernels.cpp).
//
// Progress: the callback is started with the destination height, ticked once per
// destination row and finished on every exit; a tick that asks to stop ends the worker
// with RC_CANCELLED. Rows written before a stop or a failed lock stay written.
//
// Drawing into a 32-bit DIB: ResampleIntoBits wraps the DIB's rows (any stride, also
// negative for bottom-up rows) in a store over caller memory and runs the worker into
// it. Everything a worker allocates is freed before it returns.
#pragma once

#include <stdint.h>

#include "zorlib40.h"

namespace zor {

enum ResampleMethod : int32_t {
  kResampleNearest = 0,
  kResampleArea = 1,
  kResampleSpline = 2,  // cubic B-spline
};

// How a worker treats the formats it was chosen for.
enum class ResampleKind : uint8_t {
  kSameFormat,  // pixels keep their layout
  kConverting,  // each source pixel is converted to the destination layout first
  kBits,  // bilevel to bilevel, bit by bit
};

struct ResampleJob {
  DFrameBuffer* source;
  double left, top, right, bottom;  // source rectangle, source pixels
  DFrameBuffer* destination;
  ZB_RECT destRect;  // destination pixels written
  DCallback_* progress;  // null: no progress
  // 256 RGBQUADs of a bilevel or indexed source (null: an 8-bit source is read as
  // gray, a bilevel one as black and white).
  const uint32_t* palette;
};

struct ResampleWorker {
  int32_t method;
  uint32_t sourceFormat, destinationFormat;
  ResampleKind kind;
  // Checks the job against the worker's formats (bits per pixel of both stores, hull
  // and rectangle inside their stores: RC_INVALID_ARG otherwise) and runs it.
  ZRESULT Run(const ResampleJob& job) const;
};

struct ResampleChoice {
  const ResampleWorker* worker;  // null: no worker for the triple
  // What to convert the pages to when there is no worker (6 and 6 unless the table
  // says otherwise).
  uint32_t suggestedSource, suggestedDestination;
};
// The worker for (source format, destination format, method). Formats outside 1..6 and
// methods outside 0..2 select none.
ResampleChoice SelectResampleWorker(uint32_t sourceFormat, uint32_t destinationFormat, int32_t method);

// Runs the worker into caller memory: width x height pixels of the worker's destination
// format, the top row at `topRow` and each next row `stride` bytes further (negative for
// a bottom-up DIB), the whole area as the destination rectangle.
ZRESULT ResampleIntoBits(const ResampleWorker& worker, DFrameBuffer* source, double left, double top, double right, double bottom, const uint32_t* palette,
                         void* topRow, int64_t stride, uint32_t width, uint32_t height, DCallback_* progress);

struct Page;
// IMG_PageScale's work on a checked page (tag, decoded, no DC out): the same size is
// RC_OK at once, a vector page goes to its handlers, a raster page gets a new store.
ZRESULT ScalePage(Page* page, uint32_t width, uint32_t height, int32_t method);

// ---- inside the workers ------------------------------------------------------------

namespace resample {

constexpr uint32_t kResultShift = 24;  // weights of 1/4096 in both directions

// Nearest neighbour: the source index (relative to the hull start floor(a)) of each of
// n destination indices, kept inside the hull of `span` pixels.
void NearestIndices(double a, double b, uint32_t n, uint32_t span, int32_t* out);

// AreaWeightTable record: first source index (relative to the hull), count of further
// source pixels (count + 1 in all), the first and the last weight; the pixels strictly
// between them weigh the table's full weight.
struct AreaRecord {
  uint32_t first, count, firstWeight, lastWeight;
};
// Builds the n records for the interval (a, b); returns the full weight.
uint32_t BuildAreaTable(double a, double b, uint32_t n, AreaRecord* out);

// SplineWeightTable record: the first of four taps (relative to the hull; taps before
// or past the hull read its edge pixels) and the four tap weights.
struct SplineRecord {
  int32_t first;
  uint32_t weight[4];
};
// Builds the n records for the interval (a, b). Column tables weigh the taps
// B(t+1), B(t), B(t-1), B(t-2); row tables (rows = true) use the mirrored arguments
// -1-t, -t, 1-t, 2-t. leftEnd is the first index whose taps all lie at or after the
// hull start, rightBegin the first whose last tap lies at or past its end.
void BuildSplineTable(double a, double b, uint32_t n, bool rows, SplineRecord* out, uint32_t* leftEnd, uint32_t* rightBegin);
// The uniform cubic B-spline in the form the weights are computed from.
double BSpline(double x);

// A filter plan: every destination index takes `taps` consecutive source pixels from
// start[i] (0 <= start[i], start[i] + taps <= span) with weights weight[i * taps + t].
// Tables of both methods become plans: spline taps clamped to the hull are folded
// into the edge pixel's weight, shorter runs are padded with weight 0. Integer sums are
// distributive, so a plan gives the table's result to the bit.
struct FilterPlan {
  uint32_t outputs = 0, span = 0, taps = 0;
  int32_t* start = nullptr;
  uint32_t* weight = nullptr;
  uint32_t* storage = nullptr;  // MKallocI block holding both arrays
  FilterPlan() = default;
  ~FilterPlan();
  FilterPlan(const FilterPlan&) = delete;
  FilterPlan& operator=(const FilterPlan&) = delete;
};
// Builds the plan of one direction for the method (1 or 2); columns and rows differ
// only in the spline's mirrored arguments. RC_OUT_OF_MEMORY when the tables cannot be
// had.
ZRESULT BuildFilterPlan(int32_t method, double a, double b, uint32_t n, bool rows, FilterPlan* plan);

// Row kernels of the weighted methods for pixels of `channels` bytes (1..4), all in
// unsigned 32-bit arithmetic (the same results in any order of the sums):
//   combineBytes  acc[x] = (add ? acc[x] : 0) + sum of weights[r] * rows[r][x]
//   combineSums   out[x] = (sum of weights[r] * rows[r][x]) >> 24
//   filterBytes   out[i * C + c] = sum of plan weights * row[(start + t) * C + c]
//   filterSums    out[i * C + c] = (sum of plan weights * sums[(start + t) * C + c]) >> 24
// Buffers: byte rows are read and written exactly (rows of a store: no byte past them
// is touched); 32-bit rows are the worker's own and have kSumPadding spare entries.
constexpr size_t kSumPadding = 4;
struct RowKernels {
  void (*combineBytes)(uint32_t* acc, const uint8_t* const* rows, const uint32_t* weights, uint32_t count, size_t length, bool add);
  void (*combineSums)(uint8_t* out, const uint32_t* const* rows, const uint32_t* weights, uint32_t count, size_t length);
  void (*filterBytes)(uint32_t* out, const uint8_t* row, const FilterPlan& plan);
  void (*filterSums)(uint8_t* out, const uint32_t* sums, const FilterPlan& plan);
};
// Instruction sets the kernels come in: plain C++, SSE2 to SSE4.1, AVX2.
enum class SimdLevel { kPlain, kSse, kAvx2 };
// The kernels of a level, or of the best level below it the processor runs.
RowKernels RowKernelsAt(uint32_t channels, SimdLevel level);
// The fastest kernels the processor runs, chosen once per call.
inline RowKernels SelectRowKernels(uint32_t channels) { return RowKernelsAt(channels, SimdLevel::kAvx2); }

// ---- pixel conversion of the converting workers ----------------------------------------
// Converts n source pixels into pixels of `outBytes` bytes in the destination's layout:
// 1 gray, 2 gray and alpha, 3 blue, green, red, 4 blue, green, red, alpha. Gray is
// (306 red + 601 green + 117 blue) >> 10; alpha comes from the source, or is 255 when it
// has none. Sources of 8 bits or less go through a 256-entry table of finished pixels
// (the palette's, or the gray ramp's when no palette is given); bilevel rows are read
// from bit `bitOffset` of their first byte, or, with `indexBytes`, as one 0/1 byte per
// pixel.
struct PixelConverter {
  void (*convert)(const uint8_t* source, uint32_t bitOffset, uint32_t n, const uint32_t* table, uint8_t* out) = nullptr;
  uint32_t table[256] = {};
};
void PrepareConverter(uint32_t sourceFormat, uint32_t outBytes, const uint32_t* palette, bool indexBytes, PixelConverter* out);
// out gets n pixels of channels + 1 bytes: each pixel of `in` followed by alpha 255.
void AppendOpaqueAlpha(uint8_t* out, const uint8_t* in, uint32_t n, uint32_t channels);

// ---- the workers ------------------------------------------------------------------------
// A checked job's hull (source pixels) and destination size; the job's progress
// callback is never null here.
struct JobGeometry {
  int32_t hullLeft, hullTop;
  uint32_t spanX, spanY;  // hull width and height
  uint32_t width, height;  // destination rectangle
};
ZRESULT RunNearest(const ResampleWorker& worker, const ResampleJob& job, const JobGeometry& g);
ZRESULT RunWeighted(const ResampleWorker& worker, const ResampleJob& job, const JobGeometry& g);

inline uint32_t BytesPerPixelOf(uint32_t format) {
  static const uint8_t kBytes[7] = {0, 0, 1, 1, 2, 3, 4};
  return format < 7 ? kBytes[format] : 0;
}

}  // namespace resample
}  // namespace zor
