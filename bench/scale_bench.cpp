// Benchmark of scaling, one core: a 6000 x 4000 24-bit picture down to 1500 x 1000 by
// area average, cubic and nearest neighbour, and a 1500 x 1000 picture up to 6000 x
// 4000 by cubic and nearest neighbour, against OpenCV, libvips and Pillow in the same
// run, next to memcpy of the large picture. Prints the median times, the ratios peer /
// zorlib40 (above 1: we are faster) and the mean squared error (per channel) of every
// result against every other one, so that a fast wrong answer shows. The peers' cubic
// filters are not ours (OpenCV and Pillow use cubic convolution, we the smoother
// B-spline), so their errors against us measure that difference, not a fault.
//
// zorlib40 is timed twice: IMG_PageScaleFrom into a page of the result's size made
// beforehand (as OpenCV into a reused output), and IMG_PageScale, which builds the new
// store (whose memory the system faults in on first touch) and frees the old one, as
// a call that returns a new picture does (OpenCV into a new output, libvips, Pillow).
//
//   scale_bench [runs]       (default 7; Pillow via bench/peers_scale.py when Debian's
//                             python3 with PIL is present)
#include "bench_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

constexpr uint32_t kBigW = 6000, kBigH = 4000, kSmallW = 1500, kSmallH = 1000;

using zbench::MedianMs;

struct Op {
  const char* key;  // as the Pillow script names it
  const char* label;
  bool up;
  int method;
};
const Op kOps[] = {
    {"down_area", "downscale 4x area", false, IMG_RESAMPLE_AREA},
    {"down_cubic", "downscale 4x cubic", false, IMG_RESAMPLE_BSPLINE},
    {"down_nearest", "downscale 4x nearest", false, IMG_RESAMPLE_NEAREST},
    {"up_cubic", "upscale 4x cubic", true, IMG_RESAMPLE_BSPLINE},
    {"up_nearest", "upscale 4x nearest", true, IMG_RESAMPLE_NEAREST},
};
constexpr size_t kOpCount = sizeof kOps / sizeof kOps[0];

struct Result {
  double ms = -1;
  std::vector<uint8_t> pixels;  // blue, green, red rows of the result, unpadded
};

// Mean squared error per channel; negative when the sizes differ.
double Mse(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.empty() || a.size() != b.size()) return -1;
  uint64_t sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int d = int(a[i]) - int(b[i]);
    sum += uint64_t(d * d);
  }
  return double(sum) / double(a.size());
}

// Pillow through bench/peers_scale.py: times, and results read back for the errors.
std::map<std::string, Result> RunPillow(const std::vector<uint8_t>& big, const std::vector<uint8_t>& small, int runs) {
  std::map<std::string, Result> r;
#ifndef _WIN32
  const zbench::PeerFolder folder("scale_bench_");
  if (!folder.ok()) return r;
  const std::string bigPath = folder.Path("big.raw"), smallPath = folder.Path("small.raw");
  if (zbench::WriteFileBytes(bigPath, big) && zbench::WriteFileBytes(smallPath, small)) {
    const std::map<std::string, double> times =
        zbench::RunPeerScript("peers_scale.py", bigPath + " " + std::to_string(kBigW) + " " + std::to_string(kBigH) + " " + smallPath + " " + std::to_string(kSmallW) + " " +
                                                    std::to_string(kSmallH) + " " + std::to_string(runs) + " " + folder.Path());
    for (const auto& [key, ms] : times) {
      r[key].ms = ms;
      r[key].pixels = zbench::ReadFileBytes(folder.Path(key + ".raw"));
    }
  }
#else
  (void)big, (void)small, (void)runs;
#endif
  return r;
}

std::string Cell(const Result& r, double ours) {
  if (r.ms < 0) return "absent";
  char text[48];
  snprintf(text, sizeof text, "%.2f (x%.2f)", r.ms, r.ms / ours);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
  const std::vector<uint8_t> big = zbench::MakeGradientPicture(kBigW, kBigH), small = zbench::MakeGradientPicture(kSmallW, kSmallH);
  const size_t bigBytes = big.size();

  double memcpyWarm, memcpyFresh;
  {
    std::vector<uint8_t> dst(bigBytes);
    memcpyWarm = zbench::WarmMedianMs(runs, [&] { memcpy(dst.data(), big.data(), bigBytes); });
    uint8_t* fresh = nullptr;
    memcpyFresh = MedianMs(
        runs, [&] { fresh = static_cast<uint8_t*>(malloc(bigBytes)); }, [&] { memcpy(fresh, big.data(), bigBytes); }, [&] { free(fresh); });
  }

  HPAGE bigPage = zbench::PageFromBytes(kBigW, kBigH, PF_RGB24, 0, big, 3);
  HPAGE smallPage = zbench::PageFromBytes(kSmallW, kSmallH, PF_RGB24, 0, small, 3);
  Result intoPage[kOpCount], newPage[kOpCount];
  std::map<std::string, Result> peers[kOpCount];
  for (size_t i = 0; i < kOpCount; ++i) {
    const Op& op = kOps[i];
    HPAGE src = op.up ? smallPage : bigPage;
    const uint32_t w = op.up ? kBigW : kSmallW, h = op.up ? kBigH : kSmallH;
    HPAGE dst = nullptr;
    IMG_PageCreateNew(w, h, PF_RGB24, 0, &dst);
    intoPage[i].ms = zbench::WarmMedianMs(runs, [&] { IMG_PageScaleFrom(dst, nullptr, src, nullptr, op.method); });
    intoPage[i].pixels = zbench::PackedRows(dst, 3);
    IMG_PageDestroy(dst);
    HPAGE work = nullptr;
    newPage[i].ms = MedianMs(
        runs, [&] { IMG_PageClone(src, &work, nullptr); }, [&] { IMG_PageScale(work, w, h, op.method); }, [&] { IMG_PageDestroy(work); });
    newPage[i].pixels = intoPage[i].pixels;
  }

#ifdef ZOR_HAVE_OPENCV
  {
    cv::setNumThreads(1);
    const cv::Mat bigMat(kBigH, kBigW, CV_8UC3, const_cast<uint8_t*>(big.data()));
    const cv::Mat smallMat(kSmallH, kSmallW, CV_8UC3, const_cast<uint8_t*>(small.data()));
    const int interpolation[kOpCount] = {cv::INTER_AREA, cv::INTER_CUBIC, cv::INTER_NEAREST, cv::INTER_CUBIC, cv::INTER_NEAREST};
    for (size_t i = 0; i < kOpCount; ++i) {
      const cv::Mat& src = kOps[i].up ? smallMat : bigMat;
      const cv::Size size = kOps[i].up ? cv::Size(kBigW, kBigH) : cv::Size(kSmallW, kSmallH);
      cv::Mat dst;
      peers[i]["OpenCV new out"].ms = MedianMs(runs, [&] { dst.release(); }, [&] { cv::resize(src, dst, size, 0, 0, interpolation[i]); });
      peers[i]["OpenCV"].ms = zbench::WarmMedianMs(runs, [&] { cv::resize(src, dst, size, 0, 0, interpolation[i]); });
      peers[i]["OpenCV"].pixels.assign(dst.data, dst.data + dst.total() * dst.elemSize());
    }
  }
#endif
#ifdef ZOR_HAVE_VIPS
  if (VIPS_INIT(argv[0]) == 0) {
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    VipsImage* bigImage = vips_image_new_from_memory(big.data(), big.size(), kBigW, kBigH, 3, VIPS_FORMAT_UCHAR);
    VipsImage* smallImage = vips_image_new_from_memory(small.data(), small.size(), kSmallW, kSmallH, 3, VIPS_FORMAT_UCHAR);
    for (size_t i = 0; i < kOpCount; ++i) {
      VipsImage* src = kOps[i].up ? smallImage : bigImage;
      Result& r = peers[i]["libvips"];
      // Each run renders the whole result into memory; the last one is kept.
      r.ms = MedianMs(runs, nullptr, [&] {
        VipsImage* out = nullptr;
        int failed = 0;
        switch (i) {
          case 0: failed = vips_shrink(src, &out, 4.0, 4.0, nullptr); break;
          case 1: failed = vips_reduce(src, &out, 4.0, 4.0, "kernel", VIPS_KERNEL_CUBIC, nullptr); break;
          case 2: failed = vips_resize(src, &out, 0.25, "kernel", VIPS_KERNEL_NEAREST, nullptr); break;
          case 3: failed = vips_resize(src, &out, 4.0, "kernel", VIPS_KERNEL_CUBIC, nullptr); break;
          default: failed = vips_resize(src, &out, 4.0, "kernel", VIPS_KERNEL_NEAREST, nullptr); break;
        }
        if (failed) return;
        size_t size = 0;
        uint8_t* bytes = static_cast<uint8_t*>(vips_image_write_to_memory(out, &size));
        r.pixels.assign(bytes, bytes + size);
        g_free(bytes);
        g_object_unref(out);
      });
    }
    g_object_unref(bigImage);
    g_object_unref(smallImage);
  }
#endif
  {
    std::map<std::string, Result> pillow = RunPillow(big, small, runs);
    for (size_t i = 0; i < kOpCount; ++i)
      if (pillow.count(kOps[i].key)) peers[i]["Pillow"] = std::move(pillow[kOps[i].key]);
  }
  IMG_PageDestroy(bigPage);
  IMG_PageDestroy(smallPage);

  printf("scaling, one core, median of %d runs (ms; x = peer / zorlib40, above 1: we are faster)\n", runs);
  printf("downscales %u x %u -> %u x %u, upscales %u x %u -> %u x %u, 24-bit\n", kBigW, kBigH, kSmallW, kSmallH, kSmallW, kSmallH, kBigW, kBigH);
  printf("memcpy of %zu MB: %.2f ms into a warm buffer, %.2f ms into a new one\n", bigBytes / 1000000, memcpyWarm, memcpyFresh);
  printf("\"into page\" writes a page made beforehand and is compared with OpenCV into a reused output;\n");
  printf("\"new page\" builds the new store and is compared with the peers' new outputs.\n\n");
  const char* names[] = {"OpenCV", "OpenCV new out", "libvips", "Pillow"};
  printf("%-22s %10s %10s %7s", "operation", "into page", "new page", "x memcpy");
  for (const char* n : names) printf(" %18s", n);
  printf("\n");
  for (size_t i = 0; i < kOpCount; ++i) {
    printf("%-22s %10.2f %10.2f %7.2f", kOps[i].label, intoPage[i].ms, newPage[i].ms, intoPage[i].ms / memcpyWarm);
    for (const char* n : names) {
      auto it = peers[i].find(n);
      const double ours = std::string(n) == "OpenCV" ? intoPage[i].ms : newPage[i].ms;
      printf(" %18s", it == peers[i].end() ? "absent" : Cell(it->second, ours).c_str());
    }
    printf("\n");
  }

  printf("\nmean squared error between the results (per channel; - when absent or of another size)\n");
  const char* results[] = {"zorlib40", "OpenCV", "libvips", "Pillow"};
  printf("%-22s", "operation");
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) printf(" %16s", (std::string(results[a]) + "/" + results[b]).c_str());
  printf("\n");
  for (size_t i = 0; i < kOpCount; ++i) {
    auto pixelsOf = [&](int k) -> const std::vector<uint8_t>& {
      static const std::vector<uint8_t> none;
      if (k == 0) return intoPage[i].pixels;
      auto it = peers[i].find(results[k]);
      return it == peers[i].end() ? none : it->second.pixels;
    };
    printf("%-22s", kOps[i].label);
    for (int a = 0; a < 4; ++a)
      for (int b = a + 1; b < 4; ++b) {
        const double e = Mse(pixelsOf(a), pixelsOf(b));
        if (e < 0)
          printf(" %16s", "-");
        else
          printf(" %16.3f", e);
      }
    printf("\n");
  }
  return 0;
}
