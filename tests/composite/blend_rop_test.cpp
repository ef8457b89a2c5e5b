// Blend modes against their formulas, and the 256 raster operation codes against their
// truth tables on bits, over every operand format and solid colours.
#include <cmath>

#include "composite_test_util.h"

using namespace comptest;

namespace {

// The modes written out from their definitions.
uint8_t BlendModel(uint32_t mode, uint32_t d, uint32_t s) {
  // d is the destination and s the source, both 0 to 255. Mode 10 is the default branch; mode 0, a
  // plain copy, is left to the caller.
  switch (mode) {
    // Adding 63 rounds up once the remainder reaches 192. 128 * 128 = 16384 has remainder 64 and
    // gives 64. With s = 255 the result is exactly d.
    case 1: return uint8_t((d * s + 63) / 255);
    case 2: return uint8_t(255 - ((255 - d) * (255 - s) + 63) / 255);
    case 3: return uint8_t(std::min(d, s));
    // The first test avoids a division by zero, and the cap holds large quotients: d = 200, s =
    // 128 gives 51000 / 127 = 401, so 255.
    case 4: return s == 255 ? 255 : uint8_t(std::min<uint32_t>(255, d * 255 / (255 - s)));
    // The quotient can exceed 255, so the subtraction is done in signed numbers and cut at 0: d =
    // 100, s = 50 gives 255 - 790, hence 0.
    case 5: return s == 0 ? 0 : uint8_t(std::max<int>(0, 255 - int((255 - d) * 255 / s)));
    case 6: return uint8_t(s + d - (2 * s * d) / 255);
    // The destination selects the half here, the source in the next mode. The halves nearly meet:
    // with s = 100, d = 127 gives 99 and d = 128 gives 101.
    case 7: return d >= 128 ? uint8_t(255 - (2 * (255 - s) * (255 - d)) / 255) : uint8_t((2 * s * d) / 255);
    case 8: return s >= 128 ? uint8_t(255 - (2 * (255 - s) * (255 - d)) / 255) : uint8_t((2 * s * d) / 255);
    case 9: {
      const double a = s / 255.0, b = d / 255.0;
      // Two terms weighted by the source, computed in 0..1 and rounded to nearest by the 0.5. A
      // source of 0 gives 0 whatever the destination; 128 with 128 gives 128.25, so 128.
      return uint8_t(255 * (a * (1 - (1 - a) * (1 - b)) + (1 - a) * a * b) + 0.5);
    }
    default: return uint8_t(d ^ s);
  }
}

// Formats whose bytes are levels or alpha. Palette formats are absent because their pixels are
// indices; the format queries below ask for a conversion of those.
const uint32_t kPixelFormats[] = {PF_GRAY8, PF_GRAYALPHA16, PF_RGB24, PF_RGBA32};

}  // namespace

TEST(Blend, EveryModeAndFormatAgainstTheFormulas) {
  // The rectangle hangs over the left and bottom edges of the destination, and the source is
  // smaller than it, so the area has to be clipped on both pages.
  const ZB_RECT rect{-2, 1, 9, 30};
  uint32_t seed = 1;
  for (uint32_t f : kPixelFormats)
    for (uint32_t mode = 0; mode <= 10; ++mode) {
      const Picture d = RandomPicture(f, 11, 7, seed++), s = RandomPicture(f, 9, 6, seed++);
      PagePtr dst = MakePage(d), src = MakePage(s);
      Picture want = d;
      ForEachMapped(d, s, rect, 3, 0, [&](uint32_t dx, uint32_t dy, uint32_t sx, uint32_t sy) {
        // Alpha is blended by the same formula as the other channels. Mode 0 copies the source.
        for (uint32_t c = 0; c < ChannelsOf(f); ++c) want.At(dx, dy)[c] = mode == 0 ? s.At(sx, sy)[c] : BlendModel(mode, d.At(dx, dy)[c], s.At(sx, sy)[c]);
      });
      EXPECT_EQ(IMG_PageBlend(dst.get(), &rect, src.get(), 3, 0, mode, 0), RC_OK) << "format " << f << " mode " << mode;
      EXPECT_TRUE(ReadPicture(dst.get()) == want) << "format " << f << " mode " << mode;
    }
}

TEST(Blend, LargeAreasGiveTheSameBytes) {
  // 24 * 200 * 120 bits is above the size from which the modes go through a table.
  const Picture d = RandomPicture(PF_RGB24, 200, 120, 1), s = RandomPicture(PF_RGB24, 200, 120, 2);
  const ZB_RECT all{0, 0, 200, 120};
  for (uint32_t mode = 1; mode <= 10; ++mode) {
    PagePtr dst = MakePage(d), src = MakePage(s);
    ASSERT_EQ(IMG_PageBlend(dst.get(), &all, src.get(), 0, 0, mode, 0), RC_OK);
    Picture want = d;
    // Both pages have the same size and start at the same corner, so byte i of one meets byte i of
    // the other without any mapping.
    for (size_t i = 0; i < want.px.size(); ++i) want.px[i] = BlendModel(mode, d.px[i], s.px[i]);
    EXPECT_TRUE(ReadPicture(dst.get()) == want) << "mode " << mode;
  }
}

TEST(Blend, DescribedExamplesAndRefusals) {
  const Picture pic = RandomPicture(PF_RGBA32, 6, 5, 3);
  const ZB_RECT all{0, 0, 6, 5};
  PagePtr page = MakePage(pic);
  // Source and destination are the same page. The smaller of two equal values is the value itself,
  // so nothing may change.
  ASSERT_EQ(IMG_PageBlend(page.get(), &all, page.get(), 0, 0, IMG_BLEND_DARKEN, 0), RC_OK);
  EXPECT_TRUE(ReadPicture(page.get()) == pic) << "darken with itself";
  ASSERT_EQ(IMG_PageBlend(page.get(), &all, page.get(), 0, 0, IMG_BLEND_XOR, 0), RC_OK);
  EXPECT_EQ(ReadPicture(page.get()).px, std::vector<uint8_t>(120, 0)) << "xor with itself, alpha too";
  PagePtr white;
  ASSERT_EQ(IMG_PageCreateNew(6, 5, PF_RGBA32, 0xFFFFFFFF, white.out()), RC_OK);
  // The exclusive-or has cleared the page, so the picture is written again before the next
  // example.
  WritePicture(page.get(), pic);
  ASSERT_EQ(IMG_PageBlend(page.get(), &all, white.get(), 0, 0, IMG_BLEND_MULTIPLY, 0), RC_OK);
  EXPECT_TRUE(ReadPicture(page.get()) == pic) << "multiply by white";
  EXPECT_EQ(BlendModel(9, 77, 0), 0);
  EXPECT_EQ(BlendModel(9, 255, 255), 255);
  // A page blended with itself one pixel to the right reads the original pixels.
  const ZB_RECT moved{1, 0, 6, 5};
  // Column x takes its source from column x - 1 of the same page. Blending in place from left to
  // right would read columns already changed, so the expectation uses the untouched picture.
  ASSERT_EQ(IMG_PageBlend(page.get(), &moved, page.get(), 0, 0, IMG_BLEND_SCREEN, 0), RC_OK);
  Picture want = pic;
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 1; x < 6; ++x)
      for (uint32_t c = 0; c < 4; ++c) want.At(x, y)[c] = BlendModel(2, pic.At(x, y)[c], pic.At(x - 1, y)[c]);
  EXPECT_TRUE(ReadPicture(page.get()) == want);

  WritePicture(page.get(), pic);
  PagePtr rgb = MakePage(RandomPicture(PF_RGB24, 6, 5, 4));
  EXPECT_EQ(IMG_PageBlend(page.get(), &all, rgb.get(), 0, 0, 1, 0), RC_INVALID_PAGE_FORMAT);
  // 10 is the last mode, so 11 is the first one refused.
  EXPECT_EQ(IMG_PageBlend(page.get(), &all, white.get(), 0, 0, 11, 0), RC_NOT_IMPLEMENTED);
  EXPECT_EQ(IMG_PageBlend(page.get(), nullptr, white.get(), 0, 0, 1, 0), RC_INVALID_ARG);
  const ZB_RECT outside{6, 0, 9, 5};
  // The rectangle starts at column 6 of a page 6 wide. An area that misses the page is no error
  // here, unlike a null rectangle.
  EXPECT_EQ(IMG_PageBlend(page.get(), &outside, white.get(), 0, 0, 1, 0), RC_OK);
  Rec(white.get())->format = PF_VECTOR;
  EXPECT_EQ(IMG_PageBlend(page.get(), &all, white.get(), 0, 0, 1, 0), RC_INVALID_PAGE_FORMAT);
  Rec(white.get())->format = PF_RGBA32;
  Rec(white.get())->sourceIndex = 0;
  // The destination is null as well, so the code returned shows which check comes first.
  EXPECT_EQ(IMG_PageBlend(nullptr, &all, white.get(), 0, 0, 1, 0), RC_PAGE_NOT_DECODED) << "the source is checked first";
  Rec(white.get())->sourceIndex = -1;
  EXPECT_TRUE(ReadPicture(page.get()) == pic);
}

TEST(Blend, FormatQueries) {
  struct Case {
    uint32_t dst, src;
    ZRESULT rc;
    uint32_t dstAfter, srcAfter;
  };
  constexpr ZRESULT kWarn = RC_WARN_CONVERSION_NEEDED;
  // Both words come back with one common format: 4 with 3 suggests 4 for both, 4 with 2 suggests
  // 5, and 5 with 4 suggests 6. Equal formats are no guarantee of success, as 1 with 1 shows.
  const Case cases[] = {{3, 3, RC_OK, 3, 3}, {6, 6, RC_OK, 6, 6}, {1, 1, kWarn, 5, 5}, {2, 6, kWarn, 6, 6}, {2, 4, kWarn, 5, 5}, {3, 1, kWarn, 5, 5},
                        {3, 5, kWarn, 5, 5}, {4, 3, kWarn, 4, 4}, {4, 6, kWarn, 6, 6}, {4, 2, kWarn, 5, 5}, {5, 2, kWarn, 5, 5}, {5, 4, kWarn, 6, 6},
                        {5, 6, kWarn, 6, 6}, {6, 5, kWarn, 6, 6}, {6, 1, kWarn, 6, 6}, {7, 5, kWarn, 5, 5}};
  for (const Case& c : cases) {
    uint32_t d = c.dst, s = c.src;
    // A null rectangle is accepted in a query, although a real blend refuses it.
    EXPECT_EQ(IMG_PageBlend(IMG_FORMAT_QUERY(&d), nullptr, IMG_FORMAT_QUERY(&s), 0, 0, 1, 0), c.rc) << c.dst << "," << c.src;
    EXPECT_EQ(d, c.dstAfter) << c.dst << "," << c.src;
    EXPECT_EQ(s, c.srcAfter) << c.dst << "," << c.src;
  }
}

namespace {

// The 32-bit operand value of a pixel: blue, green, red, fourth byte.
uint32_t OperandValue(const Picture& p, uint32_t x, uint32_t y) {
  const Colour c = ColourAt(p, x, y);
  // A format without alpha supplies 255 as its fourth byte, which matters when the alpha flag lets
  // that byte into a 32-bit destination.
  return c.b | c.g << 8 | c.r << 16 | (c.hasAlpha ? c.a : 255) << 24;
}
// The code's result, bit by bit from its truth table.
uint32_t RopModel(uint32_t code, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  for (uint32_t bit = 0; bit < 32; ++bit) {
    // The three operand bits form a number from 0 to 7 that picks one bit of the code. 0xCC has
    // bits 2, 3, 6 and 7 set, the numbers in which the source bit is 1, so it copies the source.
    const uint32_t index = ((p >> bit) & 1) * 4 + ((s >> bit) & 1) * 2 + ((d >> bit) & 1);
    r |= ((code >> index) & 1) << bit;
  }
  return r;
}
// Swaps the lowest and the third byte, because solid colours carry red lowest while operand values
// carry blue there: 0xFF332211 becomes 0xFF112233.
uint32_t SolidOf(uint32_t colour) { return ((colour & 0xFF) << 16) | (colour & 0xFF00FF00) | ((colour >> 16) & 0xFF); }

// What IMG_PageRop3 makes of dst for pages (or solid colours where a picture is null),
// with the area given in destination coordinates and the operands' origins there.
void ModelRop(Picture& dst, const ZB_RECT& area, const Picture* src, int32_t sx, int32_t sy, uint32_t srcColor, const Picture* pat, int32_t px, int32_t py,
              uint32_t patColor, uint32_t code, uint32_t flags) {
  for (int32_t j = 0; j < area.bottom - area.top; ++j)
    for (int32_t i = 0; i < area.right - area.left; ++i) {
      uint8_t* d = dst.At(uint32_t(area.left + i), uint32_t(area.top + j));
      // A 24-bit destination has no fourth byte; the 0 used for it has no effect, since that byte
      // of the result is not stored.
      const uint32_t dv = d[0] | d[1] << 8 | d[2] << 16 | (dst.format == PF_RGBA32 ? uint32_t(d[3]) << 24 : 0u);
      const uint32_t s = src ? OperandValue(*src, uint32_t(sx + i), uint32_t(sy + j)) : SolidOf(srcColor);
      const uint32_t p = pat ? OperandValue(*pat, uint32_t(px + i), uint32_t(py + j)) : SolidOf(patColor);
      const uint32_t r = RopModel(code, p, s, dv);
      d[0] = uint8_t(r), d[1] = uint8_t(r >> 8), d[2] = uint8_t(r >> 16);
      // Alpha is written on 32-bit pages with flag 4 alone; otherwise the old alpha stays,
      // whatever the code.
      if (dst.format == PF_RGBA32 && (flags & 4)) d[3] = uint8_t(r >> 24);
    }
}

}  // namespace

TEST(Rop3, All256CodesAgainstTheTruthTable) {
  const Picture d = RandomPicture(PF_RGBA32, 7, 4, 1), s = RandomPicture(PF_RGBA32, 9, 6, 2), p = RandomPicture(PF_RGBA32, 8, 5, 3);
  PagePtr src = MakePage(s), pat = MakePage(p);
  // The area is 6 x 4 and fits inside both operands from the origins used, so the model can take
  // the rectangle as it is.
  const ZB_RECT rect{1, 0, 7, 4};
  for (uint32_t code = 0; code < 256; ++code)
    for (uint32_t flags : {0u, 4u}) {
      // Each run overwrites the destination, so each starts from a fresh copy.
      PagePtr dst = MakePage(d);
      Picture want = d;
      ModelRop(want, rect, &s, 2, 1, 0, &p, 1, 0, 0, code, flags);
      ASSERT_EQ(IMG_PageRop3(dst.get(), &rect, src.get(), 2, 1, 0, pat.get(), 1, 0, 0, code, flags), RC_OK) << "code " << code;
      ASSERT_TRUE(ReadPicture(dst.get()) == want) << "code 0x" << std::hex << code << " flags " << flags;
    }
  // With solid colours for both operands, onto a 24-bit page.
  const Picture d24 = RandomPicture(PF_RGB24, 5, 3, 4);
  for (uint32_t code = 0; code < 256; ++code) {
    PagePtr dst = MakePage(d24);
    Picture want = d24;
    ModelRop(want, {0, 0, 5, 3}, nullptr, 0, 0, 0x80C0FFEE, nullptr, 0, 0, 0x12345678, code, 0);
    // A null rectangle stands for the whole page, which the model spells out as {0, 0, 5, 3}.
    ASSERT_EQ(IMG_PageRop3(dst.get(), nullptr, nullptr, 0, 0, 0x80C0FFEE, nullptr, 0, 0, 0x12345678, code, 0), RC_OK);
    ASSERT_TRUE(ReadPicture(dst.get()) == want) << "code 0x" << std::hex << code;
  }
}

TEST(Rop3, EveryOperandFormat) {
  const Picture d = RandomPicture(PF_RGBA32, 12, 5, 1);
  uint32_t seed = 10;
  for (uint32_t sf : kFormats)
    for (uint32_t pf : kFormats)
      for (uint32_t code : {0xCAu, 0x96u, 0x1Bu}) {
        // The results of all three codes depend on all three operands: 0xCA takes source bits
        // where the pattern is 1 and destination bits elsewhere, and 0x96 is the exclusive-or of
        // the three.
        const Picture s = RandomPicture(sf, 13, 6, seed++, sf == PF_INDEXED8 ? 40 : 0), p = RandomPicture(pf, 12, 7, seed++, pf == PF_INDEXED8 ? 40 : 0);
        PagePtr dst = MakePage(d), src = MakePage(s), pat = MakePage(p);
        // The 10 x 4 area ends exactly at the source's right and bottom edges, 3 + 10 = 13 and 2 +
        // 4 = 6, so its last row and column are read.
        const ZB_RECT rect{2, 1, 12, 5};
        Picture want = d;
        ModelRop(want, rect, &s, 3, 2, 0, &p, 1, 2, 0, code, 4);
        ASSERT_EQ(IMG_PageRop3(dst.get(), &rect, src.get(), 3, 2, 0, pat.get(), 1, 2, 0, code, 4), RC_OK);
        EXPECT_TRUE(ReadPicture(dst.get()) == want) << "source " << sf << " pattern " << pf << " code 0x" << std::hex << code;
      }
}

TEST(Rop3, AreasFollowTheOperandPages) {
  const Picture d = RandomPicture(PF_RGB24, 10, 8, 1), s = RandomPicture(PF_GRAY8, 6, 5, 2), p = RandomPicture(PF_RGB24, 7, 9, 3);
  PagePtr src = MakePage(s), pat = MakePage(p);
  struct Case {
    ZB_RECT rect;
    int32_t x, y, px, py;
    ZB_RECT area;  // in the destination
    int32_t ax, ay, apx, apy;  // the operands' origins at the area's top left
  };
  // In the first case the source leaves 6 - 1 = 5 columns and 5 rows, and cutting off the left
  // overhang does not advance the origins. In the second, origins of -2 and -3 push the left edge
  // from 2 to 4 and the top from 1 to 4, and each shift also moves the other operand's origin.
  const Case cases[] = {
      {{-3, 2, 20, 20}, 1, 0, 0, 0, {0, 2, 5, 7}, 1, 0, 0, 0},  // clipped by the page, the source and the pattern
      {{2, 1, 9, 8}, -2, 0, 0, -3, {4, 4, 9, 6}, 0, 3, 2, 0},  // origins left of and above their pages move the area
  };
  for (const Case& c : cases) {
    PagePtr dst = MakePage(d);
    Picture want = d;
    ModelRop(want, c.area, &s, c.ax, c.ay, 0, &p, c.apx, c.apy, 0, 0xE2, 0);
    ASSERT_EQ(IMG_PageRop3(dst.get(), &c.rect, src.get(), c.x, c.y, 0, pat.get(), c.px, c.py, 0, 0xE2, 0), RC_OK);
    EXPECT_TRUE(ReadPicture(dst.get()) == want) << c.rect.left << "," << c.rect.top;
  }
  PagePtr dst = MakePage(d);
  const ZB_RECT beyond{0, 0, 10, 8};
  EXPECT_EQ(IMG_PageRop3(dst.get(), &beyond, src.get(), 6, 0, 0, nullptr, 0, 0, 0, 0xCC, 0), RC_INVALID_ARG) << "source origin past the source";
  const ZB_RECT empty{3, 3, 3, 8};
  // An empty rectangle is an argument error here.
  EXPECT_EQ(IMG_PageRop3(dst.get(), &empty, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0x55, 0), RC_INVALID_ARG);
  EXPECT_TRUE(ReadPicture(dst.get()) == d);
}

TEST(Rop3, DescribedCodesAndRefusals) {
  const Picture d = RandomPicture(PF_RGBA32, 5, 4, 1), s = RandomPicture(PF_RGBA32, 5, 4, 2);
  PagePtr src = MakePage(s);
  {
    PagePtr dst = MakePage(d);
    // The alpha flag is needed for the full comparison; without it the destination would keep its
    // own alpha.
    ASSERT_EQ(IMG_PageRop3(dst.get(), nullptr, src.get(), 0, 0, 0, nullptr, 0, 0, 0, 0xCC, IMG_ROP_ALPHA), RC_OK);
    EXPECT_TRUE(ReadPicture(dst.get()) == s) << "0xCC copies the source";
    ASSERT_EQ(IMG_PageRop3(dst.get(), nullptr, nullptr, 0, 0, 0, nullptr, 0, 0, 0xFF332211, 0xF0, IMG_ROP_ALPHA), RC_OK);
    const Picture got = ReadPicture(dst.get());
    // 0xF0 yields the pattern, here a solid colour, which arrives in the page with its red and
    // blue bytes exchanged.
    for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(got.px[4 * i] | got.px[4 * i + 1] << 8 | got.px[4 * i + 2] << 16 | uint32_t(got.px[4 * i + 3]) << 24, 0xFF112233u);
  }
  PagePtr dst = MakePage(d);
  ASSERT_EQ(IMG_PageRop3(dst.get(), nullptr, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0xAA, IMG_ROP_ALPHA), RC_OK);
  EXPECT_TRUE(ReadPicture(dst.get()) == d) << "0xAA leaves the destination";
  ASSERT_EQ(IMG_PageRop3(dst.get(), nullptr, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0x55, 0), RC_OK);
  Picture inverted = d;
  for (size_t i = 0; i < inverted.px.size(); ++i)
    if (i % 4 != 3) inverted.px[i] = uint8_t(~inverted.px[i]);
  EXPECT_TRUE(ReadPicture(dst.get()) == inverted) << "0x55 inverts; the alpha stays without the flag";

  PagePtr gray = MakePage(RandomPicture(PF_GRAY8, 5, 4, 3));
  // Gray pages serve as operands but not as the destination.
  EXPECT_EQ(IMG_PageRop3(gray.get(), nullptr, src.get(), 0, 0, 0, nullptr, 0, 0, 0, 0xCC, 0), RC_INVALID_PAGE_FORMAT);
  Rec(src.get())->format = PF_VECTOR;
  EXPECT_EQ(IMG_PageRop3(dst.get(), nullptr, src.get(), 0, 0, 0, nullptr, 0, 0, 0, 0xCC, 0), RC_INVALID_PAGE_FORMAT);
  EXPECT_EQ(IMG_PageRop3(src.get(), nullptr, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0x55, 0), RC_INVALID_PAGE_FORMAT);
  Rec(src.get())->format = PF_RGBA32;
  // The page still holds the inverted picture, so the refused calls wrote nothing.
  EXPECT_TRUE(ReadPicture(dst.get()) == inverted);
  EXPECT_EQ(IMG_PageRop3(nullptr, nullptr, src.get(), 0, 0, 0, nullptr, 0, 0, 0, 0xCC, 0), RC_INVALID_ARG);
  Rec(src.get())->sourceIndex = 0;
  EXPECT_EQ(IMG_PageRop3(dst.get(), nullptr, src.get(), 0, 0, 0, nullptr, 0, 0, 0, 0xCC, 0), RC_PAGE_NOT_DECODED);
  Rec(src.get())->sourceIndex = -1;
  // Format queries: destinations 5 and 6; 1 to 3 ask for 5, 4 for 6; operands any raster format.
  for (uint32_t f = 0; f <= 7; ++f) {
    uint32_t asked = f;
    const ZRESULT rc = IMG_PageRop3(IMG_FORMAT_QUERY(&asked), nullptr, src.get(), 0, 0, 0, nullptr, 0, 0, 0, 0xCC, 0);
    const bool ok = f == 5 || f == 6;
    EXPECT_EQ(rc, ok ? RC_OK : RC_WARN_CONVERSION_NEEDED) << f;
    EXPECT_EQ(asked, ok ? f : (f >= 1 && f <= 3) ? 5u : 6u) << f;
    uint32_t operand = f;
    // The pattern position answers queries too, against a real destination: 1 to 6 are kept, and 0
    // and 7 turn into 6.
    EXPECT_EQ(IMG_PageRop3(dst.get(), nullptr, nullptr, 0, 0, 0, IMG_FORMAT_QUERY(&operand), 0, 0, 0, 0xF0, 0), f >= 1 && f <= 6 ? RC_OK : RC_WARN_CONVERSION_NEEDED);
    EXPECT_EQ(operand, f >= 1 && f <= 6 ? f : 6u);
  }
}
