// Benchmark of quarter turns, mirrors and free rotation on a 6000 x 4000 24-bit
// picture, one core, against OpenCV, libvips and Pillow measured in the same run.
// Prints per operation the median time of each, the ratio peer / us (above 1: we are
// faster) and, for the exact permutations, whether OpenCV's result equals ours. A
// second table puts in-place mirrors and half turns of a swapped page beside the same
// work in memory.
//
//   geometry_bench [runs]    (default 7; Pillow via bench/peers_geometry.py when a
//                             python3 with PIL is present)
#include "bench_util.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <unistd.h>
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
constexpr size_t kBytes = size_t(kWidth) * kHeight * 3;
// Not a multiple of 90, so the result needs a larger canvas and resampling, unlike the turns and
// flips.
constexpr double kAngle = 7.5;

using zbench::MedianMs;

std::vector<uint8_t> MakePicture() { return zbench::MakeGradientPicture(kWidth, kHeight); }

HPAGE NewPage(const std::vector<uint8_t>& bytes) { return zbench::PageFromBytes(kWidth, kHeight, PF_RGB24, 0, bytes, 3); }

// Holds no pixels, unlike the row of the filter benchmark: the three results that can be compared
// are kept in vectors of their own in main.
struct Row {
  std::string op;
  double ours = 0;
  std::map<std::string, double> peers;  // ms
  // Stays "-" for the two free rotations, and for all rows in a build without OpenCV.
  std::string exact = "-";  // OpenCV's pixels equal ours: "yes", "no", "-" (not the same algorithm)
};

// The script gets the picture's size and the run count but no pixels, so Pillow is compared by
// time alone. The map goes from the script's operation name to milliseconds.
std::map<std::string, double> RunPillow(int runs) {
  return zbench::RunPeerScript("peers_geometry.py", std::to_string(kWidth) + " " + std::to_string(kHeight) + " " + std::to_string(runs));
}

// Mirrors and half turns in place on a tall page, in memory and swapped to a file: with
// the default 4 MiB views the store slides its views along the file (the aim: at most
// twice the time in memory); with views larger than the page one view holds it all.
void SwappedRows(int runs) {
  // 512 * 3 * 20000 = 30,720,000 bytes, about 29.3 MiB: more than seven views of 4 MiB, but well
  // inside a single view of 64 MiB.
  constexpr uint32_t kW = 512, kH = 20000;
  const std::vector<uint8_t> picture = zbench::MakeGradientPicture(kW, kH);
  HPAGE inMemory = zbench::PageFromBytes(kW, kH, PF_RGB24, 0, picture, 3);
  HPAGE swapped = zbench::PageFromBytes(kW, kH, PF_RGB24, 0, picture, 3);
  HPAGE oneView = zbench::PageFromBytes(kW, kH, PF_RGB24, 0, picture, 3);
  // The parameters of a page are set before it is swapped out, so the swap uses them. A view size
  // of 0 leaves the default; 64u << 20 is 64 MiB. The chain stops at the first failure.
  if (IMG_PageSetSwapParamsW(swapped, nullptr, 0, 0, 0) != RC_OK || IMG_PageSwapToDisk(swapped, 1) != RC_OK ||
      IMG_PageSetSwapParamsW(oneView, nullptr, 64u << 20, 0, 0) != RC_OK || IMG_PageSwapToDisk(oneView, 1) != RC_OK) {
    fprintf(stderr, "cannot swap the pages\n");
    // Ends the whole program, since without both swapped pages there is nothing to set beside the
    // page in memory.
    exit(1);
  }
  std::vector<uint8_t> copy(picture.size());
  const double memcpyMs = MedianMs(runs, nullptr, [&] { memcpy(copy.data(), picture.data(), picture.size()); });
  // The initialisers give just op and run; the times start from their defaults. An opencv of -1
  // means "not measured" and prints as "absent".
  struct {
    const char* op;
    std::function<void(HPAGE)> run;
    double memory = 0, disk = 0, disk64 = 0, opencv = -1;
  } rows[] = {{"flip top-bottom", [](HPAGE p) { IMG_PageFlip(p, IMG_FLIP_VERTICAL); }},
              {"rotate 180", [](HPAGE p) { IMG_PageRotate(p, IMG_ROTATE_180); }}};
  for (auto& r : rows) {
    // No restore here: each run works on the result of the one before, in place. The three pages
    // get the same calls in the same order, so they should end up with equal pixels, which the
    // comparison after the loop relies on. A change to one of these lines has to be made to the
    // other two as well.
    r.memory = MedianMs(runs, nullptr, [&] { r.run(inMemory); });
    r.disk = MedianMs(runs, nullptr, [&] { r.run(swapped); });
    r.disk64 = MedianMs(runs, nullptr, [&] { r.run(oneView); });
  }
  // Done once after both operations and outside the timing. A difference is reported, but the
  // table is still printed.
  if (zbench::PackedRows(inMemory, 3) != zbench::PackedRows(swapped, 3) || zbench::PackedRows(inMemory, 3) != zbench::PackedRows(oneView, 3)) printf("swapped and in-memory pages DIFFER\n");
#ifdef ZOR_HAVE_OPENCV
  {
    // dst is allocated up front and separate from src, so OpenCV copies from one buffer to another
    // here while our page is changed in place.
    cv::Mat src(kH, kW, CV_8UC3, const_cast<uint8_t*>(picture.data())), dst(kH, kW, CV_8UC3);
    // rows[0] and rows[1] follow the order of the initialiser above; reordering the operations
    // there means changing these indexes.
    rows[0].opencv = MedianMs(runs, nullptr, [&] { cv::flip(src, dst, 0); });
    rows[1].opencv = MedianMs(runs, nullptr, [&] { cv::rotate(src, dst, cv::ROTATE_180); });
  }
#endif
  IMG_PageDestroy(inMemory);
  IMG_PageDestroy(swapped);
  IMG_PageDestroy(oneView);
  printf("\nin place on %u x %u x 24 bit, in memory and swapped, median of %d runs (ms; ratios to the page in memory)\n", kW, kH, runs);
  printf("%-24s %10s %22s %22s %22s\n", "operation", "memory", "swapped, 4 MiB views", "swapped, 64 MiB view", "OpenCV (peer/ours)");
  printf("%-24s %10.2f\n", "memcpy (reference)", memcpyMs);
  for (const auto& r : rows) {
    // The array hides the OpenCV namespace of the same name inside this loop, so OpenCV calls
    // can't be written as cv:: here.
    char d4[40], d64[40], cv[40] = "absent";
    // The two kinds of ratio read in opposite ways. With 5 ms in memory, 8 ms swapped prints as
    // x1.60, the cost of swapping; for OpenCV a value above 1 means that we are faster.
    snprintf(d4, sizeof d4, "%.2f (x%.2f)", r.disk, r.disk / r.memory);
    snprintf(d64, sizeof d64, "%.2f (x%.2f)", r.disk64, r.disk64 / r.memory);
    if (r.opencv >= 0) snprintf(cv, sizeof cv, "%.2f (x%.2f)", r.opencv, r.opencv / r.memory);
    printf("%-24s %10.2f %22s %22s %22s\n", r.op, r.memory, d4, d64, cv);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Text that isn't a number becomes 0 and is raised to one run.
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
  const std::vector<uint8_t> picture = MakePicture();
  HPAGE page = NewPage(picture);
  HPAGE rotated = nullptr;
  // Untimed setup: replaces the last result by a new clone of the untouched page. This matters for
  // the flips, which change the page in place, and for the turn, which swaps its width and height.
  // The last run's page stays in rotated so its pixels can be read.
  auto restore = [&] {
    if (rotated) IMG_PageDestroy(rotated);
    IMG_PageClone(page, &rotated, nullptr);
  };

  Row memcpyRow{"memcpy (reference)"};
  {
    std::vector<uint8_t> dst(kBytes);
    memcpyRow.ours = MedianMs(runs, nullptr, [&] { memcpy(dst.data(), picture.data(), kBytes); });
  }
  Row turn{"rotate 90 (ccw)"}, flipLR{"flip left-right"}, flipTB{"flip top-bottom"}, bilinear{"rotate 7.5, bilinear"}, nearest{"rotate 7.5, nearest"};
  turn.ours = MedianMs(runs, restore, [&] { IMG_PageRotate(rotated, IMG_ROTATE_CCW); });
  // Copied out now, because the next series starts by destroying this page. The turned picture is
  // 4000 pixels wide, so its packed rows are 12000 bytes long.
  const std::vector<uint8_t> ourTurn = zbench::PackedRows(rotated, 3);
  flipLR.ours = MedianMs(runs, restore, [&] { IMG_PageFlip(rotated, IMG_FLIP_HORIZONTAL); });
  const std::vector<uint8_t> ourFlipLR = zbench::PackedRows(rotated, 3);
  flipTB.ours = MedianMs(runs, restore, [&] { IMG_PageFlip(rotated, IMG_FLIP_VERTICAL); });
  const std::vector<uint8_t> ourFlipTB = zbench::PackedRows(rotated, 3);
  // The two free rotations differ just in the fourth argument, 1 for bilinear and 0 for nearest.
  // Their pixels aren't kept, as they aren't compared with a peer.
  bilinear.ours = MedianMs(runs, restore, [&] { IMG_PageFreeRotate(rotated, kAngle, 0, 1, 0); });
  nearest.ours = MedianMs(runs, restore, [&] { IMG_PageFreeRotate(rotated, kAngle, 0, 0, 0); });
  IMG_PageDestroy(rotated);

#ifdef ZOR_HAVE_OPENCV
  {
    cv::setNumThreads(1);
    // Shares the picture's memory without a copy; src is only read, which is what makes the
    // const_cast acceptable.
    cv::Mat src(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(picture.data()));
    cv::Mat dst;
    // memcmp reads the image as a single run of bytes, so the rows must follow each other without
    // gaps; isContinuous is tested first for that reason, then the size.
    auto same = [](const cv::Mat& m, const std::vector<uint8_t>& ours) {
      return m.isContinuous() && m.total() * m.elemSize() == ours.size() && memcmp(m.data, ours.data(), ours.size()) == 0 ? "yes" : "no";
    };
    // Twice: writing into the output of the previous run, and into a new one each run
    // (as our turns and rotations do: they build a new store, whose pages the system
    // has to fault in).
    auto fresh = [&] { dst.release(); };
    turn.peers["OpenCV"] = MedianMs(runs, nullptr, [&] { cv::rotate(src, dst, cv::ROTATE_90_COUNTERCLOCKWISE); });
    turn.peers["OpenCV new out"] = MedianMs(runs, fresh, [&] { cv::rotate(src, dst, cv::ROTATE_90_COUNTERCLOCKWISE); });
    // Checks the output left by the last run, so it must stand before the next operation writes
    // into dst.
    turn.exact = same(dst, ourTurn);
    flipLR.peers["OpenCV"] = MedianMs(runs, nullptr, [&] { cv::flip(src, dst, 1); });
    flipLR.peers["OpenCV new out"] = MedianMs(runs, fresh, [&] { cv::flip(src, dst, 1); });
    flipLR.exact = same(dst, ourFlipLR);
    flipTB.peers["OpenCV"] = MedianMs(runs, nullptr, [&] { cv::flip(src, dst, 0); });
    flipTB.peers["OpenCV new out"] = MedianMs(runs, fresh, [&] { cv::flip(src, dst, 0); });
    flipTB.exact = same(dst, ourFlipTB);
    // The same canvas growth as ours: the rotated bounding box around the centre.
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(kWidth / 2.0f, kHeight / 2.0f), kAngle, 1.0);
    // The box around the turned picture is about 6000 cos 7.5 + 4000 sin 7.5 = 6470.8 wide and
    // 6000 sin 7.5 + 4000 cos 7.5 = 4748.9 high; converting its size for warpAffine rounds this to
    // 6471 x 4749.
    const cv::Rect2f box = cv::RotatedRect(cv::Point2f(), cv::Size2f(kWidth, kHeight), float(kAngle)).boundingRect2f();
    // Column 2 of the matrix is the translation. The matrix turns about the old centre (3000,
    // 2000), so about 235.4 and 374.5 are added to move that point to the centre of the larger
    // canvas. Without the shift the corners would be cut off.
    m.at<double>(0, 2) += box.width / 2.0 - kWidth / 2.0;
    m.at<double>(1, 2) += box.height / 2.0 - kHeight / 2.0;
    bilinear.peers["OpenCV"] = MedianMs(runs, nullptr, [&] { cv::warpAffine(src, dst, m, box.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT); });
    bilinear.peers["OpenCV new out"] = MedianMs(runs, fresh, [&] { cv::warpAffine(src, dst, m, box.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT); });
    nearest.peers["OpenCV"] = MedianMs(runs, nullptr, [&] { cv::warpAffine(src, dst, m, box.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT); });
    nearest.peers["OpenCV new out"] = MedianMs(runs, fresh, [&] { cv::warpAffine(src, dst, m, box.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT); });
  }
#endif
#ifdef ZOR_HAVE_VIPS
  // If libvips doesn't start, its column prints as absent and the rest of the benchmark goes on.
  if (VIPS_INIT(argv[0]) == 0) {
    vips_concurrency_set(1);
    // Switches the operation cache off, so that a repeated call is computed again and not answered
    // from an earlier run.
    vips_cache_set_max(0);
    VipsImage* src = vips_image_new_from_memory(picture.data(), kBytes, kWidth, kHeight, 3, VIPS_FORMAT_UCHAR);
    // Each run renders the whole result into memory.
    auto render = [&](const std::function<int(VipsImage**)>& build) {
      // build is copied into the lambda, since the std::function passed in is a temporary that is
      // gone when the runs start. The work happens in vips_image_write_to_memory; the bytes are
      // then freed without being compared.
      return [&, build] {
        VipsImage* out = nullptr;
        if (build(&out) == 0) {
          size_t size = 0;
          void* bytes = vips_image_write_to_memory(out, &size);
          g_free(bytes);
          g_object_unref(out);
        }
      };
    };
    // libvips counts its angles clockwise, so 270 degrees is our quarter turn counterclockwise.
    turn.peers["libvips"] = MedianMs(runs, nullptr, render([&](VipsImage** out) { return vips_rot(src, out, VIPS_ANGLE_D270, nullptr); }));
    flipLR.peers["libvips"] = MedianMs(runs, nullptr, render([&](VipsImage** out) { return vips_flip(src, out, VIPS_DIRECTION_HORIZONTAL, nullptr); }));
    flipTB.peers["libvips"] = MedianMs(runs, nullptr, render([&](VipsImage** out) { return vips_flip(src, out, VIPS_DIRECTION_VERTICAL, nullptr); }));
    // Created once outside the timing and shared by the runs; the references are given back after
    // the last rotation that uses them.
    VipsInterpolate* bilinearInterp = vips_interpolate_new("bilinear");
    VipsInterpolate* nearestInterp = vips_interpolate_new("nearest");
    bilinear.peers["libvips"] = MedianMs(runs, nullptr, render([&](VipsImage** out) { return vips_rotate(src, out, kAngle, "interpolate", bilinearInterp, nullptr); }));
    nearest.peers["libvips"] = MedianMs(runs, nullptr, render([&](VipsImage** out) { return vips_rotate(src, out, kAngle, "interpolate", nearestInterp, nullptr); }));
    g_object_unref(bilinearInterp);
    g_object_unref(nearestInterp);
    g_object_unref(src);
  }
#endif
  {
    const std::map<std::string, double> pillow = RunPillow(runs);
    // The names are those the script prints. One that is missing from its output leaves the row
    // without a Pillow entry.
    const std::pair<Row*, const char*> keys[] = {{&turn, "rotate90"}, {&flipLR, "flip_lr"}, {&flipTB, "flip_tb"}, {&bilinear, "free_bilinear"}, {&nearest, "free_nearest"}};
    // The pair is copied, but row is a pointer, so the assignment reaches the Row in main.
    for (auto [row, key] : keys) {
      auto it = pillow.find(key);
      if (it != pillow.end()) row->peers["Pillow"] = it->second;
    }
  }
  IMG_PageDestroy(page);

  // Must match the keys stored above, letter by letter, or the column prints as absent.
  const char* peers[] = {"OpenCV", "OpenCV new out", "libvips", "Pillow"};
  printf("geometry on %u x %u x 24 bit, one core, median of %d runs (ms; ratio = peer / zorlib40)\n", kWidth, kHeight, runs);
  printf("zorlib40 turns and rotations build a new store each run; flips work in place.\n\n");
  printf("%-24s %10s", "operation", "zorlib40");
  for (const char* p : peers) printf(" %18s", p);
  printf("  %s\n", "same pixels as OpenCV");
  printf("%-24s %10.2f\n", memcpyRow.op.c_str(), memcpyRow.ours);
  for (const Row* r : {&turn, &flipLR, &flipTB, &bilinear, &nearest}) {
    printf("%-24s %10.2f", r->op.c_str(), r->ours);
    for (const char* p : peers) {
      auto it = r->peers.find(p);
      if (it == r->peers.end()) {
        printf(" %18s", "absent");
      } else {
        char cell[40];
        // The ratio is peer over ours: 30 ms against our 20 ms prints as "30.00 (x1.50)".
        snprintf(cell, sizeof cell, "%.2f (x%.2f)", it->second, it->second / r->ours);
        printf(" %18s", cell);
      }
    }
    printf("  %s\n", r->exact.c_str());
  }
  // Runs last, on smaller pages of its own, after the large page has been destroyed. It prints its
  // table itself, so the order of output follows the order of calls.
  SwappedRows(runs);
  return 0;
}
