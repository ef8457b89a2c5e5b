// The squared-difference tables, the ExactColorCache, and the colour reducer that the
// conversion engine calls for every target with a palette it cannot fill exactly: it
// builds the palette (octree) or the search over a given one, then maps rows.
#include "color/quantize.h"

#include <string.h>

#include "base/zb_util.h"
#include "color/convert.h"
#include "color/dither.h"

namespace zor {

uint32_t g_squaredDifference[3][511];

void BuildSquaredDifferenceTables() {
  for (int32_t d = -255; d <= 255; ++d)
    for (auto& table : g_squaredDifference) table[d + 255] = static_cast<uint32_t>(d * d);
}

// ---- ExactColorCache ------------------------------------------------------------------------
ExactColorCache::~ExactColorCache() { MKfree(m_data); }

ZRESULT ExactColorCache::Init(uint32_t paletteCount) {
  MKfree(m_data);
  m_data = static_cast<Data*>(MKallocI(sizeof(Data), 255));
  if (!m_data) return RC_OUT_OF_MEMORY;
  memset(m_data->blueLinks, 0, sizeof m_data->blueLinks);
  m_data->greenBlocksUsed = m_data->redBlocksUsed = m_data->entriesUsed = 0;
  m_data->limit = paletteCount < 256 ? paletteCount : 256;
  return RC_OK;
}

uint32_t ExactColorCache::InsertOrLookup(uint8_t blue, uint8_t green, uint8_t red) {
  Data& d = *m_data;
  const auto full = [&d]() {
    d.entriesUsed = d.limit + 1;
    return d.limit;
  };
  if (!d.blueLinks[blue]) {
    if (d.greenBlocksUsed == 256) return full();
    uint8_t** block = d.greenBlocks[d.greenBlocksUsed++];
    memset(block, 0, 256 * sizeof(uint8_t*));
    d.blueLinks[blue] = block;
  }
  uint8_t*& redLink = d.blueLinks[blue][green];
  if (!redLink) {
    if (d.redBlocksUsed == 256) return full();
    redLink = d.redBlocks[d.redBlocksUsed++];
    memset(redLink, 255, 256);
  }
  const uint8_t stored = redLink[red];
  if (stored < 255) return stored;
  // 255 is also the empty mark; index 255 is told apart by the recorded colour.
  if (d.entriesUsed == 256 && d.recorded[255][0] == blue && d.recorded[255][1] == green && d.recorded[255][2] == red) return 255;
  if (d.entriesUsed < d.limit) {
    const uint32_t k = d.entriesUsed++;
    redLink[red] = static_cast<uint8_t>(k);
    d.recorded[k][0] = blue, d.recorded[k][1] = green, d.recorded[k][2] = red;
    return k;
  }
  return full();
}

// ---- the reducer ----------------------------------------------------------------------------
namespace {

inline bool Failed(ZRESULT rc) { return static_cast<int32_t>(rc) < 0; }

// Remembers recent answers of a searcher: its answer depends only on the colour, and
// pictures repeat colours a lot.
template <class Searcher>
struct Remembered {
  static constexpr uint32_t kBits = 18, kSlots = 1u << kBits;
  const Searcher* search = nullptr;
  uint32_t* keys = nullptr;  // colour | 0x80000000 once filled
  uint8_t* answers = nullptr;

  bool Init(const Searcher* s) {
    search = s;
    keys = static_cast<uint32_t*>(MKallocI(kSlots * (sizeof(uint32_t) + 1), 255));
    if (!keys) return false;
    memset(keys, 0, kSlots * sizeof(uint32_t));
    answers = reinterpret_cast<uint8_t*>(keys + kSlots);
    return true;
  }
  void Free() {
    MKfree(keys);
    keys = nullptr;
  }
  inline uint8_t Lookup(uint8_t b, uint8_t g, uint8_t r) {
    const uint32_t key = uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | 0x80000000u;
    const uint32_t slot = (key * 2654435761u) >> (32 - kBits);
    if (keys[slot] == key) return answers[slot];
    const uint8_t index = search->Lookup(b, g, r);
    keys[slot] = key;
    answers[slot] = index;
    return index;
  }
};

class QuantizingReducer final : public ColorReducer {
 public:
  void Destroy() override { zb::Delete(this); }
  ~QuantizingReducer() {
    m_octreeMemo.Free();
    m_treeMemo.Free();
  }

  ZRESULT Setup(const ColorReductionRequest& request);
  void MapRow(const uint8_t* pixels, uint32_t row, int32_t* errorRow, uint8_t* indices) override {
    if (errorRow && m_diffused)
      m_diffused(*this, pixels, row, errorRow, indices);
    else
      m_plain(*this, pixels, row, errorRow, indices);
  }
  void FillIndexMap(uint8_t map[256]) override {
    for (uint32_t v = 0; v < 256; ++v) {
      const uint32_t e = m_sourcePalette[v];
      const uint8_t b = uint8_t(e), g = uint8_t(e >> 8), r = uint8_t(e >> 16);
      map[v] = m_useOctree ? m_octree.Lookup(b, g, r) : m_tree.Lookup(b, g, r);
    }
  }

 private:
  using RowMapper = void (*)(QuantizingReducer& q, const uint8_t* pixels, uint32_t row, int32_t* errorRow, uint8_t* indices);
  template <uint32_t kBpp, bool kPal>
  static void PlainOctree(QuantizingReducer& q, const uint8_t* p, uint32_t, int32_t*, uint8_t* out) {
    MapRowPlain<Remembered<ColorOctree>, kBpp, kPal>(q.m_octreeMemo, p, q.m_sourcePalette, q.m_width, out);
  }
  template <uint32_t kBpp, bool kPal>
  static void PlainTree(QuantizingReducer& q, const uint8_t* p, uint32_t, int32_t*, uint8_t* out) {
    MapRowPlain<Remembered<PaletteSearchTree>, kBpp, kPal>(q.m_treeMemo, p, q.m_sourcePalette, q.m_width, out);
  }
  template <uint32_t kBpp, bool kPal>
  static void PlainExact(QuantizingReducer& q, const uint8_t* p, uint32_t, int32_t*, uint8_t* out) {
    MapRowPlain<const ExactColorCache, kBpp, kPal>(q.m_exact, p, q.m_sourcePalette, q.m_width, out);
  }
  template <uint32_t kBpp, bool kPal>
  static void DiffusedOctree(QuantizingReducer& q, const uint8_t* p, uint32_t row, int32_t* err, uint8_t* out) {
    MapRowDiffused<Remembered<ColorOctree>, kBpp, kPal>(q.m_octreeMemo, q.m_octree.Palette(), q.m_octree.ClampTable(), p, q.m_sourcePalette, q.m_width, row,
                                                         err, out);
  }
  template <uint32_t kBpp, bool kPal>
  static void DiffusedTree(QuantizingReducer& q, const uint8_t* p, uint32_t row, int32_t* err, uint8_t* out) {
    MapRowDiffused<Remembered<PaletteSearchTree>, kBpp, kPal>(q.m_treeMemo, q.m_tree.Palette(), q.m_octree.ClampTable(), p, q.m_sourcePalette, q.m_width,
                                                               row, err, out);
  }
  // The mappers for the source layout: 8- and 16-bit values through the palette, or
  // blue, green, red at 3 or 4 bytes a pixel.
  void ChooseMappers(uint32_t bytesPerPixel);
  ZRESULT Classify(const ConvertSource& source, DCallback_* callback);

  uint32_t m_width = 0;
  const uint32_t* m_sourcePalette = nullptr;
  bool m_useOctree = false, m_useExact = false;
  ColorOctree m_octree;  // also the clamp table of the diffusion
  PaletteSearchTree m_tree;
  ExactColorCache m_exact;
  Remembered<ColorOctree> m_octreeMemo;
  Remembered<PaletteSearchTree> m_treeMemo;
  RowMapper m_plain = nullptr, m_diffused = nullptr;
};

#define ZOR_PICK_MAPPER(name, bpp) \
  ((bpp) == 1 ? &name<1, true> : (bpp) == 2 ? &name<2, true> : (bpp) == 3 ? &name<3, false> : &name<4, false>)

void QuantizingReducer::ChooseMappers(uint32_t bpp) {
  if (m_useExact) {
    m_plain = ZOR_PICK_MAPPER(PlainExact, bpp);
    m_diffused = nullptr;  // every colour is exact: nothing to diffuse
  } else if (m_useOctree) {
    m_plain = ZOR_PICK_MAPPER(PlainOctree, bpp);
    m_diffused = ZOR_PICK_MAPPER(DiffusedOctree, bpp);
  } else {
    m_plain = ZOR_PICK_MAPPER(PlainTree, bpp);
    m_diffused = ZOR_PICK_MAPPER(DiffusedTree, bpp);
  }
}
#undef ZOR_PICK_MAPPER

// Classification: every pixel of the page into the octree, one tick per row.
ZRESULT QuantizingReducer::Classify(const ConvertSource& source, DCallback_* callback) {
  const uint32_t bpp = source.bitsPerPixel / 8;
  if (callback) zb_Cb_Start(callback, source.height, 1);
  ZRESULT rc = RC_OK;
  for (uint32_t y = 0; y < source.height; ++y) {
    DBitsData bits{};
    ZRESULT lock = RC_OK;
    const uint8_t* row = source.frameBuffer->LockRow(y, ZB_LOCK_READ, &bits, &lock);
    if (!row) {
      rc = lock != RC_OK ? lock : RC_FRAME_ACCESS;
      break;
    }
    rc = m_octree.InsertRow(row, source.width, bpp);
    const ZRESULT unlock = source.frameBuffer->UnlockRow(&bits);
    if (rc == RC_OK) rc = unlock;
    if (rc != RC_OK) break;
    if (callback && !zb_Cb_Tick(callback, 1)) {
      rc = RC_CANCELLED;
      break;
    }
  }
  if (callback) zb_Cb_Finish(callback);
  return rc;
}

ZRESULT QuantizingReducer::Setup(const ColorReductionRequest& request) {
  const ConvertSource* source = request.source;
  ConvertTarget* target = request.target;
  if (!source || !target || source->format < PF_INDEXED8 || source->format > PF_RGBA32) return RC_INVALID_PAGE_FORMAT;
  const uint32_t bpp = source->bitsPerPixel / 8;
  const bool trueColour = source->format == PF_RGB24 || source->format == PF_RGBA32;
  if (bpp < 1 || bpp > 4 || (!trueColour && !request.sourcePalette)) return RC_INVALID_ARG;
  m_width = source->width;
  m_sourcePalette = request.sourcePalette;
  // The octree always exists: its clamp table serves the diffusion of fixed palettes too.
  const uint32_t colours = target->paletteCount < 256 ? target->paletteCount : 256;
  ZRESULT rc = m_octree.Init(colours, 8, trueColour ? uint64_t(source->width) * source->height : 256);
  if (rc != RC_OK) return rc;

  if (request.paletteMode != kPaletteOptimal) {
    if (target->paletteCount > 256) return RC_FAILED;
    rc = m_tree.Build(target->palette, target->paletteCount);
    if (rc != RC_OK) return rc;
    if (!m_treeMemo.Init(&m_tree)) return RC_OUT_OF_MEMORY;
    ChooseMappers(bpp);
    return RC_OK;
  }

  m_useOctree = true;
  if (trueColour) {
    rc = Classify(*source, request.callback);
    if (rc != RC_OK) return rc;
    DCallback_* callback = request.callback;
    if (callback && callback->cascade) zb_Cascade_CheckInternalCallBack(callback->cascade, 1);
    if (m_octree.Colours() > colours) {
      rc = m_octree.Reduce(colours, callback);
      if (rc != RC_OK) return rc;
    } else if (callback) {
      zb_Cb_Start(callback, 1, 1);
      const int more = zb_Cb_Tick(callback, 1);
      zb_Cb_Finish(callback);
      if (!more) return RC_CANCELLED;
    }
  } else {
    if (!request.valueCounts) return RC_INVALID_ARG;
    const uint32_t* palette = request.sourcePalette;
    for (uint32_t v = 0; v < 256; ++v) {
      if (!request.valueCounts[v]) continue;
      const uint32_t e = palette[v];
      rc = m_octree.Insert(uint8_t(e), uint8_t(e >> 8), uint8_t(e >> 16), request.valueCounts[v]);
      if (rc != RC_OK) return rc;
    }
    rc = m_octree.Reduce(colours, nullptr);
    if (rc != RC_OK) return rc;
  }
  const uint32_t produced = m_octree.AssignPalette(target->palette, 256);
  target->paletteCount = produced < colours ? produced : colours;

  if (trueColour && !m_octree.Merged()) {
    // Every colour of the page has its own entry: map by exact look-up.
    rc = m_exact.Init(target->paletteCount);
    if (rc != RC_OK) return rc;
    for (uint32_t k = 0; k < target->paletteCount; ++k) {
      const uint32_t e = target->palette[k];
      m_exact.InsertOrLookup(uint8_t(e), uint8_t(e >> 8), uint8_t(e >> 16));
    }
    m_useExact = !m_exact.Overflowed();
  }
  if (!m_useExact && !m_octreeMemo.Init(&m_octree)) return RC_OUT_OF_MEMORY;
  ChooseMappers(bpp);
  return RC_OK;
}

ZRESULT CreateQuantizingReducer(const ColorReductionRequest& request, ColorReducer** out) {
  if (!out) return RC_INVALID_ARG;
  *out = nullptr;
  QuantizingReducer* reducer = zb::New<QuantizingReducer>();
  if (!reducer) return RC_OUT_OF_MEMORY;
  const ZRESULT rc = reducer->Setup(request);
  if (Failed(rc) || rc != RC_OK) {
    reducer->Destroy();
    return rc;
  }
  *out = reducer;
  return RC_OK;
}

}  // namespace

void InstallQuantizer() { InstallColorReducer(&CreateQuantizingReducer); }

}  // namespace zor
