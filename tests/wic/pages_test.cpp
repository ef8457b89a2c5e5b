// Multi-page TIFF files edited in place through the library: pages inserted, deleted
// and moved, every page the edit does not touch carried over byte for byte (its
// strips and its fields, by the tests' own TIFF reader); refused edits change nothing.
// And TIFF bytes in memory load through the ordinary pipeline, as a clipboard import
// of CF_TIFF will.
#include <gtest/gtest.h>

#include "page_pixels.h"
#include "tiff_digest.h"
#include "wic_corpus.h"
#include "wic_test_util.h"

using namespace wictest;

namespace {

// The digest of every page of a TIFF file.
std::vector<std::string> Digests(const std::vector<uint8_t>& bytes) {
  TiffFile t;
  std::vector<std::string> out;
  if (!ParseTiff(bytes, &t)) return out;
  for (const TiffPage& p : t.pages) out.push_back(TiffDigest(bytes, t, p));
  return out;
}

// The pages of a file as RGBA, all decoded.
std::vector<Rgba> Pictures(const TempFile& file) {
  Loaded l(file.path);
  std::vector<Rgba> out;
  EXPECT_GE(int32_t(l.rc), 0) << Hex(l.rc);
  for (uint32_t i = 0; i < l.Pages(); ++i) {
    EXPECT_EQ(IMG_PageDecode(l.Page(i)), RC_OK) << "page " << i;
    out.push_back(PageRgba(l.Page(i)));
  }
  return out;
}

int ZB_CALL CountTicks(uint32_t, uint32_t, uint64_t user) {
  ++*reinterpret_cast<int*>(user);
  return 1;
}

TEST(WicTiffPages, InsertDeleteAndSwapCarryUntouchedPagesOverByteForByte) {
  // A, B, C: three pages of different kinds.
  HPAGE a = PatternPage(5, 40, 30, kTiff, 0, 1), b = PatternPage(2, 33, 20, kTiff, 100, 2), c = PatternPage(1, 50, 9, kTiff, 2, 3);
  const Rgba pa = PageRgba(a), pb = PageRgba(b), pc = PageRgba(c);
  HIMAGE three = ImageOf({a, b, c});
  TempFile file(L".tif");
  ASSERT_EQ(Hex(IMG_ImageSaveToFileW(three, file.path.c_str(), 2)), Hex(RC_OK));
  IMG_ImageDestroy(three);
  std::vector<std::string> before = Digests(file.Bytes());
  ASSERT_EQ(before.size(), 3u);

  // Insert D before page 1: A D B C.
  HPAGE d = PatternPage(3, 21, 17, kTiff, 0, 4);
  const Rgba pd = PageRgba(d);
  HIMAGE one = ImageOf({d});
  ASSERT_EQ(Hex(IMG_ImageInsertPagesToFileW(one, file.path.c_str(), 1)), Hex(RC_OK));
  IMG_ImageDestroy(one);
  std::vector<std::string> after = Digests(file.Bytes());
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[2], before[1]);
  EXPECT_EQ(after[3], before[2]);
  std::vector<Rgba> pictures = Pictures(file);
  ASSERT_EQ(pictures.size(), 4u);
  EXPECT_EQ(MaxDifference(pictures[1], pd), 0);
  before = after;

  // Delete B: A D C.
  int ticks = 0;
  ASSERT_EQ(Hex(IMG_ImageDeletePagesInFileW(file.path.c_str(), 2, 1, CountTicks, uint64_t(&ticks))), Hex(RC_OK));
  EXPECT_GT(ticks, 0) << "progress reported";
  after = Digests(file.Bytes());
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[2], before[3]);
  before = after;

  // Swap the first two (page 0 before page 2): D A C.
  ASSERT_EQ(Hex(IMG_ImageMovePagesInFileW(file.path.c_str(), 0, 1, 2, nullptr, 0)), Hex(RC_OK));
  after = Digests(file.Bytes());
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], before[1]);
  EXPECT_EQ(after[1], before[0]);
  EXPECT_EQ(after[2], before[2]);

  pictures = Pictures(file);
  ASSERT_EQ(pictures.size(), 3u);
  EXPECT_EQ(MaxDifference(pictures[0], pd), 0);
  EXPECT_EQ(MaxDifference(pictures[1], pa), 0);
  EXPECT_EQ(MaxDifference(pictures[2], pc), 0);
  (void)pb;
}

TEST(WicTiffPages, EditsOutsideTheFileAreRefusedAndChangeNothing) {
  HIMAGE two = ImageOf({PatternPage(5, 8, 8, kTiff, 0, 1), PatternPage(3, 8, 8, kTiff, 0, 2)});
  TempFile file(L".tif");
  ASSERT_EQ(IMG_ImageSaveToFileW(two, file.path.c_str(), 2), RC_OK);
  const std::vector<uint8_t> original = file.Bytes();
  struct {
    const char* what;
    ZRESULT rc;
  } refused[] = {
      {"delete nothing", IMG_ImageDeletePagesInFileW(file.path.c_str(), 0, 0, nullptr, 0)},
      {"delete past the end", IMG_ImageDeletePagesInFileW(file.path.c_str(), 1, 2, nullptr, 0)},
      {"delete every page", IMG_ImageDeletePagesInFileW(file.path.c_str(), 0, 2, nullptr, 0)},
      {"move into its own run", IMG_ImageMovePagesInFileW(file.path.c_str(), 0, 2, 1, nullptr, 0)},
      {"move before a page past the end", IMG_ImageMovePagesInFileW(file.path.c_str(), 0, 1, 3, nullptr, 0)},
      {"insert past the end", IMG_ImageInsertPagesToFileW(two, file.path.c_str(), 3)},
  };
  for (const auto& r : refused) {
    EXPECT_TRUE(ZB_FAILED(r.rc)) << r.what << ": " << Hex(r.rc);
    EXPECT_EQ(file.Bytes(), original) << r.what;
  }
  IMG_ImageDestroy(two);
  // Only TIFF edits files in place.
  HIMAGE png = ImageOf({PatternPage(5, 8, 8, kPng)});
  TempFile pngFile(L".png");
  ASSERT_EQ(IMG_ImageSaveToFileW(png, pngFile.path.c_str(), 2), RC_OK);
  EXPECT_EQ(Hex(IMG_ImageDeletePagesInFileW(pngFile.path.c_str(), 0, 1, nullptr, 0)), Hex(RC_NOT_SUPPORTED_BY_FORMAT));
  IMG_ImageDestroy(png);
}

TEST(WicMemory, TiffBytesInMemoryLoadThroughThePlugIn) {
  std::vector<uint8_t> bytes;
  if (!ReadBytes(CorpusDir() + "/tiff/pillow/multipage.tiff", &bytes)) GTEST_SKIP() << "corpus not found at " << CorpusDir();
  Loaded fromMemory(bytes.data(), bytes.size());
  ASSERT_EQ(int32_t(fromMemory.rc), FormatIndex(kTiff)) << Hex(fromMemory.rc);
  Loaded fromFile(CorpusDir() + "/tiff/pillow/multipage.tiff");
  ASSERT_EQ(fromMemory.Pages(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(IMG_PageDecode(fromMemory.Page(i)), RC_OK);
    ASSERT_EQ(IMG_PageDecode(fromFile.Page(i)), RC_OK);
    EXPECT_EQ(MaxDifference(PageRgba(fromMemory.Page(i)), PageRgba(fromFile.Page(i))), 0) << "page " << i;
  }
}

}  // namespace
