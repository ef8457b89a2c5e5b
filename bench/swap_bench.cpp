// swap_bench: a 24-bit page of about 2 GiB (32768 x 21846) in a swapped (file-mapped)
// store: created (which fills it), filled again, then read back row by row and
// checked. Prints the time of each step and the peak resident memory of the process
// against the store's view size: a swapped page should cost a few views, not 2 GiB.
//
// Usage: swap_bench [height [folder]]   (default 21846 rows; folder: the temp folder)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_util.h"
#include "page/page.h"
#include "zorlib40.h"

namespace {

constexpr uint32_t kWidth = 32768;
constexpr uint32_t kViewSize = 0x400000;  // 4 MiB

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool Ok(ZRESULT rc, const char* what) {
  if (!RC_FAILED_CODE(rc)) return true;
  char text[128] = {};
  IMG_Err_FormatErrorCode(rc, text, sizeof text);
  std::fprintf(stderr, "swap_bench: %s failed: 0x%08X %s\n", what, rc, text);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t height = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 21846;
  const char* folder = argc > 2 ? argv[2] : nullptr;
  if (height == 0) height = 21846;
  const uint64_t rowBytes = uint64_t(kWidth) * 3;
  const double gib = double(rowBytes * height) / (1024.0 * 1024 * 1024);
  const uint64_t peakAtStart = zbench::PeakResidentBytes();

  // Every page from now on goes to a file as soon as it reaches 64 KiB.
  if (!Ok(IMG_SetDefaultSwapParamsA(folder, kViewSize, 0, 1), "IMG_SetDefaultSwapParamsA")) return 1;

  auto t0 = std::chrono::steady_clock::now();
  HPAGE page = nullptr;
  if (!Ok(IMG_PageCreateNew(kWidth, height, PF_RGB24, 0xFF405060, &page), "IMG_PageCreateNew")) return 1;
  double createS = Seconds(t0);
  uint32_t inMemory = 1;
  IMG_PageIsInMemory(page, &inMemory);

  t0 = std::chrono::steady_clock::now();
  bool ok = Ok(IMG_PageFill(page, nullptr, 0xFF332211, 0), "IMG_PageFill");
  double fillS = Seconds(t0);

  // Read back every row and check every pixel: 0xFF332211 is stored as blue 0x33,
  // green 0x22, red 0x11.
  t0 = std::chrono::steady_clock::now();
  DFrameBuffer* fb = reinterpret_cast<zor::Page*>(page)->frameBuffer;
  uint64_t wrong = 0;
  for (uint32_t y = 0; y < height && ok; ++y) {
    DBitsData bits = {};
    ZRESULT rc = RC_OK;
    const uint8_t* row = fb->LockRow(y, ZB_LOCK_READ, &bits, &rc);
    if (!row) {
      ok = Ok(rc, "LockRow");
      break;
    }
    for (uint64_t i = 0; i < rowBytes; i += 3) wrong += (row[i] != 0x33) | (row[i + 1] != 0x22) | (row[i + 2] != 0x11);
    fb->UnlockRow(&bits);
  }
  double readS = Seconds(t0);
  uint64_t peak = zbench::PeakResidentBytes();
  IMG_PageDestroy(page);

  std::printf("swap_bench: %u x %u 24-bit page, %.2f GiB, view size %u KiB, store %s\n", kWidth, height, gib, kViewSize / 1024,
              inMemory ? "IN MEMORY (not swapped!)" : "file-mapped");
  std::printf("%-28s %10s %10s\n", "step", "s", "MB/s");
  std::printf("%-28s %10.2f %10.0f\n", "create (includes a fill)", createS, rowBytes * height / createS / 1e6);
  std::printf("%-28s %10.2f %10.0f\n", "fill", fillS, rowBytes * height / fillS / 1e6);
  std::printf("%-28s %10.2f %10.0f\n", "read back and check", readS, rowBytes * height / readS / 1e6);
  std::printf("pixels wrong: %llu\n", static_cast<unsigned long long>(wrong));
  std::printf("peak resident: %.1f MiB (%.1f MiB at start) = %.1f views of %u KiB; the page is %.0f MiB\n", peak / 1048576.0,
              peakAtStart / 1048576.0, double(peak) / kViewSize, kViewSize / 1024, rowBytes * height / 1048576.0);
  return ok && wrong == 0 ? 0 : 1;
}
