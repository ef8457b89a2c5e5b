// The Image container: the page list exports, ownership rules, releasing the source
// file, teardown and allocation failures.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "image/image.h"
#include "zorlib40.h"

namespace {

// The expectation is not fatal, so a failed creation comes back as a null handle. The caller owns
// the page and must destroy it unless an image takes it over.
HPAGE NewPage(uint32_t width, uint32_t height = 1) {
  HPAGE page = nullptr;
  EXPECT_EQ(IMG_PageCreateNew(width, height, PF_GRAY8, 0, &page), RC_OK);
  return page;
}

HIMAGE NewImage() {
  HIMAGE image = nullptr;
  EXPECT_EQ(IMG_ImageCreateEmpty(&image), RC_OK);
  return image;
}

// The widths of the image's pages, in list order (each test page has its own width).
std::vector<uint32_t> Widths(HIMAGE image) {
  uint32_t count = 0;
  EXPECT_EQ(IMG_ImageGetPagesCount(image, &count), RC_OK);
  std::vector<uint32_t> widths;
  for (int32_t i = 0; i < int32_t(count); ++i) {
    HPAGE page = nullptr;
    EXPECT_EQ(IMG_ImageGetPage(image, i, &page), RC_OK);
    uint32_t w = 0;
    IMG_PageGetSize(page, &w, nullptr);
    widths.push_back(w);
  }
  return widths;
}

int32_t FindIndex(HIMAGE image, HPAGE page) {
  // 99 is neither an index these tests expect nor one of the negative answers, so a call that
  // returns RC_OK without writing its result shows up in the caller's comparison.
  int32_t index = 99;
  EXPECT_EQ(IMG_ImageFindPageIndex(image, page, &index), RC_OK);
  return index;
}

using W = std::vector<uint32_t>;

TEST(Image, CreateGivesAnEmptyTaggedRecord) {
  EXPECT_EQ(IMG_ImageCreateEmpty(nullptr), RC_INVALID_ARG);
  HIMAGE image = NewImage();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(memcmp(image, "GMIX", 4), 0);
  EXPECT_EQ(IMG_IsValidImageHandle(image), RC_OK);
  EXPECT_EQ(Widths(image), W{});
  EXPECT_EQ(IMG_ImageDestroy(image), RC_OK);
  EXPECT_EQ(IMG_ImageDestroy(nullptr), RC_OK);
}

TEST(Image, NullImageIsRefusedByEveryCall) {
  // The other arguments of the page calls are valid, so the null image is what gets those calls
  // refused.
  HPAGE page = NewPage(1);
  HPAGE out = nullptr;
  int32_t index = 0;
  EXPECT_EQ(IMG_ImageGetPagesCount(nullptr, nullptr), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ImageGetPage(nullptr, 0, &out), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ImageInsertPage(nullptr, 0, page), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ImageInsertPageCopy(nullptr, 0, page), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ImageRemovePage(nullptr, 0, &out), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ImageDeletePage(nullptr, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ImageSwapPages(nullptr, 0, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ImageFindPageIndex(nullptr, page, &index), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ImageSetCallback(nullptr, nullptr, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ImageCloseFileData(nullptr), RC_INVALID_ARG);
  // Both inserts were refused, so the page is still free and the test has to destroy it.
  IMG_PageDestroy(page);
}

TEST(Image, InsertPlacesPagesBeforeTheIndexAndTakesThemOver) {
  HIMAGE image = NewImage();
  HPAGE p1 = NewPage(1), p2 = NewPage(2), p3 = NewPage(3), p4 = NewPage(4);
  // The list grows as {1}, {2, 1}, {2, 1, 3} and {2, 4, 1, 3}: inserting at 2 appends because two
  // pages are there by then, and inserting at 1 moves widths 1 and 3 up by one.
  EXPECT_EQ(IMG_ImageInsertPage(image, -1, p1), RC_OK) << "a negative index appends, also to an empty image";
  EXPECT_EQ(IMG_ImageInsertPage(image, 0, p2), RC_OK);
  EXPECT_EQ(IMG_ImageInsertPage(image, 2, p3), RC_OK) << "index == count appends";
  EXPECT_EQ(IMG_ImageInsertPage(image, 1, p4), RC_OK);
  EXPECT_EQ(Widths(image), (W{2, 4, 1, 3}));
  EXPECT_EQ(FindIndex(image, p3), 3);

  HPAGE p5 = NewPage(5);
  EXPECT_EQ(IMG_ImageInsertPage(image, 5, p5), RC_INDEX_OUT_OF_RANGE) << "count + 1";
  EXPECT_EQ(IMG_ImageInsertPage(image, 0, p1), RC_PAGE_IN_OTHER_IMAGE) << "the same page twice";
  EXPECT_EQ(IMG_ImageInsertPage(image, 0, nullptr), RC_INVALID_ARG);
  // A non-null pointer to something else: the call has to look at the contents to refuse it, since
  // a null test would let it through.
  uint32_t notAPage[400] = {0x12345678};
  EXPECT_EQ(IMG_ImageInsertPage(image, 0, reinterpret_cast<HPAGE>(notAPage)), RC_INVALID_ARG);
  HIMAGE other = NewImage();
  EXPECT_EQ(IMG_ImageInsertPage(other, 0, p2), RC_PAGE_IN_OTHER_IMAGE);
  EXPECT_EQ(Widths(image), (W{2, 4, 1, 3})) << "failed inserts change nothing";
  EXPECT_EQ(Widths(other), W{});

  // A page of an image is the image's: IMG_PageDestroy leaves it alone.
  EXPECT_EQ(IMG_PageDestroy(p1), RC_OK);
  uint32_t w = 0;
  EXPECT_EQ(IMG_PageGetSize(p1, &w, nullptr), RC_OK);
  EXPECT_EQ(w, 1u);
  // Its one insert was refused, so p5 was never taken over and is freed here. p1 to p4 go with
  // their image.
  IMG_PageDestroy(p5);
  IMG_ImageDestroy(other);
  IMG_ImageDestroy(image);
}

TEST(Image, FindPageIndexTellsFreeForeignAndOwnPagesApart) {
  HIMAGE a = NewImage(), b = NewImage();
  HPAGE inA = NewPage(1), inB = NewPage(2), free = NewPage(3);
  IMG_ImageInsertPage(a, -1, inA);
  IMG_ImageInsertPage(b, -1, inB);
  // All three answers come with RC_OK: -2 for a free page, -1 for a page of another image, and the
  // position for a page of this one.
  EXPECT_EQ(FindIndex(a, free), -2);
  EXPECT_EQ(FindIndex(a, inB), -1);
  EXPECT_EQ(FindIndex(a, inA), 0);
  int32_t index;
  EXPECT_EQ(IMG_ImageFindPageIndex(a, inA, nullptr), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ImageFindPageIndex(a, nullptr, &index), RC_INVALID_ARG);
  // An owner that does not list the page after all.
  zor::AsPage(free)->ownerImage = zor::AsImage(a);
  EXPECT_EQ(IMG_ImageFindPageIndex(a, free, &index), RC_FAILED);
  // The owner must be cleared before the destroy: IMG_PageDestroy leaves an owned page alone, and
  // as no list holds this one, no image would free it either.
  zor::AsPage(free)->ownerImage = nullptr;
  IMG_PageDestroy(free);
  IMG_ImageDestroy(a);
  IMG_ImageDestroy(b);
}

TEST(Image, GetRemoveDeleteAndSwapCheckTheIndex) {
  HIMAGE image = NewImage();
  for (uint32_t w = 1; w <= 4; ++w) IMG_ImageInsertPage(image, -1, NewPage(w));
  HPAGE out = nullptr;
  // With four pages the valid indexes are 0 to 3. Unlike in an insert, -1 does not mean the end of
  // the list, and 4, the count, is refused because no page stands there.
  struct Case {
    int32_t index;
  } bad[] = {{-1}, {4}, {INT32_MIN}};
  for (const Case& c : bad) {
    EXPECT_EQ(IMG_ImageGetPage(image, c.index, &out), RC_INDEX_OUT_OF_RANGE) << c.index;
    EXPECT_EQ(IMG_ImageRemovePage(image, c.index, &out), RC_INDEX_OUT_OF_RANGE) << c.index;
    EXPECT_EQ(IMG_ImageDeletePage(image, c.index), RC_INDEX_OUT_OF_RANGE) << c.index;
    EXPECT_EQ(IMG_ImageSwapPages(image, c.index, 0), RC_INDEX_OUT_OF_RANGE) << c.index;
    EXPECT_EQ(IMG_ImageSwapPages(image, 0, c.index), RC_INDEX_OUT_OF_RANGE) << c.index;
  }
  EXPECT_EQ(IMG_ImageGetPage(image, 0, nullptr), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ImageRemovePage(image, 0, nullptr), RC_INVALID_ARG);
  EXPECT_EQ(Widths(image), (W{1, 2, 3, 4}));

  EXPECT_EQ(IMG_ImageSwapPages(image, 0, 3), RC_OK);
  EXPECT_EQ(Widths(image), (W{4, 2, 3, 1}));
  EXPECT_EQ(IMG_ImageDeletePage(image, 1), RC_OK);
  EXPECT_EQ(Widths(image), (W{4, 3, 1}));

  // A removed page is free: later pages move up and IMG_PageDestroy destroys it.
  ASSERT_EQ(IMG_ImageRemovePage(image, 0, &out), RC_OK);
  EXPECT_EQ(Widths(image), (W{3, 1}));
  EXPECT_EQ(FindIndex(image, out), -2);
  // Taken after the removal, so the drop can come from the destroy alone. A page may consist of
  // several blocks, so the test asks for fewer blocks, not for exactly one less.
  int64_t live = MKGetLiveBlocks();
  EXPECT_EQ(IMG_PageDestroy(out), RC_OK);
  EXPECT_LT(MKGetLiveBlocks(), live) << "the removed page was not freed";
  IMG_ImageDestroy(image);
}

TEST(Image, InsertPageCopyLeavesTheOriginalFree) {
  HIMAGE image = NewImage();
  HPAGE original = NewPage(7, 3);
  IMG_PageSetNameA(original, "seven");
  EXPECT_EQ(IMG_ImageInsertPageCopy(image, 1, original), RC_INDEX_OUT_OF_RANGE);
  ASSERT_EQ(IMG_ImageInsertPageCopy(image, -1, original), RC_OK);
  ASSERT_EQ(IMG_ImageInsertPageCopy(image, 0, original), RC_OK);
  HPAGE copy = nullptr;
  ASSERT_EQ(IMG_ImageGetPage(image, 0, &copy), RC_OK);
  EXPECT_NE(copy, original);
  uint32_t w = 0, h = 0;
  IMG_PageGetSize(copy, &w, &h);
  // Checks both sides in one number: 7 * 10 + 3 = 73, while swapped sides would give 37.
  EXPECT_EQ(w * 10 + h, 73u);
  char name[8] = {};
  IMG_PageGetNameA(copy, name, 8);
  EXPECT_STREQ(name, "seven");
  EXPECT_EQ(FindIndex(image, original), -2);
  IMG_PageDestroy(original);
  IMG_ImageDestroy(image);
}

TEST(Image, DestroyFreesEveryPageAndTheList) {
  int64_t before = MKGetLiveBlocks();
  HIMAGE image = NewImage();
  // Inserting at 0 pushes the earlier pages back in each round, so the list ends up with the
  // widths 20 down to 1.
  for (uint32_t w = 1; w <= 20; ++w) IMG_ImageInsertPage(image, 0, NewPage(w, 2));
  IMG_ImageSetCallback(image, nullptr, 0);
  EXPECT_EQ(IMG_ImageDestroy(image), RC_OK);
  EXPECT_EQ(MKGetLiveBlocks(), before);
}

// ---- The source file -----------------------------------------------------------------

int g_closeCalls = 0;
void* g_closedHandle = nullptr;
// It does nothing with the handle but record it, so a test can pass the address of a local
// variable and compare it afterwards.
ZRESULT ZB_CALL CountingClose(void* handle) {
  ++g_closeCalls;
  g_closedHandle = handle;
  return RC_OK;
}

// An image as a load leaves it: pages 0 and 2 decoded, 1 and 3 waiting for the file.
HIMAGE LoadedImage(FormatHandlers* handlers, void* handle) {
  HIMAGE image = NewImage();
  for (uint32_t w = 1; w <= 4; ++w) IMG_ImageInsertPage(image, -1, NewPage(w));
  zor::Image* record = zor::AsImage(image);
  // The list holds the widths 1 to 4, so these are the pages of widths 2 and 4. Their sourceIndex
  // is what marks them as not decoded yet.
  record->pages[1]->sourceIndex = 1;
  record->pages[3]->sourceIndex = 3;
  // A real stream made by the library, so a source that is not released shows up in the live block
  // count.
  EXPECT_EQ(DMemoryBlock_Create(&record->sourceStream), RC_OK);
  record->sourceHandle = handle;
  record->sourceHandlers = handlers;
  return image;
}

TEST(Image, CloseFileDataDropsOnlyUndecodedPagesAndClosesTheSource) {
  FormatHandlers handlers{};
  handlers.size = ZORPI_HANDLERS_SIZE;
  handlers.close = &CountingClose;
  int handle = 0;
  g_closeCalls = 0;
  HIMAGE image = LoadedImage(&handlers, &handle);
  EXPECT_EQ(IMG_ImageCloseFileData(image), RC_OK);
  EXPECT_EQ(Widths(image), (W{1, 3}));
  EXPECT_EQ(g_closeCalls, 1);
  EXPECT_EQ(g_closedHandle, &handle);
  zor::Image* record = zor::AsImage(image);
  EXPECT_EQ(record->sourceStream, nullptr);
  EXPECT_EQ(record->sourceHandle, nullptr);
  EXPECT_EQ(record->sourceHandlers, nullptr);
  // Nothing left to release: pages stay, close is not called again.
  EXPECT_EQ(IMG_ImageCloseFileData(image), RC_OK);
  EXPECT_EQ(Widths(image), (W{1, 3}));
  EXPECT_EQ(g_closeCalls, 1);
  IMG_ImageDestroy(image);
}

TEST(Image, DestroyReleasesTheSourceToo) {
  FormatHandlers handlers{};
  handlers.size = ZORPI_HANDLERS_SIZE;
  handlers.close = &CountingClose;
  int handle = 0;
  g_closeCalls = 0;
  // Taken before the image exists, so the comparison covers the image, its pages and the stream.
  // The handlers and the handle are locals and do not count.
  int64_t before = MKGetLiveBlocks();
  HIMAGE image = LoadedImage(&handlers, &handle);
  EXPECT_EQ(IMG_ImageDestroy(image), RC_OK);
  EXPECT_EQ(g_closeCalls, 1);
  EXPECT_EQ(MKGetLiveBlocks(), before);
}

// ---- Allocation failures ---------------------------------------------------------------

// Runs `call` with the n-th allocation failing, n = 1, 2, ... until it succeeds; after
// every failure `unchanged` must hold and no block may be left over.
template <class Call, class Check>
void SweepAllocationFailures(Call call, Check unchanged) {
  for (uint64_t n = 1; n < 200; ++n) {
    int64_t before = MKGetLiveBlocks();
    MKSetAllocFailure(n, 0);
    ZRESULT rc = call();
    // Switched off before the checks, which call into the library again and must not run into the
    // failure themselves.
    MKSetAllocFailure(0, 0);
    // The first success means that n is past the last allocation the call makes, so the ones
    // before it have each been made to fail. The bound of 200 ends the loop if success never
    // comes.
    if (rc == RC_OK) return;
    EXPECT_TRUE(ZB_FAILED(rc)) << "allocation " << n << ": have 0x" << std::hex << rc;
    EXPECT_TRUE(unchanged()) << "allocation " << n;
    EXPECT_EQ(MKGetLiveBlocks(), before) << "allocation " << n << " leaks";
  }
  ADD_FAILURE() << "never succeeded";
}

TEST(Image, InsertSurvivesAllocationFailures) {
  HIMAGE image = NewImage();
  HPAGE page = NewPage(1);
  // A failed insert must leave the page free, so the same handle can be tried again. The
  // successful round gives it to the image, which then frees it.
  SweepAllocationFailures([&] { return IMG_ImageInsertPage(image, -1, page); },
                          [&] { return Widths(image).empty() && FindIndex(image, page) == -2; });
  EXPECT_EQ(Widths(image), W{1});
  IMG_ImageDestroy(image);
}

TEST(Image, InsertCopySurvivesAllocationFailures) {
  HIMAGE image = NewImage();
  HPAGE page = NewPage(5, 4);
  // The name and the parameter give the copy more to duplicate than the picture, and so more
  // places at which it can fail halfway.
  IMG_PageSetNameA(page, "copied");
  IMG_PageSetFormatLongParameter(page, IMG_KEY('A', 'B', 'C', 'D'), 1);
  SweepAllocationFailures([&] { return IMG_ImageInsertPageCopy(image, -1, page); }, [&] { return Widths(image).empty(); });
  EXPECT_EQ(Widths(image), W{5});
  IMG_PageDestroy(page);
  IMG_ImageDestroy(image);
}

}  // namespace
