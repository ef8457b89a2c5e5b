// Pixel, palette and block access, colour resolution and fill.
#include <cstring>

#include "page_test_util.h"

using namespace pagetest;

namespace {

// Checks how single pixels, palettes, locked blocks and fills behave in each page format. The
// tests build a page, snapshot it with AllPixels where untouched pixels matter, make one change
// and compare the result with an expected copy. Colours passed to pixel calls have red in the low
// byte, while palette entries have blue there, so the same colour is written differently in the
// two places. Gray gives the expected level for nearest matching: its weights add up to 1024,
// which the shift by 10 divides out. StopProgress and StopAt let a test count progress reports and
// cancel a fill.
uint32_t Gray(uint32_t c) { return (306 * (c & 0xFF) + 601 * ((c >> 8) & 0xFF) + 117 * ((c >> 16) & 0xFF)) >> 10; }

}  // namespace

TEST(Pixels, ReadAndWriteRulesPerFormat) {
  struct Case {
    const char* what;
    uint32_t format;
    uint32_t colour, flags;
    ZRESULT wantRc;
    uint32_t wantPixel;  // GetPixel afterwards (when the set succeeded)
  };
  // The alpha 0x80 differs from the 0x11 in the colours written, so a result shows whether alpha
  // was kept or replaced.
  const uint32_t base = 0x80336699;  // what each page is filled with (gray pages: 0x80444444)
  // On palette pages the top byte of wantPixel is the index: "indexed add" gives 0x02010203
  // because entries 0 and 1 are already taken. For "gray nearest", red 48, green 32 and blue 16
  // give (14688 + 19232 + 1872) >> 10 = 34, so the pixel reads 0xFF222222.
  const Case cases[] = {
      {"bilevel exact white", PF_BILEVEL, 0x00FFFFFF, IMG_RESOLVE_EXACT, RC_OK, 0x01FFFFFF},
      {"bilevel index 0", PF_BILEVEL, 0, IMG_RESOLVE_INDEX, RC_OK, 0x00336699},
      {"bilevel third colour", PF_BILEVEL, 0x00010203, IMG_RESOLVE_ADD, RC_INVALID_COLOR, 0},
      {"bilevel nearest", PF_BILEVEL, 0x00F0F0F0, IMG_RESOLVE_NEAREST, RC_OK, 0x01FFFFFF},
      {"indexed add", PF_INDEXED8, 0x00010203, IMG_RESOLVE_ADD, RC_OK, 0x02010203},
      {"indexed exact missing", PF_INDEXED8, 0x00010204, IMG_RESOLVE_EXACT, RC_INVALID_COLOR, 0},
      {"indexed index beyond count", PF_INDEXED8, 2, IMG_RESOLVE_INDEX, RC_INVALID_COLOR, 0},
      {"gray exact", PF_GRAY8, 0x00808080, IMG_RESOLVE_EXACT, RC_OK, 0xFF808080},
      {"gray exact not gray", PF_GRAY8, 0x00102030, IMG_RESOLVE_EXACT, RC_INVALID_COLOR, 0},
      {"gray nearest", PF_GRAY8, 0x00102030, IMG_RESOLVE_NEAREST, RC_OK, 0xFF000000 | Gray(0x00102030) * 0x010101u},
      {"gray index", PF_GRAY8, 0x000000C8, IMG_RESOLVE_INDEX, RC_OK, 0xFFC8C8C8},
      {"gray-alpha keeps alpha", PF_GRAYALPHA16, 0x11202020, IMG_RESOLVE_EXACT, RC_OK, 0x80202020},
      {"gray-alpha writes alpha", PF_GRAYALPHA16, 0x11202020, IMG_RESOLVE_EXACT | IMG_COLOR_WITH_ALPHA, RC_OK, 0x11202020},
      {"rgb", PF_RGB24, 0x11ABCDEF, IMG_RESOLVE_EXACT, RC_OK, 0xFFABCDEF},
      {"rgb refuses index mode", PF_RGB24, 0x00000001, IMG_RESOLVE_INDEX, RC_INVALID_ARG, 0},
      {"rgba keeps alpha", PF_RGBA32, 0x11ABCDEF, IMG_RESOLVE_NEAREST, RC_OK, 0x80ABCDEF},
      {"rgba writes alpha", PF_RGBA32, 0x11ABCDEF, IMG_RESOLVE_ADD | IMG_COLOR_WITH_ALPHA, RC_OK, 0x11ABCDEF},
  };
  for (const Case& c : cases) {
    const bool gray = c.format == PF_GRAY8 || c.format == PF_GRAYALPHA16;
    // Gray pages refuse a colour with unequal channels at creation, so they get a gray one with
    // the same alpha.
    PagePtr page = NewPage(11, 3, c.format, gray ? 0x80444444 : base);
    if (c.format == PF_BILEVEL) {
      // The fill colour as entry 0, white as entry 1.
      const uint32_t pal[2] = {0x00996633, 0x00FFFFFF};
      // With both places filled, adding a third colour has to fail, and 0xF0F0F0 has white as its
      // nearest entry.
      ASSERT_EQ(IMG_PageSetPalette(page.get(), pal, 2), RC_OK);
    }
    if (c.format == PF_INDEXED8) {
      // Two entries: the fill colour and one more.
      ASSERT_EQ(IMG_PageSetPixel(page.get(), 0, 0, 0x00FFFFFF, IMG_RESOLVE_ADD), RC_OK);
    }
    // Taken after the palette setup, because adding white has already changed pixel (0, 0) on the
    // indexed page.
    const std::vector<uint32_t> before = AllPixels(page.get());
    // Column 9 lies in the second byte of a 1-bit row and row 1 is not the first, so errors in the
    // byte or row offset show.
    ZRESULT rc = IMG_PageSetPixel(page.get(), 9, 1, c.colour, c.flags);
    EXPECT_EQ(rc, c.wantRc) << c.what << ": have 0x" << std::hex << rc << ", want 0x" << c.wantRc;
    std::vector<uint32_t> after = AllPixels(page.get());
    if (c.wantRc == RC_OK) {
      EXPECT_EQ(after[1 * 11 + 9], c.wantPixel) << c.what << ": have 0x" << std::hex << after[11 + 9] << ", want 0x" << c.wantPixel;
      // Puts the old value back so that one comparison covers the other 32 pixels. After a refused
      // write nothing is put back, so the target itself must be unchanged too.
      after[1 * 11 + 9] = before[1 * 11 + 9];
    }
    EXPECT_EQ(after, before) << c.what << ": no other pixel changes";
  }
}

TEST(Pixels, BilevelBitsAreMsbFirst) {
  PagePtr page = NewPage(16, 1, PF_BILEVEL, 0);
  const uint32_t pal[2] = {0x000000, 0xFFFFFF};
  ASSERT_EQ(IMG_PageSetPalette(page.get(), pal, 2), RC_OK);
  ASSERT_EQ(IMG_PageSetPixelIndex(page.get(), 0, 0, 1), RC_OK);
  // Pixel 9 is the second pixel of byte 1: 0x80 >> 1 gives the 0x40 expected below, as pixel 0
  // gives 0x80 in byte 0.
  ASSERT_EQ(IMG_PageSetPixelIndex(page.get(), 9, 0, 1), RC_OK);
  DBitsData bits = {};
  ASSERT_EQ(IMG_PageLockBlock(page.get(), nullptr, ZB_LOCK_READ, &bits), RC_OK);
  EXPECT_EQ(bits.bits[0], 0x80);
  EXPECT_EQ(bits.bits[1], 0x40);
  IMG_PageUnlockBlock(page.get(), &bits);
  EXPECT_EQ(Pixel(page.get(), 9, 0), 0x01FFFFFFu);
  // The neighbour in the same byte still has index 0, so the write touched a single bit.
  EXPECT_EQ(Pixel(page.get(), 8, 0), 0x00000000u);
  uint32_t index = 7;
  EXPECT_EQ(IMG_PageGetPixelIndex(page.get(), 9, 0, &index), RC_OK);
  EXPECT_EQ(index, 1u);
}

TEST(Pixels, PaletteResolutionPicksHighestExactAndLowestNearest) {
  PagePtr page = NewPage(2, 1, PF_INDEXED8, 0);
  // Entries (RGBQUAD, blue low): 0 and 2 are both red; 1 and 3 are equally near gray 0x10.
  const uint32_t pal[4] = {0x00FF0000, 0x00000000, 0x00FF0000, 0x00202020};
  ASSERT_EQ(IMG_PageSetPalette(page.get(), pal, 4), RC_OK);
  // 0x000000FF is red in pixel order and matches the entries written as 0x00FF0000.
  ASSERT_EQ(IMG_PageSetPixel(page.get(), 0, 0, 0x000000FF, IMG_RESOLVE_EXACT), RC_OK);
  EXPECT_EQ(Pixel(page.get(), 0, 0), 0x020000FFu) << "highest-numbered exact entry";
  // 0x10 is 16 away from both 0x00 and 0x20 in every channel, so entries 1 and 3 tie. Only the
  // index in the top byte is checked.
  ASSERT_EQ(IMG_PageSetPixel(page.get(), 1, 0, 0x00101010, IMG_RESOLVE_NEAREST), RC_OK);
  EXPECT_EQ(Pixel(page.get(), 1, 0) >> 24, 1u) << "a tie goes to the lower index";
}

TEST(Pixels, CoordinatesAndFormatsAreChecked) {
  PagePtr page = NewPage(5, 4, PF_RGB24, 0);
  uint32_t c;
  // Covers one step outside each side of the 5 x 4 page; INT32_MIN is added as the extreme
  // negative.
  const int32_t bad[][2] = {{-1, 0}, {0, -1}, {5, 0}, {0, 4}, {INT32_MIN, 0}};
  for (auto& xy : bad) {
    EXPECT_EQ(IMG_PageGetPixel(page.get(), xy[0], xy[1], &c), RC_INVALID_ARG);
    EXPECT_EQ(IMG_PageSetPixel(page.get(), xy[0], xy[1], 0, 0), RC_INVALID_ARG);
  }
  EXPECT_EQ(IMG_PageGetPixel(page.get(), 0, 0, nullptr), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageSetPixelIndex(page.get(), 0, 0, 0), RC_INVALID_ARG) << "index mode on a colour page";
  uint32_t index = 0;
  EXPECT_EQ(IMG_PageGetPixelIndex(page.get(), 0, 0, &index), RC_OK);
  // Reading an index from a colour page is not an error: the call succeeds and reports 0xFFFFFFFF
  // in place of an index.
  EXPECT_EQ(index, 0xFFFFFFFFu);
  EXPECT_EQ(IMG_PageGetPixelIndex(page.get(), 0, 0, nullptr), RC_OK) << "out-pointer optional";
  // The right edge 6 is one column too far. A lock refuses such a rectangle, whereas a fill clips
  // it.
  const ZB_RECT outside = {3, 0, 6, 1};
  DBitsData bits;
  EXPECT_EQ(IMG_PageLockBlock(page.get(), &outside, ZB_LOCK_READ, &bits), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageLockBlock(page.get(), nullptr, ZB_LOCK_READ, nullptr), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageUnlockBlock(page.get(), nullptr), RC_INVALID_ARG);
}

TEST(Palette, SizesCountsAndItems) {
  struct Case {
    uint32_t format, size;
  };
  for (const Case& c : {Case{PF_BILEVEL, 2}, Case{PF_INDEXED8, 256}, Case{PF_GRAY8, 256}, Case{PF_GRAYALPHA16, 256}, Case{PF_RGB24, 0}, Case{PF_RGBA32, 0}}) {
    PagePtr page = NewPage(3, 3, c.format, 0);
    // count = 1 offers room for one entry although the array has two; the second is a marker for
    // writes past that room. On return count holds the full palette size, not the number copied.
    uint32_t entries[2] = {0xAAAAAAAA, 0xBBBBBBBB}, count = 1;
    ASSERT_EQ(IMG_PageGetPalette(page.get(), entries, &count), RC_OK);
    EXPECT_EQ(count, c.size) << "format " << c.format;
    EXPECT_EQ(entries[1], 0xBBBBBBBBu) << "only *count entries are copied";
    if (c.size) {
      EXPECT_EQ(entries[0], 0u);
    }
    // With no buffer and a count of 0 the call is a pure size query.
    count = 0;
    EXPECT_EQ(IMG_PageGetPalette(page.get(), nullptr, &count), RC_OK);
    EXPECT_EQ(count, c.size);
  }
  PagePtr gray = NewPage(1, 1, PF_GRAY8, 0);
  uint32_t ramp[256], count = 256;
  ASSERT_EQ(IMG_PageGetPalette(gray.get(), ramp, &count), RC_OK);
  // Entry i is the gray of level i, for example 0x808080 for 128. The array is used again below as
  // palette data.
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(ramp[i], i * 0x010101u) << i;

  PagePtr page = NewPage(1, 1, PF_INDEXED8, 0);
  EXPECT_EQ(IMG_PageGetPalette(page.get(), ramp, nullptr), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageSetPalette(page.get(), nullptr, 3), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageSetPalette(page.get(), ramp, 0), RC_INVALID_ARG);
  // The page starts with one entry in use. Setting three makes index 2 the last valid one.
  ASSERT_EQ(IMG_PageSetPalette(page.get(), ramp, 3), RC_OK);
  EXPECT_EQ(IMG_PageSetPixelIndex(page.get(), 0, 0, 2), RC_OK) << "count grew to 3";
  EXPECT_EQ(IMG_PageSetPixelIndex(page.get(), 0, 0, 3), RC_INVALID_COLOR);
  // Overwrites entry 0 only. The count stays at 3, so pixels that already use higher indexes keep
  // a valid entry.
  ASSERT_EQ(IMG_PageSetPalette(page.get(), ramp, 1), RC_OK);
  EXPECT_EQ(IMG_PageSetPixelIndex(page.get(), 0, 0, 2), RC_OK) << "a shorter palette keeps the count";
  const uint32_t item = 0x00123456;
  uint32_t read = 0;
  // Position 200 exists in the 256-place table though just three entries are in use, so it can be
  // stored and read back but not used by a pixel.
  ASSERT_EQ(IMG_PageSetPaletteItem(page.get(), &item, 200), RC_OK);
  ASSERT_EQ(IMG_PageGetPaletteItem(page.get(), &read, 200), RC_OK);
  EXPECT_EQ(read, item);
  EXPECT_EQ(IMG_PageSetPixelIndex(page.get(), 0, 0, 200), RC_INVALID_COLOR) << "items do not change the count";
  EXPECT_EQ(IMG_PageGetPaletteItem(page.get(), nullptr, 0), RC_INVALID_ARG);
}

namespace {

// Its address travels through the 64-bit user value of the callback, so the object must outlive
// the fills that report to it.
struct StopAt {
  uint32_t ticks = 0, stopAfter = 0;
};
// Returns 0 to cancel. With stopAfter = 3, reports of 1 and 2 continue and a report of 3 stops the
// operation.
int ZB_CALL StopProgress(uint32_t done, uint32_t total, uint64_t user) {
  StopAt* s = reinterpret_cast<StopAt*>(user);
  ++s->ticks;
  return done < s->stopAfter;
}

}  // namespace

TEST(Fill, RectanglesAreClippedAndOnlyTheirPixelsChange) {
  // Columns are chosen around the 8-pixel bytes of a bilevel row: both ends partial (3 to 17),
  // exactly one byte (8 to 16), across a boundary (7 to 9), inside one byte (1 to 7) and the last
  // column. {-5, 2, 9, 99} reaches past three sides and must be clipped.
  const ZB_RECT rects[] = {{3, 1, 17, 4}, {0, 0, 1, 1}, {-5, 2, 9, 99}, {8, 0, 16, 5}, {7, 3, 9, 4}, {19, 0, 20, 5}, {1, 0, 7, 5}};
  for (uint32_t format = PF_BILEVEL; format <= PF_RGBA32; ++format) {
    const bool gray = format == PF_GRAY8 || format == PF_GRAYALPHA16;
    const uint32_t fillColour = gray ? 0x30C0C0C0 : 0x30112233;
    // What a filled pixel reads as: palette pages get the colour as entry 1; alpha is
    // kept (no alpha flag), so alpha pages keep the creation alpha 0x90.
    uint32_t filled = 0;
    switch (format) {
      case PF_BILEVEL:
      case PF_INDEXED8: filled = 0x01112233; break;
      case PF_GRAY8: filled = 0xFFC0C0C0; break;
      case PF_GRAYALPHA16: filled = 0x90C0C0C0; break;
      case PF_RGB24: filled = 0xFF112233; break;
      default: filled = 0x90112233; break;
    }
    for (const ZB_RECT& r : rects) {
      // A new page for each rectangle keeps the palette at one entry, so the added fill colour
      // lands at index 1 every time.
      PagePtr page = NewPage(20, 5, format, gray ? 0x90404040 : 0x90AABBCC);
      std::vector<uint32_t> want = AllPixels(page.get());
      // The loops run over the page only, which clips the rectangle in the expected copy without
      // using the library's own clipping.
      for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 20; ++x)
          if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) want[size_t(y) * 20 + size_t(x)] = filled;
      ASSERT_EQ(IMG_PageFill(page.get(), &r, fillColour, IMG_RESOLVE_ADD), RC_OK);
      ASSERT_EQ(AllPixels(page.get()), want) << "format " << format << " rect " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
  }
}

TEST(Fill, AlphaOnlyWithTheFlag) {
  for (uint32_t format : {PF_GRAYALPHA16, PF_RGBA32}) {
    PagePtr page = NewPage(6, 2, format, 0x80101010);
    // Alpha differs between page (0x80) and fill (0x20), so the two reads below tell keeping from
    // writing. The colours are gray, as exact matching on the gray page requires.
    ASSERT_EQ(IMG_PageFill(page.get(), nullptr, 0x20505050, IMG_RESOLVE_EXACT), RC_OK);
    EXPECT_EQ(Pixel(page.get(), 5, 1), 0x80505050u) << "alpha kept";
    ASSERT_EQ(IMG_PageFill(page.get(), nullptr, 0x20606060, IMG_RESOLVE_EXACT | IMG_COLOR_WITH_ALPHA), RC_OK);
    EXPECT_EQ(Pixel(page.get(), 5, 1), 0x20606060u) << "alpha written";
  }
}

TEST(Fill, EdgeCases) {
  // White is the only entry in use, so 0x00010101 cannot be matched exactly.
  PagePtr page = NewPage(8, 8, PF_INDEXED8, 0x00FFFFFF);
  const std::vector<uint32_t> before = AllPixels(page.get());
  const ZB_RECT away = {20, 20, 30, 30};
  // The same colour is refused for the whole page below. Success here means that an empty area
  // returns before the colour is looked up.
  EXPECT_EQ(IMG_PageFill(page.get(), &away, 0x00010101, IMG_RESOLVE_EXACT), RC_OK) << "clipped away: nothing to resolve";
  const ZB_RECT inverted = {6, 6, 2, 2};
  EXPECT_EQ(IMG_PageFill(page.get(), &inverted, 0, 0), RC_OK);
  EXPECT_EQ(IMG_PageFill(page.get(), nullptr, 0x00010101, IMG_RESOLVE_EXACT), RC_INVALID_COLOR);
  EXPECT_EQ(AllPixels(page.get()), before) << "nothing written";
  PagePtr rgb = NewPage(2, 2, PF_RGB24, 0);
  EXPECT_EQ(IMG_PageFill(rgb.get(), nullptr, 1, IMG_RESOLVE_INDEX), RC_INVALID_ARG);
}

TEST(Fill, ProgressPerRowAndCancelKeepsRowsWritten) {
  PagePtr page = NewPage(10, 6, PF_RGB24, 0x00000000);
  StopAt stop;
  stop.stopAfter = 3;
  // The page keeps the address of stop, so the later change of stopAfter takes effect without
  // registering the callback again.
  ASSERT_EQ(IMG_PageSetCallback(page.get(), StopProgress, reinterpret_cast<uint64_t>(&stop)), RC_OK);
  EXPECT_EQ(IMG_PageFill(page.get(), nullptr, 0x00FFFFFF, 0), RC_CANCELLED);
  // The report of 3 cancels once rows 0 to 2 are written; these stay white and the rest keep the
  // creation colour.
  for (int32_t y = 0; y < 6; ++y) EXPECT_EQ(Pixel(page.get(), 4, y), y < 3 ? 0xFFFFFFFFu : 0xFF000000u) << "row " << y;
  // Resets both fields. stopAfter must then be set again, because at 0 the first report would
  // cancel the fill.
  stop = StopAt{};
  stop.stopAfter = 100;
  EXPECT_EQ(IMG_PageFill(page.get(), nullptr, 0x00FFFFFF, 0), RC_OK);
  // A lower bound, so extra reports beyond the six rows are accepted.
  EXPECT_GE(stop.ticks, 6u) << "one report per row";
}
