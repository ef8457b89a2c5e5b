// The palette machinery of colour reduction:
//
//   squared-difference tables  d * d for d = -255..255 per channel, built once at load;
//                              the distance of two colours is dB² + dG² + dR².
//   ColorOctree                optimal palette: classify pixels into a colour cube tree,
//                              merge light nodes until few enough remain, give every
//                              node holding pixels a palette entry (their mean colour).
//   PaletteSearchTree          the entry of a fixed palette for a colour, by descending
//                              a small cube tree built over the palette.
//   ExactColorCache            exact colour -> index when every colour has its own entry.
//   CubeSearch                 the look-up of both trees over a compact copy, with cells
//                              of the colour cube that remember which entries can win.
//   Floyd-Steinberg mapper     color/dither.h: one index per pixel with serpentine error
//                              diffusion.
//
// Look-ups descend into the colour's child when it exists and only scan siblings when it
// does not, so they return the best entry on the path searched (not always the globally
// nearest one). Ties always go to the entry met first (strictly smaller distance wins).
// Palette entries are RGBQUADs: blue in the low byte, then green, red, reserved.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "zorbase40.h"
#include "zorlib40.h"

namespace zor {

// ---- squared-difference tables ------------------------------------------------------------
// Entry d + 255 = d * d. Blue, green and red each have their own table.
extern uint32_t g_squaredDifference[3][511];
void BuildSquaredDifferenceTables();

inline uint32_t ColourDistance(uint32_t b1, uint32_t g1, uint32_t r1, uint32_t entry) {
  return g_squaredDifference[0][b1 - (entry & 0xFF) + 255] + g_squaredDifference[1][g1 - ((entry >> 8) & 0xFF) + 255] +
         g_squaredDifference[2][r1 - ((entry >> 16) & 0xFF) + 255];
}
// Child number of a colour in a node with mid point (mr, mg, mb).
inline uint32_t ChildNumber(uint32_t b, uint32_t g, uint32_t r, uint32_t mb, uint32_t mg, uint32_t mr) {
  return (r >= mr ? 1u : 0u) + (g >= mg ? 2u : 0u) + (b >= mb ? 4u : 0u);
}

// ---- CubeSearch ------------------------------------------------------------------------------
// The look-up of both trees over a compact copy of the tree, made once the entries are
// known: descend into the colour's child while it exists; where it does not, search every
// child in child order (each by the same rule); then let the node's own entry compete.
// A later entry wins only when strictly closer.
//
// Which nodes a look-up visits depends only on which side of each visited node's mid
// point the colour lies, so all colours of a small cell of the colour cube (8 x 8 x 8,
// aligned) that no visited mid point cuts meet the same entries in the same order. The
// first look-up in such a cell records those entries, less every entry that cannot win
// anywhere in the cell (another entry is at least as close everywhere and comes first, or
// strictly closer everywhere); later look-ups there only compare the few left. Cells cut
// by a mid point, or with too many entries left, are searched colour by colour.
//
// Error diffusion looks up colours one after another, each waiting for the one before,
// so it uses fine cells (2 x 2 x 2 colours) that mostly answer with one table read: the
// first look-up in a fine cell works out the answers of its eight colours from its coarse
// cell's entries (from the tree when the coarse cell is searched); when they agree the
// cell holds that one entry, otherwise a small block of the eight answers.
class CubeSearch {
 public:
  static constexpr uint32_t kMaxNodes = 0xFFFF;  // child links are 16 bits; 0 is "none"

  CubeSearch() = default;
  ~CubeSearch() { Reset(); }
  CubeSearch(const CubeSearch&) = delete;
  CubeSearch& operator=(const CubeSearch&) = delete;

  // Copies the tree below root; entryOf(node) is its palette index or -1. False when the
  // tree is too large or memory runs out (the caller then searches its own nodes).
  template <class Node, class EntryOf>
  bool Build(const Node* root, uint32_t nodeCount, const uint32_t* palette, EntryOf&& entryOf);
  bool Ready() const { return m_nodes != nullptr; }
  uint32_t Nodes() const { return m_used; }
  void Reset() {
    MKfree(m_nodes);
    MKfree(m_cells);
    MKfree(m_fineEntry);
    MKfree(m_fineBlocks);
    m_nodes = nullptr;
    m_cells = nullptr;
    m_onlyEntry = nullptr;
    m_fineEntry = nullptr;
    m_fine = nullptr;
    m_fineBlocks = nullptr;
    m_fineBlocksUsed = m_fineBlocksCapacity = 0;
  }
  inline uint8_t Lookup(uint32_t blue, uint32_t green, uint32_t red) const;
  // The search itself, without cells.
  uint8_t Search(uint32_t blue, uint32_t green, uint32_t red) const;
  // Takes the fine cells (6 MB); false when memory runs out or the coarse cells are
  // missing. LookupFine answers as Lookup.
  bool PrepareFine() const;
  inline uint8_t LookupFine(uint32_t blue, uint32_t green, uint32_t red) const;
  // The same look-up for a row loop: the table's address is held, not read per colour.
  struct FineFinder {
    const uint8_t* entry;
    const CubeSearch* search;
    inline uint8_t Lookup(uint32_t blue, uint32_t green, uint32_t red) const;
  };
  FineFinder Fine() const { return {m_fineEntry, this}; }
  // A tree of a root entry over one leaf entry (what a reduction to two colours often
  // leaves): every look-up meets the leaf's entry, then the root's, so the answer is the
  // root's entry exactly when it is strictly closer. False for any other tree.
  bool IsEntryOverLeaf(uint32_t* leafEntry, uint32_t* rootEntry) const;
  // Fine cells with a block of answers so far, and how many blocks there may be.
  uint32_t FineBlocks() const { return m_fineBlocksUsed; }
  static constexpr uint32_t FineBlockLimit() { return kFineBlockLimit; }

 private:
  static constexpr uint32_t kCellBits = 3;  // cells of 8 values per channel
  static constexpr uint32_t kCellsPerChannel = 256 >> kCellBits;
  static constexpr uint32_t kCellEntries = 7;
  static constexpr uint8_t kCellUnknown = 0x80, kCellSearched = 0xFF;
  struct Cell {
    uint8_t count;  // entries, or kCellUnknown / kCellSearched
    uint8_t entry[kCellEntries];
  };
  struct CellBuilder;
  uint8_t MakeCell(Cell* cell, uint32_t b, uint32_t g, uint32_t r) const;
  uint8_t LookupInCell(Cell* cell, uint32_t b, uint32_t g, uint32_t r) const;
  bool CellVisit(uint32_t at, CellBuilder& builder) const;

  // A fine cell's state: kFineUnknown before its first look-up, kFineOne + its one entry,
  // kFineBlocks + the number of its block of eight answers (indexed by the low bits:
  // blue | green << 1 | red << 2), or kFineSearched when its colours are searched one by
  // one. The look-up reads a byte table first: the one entry, or 255 for "see the state"
  // (half the memory of the states, so more of it stays in the cache).
  static constexpr uint32_t kFineBits = 1;
  static constexpr uint32_t kFinePerChannel = 256 >> kFineBits;
  static constexpr uint16_t kFineUnknown = 0, kFineOne = 1, kFineBlocks = 257, kFineSearched = 0xFFFF;
  static constexpr uint32_t kFineBlockLimit = kFineSearched - kFineBlocks;
  static constexpr uint32_t FineCellOf(uint32_t b, uint32_t g, uint32_t r) {
    return (b >> kFineBits) | (g >> kFineBits) * kFinePerChannel | (r >> kFineBits) * (kFinePerChannel * kFinePerChannel);
  }
  static constexpr uint32_t FineSlotOf(uint32_t b, uint32_t g, uint32_t r) { return (b & 1) | (g & 1) << 1 | (r & 1) << 2; }
  uint16_t MakeFine(uint32_t b, uint32_t g, uint32_t r) const;
  uint8_t LookupFineSlow(uint32_t b, uint32_t g, uint32_t r) const;

  struct Cube {
    uint8_t midBlue, midGreen, midRed;
    uint8_t children;  // bit c: child c exists
    int16_t entry;  // palette index, -1 for none
    uint16_t child[8];
  };
  template <class Node, class EntryOf>
  uint32_t Copy(const Node* node, EntryOf& entryOf);
  void Visit(uint32_t cube, uint32_t b, uint32_t g, uint32_t r, uint32_t* best, uint32_t* index) const;
  inline void VisitChildren(const Cube& c, uint32_t b, uint32_t g, uint32_t r, uint32_t* best, uint32_t* index) const;
  inline void Compete(const Cube& c, uint32_t b, uint32_t g, uint32_t r, uint32_t* best, uint32_t* index) const;

  Cube* m_nodes = nullptr;
  mutable Cell* m_cells = nullptr;  // kCellsPerChannel^3, filled on first use
  // Per cell its only entry when there is just one and it is below 255, otherwise 255;
  // a small table the common look-up reads instead of the cell (same allocation).
  mutable uint8_t* m_onlyEntry = nullptr;
  mutable uint8_t* m_fineEntry = nullptr;  // kFinePerChannel^3, taken by PrepareFine
  mutable uint16_t* m_fine = nullptr;  // the states (same allocation)
  mutable uint8_t* m_fineBlocks = nullptr;  // eight answers per block
  mutable uint32_t m_fineBlocksUsed = 0, m_fineBlocksCapacity = 0;
  uint32_t m_used = 0, m_capacity = 0;
  bool m_overflow = false;
  uint32_t m_palette[256] = {};
};

// ---- ColorOctree ----------------------------------------------------------------------------
struct OctreeNode {
  OctreeNode* parent;
  OctreeNode* child[8];
  uint8_t census;  // bit (128 >> c): child c exists
  uint8_t childNumber;  // in the parent
  uint8_t level;  // root 0
  uint8_t midRed, midGreen, midBlue;
  uint32_t weight;  // after AssignPalette: the node's palette index
  uint32_t pixelCount;  // pixels that end in this node
  uint64_t sumBlue, sumGreen, sumRed;
  // Insertions that ended in this node or in nodes merged into it. Every insertion adds
  // 1 << shift[level] to each node on its path, so a node's weight is the insertions of
  // its subtree shifted by its level: classification only counts, and the weights are
  // settled in one pass before they are read.
  uint64_t insertions;
};

class ColorOctree {
 public:
  static constexpr uint32_t kNodeCap = 266817;  // beyond this the deepest level is pruned
  static constexpr uint32_t kNodesPerBlock = 2048;

  ColorOctree() = default;
  ~ColorOctree() { Clear(); }
  ColorOctree(const ColorOctree&) = delete;
  ColorOctree& operator=(const ColorOctree&) = delete;

  // maxColours: the palette size the reduction aims at; depth 0 or 1 means 8; pixelTotal
  // sets the weight shifts. RC_OUT_OF_MEMORY when the first block cannot be had.
  ZRESULT Init(uint32_t maxColours, uint32_t depth, uint64_t pixelTotal);
  // A row of pixels stored blue, green, red (bytesPerPixel 3 or 4, the rest ignored).
  ZRESULT InsertRow(const uint8_t* pixels, uint32_t count, uint32_t bytesPerPixel);
  // One colour standing for `count` pixels (the weights grow once, whatever the count).
  ZRESULT Insert(uint8_t blue, uint8_t green, uint8_t red, uint32_t count);
  // Merges light nodes until at most `colours` remain; does nothing when the tree holds
  // no more. callback (may be null): started with the excess, ticked by the colours
  // removed per round; a stop gives RC_CANCELLED.
  ZRESULT Reduce(uint32_t colours, DCallback_* callback);
  // Writes one RGBQUAD (reserved 255) per node holding pixels, in tree order (children
  // 0..7 before their parent); returns the number of entries (at most 256 are written).
  uint32_t AssignPalette(uint32_t* palette, uint32_t capacity);
  // The palette index for a colour (after AssignPalette).
  uint8_t Lookup(uint8_t blue, uint8_t green, uint8_t red) const;
  const uint32_t* Palette() const { return m_palette; }
  // The look-up over a compact copy of the tree (not ready when memory ran out).
  const CubeSearch& Search() const { return m_search; }

  uint32_t Depth() const { return m_depth; }
  uint32_t NodeCount() const { return m_nodeCount; }
  uint32_t Colours() const { return m_colours; }
  bool Merged() const { return m_merged; }
  // The tree with its counts and weights up to date.
  const OctreeNode* Root() const {
    Settle();
    return m_root;
  }
  // 768 bytes: 256 zeros, 0..255, 256 x 255; ClampTable()[v] for v in -256..511.
  const uint8_t* ClampTable() const { return m_clamp + 256; }

 private:
  struct NodeBlock {
    NodeBlock* next;
    uint32_t used;
    OctreeNode nodes[kNodesPerBlock];
  };
  // Recent leaves of InsertRow, keyed by the colour bits that select the leaf at the
  // current depth, with the pixels not yet added to them. At depth 8 a key is one colour
  // and its sums are key * pending; shallower keys sum their pixels (below 2^24 pixels a
  // 32-bit sum cannot wrap).
  struct LeafSlot {
    uint32_t key;  // blue | green << 8 | red << 16, low bits cleared; kNoKey when empty
    uint32_t pending;
    uint32_t sumBlue, sumGreen, sumRed;
    OctreeNode* leaf;
  };
  static constexpr uint32_t kNoKey = 0xFFFFFFFFu;
  static constexpr uint32_t kSlotBits = 15;
  static constexpr uint64_t kSlotPixelLimit = 1u << 24;

  void Clear();
  OctreeNode* NewNode();
  OctreeNode* LeafFor(uint32_t blue, uint32_t green, uint32_t red);
  static void AddToLeaf(OctreeNode* leaf, uint32_t blue, uint32_t green, uint32_t red, uint32_t pixels, uint64_t insertions);
  static void AddSumsToLeaf(OctreeNode* leaf, uint64_t sumBlue, uint64_t sumGreen, uint64_t sumRed, uint32_t pixels);
  bool EnsureSlots();
  void FlushSlots() const;
  void PruneDeepestLevel();
  static void FlushSlot(LeafSlot* slot, bool exact);
  enum SlotMode { kExactKeys, kHashedKeys, kDirectSlots };
  template <SlotMode kMode>
  uint32_t InsertRun(const uint8_t* pixels, uint32_t count, uint32_t bytesPerPixel, ZRESULT* rc);
  void Settle() const;
  static uint64_t SettleVisit(OctreeNode* node, const uint32_t* shift);
  void MergeIntoParent(OctreeNode* node);
  void PruneLevel(OctreeNode* node, uint32_t level);
  void CollectNodes(OctreeNode* node, OctreeNode** out, uint32_t* count);
  void AssignVisit(OctreeNode* node, uint32_t* palette, uint32_t capacity);
  void LookupVisit(const OctreeNode* node, uint32_t b, uint32_t g, uint32_t r, uint32_t* best, uint32_t* index) const;

  uint32_t m_maxColours = 0;
  uint32_t m_depth = 8;
  uint32_t m_nodeCount = 0;
  uint32_t m_colours = 0;  // leaves counted at insertion; recounted by each reduction round
  uint32_t m_pruneThreshold = 0, m_nextThreshold = 0;
  uint32_t m_shift[9] = {};
  bool m_merged = false;
  uint8_t m_clamp[768] = {};
  OctreeNode* m_root = nullptr;
  NodeBlock* m_blocks = nullptr;
  mutable LeafSlot* m_slots = nullptr;  // 1 << kSlotBits, taken on the first InsertRow
  mutable uint64_t m_sinceFlush = 0;  // pixels added to slots since they were last emptied
  mutable bool m_unsettled = false;  // slots hold pixels or weights are out of date
  uint32_t m_assigned = 0;
  uint32_t m_palette[256] = {};
  CubeSearch m_search;  // made by AssignPalette
};

// ---- PaletteSearchTree ----------------------------------------------------------------------
struct SearchNode {
  SearchNode* child[8];
  uint8_t census;
  uint8_t midRed, midGreen, midBlue;
  uint32_t index;  // kNoEntry: none
};

class PaletteSearchTree {
 public:
  static constexpr uint32_t kNoEntry = 0xFFFFFFFFu;
  static constexpr uint32_t kPoolNodes = 512;

  PaletteSearchTree() = default;
  ~PaletteSearchTree() { Clear(); }
  PaletteSearchTree(const PaletteSearchTree&) = delete;
  PaletteSearchTree& operator=(const PaletteSearchTree&) = delete;

  // RC_FAILED above 256 entries, RC_OUT_OF_MEMORY. The palette is copied.
  ZRESULT Build(const uint32_t* palette, uint32_t count);
  uint8_t Lookup(uint8_t blue, uint8_t green, uint8_t red) const;
  const uint32_t* Palette() const { return m_palette; }
  const CubeSearch& Search() const { return m_search; }
  uint32_t NodesUsed() const { return m_used; }

 private:
  struct Pool {
    Pool* next;
    SearchNode nodes[kPoolNodes];
  };
  void Clear();
  SearchNode* NewChild(SearchNode* parent, uint32_t level, uint32_t childNumber, uint32_t index);
  void LookupVisit(const SearchNode* node, uint32_t b, uint32_t g, uint32_t r, uint32_t* best, uint32_t* index) const;

  Pool* m_pools = nullptr;
  uint32_t m_used = 0;  // nodes taken from m_pools (the newest pool)
  uint32_t m_poolUsed = 0;
  SearchNode* m_root = nullptr;
  uint32_t m_palette[256] = {};
  CubeSearch m_search;  // made by Build
};

// ---- ExactColorCache ------------------------------------------------------------------------
// Three levels of 256 links (blue, then green, then red bytes of index, 255 = empty).
class ExactColorCache {
 public:
  ExactColorCache() = default;
  ~ExactColorCache();
  ExactColorCache(const ExactColorCache&) = delete;
  ExactColorCache& operator=(const ExactColorCache&) = delete;

  // limit = the palette count, capped at 256. RC_OUT_OF_MEMORY.
  ZRESULT Init(uint32_t paletteCount);
  // The index of the colour, recording it when new; `limit` when it cannot be held (and
  // then Overflowed() is true).
  uint32_t InsertOrLookup(uint8_t blue, uint8_t green, uint8_t red);
  // A colour known to be recorded: three table reads.
  uint8_t Lookup(uint8_t blue, uint8_t green, uint8_t red) const { return m_data->blueLinks[blue][green][red]; }
  bool Overflowed() const { return m_data && m_data->entriesUsed > m_data->limit; }
  uint32_t EntriesUsed() const { return m_data ? m_data->entriesUsed : 0; }

 private:
  struct Data {
    uint8_t** blueLinks[256];
    uint8_t* greenBlocks[256][256];
    uint8_t redBlocks[256][256];
    uint8_t recorded[256][3];  // blue, green, red
    uint32_t greenBlocksUsed, redBlocksUsed, entriesUsed, limit;
  };
  Data* m_data = nullptr;
};

inline uint8_t CubeSearch::Lookup(uint32_t b, uint32_t g, uint32_t r) const {
  if (!m_cells) return Search(b, g, r);
  const uint32_t at = (b >> kCellBits) | (g >> kCellBits) * kCellsPerChannel | (r >> kCellBits) * (kCellsPerChannel * kCellsPerChannel);
  const uint8_t only = m_onlyEntry[at];
  if (only != 255) return only;  // the one entry that can win here
  return LookupInCell(&m_cells[at], b, g, r);
}

inline uint8_t CubeSearch::LookupFine(uint32_t b, uint32_t g, uint32_t r) const { return Fine().Lookup(b, g, r); }

inline uint8_t CubeSearch::FineFinder::Lookup(uint32_t b, uint32_t g, uint32_t r) const {
  const uint8_t found = entry[FineCellOf(b, g, r)];
  if (__builtin_expect(found != 255, 1)) return found;
  return search->LookupFineSlow(b, g, r);
}

// ---- CubeSearch templates -------------------------------------------------------------------
template <class Node, class EntryOf>
uint32_t CubeSearch::Copy(const Node* node, EntryOf& entryOf) {
  if (m_used >= m_capacity) {
    m_overflow = true;
    return 0;
  }
  const uint32_t at = m_used++;
  Cube& cube = m_nodes[at];
  cube.midBlue = node->midBlue, cube.midGreen = node->midGreen, cube.midRed = node->midRed;
  cube.children = 0;
  const int32_t entry = entryOf(node);
  cube.entry = static_cast<int16_t>(entry >= 0 && entry < 256 ? entry : -1);
  for (uint32_t c = 0; c < 8; ++c) {
    m_nodes[at].child[c] = 0;
    if (!node->child[c]) continue;
    const uint32_t copied = Copy(node->child[c], entryOf);
    m_nodes[at].child[c] = static_cast<uint16_t>(copied);
    m_nodes[at].children = static_cast<uint8_t>(m_nodes[at].children | (1u << c));
  }
  return at;
}

template <class Node, class EntryOf>
bool CubeSearch::Build(const Node* root, uint32_t nodeCount, const uint32_t* palette, EntryOf&& entryOf) {
  Reset();
  m_used = 0;
  if (!root || nodeCount > kMaxNodes) return false;
  m_nodes = static_cast<Cube*>(MKallocI(size_t(nodeCount) * sizeof(Cube), 255));
  if (!m_nodes) return false;
  memcpy(m_palette, palette, sizeof m_palette);
  m_capacity = nodeCount;
  m_overflow = false;
  Copy(root, entryOf);
  if (m_overflow) {
    MKfree(m_nodes);
    m_nodes = nullptr;
    return false;
  }
  // Without room for the cells every look-up searches.
  const size_t cells = size_t(kCellsPerChannel) * kCellsPerChannel * kCellsPerChannel;
  m_cells = static_cast<Cell*>(MKallocI(cells * (sizeof(Cell) + 1), 255));
  if (m_cells) {
    m_onlyEntry = reinterpret_cast<uint8_t*>(m_cells + cells);
    for (size_t i = 0; i < cells; ++i) m_cells[i].count = kCellUnknown;
    memset(m_onlyEntry, 255, cells);
  }
  return true;
}

// ---- the converter's hook -------------------------------------------------------------------
// Installs the colour reducer into the conversion engine (at library load).
void InstallQuantizer();

}  // namespace zor
