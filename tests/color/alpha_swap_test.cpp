// The alpha operations (and through them the alpha tables built at start-up) and the
// channel permutation.
#include "color_test_util.h"

using namespace colortest;

namespace {

// The unpremultiply rule from its definition: for alpha a, the levels c whose
// premultiplied value (a * c + 126) / 255 is p form a run; p maps to its middle.
std::vector<uint8_t> ReferenceUnpremultiply() {
  // Entry a << 8 | p holds the level for alpha a and premultiplied value p. Pairs that no level
  // reaches keep this 0; those are the p above a, since (255 * a + 126) / 255 is a.
  std::vector<uint8_t> t(65536, 0);
  for (int a = 0; a < 256; ++a) {
    int first[256], last[256];
    for (int p = 0; p < 256; ++p) first[p] = -1;
    for (int c = 0; c < 256; ++c) {
      // Adding 126 rounds up from a remainder of 129: at alpha 1, level 128 gives 254 / 255 = 0
      // and level 129 gives 255 / 255 = 1. The product never falls as c grows, so equal results
      // are neighbours and first and last describe the whole run.
      const int p = (a * c + 126) / 255;
      if (first[p] < 0) first[p] = c;
      last[p] = c;
    }
    // The + 1 makes a run of even length map to the upper of its two middle levels: 127 and 128
    // give 256 >> 1 = 128. The largest sum, 255 + 255 + 1, shifts to 255 and still fits a byte.
    for (int p = 0; p < 256; ++p)
      if (first[p] >= 0) t[a << 8 | p] = uint8_t((first[p] + last[p] + 1) >> 1);
  }
  return t;
}

// A 256 x 256 page whose pixel (x, y) has alpha y and colour levels x, x ^ 0x55, 255 - x.
Pixels AlphaSweep() {
  Pixels p;
  p.format = PF_RGBA32;
  p.width = p.height = 256;
  p.bytes.resize(256 * 256 * 4);
  // In each row the three colour expressions run through all 256 levels in different orders, so
  // one page pairs every alpha with every level in every colour byte.
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      uint8_t* px = p.Row(y) + x * 4;
      px[0] = uint8_t(x);
      px[1] = uint8_t(x ^ 0x55);
      px[2] = uint8_t(255 - x);
      px[3] = uint8_t(y);
    }
  return p;
}

TEST(PreRestoreAlpha, EveryAlphaAndLevelFollowsTheRunRule) {
  const std::vector<uint8_t> ref = ReferenceUnpremultiply();
  // Spot values: levels 127 and 128 premultiply to 64 at alpha 128; alpha 1 level 1
  // covers levels 129..255; at alpha 0 only level 0 is reached and maps to 128.
  EXPECT_EQ(ref[128 << 8 | 64], 128);
  EXPECT_EQ(ref[1 << 8 | 1], 192);
  EXPECT_EQ(ref[0], 128);
  EXPECT_EQ(ref[5], 0);

  TestPage page(PF_RGBA32, 256, 256);
  const Pixels before = AlphaSweep();
  WritePixels(page, before);
  ASSERT_EQ(IMG_PagePRERestoreAlpha(page), RC_OK);
  const Pixels have = ReadPixels(page);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      for (int k = 0; k < 4; ++k) {
        const uint8_t in = before.Row(y)[x * 4 + k];
        // The row number doubles as the alpha, so it picks the table row. Levels above the alpha
        // cannot come from premultiplying, yet they are checked too and must become 0.
        const uint8_t want = k == 3 ? in : ref[y << 8 | in];
        ASSERT_EQ(have.Row(y)[x * 4 + k], want) << "alpha " << y << " byte " << k << " level " << int(in) << ": have " << int(have.Row(y)[x * 4 + k]) << ", want " << int(want);
      }
}

TEST(PreRestoreAlpha, OnlyThirtyTwoBitPages) {
  for (uint32_t f : kAllFormats) {
    if (f == PF_RGBA32) continue;
    TestPage page(f, 4, 4);
    EXPECT_EQ(IMG_PagePRERestoreAlpha(page), RC_INVALID_PAGE_FORMAT) << FormatName(f);
  }
  // RGBA32 is the one format not refused on a real page, so this refusal is about the query
  // itself; IMG_PageSwapChannels below does answer such queries.
  uint32_t query = PF_RGBA32;
  EXPECT_EQ(IMG_PagePRERestoreAlpha(IMG_FORMAT_QUERY(&query)), RC_INVALID_ARG) << "no format query";
}

TEST(ApplyAlpha, BlendsOverTheBackgroundAndKeepsAlpha) {
  const uint32_t background = 0x00C08040;  // red 0x40, green 0x80, blue 0xC0
  TestPage page(PF_RGBA32, 256, 256);
  const Pixels before = AlphaSweep();
  WritePixels(page, before);
  ASSERT_EQ(IMG_PageSetBgColor(page, background), RC_OK);
  ASSERT_EQ(IMG_PageApplyAlpha(page), RC_OK);
  const Pixels have = ReadPixels(page);
  const int bg[3] = {0xC0, 0x80, 0x40};  // blue, green, red
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      for (int k = 0; k < 4; ++k) {
        const int a = y, c = before.Row(y)[x * 4 + k];
        // The weights a and 255 - a add up to 255, so the result stays within a byte. Level 7 at
        // alpha 128 over 192 gives (896 + 24384 + 126) / 255 = 99.
        const int want = k == 3 ? c : (a * c + (255 - a) * bg[k] + 126) / 255;
        ASSERT_EQ(have.Row(y)[x * 4 + k], want) << "alpha " << a << " byte " << k << " level " << c;
      }
  // Alpha 0 gives the background, alpha 255 the pixel itself.
  EXPECT_EQ(have.Row(0)[7 * 4 + 0], 0xC0);
  EXPECT_EQ(have.Row(255)[7 * 4 + 0], 7);
}

TEST(ApplyAlpha, OtherFormatsSucceedUnchanged) {
  for (uint32_t f : kAllFormats) {
    if (f == PF_RGBA32) continue;
    TestPage page(f, 5, 3);
    const Pixels before = ReadPixels(page);
    // Where IMG_PagePRERestoreAlpha refuses these formats, this call reports success and must
    // leave the pixels as they are.
    EXPECT_EQ(IMG_PageApplyAlpha(page), RC_OK) << FormatName(f);
    EXPECT_EQ(ReadPixels(page), before) << FormatName(f);
  }
  EXPECT_EQ(IMG_PageApplyAlpha(nullptr), RC_INVALID_ARG);
}

// New byte k is old byte kPermutation[mode][k].
const int kPermutation[6][3] = {{0, 1, 2}, {0, 2, 1}, {2, 1, 0}, {2, 0, 1}, {1, 0, 2}, {1, 2, 0}};

TEST(SwapChannels, EveryModeOnColourPages) {
  for (uint32_t f : {PF_RGB24, PF_RGBA32}) {
    for (uint32_t mode = 0; mode < 6; ++mode) {
      SCOPED_TRACE(testing::Message() << FormatName(f) << " mode " << mode);
      TestPage page(f, 23, 5);  // odd width: the vector loop's tail is exercised
      const Pixels before = ReadPixels(page);
      ASSERT_EQ(IMG_PageSwapChannels(page, mode), RC_OK);
      Pixels want = before;
      const uint32_t bpp = BitsOf(f) / 8;
      for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 23; ++x) {
          const uint8_t* in = before.Row(y) + x * bpp;
          uint8_t* out = want.Row(y) + x * bpp;
          // The source is the untouched copy, so no byte is read after being overwritten. Mode 3
          // turns bytes (b0, b1, b2) into (b2, b0, b1).
          for (int k = 0; k < 3; ++k) out[k] = in[kPermutation[mode][k]];
        }
      EXPECT_EQ(ReadPixels(page), want);
    }
  }
}

TEST(SwapChannels, RepeatedModesRestore) {
  struct Case {
    uint32_t mode, times;
  } cases[] = {{1, 2}, {2, 2}, {4, 2}, {3, 3}, {5, 3}};
  // Modes 1, 2 and 4 exchange two bytes and undo themselves; modes 3 and 5 rotate all three and
  // need three turns: mode 3 goes abc, cab, bca, abc.
  for (const Case& c : cases) {
    TestPage page(PF_RGB24, 40, 3);
    const Pixels before = ReadPixels(page);
    for (uint32_t i = 0; i < c.times; ++i) ASSERT_EQ(IMG_PageSwapChannels(page, c.mode), RC_OK);
    EXPECT_EQ(ReadPixels(page), before) << "mode " << c.mode;
  }
}

TEST(SwapChannels, PalettesGrayPagesAndBadModes) {
  TestPage indexed(PF_INDEXED8, 4, 4);
  std::vector<uint32_t> want = ReadPalette(indexed);
  const Pixels pixels = ReadPixels(indexed);
  ASSERT_EQ(IMG_PageSwapChannels(indexed, 3), RC_OK);
  for (uint32_t& e : want) {
    const uint8_t b[3] = {uint8_t(e), uint8_t(e >> 8), uint8_t(e >> 16)};
    // The top byte is kept and the low three are permuted as pixel bytes are: 0xAA332211 becomes
    // 0xAA221133 in mode 3.
    e = (e & 0xFF000000u) | uint32_t(b[kPermutation[3][2]]) << 16 | uint32_t(b[kPermutation[3][1]]) << 8 | b[kPermutation[3][0]];
  }
  EXPECT_EQ(ReadPalette(indexed), want);
  EXPECT_EQ(ReadPixels(indexed), pixels);
  EXPECT_EQ(IMG_PageSwapChannels(indexed, 6), RC_OK) << "a palette ignores modes above 5";
  EXPECT_EQ(ReadPalette(indexed), want);

  TestPage gray(PF_GRAYALPHA16, 4, 4);
  const Pixels grayBefore = ReadPixels(gray);
  EXPECT_EQ(IMG_PageSwapChannels(gray, 2), RC_OK);
  EXPECT_EQ(ReadPixels(gray), grayBefore);

  // On colour pixels the mode is checked, unlike on a palette: 6 is refused and nothing is
  // changed.
  TestPage rgb(PF_RGB24, 4, 4);
  const Pixels rgbBefore = ReadPixels(rgb);
  EXPECT_EQ(IMG_PageSwapChannels(rgb, 6), RC_INVALID_ARG);
  EXPECT_EQ(ReadPixels(rgb), rgbBefore);

  for (uint32_t f : kAllFormats) {
    auto [rc, word] = AskFormat(f, [](HPAGE q) { return IMG_PageSwapChannels(q, 2); });
    EXPECT_EQ(rc, RC_OK) << FormatName(f);
  }
  auto [rc, word] = AskFormat(PF_VECTOR, [](HPAGE q) { return IMG_PageSwapChannels(q, 2); });
  EXPECT_EQ(rc, RC_WARN_CONVERSION_NEEDED);
  EXPECT_EQ(word, 6u);
}

// Each operation under an allocation failure at every point: a failure is reported
// as out of memory and leaves the page as it was; nothing leaks.
TEST(ColourOperations, AllocationFailureSweep) {
  struct Op {
    const char* name;
    uint32_t format;
    ZRESULT (*call)(HPAGE);
  };
  const Op ops[] = {
      {"correction", PF_RGB24, [](HPAGE p) { return IMG_PageCorrection(p, 5, 6, 7, 1.1, 1.2, 1.3, 0.9, 1.0, 1.1, nullptr); }},
      {"balance", PF_GRAYALPHA16, [](HPAGE p) { return IMG_PageColorBalance(p, nullptr, 3, 4, 5); }},
      {"hls", PF_RGBA32, [](HPAGE p) { return IMG_PageAdjustHLS(p, nullptr, 30, 0.1, 0.2); }},
      {"hls palette", PF_INDEXED8, [](HPAGE p) { return IMG_PageAdjustHLS(p, nullptr, 30, 0.1, 0.2); }},
      {"invert", PF_GRAY8, [](HPAGE p) { return IMG_PageInvert(p, nullptr); }},
      {"replace", PF_RGB24, [](HPAGE p) { return IMG_PageReplaceColor(p, 0, 0x00FFFFFF, nullptr, 0); }},
      {"replace palette", PF_INDEXED8, [](HPAGE p) { return IMG_PageReplaceColor(p, 0xFF000000, 0x00123456, nullptr, IMG_RESOLVE_ADD); }},
      {"apply alpha", PF_RGBA32, [](HPAGE p) { return IMG_PageApplyAlpha(p); }},
      {"unpremultiply", PF_RGBA32, [](HPAGE p) { return IMG_PagePRERestoreAlpha(p); }},
      {"swap", PF_RGBA32, [](HPAGE p) { return IMG_PageSwapChannels(p, 5); }},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    HPAGE page = nullptr;
    ASSERT_EQ(IMG_PageCreateNew(300, 230, op.format, 0xFF000000u, &page), RC_OK);  // over 64 KiB
    ASSERT_EQ(IMG_PageSetSwapParamsW(page, nullptr, 0x10000, 0x10000, 1), RC_OK);
    ASSERT_EQ(IMG_PageSwapToDisk(page, 1), RC_OK);  // mapped stores allocate views
    const Pixels before = ReadPixels(page);
    const std::vector<uint32_t> paletteBefore = ReadPalette(page);
    // Taken once the page is set up and swapped out, so its own blocks belong to the baseline.
    const int64_t liveBefore = MKGetLiveBlocks();
    ZRESULT rc = RC_OUT_OF_MEMORY;
    // Each pass moves the failure one allocation further until the operation completes without
    // meeting it. A failed pass has to leave the page intact, because the next one starts from the
    // same page. The limit ends the sweep if the operation keeps failing.
    for (uint64_t n = 1; n < 1000 && rc == RC_OUT_OF_MEMORY; ++n) {
      MKSetAllocFailure(n, 1);
      rc = op.call(page);
      // Turned off before the checks, so that the reads of the page below cannot hit the failure
      // themselves.
      MKSetAllocFailure(0, 0);
      if (rc == RC_OUT_OF_MEMORY) {
        EXPECT_EQ(ReadPixels(page), before) << "failure at allocation " << n;
        EXPECT_EQ(ReadPalette(page), paletteBefore) << "failure at allocation " << n;
      }
      EXPECT_EQ(MKGetLiveBlocks(), liveBefore) << "allocation " << n;
    }
    EXPECT_TRUE(ZB_SUCCEEDED(rc)) << std::hex << rc;
    IMG_PageDestroy(page);
  }
}

}  // namespace
