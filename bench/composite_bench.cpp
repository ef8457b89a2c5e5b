// Benchmark of compositing, blend modes, the channel split and tiling, one core,
// against OpenCV, libvips and Pillow measured in the same run:
//   - a 2000 x 2000 32-bit picture placed by its alpha over a 6000 x 4000 24-bit page
//     (Pillow paste with the picture as mask and alpha_composite, OpenCV blendLinear,
//     libvips composite "over" on the area),
//   - multiply and screen of two full 6000 x 4000 pages (Pillow ImageChops, libvips
//     composite, OpenCV multiply with scale 1/255),
//   - the split of a 6000 x 4000 page into three 8-bit pages (OpenCV split, Pillow
//     split, libvips extract_band),
//   - a 256 x 256 tile repeated over a 6000 x 4000 page (OpenCV and Pillow: a copy per
//     tile into the page).
// Prints the median time of each, the ratio peer / us (above 1: we are faster), the
// ratio to a memcpy of the 72 MB page, and whether a peer's pixels equal ours where it
// computes the same thing.
//
//   composite_bench [runs]   (default 7; Pillow via bench/peers_composite.py)
#include "bench_util.h"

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

constexpr uint32_t kWidth = 6000, kHeight = 4000;
constexpr uint32_t kOverlay = 2000, kOverlayX = 1500, kOverlayY = 1000;
constexpr uint32_t kTile = 256;
constexpr size_t kBytes = size_t(kWidth) * kHeight * 3;

using zbench::MedianMs;

struct Row {
  std::string op;
  double ours = 0;
  std::map<std::string, double> peers;  // ms
  std::map<std::string, std::string> exact;  // "yes", "no"; absent: not the same arithmetic
};

// A 32-bit picture whose alpha runs through every level (a diagonal ramp plus noise).
std::vector<uint8_t> MakeOverlay() {
  std::vector<uint8_t> rgb = zbench::MakeGradientPicture(kOverlay, kOverlay);
  std::vector<uint8_t> v(size_t(kOverlay) * kOverlay * 4);
  uint32_t s = 99;
  for (size_t i = 0; i < size_t(kOverlay) * kOverlay; ++i) {
    s = s * 1664525u + 1013904223u;
    v[4 * i] = rgb[3 * i + 2], v[4 * i + 1] = rgb[3 * i], v[4 * i + 2] = rgb[3 * i + 1];
    const size_t x = i % kOverlay, y = i / kOverlay;
    v[4 * i + 3] = uint8_t(((x + y) * 255 / (2 * kOverlay) + (s >> 28)) & 0xFF);
  }
  return v;
}

void Load(HPAGE page, const std::vector<uint8_t>& bytes) {
  DBitsData bits{};
  IMG_PageLockBlock(page, nullptr, ZB_LOCK_WRITE, &bits);
  for (uint32_t y = 0; y < kHeight; ++y) memcpy(bits.bits + int64_t(y) * bits.stride, &bytes[size_t(y) * kWidth * 3], size_t(kWidth) * 3);
  IMG_PageUnlockBlock(page, &bits);
}

std::map<std::string, double> RunPillow(int runs) {
  return zbench::RunPeerScript("peers_composite.py", std::to_string(kWidth) + " " + std::to_string(kHeight) + " " + std::to_string(kOverlay) + " " +
                                                         std::to_string(kTile) + " " + std::to_string(runs));
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
  const std::vector<uint8_t> picture = zbench::MakeGradientPicture(kWidth, kHeight);
  std::vector<uint8_t> other = picture;
  std::reverse(other.begin(), other.end());  // a second picture for the blends
  const std::vector<uint8_t> overlayBytes = MakeOverlay();

  HPAGE page = zbench::PageFromBytes(kWidth, kHeight, PF_RGB24, 0, picture, 3);
  HPAGE second = zbench::PageFromBytes(kWidth, kHeight, PF_RGB24, 0, other, 3);
  HPAGE overlay = zbench::PageFromBytes(kOverlay, kOverlay, PF_RGBA32, 0, overlayBytes, 4);
  std::vector<uint8_t> tileBytes(size_t(kTile) * kTile * 3);  // the page's top left corner
  for (uint32_t y = 0; y < kTile; ++y) memcpy(&tileBytes[size_t(y) * kTile * 3], &picture[size_t(y) * kWidth * 3], size_t(kTile) * 3);
  HPAGE tile = zbench::PageFromBytes(kTile, kTile, PF_RGB24, 0, tileBytes, 3);

  Row memcpyRow{"memcpy 72 MB (reference)"};
  {
    std::vector<uint8_t> dst(kBytes);
    memcpyRow.ours = MedianMs(runs, nullptr, [&] { memcpy(dst.data(), picture.data(), kBytes); });
  }
  Row place{"RGBA 2000^2 over RGB"}, multiply{"multiply"}, screen{"screen"}, split{"split into 3 pages"}, tiling{"tile 256^2 over page"};
  const ZB_RECT area{int32_t(kOverlayX), int32_t(kOverlayY), int32_t(kOverlayX + kOverlay), int32_t(kOverlayY + kOverlay)};
  const ZB_RECT all{0, 0, int32_t(kWidth), int32_t(kHeight)};
  auto reload = [&] { Load(page, picture); };
  // Each run starts from the original page; the work is in place.
  place.ours = MedianMs(runs, reload, [&] { IMG_PagePlace(page, &area, overlay, 0, 0, IMG_COMPOSITE_ALPHA); });
  multiply.ours = MedianMs(runs, reload, [&] { IMG_PageBlend(page, &all, second, 0, 0, IMG_BLEND_MULTIPLY, 0); });
  const std::vector<uint8_t> ourMultiply = zbench::PackedRows(page, 3);
  screen.ours = MedianMs(runs, reload, [&] { IMG_PageBlend(page, &all, second, 0, 0, IMG_BLEND_SCREEN, 0); });
  reload();
  HPAGE parts[3] = {};
  auto dropParts = [&] {
    for (HPAGE& p : parts) IMG_PageDestroy(p), p = nullptr;
  };
  split.ours = MedianMs(runs, dropParts, [&] { IMG_PageSplit3(page, &parts[0], &parts[1], &parts[2], IMG_SPLIT_RGB); });
  const std::vector<uint8_t> ourRed = zbench::PackedRows(parts[0], 1);
  dropParts();
  tiling.ours = MedianMs(runs, nullptr, [&] { IMG_PageTile(page, nullptr, tile, nullptr, nullptr, 0); });
  const std::vector<uint8_t> ourTiles = zbench::PackedRows(page, 3);

#ifdef ZOR_HAVE_OPENCV
  {
    cv::setNumThreads(1);
    const cv::Mat src(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(picture.data()));
    const cv::Mat src2(kHeight, kWidth, CV_8UC3, other.data());
    cv::Mat img = src.clone(), out;
    auto same = [](const cv::Mat& m, const std::vector<uint8_t>& ours) { return m.isContinuous() && m.total() * m.elemSize() == ours.size() && memcmp(m.data, ours.data(), ours.size()) == 0 ? "yes" : "no"; };
    // Per-pixel weights: OpenCV has no alpha-weighted copy of 8-bit pictures; blendLinear
    // takes the two weights as float pictures (made outside the timing).
    const cv::Mat rgba(kOverlay, kOverlay, CV_8UC4, const_cast<uint8_t*>(overlayBytes.data()));
    cv::Mat colour, alpha, w1, w2;
    cv::cvtColor(rgba, colour, cv::COLOR_BGRA2BGR);
    cv::extractChannel(rgba, alpha, 3);
    alpha.convertTo(w1, CV_32F, 1.0 / 255);
    w2 = 1.0f - w1;
    cv::Mat roi = img(cv::Rect(kOverlayX, kOverlayY, kOverlay, kOverlay));
    place.peers["OpenCV"] = MedianMs(runs, [&] { src.copyTo(img); }, [&] { cv::blendLinear(colour, roi, w1, w2, roi); });
    multiply.peers["OpenCV"] = MedianMs(runs, nullptr, [&] { cv::multiply(src, src2, out, 1.0 / 255); });
    multiply.exact["OpenCV"] = same(out, ourMultiply);
    std::vector<cv::Mat> planes;
    split.peers["OpenCV"] = MedianMs(runs, [&] { planes.clear(); }, [&] { cv::split(src, planes); });
    split.exact["OpenCV"] = planes.size() == 3 ? same(planes[2], ourRed) : "no";
    split.peers["OpenCV reused out"] = MedianMs(runs, nullptr, [&] { cv::split(src, planes); });
    const cv::Mat tileMat = src(cv::Rect(0, 0, kTile, kTile)).clone();
    tiling.peers["OpenCV"] = MedianMs(runs, nullptr, [&] {
      for (uint32_t y = 0; y < kHeight; y += kTile)
        for (uint32_t x = 0; x < kWidth; x += kTile) {
          const int w = int(std::min(kTile, kWidth - x)), h = int(std::min(kTile, kHeight - y));
          tileMat(cv::Rect(0, 0, w, h)).copyTo(img(cv::Rect(int(x), int(y), w, h)));
        }
    });
    tiling.exact["OpenCV"] = same(img, ourTiles);
  }
#endif

#ifdef ZOR_HAVE_VIPS
  if (VIPS_INIT(argv[0]) == 0) {
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    VipsImage* base = vips_image_new_from_memory(picture.data(), kBytes, kWidth, kHeight, 3, VIPS_FORMAT_UCHAR);
    VipsImage* base2 = vips_image_new_from_memory(other.data(), kBytes, kWidth, kHeight, 3, VIPS_FORMAT_UCHAR);
    VipsImage* over = vips_image_new_from_memory(overlayBytes.data(), overlayBytes.size(), kOverlay, kOverlay, 4, VIPS_FORMAT_UCHAR);
    base->Type = base2->Type = over->Type = VIPS_INTERPRETATION_sRGB;
    // Each run evaluates into memory (vips is lazy).
    auto timeVips = [&](const std::function<VipsImage*()>& build) {
      return MedianMs(runs, nullptr, [&] {
        VipsImage* out = build();
        size_t size = 0;
        void* mem = out ? vips_image_write_to_memory(out, &size) : nullptr;
        g_free(mem);
        if (out) g_object_unref(out);
      });
    };
    VipsImage* region = nullptr;
    vips_crop(base, &region, kOverlayX, kOverlayY, kOverlay, kOverlay, nullptr);
    place.peers["libvips"] = timeVips([&] {
      VipsImage* o = nullptr;
      vips_composite2(region, over, &o, VIPS_BLEND_MODE_OVER, "compositing_space", VIPS_INTERPRETATION_sRGB, nullptr);
      return o;
    });
    for (auto [row, mode] : {std::pair{&multiply, VIPS_BLEND_MODE_MULTIPLY}, {&screen, VIPS_BLEND_MODE_SCREEN}})
      row->peers["libvips"] = timeVips([&, mode = mode] {
        VipsImage* o = nullptr;
        vips_composite2(base, base2, &o, mode, "compositing_space", VIPS_INTERPRETATION_sRGB, nullptr);
        return o;
      });
    split.peers["libvips"] = MedianMs(runs, nullptr, [&] {
      for (int b = 0; b < 3; ++b) {
        VipsImage* o = nullptr;
        if (vips_extract_band(base, &o, b, nullptr) != 0) continue;
        size_t size = 0;
        g_free(vips_image_write_to_memory(o, &size));
        g_object_unref(o);
      }
    });
    g_object_unref(region);
    g_object_unref(over);
    g_object_unref(base2);
    g_object_unref(base);
  }
#endif
  {
    const std::map<std::string, double> pillow = RunPillow(runs);
    const std::pair<Row*, const char*> keys[] = {{&place, "paste_mask"}, {&multiply, "multiply"}, {&screen, "screen"}, {&split, "split"}, {&tiling, "tile"}};
    for (auto [row, key] : keys) {
      auto it = pillow.find(key);
      if (it != pillow.end()) row->peers["Pillow"] = it->second;
    }
    auto it = pillow.find("alpha_composite");
    if (it != pillow.end()) place.peers["Pillow alpha_composite"] = it->second;
  }
  for (HPAGE p : {page, second, overlay, tile}) IMG_PageDestroy(p);

  const char* peers[] = {"OpenCV", "OpenCV reused out", "libvips", "Pillow", "Pillow alpha_composite"};
  printf("compositing on a %u x %u x 24 bit page, one core, median of %d runs (ms; ratio = peer / zorlib40)\n", kWidth, kHeight, runs);
  printf("zorlib40 places, blends and tiles in place; its split makes three new pages (so does OpenCV's split unless the\n"
         "output is reused). libvips and Pillow write new pictures. 'same' lists the peers whose pixels equal ours.\n\n");
  printf("%-24s %9s %9s", "operation", "zorlib40", "x memcpy");
  for (const char* p : peers) printf(" %16s", p);
  printf("  same\n");
  printf("%-24s %9.2f\n", memcpyRow.op.c_str(), memcpyRow.ours);
  for (const Row* r : {&place, &multiply, &screen, &split, &tiling}) {
    printf("%-24s %9.2f %9.2f", r->op.c_str(), r->ours, r->ours / memcpyRow.ours);
    for (const char* p : peers) {
      auto it = r->peers.find(p);
      if (it == r->peers.end()) {
        printf(" %16s", "-");
      } else {
        char cell[40];
        snprintf(cell, sizeof cell, "%.2f (x%.2f)", it->second, it->second / r->ours);
        printf(" %16s", cell);
      }
    }
    std::string same;
    for (const auto& [peer, answer] : r->exact) same += (same.empty() ? "" : ", ") + peer + ": " + answer;
    printf("  %s\n", same.empty() ? "-" : same.c_str());
  }
  return 0;
}
