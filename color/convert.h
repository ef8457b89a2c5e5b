// The pixel-format conversion engine: a FormatConverter turns the rows of a raster page
// of one PageFormat into rows of another, in three phases run in this order:
//
//   Plan     picks the conversion kind ((source - 1) * 6 + (target - 1)), reads the
//            conversion hints, allocates the error row for diffusion and says how many
//            progress phases the conversion has (kPlanOnePhase..kPlanThreePhases).
//   Prepare  builds the tables the rows need (gray and index maps, target palettes);
//            an optimal palette reads the whole source once.
//   Rows     ConvertRow writes one target row per call, top to bottom.
//
// Colour reduction that cannot keep every colour as it is (an octree palette, the
// nearest entry of a fixed palette, error diffusion) is done by a ColorReducer that
// the quantizer installs with InstallColorReducer; without one those conversions
// give RC_NOT_IMPLEMENTED from Prepare. Kept exact without it: bilevel sources, 8- and
// 16-bit sources whose used values fit the target palette, and true-colour sources
// with no more distinct colours than the target palette holds.
#pragma once

#include <stdint.h>

#include "page/page.h"
#include "zorbase40.h"

namespace zor {

// Informational plan results: the number of progress phases.
constexpr ZRESULT kPlanOnePhase = 0x02030000;  // rows only
constexpr ZRESULT kPlanTwoPhases = 0x02030001;  // prepare pass over the source, then rows
constexpr ZRESULT kPlanThreePhases = 0x02030002;  // classification, reduction, rows

constexpr uint32_t kPaletteOptimal = 1;  // PaletteMode: compute the target palette
constexpr uint32_t kDitherFloydSteinberg = 1;  // DitherMode

// Hints the save pipeline hands to the planner; recognised entries are removed.
enum ConversionHintId : uint32_t {
  kHintSwapRedBlue = 2,  // value ignored; 24- and 32-bit targets only
  kHintGamma = 12,  // real; 24- and 32-bit targets only
  kHintPaletteMode = 13,  // integer
  kHintDitherMode = 14,  // integer
};
struct ConversionHint {
  uint32_t id;
  uint32_t reserved;
  union {
    int32_t integer;
    double real;
  } value;
};
struct ConversionHintList {
  ConversionHint* entries;
  uint32_t count;  // lowered by the planner as it removes entries
};

// The source: a page's format block.
struct ConvertSource {
  uint32_t format;
  uint32_t width, height;
  uint32_t bitsPerPixel;
  uint32_t paletteCount;
  const uint32_t* palette;  // 256 RGBQUADs (formats 1 and 2; the gray ramp is implied for 3 and 4)
  DFrameBuffer* frameBuffer;
};
ConvertSource SourceOfPage(const Page* page);

// The target description. The caller fills format, size and bits per pixel, and for a
// fixed palette the palette and its count; Prepare may rewrite palette and count.
struct ConvertTarget {
  uint32_t format;
  uint32_t width, height;
  uint32_t bitsPerPixel;
  uint32_t paletteCount;
  uint32_t palette[256];
};
// Fills format, size, bits per pixel and the format's palette count (2, 256 or 0).
void DescribeTarget(ConvertTarget* target, uint32_t format, uint32_t width, uint32_t height);

// ---- The quantizer's hook ---------------------------------------------------------------
struct ColorReductionRequest {
  const ConvertSource* source;  // formats 2..6; the classification pass reads its frame buffer
  const uint32_t* sourcePalette;  // 256 RGBQUADs: the page palette, or the gray ramp for 3 and 4
  const uint32_t* valueCounts;  // 8- and 16-bit sources with an optimal palette: occurrences of each value
  uint32_t paletteMode, ditherMode;
  ConvertTarget* target;  // fixed palette given, or the optimal palette to write (count too)
  // Classification and reduction progress; a stop gives RC_CANCELLED. For true-colour
  // sources it reports into a three-step cascade (callback->cascade): classification in
  // step 0, and the reducer enters step 1 (zb_Cascade_CheckInternalCallBack) to reduce.
  DCallback_* callback;
};
class ColorReducer {
 public:
  virtual void Destroy() = 0;
  // One target index per pixel of source row `row` as stored (index or gray bytes at 1 or
  // 2 bytes a pixel, or blue, green, red(, alpha)); errorRow is the converter's error row
  // (width + 2 entries of three int32) or null when there is no diffusion.
  virtual void MapRow(const uint8_t* pixels, uint32_t row, int32_t* errorRow, uint8_t* indices) = 0;
  // 8- and 16-bit sources without diffusion: the target index of every source value.
  virtual void FillIndexMap(uint8_t map[256]) = 0;

 protected:
  ~ColorReducer() = default;
};
using ColorReducerFactory = ZRESULT (*)(const ColorReductionRequest& request, ColorReducer** out);
// Installed once at start-up by the quantizer; null removes it. Returns the factory
// installed before (tests put it back).
ColorReducerFactory InstallColorReducer(ColorReducerFactory factory);

// ---- The engine -------------------------------------------------------------------------
// Colour -> palette index for a true-colour page whose every colour has its own entry:
// three table reads per pixel. Links and indices are stored + 1 (0: none).
struct ExactColourIndex {
  uint16_t blue[256];  // green block + 1
  uint16_t green[256][256];  // red block + 1
  uint16_t red[256][256];  // index + 1
  uint32_t greenBlocks, redBlocks, count;
  uint32_t colours[256];  // 0x00RRGGBB in insertion order
  // Records the colour; false when it is new and `limit` colours are held already.
  bool Insert(uint8_t b, uint8_t g, uint8_t r, uint32_t limit);
  // The slot of a recorded colour.
  uint16_t& Slot(uint8_t b, uint8_t g, uint8_t r) { return red[green[blue[b] - 1][g] - 1][r]; }
  uint8_t Lookup(uint8_t b, uint8_t g, uint8_t r) const { return static_cast<uint8_t>(red[green[blue[b] - 1][g] - 1][r] - 1); }
};

class FormatConverter;
// Writes one target row from one source row (`width` pixels).
using ConvertRowKernel = void (*)(FormatConverter& c, const uint8_t* source, uint8_t* target);

class FormatConverter {
 public:
  FormatConverter() = default;
  ~FormatConverter() { Clear(); }
  FormatConverter(const FormatConverter&) = delete;
  FormatConverter& operator=(const FormatConverter&) = delete;

  // Returns kPlan*Phase(s), RC_INVALID_PAGE_FORMAT or RC_OUT_OF_MEMORY. `source` and
  // `target` must outlive the converter. hints may be null.
  ZRESULT Plan(const ConvertSource* source, ConvertTarget* target, ConversionHintList* hints, uint32_t paletteMode, uint32_t ditherMode);
  // RC_OK, RC_CANCELLED, RC_NOT_IMPLEMENTED, RC_OUT_OF_MEMORY or RC_FAILED. callback may
  // be null.
  ZRESULT Prepare(DCallback_* callback);
  // Converts source row `RowsDone()` into targetRow (TargetRowBytes() bytes); returns the
  // source lock's result.
  ZRESULT ConvertRow(uint8_t* targetRow);

  uint32_t Kind() const { return m_kind; }
  uint32_t RowsDone() const { return m_row; }
  uint32_t TargetRowBytes() const { return m_targetRowBytes; }
  uint32_t PaletteMode() const { return m_paletteMode; }
  uint32_t DitherMode() const { return m_ditherMode; }
  bool SwapsRedBlue() const { return m_swapRedBlue; }
  double Gamma() const { return m_gamma; }
  // True once prepared when every target row is its source row's bytes unchanged (same
  // format, no post-processing), so a caller may read the source rows instead.
  bool RowsAreCopies() const;

  // ---- state the row kernels read --------------------------------------------------------
  const ConvertSource* source = nullptr;
  ConvertTarget* target = nullptr;
  uint32_t width = 0;
  uint8_t value0 = 0, value1 = 0;  // bilevel sources: the target value of a clear and a set bit
  bool invert = false;  // kind 0: complement; other kinds: use indexMap
  uint8_t indexMap[256] = {};
  uint8_t gammaTable[256] = {};
  ColorReducer* reducer = nullptr;  // per-pixel mapping by the quantizer
  ExactColourIndex* exactIndex = nullptr;  // when every colour has its own entry
  uint8_t* indexRow = nullptr;  // per-pixel indices of one row before packing
  int32_t* errorRow = nullptr;

 private:
  void Clear();
  ZRESULT PrepareIndexedSource(DCallback_* callback);
  ZRESULT PrepareTrueColourSource(DCallback_* callback);
  ZRESULT MakeReducer(const uint32_t* valueCounts, DCallback_* callback);
  bool AllocateErrorRow();
  void PostProcess(uint8_t* row) const;

  uint32_t m_kind = 0;
  uint32_t m_paletteMode = kPaletteOptimal;
  uint32_t m_ditherMode = kDitherFloydSteinberg;
  bool m_swapRedBlue = false;
  double m_gamma = -1.0;
  bool m_useGamma = false;
  bool m_planned = false;
  bool m_prepared = false;
  uint32_t m_targetRowBytes = 0;
  uint32_t m_row = 0;
  ConvertRowKernel m_kernel = nullptr;
};

// The row kernel of a kind once Prepare has chosen how indices are found (index map,
// exact index or reducer); null outside 0..35.
ConvertRowKernel SelectRowKernel(const FormatConverter& c);

// Converts a decoded raster page into target (the steps of IMG_PageConvertToFormat from
// the plan on, shared with colour reduction and saving): progress through the page's
// callback (a cascade of one step per phase when the plan has more than one), a new
// store filled row by row and installed with the target's format and palette only on
// success, which also marks the page's pixels and format as changed.
ZRESULT ConvertPagePixels(Page* page, ConvertTarget* target, ConversionHintList* hints, uint32_t paletteMode, uint32_t ditherMode);

// The gray ramp: entry i = (i, i, i), reserved 0.
extern const uint32_t kGrayRampPalette[256];

}  // namespace zor
