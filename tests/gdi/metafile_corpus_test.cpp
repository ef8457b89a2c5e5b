// The public corpus (read in place; skipped when absent): every standard, placeable and
// enhanced metafile loads and renders; the Pillow drawings match their Windows
// renderings; the eight mapping-mode files of libUEMF draw the same picture.
//
// Two known differences of Wine's metafile player (the suite runs under Wine; each is
// checked in full on Windows):
//  - fixed metric mapping modes (HIENGLISH, HIMETRIC, LOENGLISH, LOMETRIC, TWIPS) are
//    played with the resolution of the device played on instead of the metafile's
//    reference device, so those pictures land outside the page;
//  - a path stroked with a geometric pen (drawing.emf's outline) is not drawn.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>

#include "gdi_test_util.h"
#include "png_reader.h"

using namespace gditest;

namespace {

std::vector<std::string> CorpusFiles(const std::string& folder) {
  std::vector<std::string> out;
  for (const char* sub : {"libwmf", "libuemf", "pillow"}) {
    const std::string dir = CorpusPath(folder + "/" + sub);
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && (name.substr(name.size() - 4) == ".wmf" || name.substr(name.size() - 4) == ".emf")) out.push_back(folder + "/" + sub + "/" + name);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool StartsWithPlaceableKey(const std::vector<uint8_t>& b) { return b.size() >= 4 && Get32(b, 0) == 0x9AC6CDD7u; }

// RGB bytes of a reference picture (top-down RGB or RGBA PNG).
std::vector<uint8_t> ReferenceRgb(const std::string& relative, uint32_t* width, uint32_t* height) {
  bmptest::RgbaImage image;
  std::string error;
  std::vector<uint8_t> file = ReadFileBytes(CorpusPath(relative));
  EXPECT_TRUE(bmptest::DecodePng(file, &image, &error)) << relative << ": " << error;
  *width = image.width, *height = image.height;
  std::vector<uint8_t> rgb(size_t(image.width) * image.height * 3);
  for (size_t i = 0; i < size_t(image.width) * image.height; ++i) memcpy(&rgb[3 * i], &image.rgba[4 * i], 3);
  return rgb;
}

// The picture of `source` (page units) played onto a white w x h DIB, as RGB bytes.
std::vector<uint8_t> PlayedRgb(HPAGE page, uint32_t w, uint32_t h, double left, double top, double right, double bottom) {
  HDC screen = GetDC(nullptr);
  BITMAPINFO bi = {};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), LONG(w), -LONG(h), 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(dc, dib);
  memset(bits, 0xFF, size_t(w) * h * 4);
  const ZB_RECT dst = {0, 0, LONG(w), LONG(h)};
  EXPECT_EQ(HandlersOf(page)->playToDC(ContentOf(page), dc, &dst, left, top, right, bottom), RC_OK);
  GdiFlush();
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  const uint8_t* p = static_cast<const uint8_t*>(bits);
  for (size_t i = 0; i < size_t(w) * h; ++i) rgb[3 * i] = p[4 * i + 2], rgb[3 * i + 1] = p[4 * i + 1], rgb[3 * i + 2] = p[4 * i];
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(dib);
  ReleaseDC(nullptr, screen);
  return rgb;
}

// A metafile whose records are all comments (EMF+ only): GDI draws nothing from it.
bool OnlyComments(const std::vector<uint8_t>& emf) {
  size_t at = Get32(emf, 4);
  while (at + 8 <= emf.size()) {
    const uint32_t type = Get32(emf, at), size = Get32(emf, at + 4);
    if (type == 14) return true;
    if (type != 70 || size < 8) return false;
    at += size;
  }
  return false;
}

bool MetricMappingMode(const std::string& name) {
  for (const char* mode : {"hienglish", "himetric", "loenglish", "lometric", "twips"})
    if (name.find(std::string("_mm_") + mode) != std::string::npos) return true;
  return false;
}

TEST(MetafileCorpus, EveryMetafileLoadsAndRenders) {
  SKIP_WITHOUT_CORPUS();
  std::vector<std::string> files = CorpusFiles("wmf");
  const std::vector<std::string> enhanced = CorpusFiles("emf");
  files.insert(files.end(), enhanced.begin(), enhanced.end());
  ASSERT_GE(files.size(), 20u);
  for (const std::string& file : files) {
    Loaded l(ReadFileBytes(CorpusPath(file)));
    const bool isEnhanced = file.compare(0, 3, "emf") == 0;
    const uint32_t expected = isEnhanced ? 3u : StartsWithPlaceableKey(l.data) ? 2u : 1u;
    ASSERT_EQ(l.rc, expected) << file;
    uint32_t width = 0, height = 0;
    IMG_PageGetSize(l.page, &width, &height);
    ASSERT_GT(width, 0u) << file;
    ASSERT_GT(height, 0u) << file;
    // At most 400 pixels on the longer side.
    const double scale = 400.0 / std::max(width, height);
    const uint32_t w = std::max(1u, uint32_t(width * scale)), h = std::max(1u, uint32_t(height * scale));
    HPAGE page = Rendered(l.page, w, h, PF_RGB24, 0xFFFFFFFF);
    ASSERT_NE(page, nullptr) << file;
    const std::vector<uint8_t> rgb = RgbBytes(page);
    IMG_PageDestroy(page);
    const bool painted = std::any_of(rgb.begin(), rgb.end(), [](uint8_t v) { return v != 0xFF; });
    if (isEnhanced && OnlyComments(l.data)) {
      EXPECT_FALSE(painted) << file;
    } else if (!(IsWine() && MetricMappingMode(file))) {
      EXPECT_TRUE(painted) << file << " draws nothing";
    }
  }
}

// Pillow's references are Windows renderings. The enhanced one maps the frame onto the
// picture as rendering a page does; the standard one was converted without a picture
// size, which makes Windows fit the drawn area, so it is compared with that area of the
// page drawn onto the reference's size. Played rectangles are whole pixels, so the
// circle's outline may fall one pixel aside: flat areas must agree exactly, and the
// average difference Pillow's check measures is reported.
TEST(MetafileCorpus, PillowDrawingsMatchTheirWindowsRenderings) {
  SKIP_WITHOUT_CORPUS();
  Loaded wmf(ReadFileBytes(CorpusPath("wmf/pillow/drawing.wmf")));
  ASSERT_EQ(wmf.rc, 2u);
  ENHMETAHEADER header = {};
  ASSERT_NE(GetEnhMetaFileHeader(PageMetafile(wmf.page), sizeof header, &header), 0u);
  const RECTL& b = header.rclBounds;
  for (const char* reference : {"ref/pillow/drawing_wmf_ref.png", "ref/pillow/drawing_wmf_ref_144.png"}) {
    uint32_t rw = 0, rh = 0;
    const std::vector<uint8_t> expected = ReferenceRgb(reference, &rw, &rh);
    const std::vector<uint8_t> got = PlayedRgb(wmf.page, rw, rh, b.left, b.top, b.right + 1, b.bottom + 1);
    const Difference d = Compare(got, expected);
    printf("%s: %u x %u, average difference %.3f, rms %.3f\n", reference, rw, rh, d.average, d.rms);
    EXPECT_EQ(FlatAreaMismatches(got, expected, rw, rh, 2), 0u) << reference;
  }

  Loaded emf(ReadFileBytes(CorpusPath("emf/pillow/drawing.emf")));
  ASSERT_EQ(emf.rc, 3u);
  for (auto [reference, width, height] : {std::tuple{"ref/pillow/drawing_emf_ref.png", 1625u, 1625u}, std::tuple{"ref/pillow/drawing_emf_ref_72_144.png", 82u, 164u}}) {
    uint32_t rw = 0, rh = 0;
    const std::vector<uint8_t> expected = ReferenceRgb(reference, &rw, &rh);
    ASSERT_EQ(rw, width);
    ASSERT_EQ(rh, height);
    HPAGE page = Rendered(emf.page, width, height, PF_RGB24, 0xFFFFFFFF);
    const std::vector<uint8_t> got = RgbBytes(page);
    IMG_PageDestroy(page);
    const Difference d = Compare(got, expected);
    printf("%s: %u x %u, average difference %.3f, rms %.3f\n", reference, rw, rh, d.average, d.rms);
    if (IsWine()) {
      // Without the outline: the fill and the white around it, away from the outline.
      EXPECT_EQ(FlatAreaMismatches(got, expected, rw, rh, rw > 1000 ? 12 : 2), 0u) << reference;
    } else {
      EXPECT_EQ(d.average, 0.0) << reference << ": the manifest asks for an exact match";
    }
  }
}

TEST(MetafileCorpus, MappingModeFilesDrawTheSamePicture) {
  SKIP_WITHOUT_CORPUS();
  const char* modes[] = {"text", "anisotropic", "isotropic", "hienglish", "himetric", "loenglish", "lometric", "twips"};
  std::vector<uint8_t> first;
  for (const char* mode : modes) {
    const std::string file = std::string("emf/libuemf/test_mm_") + mode + "_ref.emf";
    Loaded l(ReadFileBytes(CorpusPath(file)));
    ASSERT_EQ(l.rc, 3u) << mode;
    uint32_t width = 0, height = 0;
    IMG_PageGetSize(l.page, &width, &height);
    EXPECT_EQ(width, 14031u) << mode;
    EXPECT_EQ(height, 9921u) << mode;
    if (IsWine() && MetricMappingMode(file)) continue;  // see the top of the file
    HPAGE page = Rendered(l.page, 1403, 992, PF_RGB24, 0xFFFFFFFF);
    ASSERT_NE(page, nullptr);
    const std::vector<uint8_t> rgb = RgbBytes(page);
    IMG_PageDestroy(page);
    if (first.empty()) {
      first = rgb;
      continue;
    }
    // The isotropic mode rounds its scale: some edges move by a pixel.
    const Difference d = Compare(rgb, first);
    EXPECT_LE(d.average, 2.0) << mode;
  }
  if (IsWine()) GTEST_SKIP() << "the five metric mapping modes are not compared under Wine (its player uses the playing device's resolution for them)";
}

}  // namespace
