// The conversion engine and IMG_PageConvertToFormat: every (source, target) kind
// against a reference computed here from the conversion rules, the planner's phases and
// hints, the quantizer hook, argument checks, cancel and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "color/convert.h"
#include "page/page.h"
#include "zorlib40.h"

namespace {

using zor::ConvertTarget;
using zor::FormatConverter;

// Indexed by the format number, 1 to 6. Slot 0 is a filler so that no subtraction is needed, and a
// format above 6 must not reach this table.
const uint32_t kBits[7] = {0, 1, 8, 8, 16, 24, 32};
// Rows are packed to whole bytes with no further alignment: 11 bilevel pixels take (11 + 7) / 8 =
// 2 bytes, and 11 pixels of 24 bits take 33. A store's stride may differ, which is why pages are
// copied row by row.
uint32_t RowBytes(uint32_t format, uint32_t width) { return (kBits[format] * width + 7) / 8; }

struct PageDeleter {
  void operator()(ZorPage_* p) const { IMG_PageDestroy(p); }
};
using PagePtr = std::unique_ptr<ZorPage_, PageDeleter>;
// Treats the public handle as the library's own page object, so that tests can read and set fields
// such as the store, the lock state and the change flags directly.
zor::Page* Internal(HPAGE p) { return reinterpret_cast<zor::Page*>(p); }

// A page's pixels (rows packed, top first) and palette.
struct Picture {
  // For the 8-bit and 16-bit gray kinds the palette stays empty in a picture from MakePicture,
  // while ReadPage and Expected fill in a 256-entry gray ramp.
  uint32_t format = 0, width = 0, height = 0;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> palette;  // count entries (RGBQUAD as u32)
  // The row number is widened to size_t before the multiplication, so the offset is not computed
  // in 32 bits.
  const uint8_t* Row(uint32_t y) const { return bytes.data() + size_t(y) * RowBytes(format, width); }
  uint8_t* Row(uint32_t y) { return bytes.data() + size_t(y) * RowBytes(format, width); }
};

// Builds a page through the public calls, then copies the rows in under a write lock. It uses
// EXPECT because gtest's ASSERT macros need a function returning void. A failed creation gives
// back an empty pointer, which the caller may test.
PagePtr MakePage(const Picture& pic) {
  HPAGE raw = nullptr;
  EXPECT_EQ(IMG_PageCreateNew(pic.width, pic.height, pic.format, 0xFF000000, &raw), RC_OK);
  PagePtr page(raw);
  if (!raw) return page;
  // The palette formats have the two lowest numbers, so this one comparison picks out bilevel and
  // indexed pages. They need their palette before a conversion can look at colours.
  if (pic.format <= PF_INDEXED8) {
    EXPECT_EQ(IMG_PageSetPalette(raw, pic.palette.data(), uint32_t(pic.palette.size())), RC_OK);
    Internal(raw)->bitmapInfo.biClrUsed = uint32_t(pic.palette.size());
  }
  DBitsData bits{};
  EXPECT_EQ(IMG_PageLockBlock(raw, nullptr, ZB_LOCK_WRITE, &bits), RC_OK);
  // The row number becomes signed 64-bit before it meets the stride, so the product cannot wrap in
  // 32 bits and a negative stride would step backwards correctly.
  for (uint32_t y = 0; y < pic.height; ++y) memcpy(bits.bits + int64_t(y) * bits.stride, pic.Row(y), RowBytes(pic.format, pic.width));
  IMG_PageUnlockBlock(raw, &bits);
  return page;
}

// The reverse of MakePage: it takes the format and size from the page itself, so a picture read
// after a conversion describes the new format. Padding that the store's stride adds is dropped,
// which makes the bytes directly comparable with Expected.
Picture ReadPage(HPAGE page) {
  Picture pic;
  IMG_PageGetFormat(page, &pic.format);
  IMG_PageGetSize(page, &pic.width, &pic.height);
  const uint32_t rowBytes = RowBytes(pic.format, pic.width);
  pic.bytes.assign(size_t(rowBytes) * pic.height, 0);
  DBitsData bits{};
  EXPECT_EQ(IMG_PageLockBlock(page, nullptr, ZB_LOCK_READ, &bits), RC_OK);
  for (uint32_t y = 0; y < pic.height; ++y) memcpy(pic.Row(y), bits.bits + int64_t(y) * bits.stride, rowBytes);
  IMG_PageUnlockBlock(page, &bits);
  const zor::Page* p = Internal(page);
  // The copy is capped at 256 entries, so a wrong count in the page shows up as a failed
  // comparison and not as a huge read.
  pic.palette.assign(p->palette, p->palette + std::min<uint32_t>(p->PaletteCount(), 256));
  return pic;
}

// ---- the reference -----------------------------------------------------------------------
struct Colour {
  // The members stand in the byte order of a pixel in memory, blue first, so brace lists can be
  // filled straight from row bytes.
  uint8_t b, g, r, a;
  // Packs blue into the low byte and red into bits 16 to 23, and drops alpha: blue 0x10, green
  // 0x80, red 0xF0 gives 0x00F08010. Two pixels that differ only in alpha therefore count as one
  // colour.
  uint32_t Bgr() const { return b | (g << 8) | (uint32_t(r) << 16); }
};
// The weights add up to 1024, so white stays exactly 255 after the shift. The result is cut off,
// not rounded: pure green gives 601 * 255 = 153255, and 153255 / 1024 = 149.66 becomes 149.
uint8_t Gray(uint32_t r, uint32_t g, uint32_t b) { return uint8_t((306 * r + 601 * g + 117 * b) >> 10); }
// The top byte of a palette entry is ignored. The caller supplies the alpha, which is 255 for
// palette pixels.
Colour FromEntry(uint32_t e, uint8_t a) { return {uint8_t(e), uint8_t(e >> 8), uint8_t(e >> 16), a}; }

// Source value (index, bit or gray byte) of pixel x, or -1 for true colour.
int ValueAt(const Picture& p, uint32_t x, uint32_t y) {
  const uint8_t* row = p.Row(y);
  switch (p.format) {
    // The leftmost pixel sits in the top bit: pixel 0 is bit 7 of byte 0, and pixel 10 is bit 5 of
    // byte 1.
    case PF_BILEVEL: return (row[x / 8] >> (7 - x % 8)) & 1;
    case PF_INDEXED8:
    case PF_GRAY8: return row[x];
    case PF_GRAYALPHA16: return row[2 * x];
    // The -1 makes Expected look the pixel up by colour instead of by value.
    default: return -1;
  }
}
Colour ColourAt(const Picture& p, uint32_t x, uint32_t y) {
  const uint8_t* row = p.Row(y);
  switch (p.format) {
    case PF_BILEVEL:
    // Goes through ValueAt for both palette kinds, so the page's palette must hold an entry for
    // each index its pixels use.
    case PF_INDEXED8: return FromEntry(p.palette[ValueAt(p, x, y)], 255);
    case PF_GRAY8: return {row[x], row[x], row[x], 255};
    case PF_GRAYALPHA16: return {row[2 * x], row[2 * x], row[2 * x], row[2 * x + 1]};
    case PF_RGB24: return {row[3 * x], row[3 * x + 1], row[3 * x + 2], 255};
    default: return {row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
  }
}
bool HasAlpha(uint32_t f) { return f == PF_GRAYALPHA16 || f == PF_RGBA32; }

// The octree's palette order for colours that each keep their own leaf.
uint32_t TreeKey(uint32_t bgr) {
  // Makes one octal digit per bit level, highest bit first, each digit being r + 2g + 4b. Pure red
  // gives octal 11111111, pure green 22222222 and pure blue 44444444, so they sort in that order.
  // All 24 colour bits go into the key, so different colours never share one.
  uint32_t key = 0;
  for (int bit = 7; bit >= 0; --bit) {
    const uint32_t r = (bgr >> (16 + bit)) & 1, g = (bgr >> (8 + bit)) & 1, b = (bgr >> bit) & 1;
    key = key * 8 + r + 2 * g + 4 * b;
  }
  return key;
}

// Expected result of converting src to `target` with an optimal palette, when the
// source's values or colours fit the target palette.
Picture Expected(const Picture& src, uint32_t target) {
  // Works in two steps: first it fixes the palette and a map from source value or colour to index,
  // then it writes each pixel from that map or from its colour. It is written apart from the
  // engine, so a change to the conversion rules has to be made here too.
  Picture out;
  out.format = target;
  out.width = src.width;
  out.height = src.height;
  // Zero filling matters for bilevel targets: the pixel loop just sets bits, so clear pixels and
  // the unused bits at the end of a row rely on it.
  out.bytes.assign(size_t(RowBytes(target, src.width)) * src.height, 0);
  // Palette targets: index of each source value or colour.
  std::map<uint32_t, uint8_t> indexOf;
  if (target <= PF_INDEXED8) {
    // A bilevel source keeps its two entries in place and each bit is its own index, even when the
    // picture uses just one of the two values. A missing second entry counts as 0.
    if (src.format == PF_BILEVEL) {
      out.palette = {src.palette[0], src.palette.size() > 1 ? src.palette[1] : 0u};
      indexOf = {{0, 0}, {1, 1}};
    } else if (src.format <= PF_GRAYALPHA16) {
      // The set is walked in ascending order, so the used values are renumbered without gaps: a
      // page holding 5, 42 and 79 gets indices 0, 1 and 2. Gray 42 (0x2A) becomes the entry
      // 0x002A2A2A.
      std::set<uint32_t> used;
      for (uint32_t y = 0; y < src.height; ++y)
        for (uint32_t x = 0; x < src.width; ++x) used.insert(uint32_t(ValueAt(src, x, y)));
      for (uint32_t v : used) {
        // The index is read before the entry is added, so the current size is the position the new
        // entry will get.
        indexOf[v] = uint8_t(out.palette.size());
        out.palette.push_back(src.format == PF_INDEXED8 ? src.palette[v] : v * 0x010101u);
      }
    } else {
      std::vector<uint32_t> colours;
      for (uint32_t y = 0; y < src.height; ++y)
        for (uint32_t x = 0; x < src.width; ++x) colours.push_back(ColourAt(src, x, y).Bgr());
      // Equal colours have equal keys and different colours have different ones, so duplicates end
      // up next to each other, as std::unique needs.
      std::sort(colours.begin(), colours.end(), [](uint32_t a, uint32_t b) { return TreeKey(a) < TreeKey(b); });
      colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
      for (uint32_t c : colours) {
        // Holds for at most 256 distinct colours; beyond that the index would wrap. Callers limit
        // the colours for this reason.
        indexOf[c] = uint8_t(out.palette.size());
        // Entries built from true colour carry 0xFF in their top byte, unlike the entries taken
        // over from a source palette or made from gray values.
        out.palette.push_back(c | 0xFF000000u);
      }
    }
  } else if (target <= PF_GRAYALPHA16) {
    // Gray targets come with a full ramp, entry i being the gray i, and it does not depend on the
    // picture.
    for (uint32_t i = 0; i < 256; ++i) out.palette.push_back(i * 0x010101u);
  }
  for (uint32_t y = 0; y < src.height; ++y) {
    uint8_t* row = out.Row(y);
    for (uint32_t x = 0; x < src.width; ++x) {
      const Colour c = ColourAt(src, x, y);
      const int v = ValueAt(src, x, y);
      // Gray sources are their gray byte; palette sources take the gray of their entry.
      const uint8_t gray = src.format == PF_GRAY8 || src.format == PF_GRAYALPHA16 ? uint8_t(v) : Gray(c.r, c.g, c.b);
      // Source alpha passes through unchanged, even 0. Sources without alpha become fully opaque.
      const uint8_t alpha = HasAlpha(src.format) ? c.a : 255;
      switch (target) {
        case PF_BILEVEL:
        case PF_INDEXED8: {
          // The key must be chosen as the map was filled: by value where ValueAt gives one,
          // otherwise by colour. A pixel missing from the map makes at() throw, so a gap in the
          // reference cannot pass unnoticed.
          const uint8_t index = indexOf.at(v >= 0 ? uint32_t(v) : c.Bgr());
          if (target == PF_INDEXED8) row[x] = index;
          else if (index) row[x / 8] |= uint8_t(0x80 >> (x % 8));
          break;
        }
        case PF_GRAY8: row[x] = gray; break;
        case PF_GRAYALPHA16: row[2 * x] = gray, row[2 * x + 1] = alpha; break;
        case PF_RGB24: row[3 * x] = c.b, row[3 * x + 1] = c.g, row[3 * x + 2] = c.r; break;
        default: row[4 * x] = c.b, row[4 * x + 1] = c.g, row[4 * x + 2] = c.r, row[4 * x + 3] = alpha; break;
      }
    }
  }
  return out;
}

// Test pictures. `distinct` limits the values or colours a page uses (0: any).
Picture MakePicture(uint32_t format, uint32_t width, uint32_t height, uint32_t distinct, uint32_t seed) {
  // The same arguments give the same picture within a build, which lets a test rebuild a source
  // after its page was converted in place.
  Picture p;
  p.format = format;
  p.width = width;
  p.height = height;
  p.bytes.assign(size_t(RowBytes(format, width)) * height, 0);
  uint32_t s = seed * 2654435761u + 99u;
  // Hands out the top byte of the generator's state, because the low bits of such a generator
  // repeat after very few steps.
  auto next = [&] { return s = s * 1664525u + 1013904223u, uint8_t(s >> 24); };
  // A fixed set of colours to choose from when the count is limited; the first ones are
  // the named ones (white, pure red, green, blue, transparent red).
  const Colour named[] = {{255, 255, 255, 255}, {0, 0, 255, 0}, {0, 255, 0, 128}, {255, 0, 0, 7}, {0x10, 0x80, 0xF0, 0}, {1, 2, 3, 200}, {0x7F, 0x80, 0x81, 255}};
  if (format == PF_BILEVEL) {
    p.palette = {0x00FFFFFF, 0x00F08010};  // white, and red 0xF0 green 0x80 blue 0x10
  } else if (format == PF_INDEXED8) {
    for (uint32_t i = 0; i < 256; ++i) p.palette.push_back((next() | (next() << 8) | (uint32_t(next()) << 16)) & 0xFFFFFF);
  }
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = p.Row(y);
    for (uint32_t x = 0; x < width; ++x) {
      // With a limit, one draw selects the pixel's value or colour. Without one, pick stays 0 and
      // the bytes below are drawn directly.
      const uint32_t pick = distinct ? next() % distinct : 0;
      switch (format) {
        case PF_BILEVEL:
          if ((distinct ? pick : next() & 1) != 0) row[x / 8] |= uint8_t(0x80 >> (x % 8));
          break;
        case PF_INDEXED8:
        // Limited values are spread out: picks 0, 1 and 2 become 5, 42 and 79. They have gaps
        // between them, so a converter that copied values instead of renumbering them would fail.
        case PF_GRAY8: row[x] = distinct ? uint8_t(pick * 37 + 5) : next(); break;
        // Alpha stays random even under a limit, since palette indices for this format depend on
        // the gray byte alone.
        case PF_GRAYALPHA16: row[2 * x] = distinct ? uint8_t(pick * 37 + 5) : next(), row[2 * x + 1] = next(); break;
        default: {
          const uint32_t bytes = kBits[format] / 8;
          for (uint32_t k = 0; k < bytes; ++k) {
            // There are seven named colours, so a limit above 7 adds no more. A limit of 2 leaves
            // white and red.
            const Colour c = named[pick % 7];
            const uint8_t fromSet[4] = {c.b, c.g, c.r, c.a};
            row[bytes * x + k] = distinct ? fromSet[k] : next();
          }
        }
      }
    }
  }
  return p;
}

// ASSERT leaves this helper at the first mismatch, not the calling test. Format, size and palette
// count are checked first so that the later loops stay within both pictures. Whole bytes are
// compared, so stray bits after the last pixel of a bilevel row count as a difference.
void ExpectSame(const Picture& have, const Picture& want, const std::string& what) {
  ASSERT_EQ(have.format, want.format) << what;
  ASSERT_EQ(have.width, want.width) << what;
  ASSERT_EQ(have.height, want.height) << what;
  ASSERT_EQ(have.palette.size(), want.palette.size()) << what << ": palette count";
  for (size_t i = 0; i < want.palette.size(); ++i) ASSERT_EQ(have.palette[i], want.palette[i]) << what << ": palette entry " << i;
  for (uint32_t y = 0; y < want.height; ++y)
    for (uint32_t b = 0; b < RowBytes(want.format, want.width); ++b)
      ASSERT_EQ(have.Row(y)[b], want.Row(y)[b]) << what << ": row " << y << " byte " << b << ": have " << int(have.Row(y)[b]) << ", want " << int(want.Row(y)[b]);
}

std::string KindName(uint32_t from, uint32_t to) { return "format " + std::to_string(from) + " -> " + std::to_string(to); }

// ---- every kind ----------------------------------------------------------------------------
TEST(ConvertKinds, EveryPairMatchesTheRules) {
  // Width 11: a partial bilevel byte and a 24-bit row whose length is not a multiple of 4;
  // width 37: vector loops with a tail.
  for (uint32_t width : {11u, 37u})
  for (uint32_t from = PF_BILEVEL; from <= PF_RGBA32; ++from) {
    for (uint32_t to = PF_BILEVEL; to <= PF_RGBA32; ++to) {
      // Palette targets need the source to fit the palette: two values for bilevel
      // targets, a few colours for true colour going to 8 bits.
      uint32_t distinct = 0;
      // Gray to indexed needs no limit, because an 8-bit value has at most 256 forms and so always
      // fits. True colour is held to the seven named colours.
      if (to == PF_BILEVEL) distinct = 2;
      else if (to == PF_INDEXED8 && from >= PF_RGB24) distinct = 7;
      // The seed changes with the pair and the width, so the cases do not all share one picture.
      const Picture src = MakePicture(from, width, 4, distinct, from * 7 + to + width);
      PagePtr page = MakePage(src);
      ASSERT_TRUE(page);
      const std::string what = KindName(from, to) + ", width " + std::to_string(width);
      if (from == to) {
        // The same format: only the engine converts (the export leaves the page alone).
        ConvertTarget target{};
        zor::DescribeTarget(&target, to, src.width, src.height);
        // Indexed to indexed is not a plain copy here: Expected renumbers the used values and
        // drops unused entries, so the engine has to do so too.
        ASSERT_EQ(zor::ConvertPagePixels(Internal(page.get()), &target, nullptr, zor::kPaletteOptimal, zor::kDitherFloydSteinberg), RC_OK) << what;
      } else {
        ASSERT_EQ(IMG_PageConvertToFormat(page.get(), to), RC_OK) << what;
      }
      ExpectSame(ReadPage(page.get()), Expected(src, to), what);
    }
  }
}

TEST(ConvertKinds, NamedValues) {
  // Gray of white, pure red, green and blue; a transparent red pixel becomes opaque red.
  Picture src;
  src.format = PF_RGBA32, src.width = 5, src.height = 1;
  // Five pixels of blue, green, red, alpha. The last has the colour of the second but alpha 0, so
  // a conversion that blended or skipped transparent pixels would give it another gray.
  src.bytes = {255, 255, 255, 255, 0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 0, 0, 255, 0};
  PagePtr page = MakePage(src);
  PagePtr copy;
  {
    HPAGE raw = nullptr;
    // Conversion changes a page in place, so the second half of the test needs its own copy taken
    // beforehand.
    ASSERT_EQ(IMG_PageClone(page.get(), &raw, nullptr), RC_OK);
    copy.reset(raw);
  }
  ASSERT_EQ(IMG_PageConvertToFormat(page.get(), PF_GRAY8), RC_OK);
  const Picture gray = ReadPage(page.get());
  // From the weights of 1024: red is 306 * 255 / 1024 = 76.2, green 149.7 and blue 29.1, each cut
  // down to a whole number.
  const uint8_t want[5] = {255, 76, 149, 29, 76};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(gray.bytes[x], want[x]) << "pixel " << x << ": have " << int(gray.bytes[x]) << ", want " << int(want[x]);
  ASSERT_EQ(IMG_PageConvertToFormat(copy.get(), PF_RGB24), RC_OK);
  uint32_t c = 0;
  ASSERT_EQ(IMG_PageGetPixel(copy.get(), 4, 0, &c), RC_OK);
  // This call returns red in the low byte and alpha in the top byte, the other way round from
  // palette entries, where blue is lowest. The 0xFF on top shows that the source's zero alpha was
  // not kept.
  EXPECT_EQ(c, 0xFF0000FFu) << "have 0x" << std::hex << c << ", want opaque red";
}

TEST(ConvertKinds, BilevelWhiteBlackToGray) {
  Picture src;
  src.format = PF_BILEVEL, src.width = 3, src.height = 1;
  src.palette = {0x00FFFFFF, 0x00000000};
  // A clear bit is white in this palette, so the result is right only if the converter looks up
  // the entry; taking a set bit for white would give 0, 255, 0.
  src.bytes = {0x40};  // clear, set, clear
  PagePtr page = MakePage(src);
  ASSERT_EQ(IMG_PageConvertToFormat(page.get(), PF_GRAY8), RC_OK);
  const Picture out = ReadPage(page.get());
  EXPECT_EQ(out.bytes, (std::vector<uint8_t>{255, 0, 255}));
}

TEST(ConvertKinds, TrueColourWithFewColoursKeepsEveryColour) {
  // 24 -> 8 with 200 distinct colours: a palette of exactly those colours, exact pixels.
  Picture src;
  src.format = PF_RGB24, src.width = 40, src.height = 5;
  // A row is 120 bytes with no padding, so pixel i can be written at byte 3 * i right across the
  // row ends.
  src.bytes.resize(RowBytes(PF_RGB24, 40) * 5);
  for (uint32_t i = 0; i < 200; ++i) {
    // Red falls by one with each pixel, from 255 to 56, which alone makes the 200 colours
    // distinct.
    src.bytes[3 * i] = uint8_t(i * 13), src.bytes[3 * i + 1] = uint8_t(i * 7 + 1), src.bytes[3 * i + 2] = uint8_t(255 - i);
  }
  PagePtr page = MakePage(src);
  ASSERT_EQ(IMG_PageConvertToFormat(page.get(), PF_INDEXED8), RC_OK);
  const Picture out = ReadPage(page.get());
  ASSERT_EQ(out.palette.size(), 200u);
  for (uint32_t i = 0; i < 200; ++i) {
    // Looks up each pixel through the new palette, so this loop accepts the entries in any order.
    // The ExpectSame call after it also checks their order.
    const uint32_t e = out.palette[out.bytes[i]];
    EXPECT_EQ(e, 0xFF000000u | src.bytes[3 * i] | (src.bytes[3 * i + 1] << 8) | (uint32_t(src.bytes[3 * i + 2]) << 16)) << "pixel " << i;
  }
  ExpectSame(out, Expected(src, PF_INDEXED8), "200 colours");
}

// ---- fixed palettes through the engine -------------------------------------------------------
TEST(ConvertFixedPalette, BilevelOntoGivenPalettes) {
  Picture src;
  src.format = PF_BILEVEL, src.width = 10, src.height = 1;
  src.palette = {0x00000000, 0x00FFFFFF};  // black, white
  // Ten pixels, 10100101 10, so the last six bits of the second byte are padding.
  src.bytes = {0xA5, 0x80};
  PagePtr page = MakePage(src);
  zor::Page* p = Internal(page.get());
  {
    // (white, black): the crossed pairing is closer, so the bits are inverted.
    ConvertTarget target{};
    zor::DescribeTarget(&target, PF_BILEVEL, 10, 1);
    target.palette[0] = 0x00FFFFFF, target.palette[1] = 0x00000000;
    ASSERT_EQ(zor::ConvertPagePixels(p, &target, nullptr, 0, 1), RC_OK);
    const Picture out = ReadPage(page.get());
    // The last two pixels 10 become 01, which is 0x40 with the padding cleared. Inverting whole
    // bytes would have left 0x7F there.
    EXPECT_EQ(out.bytes, (std::vector<uint8_t>{0x5A, 0x40})) << "inverted bits, padding clear";
    EXPECT_EQ(out.palette, (std::vector<uint32_t>{0x00FFFFFF, 0x00000000}));
  }
  {
    // To indexed: each bit takes the nearest entry; the tie (entries 1 and 2 equal) goes
    // to the lower index.
    ConvertTarget target{};
    zor::DescribeTarget(&target, PF_INDEXED8, 10, 1);
    target.paletteCount = 4;
    // The third argument of DescribeTarget's caller has no part in this: white is nearest to
    // 0xF0F0F0, found at entries 1 and 2, and black matches entry 3 exactly, though it also lies
    // close to entry 0.
    target.palette[0] = 0x00101010, target.palette[1] = 0x00F0F0F0, target.palette[2] = 0x00F0F0F0, target.palette[3] = 0x00000000;
    ASSERT_EQ(zor::ConvertPagePixels(p, &target, nullptr, 0, 0), RC_OK);
    const Picture out = ReadPage(page.get());
    // Now palette (white, black) with bits 0x5A 0x40: clear bits white -> 1, set black -> 3.
    const std::vector<uint8_t> want = {1, 3, 1, 3, 3, 1, 3, 1, 1, 3};
    EXPECT_EQ(out.bytes, want);
    // A given palette keeps its four entries although the pixels use just 1 and 3; unused entries
    // are dropped only when the palette is built from the picture.
    EXPECT_EQ(out.palette.size(), 4u);
  }
}

// ---- planner ------------------------------------------------------------------------------
TEST(ConvertPlan, PhasesAndErrorRow) {
  // The empty first element lets the format number serve as the index.
  const Picture pics[7] = {{}, MakePicture(1, 4, 2, 0, 1), MakePicture(2, 4, 2, 0, 2), MakePicture(3, 4, 2, 0, 3),
                           MakePicture(4, 4, 2, 0, 4), MakePicture(5, 4, 2, 0, 5), MakePicture(6, 4, 2, 0, 6)};
  for (uint32_t from = 1; from <= 6; ++from) {
    PagePtr page = MakePage(pics[from]);
    const zor::ConvertSource source = zor::SourceOfPage(Internal(page.get()));
    for (uint32_t to = 1; to <= 6; ++to) {
      for (uint32_t paletteMode : {0u, 1u}) {
        for (uint32_t dither : {0u, 1u}) {
          ConvertTarget target{};
          zor::DescribeTarget(&target, to, 4, 2);
          FormatConverter c;
          const ZRESULT rc = c.Plan(&source, &target, nullptr, paletteMode, dither);
          const bool paletteTarget = to <= 2;
          ZRESULT want = zor::kPlanOnePhase;
          // With palette mode 1, a palette target takes three phases from true colour and two from
          // indexed or gray. A bilevel source needs one phase, as does each conversion with
          // palette mode 0 or a target without a chosen palette.
          if (paletteMode == 1 && paletteTarget && from >= 5) want = zor::kPlanThreePhases;
          else if (paletteMode == 1 && paletteTarget && from >= 2) want = zor::kPlanTwoPhases;
          EXPECT_EQ(rc, want) << KindName(from, to) << " palette mode " << paletteMode;
          // Pairs are numbered row by row, six targets per source: 24-bit to indexed is (5 - 1) *
          // 6 + (2 - 1) = 25.
          EXPECT_EQ(c.Kind(), (from - 1) * 6 + (to - 1));
          // The error row depends on the source, the target and diffusion, but not on the palette
          // mode. Gray sources get none at this point, even with diffusion asked for.
          EXPECT_EQ(c.errorRow != nullptr, paletteTarget && from >= 5 && dither == 1) << KindName(from, to);
          EXPECT_EQ(c.TargetRowBytes(), (kBits[to] * 4 + 7) / 8);
        }
      }
    }
    // Unknown formats are refused.
    ConvertTarget target{};
    zor::DescribeTarget(&target, 7, 4, 2);
    FormatConverter c;
    // DescribeTarget is called with the unknown format first, and the refusal is expected from
    // Plan.
    EXPECT_EQ(c.Plan(&source, &target, nullptr, 1, 1), RC_INVALID_PAGE_FORMAT);
  }
}

TEST(ConvertPlan, HintsAreReadLastToFirstAndRemoved) {
  PagePtr page = MakePage(MakePicture(PF_RGB24, 3, 1, 0, 9));
  const zor::ConvertSource source = zor::SourceOfPage(Internal(page.get()));
  auto hint = [](uint32_t id, int32_t v) {
    zor::ConversionHint h{};
    h.id = id;
    h.value.integer = v;
    return h;
  };
  zor::ConversionHint gamma{};
  gamma.id = zor::kHintGamma;
  gamma.value.real = 2.0;
  {
    // To a palette target: swap and gamma are removed but not applied; the first
    // palette-mode entry wins (it is read last); the unknown entry stays.
    std::vector<zor::ConversionHint> list = {hint(13, 0), hint(99, 5), hint(2, 0), gamma, hint(13, 1), hint(14, 0)};
    zor::ConversionHintList hints{list.data(), uint32_t(list.size())};
    ConvertTarget target{};
    zor::DescribeTarget(&target, PF_INDEXED8, 3, 1);
    FormatConverter c;
    // Without the hints, 24-bit to indexed with mode 1 would take three phases, so a single phase
    // shows that the hint replaced the argument before the phases were chosen.
    EXPECT_EQ(c.Plan(&source, &target, &hints, 1, 1), zor::kPlanOnePhase) << "fixed palette from the hint";
    EXPECT_EQ(c.PaletteMode(), 0u);
    EXPECT_EQ(c.DitherMode(), 0u);
    EXPECT_FALSE(c.SwapsRedBlue());
    // A negative gamma means that none is applied.
    EXPECT_LT(c.Gamma(), 0.0);
    ASSERT_EQ(hints.count, 1u);
    // The list is closed up in place: the entry that remains moves from the second slot to the
    // first, and the count shrinks to match.
    EXPECT_EQ(list[0].id, 99u);
  }
  {
    // To 32 bits: red and blue swapped, then the gamma table of IMG_Calculate_BCG.
    std::vector<zor::ConversionHint> list = {hint(2, 0), gamma};
    zor::ConversionHintList hints{list.data(), 2};
    ConvertTarget target{};
    zor::DescribeTarget(&target, PF_RGBA32, 3, 1);
    ASSERT_EQ(zor::ConvertPagePixels(Internal(page.get()), &target, &hints, 1, 1), RC_OK);
    EXPECT_EQ(hints.count, 0u);
    uint8_t table[256];
    ASSERT_EQ(IMG_Calculate_BCG(0.0, 1.0, 2.0, table), RC_OK);
    // The page now holds the converted pixels, so the source is made again from the same seed.
    PagePtr original = MakePage(MakePicture(PF_RGB24, 3, 1, 0, 9));
    const Picture src = ReadPage(original.get()), out = ReadPage(page.get());
    for (uint32_t x = 0; x < 3; ++x) {
      // Source bytes run blue, green, red, so the output's blue must come from source byte 2 and
      // its red from byte 0, each through the same table.
      EXPECT_EQ(out.bytes[4 * x], table[src.bytes[3 * x + 2]]) << "blue of " << x;
      EXPECT_EQ(out.bytes[4 * x + 1], table[src.bytes[3 * x + 1]]) << "green of " << x;
      EXPECT_EQ(out.bytes[4 * x + 2], table[src.bytes[3 * x]]) << "red of " << x;
      EXPECT_EQ(out.bytes[4 * x + 3], 255) << "alpha untouched";
    }
  }
}

// ---- the quantizer's hook -------------------------------------------------------------------
// A stand-in reducer: index = green >= 128 over a two-entry palette it writes; records
// what the converter passes.
struct FakeReducer final : zor::ColorReducer {
  // The converter destroys its reducer before the test can look at it, so the records are static
  // and outlive the object. Reset must run before each conversion, or counts from an earlier one
  // remain.
  static inline std::vector<uint32_t> rows;
  static inline std::vector<bool> withErrorRow;
  static inline int made = 0, destroyed = 0, mapsFilled = 0;
  uint32_t bytesPerPixel = 3, width = 0;
  void Destroy() override {
    ++destroyed;
    // The object was made with new in Make and frees itself, so nothing may touch a member after
    // this.
    delete this;
  }
  void MapRow(const uint8_t* pixels, uint32_t row, int32_t* errorRow, uint8_t* indices) override {
    rows.push_back(row);
    withErrorRow.push_back(errorRow != nullptr);
    // For 24 and 32 bits the byte at offset 1 is green; for gray sources, with or without alpha,
    // offset 0 is the gray byte. The comparison itself yields the index 0 or 1.
    for (uint32_t x = 0; x < width; ++x) indices[x] = pixels[x * bytesPerPixel + (bytesPerPixel >= 3 ? 1 : 0)] >= 128;
  }
  void FillIndexMap(uint8_t map[256]) override {
    ++mapsFilled;
    // Uses the same threshold as MapRow, so the test expects the same indices whichever of the two
    // paths the converter takes.
    for (int v = 0; v < 256; ++v) map[v] = v >= 128;
  }
  static ZRESULT Make(const zor::ColorReductionRequest& r, zor::ColorReducer** out) {
    auto* f = new FakeReducer;
    f->bytesPerPixel = r.source->bitsPerPixel / 8;
    f->width = r.source->width;
    // With an optimal palette the reducer has to fill the target's palette. With a fixed one it
    // leaves the caller's entries alone.
    if (r.paletteMode == 1) {
      r.target->palette[0] = 0x00000000, r.target->palette[1] = 0x00FFFFFF, r.target->paletteCount = 2;
    }
    ++made;
    *out = f;
    return RC_OK;
  }
  static void Reset() { rows.clear(), withErrorRow.clear(), made = destroyed = mapsFilled = 0; }
};

// Puts back the reducer the library installed at load.
struct ReducerScope {
  // Installing returns the factory that was in place, which the destructor puts back. An ASSERT
  // that ends a test early still runs the destructor, so later tests find the usual reducer.
  explicit ReducerScope(zor::ColorReducerFactory f) : previous(zor::InstallColorReducer(f)) {}
  ~ReducerScope() { zor::InstallColorReducer(previous); }
  zor::ColorReducerFactory previous;
};

TEST(ConvertReducerHook, WithoutQuantizerPageStaysAsItWas) {
  ReducerScope scope(nullptr);
  for (uint32_t from : {PF_GRAY8, PF_RGB24, PF_RGBA32}) {
    // More values or colours than the target palette holds: that needs the quantizer.
    const Picture src = MakePicture(from, 20, 20, 0, from);
    PagePtr page = MakePage(src);
    // A gray source goes to bilevel because its values always fit 256 entries. The 400 random
    // pixels of the true colour sources hold far more than 256 colours.
    const uint32_t to = from == PF_GRAY8 ? PF_BILEVEL : PF_INDEXED8;
    EXPECT_EQ(IMG_PageConvertToFormat(page.get(), to), RC_NOT_IMPLEMENTED) << KindName(from, to);
    const Picture after = ReadPage(page.get());
    EXPECT_EQ(after.format, from);
    EXPECT_EQ(after.bytes, src.bytes);
  }
}

TEST(ConvertReducerHook, ConverterDrivesTheInstalledReducer) {
  ReducerScope scope(FakeReducer::Make);
  struct Case {
    uint32_t from, to, paletteMode, dither;
    bool perPixel, errorRow;
  } cases[] = {
      {PF_RGB24, PF_BILEVEL, 1, 1, true, true},  // many colours, optimal palette, diffusion
      {PF_RGBA32, PF_INDEXED8, 0, 0, true, false},  // fixed palette, no diffusion
      {PF_GRAY8, PF_BILEVEL, 1, 1, true, true},  // 8-bit source with more values than entries
      {PF_GRAYALPHA16, PF_INDEXED8, 0, 0, false, false},  // fixed palette without diffusion: index map
  };
  for (const Case& k : cases) {
    FakeReducer::Reset();
    const Picture src = MakePicture(k.from, 13, 4, 0, k.from + 40);
    PagePtr page = MakePage(src);
    ConvertTarget target{};
    zor::DescribeTarget(&target, k.to, 13, 4);
    // These are the same two entries that Make writes in optimal mode, so all four cases share one
    // expected result.
    if (k.paletteMode != 1) target.palette[0] = 0x00000000, target.palette[1] = 0x00FFFFFF, target.paletteCount = 2;
    ASSERT_EQ(zor::ConvertPagePixels(Internal(page.get()), &target, nullptr, k.paletteMode, k.dither), RC_OK) << KindName(k.from, k.to);
    EXPECT_EQ(FakeReducer::made, 1);
    // One creation and one destruction per conversion: the converter owns the reducer and must
    // release it exactly once.
    EXPECT_EQ(FakeReducer::destroyed, 1);
    if (k.perPixel) {
      EXPECT_EQ(FakeReducer::rows, (std::vector<uint32_t>{0, 1, 2, 3})) << "rows in order";
      for (bool e : FakeReducer::withErrorRow) EXPECT_EQ(e, k.errorRow);
    } else {
      EXPECT_TRUE(FakeReducer::rows.empty());
      // Without diffusion an 8-bit value always maps to the same index, so one table replaces the
      // calls per row.
      EXPECT_EQ(FakeReducer::mapsFilled, 1);
    }
    const Picture out = ReadPage(page.get());
    ASSERT_EQ(out.format, k.to);
    EXPECT_EQ(out.palette.size(), 2u);
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < 13; ++x) {
        // Picks the very byte the reducer tested: green for true colour, the gray value otherwise.
        const uint8_t probe = k.from >= PF_RGB24 ? ColourAt(src, x, y).g : uint8_t(ValueAt(src, x, y));
        const int index = k.to == PF_BILEVEL ? (out.Row(y)[x / 8] >> (7 - x % 8)) & 1 : out.Row(y)[x];
        ASSERT_EQ(index, probe >= 128 ? 1 : 0) << KindName(k.from, k.to) << " pixel " << x << "," << y;
      }
  }
}

// ---- the export's checks ------------------------------------------------------------------
TEST(ConvertToFormat, ArgumentsAndPageStates) {
  const Picture src = MakePicture(PF_RGB24, 5, 2, 0, 3);
  PagePtr page = MakePage(src);
  EXPECT_EQ(IMG_PageConvertToFormat(nullptr, PF_GRAY8), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageConvertToFormat(page.get(), 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageConvertToFormat(page.get(), 7), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageConvertToFormat(page.get(), PF_VECTOR), RC_INVALID_ARG);
  zor::Page* p = Internal(page.get());
  // The page state is set by hand to reach the check, then restored, since each later step expects
  // a page that can be converted.
  p->sourceIndex = 0;
  EXPECT_EQ(IMG_PageConvertToFormat(page.get(), PF_GRAY8), RC_PAGE_NOT_DECODED);
  p->sourceIndex = -1;
  p->gdiLock = 1;
  EXPECT_EQ(IMG_PageConvertToFormat(page.get(), PF_GRAY8), RC_PAGE_DC_IN_USE);
  p->gdiLock = 0;
  // Its own format: nothing changes, not even the store or the change flags.
  DFrameBuffer* store = p->frameBuffer;
  // Cleared so that the later checks see just the flags set by the calls that follow.
  p->changeFlags = 0;
  EXPECT_EQ(IMG_PageConvertToFormat(page.get(), PF_RGB24), RC_OK);
  EXPECT_EQ(p->frameBuffer, store);
  EXPECT_EQ(p->changeFlags, 0u);
  // A vector page has no render operation yet.
  p->format = PF_VECTOR;
  EXPECT_EQ(IMG_PageConvertToFormat(page.get(), PF_GRAY8), RC_FAILED);
  // The format must be back before ReadPage, which works out its row length from it. The pixels
  // themselves were never vector data.
  p->format = PF_RGB24;
  EXPECT_EQ(ReadPage(page.get()).bytes, src.bytes);
  EXPECT_EQ(p->changeFlags, 0u) << "failures change nothing";
  // A conversion marks pixels and format as changed.
  ASSERT_EQ(IMG_PageConvertToFormat(page.get(), PF_GRAY8), RC_OK);
  EXPECT_EQ(p->changeFlags, zor::kChangedPixels | zor::kChangedGeometry);
}

TEST(ConvertToFormat, FormatQuery) {
  for (uint32_t f = 1; f <= 6; ++f) {
    uint32_t q = f;
    // The first argument here wraps a pointer to a format number instead of a page, and the answer
    // comes back through that number. Formats 1 to 6 are accepted and left as they are.
    EXPECT_EQ(IMG_PageConvertToFormat(IMG_FORMAT_QUERY(&q), PF_GRAY8), RC_OK);
    EXPECT_EQ(q, f);
  }
  uint32_t q = 7;
  EXPECT_EQ(IMG_PageConvertToFormat(IMG_FORMAT_QUERY(&q), PF_GRAY8), RC_WARN_CONVERSION_NEEDED);
  // The warning comes with a replacement: the number is overwritten with the format to convert to
  // first.
  EXPECT_EQ(q, PF_RGBA32);
  q = 0x10000;
  EXPECT_EQ(IMG_PageConvertToFormat(IMG_FORMAT_QUERY(&q), PF_GRAY8), RC_INVALID_ARG);
}

// A store that hands locks to the page's own store and fails any lock that takes in one
// row (a row lock of it, or a rectangle covering it).
class FailingRowStore final : public DFrameBuffer {
 public:
  FailingRowStore(DFrameBuffer* inner, uint32_t failRow) : m_inner(inner), m_failRow(failRow) {
    // Size, depth and line length are copied because they are plain members, and code that reads
    // them directly must see the same values as in the inner store.
    m_width = inner->m_width, m_height = inner->m_height, m_bitsPerPixel = inner->m_bitsPerPixel;
    m_align = inner->m_align, m_lineBytes = inner->m_lineBytes;
  }
  // Frees nothing: this object lives on the test's stack and the inner store still belongs to the
  // page.
  void* ZB_CALL Destroy(uint32_t) override { return nullptr; }
  uint32_t ZB_CALL GetMaxRows(uint32_t c) override { return m_inner->GetMaxRows(c); }
  uint32_t ZB_CALL GetMaxColumns(uint32_t r) override { return m_inner->GetMaxColumns(r); }
  uint32_t ZB_CALL GetMaxSquare() override { return m_inner->GetMaxSquare(); }
  uint32_t ZB_CALL GetType() override { return m_inner->GetType(); }
  ZRESULT ZB_CALL Copy(DFrameBuffer* s, DCallback_* cb, uint32_t f) override { return m_inner->Copy(s, cb, f); }
  ZRESULT ZB_CALL InitStore(uint32_t, uint32_t, uint32_t, uint32_t) override { return RC_FAILED; }
  ZRESULT ZB_CALL FreeStore() override { return RC_OK; }
  ZRESULT ZB_CALL LockRect(const ZB_RECT* r, uint32_t mode, DBitsData* bits) override {
    // A missing rectangle means the whole picture and so includes the failing row. The bottom edge
    // is exclusive: with row 3 failing, rows 0 to 3 exclusive pass and 0 to 4 exclusive fail.
    if (!r || (r->top <= int32_t(m_failRow) && int32_t(m_failRow) < r->bottom)) return RC_FRAME_ACCESS;
    return m_inner->LockRect(r, mode, bits);
  }
  ZRESULT ZB_CALL UnlockRect(DBitsData* bits) override { return m_inner->UnlockRect(bits); }
  uint8_t* ZB_CALL LockRow(uint32_t row, uint32_t mode, DBitsData* bits, ZRESULT* rc) override {
    // Fails before the inner store is asked, so its count of locks is not raised by a lock that
    // was never given.
    if (row == m_failRow) {
      *rc = RC_FRAME_ACCESS;
      return nullptr;
    }
    return m_inner->LockRow(row, mode, bits, rc);
  }
  uint32_t ZB_CALL AllocTempBuf(DBitsData* bits, uint32_t w, uint32_t h) override { return m_inner->AllocTempBuf(bits, w, h); }
  ZRESULT ZB_CALL FreeTempBuf(DBitsData* bits, uint32_t n) override { return m_inner->FreeTempBuf(bits, n); }

 private:
  DFrameBuffer* m_inner;
  uint32_t m_failRow;
};

TEST(ConvertToFormat, FailingRowLockLeavesThePage) {
  // A lock failing in the prepare pass (value census) or in the row loop: its code comes
  // back, the page keeps its store, format and palette, and nothing leaks.
  for (uint32_t to : {PF_INDEXED8, PF_RGB24}) {
    const Picture src = MakePicture(PF_GRAY8, 9, 5, 0, 31);
    PagePtr page = MakePage(src);
    zor::Page* p = Internal(page.get());
    DFrameBuffer* own = p->frameBuffer;
    FailingRowStore failing(own, 3);
    // Counted once the page exists, so any rise after the failed conversion is memory that the
    // conversion kept.
    const int64_t live = MKGetLiveBlocks();
    p->frameBuffer = &failing;
    const ZRESULT rc = IMG_PageConvertToFormat(page.get(), to);
    // The page's own store goes back before any check, because the page outlives the failing store
    // and must not be read or destroyed through it.
    p->frameBuffer = own;
    EXPECT_EQ(rc, RC_FRAME_ACCESS) << "to " << to << ": have 0x" << std::hex << rc;
    EXPECT_EQ(MKGetLiveBlocks(), live);
    EXPECT_EQ(own->GetLockedBlocksCount(), 0) << "every lock released";
    ExpectSame(ReadPage(page.get()), [&] {
      Picture same = src;
      // A gray page reads back with its 256-entry ramp, which MakePicture leaves out, so the ramp
      // is added before comparing.
      for (uint32_t i = 0; i < 256; ++i) same.palette.push_back(i * 0x010101u);
      return same;
    }(), "after a failed lock");
  }
}

TEST(RowLockFailure, ApplyAlphaReportsIt) {
  // The alpha blend over the background stops at a failing row lock; the rows above it
  // are blended, and the lock's code comes back instead of success.
  const Picture src = MakePicture(PF_RGBA32, 6, 5, 0, 37);
  PagePtr page = MakePage(src);
  zor::Page* p = Internal(page.get());
  DFrameBuffer* own = p->frameBuffer;
  FailingRowStore failing(own, 2);
  p->frameBuffer = &failing;
  const ZRESULT rc = IMG_PageApplyAlpha(page.get());
  p->frameBuffer = own;
  EXPECT_EQ(rc, RC_FRAME_ACCESS) << "have 0x" << std::hex << rc;
  EXPECT_EQ(own->GetLockedBlocksCount(), 0) << "every lock released";
}

// ---- progress and cancel ------------------------------------------------------------------
struct Calls {
  int ticks = 0;
  int stopAfter = -1;  // -1: never stop
  uint32_t lastDone = 0, lastTotal = 0;
};
int ZB_CALL Progress(uint32_t done, uint32_t total, uint64_t user) {
  Calls* c = reinterpret_cast<Calls*>(user);
  c->lastDone = done, c->lastTotal = total;
  // Holds the number of earlier calls. With stopAfter 2 the first two calls return 1 and the third
  // returns 0; with stopAfter 0 the very first call asks to stop.
  const int calls = c->ticks++;
  return c->stopAfter < 0 || calls < c->stopAfter ? 1 : 0;
}

TEST(ConvertProgress, StopHonouredWhileAnalysingOnly) {
  // 8-bit to indexed: the value census is a prepare pass that may be stopped.
  for (uint32_t from : {PF_GRAY8, PF_RGB24}) {
    const Picture src = MakePicture(from, 7, 6, 3, 11);
    PagePtr page = MakePage(src);
    Calls calls;
    // Lets the analysis start and stops it at the third report, so the test covers a cancel in the
    // middle of a pass.
    calls.stopAfter = 2;
    IMG_PageSetCallback(page.get(), Progress, reinterpret_cast<uint64_t>(&calls));
    EXPECT_EQ(IMG_PageConvertToFormat(page.get(), PF_INDEXED8), RC_CANCELLED) << "from " << from;
    const Picture after = ReadPage(page.get());
    EXPECT_EQ(after.format, from);
    EXPECT_EQ(after.bytes, src.bytes);
  }
  // Straight conversions only tick rows: a stop request does not stop them.
  const Picture src = MakePicture(PF_RGB24, 7, 6, 0, 12);
  PagePtr page = MakePage(src);
  Calls calls;
  calls.stopAfter = 0;
  IMG_PageSetCallback(page.get(), Progress, reinterpret_cast<uint64_t>(&calls));
  EXPECT_EQ(IMG_PageConvertToFormat(page.get(), PF_GRAY8), RC_OK);
  ExpectSame(ReadPage(page.get()), Expected(src, PF_GRAY8), "after a stop request");
}

TEST(ConvertProgress, PhasesReachTheEnd) {
  const Picture src = MakePicture(PF_RGB24, 7, 6, 3, 13);
  PagePtr page = MakePage(src);
  Calls calls;
  IMG_PageSetCallback(page.get(), Progress, reinterpret_cast<uint64_t>(&calls));
  ASSERT_EQ(IMG_PageConvertToFormat(page.get(), PF_INDEXED8), RC_OK);
  // The picture has six rows, so more than six reports means that progress covers more than a
  // single pass of one report per row.
  EXPECT_GT(calls.ticks, 6);
  EXPECT_EQ(calls.lastDone, calls.lastTotal) << "have " << calls.lastDone << " of " << calls.lastTotal;
}

// ---- allocation failures ------------------------------------------------------------------
// A new store that cannot have memory goes to a swap file: give the swap files a folder.
class ConvertAllocFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    m_folder = std::filesystem::temp_directory_path() / ("zorconvert_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(m_folder);
#ifdef _WIN32
    std::basic_string<zb_wchar> wide = m_folder.wstring();
#else
    std::basic_string<zb_wchar> wide;
    // The swap folder is handed over with backslashes on every platform, so the separators are
    // changed here.
    for (char ch : m_folder.string()) wide.push_back(ch == '/' ? zb_wchar('\\') : zb_wchar(ch));
#endif
    wide.push_back('\\');
    ASSERT_EQ(IMG_SetDefaultSwapParamsW(wide.c_str(), 0, 0x8000000, 0), RC_OK);
  }
  void TearDown() override {
    // Comes first so that a test which stopped early does not leave allocation failures switched
    // on for the cleanup or for later tests.
    MKSetAllocFailure(0, 0);
    EXPECT_EQ(IMG_SetDefaultSwapParamsW(nullptr, 0x400000, 0x8000000, 0), RC_OK);
    std::error_code ec;
    // The error code overload does not throw, so a folder that cannot be removed does not fail the
    // test.
    std::filesystem::remove_all(m_folder, ec);
  }
  std::filesystem::path m_folder;
};

TEST_F(ConvertAllocFailure, EveryFailureLeavesThePageAndLeaksNothing) {
  const struct {
    uint32_t from, to, distinct;
  } cases[] = {{PF_RGB24, PF_INDEXED8, 5}, {PF_RGBA32, PF_BILEVEL, 2}, {PF_GRAY8, PF_INDEXED8, 0}, {PF_INDEXED8, PF_RGB24, 0}, {PF_RGB24, PF_RGBA32, 0}};
  for (const auto& k : cases) {
    const Picture src = MakePicture(k.from, 9, 3, k.distinct, 21);
    bool done = false;
    // Fails the first allocation, then the second, and so on. If a conversion makes five, rounds 1
    // to 5 each hit one and round 6 runs undisturbed and ends the loop.
    for (uint64_t n = 1; n < 1000 && !done; ++n) {
      // Made anew in each round because a successful conversion changes the page, and made before
      // the failure is armed so that its own allocations are not counted.
      PagePtr page = MakePage(src);
      const int64_t live = MKGetLiveBlocks();
      MKSetAllocFailure(n, 0);
      const ZRESULT rc = IMG_PageConvertToFormat(page.get(), k.to);
      // Switches the failure off and returns how many allocations were made meanwhile. This must
      // come before the checks, which allocate memory themselves.
      const uint64_t made = MKSetAllocFailure(0, 0);
      // A hit allocation need not end in an error, since a store without memory can fall back to a
      // swap file. Such a round is simply passed over.
      if (rc != RC_OK) {
        ASSERT_EQ(rc, RC_OUT_OF_MEMORY) << KindName(k.from, k.to) << " allocation " << n << ": have 0x" << std::hex << rc;
        EXPECT_EQ(MKGetLiveBlocks(), live) << KindName(k.from, k.to) << " allocation " << n << " leaks";
        const Picture after = ReadPage(page.get());
        EXPECT_EQ(after.format, k.from);
        EXPECT_EQ(after.bytes, src.bytes);
      }
      // Fewer allocations than n means that the failure never struck, so the conversion must have
      // succeeded with the full expected result.
      if (made < n) {
        EXPECT_EQ(rc, RC_OK) << KindName(k.from, k.to) << " without a failure";
        ExpectSame(ReadPage(page.get()), Expected(src, k.to), KindName(k.from, k.to));
        done = true;
      }
    }
    // Catches a conversion that never gets through undisturbed within the 999 rounds, which would
    // otherwise end the loop quietly.
    EXPECT_TRUE(done) << KindName(k.from, k.to);
  }
}

}  // namespace
