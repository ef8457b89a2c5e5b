// Pages built from caller memory in each memory format. The memory is a bottom-up DIB:
// with a positive stride `bits` is the block's start and holds the bottom row; with a
// negative one `bits` is the top row, (height - 1) rows above the block's start.
#include <cstring>

#include "page_test_util.h"

using namespace pagetest;

namespace {

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 0xFF) { return r | (g << 8) | (b << 16) | (a << 24); }

// Colour of palette entry i as GetPixel reports it on an indexed page.
uint32_t Indexed(const uint32_t* pal, uint32_t i) {
  const uint32_t e = pal[i];
  return ((e >> 16) & 0xFF) | (e & 0xFF00) | ((e & 0xFF) << 16) | (i << 24);
}

struct Built {
  ZRESULT rc;
  PagePtr page;
};

Built Build(uint32_t w, uint32_t h, uint32_t memoryFormat, const void* bits, int32_t stride, uint32_t size, uint32_t paletteCount,
            const void* palette) {
  Built b;
  b.rc = IMG_PageCreateFromMemory(w, h, memoryFormat, bits, stride, size, paletteCount, palette, b.page.out());
  return b;
}

uint32_t FormatOf(HPAGE p) {
  uint32_t f = 0;
  IMG_PageGetFormat(p, &f);
  return f;
}

// A palette of distinct entries.
std::vector<uint32_t> Palette(uint32_t n) {
  std::vector<uint32_t> pal(n);
  for (uint32_t i = 0; i < n; ++i) pal[i] = (i * 0x0B) | ((0xFF - i) << 8) | ((i * 0x35 & 0xFF) << 16);
  return pal;
}

}  // namespace

TEST(FromMemory, IndexedData) {
  const auto pal = Palette(256);
  {  // 1 bpp, 10 x 3, rows of 4 bytes; a palette of 5 entries is cut to 2.
    const uint8_t data[12] = {0xA5, 0x40, 0, 0, 0x00, 0xC0, 0, 0, 0xFF, 0x80, 0, 0};
    Built b = Build(10, 3, IMG_MEM_1BPP, data, 4, sizeof data, 5, pal.data());
    ASSERT_EQ(b.rc, RC_OK);
    EXPECT_EQ(FormatOf(b.page.get()), PF_BILEVEL);
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 10; ++x) {
        const uint32_t bit = (data[(2 - y) * 4 + x / 8] >> (7 - x % 8)) & 1;  // the first stored row is the bottom one
        ASSERT_EQ(Pixel(b.page.get(), int32_t(x), int32_t(y)), Indexed(pal.data(), bit)) << x << "," << y;
      }
    uint32_t entries[2], count = 2;
    IMG_PageGetPalette(b.page.get(), entries, &count);
    EXPECT_EQ(entries[1], pal[1]);
  }
  {  // 4 bpp, 5 x 2: high nibble first.
    const uint8_t data[8] = {0x12, 0x34, 0x50, 0, 0xFE, 0xDC, 0xB0, 0};
    Built b = Build(5, 2, IMG_MEM_4BPP, data, 4, sizeof data, 16, pal.data());
    ASSERT_EQ(b.rc, RC_OK);
    EXPECT_EQ(FormatOf(b.page.get()), PF_INDEXED8);
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < 5; ++x) {
        const uint32_t i = (data[(1 - y) * 4 + x / 2] >> (x % 2 ? 0 : 4)) & 15;
        ASSERT_EQ(Pixel(b.page.get(), int32_t(x), int32_t(y)), Indexed(pal.data(), i)) << x << "," << y;
      }
  }
  {  // 8 bpp, 3 x 2.
    const uint8_t data[8] = {7, 200, 255, 0, 0, 1, 128, 0};
    Built b = Build(3, 2, IMG_MEM_8BPP, data, 4, sizeof data, 256, pal.data());
    ASSERT_EQ(b.rc, RC_OK);
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < 3; ++x) ASSERT_EQ(Pixel(b.page.get(), int32_t(x), int32_t(y)), Indexed(pal.data(), data[(1 - y) * 4 + x]));
  }
}

TEST(FromMemory, SixteenBitWithAndWithoutMasks) {
  // How 5- and 6-bit channels are widened to 8 bits is the decoder's business; the
  // top bits of each channel show which bits were taken for it.
  const uint16_t data[4] = {0x7FFF, 0x1234, 0x8421, 0xF81F};  // 2 x 2, stride 4; data[0..1] is the bottom row
  auto top = [](uint32_t colour, int channel, int bits) { return ((colour >> (8 * channel)) & 0xFF) >> (8 - bits); };
  {
    Built b = Build(2, 2, IMG_MEM_16BPP, data, 4, sizeof data, 0, nullptr);
    ASSERT_EQ(b.rc, RC_OK);
    EXPECT_EQ(FormatOf(b.page.get()), PF_RGB24);
    for (int i = 0; i < 4; ++i) {
      const uint32_t v = data[i], c = Pixel(b.page.get(), i % 2, 1 - i / 2);
      EXPECT_EQ(top(c, 0, 5), (v >> 10) & 31) << "5-5-5 red, pixel " << i;
      EXPECT_EQ(top(c, 1, 5), (v >> 5) & 31) << "5-5-5 green, pixel " << i;
      EXPECT_EQ(top(c, 2, 5), v & 31) << "5-5-5 blue, pixel " << i;
    }
  }
  {
    const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
    Built b = Build(2, 2, IMG_MEM_16BPP, data, 4, sizeof data, 3, masks);
    ASSERT_EQ(b.rc, RC_OK);
    for (int i = 0; i < 4; ++i) {
      const uint32_t v = data[i], c = Pixel(b.page.get(), i % 2, 1 - i / 2);
      EXPECT_EQ(top(c, 0, 5), v >> 11) << "5-6-5 red, pixel " << i;
      EXPECT_EQ(top(c, 1, 6), (v >> 5) & 63) << "5-6-5 green, pixel " << i;
      EXPECT_EQ(top(c, 2, 5), v & 31) << "5-6-5 blue, pixel " << i;
    }
  }
}

TEST(FromMemory, TrueColourAndAlpha) {
  // 24 bpp, 2 x 2: blue, green, red; rows padded to 8 bytes, the bottom row first.
  const uint8_t rgb[16] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  Built b = Build(2, 2, IMG_MEM_24BPP, rgb, 8, sizeof rgb, 0, nullptr);
  ASSERT_EQ(b.rc, RC_OK);
  EXPECT_EQ(Pixel(b.page.get(), 0, 1), Rgb(3, 2, 1));
  EXPECT_EQ(Pixel(b.page.get(), 1, 0), Rgb(12, 11, 10));

  // 32 bpp, 2 x 1: blue, green, red, alpha.
  const uint8_t rgba[8] = {1, 2, 3, 0x40, 5, 6, 7, 0x00};
  struct Case {
    const char* what;
    bool ex;
    uint32_t opaque;
    bool masks;
    uint32_t want0, want1;
  };
  const uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
  const Case cases[] = {
      {"plain: opaque", false, 0, false, Rgb(3, 2, 1), Rgb(7, 6, 5)},
      {"Ex opaque", true, 1, false, Rgb(3, 2, 1), Rgb(7, 6, 5)},
      {"Ex with the data's alpha", true, 0, false, Rgb(3, 2, 1, 0x40), Rgb(7, 6, 5, 0)},
      {"bit fields, data's alpha", true, 0, true, Rgb(3, 2, 1, 0x40), Rgb(7, 6, 5, 0)},
      {"bit fields, plain", false, 0, true, Rgb(3, 2, 1), Rgb(7, 6, 5)},
  };
  for (const Case& c : cases) {
    PagePtr page;
    const uint32_t count = c.masks ? 3 : 0;
    const void* pal = c.masks ? masks : nullptr;
    ZRESULT rc = c.ex ? IMG_PageCreateFromMemoryEx(2, 1, IMG_MEM_32BPP, rgba, 8, 8, count, pal, page.out(), c.opaque)
                      : IMG_PageCreateFromMemory(2, 1, IMG_MEM_32BPP, rgba, 8, 8, count, pal, page.out());
    ASSERT_EQ(rc, RC_OK) << c.what;
    EXPECT_EQ(FormatOf(page.get()), PF_RGBA32);
    EXPECT_EQ(Pixel(page.get(), 0, 0), c.want0) << c.what;
    EXPECT_EQ(Pixel(page.get(), 1, 0), c.want1) << c.what;
  }
}

TEST(FromMemory, PositiveStrideIsABottomUpDib) {
  // Three rows of 2 pixels, 8 bytes apart, laid out as a DIB: the bottom row first.
  uint8_t block[24] = {};
  for (int row = 0; row < 3; ++row)
    for (int x = 0; x < 2; ++x) {
      uint8_t* p = block + (2 - row) * 8 + x * 3;  // row 0 (top) in the last 8 bytes
      p[0] = uint8_t(10 * row + x);  // blue
      p[1] = 0x55;
      p[2] = 0xAA;
    }
  Built b = Build(2, 3, IMG_MEM_24BPP, block, 8, sizeof block, 0, nullptr);
  ASSERT_EQ(b.rc, RC_OK);
  for (int row = 0; row < 3; ++row)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(Pixel(b.page.get(), x, row), Rgb(0xAA, 0x55, uint32_t(10 * row + x))) << x << "," << row;
}

// Every memory format over one block: a positive stride from the block's start and a
// negative one from its top row give the same page. `size` counts from the start.
TEST(FromMemory, BothStrideSignsGiveTheSamePage) {
  const auto pal = Palette(256);
  const uint32_t masks16[3] = {0xF800, 0x07E0, 0x001F};
  const uint32_t masks32[3] = {0x0000FF00, 0x00FF0000, 0xFF000000};  // a layout other than plain
  // 5 x 3 pictures, rows 20 bytes apart: 5 pixels of 32 bits.
  std::vector<uint8_t> plain(60);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 37 + 11);
  // Run-length data, bottom row first: RLE8 rows 1 1 1 1 2 / 3 4 5 6 7 / 9 9 9 8 8,
  // RLE4 rows 1 1 1 1 1 / 3 4 5 6 7 / 9 9 9 8 8.
  std::vector<uint8_t> rle8 = {4, 1, 1, 2, 0, 0, 0, 5, 3, 4, 5, 6, 7, 0, 0, 0, 3, 9, 2, 8, 0, 1};
  std::vector<uint8_t> rle4 = {5, 0x11, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 3, 0x99, 2, 0x88, 0, 1};
  struct Case {
    const char* what;
    uint32_t memoryFormat;
    const std::vector<uint8_t>* data;
    uint32_t count;
    const void* palette;
  };
  const Case cases[] = {
      {"1 bpp", IMG_MEM_1BPP, &plain, 2, pal.data()},          {"4 bpp", IMG_MEM_4BPP, &plain, 16, pal.data()},
      {"8 bpp", IMG_MEM_8BPP, &plain, 256, pal.data()},        {"16 bpp 5-5-5", IMG_MEM_16BPP, &plain, 0, nullptr},
      {"16 bpp with masks", IMG_MEM_16BPP, &plain, 3, masks16}, {"24 bpp", IMG_MEM_24BPP, &plain, 0, nullptr},
      {"32 bpp", IMG_MEM_32BPP, &plain, 0, nullptr},           {"32 bpp with masks", IMG_MEM_32BPP, &plain, 3, masks32},
      {"RLE4", IMG_MEM_4BPP_RLE, &rle4, 16, pal.data()},       {"RLE8", IMG_MEM_8BPP_RLE, &rle8, 256, pal.data()},
  };
  constexpr int32_t kStride = 20;
  for (const Case& c : cases) {
    const uint8_t* start = c.data->data();
    const uint32_t size = uint32_t(c.data->size());
    Built up = Build(5, 3, c.memoryFormat, start, kStride, size, c.count, c.palette);
    Built down = Build(5, 3, c.memoryFormat, start + 2 * kStride, -kStride, size, c.count, c.palette);
    ASSERT_EQ(up.rc, RC_OK) << c.what;
    ASSERT_EQ(down.rc, RC_OK) << c.what;
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x) ASSERT_EQ(Pixel(up.page.get(), x, y), Pixel(down.page.get(), x, y)) << c.what << " at " << x << "," << y;
    if (c.memoryFormat == IMG_MEM_8BPP) {  // and it is the bottom-up reading
      EXPECT_EQ(Pixel(up.page.get(), 0, 2), Indexed(pal.data(), plain[0])) << "the first stored byte is the bottom-left pixel";
      EXPECT_EQ(Pixel(up.page.get(), 0, 0), Indexed(pal.data(), plain[2 * kStride]));
    }
    if (c.memoryFormat == IMG_MEM_8BPP_RLE) {
      EXPECT_EQ(Pixel(up.page.get(), 4, 2), Indexed(pal.data(), 2)) << "run-length data: the bottom row comes first";
      EXPECT_EQ(Pixel(up.page.get(), 0, 0), Indexed(pal.data(), 9));
    }
  }
}

TEST(FromMemory, RunLengthData) {
  const auto pal = Palette(16);
  // Run-length data is stored bottom row first. 4 x 2.
  const uint8_t rle8[] = {4, 1, 0, 0, 2, 2, 2, 3, 0, 1};  // bottom: 1 1 1 1; top: 2 2 3 3
  Built b8 = Build(4, 2, IMG_MEM_8BPP_RLE, rle8, 0, sizeof rle8, 16, pal.data());
  ASSERT_EQ(b8.rc, RC_OK);
  const uint32_t want8[2][4] = {{2, 2, 3, 3}, {1, 1, 1, 1}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Pixel(b8.page.get(), x, y), Indexed(pal.data(), want8[y][x])) << "RLE8 " << x << "," << y;

  const uint8_t rle4[] = {4, 0x12, 0, 0, 3, 0x45, 1, 0x70, 0, 1};  // bottom: 1 2 1 2; top: 4 5 4 7
  Built b4 = Build(4, 2, IMG_MEM_4BPP_RLE, rle4, 0, sizeof rle4, 16, pal.data());
  ASSERT_EQ(b4.rc, RC_OK);
  const uint32_t want4[2][4] = {{4, 5, 4, 7}, {1, 2, 1, 2}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Pixel(b4.page.get(), x, y), Indexed(pal.data(), want4[y][x])) << "RLE4 " << x << "," << y;
}

TEST(FromMemory, ArgumentsAndShortData) {
  const uint8_t data[16] = {};
  const auto pal = Palette(2);
  const int64_t live = MKGetLiveBlocks();
  struct Case {
    const char* what;
    uint32_t memoryFormat;
    const void* bits;
    const void* palette;
    uint32_t count;
  };
  const Case cases[] = {{"format 0", 0, data, pal.data(), 2},       {"format 9", 9, data, pal.data(), 2},
                        {"null bits", IMG_MEM_24BPP, nullptr, nullptr, 0}, {"1 bpp without palette", IMG_MEM_1BPP, data, nullptr, 2},
                        {"8 bpp palette count 0", IMG_MEM_8BPP, data, pal.data(), 0}};
  for (const Case& c : cases) {
    HPAGE out = reinterpret_cast<HPAGE>(&out);
    EXPECT_EQ(IMG_PageCreateFromMemory(2, 2, c.memoryFormat, c.bits, 4, sizeof data, c.count, c.palette, &out), RC_INVALID_ARG) << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
  }
  HPAGE out = nullptr;
  EXPECT_EQ(IMG_PageCreateFromMemory(2, 1, IMG_MEM_8BPP, data, INT32_MIN, sizeof data, 2, pal.data(), &out), RC_INVALID_ARG)
      << "a row distance of 2^31 does not fit the decoder's row length";
  EXPECT_EQ(MKGetLiveBlocks(), live);
  // Too few bytes: the decoder's failure comes back with the page.
  Built b = Build(4, 4, IMG_MEM_24BPP, data, 12, sizeof data, 0, nullptr);
  EXPECT_TRUE(RC_FAILED_CODE(b.rc));
  EXPECT_TRUE(b.page) << "the page is handed out even when decoding failed";
}
