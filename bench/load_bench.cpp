// load_bench: the whole load pipeline on a 6000 x 4000 24-bit bitmap held in memory
// (probe, open, page header, pixel store, decode, upright turn of a bottom-up or
// top-down file, release of the source), against a memcpy of the decoded size measured
// in the same run (1.0 = memcpy speed) and, when OpenCV is there, its decoder on the
// same bytes.
//
// Each figure is the median of several runs after a warm-up, in ms.
// Usage: load_bench [runs]      (default 7)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "bench_util.h"
#include "zorlib40.h"

#ifdef ZOR_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#endif

namespace {

constexpr uint32_t kWidth = 6000, kHeight = 4000;


void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

std::vector<uint8_t> MakeBmp(bool topDown) {
  const uint32_t stride = (kWidth * 3 + 3) & ~3u;
  std::vector<uint8_t> v(54 + size_t(stride) * kHeight);
  v[0] = 'B';
  v[1] = 'M';
  Put32(&v[2], uint32_t(v.size()));
  Put32(&v[10], 54);
  Put32(&v[14], 40);
  Put32(&v[18], kWidth);
  Put32(&v[22], topDown ? uint32_t(-int32_t(kHeight)) : kHeight);
  v[26] = 1;
  v[28] = 24;
  std::mt19937 rng(5);
  for (size_t i = 54; i < v.size(); ++i) v[i] = uint8_t(rng());
  return v;
}

double LoadMs(int runs, const std::vector<uint8_t>& file, uint32_t flags) {
  return zbench::WarmMedianMs(runs, [&] {
    HIMAGE image = nullptr;
    IMG_ImageCreateEmpty(&image);
    if (flags) {
      DSIO_* stream = nullptr;
      DFixedMemoryBlock_Create(const_cast<uint8_t*>(file.data()), int64_t(file.size()), ZB_IO_READ, &stream);
      if (int32_t(IMG_ImageLoadFromDSIO(image, stream, flags)) < 0) std::abort();
    } else if (IMG_ImageLoadFromMemory(image, file.data(), file.size()) != 0) {
      std::abort();
    }
    IMG_ImageDestroy(image);
  });
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
#ifdef ZOR_HAVE_OPENCV
  cv::setNumThreads(1);
#endif
  const std::vector<uint8_t> bottomUp = MakeBmp(false), topDown = MakeBmp(true);
  std::vector<uint8_t> target(size_t(kWidth) * kHeight * 3);
  const double memcpyMs = zbench::WarmMedianMs(runs, [&] { std::memcpy(target.data(), bottomUp.data() + 54, target.size()); });

  std::printf("load_bench: %u x %u 24-bit bitmap from memory, median of %d runs\n", kWidth, kHeight, runs);
  std::printf("%-40s %10s %10s\n", "case", "ms", "x memcpy");
  auto row = [&](const char* name, double ms) { std::printf("%-40s %10.2f %10.2f\n", name, ms, ms / memcpyMs); };
  row("memcpy of the pixels", memcpyMs);
  row("load, headers only (no decode)", LoadMs(runs, bottomUp, IMG_LOAD_NO_DECODE));
  row("load + decode, bottom-up file", LoadMs(runs, bottomUp, 0));
  row("load + decode, top-down file", LoadMs(runs, topDown, 0));
#ifdef ZOR_HAVE_OPENCV
  row("peer: OpenCV imdecode, bottom-up", zbench::WarmMedianMs(runs, [&] {
        cv::Mat m = cv::imdecode(cv::Mat(1, int(bottomUp.size()), CV_8U, const_cast<uint8_t*>(bottomUp.data())), cv::IMREAD_COLOR);
        if (m.empty()) std::abort();
      }));
#else
  std::printf("%-40s %10s\n", "peer: OpenCV imdecode", "(not built)");
#endif
  return 0;
}
