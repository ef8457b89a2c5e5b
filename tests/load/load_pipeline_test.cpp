// The load pipeline with the test formats: candidate order, page headers, lazy and
// immediate decoding, decodeAll, failures, cancel, post-decode operations and the
// release of the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "load_support.h"

using namespace loadtest;

namespace {

// Runs loads of synthetic files whose kind letter decides which test formats accept them, and
// checks what is decoded, when, and when the source is let go. Loaded performs the load in its
// constructor, and its destructor verifies that the image's end leaves no format handle and no
// stream. Log() is shared by all loads and reset by each new Loaded, so its counters describe the
// latest one. Pages are recognised by width and by bytes computed from file page and offset, which
// shows a page filled from the wrong place.
struct Loaded {
  HIMAGE image = nullptr;
  StreamLog stream;
  ZRESULT rc = 0;
  Loaded(char kind, const std::vector<TestPage>& pages, uint32_t flags, Progress* progress = nullptr) {
    // Reset comes before the load, so calls of an earlier Loaded are not counted here.
    Log().Reset();
    EXPECT_EQ(IMG_ImageCreateEmpty(&image), RC_OK);
    // The callback has to be in place before the load, since pages take it from the image as they
    // are made.
    if (progress) IMG_ImageSetCallback(image, &ProgressFn, reinterpret_cast<uint64_t>(progress));
    // The image is new and empty, so the stream is consumed even if the load fails; the destructor
    // expects its release in both cases.
    rc = IMG_ImageLoadFromDSIO(image, NewHostStream(MakeTestFile(kind, pages), &stream), flags);
  }
  ~Loaded() {
    // Pages may still be waiting for their data, so the source may be open until this call. The
    // two checks hold only after it.
    IMG_ImageDestroy(image);
    EXPECT_EQ(Log().handles, 0) << "every format handle is closed";
    EXPECT_TRUE(stream.destroyed) << "the stream is released";
  }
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
  // A page waiting for its data keeps its file page number in sourceIndex; a negative value marks
  // it as decoded.
  bool Decoded(int32_t i) const { return P(Page(i))->sourceIndex < 0; }
  bool SourceOpen() const { return I(image)->sourceStream != nullptr; }
};

std::vector<TestPage> Pages(uint32_t n) {
  std::vector<TestPage> pages(n);
  // File page 0 is 3 wide, page 1 is 4 and page 2 is 5, so a page dropped or moved is noticed.
  for (uint32_t i = 0; i < n; ++i) pages[i].width = 3 + i;  // tell them apart by width
  return pages;
}

// The page holds file page `filePage`'s bytes, as stored.
void ExpectFileBytes(HPAGE page, uint32_t filePage) {
  const zor::Page* p = P(page);
  // An undecoded page has no frame buffer, so this stops the helper before it reads rows.
  ASSERT_NE(p->frameBuffer, nullptr);
  const uint64_t rowBytes = TestRowBytes(p->Width(), p->format);
  for (uint32_t y = 0; y < p->Height(); ++y) {
    std::vector<uint8_t> row = RowOf(page, y);
    // The expected byte depends on the offset within the whole page: with rows of 3 bytes, byte 1
    // of row 2 is offset 7.
    for (uint64_t x = 0; x < rowBytes; ++x) ASSERT_EQ(row[x], TestByte(filePage, y * rowBytes + x)) << "page " << filePage << " row " << y << " byte " << x;
  }
}

TEST(LoadPipeline, CandidatesAreTriedByRankThenInRegistryOrder) {
  // 'F' files: the page format (rank 1) and the all format (rank 2) accept the probe but
  // cannot open them; of the two rank-3 formats the earlier (weak) cannot either.
  Loaded f('F', Pages(1), 0);
  // Success is the registry index of the format that opened the file; the three failed attempts
  // before it do not show in the result.
  EXPECT_EQ(f.rc, ZRESULT(TestFormatIndex(kBoth)));
  EXPECT_EQ(Log().openOrder, (std::vector<int>{kPage, kAll, kWeak, kBoth}));
  EXPECT_EQ(f.Count(), 1u);
}

TEST(LoadPipeline, DataNoFormatClaimsIsNotFound) {
  Loaded z('Z', Pages(1), 0);
  EXPECT_EQ(z.rc, RC_NOT_FOUND);
  EXPECT_EQ(z.Count(), 0u);
  // Formats that reject the probe are not asked to open the file.
  EXPECT_EQ(Log().openOrder.size(), 0u);
}

TEST(LoadPipeline, DeferredPagesKnowTheirHeadersAndDecodeOnDemand) {
  std::vector<TestPage> pages = Pages(3);
  pages[0].format = PF_GRAY8;
  pages[1].format = PF_RGB24;
  pages[2].format = PF_INDEXED8;
  Loaded lazy('P', pages, IMG_LOAD_NO_DECODE);
  ASSERT_EQ(lazy.rc, ZRESULT(TestFormatIndex(kPage)));
  ASSERT_EQ(lazy.Count(), 3u);
  // Reading headers already used the stream, so later reads are measured from here.
  const int readsAfterLoad = lazy.stream.reads;
  for (int32_t i = 0; i < 3; ++i) {
    uint32_t w = 0, h = 0, format = 0, flags = 0;
    IMG_PageGetSize(lazy.Page(i), &w, &h);
    IMG_PageGetFormat(lazy.Page(i), &format);
    IMG_PageGetIntFlags(lazy.Page(i), &flags);
    EXPECT_EQ(w, pages[i].width);
    EXPECT_EQ(h, pages[i].height);
    EXPECT_EQ(format, pages[i].format);
    EXPECT_EQ(flags & IMG_PAGEFLAG_NOT_DECODED, IMG_PAGEFLAG_NOT_DECODED) << "page " << i;
    EXPECT_EQ(P(lazy.Page(i))->sourceIndex, i) << "the module's own numbering is not kept";
  }
  const zor::Page* gray = P(lazy.Page(0));
  EXPECT_EQ(gray->PaletteCount(), 256u);
  // 200 is 0xC8, so the entry has to be 0xC8C8C8, with all three channels equal.
  EXPECT_EQ(gray->palette[200], 200u * 0x010101u) << "gray pages get the gray ramp";
  EXPECT_EQ(Log().decodePageCalls, 0);

  // The last page goes first: on-demand decoding does not depend on file order, and the other two
  // pages keep waiting.
  EXPECT_EQ(IMG_ImageDecodePage(lazy.image, 2), RC_OK);
  EXPECT_EQ(Log().decodePageCalls, 1);
  EXPECT_GT(lazy.stream.reads, readsAfterLoad);
  ExpectFileBytes(lazy.Page(2), 2);
  EXPECT_FALSE(lazy.Decoded(0));
  EXPECT_TRUE(lazy.SourceOpen());

  EXPECT_EQ(IMG_PageDecode(lazy.Page(0)), RC_OK);
  // Pages 2 and 0 are done but page 1 still needs the stream; decoding page 1 closes it.
  EXPECT_FALSE(lazy.stream.destroyed);
  EXPECT_EQ(IMG_PageDecode(lazy.Page(1)), RC_OK);
  ExpectFileBytes(lazy.Page(1), 1);
  EXPECT_TRUE(lazy.stream.destroyed) << "the source goes with the last undecoded page";
  EXPECT_EQ(Log().handles, 0);
  EXPECT_FALSE(lazy.SourceOpen());
}

// How many pages each handler layout decodes at load, and through which handler.
TEST(LoadPipeline, WhatALoadDecodesAtOnce) {
  struct Case {
    char kind;
    uint32_t pages;
    int decodePageCalls, decodeAllCalls;
    uint32_t decodedAfterLoad;
  } cases[] = {
      {'P', 3, 3, 0, 3},  // single-page decoder: every page now
      {'A', 3, 0, 1, 3},  // decodeAll only: one call decodes every page
      {'B', 3, 1, 0, 1},  // both, several pages: page 0 now, the others on demand
      {'B', 1, 1, 0, 1},  // both, one page: decoded through decodePage
  };
  for (const Case& c : cases) {
    Loaded l(c.kind, Pages(c.pages), 0);
    ASSERT_GE(int32_t(l.rc), 0) << c.kind;
    EXPECT_EQ(Log().decodePageCalls, c.decodePageCalls) << c.kind << c.pages;
    EXPECT_EQ(Log().decodeAllCalls, c.decodeAllCalls) << c.kind << c.pages;
    uint32_t decoded = 0;
    // Each true adds 1, so this counts the pages that hold pixels.
    for (int32_t i = 0; i < int32_t(l.Count()); ++i) decoded += l.Decoded(i);
    EXPECT_EQ(decoded, c.decodedAfterLoad) << c.kind << c.pages;
    // The source stays open exactly while a page waits: with 'B' and 3 pages, 1 < 3 keeps it; in
    // the other cases it is closed.
    EXPECT_EQ(l.SourceOpen(), decoded < c.pages) << c.kind << c.pages;
    // Nothing was dropped or moved, so list index and file page agree.
    for (int32_t i = 0; i < int32_t(l.Count()); ++i)
      if (l.Decoded(i)) ExpectFileBytes(l.Page(i), uint32_t(i));
  }
}

TEST(LoadPipeline, DecodeAllOnDemandFillsEveryPageInFileOrder) {
  Loaded all('A', Pages(3), IMG_LOAD_NO_DECODE);
  ASSERT_EQ(all.rc, ZRESULT(TestFormatIndex(kAll)));
  ASSERT_EQ(IMG_ImageSwapPages(all.image, 0, 2), RC_OK);  // list order is not file order
  // The list now holds file pages 2, 1, 0. Asking for one page fills all three, and each has to
  // find its data by sourceIndex, not by its place in the list.
  EXPECT_EQ(IMG_ImageDecodePage(all.image, 1), RC_OK);
  EXPECT_EQ(Log().decodeAllCalls, 1);
  ExpectFileBytes(all.Page(0), 2);
  ExpectFileBytes(all.Page(1), 1);
  ExpectFileBytes(all.Page(2), 0);
  EXPECT_FALSE(all.SourceOpen());
}

TEST(LoadPipeline, PageHeaderFailures) {
  {
    std::vector<TestPage> pages = Pages(3);
    pages[1].flags = kFailInfo;
    Loaded l('P', pages, IMG_LOAD_NO_DECODE);
    EXPECT_EQ(l.rc, ZRESULT(TestFormatIndex(kPage))) << "an unreadable header drops its page only";
    ASSERT_EQ(l.Count(), 2u);
    // List page 1 is now file page 2. It has to keep that file number, or its decode would fetch
    // the page that was dropped.
    EXPECT_EQ(P(l.Page(1))->Width(), pages[2].width);
    EXPECT_EQ(IMG_PageDecode(l.Page(1)), RC_OK);
    ExpectFileBytes(l.Page(1), 2);
  }
  {
    std::vector<TestPage> pages = Pages(3);
    pages[1].flags = kFailInfoInvalid;
    Loaded l('P', pages, 0);
    EXPECT_EQ(l.rc, kInvalidDataCode) << "invalid data ends the load";
    EXPECT_EQ(l.Count(), 0u);
    // Page 0 had a good header, yet nothing is decoded: the headers are all read before the first
    // pixels.
    EXPECT_EQ(Log().decodePageCalls, 0);
  }
  {
    std::vector<TestPage> pages = Pages(2);
    pages[0].flags = pages[1].flags = kFailInfo;
    Loaded l('P', pages, 0);
    EXPECT_LT(int32_t(l.rc), 0) << "no page read: the candidate fails";
    EXPECT_EQ(l.Count(), 0u);
  }
}

TEST(LoadPipeline, DecodeFailures) {
  {
    std::vector<TestPage> pages = Pages(3);
    pages[1].flags = kFailDecode;
    Loaded l('P', pages, 0);
    EXPECT_EQ(l.rc, ZRESULT(TestFormatIndex(kPage)));
    ASSERT_EQ(l.Count(), 2u) << "the page that failed to decode is dropped";
    // The load itself succeeded, so the failure of the dropped page is found on the image.
    EXPECT_EQ(I(l.image)->lastResult, RC_BAD_FILE_DATA);
    ExpectFileBytes(l.Page(1), 2);
    EXPECT_FALSE(l.SourceOpen());
  }
  {
    std::vector<TestPage> pages = Pages(2);
    pages[0].flags = pages[1].flags = kFailDecode;
    Loaded l('P', pages, 0);
    EXPECT_EQ(l.rc, RC_BAD_FILE_DATA) << "no page left: the failure is the load's";
    EXPECT_EQ(l.Count(), 0u);
  }
  {
    std::vector<TestPage> pages = Pages(3);
    pages[1].flags = kFailDecode;
    Loaded l('A', pages, 0);
    // Page 0 was fine but goes as well, unlike with the single-page decoder above, where only the
    // bad page is lost.
    EXPECT_EQ(l.rc, RC_BAD_FILE_DATA) << "decodeAll failing at load leaves nothing";
    EXPECT_EQ(l.Count(), 0u);
  }
  {
    std::vector<TestPage> pages = Pages(2);
    pages[1].flags = kFailDecode;
    Loaded l('P', pages, IMG_LOAD_NO_DECODE);
    // The host may hold this handle across the failed decode, so the page must not be destroyed,
    // only left undecoded and without a buffer.
    HPAGE held = l.Page(1);
    EXPECT_EQ(IMG_PageDecode(held), RC_BAD_FILE_DATA);
    ASSERT_EQ(l.Count(), 2u) << "on demand, the host's page handle stays valid";
    EXPECT_FALSE(l.Decoded(1));
    EXPECT_EQ(P(held)->frameBuffer, nullptr);
    EXPECT_TRUE(l.SourceOpen());
    // A failed neighbour does not spoil the open source for the remaining page.
    EXPECT_EQ(IMG_ImageDecodePage(l.image, 0), RC_OK);
  }
}

TEST(LoadPipeline, CancelKeepsThePagesDecodedSoFar) {
  std::vector<TestPage> pages = Pages(4);
  for (TestPage& p : pages) p.height = 6;
  // The first run goes through to count the callback calls. The second stops at half that number,
  // so the test does not depend on how many calls a page makes.
  Progress full;
  {
    Loaded l('P', pages, 0, &full);
    ASSERT_EQ(l.Count(), 4u);
  }
  // More than 8 calls over 4 pages leaves room for the halfway stop to fall after the first page
  // and before the last.
  ASSERT_GT(full.calls, 8);
  Progress half;
  half.stopAt = full.calls / 2;
  Loaded l('P', pages, 0, &half);
  // Cancelling is not a failed load when pages were finished: the format index is returned and the
  // cancel code is kept on the image.
  EXPECT_EQ(l.rc, ZRESULT(TestFormatIndex(kPage)));
  ASSERT_GE(l.Count(), 1u);
  ASSERT_LE(l.Count(), 3u);
  for (int32_t i = 0; i < int32_t(l.Count()); ++i) {
    EXPECT_TRUE(l.Decoded(i));
    // Decoding runs in file order, so what is kept is an unbroken run from page 0.
    ExpectFileBytes(l.Page(i), uint32_t(i));
  }
  EXPECT_TRUE(zor::IsCancelCode(I(l.image)->lastResult)) << std::hex << "have " << I(l.image)->lastResult;
  EXPECT_FALSE(l.SourceOpen()) << "the rest is dropped with the source";
}

TEST(LoadPipeline, LoadedPagesTakeTheImagesCallback) {
  // Declared before the image, which holds its address, so that it outlives every callback.
  Progress progress;
  // With two pages, 'B' decodes page 0 at load and leaves page 1 waiting, which gives the later
  // call something to decode.
  Loaded l('B', Pages(2), 0, &progress);
  ASSERT_EQ(l.Count(), 2u);
  EXPECT_EQ(P(l.Page(1))->callback.function, &ProgressFn);
  EXPECT_EQ(P(l.Page(1))->callback.user, reinterpret_cast<uint64_t>(&progress));
  const int before = progress.calls;
  EXPECT_EQ(IMG_ImageDecodePage(l.image, 1), RC_OK);
  EXPECT_GT(progress.calls, before) << "an on-demand decode reports through the page's callback";
}

// Row y of file page 0 of a one-page file.
std::vector<uint8_t> FileRow(const TestPage& t, uint32_t y) {
  const uint64_t n = TestRowBytes(t.width, t.format);
  std::vector<uint8_t> row(n);
  for (uint64_t x = 0; x < n; ++x) row[x] = TestByte(0, y * n + x);
  return row;
}

TEST(LoadPipeline, PostDecodeOperations) {
  TestPage gray;  // 3 x 2, 8-bit gray
  TestPage colour;
  colour.format = PF_RGB24;
  {
    TestPage t = gray;
    t.op = FMT_OP_MIRROR_HORIZONTAL;
    Loaded l('P', {t}, 0);
    for (uint32_t y = 0; y < 2; ++y) {
      std::vector<uint8_t> want = FileRow(t, y);
      // Gray pixels are one byte each, so reversing the bytes mirrors the row. For RGB24 this
      // would also reverse the channels.
      std::reverse(want.begin(), want.end());
      EXPECT_EQ(RowOf(l.Page(0), y), want) << "mirror left to right, row " << y;
    }
  }
  {
    TestPage t = colour;
    t.op = FMT_OP_MIRROR_VERTICAL;
    Loaded l('P', {t}, 0);
    // With two rows, a vertical mirror simply swaps them.
    EXPECT_EQ(RowOf(l.Page(0), 0), FileRow(t, 1));
    EXPECT_EQ(RowOf(l.Page(0), 1), FileRow(t, 0));
  }
  {
    TestPage t = gray;
    t.op = FMT_OP_INVERT;
    Loaded l('P', {t}, 0);
    std::vector<uint8_t> want = FileRow(t, 1);
    // Gray pixels are inverted in the data itself: 0x10 becomes 0xEF.
    for (uint8_t& b : want) b = uint8_t(~b);
    EXPECT_EQ(RowOf(l.Page(0), 1), want);
  }
  // Either turn makes 2 x 3 out of 3 x 2. The sizes show that a turn took place, not its
  // direction.
  for (uint32_t turn : {FMT_OP_QUARTER_TURN_0, FMT_OP_QUARTER_TURN_2}) {
    TestPage t = gray;
    t.op = turn;
    Loaded l('P', {t}, 0);
    uint32_t w = 0, h = 0;
    IMG_PageGetSize(l.Page(0), &w, &h);
    EXPECT_EQ(w, 2u) << "quarter turn " << turn;
    EXPECT_EQ(h, 3u) << "quarter turn " << turn;
  }
  {
    // Gamma of the whole page: what IMG_PageGammaCorrection does to the same pixels.
    TestPage t = colour;
    t.op = FMT_OP_GAMMA;
    Loaded withGamma('P', {t}, 0);
    t.op = kNoOp;
    // This resets the shared log while withGamma is alive, which works because that load has
    // already closed its handle.
    Loaded plain('P', {t}, 0);
    ASSERT_EQ(IMG_PageGammaCorrection(plain.Page(0), t.gamma, t.gamma, t.gamma, nullptr), RC_OK);
    EXPECT_EQ(RowOf(withGamma.Page(0), 0), RowOf(plain.Page(0), 0));
    // Guards against both sides being equal merely because neither changed the pixels.
    EXPECT_NE(RowOf(withGamma.Page(0), 0), FileRow(t, 0));
  }
  {
    // An operation that fails fails the page's decode: no half-transformed page.
    std::vector<TestPage> pages = {gray, gray};
    pages[0].op = 13;  // no such operation
    Loaded l('P', pages, 0);
    EXPECT_EQ(l.rc, ZRESULT(TestFormatIndex(kPage)));
    ASSERT_EQ(l.Count(), 1u) << "the page is dropped at load";
    // The first page is gone, so list page 0 holds the bytes of file page 1.
    ExpectFileBytes(l.Page(0), 1);
    EXPECT_EQ(I(l.image)->lastResult, RC_INVALID_PAGE_FORMAT);
  }
  {
    std::vector<TestPage> pages = {gray, gray};
    pages[1].op = 13;
    Loaded l('A', pages, IMG_LOAD_NO_DECODE);
    // Page 0 itself decodes well, but one decodeAll call serves both pages, so the caller gets the
    // error of page 1.
    EXPECT_EQ(IMG_ImageDecodePage(l.image, 0), RC_INVALID_PAGE_FORMAT) << "decodeAll: one page's operation failed";
    EXPECT_TRUE(l.Decoded(0));
    EXPECT_FALSE(l.Decoded(1)) << "on demand, the page waits again";
    EXPECT_EQ(P(l.Page(1))->frameBuffer, nullptr);
    // Page 1 still waits, so the source has to stay for another attempt.
    EXPECT_TRUE(l.SourceOpen());
  }
}

// An operation that fails after others changed the page (a quarter turn swapped its
// size, an inversion its palette) leaves the page as the file describes it, so that the
// next decode, which here adds no failing operation, succeeds.
TEST(LoadPipeline, AFailedOperationAfterATurnLeavesThePageReadyForAnotherDecode) {
  struct Case {
    char kind;  // 'P' decodePage, 'A' decodeAll
    uint32_t format, op;
  } cases[] = {{'P', PF_GRAY8, FMT_OP_QUARTER_TURN_2}, {'A', PF_GRAY8, FMT_OP_QUARTER_TURN_0}, {'P', PF_INDEXED8, FMT_OP_INVERT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", format " << c.format << ", operation " << c.op);
    TestPage t;  // 3 x 2
    t.format = c.format;
    t.op = c.op;
    // The failure comes once, so the second decode below runs the same operation to its end.
    t.flags = kFailOpOnce;
    Loaded l(c.kind, {t}, IMG_LOAD_NO_DECODE);
    // Taken before any decode, as the palette read from the file. An inversion of an indexed page
    // changes the palette, so an entry not put back would differ here.
    const uint32_t entry1 = P(l.Page(0))->palette[1];
    EXPECT_EQ(IMG_ImageDecodePage(l.image, 0), RC_INVALID_PAGE_FORMAT);
    ASSERT_FALSE(l.Decoded(0));
    uint32_t w = 0, h = 0;
    IMG_PageGetSize(l.Page(0), &w, &h);
    EXPECT_EQ(w, 3u) << "the undecoded page has the file's size again";
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(P(l.Page(0))->palette[1], entry1) << "and the file's palette";
    // Had the page kept its turned 2 x 3 size, the second decode would fill a buffer of the wrong
    // shape.
    EXPECT_EQ(IMG_ImageDecodePage(l.image, 0), RC_OK) << "the store of the second decode has the file's shape";
    ASSERT_TRUE(l.Decoded(0));
    IMG_PageGetSize(l.Page(0), &w, &h);
    // An inversion leaves the size alone; the quarter turns swap 3 x 2 to 2 x 3.
    const bool turned = c.op != FMT_OP_INVERT;
    EXPECT_EQ(w, turned ? 2u : 3u);
    EXPECT_EQ(h, turned ? 3u : 2u);
  }
}

TEST(LoadPipeline, CloseFileDataDropsWaitingPagesAndAReloadStartsClean) {
  Loaded l('P', Pages(3), IMG_LOAD_NO_DECODE);
  EXPECT_EQ(IMG_ImageDecodePage(l.image, 1), RC_OK);
  // Pages 0 and 2 can no longer be decoded without the source and are removed; file page 1 moves
  // to list index 0.
  EXPECT_EQ(IMG_ImageCloseFileData(l.image), RC_OK);
  ASSERT_EQ(l.Count(), 1u);
  ExpectFileBytes(l.Page(0), 1);
  EXPECT_EQ(Log().handles, 0);
  // A load refuses an image that has pages, so the last one has to go first.
  EXPECT_EQ(IMG_ImageDeletePage(l.image, 0), RC_OK);
  // An emptied image loads again.
  StreamLog second;
  EXPECT_EQ(IMG_ImageLoadFromDSIO(l.image, NewHostStream(MakeTestFile('P', Pages(1)), &second), 0), ZRESULT(TestFormatIndex(kPage)));
  EXPECT_EQ(l.Count(), 1u);
  EXPECT_TRUE(second.destroyed);
}

TEST(LoadPipeline, AnImageEmptiedByTheHostReleasesItsOldSourceOnReload) {
  Loaded l('P', Pages(2), IMG_LOAD_NO_DECODE);
  EXPECT_EQ(IMG_ImageDeletePage(l.image, 1), RC_OK);
  EXPECT_EQ(IMG_ImageDeletePage(l.image, 0), RC_OK);
  // Deleting the last waiting page does not close the source; the next load does that.
  EXPECT_FALSE(l.stream.destroyed);
  StreamLog second;
  EXPECT_EQ(IMG_ImageLoadFromDSIO(l.image, NewHostStream(MakeTestFile('B', Pages(1)), &second), 0), ZRESULT(TestFormatIndex(kBoth)));
  EXPECT_TRUE(l.stream.destroyed);
  // The new one-page 'B' file is decoded at once, so its handle is closed too and the count covers
  // both files.
  EXPECT_EQ(Log().handles, 0) << "the old format handle is closed";
}

TEST(LoadPipeline, AllocationFailureSweepOverADeferredMultiPageLoad) {
  const std::vector<uint8_t> file = MakeTestFile('A', Pages(3));
  bool reachedTheEnd = false;
  for (uint64_t n = 1; n < 1000 && !reachedTheEnd; ++n) {
    const int64_t live = MKGetLiveBlocks();
    Log().Reset();
    HIMAGE image = nullptr;
    ASSERT_EQ(IMG_ImageCreateEmpty(&image), RC_OK);
    StreamLog log;
    DSIO* stream = NewHostStream(file, &log);
    // Armed after the image and the host stream are made, so their allocations are not among those
    // that fail.
    MKSetAllocFailure(n, 0);
    ZRESULT rc = IMG_ImageLoadFromDSIO(image, stream, IMG_LOAD_NO_DECODE);
    // The decode runs while the failure is armed, so the sweep covers decodeAll too. Its result is
    // ignored because it may fail; the checks below ask for clean release.
    if (int32_t(rc) >= 0) IMG_ImageDecodePage(image, 0);
    const uint64_t made = MKSetAllocFailure(0, 0);
    // Fewer than n allocations means that nothing failed in this round: load and decode both ran
    // to their end.
    reachedTheEnd = made < n;
    uint32_t count = 0;
    IMG_ImageGetPagesCount(image, &count);
    if (int32_t(rc) < 0) {
      EXPECT_EQ(count, 0u) << "allocation " << n;
    }
    // After a failed decode the pages may still hold the source, so stream, handles and blocks are
    // checked once the image is gone.
    IMG_ImageDestroy(image);
    EXPECT_TRUE(log.destroyed) << "allocation " << n;
    EXPECT_EQ(Log().handles, 0) << "allocation " << n;
    EXPECT_EQ(MKGetLiveBlocks(), live) << "allocation " << n << " failed: blocks leaked";
  }
  EXPECT_TRUE(reachedTheEnd);
}

}  // namespace
