// Saving and loading again through the plug-in: every page format comes back from PNG
// and TIFF with its pixels (and palettes) exactly, JPEG within a stated error, GIF with
// its palettes and frames; the options reach the encoders (where Wine's encoders take
// them, and the test says so by name where they do not).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "page_pixels.h"
#include "wic_test_util.h"

using namespace wictest;

namespace {

ZRESULT SaveAs(HIMAGE image, const TempFile& file) { return IMG_ImageSaveToFileW(image, file.path.c_str(), 2); }

// A saved file loaded again (its first page decoded).
struct Reloaded : Loaded {
  explicit Reloaded(const TempFile& f) : Loaded(f.path) {}
};

int32_t Long(HPAGE page, uint32_t key) {
  int32_t v = -1;
  IMG_PageGetFormatLongParameter(page, key, &v);
  return v;
}

// The palette index of every pixel of a palette page.
std::vector<uint8_t> Indices(HPAGE page) {
  const pagetest::Pixels p = pagetest::ReadPixels(page);
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) out.push_back(p.format == 1 ? (p.Row(y)[x >> 3] >> (7 - (x & 7))) & 1 : p.Row(y)[x]);
  return out;
}

TEST(WicRoundTrip, EveryPageFormatComesBackFromPngAndTiffExactly) {
  struct Format {
    uint32_t format, colours, comesBackAs;
  } formats[] = {{1, 2, 1}, {2, 200, 2}, {2, 16, 2}, {3, 0, 3}, {4, 0, 6}, {5, 0, 5}, {6, 0, 6}};
  for (uint32_t id : {kPng, kTiff}) {
    for (const Format& f : formats) {
      SCOPED_TRACE(std::string(id == kPng ? "PNG" : "TIFF") + ", page format " + std::to_string(f.format) + ", " + std::to_string(f.colours) + " colours");
      HPAGE page = PatternPage(f.format, 37, 23, id, f.colours, f.format * 7 + f.colours);
      HIMAGE image = ImageOf({page});
      TempFile file(id == kPng ? L".png" : L".tif");
      ASSERT_EQ(Hex(SaveAs(image, file)), Hex(RC_OK));
      Reloaded back(file);
      ASSERT_EQ(int32_t(back.rc), FormatIndex(id)) << Hex(back.rc);
      HPAGE again = back.Page(0);
      uint32_t format = 0;
      IMG_PageGetFormat(again, &format);
      // The encoders have no gray with alpha: such a page comes back as colour with alpha.
      EXPECT_EQ(format, f.comesBackAs);
      const Rgba want = PageRgba(page), have = PageRgba(again);
      EXPECT_EQ(MaxDifference(have, want), 0);
      if (f.format <= 2) {
        // Palette pages keep palette and indices.
        EXPECT_EQ(Indices(again), Indices(page));
        // The entries in use (a TIFF palette always has 2^bits entries).
        uint32_t a[256] = {}, b[256] = {}, na = 256, nb = 256;
        IMG_PageGetPalette(page, a, &na);
        IMG_PageGetPalette(again, b, &nb);
        for (uint32_t i = 0; i < f.colours; ++i) EXPECT_EQ(a[i] & 0xFFFFFF, b[i] & 0xFFFFFF) << "entry " << i;
      }
      IMG_ImageDestroy(image);
    }
  }
}

TEST(WicRoundTrip, ImageTypesChooseWhatIsWritten) {
  // page format, colours, 'ITYP' -> page format and 'ITYP' after reloading
  struct Case {
    uint32_t format, colours;
    int32_t type;
    uint32_t back;
    int32_t typeBack;
    bool samePixels;
  } cases[] = {
      {2, 16, 5, 2, 5, true},    // 4 bits a pixel, palette and indices kept
      {5, 0, 1, 1, 1, false},    // reduced to black and white
      {1, 2, 2, 1, 2, true},     // two colours of its own
      {5, 0, 9, 2, 9, false},    // reduced to 256 colours
      {3, 0, 16, 3, 9, true},    // a gray page stays gray in a 24-bit type
      {6, 0, 16, 5, 16, false},  // alpha dropped
  };
  for (uint32_t id : {kPng, kTiff}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(id == kPng ? "PNG" : "TIFF") + ", page format " + std::to_string(c.format) + ", image type " + std::to_string(c.type));
      HPAGE page = PatternPage(c.format, 29, 13, id, c.colours, 5);
      ASSERT_EQ(IMG_PageSetFormatLongParameter(page, IMG_KEY_IMAGE_TYPE, c.type), RC_OK);
      HIMAGE image = ImageOf({page});
      TempFile file(id == kPng ? L".png" : L".tif");
      ASSERT_EQ(Hex(SaveAs(image, file)), Hex(RC_OK));
      Reloaded back(file);
      ASSERT_GE(int32_t(back.rc), 0) << Hex(back.rc);
      uint32_t format = 0;
      IMG_PageGetFormat(back.Page(0), &format);
      EXPECT_EQ(format, c.back);
      EXPECT_EQ(Long(back.Page(0), IMG_KEY_IMAGE_TYPE), c.typeBack);
      if (c.samePixels) {
        EXPECT_EQ(MaxDifference(PageRgba(back.Page(0)), PageRgba(page)), 0);
        if (c.format <= 2) {
          EXPECT_EQ(Indices(back.Page(0)), Indices(page));
        }
      }
      IMG_ImageDestroy(image);
    }
  }
}

// A smooth picture (JPEG's error on noise says nothing about the codec).
HPAGE Gradient(uint32_t format, uint32_t w, uint32_t h) {
  HPAGE page = PatternPage(format, w, h, kJpeg);
  DBitsData bits{};
  IMG_PageLockBlock(page, nullptr, ZB_LOCK_WRITE, &bits);
  const uint32_t bpp = format == 3 ? 1 : 3;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < bpp; ++c)
        bits.bits[int64_t(y) * bits.stride + x * bpp + c] = uint8_t(128 + 100 * std::sin((x + y * 2) / 23.0 + c));
  IMG_PageUnlockBlock(page, &bits);
  return page;
}

TEST(WicRoundTrip, JpegComesBackWithinAStatedError) {
  // Quality 95 on a smooth picture: a gray page within 4 levels (1 on average); a colour
  // page, its chroma subsampled 4:2:0 (the encoders' default, and all Wine's writes),
  // within 16 (2.5 on average).
  for (uint32_t format : {3u, 5u}) {
    HPAGE page = Gradient(format, 96, 64);
    ASSERT_EQ(IMG_PageSetFormatLongParameter(page, IMG_KEY('Q', 'U', 'A', 'L'), 95), RC_OK);
    HIMAGE image = ImageOf({page});
    TempFile file(L".jpg");
    ASSERT_EQ(Hex(SaveAs(image, file)), Hex(RC_OK));
    Reloaded back(file);
    ASSERT_EQ(int32_t(back.rc), FormatIndex(kJpeg)) << Hex(back.rc);
    uint32_t got = 0;
    IMG_PageGetFormat(back.Page(0), &got);
    EXPECT_EQ(got, format) << "a gray page stays gray";
    const Rgba want = PageRgba(page), have = PageRgba(back.Page(0));
    double sum = 0;
    for (size_t i = 0; i < want.px.size(); ++i) sum += std::abs(int(want.px[i]) - int(have.px[i]));
    const double mean = sum / double(want.px.size() / 4 * 3);
    const int worst = MaxDifference(have, want);
    std::printf("JPEG round trip, page format %u: largest difference %d, mean %.2f\n", format, worst, mean);
    EXPECT_LE(worst, format == 3 ? 4 : 16);
    EXPECT_LE(mean, format == 3 ? 1.0 : 2.5);
    IMG_ImageDestroy(image);
  }
}

TEST(WicRoundTrip, GifKeepsEachFramesPaletteAndEveryFrame) {
  std::vector<HPAGE> pages;
  for (uint32_t i = 0; i < 3; ++i) pages.push_back(PatternPage(2, 20, 10, kGif, 64, i + 3));
  HIMAGE image = ImageOf(pages);
  TempFile file(L".gif");
  ASSERT_EQ(Hex(SaveAs(image, file)), Hex(RC_OK));
  Reloaded back(file);
  ASSERT_EQ(int32_t(back.rc), FormatIndex(kGif)) << Hex(back.rc);
  ASSERT_EQ(back.Pages(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(IMG_PageDecode(back.Page(i)), RC_OK);
    EXPECT_EQ(MaxDifference(PageRgba(back.Page(i)), PageRgba(pages[i])), 0) << "frame " << i;
  }
  IMG_ImageDestroy(image);
}

TEST(WicRoundTrip, OptionsReachTheEncoders) {
  const bool wine = RunningUnderWine();
  auto save = [](uint32_t format, uint32_t id, const wchar_t* ext, uint32_t key, int32_t value, TempFile* file) {
    HPAGE page = format == 5 ? Gradient(5, 64, 48) : PatternPage(format, 64, 48, id);
    IMG_PageSetFormatLongParameter(page, IMG_KEY_FORMAT, int32_t(id));
    if (key) IMG_PageSetFormatLongParameter(page, key, value);
    HIMAGE image = ImageOf({page});
    const ZRESULT rc = SaveAs(image, *file);
    IMG_ImageDestroy(image);
    (void)ext;
    return rc;
  };
  // PNG: interlacing is read back; the filter changes the bytes, not the pixels.
  TempFile interlaced(L".png"), noFilter(L".png"), paeth(L".png");
  ASSERT_EQ(save(5, kPng, L".png", IMG_KEY('I', 'N', 'T', 'L'), 1, &interlaced), RC_OK);
  EXPECT_EQ(Long(Reloaded(interlaced).Page(0), IMG_KEY('I', 'N', 'T', 'L')), 1);
  ASSERT_EQ(save(5, kPng, L".png", IMG_KEY('F', 'I', 'L', 'T'), 1, &noFilter), RC_OK);
  ASSERT_EQ(save(5, kPng, L".png", IMG_KEY('F', 'I', 'L', 'T'), 5, &paeth), RC_OK);
  EXPECT_NE(noFilter.Bytes().size(), paeth.Bytes().size());

  // TIFF: each compression is read back as it was asked for.
  struct {
    uint32_t format;
    int32_t compression;
  } tiff[] = {{5, 1}, {5, 5}, {5, 8}, {1, 4}};
  for (const auto& c : tiff) {
    TempFile file(L".tif");
    ASSERT_EQ(save(c.format, kTiff, L".tif", IMG_KEY('C', 'O', 'M', 'P'), c.compression, &file), RC_OK);
    const int32_t got = Long(Reloaded(file).Page(0), IMG_KEY('C', 'O', 'M', 'P'));
    if (wine && got == 1 && c.compression != 1) {
      std::printf("Wine's TIFF encoder ignores TiffCompressionMethod %d and writes uncompressed strips\n", c.compression);
      continue;
    }
    EXPECT_EQ(got, c.compression);
  }

  // JPEG: quality changes the size, the subsampling is read back.
  TempFile low(L".jpg"), high(L".jpg"), full(L".jpg");
  ASSERT_EQ(save(5, kJpeg, L".jpg", IMG_KEY('Q', 'U', 'A', 'L'), 20, &low), RC_OK);
  ASSERT_EQ(save(5, kJpeg, L".jpg", IMG_KEY('Q', 'U', 'A', 'L'), 98, &high), RC_OK);
  ASSERT_EQ(save(5, kJpeg, L".jpg", IMG_KEY('S', 'U', 'B', 'S'), 3, &full), RC_OK);
  const int32_t subsampling = Long(Reloaded(full).Page(0), IMG_KEY('S', 'U', 'B', 'S'));
  if (wine && low.Bytes().size() == high.Bytes().size()) std::printf("Wine's JPEG encoder ignores ImageQuality: quality 20 and 98 give the same file\n");
  else EXPECT_LT(low.Bytes().size(), high.Bytes().size());
  if (wine && subsampling != 3) std::printf("Wine's JPEG encoder ignores JpegYCrCbSubsampling: 4:4:4 was written as option %d\n", subsampling);
  else EXPECT_EQ(subsampling, 3);

  // Resolution, in the three formats that carry one.
  for (uint32_t id : {kPng, kTiff, kJpeg}) {
    TempFile file(id == kPng ? L".png" : id == kTiff ? L".tif" : L".jpg");
    HPAGE page = PatternPage(5, 16, 16, id);
    IMG_PageSetDPI(page, 300, 150);
    HIMAGE image = ImageOf({page});
    ASSERT_EQ(SaveAs(image, file), RC_OK);
    IMG_ImageDestroy(image);
    Reloaded back(file);
    uint32_t x = 0, y = 0;
    IMG_PageGetDPI(back.Page(0), &x, &y);
    EXPECT_EQ(x, 300u) << Hex(id);
    EXPECT_EQ(y, 150u) << Hex(id);
  }
}

int ZB_CALL StopAtHalf(uint32_t done, uint32_t total, uint64_t) { return done * 2 < total ? 1 : 0; }

TEST(WicRoundTrip, ACancelledSaveLeavesNoFile) {
  HPAGE page = PatternPage(5, 512, 512, kPng);
  IMG_PageSetCallback(page, StopAtHalf, 0);
  HIMAGE image = ImageOf({page});
  TempFile file(L".png");
  const ZRESULT rc = IMG_ImageSaveToFileW(image, file.path.c_str(), 1);
  EXPECT_EQ(rc & 0xFFFF, 0x1F4u) << Hex(rc);  // a cancel
  EXPECT_EQ(GetFileAttributesW(file.path.c_str()), INVALID_FILE_ATTRIBUTES) << "the new file is removed";
  IMG_ImageDestroy(image);
}

TEST(WicRoundTrip, ACancelledLoadKeepsNoPage) {
  HIMAGE image = ImageOf({PatternPage(5, 512, 512, kPng)});
  TempFile file(L".png");
  ASSERT_EQ(SaveAs(image, file), RC_OK);
  IMG_ImageDestroy(image);
  IMG_ImageCreateEmpty(&image);
  IMG_ImageSetCallback(image, StopAtHalf, 0);
  const ZRESULT rc = IMG_ImageLoadW(image, file.path.c_str(), 0);
  EXPECT_EQ(rc & 0xFFFF, 0x1F4u) << Hex(rc);
  uint32_t pages = 99;
  IMG_ImageGetPagesCount(image, &pages);
  EXPECT_EQ(pages, 0u);
  IMG_ImageDestroy(image);
}

}  // namespace
