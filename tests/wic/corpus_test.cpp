// The public corpus through the library and the plug-in (read in place from
// ZOR_CORPUS_DIR, never copied): good files load with the right size and page count
// and match their reference picture (PNG, TIFF, GIF, ICO exactly; JPEG and JPEG in TIFF
// within the manifest's two levels), questionable files do what the table below says,
// broken ones are refused. Where Wine's imaging component cannot read a file that
// Windows reads, the test names it and expects the clean refusal instead.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "wic_corpus.h"
#include "wic_test_util.h"

using namespace wictest;

namespace {

// Files Wine 8's imaging component refuses (its TIFF decoder has no JPEG compression,
// no planar tiles); Windows reads them.
const std::map<std::string, std::string> kWineCannotRead = {
    {"tiff/pillow/tiff_strip_ycbcr_jpeg_2x2_sampling.tif", "JPEG-compressed YCbCr strips"},
    {"tiff/pillow/tiff_tiled_planar_lzw.tiff", "planar LZW tiles"},
    {"tiff/pillow/tiff_strip_cmyk_jpeg.tif", "JPEG-compressed CMYK strips"},
};

// What the plug-in does with the questionable files: the reference it matches (its
// index in the row's list), -1 for a clean refusal, -2 for a decode that differs from
// every reference.
const std::map<std::string, int> kQuestionable = {
    {"jpeg/libjpeg-turbo/monkey12.jpg", -1},  // 12-bit samples: refused before decoding
    {"jpeg/pillow/pil_sample_cmyk.jpg", 0},
    {"jpeg/pillow/hopper_orientation_3.jpg", 0},  // pixels as stored, the tag kept as 'ORNT'
    {"jpeg/pillow/hopper_orientation_6.jpg", 0},
    {"jpeg/pillow/junk_jpeg_header.jpg", 0},
    {"tiff/golang-x-image/no_rps.tiff", 0},
    {"tiff/golang-x-image/0x0.tiff", -1},  // an empty picture
    {"tiff/pillow/g4_orientation_6.tif", 0},
    // Premultiplied 16-bit colour: divided out and rounded, which the reference is not.
    {"tiff/pillow/tiff_16bit_RGBa.tiff", -2},
    {"tiff/pillow/tiff_strip_cmyk_jpeg.tif", 0},
    {"gif/pillow/test_extents.gif", 0},
    {"gif/pillow/background_outside_palette.gif", 0},
    {"gif/pillow/no_palette.gif", 0},
};

// A reference that is not what the file holds: Pillow 9.4 compares the 4-bit tRNS gray
// value (15, white) with 8-bit samples, so its picture has no transparent pixel. By the
// PNG rules white is transparent, as the plug-in decodes it: colours are compared, and
// the transparent pixels must be exactly the white ones.
const std::set<std::string> kReferenceMissesTransparency = {"png/pngsuite/tbbn0g04.png"};

// Manifest rows whose 8-bit reference keeps the high byte of 16-bit samples, where the
// plug-in rounds: checked against the component's own 16-bit samples instead.
bool HasSixteenBitSamples(const CorpusRow& row) { return row.expect.find("high byte") != std::string::npos || row.expect.find("16-bit") != std::string::npos; }

int Tolerance(const CorpusRow& row) { return row.expect.find("2 levels") != std::string::npos ? 2 : 0; }

// The page with its transparent palette index shown as alpha 0, as the references show it.
Rgba PageWithTransparency(HPAGE page) {
  Rgba rgba = PageRgba(page);
  uint32_t format = 0, colour = 0;
  IMG_PageGetFormat(page, &format);
  IMG_PageGetTransparentColor(page, &colour);
  if (format != 2 || colour == 0xFF000000u) return rgba;
  uint32_t palette[256] = {}, count = 256;
  IMG_PageGetPalette(page, palette, &count);
  const uint32_t index = colour >> 24;
  DBitsData bits{};
  if (IMG_PageLockBlock(page, nullptr, ZB_LOCK_READ, &bits) != RC_OK) return rgba;
  for (uint32_t y = 0; y < rgba.height; ++y)
    for (uint32_t x = 0; x < rgba.width; ++x)
      if (bits.bits[int64_t(y) * bits.stride + x] == index) rgba.px[(size_t(y) * rgba.width + x) * 4 + 3] = 0;
  IMG_PageUnlockBlock(page, &bits);
  return rgba;
}

// The file's first frame in 16 bits a sample, from the component itself (16-bit gray,
// 48-bit RGB or 64-bit RGBA, straight or premultiplied), as straight RGBA words.
// Wine's TIFF decoder hands the words of big-endian files over in the file's byte
// order; the plug-in checks for that once and puts them in order, and so does this.
bool Decode16(const std::string& file, uint32_t width, uint32_t height, std::vector<uint16_t>* rgba) {
  std::vector<uint8_t> head;
  const bool swap = RunningUnderWine() && ReadBytes(CorpusDir() + "/" + file, &head) && head.size() > 2 && head[0] == 'M' && head[1] == 'M';
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  struct Leave {
    HRESULT hr;
    ~Leave() {
      if (SUCCEEDED(hr)) CoUninitialize();
    }
  } leave{com};
  IWICImagingFactory* f = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory, reinterpret_cast<void**>(&f)))) return false;
  IWICBitmapDecoder* d = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  bool ok = SUCCEEDED(f->CreateDecoderFromFilename(Wide(CorpusDir() + "/" + file).c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand, &d)) &&
            SUCCEEDED(d->GetFrame(0, &frame));
  WICPixelFormatGUID format{};
  if (ok) ok = SUCCEEDED(frame->GetPixelFormat(&format));
  const bool premultiplied = IsEqualGUID(format, GUID_WICPixelFormat64bppPRGBA);
  const uint32_t channels = IsEqualGUID(format, GUID_WICPixelFormat16bppGray) ? 1 : IsEqualGUID(format, GUID_WICPixelFormat48bppRGB) ? 3 : IsEqualGUID(format, GUID_WICPixelFormat64bppRGBA) || premultiplied ? 4 : 0;
  std::vector<uint16_t> raw(size_t(width) * height * (channels ? channels : 1));
  ok = ok && channels && SUCCEEDED(frame->CopyPixels(nullptr, width * 2 * channels, UINT(raw.size() * 2), reinterpret_cast<BYTE*>(raw.data())));
  if (ok) {
    if (swap)
      for (uint16_t& w : raw) w = uint16_t((w >> 8) | (w << 8));
    rgba->assign(size_t(width) * height * 4, 65535);
    for (size_t p = 0; p < size_t(width) * height; ++p) {
      for (uint32_t c = 0; c < 4; ++c) {
        if (channels == 1 && c < 3) (*rgba)[4 * p + c] = raw[p];
        if (channels >= 3 && c < channels) (*rgba)[4 * p + c] = raw[p * channels + c];
      }
      if (premultiplied) {
        const uint32_t a = (*rgba)[4 * p + 3];
        for (uint32_t c = 0; c < 3; ++c) {
          const uint64_t v = a ? (uint64_t((*rgba)[4 * p + c]) * 65535 + a / 2) / a : 0;
          (*rgba)[4 * p + c] = uint16_t(v > 65535 ? 65535 : v);
        }
      }
    }
  }
  if (frame) frame->Release();
  if (d) d->Release();
  f->Release();
  return ok;
}

// A JPEG page whose file stores its chroma at less than full resolution.
bool SubsampledChroma(HPAGE page) {
  int32_t subsampling = 0;
  return IMG_PageGetFormatLongParameter(page, IMG_KEY('S', 'U', 'B', 'S'), &subsampling) == RC_OK && subsampling != 3;
}

struct Judgement {
  bool loaded = false;
  int matched = -1;  // index of the matching reference
  std::string detail;
};

Judgement Judge(const CorpusRow& row) {
  Judgement j;
  Loaded l(CorpusDir() + "/" + row.file);
  if (ZB_FAILED(l.rc)) {
    j.detail = "load " + Hex(l.rc);
    return j;
  }
  j.loaded = true;
  const uint32_t pages = l.Pages();
  const uint32_t wantPages = row.Folder() == "ico" ? pages : row.Frames();
  if (pages != wantPages) {
    j.detail = "pages " + std::to_string(pages) + ", want " + std::to_string(wantPages);
    return j;
  }
  HPAGE page = l.Page(0);
  ZRESULT rc = IMG_PageDecode(page);
  if (ZB_FAILED(rc)) {
    j.detail = "decode " + Hex(rc);
    j.loaded = false;
    return j;
  }
  Rgba have = PageWithTransparency(page);
  const bool wineChroma = RunningUnderWine() && Tolerance(row) && SubsampledChroma(page);
  for (size_t r = 0; r < row.refs.size(); ++r) {
    Rgba want;
    if (!ReferenceRgba(row.refs[r], &want)) continue;
    if (HasSixteenBitSamples(row)) {
      // The page must be the rounding of the component's 16-bit samples, and the
      // reference their high byte (within two levels for a questionable file).
      std::vector<uint16_t> deep;
      if (!Decode16(row.file, want.width, want.height, &deep)) {
        j.detail = "no 16-bit decode";
        continue;
      }
      size_t highByteOff = 0, roundingOff = 0;
      int worst = 0;
      for (size_t i = 0; i < deep.size(); ++i) {
        if (want.px[i - i % 4 + 3] == 0 && i % 4 != 3) continue;
        if ((deep[i] >> 8) != want.px[i]) ++highByteOff;
        worst = std::max(worst, std::abs(int(deep[i] >> 8) - int(want.px[i])));
        if ((uint32_t(deep[i]) * 255 + 32767) / 65535 != have.px[i]) ++roundingOff;
      }
      if (roundingOff == 0 && (highByteOff == 0 || (row.Questionable() && worst <= 2))) {
        j.matched = int(r);
        if (worst) j.detail = "within " + std::to_string(worst);
        return j;
      }
      j.detail = std::to_string(highByteOff) + " samples off the reference (by up to " + std::to_string(worst) + "), " + std::to_string(roundingOff) + " off their rounding";
      continue;
    }
    if (kReferenceMissesTransparency.count(row.file)) {
      size_t wrong = 0;
      for (size_t i = 0; i < have.px.size(); i += 4) {
        const bool white = want.px[i] == 255 && want.px[i + 1] == 255 && want.px[i + 2] == 255;
        if (have.px[i + 3] != (white ? 0 : 255) || memcmp(&have.px[i], &want.px[i], 3) != 0) ++wrong;
      }
      if (wrong == 0) {
        j.matched = int(r);
        return j;
      }
      j.detail = std::to_string(wrong) + " pixels off";
      continue;
    }
    size_t differing = 0;
    const int d = MaxDifference(have, want, &differing);
    if (d >= 0 && d <= Tolerance(row)) {
      j.matched = int(r);
      if (d > 0) j.detail = "within " + std::to_string(d);
      return j;
    }
    if (wineChroma && d >= 0) {
      // Wine's JPEG decoder upsamples subsampled chroma unlike the references' decoder:
      // the brightness must still agree, and the colours on average.
      double lumaWorst = 0, sum = 0;
      for (size_t i = 0; i < have.px.size(); i += 4) {
        const double la = 0.299 * have.px[i] + 0.587 * have.px[i + 1] + 0.114 * have.px[i + 2];
        const double lb = 0.299 * want.px[i] + 0.587 * want.px[i + 1] + 0.114 * want.px[i + 2];
        lumaWorst = std::max(lumaWorst, std::abs(la - lb));
        for (int c = 0; c < 3; ++c) sum += std::abs(int(have.px[i + c]) - int(want.px[i + c]));
      }
      const double mean = sum / double(have.px.size() / 4 * 3);
      char t[160];
      std::snprintf(t, sizeof t, "Wine's chroma upsampling: colours up to %d off, %.2f on average, brightness within %.1f", d, mean, lumaWorst);
      j.detail = t;
      if (mean <= 2.0 && lumaWorst <= 8.0) {
        j.matched = int(r);
        return j;
      }
      continue;
    }
    j.detail = row.refs[r] + ": " + (d < 0 ? "size differs" : std::to_string(differing) + " pixels differ, by up to " + std::to_string(d));
  }
  return j;
}

TEST(WicCorpus, EveryFileDoesWhatTheManifestSays) {
  std::string why;
  const std::vector<CorpusRow> rows = WicCorpusRows(&why);
  if (rows.empty()) GTEST_SKIP() << why;
  const bool wine = RunningUnderWine();
  int jpegWorst = 0;
  for (const CorpusRow& row : rows) {
    SCOPED_TRACE(row.file);
    const Judgement j = Judge(row);
    if (wine && kWineCannotRead.count(row.file)) {
      std::printf("Wine's imaging component cannot read %s (%s): %s\n", row.file.c_str(), kWineCannotRead.at(row.file).c_str(), j.loaded ? "it loads now" : j.detail.c_str());
      EXPECT_FALSE(j.loaded) << "decodes under this Wine: take it off the list";
      continue;
    }
    if (row.Bad()) {
      EXPECT_FALSE(j.loaded && j.matched >= 0) << "a broken file loads";
      EXPECT_FALSE(j.loaded) << "a broken file loads: " << j.detail;
      continue;
    }
    const auto pinned = kQuestionable.find(row.file);
    const int want = pinned != kQuestionable.end() ? pinned->second : 0;
    if (row.Questionable()) {
      EXPECT_NE(pinned, kQuestionable.end()) << "a questionable file without a pinned outcome: " << (j.loaded ? "loads" : "refused") << " (" << j.detail << ")";
    }
    if (want == -1) {
      EXPECT_FALSE(j.loaded) << "should be refused: " << j.detail;
    } else if (want == -2) {
      EXPECT_TRUE(j.loaded) << j.detail;
      EXPECT_EQ(j.matched, -1) << "matches a reference now: " << j.detail;
      EXPECT_NE(j.detail.find(", 0 off their rounding"), std::string::npos) << "the page must still be the rounding of the component's samples: " << j.detail;
    } else {
      EXPECT_TRUE(j.loaded) << j.detail;
      EXPECT_EQ(j.matched, want) << j.detail;
    }
    if (Tolerance(row) && j.detail.rfind("within ", 0) == 0) jpegWorst = std::max(jpegWorst, std::atoi(j.detail.c_str() + 7));
    if (j.detail.rfind("Wine's chroma", 0) == 0) std::printf("%s: %s\n", row.file.c_str(), j.detail.c_str());
  }
  std::printf("JPEG rows within the manifest's two levels: largest difference %d\n", jpegWorst);
}

TEST(WicCorpus, ParametersCarryTheFilesOwnSettings) {
  struct Case {
    const char* file;
    uint32_t key;
    int32_t value;
  } cases[] = {
      {"png/pngsuite/basi0g01.png", IMG_KEY('I', 'N', 'T', 'L'), 1},
      {"png/pngsuite/cdfn2c08.png", IMG_KEY_IMAGE_TYPE, 16},
      {"jpeg/jpeg-decoder/jpg-progressive.jpg", IMG_KEY('P', 'R', 'O', 'G'), 1},
      {"jpeg/pillow/hopper.jpg", IMG_KEY('S', 'U', 'B', 'S'), 1},
      {"jpeg/pillow/jfif_unit_cm.jpg", IMG_KEY_DPIY, 5},  // 2 dots per cm
      {"jpeg/pillow/hopper_orientation_6.jpg", IMG_KEY('O', 'R', 'N', 'T'), 6},
      {"tiff/pillow/hopper_g4.tif", IMG_KEY('C', 'O', 'M', 'P'), 4},
      {"tiff/golang-x-image/blue-purple-pink.lzwcompressed.tiff", IMG_KEY('C', 'O', 'M', 'P'), 5},
      {"tiff/pillow/g4-multi.tiff", IMG_KEY_DPIX, 400},
      {"gif/pillow/first_frame_transparency.gif", IMG_KEY('L', 'E', 'F', 'T'), 25},
      {"gif/pillow/dispose_prev.gif", IMG_KEY('D', 'I', 'S', 'P'), 1},
  };
  std::vector<uint8_t> probe;
  if (!ReadBytes(CorpusDir() + "/manifest.json", &probe)) GTEST_SKIP() << "corpus not found at " << CorpusDir();
  for (const Case& c : cases) {
    Loaded l(CorpusDir() + "/" + c.file, IMG_LOAD_NO_DECODE);
    ASSERT_GE(int32_t(l.rc), 0) << c.file << ": " << Hex(l.rc);
    int32_t v = -1;
    EXPECT_EQ(IMG_PageGetFormatLongParameter(l.Page(0), c.key, &v), RC_OK) << c.file;
    EXPECT_EQ(v, c.value) << c.file;
  }
}

TEST(WicCorpus, GifFramesAfterTheFirstComposeOntoTheScreen) {
  // dispose_none: five frames on a 100 x 100 screen, each later frame a 32 x 32 square
  // drawn over what the frames before left (disposal 1: keep).
  Loaded l(CorpusDir() + "/gif/pillow/dispose_none.gif");
  if (ZB_FAILED(l.rc)) GTEST_SKIP() << "corpus not found at " << CorpusDir();
  ASSERT_EQ(l.Pages(), 5u);
  Rgba last;
  for (uint32_t i = 0; i < 5; ++i) {
    HPAGE page = l.Page(i);
    ASSERT_EQ(IMG_PageDecode(page), RC_OK) << "frame " << i;
    uint32_t w = 0, h = 0;
    IMG_PageGetSize(page, &w, &h);
    EXPECT_EQ(w, 100u);
    EXPECT_EQ(h, 100u);
    const Rgba now = PageRgba(page);
    // Outside the frame's own square nothing changes from one frame to the next.
    if (i > 0) {
      int32_t left = 0, top = 0;
      IMG_PageGetFormatLongParameter(page, IMG_KEY('L', 'E', 'F', 'T'), &left);
      IMG_PageGetFormatLongParameter(page, IMG_KEY('T', 'O', 'P', ' '), &top);
      size_t changedOutside = 0;
      for (uint32_t y = 0; y < 100; ++y)
        for (uint32_t x = 0; x < 100; ++x) {
          const bool inside = int32_t(x) >= left && int32_t(x) < left + 32 && int32_t(y) >= top && int32_t(y) < top + 32;
          if (!inside && memcmp(now.At(x, y), last.At(x, y), 4) != 0) ++changedOutside;
        }
      EXPECT_EQ(changedOutside, 0u) << "frame " << i;
    }
    last = now;
  }
}

}  // namespace
