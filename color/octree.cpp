// ColorOctree: the optimal palette of a picture by octree quantization.
//
// Classification walks each colour from the root down to the tree's depth, creating the
// cubes it passes through; every node on the way gains 1 << shift[level] of weight (a
// power of two instead of a computed error, larger near the root) and the node reached
// gathers the pixel count and channel sums. Rows go through a small table of recent
// colours and their leaves, so a repeated colour costs a table hit and only new colours
// walk the tree; the weights follow from the insertions counted under each node and are
// settled once, before reduction or palette assignment reads them. The node cap is still
// checked before every insertion. Reduction merges every node whose weight is
// not above a threshold into its parent, raising the threshold to the lightest weight
// seen in the round before, until few enough nodes hold pixels. Nodes live in blocks of
// 2048 that are freed together; a merged node is simply unlinked.
#include <string.h>

#include <algorithm>

#include "base/zb_util.h"
#include "color/quantize.h"

namespace zor {

ZRESULT ColorOctree::Init(uint32_t maxColours, uint32_t depth, uint64_t pixelTotal) {
  Clear();
  m_maxColours = maxColours;
  m_depth = depth <= 1 ? 8 : (depth < 8 ? depth : 8);
  uint32_t bits = 0;
  while (bits < 64 && (pixelTotal >> bits) != 0) ++bits;
  const int32_t base = 32 - static_cast<int32_t>(bits);
  for (uint32_t level = 0; level <= m_depth; ++level) {
    const int32_t shift = base - static_cast<int32_t>(level);
    m_shift[level] = shift > 0 ? static_cast<uint32_t>(shift) : 0;
  }
  for (uint32_t v = 0; v < 256; ++v) {
    m_clamp[v] = 0;
    m_clamp[256 + v] = static_cast<uint8_t>(v);
    m_clamp[512 + v] = 255;
  }
  m_root = NewNode();
  if (!m_root) return RC_OUT_OF_MEMORY;
  m_root->midRed = m_root->midGreen = m_root->midBlue = 128;
  m_root->weight = 0xFFFFFFFFu;
  m_nodeCount = 1;
  m_colours = 0;
  return RC_OK;
}

void ColorOctree::Clear() {
  while (m_blocks) {
    NodeBlock* next = m_blocks->next;
    MKfree(m_blocks);
    m_blocks = next;
  }
  m_search.Reset();
  MKfree(m_slots);
  m_slots = nullptr;
  m_sinceFlush = 0;
  m_unsettled = false;
  m_root = nullptr;
  m_nodeCount = m_colours = 0;
  m_merged = false;
  m_assigned = 0;
}

OctreeNode* ColorOctree::NewNode() {
  if (!m_blocks || m_blocks->used == kNodesPerBlock) {
    auto* block = static_cast<NodeBlock*>(MKallocI(sizeof(NodeBlock), 255));
    if (!block) return nullptr;
    block->next = m_blocks;
    block->used = 0;
    m_blocks = block;
  }
  OctreeNode* node = &m_blocks->nodes[m_blocks->used++];
  memset(node, 0, sizeof *node);
  return node;
}

void ColorOctree::MergeIntoParent(OctreeNode* node) {
  OctreeNode* parent = node->parent;
  parent->census = static_cast<uint8_t>(parent->census & ~(0x80u >> node->childNumber));
  parent->child[node->childNumber] = nullptr;
  const uint64_t count = uint64_t(parent->pixelCount) + node->pixelCount;
  parent->pixelCount = count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(count);
  parent->sumBlue += node->sumBlue;
  parent->sumGreen += node->sumGreen;
  parent->sumRed += node->sumRed;
  parent->insertions += node->insertions;
  --m_nodeCount;
  m_merged = true;
}

// Merges every node of `level` (the deepest) below `node` into its parent.
void ColorOctree::PruneLevel(OctreeNode* node, uint32_t level) {
  for (uint32_t c = 0; c < 8; ++c) {
    OctreeNode* child = node->child[c];
    if (!child) continue;
    if (child->level == level)
      MergeIntoParent(child);
    else
      PruneLevel(child, level);
  }
}

// The leaf of a colour at the current depth, creating the cubes on the way; null when
// memory runs out.
OctreeNode* ColorOctree::LeafFor(uint32_t blue, uint32_t green, uint32_t red) {
  OctreeNode* node = m_root;
  for (uint32_t level = 1; level <= m_depth; ++level) {
    const uint32_t c = ChildNumber(blue, green, red, node->midBlue, node->midGreen, node->midRed);
    OctreeNode* child = node->child[c];
    if (!child) {
      child = NewNode();
      if (!child) return nullptr;
      const int32_t h = (1 << (8 - level)) >> 1;
      child->parent = node;
      child->childNumber = static_cast<uint8_t>(c);
      child->level = static_cast<uint8_t>(level);
      child->midRed = static_cast<uint8_t>(node->midRed + ((c & 1) ? h : -h));
      child->midGreen = static_cast<uint8_t>(node->midGreen + ((c & 2) ? h : -h));
      child->midBlue = static_cast<uint8_t>(node->midBlue + ((c & 4) ? h : -h));
      node->child[c] = child;
      node->census = static_cast<uint8_t>(node->census | (0x80u >> c));
      ++m_nodeCount;
      if (level == m_depth) ++m_colours;
    }
    node = child;
  }
  return node;
}

void ColorOctree::AddToLeaf(OctreeNode* leaf, uint32_t blue, uint32_t green, uint32_t red, uint32_t pixels, uint64_t insertions) {
  const uint64_t total = uint64_t(leaf->pixelCount) + pixels;
  leaf->pixelCount = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
  leaf->sumBlue += uint64_t(blue) * pixels;
  leaf->sumGreen += uint64_t(green) * pixels;
  leaf->sumRed += uint64_t(red) * pixels;
  leaf->insertions += insertions;
}

// Pixels inserted one by one: as many insertions as pixels.
void ColorOctree::AddSumsToLeaf(OctreeNode* leaf, uint64_t sumBlue, uint64_t sumGreen, uint64_t sumRed, uint32_t pixels) {
  const uint64_t total = uint64_t(leaf->pixelCount) + pixels;
  leaf->pixelCount = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
  leaf->sumBlue += sumBlue;
  leaf->sumGreen += sumGreen;
  leaf->sumRed += sumRed;
  leaf->insertions += pixels;
}

bool ColorOctree::EnsureSlots() {
  if (m_slots) return true;
  const size_t slots = size_t(1) << kSlotBits;
  m_slots = static_cast<LeafSlot*>(MKallocI(slots * sizeof(LeafSlot), 255));
  if (!m_slots) return false;
  for (size_t i = 0; i < slots; ++i) m_slots[i] = {kNoKey, 0, 0, 0, 0, nullptr};
  m_sinceFlush = 0;
  return true;
}

void ColorOctree::FlushSlot(LeafSlot* s, bool exact) {
  if (!s->pending) return;
  if (exact)
    AddToLeaf(s->leaf, s->key & 0xFF, (s->key >> 8) & 0xFF, s->key >> 16, s->pending, s->pending);
  else
    AddSumsToLeaf(s->leaf, s->sumBlue, s->sumGreen, s->sumRed, s->pending);
}

// Adds every slot's pending pixels to its leaf and empties the slots (their leaves may
// be merged next, and the keys change with the depth).
void ColorOctree::FlushSlots() const {
  if (!m_slots) return;
  const bool exact = m_depth == 8;
  for (size_t i = 0, n = size_t(1) << kSlotBits; i < n; ++i) {
    FlushSlot(&m_slots[i], exact);
    m_slots[i] = {kNoKey, 0, 0, 0, 0, nullptr};
  }
  m_sinceFlush = 0;
}

void ColorOctree::PruneDeepestLevel() {
  FlushSlots();
  PruneLevel(m_root, m_depth);
  --m_depth;
}

// Weights from the insertions below each node; the root keeps its own.
uint64_t ColorOctree::SettleVisit(OctreeNode* node, const uint32_t* shift) {
  uint64_t insertions = node->insertions;
  for (OctreeNode* child : node->child)
    if (child) insertions += SettleVisit(child, shift);
  if (node->level) node->weight = static_cast<uint32_t>(insertions) << shift[node->level];
  return insertions;
}

void ColorOctree::Settle() const {
  if (!m_unsettled || !m_root) return;
  FlushSlots();
  SettleVisit(m_root, m_shift);
  m_unsettled = false;
}

ZRESULT ColorOctree::Insert(uint8_t blue, uint8_t green, uint8_t red, uint32_t count) {
  if (!m_root) return RC_FAILED;
  m_search.Reset();
  if (m_nodeCount > kNodeCap && m_depth > 1) PruneDeepestLevel();
  OctreeNode* leaf = LeafFor(blue, green, red);
  if (!leaf) return RC_OUT_OF_MEMORY;
  AddToLeaf(leaf, blue, green, red, count, 1);
  m_unsettled = true;
  return RC_OK;
}

// Inserts pixels until they end or a new cube takes the tree past its node cap (the
// next insertion must prune first); returns the number inserted. At depth 8 a key is the
// whole colour (kExactKeys); up to depth 5 every leaf has a slot of its own (kDirectSlots,
// the key's 15 bits); other keys are hashed.
template <ColorOctree::SlotMode kMode>
uint32_t ColorOctree::InsertRun(const uint8_t* p, uint32_t count, uint32_t bpp, ZRESULT* rc) {
  static_assert(kSlotBits >= 15, "a slot for every leaf of depth 5");
  constexpr bool kExact = kMode == kExactKeys;
  LeafSlot* const slots = m_slots;
  const uint32_t depth = m_depth, drop = 8 - depth;
  const uint32_t low = (0xFFu << drop) & 0xFF, mask = low | low << 8 | low << 16;
  uint32_t lastKey = kNoKey;
  LeafSlot* last = nullptr;
  for (uint32_t x = 0; x < count; ++x, p += bpp) {
    const uint32_t b = p[0], g = p[1], r = p[2];
    const uint32_t key = (b | g << 8 | r << 16) & mask;
    LeafSlot* s = last;
    if (key != lastKey) {
      s = kMode == kDirectSlots ? &slots[(b >> drop) | (g >> drop) << depth | (r >> drop) << (2 * depth)] : &slots[(key * 2654435761u) >> (32 - kSlotBits)];
      if (s->key != key) {
        FlushSlot(s, kExact);
        OctreeNode* leaf = LeafFor(b, g, r);
        if (!leaf) {
          *s = {kNoKey, 0, 0, 0, 0, nullptr};
          *rc = RC_OUT_OF_MEMORY;
          return x;
        }
        *s = {key, 0, 0, 0, 0, leaf};
        if (m_nodeCount > kNodeCap) {
          s->pending = 1;
          if (!kExact) s->sumBlue = b, s->sumGreen = g, s->sumRed = r;
          return x + 1;
        }
      }
      lastKey = key;
      last = s;
    }
    ++s->pending;
    if (!kExact) s->sumBlue += b, s->sumGreen += g, s->sumRed += r;
  }
  return count;
}

ZRESULT ColorOctree::InsertRow(const uint8_t* pixels, uint32_t count, uint32_t bytesPerPixel) {
  if (!m_root) return RC_FAILED;
  if (count == 0) return RC_OK;
  if (!EnsureSlots()) return RC_OUT_OF_MEMORY;
  m_search.Reset();
  m_unsettled = true;
  ZRESULT rc = RC_OK;
  uint32_t x = 0;
  while (x < count && rc == RC_OK) {
    // The cap is checked before every insertion; while a pruned tree is still over it,
    // each pixel prunes another level.
    uint32_t run = count - x;
    if (m_nodeCount > kNodeCap && m_depth > 1) {
      PruneDeepestLevel();
      if (m_nodeCount > kNodeCap) run = 1;
    }
    // Slot counts and sums must not wrap.
    if (m_sinceFlush >= kSlotPixelLimit) FlushSlots();
    if (run > kSlotPixelLimit - m_sinceFlush) run = static_cast<uint32_t>(kSlotPixelLimit - m_sinceFlush);
    const uint8_t* p = pixels + size_t(x) * bytesPerPixel;
    const uint32_t done = m_depth == 8  ? InsertRun<kExactKeys>(p, run, bytesPerPixel, &rc)
                          : m_depth > 5 ? InsertRun<kHashedKeys>(p, run, bytesPerPixel, &rc)
                                        : InsertRun<kDirectSlots>(p, run, bytesPerPixel, &rc);
    m_sinceFlush += done;
    x += done;
  }
  return rc;
}

// Reduction rounds, as a traversal would run them: a round visits every node after its
// children, counts it when it holds pixels, lowers the next threshold to its weight and
// merges it when its weight is not above the round's threshold. Weights never change and
// a child never outweighs its parent, so a round merges exactly the nodes of weight up to
// the threshold, deepest first, and a node merged is always counted (its pixels are all
// in it by then). The rounds are therefore played over the nodes sorted by weight (and by
// depth, deepest first, among equal weights) instead of walking the tree each time; the
// counts, thresholds, merges and progress ticks are those of the walk.
void ColorOctree::CollectNodes(OctreeNode* node, OctreeNode** out, uint32_t* n) {
  for (OctreeNode* child : node->child)
    if (child) {
      out[(*n)++] = child;
      CollectNodes(child, out, n);
    }
}

ZRESULT ColorOctree::Reduce(uint32_t colours, DCallback_* callback) {
  if (!m_root) return RC_FAILED;
  Settle();
  m_search.Reset();
  if (m_colours <= colours) return RC_OK;
  const uint32_t total = m_nodeCount - 1;  // every node but the root
  OctreeNode** order = static_cast<OctreeNode**>(MKallocI((total ? total : 1) * sizeof(OctreeNode*), 255));
  if (!order) return RC_OUT_OF_MEMORY;
  uint32_t n = 0;
  CollectNodes(m_root, order, &n);
  std::sort(order, order + n, [](const OctreeNode* a, const OctreeNode* b) { return a->weight != b->weight ? a->weight < b->weight : a->level > b->level; });
  uint32_t holding = m_root->pixelCount != 0 ? 1 : 0;  // nodes alive with pixels
  for (uint32_t i = 0; i < n; ++i) holding += order[i]->pixelCount != 0 ? 1 : 0;

  if (callback) zb_Cb_Start(callback, m_colours - colours, 1);
  ZRESULT rc = RC_OK;
  const uint32_t ceiling = m_root->weight - 1;
  m_nextThreshold = 1;
  uint32_t next = 0;  // order[next..] are alive
  while (m_colours > colours) {
    const uint32_t before = m_colours;
    m_pruneThreshold = m_nextThreshold;
    m_nextThreshold = next < n && order[next]->weight < ceiling ? order[next]->weight : ceiling;
    uint32_t mergedHolding = 0;
    const uint32_t first = next;
    for (; next < n && order[next]->weight <= m_pruneThreshold; ++next) {
      OctreeNode* node = order[next];
      OctreeNode* parent = node->parent;
      if (node->pixelCount != 0) {
        ++mergedHolding;
        --holding;
        if (parent->pixelCount == 0) ++holding;
      }
      MergeIntoParent(node);
    }
    m_colours = holding + mergedHolding;
    // A round recounts parents that took merged children, so it may remove nothing.
    const uint32_t removed = before > m_colours ? before - m_colours : 0;
    if (callback && !zb_Cb_Tick(callback, removed)) {
      rc = RC_CANCELLED;
      break;
    }
    if (next == n && next == first) break;  // everything is in the root: nothing left to merge
  }
  if (callback) zb_Cb_Finish(callback);
  MKfree(order);
  return rc;
}

void ColorOctree::AssignVisit(OctreeNode* node, uint32_t* palette, uint32_t capacity) {
  for (uint32_t c = 0; c < 8; ++c)
    if (node->child[c]) AssignVisit(node->child[c], palette, capacity);
  const uint64_t n = node->pixelCount;
  if (n == 0) return;
  const uint32_t k = m_assigned++;
  node->weight = k;
  if (k >= capacity || k >= 256) return;
  auto mean = [n](uint64_t sum) -> uint32_t {
    const uint64_t v = (sum + n / 2) / n;
    return v > 255 ? 255u : static_cast<uint32_t>(v);
  };
  const uint32_t entry = mean(node->sumBlue) | (mean(node->sumGreen) << 8) | (mean(node->sumRed) << 16) | 0xFF000000u;
  palette[k] = entry;
  m_palette[k] = entry;
}

uint32_t ColorOctree::AssignPalette(uint32_t* palette, uint32_t capacity) {
  m_assigned = 0;
  if (!m_root) return 0;
  Settle();
  AssignVisit(m_root, palette, capacity);
  // A node competes in look-ups when it holds pixels; its weight is its index now.
  m_search.Build(m_root, m_nodeCount, m_palette, [](const OctreeNode* n) { return n->pixelCount != 0 ? int32_t(n->weight < 256 ? n->weight : -1) : -1; });
  return m_assigned;
}

void ColorOctree::LookupVisit(const OctreeNode* node, uint32_t b, uint32_t g, uint32_t r, uint32_t* best, uint32_t* index) const {
  if (node->census) {
    const uint32_t c = ChildNumber(b, g, r, node->midBlue, node->midGreen, node->midRed);
    if (node->child[c]) {
      LookupVisit(node->child[c], b, g, r, best, index);
    } else {
      for (uint32_t k = 0; k < 8; ++k)
        if (node->child[k]) LookupVisit(node->child[k], b, g, r, best, index);
    }
  }
  if (node->pixelCount != 0 && node->weight < 256) {
    const uint32_t d = ColourDistance(b, g, r, m_palette[node->weight]);
    if (d < *best) *best = d, *index = node->weight;
  }
}

uint8_t ColorOctree::Lookup(uint8_t blue, uint8_t green, uint8_t red) const {
  if (m_search.Ready()) return m_search.Lookup(blue, green, red);
  uint32_t best = 0xFFFFFFFFu, index = 0;
  if (m_root) LookupVisit(m_root, blue, green, red, &best, &index);
  return static_cast<uint8_t>(index);
}

}  // namespace zor
