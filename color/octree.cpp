// ColorOctree: the optimal palette of a picture by octree quantization.
//
// Classification walks each colour from the root down to the tree's depth, creating the
// cubes it passes through; every node on the way gains 1 << shift[level] of weight (a
// power of two instead of a computed error, larger near the root) and the node reached
// gathers the pixel count and channel sums. Reduction merges every node whose weight is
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

ZRESULT ColorOctree::Insert(uint8_t blue, uint8_t green, uint8_t red, uint32_t count) {
  if (!m_root) return RC_FAILED;
  if (m_nodeCount > kNodeCap && m_depth > 1) {
    PruneLevel(m_root, m_depth);
    --m_depth;
  }
  OctreeNode* node = m_root;
  for (uint32_t level = 1; level <= m_depth; ++level) {
    const uint32_t c = ChildNumber(blue, green, red, node->midBlue, node->midGreen, node->midRed);
    OctreeNode* child = node->child[c];
    if (!child) {
      child = NewNode();
      if (!child) return RC_OUT_OF_MEMORY;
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
    node->weight += 1u << m_shift[level];
  }
  const uint64_t total = uint64_t(node->pixelCount) + count;
  node->pixelCount = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
  node->sumBlue += uint64_t(blue) * count;
  node->sumGreen += uint64_t(green) * count;
  node->sumRed += uint64_t(red) * count;
  return RC_OK;
}

ZRESULT ColorOctree::InsertRow(const uint8_t* pixels, uint32_t count, uint32_t bytesPerPixel) {
  for (uint32_t x = 0; x < count; ++x, pixels += bytesPerPixel) {
    const ZRESULT rc = Insert(pixels[0], pixels[1], pixels[2], 1);
    if (rc != RC_OK) return rc;
  }
  return RC_OK;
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
  AssignVisit(m_root, palette, capacity);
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
  uint32_t best = 0xFFFFFFFFu, index = 0;
  if (m_root) LookupVisit(m_root, blue, green, red, &best, &index);
  return static_cast<uint8_t>(index);
}

}  // namespace zor
