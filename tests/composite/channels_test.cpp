// Channel operations: the selector tables of every format and channel, single pixels,
// fills and inversions, channel copies between every pair, and the split into three
// gray pages in every colour model.
#include <array>
#include <cmath>
#include <functional>

#include "composite_test_util.h"

using namespace comptest;

namespace {

// 0: the operation has the channel; otherwise the format a query suggests.
constexpr uint8_t W = 0;
// Rows are format numbers and columns are channels: 0 blue, 1 green, 2 red, 3 alpha. Palette pages
// can be read for the three colours through their palette. Asking gray (row 3) for alpha suggests
// 4, gray with alpha, where the other refusals suggest 6.
constexpr uint8_t kGet[7][4] = {{6, 6, 6, 6}, {W, W, W, 6}, {W, W, W, 6}, {W, W, W, 4}, {W, W, W, W}, {W, W, W, 6}, {W, W, W, W}};
// Stricter than reading: a palette pixel holds an index, so no channel of it can be written on its
// own, and a gray pixel takes a new level through channel 0 but not through 1 or 2.
constexpr uint8_t kSet[7][4] = {{6, 6, 6, 6}, {5, 5, 5, 6}, {5, 5, 5, 6}, {W, 5, 5, 4}, {W, 5, 5, W}, {W, W, W, 6}, {W, W, W, W}};
// Palette pages accept colour fills although kSet refuses them, since a fill rewrites palette
// entries instead of pixels. The inversion test takes its expectations from this table too.
constexpr uint8_t kFill[7][4] = {{6, 6, 6, 6}, {W, W, W, 6}, {W, W, W, 6}, {W, 5, 5, 4}, {W, 6, 6, W}, {W, W, W, 6}, {W, W, W, W}};
// Differs from kSet in the two palette rows alone, where blue suggests 3 instead of 5. The source
// side of a copy is judged by kGet.
constexpr uint8_t kCopyTo[7][4] = {{6, 6, 6, 6}, {3, 5, 5, 6}, {3, 5, 5, 6}, {W, 5, 5, 4}, {W, 5, 5, W}, {W, W, W, 6}, {W, W, W, W}};

// The channel value of a pixel as the operations read it.
uint8_t ChannelOf(const Picture& p, uint32_t x, uint32_t y, uint32_t channel) {
  // Valid just where kGet holds W: channel 3 of a 24-bit pixel would read the next pixel's first
  // byte, or run past px at the last pixel.
  const uint8_t* v = p.At(x, y);
  switch (p.format) {
    case PF_BILEVEL:
    case PF_INDEXED8: return uint8_t(p.palette[v[0]] >> (8 * channel));
    case PF_GRAY8: return v[0];
    case PF_GRAYALPHA16: return channel == 3 ? v[1] : v[0];
    default: return v[channel];
  }
}
// Where a pixel format keeps a channel.
uint32_t ByteOf(uint32_t format, uint32_t channel) { return format == PF_GRAYALPHA16 ? (channel == 3 ? 1 : 0) : format == PF_GRAY8 ? 0 : channel; }

}  // namespace

// Each combination gets a fresh page, is read, then written, and the whole page is compared
// afterwards, so a stray change to another pixel or to the palette fails as well.
TEST(Channels, GetAndSetEveryFormatAndChannel) {
  for (uint32_t f : kFormats)
    for (uint32_t c = 0; c < 4; ++c) {
      const Picture pic = RandomPicture(f, 5, 3, f * 4 + c, f == PF_INDEXED8 ? 20 : 0);
      PagePtr page = MakePage(pic);
      const IMG_POINT at{3, 2};
      uint8_t value = 0;
      const ZRESULT rc = IMG_PageGetChannel(page.get(), c, &at, &value);
      if (kGet[f][c] == W) {
        EXPECT_EQ(rc, RC_OK) << f << "/" << c;
        EXPECT_EQ(value, ChannelOf(pic, 3, 2, c)) << f << "/" << c;
      } else {
        EXPECT_EQ(rc, RC_INVALID_PAGE_FORMAT) << f << "/" << c;
        // value started at 0, so 255 proves that a refused read still writes its result.
        EXPECT_EQ(value, 255);
      }
      Picture want = pic;
      const ZRESULT setRc = IMG_PageSetChannel(page.get(), c, &at, 0x5C);
      if (kSet[f][c] == W) {
        EXPECT_EQ(setRc, RC_OK) << f << "/" << c;
        // Changes a single byte of the expected picture. When the write is refused, want stays
        // equal to pic and the comparison below demands an untouched page.
        want.At(3, 2)[ByteOf(f, c)] = 0x5C;
      } else {
        EXPECT_EQ(setRc, RC_INVALID_PAGE_FORMAT) << f << "/" << c;
      }
      EXPECT_TRUE(ReadPicture(page.get()) == want) << f << "/" << c;
      // The format queries answer from the same tables.
      for (auto [table, call] : {std::pair{&kGet, 0}, {&kSet, 1}, {&kFill, 2}}) {
        uint32_t asked = f;
        uint8_t v = 0;
        // The query wraps the address of a format number as a page handle, so the call answers
        // through asked without needing a page.
        const HPAGE q = IMG_FORMAT_QUERY(&asked);
        const ZRESULT qrc = call == 0 ? IMG_PageGetChannel(q, c, &at, &v) : call == 1 ? IMG_PageSetChannel(q, c, &at, 1) : IMG_PageFillChannel(q, c, nullptr, 1);
        EXPECT_EQ(qrc, (*table)[f][c] == W ? RC_OK : RC_WARN_CONVERSION_NEEDED) << f << "/" << c << " op " << call;
        // A supported pair leaves asked alone; otherwise it receives the suggestion. Reading alpha
        // from gray, for example, turns 3 into 4.
        EXPECT_EQ(asked, (*table)[f][c] == W ? f : (*table)[f][c]) << f << "/" << c << " op " << call;
      }
    }
}

// A point outside the page is no error: reading gives 255 and writing does nothing, both with
// RC_OK. Null pointers and channels above 3 are refused.
TEST(Channels, SinglePixelEdges) {
  PagePtr gray = MakePage(RandomPicture(PF_GRAY8, 4, 4, 1));
  uint8_t v = 0;
  const IMG_POINT outside{-1, 0};
  EXPECT_EQ(IMG_PageGetChannel(gray.get(), 0, &outside, &v), RC_OK);
  EXPECT_EQ(v, 255);
  const IMG_POINT in{1, 1};
  EXPECT_EQ(IMG_PageGetChannel(gray.get(), 2, &in, &v), RC_OK);
  EXPECT_EQ(v, *ReadPicture(gray.get()).At(1, 1)) << "red of a gray page is its level";
  const Picture before = ReadPicture(gray.get());
  EXPECT_EQ(IMG_PageSetChannel(gray.get(), 0, &outside, 7), RC_OK);
  // Rows run from 0 to 3, so y = 4 is the first one past the bottom edge.
  const IMG_POINT below{0, 4};
  EXPECT_EQ(IMG_PageSetChannel(gray.get(), 0, &below, 7), RC_OK);
  EXPECT_TRUE(ReadPicture(gray.get()) == before);
  EXPECT_EQ(IMG_PageGetChannel(gray.get(), 0, nullptr, &v), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageGetChannel(gray.get(), 0, &in, nullptr), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageSetChannel(gray.get(), 0, nullptr, 1), RC_INVALID_ARG);
  // Cleared because earlier calls may have left 255 in v, which would hide a missing write.
  v = 0;
  EXPECT_EQ(IMG_PageGetChannel(nullptr, 0, &in, &v), RC_INVALID_ARG);
  EXPECT_EQ(v, 255) << "the value is set before anything else";
  // No format has a channel above 3, and no query answers one.
  uint32_t asked = PF_RGBA32;
  EXPECT_EQ(IMG_PageGetChannel(gray.get(), 4, &in, &v), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageFillChannel(IMG_FORMAT_QUERY(&asked), 4, nullptr, 1), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageInvertChannel(gray.get(), 9, nullptr), RC_INVALID_ARG);
  // Edits the page record directly to make the page count as not decoded. Both this field and the
  // format must be put back before ReadPicture runs, as it locks the page and sizes its copy by
  // the format.
  Rec(gray.get())->sourceIndex = 0;
  EXPECT_EQ(IMG_PageFillChannel(gray.get(), 0, nullptr, 1), RC_PAGE_NOT_DECODED);
  Rec(gray.get())->sourceIndex = -1;
  Rec(gray.get())->format = PF_VECTOR;
  EXPECT_EQ(IMG_PageFillChannel(gray.get(), 0, nullptr, 1), RC_INVALID_PAGE_FORMAT);
  Rec(gray.get())->format = PF_GRAY8;
  EXPECT_TRUE(ReadPicture(gray.get()) == before);
}

TEST(Channels, FillAndInvertEveryFormatAndChannel) {
  // Sticks out one row above the page. Clipped, it covers x 1 to 3 and y 0 to 1, six pixels, which
  // are the bounds of the expectation loops below.
  const ZB_RECT rect{1, -1, 4, 2};
  for (uint32_t f : kFormats)
    for (uint32_t c = 0; c < 4; ++c)
      for (bool invert : {false, true}) {
        const Picture pic = RandomPicture(f, 5, 3, f * 8 + c, f == PF_INDEXED8 ? 20 : 0);
        PagePtr page = MakePage(pic);
        ProgressProbe probe;
        probe.Attach(page.get());
        Picture want = pic;
        ZRESULT wantRc = RC_OK;
        if (kFill[f][c] != W) {
          wantRc = RC_INVALID_PAGE_FORMAT;
        } else if (IsPalette(f)) {
          // Inverting a palette page flips the channel in all 256 entries, whatever the rectangle
          // and the number of entries in use.
          const uint32_t n = invert ? 256 : f == PF_BILEVEL ? 2 : 256;
          // An entry is shared by every pixel that holds its index, so a fill cannot be confined
          // to part of the page.
          if (!invert) wantRc = RC_INVALID_ARG;  // a partial rectangle on a palette page
          for (uint32_t i = 0; i < n && (invert || wantRc == RC_OK); ++i) {
            // The cast drops the higher channels after the shift. For entry 0x123456 and channel
            // 1, 0x34 becomes 0xCB and the entry becomes 0x12CB56.
            const uint32_t byte = invert ? uint8_t(~(want.palette[i] >> (8 * c))) : 0x33u;
            want.palette[i] = (want.palette[i] & ~(0xFFu << (8 * c))) | (byte << (8 * c));
          }
        } else {
          for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 1; x < 4; ++x) {
              uint8_t& b = want.At(x, y)[ByteOf(f, c)];
              b = invert ? uint8_t(~b) : 0x33;
            }
        }
        const ZRESULT rc = invert ? IMG_PageInvertChannel(page.get(), c, &rect) : IMG_PageFillChannel(page.get(), c, &rect, 0x33);
        EXPECT_EQ(rc, wantRc) << f << "/" << c << (invert ? " invert" : " fill");
        EXPECT_TRUE(ReadPicture(page.get()) == want) << f << "/" << c << (invert ? " invert" : " fill");
        if (wantRc == RC_OK && !IsPalette(f)) {
          // Ticks follow the clipped rows: the rectangle is three rows tall, but the one at y = -1
          // is not counted.
          EXPECT_EQ(probe.calls, 2) << "one tick per row";
        }
        if (IsPalette(f) && kFill[f][c] == W && !invert) {
          // The whole page (or no rectangle) fills the used entries.
          const ZB_RECT whole{0, 0, 5, 3};
          ASSERT_EQ(IMG_PageFillChannel(page.get(), c, &whole, 0x44), RC_OK);
          const Picture got = ReadPicture(page.get());
          // The indexed page has 20 entries in use, yet all 256 are expected to change; a bilevel
          // page changes the first two and keeps the rest.
          for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ((got.palette[i] >> (8 * c)) & 0xFF, i < (f == PF_BILEVEL ? 2u : 256u) ? 0x44u : (pic.palette[i] >> (8 * c)) & 0xFF);
        }
      }
  // A half-transparent 32-bit page; a 24-bit page has no alpha to fill.
  PagePtr rgba = MakePage(RandomPicture(PF_RGBA32, 3, 2, 5)), rgb = MakePage(RandomPicture(PF_RGB24, 3, 2, 6));
  ASSERT_EQ(IMG_PageFillChannel(rgba.get(), 3, nullptr, 128), RC_OK);
  const Picture half = ReadPicture(rgba.get());
  // Alpha is the fourth byte of each 32-bit pixel, hence the start at 3 and the step of 4.
  for (uint32_t i = 3; i < half.px.size(); i += 4) EXPECT_EQ(half.px[i], 128);
  EXPECT_EQ(IMG_PageFillChannel(rgb.get(), 3, nullptr, 128), RC_INVALID_PAGE_FORMAT);
}

// Runs all 576 combinations of destination and source. A refused copy must leave the destination
// exactly as it was.
TEST(Channels, CopyEveryPairOfFormatsAndChannels) {
  // Overhangs the destination on the left and at the bottom. With the point below, destination (0,
  // 1) takes source (3, 0); the source's right edge then stops the copy after x = 2, so 3 by 5
  // pixels are written.
  const ZB_RECT rect{-1, 1, 6, 9};
  const IMG_POINT point{2, 0};
  uint32_t seed = 1;
  for (uint32_t df : kFormats)
    for (uint32_t dc = 0; dc < 4; ++dc)
      for (uint32_t sf : kFormats)
        for (uint32_t sc = 0; sc < 4; ++sc) {
          const Picture d = RandomPicture(df, 7, 6, seed++, df == PF_INDEXED8 ? 30 : 0), s = RandomPicture(sf, 6, 8, seed++, sf == PF_INDEXED8 ? 30 : 0);
          PagePtr dst = MakePage(d), src = MakePage(s);
          Picture want = d;
          // Both sides must support their channel; one unsupported side refuses the whole copy.
          const bool worker = kCopyTo[df][dc] == W && kGet[sf][sc] == W;
          if (worker)
            ForEachMapped(d, s, rect, point.x, point.y, [&](uint32_t dx, uint32_t dy, uint32_t sx, uint32_t sy) { want.At(dx, dy)[ByteOf(df, dc)] = ChannelOf(s, sx, sy, sc); });
          EXPECT_EQ(IMG_PageCopyChannel(dst.get(), dc, src.get(), sc, &rect, &point), worker ? RC_OK : RC_INVALID_PAGE_FORMAT) << df << "/" << dc << " from " << sf << "/" << sc;
          EXPECT_TRUE(ReadPicture(dst.get()) == want) << df << "/" << dc << " from " << sf << "/" << sc;
          // The same pair as a query on both sides.
          uint32_t qd = df, qs = sf;
          EXPECT_EQ(IMG_PageCopyChannel(IMG_FORMAT_QUERY(&qd), dc, IMG_FORMAT_QUERY(&qs), sc, nullptr, nullptr), worker ? RC_OK : RC_WARN_CONVERSION_NEEDED);
          // Each side is answered separately. Copying blue of a 24-bit page to green of a gray one
          // changes qd from 3 to 5 and leaves qs as it is.
          EXPECT_EQ(qd, worker || kCopyTo[df][dc] == W ? df : kCopyTo[df][dc]);
          EXPECT_EQ(qs, worker || kGet[sf][sc] == W ? sf : kGet[sf][sc]);
        }
}

TEST(Channels, CopyWithinOnePage) {
  // Red into alpha of the same pixels, in place; then alpha shifted by one pixel.
  const Picture pic = RandomPicture(PF_RGBA32, 6, 4, 3);
  PagePtr page = MakePage(pic);
  Picture want = pic;
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 6; ++x) want.At(x, y)[3] = want.At(x, y)[2];
  ASSERT_EQ(IMG_PageCopyChannel(page.get(), 3, page.get(), 2, nullptr, nullptr), RC_OK);
  EXPECT_TRUE(ReadPicture(page.get()) == want);
  // Snapshot taken before the shift, so the expectation reads original values and not ones it has
  // already replaced.
  const Picture mid = want;
  // With no point given, the source starts at (0, 0), so source and destination overlap one pixel
  // apart. A plain left-to-right copy would smear column 0 across each row.
  const ZB_RECT moved{1, 0, 6, 4};
  ASSERT_EQ(IMG_PageCopyChannel(page.get(), 0, page.get(), 0, &moved, nullptr), RC_OK);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 1; x < 6; ++x) want.At(x, y)[0] = mid.At(x - 1, y)[0];
  EXPECT_TRUE(ReadPicture(page.get()) == want) << "each pixel takes its left neighbour's original blue";
}

namespace {

// Truncates instead of rounding, so 84.9 gives 84. Clamping comes first because converting an
// out-of-range double to uint8_t is undefined.
uint8_t Level(double v) { return v <= 0 || std::isnan(v) ? 0 : v >= 255 ? 255 : uint8_t(v); }

// The three values of a colour in each model, written out from the definitions.
std::array<uint8_t, 3> ModelValues(uint32_t model, uint32_t r, uint32_t g, uint32_t b) {
  const double R = r, G = g, B = b;
  switch (model) {
    case 0: return {uint8_t(r), uint8_t(g), uint8_t(b)};
    case 1: {
      const int mx = std::max({int(r), int(g), int(b)}), mn = std::min({int(r), int(g), int(b)});
      const double L = (mx + mn) / 510.0;
      double H = 0, S = 0;
      // Grays keep hue and saturation 0, which also avoids dividing by a zero d. It keeps both
      // saturation divisors above zero too, as 510 - (mx + mn) vanishes just for white.
      if (mx != mn) {
        const double d = mx - mn;
        S = L < 0.5 ? d / (mx + mn) : d / (510 - (mx + mn));
        const double rc = (mx - R) / d, gc = (mx - G) / d, bc = (mx - B) / d;
        // On a tie the later test wins: yellow first gets 420 from red, then 60 from green. Red's
        // range is 300 to 420 and is wrapped below, but exactly 360 stays, so pure red has hue
        // level 255, not 0.
        if (int(r) == mx) H = (bc + 6 - gc) * 60;
        if (int(g) == mx) H = (rc + 2 - bc) * 60;
        if (int(b) == mx) H = (gc + 4 - rc) * 60;
        if (H > 360) H -= 360;
      }
      return {Level(H * 255 / 360), Level(L * 255), Level(S * 255)};
    }
    case 2: {
      const double y = 0.299 * R + 0.587 * G + 0.114 * B;
      // Adding 128 centres the two signed differences in the byte range; Level cuts off what still
      // falls outside.
      return {Level(y), Level((B - y) * 0.565 + 128), Level((R - y) * 0.713 + 128)};
    }
    default:
      return {Level(0.2992 * R + 0.5868 * G + 0.114 * B), Level(0.596 * R - 0.2741 * G - 0.3219 * B + 128), Level(0.2109 * R - 0.5229 * G + 0.312 * B + 128)};
  }
}

}  // namespace

// A width of 37 makes a bilevel row end inside a byte. Palette pages are compared by their
// looked-up colours, and alpha plays no part in the expected values.
TEST(Split3, EveryFormatAndModel) {
  for (uint32_t f : kFormats)
    for (uint32_t model = 0; model < 4; ++model) {
      const Picture pic = RandomPicture(f, 37, 5, f * 4 + model, f == PF_INDEXED8 ? 50 : 0);
      PagePtr page = MakePage(pic);
      IMG_PageSetNameA(page.get(), "source");
      PagePtr out[3];
      ASSERT_EQ(IMG_PageSplit3(page.get(), out[0].out(), out[1].out(), out[2].out(), model), RC_OK) << f << " model " << model;
      Picture got[3];
      for (int i = 0; i < 3; ++i) {
        got[i] = ReadPicture(out[i].get());
        ASSERT_EQ(got[i].format, uint32_t(PF_GRAY8));
        ASSERT_EQ(got[i].width, 37u);
        EXPECT_EQ(got[i].paletteCount, 256u);
        char name[16] = {};
        // The returned length counts the terminating zero: six letters plus one.
        EXPECT_EQ(IMG_PageGetNameA(out[i].get(), name, sizeof name), 7u);
        EXPECT_STREQ(name, "source");
      }
      for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 37; ++x) {
          const Colour c = ColourAt(pic, x, y);
          std::array<uint8_t, 3> want = ModelValues(model, c.r, c.g, c.b);
          if (f == PF_GRAY8 || f == PF_GRAYALPHA16) {
            const uint8_t v = uint8_t(c.gray);
            // Gray pages have exact expectations instead of the truncated formulas: the level
            // itself as lightness or luma, 0 for hue and saturation, and 128 for both colour
            // differences.
            want = model == 0 ? std::array<uint8_t, 3>{v, v, v} : model == 1 ? std::array<uint8_t, 3>{0, v, 0} : std::array<uint8_t, 3>{v, 128, 128};
          }
          for (int i = 0; i < 3; ++i) ASSERT_EQ(*got[i].At(x, y), want[i]) << "format " << f << " model " << model << " at " << x << "," << y << " channel " << i;
        }
    }
}

TEST(Split3, DescribedExamplesAndRefusals) {
  PagePtr red;
  // The fill colour carries red in its low byte, the reverse of palette entries, where the low
  // byte is blue.
  ASSERT_EQ(IMG_PageCreateNew(3, 2, PF_RGB24, 0xFF0000FF, red.out()), RC_OK);
  PagePtr y, cb, cr;
  ASSERT_EQ(IMG_PageSplit3(red.get(), y.out(), cb.out(), cr.out(), IMG_SPLIT_YCBCR), RC_OK);
  // Luma is 0.299 * 255 = 76.2. The next two follow from it: (0 - 76.2) * 0.565 + 128 = 84.9, and
  // (255 - 76.2) * 0.713 + 128 = 255.4, which is clamped to 255.
  EXPECT_EQ(ReadPicture(y.get()).px[0], 76);
  EXPECT_EQ(ReadPicture(cb.get()).px[0], 84);
  EXPECT_EQ(ReadPicture(cr.get()).px[0], 255);
  PagePtr only;
  ASSERT_EQ(IMG_PageSplit3(red.get(), nullptr, nullptr, only.out(), IMG_SPLIT_RGB), RC_OK);
  EXPECT_EQ(ReadPicture(only.get()).px, std::vector<uint8_t>(6, 0)) << "blue of pure red";

  // Deliberately bogus handles: finding null afterwards proves that the call cleared them, even
  // when it refuses model 4.
  HPAGE a = reinterpret_cast<HPAGE>(1), b = reinterpret_cast<HPAGE>(1);
  EXPECT_EQ(IMG_PageSplit3(red.get(), nullptr, nullptr, nullptr, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageSplit3(red.get(), &a, nullptr, &b, 4), RC_INVALID_ARG);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  uint32_t asked = PF_VECTOR;
  EXPECT_EQ(IMG_PageSplit3(IMG_FORMAT_QUERY(&asked), &a, nullptr, nullptr, 0), RC_WARN_CONVERSION_NEEDED);
  EXPECT_EQ(asked, uint32_t(PF_RGBA32));

  // A stop from the callback leaves no page.
  ProgressProbe probe;
  probe.answer = 0;
  probe.Attach(red.get());
  // Counted after the callback is attached, so the baseline covers just what the split itself
  // allocates and must release.
  const int64_t live = MKGetLiveBlocks();
  EXPECT_EQ(IMG_PageSplit3(red.get(), &a, &b, nullptr, 0), RC_CANCELLED);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(MKGetLiveBlocks(), live);
}

// Makes the n-th allocation fail for n = 1, 2, 3 and so on, so each allocation of the split gets
// its turn. The loop ends once a run succeeds without reaching the n-th; the limit of 200 stops a
// run that would not end.
TEST(Split3, AllocationFailuresLeaveNoPage) {
  PagePtr page = MakePage(RandomPicture(PF_INDEXED8, 20, 9, 1, 40));
  for (uint64_t n = 1;; ++n) {
    ASSERT_LT(n, 200u);
    // The middle output is left out, so cleanup is also exercised with a skipped page.
    HPAGE out[3] = {reinterpret_cast<HPAGE>(1), nullptr, reinterpret_cast<HPAGE>(1)};
    const int64_t live = MKGetLiveBlocks();
    MKSetAllocFailure(n, 0);
    const ZRESULT rc = IMG_PageSplit3(page.get(), &out[0], nullptr, &out[2], IMG_SPLIT_HLS);
    // Disarms the failure and uses the returned allocation count to tell whether the n-th was
    // reached.
    const bool met = MKSetAllocFailure(0, 0) >= n;
    if (rc == RC_OK) {
      // The pages must go before the count is compared, since they hold live blocks themselves.
      IMG_PageDestroy(out[0]);
      IMG_PageDestroy(out[2]);
      EXPECT_EQ(MKGetLiveBlocks(), live);
      if (!met) break;
      // The call succeeded although an allocation failed, so later ones still have to be tried.
      continue;
    }
    EXPECT_EQ(rc, RC_OUT_OF_MEMORY) << "allocation " << n;
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(out[2], nullptr);
    EXPECT_EQ(MKGetLiveBlocks(), live) << "allocation " << n;
  }
}
