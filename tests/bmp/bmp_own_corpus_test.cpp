// Our own small corpus (tests/data/bmp, made by make_corpus.py with Pillow and
// ImageMagick): every file must decode to the pixels of its source picture.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "api/startup.h"
#include "bmp_test_util.h"

using namespace bmptest;

namespace {

// Walks corpus.txt, decodes each listed bitmap and compares it pixel by pixel with a raw picture
// that ReadSource loads from the same directory. A listing line holds the bitmap's file name and
// then the source's name without its .rgb ending, so several bitmaps can share one source. Blank
// lines and lines starting with # are skipped. A missing listing fails the test instead of
// skipping it.
const std::string kDir = std::string(ZOR_TEST_DATA_DIR) + "/bmp/";

bool ReadSource(const std::string& name, RgbaImage* image) {
  std::vector<uint8_t> b;
  if (!ReadFileBytes(kDir + name + ".rgb", &b) || b.size() < 8) return false;
  image->width = Le32(b, 0);
  image->height = Le32(b, 4);
  // The size must fit exactly, which also keeps the loop's steps of three inside the buffer: a 2x1
  // picture takes 8 + 2 * 1 * 3 = 14 bytes.
  if (b.size() != 8 + size_t(image->width) * image->height * 3) return false;
  image->rgba.clear();
  for (size_t i = 8; i < b.size(); i += 3) image->rgba.insert(image->rgba.end(), {b[i], b[i + 1], b[i + 2], 255});
  return true;
}

TEST(BmpOwnCorpus, EveryFileDecodesToItsSourcePicture) {
  zor::LibraryAttach();
  std::ifstream listing(kDir + "corpus.txt");
  ASSERT_TRUE(listing) << "missing " << kDir << "corpus.txt (run tests/data/bmp/make_corpus.py)";
  std::string line;
  int files = 0;
  while (std::getline(listing, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string file, source;
    fields >> file >> source;
    SCOPED_TRACE(line);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(kDir + file, &bytes)) << file;
    RgbaImage want;
    ASSERT_TRUE(ReadSource(source, &want)) << source;
    const DecodeOutcome d = DecodeBmp(bytes);
    ASSERT_TRUE(d.decoded) << file << ": probe " << d.probe << ", info " << Hex(d.info) << ", decode " << Hex(d.decode);
    EXPECT_EQ(d.probe, 1) << file;
    ASSERT_EQ(d.image.width, want.width) << file;
    ASSERT_EQ(d.image.height, want.height) << file;
    for (uint32_t y = 0; y < want.height; ++y)
      for (uint32_t x = 0; x < want.width; ++x) {
        const uint8_t *a = d.image.Pixel(x, y), *b = want.Pixel(x, y);
        ASSERT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == 255)
            << file << " at " << x << "," << y << ": have " << int(a[0]) << "," << int(a[1]) << "," << int(a[2]) << "," << int(a[3]) << ", want " << int(b[0]) << "," << int(b[1]) << "," << int(b[2]);
      }
    ++files;
  }
  // Keeps an empty or truncated listing from passing, since the loop would then compare little or
  // nothing.
  EXPECT_GE(files, 15);
}

}  // namespace
