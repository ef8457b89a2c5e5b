// Level-table adjustments: the table builder, brightness / contrast / gamma /
// correction, colour balance and caller tables on every page format, rectangles,
// palette rules, format queries and cancel.
#include <cmath>

#include "color_test_util.h"

using namespace colortest;

namespace {

using Table = std::vector<uint8_t>;

// The level table straight from its definition.
Table ReferenceBcg(double b, double c, double g) {
  // Arguments outside their range are pulled to the nearest limit and not rejected, which the
  // clamping cases below rely on.
  g = std::min(std::max(g, 0.125), 8.0);
  c = std::min(std::max(c, 0.0), 2.0);
  b = std::min(std::max(b, -255.0), 255.0);
  Table t(256);
  for (int i = 0; i < 256; ++i) {
    // The order is gamma, contrast, brightness, with no clamping in between. Level 255 with
    // contrast 2 and brightness -255 goes to 382.5 and then 127.5, which rounds to 128; clamping
    // after the contrast step would give 0. Gamma 1 skips pow, so the levels stay exact integers.
    double v = g == 1.0 ? i : 255.0 * std::pow(i / 255.0, 1.0 / g);
    if (c != 1.0) v = (v - 127.5) * c + 127.5;
    if (b != 0.0) v += b;
    // Halves round up. Negative values are caught before the cast, because converting a negative
    // double to an unsigned byte is undefined when its truncated value does not fit.
    t[i] = v < 0 ? 0 : static_cast<uint8_t>(std::min(255.0, std::floor(v + 0.5)));
  }
  return t;
}

Table Identity() {
  Table t(256);
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  return t;
}

// A shift saturates at both ends and does not wrap: with d = 42, level 230 becomes 255. Limiting d
// to 255 loses nothing, since that shift already takes level 0 to 255.
Table Shift(int d) {
  d = std::max(-255, std::min(255, d));
  Table t(256);
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(std::max(0, std::min(255, i + d)));
  return t;
}

// What the page should hold after blue, green and red tables acted inside `area`.
Pixels ExpectLevels(Pixels p, const ZB_RECT& area, const Table& blue, const Table& green, const Table& red) {
  const uint32_t bpp = BitsOf(p.format) / 8;
  for (int32_t y = area.top; y < area.bottom; ++y)
    for (int32_t x = area.left; x < area.right; ++x) {
      uint8_t* px = p.Row(y) + size_t(x) * bpp;
      if (IsGrayFormat(p.format)) {
        // Gray pages go through the blue table and only their first byte changes. An alpha byte
        // after it keeps its value.
        px[0] = blue[px[0]];
      } else {
        // Pixels are stored blue, green, red. The fourth byte of a 32-bit pixel is not touched.
        px[0] = blue[px[0]];
        px[1] = green[px[1]];
        px[2] = red[px[2]];
      }
    }
  return p;
}

// Applies the tables to palette entries, which hold red in bits 16 to 23 and blue in the low byte.
// The top byte is carried over unchanged.
std::vector<uint32_t> ExpectPalette(std::vector<uint32_t> entries, const Table& blue, const Table& green, const Table& red) {
  for (uint32_t& e : entries) e = (e & 0xFF000000u) | uint32_t(red[(e >> 16) & 0xFF]) << 16 | uint32_t(green[(e >> 8) & 0xFF]) << 8 | blue[e & 0xFF];
  return entries;
}

TEST(CalculateBcg, MatchesDefinitionAndClampsArguments) {
  struct Case {
    double b, c, g;
    Table want;
  };
  const Case cases[] = {
      {0, 1, 1, Identity()},
      {0, 1, 0.01, ReferenceBcg(0, 1, 0.125)},  // gamma below the range acts as 0.125
      {0, 1, 100, ReferenceBcg(0, 1, 8)},
      {0, 3, 1, ReferenceBcg(0, 2, 1)},  // contrast 3 acts as 2
      {300, 1, 1, Table(256, 255)},  // brightness 300 acts as 255: everything white
      {-300, 1, 1, Table(256, 0)},
      {0, 0, 1, Table(256, 128)},  // contrast 0: 127.5 rounds up
      {12.5, 1.3, 0.6, ReferenceBcg(12.5, 1.3, 0.6)},
      {-40, 0.4, 2.2, ReferenceBcg(-40, 0.4, 2.2)},
  };
  for (const Case& c : cases) {
    // The buffer starts out as 0xAA so that levels the call fails to write stand out, instead of
    // passing by chance as zeros.
    Table have(256, 0xAA);
    ASSERT_EQ(IMG_Calculate_BCG(c.b, c.c, c.g, have.data()), RC_OK);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(have[i], c.want[i]) << "b=" << c.b << " c=" << c.c << " g=" << c.g << " level " << i << ": have " << int(have[i]) << ", want " << int(c.want[i]);
  }
  EXPECT_EQ(IMG_Calculate_BCG(0, 1, 1, nullptr), RC_INVALID_ARG);
}

class LevelsOnFormat : public ::testing::TestWithParam<uint32_t> {};

TEST_P(LevelsOnFormat, CorrectionActsPerChannelInsideTheRectangle) {
  const uint32_t f = GetParam();
  const uint32_t w = 13, h = 7;
  TestPage page(f, w, h);
  const Pixels before = ReadPixels(page);
  const std::vector<uint32_t> paletteBefore = ReadPalette(page);
  // IMG_PageCorrection takes its nine numbers in groups: three brightness values, three contrasts,
  // three gammas, each in the order red, green, blue. Red therefore uses the first of each group:
  // 20, 1.5 and 0.5.
  const Table red = ReferenceBcg(20, 1.5, 0.5), green = ReferenceBcg(-30, 0.7, 2.2), blue = ReferenceBcg(10, 1.0, 1.8);

  // Covers columns 2 to 10 and rows 1 to 4 of the 13 x 7 page, so untouched pixels remain on each
  // side for the comparison.
  const ZB_RECT inner{2, 1, 11, 5};
  const ZB_RECT whole{0, 0, int32_t(w), int32_t(h)};
  if (IsPaletteFormat(f)) {
    // A partial rectangle is refused and changes nothing; the whole page is fine.
    EXPECT_EQ(IMG_PageCorrection(page, 20, -30, 10, 1.5, 0.7, 1.0, 0.5, 2.2, 1.8, &inner), RC_INVALID_PAGE_FORMAT);
    EXPECT_EQ(ReadPalette(page), paletteBefore);
    // For palette pages a rectangle that spans the page counts as no rectangle at all, and the
    // tables then act on the entries.
    ASSERT_EQ(IMG_PageCorrection(page, 20, -30, 10, 1.5, 0.7, 1.0, 0.5, 2.2, 1.8, &whole), RC_OK);
    EXPECT_EQ(ReadPalette(page), ExpectPalette(paletteBefore, blue, green, red));
    EXPECT_EQ(ReadPixels(page), before) << "palette pages keep their pixels";
  } else {
    ASSERT_EQ(IMG_PageCorrection(page, 20, -30, 10, 1.5, 0.7, 1.0, 0.5, 2.2, 1.8, &inner), RC_OK);
    EXPECT_EQ(ReadPixels(page), ExpectLevels(before, inner, blue, green, red));
  }
}

// Each operation must equal the full table with the other two settings neutral: brightness 0,
// contrast 1, gamma 1. Colour balance is compared with plain saturating shifts, where 300 acts as
// 255.
TEST_P(LevelsOnFormat, SingleOperationsUseNeutralValuesForTheOthers) {
  const uint32_t f = GetParam();
  struct Case {
    const char* name;
    ZRESULT (*call)(HPAGE);
    Table red, green, blue;
  };
  const Case cases[] = {
      {"brightness", [](HPAGE p) { return IMG_PageBrightness(p, 40, -25, 70, nullptr); }, ReferenceBcg(40, 1, 1), ReferenceBcg(-25, 1, 1), ReferenceBcg(70, 1, 1)},
      {"contrast", [](HPAGE p) { return IMG_PageContrast(p, 0.5, 1.7, 0.0, nullptr); }, ReferenceBcg(0, 0.5, 1), ReferenceBcg(0, 1.7, 1), ReferenceBcg(0, 0, 1)},
      {"gamma", [](HPAGE p) { return IMG_PageGammaCorrection(p, 2.0, 0.3, 1.4, nullptr); }, ReferenceBcg(0, 1, 2.0), ReferenceBcg(0, 1, 0.3), ReferenceBcg(0, 1, 1.4)},
      {"balance", [](HPAGE p) { return IMG_PageColorBalance(p, nullptr, 300, -17, 42); }, Shift(255), Shift(-17), Shift(42)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh page, because the operations work in place and the expected result
    // starts from unmodified pixels.
    TestPage page(f, 9, 5, 3);
    const Pixels before = ReadPixels(page);
    const std::vector<uint32_t> paletteBefore = ReadPalette(page);
    ASSERT_EQ(c.call(page), RC_OK);
    if (IsPaletteFormat(f)) {
      EXPECT_EQ(ReadPalette(page), ExpectPalette(paletteBefore, c.blue, c.green, c.red));
      EXPECT_EQ(ReadPixels(page), before);
    } else {
      EXPECT_EQ(ReadPixels(page), ExpectLevels(before, ZB_RECT{0, 0, 9, 5}, c.blue, c.green, c.red));
    }
  }
}

TEST_P(LevelsOnFormat, CallerTablesWithMissingOnesAsIdentity) {
  const uint32_t f = GetParam();
  Table blue(256), red(256);
  for (int i = 0; i < 256; ++i) {
    blue[i] = static_cast<uint8_t>(255 - i);
    // Multiplying by 7 modulo 256 gives a scrambled table, for example 37 becomes 259 and wraps to
    // 3. It differs clearly from the blue table, so exchanged tables would be noticed.
    red[i] = static_cast<uint8_t>((i * 7) & 0xFF);
  }
  TestPage page(f, 11, 4, 5);
  const Pixels before = ReadPixels(page);
  const std::vector<uint32_t> paletteBefore = ReadPalette(page);
  // The tables are passed as blue, green, red, the reverse of the brightness arguments. The
  // missing green one must leave green as it is.
  ASSERT_EQ(IMG_PageFilterTable(page, nullptr, blue.data(), nullptr, red.data()), RC_OK);
  if (IsPaletteFormat(f)) {
    EXPECT_EQ(ReadPalette(page), ExpectPalette(paletteBefore, blue, Identity(), red));
  } else {
    EXPECT_EQ(ReadPixels(page), ExpectLevels(before, ZB_RECT{0, 0, 11, 4}, blue, Identity(), red));
  }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, LevelsOnFormat, ::testing::ValuesIn(kAllFormats), [](const auto& info) { return std::string(FormatName(info.param)); });

TEST(Levels, GrayPagesTakeTheBlueValue) {
  TestPage page(PF_GRAY8, 8, 3);
  const Pixels before = ReadPixels(page);
  // Only red is raised here. As gray pages read the blue setting alone, the page must stay as it
  // was.
  ASSERT_EQ(IMG_PageBrightness(page, 50, 0, 0, nullptr), RC_OK);
  EXPECT_EQ(ReadPixels(page), before) << "red brightness does not act on gray";
  ASSERT_EQ(IMG_PageBrightness(page, 0, 0, 50, nullptr), RC_OK);
  const Pixels after = ReadPixels(page);
  // The sum is computed as int before it is limited, so a level of 230 gives 280 and then 255.
  for (size_t i = 0; i < before.bytes.size(); ++i) ASSERT_EQ(after.bytes[i], std::min(255, before.bytes[i] + 50)) << "byte " << i;
  // Caller tables: a gray page without a blue table is left alone.
  Table red(256, 0);
  // The all-zero red table would turn the page black if a gray page used it.
  ASSERT_EQ(IMG_PageFilterTable(page, nullptr, nullptr, nullptr, red.data()), RC_OK);
  EXPECT_EQ(ReadPixels(page), after);
}

TEST(Levels, NothingToDoCases) {
  // No table at all, and a rectangle outside the page: success, nothing changes.
  TestPage rgb(PF_RGB24, 6, 6);
  const Pixels before = ReadPixels(rgb);
  EXPECT_EQ(IMG_PageFilterTable(rgb, nullptr, nullptr, nullptr, nullptr), RC_OK);
  const ZB_RECT outside{10, 10, 20, 20};
  EXPECT_EQ(IMG_PageBrightness(rgb, 100, 100, 100, &outside), RC_OK);
  // Right is left of left and bottom above top. Such a rectangle counts as empty and not as an
  // error.
  const ZB_RECT inverted{4, 4, 2, 2};
  EXPECT_EQ(IMG_PageBrightness(rgb, 100, 100, 100, &inverted), RC_OK);
  EXPECT_EQ(ReadPixels(rgb), before);
  // A palette page with zero shifts returns before its rectangle is looked at.
  TestPage indexed(PF_INDEXED8, 6, 6);
  const ZB_RECT partial{0, 0, 3, 3};
  EXPECT_EQ(IMG_PageColorBalance(indexed, &partial, 0, 0, 0), RC_OK);
  // One step of shift is enough to make the call examine the rectangle and refuse it.
  EXPECT_EQ(IMG_PageColorBalance(indexed, &partial, 1, 0, 0), RC_INVALID_PAGE_FORMAT);
}

TEST(Levels, RowsAreClippedToThePage) {
  TestPage page(PF_RGBA32, 10, 6);
  const Pixels before = ReadPixels(page);
  // Clipping to the 10 x 6 page leaves columns 0 to 3 and rows 3 to 5. The left edge must move to
  // 0 without moving the right edge.
  const ZB_RECT overhanging{-5, 3, 4, 100};
  ASSERT_EQ(IMG_PageColorBalance(page, &overhanging, 10, 20, 30), RC_OK);
  // The call takes red 10, green 20, blue 30, while the helper expects blue first, hence the
  // reversed order.
  EXPECT_EQ(ReadPixels(page), ExpectLevels(before, ZB_RECT{0, 3, 4, 6}, Shift(30), Shift(20), Shift(10)));
}

TEST(Levels, CancelKeepsTheRowsAlreadyDone) {
  TestPage page(PF_RGB24, 7, 5);
  const Pixels before = ReadPixels(page);
  ProgressProbe probe;
  // An answer of 0 from the progress callback asks the operation to stop.
  probe.answer = 0;
  probe.Attach(page);
  EXPECT_EQ(IMG_PageBrightness(page, 60, 60, 60, nullptr), RC_CANCELLED);
  // The first row is done before the first tick asks to stop.
  EXPECT_EQ(ReadPixels(page), ExpectLevels(before, ZB_RECT{0, 0, 7, 1}, Shift(60), Shift(60), Shift(60)));
  EXPECT_GE(probe.calls, 1);
}

TEST(Levels, LargeSwappedPageMatchesMemoryPage) {
  // A page in a file-mapped store is worked in bands of what one lock may cover; the
  // result must be the same as in memory.
  TestPage inMemory(PF_RGB24, 301, 97, 8), onDisk(PF_RGB24, 301, 97, 8);
  ASSERT_EQ(IMG_PageSetSwapParamsW(onDisk, nullptr, 0x10000, 0x10000, 1), RC_OK);
  ASSERT_EQ(IMG_PageSwapToDisk(onDisk, 1), RC_OK);
  uint32_t inMem = 1;
  ASSERT_EQ(IMG_PageIsInMemory(onDisk, &inMem), RC_OK);
  // Makes sure the page has really left memory. Otherwise the comparison below would set one
  // memory page against another.
  ASSERT_EQ(inMem, 0u);
  const ZB_RECT area{3, 2, 299, 96};
  for (HPAGE p : {inMemory.get(), onDisk.get()}) ASSERT_EQ(IMG_PageCorrection(p, 5, 10, -15, 1.2, 0.9, 1.1, 0.8, 1.3, 1.0, &area), RC_OK);
  EXPECT_EQ(ReadPixels(onDisk), ReadPixels(inMemory));
}

TEST(Levels, LargeAreasWithOneTableMatchTheDefinition) {
  // Large areas with one table for every byte take a faster path with a pair table;
  // when that table cannot be allocated the plain path gives the same bytes.
  struct Case {
    uint32_t format, width, height;
    bool failAllocation;
  } cases[] = {{PF_RGB24, 700, 520, false}, {PF_GRAY8, 1100, 1000, false}, {PF_RGB24, 700, 520, true}};
  const Table t = ReferenceBcg(-12, 1.4, 0.7);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << FormatName(c.format) << (c.failAllocation ? " without memory" : ""));
    TestPage page(c.format, c.width, c.height, 21);
    const Pixels before = ReadPixels(page);
    // The area is more than a million bytes in both formats: 697 * 3 * 520 = 1,087,320 and 1097 *
    // 1000 = 1,097,000. Each row has an odd number of bytes (2091 or 1097), so working in pairs
    // leaves a single byte over.
    const ZB_RECT area{1, 0, int32_t(c.width) - 2, int32_t(c.height)};
    if (c.failAllocation) MKSetAllocFailure(1, 1);
    const ZRESULT rc = IMG_PageCorrection(page, -12, -12, -12, 1.4, 1.4, 1.4, 0.7, 0.7, 0.7, &area);
    // The failure is switched off before the result is checked, so that it cannot hit the steps
    // after the call.
    MKSetAllocFailure(0, 0);
    ASSERT_EQ(rc, RC_OK);
    EXPECT_TRUE(ReadPixels(page) == ExpectLevels(before, area, t, t, t));
  }
}

TEST(Levels, FormatQueryAndPageChecks) {
  for (uint32_t f : kAllFormats) {
    auto [rc, word] = AskFormat(f, [](HPAGE q) { return IMG_PageBrightness(q, 1, 1, 1, nullptr); });
    EXPECT_EQ(rc, RC_OK) << FormatName(f);
    EXPECT_EQ(word, f);
  }
  // Formats the operation cannot take, including 0 and 7, are answered with a proposal to convert
  // to 32 bits, which is format 6.
  for (uint32_t asked : {0u, 7u, uint32_t(PF_VECTOR)}) {
    auto [rc, word] = AskFormat(asked, [](HPAGE q) { return IMG_PageColorBalance(q, nullptr, 1, 1, 1); });
    EXPECT_EQ(rc, RC_WARN_CONVERSION_NEEDED) << asked;
    EXPECT_EQ(word, 6u) << asked;
  }
  // A query value of 0x10000 is treated as a bad argument, not as an unknown format to convert
  // from.
  auto [rc, word] = AskFormat(0x10000, [](HPAGE q) { return IMG_PageFilterTable(q, nullptr, nullptr, nullptr, nullptr); });
  EXPECT_EQ(rc, RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageContrast(nullptr, 1, 1, 1, nullptr), RC_INVALID_ARG);
}

}  // namespace
