// Putting pages on the clipboard: every format comes back exactly through CF_DIB and
// through CF_BITMAP in another process; the blocks have the layout other programs read
// (header, colours or masks, resolution, rows); the formats go on in their order; bad
// regions and pages put nothing.
#include <gtest/gtest.h>

#include <vector>

#include "clipboard_test_util.h"

using namespace cliptest;
using pagetest::PageOwner;
using pagetest::PatternPage;

namespace {

TEST(CopyToClipboard, EveryFormatComesBackThroughTheDib) {
  for (uint32_t format : pagetest::kAllFormats) {
    PageOwner page(PatternPage(format, 21, 9, 30 + format));
    const std::vector<uint32_t> colours = ColoursOf(page);
    const pagetest::Pixels stored = pagetest::ReadPixels(page);
    ASSERT_EQ(IMG_PageCopyToClipboard(page, IMG_CLIP_EMPTY | IMG_CLIP_DIB, nullptr), RC_OK) << format;
    PeerPage got;
    ASSERT_TRUE(RunPeer(L"8", &got)) << format;
    ASSERT_EQ(got.rc, RC_OK) << format;
    // The DIB holds the page's own bit depth; 8-bit gray pages come back indexed over the
    // gray ramp, gray and alpha pages as their gray levels.
    const uint32_t expected[7] = {0, PF_BILEVEL, PF_INDEXED8, PF_INDEXED8, PF_INDEXED8, PF_RGB24, PF_RGBA32};
    ASSERT_EQ(got.format, expected[format]);
    ASSERT_EQ(got.width, 21u);
    ASSERT_EQ(got.height, 9u);
    for (size_t i = 0; i < colours.size(); ++i) {
      const uint32_t want = format == PF_GRAYALPHA16 ? 0xFF000000u | (colours[i] & 0xFFFFFF) : colours[i];
      ASSERT_EQ(got.colours[i], want) << "format " << format << ", pixel " << i;
    }
    // Palette pages keep their indices, not only their colours (the bits past a bilevel
    // row's last pixel aside).
    if (format == PF_BILEVEL || format == PF_INDEXED8) {
      std::vector<uint8_t> mine = stored.bytes, theirs = got.rows;
      if (format == PF_BILEVEL)
        for (size_t at = 2; at < mine.size(); at += 3) mine[at] &= 0xF8, theirs[at] &= 0xF8;
      EXPECT_EQ(theirs, mine) << format;
    }
  }
}

TEST(CopyToClipboard, EveryFormatComesBackThroughTheBitmap) {
  for (uint32_t format : pagetest::kAllFormats) {
    PageOwner page(PatternPage(format, 17, 6, 40 + format));
    ASSERT_EQ(IMG_PageSetBgColor(page, 0xFF2080C0), RC_OK);
    const std::vector<uint32_t> colours = ColoursOf(page);
    ASSERT_EQ(IMG_PageCopyToClipboard(page, IMG_CLIP_EMPTY | IMG_CLIP_BITMAP, nullptr), RC_OK) << format;
    PeerPage got;
    ASSERT_TRUE(RunPeer(L"2", &got)) << format;
    ASSERT_EQ(got.rc, RC_OK) << format;
    ASSERT_EQ(got.width, 17u);
    ASSERT_EQ(got.height, 6u);
    // A device bitmap shows the page over its background colour and carries no alpha.
    for (size_t i = 0; i < colours.size(); ++i) {
      const uint32_t c = colours[i];
      const bool alpha = format == PF_GRAYALPHA16 || format == PF_RGBA32;
      const uint32_t shown = alpha ? pagetest::BlendBgr(c, 0xC08020, c >> 24) : c;
      ASSERT_EQ(got.colours[i] & 0xFFFFFF, shown & 0xFFFFFF) << "format " << format << ", pixel " << i;
    }
  }
}

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24); }
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

TEST(CopyToClipboard, DibLayout) {
  struct Case {
    uint32_t format;
    uint16_t bitCount;
    uint32_t compression, clrUsed, colourBytes;
  } cases[] = {
      {PF_BILEVEL, 1, BI_RGB, 2, 8},
      {PF_INDEXED8, 8, BI_RGB, 256, 1024},
      {PF_GRAY8, 8, BI_RGB, 256, 1024},
      {PF_GRAYALPHA16, 8, BI_RGB, 256, 1024},  // the gray levels, with the page's palette (the ramp)
      {PF_RGB24, 24, BI_RGB, 0, 0},
      {PF_RGBA32, 32, BI_BITFIELDS, 0, 12},
  };
  for (const Case& k : cases) {
    PageOwner page(PatternPage(k.format, 33, 5, 3));
    ASSERT_EQ(IMG_PageSetDPI(page, 300, 150), RC_OK);
    const ZB_RECT rect = {2, 1, 35, 4};  // clipped to 31 x 3
    ASSERT_EQ(IMG_PageCopyToClipboard(page, IMG_CLIP_EMPTY | IMG_CLIP_DIB, &rect), RC_OK);
    const std::vector<uint8_t> dib = DataOf(CF_DIB);
    ASSERT_GE(dib.size(), 40u);
    EXPECT_EQ(Get32(dib, 0), 40u);
    EXPECT_EQ(int32_t(Get32(dib, 4)), 31);
    EXPECT_EQ(int32_t(Get32(dib, 8)), 3) << "positive: rows bottom-up";
    EXPECT_EQ(Get16(dib, 12), 1);
    EXPECT_EQ(Get16(dib, 14), k.bitCount) << k.format;
    EXPECT_EQ(Get32(dib, 16), k.compression) << k.format;
    EXPECT_EQ(int32_t(Get32(dib, 24)), 11811) << "MulDiv(300, 10000, 254)";
    EXPECT_EQ(int32_t(Get32(dib, 28)), 5906);
    EXPECT_EQ(Get32(dib, 32), k.clrUsed) << k.format;
    if (k.format == PF_RGBA32) {
      EXPECT_EQ(Get32(dib, 40), 0x00FF0000u);
      EXPECT_EQ(Get32(dib, 44), 0x0000FF00u);
      EXPECT_EQ(Get32(dib, 48), 0x000000FFu);
    }
    const size_t rowBytes = ((k.bitCount * 31 + 31) / 32) * 4;
    EXPECT_GE(dib.size(), 40 + k.colourBytes + 3 * rowBytes) << k.format;
    // The last stored row is the region's top row: page row 1 from column 2.
    const pagetest::Pixels p = pagetest::ReadPixels(page);
    if (k.bitCount >= 8 && k.format != PF_GRAYALPHA16) {
      const size_t bytes = k.bitCount / 8;
      const uint8_t* top = dib.data() + 40 + k.colourBytes + 2 * rowBytes;
      EXPECT_EQ(memcmp(top, p.Row(1) + 2 * bytes, 31 * bytes), 0) << k.format;
    }
  }
  // A page without 'DPIX' and 'DPIY' says 72 dots per inch.
  PageOwner plain(PatternPage(PF_RGB24, 4, 4, 1));
  ASSERT_EQ(IMG_PageCopyToClipboard(plain, IMG_CLIP_EMPTY | IMG_CLIP_DIB, nullptr), RC_OK);
  EXPECT_EQ(int32_t(Get32(DataOf(CF_DIB), 24)), 2835);
}

TEST(CopyToClipboard, FormatsGoOnInTheirOrder) {
  PageOwner indexed(PatternPage(PF_INDEXED8, 8, 8, 2));
  ASSERT_EQ(IMG_PageCopyToClipboard(indexed, IMG_CLIP_EMPTY | IMG_CLIP_PALETTE | IMG_CLIP_DIB | IMG_CLIP_BITMAP, nullptr), RC_OK);
  std::vector<UINT> listed = Listed();
  ASSERT_GE(listed.size(), 3u);
  EXPECT_EQ(listed[0], UINT(CF_PALETTE));
  EXPECT_EQ(listed[1], UINT(CF_DIB));
  EXPECT_EQ(listed[2], UINT(CF_BITMAP));
  {
    // The palette holds the page's colours.
    Opened c;
    HPALETTE palette = static_cast<HPALETTE>(GetClipboardData(CF_PALETTE));
    ASSERT_NE(palette, nullptr);
    PALETTEENTRY entries[256];
    ASSERT_EQ(GetPaletteEntries(palette, 0, 256, entries), 256u);
    uint32_t mine[256];
    pagetest::PaletteOf(indexed, mine);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(RGB(entries[i].peRed, entries[i].peGreen, entries[i].peBlue), RGB(mine[i] >> 16, mine[i] >> 8, mine[i]));
  }
  // A 24-bit page has no palette to put.
  PageOwner colour(PatternPage(PF_RGB24, 8, 8, 2));
  ASSERT_EQ(IMG_PageCopyToClipboard(colour, IMG_CLIP_EMPTY | IMG_CLIP_PALETTE | IMG_CLIP_DIB | IMG_CLIP_BITMAP, nullptr), RC_OK);
  listed = Listed();
  ASSERT_GE(listed.size(), 2u);
  EXPECT_EQ(listed[0], UINT(CF_DIB));
  EXPECT_EQ(listed[1], UINT(CF_BITMAP));
  // Without the empty flag what is there stays.
  ASSERT_EQ(IMG_PageCopyToClipboard(indexed, IMG_CLIP_PALETTE, nullptr), RC_OK);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_PALETTE));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
}

TEST(CopyToClipboard, BadRegionsAndPagesPutNothing) {
  PageOwner page(PatternPage(PF_RGB24, 10, 10, 1));
  Empty();
  const ZB_RECT outside = {20, 20, 30, 30}, empty = {2, 2, 2, 5};
  EXPECT_EQ(IMG_PageCopyToClipboard(page, IMG_CLIP_EMPTY | IMG_CLIP_DIB, &outside), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageCopyToClipboard(page, IMG_CLIP_EMPTY | IMG_CLIP_DIB, &empty), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageCopyToClipboard(nullptr, IMG_CLIP_DIB, nullptr), RC_INVALID_ARG);
  HDC dc = nullptr;
  ASSERT_EQ(IMG_PageGetDC(page, nullptr, nullptr, &dc), RC_OK);
  EXPECT_EQ(IMG_PageCopyToClipboard(page, IMG_CLIP_EMPTY | IMG_CLIP_DIB, nullptr), RC_PAGE_DC_IN_USE);
  IMG_PageReleaseDC(page, dc);
  EXPECT_TRUE(Listed().empty());
  // A stop asked for while the rows are copied puts no DIB.
  pagetest::StopAfter stop;
  stop.limit = 2;
  stop.Attach(page);
  EXPECT_EQ(IMG_PageCopyToClipboard(page, IMG_CLIP_EMPTY | IMG_CLIP_DIB, nullptr), RC_CANCELLED);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
}

}  // namespace
