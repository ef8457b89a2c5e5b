// Interface conventions: handle tests, format queries, null pages, error texts and the
// host memory functions.
#include <cstring>
#include <functional>

#include "page_test_util.h"

using namespace pagetest;

// Pins down the rules that the library's public functions share, mostly without a real page. The
// tests tell handles apart by their tag, separate warnings from failures, ask functions which
// pixel formats they accept, pass null pages, read back error texts and count host allocations.
// The larger tests are tables of calls with expected answers, run by one loop that names the
// failing entry, so a new function or code usually needs just another row. The tests share no
// state and can run in any order.
TEST(Handles, ValidityTestsTellPagesFromImagesAndStrangers) {
  PagePtr page = NewPage(4, 4, PF_RGB24, 0);
  // Stands in for an image: zeroed memory with only the tag filled in, so the validity test has to
  // succeed on the tag without needing other fields set.
  alignas(8) unsigned char image[136] = {};
  const uint32_t imageTag = 0x58494D47;
  // On a little-endian host the tag lies in memory as the bytes 47 4D 49 58.
  memcpy(image, &imageTag, 4);
  // All zero and without a tag, so neither kind of handle matches it.
  alignas(8) unsigned char junk[1288] = {};

  EXPECT_EQ(IMG_IsValidPageHandle(page.get()), RC_OK);
  EXPECT_EQ(IMG_IsValidImageHandle(image), RC_OK);
  EXPECT_EQ(IMG_IsValidPageHandle(image), RC_INVALID_ARG) << "an image handle is not a page";
  EXPECT_EQ(IMG_IsValidImageHandle(page.get()), RC_INVALID_ARG) << "a page handle is not an image";
  EXPECT_EQ(IMG_IsValidPageHandle(junk), RC_INVALID_ARG);
  EXPECT_EQ(IMG_IsValidPageHandle(nullptr), RC_INVALID_ARG);
  EXPECT_EQ(IMG_IsValidImageHandle(nullptr), RC_INVALID_ARG);
  // The page tag is stored as the bytes "EGAP".
  EXPECT_EQ(memcmp(page.get(), "EGAP", 4), 0);
}

// A warning is a code other than RC_OK that still means the call worked. Callers must test with
// RC_FAILED_CODE, because a comparison with RC_OK would take these two for errors.
TEST(Handles, WarningsAreSuccesses) {
  EXPECT_FALSE(RC_FAILED_CODE(RC_WARN_IMAGE_TOO_SMALL));
  EXPECT_FALSE(RC_FAILED_CODE(RC_WARN_CONVERSION_NEEDED));
  EXPECT_TRUE(RC_FAILED_CODE(RC_INVALID_ARG));
  EXPECT_TRUE(RC_FAILED_CODE(RC_OUT_OF_MEMORY));
}

TEST(FormatQuery, AnswersWithoutAPage) {
  struct Case {
    const char* what;
    // Wraps functions with different parameters behind one signature, so that a row only has to
    // fill in the handle.
    std::function<ZRESULT(HPAGE)> call;
    uint32_t asked;
    ZRESULT want;
    // What the word holds after the call. For a refused query it equals `asked`, since the word
    // must then stay as it was.
    uint32_t wantWord;
  };
  // The suggested format depends on the function: the pixel calls name 6, SetPixelIndex names 2
  // for format 5, and Fill returns the 7 it was asked about. Numbers such as 0x10000 are invalid
  // rather than convertible. GetPixelIndex is given a null result pointer and must still answer
  // the query.
  const Case cases[] = {
      {"GetPixel 7", [](HPAGE q) { uint32_t c; return IMG_PageGetPixel(q, 0, 0, &c); }, 7, RC_WARN_CONVERSION_NEEDED, 6},
      {"GetPixel 3", [](HPAGE q) { uint32_t c; return IMG_PageGetPixel(q, 0, 0, &c); }, 3, RC_OK, 3},
      {"GetPixel vector", [](HPAGE q) { uint32_t c; return IMG_PageGetPixel(q, 0, 0, &c); }, PF_VECTOR, RC_WARN_CONVERSION_NEEDED, 6},
      {"GetPixel 0x10000", [](HPAGE q) { uint32_t c; return IMG_PageGetPixel(q, 0, 0, &c); }, 0x10000, RC_INVALID_ARG, 0x10000},
      {"GetPixel negative", [](HPAGE q) { uint32_t c; return IMG_PageGetPixel(q, 0, 0, &c); }, 0xFFFFFFFF, RC_INVALID_ARG, 0xFFFFFFFF},
      {"SetPixel 0", [](HPAGE q) { return IMG_PageSetPixel(q, 0, 0, 0, 0); }, 0, RC_WARN_CONVERSION_NEEDED, 6},
      {"GetPixelIndex 9", [](HPAGE q) { return IMG_PageGetPixelIndex(q, 0, 0, nullptr); }, 9, RC_WARN_CONVERSION_NEEDED, 6},
      {"SetPixelIndex 4", [](HPAGE q) { return IMG_PageSetPixelIndex(q, 0, 0, 0); }, 4, RC_OK, 4},
      {"SetPixelIndex 5", [](HPAGE q) { return IMG_PageSetPixelIndex(q, 0, 0, 0); }, 5, RC_WARN_CONVERSION_NEEDED, 2},
      {"LockBlock 6", [](HPAGE q) { DBitsData b; return IMG_PageLockBlock(q, nullptr, 1, &b); }, 6, RC_OK, 6},
      {"UnlockBlock 8", [](HPAGE q) { DBitsData b; return IMG_PageUnlockBlock(q, &b); }, 8, RC_WARN_CONVERSION_NEEDED, 6},
      {"Fill 7 echoes", [](HPAGE q) { return IMG_PageFill(q, nullptr, 0, 0); }, 7, RC_WARN_CONVERSION_NEEDED, 7},
      {"Fill 1", [](HPAGE q) { return IMG_PageFill(q, nullptr, 0, 0); }, 1, RC_OK, 1},
      // Calls that take no query refuse one.
      {"GetPalette", [](HPAGE q) { uint32_t n = 0; return IMG_PageGetPalette(q, nullptr, &n); }, 2, RC_INVALID_ARG, 2},
      {"SwapToDisk", [](HPAGE q) { return IMG_PageSwapToDisk(q, 0); }, 2, RC_INVALID_ARG, 2},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row, because the call may overwrite it and `asked` must stay intact.
    uint32_t word = c.asked;
    ZRESULT rc = c.call(IMG_FORMAT_QUERY(&word));
    EXPECT_EQ(rc, c.want) << c.what << ": have 0x" << std::hex << rc << ", want 0x" << c.want;
    EXPECT_EQ(word, c.wantWord) << c.what << ": word have " << word << ", want " << c.wantWord;
  }
}

// Each call must return RC_INVALID_ARG for a null page, whatever its other arguments are.
// IMG_PageDestroy is the exception checked at the end.
TEST(NullPage, EveryPageFunctionRefusesIt) {
  // The lambdas share these locals by reference. Several are left uninitialised, which is fine as
  // long as the calls refuse the null page before reading them.
  uint32_t u = 0;
  uint64_t u64 = 0;
  zb_wchar wbuf[8];
  char buf[8];
  DBitsData bits;
  IMG_PROGRESS_FN fn;
  HPAGE out;
  // std::function is declared as returning uint32_t so that one array can hold all the calls. The
  // name in each pair is printed on failure, as the lambdas themselves can't be told apart.
  const std::pair<const char*, std::function<uint32_t()>> calls[] = {
      {"Clone", [&] { return IMG_PageClone(nullptr, &out, nullptr); }},
      {"GetSize", [&] { return IMG_PageGetSize(nullptr, &u, &u); }},
      {"GetFormat", [&] { return IMG_PageGetFormat(nullptr, &u); }},
      {"GetDPI", [&] { return IMG_PageGetDPI(nullptr, &u, &u); }},
      {"SetDPI", [&] { return IMG_PageSetDPI(nullptr, 1, 1); }},
      {"GetNameA", [&] { return IMG_PageGetNameA(nullptr, buf, 8); }},
      {"GetNameW", [&] { return IMG_PageGetNameW(nullptr, wbuf, 8); }},
      {"SetNameA", [&] { return IMG_PageSetNameA(nullptr, "x"); }},
      {"SetNameW", [&] { return IMG_PageSetNameW(nullptr, nullptr); }},
      {"GetBgColor", [&] { return IMG_PageGetBgColor(nullptr, &u); }},
      {"SetBgColor", [&] { return IMG_PageSetBgColor(nullptr, 0); }},
      {"GetTransparentColor", [&] { return IMG_PageGetTransparentColor(nullptr, &u); }},
      {"SetTransparentColor", [&] { return IMG_PageSetTransparentColor(nullptr, 0); }},
      {"GetIntFlags", [&] { return IMG_PageGetIntFlags(nullptr, &u); }},
      {"IsInMemory", [&] { return IMG_PageIsInMemory(nullptr, &u); }},
      {"GetCallback", [&] { return IMG_PageGetCallback(nullptr, &fn, &u64); }},
      {"SetCallback", [&] { return IMG_PageSetCallback(nullptr, nullptr, 0); }},
      {"SetSwapParamsA", [&] { return IMG_PageSetSwapParamsA(nullptr, nullptr, 0, 0, 0); }},
      {"SetSwapParamsW", [&] { return IMG_PageSetSwapParamsW(nullptr, nullptr, 0, 0, 0); }},
      {"SwapToDisk", [&] { return IMG_PageSwapToDisk(nullptr, 0); }},
      {"UnSwapToMemory", [&] { return IMG_PageUnSwapToMemory(nullptr); }},
      {"GetPixel", [&] { return IMG_PageGetPixel(nullptr, 0, 0, &u); }},
      {"SetPixel", [&] { return IMG_PageSetPixel(nullptr, 0, 0, 0, 0); }},
      {"GetPixelIndex", [&] { return IMG_PageGetPixelIndex(nullptr, 0, 0, &u); }},
      {"SetPixelIndex", [&] { return IMG_PageSetPixelIndex(nullptr, 0, 0, 0); }},
      {"GetPalette", [&] { return IMG_PageGetPalette(nullptr, &u, &u); }},
      {"SetPalette", [&] { return IMG_PageSetPalette(nullptr, &u, 1); }},
      {"GetPaletteItem", [&] { return IMG_PageGetPaletteItem(nullptr, &u, 0); }},
      {"SetPaletteItem", [&] { return IMG_PageSetPaletteItem(nullptr, &u, 0); }},
      {"LockBlock", [&] { return IMG_PageLockBlock(nullptr, nullptr, 1, &bits); }},
      {"UnlockBlock", [&] { return IMG_PageUnlockBlock(nullptr, &bits); }},
      {"Fill", [&] { return IMG_PageFill(nullptr, nullptr, 0, 0); }},
  };
  for (auto& [name, call] : calls) EXPECT_EQ(call(), RC_INVALID_ARG) << name;
  EXPECT_EQ(IMG_PageDestroy(nullptr), RC_OK) << "destroying null is allowed";
}

// Covers the three parts of an error code that can be turned into text: the message, the facility
// and the severity.
TEST(Errors, LibraryMessagesAreRegisteredAtLoad) {
  struct Case {
    ZRESULT code;
    const char* text;
  };
  // The texts are compared byte for byte, so their exact spelling is part of what is checked.
  const Case cases[] = {
      {RC_FRAME_ACCESS, "Error accessing frame"},   {RC_INVALID_COLOR, "Invalid color"},
      {RC_PAGE_DC_IN_USE, "Page DC already in use"}, {RC_IMAGE_NOT_EMPTY, "Image isn't empty"},
      {RC_PARAMETER_NOT_SET, "Parameter not set"},   {RC_CONVERSION_NEEDED, "Page format convertion needed"},
  };
  for (const Case& c : cases) {
    // Zeroed for each code, so a call that writes nothing is compared as an empty string and not
    // as the previous message.
    char buf[128] = {};
    ZRESULT rc = IMG_Err_FormatErrorCode(c.code, buf, sizeof buf);
    EXPECT_FALSE(RC_FAILED_CODE(rc)) << std::hex << c.code;
    EXPECT_STREQ(buf, c.text) << std::hex << c.code;
  }
  // The facility comes from the upper half of the code: 0x82640001 and 0x82670001 have the same
  // low word and differ only in 0x264 against 0x267, yet must give different names.
  const std::pair<ZRESULT, const char*> facilities[] = {
      {RC_INVALID_COLOR, "Lumetra"}, {0x82640001u, "FormatBmp"}, {0x82670001u, "FormatxMF"}};
  for (auto& [code, name] : facilities) {
    char buf[64] = {};
    IMG_Err_FormatFacility(code, buf, sizeof buf);
    EXPECT_STREQ(buf, name) << std::hex << code;
  }
  char sev[64] = {};
  EXPECT_FALSE(RC_FAILED_CODE(IMG_Err_FormatSeverity(RC_INVALID_COLOR, sev, sizeof sev)));
  // Only asks for a non-empty name, so the wording of the severity may change without breaking the
  // test.
  EXPECT_NE(sev[0], '\0') << "severity has a name";
}

TEST(Memory, HostAllocatorCountsBlocks) {
  // Other blocks may already be alive at this point, so the test compares against this starting
  // count and not against zero.
  const int64_t live = MKGetLiveBlocks();
  void* p = ZOR_Alloc(100);
  ASSERT_NE(p, nullptr);
  // Writes the whole requested size, to show that all 100 bytes are usable.
  memset(p, 0xAB, 100);
  EXPECT_EQ(MKGetLiveBlocks(), live + 1);
  ZOR_Free(p);
  // Freeing null must be accepted and must not lower the count, or the final comparison would come
  // out one short.
  ZOR_Free(nullptr);
  EXPECT_EQ(MKGetLiveBlocks(), live);
}
