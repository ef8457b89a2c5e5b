// Writing: prepareSave's target forms and hints, the encoder's headers, palettes, masks,
// resolution and rows for every image type, run-length files, progress and failures.
// Each written file is also left in ZOR_BMP_ENCODED_DIR (when the build gives one) with
// the pixels it must show, for the cross-check with another reader
// (tests/bmp/check_with_pillow.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "api/startup.h"
#include "bmp_test_util.h"

using namespace bmptest;
namespace bmp = zor::bmp;

namespace {

using Bytes = std::vector<uint8_t>;
using Params = std::vector<std::pair<uint32_t, int32_t>>;
constexpr uint32_t kItyp = FMT_KEY_IMAGE_TYPE, kComp = bmp::kKeyCompression, kGray = bmp::kKeyGray, kDith = bmp::kKeyDither, kAlfa = bmp::kKeyAlpha;

class BmpWrite : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the tests share one attached library.
  static void SetUpTestSuite() { zor::LibraryAttach(); }
};

TEST_F(BmpWrite, PrepareSaveChoosesTheTargetFormPaletteAndHints) {
  // One save request and what prepareSave must make of it. The hints are pairs of operation code
  // and value and are compared in order. For a refused request only rc is compared, so its other
  // fields are placeholders.
  struct Case {
    const char* name;
    Params params;
    ZRESULT rc;
    uint32_t format, paletteCount;
    std::vector<std::pair<uint32_t, int32_t>> hints;
    uint32_t flags;
    uint32_t palette1, palette15;  // entries 1 and 15 of a fixed palette (0 otherwise)
  } cases[] = {
      {"1 Mono", {{kItyp, 1}}, 0, PF_BILEVEL, 2, {{13, 0}}, 0, 0xFFFFFF, 0},
      {"1 Mono dithered", {{kItyp, 1}, {kDith, 1}}, 0, PF_BILEVEL, 2, {{13, 0}, {14, 1}}, 0, 0xFFFFFF, 0},
      {"1 Indexed", {{kItyp, 2}, {kGray, 1}}, 0, PF_BILEVEL, 2, {}, 0, 0, 0},
      {"4 Indexed", {{kItyp, 5}}, 0, PF_INDEXED8, 16, {}, 0, 0, 0},
      {"4 Indexed gray", {{kItyp, 5}, {kGray, 1}}, 0, PF_INDEXED8, 16, {{13, 0}}, 0, 0x111111, 0xFFFFFF},
      {"4 Indexed run-length dithered", {{kItyp, 5}, {kComp, 0x8005}, {kDith, 1}}, 0, PF_INDEXED8, 16, {{14, 1}}, 0x0203FFFF, 0, 0},
      {"8 Indexed", {{kItyp, 9}, {kComp, 1}}, 0, PF_INDEXED8, 256, {}, 0, 0, 0},
      {"8 Indexed gray run-length", {{kItyp, 9}, {kGray, 1}, {kComp, 0x8005}}, 0, PF_GRAY8, 256, {}, 0x0203FFFF, 0x010101, 0x0F0F0F},
      {"15 Hi-Color", {{kItyp, 19}, {kDith, 1}}, 0, PF_RGB24, 0, {}, 0, 0, 0},
      {"16 Hi-Color gray", {{kItyp, 20}, {kGray, 1}}, 0, PF_GRAY8, 256, {}, 0, 0x010101, 0x0F0F0F},
      {"24 True-Color", {{kItyp, 16}}, 0, PF_RGB24, 0, {}, 0, 0, 0},
      {"32 True-Color", {{kItyp, 21}, {kAlfa, 1}}, 0, PF_RGBA32, 0, {}, 0, 0, 0},
      {"32 True-Color gray", {{kItyp, 21}, {kGray, 1}}, 0, PF_GRAY8, 256, {}, 0, 0x010101, 0x0F0F0F},
      {"32 True-Color gray with alpha", {{kItyp, 21}, {kGray, 1}, {kAlfa, 1}}, 0, PF_GRAYALPHA16, 256, {}, 0, 0x010101, 0x0F0F0F},
      {"no image type", {}, 0x82640011, 0, 0, {}, 0, 0, 0},
      {"image type 22", {{kItyp, 22}}, 0x82640011, 0, 0, {}, 0, 0, 0},
      {"image type 3", {{kItyp, 3}}, 0x82640011, 0, 0, {}, 0, 0, 0},
      {"image type 17", {{kItyp, 17}}, 0x82640011, 0, 0, {}, 0, 0, 0},
      {"8 Indexed compression 2", {{kItyp, 9}, {kComp, 2}}, 0x82640014, 0, 0, {}, 0, 0, 0},
      {"4 Indexed compression 0", {{kItyp, 5}, {kComp, 0}}, 0x82640014, 0, 0, {}, 0, 0, 0},
  };
  // The table shows several rules at once. Gray with image type 5 stays indexed, with a 16-step
  // ramp (entry 15 is 15 × 0x11 = 0xFF) and hint 13, while gray with type 9 becomes PF_GRAY8 with
  // a 256-step ramp (entry 15 is 0x0F) and no hint. Dithering yields hint 14 for types 1 and 5 but
  // none for type 19. Run-length requests set the flags; the others leave them 0.
  const FormatHandlers& h = Bmp().handlers;
  for (const Case& c : cases) {
    // Fresh contents per case keep parameters and palettes of one case out of the next.
    TestContent page, target;
    page.content.format = PF_RGB24;
    page.content.bitmapInfo.biWidth = 7;
    page.content.bitmapInfo.biHeight = 3;
    for (const auto& p : c.params) target.SetLong(p.first, p.second);
    FormatOperationList hints{};
    PageContent* pages[1] = {&page.content};
    PageContent* targets[1] = {&target.content};
    FormatOperationList* hintLists[1] = {&hints};
    uint32_t flags = 0;
    const ZRESULT rc = h.prepareSave(1, pages, targets, hintLists, &flags);
    EXPECT_EQ(rc, c.rc) << c.name << ": have " << Hex(rc) << ", want " << Hex(c.rc);
    if (rc == 0) {
      EXPECT_EQ(target.content.format, c.format) << c.name;
      EXPECT_EQ(target.content.bitmapInfo.biClrUsed, c.paletteCount) << c.name;
      EXPECT_EQ(target.content.bitmapInfo.biWidth, 7) << c.name;
      EXPECT_EQ(target.content.bitmapInfo.biHeight, 3) << c.name;
      EXPECT_EQ(flags, c.flags) << c.name;
      EXPECT_EQ(target.content.palette[1], c.palette1) << c.name;
      // The content starts zeroed, so a form without a fixed palette must still show 0 here; a
      // value would mean prepareSave wrote entries it has no reason to set.
      EXPECT_EQ(target.content.palette[15], c.palette15) << c.name;
      std::vector<std::pair<uint32_t, int32_t>> have;
      for (uint64_t i = 0; i < hints.count; ++i) have.emplace_back(hints.entries[i].code, hints.entries[i].value.longValue);
      EXPECT_EQ(have, c.hints) << c.name;
    }
    // Freed for refused requests too, since the list belongs to the caller whatever the result.
    MKfree(hints.entries);
  }
  // With a count of 0 the refusal has to come before any of the null pointers is used.
  EXPECT_EQ(h.prepareSave(0, nullptr, nullptr, nullptr, nullptr), 0x82640004u);
}

// A page of test pixels in a target form and the colours it must show.
struct Picture {
  uint32_t width, height, format;
  // Filled for the bilevel and indexed forms, blue in the low byte; the other forms carry their
  // colours in the rows.
  std::vector<uint32_t> palette;
  // Rows in the layout SaveBmp takes, top row first and without padding to four bytes.
  std::vector<Bytes> rows;
  std::vector<uint32_t> rgb;  // 0xRRGGBB per pixel, top row first
};

// Builds rows and expected colours side by side from one formula, so the expectation doesn't
// depend on the encoder or decoder. A bilevel picture needs at least 2 colours, because entries 0
// and 1 are read, and an indexed one at least 1, because the value is taken modulo colours.
Picture MakePicture(uint32_t format, uint32_t width, uint32_t height, uint32_t colours = 0) {
  Picture p{width, height, format, {}, {}, {}};
  // The factors make neighbouring entries differ in all three channels: entry 1 is 0xF25B25. From
  // entry 20 on, 255 - i * 13 wraps below zero, which is harmless because only the low byte is
  // kept.
  for (uint32_t i = 0; i < colours; ++i) p.palette.push_back(((i * 37) & 0xFF) | (((i * 91) & 0xFF) << 8) | (((255 - i * 13) & 0xFF) << 16));
  for (uint32_t y = 0; y < height; ++y) {
    Bytes row;
    // Bilevel rows are sized and cleared up front because their pixels are ORed in bit by bit; the
    // other forms grow by appending.
    if (format == PF_BILEVEL) row.assign((width + 7) / 8, 0);
    for (uint32_t x = 0; x < width; ++x) {
      // The product term changes the step from row to row: row y advances by 53 + 7y per pixel, so
      // mixed-up rows or columns don't match by accident. Pixel (1, 1) is 53 + 97 + 7 = 157.
      const uint32_t v = (x * 53 + y * 97 + x * y * 7) & 0xFF;
      uint32_t rgb = 0;
      switch (format) {
        case PF_BILEVEL: {
          const uint32_t bit = (x + y) % 3 == 0;
          row[x / 8] |= uint8_t(bit << (7 - x % 8));
          const uint32_t q = p.palette[bit];
          rgb = q & 0xFFFFFF;  // an RGBQUAD read as a u32 is 0x00RRGGBB
          break;
        }
        case PF_INDEXED8: {
          // The value 157 with 16 colours becomes index 13.
          const uint32_t idx = v % colours;
          row.push_back(uint8_t(idx));
          const uint32_t q = p.palette[idx];
          rgb = q & 0xFFFFFF;  // an RGBQUAD read as a u32 is 0x00RRGGBB
          break;
        }
        case PF_GRAY8: row.push_back(uint8_t(v)); rgb = v * 0x010101u; break;
        // Alpha runs against the gray value, so swapping the two bytes is noticed. It is left out
        // of rgb, which holds colour only.
        case PF_GRAYALPHA16: row.push_back(uint8_t(v)); row.push_back(uint8_t(255 - v)); rgb = v * 0x010101u; break;
        // Bytes are in blue, green, red order. The value 157 gives 0x9D, 0xC7, 0x62, expected as
        // 0x62C79D; three unlike channels expose a swap of red and blue.
        case PF_RGB24: row.insert(row.end(), {uint8_t(v), uint8_t(v ^ 0x5A), uint8_t(255 - v)}); rgb = ((255 - v) << 16) | ((v ^ 0x5A) << 8) | v; break;
        case PF_RGBA32: row.insert(row.end(), {uint8_t(v), uint8_t(v ^ 0x5A), uint8_t(255 - v), uint8_t(v / 2)}); rgb = ((255 - v) << 16) | ((v ^ 0x5A) << 8) | v; break;
      }
      p.rgb.push_back(rgb);
    }
    p.rows.push_back(row);
  }
  return p;
}

// Writes a pair of files under one base name, the bitmap and its expected colours. Without the
// directory macro the function does nothing and only marks its parameters as used.
void LeaveForCrossCheck(const std::string& name, const Bytes& file, const Picture& pic, bool approximate) {
#ifdef ZOR_BMP_ENCODED_DIR
  const std::string base = std::string(ZOR_BMP_ENCODED_DIR) + "/" + name;
  std::ofstream(base + ".bmp", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  // Expected colours: width, height, tolerance as three u32, then RGB bytes.
  std::ofstream e(base + ".rgb", std::ios::binary);
  // 16-bit rows truncate each channel to 5 or 6 bits, so a reader may be a level of
  // 8.2 off plus its own rounding.
  const uint32_t head[3] = {pic.width, pic.height, approximate ? 12u : 0u};
  // The three numbers are written in the byte order of the machine running the test, so the reader
  // of this file has to assume the same order.
  e.write(reinterpret_cast<const char*>(head), sizeof head);
  for (uint32_t c : pic.rgb) {
    // Red goes first here, unlike in the bitmap itself.
    const char px[3] = {char(c >> 16), char(c >> 8), char(c)};
    e.write(px, 3);
  }
#else
  (void)name, (void)file, (void)pic, (void)approximate;
#endif
}

TEST_F(BmpWrite, EveryImageTypeWritesItsHeadersAndRowsAndReadsBack) {
  // The picture's format must be the one prepareSave chooses for the parameters, otherwise SaveBmp
  // reports a failed prepare. The widths are mostly ones whose rows need padding, such as 13 and
  // 33 at one bit per pixel.
  struct Case {
    const char* name;
    Params params;
    Picture pic;
    uint32_t bpp, compression;
  } cases[] = {
      {"mono", {{kItyp, 1}}, MakePicture(PF_BILEVEL, 13, 5, 2), 1, 0},
      {"indexed1", {{kItyp, 2}}, MakePicture(PF_BILEVEL, 33, 3, 2), 1, 0},
      {"indexed4", {{kItyp, 5}}, MakePicture(PF_INDEXED8, 7, 4, 16), 4, 0},
      {"indexed4_rle", {{kItyp, 5}, {kComp, 0x8005}}, MakePicture(PF_INDEXED8, 9, 4, 16), 4, 2},
      {"indexed8", {{kItyp, 9}}, MakePicture(PF_INDEXED8, 5, 3, 200), 8, 0},
      {"indexed8_rle", {{kItyp, 9}, {kComp, 0x8005}}, MakePicture(PF_INDEXED8, 31, 6, 256), 8, 1},
      {"gray8", {{kItyp, 9}, {kGray, 1}}, MakePicture(PF_GRAY8, 6, 3), 8, 0},
      {"truecolor24", {{kItyp, 16}}, MakePicture(PF_RGB24, 5, 3), 24, 0},
      {"gray_as_24", {{kItyp, 16}, {kGray, 1}}, MakePicture(PF_GRAY8, 5, 2), 24, 0},
      {"truecolor32", {{kItyp, 21}}, MakePicture(PF_RGBA32, 3, 3), 32, 0},
      {"gray_as_32", {{kItyp, 21}, {kGray, 1}}, MakePicture(PF_GRAY8, 3, 2), 32, 0},
      {"grayalpha_as_32", {{kItyp, 21}, {kGray, 1}, {kAlfa, 1}}, MakePicture(PF_GRAYALPHA16, 3, 2), 32, 0},
  };
  for (Case& c : cases) {
    const Picture& p = c.pic;
    SaveOutcome s = SaveBmp(p.width, p.height, p.format, p.palette, p.rows, c.params);
    ASSERT_EQ(s.prepare, ZB_RC_OK) << c.name << ": " << Hex(s.prepare) << " target " << s.targetFormat;
    ASSERT_EQ(s.save, ZB_RC_OK) << c.name << ": " << Hex(s.save);
    const Bytes& f = s.file;
    // The fixed headers take 14 + 40 bytes; stopping here on a shorter file keeps the field reads
    // below inside the vector.
    ASSERT_GE(f.size(), 54u) << c.name;
    // Rows are rounded up to 32 bits: 13 one-bit pixels take 4 bytes and 33 take 8.
    const uint64_t rowLength = ((uint64_t(p.width) * c.bpp + 31) >> 5) << 2;
    // Four bytes per entry for 2^bpp entries: 8 bytes at 1 bit, 64 at 4 bits, 1024 at 8 bits.
    const uint32_t paletteBytes = c.bpp <= 8 ? 4u << c.bpp : 0;
    EXPECT_EQ(Le16(f, 0), 0x4D42u) << c.name;
    EXPECT_EQ(Le32(f, 10), 54 + paletteBytes) << c.name << ": bfOffBits";
    EXPECT_EQ(Le32(f, 14), 40u) << c.name;
    EXPECT_EQ(int32_t(Le32(f, 18)), int32_t(p.width)) << c.name;
    EXPECT_EQ(int32_t(Le32(f, 22)), int32_t(p.height)) << c.name << ": rows are stored bottom-up";
    EXPECT_EQ(Le16(f, 26), 1u) << c.name;
    EXPECT_EQ(Le16(f, 28), c.bpp) << c.name;
    EXPECT_EQ(Le32(f, 30), c.compression) << c.name;
    // The count is the full 2^bpp even when the content has fewer colours: the indexed8 picture
    // has 200, yet 256 is expected.
    EXPECT_EQ(Le32(f, 46), c.bpp <= 8 ? 1u << c.bpp : 0u) << c.name << ": biClrUsed";
    // A plain file's length follows from its header, so it can be checked exactly, and biSizeImage
    // stays 0. A run-length stream's length depends on the pixels, so there the fields are checked
    // against the file.
    if (c.compression == 0) {
      EXPECT_EQ(f.size(), 54 + paletteBytes + rowLength * p.height) << c.name;
      EXPECT_EQ(Le32(f, 2), f.size()) << c.name << ": bfSize";
      EXPECT_EQ(Le32(f, 34), 0u) << c.name << ": biSizeImage";
    } else {
      // Run-length: both sizes are patched once the stream is cut at its end.
      EXPECT_EQ(Le32(f, 2), f.size()) << c.name << ": bfSize";
      EXPECT_EQ(Le32(f, 34), f.size() - Le32(f, 10)) << c.name << ": biSizeImage";
    }
    // The palette: 2^bpp entries of the content, reserved byte 0; gray content writes
    // the ramp.
    for (uint32_t k = 0; k < (c.bpp <= 8 ? 1u << c.bpp : 0u); ++k) {
      // Entries past the content's palette must be 0; for the 200-colour picture these are entries
      // 200 to 255. The mask drops the reserved byte.
      const uint32_t want = p.format == PF_GRAY8 ? k * 0x010101u : k < p.palette.size() ? p.palette[k] & 0xFFFFFF : 0;
      ASSERT_EQ(Le32(f, 54 + 4 * k), want) << c.name << ": palette entry " << k;
    }
    if (p.format == PF_GRAYALPHA16 || p.format == PF_RGBA32 || p.format == PF_GRAY8) {
      // The fourth byte of 32-bit rows: the content's alpha, 0 for gray content.
      if (c.bpp == 32) {
        const size_t top = 54 + size_t(rowLength) * (p.height - 1);  // the top row is stored last
        // The first pixel's value is 0, so gray with alpha expects 255 - 0 = 255 here.
        const uint8_t wantAlpha = p.format == PF_GRAY8 ? 0 : p.format == PF_GRAYALPHA16 ? p.rows[0][1] : p.rows[0][3];
        EXPECT_EQ(f[top + 3], wantAlpha) << c.name << ": alpha of the first pixel";
      }
    }
    // The header checks read raw bytes; this round trip adds the pixels, including row order and
    // palette use. Alpha isn't compared here.
    DecodeOutcome d = DecodeBmp(f);
    ASSERT_TRUE(d.decoded) << c.name << ": info " << Hex(d.info) << " decode " << Hex(d.decode);
    ASSERT_EQ(d.image.width, p.width) << c.name;
    ASSERT_EQ(d.image.height, p.height) << c.name;
    for (uint32_t y = 0; y < p.height; ++y)
      for (uint32_t x = 0; x < p.width; ++x) {
        const uint8_t* px = d.image.Pixel(x, y);
        const uint32_t have = (px[0] << 16) | (px[1] << 8) | px[2], want = p.rgb[y * p.width + x];
        ASSERT_EQ(have, want) << c.name << " at " << x << "," << y << ": have " << Hex(have) << ", want " << Hex(want);
      }
    // Reached only once the checks above have passed for this case. These forms keep the colours
    // exactly, hence no tolerance.
    LeaveForCrossCheck(c.name, f, p, false);
  }
}

// 16-bit rows are built from 8-bit values by three tables: ⌊v × 31 / 255⌋ and, for
// 5-6-5, ⌊v × 63 / 255⌋ for green.
TEST_F(BmpWrite, HiColorRowsByTheChannelTables) {
  for (const bool is565 : {false, true}) {
    for (const uint32_t format : {uint32_t(PF_RGB24), uint32_t(PF_GRAY8)}) {
      const Picture p = MakePicture(format, 7, 3);
      // Image type 20 writes 5-6-5 and type 19 writes 5-5-5.
      Params params = {{kItyp, is565 ? 20 : 19}};
      if (format == PF_GRAY8) params.push_back({kGray, 1});
      SaveOutcome s = SaveBmp(p.width, p.height, format, {}, p.rows, params);
      const std::string name = std::string(is565 ? "565" : "555") + (format == PF_GRAY8 ? " from gray" : " from colour");
      ASSERT_EQ(s.save, ZB_RC_OK) << name << ": " << Hex(s.save);
      const Bytes& f = s.file;
      // Seven 16-bit pixels are 14 bytes, padded to 16, so three rows make 48 bytes.
      const uint32_t rowLength = ((p.width * 16 + 31) >> 5) << 2, imageSize = rowLength * p.height;
      // The 5-6-5 layout needs bit-field compression, and its three masks of four bytes sit
      // between header and pixels: 54 + 12 = 66. The 5-5-5 layout is the default for 16 bits and
      // needs none.
      const uint32_t offBits = is565 ? 66 : 54;
      EXPECT_EQ(f.size(), offBits + imageSize) << name << ": 54 (+12 for the masks) + image size";
      EXPECT_EQ(Le32(f, 2), f.size()) << name;
      EXPECT_EQ(Le32(f, 10), offBits) << name;
      EXPECT_EQ(Le32(f, 30), is565 ? 3u : 0u) << name << ": compression";
      if (is565) {
        // Red, green and blue masks in that order; green has the sixth bit.
        EXPECT_EQ(Le32(f, 54), 0xF800u);
        EXPECT_EQ(Le32(f, 58), 0x07E0u);
        EXPECT_EQ(Le32(f, 62), 0x001Fu);
      }
      for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
          const uint32_t rgb = p.rgb[y * p.width + x], r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
          // Integer division rounds down, as the tables do. For 0x62C79D, blue 157 gives 19, red
          // 98 gives 11, and green 199 gives 49 of 63 or 24 of 31. The stored value is then 0x5E33
          // in 5-6-5 and 0x2F13 in 5-5-5. Rounding to nearest would give 12 for red and fail.
          const uint32_t want = (b * 31 / 255) | ((is565 ? g * 63 / 255 : g * 31 / 255) << 5) | ((r * 31 / 255) << (is565 ? 11 : 10));
          // Rows are stored bottom-up, so the top one of three starts 2 × 16 = 32 bytes into the
          // pixels.
          const uint32_t have = Le16(f, offBits + (p.height - 1 - y) * rowLength + 2 * x);
          ASSERT_EQ(have, want) << name << " at " << x << "," << y << ": have " << Hex(have) << ", want " << Hex(want);
        }
      // Only success is checked, because the shortened channels can't give back the original
      // values; the raw values were compared above.
      EXPECT_TRUE(DecodeBmp(f).decoded) << name;
      LeaveForCrossCheck(std::string("hicolor") + (is565 ? "565" : "555") + (format == PF_GRAY8 ? "_gray" : ""), f, p, true);
    }
  }
}

TEST_F(BmpWrite, ResolutionInPixelsPerMetre) {
  struct Case {
    const char* name;
    Params dpi;
    // Dots per inch divided by 0.0254, rounded to nearest: 72 gives 2834.6, stored as 2835, and 1
    // gives 39.4, stored as 39. A single given axis is used for both, and without either the
    // fields are 0.
    int32_t x, y;
  } cases[] = {
      {"300 x 300", {{FMT_KEY_DPIX, 300}, {FMT_KEY_DPIY, 300}}, 11811, 11811},
      {"72 x 96", {{FMT_KEY_DPIX, 72}, {FMT_KEY_DPIY, 96}}, 2835, 3780},
      {"X only: Y takes it", {{FMT_KEY_DPIX, 150}}, 5906, 5906},
      {"Y only: X takes it", {{FMT_KEY_DPIY, 1}}, 39, 39},
      {"neither", {}, 0, 0},
  };
  const Picture p = MakePicture(PF_RGB24, 2, 2);
  for (const Case& c : cases) {
    Params params = c.dpi;
    params.push_back({kItyp, 16});
    SaveOutcome s = SaveBmp(2, 2, PF_RGB24, {}, p.rows, params);
    ASSERT_EQ(s.save, ZB_RC_OK) << c.name;
    // Offsets 38 and 42 are the horizontal and vertical pixels per metre of the 40-byte header.
    EXPECT_EQ(int32_t(Le32(s.file, 38)), c.x) << c.name;
    EXPECT_EQ(int32_t(Le32(s.file, 42)), c.y) << c.name;
  }
}

TEST_F(BmpWrite, RunLengthFileOfThreeEqualPixels) {
  // The palette is black throughout, as only sizes and the encoded bytes matter here.
  SaveOutcome s = SaveBmp(3, 1, PF_INDEXED8, std::vector<uint32_t>(256, 0), {{7, 7, 7}}, {{kItyp, 9}, {kComp, 0x8005}});
  ASSERT_EQ(s.save, ZB_RC_OK) << Hex(s.save);
  const Bytes& f = s.file;
  ASSERT_EQ(f.size(), 54u + 1024 + 4) << "the stream is cut after the last row";
  // Pixel data starts at 54 + 1024 = 1078. The row is one run, three times 7, followed by the
  // end-of-line pair; no separate end-of-bitmap pair follows.
  EXPECT_EQ(Bytes(f.begin() + 1078, f.end()), (Bytes{3, 7, 0, 0}));
  EXPECT_EQ(Le32(f, 2), 1082u);
  EXPECT_EQ(Le32(f, 34), 4u);
}

// Returning 0 asks the encoder to stop; any other value, such as the 1 from Count, lets it go on.
int ZB_CALL StopAtOnce(uint32_t, uint32_t, uint64_t) { return 0; }
int ZB_CALL Count(uint32_t, uint32_t, uint64_t user) {
  // The user value carries the address of the test's counter, which has to outlive the save.
  ++*reinterpret_cast<int*>(user);
  return 1;
}

TEST_F(BmpWrite, ProgressTicksPerRowAndAStopCancels) {
  const Picture p = MakePicture(PF_INDEXED8, 4, 6, 16);
  // Both paths are tested because they take their pixels differently: the plain save pulls rows
  // from the row source, while the run-length save is flagged as whole-page and has a filled
  // store.
  for (const bool rle : {false, true}) {
    Params params = {{kItyp, 9}, {kComp, rle ? 0x8005 : 1}};
    DCallback stop;
    stop.SetExtCallBack(StopAtOnce, 0);
    SaveOutcome s = SaveBmp(4, 6, PF_INDEXED8, p.palette, p.rows, params, &stop);
    EXPECT_EQ(s.save, 0x826401F4u) << (rle ? "run-length" : "plain") << ": have " << Hex(s.save);
    // A cancelled save must still finish the callback, or its owner would see it as running.
    EXPECT_EQ(stop.started, 0) << "the callback is finished on every exit";
    int calls = 0;
    // A second callback object keeps the state of the cancelled save out of the counts below.
    DCallback count;
    count.SetExtCallBack(Count, reinterpret_cast<uint64_t>(&calls));
    s = SaveBmp(4, 6, PF_INDEXED8, p.palette, p.rows, params, &count);
    EXPECT_EQ(s.save, ZB_RC_OK);
    EXPECT_EQ(count.total, 6u) << "started with the height";
    EXPECT_EQ(count.done, 6u) << "one tick per row";
  }
}

// Fails without setting the row pointer. The code is unlike the encoder's own errors, so its
// return proves it was passed through unchanged, and getting another code shows the refusal came
// before the first row was asked for.
ZRESULT ZB_CALL FailingRow(void*, const uint8_t**) { return 0x82999999u; }

TEST_F(BmpWrite, EncoderRefusals) {
  const FormatHandlers& h = Bmp().handlers;
  void* handle = nullptr;
  ASSERT_EQ(h.create(FMT_CREATE_WRITE, &handle), ZB_RC_OK);
  MemStream out;
  // The target is filled by hand and prepareSave is skipped, so save has to check the parameters
  // itself.
  TestContent target;
  target.content.format = PF_RGB24;
  target.content.bitmapInfo.biWidth = 2;
  target.content.bitmapInfo.biHeight = 2;
  PageContent* targets[1] = {&target.content};
  FormatRowSource failing{nullptr, FailingRow};
  FormatRowSource* rows[1] = {&failing};
  // Unlike prepareSave, which answers an unsupported compression with 0x82640014, save uses
  // 0x82640011 for it as well as for a bad image type. The last case asks for a bilevel file while
  // the content is 24-bit.
  struct Case {
    const char* name;
    Params params;
    ZRESULT want;
  } cases[] = {
      {"image type 3", {{kItyp, 3}}, 0x82640011},
      {"image type 0", {}, 0x82640011},
      {"8 Indexed compression 2", {{kItyp, 9}, {kComp, 2}}, 0x82640011},
      {"a row source failure is returned", {{kItyp, 16}}, 0x82999999},
      {"content that does not fit the type", {{kItyp, 1}}, 0x82640011},
  };
  for (const Case& c : cases) {
    for (const auto& p : c.params) target.SetLong(p.first, p.second);
    // One handle serves all the cases, so a refused save must leave it usable for the next.
    const ZRESULT rc = h.save(handle, out.get(), targets, rows, 1, nullptr);
    EXPECT_EQ(rc, c.want) << c.name << ": have " << Hex(rc) << ", want " << Hex(c.want);
    // Parameters stay in the target's list between cases, so both are put back: type 0 is refused
    // and compression 1 is plain.
    target.SetLong(kItyp, 0);
    target.SetLong(kComp, 1);
  }
  // A missing handle and an empty page list have codes of their own.
  EXPECT_EQ(h.save(nullptr, out.get(), targets, rows, 1, nullptr), 0x82640001u);
  EXPECT_EQ(h.save(handle, out.get(), targets, rows, 0, nullptr), 0x82640004u);
  // A stream that cannot hold the file: the stream's failure, never success.
  std::vector<uint8_t> small(20);
  DSIO* fixed = nullptr;
  ASSERT_EQ(DFixedMemoryBlock_Create(small.data(), int64_t(small.size()), ZB_IO_READ | ZB_IO_WRITE, &fixed), ZB_RC_OK);
  const Picture p = MakePicture(PF_RGB24, 2, 2);
  target.SetLong(kItyp, 16);
  FormatRowSource* none[1] = {nullptr};
  const ZRESULT rc = h.save(handle, fixed, targets, none, 1, nullptr);
  EXPECT_TRUE(ZB_FAILED(rc)) << "have " << Hex(rc);
  // The stream is released while the vector behind it still exists.
  zb_Release(fixed);
  h.close(handle);
}

}  // namespace
