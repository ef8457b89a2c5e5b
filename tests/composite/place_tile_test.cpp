// Placing and tiling: every format pair against pixels computed from the definitions,
// for rectangles partly outside either page, negative origins and single pixels.
#include "composite_test_util.h"

using namespace comptest;

namespace {

// The source is smaller than the destination on both axes, so a rectangle that covers the whole
// destination still runs off the source: {0, 0, 11, 7} from (0, 0) can fill at most 9 x 6 pixels,
// and the rest must keep its old values.
constexpr uint32_t kDstW = 11, kDstH = 7, kSrcW = 9, kSrcH = 6;

// One placing case. The rectangle is in destination pixels with right and bottom exclusive, so {4,
// 2, 5, 3} is a single pixel; x and y are the source position that goes with the rectangle, and
// they may be negative.
struct Geometry {
  ZB_RECT rect;
  int32_t x, y;
  const char* what;
};
const Geometry kGeometries[] = {
    {{-2, 1, 5, 5}, 1, 0, "rectangle left of the page"},
    {{3, -1, 20, 4}, -2, 1, "negative source x, rectangle above the page"},
    {{4, 2, 5, 3}, 6, 4, "one pixel"},
    {{0, 0, 11, 7}, 0, 0, "whole page"},
    {{5, 3, 30, 30}, 4, 2, "beyond the right and bottom of both"},
    {{2, 2, 9, 6}, -3, -2, "negative origin on both axes"},
};

// A destination whose palette (if any) has room, and a source whose palette colours
// partly equal destination entries, so palette copies take both roads.
struct Pair {
  Picture dst, src;
};
Pair MakePair(uint32_t dstFormat, uint32_t srcFormat, uint32_t seed) {
  Pair p;
  // A 1-bit destination starts with one entry of two and an 8-bit one with 40 of 256, which leaves
  // entries free for a merge to append.
  p.dst = RandomPicture(dstFormat, kDstW, kDstH, seed, dstFormat == PF_BILEVEL ? 1 : 40);
  p.src = RandomPicture(srcFormat, kSrcW, kSrcH, seed + 100, srcFormat == PF_INDEXED8 ? 16 : 0);
  if (srcFormat == PF_BILEVEL) {
    p.src.palette[0] = p.dst.palette[0];
  } else if (srcFormat == PF_INDEXED8) {
    // Source entries 0 to 7 repeat destination entries 0, 3, 6 up to 21, so pixels that use them
    // need no new entry. Entries 8 to 15 keep their random colours and normally have to be
    // appended.
    for (uint32_t i = 0; i < 8; ++i) p.src.palette[i] = p.dst.palette[i * 3];
  }
  return p;
}

// Sum of the squared differences of the three low bytes; the top byte is ignored. From 0x000107 to
// 0x000007 it is 1, to 0x000006 it is 2. The largest result is 3 * 255 * 255 = 195075, so ~0u can
// stand for "farther than any colour".
uint32_t Distance(uint32_t a, uint32_t b) {
  uint32_t d = 0;
  for (int s = 0; s < 24; s += 8) {
    const int t = int((a >> s) & 0xFF) - int((b >> s) & 0xFF);
    d += uint32_t(t * t);
  }
  return d;
}
// The strict comparison keeps the lowest index among equally near entries, the opposite of the
// search for equal colours in ModelMerge, which takes the highest. With a count of 0 the result is
// 0 and no entry is read.
uint32_t NearestOf(uint32_t c, const std::vector<uint32_t>& pal, uint32_t count) {
  uint32_t best = 0;
  for (uint32_t j = 1; j < count; ++j)
    if (Distance(c, pal[j]) < Distance(c, pal[best])) best = j;
  return best;
}

// The palette merge as described: used source colours in index order; equal colours
// take the last equal entry; the others, farthest first, are appended while there is
// room, the rest take the nearest entry. False when they do not fit without flag 2.
bool ModelMerge(Picture& dst, const Picture& src, const bool used[256], uint32_t flags, uint32_t map[256]) {
  const uint32_t limit = dst.format == PF_BILEVEL ? 2 : 256;
  // This count stays fixed while matches are sought, so a source colour is compared only with
  // entries that were there before the merge. Two equal source colours without a match are
  // therefore two separate items in the unmatched list.
  uint32_t count = std::min(dst.paletteCount, limit);
  std::vector<std::pair<uint32_t, uint32_t>> unmatched;  // (index, distance)
  for (uint32_t i = 0; i < 256; ++i) {
    if (!used[i]) continue;
    // Only the low 24 bits decide equality, while an appended entry is copied whole, top byte
    // included.
    const uint32_t c = src.palette[i] & 0xFFFFFF;
    bool found = false;
    // Counting down and stopping at the first hit is what selects the last of several equal
    // entries.
    for (uint32_t j = count; j-- > 0 && !found;)
      if ((dst.palette[j] & 0xFFFFFF) == c) map[i] = j, found = true;
    // The distance to the nearest old entry is the sort key. With an empty destination palette
    // every colour gets ~0u, so the stable sort leaves them in index order.
    if (!found) unmatched.push_back({i, count ? Distance(c, dst.palette[NearestOf(c, dst.palette, count)]) : ~0u});
  }
  // The check comes before the first write to dst, so a refused merge leaves the palette and its
  // count alone. With 254 entries and three new colours, 257 is over 256 and the answer is false;
  // with flag 2 the merge goes on.
  if (!(flags & 2) && count + unmatched.size() > limit) return false;
  // The sort has to be stable: colours at the same distance must keep their index order, because
  // that order decides which entry each one gets and which of them still finds room.
  std::stable_sort(unmatched.begin(), unmatched.end(), [](auto& a, auto& b) { return a.second > b.second; });
  for (auto [i, d] : unmatched) {
    if (count < limit) {
      dst.palette[count] = src.palette[i];
      map[i] = count++;
    } else {
      // The palette is full here, and the search covers the entries appended just before as well
      // as the old ones.
      map[i] = NearestOf(src.palette[i], dst.palette, count);
    }
  }
  dst.paletteCount = count;
  return true;
}

// What IMG_PagePlace makes of dst; returns the expected code.
ZRESULT ModelPlace(Picture& dst, const Picture& src, const Geometry& g, uint32_t flags) {
  const uint32_t df = dst.format, sf = src.format;
  // The order of the format codes matters here: everything from PF_GRAY8 up takes any source.
  // Below that, a 1-bit page takes only 1-bit sources and an 8-bit indexed page takes both palette
  // formats.
  const bool worker = df >= PF_GRAY8 || (df == PF_BILEVEL && sf == PF_BILEVEL) || (df == PF_INDEXED8 && IsPalette(sf));
  if (!worker) return RC_INVALID_PAGE_FORMAT;
  if (IsPalette(df)) {
    bool used[256] = {};
    bool any = false;
    // A first pass marks only the indices of pixels that will really be copied. Source colours
    // outside the mapped area must not use up palette room or cause a refusal.
    ForEachMapped(dst, src, g.rect, g.x, g.y, [&](uint32_t, uint32_t, uint32_t sx, uint32_t sy) { used[*src.At(sx, sy)] = any = true; });
    // When the areas do not meet, the palette stays as it is and the call still succeeds.
    if (!any) return RC_OK;
    uint32_t map[256] = {};
    Picture merged = dst;
    if (!ModelMerge(merged, src, used, flags, map)) return RC_INVALID_COLOR;
    dst = merged;
    ForEachMapped(dst, src, g.rect, g.x, g.y, [&](uint32_t dx, uint32_t dy, uint32_t sx, uint32_t sy) { *dst.At(dx, dy) = uint8_t(map[*src.At(sx, sy)]); });
    return RC_OK;
  }
  ForEachMapped(dst, src, g.rect, g.x, g.y, [&](uint32_t dx, uint32_t dy, uint32_t sx, uint32_t sy) {
    const Colour c = ColourAt(src, sx, sy);
    const std::vector<uint32_t> s = LevelsFor(df, c);
    uint8_t* d = dst.At(dx, dy);
    const bool alphaDst = HasAlpha(df);
    uint8_t& da = d[AlphaIndex(df)];
    // Plain copy, used without flag 4 or when the source has no alpha. A destination with alpha
    // takes over the source alpha, or becomes opaque (255) if there is none.
    if (!(flags & 4) || !c.hasAlpha) {
      for (size_t i = 0; i < s.size(); ++i) d[i] = uint8_t(s[i]);
      if (alphaDst) da = uint8_t(c.hasAlpha ? c.a : 255);
    } else if (df == PF_RGBA32 && sf == PF_RGBA32) {
      const uint32_t sa = c.a, a0 = da;
      const uint32_t out = (255 * sa + (255 - sa) * a0 + 126) / 255;
      // This happens only when both alphas are 0. The colour bytes then keep their old values, and
      // the division by out below is never reached with 0.
      if (out == 0) {
        da = 0;
        return;
      }
      // With sa = 128, a0 = 255, a source level of 200 and an old level of 100, this is 38426 /
      // 255 = 150. The cap is needed because the added 63 weighs heavily at small alphas: sa = 1,
      // a0 = 0 and level 255 give 318, which would wrap in a byte.
      for (size_t i = 0; i < 3; ++i) d[i] = uint8_t(std::min<uint32_t>(255, (255 * (63 + sa * s[i]) + a0 * (63 + (255 - sa) * d[i])) / (255 * out)));
      da = uint8_t(out);
    } else {
      // For the remaining pairs the source alpha is the weight for the colours and also for the
      // destination alpha, which moves towards the source alpha by that same weight.
      for (size_t i = 0; i < s.size(); ++i) d[i] = ExactBlend(c.a, s[i], d[i]);
      if (alphaDst) da = ExactBlend(c.a, c.a, da);
    }
  });
  return RC_OK;
}

// Palette destinations and 1-bit sources are refused, but an 8-bit indexed source is accepted.
// There is no palette merge here, since such a source is read through its colours.
ZRESULT ModelAlphaPlace(Picture& dst, const Picture& src, const Geometry& g, uint32_t opacity, uint32_t flags) {
  const uint32_t df = dst.format, sf = src.format;
  if (df < PF_GRAY8 || sf == PF_BILEVEL) return RC_INVALID_PAGE_FORMAT;
  ForEachMapped(dst, src, g.rect, g.x, g.y, [&](uint32_t dx, uint32_t dy, uint32_t sx, uint32_t sy) {
    uint8_t* d = dst.At(dx, dy);
    // Between equal formats every channel is mixed by the opacity, alpha included, and flag 4 has
    // no effect.
    if (df == sf) {
      for (uint32_t i = 0; i < ChannelsOf(df); ++i) d[i] = ExactBlend(opacity, src.At(sx, sy)[i], d[i]);
      return;
    }
    const Colour c = ColourAt(src, sx, sy);
    const std::vector<uint32_t> s = LevelsFor(df, c);
    // Opacity and source alpha multiply into one weight: opacity 77 with alpha 200 gives (15400 +
    // 63) / 255 = 60. At opacity 255 the weight is the source alpha itself.
    const uint32_t ea = (opacity * c.a + 63) / 255;
    // Only the colour levels are written, so between different formats the destination alpha keeps
    // its old value.
    for (size_t i = 0; i < s.size(); ++i) d[i] = (flags & 4) && c.hasAlpha ? ExactBlend(ea, s[i], d[i]) : ShiftedBlend(opacity, s[i], d[i]);
  });
  return RC_OK;
}

// One tiling case: the area to fill, the part of the source that serves as the tile, and the tile
// position (ox, oy) at which the top left pixel starts.
struct TileCase {
  ZB_RECT dstRect, srcRect;
  int32_t ox, oy;
  const char* what;
};
const TileCase kTileCases[] = {
    {{1, 1, 11, 6}, {2, 1, 6, 4}, 1, 2, "a 4 x 3 tile from inside the source"},
    {{-3, -1, 8, 30}, {-5, 3, 3, 40}, 5, -7, "rectangles beyond the pages, origin past the tile"},
    {{0, 0, 11, 7}, {0, 0, 9, 6}, 0, 0, "whole source onto the whole page"},
    {{10, 6, 11, 7}, {8, 5, 9, 6}, 0, 0, "one pixel"},
};

// IMG_PageTile / IMG_PageAlphaTile as described.
ZRESULT ModelTile(Picture& dst, Picture src, const TileCase& t, uint32_t opacity, uint32_t flags) {
  const uint32_t df = dst.format, sf = src.format;
  if (df < PF_GRAY8) return RC_INVALID_PAGE_FORMAT;
  // Tiling starts at the clipped corner, so cutting off the left or top does not shift the
  // pattern. In the second case {-3, -1, 8, 30} becomes {0, 0, 8, 7} and the tile {-5, 3, 3, 40}
  // becomes {0, 3, 3, 6}.
  const ZB_RECT d{std::max(0, t.dstRect.left), std::max(0, t.dstRect.top), std::min<int32_t>(dst.width, t.dstRect.right), std::min<int32_t>(dst.height, t.dstRect.bottom)};
  const ZB_RECT s{std::max(0, t.srcRect.left), std::max(0, t.srcRect.top), std::min<int32_t>(src.width, t.srcRect.right), std::min<int32_t>(src.height, t.srcRect.bottom)};
  if (d.left >= d.right || d.top >= d.bottom || s.left >= s.right || s.top >= s.bottom) return RC_OK;
  // Opacity scales the source levels and does not mix them with the destination: white at 128
  // becomes (32640 + 63) / 255 = 128. The bytes of a palette source are indices, so its palette is
  // scaled instead, keeping the top byte. For formats with alpha the alpha byte is scaled too, and
  // with flag 4 that scaled alpha is the blend weight.
  if (opacity != 255) {
    auto scale = [&](uint32_t c) { return (opacity * c + 63) / 255; };
    if (IsPalette(sf)) {
      for (uint32_t& e : src.palette) e = (e & 0xFF000000) | scale(e & 0xFF) | scale((e >> 8) & 0xFF) << 8 | scale((e >> 16) & 0xFF) << 16;
    } else {
      for (uint8_t& v : src.px) v = uint8_t(scale(v));
    }
  }
  const uint32_t tw = uint32_t(s.right - s.left), th = uint32_t(s.bottom - s.top);
  // Positive origins wrap around the tile and negative ones count as 0. In the second case the
  // tile is 3 x 3, so (5, -7) becomes (2, 0) and the first row reads source columns 2, 0, 1.
  const uint32_t ox = t.ox > 0 ? uint32_t(t.ox) % tw : 0, oy = t.oy > 0 ? uint32_t(t.oy) % th : 0;
  // The computed stretch is one tile wide, or the whole row if the destination is narrower. Both
  // areas are known to be non-empty here, so the remainders by tw, th and first never divide by 0.
  const uint32_t width = uint32_t(d.right - d.left), first = std::min(tw, width);
  for (uint32_t r = 0; r < uint32_t(d.bottom - d.top); ++r) {
    const uint32_t dy = uint32_t(d.top) + r, sy = uint32_t(s.top) + (oy + r) % th;
    for (uint32_t i = 0; i < first; ++i) {
      const Colour c = ColourAt(src, uint32_t(s.left) + (ox + i) % tw, sy);
      const std::vector<uint32_t> lv = LevelsFor(df, c);
      uint8_t* p = dst.At(uint32_t(d.left) + i, dy);
      if ((flags & 4) && c.hasAlpha) {
        for (size_t k = 0; k < lv.size(); ++k) p[k] = ExactBlend(c.a, lv[k], p[k]);
        if (HasAlpha(df)) p[AlphaIndex(df)] = ExactBlend(c.a, c.a, p[AlphaIndex(df)]);
      } else {
        for (size_t k = 0; k < lv.size(); ++k) p[k] = uint8_t(lv[k]);
        if (HasAlpha(df)) p[AlphaIndex(df)] = uint8_t(c.hasAlpha ? c.a : 255);
      }
    }
    // The other columns repeat finished destination pixels, not the source. With flag 4 the old
    // pixels under the first tile therefore show again in every repeat, and those under the later
    // columns do not show at all.
    for (uint32_t i = first; i < width; ++i) memcpy(dst.At(uint32_t(d.left) + i, dy), dst.At(uint32_t(d.left) + i % first, dy), ChannelsOf(df));
  }
  return RC_OK;
}

}  // namespace

TEST(Place, EveryFormatPairAgainstTheDefinition) {
  uint32_t seed = 1;
  for (uint32_t df : kFormats)
    for (uint32_t sf : kFormats)
      for (uint32_t flags : {0u, 4u, 6u})
        for (const Geometry& g : kGeometries) {
          const Pair pair = MakePair(df, sf, seed++);
          PagePtr dst = MakePage(pair.dst), src = MakePage(pair.src);
          Picture want = pair.dst;
          const ZRESULT wantRc = ModelPlace(want, pair.src, g, flags);
          EXPECT_EQ(IMG_PagePlace(dst.get(), &g.rect, src.get(), g.x, g.y, flags), wantRc) << Describe(df, sf, flags) << ", " << g.what;
          // This is compared for refused pairs too: the model leaves its picture alone then, so
          // the page must also be unchanged.
          EXPECT_TRUE(ReadPicture(dst.get()) == want) << Describe(df, sf, flags) << ", " << g.what;
          EXPECT_TRUE(ReadPicture(src.get()) == pair.src) << "the source stays";
        }
}

TEST(AlphaPlace, EveryFormatPairAndOpacityAgainstTheDefinition) {
  uint32_t seed = 1000;
  for (uint32_t df : kFormats)
    for (uint32_t sf : kFormats)
      for (uint32_t flags : {0u, 4u})
        for (uint32_t opacity : {0u, 77u, 255u})
          for (const Geometry& g : kGeometries) {
            const Pair pair = MakePair(df, sf, seed++);
            PagePtr dst = MakePage(pair.dst), src = MakePage(pair.src);
            Picture want = pair.dst;
            const ZRESULT wantRc = ModelAlphaPlace(want, pair.src, g, opacity, flags);
            EXPECT_EQ(IMG_PageAlphaPlace(dst.get(), &g.rect, src.get(), g.x, g.y, uint8_t(opacity), flags), wantRc)
                << Describe(df, sf, flags) << " opacity " << opacity << ", " << g.what;
            EXPECT_TRUE(ReadPicture(dst.get()) == want) << Describe(df, sf, flags) << " opacity " << opacity << ", " << g.what;
          }
}

TEST(Tile, EveryFormatPairAgainstTheDefinition) {
  uint32_t seed = 5000;
  for (uint32_t df : kFormats)
    for (uint32_t sf : kFormats)
      for (uint32_t flags : {0u, 4u})
        for (uint32_t opacity : {255u, 128u})
          for (const TileCase& t : kTileCases) {
            const Pair pair = MakePair(df, sf, seed++);
            PagePtr dst = MakePage(pair.dst), src = MakePage(pair.src);
            Picture want = pair.dst;
            const ZRESULT wantRc = ModelTile(want, pair.src, t, opacity, flags);
            const IMG_POINT origin{t.ox, t.oy};
            // The model skips its scaling at 255, so it serves as the reference for the plain tile
            // call as well as for the alpha one.
            const ZRESULT rc = opacity == 255 ? IMG_PageTile(dst.get(), &t.dstRect, src.get(), &t.srcRect, &origin, flags)
                                              : IMG_PageAlphaTile(dst.get(), &t.dstRect, src.get(), &t.srcRect, &origin, uint8_t(opacity), flags);
            EXPECT_EQ(rc, wantRc) << Describe(df, sf, flags) << " opacity " << opacity << ", " << t.what;
            EXPECT_TRUE(ReadPicture(dst.get()) == want) << Describe(df, sf, flags) << " opacity " << opacity << ", " << t.what;
            EXPECT_TRUE(ReadPicture(src.get()) == pair.src) << "the source stays, its palette too";
          }
}

TEST(Tile, WholePagesWithoutRectanglesOrOrigin) {
  const Picture d = RandomPicture(PF_RGB24, 10, 5, 1), s = RandomPicture(PF_GRAY8, 3, 2, 2);
  PagePtr dst = MakePage(d), src = MakePage(s);
  Picture want = d;
  // Left-out rectangles stand for the whole pages and a left-out origin for (0, 0). Ten columns
  // are no multiple of three, so the last tile in each row is cut.
  ModelTile(want, s, {{0, 0, 10, 5}, {0, 0, 3, 2}, 0, 0, ""}, 255, 0);
  ASSERT_EQ(IMG_PageTile(dst.get(), nullptr, src.get(), nullptr, nullptr, 0), RC_OK);
  EXPECT_TRUE(ReadPicture(dst.get()) == want);
}

// The examples worked out in the description of the operations.
TEST(Place, DescribedExamples) {
  // Opacity 255 between different formats is the shifted blend: white becomes 254.
  PagePtr white24, dst32, dst24;
  ASSERT_EQ(IMG_PageCreateNew(2, 2, PF_RGB24, 0xFFFFFFFF, white24.out()), RC_OK);
  ASSERT_EQ(IMG_PageCreateNew(2, 2, PF_RGBA32, 0x00000000, dst32.out()), RC_OK);
  ASSERT_EQ(IMG_PageCreateNew(2, 2, PF_RGB24, 0xFF000000, dst24.out()), RC_OK);
  ASSERT_EQ(IMG_PageAlphaPlace(dst32.get(), nullptr, white24.get(), 0, 0, 255, 0), RC_OK);
  const std::vector<uint8_t> white254 = {254, 254, 254, 0, 254, 254, 254, 0, 254, 254, 254, 0, 254, 254, 254, 0};  // alpha stays 0
  EXPECT_EQ(ReadPicture(dst32.get()).px, white254);
  ASSERT_EQ(IMG_PageAlphaPlace(dst24.get(), nullptr, white24.get(), 0, 0, 255, 0), RC_OK);
  EXPECT_EQ(ReadPicture(dst24.get()).px, std::vector<uint8_t>(12, 255)) << "same format at 255 copies exactly";

  // A fully transparent 32-bit source with flag 4 leaves a 24-bit destination alone.
  PagePtr clear32;
  ASSERT_EQ(IMG_PageCreateNew(2, 2, PF_RGBA32, 0x00FFFFFF, clear32.out()), RC_OK);
  const Picture before = ReadPicture(dst24.get());
  // Alpha 0 makes the combined weight (200 * 0 + 63) / 255 = 0, whatever the opacity.
  ASSERT_EQ(IMG_PageAlphaPlace(dst24.get(), nullptr, clear32.get(), 0, 0, 200, 4), RC_OK);
  const ZB_RECT all{0, 0, 2, 2};
  ASSERT_EQ(IMG_PagePlace(dst24.get(), &all, clear32.get(), 0, 0, 4), RC_OK);
  EXPECT_TRUE(ReadPicture(dst24.get()) == before);

  // Alpha tile at 128 of white: level 128 everywhere, the destination does not show.
  PagePtr gray;
  ASSERT_EQ(IMG_PageCreateNew(5, 3, PF_GRAY8, 0xFF101010, gray.out()), RC_OK);
  ASSERT_EQ(IMG_PageAlphaTile(gray.get(), nullptr, white24.get(), nullptr, nullptr, 128, 0), RC_OK);
  EXPECT_EQ(ReadPicture(gray.get()).px, std::vector<uint8_t>(15, 128));

  // Origin (TW + 3, -5): each row starts at column 3, the first row at the top row.
  Picture ramp = RandomPicture(PF_GRAY8, 5, 4, 9);
  // Each level tells its place in the tile, row times ten plus column, so 13 is row 1, column 3.
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 5; ++x) *ramp.At(x, y) = uint8_t(10 * y + x);
  PagePtr tile = MakePage(ramp);
  PagePtr out;
  ASSERT_EQ(IMG_PageCreateNew(7, 2, PF_GRAY8, 0xFF000000, out.out()), RC_OK);
  // 8 % 5 = 3 picks the starting column and -5 counts as 0, so a row of seven reads columns 3, 4,
  // 0, 1, 2, 3, 4.
  const IMG_POINT origin{5 + 3, -5};
  ASSERT_EQ(IMG_PageTile(out.get(), nullptr, tile.get(), nullptr, &origin, 0), RC_OK);
  EXPECT_EQ(ReadPicture(out.get()).px, std::vector<uint8_t>({3, 4, 0, 1, 2, 3, 4, 13, 14, 10, 11, 12, 13, 14}));
}

TEST(Place, PaletteMerge) {
  // Farthest colours first while there is room; the rest to the nearest entry.
  Picture dst = RandomPicture(PF_INDEXED8, 4, 1, 1, 254);
  for (uint32_t i = 0; i < 254; ++i) dst.palette[i] = 0x000000 + i;  // dark blues
  Picture src = RandomPicture(PF_INDEXED8, 4, 1, 2, 4);
  src.palette[0] = 0x000005;  // equal to entry 5
  // The nearest old entry is entry 0, at 240 * 240 = 57600. The green below has the same distance,
  // so index order puts red at 254 and green at 255.
  src.palette[1] = 0xF00000;  // far from every blue (red 240)
  src.palette[2] = 0x00F000;  // as far (green 240): comes second
  // The distance is 1 to entry 7 and 2 to entries 6 and 8, so this colour comes last in the order
  // and finds the palette full.
  src.palette[3] = 0x000100 + 7;  // near
  // Each source colour is used by one pixel; an unused one would not take part in the merge.
  for (uint32_t x = 0; x < 4; ++x) *src.At(x, 0) = uint8_t(x);
  const ZB_RECT rect{0, 0, 4, 1};
  {
    PagePtr d = MakePage(dst), s = MakePage(src);
    EXPECT_EQ(IMG_PagePlace(d.get(), &rect, s.get(), 0, 0, 0), RC_INVALID_COLOR) << "three new colours, room for two";
    EXPECT_TRUE(ReadPicture(d.get()) == dst) << "a refused merge changes nothing";
  }
  PagePtr d = MakePage(dst), s = MakePage(src);
  ASSERT_EQ(IMG_PagePlace(d.get(), &rect, s.get(), 0, 0, IMG_COMPOSITE_NEAREST), RC_OK);
  const Picture got = ReadPicture(d.get());
  EXPECT_EQ(got.paletteCount, 256u);
  EXPECT_EQ(got.palette[254], 0xF00000u);
  EXPECT_EQ(got.palette[255], 0x00F000u);
  EXPECT_EQ(got.px, std::vector<uint8_t>({5, 254, 255, 7}));  // 0x000107 is nearest to entry 7

  // Equal colours map to the last equal entry.
  Picture twice = RandomPicture(PF_INDEXED8, 2, 1, 3, 10);
  twice.palette[2] = twice.palette[6] = 0x123456;
  Picture one = RandomPicture(PF_INDEXED8, 1, 1, 4, 1);
  one.palette[0] = 0x123456;
  PagePtr t = MakePage(twice), o = MakePage(one);
  const ZB_RECT first{0, 0, 1, 1};
  ASSERT_EQ(IMG_PagePlace(t.get(), &first, o.get(), 0, 0, 0), RC_OK);
  EXPECT_EQ(*ReadPicture(t.get()).At(0, 0), 6);
  // The match needs no new entry, so the count does not grow.
  EXPECT_EQ(ReadPicture(t.get()).paletteCount, 10u);
}

TEST(Place, SamePageOverlappingReadsTheOriginalPixels) {
  for (uint32_t f : kFormats) {
    const Picture pic = RandomPicture(f, 13, 9, f, f == PF_INDEXED8 ? 30 : 0);
    // Moves in both directions matter: a copy in a fixed row or column order would overwrite
    // pixels it still has to read for some of them. The move by (0, 0) makes every pixel its own
    // source.
    for (const auto& [dx, dy] : {std::pair{2, 1}, {-3, -2}, {5, 0}, {0, 0}}) {
      PagePtr page = MakePage(pic);
      Picture want = pic;
      const Geometry g{{dx, dy, dx + 13, dy + 9}, 0, 0, ""};
      // The model reads from pic, which never changes, and writes to want, so overlap cannot
      // disturb the expected result.
      ModelPlace(want, pic, g, 4);
      EXPECT_EQ(IMG_PagePlace(page.get(), &g.rect, page.get(), 0, 0, 4), RC_OK) << "format " << f;
      EXPECT_TRUE(ReadPicture(page.get()) == want) << "format " << f << " moved by " << dx << "," << dy;
    }
    // Tiling refuses palette destinations, so only the formats from PF_GRAY8 up go on.
    if (f < PF_GRAY8) continue;
    PagePtr page = MakePage(pic);
    Picture want = pic;
    const TileCase t{{1, 1, 13, 9}, {0, 0, 4, 3}, 1, 1, ""};
    ModelTile(want, pic, t, 128, 0);
    const IMG_POINT origin{1, 1};
    EXPECT_EQ(IMG_PageAlphaTile(page.get(), &t.dstRect, page.get(), &t.srcRect, &origin, 128, 0), RC_OK);
    EXPECT_TRUE(ReadPicture(page.get()) == want) << "format " << f << " tiled from itself";
  }
}

TEST(Place, RefusalsChangeNothing) {
  const Picture pic = RandomPicture(PF_RGB24, 6, 4, 1);
  PagePtr dst = MakePage(pic), src = MakePage(RandomPicture(PF_RGB24, 6, 4, 2));
  const ZB_RECT rect{0, 0, 6, 4};
  EXPECT_EQ(IMG_PagePlace(dst.get(), nullptr, src.get(), 0, 0, 0), RC_INVALID_ARG) << "the rectangle is required";
  EXPECT_EQ(IMG_PagePlace(nullptr, &rect, src.get(), 0, 0, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageTile(dst.get(), nullptr, nullptr, nullptr, nullptr, 0), RC_INVALID_ARG);
  // Empty intersections: nothing to do.
  for (const Geometry& g : {Geometry{{6, 0, 9, 4}, 0, 0, ""}, Geometry{{0, 0, 6, 4}, 6, 0, ""}, Geometry{{0, 0, 6, 4}, 0, -4, ""}, Geometry{{3, 1, 3, 4}, 0, 0, ""},
                            Geometry{{-6, 0, 0, 4}, 0, 0, ""}}) {
    // The rectangles start at the right edge, point past the source's right side, point above its
    // top, have no width, or end at column 0. Each one counts as success with nothing to copy.
    EXPECT_EQ(IMG_PagePlace(dst.get(), &g.rect, src.get(), g.x, g.y, 0), RC_OK);
    EXPECT_EQ(IMG_PageAlphaPlace(dst.get(), &g.rect, src.get(), g.x, g.y, 100, 0), RC_OK);
  }
  const ZB_RECT outside{10, 10, 20, 20};
  EXPECT_EQ(IMG_PageTile(dst.get(), &outside, src.get(), nullptr, nullptr, 0), RC_OK);
  EXPECT_EQ(IMG_PageTile(dst.get(), nullptr, src.get(), &outside, nullptr, 0), RC_OK);
  // Pages not decoded, with a device context out, or vector pages.
  Rec(src.get())->sourceIndex = 0;
  EXPECT_EQ(IMG_PagePlace(dst.get(), &rect, src.get(), 0, 0, 0), RC_PAGE_NOT_DECODED);
  // Both pages are unusable here, so the code returned shows which one is looked at first; the
  // alpha call below answers for the other page.
  EXPECT_EQ(IMG_PagePlace(nullptr, &rect, src.get(), 0, 0, 0), RC_PAGE_NOT_DECODED) << "the source is checked first";
  EXPECT_EQ(IMG_PageAlphaPlace(nullptr, &rect, src.get(), 0, 0, 9, 0), RC_INVALID_ARG) << "the destination is checked first";
  // Each altered record field is put back before the next check, so that every refusal has a
  // single cause.
  Rec(src.get())->sourceIndex = -1;
  Rec(dst.get())->gdiLock = 1;
  EXPECT_EQ(IMG_PageTile(dst.get(), nullptr, src.get(), nullptr, nullptr, 0), RC_PAGE_DC_IN_USE);
  Rec(dst.get())->gdiLock = 0;
  Rec(src.get())->format = PF_VECTOR;
  EXPECT_EQ(IMG_PagePlace(dst.get(), &rect, src.get(), 0, 0, 0), RC_INVALID_PAGE_FORMAT);
  EXPECT_EQ(IMG_PageAlphaTile(dst.get(), nullptr, src.get(), nullptr, nullptr, 50, 0), RC_INVALID_PAGE_FORMAT);
  Rec(src.get())->format = PF_RGB24;
  // No worker: 24-bit into 1-bit.
  PagePtr bits = MakePage(RandomPicture(PF_BILEVEL, 6, 4, 3));
  const Picture bitsBefore = ReadPicture(bits.get());
  EXPECT_EQ(IMG_PagePlace(bits.get(), &rect, src.get(), 0, 0, 0), RC_INVALID_PAGE_FORMAT);
  EXPECT_TRUE(ReadPicture(bits.get()) == bitsBefore);
  // One comparison at the end covers all the calls above that had dst as their destination.
  EXPECT_TRUE(ReadPicture(dst.get()) == pic);
}

TEST(Place, ProgressTicksOncePerRowWithoutStopping) {
  const Picture d = RandomPicture(PF_RGB24, 8, 6, 1), s = RandomPicture(PF_RGBA32, 8, 6, 2);
  PagePtr dst = MakePage(d), src = MakePage(s);
  ProgressProbe probe;
  probe.answer = 0;  // asks to stop: these operations do not look at the answer
  probe.Attach(dst.get());
  const ZB_RECT rect{0, 1, 8, 6};
  Picture want = d;
  ModelPlace(want, s, {rect, 0, 0, ""}, 4);
  EXPECT_EQ(IMG_PagePlace(dst.get(), &rect, src.get(), 0, 0, 4), RC_OK);
  EXPECT_TRUE(ReadPicture(dst.get()) == want) << "a stop request does not stop the copy";
  probe.answer = 1;
  probe.calls = 0;
  EXPECT_EQ(IMG_PageTile(dst.get(), &rect, src.get(), nullptr, nullptr, 0), RC_OK);
  // The rectangle spans rows 1 to 5, which makes five ticks.
  EXPECT_EQ(probe.calls, 5);
  probe.calls = 0;
  EXPECT_EQ(IMG_PageAlphaPlace(dst.get(), &rect, src.get(), 0, 0, 9, 0), RC_OK);
  EXPECT_EQ(probe.calls, 0) << "alpha place reports no progress";
}

TEST(Clone, CancelLeavesNoCloneAndKeepsThePage) {
  const Picture pic = RandomPicture(PF_BILEVEL, 37, 5, 1);
  PagePtr page = MakePage(pic);
  ProgressProbe probe;
  probe.answer = 0;
  probe.Attach(page.get());
  // The handle starts as a non-null value, so the null check below proves that the cancelled call
  // cleared it.
  HPAGE clone = reinterpret_cast<HPAGE>(1);
  // Column 3 of a 1-bit page lies inside a byte, and so does the end of the 27-pixel row, so the
  // clone has to shift bits and cannot copy whole bytes.
  const ZB_RECT part{3, 1, 30, 5};
  EXPECT_EQ(IMG_PageClone(page.get(), &clone, &part), RC_CANCELLED);
  EXPECT_EQ(clone, nullptr);
  EXPECT_TRUE(ReadPicture(page.get()) == pic);
  probe.answer = 1;
  PagePtr copy;
  ASSERT_EQ(IMG_PageClone(page.get(), copy.out(), &part), RC_OK);
  const Picture got = ReadPicture(copy.get());
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 27; ++x) ASSERT_EQ(*got.At(x, y), *pic.At(x + 3, y + 1)) << x << "," << y;
}
