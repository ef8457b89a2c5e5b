// Saving to and inserting into COM streams, and the in-stream page edits (Windows only).
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>
#include <objidl.h>

#include "com_stream.h"
#include "save_util.h"

using namespace savetest;

namespace {

// One save to memory supplies the reference bytes for both COM stream writes below, the direct
// save and the insert.
TEST(SaveToIStream, RoundTripThroughACOMStream) {
  ImagePtr image;
  HPAGE page = MakeTestPage(PF_RGB24, 13, 7, 200);
  ASSERT_EQ(IMG_ImageInsertPage(image.get(), -1, page), RC_OK);
  SetParams(page, {{IMG_KEY_FORMAT, int32_t(kBmpId)}, {IMG_KEY_IMAGE_TYPE, 16}});
  MemStream memory;
  ASSERT_EQ(IMG_ImageSaveToDSIO(image.get(), memory.get()), RC_OK);

  ComStream com;
  ASSERT_EQ(IMG_ImageSaveToIStream(image.get(), com.s), RC_OK);
  EXPECT_TRUE(com.Contents() == memory.Contents()) << "the same bytes as a save to memory";
  // The load has to start at the bitmap's first byte, wherever the save and the comparison left
  // the position.
  com.Rewind();
  {
    // The loaded image goes out of scope with this block, before the page edits below use the same
    // stream.
    ImagePtr back;
    ASSERT_EQ(IMG_ImageLoadFromIStream(back.get(), com.s, 0), 0);
    ASSERT_EQ(back.Count(), 1u);
    // Colours can be compared exactly because type 16 stores 24 bits per pixel, with no palette or
    // channel reduction.
    for (uint32_t y = 0; y < 7; ++y)
      for (uint32_t x = 0; x < 13; ++x) EXPECT_EQ(ColourAt(back.Page(0), x, y), SourcePixelAt(PF_RGB24, 200, x, y).colour) << x << "," << y;
  }
  EXPECT_EQ(IMG_ImageDeletePagesInIStream(com.s, 0, 1, nullptr, 0), RC_NOT_SUPPORTED_BY_FORMAT);
  EXPECT_EQ(IMG_ImageMovePagesInIStream(com.s, 0, 1, 1, nullptr, 0), RC_NOT_SUPPORTED_BY_FORMAT);
  // The refused delete must leave this stream empty, since the insert below reuses it and its
  // whole contents are compared.
  ComStream empty;
  EXPECT_EQ(IMG_ImageDeletePagesInIStream(empty.s, 0, 1, nullptr, 0), RC_NOT_FOUND);
  // Inserting into an empty stream is an ordinary save.
  ASSERT_EQ(IMG_ImageInsertPagesToIStream(image.get(), empty.s, 0), RC_OK);
  EXPECT_TRUE(empty.Contents() == memory.Contents());
  EXPECT_EQ(IMG_ImageSaveToIStream(image.get(), nullptr), RC_INVALID_ARG);
}

}  // namespace

#endif
