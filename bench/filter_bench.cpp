// Benchmark of the neighbourhood filters on a 6000 x 4000 24-bit picture, one core,
// against OpenCV, libvips and Pillow measured in the same run: median 3 x 3 and 5 x 5,
// a 3 x 3 sharpening convolution, a 3 x 3 1-2-1 blur and a 5 x 5 1-4-6-4-1 blur (whose
// sums need more than 16 bits). Prints per operation the
// median time of each, the ratio peer / us (above 1: we are faster) and whether the
// peer's pixels equal ours ("yes", "no", "-" where it computes something else:
// OpenCV's medianBlur takes the middle value, ours the one below it; blurs round where
// ours truncate).
//
//   filter_bench [runs]          (default 7; Pillow via bench/peers_filter.py)
//   filter_bench swap [height]   a 32768 x height (default 21846, 2 GiB) 24-bit page in
//                                a swap file with 4 MiB views: median 3 x 3, the 3 x 3
//                                convolution and a mosaic, with the time of each and the
//                                peak resident memory against the view size
#include "bench_util.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "zorlib40.h"

#ifdef ZOR_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef ZOR_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace {

// A row is 18000 bytes, already a multiple of 4, so row alignment to 4 bytes would add no padding.
// The whole picture comes to 72,000,000 bytes.
constexpr uint32_t kWidth = 6000, kHeight = 4000;
constexpr size_t kBytes = size_t(kWidth) * kHeight * 3;

using zbench::MedianMs;

// Peers that take seconds per call are timed once: the median of seven runs would add
// minutes and change nothing about the ratio.
[[maybe_unused]] double PeerMs(int runs, const std::function<void()>& setup, const std::function<void()>& work) {
  // This trial run decides how the peer is measured. Above 1000 ms its time is the answer;
  // otherwise it is dropped and the median of a new series is returned, so the work is then called
  // again after the trial.
  const double first = MedianMs(1, setup, work);
  return first > 1000 ? first : MedianMs(runs, setup, work);
}

// A table line, created as {op, key}, so the order of the first two fields matters. The reference
// rows give just op. A peer missing from peers prints as "absent", one missing from same prints as
// "-".
struct Row {
  std::string op;
  // Also the name of the file that carries our result to the script, and the word the script's
  // output lines are matched by. It has to be free of blanks and at most 63 characters long, or
  // the line read back won't match.
  std::string key;  // the peer script's name
  double ours = 0;
  // Our pixels without row padding, 3 bytes each. They must be filled in before a peer is compared
  // or Pillow is started.
  std::vector<uint8_t> result;
  std::map<std::string, double> peers;  // ms
  std::map<std::string, std::string> same;  // peer -> "yes" / "no" / "-"
};

// The size test comes first, so memcmp can't read past the shorter buffer. The callers sit inside
// the OpenCV and libvips blocks; in a build with neither, the attribute keeps the compiler quiet
// about an unused function.
[[maybe_unused]] const char* Same(const uint8_t* theirs, size_t size, const std::vector<uint8_t>& ours) {
  return size == ours.size() && memcmp(theirs, ours.data(), size) == 0 ? "yes" : "no";
}

// Pillow on the same bytes: lines "<op> <median ms> <1 when its pixels equal ours>".
void RunPillow(const std::vector<uint8_t>& picture, std::vector<Row*>& rows, int runs) {
#ifndef _WIN32
  const zbench::PeerFolder folder("filter_bench_");
  // An early return leaves the rows untouched, and the table then shows Pillow as absent.
  if (!folder.ok()) return;
  // The files hold bare pixels with no header, which is why the command line carries width and
  // height. After a failed write the && chain writes nothing more and the script isn't started.
  bool ok = zbench::WriteFileBytes(folder.Path("picture"), picture);
  for (Row* r : rows) ok = ok && zbench::WriteFileBytes(folder.Path(r->key), r->result);
  if (ok) {
    const std::string cmd =
        zbench::PeerScriptCommand("peers_filter.py", folder.Path() + " " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " " + std::to_string(runs));
    if (FILE* f = popen(cmd.c_str(), "r")) {
      char op[64];
      double ms;
      int same;
      // Reading ends at the end of the output or at the first line that doesn't parse into three
      // fields; what was stored before that stays. An operation that matches no key is skipped.
      while (fscanf(f, "%63s %lf %d", op, &ms, &same) == 3)
        for (Row* r : rows)
          if (r->key == op) {
            r->peers["Pillow"] = ms;
            // A negative flag stands for "not comparable": -1 gives "-", 0 gives "no", 1 gives
            // "yes".
            r->same["Pillow"] = same < 0 ? "-" : same ? "yes" : "no";
          }
      // Waits for the script to end. Its exit status isn't looked at, so a script that stops
      // halfway still contributes the lines it had printed.
      pclose(f);
    }
  }
#else
  (void)picture, (void)rows, (void)runs;
#endif
}

// Turns a library result into a bool, so calls can be chained with &&, and reports a failure on
// stderr, apart from the table on stdout.
bool Ok(ZRESULT rc, const char* what) {
  if (!RC_FAILED_CODE(rc)) return true;
  // Zeroed so that the message still prints as a valid, empty string if the formatting call leaves
  // the buffer untouched.
  char text[128] = {};
  IMG_Err_FormatErrorCode(rc, text, sizeof text);
  fprintf(stderr, "filter_bench: %s failed: 0x%08X %s\n", what, rc, text);
  return false;
}

// A 2 GiB page in a swap file: each filter's time and the process's peak memory.
int RunSwapped(uint32_t height) {
  // A row takes 32768 * 3 = 98304 bytes. The default 21846 rows make 2,147,549,184 bytes, the
  // first height that goes past 2^31; 21845 rows would stay just below it.
  constexpr uint32_t kSwapWidth = 32768, kViewSize = 0x400000;
  // Widened before multiplying: in 32 bits the product would wrap from a height of 43691 on.
  const uint64_t pageBytes = uint64_t(kSwapWidth) * 3 * height;
  // The peak is a high-water mark that doesn't fall again, so the baseline has to be read before
  // the page exists.
  const uint64_t peakAtStart = zbench::PeakResidentBytes();
  // The defaults must be in place before the page is created, because no swap parameters are set
  // on the page itself.
  if (!Ok(IMG_SetDefaultSwapParamsA(nullptr, kViewSize, 0, 1), "IMG_SetDefaultSwapParamsA")) return 1;
  HPAGE page = nullptr;
  auto t0 = std::chrono::steady_clock::now();
  if (!Ok(IMG_PageCreateNew(kSwapWidth, height, PF_RGB24, 0xFF405060, &page), "IMG_PageCreateNew")) return 1;
  // Starts at 1, so a query that fails without writing shows up as "in memory" and not as a
  // swapped page.
  uint32_t inMemory = 1;
  IMG_PageIsInMemory(page, &inMemory);
  printf("filter_bench swap: %u x %u 24-bit page, %.2f GiB, view size %u KiB, store %s\n", kSwapWidth, height, pageBytes / 1073741824.0, kViewSize / 1024,
         inMemory ? "IN MEMORY (not swapped!)" : "file-mapped");
  printf("%-34s %10s %14s\n", "step", "s", "peak MiB");
  // The filter call is an argument of step, so it has already finished when the body reads the
  // clock. The time runs from t0, which is set again after printing, so the output isn't charged
  // to the next step.
  auto step = [&](const char* what, ZRESULT rc) {
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    printf("%-34s %10.2f %14.1f\n", what, s, zbench::PeakResidentBytes() / 1048576.0);
    t0 = std::chrono::steady_clock::now();
    return Ok(rc, what);
  };
  // The creation result was checked above, so this just reports the time since t0, which was
  // started before the page was made.
  bool ok = step("create (fills the page)", RC_OK);
  // The page is filled with a single colour; the noise gives the filters after it varying pixels.
  // From here on a failed step skips the remaining ones, but the page is still destroyed and the
  // summary printed.
  ok = ok && step("noise, amount 40", IMG_PageFilterNoise(page, nullptr, 40, 0));
  ok = ok && step("median 3 x 3 (2 GiB copy, in place)", IMG_PageFilterMedian(page, 1, 0));
  ok = ok && step("3 x 3 sharpen (new 2 GiB store)", IMG_PageFilterStdMatrix(page, IMG_MATRIX_SHARPEN));
  ok = ok && step("mosaic 16 x 16 average", IMG_PageFilterMosaic(page, 16, 16, IMG_MOSAIC_AVERAGE));
  // Asked again because the filters may have replaced the store the page started with.
  IMG_PageIsInMemory(page, &inMemory);
  IMG_PageDestroy(page);
  const uint64_t peak = zbench::PeakResidentBytes();
  printf("store after the filters: %s\n", inMemory ? "IN MEMORY" : "file-mapped");
  // The peak includes what the process used at the start. With 4 MiB views, a peak of 64 MiB
  // prints as 16.0 views.
  printf("peak resident: %.1f MiB (%.1f MiB at start) = %.1f views of %u KiB; the page is %.0f MiB\n", peak / 1048576.0, peakAtStart / 1048576.0,
         double(peak) / kViewSize, kViewSize / 1024, pageBytes / 1048576.0);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "swap") == 0) {
    // strtoul gives 0 for text that isn't a number; the next line replaces 0 by the default
    // height.
    const uint32_t height = argc > 2 ? uint32_t(strtoul(argv[2], nullptr, 10)) : 21846;
    return RunSwapped(height ? height : 21846);
  }
  // atoi gives 0 for text that isn't a number, and max raises that to a single run; the default of
  // 7 applies just when the argument is left out.
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
  const std::vector<uint8_t> picture = zbench::MakeGradientPicture(kWidth, kHeight);
  HPAGE page = zbench::PageFromBytes(kWidth, kHeight, PF_RGB24, 0, picture, 3);
  HPAGE work = nullptr;
  // Untimed setup before each run: drops the previous result and clones the untouched page, so a
  // filter doesn't work on its own output. After the last run, work still holds that run's result,
  // which is what gets compared. The null test covers the first call.
  auto restore = [&] {
    if (work) IMG_PageDestroy(work);
    IMG_PageClone(page, &work, nullptr);
  };

  Row memcpyRow{"memcpy (reference)"}, freshRow{"memcpy into a new buffer"};
  {
    // The vector zeroes its memory, so the target is already faulted in before timing. The second
    // reference copies into a new allocation each run and so also pays for memory the system has
    // to supply.
    std::vector<uint8_t> dst(kBytes);
    memcpyRow.ours = MedianMs(runs, nullptr, [&] { memcpy(dst.data(), picture.data(), kBytes); });
    uint8_t* fresh = nullptr;
    freshRow.ours = MedianMs(
        runs, [&] { fresh = static_cast<uint8_t*>(malloc(kBytes)); }, [&] { memcpy(fresh, picture.data(), kBytes); },
        [&] {
          // The volatile read makes the copy count as used; without it the optimiser could drop a
          // memcpy into memory that is freed right away.
          volatile uint8_t sink = fresh[kBytes / 2];
          (void)sink;
          free(fresh);
        });
  }
  Row median3{"median 3x3", "median3"}, median5{"median 5x5", "median5"}, sharpen{"3x3 sharpen (-1, 9)", "sharpen"}, blur{"3x3 blur 1-2-1 / 16", "blur"},
      blur5{"5x5 blur 1-4-6-4-1 / 256", "blur5"};
  const int32_t gauss[5] = {1, 4, 6, 4, 1};
  std::vector<int32_t> gauss5;
  // Row by row outer product: 1 4 6 4 1, then 4 16 24 16 4, then 6 24 36 24 6, and back. The
  // weights add up to 16 * 16 = 256, the divisor used below.
  for (int32_t a : gauss)
    for (int32_t b : gauss) gauss5.push_back(a * b);
  // Times one of our filters and keeps its pixels. The lambda reads work by reference because
  // restore puts a new handle there for each run; the pixels must be copied out before the next
  // call destroys that page.
  auto ours = [&](Row& row, const std::function<ZRESULT(HPAGE)>& op) {
    row.ours = MedianMs(runs, restore, [&] { op(work); });
    row.result = zbench::PackedRows(work, 3);
  };
  // The second argument is a radius: 1 gives 3 x 3, 2 gives 5 x 5.
  ours(median3, [](HPAGE p) { return IMG_PageFilterMedian(p, 1, 0); });
  ours(median5, [](HPAGE p) { return IMG_PageFilterMedian(p, 2, 0); });
  ours(sharpen, [](HPAGE p) { return IMG_PageFilterStdMatrix(p, IMG_MATRIX_SHARPEN); });
  ours(blur, [](HPAGE p) { return IMG_PageFilterStdMatrix(p, IMG_MATRIX_BLUR_GAUSS); });
  ours(blur5, [&](HPAGE p) {
    // The matrix points into gauss5 and doesn't own the weights, so the vector must stay alive and
    // unchanged during the call.
    const FilterMatrix m = {5, 256, 0, gauss5.data()};
    return IMG_PageFilterMatrix(p, &m, 0);
  });
  // work keeps its old handle value from here on, so restore must not be called again.
  IMG_PageDestroy(work);

#ifdef ZOR_HAVE_OPENCV
  {
    cv::setNumThreads(1);
    // Wraps the picture's bytes without copying them. The cast is needed because Mat takes a
    // non-const pointer; src is only read. The rows are packed, so the default step of width * 3
    // fits.
    cv::Mat src(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(picture.data()));
    cv::Mat dst;
    // Without this setup dst keeps its buffer from run to run, since OpenCV reuses an output of
    // the same size and type. Releasing it makes each run allocate anew.
    auto fresh = [&] { dst.release(); };
    // Compares whatever dst holds now, so it has to be called right after the timings of its own
    // row. Both OpenCV columns get the same verdict.
    auto same = [&](Row& row) { row.same["OpenCV"] = row.same["OpenCV new out"] = Same(dst.data, dst.total() * dst.elemSize(), row.result); };
    median3.peers["OpenCV"] = MedianMs(runs, nullptr, [&] { cv::medianBlur(src, dst, 3); });
    median3.peers["OpenCV new out"] = MedianMs(runs, fresh, [&] { cv::medianBlur(src, dst, 3); });
    median3.same["OpenCV"] = median3.same["OpenCV new out"] = "-";
    median5.peers["OpenCV"] = MedianMs(runs, nullptr, [&] { cv::medianBlur(src, dst, 5); });
    median5.peers["OpenCV new out"] = MedianMs(runs, fresh, [&] { cv::medianBlur(src, dst, 5); });
    median5.same["OpenCV"] = median5.same["OpenCV new out"] = "-";
    // The weights add up to 9 - 8 = 1, so flat areas keep their value and no divisor is needed.
    const cv::Mat sharpenKernel = (cv::Mat_<float>(3, 3) << -1, -1, -1, -1, 9, -1, -1, -1, -1);
    sharpen.peers["OpenCV"] = MedianMs(runs, nullptr, [&] { cv::filter2D(src, dst, -1, sharpenKernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE); });
    sharpen.peers["OpenCV new out"] = MedianMs(runs, fresh, [&] { cv::filter2D(src, dst, -1, sharpenKernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE); });
    same(sharpen);
    const cv::Mat blurKernel = (cv::Mat_<float>(3, 3) << 1, 2, 1, 2, 4, 2, 1, 2, 1) / 16.0f;
    blur.peers["OpenCV"] = MedianMs(runs, nullptr, [&] { cv::filter2D(src, dst, -1, blurKernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE); });
    blur.peers["OpenCV new out"] = MedianMs(runs, fresh, [&] { cv::filter2D(src, dst, -1, blurKernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE); });
    blur.same["OpenCV"] = blur.same["OpenCV new out"] = "-";
    cv::Mat blur5Kernel(5, 5, CV_32F);
    // i runs through the rows: i = 7 is row 1, column 2, with weight 24, stored as 24 / 256 =
    // 0.09375.
    for (int i = 0; i < 25; ++i) blur5Kernel.at<float>(i / 5, i % 5) = float(gauss5[i]) / 256.0f;
    blur5.peers["OpenCV"] = MedianMs(runs, nullptr, [&] { cv::filter2D(src, dst, -1, blur5Kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE); });
    blur5.peers["OpenCV new out"] = MedianMs(runs, fresh, [&] { cv::filter2D(src, dst, -1, blur5Kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE); });
    blur5.same["OpenCV"] = blur5.same["OpenCV new out"] = "-";
  }
#endif
#ifdef ZOR_HAVE_VIPS
  if (VIPS_INIT(argv[0]) == 0) {
    vips_concurrency_set(1);
    // With the operation cache on, libvips could answer a repeated call from an earlier one and
    // the later runs would measure little.
    vips_cache_set_max(0);
    // The image refers to the picture's memory without copying, so picture has to outlive src.
    VipsImage* src = vips_image_new_from_memory(picture.data(), kBytes, kWidth, kHeight, 3, VIPS_FORMAT_UCHAR);
    // Each run renders the whole result into memory; the last one is kept to compare.
    std::vector<uint8_t> last;
    // Wraps a libvips call into a timed run. The call just sets up a pipeline; the pixels are
    // computed by vips_image_write_to_memory, so leaving that out would time next to nothing.
    // build is captured by value because the returned lambda outlives the parameter.
    auto render = [&](const std::function<int(VipsImage**)>& build) {
      return [&, build] {
        VipsImage* out = nullptr;
        if (build(&out) == 0) {
          size_t size = 0;
          void* bytes = vips_image_write_to_memory(out, &size);
          last.assign(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);
          g_free(bytes);
          g_object_unref(out);
        }
      };
    };
    // The rank one below the middle, as ours.
    median3.peers["libvips"] = PeerMs(runs, nullptr, render([&](VipsImage** out) { return vips_rank(src, out, 3, 3, 3, nullptr); }));
    median3.same["libvips"] = Same(last.data(), last.size(), median3.result);
    // The index counts from 0 in the sorted window: of 25 values the middle is 12, so 11 is the
    // one below. For 3 x 3 the middle is 4 and the index 3.
    median5.peers["libvips"] = PeerMs(runs, nullptr, render([&](VipsImage** out) { return vips_rank(src, out, 5, 5, 11, nullptr); }));
    median5.same["libvips"] = Same(last.data(), last.size(), median5.result);
    VipsImage* sharpenMask = vips_image_new_matrixv(3, 3, -1.0, -1.0, -1.0, -1.0, 9.0, -1.0, -1.0, -1.0, -1.0);
    sharpen.peers["libvips"] = PeerMs(runs, nullptr, render([&](VipsImage** out) { return vips_conv(src, out, sharpenMask, "precision", VIPS_PRECISION_INTEGER, nullptr); }));
    sharpen.same["libvips"] = Same(last.data(), last.size(), sharpen.result);
    VipsImage* blurMask = vips_image_new_matrixv(3, 3, 1.0, 2.0, 1.0, 2.0, 4.0, 2.0, 1.0, 2.0, 1.0);
    // The sum is divided by scale: a flat area of 100 gives 1600 / 16 = 100.
    vips_image_set_double(blurMask, "scale", 16);
    blur.peers["libvips"] = PeerMs(runs, nullptr, render([&](VipsImage** out) { return vips_conv(src, out, blurMask, "precision", VIPS_PRECISION_INTEGER, nullptr); }));
    blur.same["libvips"] = "-";
    VipsImage* blur5Mask = vips_image_new_matrix(5, 5);
    // VIPS_MATRIX takes column then row, the reverse of Mat::at above. These weights are
    // symmetric, so a mix-up would show only with other kernels.
    for (int i = 0; i < 25; ++i) *VIPS_MATRIX(blur5Mask, i % 5, i / 5) = gauss5[i];
    vips_image_set_double(blur5Mask, "scale", 256);
    blur5.peers["libvips"] = PeerMs(runs, nullptr, render([&](VipsImage** out) { return vips_conv(src, out, blur5Mask, "precision", VIPS_PRECISION_INTEGER, nullptr); }));
    blur5.same["libvips"] = "-";
    g_object_unref(blur5Mask);
    g_object_unref(sharpenMask);
    g_object_unref(blurMask);
    g_object_unref(src);
  }
#endif
  std::vector<Row*> rows = {&median3, &median5, &sharpen, &blur, &blur5};
  RunPillow(picture, rows, runs);
  IMG_PageDestroy(page);

  // These strings are the map keys used above and must match them exactly; a different spelling
  // prints as "absent".
  const char* peers[] = {"OpenCV", "OpenCV new out", "libvips", "Pillow"};
  printf("filters on %u x %u x 24 bit, one core, median of %d runs (ms; ratio = peer / zorlib40; = : same pixels as ours)\n", kWidth, kHeight, runs);
  printf("zorlib40's medians copy the page into a new padded store and filter in place; its convolutions build a new store each run.\n\n");
  printf("%-26s %10s", "operation", "zorlib40");
  for (const char* p : peers) printf(" %22s", p);
  printf("\n");
  for (const Row* r : {&memcpyRow, &freshRow}) printf("%-26s %10.2f\n", r->op.c_str(), r->ours);
  for (const Row* r : rows) {
    printf("%-26s %10.2f", r->op.c_str(), r->ours);
    for (const char* p : peers) {
      auto it = r->peers.find(p);
      if (it == r->peers.end()) {
        printf(" %22s", "absent");
        continue;
      }
      auto same = r->same.find(p);
      char cell[48];
      // With 20 ms for ours and 50 ms for the peer, the cell reads "50.00 (x2.50) =yes".
      snprintf(cell, sizeof cell, "%.2f (x%.2f) =%s", it->second, it->second / r->ours, same == r->same.end() ? "-" : same->second.c_str());
      printf(" %22s", cell);
    }
    printf("   x%.1f memcpy\n", r->ours / memcpyRow.ours);
  }
  return 0;
}
