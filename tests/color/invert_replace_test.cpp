// Inversion and exact colour replacement on every format.
#include "color_test_util.h"

using namespace colortest;

namespace {

// Which bytes of a pixel are colour (inverted) for each pixel format.
uint32_t ColourMask(uint32_t f) {
  switch (f) {
    case PF_GRAY8: return 0x1;
    // The second byte of a gray pixel with alpha is its alpha, so bit 1 of the mask stays clear.
    case PF_GRAYALPHA16: return 0x1;
    case PF_RGB24: return 0x7;
    // Bit 3 stays clear, which keeps the alpha byte of a 32-bit pixel out of the inversion. A
    // 24-bit pixel has no such byte, so both formats share the mask.
    default: return 0x7;  // PF_RGBA32
  }
}

class InvertOnFormat : public ::testing::TestWithParam<uint32_t> {};

TEST_P(InvertOnFormat, ComplementsColourBytesOnlyAndTwiceRestores) {
  const uint32_t f = GetParam();
  TestPage page(f, 21, 6);
  const Pixels before = ReadPixels(page);
  const std::vector<uint32_t> paletteBefore = ReadPalette(page);
  if (IsPaletteFormat(f)) {
    // The rectangle covers the full page and is still refused. Inversion is stricter here than the
    // level operations, which accept a whole-page rectangle on palette pages.
    const ZB_RECT whole{0, 0, 21, 6};
    EXPECT_EQ(IMG_PageInvert(page, &whole), RC_INVALID_PAGE_FORMAT) << "palette pages take no rectangle";
    ASSERT_EQ(IMG_PageInvert(page, nullptr), RC_OK);
    std::vector<uint32_t> want = paletteBefore;
    // Only the three colour bytes flip: entry 0x00102030 becomes 0x00EFDFCF, and the top byte
    // keeps its value.
    for (uint32_t& e : want) e ^= 0x00FFFFFFu;
    EXPECT_EQ(ReadPalette(page), want);
    EXPECT_EQ(ReadPixels(page), before);
  } else {
    // Right and bottom are exclusive, so this covers columns 3 to 19 and rows 1 to 4 of the 21 x 6
    // page. A border is left on all four sides, where a write outside the rectangle would show.
    const ZB_RECT area{3, 1, 20, 5};
    ASSERT_EQ(IMG_PageInvert(page, &area), RC_OK);
    Pixels want = before;
    // Bit k of the mask stands for byte k of a pixel. For PF_RGBA32 the loop visits bytes 0 to 3,
    // and 0x7 lets bytes 0, 1 and 2 through.
    const uint32_t bpp = BitsOf(f) / 8, mask = ColourMask(f);
    for (int32_t y = area.top; y < area.bottom; ++y)
      for (int32_t x = area.left; x < area.right; ++x)
        for (uint32_t k = 0; k < bpp; ++k)
          if (mask >> k & 1) want.Row(y)[x * bpp + k] ^= 0xFF;
    EXPECT_EQ(ReadPixels(page), want);
  }
  // Inverting twice restores the page (palette pages: their entries).
  if (IsPaletteFormat(f)) {
    ASSERT_EQ(IMG_PageInvert(page, nullptr), RC_OK);
    EXPECT_EQ(ReadPalette(page), paletteBefore);
  } else {
    // This must be the same rectangle as in the first pass. With another one, the parts covered
    // only once would stay inverted and the comparison with the starting pixels would fail.
    const ZB_RECT area{3, 1, 20, 5};
    ASSERT_EQ(IMG_PageInvert(page, &area), RC_OK);
    EXPECT_EQ(ReadPixels(page), before);
    ASSERT_EQ(IMG_PageInvert(page, nullptr), RC_OK);
    ASSERT_EQ(IMG_PageInvert(page, nullptr), RC_OK);
    EXPECT_EQ(ReadPixels(page), before);
  }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, InvertOnFormat, ::testing::ValuesIn(kAllFormats), [](const auto& info) { return std::string(FormatName(info.param)); });

// Asking with a rectangle changes the answer for palette formats: since they cannot be inverted in
// part, the query proposes PF_RGB24. Gray and true colour formats are accepted as they are.
TEST(Invert, FormatQueryDependsOnTheRectangle) {
  const ZB_RECT r{0, 0, 1, 1};
  struct Case {
    uint32_t asked;
    bool withRect;
    ZRESULT rc;
    uint32_t word;
  } cases[] = {{PF_BILEVEL, false, RC_OK, PF_BILEVEL}, {PF_BILEVEL, true, RC_WARN_CONVERSION_NEEDED, PF_RGB24}, {PF_INDEXED8, true, RC_WARN_CONVERSION_NEEDED, PF_RGB24},
               {PF_GRAY8, true, RC_OK, PF_GRAY8}, {PF_RGBA32, true, RC_OK, PF_RGBA32}, {PF_VECTOR, false, RC_WARN_CONVERSION_NEEDED, PF_RGBA32}};
  for (const Case& c : cases) {
    auto [rc, word] = AskFormat(c.asked, [&](HPAGE q) { return IMG_PageInvert(q, c.withRect ? &r : nullptr); });
    EXPECT_EQ(rc, c.rc) << c.asked << " rect " << c.withRect;
    EXPECT_EQ(word, c.word) << c.asked << " rect " << c.withRect;
  }
}

TEST(ReplaceColor, ExactMatchesPerFormat) {
  struct Case {
    const char* name;
    uint32_t format;
    uint32_t background, marked, setFlags;
    // Colours passed to the calls have red in the low byte and blue in bits 16 to 23, the reverse
    // of palette entries. In 0x00205064 red is 0x64 and blue is 0x20.
    uint32_t oldColor, newColor, flags;
    ZRESULT rc;
    uint32_t wantMarked, wantBackground;  // IMG_PageGetPixel values afterwards
  };
  // With flags 0 the alpha neither takes part in the match nor gets written: pixel 0x40405060
  // matches 0xFF405060 and becomes 0x40A0B0C0. With flag 4 it does both, so 0x41405060 finds no
  // pixel, which still counts as RC_OK. Formats without alpha read back with 0xFF on top.
  const Case cases[] = {
      {"rgb24", PF_RGB24, 0xFF102030, 0xFF405060, 0, 0x00405060, 0x00A0B0C0, 0, RC_OK, 0xFFA0B0C0, 0xFF102030},
      {"rgba32 keeps alpha", PF_RGBA32, 0x80102030, 0x40405060, 4, 0xFF405060, 0x11A0B0C0, 0, RC_OK, 0x40A0B0C0, 0x80102030},
      {"rgba32 with alpha, match", PF_RGBA32, 0x80102030, 0x40405060, 4, 0x40405060, 0x11A0B0C0, 4, RC_OK, 0x11A0B0C0, 0x80102030},
      {"rgba32 with alpha, other alpha", PF_RGBA32, 0x80102030, 0x40405060, 4, 0x41405060, 0x11A0B0C0, 4, RC_OK, 0x40405060, 0x80102030},
      {"gray8 exact", PF_GRAY8, 0xFF101010, 0xFF505050, 0, 0x00505050, 0x00C0C0C0, 0, RC_OK, 0xFFC0C0C0, 0xFF101010},
      {"gray8 exact refuses colour", PF_GRAY8, 0xFF101010, 0xFF505050, 0, 0x00505051, 0x00C0C0C0, 0, RC_INVALID_COLOR, 0xFF505050, 0xFF101010},
      {"gray8 index", PF_GRAY8, 0xFF101010, 0xFF505050, 0, 0x00000050, 0x000000C0, 1, RC_OK, 0xFFC0C0C0, 0xFF101010},
      // nearest: (306*0x64 + 601*0x50 + 117*0x20) >> 10 = 82424 >> 10 = 0x50
      {"gray8 nearest", PF_GRAY8, 0xFF101010, 0xFF505050, 0, 0x00205064, 0x00C0C0C0, 2, RC_OK, 0xFFC0C0C0, 0xFF101010},
      {"grayalpha level only", PF_GRAYALPHA16, 0x80101010, 0x40505050, 4, 0x00505050, 0x99C0C0C0, 0, RC_OK, 0x40C0C0C0, 0x80101010},
      {"grayalpha with alpha", PF_GRAYALPHA16, 0x80101010, 0x40505050, 4, 0x40505050, 0x99C0C0C0, 4, RC_OK, 0x99C0C0C0, 0x80101010},
      {"grayalpha with alpha, other alpha", PF_GRAYALPHA16, 0x80101010, 0x40505050, 4, 0x41505050, 0x99C0C0C0, 4, RC_OK, 0x40505050, 0x80101010},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HPAGE page = nullptr;
    ASSERT_EQ(IMG_PageCreateNew(8, 4, c.format, c.background, &page), RC_OK);
    ASSERT_EQ(IMG_PageSetPixel(page, 2, 1, c.marked, c.setFlags), RC_OK);
    // The second marked pixel is the last one of the 8 x 4 page, so a loop that ends a row or a
    // column early is noticed.
    ASSERT_EQ(IMG_PageSetPixel(page, 7, 3, c.marked, c.setFlags), RC_OK);
    const Pixels before = ReadPixels(page);
    ASSERT_EQ(IMG_PageReplaceColor(page, c.oldColor, c.newColor, nullptr, c.flags), c.rc);
    if (c.rc != RC_OK) {
      // A refused colour must be detected before any pixel is written. 0x00505051 is refused
      // because its components differ and so name no exact gray level.
      EXPECT_EQ(ReadPixels(page), before);
    }
    uint32_t have = 0;
    for (auto [x, y] : {std::pair{2, 1}, std::pair{7, 3}}) {
      ASSERT_EQ(IMG_PageGetPixel(page, x, y, &have), RC_OK);
      EXPECT_EQ(have, c.wantMarked) << std::hex << "have " << have << ", want " << c.wantMarked;
    }
    ASSERT_EQ(IMG_PageGetPixel(page, 0, 0, &have), RC_OK);
    EXPECT_EQ(have, c.wantBackground) << std::hex << "have " << have << ", want " << c.wantBackground;
    IMG_PageDestroy(page);
  }
}

TEST(ReplaceColor, OnlyInsideTheRectangle) {
  HPAGE page = nullptr;
  // The page has one colour throughout, so each pixel matches and the rectangle alone decides
  // which ones change.
  ASSERT_EQ(IMG_PageCreateNew(6, 6, PF_RGB24, 0x00112233, &page), RC_OK);
  const ZB_RECT area{1, 2, 4, 5};
  ASSERT_EQ(IMG_PageReplaceColor(page, 0x00112233, 0x00FFFFFF, &area, 0), RC_OK);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      uint32_t have = 0;
      IMG_PageGetPixel(page, x, y, &have);
      const bool inside = x >= 1 && x < 4 && y >= 2 && y < 5;
      EXPECT_EQ(have, inside ? 0xFFFFFFFFu : 0xFF112233u) << x << "," << y;
    }
  IMG_PageDestroy(page);
}

TEST(ReplaceColor, PalettePagesReplaceTheEntryIndex) {
  // Indexed: pixels of the old colour's entry take the new colour's entry, which the
  // add mode may append to the palette; the old colour must be in the palette.
  HPAGE page = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(5, 3, PF_INDEXED8, 0x00000000, &page), RC_OK);  // entry 0 black
  ASSERT_EQ(IMG_PageSetPixel(page, 1, 1, 0x000000FF, IMG_RESOLVE_ADD), RC_OK);  // entry 1 red
  const ZB_RECT partial{0, 0, 2, 2};
  EXPECT_EQ(IMG_PageReplaceColor(page, 0x000000FF, 0x0000FF00, &partial, IMG_RESOLVE_ADD), RC_INVALID_PAGE_FORMAT);
  EXPECT_EQ(IMG_PageReplaceColor(page, 0x00FF0000, 0x0000FF00, nullptr, IMG_RESOLVE_ADD), RC_INVALID_COLOR) << "blue is not in the palette";
  // Entry 2 is the next free one. It would hold green if the new colour were added before the old
  // one had been looked up.
  EXPECT_EQ(ReadPalette(page)[2], 0u) << "a failed call adds nothing";
  ASSERT_EQ(IMG_PageReplaceColor(page, 0x000000FF, 0x0000FF00, nullptr, IMG_RESOLVE_ADD), RC_OK);
  uint32_t have = 0;
  ASSERT_EQ(IMG_PageGetPixel(page, 1, 1, &have), RC_OK);
  // For palette pages the top byte of the value read is the entry index: 0x02 for the appended
  // entry, followed by green.
  EXPECT_EQ(have, 0x0200FF00u) << std::hex << have;
  ASSERT_EQ(IMG_PageGetPixel(page, 0, 0, &have), RC_OK);
  EXPECT_EQ(have, 0x00000000u) << std::hex << have;
  IMG_PageDestroy(page);

  // Bilevel: every pixel of the old index becomes the new one; others keep theirs.
  ASSERT_EQ(IMG_PageCreateNew(11, 2, PF_BILEVEL, 0x00FFFFFF, &page), RC_OK);
  const uint32_t palette[2] = {0x00FFFFFF, 0x00000000};
  ASSERT_EQ(IMG_PageSetPalette(page, palette, 2), RC_OK);
  // Pixel (3, 0) already holds index 1 before the replacement, so it must come through unchanged
  // while the index 0 pixels around it join it.
  ASSERT_EQ(IMG_PageSetPixel(page, 3, 0, 1, IMG_RESOLVE_INDEX), RC_OK);
  ASSERT_EQ(IMG_PageReplaceColor(page, 0x00FFFFFF, 0x00000000, nullptr, 0), RC_OK);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 11; ++x) {
      ASSERT_EQ(IMG_PageGetPixel(page, x, y, &have), RC_OK);
      EXPECT_EQ(have, 0x01000000u) << x << "," << y;
    }
  IMG_PageDestroy(page);
}

}  // namespace
