// The squared-difference tables, the ExactColorCache, and the colour reducer that the
// conversion engine calls for every target with a palette it cannot fill exactly: it
// builds the palette (octree) or the search over a given one, then maps rows.
#include "color/quantize.h"

#include <string.h>

#include <algorithm>
#include <type_traits>

#include "base/zb_util.h"
#include "color/convert.h"
#include "color/dither.h"


namespace zor {

uint32_t g_squaredDifference[3][511];

void BuildSquaredDifferenceTables() {
  for (int32_t d = -255; d <= 255; ++d)
    for (auto& table : g_squaredDifference) table[d + 255] = static_cast<uint32_t>(d * d);
}

// ---- CubeSearch ------------------------------------------------------------------------------
inline void CubeSearch::Compete(const Cube& c, uint32_t b, uint32_t g, uint32_t r, uint32_t* best, uint32_t* index) const {
  if (c.entry < 0) return;
  const uint32_t d = ColourDistance(b, g, r, m_palette[c.entry]);
  if (d < *best) *best = d, *index = uint32_t(c.entry);
}

// Searches every child of cube c in child order, leaves straight away.
inline void CubeSearch::VisitChildren(const Cube& c, uint32_t b, uint32_t g, uint32_t r, uint32_t* best, uint32_t* index) const {
  for (uint32_t n = 0; n < 8; ++n) {
    if (!(c.children >> n & 1)) continue;
    const Cube& child = m_nodes[c.child[n]];
    if (child.children)
      Visit(c.child[n], b, g, r, best, index);
    else
      Compete(child, b, g, r, best, index);
  }
}

void CubeSearch::Visit(uint32_t at, uint32_t b, uint32_t g, uint32_t r, uint32_t* best, uint32_t* index) const {
  const Cube& c = m_nodes[at];
  if (c.children) {
    const uint32_t k = ChildNumber(b, g, r, c.midBlue, c.midGreen, c.midRed);
    if (c.children >> k & 1)
      Visit(c.child[k], b, g, r, best, index);
    else
      VisitChildren(c, b, g, r, best, index);
  }
  Compete(c, b, g, r, best, index);
}

uint8_t CubeSearch::Search(uint32_t b, uint32_t g, uint32_t r) const {
  // The descent is a loop; only a search of all children recurses. The nodes passed on
  // the way compete afterwards, deepest first, as the recursion would let them.
  uint32_t path[16];
  uint32_t depth = 0, at = 0, best = 0xFFFFFFFFu, index = 0;
  for (;;) {
    const Cube& c = m_nodes[at];
    if (!c.children) break;
    const uint32_t k = ChildNumber(b, g, r, c.midBlue, c.midGreen, c.midRed);
    if (!(c.children >> k & 1)) {
      VisitChildren(c, b, g, r, &best, &index);
      break;
    }
    if (depth == 16) {
      Visit(c.child[k], b, g, r, &best, &index);
      break;
    }
    path[depth++] = at;
    at = c.child[k];
  }
  Compete(m_nodes[at], b, g, r, &best, &index);
  while (depth) Compete(m_nodes[path[--depth]], b, g, r, &best, &index);
  return static_cast<uint8_t>(index);
}

// The entries a cell's look-ups meet, in order, less those that cannot win in the cell.
struct CubeSearch::CellBuilder {
  static constexpr uint32_t kRoom = 32;
  int32_t lo[3], hi[3];  // blue, green, red bounds of the cell
  const uint32_t* palette;
  uint8_t kept[kRoom];
  uint32_t count = 0;

  // Over the cell, the least and the greatest of d(colour, e) - d(colour, f). Per channel
  // (c - e)^2 - (c - f)^2 = (f - e) (2c - e - f) is linear in c, so its bounds are at
  // the cell's ends.
  void DifferenceBounds(uint32_t e, uint32_t f, int32_t* least, int32_t* greatest) const {
    int32_t mn = 0, mx = 0;
    for (int ch = 0; ch < 3; ++ch) {
      const int32_t ev = int32_t((e >> (8 * ch)) & 0xFF), fv = int32_t((f >> (8 * ch)) & 0xFF);
      const int32_t atLo = (fv - ev) * (2 * lo[ch] - ev - fv), atHi = (fv - ev) * (2 * hi[ch] - ev - fv);
      mn += atLo < atHi ? atLo : atHi;
      mx += atLo < atHi ? atHi : atLo;
    }
    *least = mn, *greatest = mx;
  }
  // Appends entry k unless an earlier kept entry is never farther; drops the kept entries
  // that k beats everywhere. False when there is no room.
  bool Add(uint32_t k) {
    const uint32_t e = palette[k];
    int32_t least[kRoom], greatest[kRoom];
    for (uint32_t i = 0; i < count; ++i) {
      DifferenceBounds(e, palette[kept[i]], &least[i], &greatest[i]);
      if (least[i] >= 0) return true;  // kept[i] is never farther and comes first
    }
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i)
      if (greatest[i] >= 0) kept[n++] = kept[i];  // kept[i] can still win somewhere
    count = n;
    if (count == kRoom) return false;
    kept[count++] = static_cast<uint8_t>(k);
    return true;
  }
};

// The search of CubeSearch::Visit over a whole cell; false when a mid point cuts the cell.
bool CubeSearch::CellVisit(uint32_t at, CellBuilder& cell) const {
  const Cube& c = m_nodes[at];
  if (c.children) {
    const int32_t mid[3] = {c.midBlue, c.midGreen, c.midRed};
    uint32_t k = 0;
    static constexpr uint32_t kBit[3] = {4, 2, 1};  // blue, green, red in the child number
    for (int ch = 0; ch < 3; ++ch) {
      if (cell.lo[ch] >= mid[ch])
        k |= kBit[ch];
      else if (cell.hi[ch] >= mid[ch])
        return false;
    }
    if (c.children >> k & 1) {
      if (!CellVisit(c.child[k], cell)) return false;
    } else {
      for (uint32_t n = 0; n < 8; ++n)
        if ((c.children >> n & 1) && !CellVisit(c.child[n], cell)) return false;
    }
  }
  return c.entry < 0 || cell.Add(uint32_t(c.entry));
}

uint8_t CubeSearch::MakeCell(Cell* cell, uint32_t b, uint32_t g, uint32_t r) const {
  CellBuilder builder;
  const uint32_t colour[3] = {b, g, r};
  for (int ch = 0; ch < 3; ++ch) {
    builder.lo[ch] = int32_t(colour[ch] >> kCellBits << kCellBits);
    builder.hi[ch] = builder.lo[ch] + (1 << kCellBits) - 1;
  }
  builder.palette = m_palette;
  if (CellVisit(0, builder) && builder.count <= kCellEntries) {
    cell->count = static_cast<uint8_t>(builder.count);
    memcpy(cell->entry, builder.kept, builder.count);
    if (builder.count == 1) m_onlyEntry[cell - m_cells] = builder.kept[0];
  } else {
    cell->count = kCellSearched;
  }
  return cell->count;
}

uint8_t CubeSearch::LookupInCell(Cell* cell, uint32_t b, uint32_t g, uint32_t r) const {
  uint32_t count = cell->count;
  if (count == kCellUnknown) count = MakeCell(cell, b, g, r);
  if (count == kCellSearched) return Search(b, g, r);
  if (count == 0) return 0;
  uint32_t index = cell->entry[0], best = ColourDistance(b, g, r, m_palette[index]);
  for (uint32_t i = 1; i < count; ++i) {
    const uint32_t d = ColourDistance(b, g, r, m_palette[cell->entry[i]]);
    if (d < best) best = d, index = cell->entry[i];
  }
  return static_cast<uint8_t>(index);
}

bool CubeSearch::PrepareFine() const {
  if (m_fineEntry) return true;
  if (!m_nodes || !m_cells) return false;
  const size_t cells = size_t(kFinePerChannel) * kFinePerChannel * kFinePerChannel;
  m_fineEntry = static_cast<uint8_t*>(MKallocI(cells * (1 + sizeof(uint16_t)), 255));
  if (!m_fineEntry) return false;
  memset(m_fineEntry, 255, cells);  // see the state, which starts as kFineUnknown (0)
  m_fine = reinterpret_cast<uint16_t*>(m_fineEntry + cells);
  return true;
}

// The fine cell of a colour: the answers of its eight colours from its coarse cell's
// entries (or, when that cell is searched, from the tree's entries for the fine cell).
uint16_t CubeSearch::MakeFine(uint32_t b, uint32_t g, uint32_t r) const {
  Cell* coarse = &m_cells[(b >> kCellBits) | (g >> kCellBits) * kCellsPerChannel | (r >> kCellBits) * (kCellsPerChannel * kCellsPerChannel)];
  uint32_t count = coarse->count;
  if (count == kCellUnknown) count = MakeCell(coarse, b, g, r);
  const uint8_t* entries = coarse->entry;
  CellBuilder fine;
  const uint32_t lo[3] = {b >> kFineBits << kFineBits, g >> kFineBits << kFineBits, r >> kFineBits << kFineBits};
  if (count == kCellSearched) {
    for (int ch = 0; ch < 3; ++ch) fine.lo[ch] = int32_t(lo[ch]), fine.hi[ch] = int32_t(lo[ch]) + (1 << kFineBits) - 1;
    fine.palette = m_palette;
    if (!CellVisit(0, fine)) return kFineSearched;
    count = fine.count;
    entries = fine.kept;
  }
  if (count <= 1) return static_cast<uint16_t>(kFineOne + (count ? entries[0] : 0));  // no entries at all: the search answers 0
  uint8_t answers[8];
  bool alike = true;
  for (uint32_t slot = 0; slot < 8; ++slot) {
    const uint32_t cb = lo[0] + (slot & 1), cg = lo[1] + (slot >> 1 & 1), cr = lo[2] + (slot >> 2);
    uint32_t index = entries[0], best = ColourDistance(cb, cg, cr, m_palette[index]);
    for (uint32_t i = 1; i < count; ++i) {
      const uint32_t d = ColourDistance(cb, cg, cr, m_palette[entries[i]]);
      if (d < best) best = d, index = entries[i];
    }
    answers[slot] = static_cast<uint8_t>(index);
    alike = alike && index == answers[0];
  }
  if (alike) return static_cast<uint16_t>(kFineOne + answers[0]);
  if (m_fineBlocksUsed == m_fineBlocksCapacity) {
    if (m_fineBlocksCapacity == kFineBlockLimit) return kFineSearched;
    const uint32_t grown = m_fineBlocksCapacity ? std::min(2 * m_fineBlocksCapacity, kFineBlockLimit) : 1024;
    auto* blocks = static_cast<uint8_t*>(MKreallocI(m_fineBlocks, size_t(grown) * 8, 255));
    if (!blocks) return kFineSearched;  // the cell's colours are searched instead
    m_fineBlocks = blocks;
    m_fineBlocksCapacity = grown;
  }
  memcpy(m_fineBlocks + size_t(m_fineBlocksUsed) * 8, answers, 8);
  return static_cast<uint16_t>(kFineBlocks + m_fineBlocksUsed++);
}

uint8_t CubeSearch::LookupFineSlow(uint32_t b, uint32_t g, uint32_t r) const {
  const uint32_t at = FineCellOf(b, g, r);
  uint16_t& state = m_fine[at];
  if (state == kFineUnknown) {
    state = MakeFine(b, g, r);
    if (state < kFineBlocks) m_fineEntry[at] = static_cast<uint8_t>(state - kFineOne);  // 255 stays: see the state
  }
  if (state < kFineBlocks) return static_cast<uint8_t>(state - kFineOne);
  if (state < kFineSearched) return m_fineBlocks[size_t(state - kFineBlocks) * 8 + FineSlotOf(b, g, r)];
  return Search(b, g, r);
}

bool CubeSearch::IsEntryOverLeaf(uint32_t* leafEntry, uint32_t* rootEntry) const {
  if (!m_nodes || m_used != 2) return false;
  const Cube& root = m_nodes[0];
  if (root.entry < 0 || __builtin_popcount(root.children) != 1) return false;
  const Cube& leaf = m_nodes[root.child[__builtin_ctz(root.children)]];
  if (leaf.entry < 0 || leaf.children) return false;
  *leafEntry = uint32_t(leaf.entry), *rootEntry = uint32_t(root.entry);
  return true;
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
// pictures repeat colours a lot. A slot holds colour << 8 | index. Every slot starts with
// black and black's answer, so an unused slot can only answer black, correctly.
template <class Searcher>
struct Remembered {
  const Searcher* search = nullptr;
  uint32_t* slots = nullptr;
  uint32_t shift = 32;

  bool Init(const Searcher* s, uint32_t bits) {
    search = s;
    shift = 32 - bits;
    const uint32_t count = 1u << bits;
    slots = static_cast<uint32_t*>(MKallocI(count * sizeof(uint32_t), 255));
    if (!slots) return false;
    const uint32_t black = search->Lookup(0, 0, 0);
    for (uint32_t i = 0; i < count; ++i) slots[i] = black;
    return true;
  }
  void Free() {
    MKfree(slots);
    slots = nullptr;
  }
  inline uint8_t Lookup(uint8_t b, uint8_t g, uint8_t r) {
    const uint32_t colour = uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16;
    uint32_t& slot = slots[(colour * 2654435761u) >> shift];
    if ((slot >> 8) == colour) return uint8_t(slot);
    const uint8_t index = search->Lookup(b, g, r);
    slot = colour << 8 | index;
    return index;
  }
};

// A small tree goes to its cells straight away: remembering its answers would cost as
// much as finding them.
struct DirectSearch {
  const CubeSearch* search = nullptr;
  inline uint8_t Lookup(uint8_t b, uint8_t g, uint8_t r) const { return search->Lookup(b, g, r); }
};
constexpr uint32_t kDirectSearchNodes = 32;
// A root entry over one leaf entry: both always compete, leaf first, so the answer is
// the root's entry where it is strictly closer. Per channel (c - root)^2 - (c - leaf)^2
// = 2 (leaf - root) c - (leaf^2 - root^2), so that is one sign test of a linear form.
struct EntryOverLeaf {
  int32_t slopeBlue = 0, slopeGreen = 0, slopeRed = 0, offset = 0;
  uint32_t leaf = 0, root = 0;
  void Init(uint32_t leafIndex, uint32_t rootIndex, const uint32_t* palette) {
    leaf = leafIndex, root = rootIndex;
    const uint32_t l = palette[leafIndex], t = palette[rootIndex];
    int32_t slope[3];
    offset = 0;
    for (int ch = 0; ch < 3; ++ch) {
      const int32_t lv = int32_t((l >> (8 * ch)) & 0xFF), rv = int32_t((t >> (8 * ch)) & 0xFF);
      slope[ch] = 2 * (lv - rv);
      offset += lv * lv - rv * rv;
    }
    slopeBlue = slope[0], slopeGreen = slope[1], slopeRed = slope[2];
  }
  inline uint8_t Lookup(uint8_t b, uint8_t g, uint8_t r) const {
    const int32_t rootMinusLeaf = slopeBlue * b + slopeGreen * g + slopeRed * r - offset;
    return static_cast<uint8_t>(rootMinusLeaf < 0 ? root : leaf);
  }
};
// Diffusion over a larger tree: its fine cells answer most colours with one table read.
using FineSearch = CubeSearch::FineFinder;
constexpr uint32_t kRememberedBits = 16;  // 256 KB of answers

class QuantizingReducer final : public ColorReducer {
 public:
  void Destroy() override { zb::Delete(this); }
  ~QuantizingReducer() { m_remembered.Free(); }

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
  template <class Finder>
  Finder& FinderOf() {
    if constexpr (std::is_same_v<Finder, const ExactColorCache>)
      return m_exact;
    else if constexpr (std::is_same_v<Finder, DirectSearch>)
      return m_direct;
    else if constexpr (std::is_same_v<Finder, FineSearch>)
      return m_fine;
    else if constexpr (std::is_same_v<Finder, EntryOverLeaf>)
      return m_entryOverLeaf;
    else
      return m_remembered;
  }
  template <class Finder, uint32_t kBpp, bool kPal>
  static void Plain(QuantizingReducer& q, const uint8_t* p, uint32_t, int32_t*, uint8_t* out) {
    MapRowPlain<Finder, kBpp, kPal>(q.FinderOf<Finder>(), p, q.m_sourcePalette, q.m_width, out);
  }
  template <class Finder, uint32_t kBpp, bool kPal, bool kGuessRepeats>
  static void Diffused(QuantizingReducer& q, const uint8_t* p, uint32_t row, int32_t* err, uint8_t* out) {
    MapRowDiffused<Finder, kBpp, kPal, kGuessRepeats>(q.FinderOf<Finder>(), q.m_diffusion, p, q.m_sourcePalette, q.m_width, row, err, out);
  }
  // DiffusedFinder void: no diffusion. kGuessRepeats: see MapRowDiffused.
  template <class PlainFinder, class DiffusedFinder, bool kGuessRepeats = false>
  void ChooseMappers(uint32_t bytesPerPixel);
  // The search of the tree in use: straight for a small tree; otherwise through
  // remembered answers, and through fine cells for diffusion.
  ZRESULT ChooseSearch(const CubeSearch& search, uint32_t bytesPerPixel);
  ZRESULT Classify(const ConvertSource& source, DCallback_* callback);

  uint32_t m_width = 0;
  bool m_diffuse = false;  // Floyd-Steinberg asked for
  const uint32_t* m_sourcePalette = nullptr;
  const uint32_t* m_targetPalette = nullptr;  // the palette the search answers into
  bool m_useOctree = false;
  ColorOctree m_octree;  // also the clamp table of the diffusion
  PaletteSearchTree m_tree;
  ExactColorCache m_exact;
  Remembered<CubeSearch> m_remembered;
  DirectSearch m_direct;
  FineSearch m_fine{};
  EntryOverLeaf m_entryOverLeaf;
  DiffusionTables m_diffusion;  // made for the target palette by ChooseSearch
  RowMapper m_plain = nullptr, m_diffused = nullptr;
};

// The mappers for the source layout: 8- and 16-bit values through the palette, or blue,
// green, red at 3 or 4 bytes a pixel.
template <class PlainFinder, class DiffusedFinder, bool kGuessRepeats>
void QuantizingReducer::ChooseMappers(uint32_t bpp) {
  m_plain = bpp == 1   ? &Plain<PlainFinder, 1, true>
            : bpp == 2 ? &Plain<PlainFinder, 2, true>
            : bpp == 3 ? &Plain<PlainFinder, 3, false>
                       : &Plain<PlainFinder, 4, false>;
  if constexpr (std::is_void_v<DiffusedFinder>) {
    m_diffused = nullptr;
  } else {
    m_diffused = bpp == 1   ? &Diffused<DiffusedFinder, 1, true, kGuessRepeats>
                 : bpp == 2 ? &Diffused<DiffusedFinder, 2, true, kGuessRepeats>
                 : bpp == 3 ? &Diffused<DiffusedFinder, 3, false, kGuessRepeats>
                            : &Diffused<DiffusedFinder, 4, false, kGuessRepeats>;
  }
}

ZRESULT QuantizingReducer::ChooseSearch(const CubeSearch& search, uint32_t bpp) {
  if (!search.Ready()) return RC_OUT_OF_MEMORY;  // the trees of a reduction are small
  const bool small = search.Nodes() <= kDirectSearchNodes;
  if (small)
    m_direct.search = &search;
  else if (!m_remembered.Init(&search, kRememberedBits))
    return RC_OUT_OF_MEMORY;
  if (!m_diffuse) {
    if (small)
      ChooseMappers<DirectSearch, void>(bpp);
    else
      ChooseMappers<Remembered<CubeSearch>, void>(bpp);
    return RC_OK;
  }
  m_diffusion.Build(m_octree.ClampTable(), m_targetPalette);
  uint32_t leaf = 0, root = 0;
  if (search.IsEntryOverLeaf(&leaf, &root)) {
    m_entryOverLeaf.Init(leaf, root, m_targetPalette);
    ChooseMappers<DirectSearch, EntryOverLeaf>(bpp);
    return RC_OK;
  }
  if (small) {
    // Few entries: most coarse cells hold one, and indices repeat often.
    ChooseMappers<DirectSearch, DirectSearch, true>(bpp);
    return RC_OK;
  }
  if (!search.PrepareFine()) return RC_OUT_OF_MEMORY;
  m_fine = search.Fine();
  ChooseMappers<Remembered<CubeSearch>, FineSearch>(bpp);
  return RC_OK;
}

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
  m_diffuse = request.ditherMode == kDitherFloydSteinberg;
  m_sourcePalette = request.sourcePalette;
  // The octree always exists: its clamp table serves the diffusion of fixed palettes too.
  const uint32_t colours = target->paletteCount < 256 ? target->paletteCount : 256;
  ZRESULT rc = m_octree.Init(colours, 8, trueColour ? uint64_t(source->width) * source->height : 256);
  if (rc != RC_OK) return rc;

  if (request.paletteMode != kPaletteOptimal) {
    if (target->paletteCount > 256) return RC_FAILED;
    rc = m_tree.Build(target->palette, target->paletteCount);
    if (rc != RC_OK) return rc;
    m_targetPalette = m_tree.Palette();
    return ChooseSearch(m_tree.Search(), bpp);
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
    if (!m_exact.Overflowed()) {
      ChooseMappers<const ExactColorCache, void>(bpp);  // every colour is exact: nothing to diffuse
      return RC_OK;
    }
  }
  m_targetPalette = m_octree.Palette();
  return ChooseSearch(m_octree.Search(), bpp);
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
