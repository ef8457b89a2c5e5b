// Loading bitmaps through every load form, the argument and state checks, bad input and
// an allocation-failure sweep.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "load_support.h"

#ifdef _WIN32
#include <windows.h>
#include <objidl.h>

#include "com_stream.h"
#endif

using namespace loadtest;

namespace {

// Loads small bitmaps from memory, wide and narrow paths, a DSIO and a COM stream, and expects the
// same picture from each. A load returns the index of the format that took the data, or a code
// that is negative as an int32_t, so success is compared with kBmpIndex. An accepted source is
// held by the image until its last page is decoded, while a refused one stays with the caller.
// Leak checks compare MKGetLiveBlocks before an image is created with the count after it is
// destroyed.
constexpr ZRESULT kBmpIndex = 0;  // the bitmap format is registered first

// Ties the image to a scope: the tests close that scope before they compare live blocks, because
// an image still standing would count as a leak.
struct ImageOwner {
  HIMAGE image = nullptr;
  ImageOwner() { EXPECT_EQ(IMG_ImageCreateEmpty(&image), RC_OK); }
  ~ImageOwner() { IMG_ImageDestroy(image); }
  uint32_t Count() const {
    uint32_t n = 0;
    IMG_ImageGetPagesCount(image, &n);
    return n;
  }
  HPAGE Page(int32_t i) const {
    HPAGE p = nullptr;
    EXPECT_EQ(IMG_ImageGetPage(image, i, &p), RC_OK);
    return p;
  }
};

// The picture of MakeBmp24 must come out upright, whatever the file's row order.
void ExpectPicture(HPAGE page, uint32_t width, uint32_t height) {
  uint32_t w = 0, h = 0, format = 0, flags = 99;
  // A failed ASSERT in here leaves this helper only; the calling test carries on with its next
  // statement.
  ASSERT_EQ(IMG_PageGetSize(page, &w, &h), RC_OK);
  ASSERT_EQ(IMG_PageGetFormat(page, &format), RC_OK);
  ASSERT_EQ(IMG_PageGetIntFlags(page, &flags), RC_OK);
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, height);
  EXPECT_EQ(format, uint32_t(PF_RGB24));
  EXPECT_EQ(flags & IMG_PAGEFLAG_NOT_DECODED, 0u);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) ASSERT_EQ(PixelAt(page, int32_t(x), int32_t(y)), PictureColour(x, y)) << "have pixel " << x << "," << y;
}

std::string TempPath(const char* name) {
#ifdef _WIN32
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  // GetTempPathA returns a directory that ends in a backslash, so the name follows directly.
  return std::string(dir) + name;
#else
  return std::string("/tmp/") + name;
#endif
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Binary mode matters on Windows, where text mode would turn each 0x0A byte of the bitmap into
  // two bytes.
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// Widens char by char, which is right for ASCII paths, and adds the terminator because callers
// pass data() as a C string.
std::vector<zb_wchar> Wide(const std::string& s) {
  std::vector<zb_wchar> w(s.begin(), s.end());
  w.push_back(0);
  return w;
}

#ifdef _WIN32
// A COM stream over a copy of the bytes.
IStream* NewIStream(const std::vector<uint8_t>& bytes) {
  // CreateStreamOnHGlobal needs movable memory. A movable block of size 0 would come back
  // discarded and could not be locked, hence at least 1 byte.
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, bytes.size() ? bytes.size() : 1);
  memcpy(GlobalLock(g), bytes.data(), bytes.size());
  GlobalUnlock(g);
  IStream* s = nullptr;
  // TRUE hands the memory to the stream, which frees it on its last Release; there is no
  // GlobalFree here.
  EXPECT_EQ(CreateStreamOnHGlobal(g, TRUE, &s), S_OK);
  if (s) {
    ULARGE_INTEGER size;
    // The stream starts with the size of the memory block, which may be rounded up. Setting the
    // size cuts it back to the real byte count.
    size.QuadPart = bytes.size();
    s->SetSize(size);
  }
  return s;
}
#endif

TEST(LoadForms, EveryFormLoadsABitmapUpright) {
  const std::vector<uint8_t> bottomUp = MakeBmp24(5, 3, false);
  const std::vector<uint8_t> topDown = MakeBmp24(5, 3, true);
  const std::string path = TempPath("zor_load_forms.bmp");
  WriteFile(path, topDown);
  const int64_t live = MKGetLiveBlocks();
  {
    ImageOwner memory;
    EXPECT_EQ(IMG_ImageLoadFromMemory(memory.image, bottomUp.data(), bottomUp.size()), kBmpIndex);
    ASSERT_EQ(memory.Count(), 1u);
    ExpectPicture(memory.Page(0), 5, 3);
    EXPECT_EQ(I(memory.image)->sourceStream, nullptr) << "the source stays open after the only page decoded";
  }
  {
    ImageOwner memory;
    EXPECT_EQ(IMG_ImageLoadFromMemory(memory.image, topDown.data(), topDown.size()), kBmpIndex);
    ExpectPicture(memory.Page(0), 5, 3);
  }
  {
    ImageOwner wide;
    EXPECT_EQ(IMG_ImageLoadW(wide.image, Wide(path).data(), 0), kBmpIndex);
    ExpectPicture(wide.Page(0), 5, 3);
  }
  {
    ImageOwner narrow;
    EXPECT_EQ(IMG_ImageLoadA(narrow.image, path.c_str(), 0), kBmpIndex);
    ExpectPicture(narrow.Page(0), 5, 3);
  }
  {
    ImageOwner host;
    StreamLog log;
    // The image takes over the stream on success, so the test keeps no pointer to release and
    // watches its end through the log.
    EXPECT_EQ(IMG_ImageLoadFromDSIO(host.image, NewHostStream(bottomUp, &log), 0), kBmpIndex);
    ExpectPicture(host.Page(0), 5, 3);
    EXPECT_TRUE(log.destroyed) << "the host stream is released once the page is decoded";
  }
#ifdef _WIN32
  {
    ImageOwner com;
    IStream* s = NewIStream(topDown);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(IMG_ImageLoadFromIStream(com.image, s, 0), kBmpIndex);
    ExpectPicture(com.Page(0), 5, 3);
    EXPECT_EQ(s->Release(), 0u) << "the stream's reference is given back";
  }
  {
    ImageOwner com;
    StatlessStream s(bottomUp);  // Stat answers E_NOTIMPL
    EXPECT_EQ(IMG_ImageLoadFromIStream(com.image, &s, 0), kBmpIndex);
    ExpectPicture(com.Page(0), 5, 3);
    EXPECT_EQ(s.References(), 1u);
  }
#else
  {
    ImageOwner com;
    // Just a non-null pointer, to get past the null check; the call answers that it is not
    // implemented.
    int fake = 0;
    EXPECT_EQ(IMG_ImageLoadFromIStream(com.image, &fake, 0), RC_NOT_IMPLEMENTED);
  }
#endif
  EXPECT_EQ(MKGetLiveBlocks(), live);
  remove(path.c_str());
}

TEST(LoadForms, DeferredBitmapDecodesOnDemandAndReleasesTheSource) {
  const std::vector<uint8_t> bmp = MakeBmp24(4, 4, false);
  ImageOwner img;
  StreamLog log;
  EXPECT_EQ(IMG_ImageLoadFromDSIO(img.image, NewHostStream(bmp, &log), IMG_LOAD_NO_DECODE), kBmpIndex);
  ASSERT_EQ(img.Count(), 1u);
  HPAGE page = img.Page(0);
  uint32_t flags = 0, w = 0, h = 0;
  EXPECT_EQ(IMG_PageGetIntFlags(page, &flags), RC_OK);
  EXPECT_EQ(flags & IMG_PAGEFLAG_NOT_DECODED, IMG_PAGEFLAG_NOT_DECODED);
  EXPECT_EQ(IMG_PageGetSize(page, &w, &h), RC_OK);
  EXPECT_EQ(w, 4u) << "an undecoded page knows its size";
  // The waiting page still needs the stream; decoding it, the only page, is what lets the stream
  // go.
  EXPECT_FALSE(log.destroyed);
  EXPECT_EQ(IMG_PageDecode(page), RC_OK);
  EXPECT_TRUE(log.destroyed);
  ExpectPicture(page, 4, 4);
  EXPECT_EQ(IMG_PageDecode(page), RC_OK) << "a decoded page decodes again as a no-op";
}

TEST(LoadForms, EveryFormRefusesAnImageThatHasPages) {
  const std::vector<uint8_t> bmp = MakeBmp24(2, 2, false);
  ImageOwner img;
  ASSERT_EQ(IMG_ImageLoadFromMemory(img.image, bmp.data(), bmp.size()), kBmpIndex);
  StreamLog log;
  DSIO* host = NewHostStream(bmp, &log);
  // Neither this path nor the address of an int is a real source, so the check for existing pages
  // has to answer before the source is touched.
  const zb_wchar path[] = {'x', 0};
  int fake = 0;
  EXPECT_EQ(IMG_ImageLoadFromMemory(img.image, bmp.data(), bmp.size()), RC_IMAGE_NOT_EMPTY);
  EXPECT_EQ(IMG_ImageLoadW(img.image, path, 0), RC_IMAGE_NOT_EMPTY);
  EXPECT_EQ(IMG_ImageLoadA(img.image, "x", 0), RC_IMAGE_NOT_EMPTY);
  EXPECT_EQ(IMG_ImageLoadFromIStream(img.image, &fake, 0), RC_IMAGE_NOT_EMPTY);
  EXPECT_EQ(IMG_ImageLoadFromDSIO(img.image, host, 0), RC_IMAGE_NOT_EMPTY);
  EXPECT_FALSE(log.destroyed) << "a refused stream stays the host's";
  EXPECT_EQ(img.Count(), 1u);
  // The refusal left ownership here, so the test has to release the stream itself.
  zb_Release(host);
}

TEST(LoadForms, ArgumentChecks) {
  const std::vector<uint8_t> bmp = MakeBmp24(2, 2, false);
  ImageOwner img;
  const zb_wchar path[] = {'x', 0};
  EXPECT_EQ(IMG_ImageLoadFromMemory(nullptr, bmp.data(), bmp.size()), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ImageLoadW(nullptr, path, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ImageLoadA(nullptr, "x", 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ImageLoadFromDSIO(nullptr, nullptr, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ImageLoadFromIStream(nullptr, nullptr, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ImageLoadW(img.image, nullptr, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ImageLoadA(img.image, nullptr, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ImageLoadFromDSIO(img.image, nullptr, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ImageLoadFromIStream(img.image, nullptr, 0), RC_INVALID_ARG);
  // Null data is an error when the size is not 0. Empty input is another matter: the bad-input
  // test expects RC_NOT_FOUND for it.
  EXPECT_EQ(IMG_ImageLoadFromMemory(img.image, nullptr, 10), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ImageDecodePage(nullptr, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageDecode(nullptr), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ImageDecodePage(img.image, 0), RC_OK) << "an index outside the image does nothing";
  EXPECT_EQ(IMG_ImageDecodePage(img.image, -1), RC_OK);
  HPAGE free = nullptr;
  // This page belongs to no image, so the test destroys it and the image's count stays 0.
  ASSERT_EQ(IMG_PageCreateNew(2, 2, PF_RGB24, 0, &free), RC_OK);
  EXPECT_EQ(IMG_PageDecode(free), RC_OK) << "a page with content is decoded";
  IMG_PageDestroy(free);
  EXPECT_EQ(img.Count(), 0u);
}

TEST(LoadForms, MissingFileGivesTheSystemsCode) {
  ImageOwner img;
  const std::string missing = TempPath("zor_load_no_such_file.bmp");
  ZRESULT rc = IMG_ImageLoadA(img.image, missing.c_str(), 0);
  EXPECT_LT(int32_t(rc), 0) << std::hex << "have " << rc;
  // The mask keeps bits 16 to 24, where 500 (0x1F4) gives 0x01F40000. The low 16 bits are left
  // out, so whichever error number the system reports passes.
  EXPECT_EQ(rc & 0x01FF0000u, 500u << 16) << std::hex << "have " << rc << ", want an operating-system error";
  EXPECT_EQ(img.Count(), 0u);
}

// Each case: the bytes, and whether a failure must be RC_NOT_FOUND (nobody's format).
TEST(LoadForms, BadInputLeavesTheImageEmptyAndLeaksNothing) {
  std::vector<uint8_t> good = MakeBmp24(6, 5, false);
  // 20 bytes hold the 14-byte file header and 6 bytes of the info header, which ends before the
  // height.
  std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 20);
  std::vector<uint8_t> hugeWidth = good;
  // Bytes 18 to 21 are the little-endian width, here 0x7FFFFFFF or 2147483647, so a size computed
  // in 32 bits would overflow.
  hugeWidth[18] = 0xFF, hugeWidth[19] = 0xFF, hugeWidth[20] = 0xFF, hugeWidth[21] = 0x7F;
  std::vector<uint8_t> badDepth = good;
  // Byte 28 is the low byte of the bit count; 7 is not a depth that bitmaps have.
  badDepth[28] = 7;
  // With the usual 54 bytes of headers, 6 pixel bytes remain: two pixels of the first row.
  std::vector<uint8_t> lostTail(good.begin(), good.begin() + 60);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool notFound;
  } cases[] = {
      {"empty", {}, true},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, true},
      {"magic only", {'B', 'M'}, false},
      {"truncated header", headerOnly, false},
      {"absurd width", hugeWidth, false},
      {"unknown depth", badDepth, false},
      {"pixels cut short", lostTail, false},
  };
  for (const Case& c : cases) {
    const int64_t live = MKGetLiveBlocks();
    {
      ImageOwner img;
      ZRESULT rc = IMG_ImageLoadFromMemory(img.image, c.bytes.data(), c.bytes.size());
      if (c.notFound) {
        EXPECT_EQ(rc, RC_NOT_FOUND) << c.what << std::hex << ": have " << rc;
      }
      // The other cases may fail with whatever code fits, but a failure has to leave no page and
      // no open source.
      if (int32_t(rc) < 0) {
        EXPECT_EQ(img.Count(), 0u) << c.what;
        EXPECT_EQ(I(img.image)->sourceStream, nullptr) << c.what;
      } else {
        // A short file may still give a page (rows it lacks are the decoder's business),
        // but it is then a whole, decoded page.
        ASSERT_EQ(img.Count(), 1u) << c.what;
        uint32_t flags = 0;
        IMG_PageGetIntFlags(img.Page(0), &flags);
        EXPECT_EQ(flags & IMG_PAGEFLAG_NOT_DECODED, 0u) << c.what;
      }
    }
    EXPECT_EQ(MKGetLiveBlocks(), live) << c.what;
  }
}

TEST(LoadForms, AllocationFailureSweep) {
  // Fail allocation n = 1, 2, ... of a load until a load makes fewer than n allocations:
  // every failure must leave the image empty, every success a whole page, and neither
  // may leak.
  const std::vector<uint8_t> bmp = MakeBmp24(7, 3, true);
  bool reachedTheEnd = false;
  // The cap of 1000 ends the loop should the load keep failing; the last check then reports it.
  for (uint64_t n = 1; n < 1000 && !reachedTheEnd; ++n) {
    const int64_t live = MKGetLiveBlocks();
    HIMAGE image = nullptr;
    ASSERT_EQ(IMG_ImageCreateEmpty(&image), RC_OK);
    // Armed after the image exists, so that n counts allocations of the load alone.
    MKSetAllocFailure(n, 0);
    ZRESULT rc = IMG_ImageLoadFromMemory(image, bmp.data(), bmp.size());
    // Disarms before anything else runs and returns how many allocations were made.
    const uint64_t made = MKSetAllocFailure(0, 0);
    // If a clean load makes 12 allocations, n = 1 to 12 each hit one, and n = 13 sees 12 < 13 and
    // ends the sweep.
    reachedTheEnd = made < n;
    uint32_t count = 0;
    IMG_ImageGetPagesCount(image, &count);
    // A load may survive a failed allocation, but then it has to deliver the complete picture.
    if (int32_t(rc) >= 0) {
      ASSERT_EQ(rc, kBmpIndex);
      ASSERT_EQ(count, 1u);
      HPAGE page = nullptr;
      IMG_ImageGetPage(image, 0, &page);
      ExpectPicture(page, 7, 3);
    } else {
      EXPECT_EQ(count, 0u) << "allocation " << n << " failed: have " << count << " pages, want 0";
    }
    IMG_ImageDestroy(image);
    EXPECT_EQ(MKGetLiveBlocks(), live) << "allocation " << n << " failed: blocks leaked";
  }
  EXPECT_TRUE(reachedTheEnd);
}

}  // namespace
