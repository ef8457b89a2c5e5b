// The plug-in as the registry sees it: five formats after the built-in ones, with
// their ids, texts and capabilities, and parameter descriptions for opening and saving.
#include <gtest/gtest.h>

#include <string>

#include "wic_test_util.h"

using namespace wictest;

namespace {

std::string Text(uint32_t (*get)(uint32_t, char*, int32_t), uint32_t index) {
  char buffer[256] = {};
  get(index, buffer, sizeof buffer);
  return buffer;
}
uint32_t NameA(uint32_t i, char* b, int32_t n) { return IMG_GetFormatNameA(i, b, n); }
uint32_t ExtensionsA(uint32_t i, char* b, int32_t n) { return IMG_GetFormatExtensionsA(i, b, n); }
uint32_t MimeA(uint32_t i, char* b, int32_t n) { return IMG_GetFormatMIMEtypeA(i, b, n); }

TEST(WicRegistry, FiveFormatsFollowTheBuiltInOnes) {
  struct Want {
    uint32_t id;
    const char* name;
    const char* extensions;
    const char* mime;
    uint32_t flags;
  } formats[] = {
      {kPng, "PNG - Portable Network Graphics", "*.png", "image/png", IMG_FORMAT_READ | IMG_FORMAT_WRITE},
      {kJpeg, "JPEG - JPEG File Interchange Format", "*.jpg;*.jpeg;*.jpe;*.jfif", "image/jpeg", IMG_FORMAT_READ | IMG_FORMAT_WRITE},
      {kTiff, "TIFF - Tagged Image File Format", "*.tif;*.tiff", "image/tiff", IMG_FORMAT_READ | IMG_FORMAT_WRITE | IMG_FORMAT_MULTIPAGE | IMG_FORMAT_INSERT_PAGES | IMG_FORMAT_DELETE_PAGES | IMG_FORMAT_MOVE_PAGES},
      {kGif, "GIF - Graphics Interchange Format", "*.gif", "image/gif", IMG_FORMAT_READ | IMG_FORMAT_WRITE | IMG_FORMAT_MULTIPAGE},
      {kIco, "ICO - Windows Icon", "*.ico;*.cur", "image/x-icon", IMG_FORMAT_READ},
  };
  ASSERT_EQ(IMG_GetSupportedFormatsCount(), 9u) << "the built-in four and the plug-in's five";
  for (uint32_t k = 0; k < 5; ++k) {
    const uint32_t index = 4 + k;
    uint32_t id = 0, flags = 0;
    ASSERT_EQ(IMG_GetFormatID(index, &id), RC_OK);
    EXPECT_EQ(Hex(id), Hex(formats[k].id));
    ASSERT_EQ(IMG_GetFormatFlags(index, &flags), RC_OK);
    EXPECT_EQ(Hex(flags), Hex(formats[k].flags)) << Text(NameA, index);
    EXPECT_EQ(Text(ExtensionsA, index), formats[k].extensions);
    EXPECT_EQ(Text(MimeA, index), formats[k].mime);
    EXPECT_EQ(Text(NameA, index), formats[k].name);
    // Opening parameters for every format, saving ones for the writable formats.
    EXPECT_GT(int32_t(IMG_GetFormatOpenParams(index, nullptr, 0)), 8) << index;
    const int32_t save = int32_t(IMG_GetFormatSaveParams(index, nullptr, 0));
    if (formats[k].flags & IMG_FORMAT_WRITE) EXPECT_GT(save, 8) << index;
    else EXPECT_EQ(save, 8) << "an empty description block";
  }
}

TEST(WicRegistry, SaveParametersAreCorrectedAgainstEachFormat) {
  // A colour page saved as JPEG with a bad quality gets the default; as GIF, an image
  // type GIF cannot write becomes "8 (Indexed)".
  HPAGE page = PatternPage(5, 8, 8, kJpeg);
  ASSERT_EQ(IMG_PageSetFormatLongParameter(page, IMG_KEY('Q', 'U', 'A', 'L'), 500), RC_OK);
  ASSERT_EQ(IMG_PageCorrectFormatParams(page, uint32_t(FormatIndex(kJpeg))), RC_OK);
  int32_t v = 0;
  EXPECT_EQ(IMG_PageGetFormatLongParameter(page, IMG_KEY('Q', 'U', 'A', 'L'), &v), RC_OK);
  EXPECT_EQ(v, 90);
  ASSERT_EQ(IMG_PageSetFormatLongParameter(page, IMG_KEY_IMAGE_TYPE, 16), RC_OK);
  ASSERT_EQ(IMG_PageCorrectFormatParams(page, uint32_t(FormatIndex(kGif))), RC_OK);
  EXPECT_EQ(IMG_PageGetFormatLongParameter(page, IMG_KEY_IMAGE_TYPE, &v), RC_OK);
  EXPECT_EQ(v, 9);
  IMG_PageDestroy(page);
}

}  // namespace
