// Saving and in-file page edits with a multi-page format: the test plug-in's "ZTST"
// files, written, read back lazily, and edited in place (insert, delete, move) through
// the library's exports. Pages are told apart by their widths; their pixels are the
// known test pictures of the save suite.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../save/save_util.h"

#ifdef _WIN32
#include <windows.h>
#include <objidl.h>
#endif

using namespace savetest;

namespace {

constexpr uint32_t kZtstId = IMG_KEY('Z', 'T', 'S', 'T');

// The page formats used for the pages of a test file, by page number.
uint32_t FormatForPage(size_t i) {
  // The formats repeat after six pages, and numbering starts at 0 in each AddPages call.
  // ExpectTestPixels asks for the same number again to work out the expected colours, so a change
  // to this table or its order affects both sides alike.
  static const uint32_t kFormats[] = {PF_GRAY8, PF_RGB24, PF_INDEXED8, PF_RGBA32, PF_BILEVEL, PF_GRAYALPHA16};
  return kFormats[i % 6];
}

// Appends ZTST pages of the given widths (height 3) to the image.
void AddPages(ImagePtr& image, const std::vector<uint32_t>& widths, uint32_t formatId = kZtstId) {
  for (size_t i = 0; i < widths.size(); ++i) {
    // The 7 selects the test picture and must match the 7 in ExpectTestPixels, which computes the
    // same picture again.
    HPAGE p = MakeTestPage(FormatForPage(i), widths[i], 3, 7);
    ASSERT_NE(p, nullptr);
    // Position -1 puts the page at the end. The handle is used again afterwards to set the format,
    // and is not destroyed here.
    ASSERT_EQ(IMG_ImageInsertPage(image.get(), -1, p), RC_OK);
    SetParams(p, {{IMG_KEY_FORMAT, int32_t(formatId)}});
  }
}

ZRESULT Save(HIMAGE image, const std::filesystem::path& path, uint32_t mode) {
  const WStr w = Wide(path);
  return IMG_ImageSaveToFileW(image, w.c_str(), mode);
}

ZRESULT Insert(HIMAGE image, const std::filesystem::path& path, uint32_t position) {
  const WStr w = Wide(path);
  return IMG_ImageInsertPagesToFileW(image, w.c_str(), position);
}

// A file of ZTST pages of these widths.
void MakeFile(const std::filesystem::path& path, const std::vector<uint32_t>& widths) {
  ImagePtr image;
  AddPages(image, widths);
  // Several tests rebuild the same path in each round, so mode 2 has to work over an existing file
  // and leave only the new pages in it. A failed ASSERT returns from this helper only, not from
  // the test that called it.
  ASSERT_EQ(Save(image.get(), path, 2), RC_OK);
}

// Loads a file (nothing decoded) and returns its page widths; every page must be of
// the test format.
std::vector<uint32_t> WidthsIn(const std::filesystem::path& path) {
  ImagePtr image;
  const WStr w = Wide(path);
  const ZRESULT rc = IMG_ImageLoadW(image.get(), w.c_str(), IMG_LOAD_NO_DECODE);
  // Read as a signed number, a result below 0 is a failure; other results, warnings included, are
  // let through.
  EXPECT_GE(int32_t(rc), 0) << "load";
  std::vector<uint32_t> widths;
  for (uint32_t i = 0; i < image.Count(); ++i) {
    // The sizes are available without decoding, so this checks the order of the pages cheaply and
    // says nothing about their pixels.
    uint32_t wd = 0, h = 0;
    SizeOf(image.Page(int32_t(i)), &wd, &h);
    widths.push_back(wd);
    EXPECT_EQ(uint32_t(LongParam(image.Page(int32_t(i)), IMG_KEY_FORMAT, 0)), kZtstId);
  }
  return widths;
}

bool IsDecoded(HPAGE page) {
  uint32_t flags = 0;
  EXPECT_EQ(IMG_PageGetIntFlags(page, &flags), RC_OK);
  // The flag is a negative one: the page counts as decoded when the bit is clear.
  return (flags & IMG_PAGEFLAG_NOT_DECODED) == 0;
}

// The pixels of page i of an AddPages image, read back from any page (of the same
// format unless sameFormat is false).
void ExpectTestPixels(HPAGE page, size_t i, uint32_t width, bool sameFormat = true) {
  // The expected colours come from the format the page was made in, even if it has since been
  // saved in another. That is why only the format check can be switched off. Colours are compared
  // without alpha.
  const uint32_t format = FormatForPage(i);
  if (sameFormat) {
    EXPECT_EQ(FormatOf(page), format);
  }
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const Rgb want = SourcePixelAt(format, 7, x, y).colour;
      const Rgb have = ColourAt(page, x, y);
      EXPECT_TRUE(have == want) << "page " << i << " pixel " << x << "," << y << ": have " << ToText(have) << ", want " << ToText(want);
    }
}

std::string Text(const std::vector<uint32_t>& v) {
  std::string s;
  for (uint32_t x : v) s += std::to_string(x) + " ";
  return s;
}

TEST(ZtstSave, AllPagesAreWrittenAndReadBackOnlyWhenAsked) {
  TempFolder folder;
  const auto path = folder.File("three.ztst");
  ImagePtr image;
  AddPages(image, {4, 5, 6, 7, 8, 9});
  std::vector<PageSnapshot> before;
  // Taken before the save, to show that writing the pages does not alter them in memory.
  for (int32_t i = 0; i < 6; ++i) before.push_back(Snapshot(image.Page(i)));
  ASSERT_EQ(Save(image.get(), path, 1), RC_OK);
  for (int32_t i = 0; i < 6; ++i) EXPECT_TRUE(Snapshot(image.Page(i)) == before[size_t(i)]) << "page " << i << " changed";

  ImagePtr lazy;
  const WStr w = Wide(path);
  ASSERT_GE(int32_t(IMG_ImageLoadW(lazy.get(), w.c_str(), IMG_LOAD_NO_DECODE)), 0);
  ASSERT_EQ(lazy.Count(), 6u);
  for (int32_t i = 0; i < 6; ++i) EXPECT_FALSE(IsDecoded(lazy.Page(i)));
  // A page in the middle is decoded first: it must be readable without those before it, and must
  // not cause its neighbours to be decoded too.
  ASSERT_EQ(IMG_PageDecode(lazy.Page(4)), RC_OK);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(IsDecoded(lazy.Page(i)), i == 4) << "page " << i;
  ExpectTestPixels(lazy.Page(4), 4, 8);
  // Width and picture number move together: page i is 4 + i wide. Page 4 is decoded for a second
  // time here, which must also succeed.
  for (int32_t i = 0; i < 6; ++i) {
    ASSERT_EQ(IMG_PageDecode(lazy.Page(i)), RC_OK);
    ExpectTestPixels(lazy.Page(i), size_t(i), uint32_t(4 + i));
  }

  // An ordinary load decodes the first page now and leaves the others for later.
  ImagePtr eager;
  ASSERT_GE(int32_t(IMG_ImageLoadW(eager.get(), w.c_str(), 0)), 0);
  ASSERT_EQ(eager.Count(), 6u);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(IsDecoded(eager.Page(i)), i == 0) << "page " << i;
}

TEST(ZtstSave, EveryPageMustBeDecodedAndOfTheSameFormat) {
  TempFolder folder;
  struct Case {
    const char* name;
    // Runs on a complete image of three good pages, so the one change to page 1 is the only reason
    // for the refusal. The first page stays valid, which shows that the check goes beyond it.
    std::function<void(ImagePtr&)> second;  // changes page 1
    ZRESULT want;
  } cases[] = {
      {"page of another format", [](ImagePtr& im) { SetParams(im.Page(1), {{IMG_KEY_FORMAT, int32_t(IMG_KEY('B', 'M', 'P', ' '))}}); }, RC_PAGES_DIFFERENT_FORMATS},
      {"page without a format", [](ImagePtr& im) { IMG_PageClearFormatParameterValue(im.Page(1), IMG_KEY_FORMAT); }, RC_UNKNOWN_FORMAT},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImagePtr image;
    AddPages(image, {3, 4, 5});
    c.second(image);
    // Each case has a file name of its own, so the check that no file exists cannot be misled by
    // an earlier round.
    const auto path = folder.File(Numbered("refused", n++, ".ztst"));
    const ZRESULT rc = Save(image.get(), path, 1);
    EXPECT_EQ(rc, c.want) << std::hex << "have 0x" << rc << ", want 0x" << c.want;
    EXPECT_FALSE(std::filesystem::exists(path)) << "a save that cannot start makes no file";
  }

  // A page still undecoded in the source file.
  const auto source = folder.File("source.ztst");
  MakeFile(source, {3, 4});
  ImagePtr lazy;
  const WStr w = Wide(source);
  ASSERT_GE(int32_t(IMG_ImageLoadW(lazy.get(), w.c_str(), IMG_LOAD_NO_DECODE)), 0);
  // With the first page decoded, the refusal must come from the second one, still undecoded.
  ASSERT_EQ(IMG_PageDecode(lazy.Page(0)), RC_OK);
  MemStream out;
  EXPECT_EQ(IMG_ImageSaveToDSIO(lazy.get(), out.get()), RC_PAGE_NOT_DECODED);
}

// A single-page format writes only the first page: the others may be undecoded and of
// another format. The save leaves the image's source alone: the rest still decodes.
TEST(ZtstSave, ABitmapSaveLooksOnlyAtTheFirstPage) {
  TempFolder folder;
  const auto source = folder.File("source.ztst");
  MakeFile(source, {4, 5, 6});
  ImagePtr lazy;
  const WStr w = Wide(source);
  ASSERT_GE(int32_t(IMG_ImageLoadW(lazy.get(), w.c_str(), IMG_LOAD_NO_DECODE)), 0);
  HPAGE first = lazy.Page(0);
  ASSERT_EQ(IMG_PageDecode(first), RC_OK);
  // Only the first page is marked as a bitmap. The others keep the test format and stay undecoded,
  // either of which would stop a save that writes all pages.
  SetParams(first, {{IMG_KEY_FORMAT, int32_t(IMG_KEY('B', 'M', 'P', ' '))}, {IMG_KEY_IMAGE_TYPE, 16}});
  MemStream out;
  ASSERT_EQ(IMG_ImageSaveToDSIO(lazy.get(), out.get()), RC_OK);
  const Bytes bmp = out.Contents();
  ImagePtr back;
  ASSERT_EQ(LoadBytes(bmp, back), 0);
  ExpectTestPixels(back.Page(0), 0, 4, false);  // a gray page, read back as 24-bit gray colours
  // Page 2 is fetched from the source file only now, after the save, so the image must still be
  // connected to that file.
  ASSERT_EQ(IMG_PageDecode(lazy.Page(2)), RC_OK);
  ExpectTestPixels(lazy.Page(2), 2, 6);
}

// Writing several pages reports as it goes and ends at the total; a cancel while writing
// stops the save and removes the new file.
TEST(ZtstSave, ProgressCoversTheWritingAndACancelStopsIt) {
  TempFolder folder;
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled while writing" : "to the end");
    ImagePtr image;
    AddPages(image, {5, 6, 7});
    ProgressLog log;
    if (cancel) log.stopAbove = 10000;  // the second of the two steps: writing
    // The callback is set on the first page alone, yet it has to report on the writing of all
    // three.
    ASSERT_EQ(IMG_PageSetCallback(image.Page(0), &ProgressLog::Fn, log.User()), RC_OK);
    const auto path = folder.File(cancel ? "cancelled.ztst" : "full.ztst");
    const ZRESULT rc = Save(image.get(), path, 1);
    // An ASSERT, because the code below takes the last element, which an empty list does not have.
    ASSERT_FALSE(log.calls.empty());
    if (cancel) {
      EXPECT_EQ(rc, RC_CANCELLED) << std::hex << "have 0x" << rc;
      EXPECT_FALSE(std::filesystem::exists(path)) << "the new file is removed";
      continue;
    }
    ASSERT_EQ(rc, RC_OK);
    const uint32_t total = log.calls.back().second;
    bool midWriting = false;
    // Looks for at least one report strictly between half and the whole, on the same scale as the
    // last report. With a total of 20,000 that would be a value from 10,001 to 19,999; reports at
    // the halfway point or at the end do not count.
    for (const auto& [done, all] : log.calls) midWriting |= all == total && done > total / 2 && done < total;
    EXPECT_TRUE(midWriting) << "the writing step reports between its start and its end";
    EXPECT_EQ(log.calls.back().first, total);
  }
}

TEST(ZtstInsert, PagesGoBeforeThePosition) {
  // The position is the index of the old page that the new ones go in front of. With three old
  // pages, 3 means after the last and is still valid, while 4 is refused.
  struct Case {
    uint32_t position;
    std::vector<uint32_t> want;  // widths; empty: refused
  } cases[] = {
      {0, {8, 9, 1, 2, 3}},
      {1, {1, 8, 9, 2, 3}},
      {2, {1, 2, 8, 9, 3}},
      {3, {1, 2, 3, 8, 9}},
      {4, {}},  // past the end
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE("position " + std::to_string(c.position));
    const auto path = folder.File("insert.ztst");
    MakeFile(path, {1, 2, 3});
    // Kept as bytes, not widths, so a refused call that rewrote the file in any way would be
    // noticed.
    const Bytes before = ReadFile(path);
    ImagePtr image;
    AddPages(image, {8, 9});
    const ZRESULT rc = Insert(image.get(), path, c.position);
    if (c.want.empty()) {
      EXPECT_EQ(rc, RC_INVALID_ARG) << std::hex << "have 0x" << rc;
      EXPECT_TRUE(ReadFile(path) == before) << "a refused insertion leaves the file as it was";
      continue;
    }
    ASSERT_EQ(rc, RC_OK);
    EXPECT_EQ(WidthsIn(path), c.want) << "have " << Text(WidthsIn(path)) << ", want " << Text(c.want);
    // The inserted pages and the old ones keep their pixels.
    ImagePtr back;
    const WStr w = Wide(path);
    ASSERT_GE(int32_t(IMG_ImageLoadW(back.get(), w.c_str(), IMG_LOAD_NO_DECODE)), 0);
    for (uint32_t i = 0; i < back.Count(); ++i) {
      HPAGE p = back.Page(int32_t(i));
      ASSERT_EQ(IMG_PageDecode(p), RC_OK);
      uint32_t wd = 0, h = 0;
      SizeOf(p, &wd, &h);
      // Works out the picture number from the width. New pages are 8 and 9 wide and old ones 1 to
      // 3, and both sets were numbered from 0: width 9 gives 1, width 3 gives 2.
      ExpectTestPixels(p, wd >= 8 ? wd - 8 : wd - 1, wd);
    }
  }
}

TEST(ZtstInsert, IntoAnEmptyOrNewFileIsASave) {
  TempFolder folder;
  ImagePtr image;
  AddPages(image, {2, 5, 3});
  const auto saved = folder.File("saved.ztst");
  ASSERT_EQ(Save(image.get(), saved, 1), RC_OK);
  // The reference for the three insertions below. Comparing whole files also demands that saving
  // the same image again gives the same bytes.
  const Bytes want = ReadFile(saved);
  const auto fresh = folder.File("new.ztst"), empty = folder.File("empty.ztst");
  WriteFile(empty, {});
  for (const auto& path : {fresh, empty}) {
    SCOPED_TRACE(path.filename().string());
    // Position 7 would be refused for a file that has pages, as it is past the end. With no pages
    // to count against, it is ignored.
    ASSERT_EQ(Insert(image.get(), path, 7), RC_OK) << "the position does not matter";
    EXPECT_TRUE(ReadFile(path) == want) << "the same bytes as a save";
  }
  const auto narrow = folder.File("narrow.ztst");
  ASSERT_EQ(IMG_ImageInsertPagesToFileA(image.get(), narrow.string().c_str(), 0), RC_OK);
  EXPECT_TRUE(ReadFile(narrow) == want);
}

TEST(ZtstInsert, PagesThatDoNotFitTheFileLeaveItAsItWas) {
  TempFolder folder;
  const auto ztst = folder.File("pages.ztst"), bmp = folder.File("one.bmp"), junk = folder.File("junk.bin");
  MakeFile(ztst, {1, 2});
  {
    ImagePtr single;
    // The bitmap file is made by the library itself, so the later refusal is about adding a page
    // and not about an unreadable file.
    AddPages(single, {4}, IMG_KEY('B', 'M', 'P', ' '));
    ASSERT_EQ(Save(single.get(), bmp, 1), RC_OK);
  }
  WriteFile(junk, Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  // The file and the pages are checked separately: a multi-page file refuses pages of another
  // format, a bitmap file cannot take more pages at all, and for a file that no format recognises
  // there is nothing to insert with.
  struct Case {
    const char* name;
    std::filesystem::path path;
    uint32_t pagesFormat;
    ZRESULT want;
  } cases[] = {
      {"bitmap pages into a test file", ztst, IMG_KEY('B', 'M', 'P', ' '), RC_PAGES_DIFFERENT_FORMATS},
      {"test pages into a bitmap file", bmp, kZtstId, RC_NOT_SUPPORTED_BY_FORMAT},
      {"test pages into a file no format reads", junk, kZtstId, RC_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case compares with its own starting bytes, because the three files differ.
    const Bytes before = ReadFile(c.path);
    ImagePtr image;
    AddPages(image, {6}, c.pagesFormat);
    const ZRESULT rc = Insert(image.get(), c.path, 0);
    EXPECT_EQ(rc, c.want) << std::hex << "have 0x" << rc << ", want 0x" << c.want;
    EXPECT_TRUE(ReadFile(c.path) == before) << "the file is unchanged";
  }
}

TEST(ZtstEdit, DeleteAndMoveGiveThePageOrder) {
  // The target is counted in the order before the move. Moving pages 0 and 1 of {1, 2, 3, 4}
  // before 4, the end, gives {3, 4, 1, 2}. Moving a page onto its own place is valid and changes
  // nothing, but a target between the moved pages is refused. A deletion must name at least one
  // page and leave at least one.
  struct Case {
    bool move;
    uint32_t first, count, target;
    std::vector<uint32_t> want;  // widths; empty: refused with the module's code
  } cases[] = {
      {false, 1, 1, 0, {1, 3, 4}},
      {false, 0, 2, 0, {3, 4}},
      {false, 3, 1, 0, {1, 2, 3}},
      {false, 0, 4, 0, {}},  // every page
      {false, 2, 3, 0, {}},  // past the end
      {false, 4, 1, 0, {}},
      {false, 0, 0, 0, {}},
      {true, 2, 1, 0, {3, 1, 2, 4}},
      {true, 0, 1, 4, {2, 3, 4, 1}},
      {true, 0, 2, 4, {3, 4, 1, 2}},
      {true, 1, 2, 0, {2, 3, 1, 4}},
      {true, 1, 1, 1, {1, 2, 3, 4}},  // onto itself
      {true, 0, 1, 5, {}},  // target past the end
      {true, 0, 2, 1, {}},  // target inside the moved pages
      {true, 3, 2, 0, {}},
  };
  TempFolder folder;
  const auto path = folder.File("edit.ztst");
  ProgressLog log;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.move ? "move " : "delete ") + std::to_string(c.first) + "+" + std::to_string(c.count) + (c.move ? " before " + std::to_string(c.target) : ""));
    // Made anew in each round, since a successful edit changes the file and the widths wanted all
    // start from {1, 2, 3, 4}.
    MakeFile(path, {1, 2, 3, 4});
    const Bytes before = ReadFile(path);
    const WStr w = Wide(path);
    // A real callback is passed here, while the calls at the end of the test pass null; the edits
    // must work either way.
    const ZRESULT rc = c.move ? IMG_ImageMovePagesInFileW(w.c_str(), c.first, c.count, c.target, &ProgressLog::Fn, log.User())
                              : IMG_ImageDeletePagesInFileW(w.c_str(), c.first, c.count, &ProgressLog::Fn, log.User());
    if (c.want.empty()) {
      EXPECT_EQ(rc, RC_INVALID_ARG) << std::hex << "have 0x" << rc;
      EXPECT_TRUE(ReadFile(path) == before) << "a refused edit leaves the file as it was";
      continue;
    }
    ASSERT_EQ(rc, RC_OK);
    EXPECT_EQ(WidthsIn(path), c.want) << "have " << Text(WidthsIn(path)) << ", want " << Text(c.want);
  }
  // The narrow forms do the same.
  MakeFile(path, {1, 2, 3});
  // Moving the first page of {1, 2, 3} before 3 gives {2, 3, 1}, and deleting the first page then
  // leaves {3, 1}.
  ASSERT_EQ(IMG_ImageMovePagesInFileA(path.string().c_str(), 0, 1, 3, nullptr, 0), RC_OK);
  ASSERT_EQ(IMG_ImageDeletePagesInFileA(path.string().c_str(), 0, 1, nullptr, 0), RC_OK);
  EXPECT_EQ(WidthsIn(path), (std::vector<uint32_t>{3, 1}));
}

// Every allocation of an insertion, deletion or move, failed in turn: no leak, and the
// call either fails or gives the right pages.
TEST(ZtstEdit, AllocationFailuresLeakNothing) {
  struct Case {
    const char* name;
    std::function<ZRESULT(const WStr&)> edit;
    std::vector<uint32_t> want;
  };
  // One image serves all insertions, so an insertion, failed or not, must leave it fit for the
  // next round.
  ImagePtr pages;
  AddPages(pages, {8});
  const Case cases[] = {
      {"insert", [&](const WStr& w) { return IMG_ImageInsertPagesToFileW(pages.get(), w.c_str(), 1); }, {1, 8, 2}},
      {"delete", [](const WStr& w) { return IMG_ImageDeletePagesInFileW(w.c_str(), 0, 1, nullptr, 0); }, {2}},
      {"move", [](const WStr& w) { return IMG_ImageMovePagesInFileW(w.c_str(), 0, 1, 2, nullptr, 0); }, {2, 1}},
  };
  TempFolder folder;
  const auto path = folder.File("sweep.ztst");
  const WStr w = Wide(path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string problems;
    int failures = 0;
    for (uint64_t n = 1; n < 10000; ++n) {
      // Built before the block count and before the failure is armed, so neither the making of the
      // file nor its memory disturbs the measurement.
      MakeFile(path, {1, 2});
      const int64_t live = MKGetLiveBlocks();
      MKSetAllocFailure(n, 0);
      const ZRESULT rc = c.edit(w);
      // Switches the failure off before the file is loaded again, and returns how many allocations
      // were made while it was armed.
      const uint64_t made = MKSetAllocFailure(0, 0);
      if (MKGetLiveBlocks() != live) problems += Numbered("allocation ", int(n), " failing leaks\n");
      // Fewer allocations than n means that the failure was never reached: if an edit makes 40,
      // round 41 sees 40 and is an ordinary run. It must succeed with the right pages, and it ends
      // the sweep.
      if (made < n) {
        EXPECT_EQ(rc, RC_OK);
        EXPECT_EQ(WidthsIn(path), c.want);
        break;
      }
      // The library may get by without some allocations, so success is allowed here, but only with
      // the right pages in the file.
      if (RC_FAILED_CODE(rc)) {
        ++failures;
      } else if (WidthsIn(path) != c.want) {
        problems += Numbered("allocation ", int(n), " failing, the call succeeded with other pages\n");
      }
    }
    // Without this the test would also pass if the armed failure never reached the library.
    EXPECT_GT(failures, 0);
    EXPECT_TRUE(problems.empty()) << problems;
  }
}

#ifdef _WIN32
// The same edits on a COM stream.
TEST(ZtstEdit, InsertDeleteAndMoveInACOMStream) {
  IStream* com = nullptr;
  // With TRUE, the memory behind the stream is freed at the final Release, so the test has nothing
  // else to clean up.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &com), S_OK);
  ImagePtr first, second;
  AddPages(first, {1, 2, 3});
  AddPages(second, {8});
  // The widths go from {1, 2, 3} to {1, 2, 8, 3} by the insertion at 2, to {2, 8, 3, 1} by moving
  // the first page to the end, and to {8, 3, 1} by the deletion.
  ASSERT_EQ(IMG_ImageInsertPagesToIStream(first.get(), com, 0), RC_OK) << "an empty stream takes an ordinary save";
  ASSERT_EQ(IMG_ImageInsertPagesToIStream(second.get(), com, 2), RC_OK);
  ASSERT_EQ(IMG_ImageMovePagesInIStream(com, 0, 1, 4, nullptr, 0), RC_OK);
  ASSERT_EQ(IMG_ImageDeletePagesInIStream(com, 0, 1, nullptr, 0), RC_OK);
  LARGE_INTEGER zero{};
  // Goes back to the first byte before loading, as the edits make no promise here about where they
  // leave the stream's position.
  ASSERT_EQ(com->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
  {
    // The inner block destroys the image before the reference count is checked, because an image
    // with undecoded pages may still hold the stream.
    ImagePtr back;
    ASSERT_GE(int32_t(IMG_ImageLoadFromIStream(back.get(), com, IMG_LOAD_NO_DECODE)), 0);
    std::vector<uint32_t> widths;
    for (uint32_t i = 0; i < back.Count(); ++i) {
      uint32_t wd = 0, h = 0;
      SizeOf(back.Page(int32_t(i)), &wd, &h);
      widths.push_back(wd);
    }
    EXPECT_EQ(widths, (std::vector<uint32_t>{8, 3, 1})) << "have " << Text(widths);
  }
  // Release returns the number of references left. Only the test's own was outstanding, so 0 is
  // expected.
  EXPECT_EQ(com->Release(), 0u) << "every reference the library took is given back";
}
#endif

}  // namespace
