// PaletteSearchTree: the entry of a fixed palette for a colour.
//
// The palette is sorted into a cube tree where each node holds at most one entry: an
// entry goes down while the cubes exist and empty nodes have children, and a node that
// already holds an entry is split, both entries moving one level down (further while
// they fall into the same child). Duplicate colours keep the earlier index. A look-up
// follows the colour's own cubes and compares the entries met on the way.
//
// Nodes come from pools of 512, enough for common palettes; a palette whose colours
// agree in many high bits needs long chains, and then another pool is taken.
#include <string.h>

#include "base/zb_util.h"
#include "color/quantize.h"

namespace zor {

void PaletteSearchTree::Clear() {
  while (m_pools) {
    Pool* next = m_pools->next;
    MKfree(m_pools);
    m_pools = next;
  }
  m_search.Reset();
  m_root = nullptr;
  m_used = m_poolUsed = 0;
}

// A new child `childNumber` of parent (at level - 1) holding `index`; null when memory runs
// out. parent null makes the root.
SearchNode* PaletteSearchTree::NewChild(SearchNode* parent, uint32_t level, uint32_t childNumber, uint32_t index) {
  if (!m_pools || m_poolUsed == kPoolNodes) {
    auto* pool = static_cast<Pool*>(MKallocI(sizeof(Pool), 255));
    if (!pool) return nullptr;
    pool->next = m_pools;
    m_pools = pool;
    m_poolUsed = 0;
  }
  SearchNode* node = &m_pools->nodes[m_poolUsed++];
  ++m_used;
  memset(node, 0, sizeof *node);
  node->index = index;
  if (!parent) {
    node->midRed = node->midGreen = node->midBlue = 128;
    return node;
  }
  const int32_t h = 128 >> level;
  node->midRed = static_cast<uint8_t>(parent->midRed + ((childNumber & 1) ? h : -h));
  node->midGreen = static_cast<uint8_t>(parent->midGreen + ((childNumber & 2) ? h : -h));
  node->midBlue = static_cast<uint8_t>(parent->midBlue + ((childNumber & 4) ? h : -h));
  parent->child[childNumber] = node;
  parent->census = static_cast<uint8_t>(parent->census | (0x80u >> childNumber));
  return node;
}

ZRESULT PaletteSearchTree::Build(const uint32_t* palette, uint32_t count) {
  Clear();
  if (count > 256) return RC_FAILED;
  memset(m_palette, 0, sizeof m_palette);
  if (count) memcpy(m_palette, palette, count * sizeof(uint32_t));
  m_root = NewChild(nullptr, 0, 0, count ? 0 : kNoEntry);
  if (!m_root) return RC_OUT_OF_MEMORY;
  const auto childOf = [](const SearchNode* n, uint32_t e) { return ChildNumber(e & 0xFF, (e >> 8) & 0xFF, (e >> 16) & 0xFF, n->midBlue, n->midGreen, n->midRed); };
  for (uint32_t k = 1; k < count; ++k) {
    const uint32_t colour = m_palette[k];
    SearchNode* node = m_root;
    uint32_t level = 0;
    while (node->index == kNoEntry && node->child[childOf(node, colour)]) {
      node = node->child[childOf(node, colour)];
      ++level;
    }
    for (;;) {
      if (node->index == kNoEntry) {
        if (!NewChild(node, level + 1, childOf(node, colour), k)) return RC_OUT_OF_MEMORY;
        break;
      }
      const uint32_t e = node->index;
      if (((m_palette[e] ^ colour) & 0xFFFFFF) == 0) break;  // duplicate: the earlier index stays
      // Two distinct colours always part by the deepest level (cube side 1).
      const uint32_t ck = childOf(node, colour), ce = childOf(node, m_palette[e]);
      node->index = kNoEntry;
      SearchNode* moved = NewChild(node, level + 1, ce, e);
      if (!moved) return RC_OUT_OF_MEMORY;
      if (ck != ce) {
        if (!NewChild(node, level + 1, ck, k)) return RC_OUT_OF_MEMORY;
        break;
      }
      node = moved;
      ++level;
    }
  }
  m_search.Build(m_root, m_used, m_palette, [](const SearchNode* n) { return n->index == kNoEntry ? -1 : int32_t(n->index); });
  return RC_OK;
}

void PaletteSearchTree::LookupVisit(const SearchNode* node, uint32_t b, uint32_t g, uint32_t r, uint32_t* best, uint32_t* index) const {
  if (node->census) {
    const uint32_t c = ChildNumber(b, g, r, node->midBlue, node->midGreen, node->midRed);
    if (node->child[c]) {
      LookupVisit(node->child[c], b, g, r, best, index);
    } else {
      for (uint32_t k = 0; k < 8; ++k)
        if (node->child[k]) LookupVisit(node->child[k], b, g, r, best, index);
    }
  }
  if (node->index != kNoEntry) {
    const uint32_t d = ColourDistance(b, g, r, m_palette[node->index]);
    if (d < *best) *best = d, *index = node->index;
  }
}

uint8_t PaletteSearchTree::Lookup(uint8_t blue, uint8_t green, uint8_t red) const {
  if (m_search.Ready()) return m_search.Lookup(blue, green, red);
  uint32_t best = 0xFFFFFFFFu, index = 0;
  if (m_root) LookupVisit(m_root, blue, green, red, &best, &index);
  return static_cast<uint8_t>(index);
}

}  // namespace zor
