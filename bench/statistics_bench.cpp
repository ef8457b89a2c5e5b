// Benchmark of the statistics and crop-box detection on a 6000 x 4000 24-bit picture,
// one core, against OpenCV and Pillow (bench/peers_statistics.py, with numpy) measured
// in the same run on the same pixels:
//   histograms      the four level histograms (red, green, blue, gray); OpenCV calcHist
//                   per channel plus a gray conversion and its calcHist; Pillow
//                   histogram() of the picture and of its gray conversion
//   count colours   distinct colours; Pillow getcolors, numpy unique
//   auto-contrast   in place on a copy; Pillow ImageOps.autocontrast (a new picture)
//   crop box        the box of what differs from white on the picture framed by a
//                   white border; Pillow getbbox of the difference, OpenCV
//                   boundingRect of the difference
//   histograms 32   ours only: the same pixels on a 32-bit page (alpha 255)
//   is gray         ours only (a colour picture stops at its first pixel; a gray one is
//                   read whole)
//
//   statistics_bench [runs]    (default 7)
#include "bench_util.h"

#ifdef ZOR_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr uint32_t kWidth = 6000, kHeight = 4000, kBorder = 300;
constexpr size_t kBytes = size_t(kWidth) * kHeight * 3;

using zbench::MedianMs;

struct Row {
  std::string op;
  double ours = 0;
  std::map<std::string, double> peers;
  std::string same = "-";  // the peers' answer equals ours
};

// The gradient picture inside a white frame (blue, green, red).
std::vector<uint8_t> Framed(const std::vector<uint8_t>& picture) {
  std::vector<uint8_t> v(kBytes, 255);
  for (uint32_t y = kBorder; y < kHeight - kBorder; ++y)
    memcpy(&v[(size_t(y) * kWidth + kBorder) * 3], &picture[(size_t(y) * kWidth + kBorder) * 3], size_t(kWidth - 2 * kBorder) * 3);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
  const std::vector<uint8_t> picture = zbench::MakeGradientPicture(kWidth, kHeight);
  const std::vector<uint8_t> framed = Framed(picture);
  HPAGE page = zbench::PageFromBytes(kWidth, kHeight, PF_RGB24, 0, picture, 3);
  HPAGE framedPage = zbench::PageFromBytes(kWidth, kHeight, PF_RGB24, 0, framed, 3);

  Row memcpyRow{"memcpy (reference)"};
  {
    std::vector<uint8_t> dst(kBytes);
    memcpyRow.ours = zbench::WarmMedianMs(runs, [&] { memcpy(dst.data(), picture.data(), kBytes); });
  }
  Row hist{"histograms (4)"}, hist32{"histograms (4), 32 bit"}, colours{"count colours"}, contrast{"auto-contrast"}, box{"crop box"}, gray{"is gray (colour page)"};
  static uint32_t red[256], green[256], blue[256], levels[256];
  hist.ours = zbench::WarmMedianMs(runs, [&] { IMG_PageGetHistogramm(page, red, green, blue, levels, nullptr); });
  {
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4, 255);
    for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) memcpy(&rgba[i * 4], &picture[i * 3], 3);
    HPAGE page32 = zbench::PageFromBytes(kWidth, kHeight, PF_RGBA32, 0, rgba, 4);
    hist32.ours = zbench::WarmMedianMs(runs, [&] { IMG_PageGetHistogramm(page32, red, green, blue, levels, nullptr); });
    IMG_PageDestroy(page32);
  }
  uint32_t ourColours = 0;
  colours.ours = zbench::WarmMedianMs(runs, [&] { IMG_PageCountColors(page, nullptr, &ourColours); });
  HPAGE work = nullptr;
  contrast.ours = MedianMs(
      runs, [&] { IMG_PageClone(page, &work, nullptr); }, [&] { IMG_PageAutoContrast(work, nullptr); }, [&] { IMG_PageDestroy(work); });
  ZB_RECT ourBox{};
  box.ours = zbench::WarmMedianMs(runs, [&] { IMG_PageFindCropBox(framedPage, &ourBox, 0xFFFFFF, 0); });
  uint32_t isGray = 0;
  gray.ours = zbench::WarmMedianMs(runs, [&] { IMG_PageIsGrayscale(page, &isGray); });

#ifdef ZOR_HAVE_OPENCV
  {
    cv::setNumThreads(1);
    cv::Mat src(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(picture.data()));
    cv::Mat h[4], grayMat;
    const int histSize = 256;
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    hist.peers["OpenCV"] = zbench::WarmMedianMs(runs, [&] {
      for (int c = 0; c < 3; ++c) cv::calcHist(&src, 1, &c, cv::Mat(), h[c], 1, &histSize, ranges);
      cv::cvtColor(src, grayMat, cv::COLOR_BGR2GRAY);
      const int zero = 0;
      cv::calcHist(&grayMat, 1, &zero, cv::Mat(), h[3], 1, &histSize, ranges);
    });
    bool same = true;
    for (int v = 0; v < 256; ++v) same = same && uint32_t(h[0].at<float>(v)) == blue[v] && uint32_t(h[1].at<float>(v)) == green[v] && uint32_t(h[2].at<float>(v)) == red[v];
    hist.same = same ? "colour yes" : "colour no";

    cv::Mat frame(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(framed.data())), diff, any;
    cv::Rect found;
    box.peers["OpenCV"] = zbench::WarmMedianMs(runs, [&] {
      cv::absdiff(frame, cv::Scalar(255, 255, 255), diff);
      cv::transform(diff, any, cv::Matx13f(1, 1, 1));  // non-zero where any channel differs
      found = cv::boundingRect(any);
    });
    box.same = found.x == ourBox.left && found.y == ourBox.top && found.x + found.width == ourBox.right && found.y + found.height == ourBox.bottom ? "yes" : "no";
  }
#endif
#ifndef _WIN32
  {
    // Pillow and numpy read the same pixels from a file.
    const zbench::PeerFolder folder("zor_statistics_");
    const std::string path = folder.Path("pictures");
    if (folder.ok() && zbench::WriteFileBytes(path, picture) && zbench::WriteFileBytes(path, framed, true)) {
      const std::map<std::string, double> py = zbench::RunPeerScript("peers_statistics.py", path + " " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " " + std::to_string(runs));
      const std::tuple<Row*, const char*, const char*> keys[] = {{&hist, "histograms", "Pillow"}, {&colours, "getcolors", "Pillow"}, {&colours, "unique", "numpy"},
                                                                  {&contrast, "autocontrast", "Pillow"}, {&box, "getbbox", "Pillow"}};
      for (auto [row, key, peer] : keys) {
        auto it = py.find(key);
        if (it != py.end()) row->peers[peer] = it->second;
      }
      auto count = py.find("colours");
      if (count != py.end()) colours.same = uint32_t(count->second) == ourColours ? "yes" : "no";
      auto left = py.find("bbox_left"), bottom = py.find("bbox_bottom");
      if (left != py.end() && bottom != py.end() && box.same != "no") box.same = int32_t(left->second) == ourBox.left && int32_t(bottom->second) == ourBox.bottom ? "yes" : "no";
    }
  }
#endif
  IMG_PageDestroy(page);
  IMG_PageDestroy(framedPage);

  const char* peers[] = {"OpenCV", "Pillow", "numpy"};
  printf("statistics on %u x %u x 24 bit, one core, median of %d runs (ms; ratio = peer / zorlib40)\n", kWidth, kHeight, runs);
  printf("%u distinct colours; crop box (%d, %d, %d, %d) inside a %u-pixel white frame\n\n", ourColours, ourBox.left, ourBox.top, ourBox.right, ourBox.bottom, kBorder);
  printf("%-24s %10s", "operation", "zorlib40");
  for (const char* p : peers) printf(" %18s", p);
  printf("  %s\n", "same answer");
  printf("%-24s %10.2f\n", memcpyRow.op.c_str(), memcpyRow.ours);
  for (const Row* r : {&hist, &hist32, &colours, &contrast, &box, &gray}) {
    printf("%-24s %10.2f", r->op.c_str(), r->ours);
    for (const char* p : peers) {
      auto it = r->peers.find(p);
      if (it == r->peers.end()) {
        printf(" %18s", "-");
      } else {
        char cell[40];
        snprintf(cell, sizeof cell, "%.2f (x%.2f)", it->second, it->second / r->ours);
        printf(" %18s", cell);
      }
    }
    printf("  %s\n", r->same.c_str());
  }
  return 0;
}
