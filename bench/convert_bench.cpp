// Benchmark of pixel-format conversion on a 6000 x 4000 picture, one core: 24-bit to
// 8-bit gray, 24 to 32 and 32 to 24 bits, against OpenCV (cvtColor), libvips,
// ImageMagick (MagickWand: the pixels exported in the target layout) and Pillow measured
// in the same run, and memcpy of the source bytes as the bandwidth reference.
// Every contender writes a fresh output each run (ours: the new pixel store of
// IMG_PageConvertToFormat). Prints medians, the ratio peer / ours (above 1: we are
// faster) and whether the peer's bytes equal ours (gray: the peers use their own
// weights, so not compared).
//
//   convert_bench [runs]      (default 7; Pillow via bench/peers_convert.py)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_util.h"
#include "zorlib40.h"

#ifdef ZOR_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef ZOR_HAVE_VIPS
#include <vips/vips.h>
#endif
#ifdef ZOR_HAVE_MAGICK
#include <wand/MagickWand.h>
#endif

namespace {

// At this size a packed row is 18000 bytes at 3 bytes per pixel and 24000 at 4. The packed layout,
// without row padding, is what the peers' buffers and the final byte comparisons rely on.
constexpr uint32_t kWidth = 6000, kHeight = 4000;

using zbench::MedianMs;

// The generator restarts from a fixed seed, so two calls with the same pixel size return identical
// bytes. With 4 bytes per pixel the fourth byte varies like the others and is not a constant
// alpha.
std::vector<uint8_t> MakePicture(uint32_t bytesPerPixel) {
  std::vector<uint8_t> v(size_t(kWidth) * kHeight * bytesPerPixel);
  uint32_t s = 12345;
  for (size_t i = 0; i < v.size(); ++i) {
    s = s * 1664525u + 1013904223u;
    // A slow ramp plus noise of 0 to 15, wrapping modulo 256. With 3 bytes per pixel, i = 300
    // gives 300 * 7 / 3 = 700, which is 188 as a byte before the noise is added.
    v[i] = uint8_t((i * 7 / bytesPerPixel) + (s >> 28));
  }
  return v;
}

// The caller owns the returned page and has to destroy it.
HPAGE MakePage(uint32_t format, const std::vector<uint8_t>& bytes, uint32_t bytesPerPixel) {
  return zbench::PageFromBytes(kWidth, kHeight, format, 0xFF000000, bytes, bytesPerPixel);
}

// Copies row by row because the page's stride may differ from the packed row size. The page must
// already be in a format of bytesPerPixel bytes, so call this after the conversion.
std::vector<uint8_t> Packed(HPAGE page, uint32_t bytesPerPixel) {
  std::vector<uint8_t> out(size_t(kWidth) * kHeight * bytesPerPixel);
  DBitsData bits{};
  IMG_PageLockBlock(page, nullptr, ZB_LOCK_READ, &bits);
  for (uint32_t y = 0; y < kHeight; ++y) memcpy(&out[size_t(y) * kWidth * bytesPerPixel], bits.bits + int64_t(y) * bits.stride, size_t(kWidth) * bytesPerPixel);
  IMG_PageUnlockBlock(page, &bits);
  return out;
}

// The script takes width, height and runs in that order. The names it prints become the map's
// keys.
std::map<std::string, double> RunPillow(int runs) {
  return zbench::RunPeerScript("peers_convert.py", std::to_string(kWidth) + " " + std::to_string(kHeight) + " " + std::to_string(runs));
}

struct Case {
  const char* op;  // also the Pillow key
  // The byte counts must agree with the formats: they size the buffers and the row copies, and
  // nothing derives them from the format.
  uint32_t fromFormat, fromBytes, toFormat, toBytes;
};

// A negative time prints as "absent"; a "-" stays where the bytes were not compared.
struct Cell {
  double ms = -1;
  std::string same = "-";
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
  const Case cases[] = {{"gray8", PF_RGB24, 3, PF_GRAY8, 1}, {"to32", PF_RGB24, 3, PF_RGBA32, 4}, {"to24", PF_RGBA32, 4, PF_RGB24, 3}};
#ifdef ZOR_HAVE_OPENCV
  cv::setNumThreads(1);
#endif
#ifdef ZOR_HAVE_VIPS
  if (VIPS_INIT(argv[0])) return 1;
  vips_concurrency_set(1);
  // With the operation cache off, a repeated call on the same input is computed again instead of
  // being answered from an earlier run.
  vips_cache_set_max(0);
#endif
#ifdef ZOR_HAVE_MAGICK
  MagickWandGenesis();
  MagickSetResourceLimit(ThreadResource, 1);
#endif
  const std::map<std::string, double> pillow = RunPillow(runs);

  printf("convert_bench: %u x %u, one core, median of %d runs (ms); ratio = peer / ours, >1 means we are faster\n", kWidth, kHeight, runs);
  printf("%-24s %9s %9s  %-26s %-26s %-26s %-18s\n", "conversion", "ours", "memcpy", "OpenCV (ratio, same)", "libvips (ratio, same)", "ImageMagick (ratio, same)", "Pillow (ratio)");
  for (const Case& c : cases) {
    const std::vector<uint8_t> picture = MakePicture(c.fromBytes);
    // memcpy of the source bytes into a warm buffer: the bandwidth floor.
    std::vector<uint8_t> copy(picture.size());
    // An untimed first copy, so that the timed runs find both buffers already in use.
    memcpy(copy.data(), picture.data(), picture.size());
    const double memcpyMs = MedianMs(runs, nullptr, [&] { memcpy(copy.data(), picture.data(), picture.size()); });

    HPAGE page = nullptr;
    std::vector<uint8_t> ours;
    // The conversion changes the page in place, so each run needs a new source page. Making and
    // destroying it happen outside the timed part.
    const double oursMs = MedianMs(
        runs, [&] { page = MakePage(c.fromFormat, picture, c.fromBytes); },
        [&] {
          if (IMG_PageConvertToFormat(page, c.toFormat) != RC_OK) {
            fprintf(stderr, "conversion failed\n");
            exit(1);
          }
        },
        [&] {
          // The first run's result is kept for the peer comparisons, and it must be read before
          // the page is destroyed.
          if (ours.empty()) ours = Packed(page, c.toBytes);
          IMG_PageDestroy(page);
        });

    Cell cv, vips, magick;
#ifdef ZOR_HAVE_OPENCV
    {
      // The Mat wraps the picture without copying it; cvtColor only reads from it, which makes the
      // const_cast acceptable.
      cv::Mat src(int(kHeight), int(kWidth), c.fromBytes == 3 ? CV_8UC3 : CV_8UC4, const_cast<uint8_t*>(picture.data()));
      const int code = c.toFormat == PF_GRAY8 ? cv::COLOR_BGR2GRAY : c.toFormat == PF_RGBA32 ? cv::COLOR_BGR2BGRA : cv::COLOR_BGRA2BGR;
      cv::Mat dst;
      // Releasing dst before the clock starts makes cvtColor allocate its output in every run. The
      // last run's result remains for the comparison.
      cv.ms = MedianMs(runs, [&] { dst.release(); }, [&] { cv::cvtColor(src, dst, code); });
      if (c.toFormat != PF_GRAY8) cv.same = memcmp(dst.data, ours.data(), ours.size()) == 0 ? "yes" : "NO";
    }
#endif
#ifdef ZOR_HAVE_VIPS
    {
      // libvips uses this memory in place, so picture has to outlive the image.
      VipsImage* in = vips_image_new_from_memory(picture.data(), picture.size(), int(kWidth), int(kHeight), int(c.fromBytes), VIPS_FORMAT_UCHAR);
      if (in) {
        in->Type = VIPS_INTERPRETATION_sRGB;
        std::vector<uint8_t> last;
        vips.ms = MedianMs(runs, nullptr, [&] {
          VipsImage* out = nullptr;
          int bad = 0;
          if (c.toFormat == PF_GRAY8) bad = vips_colourspace(in, &out, VIPS_INTERPRETATION_B_W, nullptr);
          else if (c.toFormat == PF_RGBA32) bad = vips_bandjoin_const1(in, &out, 255.0, nullptr);
          else bad = vips_extract_band(in, &out, 0, "n", 3, nullptr);
          if (!bad && out) {
            size_t size = 0;
            // libvips evaluates lazily: the calls above only set up the operation, and the pixels
            // are computed here, so this write belongs inside the timed work.
            void* mem = vips_image_write_to_memory(out, &size);
            if (mem && last.empty()) last.assign(static_cast<uint8_t*>(mem), static_cast<uint8_t*>(mem) + size);
            g_free(mem);
          }
          if (out) g_object_unref(out);
        });
        if (c.toFormat != PF_GRAY8) vips.same = last == ours ? "yes" : "NO";
        g_object_unref(in);
      }
    }
#endif
#ifdef ZOR_HAVE_MAGICK
    {
      // The picture goes in once; each run exports it in the target layout into a fresh
      // buffer (ImageMagick keeps its own pixel cache, so this is its conversion).
      MagickWand* wand = NewMagickWand();
      // The map string names the channel order in memory, blue first, matching the page bytes.
      if (MagickConstituteImage(wand, kWidth, kHeight, c.fromBytes == 3 ? "BGR" : "BGRA", CharPixel, const_cast<uint8_t*>(picture.data())) == MagickTrue) {
        const char* map = c.toFormat == PF_GRAY8 ? "I" : c.toFormat == PF_RGBA32 ? "BGRA" : "BGR";
        std::vector<uint8_t> last;
        bool failed = false;
        const double ms = MedianMs(runs, nullptr, [&] {
          std::unique_ptr<uint8_t[]> out(new uint8_t[size_t(kWidth) * kHeight * c.toBytes]);
          // One failed export leaves the whole cell absent.
          if (MagickExportImagePixels(wand, 0, 0, kWidth, kHeight, map, CharPixel, out.get()) != MagickTrue) failed = true;
          else if (last.empty()) last.assign(out.get(), out.get() + size_t(kWidth) * kHeight * c.toBytes);
        });
        if (!failed) {
          magick.ms = ms;
          if (c.toFormat != PF_GRAY8) magick.same = last == ours ? "yes" : "NO";
        }
      }
      DestroyMagickWand(wand);
    }
#endif
    // With ours at 6.0 ms, a peer at 12.0 ms with equal bytes prints as "12.0 (2.00x, yes)".
    auto cell = [&](const Cell& k) {
      char buf[64];
      if (k.ms < 0) snprintf(buf, sizeof buf, "absent");
      else snprintf(buf, sizeof buf, "%.1f (%.2fx, %s)", k.ms, k.ms / oursMs, k.same.c_str());
      return std::string(buf);
    };
    const auto p = pillow.find(c.op);
    char pil[64];
    if (p == pillow.end()) snprintf(pil, sizeof pil, "absent");
    else snprintf(pil, sizeof pil, "%.1f (%.2fx)", p->second, p->second / oursMs);
    const std::string name = std::string(c.op) + (c.toFormat == PF_GRAY8 ? " (24 -> 8 gray)" : c.toFormat == PF_RGBA32 ? " (24 -> 32)" : " (32 -> 24)");
    printf("%-24s %9.1f %9.1f  %-26s %-26s %-26s %-18s\n", name.c_str(), oursMs, memcpyMs, cell(cv).c_str(), cell(vips).c_str(), cell(magick).c_str(), pil);
  }
  printf("\nours: a fresh output store per run (allocation and first touch included), as the peers' fresh outputs.\n");
  printf("memcpy: the source bytes into a warm buffer. Gray: the peers use other weights, so bytes are not compared.\n");
#ifdef ZOR_HAVE_MAGICK
  MagickWandTerminus();
#endif
  return 0;
}
