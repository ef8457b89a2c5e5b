// Benchmark of the tone and colour adjustments on a 6000 x 4000 24-bit picture, one
// core, against OpenCV, libvips and Pillow measured in the same run. Prints per
// operation the median time of each, the ratio peer / us (above 1: we are faster) and
// whether the peer's result equals ours where the operation is the same.
//
//   adjust_bench [runs]      (default 7; Pillow via bench/peers_adjust.py if python3
//                             with PIL is present)
#include "bench_util.h"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <algorithm>

#include "zorlib40.h"

#ifdef ZOR_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef ZOR_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace {

// Times five picture adjustments of the library against the peer libraries built in and against
// Pillow, then prints one table line for each. main makes a single picture, runs our side first
// and keeps the resulting bytes, because peers' results are compared with them. MedianMs does the
// timing, with a refill step where an operation changes its picture in place. Each operation has a
// Row that gathers its times and verdicts; the rows are put in the table only once the peers have
// been added.
constexpr uint32_t kWidth = 6000, kHeight = 4000;
// 72,000,000 bytes: rows of 18,000 bytes without padding.
constexpr size_t kBytes = size_t(kWidth) * kHeight * 3;

using zbench::MedianMs;

std::vector<uint8_t> MakePicture() { return zbench::MakeGradientPicture(kWidth, kHeight); }

// Our page with the picture's bytes; `packed` reads its rows out without padding.
struct OurPage {
  HPAGE page = nullptr;
  explicit OurPage(const std::vector<uint8_t>& bytes) {
    if (IMG_PageCreateNew(kWidth, kHeight, PF_RGB24, 0, &page) != RC_OK) {
      fprintf(stderr, "cannot create the page\n");
      exit(1);
    }
    Load(bytes);
  }
  ~OurPage() { IMG_PageDestroy(page); }
  void Load(const std::vector<uint8_t>& bytes) {
    DBitsData bits{};
    IMG_PageLockBlock(page, nullptr, ZB_LOCK_WRITE, &bits);
    // Rows are copied one by one because the page's stride may be longer than the 18,000 bytes a
    // picture row has.
    for (uint32_t y = 0; y < kHeight; ++y) memcpy(bits.bits + int64_t(y) * bits.stride, &bytes[size_t(y) * kWidth * 3], kWidth * 3);
    IMG_PageUnlockBlock(page, &bits);
  }
  // The reverse of Load; the tight layout lets the result be compared with a peer's in one memcmp.
  std::vector<uint8_t> Packed() const {
    std::vector<uint8_t> out(kBytes);
    DBitsData bits{};
    IMG_PageLockBlock(page, nullptr, ZB_LOCK_READ, &bits);
    for (uint32_t y = 0; y < kHeight; ++y) memcpy(&out[size_t(y) * kWidth * 3], bits.bits + int64_t(y) * bits.stride, kWidth * 3);
    IMG_PageUnlockBlock(page, &bits);
    return out;
  }
};

// The maps are keyed by peer name, and the printing loop looks up the same spellings; a name
// without a time is shown as absent.
struct Row {
  std::string op;
  double ours = 0;
  std::map<std::string, double> peers;  // ms
  std::map<std::string, std::string> exact;  // "yes", "no", "-" (a different algorithm)
};

// Pillow timings from bench/peers_adjust.py: lines "<op> <ms>".
std::map<std::string, double> RunPillow(int runs) {
  // Size and run count are passed on so that the script can work on an equally large picture,
  // equally often.
  return zbench::RunPeerScript("peers_adjust.py", std::to_string(kWidth) + " " + std::to_string(kHeight) + " " + std::to_string(runs));
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number gives 0 from atoi and is raised to 1 run.
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
  const std::vector<uint8_t> picture = MakePicture();
  OurPage page(picture);
  std::vector<Row> rows;

  // Level tables: the same for the three channels, and one per channel.
  uint8_t oneTable[256], blueT[256], greenT[256], redT[256];
  // The tables for the peers use the same settings as the IMG_PageCorrection calls below.
  IMG_Calculate_BCG(20, 1.2, 0.8, oneTable);
  IMG_Calculate_BCG(15, 1.1, 0.9, blueT);
  IMG_Calculate_BCG(-10, 1.3, 1.2, greenT);
  IMG_Calculate_BCG(5, 0.9, 0.7, redT);

  // The page operations change the page itself, so the picture is put back first: two inversions
  // in a row would return the original.
  auto reload = [&] { page.Load(picture); };
  Row memcpyRow{"memcpy (reference)"};
  {
    std::vector<uint8_t> dst(kBytes);
    memcpyRow.ours = MedianMs(runs, nullptr, [&] { memcpy(dst.data(), picture.data(), kBytes); });
  }

  Row levels1{"levels, one table"}, levels3{"levels, three tables"}, invert{"invert"}, hls{"hue/light/sat"}, swap{"swap red/blue"};
  std::vector<uint8_t> ourLevels1, ourLevels3, ourInvert;
  levels1.ours = MedianMs(runs, reload, [&] { IMG_PageCorrection(page.page, 20, 20, 20, 1.2, 1.2, 1.2, 0.8, 0.8, 0.8, nullptr); });
  // Taken before the next measurement reloads the page and the result is lost.
  ourLevels1 = page.Packed();
  // Settings come in the order red, green, blue: 5, -10 and 15 match redT, greenT and blueT.
  levels3.ours = MedianMs(runs, reload, [&] { IMG_PageCorrection(page.page, 5, -10, 15, 0.9, 1.3, 1.1, 0.7, 1.2, 0.9, nullptr); });
  ourLevels3 = page.Packed();
  invert.ours = MedianMs(runs, reload, [&] { IMG_PageInvert(page.page, nullptr); });
  ourInvert = page.Packed();
  hls.ours = MedianMs(runs, reload, [&] { IMG_PageAdjustHLS(page.page, nullptr, 30, 0.1, 0.2); });
  swap.ours = MedianMs(runs, reload, [&] { IMG_PageSwapChannels(page.page, 2); });
  const std::vector<uint8_t> ourSwap = page.Packed();

#ifdef ZOR_HAVE_OPENCV
  {
    cv::setNumThreads(1);
    // Wraps the picture without copying it, so src must only be read: later peers use the same
    // bytes.
    cv::Mat src(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(picture.data()));
    cv::Mat img = src.clone(), out;
    // memcmp reads the whole picture in one go, which needs a matrix without gaps between rows.
    auto same = [](const cv::Mat& m, const std::vector<uint8_t>& ours) { return m.isContinuous() && memcmp(m.data, ours.data(), kBytes) == 0 ? "yes" : "no"; };
    cv::Mat lut1(1, 256, CV_8UC1, oneTable);
    levels1.peers["OpenCV"] = MedianMs(runs, nullptr, [&] { cv::LUT(src, lut1, out); });
    levels1.exact["OpenCV"] = same(out, ourLevels1);
    std::vector<uint8_t> lut3Bytes(768);
    // One entry for each channel in the picture's blue, green, red order: level 10 sits at bytes
    // 30, 31 and 32.
    for (int i = 0; i < 256; ++i) {
      lut3Bytes[i * 3] = blueT[i];
      lut3Bytes[i * 3 + 1] = greenT[i];
      lut3Bytes[i * 3 + 2] = redT[i];
    }
    cv::Mat lut3(1, 256, CV_8UC3, lut3Bytes.data());
    levels3.peers["OpenCV"] = MedianMs(runs, nullptr, [&] { cv::LUT(src, lut3, out); });
    levels3.exact["OpenCV"] = same(out, ourLevels3);
    // Refilled row by row like our page, so both start from the same cache state.
    auto refill = [&] {
      for (uint32_t y = 0; y < kHeight; ++y) memcpy(img.ptr(y), src.ptr(y), size_t(kWidth) * 3);
    };
    invert.peers["OpenCV"] = MedianMs(runs, refill, [&] { cv::bitwise_not(img, img); });
    invert.exact["OpenCV"] = same(img, ourInvert);
    cv::Mat hlsMat;
    hls.peers["OpenCV"] = MedianMs(runs, nullptr, [&] {
      cv::cvtColor(src, hlsMat, cv::COLOR_BGR2HLS_FULL);
      // Only the hue moves; on the FULL scale 21 of 256 steps is about 29.5 degrees.
      cv::add(hlsMat, cv::Scalar(21, 0, 0), hlsMat);
      cv::cvtColor(hlsMat, out, cv::COLOR_HLS2BGR_FULL);
    });
    hls.exact["OpenCV"] = "-";
    swap.peers["OpenCV"] = MedianMs(runs, nullptr, [&] { cv::cvtColor(src, out, cv::COLOR_BGR2RGB); });
    swap.exact["OpenCV"] = same(out, ourSwap);
  }
#endif

#ifdef ZOR_HAVE_VIPS
  // When libvips does not start, its column stays absent.
  if (VIPS_INIT(argv[0]) == 0) {
    vips_concurrency_set(1);
    // With the operation cache on, a repeated run could be answered from an earlier result instead
    // of computing it.
    vips_cache_set_max(0);
    // libvips uses these bytes in place, so picture has to outlive src.
    VipsImage* src = vips_image_new_from_memory(picture.data(), kBytes, kWidth, kHeight, 3, VIPS_FORMAT_UCHAR);
    std::vector<uint8_t> lut3Bytes(768);
    for (int i = 0; i < 256; ++i) {
      lut3Bytes[i * 3] = blueT[i];
      lut3Bytes[i * 3 + 1] = greenT[i];
      lut3Bytes[i * 3 + 2] = redT[i];
    }
    VipsImage* lut1 = vips_image_new_from_memory(oneTable, 256, 256, 1, 1, VIPS_FORMAT_UCHAR);
    VipsImage* lut3 = vips_image_new_from_memory(lut3Bytes.data(), 768, 256, 1, 3, VIPS_FORMAT_UCHAR);
    // Holds the bytes of the latest run, so each same() call must directly follow the timing it
    // judges.
    std::vector<uint8_t> last;
    // Each run evaluates the operation into memory (vips is lazy).
    auto timeVips = [&](const std::function<VipsImage*()>& build) {
      return MedianMs(runs, nullptr, [&] {
        VipsImage* out = build();
        size_t size = 0;
        void* mem = out ? vips_image_write_to_memory(out, &size) : nullptr;
        if (mem && size == kBytes) last.assign(static_cast<uint8_t*>(mem), static_cast<uint8_t*>(mem) + size);
        g_free(mem);
        if (out) g_object_unref(out);
      });
    };
    auto same = [&](const std::vector<uint8_t>& ours) { return last == ours ? "yes" : "no"; };
    levels1.peers["libvips"] = timeVips([&] { VipsImage* o = nullptr; vips_maplut(src, &o, lut1, nullptr); return o; });
    levels1.exact["libvips"] = same(ourLevels1);
    levels3.peers["libvips"] = timeVips([&] { VipsImage* o = nullptr; vips_maplut(src, &o, lut3, nullptr); return o; });
    levels3.exact["libvips"] = same(ourLevels3);
    invert.peers["libvips"] = timeVips([&] { VipsImage* o = nullptr; vips_invert(src, &o, nullptr); return o; });
    invert.exact["libvips"] = same(ourInvert);
    hls.peers["libvips"] = timeVips([&] {
      // sRGB -> HSV, turn the hue, back.
      VipsImage *t = nullptr, *hsv = nullptr, *turned = nullptr, *o = nullptr;
      src->Type = VIPS_INTERPRETATION_sRGB;
      double add[3] = {21, 0, 0}, mul[3] = {1, 1, 1};
      if (vips_sRGB2HSV(src, &hsv, nullptr) == 0 && vips_linear(hsv, &t, mul, add, 3, "uchar", TRUE, nullptr) == 0) {
        // The label tells the conversion back to read the bands as hue, saturation and value.
        t->Type = VIPS_INTERPRETATION_HSV;
        vips_HSV2sRGB(t, &turned, nullptr);
      }
      o = turned;
      // turned keeps its own references to its inputs, so these can be dropped before it is
      // evaluated.
      if (hsv) g_object_unref(hsv);
      if (t) g_object_unref(t);
      return o;
    });
    hls.exact["libvips"] = "-";
    swap.peers["libvips"] = timeVips([&] {
      VipsImage *r = nullptr, *g = nullptr, *b = nullptr;
      vips_extract_band(src, &b, 0, nullptr);
      vips_extract_band(src, &g, 1, nullptr);
      vips_extract_band(src, &r, 2, nullptr);
      // Joined in reverse order, so the first and third bands change places.
      VipsImage* bands[3] = {r, g, b};
      VipsImage* o = nullptr;
      vips_bandjoin(bands, &o, 3, nullptr);
      g_object_unref(r);
      g_object_unref(g);
      g_object_unref(b);
      return o;
    });
    swap.exact["libvips"] = same(ourSwap);
    g_object_unref(lut1);
    g_object_unref(lut3);
    g_object_unref(src);
  }
#endif

  const std::map<std::string, double> pillow = RunPillow(runs);
  // key is the operation name as the script prints it; without a line for it the column stays
  // absent.
  auto pil = [&](Row& row, const char* key) {
    auto it = pillow.find(key);
    if (it != pillow.end()) {
      row.peers["Pillow"] = it->second;
      row.exact["Pillow"] = "-";
    }
  };
  pil(levels1, "levels1");
  pil(levels3, "levels3");
  pil(invert, "invert");
  pil(hls, "hls");
  pil(swap, "swap");
  // Rows are copied here, so a time added later would not be printed.
  rows = {levels1, levels3, invert, hls, swap};

  printf("adjust_bench: %u x %u, 24-bit, one core, median of %d runs (ms); ratio = peer / ours, >1 means we are faster\n", kWidth, kHeight, runs);
  printf("memcpy of the picture: %.1f ms\n\n", memcpyRow.ours);
  printf("%-22s %9s  %-30s %-30s %-30s\n", "operation", "ours", "OpenCV (ratio, same bytes)", "libvips (ratio, same bytes)", "Pillow (ratio)");
  for (const Row& r : rows) {
    printf("%-22s %9.1f ", r.op.c_str(), r.ours);
    for (const char* peer : {"OpenCV", "libvips", "Pillow"}) {
      auto it = r.peers.find(peer);
      char cell[64];
      if (it == r.peers.end()) {
        snprintf(cell, sizeof cell, "absent");
      } else {
        auto ex = r.exact.find(peer);
        // A peer at 30 ms against our 20 ms shows 1.50x.
        snprintf(cell, sizeof cell, "%.1f (%.2fx, %s)", it->second, it->second / r.ours, ex == r.exact.end() ? "-" : ex->second.c_str());
      }
      printf(" %-30s", cell);
    }
    printf("\n");
  }
  printf("\n'-' in 'same bytes': not compared. Hue/lightness/saturation peers use their own formulas (HLS or HSV in\n"
         "single precision or 8-bit steps), so only the time compares; Pillow runs on its own picture of the same size.\n");
  return 0;
}
