// Hue, lightness and saturation on colour pixels and palette entries.
#include <cmath>

#include "color_test_util.h"

using namespace colortest;

namespace {

int Level255(double v) { return v <= 0 ? 0 : (v >= 255 ? 255 : int(v)); }

// One colour through the adjustment, written from its definition.
void ReferenceHls(uint8_t* bgr, double hue, double lightness, double saturation) {
  // Narrowing to single precision first gives the definition rounded arguments; as levels are
  // truncated later, a tiny difference can move one by 1.
  const double h = float(hue), l = float(lightness), s = float(saturation);
  int table[256];
  // A positive l moves a level toward 255, a negative one toward 0: level 100 becomes 177 at 0.5
  // and 50 at -0.5.
  for (int i = 0; i < 256; ++i) table[i] = Level255(l >= 0 ? (i * (1 - l) / 255 + l) * 255 : i * (l + 1));
  // Without a hue or saturation change the levels skip the conversion to HLS and back, which
  // truncates, and meet just the table.
  if (h == 0 && s == 0) {
    if (l == 0) return;
    for (int k = 0; k < 3; ++k) bgr[k] = uint8_t(table[bgr[k]]);
    return;
  }
  const int R = bgr[2], G = bgr[1], B = bgr[0];
  const int mx = std::max({R, G, B}), mn = std::min({R, G, B});
  const double L = (mx + mn) / 510.0;
  double H = 0, S = 0;
  if (mx != mn) {
    const double d = mx - mn;
    S = L < 0.5 ? d / (mx + mn) : d / (510 - (mx + mn));
    const double rc = (mx - R) / d, gc = (mx - G) / d, bc = (mx - B) / d;
    // Hue is in degrees with red at 0 or 360. These are separate tests, so on a tie the last match
    // wins: yellow gets 420 from red, then 60 from green. The + 6 keeps the red case positive, and
    // a full turn comes off below.
    if (R == mx) H = (bc + 6 - gc) * 60;
    if (G == mx) H = (rc + 2 - bc) * 60;
    if (B == mx) H = (gc + 4 - rc) * 60;
    if (H > 360) H -= 360;
  }
  // A positive s moves S toward 1, a negative one toward 0, and -1 removes it. A gray pixel with
  // positive s gets S2 = s and takes on the colour of hue h.
  const double S2 = s >= 0 ? S * (1 - s) + s : S * (1 + s);
  const double H2 = H + h;
  int out[3];  // r, g, b
  if (S2 == 0) {
    out[0] = out[1] = out[2] = Level255(L * 255);
  } else {
    // Pure red with no shift has L 0.5, S2 1, m2 1 and m1 0. With H at 360, red looks up 120 and
    // gets m2, while green at 360 and blue at 240 get m1.
    const double m2 = L <= 0.5 ? L * (1 + S2) : L + S2 - L * S2;
    const double m1 = 2 * L - m2;
    auto level = [&](double x) {
      // At most one turn is taken off, so this is no general wrap: a sum of 880 becomes 520 and
      // falls through to m1.
      if (x > 360) x -= 360;
      if (x < 0) x += 360;
      double v;
      if (x < 60) v = m1 + (m2 - m1) * x / 60;
      else if (x < 180) v = m2;
      else if (x < 240) v = m1 + (m2 - m1) * (240 - x) / 60;
      else v = m1;
      return Level255(v * 255);
    };
    out[0] = level(H2 + 120);
    out[1] = level(H2);
    out[2] = level(H2 - 120);
  }
  // Lightness is applied last, to the finished levels, and not to L.
  bgr[2] = uint8_t(table[out[0]]);
  bgr[1] = uint8_t(table[out[1]]);
  bgr[0] = uint8_t(table[out[2]]);
}

struct HlsCase {
  double hue, lightness, saturation;
};
const HlsCase kCases[] = {
    {0, 0, 0},  // nothing changes
    {0, 0, -1},  // every pixel gray
    {0, 0.35, 0},  // only the lightness table
    {0, -0.6, 0},
    {45, 0, 0},  // lightness 0 still goes through its table
    {-130, 0.2, 0.5},
    {200, -0.3, -0.45},
    {400, 0.1, 0.9},  // hue beyond a full turn
    {0, 0, 1},
};

// Colours that hit ties between maxima, grays, primaries and plain noise.
Pixels ColourSweep(uint32_t format, uint32_t width, uint32_t height) {
  Pixels p;
  p.format = format;
  p.width = width;
  p.height = height;
  p.bytes = PatternBytes(size_t(RowBytes(format, width)) * height, 77);
  const uint8_t special[][3] = {{0, 0, 0}, {255, 255, 255}, {128, 128, 128}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 0},
                                {0, 255, 255}, {255, 0, 255}, {10, 200, 200}, {200, 10, 200}, {200, 200, 10}, {1, 2, 3}, {254, 253, 252}};
  const uint32_t bpp = BitsOf(format) / 8;
  for (size_t i = 0; i < sizeof special / sizeof special[0]; ++i) memcpy(p.bytes.data() + i * bpp, special[i], 3);
  return p;
}

TEST(AdjustHls, ColourPixelsMatchTheDefinition) {
  for (uint32_t f : {PF_RGB24, PF_RGBA32}) {
    for (const HlsCase& c : kCases) {
      SCOPED_TRACE(testing::Message() << FormatName(f) << " h=" << c.hue << " l=" << c.lightness << " s=" << c.saturation);
      TestPage page(f, 37, 60);
      const Pixels before = ColourSweep(f, 37, 60);
      WritePixels(page, before);
      // Right and bottom are exclusive: rows 1 to 59 and columns 1 to 35 change, while row 0 and
      // columns 0 and 36 must come back as written.
      const ZB_RECT area{1, 1, 36, 60};
      ASSERT_EQ(IMG_PageAdjustHLS(page, &area, c.hue, c.lightness, c.saturation), RC_OK);
      Pixels want = before;
      const uint32_t bpp = BitsOf(f) / 8;
      for (uint32_t y = 1; y < 60; ++y)
        for (uint32_t x = 1; x < 36; ++x) ReferenceHls(want.Row(y) + x * bpp, c.hue, c.lightness, c.saturation);
      const Pixels have = ReadPixels(page);
      for (size_t i = 0; i < want.bytes.size(); ++i) ASSERT_EQ(have.bytes[i], want.bytes[i]) << "byte " << i << ": have " << int(have.bytes[i]) << ", want " << int(want.bytes[i]);
    }
  }
}

TEST(AdjustHls, SaturationMinusOneGivesGray) {
  TestPage page(PF_RGB24, 16, 4);
  ASSERT_EQ(IMG_PageAdjustHLS(page, nullptr, 0, 0, -1), RC_OK);
  const Pixels have = ReadPixels(page);
  for (size_t i = 0; i < have.bytes.size(); i += 3) ASSERT_TRUE(have.bytes[i] == have.bytes[i + 1] && have.bytes[i] == have.bytes[i + 2]) << "pixel " << i / 3;
}

TEST(AdjustHls, PalettePagesChangeTheirEntries) {
  TestPage page(PF_INDEXED8, 5, 5);
  const Pixels before = ReadPixels(page);
  std::vector<uint32_t> want = ReadPalette(page);
  const ZB_RECT partial{0, 0, 4, 5};
  EXPECT_EQ(IMG_PageAdjustHLS(page, &partial, 90, 0.1, 0.2), RC_INVALID_PAGE_FORMAT);
  EXPECT_EQ(ReadPalette(page), want);
  ASSERT_EQ(IMG_PageAdjustHLS(page, nullptr, 90, 0.1, 0.2), RC_OK);
  // The three low bytes of an entry are taken as blue, green and red on a little-endian machine;
  // the top byte is left alone.
  for (uint32_t& e : want) ReferenceHls(reinterpret_cast<uint8_t*>(&e), 90, 0.1, 0.2);
  EXPECT_EQ(ReadPalette(page), want);
  EXPECT_EQ(ReadPixels(page), before);
}

TEST(AdjustHls, GrayPagesHaveNoWorker) {
  struct Case {
    uint32_t asked, want;
    ZRESULT rc;
  } cases[] = {{PF_BILEVEL, PF_BILEVEL, RC_OK}, {PF_INDEXED8, PF_INDEXED8, RC_OK}, {PF_GRAY8, PF_RGB24, RC_WARN_CONVERSION_NEEDED},
               {PF_GRAYALPHA16, PF_RGBA32, RC_WARN_CONVERSION_NEEDED}, {PF_RGB24, PF_RGB24, RC_OK}, {PF_RGBA32, PF_RGBA32, RC_OK}, {9, PF_RGBA32, RC_WARN_CONVERSION_NEEDED}};
  for (const Case& c : cases) {
    // The query answers with the format to convert to: gray goes to RGB24, gray with alpha to
    // RGBA32. The real gray page below gets an error instead.
    auto [rc, word] = AskFormat(c.asked, [](HPAGE q) { return IMG_PageAdjustHLS(q, nullptr, 10, 0, 0); });
    EXPECT_EQ(rc, c.rc) << c.asked;
    EXPECT_EQ(word, c.want) << c.asked;
  }
  TestPage gray(PF_GRAY8, 4, 4);
  EXPECT_EQ(IMG_PageAdjustHLS(gray, nullptr, 10, 0, 0), RC_INVALID_PAGE_FORMAT);
}

TEST(AdjustHls, ProgressAnswerIsNotLookedAt) {
  TestPage page(PF_RGB24, 6, 6);
  const Pixels before = ReadPixels(page);
  ProgressProbe probe;
  probe.answer = 0;
  probe.Attach(page);
  // Answer 0 asks for a stop, yet the call returns RC_OK and every pixel is adjusted.
  ASSERT_EQ(IMG_PageAdjustHLS(page, nullptr, 0, 0, -1), RC_OK);
  Pixels want = before;
  for (size_t i = 0; i < want.bytes.size(); i += 3) ReferenceHls(&want.bytes[i], 0, 0, -1);
  EXPECT_EQ(ReadPixels(page), want);
}

}  // namespace
