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

  uint32_t Depth() const { return m_depth; }
  uint32_t NodeCount() const { return m_nodeCount; }
  uint32_t Colours() const { return m_colours; }
  bool Merged() const { return m_merged; }
  const OctreeNode* Root() const { return m_root; }
  // 768 bytes: 256 zeros, 0..255, 256 x 255; ClampTable()[v] for v in -256..511.
  const uint8_t* ClampTable() const { return m_clamp + 256; }

 private:
  struct NodeBlock {
    NodeBlock* next;
    uint32_t used;
    OctreeNode nodes[kNodesPerBlock];
  };
  void Clear();
  OctreeNode* NewNode();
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
  uint32_t m_assigned = 0;
  uint32_t m_palette[256] = {};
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

// ---- the converter's hook -------------------------------------------------------------------
// Installs the colour reducer into the conversion engine (at library load).
void InstallQuantizer();

}  // namespace zor
