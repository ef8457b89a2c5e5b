// The palette machinery on its own: squared-difference tables, the ColorOctree's
// classification, reduction and palette order, the PaletteSearchTree's duplicates, ties
// and deep palettes, the ExactColorCache's limits, and the diffusion row mapper.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "color/dither.h"
#include "color/quantize.h"
#include "reduce_test_util.h"

using namespace zor;
using reducetest::Quad;

namespace {

TEST(SquaredDifference, TablesHoldSquaresOfEveryDifference) {
  for (int d = -255; d <= 255; ++d)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(g_squaredDifference[c][d + 255], uint32_t(d * d)) << "channel " << c << " d " << d;
  // Equal weights: 3^2 + 4^2 + 12^2.
  EXPECT_EQ(ColourDistance(10, 20, 30, Quad(42, 16, 7)), 9u + 16u + 144u);
}

// Tree order of a colour that has its own leaf at depth 8: at each level from the top bit
// down the child number is red bit + 2 green bit + 4 blue bit.
uint32_t TreeKey(uint32_t quad) {
  const uint32_t b = quad & 0xFF, g = (quad >> 8) & 0xFF, r = (quad >> 16) & 0xFF;
  uint32_t key = 0;
  for (int bit = 7; bit >= 0; --bit) key = key << 3 | ((r >> bit) & 1) | ((g >> bit) & 1) << 1 | ((b >> bit) & 1) << 2;
  return key;
}

TEST(ColorOctree, FewColoursKeepTheirOwnEntriesInTreeOrder) {
  const std::vector<uint32_t> colours = {Quad(200, 10, 10), Quad(10, 200, 10), Quad(10, 10, 200), Quad(127, 128, 129),
                                         Quad(128, 128, 128), Quad(0, 0, 0), Quad(255, 255, 255)};
  ColorOctree tree;
  ASSERT_EQ(tree.Init(16, 0, 7), RC_OK);
  EXPECT_EQ(tree.Depth(), 8u);
  for (uint32_t c : colours) ASSERT_EQ(tree.Insert(uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 1), RC_OK);
  EXPECT_EQ(tree.Colours(), colours.size());
  ASSERT_EQ(tree.Reduce(16, nullptr), RC_OK);
  EXPECT_FALSE(tree.Merged());

  std::vector<uint32_t> want = colours;
  std::sort(want.begin(), want.end(), [](uint32_t a, uint32_t b) { return TreeKey(a) < TreeKey(b); });
  std::vector<uint32_t> palette(256, 0);
  ASSERT_EQ(tree.AssignPalette(palette.data(), 256), colours.size());
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(palette[k], want[k] | 0xFF000000u) << "entry " << k << ": have 0x" << std::hex << palette[k] << ", want 0x" << (want[k] | 0xFF000000u);
    EXPECT_EQ(tree.Lookup(uint8_t(want[k]), uint8_t(want[k] >> 8), uint8_t(want[k] >> 16)), k);
  }
}

TEST(ColorOctree, MeanColourRoundsHalfUp) {
  // Depth 2: (1, 0, 5) and (2, 1, 5) share a leaf. Blue: sum 3 over 2 pixels gives
  // (3 + 1) / 2 = 2; green (1 + 1) / 2 = 1; red (10 + 1) / 2 = 5.
  ColorOctree tree;
  ASSERT_EQ(tree.Init(2, 2, 2), RC_OK);
  EXPECT_EQ(tree.Depth(), 2u);
  ASSERT_EQ(tree.Insert(1, 0, 5, 1), RC_OK);
  ASSERT_EQ(tree.Insert(2, 1, 5, 1), RC_OK);
  uint32_t entry = 0;
  ASSERT_EQ(tree.AssignPalette(&entry, 1), 1u);
  EXPECT_EQ(entry, Quad(5, 1, 2, 255));
}

TEST(ColorOctree, ReductionMergesTheLightestColoursFirst) {
  // Black three times, white and pure red once each (5 pixels). The two light colours
  // climb their chains one level per threshold step until they meet in the root; black,
  // three times as heavy, is still below the root's child 0 then. Palette: black first (child 0), then the root's mean of
  // white and red: blue (255 + 0 + 1) / 2 = 128, green 128, red 255.
  ColorOctree tree;
  ASSERT_EQ(tree.Init(2, 8, 5), RC_OK);
  const uint8_t pixels[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 255};  // blue, green, red
  ASSERT_EQ(tree.InsertRow(pixels, 5, 3), RC_OK);
  EXPECT_EQ(tree.Colours(), 3u);
  ASSERT_EQ(tree.Reduce(2, nullptr), RC_OK);
  EXPECT_LE(tree.Colours(), 2u);
  EXPECT_TRUE(tree.Merged());
  uint32_t palette[256] = {};
  ASSERT_EQ(tree.AssignPalette(palette, 256), 2u);
  EXPECT_EQ(palette[0], Quad(0, 0, 0, 255));
  EXPECT_EQ(palette[1], Quad(255, 128, 128, 255));
  const OctreeNode* root = tree.Root();
  EXPECT_EQ(root->census, 0x80) << "only child 0 (black) is left under the root";
  EXPECT_EQ(root->pixelCount, 2u);
  // White falls in a missing child of the root: the remaining child and the root compete.
  EXPECT_EQ(tree.Lookup(255, 255, 255), 1);
  EXPECT_EQ(tree.Lookup(3, 3, 3), 0);
}

TEST(ColorOctree, ReductionReportsProgressAndHonoursAStop) {
  struct Probe {
    int calls = 0;
    int stopAt = 0;
    static int ZB_CALL Fn(uint32_t, uint32_t, uint64_t user) {
      auto* p = reinterpret_cast<Probe*>(uintptr_t(user));
      return ++p->calls >= p->stopAt ? 0 : 1;
    }
  };
  std::mt19937 rng(5);
  std::vector<uint8_t> row(3 * 4000);
  for (auto& v : row) v = uint8_t(rng());
  for (int stopAt : {1, 1000000}) {
    ColorOctree tree;
    ASSERT_EQ(tree.Init(8, 8, 4000), RC_OK);
    ASSERT_EQ(tree.InsertRow(row.data(), 4000, 3), RC_OK);
    Probe probe;
    probe.stopAt = stopAt;
    DCallback cb;
    cb.SetExtCallBack(&Probe::Fn, reinterpret_cast<uintptr_t>(&probe));
    const ZRESULT rc = tree.Reduce(8, &cb);
    EXPECT_GT(probe.calls, 0);
    if (stopAt == 1) {
      EXPECT_EQ(rc, RC_CANCELLED);
    } else {
      EXPECT_EQ(rc, RC_OK);
      uint32_t palette[256];
      EXPECT_LE(tree.AssignPalette(palette, 256), 8u);
    }
  }
}

uint64_t PixelsHeld(const OctreeNode* node) {
  uint64_t n = node->pixelCount;
  for (const OctreeNode* child : node->child)
    if (child) n += PixelsHeld(child);
  return n;
}

TEST(ColorOctree, TooManyNodesCostTheDeepestLevel) {
  // Distinct random colours make about eight nodes each until the cap is passed; then
  // the deepest level folds into its parents and no pixel is lost.
  ColorOctree tree;
  const uint32_t count = 120000;
  ASSERT_EQ(tree.Init(256, 8, count), RC_OK);
  std::mt19937 rng(11);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t c = rng();
    ASSERT_EQ(tree.Insert(uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 1), RC_OK);
  }
  EXPECT_LT(tree.Depth(), 8u);
  EXPECT_TRUE(tree.Merged());
  EXPECT_LE(tree.NodeCount(), ColorOctree::kNodeCap + 8);
  EXPECT_EQ(PixelsHeld(tree.Root()), count);
  ASSERT_EQ(tree.Reduce(256, nullptr), RC_OK);
  EXPECT_EQ(PixelsHeld(tree.Root()), count);
  uint32_t palette[256];
  EXPECT_LE(tree.AssignPalette(palette, 256), 256u);
}

TEST(PaletteSearchTree, DuplicatesAndTiesGoToTheEntryMetFirst) {
  PaletteSearchTree tree;
  {
    // Entry 2 repeats entry 0 (reserved byte differs): the earlier index answers.
    const uint32_t palette[] = {Quad(200, 0, 0), Quad(0, 0, 200), Quad(200, 0, 0, 9)};
    ASSERT_EQ(tree.Build(palette, 3), RC_OK);
    EXPECT_EQ(tree.Lookup(0, 0, 200), 0);
    EXPECT_EQ(tree.Lookup(200, 0, 0), 1);
  }
  {
    // (127, 200, 0) is as far from (254, 0, 0) as from (0, 0, 0) and falls in an empty
    // child of the root, so both children are scanned in child order: black (child 0,
    // index 1) is met before red (child 1, index 0) and keeps the tie.
    const uint32_t palette[] = {Quad(254, 0, 0), Quad(0, 0, 0)};
    ASSERT_EQ(tree.Build(palette, 2), RC_OK);
    EXPECT_EQ(tree.Lookup(0, 200, 127), 1);
  }
  {
    const uint32_t palette[300] = {};
    EXPECT_EQ(tree.Build(palette, 257), RC_FAILED);
  }
}

TEST(PaletteSearchTree, PalettesNeedingLongChainsFindEveryEntry) {
  // Pairs of colours that differ only in the lowest red bit, spread over the cube: each
  // pair needs a chain down to the deepest level, more nodes than one pool holds.
  std::vector<uint32_t> palette;
  for (uint32_t i = 0; i < 128; ++i) {
    const uint32_t r = (i & 7) * 32, g = ((i >> 3) & 3) * 64, b = (i >> 5) * 64;
    palette.push_back(Quad(r, g, b));
    palette.push_back(Quad(r + 1, g, b));
  }
  PaletteSearchTree tree;
  ASSERT_EQ(tree.Build(palette.data(), uint32_t(palette.size())), RC_OK);
  EXPECT_GT(tree.NodesUsed(), PaletteSearchTree::kPoolNodes);
  for (uint32_t k = 0; k < palette.size(); ++k) {
    const uint32_t e = palette[k];
    ASSERT_EQ(tree.Lookup(uint8_t(e), uint8_t(e >> 8), uint8_t(e >> 16)), k) << "entry " << k;
  }
}

TEST(ExactColorCache, RecordsUpToTheLimit) {
  ExactColorCache cache;
  ASSERT_EQ(cache.Init(3), RC_OK);
  EXPECT_EQ(cache.InsertOrLookup(1, 2, 3), 0u);
  EXPECT_EQ(cache.InsertOrLookup(1, 2, 4), 1u);
  EXPECT_EQ(cache.InsertOrLookup(1, 2, 3), 0u);
  EXPECT_EQ(cache.InsertOrLookup(9, 9, 9), 2u);
  EXPECT_FALSE(cache.Overflowed());
  EXPECT_EQ(cache.Lookup(1, 2, 4), 1);
  EXPECT_EQ(cache.InsertOrLookup(8, 8, 8), 3u) << "a fourth colour answers the limit";
  EXPECT_TRUE(cache.Overflowed());

  // All 256 entries: index 255 shares its byte with the empty mark.
  ASSERT_EQ(cache.Init(300), RC_OK);
  for (uint32_t k = 0; k < 256; ++k) ASSERT_EQ(cache.InsertOrLookup(uint8_t(k), uint8_t(k * 7), uint8_t(k * 13)), k);
  EXPECT_EQ(cache.InsertOrLookup(255, uint8_t(255 * 7), uint8_t(255 * 13)), 255u);
  EXPECT_EQ(cache.InsertOrLookup(17, uint8_t(17 * 7), uint8_t(17 * 13)), 17u);
  EXPECT_FALSE(cache.Overflowed());
  EXPECT_EQ(cache.InsertOrLookup(0, 0, 1), 256u);
  EXPECT_TRUE(cache.Overflowed());
}

// One-channel Floyd-Steinberg onto black and white, written from the rules: +8 then a
// division truncating toward zero (or, to show the fixture tells them apart, flooring),
// serpentine rows (or all left to right).
std::vector<uint8_t> ReferenceDither(const std::vector<uint8_t>& gray, uint32_t w, uint32_t h, bool serpentine, bool floorDivision) {
  std::vector<int> E(w + 2, 0);
  std::vector<uint8_t> out(gray.size());
  const auto div16 = [floorDivision](int v) { return floorDivision ? (v >= 0 ? v / 16 : -((-v + 15) / 16)) : v / 16; };
  for (uint32_t y = 0; y < h; ++y) {
    const bool ltr = !serpentine || y % 2 == 0;
    int last = 0;
    for (uint32_t n = 0; n < w; ++n) {
      const int x = ltr ? int(n) : int(w - 1 - n);
      const int c = std::clamp(gray[y * w + x] + div16(7 * last + E[x + 1] + 8), 0, 255);
      const int index = c >= 128 ? 1 : 0;
      out[y * w + x] = uint8_t(index);
      const int e = c - (index ? 255 : 0);
      E[ltr ? x : x + 2] += 3 * e;
      E[x + 1] = 5 * e + last;
      last = e;
    }
  }
  return out;
}

TEST(DiffusionMapper, SixteenthsTableRoundsTowardZeroAndClamps) {
  // The mapper reads clamp(channel + trunc(t / 16)) as one entry at 16 * channel + t,
  // plus 15 when t < 0. t = 7 * last error + error row + 8 reaches +-(16 * 255 + 8).
  ColorOctree clampSource;
  ASSERT_EQ(clampSource.Init(2, 8, 1), RC_OK);
  auto tables = std::make_unique<DiffusionTables>();
  std::vector<uint32_t> palette(256, Quad(1, 2, 3));
  tables->Build(clampSource.ClampTable(), palette.data());
  const uint8_t* table = tables->Clamp();
  for (int channel = 0; channel < 256; ++channel)
    for (int t = -(16 * 255 + 8); t <= 16 * 255 + 8; ++t) {
      const int want = std::clamp(channel + t / 16, 0, 255);
      const int have = table[16 * channel + t + (t < 0 ? 15 : 0)];
      if (have != want) FAIL() << "channel " << channel << ", t " << t << ": have " << have << ", want " << want;
    }
}

TEST(DiffusionMapper, GrayGradientOntoBlackAndWhite) {
  const uint32_t w = 19, h = 6;
  std::vector<uint8_t> gray(w * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) gray[y * w + x] = uint8_t((x * 255 / (w - 1) + y * 37) % 256);
  const std::vector<uint8_t> want = ReferenceDither(gray, w, h, true, false);
  ASSERT_NE(want, ReferenceDither(gray, w, h, false, false)) << "fixture must show the walking direction";
  ASSERT_NE(want, ReferenceDither(gray, w, h, true, true)) << "fixture must show the rounding";

  const uint32_t palette[] = {Quad(0, 0, 0), Quad(255, 255, 255)};
  PaletteSearchTree tree;
  ASSERT_EQ(tree.Build(palette, 2), RC_OK);
  ColorOctree clampSource;
  ASSERT_EQ(clampSource.Init(2, 8, 1), RC_OK);
  auto tables = std::make_unique<DiffusionTables>();
  tables->Build(clampSource.ClampTable(), tree.Palette());
  std::vector<int32_t> errors((w + 2) * 3, 0);
  std::vector<uint8_t> have(w * h), row(w * 3);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = gray[y * w + x];
    MapRowDiffused<PaletteSearchTree, 3, false>(tree, *tables, row.data(), nullptr, w, y, errors.data(), &have[y * w]);
  }
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) EXPECT_EQ(have[y * w + x], want[y * w + x]) << "pixel " << x << "," << y;
}

}  // namespace

namespace {

// The reduction as a literal walk of the tree: every round visits each node after its
// children, counts it when it holds pixels, lowers the next threshold to its weight and
// merges it when its weight is not above the round's threshold.
struct WalkedReduction {
  uint32_t prune = 0, next = 0, colours = 0;
  void Visit(OctreeNode* node) {
    for (OctreeNode* child : node->child)
      if (child) Visit(child);
    if (node->pixelCount) ++colours;
    if (node->weight < next) next = node->weight;
    if (node->parent && node->weight <= prune) {
      OctreeNode* p = node->parent;
      p->census = uint8_t(p->census & ~(0x80u >> node->childNumber));
      p->child[node->childNumber] = nullptr;
      p->pixelCount += node->pixelCount;
      p->sumBlue += node->sumBlue, p->sumGreen += node->sumGreen, p->sumRed += node->sumRed;
    }
  }
  uint32_t Run(OctreeNode* root, uint32_t leaves, uint32_t target) {
    colours = leaves;
    if (colours <= target) return colours;
    next = 1;
    while (colours > target) {
      prune = next;
      next = root->weight - 1;
      colours = 0;
      Visit(root);
    }
    return colours;
  }
};

TEST(ColorOctree, ReductionMatchesTheWalkOfTheTree) {
  struct Case {
    const char* what;
    uint32_t pixels, spread, target;
    uint64_t total;  // the pixel total the shifts are made from
  };
  // A large pixel total makes the deep shifts 0, so parents and children often weigh the
  // same; clustered colours make long single-child chains.
  const Case cases[] = {{"random, 256", 20000, 256, 256, 20000},      {"random, 2", 3000, 256, 2, 3000},
                        {"clustered, 16", 50000, 24, 16, 50000},      {"tiny, 3", 40, 256, 3, 40},
                        {"equal weights, 16", 30000, 40, 16, 1u << 30}, {"equal weights, 2", 5000, 256, 2, 1ull << 40}};
  for (const Case& c : cases) {
    std::mt19937 rng(c.pixels);
    std::vector<uint8_t> pixels(size_t(c.pixels) * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
      const uint32_t base = (rng() % 4) * 60;
      for (int k = 0; k < 3; ++k) pixels[i + k] = uint8_t(c.spread == 256 ? rng() : base + rng() % c.spread);
    }
    ColorOctree fast, walked;
    for (ColorOctree* tree : {&fast, &walked}) {
      ASSERT_EQ(tree->Init(c.target, 8, c.total), RC_OK);
      ASSERT_EQ(tree->InsertRow(pixels.data(), c.pixels, 3), RC_OK);
    }
    ASSERT_EQ(fast.Reduce(c.target, nullptr), RC_OK);
    WalkedReduction walk;
    const uint32_t walkedColours = walk.Run(const_cast<OctreeNode*>(walked.Root()), walked.Colours(), c.target);
    EXPECT_EQ(fast.Colours(), walkedColours) << c.what;
    uint32_t a[256] = {}, b[256] = {};
    const uint32_t na = fast.AssignPalette(a, 256), nb = walked.AssignPalette(b, 256);
    ASSERT_EQ(na, nb) << c.what;
    ASSERT_LE(na, c.target) << c.what;
    for (uint32_t k = 0; k < na; ++k) EXPECT_EQ(a[k], b[k]) << c.what << ", entry " << k;
    for (size_t i = 0; i < pixels.size(); i += 3 * 7)
      ASSERT_EQ(fast.Lookup(pixels[i], pixels[i + 1], pixels[i + 2]), walked.Lookup(pixels[i], pixels[i + 1], pixels[i + 2])) << c.what;
  }
}

}  // namespace
