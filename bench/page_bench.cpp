// page_bench: the cost of the page foundation on a 6000 x 4000 24-bit page, in memory
// and swapped to a file-mapped store.
//
//   fill       IMG_PageFill of the whole page
//   lock rows  DFrameBuffer::LockRow / UnlockRow on every row, writing one byte per
//              64-byte cache line of the row (what a row loop of an operation costs
//              before its own work)
//   lock block IMG_PageLockBlock / IMG_PageUnlockBlock of each one-row rectangle
//
// Each figure is the median of several runs after a warm-up, in ms and as a multiple of
// a memset of the same 72 MB measured in the same run (1.0 = memset speed).
//
// Usage: page_bench [runs]      (default 7)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_util.h"
#include "page/page.h"
#include "zorlib40.h"

namespace {

constexpr uint32_t kWidth = 6000, kHeight = 4000;


DFrameBuffer* StoreOf(HPAGE page) { return reinterpret_cast<zor::Page*>(page)->frameBuffer; }

bool Ok(ZRESULT rc, const char* what) {
  if (rc == RC_OK) return true;
  char text[128] = {};
  IMG_Err_FormatErrorCode(rc, text, sizeof text);
  std::fprintf(stderr, "page_bench: %s failed: 0x%08X %s\n", what, rc, text);
  return false;
}

struct Row {
  std::string name;
  double ms;
};

// Runs the three measurements on one page; false when an operation failed.
bool MeasurePage(HPAGE page, int runs, const char* store, std::vector<Row>* rows) {
  uint32_t colour = 0xFF102030;
  bool ok = true;
  double fill = zbench::WarmMedianMs(runs, [&] {
    colour ^= 0x00010101;  // a different colour each time, so no run is a no-op
    ok = ok && Ok(IMG_PageFill(page, nullptr, colour, 0), "IMG_PageFill");
  });
  DFrameBuffer* fb = StoreOf(page);
  volatile uint8_t sink = 0;
  double lockRows = zbench::WarmMedianMs(runs, [&] {
    for (uint32_t y = 0; y < kHeight && ok; ++y) {
      DBitsData bits = {};
      ZRESULT rc = RC_OK;
      uint8_t* row = fb->LockRow(y, ZB_LOCK_READWRITE, &bits, &rc);
      if (!row) {
        ok = Ok(rc, "LockRow");
        break;
      }
      for (uint32_t x = 0; x < kWidth * 3; x += 64) row[x] = static_cast<uint8_t>(row[x] + 1);
      sink = sink + row[0];
      fb->UnlockRow(&bits);
    }
  });
  double lockBlock = zbench::WarmMedianMs(runs, [&] {
    for (uint32_t y = 0; y < kHeight && ok; ++y) {
      DBitsData bits = {};
      ZB_RECT r = {0, static_cast<int32_t>(y), static_cast<int32_t>(kWidth), static_cast<int32_t>(y + 1)};
      if (!Ok(IMG_PageLockBlock(page, &r, ZB_LOCK_READWRITE, &bits), "IMG_PageLockBlock")) {
        ok = false;
        break;
      }
      bits.bits[0] = static_cast<uint8_t>(bits.bits[0] + 1);
      IMG_PageUnlockBlock(page, &bits);
    }
  });
  std::string suffix = std::string(" (") + store + ")";
  rows->push_back({"fill" + suffix, fill});
  rows->push_back({"lock rows, touch" + suffix, lockRows});
  rows->push_back({"lock block per row" + suffix, lockBlock});
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const size_t bytes = size_t(kWidth) * 3 * kHeight;

  std::vector<uint8_t> buffer(bytes, 1);
  int pattern = 0;
  double memsetMs = zbench::WarmMedianMs(runs, [&] {
    std::memset(buffer.data(), ++pattern & 0xFF, bytes);
    __asm__ __volatile__("" : : "r"(buffer.data()) : "memory");
  });

  std::vector<Row> rows;
  bool ok = true;

  HPAGE page = nullptr;
  if (!Ok(IMG_PageCreateNew(kWidth, kHeight, PF_RGB24, 0xFF000000, &page), "IMG_PageCreateNew")) return 1;
  uint32_t inMemory = 0;
  IMG_PageIsInMemory(page, &inMemory);
  if (!inMemory) std::fprintf(stderr, "page_bench: note: the new page is not in memory\n");
  ok = MeasurePage(page, runs, "memory", &rows) && ok;

  // The same page moved to a file-mapped store.
  if (Ok(IMG_PageSetSwapParamsA(page, nullptr, 0, 0, 1), "IMG_PageSetSwapParamsA") &&
      Ok(IMG_PageSwapToDisk(page, 0), "IMG_PageSwapToDisk")) {
    IMG_PageIsInMemory(page, &inMemory);
    if (inMemory) std::fprintf(stderr, "page_bench: note: the page stayed in memory after IMG_PageSwapToDisk\n");
    ok = MeasurePage(page, runs, "swapped", &rows) && ok;
  } else {
    ok = false;
  }
  IMG_PageDestroy(page);

  std::printf("page_bench: %u x %u 24-bit (%.1f MB), median of %d runs after a warm-up\n", kWidth, kHeight, bytes / 1e6, runs);
  std::printf("%-34s %10s %12s\n", "operation", "ms", "x memset");
  std::printf("%-34s %10.2f %12.2f   (%.2f GB/s)\n", "memset 72 MB (reference)", memsetMs, 1.0, bytes / memsetMs / 1e6);
  for (const Row& r : rows) std::printf("%-34s %10.2f %12.2f\n", r.name.c_str(), r.ms, r.ms / memsetMs);
  return ok ? 0 : 1;
}
