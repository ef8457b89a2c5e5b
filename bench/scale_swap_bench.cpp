// scale_swap_bench: a 24-bit page of about 2 GiB (32768 x 21846) in a swapped
// (file-mapped) store, its left half one colour and its right half another, scaled by
// area average into a swapped page of half its size (IMG_PageScaleFrom), then in place
// to 10000 x 6666 by the cubic B-spline (IMG_PageScale). Checks the results (the area
// result exactly; the B-spline's flat halves within one level, its weights adding up to
// 4095..4097) and prints the time of each step and the peak resident memory of the
// process against the store's view size: scaling a swapped page should cost a few views
// and the rows of the worker, not gigabytes.
//
// Usage: scale_swap_bench [height [folder]]   (default 21846 rows; folder: the temp folder)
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
constexpr uint32_t kLeft = 0xFF405060, kRight = 0xFF10E0A0;

double Seconds(std::chrono::steady_clock::time_point t0) { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); }

bool Ok(ZRESULT rc, const char* what) {
  if (!RC_FAILED_CODE(rc)) return true;
  char text[128] = {};
  IMG_Err_FormatErrorCode(rc, text, sizeof text);
  std::fprintf(stderr, "scale_swap_bench: %s failed: 0x%08X %s\n", what, rc, text);
  return false;
}

// Pixels whose colour is not the expected one within `tolerance` levels: the left
// colour before column `edge`, the right colour from `edge + blur` on (the columns
// between are not checked).
uint64_t WrongPixels(HPAGE page, uint32_t edge, uint32_t blur, int tolerance) {
  uint32_t w = 0, h = 0;
  IMG_PageGetSize(page, &w, &h);
  DFrameBuffer* fb = reinterpret_cast<zor::Page*>(page)->frameBuffer;
  const uint8_t left[3] = {uint8_t(kLeft >> 16), uint8_t(kLeft >> 8), uint8_t(kLeft)};
  const uint8_t right[3] = {uint8_t(kRight >> 16), uint8_t(kRight >> 8), uint8_t(kRight)};
  uint64_t wrong = 0;
  for (uint32_t y = 0; y < h; ++y) {
    DBitsData bits = {};
    ZRESULT rc = RC_OK;
    const uint8_t* row = fb->LockRow(y, ZB_LOCK_READ, &bits, &rc);
    if (!row) return UINT64_MAX;
    for (uint32_t x = 0; x < w; ++x) {
      if (x >= edge && x < edge + blur) continue;
      const uint8_t* want = x < edge ? left : right;
      const uint8_t* p = row + size_t(x) * 3;
      wrong += abs(p[0] - want[0]) > tolerance || abs(p[1] - want[1]) > tolerance || abs(p[2] - want[2]) > tolerance;
    }
    fb->UnlockRow(&bits);
  }
  return wrong;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t height = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 21846;
  const char* folder = argc > 2 ? argv[2] : nullptr;
  if (height < 4) height = 21846;
  const double gib = double(uint64_t(kWidth) * 3 * height) / (1024.0 * 1024 * 1024);
  const uint64_t peakAtStart = zbench::PeakResidentBytes();

  // Every page from now on goes to a file as soon as it reaches 64 KiB.
  if (!Ok(IMG_SetDefaultSwapParamsA(folder, kViewSize, 0, 1), "IMG_SetDefaultSwapParamsA")) return 1;
  auto t0 = std::chrono::steady_clock::now();
  HPAGE page = nullptr;
  if (!Ok(IMG_PageCreateNew(kWidth, height, PF_RGB24, kRight, &page), "IMG_PageCreateNew")) return 1;
  const ZB_RECT leftHalf = {0, 0, int32_t(kWidth / 2), int32_t(height)};
  if (!Ok(IMG_PageFill(page, &leftHalf, kLeft, 0), "IMG_PageFill")) return 1;
  const double createS = Seconds(t0);
  uint32_t inMemory = 1;
  IMG_PageIsInMemory(page, &inMemory);

  struct Step {
    const char* what;
    uint32_t w, h;
    double seconds = 0;
    uint64_t wrong = 0;
    uint32_t inMemory = 1;
  };
  bool ok = true;
  // Area average into a new swapped page of half the size: the halves' edge falls on
  // an even column, so every result pixel averages one colour.
  Step area = {"area to 1/2 (into a page)", kWidth / 2, height / 2};
  HPAGE half = nullptr;
  if (!Ok(IMG_PageCreateNew(area.w, area.h, PF_RGB24, 0, &half), "IMG_PageCreateNew")) return 1;
  t0 = std::chrono::steady_clock::now();
  ok = Ok(IMG_PageScaleFrom(half, nullptr, page, nullptr, IMG_RESAMPLE_AREA), area.what);
  area.seconds = Seconds(t0);
  IMG_PageIsInMemory(half, &area.inMemory);
  area.wrong = WrongPixels(half, area.w / 2, 0, 0);
  IMG_PageDestroy(half);
  // The B-spline in place: destination columns 4999 and 5000 read both halves.
  Step spline = {"B-spline in place", 10000, uint32_t(uint64_t(height) * 10000 / kWidth)};
  t0 = std::chrono::steady_clock::now();
  ok = Ok(IMG_PageScale(page, spline.w, spline.h, IMG_RESAMPLE_BSPLINE), spline.what) && ok;
  spline.seconds = Seconds(t0);
  IMG_PageIsInMemory(page, &spline.inMemory);
  spline.wrong = WrongPixels(page, 4999, 2, 1);
  ok = ok && area.wrong == 0 && spline.wrong == 0;
  const Step steps[] = {area, spline};
  const uint64_t peak = zbench::PeakResidentBytes();
  IMG_PageDestroy(page);

  std::printf("scale_swap_bench: %u x %u 24-bit page, %.2f GiB, view size %u KiB, store %s\n", kWidth, height, gib, kViewSize / 1024,
              inMemory ? "IN MEMORY (not swapped!)" : "file-mapped");
  std::printf("%-30s %8s %10s %s\n", "step", "s", "wrong", "result store");
  std::printf("%-30s %8.2f\n", "create and fill", createS);
  for (const Step& s : steps)
    std::printf("%-30s %8.2f %10llu %s (%u x %u)\n", s.what, s.seconds, static_cast<unsigned long long>(s.wrong), s.inMemory ? "in memory" : "file-mapped", s.w, s.h);
  std::printf("peak resident: %.1f MiB (%.1f MiB at start) = %.1f views of %u KiB; the page is %.0f MiB\n", peak / 1048576.0, peakAtStart / 1048576.0,
              double(peak) / kViewSize, kViewSize / 1024, uint64_t(kWidth) * 3 * height / 1048576.0);
  return ok ? 0 : 1;
}
