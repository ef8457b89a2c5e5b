// Crop-box detection and crop: boxes from a brute-force reference on sparse pages of
// every format, hand-checked pages (one pixel, corners, edge rectangles, repeated
// palette colours), background resolution, what the box holds on each refusal, stops,
// swapped pages and allocation failures; crops against the reference cut-out.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "page/page.h"
#include "page_pixels.h"

// Rectangles compared and printed by the assertions (found by lookup of the global type).
static bool operator==(const ZB_RECT& a, const ZB_RECT& b) { return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom; }
static std::ostream& operator<<(std::ostream& o, const ZB_RECT& r) { return o << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")"; }

namespace {

using pagetest::Pixels;
using pagetest::ReadPixels;
using pagetest::RowBytes;

const uint32_t kFormats[] = {PF_BILEVEL, PF_INDEXED8, PF_GRAY8, PF_GRAYALPHA16, PF_RGB24, PF_RGBA32};

using Owner = pagetest::PageOwner;

// The handle is the address of the page record itself, so the tests can set and read internal
// fields such as gdiLock, sourceIndex and changeFlags directly.
zor::Page* Rec(HPAGE page) { return reinterpret_cast<zor::Page*>(page); }


// Copies row by row because the page's stride may be larger than the packed row length in Pixels.
// ASSERT_EQ leaves only this helper when the lock fails; the calling test runs on with the failure
// recorded.
void Write(HPAGE page, const Pixels& p) {
  DBitsData bits{};
  ASSERT_EQ(IMG_PageLockBlock(page, nullptr, ZB_LOCK_WRITE, &bits), RC_OK);
  for (uint32_t y = 0; y < p.height; ++y) memcpy(bits.bits + int64_t(y) * bits.stride, p.Row(y), RowBytes(p.format, p.width));
  IMG_PageUnlockBlock(page, &bits);
}

// Whole bytes per pixel. Bilevel gives 0 because its pixels share bytes, so callers must handle
// that format before using the result as an offset.
uint32_t Bytes(uint32_t format) { return format == PF_BILEVEL ? 0 : pagetest::BitsOf(format) / 8; }

// Pixel (x, y) set to `value` (bilevel: a bit; other formats: every byte but alpha).
void Put(Pixels* p, uint32_t x, uint32_t y, uint8_t value) {
  if (p->format == PF_BILEVEL) {
    uint8_t& b = p->Row(y)[x / 8];
    // The leftmost pixel is the highest bit: x = 10 lies in byte 1 under mask 0x80 >> 2 = 0x20.
    // The other seven pixels of the byte keep their values.
    b = uint8_t(value ? b | (0x80 >> (x % 8)) : b & ~(0x80 >> (x % 8)));
    return;
  }
  uint8_t* px = p->Row(y) + size_t(x) * Bytes(p->format);
  // In the two formats with alpha it is the last byte of the pixel, so a shorter count leaves it
  // out. IsBackground counts the same way; the two must stay in step.
  const uint32_t colourBytes = p->format == PF_GRAYALPHA16 ? 1 : (p->format == PF_RGBA32 ? 3 : Bytes(p->format));
  for (uint32_t k = 0; k < colourBytes; ++k) px[k] = value;
}

// All colour bytes are compared with one value, so for colour formats only gray backgrounds can be
// expressed. For bilevel the value must be 0 or 1, since it is compared with a single bit.
bool IsBackground(const Pixels& p, uint32_t x, uint32_t y, uint8_t value) {
  if (p.format == PF_BILEVEL) return ((p.Row(y)[x / 8] >> (7 - x % 8)) & 1) == value;
  const uint8_t* px = p.Row(y) + size_t(x) * Bytes(p.format);
  const uint32_t colourBytes = p.format == PF_GRAYALPHA16 ? 1 : (p.format == PF_RGBA32 ? 3 : Bytes(p.format));
  for (uint32_t k = 0; k < colourBytes; ++k)
    if (px[k] != value) return false;
  return true;
}

// Tests every pixel with no early exit, so it shares no scan order with the detection it checks.
// Right and bottom are exclusive: marks at (5, 2), (6, 6), (1, 4) and (12, 5) give l = 1, t = 2, r
// = 12, b = 6 and the box (1, 2, 13, 7).
ZB_RECT ExpectBox(const Pixels& p, uint8_t background) {
  int32_t l = INT32_MAX, t = INT32_MAX, r = -1, b = -1;
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x)
      if (!IsBackground(p, x, y, background)) l = std::min(l, int32_t(x)), t = std::min(t, int32_t(y)), r = std::max(r, int32_t(x)), b = std::max(b, int32_t(y));
  // r is still -1 only if no pixel differed from the background; an empty page is expected to
  // report its full area, not an empty box.
  if (r < 0) return {0, 0, int32_t(p.width), int32_t(p.height)};
  return {l, t, r + 1, b + 1};
}

// A page of the format whose every pixel is background `value` (bilevel: bit value 1,
// palette black and white; indexed: entry i is the gray i), alpha
// random so that it cannot matter.
HPAGE BackgroundPage(uint32_t format, uint32_t w, uint32_t h, uint8_t value, Pixels* p) {
  // Only `p` receives the background pixels; the page itself is created with fill 0. Callers add
  // their marks to `p` and then call Write to bring the page in line.
  HPAGE page = nullptr;
  EXPECT_EQ(IMG_PageCreateNew(w, h, format, 0, &page), RC_OK);
  uint32_t entries[256];
  for (uint32_t i = 0; i < 256; ++i) entries[i] = i * 0x010101u;
  // Without this, entry 1 would be the near-black 0x010101 and a search for white would not find
  // bit 1.
  if (format == PF_BILEVEL) entries[1] = 0xFFFFFF;
  if (format == PF_BILEVEL || format == PF_INDEXED8) IMG_PageSetPalette(page, entries, 256);
  p->format = format, p->width = w, p->height = h;
  p->bytes.assign(size_t(RowBytes(format, w)) * h, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      Put(p, x, y, value);
      // Varies from pixel to pixel, wrapping at 256, so a detection that compared alpha would
      // report background pixels as content.
      if (format == PF_RGBA32 || format == PF_GRAYALPHA16) p->Row(y)[size_t(x) * Bytes(format) + Bytes(format) - 1] = uint8_t(x * 7 + y);
    }
  return page;
}

// The colour is the same in every channel, so channel order plays no part: 200 gives 0xC8C8C8,
// which is also entry 200 of the palette built by BackgroundPage.
uint32_t ColourOf(uint8_t value) { return value * 0x010101u; }

TEST(FindCropBox, MatchesTheReferenceOnEveryFormat) {
  // Sparse content placed so that each scan stage matters: a middle row reaching
  // further left or right than the top and bottom rows, content in the last column.
  const struct {
    uint32_t w, h;
    std::vector<std::pair<uint32_t, uint32_t>> marks;
  } layouts[] = {
      {13, 9, {{5, 2}, {6, 6}, {1, 4}, {12, 5}}},
      {40, 17, {{20, 0}, {21, 16}}},
      {40, 17, {{39, 8}}},
      {9, 5, {}},
      {70, 30, {{30, 3}, {31, 3}, {33, 20}, {9, 11}, {69, 12}, {8, 29}}},
  };
  for (uint32_t format : kFormats) {
    for (size_t i = 0; i < std::size(layouts); ++i) {
      SCOPED_TRACE(testing::Message() << "format " << format << ", layout " << i);
      const auto& layout = layouts[i];
      // The bilevel background is a bit; elsewhere it is a level, index or channel value of 200,
      // well away from the 17 used for the marks.
      const uint8_t bg = format == PF_BILEVEL ? 1 : 200;
      Pixels p;
      Owner page(BackgroundPage(format, layout.w, layout.h, bg, &p));
      for (auto [x, y] : layout.marks) Put(&p, x, y, format == PF_BILEVEL ? 0 : 17);
      Write(page, p);
      // Starts with values that no result can have, so a call that returns RC_OK without writing
      // the box is noticed.
      ZB_RECT box{-1, -1, -1, -1};
      const uint32_t colour = format == PF_BILEVEL ? 0xFFFFFF : ColourOf(bg);
      ASSERT_EQ(IMG_PageFindCropBox(page, &box, colour, 0), RC_OK);
      EXPECT_EQ(box, ExpectBox(p, bg));
      // The same background given as a value.
      if (format <= PF_GRAYALPHA16) {
        // Here the number is compared with the stored sample (bit, index or gray level) instead of
        // being resolved as a colour; both ways must lead to the same box.
        ASSERT_EQ(IMG_PageFindCropBox(page, &box, bg, IMG_CROP_COLOR_IS_VALUE), RC_OK);
        EXPECT_EQ(box, ExpectBox(p, bg));
      }
      // Detection only reads: the page must still hold exactly what Write put there.
      EXPECT_EQ(ReadPixels(page), p);
    }
  }
}

TEST(FindCropBox, HandCheckedPages) {
  // One black pixel at (5, 7) of a white page; then a pixel in each corner alone.
  const struct {
    uint32_t x, y;
    ZB_RECT box;
  } singles[] = {{5, 7, {5, 7, 6, 8}}, {0, 0, {0, 0, 1, 1}}, {19, 0, {19, 0, 20, 1}}, {0, 14, {0, 14, 1, 15}}, {19, 14, {19, 14, 20, 15}}};
  for (uint32_t format : {PF_BILEVEL, PF_GRAY8, PF_RGB24}) {
    for (const auto& s : singles) {
      HPAGE raw = nullptr;
      ASSERT_EQ(IMG_PageCreateNew(20, 15, format, 0xFFFFFF, &raw), RC_OK);
      Owner page(raw);
      if (format == PF_BILEVEL) {
        // Bit 0 is white and bit 1 black, the reverse of BackgroundPage, so the background colour
        // has to be looked up in the palette and not assumed to be bit 1.
        const uint32_t whiteBlack[2] = {0xFFFFFF, 0};
        IMG_PageSetPalette(page, whiteBlack, 2);
      }
      ASSERT_EQ(IMG_PageSetPixel(page, s.x, s.y, 0, 0), RC_OK);
      ZB_RECT box{};
      ASSERT_EQ(IMG_PageFindCropBox(page, &box, 0xFFFFFF, 0), RC_OK);
      EXPECT_EQ(box, s.box) << "format " << format << ", pixel (" << s.x << ", " << s.y << ")";
    }
  }
  // A rectangle along the left edge, one along the bottom edge.
  HPAGE raw = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(30, 20, PF_RGBA32, 0xFF00FF00, &raw), RC_OK);
  Owner page(raw);
  const ZB_RECT left{0, 3, 4, 7}, bottom{10, 18, 25, 20};
  ZB_RECT box{};
  IMG_PageFill(page, &left, 0xFF0000FF, 0);
  // The low byte of a colour is red, so the page is green and the rectangles red. The background
  // is given without alpha although the page's pixels have alpha 0xFF.
  ASSERT_EQ(IMG_PageFindCropBox(page, &box, 0x00FF00, 0), RC_OK);
  EXPECT_EQ(box, (ZB_RECT{0, 3, 4, 7}));
  // The first rectangle stays, so the box must become the union: (0, 3, 4, 7) and (10, 18, 25, 20)
  // give (0, 3, 25, 20).
  IMG_PageFill(page, &bottom, 0xFF0000FF, 0);
  ASSERT_EQ(IMG_PageFindCropBox(page, &box, 0x00FF00, 0), RC_OK);
  EXPECT_EQ(box, (ZB_RECT{0, 3, 25, 20}));
}

TEST(FindCropBox, BackgroundResolution) {
  // Palette with repeated white: the exact search takes the last equal entry (3), so
  // pixels of entry 0 are content although they look the same.
  HPAGE raw = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(10, 6, PF_INDEXED8, 0xFFFFFF, &raw), RC_OK);
  Owner indexed(raw);
  const uint32_t entries[5] = {0xFFFFFF, 0x000000, 0x808080, 0xFFFFFF, 0xF0F0F0};
  ASSERT_EQ(IMG_PageSetPalette(indexed, entries, 5), RC_OK);
  const ZB_RECT all{0, 0, 10, 6}, stray{2, 5, 3, 6};
  // Filling by index matters: entries 0 and 3 have the same colour, so a fill by colour could not
  // say which of them the pixels get.
  IMG_PageFill(indexed, &all, 3, IMG_RESOLVE_INDEX);
  IMG_PageFill(indexed, &stray, 0, IMG_RESOLVE_INDEX);
  ZB_RECT box{};
  ASSERT_EQ(IMG_PageFindCropBox(indexed, &box, 0xFFFFFF, 0), RC_OK);
  EXPECT_EQ(box, (ZB_RECT{2, 5, 3, 6}));
  // With index 0 as background the roles swap: only the stray pixel is background, and the
  // remaining content reaches all four edges.
  ASSERT_EQ(IMG_PageFindCropBox(indexed, &box, 0, IMG_CROP_COLOR_IS_VALUE), RC_OK);
  EXPECT_EQ(box, (ZB_RECT{0, 0, 10, 6}));
  // Nearest: red 0xEE, green 0xEE, blue 0xF8 is closest to entry 4, which no pixel uses.
  ASSERT_EQ(IMG_PageFindCropBox(indexed, &box, 0xF8EEEE, IMG_CROP_NEAREST_ENTRY), RC_OK);
  // By squared distance entry 4 is 4 + 4 + 64 = 72 away, white 289 + 289 + 49 = 627. As no pixel
  // has index 4, every pixel is content and the box is the whole page.
  EXPECT_EQ(box, (ZB_RECT{0, 0, 10, 6}));
  // No entry has the colour; an index past 255: RC_INVALID_ARG and the whole page.
  box = {};
  EXPECT_EQ(IMG_PageFindCropBox(indexed, &box, 0x123456, 0), RC_INVALID_ARG);
  EXPECT_EQ(box, (ZB_RECT{0, 0, 10, 6}));
  EXPECT_EQ(IMG_PageFindCropBox(indexed, &box, 256, IMG_CROP_COLOR_IS_VALUE), RC_INVALID_ARG);

  // Gray pages: a gray colour is its level; a colour is not, unless nearest.
  HPAGE gray = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(8, 8, PF_GRAYALPHA16, 0xFF505050, &gray), RC_OK);
  Owner grayOwner(gray);
  IMG_PageSetPixel(gray, 3, 3, 0x00505050, IMG_COLOR_WITH_ALPHA);  // only alpha differs
  // One gray level above the background is already content; the comparison has no tolerance.
  IMG_PageSetPixel(gray, 6, 2, 0xFF515151, 0);
  ASSERT_EQ(IMG_PageFindCropBox(gray, &box, 0x505050, 0), RC_OK);
  EXPECT_EQ(box, (ZB_RECT{6, 2, 7, 3}));
  EXPECT_EQ(IMG_PageFindCropBox(gray, &box, 0x505052, 0), RC_INVALID_ARG);
  ASSERT_EQ(IMG_PageFindCropBox(gray, &box, 0x4E5052, IMG_CROP_NEAREST_ENTRY), RC_OK);  // nearest gray is 0x50
  EXPECT_EQ(box, (ZB_RECT{6, 2, 7, 3}));

  // Bilevel: a value above 1 is refused.
  HPAGE bits = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(8, 8, PF_BILEVEL, 0, &bits), RC_OK);
  Owner bitsOwner(bits);
  EXPECT_EQ(IMG_PageFindCropBox(bits, &box, 2, IMG_CROP_COLOR_IS_VALUE), RC_INVALID_ARG);
  EXPECT_EQ(box, (ZB_RECT{0, 0, 8, 8}));
}

// The box depends on how far the call gets: it is untouched if the handle is null or a format
// query, zeroed if the page is in use by a DC or not decoded, and set to the whole page if only
// the background cannot be resolved, as BackgroundResolution shows.
TEST(FindCropBox, WhatTheBoxHoldsOnRefusals) {
  EXPECT_EQ(IMG_PageFindCropBox(nullptr, nullptr, 0, 0), RC_INVALID_ARG);
  ZB_RECT box{7, 7, 7, 7};
  EXPECT_EQ(IMG_PageFindCropBox(nullptr, &box, 0, 0), RC_INVALID_ARG);
  EXPECT_EQ(box, (ZB_RECT{7, 7, 7, 7}));
  // A query passes the address of a format word in place of a page, and the call answers whether
  // it accepts that format.
  uint32_t query = PF_GRAY8;
  EXPECT_EQ(IMG_PageFindCropBox(IMG_FORMAT_QUERY(&query), &box, 0, 0), RC_OK);
  query = 9;
  EXPECT_EQ(IMG_PageFindCropBox(IMG_FORMAT_QUERY(&query), &box, 0, 0), RC_WARN_CONVERSION_NEEDED);
  EXPECT_EQ(box, (ZB_RECT{7, 7, 7, 7})) << "a query is no page";
  HPAGE raw = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(8, 8, PF_GRAY8, 0, &raw), RC_OK);
  Owner page(raw);
  EXPECT_EQ(IMG_PageFindCropBox(page, nullptr, 0, 0), RC_INVALID_ARG);
  Rec(page)->gdiLock = 1;
  EXPECT_EQ(IMG_PageFindCropBox(page, &box, 0, 0), RC_PAGE_DC_IN_USE);
  EXPECT_EQ(box, (ZB_RECT{0, 0, 0, 0}));
  // Cleared so that the next refusal can only come from sourceIndex.
  Rec(page)->gdiLock = 0;
  // Reset to sevens, as the zeros left by the previous refusal would otherwise satisfy the next
  // check.
  box = {7, 7, 7, 7};
  Rec(page)->sourceIndex = 0;
  EXPECT_EQ(IMG_PageFindCropBox(page, &box, 0, 0), RC_PAGE_NOT_DECODED);
  EXPECT_EQ(box, (ZB_RECT{0, 0, 0, 0}));
  Rec(page)->sourceIndex = -1;
}

using pagetest::StopAfter;

TEST(FindCropBox, StopGivesTheBoxSoFar) {
  HPAGE raw = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(12, 10, PF_GRAY8, 0xFFFFFF, &raw), RC_OK);
  Owner page(raw);
  const ZB_RECT top{3, 0, 6, 1}, low{1, 9, 2, 10};
  IMG_PageFill(page, &top, 0, 0);
  IMG_PageFill(page, &low, 0, 0);
  // With limit 0 the box covers just the first content row, (3, 0, 6, 1). With limit 1 the bottom
  // row has been joined in and the box already equals the final one, yet the call still reports
  // RC_CANCELLED.
  const struct {
    int limit;
    ZRESULT rc;
    ZB_RECT box;
  } cases[] = {{0, RC_CANCELLED, {3, 0, 6, 1}}, {1, RC_CANCELLED, {1, 0, 6, 10}}, {1000, RC_OK, {1, 0, 6, 10}}};
  for (const auto& c : cases) {
    StopAfter stop{0, c.limit};
    stop.Attach(page);
    ZB_RECT box{};
    EXPECT_EQ(IMG_PageFindCropBox(page, &box, 0xFFFFFF, 0), c.rc) << "limit " << c.limit;
    EXPECT_EQ(box, c.box) << "limit " << c.limit;
  }
}

// ---- crop ---------------------------------------------------------------------------------

Pixels ExpectCrop(const Pixels& p, ZB_RECT r) {
  // Clips to the page: on 37 x 11, (-10, -10, 5, 5) becomes (0, 0, 5, 5) and (36, 10, 99, 99) the
  // single pixel (36, 10, 37, 11). The rectangle must overlap the page, or the unsigned width and
  // height below wrap to huge values.
  r = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, int32_t(p.width)), std::min(r.bottom, int32_t(p.height))};
  Pixels out;
  out.format = p.format, out.width = uint32_t(r.right - r.left), out.height = uint32_t(r.bottom - r.top);
  // Zeroed because the bilevel loop only sets bits; this also leaves the padding bits at the end
  // of each row 0.
  out.bytes.assign(size_t(RowBytes(p.format, out.width)) * out.height, 0);
  for (uint32_t y = 0; y < out.height; ++y) {
    if (p.format != PF_BILEVEL) {
      memcpy(out.Row(y), p.Row(y + r.top) + size_t(r.left) * Bytes(p.format), size_t(out.width) * Bytes(p.format));
      continue;
    }
    // Goes bit by bit since the left edge need not fall on a byte boundary: with left = 3, output
    // pixel 6 comes from source pixel 9, the second bit of byte 1.
    for (uint32_t x = 0; x < out.width; ++x) {
      const uint32_t sx = x + uint32_t(r.left);
      if ((p.Row(y + r.top)[sx / 8] >> (7 - sx % 8)) & 1) out.Row(y)[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }
  return out;
}

HPAGE RandomPage(uint32_t format, uint32_t w, uint32_t h, uint32_t seed, Pixels* p) {
  HPAGE page = nullptr;
  EXPECT_EQ(IMG_PageCreateNew(w, h, format, 0, &page), RC_OK);
  p->format = format, p->width = w, p->height = h;
  p->bytes.resize(size_t(RowBytes(format, w)) * h);
  uint32_t s = seed;
  // A linear congruential generator that relies on 32-bit wraparound, so a seed gives the same
  // page each run. The top byte is taken because the low bits of such a generator repeat after
  // short periods.
  for (uint8_t& b : p->bytes) s = s * 1664525u + 1013904223u, b = uint8_t(s >> 24);
  // Clears the unused bits at the row end, which ExpectCrop also leaves 0. For w = 37 the mask is
  // 0xFF00 >> 5 cut to 0xF8, keeping five pixels. When w is a multiple of 8 there is no padding,
  // and index w / 8 would lie past the row.
  if (format == PF_BILEVEL && w % 8)
    for (uint32_t y = 0; y < h; ++y) p->Row(y)[w / 8] &= uint8_t(0xFF00 >> (w % 8));
  Write(page, *p);
  return page;
}

TEST(Crop, MatchesTheCutOutOnEveryFormat) {
  // On the 37 x 11 page these cover clipping at top left and bottom right, the whole page, and
  // left edges such as 3, 9 and 13 that force bilevel rows to be shifted.
  const ZB_RECT rects[] = {{-10, -10, 5, 5}, {3, 1, 16, 7}, {0, 0, 37, 11}, {36, 10, 99, 99}, {9, 2, 10, 9}, {13, 4, 30, 5}};
  for (uint32_t format : kFormats) {
    for (const ZB_RECT& r : rects) {
      SCOPED_TRACE(testing::Message() << "format " << format << ", rect " << r);
      Pixels p;
      Owner page(RandomPage(format, 37, 11, format * 31 + 5, &p));
      const uint32_t entries[3] = {0x112233, 0x445566, 0x778899};
      if (format <= PF_INDEXED8) IMG_PageSetPalette(page, entries, format == PF_BILEVEL ? 2 : 3);
      IMG_PageSetDPI(page, 150, 300);
      // Cleared after the palette and resolution are set, so the flags checked below come from the
      // crop alone. The rectangle equal to the page is expected to set them too.
      Rec(page)->changeFlags = 0;
      const uint32_t count = Rec(page)->PaletteCount();
      ASSERT_EQ(IMG_PageCrop(page, &r), RC_OK);
      EXPECT_EQ(ReadPixels(page), ExpectCrop(p, r));
      EXPECT_EQ(Rec(page)->changeFlags, 3u);
      EXPECT_EQ(Rec(page)->PaletteCount(), count);
      uint32_t dx = 0, dy = 0;
      IMG_PageGetDPI(page, &dx, &dy);
      EXPECT_EQ(dx, 150u);
      EXPECT_EQ(dy, 300u);
    }
  }
}

TEST(Crop, RefusalsAndNullRectangle) {
  EXPECT_EQ(IMG_PageCrop(nullptr, nullptr), RC_OK) << "a null rectangle is done before any check";
  const ZB_RECT r{0, 0, 2, 2};
  EXPECT_EQ(IMG_PageCrop(nullptr, &r), RC_INVALID_ARG);
  Pixels p;
  Owner page(RandomPage(PF_RGB24, 20, 10, 3, &p));
  // In order: starts at the right edge, ends at the left edge, has no width, has its sides
  // reversed. Each is empty once clipped to the 20 x 10 page.
  for (const ZB_RECT& bad : {ZB_RECT{20, 0, 30, 10}, ZB_RECT{-5, -5, 0, 3}, ZB_RECT{5, 5, 5, 9}, ZB_RECT{8, 2, 3, 6}}) {
    EXPECT_EQ(IMG_PageCrop(page, &bad), RC_INVALID_ARG) << bad;
    EXPECT_EQ(ReadPixels(page), p);
  }
  uint32_t query = PF_BILEVEL;
  EXPECT_EQ(IMG_PageCrop(IMG_FORMAT_QUERY(&query), &r), RC_OK);
  // The call writes its answer back into the word, so it must be a variable that outlives the
  // call; here 0x8000 is replaced by 6.
  query = 0x8000;
  EXPECT_EQ(IMG_PageCrop(IMG_FORMAT_QUERY(&query), &r), RC_WARN_CONVERSION_NEEDED);
  EXPECT_EQ(query, 6u);
  Rec(page)->gdiLock = 1;
  EXPECT_EQ(IMG_PageCrop(page, &r), RC_PAGE_DC_IN_USE);
  Rec(page)->gdiLock = 0;
  // Stop answers do not stop a crop.
  StopAfter stop;
  stop.Attach(page);
  EXPECT_EQ(IMG_PageCrop(page, &r), RC_OK);
  EXPECT_EQ(ReadPixels(page), ExpectCrop(p, r));
}

// ---- swapped pages and allocation failures -----------------------------------------------

void Swap(HPAGE page) {
  // The view is 65536 bytes. An RGB24 page of 1800 x 300 needs at least 1,620,000 bytes and a
  // bilevel one 67,500, so neither fits in a single view.
  ASSERT_EQ(IMG_PageSetSwapParamsW(page, nullptr, 0x10000, 0, 1), RC_OK);
  ASSERT_EQ(IMG_PageSwapToDisk(page, 0), RC_OK);
}

TEST(CropSwapped, SameBoxAndCutOut) {
  for (uint32_t format : {PF_BILEVEL, PF_RGB24}) {
    Pixels p;
    Owner page(BackgroundPage(format, 1800, 300, format == PF_BILEVEL ? 1 : 90, &p));
    // The leftmost and rightmost marks lie in middle rows, away from the top and bottom ones, so
    // rows throughout the swapped store count towards the box (3, 7, 1800, 291).
    for (auto [x, y] : {std::pair{400u, 7u}, {3u, 150u}, {1799u, 160u}, {450u, 290u}}) Put(&p, x, y, 0);
    Write(page, p);
    Swap(page);
    ZB_RECT box{};
    ASSERT_EQ(IMG_PageFindCropBox(page, &box, format == PF_BILEVEL ? 0xFFFFFF : ColourOf(90), 0), RC_OK);
    EXPECT_EQ(box, ExpectBox(p, format == PF_BILEVEL ? 1 : 90));
    const ZB_RECT r{5, 3, 1601, 290};
    ASSERT_EQ(IMG_PageCrop(page, &r), RC_OK);
    EXPECT_EQ(ReadPixels(page), ExpectCrop(p, r));
  }
}

TEST(CropAllocationFailure, LeavesThePageAndLeaksNothing) {
  for (bool swapped : {false, true}) {
    bool sawOutOfMemory = false;
    // Makes the n-th allocation fail, with n rising until the crop succeeds, so each allocation it
    // makes gets its turn to fail. Every round starts from a fresh page.
    for (uint64_t n = 1;; ++n) {
      ASSERT_LT(n, 100u) << "never succeeded";
      Pixels p;
      Owner page(RandomPage(PF_BILEVEL, swapped ? 1000 : 45, swapped ? 600 : 20, 9, &p));
      if (swapped) Swap(page);
      const ZB_RECT r{3, 2, swapped ? 900 : 40, swapped ? 590 : 19};
      // Counted after the page is built and swapped, so any difference afterwards is due to the
      // crop.
      const int64_t live = MKGetLiveBlocks();
      MKSetAllocFailure(n, 0);
      const ZRESULT rc = IMG_PageCrop(page, &r);
      // Switched off before anything else runs, so that reading the pixels back and releasing the
      // page do not hit the failure.
      MKSetAllocFailure(0, 0);
      if (rc == RC_OK) {
        EXPECT_EQ(ReadPixels(page), ExpectCrop(p, r));
        break;
      }
      EXPECT_TRUE(ZB_FAILED(rc)) << "allocation " << n;
      // Other error codes are accepted for a single failure, but at least one round must report
      // RC_OUT_OF_MEMORY; this also catches a run in which no failure ever took effect.
      sawOutOfMemory |= rc == RC_OUT_OF_MEMORY;
      EXPECT_EQ(MKGetLiveBlocks(), live) << "allocation " << n;
      EXPECT_EQ(ReadPixels(page), p) << "allocation " << n;
    }
    EXPECT_TRUE(sawOutOfMemory);
  }
}

}  // namespace
