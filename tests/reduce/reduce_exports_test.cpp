// The colour reduction exports: IMG_PageReduceColors, IMG_PageOptimizePalette and
// IMG_PageToGrayscale on small pages, their format queries, a stop from the progress
// callback and an allocation-failure sweep.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "color/quantize.h"
#include "reduce_test_util.h"

using namespace reducetest;

namespace {

// Checks the exports from outside: a test builds its source as Pixels, loads it into a TestPage,
// makes one call, then reads the pixels and palette back and compares them with values derived
// separately, by hand or from a directly driven ColorOctree. Calls convert the page in place, so
// loops over cases, stop points or failing allocations build a fresh page for each step. Colours
// travel as quads with blue in the low byte, then green, red and the reserved byte; the helpers
// below translate between that form and page bytes.
constexpr uint32_t kBlack = Quad(0, 0, 0), kWhite = Quad(255, 255, 255);

// Packs one quad per pixel, row by row from the top, as blue, green, red. The reserved byte is
// dropped. The quads must number at least w * h, since nothing checks the size.
Pixels Rgb(uint32_t w, uint32_t h, const std::vector<uint32_t>& quads) {
  Pixels p{PF_RGB24, w, h, {}};
  // Sized by RowBytes rather than 3 * w, so any row padding exists and is zero.
  p.bytes.assign(size_t(RowBytes(PF_RGB24, w)) * h, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t c = quads[y * w + x];
      uint8_t* q = p.Row(y) + 3 * x;
      q[0] = uint8_t(c), q[1] = uint8_t(c >> 8), q[2] = uint8_t(c >> 16);
    }
  return p;
}
// Gives a pixel in quad layout with the top byte 0, so it compares directly with a Quad whose
// reserved byte is masked off. It reads three bytes, so the format needs at least 24 bits per
// pixel.
uint32_t RgbAt(const Pixels& p, uint32_t x, uint32_t y) {
  const uint32_t step = BitsOf(p.format) / 8;
  const uint8_t* q = p.Row(y) + step * x;
  return q[0] | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16;
}
uint32_t IndexAt(const Pixels& p, uint32_t x, uint32_t y) {
  // A bilevel row keeps its leftmost pixel in the top bit: x = 1 shifts by 6, x = 9 reads byte 1
  // and also shifts by 6. Every other format is read as one byte per pixel, which suits
  // PF_INDEXED8 and PF_GRAY8 only.
  return p.format == PF_BILEVEL ? (p.Row(y)[x / 8] >> (7 - x % 8)) & 1 : p.Row(y)[x];
}

// In a query the page argument points at a 32-bit format number instead of a page. The call
// answers through its result and overwrites the number with the format to use: an accepted format
// comes back unchanged, others are replaced by RGB24 for reduction and RGBA32 for grayscale.
TEST(ReduceColors, FormatQueries) {
  struct Case {
    uint32_t asked;
    ZRESULT reduce, gray;
    uint32_t reduceWritten, grayWritten;
  };
  const Case cases[] = {
      {PF_BILEVEL, RC_OK, RC_OK, PF_BILEVEL, PF_BILEVEL},
      {PF_GRAYALPHA16, RC_OK, RC_OK, PF_GRAYALPHA16, PF_GRAYALPHA16},
      {PF_RGBA32, RC_OK, RC_OK, PF_RGBA32, PF_RGBA32},
      {7, RC_WARN_CONVERSION_NEEDED, RC_WARN_CONVERSION_NEEDED, PF_RGB24, PF_RGBA32},
      {PF_VECTOR, RC_WARN_CONVERSION_NEEDED, RC_WARN_CONVERSION_NEEDED, PF_RGB24, PF_RGBA32},
  };
  for (const Case& c : cases) {
    uint32_t q = c.asked;
    EXPECT_EQ(IMG_PageReduceColors(reinterpret_cast<HPAGE>(&q), 16, nullptr, 1), c.reduce) << "format " << c.asked;
    EXPECT_EQ(q, c.reduceWritten);
    // The previous call may have replaced the number, so each query starts again from the asked
    // format.
    q = c.asked;
    EXPECT_EQ(IMG_PageToGrayscale(reinterpret_cast<HPAGE>(&q), nullptr), c.gray) << "format " << c.asked;
    EXPECT_EQ(q, c.grayWritten);
    q = c.asked;
    EXPECT_EQ(IMG_PageOptimizePalette(reinterpret_cast<HPAGE>(&q)), RC_INVALID_ARG) << "no query for optimize";
  }
  // One past the 16-bit range: this value gets an invalid argument rather than a conversion hint.
  uint32_t big = 0x10000;
  EXPECT_EQ(IMG_PageReduceColors(reinterpret_cast<HPAGE>(&big), 16, nullptr, 1), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageReduceColors(nullptr, 16, nullptr, 1), RC_INVALID_ARG);
}

TEST(ReduceColors, ColourCountsAndTargetFormats) {
  const Pixels picture = Picture(PF_RGB24, 40, 30);
  {
    TestPage page(picture);
    EXPECT_EQ(IMG_PageReduceColors(page, 1, nullptr, 1), RC_INVALID_ARG);
    EXPECT_EQ(IMG_PageReduceColors(page, 0, nullptr, 0), RC_INVALID_ARG);
    EXPECT_EQ(ReadPixels(page).format, uint32_t(PF_RGB24)) << "a refused call changes nothing";
  }
  struct Case {
    uint32_t colors, format, maxEntries;
  };
  // Two colours give a bilevel page, three already need a byte per pixel, and a request for 300 is
  // held to the 256 entries a byte can index.
  for (const Case c : {Case{2, PF_BILEVEL, 2}, Case{3, PF_INDEXED8, 3}, Case{300, PF_INDEXED8, 256}}) {
    for (uint32_t dither : {0u, 1u}) {
      TestPage page(picture);
      ASSERT_EQ(IMG_PageReduceColors(page, c.colors, nullptr, dither), RC_OK) << c.colors;
      const Pixels out = ReadPixels(page);
      EXPECT_EQ(out.format, c.format) << c.colors;
      const std::vector<uint32_t> palette = ReadPalette(page);
      // The requested count is only an upper limit, but even the two-colour case must fill both
      // entries.
      ASSERT_GE(palette.size(), 2u);
      EXPECT_LE(palette.size(), c.maxEntries) << c.colors;
      for (uint32_t e : palette) EXPECT_EQ(e >> 24, 255u) << "optimal entries carry reserved 255";
      for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x) ASSERT_LT(IndexAt(out, x, y), palette.size());
    }
  }
}

TEST(ReduceColors, TenColoursSurviveExactlyEvenWithDiffusion) {
  std::vector<uint32_t> colours;
  // Red rises by 25 per step, so the ten colours are distinct whatever green and blue do.
  for (uint32_t k = 0; k < 10; ++k) colours.push_back(Quad(k * 25, 255 - k * 20, (k * 77) % 256));
  std::vector<uint32_t> quads;
  // 7 and 10 share no factor, so the first ten pixels already use all ten colours; i / 12 shifts
  // the pattern on each row.
  for (uint32_t i = 0; i < 12 * 9; ++i) quads.push_back(colours[(i * 7 + i / 12) % 10]);
  const Pixels source = Rgb(12, 9, quads);
  TestPage page(source);
  // Ten colours fit in the 16 asked for, so each pixel finds its exact colour, its error is 0 and
  // diffusion has nothing to spread.
  ASSERT_EQ(IMG_PageReduceColors(page, 16, nullptr, 1), RC_OK);
  const Pixels out = ReadPixels(page);
  ASSERT_EQ(out.format, uint32_t(PF_INDEXED8));
  const std::vector<uint32_t> palette = ReadPalette(page);
  ASSERT_EQ(palette.size(), 10u);
  for (uint32_t e : palette) EXPECT_EQ(e >> 24, 255u);
  for (uint32_t y = 0; y < 9; ++y)
    for (uint32_t x = 0; x < 12; ++x)
      ASSERT_EQ(palette[IndexAt(out, x, y)] & 0xFFFFFF, RgbAt(source, x, y)) << "pixel " << x << "," << y;
}

TEST(ReduceColors, OptimalPaletteIsTheOctreesOverThePage) {
  // Without diffusion every pixel takes the octree's answer for its own colour.
  const Pixels picture = Picture(PF_RGBA32, 64, 48, 3);
  zor::ColorOctree tree;
  // The tree must be set up with the same colour count, depth and pixel total as the export uses,
  // otherwise the merges and the palette could differ.
  ASSERT_EQ(tree.Init(16, 8, 64 * 48), RC_OK);
  for (uint32_t y = 0; y < 48; ++y) ASSERT_EQ(tree.InsertRow(picture.Row(y), 64, 4), RC_OK);
  ASSERT_EQ(tree.Reduce(16, nullptr), RC_OK);
  uint32_t want[256] = {};
  // This also numbers the tree's colours, so it has to come before the Lookup calls below, which
  // answer with those palette indices.
  const uint32_t count = tree.AssignPalette(want, 256);

  TestPage page(picture);
  ASSERT_EQ(IMG_PageReduceColors(page, 16, nullptr, 0), RC_OK);
  const std::vector<uint32_t> palette = ReadPalette(page);
  ASSERT_EQ(palette.size(), count);
  for (uint32_t k = 0; k < count; ++k) EXPECT_EQ(palette[k], want[k]) << "entry " << k;
  const Pixels out = ReadPixels(page);
  for (uint32_t y = 0; y < 48; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      const uint8_t* p = picture.Row(y) + 4 * x;
      ASSERT_EQ(IndexAt(out, x, y), tree.Lookup(p[0], p[1], p[2])) << "pixel " << x << "," << y;
    }
}

TEST(ReduceColors, HandComputedDiffusionOntoBlackAndWhite) {
  // Gray 100 on a 3 x 2 page. Row 0 left to right: 100 -> black (e 100); 100 + (700 + 8) / 16
  // = 144 -> white (e -111); 100 + (-777 + 8) / 16 = 52 -> black. Row 1 right to left from
  // the errors below (149, -299, 167): 109 -> black, 129 -> white, 56 -> black.
  const Pixels source = Rgb(3, 2, std::vector<uint32_t>(6, Quad(100, 100, 100)));
  TestPage page(source);
  const uint32_t palette[] = {kBlack, kWhite};
  ASSERT_EQ(IMG_PageReduceColors(page, 2, palette, 1), RC_OK);
  const Pixels out = ReadPixels(page);
  ASSERT_EQ(out.format, uint32_t(PF_BILEVEL));
  // Three pixels fill only the top three bits, hence the mask; black, white, black is 010, or
  // 0x40. Row 0's errors 100, -111 and 52 reach the row below as 5 * 100 - 3 * 111 = 167 on the
  // left, 100 - 5 * 111 + 3 * 52 = -299 in the middle and -111 + 5 * 52 = 149 on the right.
  EXPECT_EQ(out.Row(0)[0] & 0xE0, 0x40);
  // Walking from the right: 100 + (149 + 8) / 16 = 109, error 109; 100 + (763 - 299 + 8) / 16 =
  // 129, error -126; 100 + (-882 + 167 + 8) / 16 = 56. The divisions truncate toward zero.
  EXPECT_EQ(out.Row(1)[0] & 0xE0, 0x40);
  EXPECT_EQ(ReadPalette(page), std::vector<uint32_t>(palette, palette + 2));
}

TEST(ReduceColors, FlatGrayDithersToItsLevel) {
  for (uint32_t level : {64u, 128u, 200u}) {
    const uint32_t w = 64, h = 64;
    TestPage page(Rgb(w, h, std::vector<uint32_t>(w * h, Quad(level, level, level))));
    const uint32_t palette[] = {kBlack, kWhite};
    ASSERT_EQ(IMG_PageReduceColors(page, 2, palette, 1), RC_OK);
    const Pixels out = ReadPixels(page);
    uint32_t white = 0;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) white += IndexAt(out, x, y);
    const double mean = 255.0 * white / (w * h);
    // Level 64 needs about 64 * 4096 / 255 = 1028 white pixels. The tolerance of 3 levels allows
    // about 48 pixels either way, for error lost at the edges and in rounding.
    EXPECT_NEAR(mean, level, 3.0) << "level " << level;
  }
}

TEST(ReduceColors, GivenPalettes) {
  {
    // A duplicate colour in the given palette: the earlier index is used.
    const Pixels source = Rgb(2, 1, {Quad(10, 200, 10), Quad(250, 0, 0)});
    TestPage page(source);
    const uint32_t palette[] = {Quad(255, 0, 0), Quad(0, 255, 0), Quad(0, 0, 255), Quad(0, 255, 0)};
    // Entries 1 and 3 are the same green, at squared distance 100 + 3025 + 100 from the first
    // pixel. The palette is stored as given, so the duplicate stays in it.
    ASSERT_EQ(IMG_PageReduceColors(page, 4, palette, 0), RC_OK);
    const Pixels out = ReadPixels(page);
    EXPECT_EQ(IndexAt(out, 0, 0), 1u);
    EXPECT_EQ(IndexAt(out, 1, 0), 0u);
    EXPECT_EQ(ReadPalette(page), std::vector<uint32_t>(palette, palette + 4));
  }
  {
    // A bilevel page (black, white) given (white, black): the bits flip, colours stay.
    Pixels bits{PF_BILEVEL, 10, 2, {0xA5, 0xC0, 0x3C, 0x40}};
    TestPage page(bits, {kBlack, kWhite});
    const uint32_t palette[] = {kWhite, kBlack};
    ASSERT_EQ(IMG_PageReduceColors(page, 2, palette, 1), RC_OK);
    const Pixels out = ReadPixels(page);
    EXPECT_EQ(out.Row(0)[0], 0x5A);
    // Ten pixels leave two in the second byte; the other six bits are padding and are masked out.
    EXPECT_EQ(out.Row(0)[1] & 0xC0, 0x00);
    EXPECT_EQ(out.Row(1)[0], 0xC3);
    EXPECT_EQ(out.Row(1)[1] & 0xC0, 0x80);
    EXPECT_EQ(ReadPalette(page), std::vector<uint32_t>(palette, palette + 2));
  }
  {
    // An indexed page remapped onto a given palette: each entry's nearest colour.
    Pixels idx{PF_INDEXED8, 4, 1, {0, 1, 2, 3}};
    TestPage page(idx, {Quad(250, 5, 5), Quad(5, 5, 250), Quad(240, 240, 240), Quad(10, 10, 10)});
    const uint32_t palette[] = {kBlack, kWhite, Quad(255, 0, 0), Quad(0, 0, 255)};
    ASSERT_EQ(IMG_PageReduceColors(page, 4, palette, 0), RC_OK);
    const Pixels out = ReadPixels(page);
    EXPECT_EQ(out.bytes, (std::vector<uint8_t>{2, 3, 1, 0}));
  }
}

TEST(ReduceColors, IndexedSourceWithTooManyEntriesGetsAnOctreePalette) {
  // 64 gray levels reduced to 8 colours: the palette comes from the used values only.
  Pixels gray{PF_GRAY8, 64, 4, {}};
  // Each of the four rows runs through all 64 levels once, 0 to 252 in steps of 4, so row 0 alone
  // covers every level.
  for (uint32_t i = 0; i < 256; ++i) gray.bytes.push_back(uint8_t((i % 64) * 4));
  for (uint32_t dither : {0u, 1u}) {
    TestPage page(gray);
    ASSERT_EQ(IMG_PageReduceColors(page, 8, nullptr, dither), RC_OK);
    const std::vector<uint32_t> palette = ReadPalette(page);
    EXPECT_LE(palette.size(), 8u);
    EXPECT_GE(palette.size(), 2u);
    const Pixels out = ReadPixels(page);
    // Undithered, every pixel's entry is within a cube of the level's.
    if (dither == 0)
      for (uint32_t x = 0; x < 64; ++x) {
        const uint32_t e = palette[IndexAt(out, x, 0)], level = x * 4;
        EXPECT_LE(std::abs(int((e >> 8) & 0xFF) - int(level)), 64) << "x " << x;
      }
  }
}

// Repeats the reduction with the callback returning 0 from its first call on, then from its
// second, and so on. The sweep ends when the call succeeds because it finished before reaching the
// stopping call; 5000 only bounds the loop.
TEST(ReduceColors, StopDuringAnalysisLeavesThePageAlone) {
  struct Probe {
    int calls = 0, stopAt = 0;
    static int ZB_CALL Fn(uint32_t, uint32_t, uint64_t user) {
      auto* p = reinterpret_cast<Probe*>(uintptr_t(user));
      return ++p->calls >= p->stopAt ? 0 : 1;
    }
  };
  const Pixels picture = Picture(PF_RGB24, 50, 40, 9);
  int cancelled = 0;
  for (int stopAt = 1; stopAt < 5000; ++stopAt) {
    TestPage page(picture);
    Probe probe;
    probe.stopAt = stopAt;
    // The callback gets the probe's address back as its user value, so the probe must outlive the
    // reduction.
    ASSERT_EQ(IMG_PageSetCallback(page, &Probe::Fn, reinterpret_cast<uintptr_t>(&probe)), RC_OK);
    const ZRESULT rc = IMG_PageReduceColors(page, 16, nullptr, 1);
    if (rc == RC_OK) break;
    ASSERT_EQ(rc, RC_CANCELLED) << "stop at call " << stopAt;
    ++cancelled;
    const Pixels after = ReadPixels(page);
    ASSERT_EQ(after.format, uint32_t(PF_RGB24));
    ASSERT_EQ(after.bytes, picture.bytes);
  }
  // The picture has 40 rows, so one tick per row gives 40 stopping points, and more must come from
  // the steps around classification.
  EXPECT_GT(cancelled, 40) << "classification ticks once per row";
}

TEST(ReduceColors, AllocationFailuresLeaveThePageAlone) {
  struct Case {
    const char* what;
    Pixels pixels;
    std::vector<uint32_t> pagePalette;
    uint32_t colors;
    std::vector<uint32_t> given;
    uint32_t dither;
  };
  Pixels indexed{PF_INDEXED8, 16, 16, {}};
  std::vector<uint32_t> indexedPalette;
  for (uint32_t i = 0; i < 256; ++i) indexed.bytes.push_back(uint8_t(i)), indexedPalette.push_back(Quad(i, 255 - i, (i * 5) % 256));
  const Case cases[] = {
      {"optimal, diffused", Picture(PF_RGB24, 30, 20), {}, 16, {}, 1},
      {"given palette, diffused", Picture(PF_RGBA32, 30, 20), {}, 3, {kBlack, kWhite, Quad(255, 0, 0)}, 1},
      {"indexed optimal", indexed, indexedPalette, 8, {}, 0},
  };
  for (const Case& c : cases) {
    for (uint64_t n = 1; n < 1000; ++n) {
      TestPage page(c.pixels, c.pagePalette);
      const int64_t live = MKGetLiveBlocks();
      // Armed only around the reduction: building the page comes before it and reading back after
      // it is switched off, so neither can hit the forced failure.
      MKSetAllocFailure(n, 0);
      const ZRESULT rc = IMG_PageReduceColors(page, c.colors, c.given.empty() ? nullptr : c.given.data(), c.dither);
      const uint64_t made = MKSetAllocFailure(0, 0);
      // A call that still succeeds although allocation n failed is accepted, and the sweep goes on
      // to the next n.
      if (rc != RC_OK) {
        ASSERT_EQ(rc, RC_OUT_OF_MEMORY) << c.what << ", allocation " << n;
        const Pixels after = ReadPixels(page);
        ASSERT_EQ(after.format, c.pixels.format) << c.what;
        ASSERT_EQ(after.bytes, c.pixels.bytes) << c.what;
        // The count was taken with the page already built, so the page's own blocks are on both
        // sides.
        ASSERT_EQ(MKGetLiveBlocks(), live) << c.what << ", allocation " << n << " leaks";
      }
      // Fewer than n allocations were made, so none was refused: the call must succeed, and larger
      // values of n would show nothing new.
      if (made < n) {
        EXPECT_EQ(rc, RC_OK) << c.what << " without a failure";
        break;
      }
    }
  }
}

TEST(OptimizePalette, DropsUnusedAndMergesEqualEntries) {
  // Indices 3, 7 and 9 are used; 7 has the colour of 3 (reserved byte aside).
  Pixels idx{PF_INDEXED8, 4, 2, {3, 7, 9, 3, 9, 9, 7, 3}};
  std::vector<uint32_t> palette(256, Quad(1, 2, 3));
  palette[3] = Quad(10, 20, 30, 4), palette[7] = Quad(10, 20, 30, 8), palette[9] = Quad(90, 80, 70, 1);
  TestPage page(idx, palette);
  ASSERT_EQ(IMG_PageOptimizePalette(page), RC_OK);
  // The merged entry keeps the reserved byte of index 3, which is 4, not the 8 of index 7.
  EXPECT_EQ(ReadPalette(page), (std::vector<uint32_t>{palette[3], palette[9]}));
  EXPECT_EQ(ReadPixels(page).bytes, (std::vector<uint8_t>{0, 0, 1, 0, 1, 1, 0, 0}));
  // Starts at 1 so that reading 0 proves the item was really fetched.
  uint32_t after = 1;
  ASSERT_EQ(IMG_PageGetPaletteItem(page, &after, 2), RC_OK);
  EXPECT_EQ(after, 0u) << "entries after the new ones are zeroed";
}

TEST(OptimizePalette, EqualColoursAtZeroAndFiveBecomeOneEntry) {
  Pixels idx{PF_INDEXED8, 3, 1, {0, 5, 5}};
  std::vector<uint32_t> palette(256, 0);
  for (uint32_t i = 0; i < 256; ++i) palette[i] = Quad(i, i, 0);
  palette[5] = palette[0];
  TestPage page(idx, palette);
  ASSERT_EQ(IMG_PageOptimizePalette(page), RC_OK);
  EXPECT_EQ(ReadPalette(page), std::vector<uint32_t>{palette[0]});
  EXPECT_EQ(ReadPixels(page).bytes, (std::vector<uint8_t>{0, 0, 0}));
}

TEST(OptimizePalette, FullDistinctPaletteIsUntouchedAndOtherFormatsRefused) {
  Pixels idx{PF_INDEXED8, 16, 16, {}};
  std::vector<uint32_t> palette;
  // The pixels use every index once, in reverse order, so a needless renumbering by first use
  // would show up.
  for (uint32_t i = 0; i < 256; ++i) idx.bytes.push_back(uint8_t(255 - i)), palette.push_back(Quad(i, 0, 0));
  TestPage page(idx, palette);
  ASSERT_EQ(IMG_PageOptimizePalette(page), RC_OK);
  EXPECT_EQ(ReadPalette(page), palette);
  EXPECT_EQ(ReadPixels(page).bytes, idx.bytes);

  for (uint32_t format : {PF_BILEVEL, PF_GRAY8, PF_RGB24}) {
    HPAGE other = nullptr;
    ASSERT_EQ(IMG_PageCreateNew(4, 4, format, 0xFF000000u, &other), RC_OK);
    EXPECT_EQ(IMG_PageOptimizePalette(other), RC_INVALID_PAGE_FORMAT) << "format " << format;
    // This handle has no TestPage to release it.
    IMG_PageDestroy(other);
  }
}

TEST(ToGrayscale, ColourPagesInPlaceKeepingAlpha) {
  const Pixels picture = Picture(PF_RGBA32, 9, 7, 4);
  TestPage page(picture);
  const ZB_RECT rect = {2, 1, 6, 5};
  ASSERT_EQ(IMG_PageToGrayscale(page, &rect), RC_OK);
  const Pixels out = ReadPixels(page);
  ASSERT_EQ(out.format, uint32_t(PF_RGBA32));
  for (uint32_t y = 0; y < 7; ++y)
    for (uint32_t x = 0; x < 9; ++x) {
      const uint8_t* s = picture.Row(y) + 4 * x;
      const uint8_t* d = out.Row(y) + 4 * x;
      // The rectangle's right and bottom edges are exclusive: columns 2 to 5 and rows 1 to 4 turn
      // gray.
      const bool inside = x >= 2 && x < 6 && y >= 1 && y < 5;
      // The sum is cut, not rounded, by the shift. Source bytes run blue, green, red, so 306
      // belongs to s[2].
      const uint8_t g = uint8_t((306u * s[2] + 601u * s[1] + 117u * s[0]) >> 10);
      const uint8_t want[4] = {inside ? g : s[0], inside ? g : s[1], inside ? g : s[2], s[3]};
      for (int c = 0; c < 4; ++c) ASSERT_EQ(d[c], want[c]) << "pixel " << x << "," << y << " byte " << c;
    }
  // White stays white: the weights add up to 1024.
  TestPage white(Rgb(1, 1, {kWhite}));
  ASSERT_EQ(IMG_PageToGrayscale(white, nullptr), RC_OK);
  EXPECT_EQ(RgbAt(ReadPixels(white), 0, 0), kWhite);
}

TEST(ToGrayscale, NothingToDoCasesAndPalettePages) {
  const Pixels picture = Picture(PF_RGB24, 5, 5);
  TestPage colour(picture);
  // The rectangle misses the 5 x 5 page entirely, which counts as success with nothing changed.
  const ZB_RECT outside = {10, 10, 20, 20};
  EXPECT_EQ(IMG_PageToGrayscale(colour, &outside), RC_OK);
  EXPECT_EQ(ReadPixels(colour).bytes, picture.bytes);

  Pixels ga{PF_GRAYALPHA16, 3, 1, {10, 20, 30, 40, 50, 60}};
  TestPage grayAlpha(ga);
  EXPECT_EQ(IMG_PageToGrayscale(grayAlpha, nullptr), RC_OK);
  EXPECT_EQ(ReadPixels(grayAlpha).bytes, ga.bytes);

  Pixels idx{PF_INDEXED8, 2, 1, {0, 1}};
  TestPage indexed(idx, {Quad(255, 0, 0), Quad(0, 0, 255)});
  ASSERT_EQ(IMG_PageToGrayscale(indexed, nullptr), RC_OK);
  const Pixels out = ReadPixels(indexed);
  EXPECT_EQ(out.format, uint32_t(PF_GRAY8));
  // The indices give way to the gray of their palette entries: red is 306 * 255 >> 10 = 76, blue
  // is 117 * 255 >> 10 = 29.
  EXPECT_EQ(out.bytes, (std::vector<uint8_t>{76, 29}));
}

}  // namespace
