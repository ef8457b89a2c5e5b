// Benchmark of colour reduction on a 6000 x 4000 24-bit picture (smooth gradients, hard
// edges and noise), one core: to 256 colours without and with Floyd-Steinberg diffusion
// and to 2 colours with diffusion. Prints the median time, the mean squared error
// against the original (per channel) and the same for Pillow's quantizers run on the
// same bytes in the same run, and for ImageMagick's (MagickQuantizeImage, one thread),
// next to memcpy of the picture.
//
//   reduce_bench [runs]      (default 5; Pillow via bench/peers_reduce.py when Debian's
//                             python3 with PIL is present; ImageMagick, which takes
//                             seconds a call, is timed once)
//
// libvips has no standalone quantizer (only inside its PNG and GIF writers) and OpenCV
// only k-means, which is not comparable in cost; neither is measured.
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

#ifdef ZOR_HAVE_MAGICK
#include <wand/MagickWand.h>
#endif

namespace {

constexpr uint32_t kWidth = 6000, kHeight = 4000;
constexpr size_t kBytes = size_t(kWidth) * kHeight * 3;

using zbench::MedianMs;

// Blue, green, red. Large smooth areas (sky-like vertical ramp, a radial blob), a few
// hard-edged blocks and mild noise, so a good palette matters and diffusion shows.
std::vector<uint8_t> MakePicture() {
  std::vector<uint8_t> v(kBytes);
  uint32_t s = 2024;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      s = s * 1664525u + 1013904223u;
      const int noise = int(s >> 28) - 8;
      int r = 40 + int(y * 150 / kHeight), g = 90 + int(y * 110 / kHeight), b = 200 - int(y * 60 / kHeight);
      const int dx = int(x) - 4200, dy = int(y) - 1500;
      const int d2 = (dx * dx + dy * dy) / 4096;
      if (d2 < 400) r += (400 - d2) / 3, g += (400 - d2) / 5;  // warm blob
      if ((x / 750 + y / 1000) % 3 == 0 && y > 2400) r = 30 + int(x % 750) / 5, g = 120, b = 40;  // blocks
      if (x > 1000 && x < 1100) r = g = b = 240;  // a bright bar
      uint8_t* p = &v[(size_t(y) * kWidth + x) * 3];
      p[0] = uint8_t(std::clamp(b + noise, 0, 255));
      p[1] = uint8_t(std::clamp(g + noise, 0, 255));
      p[2] = uint8_t(std::clamp(r + noise, 0, 255));
    }
  return v;
}

HPAGE NewPage(const std::vector<uint8_t>& bytes) { return zbench::PageFromBytes(kWidth, kHeight, PF_RGB24, 0, bytes, 3); }

// Mean squared error per channel of a reduced page against the picture.
double PageError(HPAGE page, const std::vector<uint8_t>& picture) {
  uint32_t format = 0, count = 256;
  IMG_PageGetFormat(page, &format);
  uint32_t palette[256] = {};
  IMG_PageGetPalette(page, palette, &count);
  DBitsData bits{};
  IMG_PageLockBlock(page, nullptr, ZB_LOCK_READ, &bits);
  double sum = 0;
  for (uint32_t y = 0; y < kHeight; ++y) {
    const uint8_t* row = bits.bits + int64_t(y) * bits.stride;
    const uint8_t* src = &picture[size_t(y) * kWidth * 3];
    uint64_t rowSum = 0;
    for (uint32_t x = 0; x < kWidth; ++x, src += 3) {
      const uint32_t index = format == PF_BILEVEL ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x];
      const uint32_t e = palette[index];
      const int db = int(e & 0xFF) - src[0], dg = int((e >> 8) & 0xFF) - src[1], dr = int((e >> 16) & 0xFF) - src[2];
      rowSum += uint64_t(db * db + dg * dg + dr * dr);
    }
    sum += double(rowSum);
  }
  IMG_PageUnlockBlock(page, &bits);
  return sum / (double(kWidth) * kHeight * 3);
}

struct Case {
  const char* op;  // the key the Pillow script prints
  const char* label;
  uint32_t colors, dither;
};

// Pillow: lines "<op> <method> <median ms> <mse>".
struct PeerResult {
  double ms = 0, mse = 0;
};
std::map<std::string, std::map<std::string, PeerResult>> RunPillow(const std::vector<uint8_t>& picture, int runs) {
  std::map<std::string, std::map<std::string, PeerResult>> r;
#ifndef _WIN32
  const zbench::PeerFolder folder("reduce_bench_");
  if (folder.ok() && zbench::WriteFileBytes(folder.Path("picture"), picture)) {
    const std::string cmd =
        zbench::PeerScriptCommand("peers_reduce.py", folder.Path("picture") + " " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " " + std::to_string(runs));
    if (FILE* f = popen(cmd.c_str(), "r")) {
      char op[64], method[64];
      double ms, mse;
      while (fscanf(f, "%63s %63s %lf %lf", op, method, &ms, &mse) == 4) r[op][method] = {ms, mse};
      pclose(f);
    }
  }
#else
  (void)picture, (void)runs;
#endif
  return r;
}

// ImageMagick's octree quantizer on the same bytes: the time of one call and the error
// of the pixels it leaves (exported as blue, green, red).
[[maybe_unused]] PeerResult RunMagick(const std::vector<uint8_t>& picture, const Case& c) {
  PeerResult r{-1, 0};
#ifdef ZOR_HAVE_MAGICK
  MagickWand* wand = NewMagickWand();
  if (MagickConstituteImage(wand, kWidth, kHeight, "BGR", CharPixel, const_cast<uint8_t*>(picture.data())) == MagickTrue) {
    // The wand's call only offers Riemersma diffusion; the core call takes the method.
    QuantizeInfo settings;
    GetQuantizeInfo(&settings);
    settings.number_colors = c.colors;
    settings.colorspace = sRGBColorspace;
    settings.dither = c.dither ? MagickTrue : MagickFalse;
    settings.dither_method = c.dither ? FloydSteinbergDitherMethod : NoDitherMethod;
    const auto a = std::chrono::steady_clock::now();
    const bool ok = QuantizeImage(&settings, GetImageFromMagickWand(wand)) == MagickTrue;
    const auto b = std::chrono::steady_clock::now();
    std::vector<uint8_t> out(kBytes);
    if (ok && MagickExportImagePixels(wand, 0, 0, kWidth, kHeight, "BGR", CharPixel, out.data()) == MagickTrue) {
      double sum = 0;
      for (size_t i = 0; i < kBytes; ++i) {
        const int d = int(out[i]) - picture[i];
        sum += d * d;
      }
      r = {std::chrono::duration<double, std::milli>(b - a).count(), sum / double(kBytes)};
    }
  }
  DestroyMagickWand(wand);
#else
  (void)picture, (void)c;
#endif
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  const std::vector<uint8_t> picture = MakePicture();

  double memcpyMs;
  {
    std::vector<uint8_t> dst(kBytes);
    memcpyMs = MedianMs(runs, nullptr, [&] { memcpy(dst.data(), picture.data(), kBytes); });
  }

  const Case cases[] = {
      {"q256", "256 colours, no diffusion", 256, 0},
      {"q256fs", "256 colours, Floyd-Steinberg", 256, 1},
      {"q2fs", "2 colours, Floyd-Steinberg", 2, 1},
  };
  struct Ours {
    double ms = 0, mse = 0;
  };
  std::map<std::string, Ours> ours;
  for (const Case& c : cases) {
    HPAGE page = nullptr;
    Ours o;
    o.ms = MedianMs(
        runs,
        [&] {
          IMG_PageDestroy(page);
          page = NewPage(picture);
        },
        [&] {
          if (IMG_PageReduceColors(page, c.colors, nullptr, c.dither) != RC_OK) {
            fprintf(stderr, "%s failed\n", c.label);
            exit(1);
          }
        });
    o.mse = PageError(page, picture);
    IMG_PageDestroy(page);
    ours[c.op] = o;
  }
  auto pillow = RunPillow(picture, runs);
#ifdef ZOR_HAVE_MAGICK
  MagickWandGenesis();
  MagickSetResourceLimit(ThreadResource, 1);
  for (const Case& c : cases) {
    const PeerResult m = RunMagick(picture, c);
    if (m.ms >= 0) pillow[c.op]["~ImageMagick"] = m;
  }
  MagickWandTerminus();
#endif

  printf("colour reduction, %u x %u 24-bit, median of %d runs, one core\n", kWidth, kHeight, runs);
  printf("memcpy of the picture (%.0f MB): %.1f ms\n\n", kBytes / 1e6, memcpyMs);
  printf("%-30s %10s %9s %10s | %-22s %10s %9s %8s\n", "operation", "ours ms", "x memcpy", "ours MSE", "peer", "peer ms", "peer MSE", "peer/us");
  for (const Case& c : cases) {
    const Ours& o = ours[c.op];
    const auto it = pillow.find(c.op);
    if (it == pillow.end() || it->second.empty()) {
      printf("%-30s %10.1f %9.1f %10.2f | %-22s\n", c.label, o.ms, o.ms / memcpyMs, o.mse, "(no peer available)");
      continue;
    }
    bool first = true;
    for (const auto& [method, p] : it->second) {
      if (first)
        printf("%-30s %10.1f %9.1f %10.2f | ", c.label, o.ms, o.ms / memcpyMs, o.mse);
      else
        printf("%-30s %10s %9s %10s | ", "", "", "", "");
      const std::string peer = method[0] == '~' ? method.substr(1) + " (1 run)" : "Pillow " + method;
      printf("%-22s %10.1f %9.2f %8.2f\n", peer.c_str(), p.ms, p.mse, p.ms / o.ms);
      first = false;
    }
  }
  return 0;
}
