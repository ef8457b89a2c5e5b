// The fast reduction against a literal one. The library classifies rows through a table
// of recent leaves with the weights settled afterwards, searches compact copies of its
// trees through cells of candidate entries and remembered answers, and diffuses with the
// carried errors in registers. Here the same rules are written out the plain way (every
// pixel walks the tree adding its weights, every look-up searches the tree, every pixel
// diffuses through the error row) and both must agree on trees, palettes and indices,
// for ordinary, clustered and hostile pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "color/quantize.h"
#include "reduce_test_util.h"

using namespace reducetest;

namespace {

// ---- the literal octree ---------------------------------------------------------------------
struct RefNode {
  // Null for the root alone, which is how Round knows not to merge it.
  RefNode* parent = nullptr;
  RefNode* child[8] = {};
  // Bit 0x80 >> c of census is set exactly while child[c] is linked. The three mids are the values
  // at which this node's children split, so the root halves each channel at 128.
  uint8_t census = 0, childNumber = 0, level = 0, midRed = 128, midGreen = 128, midBlue = 128;
  // weight has two lives: importance while colours are inserted and reduced, then the palette
  // index once Assign has run. A nonzero pixelCount marks a node that stands for a colour of its
  // own; it may still have children.
  uint32_t weight = 0, pixelCount = 0;
  // 64 bits hold a full 32-bit pixel count times 255 without wrapping.
  uint64_t sumBlue = 0, sumGreen = 0, sumRed = 0;
};

// Red gives bit 0, green bit 1 and blue bit 2, and a value equal to the mid goes to the upper
// half. With root mids of 128, blue 10, green 200, red 130 gives 1 + 2 + 0 = 3.
uint32_t Child(uint32_t b, uint32_t g, uint32_t r, const RefNode* n) {
  return (r >= n->midRed ? 1u : 0u) + (g >= n->midGreen ? 2u : 0u) + (b >= n->midBlue ? 4u : 0u);
}
// Squared distance with equal channel weights, against an entry packed with blue in the low byte;
// the top byte is ignored. The largest result is 3 * 255 * 255 = 195075, so any first candidate
// beats the starting best of 0xFFFFFFFF.
uint32_t Dist(uint32_t b, uint32_t g, uint32_t r, uint32_t e) {
  const int db = int(b) - int(e & 0xFF), dg = int(g) - int((e >> 8) & 0xFF), dr = int(r) - int((e >> 16) & 0xFF);
  return uint32_t(db * db + dg * dg + dr * dr);
}

// Calls must come in the order Insert, Reduce, Assign, Lookup: Assign overwrites the weights that
// Reduce compares, and Lookup reads them as palette indices.
struct RefOctree {
  // A deque keeps the addresses of its elements when it grows at the end, so parent and child
  // pointers stay valid. Merged nodes are only unlinked and stay here until the tree goes.
  std::deque<RefNode> nodes;
  RefNode* root = nullptr;
  // nodeCount includes the root. colours counts the leaves created at the bottom level and is not
  // lowered by merging; Reduce replaces it with a real count.
  uint32_t depth = 8, nodeCount = 1, colours = 0, shift[9] = {};
  bool merged = false;
  uint32_t palette[256] = {};

  // total is the expected number of insertions and sets the weight steps. A depth of 0 or 1 means
  // 8, and larger ones are cut to 8.
  RefOctree(uint32_t d, uint64_t total) {
    depth = d <= 1 ? 8 : std::min(d, 8u);
    int bits = 0;
    while (bits < 64 && (total >> bits) != 0) ++bits;
    // A level's step is half that of the level above, scaled so that total insertions through one
    // node fit 32 bits. For 30000 pixels bits is 15, so a pixel adds 1 << 16 at level 1 and 1 << 9
    // at level 8. The shift stops at 0 for very large totals.
    for (uint32_t l = 0; l <= depth; ++l) shift[l] = uint32_t(std::max(0, 32 - bits - int(l)));
    root = &nodes.emplace_back();
    // Insert adds no weight to the root, so this value stays the largest in the tree and the root
    // cannot lower next in Round.
    root->weight = 0xFFFFFFFFu;
  }
  // Folds a node into its parent, which then stands for the node's pixels too. The node's own
  // children are not moved, so they must have been merged before; Prune and Round both see to
  // that.
  void Merge(RefNode* n) {
    RefNode* p = n->parent;
    p->census = uint8_t(p->census & ~(0x80u >> n->childNumber));
    p->child[n->childNumber] = nullptr;
    // Added in 64 bits and held at the 32-bit maximum, so a huge count cannot wrap to a small one
    // or to zero, which would mean "no colour here".
    p->pixelCount = uint32_t(std::min<uint64_t>(0xFFFFFFFFu, uint64_t(p->pixelCount) + n->pixelCount));
    p->sumBlue += n->sumBlue, p->sumGreen += n->sumGreen, p->sumRed += n->sumRed;
    --nodeCount;
    // Stays set for good, whether the merge came from the node cap or from Reduce. ReferenceReduce
    // uses it to tell whether the tree still holds each colour exactly.
    merged = true;
  }
  // Merges the whole bottom level into the level above. Merge clears the slot that c was copied
  // from, so the loop can go on to the next child.
  void Prune(RefNode* n) {
    for (RefNode* c : n->child)
      if (c) c->level == depth ? Merge(c) : Prune(c);
  }
  void Insert(uint32_t b, uint32_t g, uint32_t r, uint32_t count) {
    // The cap is tested before the insertion, which may itself add up to depth nodes beyond it.
    // Prune compares levels with depth, so depth may drop only afterwards; later colours then stop
    // one level higher.
    if (nodeCount > 266817 && depth > 1) Prune(root), --depth;
    RefNode* n = root;
    for (uint32_t l = 1; l <= depth; ++l) {
      const uint32_t c = Child(b, g, r, n);
      if (!n->child[c]) {
        RefNode* k = &nodes.emplace_back();
        // Half the width of the new node's children: 64 at level 1, 32 at level 2, down to 1 at
        // level 7 and 0 at level 8, where a node covers a single value. For red 200 the mids run
        // 128, 192, 224.
        const int h = (1 << (8 - l)) >> 1;
        k->parent = n, k->childNumber = uint8_t(c), k->level = uint8_t(l);
        k->midRed = uint8_t(n->midRed + ((c & 1) ? h : -h));
        k->midGreen = uint8_t(n->midGreen + ((c & 2) ? h : -h));
        k->midBlue = uint8_t(n->midBlue + ((c & 4) ? h : -h));
        n->child[c] = k, n->census = uint8_t(n->census | (0x80u >> c));
        ++nodeCount;
        if (l == depth) ++colours;
      }
      n = n->child[c];
      // One step for each call, whatever the count. As steps shrink with depth, a child never
      // weighs more than its parent while the weights stay within 32 bits.
      n->weight += 1u << shift[l];
    }
    // Only the node where the walk ends gets pixels and sums; the nodes above it receive them
    // later through merges.
    n->pixelCount = uint32_t(std::min<uint64_t>(0xFFFFFFFFu, uint64_t(n->pixelCount) + count));
    n->sumBlue += uint64_t(b) * count, n->sumGreen += uint64_t(g) * count, n->sumRed += uint64_t(r) * count;
  }
  // Reduction as the walk of the tree, round by round.
  uint32_t prune = 0, next = 0, counted = 0;
  // Children go first, so light subtrees fold up through several levels in one round. A child
  // weighs no more than its parent, so a node that merges has lost its children already.
  void Round(RefNode* n) {
    for (RefNode* c : n->child)
      if (c) Round(c);
    // Count and minimum are taken before the merge, so nodes that merge in this round are still in
    // both. Two leaves of weight 512 under one parent of weight 2048 count as 3 here; the next
    // round prunes at 512 again, finds nothing to merge and counts 1.
    if (n->pixelCount) ++counted;
    if (n->weight < next) next = n->weight;
    if (n->parent && n->weight <= prune) Merge(n);
  }
  // Does nothing when there are few enough colours, which leaves merged as the insertions set it.
  // Whole weight classes go at once, so the result can have fewer than m colours.
  void Reduce(uint32_t m) {
    if (colours <= m) return;
    next = 1;
    while (colours > m) {
      // The smallest weight seen in the last round becomes the new threshold. next must be saved
      // in prune before it is reset to just below the root's weight.
      prune = next, next = root->weight - 1, counted = 0;
      Round(root);
      colours = counted;
      // A root without children cannot shrink any more, so the loop ends here even if the count is
      // still above m.
      if (!root->census) break;
    }
  }
  uint32_t assigned = 0;
  // Numbers the entries children first, in child order, and the node itself after them. Nodes
  // without pixels get no entry.
  void Assign(RefNode* n) {
    for (RefNode* c : n->child)
      if (c) Assign(c);
    const uint64_t k = n->pixelCount;
    if (!k) return;
    // Mean rounded to nearest: a sum of 30 over 4 pixels gives (30 + 2) / 4 = 8. The limit of 255
    // matters when the pixel count was held at its maximum while the sums went on growing.
    const auto mean = [k](uint64_t s) { return uint32_t(std::min<uint64_t>(255, (s + k / 2) / k)); };
    n->weight = assigned;
    // Entries past 256 are numbered but not stored, and Visit skips them, so its index fits the
    // byte that Lookup returns.
    if (assigned < 256) palette[assigned] = mean(n->sumBlue) | mean(n->sumGreen) << 8 | mean(n->sumRed) << 16 | 0xFF000000u;
    ++assigned;
  }
  // Follows the colour's own child where there is one and tries all children only where it is
  // missing. This is not a nearest-entry search: a closer entry across a mid plane goes unseen
  // while the own child exists. The fast search has to give the same answer, not a better one.
  void Visit(const RefNode* n, uint32_t b, uint32_t g, uint32_t r, uint32_t* best, uint32_t* index) const {
    if (n->census) {
      const uint32_t c = Child(b, g, r, n);
      if (n->child[c])
        Visit(n->child[c], b, g, r, best, index);
      else
        for (const RefNode* k : n->child)
          if (k) Visit(k, b, g, r, best, index);
    }
    if (n->pixelCount && n->weight < 256) {
      const uint32_t d = Dist(b, g, r, palette[n->weight]);
      // The strict comparison leaves a tie with the entry visited first, and descendants are
      // visited before the node itself.
      if (d < *best) *best = d, *index = n->weight;
    }
  }
  // With no candidate at all the answer is index 0.
  uint8_t Lookup(uint32_t b, uint32_t g, uint32_t r) const {
    uint32_t best = 0xFFFFFFFFu, index = 0;
    Visit(root, b, g, r, &best, &index);
    return uint8_t(index);
  }
};

// Node by node: structure, weights, counts and sums.
void ExpectSameTree(const zor::OctreeNode* a, const RefNode* b, int* budget) {
  // The budget is shared by the whole recursion, so one early difference does not flood the log
  // with failures from thousands of nodes.
  if (*budget <= 0) return;
  const auto fail = [budget] { --*budget; };
  // Equal census bytes mean the same children exist on both sides, so the descent below needs no
  // check for a child missing on one of them.
  if (a->census != b->census || a->level != b->level || a->weight != b->weight || a->pixelCount != b->pixelCount || a->sumBlue != b->sumBlue ||
      a->sumGreen != b->sumGreen || a->sumRed != b->sumRed || a->midRed != b->midRed || a->midGreen != b->midGreen || a->midBlue != b->midBlue) {
    ADD_FAILURE() << "node at level " << int(b->level) << " mid " << int(b->midRed) << "," << int(b->midGreen) << "," << int(b->midBlue) << ": have weight "
                  << a->weight << " pixels " << a->pixelCount << " census " << int(a->census) << ", want weight " << b->weight << " pixels "
                  << b->pixelCount << " census " << int(b->census);
    fail();
    // The subtree below a differing node is not compared.
    return;
  }
  for (int c = 0; c < 8; ++c)
    if (a->child[c] && b->child[c]) ExpectSameTree(a->child[c], b->child[c], budget);
}

// Pictures the fast paths must not tell apart from the literal ones.
std::vector<uint8_t> MakePixels(const char* kind, uint32_t count, uint32_t bpp, uint32_t seed) {
  // The standard fixes the output sequence of mt19937, so a seed gives the same pixels on every
  // platform.
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(size_t(count) * bpp);
  const std::string k = kind;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* p = &v[size_t(i) * bpp];
    if (k == "noise") {
      for (uint32_t c = 0; c < bpp; ++c) p[c] = uint8_t(rng());
    } else if (k == "runs") {  // long runs of one colour, few colours
      // Eleven colours in runs of 37 pixels. The larger products pass 24 bits, and the byte casts
      // drop the excess.
      const uint32_t colour = (i / 37) % 11 * 0x1F3D5B;
      p[0] = uint8_t(colour), p[1] = uint8_t(colour >> 8), p[2] = uint8_t(colour >> 16);
    } else if (k == "clustered") {  // near a few centres: long single-child chains
      // One centre out of 0, 50, 100, 150 and 200 serves all three channels, so the clusters lie
      // along the gray diagonal, each nine values wide per channel.
      const uint32_t centre = rng() % 5 * 50;
      for (uint32_t c = 0; c < 3; ++c) p[c] = uint8_t(centre + rng() % 9);
    } else {  // gradient with noise
      // The same noise of -8 to 8 moves all three channels. Blue climbs with each pixel, green
      // once every 251 pixels, and red stays between 104 and 152.
      const int n = int(rng() % 17) - 8;
      p[0] = uint8_t(std::clamp(int(i % 251) + n, 0, 255));
      p[1] = uint8_t(std::clamp(int(i / 251 % 256) + n, 0, 255));
      p[2] = uint8_t(std::clamp(128 + n * 3, 0, 255));
    }
    // The fourth byte is random because the literal side never reads it; a result that depended on
    // it would differ.
    if (bpp == 4) p[3] = uint8_t(rng());
  }
  return v;
}

TEST(FastClassification, MatchesPixelByPixelInsertion) {
  struct Case {
    const char* kind;
    uint32_t pixels, bpp, rowLength;
  };
  // "noise" with 100,000 pixels passes the node cap once, with 420,000 three times.
  const Case cases[] = {{"gradient", 30000, 3, 251},  {"runs", 20000, 4, 97},    {"clustered", 40000, 3, 1000},
                        {"noise", 100000, 3, 300},    {"noise", 420000, 4, 7000}, {"gradient", 5000, 4, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.pixels));
    const std::vector<uint8_t> pixels = MakePixels(c.kind, c.pixels, c.bpp, c.pixels);
    zor::ColorOctree fast;
    // Both trees get the same total, since it sets the weight steps; different totals would make
    // every weight differ.
    ASSERT_EQ(fast.Init(256, 8, c.pixels), RC_OK);
    RefOctree ref(8, c.pixels);
    for (uint32_t x = 0; x < c.pixels; x += c.rowLength) {
      // The last row may be short: 30000 pixels in rows of 251 leave 131 for it.
      const uint32_t n = std::min(c.rowLength, c.pixels - x);
      ASSERT_EQ(fast.InsertRow(&pixels[size_t(x) * c.bpp], n, c.bpp), RC_OK);
      for (uint32_t i = x; i < x + n; ++i) ref.Insert(pixels[size_t(i) * c.bpp], pixels[size_t(i) * c.bpp + 1], pixels[size_t(i) * c.bpp + 2], 1);
    }
    EXPECT_EQ(fast.Depth(), ref.depth);
    EXPECT_EQ(fast.NodeCount(), ref.nodeCount);
    EXPECT_EQ(fast.Colours(), ref.colours);
    EXPECT_EQ(fast.Merged(), ref.merged);
    int budget = 5;
    // The trees must be compared before Assign, which turns the literal tree's weights into
    // indices.
    ExpectSameTree(fast.Root(), ref.root, &budget);

    ASSERT_EQ(fast.Reduce(256, nullptr), RC_OK);
    ref.Reduce(256);
    uint32_t palette[256] = {};
    // The count may be below 256, as a round of merging can overshoot the target.
    const uint32_t n = fast.AssignPalette(palette, 256);
    ref.Assign(ref.root);
    ASSERT_EQ(n, ref.assigned);
    for (uint32_t k = 0; k < std::min(n, 256u); ++k) ASSERT_EQ(palette[k], ref.palette[k]) << "entry " << k;
    // Look-ups through the cells and through the fine cells of diffusion, on the
    // picture's colours and on random ones.
    const zor::CubeSearch& search = fast.Search();
    // Must succeed before LookupFine is used.
    ASSERT_TRUE(search.PrepareFine());
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
      const uint32_t at = rng() % c.pixels;
      const uint8_t* p = &pixels[size_t(at) * c.bpp];
      // One random value serves as a colour, with blue in its low byte, green next and red above.
      const uint32_t q = rng();
      const uint8_t want = ref.Lookup(p[0], p[1], p[2]), wantRandom = ref.Lookup(q & 0xFF, (q >> 8) & 0xFF, (q >> 16) & 0xFF);
      ASSERT_EQ(fast.Lookup(p[0], p[1], p[2]), want) << "picture colour " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
      ASSERT_EQ(search.LookupFine(p[0], p[1], p[2]), want) << "fine, picture colour " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
      ASSERT_EQ(fast.Lookup(uint8_t(q), uint8_t(q >> 8), uint8_t(q >> 16)), wantRandom) << "colour " << q;
      ASSERT_EQ(search.LookupFine(q & 0xFF, (q >> 8) & 0xFF, (q >> 16) & 0xFF), wantRandom) << "fine, colour " << q;
    }
  }
}

TEST(FastClassification, CountedInsertionsAndRowsMix) {
  // Palette sources insert colours with counts (one weight step each, whatever the count,
  // saturating pixel counts); rows may follow.
  zor::ColorOctree fast;
  ASSERT_EQ(fast.Init(4, 8, 300), RC_OK);
  RefOctree ref(8, 300);
  // Each row is blue, green, red, count. The first two hit the same leaf, and 0xFFFFFFF0 + 0x20
  // passes 32 bits, so its count must stop at 0xFFFFFFFF. The last differs from the first only in
  // the lowest bit of blue and parts from it at level 8.
  const uint32_t counted[][4] = {{10, 20, 30, 0xFFFFFFF0u}, {10, 20, 30, 0x20}, {200, 5, 5, 3}, {11, 20, 30, 1}};
  for (const auto& c : counted) {
    ASSERT_EQ(fast.Insert(uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), c[3]), RC_OK);
    ref.Insert(c[0], c[1], c[2], c[3]);
  }
  const std::vector<uint8_t> row = MakePixels("clustered", 300, 3, 1);
  ASSERT_EQ(fast.InsertRow(row.data(), 300, 3), RC_OK);
  for (uint32_t i = 0; i < 300; ++i) ref.Insert(row[3 * i], row[3 * i + 1], row[3 * i + 2], 1);
  int budget = 5;
  ExpectSameTree(fast.Root(), ref.root, &budget);
}

// ---- the literal palette search tree --------------------------------------------------------
struct RefSearchTree {
  struct Node {
    Node* child[8] = {};
    uint8_t census = 0, midRed = 128, midGreen = 128, midBlue = 128;
    // 0xFFFFFFFF marks an inner node; any other value is the palette entry of a leaf. A node is
    // never both once built.
    uint32_t index = 0xFFFFFFFFu;
  };
  std::deque<Node> nodes;
  std::vector<uint32_t> palette;
  static uint32_t ChildOf(const Node* n, uint32_t e) {
    return (((e >> 16) & 0xFF) >= n->midRed ? 1u : 0u) + (((e >> 8) & 0xFF) >= n->midGreen ? 2u : 0u) + ((e & 0xFF) >= n->midBlue ? 4u : 0u);
  }
  Node* Make(Node* parent, uint32_t level, uint32_t c, uint32_t index) {
    Node* n = &nodes.emplace_back();
    // Gives the same mids as the octree: 64 at level 1, down to 1 at level 7 and 0 at level 8.
    const int h = 128 >> level;
    n->midRed = uint8_t(parent->midRed + ((c & 1) ? h : -h));
    n->midGreen = uint8_t(parent->midGreen + ((c & 2) ? h : -h));
    n->midBlue = uint8_t(parent->midBlue + ((c & 4) ? h : -h));
    n->index = index;
    parent->child[c] = n, parent->census = uint8_t(parent->census | (0x80u >> c));
    return n;
  }
  // Starts with entry 0 as a leaf at the root and splits leaves only when a new entry lands on
  // them, so chains are as long as needed to part two entries. The palette must not be empty,
  // since a look-up would read entry 0.
  explicit RefSearchTree(const std::vector<uint32_t>& p) : palette(p) {
    Node* root = &nodes.emplace_back();
    root->index = 0;
    for (uint32_t k = 1; k < p.size(); ++k) {
      Node* n = root;
      uint32_t level = 0;
      while (n->index == 0xFFFFFFFFu && n->child[ChildOf(n, p[k])]) n = n->child[ChildOf(n, p[k])], ++level;
      // Here n is either an inner node without a child for this entry, which simply gets one, or a
      // leaf that has to be split.
      for (;;) {
        if (n->index == 0xFFFFFFFFu) {
          Make(n, level + 1, ChildOf(n, p[k]), k);
          break;
        }
        const uint32_t e = n->index;
        // A repeated colour adds no node, so look-ups answer with its first index. Without this
        // test two equal entries would never part and the loop would not end.
        if (((p[e] ^ p[k]) & 0xFFFFFF) == 0) break;
        const uint32_t ck = ChildOf(n, p[k]), ce = ChildOf(n, p[e]);
        // The leaf becomes an inner node and its entry moves one level down.
        n->index = 0xFFFFFFFFu;
        Node* moved = Make(n, level + 1, ce, e);
        if (ck != ce) {
          Make(n, level + 1, ck, k);
          break;
        }
        // Both entries chose the same child, so the moved leaf is split next. Blue 100 and 101
        // with equal green and red share the path to level 7, where the mid is 101, and part there
        // into two level 8 leaves.
        n = moved, ++level;
      }
    }
  }
  // The same descent as in the octree, but here only leaves carry entries, so a node offers either
  // its children or itself.
  void Visit(const Node* n, uint32_t b, uint32_t g, uint32_t r, uint32_t* best, uint32_t* index) const {
    if (n->census) {
      const uint32_t c = ChildOf(n, b | g << 8 | r << 16);
      if (n->child[c])
        Visit(n->child[c], b, g, r, best, index);
      else
        for (const Node* k : n->child)
          if (k) Visit(k, b, g, r, best, index);
    }
    if (n->index != 0xFFFFFFFFu) {
      const uint32_t d = Dist(b, g, r, palette[n->index]);
      if (d < *best) *best = d, *index = n->index;
    }
  }
  uint8_t Lookup(uint32_t b, uint32_t g, uint32_t r) const {
    uint32_t best = 0xFFFFFFFFu, index = 0;
    Visit(&nodes.front(), b, g, r, &best, &index);
    return uint8_t(index);
  }
};

// The top byte of every entry is zero. The "grays" kind writes each gray twice, so entries 2 and 3
// are both 37 and only the lower index may be answered.
std::vector<uint32_t> MakePalette(const char* kind, uint32_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> p(count);
  const std::string k = kind;
  for (uint32_t i = 0; i < count; ++i) {
    if (k == "random")
      p[i] = rng() & 0xFFFFFF;
    else if (k == "clustered")  // entries a step apart: deep chains, cells cut by mid points
      p[i] = Quad(100 + rng() % 6, 100 + rng() % 6, 100 + rng() % 6);
    else  // grays with duplicates
      p[i] = (i / 2 * 37 % 256) * 0x010101u;
  }
  return p;
}

TEST(FastSearch, GivenPalettesAnswerAsTheTreeSearch) {
  struct Case {
    const char* kind;
    uint32_t count;
  };
  for (const Case c : {Case{"random", 256}, Case{"random", 2}, Case{"random", 40}, Case{"clustered", 200}, Case{"grays", 30}}) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.count));
    const std::vector<uint32_t> palette = MakePalette(c.kind, c.count, c.count);
    zor::PaletteSearchTree fast;
    ASSERT_EQ(fast.Build(palette.data(), c.count), RC_OK);
    const RefSearchTree ref(palette);
    ASSERT_TRUE(fast.Search().PrepareFine());
    std::mt19937 rng(c.count);
    for (int i = 0; i < 60000; ++i) {
      uint32_t q = rng();
      // Odd rounds take an entry and add 0 to 4 steps of blue +3, green +2, red +1, so some
      // queries hit an entry exactly and others fall just beside it, close to where answers
      // change.
      if (i % 2) q = (palette[q % c.count] + (q >> 24) % 5 * 0x010203u) & 0xFFFFFF;  // near an entry
      const uint8_t want = ref.Lookup(q & 0xFF, (q >> 8) & 0xFF, (q >> 16) & 0xFF);
      ASSERT_EQ(fast.Lookup(uint8_t(q), uint8_t(q >> 8), uint8_t(q >> 16)), want) << "colour " << q;
      ASSERT_EQ(fast.Search().LookupFine(q & 0xFF, (q >> 8) & 0xFF, (q >> 16) & 0xFF), want) << "fine, colour " << q;
    }
  }
}

TEST(FastSearch, FineCellsOverTheWholeCube) {
  // Every fine cell of the cube is asked once, so this random palette leaves more cells
  // with several answers than their blocks may number; the cells past that limit are
  // searched colour by colour. Clustered entries a step apart cut cells everywhere.
  struct Case {
    const char* kind;
    uint32_t count, seed;
  };
  for (const Case c : {Case{"random", 256, 1}, Case{"clustered", 200, 201}}) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.count));
    const std::vector<uint32_t> palette = MakePalette(c.kind, c.count, c.seed);
    zor::PaletteSearchTree fast;
    ASSERT_EQ(fast.Build(palette.data(), c.count), RC_OK);
    ASSERT_TRUE(fast.Search().PrepareFine());
    const RefSearchTree ref(palette);
    std::mt19937 rng(11);
    uint32_t checked = 0;
    // Steps of 2 visit 128 * 128 * 128 cells of 2 x 2 x 2 colours.
    for (uint32_t r = 0; r < 256; r += 2)
      for (uint32_t g = 0; g < 256; g += 2)
        for (uint32_t b = 0; b < 256; b += 2) {
          const uint32_t slot = rng() & 7;  // any of the cell's eight colours makes it
          const uint32_t cb = b + (slot & 1), cg = g + (slot >> 1 & 1), cr = r + (slot >> 2);
          const uint8_t have = fast.Search().LookupFine(cb, cg, cr);
          // The literal search is slow, so only one cell in 61 is compared, besides the final row
          // of 128 cells. The fast look-up above still runs for every cell, because that is what
          // makes them.
          if (++checked % 61 == 0 || (r == 254 && g == 254)) {  // the cells made last too
            ASSERT_EQ(have, ref.Lookup(cb, cg, cr)) << "colour " << cb << "," << cg << "," << cr;
          }
        }
    if (std::string(c.kind) == "random") {
      EXPECT_EQ(fast.Search().FineBlocks(), zor::CubeSearch::FineBlockLimit()) << "the fixture must fill every block";
    }
    // Once made, the cells answer every one of their colours.
    for (int i = 0; i < 40000; ++i) {
      const uint32_t q = rng();
      ASSERT_EQ(fast.Search().LookupFine(q & 0xFF, (q >> 8) & 0xFF, (q >> 16) & 0xFF), ref.Lookup(q & 0xFF, (q >> 8) & 0xFF, (q >> 16) & 0xFF)) << "colour " << q;
    }
  }
}

// ---- whole reductions -----------------------------------------------------------------------
// The literal reduction of a true-colour page: optimal (octree) or given palette, with or
// without Floyd-Steinberg, exact when no node was merged.
struct RefResult {
  std::vector<uint32_t> palette;
  std::vector<uint8_t> indices;  // one per pixel
};
// Gray and indexed sources (sourcePalette given) classify their values' colours with
// their counts; the test pages have more values than colours.
RefResult ReferenceReduce(const Pixels& page, uint32_t colors, const std::vector<uint32_t>& given, bool dither,
                          const std::vector<uint32_t>& sourcePalette = {}) {
  const uint32_t w = page.width, h = page.height, bpp = BitsOf(page.format) / 8;
  const bool throughPalette = !sourcePalette.empty();
  // With a source palette the pixel's first byte is an index into it; otherwise the pixel's bytes
  // are blue, green and red.
  const auto colourAt = [&](uint32_t x, uint32_t y, int* b, int* g, int* r) {
    const uint8_t* p = page.Row(y) + x * bpp;
    if (throughPalette) {
      const uint32_t e = sourcePalette[p[0]];
      *b = int(e & 0xFF), *g = int((e >> 8) & 0xFF), *r = int((e >> 16) & 0xFF);
    } else {
      *b = p[0], *g = p[1], *r = p[2];
    }
  };
  RefResult out;
  out.indices.resize(size_t(w) * h);
  // A source through a palette inserts each value at most once, so its total is 256 values and not
  // the number of pixels.
  RefOctree tree(8, throughPalette ? 256 : uint64_t(w) * h);
  std::unique_ptr<RefSearchTree> search;
  bool exact = false;
  if (given.empty() && throughPalette) {
    // Values that no pixel uses have a count of zero and are left out, so they cannot take a
    // palette entry.
    uint32_t counts[256] = {};
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) ++counts[page.Row(y)[x * bpp]];
    for (uint32_t v = 0; v < 256; ++v)
      if (counts[v]) tree.Insert(sourcePalette[v] & 0xFF, (sourcePalette[v] >> 8) & 0xFF, (sourcePalette[v] >> 16) & 0xFF, counts[v]);
    tree.Reduce(colors);
    tree.Assign(tree.root);
    out.palette.assign(tree.palette, tree.palette + std::min(tree.assigned, colors));
  } else if (given.empty()) {
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) tree.Insert(page.Row(y)[x * bpp], page.Row(y)[x * bpp + 1], page.Row(y)[x * bpp + 2], 1);
    tree.Reduce(colors);
    tree.Assign(tree.root);
    out.palette.assign(tree.palette, tree.palette + std::min(tree.assigned, colors));
    // Without a merge each leaf is one single colour and its mean is that colour. The "runs" page,
    // with 11 colours reduced to 16, takes this way.
    exact = !tree.merged;
  } else {
    out.palette = given;
    search = std::make_unique<RefSearchTree>(given);
  }
  // An exact palette holds every source colour, so the plain scan finds it and the tree search is
  // not reached.
  const auto lookup = [&](uint32_t b, uint32_t g, uint32_t r) -> uint8_t {
    if (exact)
      for (uint32_t k = 0; k < out.palette.size(); ++k)
        if ((out.palette[k] & 0xFFFFFF) == (b | g << 8 | r << 16)) return uint8_t(k);
    return search ? search->Lookup(b, g, r) : tree.Lookup(b, g, r);
  };
  // One error row serves both the current and the next picture row. Pixel x sits in slot x + 1,
  // and the spare slot at each end takes errors that fall outside the page and are never read.
  std::vector<int> E((w + 2) * 3, 0);
  for (uint32_t y = 0; y < h; ++y) {
    // Direction alternates row by row only when errors are really diffused; plain and exact pages
    // go left to right throughout.
    const bool ltr = !(dither && !exact) || y % 2 == 0;
    // The error carried to the next pixel starts at zero in each row.
    int last[3] = {};
    for (uint32_t n = 0; n < w; ++n) {
      const uint32_t x = ltr ? n : w - 1 - n;
      int sb, sg, sr;
      colourAt(x, y, &sb, &sg, &sr);
      if (!dither || exact) {
        out.indices[size_t(y) * w + x] = lookup(uint32_t(sb), uint32_t(sg), uint32_t(sr));
        continue;
      }
      int c[3];  // red, green, blue
      const int src[3] = {sr, sg, sb};
      // Errors are kept in sixteenths and rounded here. Division truncates towards zero, so a last
      // error of 5 adds (35 + 8) / 16 = 2 while -5 adds (-35 + 8) / 16 = -1; the library must show
      // the same asymmetry.
      for (int ch = 0; ch < 3; ++ch) c[ch] = std::clamp(src[ch] + (7 * last[ch] + E[(x + 1) * 3 + ch] + 8) / 16, 0, 255);
      const uint8_t index = lookup(uint32_t(c[2]), uint32_t(c[1]), uint32_t(c[0]));
      out.indices[size_t(y) * w + x] = index;
      const uint32_t t = out.palette[index];
      const int tc[3] = {int((t >> 16) & 0xFF), int((t >> 8) & 0xFF), int(t & 0xFF)};
      for (int ch = 0; ch < 3; ++ch) {
        // The error is measured from the clamped value, so what clamping cut off is not passed on.
        const int e = c[ch] - tc[ch];
        // The pixel just passed, in the row below, gets 3/16. It sits in slot x going right and in
        // slot x + 2 going left.
        E[(ltr ? x : x + 2) * 3 + ch] += 3 * e;
        // This slot's value from the row above has been used, so it is overwritten for the row
        // below: 5/16 of this error plus 1/16 of the previous pixel's. last must therefore be
        // updated only after this line.
        E[(x + 1) * 3 + ch] = 5 * e + last[ch];
        last[ch] = e;
      }
    }
  }
  return out;
}

Pixels TrueColourPage(const char* kind, uint32_t format, uint32_t w, uint32_t h, uint32_t seed) {
  Pixels p{format, w, h, MakePixels(kind, w * h, BitsOf(format) / 8, seed)};
  return p;
}

TEST(FastReduction, PagesMatchTheLiteralReduction) {
  struct Case {
    const char* kind;
    uint32_t format, width, height, colors;
    const char* palette;  // given palette kind, or null for an optimal one
  };
  // 320 x 320 noise passes the node cap; "runs" has fewer colours than the palette; the
  // last two pages are one pixel wide and one row high. Gradient and noise reduced to two
  // colours leave a root entry over one leaf (answered by a sign test), clustered pixels
  // a deeper tree.
  const Case cases[] = {{"gradient", PF_RGB24, 97, 61, 256, nullptr}, {"gradient", PF_RGBA32, 64, 40, 16, nullptr},
                        {"clustered", PF_RGB24, 120, 50, 2, nullptr}, {"noise", PF_RGB24, 320, 320, 256, nullptr},
                        {"runs", PF_RGBA32, 50, 30, 16, nullptr},     {"gradient", PF_RGB24, 70, 33, 40, "random"},
                        {"noise", PF_RGBA32, 60, 60, 2, "random"},    {"gradient", PF_RGB24, 50, 21, 200, "clustered"},
                        {"noise", PF_RGB24, 1, 300, 4, nullptr},      {"noise", PF_RGBA32, 700, 1, 3, nullptr},
                        {"gradient", PF_RGB24, 120, 50, 2, nullptr},  {"noise", PF_RGBA32, 97, 61, 2, nullptr}};
  for (const Case& c : cases) {
    const Pixels picture = TrueColourPage(c.kind, c.format, c.width, c.height, c.width);
    const std::vector<uint32_t> given = c.palette ? MakePalette(c.palette, c.colors, c.colors) : std::vector<uint32_t>{};
    for (uint32_t dither : {0u, 1u}) {
      SCOPED_TRACE(std::string(c.kind) + " to " + std::to_string(c.colors) + (c.palette ? " given" : " optimal") + (dither ? ", diffused" : ""));
      const RefResult want = ReferenceReduce(picture, c.colors, given, dither == 1);
      // The reduction changes the page in place, so each pass starts from a new one.
      TestPage page(picture);
      ASSERT_EQ(IMG_PageReduceColors(page, c.colors, given.empty() ? nullptr : given.data(), dither), RC_OK);
      const std::vector<uint32_t> palette = ReadPalette(page);
      ASSERT_EQ(palette.size(), want.palette.size());
      // The top byte is compared as well: 0xFF in optimal palettes, 0 in the given ones.
      for (size_t k = 0; k < palette.size(); ++k) ASSERT_EQ(palette[k], want.palette[k]) << "entry " << k;
      const Pixels out = ReadPixels(page);
      uint32_t wrong = 0;
      for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < c.width; ++x) {
          // Two-colour pages hold eight pixels to a byte, the leftmost in the top bit: pixel 10 is
          // byte 1 shifted right by 7 - 2 = 5.
          const uint32_t have = c.colors == 2 ? (out.Row(y)[x / 8] >> (7 - x % 8)) & 1 : out.Row(y)[x];
          const uint32_t expected = want.indices[size_t(y) * c.width + x];
          // wrong is raised for each differing pixel, but only the first three are printed.
          if (have != expected && wrong++ < 3) ADD_FAILURE() << "pixel " << x << "," << y << ": have " << have << ", want " << expected;
        }
      EXPECT_EQ(wrong, 0u);
    }
  }
}

TEST(FastReduction, GrayAndIndexedPagesMatchTheLiteralReduction) {
  // Sources through a palette: the gray ramp, or an indexed page's own palette.
  Pixels gray{PF_GRAY8, 90, 40, {}};
  Pixels indexed{PF_INDEXED8, 90, 40, {}};
  std::mt19937 rng(3);
  for (uint32_t i = 0; i < 90 * 40; ++i) {
    gray.bytes.push_back(uint8_t(std::clamp(int(i % 90 * 2) + int(rng() % 21) - 10, 0, 255)));
    // Indices stop at 199, so the last 56 palette entries have no pixels and must not influence
    // the result.
    indexed.bytes.push_back(uint8_t(rng() % 200));
  }
  std::vector<uint32_t> ramp(256), palette(256);
  for (uint32_t i = 0; i < 256; ++i) ramp[i] = i * 0x010101u, palette[i] = rng() & 0xFFFFFF;
  struct Case {
    const char* what;
    const Pixels* pixels;
    const std::vector<uint32_t>* palette;
    uint32_t colors;
    const char* given;
  };
  const Case cases[] = {{"gray to 6", &gray, &ramp, 6, nullptr},
                        {"indexed to 40", &indexed, &palette, 40, nullptr},
                        {"indexed to 2", &indexed, &palette, 2, nullptr},
                        {"gray onto a given palette", &gray, &ramp, 20, "random"}};
  for (const Case& c : cases) {
    const std::vector<uint32_t> given = c.given ? MakePalette(c.given, c.colors, 9) : std::vector<uint32_t>{};
    for (uint32_t dither : {0u, 1u}) {
      SCOPED_TRACE(std::string(c.what) + (dither ? ", diffused" : ""));
      const RefResult want = ReferenceReduce(*c.pixels, c.colors, given, dither == 1, *c.palette);
      // Only the indexed page is given a palette. For the gray one the literal side uses the ramp,
      // and the library has to arrive at the same colours by itself.
      TestPage page(*c.pixels, c.pixels->format == PF_INDEXED8 ? *c.palette : std::vector<uint32_t>{});
      ASSERT_EQ(IMG_PageReduceColors(page, c.colors, given.empty() ? nullptr : given.data(), dither), RC_OK);
      const std::vector<uint32_t> have = ReadPalette(page);
      ASSERT_EQ(have.size(), want.palette.size());
      for (size_t k = 0; k < have.size(); ++k) ASSERT_EQ(have[k], want.palette[k]) << "entry " << k;
      const Pixels out = ReadPixels(page);
      uint32_t wrong = 0;
      for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x) {
          const uint32_t index = c.colors == 2 ? (out.Row(y)[x / 8] >> (7 - x % 8)) & 1 : out.Row(y)[x];
          if (index != want.indices[size_t(y) * out.width + x] && wrong++ < 3)
            ADD_FAILURE() << "pixel " << x << "," << y << ": have " << index << ", want " << int(want.indices[size_t(y) * out.width + x]);
        }
      EXPECT_EQ(wrong, 0u);
    }
  }
}

}  // namespace
