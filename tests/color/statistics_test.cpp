// Histograms, auto-contrast, colour counting and the gray test: references computed
// from the pixels and palettes of every format (small pages, odd rectangles, a large
// page for the paired counting), hand-checked pages, argument errors, cancel, swapped
// pages and allocation failures.
#include <set>

#include "color_test_util.h"
#include "page/page.h"

using namespace colortest;

namespace {

using Owner = pagetest::PageOwner;

// One colour as three levels of 0 to 255, kept in 32 bits so that GrayOf can multiply and add
// without casts; its largest sum is 1024 * 255 = 261120.
struct Levels {
  uint32_t r, g, b;
};

// The weights add up to 1024, so the shift divides by their sum and a gray colour keeps its level.
// The fraction is dropped, not rounded: pure green gives 601 * 255 = 153255, and 153255 / 1024 =
// 149.66 becomes 149.
uint32_t GrayOf(const Levels& c) { return (306 * c.r + 601 * c.g + 117 * c.b) >> 10; }

// The first byte of a pixel (bilevel: its bit) and its colour through the palette.
uint32_t ValueAt(const Pixels& p, uint32_t x, uint32_t y) {
  // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1 shifted right by 5.
  if (p.format == PF_BILEVEL) return (p.Row(y)[x / 8] >> (7 - x % 8)) & 1;
  return p.Row(y)[size_t(x) * (BitsOf(p.format) / 8)];
}

// The palette is indexed for palette formats alone, so a caller with a gray or colour page may
// pass an empty vector. Palette pages need all 256 entries, because the pixel value is used as an
// index without a check.
Levels ColourAt(const Pixels& p, const std::vector<uint32_t>& palette, uint32_t x, uint32_t y) {
  const uint32_t v = ValueAt(p, x, y);
  if (IsPaletteFormat(p.format)) return {(palette[v] >> 16) & 0xFF, (palette[v] >> 8) & 0xFF, palette[v] & 0xFF};
  if (IsGrayFormat(p.format)) return {v, v, v};
  const uint8_t* px = p.Row(y) + size_t(x) * (BitsOf(p.format) / 8);
  // Colour pixels lie in memory as blue, green, red. The fourth byte of a 32-bit pixel is alpha
  // and takes no part in the levels.
  return {px[2], px[1], px[0]};
}

// Four sets of 256 counters that start at zero. The model fills one object and the library
// another, and operator== compares all four channels at once.
struct Histograms {
  std::vector<uint32_t> red = std::vector<uint32_t>(256), green = std::vector<uint32_t>(256), blue = std::vector<uint32_t>(256),
                        gray = std::vector<uint32_t>(256);
  bool operator==(const Histograms& o) const { return red == o.red && green == o.green && blue == o.blue && gray == o.gray; }
};

// Cuts a rectangle down to the page; null means the whole page. Right and bottom are exclusive. On
// a 37 x 11 page {-5, -5, 6, 100} becomes {0, 0, 6, 11}.
ZB_RECT Clip(const Pixels& p, const ZB_RECT* rect) {
  ZB_RECT a{0, 0, int32_t(p.width), int32_t(p.height)};
  if (rect) a = {std::max(a.left, rect->left), std::max(a.top, rect->top), std::min(a.right, rect->right), std::min(a.bottom, rect->bottom)};
  // A rectangle that misses the page comes out inverted, for example left 40 against right 37.
  // Turning it into zeros makes the loops of the callers run zero times.
  if (a.left >= a.right || a.top >= a.bottom) a = {0, 0, 0, 0};
  return a;
}

// The reference for Measure: it visits the clipped pixels one by one and counts their colours,
// going through the palette where there is one. An empty area leaves all counters at zero.
Histograms ExpectHistograms(const Pixels& p, const std::vector<uint32_t>& palette, const ZB_RECT* rect) {
  Histograms h;
  const ZB_RECT a = Clip(p, rect);
  for (int32_t y = a.top; y < a.bottom; ++y)
    for (int32_t x = a.left; x < a.right; ++x) {
      const Levels c = ColourAt(p, palette, x, y);
      ++h.red[c.r], ++h.green[c.g], ++h.blue[c.b];
      // On gray formats the level is its own gray value. GrayOf would agree, since (1024 * v) >>
      // 10 = v.
      ++h.gray[IsGrayFormat(p.format) ? c.r : GrayOf(c)];
    }
  return h;
}

// With rc given, the caller receives the result code and judges it; without it, anything but RC_OK
// fails the test here.
Histograms Measure(HPAGE page, const ZB_RECT* rect, ZRESULT* rc = nullptr) {
  Histograms h;
  const ZRESULT got = IMG_PageGetHistogramm(page, h.red.data(), h.green.data(), h.blue.data(), h.gray.data(), rect);
  if (rc) *rc = got;
  else EXPECT_EQ(got, RC_OK);
  return h;
}

// Reads the 256 entries straight from the page record, so a bilevel page yields 256 as well,
// whereas ReadPalette cuts the list to the count the page reports.
std::vector<uint32_t> PaletteOf(HPAGE page) { return std::vector<uint32_t>(reinterpret_cast<zor::Page*>(page)->palette, reinterpret_cast<zor::Page*>(page)->palette + 256); }

// Chosen for the 37 x 11 pages below: an inner area that starts and ends inside a bilevel byte,
// one hanging over three edges, a single pixel, the bottom right pixel (clipped from a larger
// rectangle), and one wholly to the right of the page.
const ZB_RECT kRects[] = {{3, 2, 30, 9}, {-5, -5, 6, 100}, {11, 0, 12, 1}, {36, 10, 90, 90}, {40, 0, 50, 5}};

TEST(Histogram, MatchesThePixelsOfEveryFormat) {
  for (uint32_t format : kAllFormats) {
    SCOPED_TRACE(FormatName(format));
    // A width of 37 uses 5 bits of the fifth byte of a bilevel row, so counting whole bytes would
    // take in padding bits.
    TestPage page(format, 37, 11, 7);
    const Pixels p = ReadPixels(page);
    const std::vector<uint32_t> palette = PaletteOf(page);
    EXPECT_TRUE(Measure(page, nullptr) == ExpectHistograms(p, palette, nullptr));
    for (const ZB_RECT& r : kRects) EXPECT_TRUE(Measure(page, &r) == ExpectHistograms(p, palette, &r)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    EXPECT_EQ(ReadPixels(page), p) << "a histogram changes nothing";
  }
}

// Colour pages of a million pixels and more count in pairs; the counters are the same.
TEST(Histogram, LargeColourPages) {
  for (uint32_t format : {PF_RGB24, PF_RGBA32}) {
    SCOPED_TRACE(FormatName(format));
    // 1031 * 1030 = 1061930 pixels, and the rectangle below still has 1029 * 1028 = 1057812, so
    // both are past a million. Both widths are odd, so a row does not divide evenly into pairs.
    TestPage page(format, 1031, 1030, 3);
    const Pixels p = ReadPixels(page);
    EXPECT_TRUE(Measure(page, nullptr) == ExpectHistograms(p, {}, nullptr));
    const ZB_RECT r{1, 1, 1030, 1029};
    EXPECT_TRUE(Measure(page, &r) == ExpectHistograms(p, {}, &r));
  }
}

// Hand-checked: pure red, green, blue and white have gray levels 76, 149, 29 and 255;
// a palette page counts the colours its pixels name, repeated colours included.
TEST(Histogram, HandCheckedPages) {
  HPAGE raw = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(2, 2, PF_RGB24, 0xFFFFFFFF, &raw), RC_OK);
  Owner owner(raw);
  IMG_PageSetPixel(raw, 0, 0, 0x0000FF, 0);
  IMG_PageSetPixel(raw, 1, 0, 0x00FF00, 0);
  IMG_PageSetPixel(raw, 0, 1, 0xFF0000, 0);
  const Histograms h = Measure(raw, nullptr);
  EXPECT_EQ(h.gray[76], 1u);
  EXPECT_EQ(h.gray[149], 1u);
  EXPECT_EQ(h.gray[29], 1u);
  EXPECT_EQ(h.gray[255], 1u);
  // Level 255 comes from the red and the white pixel, level 0 from the green and the blue one.
  EXPECT_EQ(h.red[255], 2u);
  EXPECT_EQ(h.red[0], 2u);

  HPAGE indexed = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(4, 1, PF_INDEXED8, 0, &indexed), RC_OK);
  Owner owner2(indexed);
  const uint32_t entries[4] = {0x000000, 0x102030, 0x102030, 0xFFFFFF};  // entries 1 and 2 equal
  ASSERT_EQ(IMG_PageSetPalette(indexed, entries, 4), RC_OK);
  for (uint32_t x = 0; x < 4; ++x) IMG_PageSetPixelIndex(indexed, x, 0, x == 3 ? 1 : x);  // indices 0, 1, 2, 1
  const Histograms hi = Measure(indexed, nullptr);
  EXPECT_EQ(hi.red[0x10], 3u);
  EXPECT_EQ(hi.blue[0x30], 3u);
  // 4896 + 19232 + 5616 = 29744, and 29744 >> 10 = 29. The three pixels are those with indices 1,
  // 2 and 1.
  EXPECT_EQ(hi.gray[(306 * 0x10 + 601 * 0x20 + 117 * 0x30) >> 10], 3u);
  EXPECT_EQ(hi.gray[0], 1u);
  // Entry 3 is white but no pixel names it, so it must not be counted: the histogram follows
  // pixels, not palette entries.
  EXPECT_EQ(hi.gray[255], 0u);
}

TEST(Histogram, ArgumentsQueriesAndPageStates) {
  TestPage page(PF_RGB24, 8, 8);
  uint32_t one[256];
  EXPECT_EQ(IMG_PageGetHistogramm(nullptr, one, nullptr, nullptr, nullptr, nullptr), RC_INVALID_ARG);
  // With all four arrays null there is nothing to deliver, which counts as an argument error.
  EXPECT_EQ(IMG_PageGetHistogramm(page, nullptr, nullptr, nullptr, nullptr, nullptr), RC_INVALID_ARG);
  // A constant array stands in as the output to check that a target that cannot be written is
  // refused with a code instead of causing a fault. The 1 in front shows that nothing was stored.
  static const uint32_t kReadOnly[256] = {1};
  EXPECT_EQ(IMG_PageGetHistogramm(page, nullptr, nullptr, nullptr, const_cast<uint32_t*>(kReadOnly), nullptr), RC_INVALID_ARG);
  EXPECT_EQ(kReadOnly[0], 1u);
  // One array alone is fine; an empty rectangle gives zeros.
  std::vector<uint32_t> green(256, 7);
  const ZB_RECT outside{20, 20, 30, 30};
  // The array starts at 7, so the zeros prove that the call overwrites the counters and does not
  // add to them.
  EXPECT_EQ(IMG_PageGetHistogramm(page, nullptr, green.data(), nullptr, nullptr, &outside), RC_OK);
  EXPECT_EQ(green, std::vector<uint32_t>(256, 0));

  // Here the page argument is a wrapped format word. An accepted format stays in the word; for one
  // that is not accepted the word is replaced by the format to convert to, as 7 becomes 6 below.
  for (uint32_t asked : {1u, 3u, 6u}) EXPECT_EQ(AskFormat(asked, [&](HPAGE q) { return IMG_PageGetHistogramm(q, one, 0, 0, 0, 0); }), std::make_pair(RC_OK, asked));
  EXPECT_EQ(AskFormat(7, [&](HPAGE q) { return IMG_PageGetHistogramm(q, one, 0, 0, 0, 0); }), std::make_pair(RC_WARN_CONVERSION_NEEDED, 6u));

  // The page states are imitated by writing to the record. All four statistics functions must
  // refuse both states, and each field gets its old value back before the page is destroyed.
  zor::Page* rec = reinterpret_cast<zor::Page*>(page.get());
  rec->gdiLock = 1;
  EXPECT_EQ(IMG_PageGetHistogramm(page, one, 0, 0, 0, 0), RC_PAGE_DC_IN_USE);
  EXPECT_EQ(IMG_PageAutoContrast(page, nullptr), RC_PAGE_DC_IN_USE);
  uint32_t n = 0;
  EXPECT_EQ(IMG_PageCountColors(page, nullptr, &n), RC_PAGE_DC_IN_USE);
  EXPECT_EQ(IMG_PageIsGrayscale(page, &n), RC_PAGE_DC_IN_USE);
  rec->gdiLock = 0;
  rec->sourceIndex = 0;
  EXPECT_EQ(IMG_PageGetHistogramm(page, one, 0, 0, 0, 0), RC_PAGE_NOT_DECODED);
  EXPECT_EQ(IMG_PageAutoContrast(page, nullptr), RC_PAGE_NOT_DECODED);
  EXPECT_EQ(IMG_PageCountColors(page, nullptr, &n), RC_PAGE_NOT_DECODED);
  EXPECT_EQ(IMG_PageIsGrayscale(page, &n), RC_PAGE_NOT_DECODED);
  rec->sourceIndex = -1;
}

TEST(Histogram, StopLeavesTheArraysAlone) {
  TestPage page(PF_GRAY8, 20, 30);
  ProgressProbe probe;
  // The answer 0 asks for a stop at the first call. Even this page of 600 pixels must report
  // progress, and no partial count may reach the caller's array, which keeps its fives.
  probe.answer = 0;
  probe.Attach(page);
  std::vector<uint32_t> gray(256, 5);
  EXPECT_EQ(IMG_PageGetHistogramm(page, nullptr, nullptr, nullptr, gray.data(), nullptr), RC_CANCELLED);
  EXPECT_EQ(gray, std::vector<uint32_t>(256, 5));
}

// ---- auto-contrast ----------------------------------------------------------------------

using Table = std::vector<uint8_t>;

// The stretch of one channel from its histogram: lo -> 0, hi -> 255 in 1/65536 steps.
Table StretchOf(const std::vector<uint32_t>& h, uint32_t* loOut, uint32_t* hiOut) {
  // lo starts above the highest level so that the first level found replaces it. A histogram
  // without counts leaves lo = 256 and hi = 0.
  uint32_t lo = 256, hi = 0;
  for (uint32_t v = 0; v < 256; ++v)
    if (h[v]) lo = std::min(lo, v), hi = v;
  *loOut = lo, *hiOut = hi;
  Table t(256);
  // Starting from the identity keeps levels outside lo..hi unchanged. That matters for palettes:
  // the histogram covers the colours in use, but the table is applied to unused entries too.
  for (uint32_t v = 0; v < 256; ++v) t[v] = uint8_t(v);
  // A channel with a single level keeps the identity, which also avoids a division by zero.
  if (hi > lo) {
    // The step is 256 / (hi - lo) with 16 fraction bits. For 10..200 it is 16777216 / 190 = 88301.
    // The product k * step is at most 2^24, so it fits in 32 bits.
    const uint32_t step = 0x1000000u / (hi - lo);
    for (uint32_t k = 0; k <= hi - lo; ++k) t[lo + k] = uint8_t(std::min(255u, (k * step) >> 16));
  }
  return t;
}

// The page after auto-contrast, from its pixels and palette.
void ExpectAutoContrast(Pixels* p, std::vector<uint32_t>* palette, const ZB_RECT* rect) {
  // The levels are measured before anything is changed and within the same rectangle that is
  // stretched later.
  const Histograms h = ExpectHistograms(*p, *palette, rect);
  uint32_t lo[3], hi[3];
  const Table red = StretchOf(h.red, &lo[0], &hi[0]), green = StretchOf(h.green, &lo[1], &hi[1]), blue = StretchOf(h.blue, &lo[2], &hi[2]);
  // The page stays as it is when all three channels start at 0 and at least one reaches 255; the
  // other two may end lower. The mask makes the 256 of an empty channel count as 0.
  if ((lo[0] & 0xFF) == 0 && (lo[1] & 0xFF) == 0 && (lo[2] & 0xFF) == 0 && (hi[0] == 255 || hi[1] == 255 || hi[2] == 255)) return;
  if (IsPaletteFormat(p->format)) {
    // Palette pages are stretched through their entries, and the pixel indices stay. The top byte
    // of an entry is carried over.
    for (uint32_t& e : *palette) e = (e & 0xFF000000u) | uint32_t(red[(e >> 16) & 0xFF]) << 16 | uint32_t(green[(e >> 8) & 0xFF]) << 8 | blue[e & 0xFF];
    return;
  }
  const ZB_RECT a = Clip(*p, rect);
  const uint32_t bytes = BitsOf(p->format) / 8;
  for (int32_t y = a.top; y < a.bottom; ++y)
    for (int32_t x = a.left; x < a.right; ++x) {
      uint8_t* px = p->Row(y) + size_t(x) * bytes;
      // On gray pages the three histograms are equal, so the blue table serves for the level. The
      // second byte of a gray-alpha pixel and the fourth of a 32-bit one are alpha and stay.
      px[0] = blue[px[0]];
      if (!IsGrayFormat(p->format)) px[1] = green[px[1]], px[2] = red[px[2]];
    }
}

// A page whose levels span lo..hi in every channel (random in between).
void Squeeze(HPAGE page, uint32_t lo, uint32_t hi) {
  Pixels p = ReadPixels(page);
  const uint32_t bytes = std::max(1u, BitsOf(p.format) / 8);
  // Folds each byte into the span by a remainder: for 10..200 the byte 250 becomes 10 + 250 % 191
  // = 69. The alpha of 32-bit pages is left out, the alpha of gray-alpha pages is not. lo must not
  // exceed hi.
  for (size_t i = 0; i < p.bytes.size(); ++i)
    if (BitsOf(p.format) < 32 || i % bytes != 3) p.bytes[i] = uint8_t(lo + p.bytes[i] % (hi - lo + 1));
  WritePixels(page, p);
}

TEST(AutoContrast, MatchesTheStretchOnEveryFormat) {
  // The spans cover a plain stretch, a page to be left alone, one end already reached (0 or 255),
  // and a range of 1, whose step of 2^24 would give 256 without the cap. The model measures the
  // real ends, so the pattern need not hit both.
  const struct {
    uint32_t lo, hi;
  } spans[] = {{10, 200}, {0, 255}, {0, 100}, {10, 138} /* a power of two: hi still 255 */, {77, 78}, {5, 255}};
  for (uint32_t format : kAllFormats) {
    for (auto span : spans) {
      for (const ZB_RECT* rect : {static_cast<const ZB_RECT*>(nullptr), &kRects[0]}) {
        // Palette pages refuse a rectangle that covers part of the page, so they are tested with
        // the whole page alone.
        if (rect && IsPaletteFormat(format)) continue;
        SCOPED_TRACE(testing::Message() << FormatName(format) << " " << span.lo << ".." << span.hi << (rect ? " in a rectangle" : ""));
        TestPage page(format, 37, 11, 5);
        if (!IsPaletteFormat(format)) Squeeze(page, span.lo, span.hi);
        Pixels want = ReadPixels(page);
        std::vector<uint32_t> palette = PaletteOf(page);
        // Gives each entry a gray colour inside the span; multiplying by 0x010101 copies the level
        // to all three channels, as 77 becomes 0x4D4D4D.
        if (IsPaletteFormat(format))
          for (uint32_t& e : palette) e = (e & 0xFF000000u) | (span.lo + (e & 0xFFFFFF) % (span.hi - span.lo + 1)) * 0x010101u;
        if (IsPaletteFormat(format)) {
          ASSERT_EQ(IMG_PageSetPalette(page, palette.data(), 256), RC_OK);
          palette = PaletteOf(page);  // a bilevel page takes two entries
        }
        ExpectAutoContrast(&want, &palette, rect);
        ASSERT_EQ(IMG_PageAutoContrast(page, rect), RC_OK);
        // Pixels and palette are both compared on every format, so a palette page must keep its
        // indices and a gray or colour page its palette.
        EXPECT_EQ(ReadPixels(page), want);
        EXPECT_EQ(PaletteOf(page), palette);
      }
    }
  }
}

TEST(AutoContrast, HandCheckedLevels) {
  // 10..200 in every channel: 10 -> 0, 200 -> 255, 105 -> (95 * 88301) >> 16 = 127.
  HPAGE raw = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(3, 1, PF_RGB24, 0x0A0A0A, &raw), RC_OK);
  Owner owner(raw);
  // 0x69 is 105, which lies 95 above the low end. 95 * 88301 = 8388595 is just under 128 * 65536 =
  // 8388608, so the level becomes 127 and not 128.
  IMG_PageSetPixel(raw, 1, 0, 0x696969, 0);
  IMG_PageSetPixel(raw, 2, 0, 0xC8C8C8, 0);
  ASSERT_EQ(IMG_PageAutoContrast(raw, nullptr), RC_OK);
  uint32_t c[3];
  for (uint32_t x = 0; x < 3; ++x) IMG_PageGetPixel(raw, x, 0, &c[x]);
  EXPECT_EQ(c[0], 0xFF000000u);
  EXPECT_EQ(c[1], 0xFF7F7F7Fu);
  EXPECT_EQ(c[2], 0xFFFFFFFFu);
  // A range whose length is a power of two still ends at 255 (its last step is 256/256).
  IMG_PageSetPixel(raw, 0, 0, 0x0A0A0A, 0);
  // 0x8A is 138, so the range is 128 and the step 131072. The last product shifts down to 256,
  // which would wrap to 0 in a byte if it were not capped at 255.
  IMG_PageSetPixel(raw, 1, 0, 0x8A8A8A, 0);
  IMG_PageSetPixel(raw, 2, 0, 0x8A8A8A, 0);
  ASSERT_EQ(IMG_PageAutoContrast(raw, nullptr), RC_OK);
  IMG_PageGetPixel(raw, 1, 0, &c[1]);
  EXPECT_EQ(c[1], 0xFFFFFFFFu);

  // A single colour, and a page already reaching 0 and 255 in one channel, stay.
  for (uint32_t second : {0x0A0A0Au, 0x00FF40u}) {
    HPAGE p = nullptr;
    ASSERT_EQ(IMG_PageCreateNew(2, 2, PF_RGB24, 0x0A0A0A, &p), RC_OK);
    Owner o(p);
    if (second != 0x0A0A0A) IMG_PageSetPixel(p, 1, 1, second, 0);
    // In the second case the black pixel brings all three channels down to 0 while one channel
    // reaches 255, so the page stays although the other two end at 0x40 and 0x0A.
    IMG_PageSetPixel(p, 0, 0, second == 0x0A0A0A ? 0x0A0A0A : 0x000000, 0);
    const Pixels before = ReadPixels(p);
    ASSERT_EQ(IMG_PageAutoContrast(p, nullptr), RC_OK);
    EXPECT_EQ(ReadPixels(p), before) << std::hex << second;
  }
}

TEST(AutoContrast, PaletteRectanglesAndStops) {
  TestPage indexed(PF_INDEXED8, 10, 10);
  const std::vector<uint32_t> before = PaletteOf(indexed);
  // A palette is shared by all pixels, so stretching it for a part would change the rest as well.
  // A rectangle equal to the page is accepted.
  const ZB_RECT part{0, 0, 5, 5}, whole{0, 0, 10, 10};
  EXPECT_EQ(IMG_PageAutoContrast(indexed, &part), RC_INVALID_PAGE_FORMAT);
  EXPECT_EQ(PaletteOf(indexed), before);
  EXPECT_EQ(IMG_PageAutoContrast(indexed, &whole), RC_OK);

  // A stop while counting leaves the page as it was.
  TestPage page(PF_RGB24, 30, 20);
  Squeeze(page, 20, 90);
  const Pixels p = ReadPixels(page);
  ProgressProbe probe;
  probe.answer = 0;
  probe.Attach(page);
  EXPECT_EQ(IMG_PageAutoContrast(page, nullptr), RC_CANCELLED);
  EXPECT_EQ(ReadPixels(page), p);
}

// ---- colour counting and the gray test --------------------------------------------------

uint32_t ExpectCount(const Pixels& p, const ZB_RECT* rect) {
  // The set keeps one copy of each value, so its size is the answer, and an empty area gives 0.
  std::set<uint32_t> seen;
  const ZB_RECT a = Clip(p, rect);
  for (int32_t y = a.top; y < a.bottom; ++y)
    for (int32_t x = a.left; x < a.right; ++x) {
      // Colour pixels are compared by their three colour bytes without alpha. Other formats count
      // the stored value: the index rather than its palette colour, and the level of gray-alpha
      // without its alpha.
      if (BitsOf(p.format) >= 24) {
        const uint8_t* px = p.Row(y) + size_t(x) * (BitsOf(p.format) / 8);
        seen.insert(px[0] | px[1] << 8 | px[2] << 16);
      } else {
        seen.insert(ValueAt(p, x, y));
      }
    }
  return uint32_t(seen.size());
}

TEST(CountColors, MatchesThePixelsOfEveryFormat) {
  for (uint32_t format : kAllFormats) {
    // Few values too, so that 8-bit counting cannot stop early.
    for (uint32_t span : {256u, 3u}) {
      SCOPED_TRACE(testing::Message() << FormatName(format) << ", span " << span);
      TestPage page(format, 37, 11, 9);
      // The bytes become 100 to 102, so 8-bit pages hold at most 3 values and colour pages at most
      // 27 colours. Bilevel is left out because one of its bytes holds eight pixels.
      if (span < 256 && format != PF_BILEVEL) Squeeze(page, 100, 100 + span - 1);
      const Pixels p = ReadPixels(page);
      // A value that cannot be right here, so a call that stores no count is noticed.
      uint32_t n = 12345;
      ASSERT_EQ(IMG_PageCountColors(page, nullptr, &n), RC_OK);
      EXPECT_EQ(n, ExpectCount(p, nullptr));
      for (const ZB_RECT& r : kRects) {
        ASSERT_EQ(IMG_PageCountColors(page, &r, &n), RC_OK);
        EXPECT_EQ(n, ExpectCount(p, &r)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
      }
    }
  }
}

TEST(CountColors, HandCheckedPages) {
  // One colour; alpha is not part of it.
  HPAGE rgba = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(5, 5, PF_RGBA32, 0xFF123456, &rgba), RC_OK);
  Owner o1(rgba);
  IMG_PageSetPixel(rgba, 2, 2, 0x10123456, IMG_COLOR_WITH_ALPHA);
  uint32_t n = 0;
  ASSERT_EQ(IMG_PageCountColors(rgba, nullptr, &n), RC_OK);
  EXPECT_EQ(n, 1u);
  // Indices 3 and 7 of the same colour count twice.
  HPAGE indexed = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(2, 1, PF_INDEXED8, 0, &indexed), RC_OK);
  Owner o2(indexed);
  uint32_t entries[8] = {};
  entries[3] = entries[7] = 0x445566;
  ASSERT_EQ(IMG_PageSetPalette(indexed, entries, 8), RC_OK);
  IMG_PageSetPixelIndex(indexed, 0, 0, 3);
  IMG_PageSetPixelIndex(indexed, 1, 0, 7);
  ASSERT_EQ(IMG_PageCountColors(indexed, nullptr, &n), RC_OK);
  EXPECT_EQ(n, 2u);
  // Bilevel: one set bit in the padding-adjacent last column, and rectangles around it.
  HPAGE bits = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(13, 3, PF_BILEVEL, 0xFFFFFF, &bits), RC_OK);
  Owner o3(bits);
  const uint32_t whiteBlack[2] = {0xFFFFFF, 0};
  ASSERT_EQ(IMG_PageSetPalette(bits, whiteBlack, 2), RC_OK);
  // Column 12 is bit 3 of the second byte; the three bits below it are padding and must not count
  // as pixels.
  ASSERT_EQ(IMG_PageSetPixelIndex(bits, 12, 1, 1), RC_OK);
  // In order: the whole page with both values, the columns before the set bit, that bit alone, a
  // row without it starting inside a byte, and an area past the right edge with no pixels.
  const struct {
    ZB_RECT r;
    uint32_t want;
  } cases[] = {{{0, 0, 13, 3}, 2}, {{0, 0, 12, 3}, 1}, {{12, 1, 13, 2}, 1}, {{9, 0, 13, 1}, 1}, {{13, 0, 20, 3}, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(IMG_PageCountColors(bits, &c.r, &n), RC_OK);
    EXPECT_EQ(n, c.want) << c.r.left << "," << c.r.top << "," << c.r.right << "," << c.r.bottom;
  }
}

TEST(CountColors, ArgumentsAndQueries) {
  TestPage page(PF_GRAY8, 4, 4);
  EXPECT_EQ(IMG_PageCountColors(page, nullptr, nullptr), RC_INVALID_ARG);
  uint32_t n = 0;
  EXPECT_EQ(IMG_PageCountColors(nullptr, nullptr, &n), RC_INVALID_ARG);
  for (uint32_t asked : {1u, 4u, 6u}) EXPECT_EQ(AskFormat(asked, [&](HPAGE q) { return IMG_PageCountColors(q, nullptr, &n); }), std::make_pair(RC_OK, asked));
  EXPECT_EQ(AskFormat(0x8000, [&](HPAGE q) { return IMG_PageCountColors(q, nullptr, &n); }), std::make_pair(RC_WARN_CONVERSION_NEEDED, 6u));
}

TEST(IsGrayscale, PerFormat) {
  uint32_t result = 7;
  TestPage grayAlpha(PF_GRAYALPHA16, 5, 5);
  ASSERT_EQ(IMG_PageIsGrayscale(grayAlpha, &result), RC_OK);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(IMG_PageIsGrayscale(grayAlpha, nullptr), RC_OK) << "the result is optional";

  // A colour page of gray pixels with varied alpha is gray until one pixel is red.
  HPAGE rgba = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(40, 9, PF_RGBA32, 0x80777777, &rgba), RC_OK);
  Owner o(rgba);
  IMG_PageSetPixel(rgba, 3, 3, 0x10202020, IMG_COLOR_WITH_ALPHA);
  ASSERT_EQ(IMG_PageIsGrayscale(rgba, &result), RC_OK);
  EXPECT_EQ(result, 1u);
  // This is the very last pixel of the 40 x 9 page, so a scan that ends early would still answer
  // 1.
  IMG_PageSetPixel(rgba, 39, 8, 0x000000FF, 0);
  ASSERT_EQ(IMG_PageIsGrayscale(rgba, &result), RC_OK);
  EXPECT_EQ(result, 0u);

  // Palette pages: every entry counts, used or not.
  const uint32_t kColourEntry = 0x030201;
  HPAGE indexed = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(4, 4, PF_INDEXED8, 0x404040, &indexed), RC_OK);
  Owner o2(indexed);
  ASSERT_EQ(IMG_PageIsGrayscale(indexed, &result), RC_OK);
  EXPECT_EQ(result, 1u);
  // The levels 3, 2 and 1 differ by one step each, so nearly gray is not enough.
  IMG_PageSetPaletteItem(indexed, &kColourEntry, 200);
  ASSERT_EQ(IMG_PageIsGrayscale(indexed, &result), RC_OK);
  EXPECT_EQ(result, 0u);

  // A vector page is not gray.
  zor::Page* rec = reinterpret_cast<zor::Page*>(grayAlpha.get());
  // The format is put back at the end because the record is only dressed up as a vector page. Such
  // a page is answered with 0 and RC_OK, not refused.
  const uint32_t format = rec->format;
  rec->format = PF_VECTOR;
  ASSERT_EQ(IMG_PageIsGrayscale(grayAlpha, &result), RC_OK);
  EXPECT_EQ(result, 0u);
  rec->format = format;
}

// ---- swapped pages and allocation failures -----------------------------------------------

TEST(Statistics, SwappedPageMatchesMemoryPage) {
  // The same seed and the same squeeze give both pages equal pixels, so the page in memory serves
  // as the reference for the one on disk.
  TestPage memory(PF_RGB24, 400, 300, 4), swapped(PF_RGB24, 400, 300, 4);
  Squeeze(memory, 30, 220);
  Squeeze(swapped, 30, 220);
  ASSERT_EQ(IMG_PageSetSwapParamsW(swapped, nullptr, 0x10000, 0, 1), RC_OK);
  ASSERT_EQ(IMG_PageSwapToDisk(swapped, 0), RC_OK);
  const ZB_RECT r{7, 5, 399, 298};
  EXPECT_TRUE(Measure(swapped, &r) == Measure(memory, &r));
  // Different start values keep two calls that store nothing from looking equal.
  uint32_t a = 0, b = 1;
  ASSERT_EQ(IMG_PageCountColors(swapped, &r, &a), RC_OK);
  ASSERT_EQ(IMG_PageCountColors(memory, &r, &b), RC_OK);
  EXPECT_EQ(a, b);
  // Auto-contrast comes last because it changes the pixels that the earlier comparisons rely on.
  ASSERT_EQ(IMG_PageAutoContrast(swapped, &r), RC_OK);
  ASSERT_EQ(IMG_PageAutoContrast(memory, &r), RC_OK);
  EXPECT_EQ(ReadPixels(swapped), ReadPixels(memory));
}

TEST(Statistics, AllocationFailuresLeaveEverythingAndLeakNothing) {
  // The rectangle still holds 1099 * 999 = 1097901 pixels, so both variants are past a million.
  const ZB_RECT rect{1, 1, 1100, 1000};
  const struct {
    const char* what;
    uint32_t format;
    // The operations are lambdas without captures, so they convert to plain function pointers. The
    // counting one turns a failure that leaves its counter nonzero into RC_FAILED, which the loop
    // below then rejects.
    ZRESULT (*op)(HPAGE, const ZB_RECT*);
  } cases[] = {
      {"histogram", PF_RGB24, [](HPAGE p, const ZB_RECT* r) { uint32_t h[256]; return IMG_PageGetHistogramm(p, h, nullptr, nullptr, h, r); }},
      {"auto-contrast", PF_RGBA32, [](HPAGE p, const ZB_RECT* r) { return IMG_PageAutoContrast(p, r); }},
      {"count colours", PF_RGB24, [](HPAGE p, const ZB_RECT* r) { uint32_t n = 9; ZRESULT rc = IMG_PageCountColors(p, r, &n); return rc != RC_OK && n != 0 ? RC_FAILED : rc; }},
  };
  for (const auto& c : cases) {
    for (const ZB_RECT* r : {static_cast<const ZB_RECT*>(nullptr), &rect}) {
      SCOPED_TRACE(testing::Message() << c.what << (r ? " in a rectangle" : ""));
      TestPage page(c.format, 1101, 1001, 2);  // large enough for the paired counting
      Squeeze(page, 40, 200);
      const Pixels before = ReadPixels(page);
      bool sawOutOfMemory = false;
      // Round n makes allocation n fail. The rounds go on until a call gets through, so each
      // allocation it makes has failed once; the limit of 50 ends a loop that would not finish.
      for (uint64_t n = 1;; ++n) {
        ASSERT_LT(n, 50u) << "never succeeded";
        const int64_t live = MKGetLiveBlocks();
        MKSetAllocFailure(n, 0);
        const ZRESULT rc = c.op(page, r);
        // Failures are switched off again before the checks, which may allocate themselves.
        MKSetAllocFailure(0, 0);
        EXPECT_EQ(MKGetLiveBlocks(), live) << "allocation " << n;
        // Live blocks are compared on success too, but the pixels are not, since a successful
        // auto-contrast changes them.
        if (rc == RC_OK) break;
        EXPECT_EQ(rc, RC_OUT_OF_MEMORY) << "allocation " << n;
        sawOutOfMemory = true;
        EXPECT_EQ(ReadPixels(page), before) << "allocation " << n;
      }
      // Without this a call that succeeds in the first round would pass with no failure tested.
      EXPECT_TRUE(sawOutOfMemory);
    }
  }
}

}  // namespace
