// Allocation-failure sweeps: the n-th allocation of a call fails, for n = 1, 2, 3, ...
// until the call runs without meeting the failure. Every failing run must report
// RC_OUT_OF_MEMORY, leak nothing and leave existing pages as they were; a run may also
// succeed by another road (a memory store that cannot be had falls back to a file).
// A page built from memory is handed out even when decoding fails, so the sweep's undo
// step runs after failures too.
#include <functional>

#include "page_test_util.h"

using namespace pagetest;

namespace {

class AllocFailure : public ::testing::Test {
 protected:
  // A threshold of 0 would be stored as 64 KiB: keep the usual 128 MiB.
  void SetUp() override { ASSERT_EQ(IMG_SetDefaultSwapParamsW(folder.Wide(true).c_str(), 0, 0x8000000, 0), RC_OK); }
  void TearDown() override {
    MKSetAllocFailure(0, 0);
    EXPECT_EQ(IMG_SetDefaultSwapParamsW(nullptr, 0x400000, 0x8000000, 0), RC_OK);
  }

  // attempt() makes the call; undo() releases what a successful call made.
  void Sweep(const char* what, const std::function<ZRESULT()>& attempt, const std::function<void()>& undo,
             const std::function<void()>& checkUnchanged = [] {}, size_t swapFiles = 0) {
    for (uint64_t n = 1; n < 10000; ++n) {
      const int64_t live = MKGetLiveBlocks();
      MKSetAllocFailure(n, 0);
      const ZRESULT rc = attempt();
      const uint64_t made = MKSetAllocFailure(0, 0);
      const bool failureMet = made >= n;
      if (rc != RC_OK) {
        EXPECT_EQ(rc, RC_OUT_OF_MEMORY) << what << ", allocation " << n << ": have 0x" << std::hex << rc;
        checkUnchanged();
      }
      undo();  // also after a failure: a page built from memory is handed out anyway
      EXPECT_EQ(MKGetLiveBlocks(), live) << what << ", allocation " << n << " leaks";
      EXPECT_EQ(FolderFiles(), swapFiles) << what << ", allocation " << n << " left a swap file: " << ::testing::PrintToString(folder.SwapFiles()) << " rc " << std::hex << rc;
      if (!failureMet) {
        EXPECT_EQ(rc, RC_OK) << what << " without a failure";
        return;
      }
      if (HasFatalFailure()) return;
    }
    ADD_FAILURE() << what << ": the sweep did not end";
  }
  size_t FolderFiles() const { return folder.SwapFiles().size(); }

  TempFolder folder;
};

}  // namespace

TEST_F(AllocFailure, CreateEveryFormatInMemoryAndOnDisk) {
  for (uint32_t format = PF_BILEVEL; format <= PF_RGBA32; ++format) {
    PagePtr page;
    Sweep(("create format " + std::to_string(format)).c_str(),
          [&] { return IMG_PageCreateNew(37, 5, format, 0xFF000000, page.out()); }, [&] { page.reset(); });
  }
  // Mode 1 sends this page to a file.
  ASSERT_EQ(IMG_SetDefaultSwapParamsW(folder.Wide(true).c_str(), 0, 0x8000000, 1), RC_OK);
  PagePtr page;
  Sweep("create on disk", [&] { return IMG_PageCreateNew(256, 256, PF_GRAY8, 0xFF000000, page.out()); }, [&] { page.reset(); });
}

TEST_F(AllocFailure, CreateFromMemory) {
  uint8_t rgb[4 * 12] = {};
  uint8_t indices[4 * 4] = {0, 1, 1, 0};
  const uint32_t pal[2] = {0, 0xFFFFFF};
  PagePtr page;
  Sweep("from 24-bit memory", [&] { return IMG_PageCreateFromMemory(4, 4, IMG_MEM_24BPP, rgb, 12, sizeof rgb, 0, nullptr, page.out()); },
        [&] { page.reset(); });
  Sweep("from 8-bit memory", [&] { return IMG_PageCreateFromMemory(4, 4, IMG_MEM_8BPP, indices, 4, sizeof indices, 2, pal, page.out()); },
        [&] { page.reset(); });
}

TEST_F(AllocFailure, CloneFillSwapAndProperties) {
  PagePtr source = NewPage(300, 300, PF_RGB24, 0xFF102030);
  IMG_PageSetNameA(source.get(), "source");
  IMG_PageSetDPI(source.get(), 96, 96);
  IMG_PageSetPixel(source.get(), 299, 299, 0x00FFFFFF, 0);
  const std::vector<uint32_t> pixels = AllPixels(source.get());
  auto unchanged = [&] { ASSERT_EQ(AllPixels(source.get()), pixels); };

  PagePtr clone;
  Sweep("clone", [&] { return IMG_PageClone(source.get(), clone.out(), nullptr); }, [&] { clone.reset(); }, unchanged);
  const ZB_RECT rect = {5, 7, 100, 50};
  Sweep("clone part", [&] { return IMG_PageClone(source.get(), clone.out(), &rect); }, [&] { clone.reset(); }, unchanged);

  PagePtr target = NewPage(300, 300, PF_RGB24, 0xFF102030);
  const std::vector<uint32_t> targetPixels = AllPixels(target.get());
  Sweep("fill", [&] { return IMG_PageFill(target.get(), nullptr, 0x00102030, 0); }, [] {},
        [&] { ASSERT_EQ(AllPixels(target.get()), targetPixels); });

  ASSERT_EQ(IMG_PageSetSwapParamsW(source.get(), folder.Wide(true).c_str(), 0, 0, 0), RC_OK);
  auto inMemory = [&] {
    uint32_t r = 0;
    IMG_PageIsInMemory(source.get(), &r);
    return r == 1;
  };
  Sweep("swap to disk", [&] { return IMG_PageSwapToDisk(source.get(), 0); },
        [&] {
          if (!inMemory()) {
            EXPECT_EQ(IMG_PageUnSwapToMemory(source.get()), RC_OK);
          }
        },
        [&] {
          ASSERT_TRUE(inMemory());
          unchanged();
        });
  ASSERT_EQ(IMG_PageSwapToDisk(source.get(), 0), RC_OK);
  Sweep("unswap", [&] { return IMG_PageUnSwapToMemory(source.get()); },
        [&] {
          // Short of memory the store may fall back to a file: then it is on disk again.
          if (inMemory()) {
            EXPECT_EQ(IMG_PageSwapToDisk(source.get(), 0), RC_OK);
          }
        },
        [&] {
          ASSERT_FALSE(inMemory());
          unchanged();
        },
        1);
  ASSERT_EQ(IMG_PageUnSwapToMemory(source.get()), RC_OK);
  EXPECT_TRUE(inMemory());

  Sweep("set name", [&] { return IMG_PageSetNameA(source.get(), "a longer name than before"); }, [] {},
        [&] {
          char name[8] = {};
          IMG_PageGetNameA(source.get(), name, 8);
          ASSERT_STREQ(name, "source");
        });
  Sweep("set resolution", [&] { return IMG_PageSetDPI(source.get(), 0, 72); }, [] {});
}
