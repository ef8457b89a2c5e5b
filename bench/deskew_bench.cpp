// Benchmark of deskew on 2500 x 3500 gray scans of text and rules (the synthetic pages
// of the deskew tests) turned by known angles, one core, against ImageMagick (MagickWand
// -deskew, linked in) and Leptonica (bench/peers_deskew.py through ctypes: pixFindSkew
// on the page binarised at 130, and pixDeskew, which finds and rotates), measured in the
// same run on the same pixels. Prints the time of one deskew and each tool's detected
// angle and error against the truth on every page.
//
//   deskew_bench [runs]    (default 5)
#include <cmath>

#include "../tests/deskew/text_page.h"
#include "bench_util.h"

#ifdef ZOR_HAVE_MAGICK
#include <wand/MagickWand.h>
#endif

namespace {

constexpr uint32_t kWidth = 2500, kHeight = 3500;
const double kAngles[] = {-8.3, -4.15, -1.2, 0.45, 2.6, 5.35, 9.1};
constexpr double kTimedAngle = 2.6;

using zbench::MedianMs;

std::vector<uint8_t> GrayOf(HPAGE page) {
  std::vector<uint8_t> out(size_t(kWidth) * kHeight);
  DBitsData bits{};
  IMG_PageLockBlock(page, nullptr, ZB_LOCK_READ, &bits);
  for (uint32_t y = 0; y < kHeight; ++y) memcpy(&out[size_t(y) * kWidth], bits.bits + int64_t(y) * bits.stride, kWidth);
  IMG_PageUnlockBlock(page, &bits);
  return out;
}

bool SamePixels(HPAGE a, HPAGE b) {
  uint32_t wa, ha, wb, hb;
  IMG_PageGetSize(a, &wa, &ha);
  IMG_PageGetSize(b, &wb, &hb);
  if (wa != wb || ha != hb) return false;
  DBitsData x{}, y{};
  IMG_PageLockBlock(a, nullptr, ZB_LOCK_READ, &x);
  IMG_PageLockBlock(b, nullptr, ZB_LOCK_READ, &y);
  bool same = true;
  for (uint32_t r = 0; r < ha && same; ++r) same = memcmp(x.bits + int64_t(r) * x.stride, y.bits + int64_t(r) * y.stride, wa) == 0;
  IMG_PageUnlockBlock(a, &x);
  IMG_PageUnlockBlock(b, &y);
  return same;
}

// The angle our deskew found: the 1/64-degree grid angle whose free rotation gives the
// deskewed page (the size narrows it to one or two), 0 when the page was left alone.
double OurAngle(HPAGE scan, double truth) {
  HPAGE page = nullptr;
  IMG_PageClone(scan, &page, nullptr);
  IMG_PageDeskew(page, 0xFFFFFFFF, 0, IMG_RESOLVE_NEAREST);
  uint32_t w, h;
  IMG_PageGetSize(page, &w, &h);
  double found = NAN;
  if (w == kWidth && h == kHeight) found = 0.0;
  for (double a = std::round(truth * 64) / 64 - 1; std::isnan(found) && a <= truth + 1; a += 1.0 / 64) {
    const double t = -a * 0.017453292519943295;
    const uint32_t ew = uint32_t(std::trunc(kWidth * std::fabs(std::cos(t)) + kHeight * std::fabs(std::sin(t)) + 0.5));
    const uint32_t eh = uint32_t(std::trunc(kWidth * std::fabs(std::sin(t)) + kHeight * std::fabs(std::cos(t)) + 0.5));
    if (ew != w || eh != h) continue;
    HPAGE turned = nullptr;
    IMG_PageClone(scan, &turned, nullptr);
    IMG_PageFreeRotate(turned, -a, 0xFFFFFFFF, 0, IMG_RESOLVE_NEAREST);
    if (SamePixels(turned, page)) found = a;
    IMG_PageDestroy(turned);
  }
  IMG_PageDestroy(page);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  const deskewtest::InkMap map = deskewtest::DrawTextPage(kWidth, kHeight, 11);
  std::vector<HPAGE> scans;
  for (double a : kAngles) scans.push_back(deskewtest::MakeScan(deskewtest::RenderTurned(map, a), kWidth, kHeight, PF_GRAY8));
  const size_t timed = size_t(std::find(std::begin(kAngles), std::end(kAngles), kTimedAngle) - std::begin(kAngles));

  std::map<std::string, double> ms;
  std::map<std::string, std::vector<double>> found;
  HPAGE work = nullptr;
  ms["zorlib40"] = MedianMs(
      runs, [&] { IMG_PageClone(scans[timed], &work, nullptr); }, [&] { IMG_PageDeskew(work, 0xFFFFFFFF, 1, IMG_RESOLVE_NEAREST); }, [&] { IMG_PageDestroy(work); });
  for (size_t i = 0; i < scans.size(); ++i) found["zorlib40"].push_back(OurAngle(scans[i], kAngles[i]));

  std::vector<std::vector<uint8_t>> grays;
  for (HPAGE s : scans) grays.push_back(GrayOf(s));
#ifdef ZOR_HAVE_MAGICK
  {
    MagickWandGenesis();
    MagickSetResourceLimit(ThreadResource, 1);
    auto deskew = [&](const std::vector<uint8_t>& gray, double* angle) {
      MagickWand* wand = NewMagickWand();
      MagickConstituteImage(wand, kWidth, kHeight, "I", CharPixel, gray.data());
      MagickDeskewImage(wand, 0.4 * QuantumRange);
      if (angle) {
        char* text = MagickGetImageArtifact(wand, "deskew:angle");
        // The content's rise, as ours.
        *angle = text ? atof(text) : NAN;
        MagickRelinquishMemory(text);
      }
      DestroyMagickWand(wand);
    };
    ms["ImageMagick"] = MedianMs(runs, nullptr, [&] { deskew(grays[timed], nullptr); });
    for (const auto& g : grays) {
      double a = NAN;
      deskew(g, &a);
      found["ImageMagick"].push_back(a);
    }
    MagickWandTerminus();
  }
#endif
#ifndef _WIN32
  {
    // Leptonica reads the same pixels from a file.
    const zbench::PeerFolder folder("zor_deskew_");
    const std::string path = folder.Path("pages");
    bool written = folder.ok();
    for (size_t i = 0; i < grays.size(); ++i) written = written && zbench::WriteFileBytes(path, grays[i], i > 0);
    if (written) {
      const std::map<std::string, double> lept = zbench::RunPeerScript(
          "peers_deskew.py", path + " " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " " + std::to_string(grays.size()) + " " + std::to_string(timed) + " " + std::to_string(runs));
      auto get = [&](const std::string& key) { auto it = lept.find(key); return it == lept.end() ? NAN : it->second; };
      if (!std::isnan(get("find"))) {
        ms["Leptonica find"] = get("find");
        ms["Leptonica deskew"] = get("deskew");
        // The content's rise, as ours; 0 when it finds none (its search covers -7..7).
        for (size_t i = 0; i < grays.size(); ++i) found["Leptonica find"].push_back(get("angle" + std::to_string(i)));
      }
    }
  }
#endif
  for (HPAGE s : scans) IMG_PageDestroy(s);

  const char* tools[] = {"zorlib40", "ImageMagick", "Leptonica find", "Leptonica deskew"};
  printf("deskew of a %u x %u gray text page turned by %.2f degrees, one core, median of %d runs\n", kWidth, kHeight, kTimedAngle, runs);
  printf("(zorlib40 and ImageMagick find and rotate; Leptonica find: binarise + pixFindSkew; Leptonica deskew: pixDeskew)\n\n");
  printf("%-18s %10s %10s\n", "tool", "ms", "ratio");
  for (const char* t : tools) {
    auto it = ms.find(t);
    if (it == ms.end()) {
      printf("%-18s %10s\n", t, "absent");
      continue;
    }
    printf("%-18s %10.1f %10.2f\n", t, it->second, it->second / ms["zorlib40"]);
  }
  printf("\ndetected angle (error) per page; the angle is the content's rise to the right\n");
  printf("%8s", "truth");
  for (const char* t : tools)
    if (found.count(t)) printf(" %22s", t);
  printf("\n");
  std::map<std::string, double> worst;
  for (size_t i = 0; i < std::size(kAngles); ++i) {
    printf("%8.3f", kAngles[i]);
    for (const char* t : tools) {
      if (!found.count(t)) continue;
      const double a = found[t][i], e = a - kAngles[i];
      worst[t] = std::max(worst[t], std::isnan(e) ? INFINITY : std::fabs(e));
      char cell[40];
      snprintf(cell, sizeof cell, "%.4f (%+.4f)", a, e);
      printf(" %22s", cell);
    }
    printf("\n");
  }
  printf("%8s", "worst");
  for (const char* t : tools)
    if (found.count(t)) printf(" %22.4f", worst[t]);
  printf("\n");
  return 0;
}
