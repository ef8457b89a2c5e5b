// The save pipeline as a host sees it with the bitmap format: what it refuses, which
// pages it writes, parameter correction on copies, file creation modes and what a
// failed save leaves behind, host streams, progress and cancel, the in-file page edits
// a single-page format cannot do, and an allocation-failure sweep.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "save_util.h"

using namespace savetest;

namespace {

// An image holding one decoded page made by MakeTestPage, set up for the bitmap format.
struct OnePage {
  ImagePtr image;
  HPAGE page = nullptr;
  OnePage(uint32_t format, uint32_t width, uint32_t height, std::vector<std::pair<uint32_t, int32_t>> params, uint32_t colours = 200) {
    page = MakeTestPage(format, width, height, colours);
    EXPECT_EQ(IMG_ImageInsertPage(image.get(), -1, page), RC_OK);
    params.insert(params.begin(), {IMG_KEY_FORMAT, int32_t(kBmpId)});
    SetParams(page, params);
  }
  Bytes SaveToMemory() {
    MemStream s;
    EXPECT_EQ(IMG_ImageSaveToDSIO(image.get(), s.get()), RC_OK);
    return s.Contents();
  }
};

ZRESULT SaveFile(HIMAGE image, const std::filesystem::path& path, uint32_t mode) {
  const WStr w = Wide(path);
  return IMG_ImageSaveToFileW(image, w.c_str(), mode);
}

std::string Hex(ZRESULT rc) {
  char s[16];
  std::snprintf(s, sizeof s, "0x%08X", rc);
  return s;
}

uint32_t WmfId() {
  uint32_t id = 0;
  EXPECT_EQ(IMG_GetFormatID(1, &id), RC_OK);
  return id;
}

TEST(SaveRefusals, EachMissingPreconditionHasItsCode) {
  // A small bitmap to load undecoded.
  OnePage source(PF_RGB24, 3, 2, {{IMG_KEY_IMAGE_TYPE, 16}});
  const Bytes bmp = source.SaveToMemory();

  struct Case {
    const char* name;
    std::function<void(ImagePtr&)> setUp;
    ZRESULT want;
  } cases[] = {
      {"no pages", [](ImagePtr&) {}, RC_INVALID_ARG},
      {"no 'FMT '",
       [](ImagePtr& im) {
         HPAGE p = MakeTestPage(PF_RGB24, 3, 2, 4);
         IMG_ImageInsertPage(im.get(), -1, p);
       },
       RC_UNKNOWN_FORMAT},
      {"'FMT ' not a long",
       [](ImagePtr& im) {
         HPAGE p = MakeTestPage(PF_RGB24, 3, 2, 4);
         IMG_ImageInsertPage(im.get(), -1, p);
         IMG_PageSetFormatDoubleParameter(p, IMG_KEY_FORMAT, double(kBmpId));
       },
       RC_UNKNOWN_FORMAT},
      {"unknown format id",
       [](ImagePtr& im) {
         HPAGE p = MakeTestPage(PF_RGB24, 3, 2, 4);
         IMG_ImageInsertPage(im.get(), -1, p);
         SetParams(p, {{IMG_KEY_FORMAT, 0x51525354}});
       },
       RC_UNKNOWN_FORMAT},
      {"read-only format",
       [](ImagePtr& im) {
         HPAGE p = MakeTestPage(PF_RGB24, 3, 2, 4);
         IMG_ImageInsertPage(im.get(), -1, p);
         SetParams(p, {{IMG_KEY_FORMAT, int32_t(WmfId())}});
       },
       RC_UNKNOWN_FORMAT},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImagePtr image;
    c.setUp(image);
    MemStream stream;
    const ZRESULT rc = IMG_ImageSaveToDSIO(image.get(), stream.get());
    EXPECT_EQ(rc, c.want) << std::hex << "have 0x" << rc << ", want 0x" << c.want;
    EXPECT_EQ(stream.get()->GetDataSize(), 0) << "nothing is written";
    // A save that cannot start neither creates nor truncates a file.
    const auto fresh = folder.File("fresh.bmp"), old = folder.File("old.bmp");
    WriteFile(old, Bytes{1, 2, 3});
    EXPECT_EQ(SaveFile(image.get(), fresh, 2), c.want);
    EXPECT_EQ(SaveFile(image.get(), old, 2), c.want);
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_TRUE(ReadFile(old) == (Bytes{1, 2, 3}));
  }

  // An undecoded page (loaded without decoding) cannot be written.
  ImagePtr lazy;
  MemStream in;
  uint32_t done = 0;
  ASSERT_EQ(in.get()->Write(bmp.data(), uint32_t(bmp.size()), &done), RC_OK);
  ASSERT_EQ(in.get()->Seek(0, ZB_SEEK_SET, nullptr), RC_OK);
  DSIO* owned = nullptr;
  ASSERT_EQ(in.get()->GetClonedIO(&owned), RC_OK);
  ASSERT_EQ(IMG_ImageLoadFromDSIO(lazy.get(), owned, IMG_LOAD_NO_DECODE), 0);
  MemStream out;
  EXPECT_EQ(IMG_ImageSaveToDSIO(lazy.get(), out.get()), RC_PAGE_NOT_DECODED);
  ASSERT_EQ(IMG_PageDecode(lazy.Page(0)), RC_OK);
  EXPECT_EQ(IMG_ImageSaveToDSIO(lazy.get(), out.get()), RC_OK) << "once decoded it can";

  EXPECT_EQ(IMG_ImageSaveToDSIO(nullptr, out.get()), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ImageSaveToDSIO(lazy.get(), nullptr), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ImageSaveToFileW(lazy.get(), nullptr, 2), RC_INVALID_ARG);
}

// The bitmap format holds one page: only the first is written, and the second page's
// format is not looked at.
TEST(SaveSinglePageFormat, OnlyTheFirstPageIsWritten) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, int32_t>> secondParams;
  } cases[] = {
      {"second page without 'FMT '", {}},
      {"second page of another format", {{IMG_KEY_FORMAT, 0x5A545354}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnePage first(PF_RGB24, 5, 3, {{IMG_KEY_IMAGE_TYPE, 16}});
    HPAGE second = MakeTestPage(PF_GRAY8, 8, 9, 10);
    ASSERT_EQ(IMG_ImageInsertPage(first.image.get(), -1, second), RC_OK);
    SetParams(second, c.secondParams);
    const Bytes file = first.SaveToMemory();
    ImagePtr back;
    ASSERT_EQ(LoadBytes(file, back), 0);
    ASSERT_EQ(back.Count(), 1u);
    uint32_t w = 0, h = 0;
    SizeOf(back.Page(0), &w, &h);
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(h, 3u);
  }
}

// Parameters are corrected against the format on copies: the written file follows the
// corrected values, the page keeps what the host set.
TEST(SaveParameters, CorrectedOnCopiesOnly) {
  struct Case {
    const char* name;
    uint32_t format;
    std::vector<std::pair<uint32_t, int32_t>> params;
    uint32_t wantBits, wantCompression;
  } cases[] = {
      {"no image type: 24-bit page saves as 24 bits", PF_RGB24, {}, 24, 0},
      {"no image type: bilevel page saves as 1 bit", PF_BILEVEL, {}, 1, 0},
      {"no image type: gray page saves as 8 bits", PF_GRAY8, {}, 8, 0},
      {"no image type: 32-bit page saves as 32 bits", PF_RGBA32, {}, 32, 0},
      {"type 7 is written as 8 bits", PF_RGB24, {{IMG_KEY_IMAGE_TYPE, 7}}, 8, 0},
      {"type 17 is written as 24 bits", PF_GRAY8, {{IMG_KEY_IMAGE_TYPE, 17}}, 24, 0},
      {"unknown compression falls back to none", PF_INDEXED8, {{IMG_KEY_IMAGE_TYPE, 9}, {kKeyComp, 2}}, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnePage p(c.format, 6, 4, c.params, 12);
    const PageSnapshot before = Snapshot(p.page);
    const Bytes file = p.SaveToMemory();
    const BmpHeaderView h = ReadBmpHeader(file);
    EXPECT_EQ(h.bitCount, c.wantBits);
    EXPECT_EQ(h.compression, c.wantCompression);
    EXPECT_TRUE(Snapshot(p.page) == before) << "the page keeps its own parameters";
  }
}

TEST(SaveParameters, ResolutionGoesIntoTheHeaderAndComesBack) {
  struct Case {
    std::vector<std::pair<uint32_t, int32_t>> dpi;
    uint32_t wantX, wantY;  // pixels per metre: dpi * 10000 / 254, rounded
    int32_t backX, backY;
  } cases[] = {
      {{{IMG_KEY_DPIX, 300}, {IMG_KEY_DPIY, 150}}, 11811, 5906, 300, 150},
      {{}, 2835, 2835, 72, 72},  // the format's default
  };
  for (const Case& c : cases) {
    auto params = c.dpi;
    params.push_back({IMG_KEY_IMAGE_TYPE, 16});
    OnePage p(PF_RGB24, 2, 2, params);
    const Bytes file = p.SaveToMemory();
    const BmpHeaderView h = ReadBmpHeader(file);
    EXPECT_EQ(h.xPpm, c.wantX);
    EXPECT_EQ(h.yPpm, c.wantY);
    ImagePtr back;
    ASSERT_EQ(LoadBytes(file, back), 0);
    EXPECT_EQ(LongParam(back.Page(0), IMG_KEY_DPIX, -1), c.backX);
    EXPECT_EQ(LongParam(back.Page(0), IMG_KEY_DPIY, -1), c.backY);
  }
}

// A loaded bitmap carries its format's parameters: saved again as it is, it gives the
// same pixels in the same form.
TEST(SaveParameters, LoadedPageSavesBackInItsOwnForm) {
  OnePage p(PF_INDEXED8, 11, 5, {{IMG_KEY_IMAGE_TYPE, 9}, {kKeyComp, kRunLength}}, 30);
  const Bytes first = p.SaveToMemory();
  ImagePtr loaded;
  ASSERT_EQ(LoadBytes(first, loaded), 0);
  MemStream again;
  ASSERT_EQ(IMG_ImageSaveToDSIO(loaded.get(), again.get()), RC_OK);
  const Bytes second = again.Contents();
  const BmpHeaderView a = ReadBmpHeader(first), b = ReadBmpHeader(second);
  EXPECT_EQ(b.bitCount, a.bitCount);
  EXPECT_EQ(b.compression, a.compression);
  ImagePtr back;
  ASSERT_EQ(LoadBytes(second, back), 0);
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 11; ++x) EXPECT_EQ(ColourAt(back.Page(0), x, y), TestColour(ColourIndexAt(x, y, 30))) << x << "," << y;
}

// ---- Files ---------------------------------------------------------------------------------
TEST(SaveToFile, CreationModes) {
  OnePage p(PF_RGB24, 13, 7, {{IMG_KEY_IMAGE_TYPE, 16}});
  const Bytes want = p.SaveToMemory();
  const Bytes old(want.size() + 100, 0xAB);  // longer than the bitmap: a stale tail would show
  enum After { kBitmap, kOld, kNone };
  struct Case {
    uint32_t mode;
    bool exists;
    bool ok;
    After after;
  } cases[] = {
      {1, false, true, kBitmap}, {1, true, false, kOld},    {2, false, true, kBitmap}, {2, true, true, kBitmap},
      {3, false, false, kNone},  {3, true, true, kBitmap},  {4, false, true, kBitmap}, {4, true, true, kBitmap},
  };
  TempFolder folder;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.exists ? " over an existing file" : " on a new path"));
    const auto path = folder.File(Numbered("m", n++, ".bmp"));
    if (c.exists) WriteFile(path, old);
    const ZRESULT rc = SaveFile(p.image.get(), path, c.mode);
    EXPECT_EQ(!RC_FAILED_CODE(rc), c.ok) << std::hex << "result 0x" << rc;
    switch (c.after) {
      case kBitmap: EXPECT_TRUE(ReadFile(path) == want) << "the file holds exactly the bitmap"; break;
      case kOld: EXPECT_TRUE(ReadFile(path) == old) << "the existing file is untouched"; break;
      case kNone: EXPECT_FALSE(std::filesystem::exists(path)) << "no file is made"; break;
    }
  }
  // The narrow form writes the same file.
  const auto narrow = folder.File("narrow.bmp");
  ASSERT_EQ(IMG_ImageSaveToFileA(p.image.get(), narrow.string().c_str(), 1), RC_OK);
  EXPECT_TRUE(ReadFile(narrow) == want);
}

// A cancel from the progress callback ends the save: while the pages are converted with
// the library's cancel code, while the bitmap module writes with its own. A file the
// call created is removed, an existing one stays.
TEST(SaveToFile, CancelRemovesTheFileTheCallCreated) {
  struct Case {
    uint32_t mode;
    bool exists;
    bool whileWriting;  // else at the first report, during the conversion step
  } cases[] = {{1, false, true}, {2, false, true}, {4, false, true}, {2, true, true}, {4, true, true}, {1, false, false}, {4, true, false}};
  TempFolder folder;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.exists ? " over an existing file" : " on a new path") + (c.whileWriting ? ", cancelled while writing" : ", cancelled while converting"));
    OnePage p(PF_RGB24, 13, 7, {{IMG_KEY_IMAGE_TYPE, 16}});
    ProgressLog log;
    if (c.whileWriting) log.stopAbove = 10000;  // the second of the two steps
    else log.stopAt = 1;
    ASSERT_EQ(IMG_PageSetCallback(p.page, &ProgressLog::Fn, log.User()), RC_OK);
    const PageSnapshot before = Snapshot(p.page);
    const auto path = folder.File(Numbered("c", n++, ".bmp"));
    if (c.exists) WriteFile(path, Bytes(10, 1));
    const ZRESULT rc = SaveFile(p.image.get(), path, c.mode);
    const ZRESULT want = c.whileWriting ? kBmpCancelled : RC_CANCELLED;
    EXPECT_EQ(rc, want) << "have " << Hex(rc) << ", want " << Hex(want);
    EXPECT_FALSE(log.calls.empty());
    EXPECT_EQ(std::filesystem::exists(path), c.exists);
    EXPECT_TRUE(Snapshot(p.page) == before);
  }
}

// Progress goes to the first page's callback and ends at its total.
TEST(SaveProgress, ReachesTheFirstPagesCallbackAndEndsAtItsTotal) {
  struct Case {
    const char* name;
    uint32_t format;
    int32_t type;
    bool rle;
  } cases[] = {
      {"rows only", PF_RGB24, 16, false},
      {"palette computed first", PF_RGB24, 9, false},
      {"whole page converted for run-length", PF_GRAY8, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<uint32_t, int32_t>> params = {{IMG_KEY_IMAGE_TYPE, c.type}};
    if (c.rle) params.push_back({kKeyComp, kRunLength});
    OnePage p(c.format, 13, 40, params, 12);
    ProgressLog log;
    ASSERT_EQ(IMG_PageSetCallback(p.page, &ProgressLog::Fn, log.User()), RC_OK);
    MemStream s;
    ASSERT_EQ(IMG_ImageSaveToDSIO(p.image.get(), s.get()), RC_OK);
    ASSERT_FALSE(log.calls.empty());
    for (size_t i = 1; i < log.calls.size(); ++i)
      if (log.calls[i].second == log.calls[i - 1].second) {
        EXPECT_GE(log.calls[i].first, log.calls[i - 1].first) << "call " << i << " goes backwards";
      }
    EXPECT_GT(log.calls.back().second, 0u);
    EXPECT_EQ(log.calls.back().first, log.calls.back().second) << "have " << log.calls.back().first << " of " << log.calls.back().second;
  }
}

// ---- Host streams ----------------------------------------------------------------------------
TEST(SaveToHostStream, WritesFromItsPositionAndLeavesItToTheHost) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, int32_t>> params;
  } cases[] = {
      {"rows in place", {{IMG_KEY_IMAGE_TYPE, 9}}},
      {"run-length, headers written again at the end", {{IMG_KEY_IMAGE_TYPE, 9}, {kKeyComp, kRunLength}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnePage p(PF_GRAY8, 13, 7, c.params);
    const Bytes want = p.SaveToMemory();
    MemStream s;
    const Bytes prefix = {'h', 'o', 's', 't', '!'};
    uint32_t done = 0;
    ASSERT_EQ(s.get()->Write(prefix.data(), uint32_t(prefix.size()), &done), RC_OK);
    ASSERT_EQ(IMG_ImageSaveToDSIO(p.image.get(), s.get()), RC_OK);
    Bytes got = s.Contents();
    ASSERT_EQ(got.size(), prefix.size() + want.size());
    EXPECT_TRUE(Bytes(got.begin(), got.begin() + 5) == prefix) << "what was before the position stays";
    EXPECT_TRUE(Bytes(got.begin() + 5, got.end()) == want) << "the bitmap follows, sized and described as on its own";
    // Still the host's, still open: it takes more data.
    ASSERT_EQ(s.get()->Seek(0, ZB_SEEK_END, nullptr), RC_OK);
    ASSERT_EQ(s.get()->Write(prefix.data(), 1, &done), RC_OK);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(s.get()->GetDataSize(), int64_t(got.size() + 1));
  }
}

// A stream that cannot take the whole file ends the save with a failure.
TEST(SaveToHostStream, AStreamTooSmallFails) {
  OnePage p(PF_RGB24, 13, 7, {{IMG_KEY_IMAGE_TYPE, 16}});
  Bytes room(100, 0);
  DSIO* fixed = nullptr;
  ASSERT_EQ(DFixedMemoryBlock_Create(room.data(), int64_t(room.size()), ZB_IO_READ | ZB_IO_WRITE, &fixed), RC_OK);
  const ZRESULT rc = IMG_ImageSaveToDSIO(p.image.get(), fixed);
  EXPECT_TRUE(RC_FAILED_CODE(rc)) << "have " << Hex(rc);
  zb_Release(fixed);
}

#ifndef _WIN32
TEST(SaveToHostStream, ComStreamsAreWindowsOnly) {
  OnePage p(PF_GRAY8, 2, 2, {});
  int dummy = 0;
  EXPECT_EQ(IMG_ImageSaveToIStream(p.image.get(), &dummy), RC_NOT_IMPLEMENTED);
}
#endif

// ---- In-file page edits on a single-page format ---------------------------------------------
TEST(PageEditsInFile, BitmapsCannotAndEmptyFilesHoldNothing) {
  OnePage p(PF_RGB24, 4, 4, {{IMG_KEY_IMAGE_TYPE, 16}});
  const Bytes bmp = p.SaveToMemory();
  TempFolder folder;
  const auto bmpPath = folder.File("one.bmp"), emptyPath = folder.File("empty.bmp"), missing = folder.File("missing.bmp");
  WriteFile(bmpPath, bmp);
  WriteFile(emptyPath, {});
  struct Case {
    const char* name;
    std::filesystem::path path;
    ZRESULT want;  // 0: any failure
  } cases[] = {
      {"bitmap file", bmpPath, RC_NOT_SUPPORTED_BY_FORMAT},
      {"empty file", emptyPath, RC_NOT_FOUND},
      {"missing file", missing, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WStr w = Wide(c.path);
    const ZRESULT del = IMG_ImageDeletePagesInFileW(w.c_str(), 0, 1, nullptr, 0);
    const ZRESULT move = IMG_ImageMovePagesInFileW(w.c_str(), 0, 1, 1, nullptr, 0);
    const ZRESULT delA = IMG_ImageDeletePagesInFileA(c.path.string().c_str(), 0, 1, nullptr, 0);
    for (ZRESULT rc : {del, move, delA}) {
      if (c.want) {
        EXPECT_EQ(rc, c.want) << std::hex << "have 0x" << rc << ", want 0x" << c.want;
      } else {
        EXPECT_TRUE(RC_FAILED_CODE(rc)) << std::hex << "have 0x" << rc;
      }
    }
  }
  EXPECT_TRUE(ReadFile(bmpPath) == bmp) << "the bitmap is untouched";
  EXPECT_FALSE(std::filesystem::exists(missing)) << "no file is made";
  EXPECT_EQ(IMG_ImageDeletePagesInFileW(nullptr, 0, 1, nullptr, 0), RC_INVALID_ARG);
}

// ---- Allocation failures -------------------------------------------------------------------
// Every allocation of a save, failed in turn: the save fails cleanly (no leak, no file,
// the page unchanged), or, where the library can do without that block, writes the
// same file as without the failure.
TEST(SaveAllocationFailures, EveryStepFailsCleanly) {
  struct Case {
    const char* name;
    uint32_t format;
    std::vector<std::pair<uint32_t, int32_t>> params;
  } cases[] = {
      {"24-bit as run-length 8-bit", PF_RGB24, {{IMG_KEY_IMAGE_TYPE, 9}, {kKeyComp, kRunLength}}},
      {"32-bit as dithered mono", PF_RGBA32, {{IMG_KEY_IMAGE_TYPE, 1}, {kKeyDither, 1}}},
      {"gray as 16-bit", PF_GRAY8, {{IMG_KEY_IMAGE_TYPE, 20}}},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnePage p(c.format, 13, 7, c.params, 40);
    const Bytes want = p.SaveToMemory();
    const PageSnapshot before = Snapshot(p.page);
    const auto path = folder.File("a.bmp");
    const WStr w = Wide(path);
    int failures = 0;
    std::string problems;  // one line per step that went wrong
    for (uint64_t n = 1; n < 10000; ++n) {
      const int64_t live = MKGetLiveBlocks();
      MKSetAllocFailure(n, 0);
      const ZRESULT rc = IMG_ImageSaveToFileW(p.image.get(), w.c_str(), 1);
      const uint64_t made = MKSetAllocFailure(0, 0);
      const std::string step = "allocation " + std::to_string(n) + " failing (result " + Hex(rc) + "): ";
      if (MKGetLiveBlocks() != live) problems += step + "leaks " + std::to_string(MKGetLiveBlocks() - live) + " blocks\n";
      const bool exists = std::filesystem::exists(path);
      if (made < n) {  // the failure was never reached: the sweep is over
        EXPECT_EQ(rc, RC_OK);
        std::error_code ec;
        std::filesystem::remove(path, ec);
        break;
      }
      if (RC_FAILED_CODE(rc)) {
        ++failures;
        if (exists) problems += step + "leaves a file\n";
      } else if (ReadFile(path) != want) {
        problems += step + "succeeds with other bytes\n";
      }
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
    EXPECT_TRUE(problems.empty()) << problems;
    EXPECT_GT(failures, 0);
    EXPECT_TRUE(Snapshot(p.page) == before);
  }
}

}  // namespace
