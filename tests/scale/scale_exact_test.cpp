// Every worker against the resampling rules: each (source, destination, method) triple
// that has a worker runs over a table of geometries (odd sizes, one-pixel pages, up and
// down by non-integer factors, fractional rectangles touching the page edges, mixed
// directions) into a rectangle of a destination page whose other pixels must stay.
#include "scale_reference.h"

using namespace geomtest;
using scaleref::Rect;

namespace {

struct Geometry {
  const char* what;
  uint32_t srcW, srcH;
  Rect source;
  uint32_t dstW, dstH;  // destination page
  ZB_RECT dest;
};

const Geometry kGeometries[] = {
    {"down 7x5 to 3x2", 7, 5, {0, 0, 7, 5}, 3, 2, {0, 0, 3, 2}},
    {"up 7x5 to 17x11", 7, 5, {0, 0, 7, 5}, 17, 11, {0, 0, 17, 11}},
    {"one pixel to 3x3", 1, 1, {0, 0, 1, 1}, 3, 3, {0, 0, 3, 3}},
    {"one pixel kept", 1, 1, {0, 0, 1, 1}, 1, 1, {0, 0, 1, 1}},
    {"down by 2.6", 13, 11, {0, 0, 13, 11}, 5, 4, {0, 0, 5, 4}},
    {"down by 4", 16, 12, {0, 0, 16, 12}, 4, 3, {0, 0, 4, 3}},
    {"fraction touching left and bottom", 9, 7, {0.3, 0, 9, 6.6}, 9, 8, {2, 1, 7, 5}},
    {"fraction touching top and right", 9, 7, {2.75, 0, 9, 3.4}, 12, 6, {1, 1, 12, 6}},
    {"inside one column", 9, 7, {2.25, 1.5, 2.75, 3.2}, 6, 5, {1, 0, 6, 4}},
    {"one column up", 9, 7, {0, 0, 1, 7}, 4, 3, {0, 0, 4, 3}},
    {"wider and shorter", 5, 12, {0, 0, 5, 12}, 11, 4, {0, 0, 11, 4}},
    {"narrower and taller", 12, 5, {0, 0, 12, 5}, 4, 11, {0, 0, 4, 11}},
    {"same size, half pixel shift", 6, 4, {0.5, 0, 6, 4}, 6, 4, {0, 0, 6, 4}},
    {"bilevel bytes: rectangle from x 3", 21, 6, {1, 0, 20, 6}, 30, 8, {3, 1, 27, 7}},
    {"many columns into one", 40, 3, {0, 0, 40, 3}, 1, 2, {0, 0, 1, 2}},
    {"wide reduction by 37.3", 373, 2, {0, 0, 373, 2}, 10, 1, {0, 0, 10, 1}},
};

// A source page of the format; bilevel pages get a coloured palette so that the
// converting workers show they read it.
HPAGE SourcePage(uint32_t w, uint32_t h, uint32_t format, uint32_t seed) {
  HPAGE page = MakePage(w, h, format, seed);
  if (format == PF_BILEVEL) {
    const uint32_t two[2] = {0x00204060, 0x00F0C080};
    EXPECT_EQ(IMG_PageSetPalette(page, two, 2), RC_OK);
  }
  return page;
}

TEST(ScaleExact, EveryWorkerMatchesTheRulesOnEveryGeometry) {
  int triples = 0;
  for (int method = 0; method <= 2; ++method) {
    for (uint32_t src = PF_BILEVEL; src <= PF_RGBA32; ++src) {
      for (uint32_t dst = PF_BILEVEL; dst <= PF_RGBA32; ++dst) {
        uint32_t s = src, d = dst;
        if (IMG_PageScaleFromF(IMG_FORMAT_QUERY(&d), nullptr, IMG_FORMAT_QUERY(&s), 0, 0, 1, 1, method) != RC_OK) continue;
        ++triples;
        for (const Geometry& g : kGeometries) {
          SCOPED_TRACE(testing::Message() << "method " << method << ", " << src << " -> " << dst << ", " << g.what);
          PageOwner source(SourcePage(g.srcW, g.srcH, src, 7 + src));
          PageOwner target(MakePage(g.dstW, g.dstH, dst, 3));
          const Snapshot in = Take(source), before = Take(target);
          const bool palette = src == PF_BILEVEL || src == PF_INDEXED8;
          ASSERT_EQ(IMG_PageScaleFromF(target, &g.dest, source, g.source.left, g.source.top, g.source.right, g.source.bottom, method), RC_OK);
          const uint32_t w = uint32_t(g.dest.right - g.dest.left), h = uint32_t(g.dest.bottom - g.dest.top);
          const Snapshot want = scaleref::Into(before, g.dest, scaleref::Resample(in, palette ? in.palette.data() : nullptr, g.source, w, h, dst, method));
          const Snapshot have = Take(target);
          EXPECT_EQ(Diff(have, want), "");
          EXPECT_EQ(have.palette, before.palette) << "the destination's palette stays";
          EXPECT_EQ(Diff(Take(source), in), "") << "the source stays";
        }
      }
    }
  }
  // 26 nearest-neighbour workers (bits, indexed to indexed, 24 into formats 3..6) and
  // 24 for each weighted method.
  EXPECT_EQ(triples, 26 + 24 + 24);
}

// IMG_PageScale in place, for each format and method it accepts, against the same
// rules over the whole page; the page keeps its palette and takes both change flags.
TEST(ScaleExact, ScalingAPageInPlace) {
  const struct {
    uint32_t w, h, newW, newH;
  } sizes[] = {{7, 5, 3, 2}, {7, 5, 17, 11}, {1, 1, 3, 3}, {10, 1, 1, 4}, {33, 9, 8, 27}};
  for (int method = 0; method <= 2; ++method) {
    for (uint32_t format = PF_BILEVEL; format <= PF_RGBA32; ++format) {
      if (method > 0 && format <= PF_INDEXED8) continue;
      for (const auto& z : sizes) {
        SCOPED_TRACE(testing::Message() << "method " << method << ", format " << format << ", " << z.w << "x" << z.h << " to " << z.newW << "x" << z.newH);
        PageOwner page(MakePage(z.w, z.h, format, 11));
        const Snapshot before = Take(page);
        Rec(page)->changeFlags = 0;
        ASSERT_EQ(IMG_PageScale(page, z.newW, z.newH, method), RC_OK);
        Snapshot want = before;
        want.width = z.newW, want.height = z.newH;
        want.pixels = scaleref::Resample(before, nullptr, {0, 0, double(z.w), double(z.h)}, z.newW, z.newH, format, method);
        const Snapshot have = Take(page);
        EXPECT_EQ(Diff(have, want), "");
        EXPECT_EQ(have.palette, before.palette);
        EXPECT_EQ(have.paletteCount, before.paletteCount);
        EXPECT_TRUE(have.paddingClear);
        EXPECT_EQ(Rec(page)->changeFlags, zor::kChangedPixels | zor::kChangedGeometry);
      }
    }
  }
}

}  // namespace
