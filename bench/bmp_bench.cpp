// bmp_bench: bitmap files on a 6000 x 4000 picture, one core: decode of 24-bit, 8-bit
// gray (palette) and 32-bit files from memory, and encode of a 24-bit page into a memory
// stream, ours through the public interface (IMG_ImageLoadFromMemory,
// IMG_ImageSaveToDSIO into a DMemoryBlock) against OpenCV, libvips, ImageMagick
// (MagickWand) and Pillow (bench/peers_bmp.py) on the same bytes, each held to one
// thread. Two references are measured in the same run: a memcpy of the decoded size
// into a warm buffer, and a copy into a freshly allocated buffer (most decoders
// allocate their output, and first touching fresh pages costs more than the copy).
//
// Prints medians in ms, each as a multiple of memcpy, and ratio = peer / ours (above 1:
// we are faster). "same" says whether a peer's pixels (decode) or pixel bytes in the
// file (encode) equal ours ("form": the peer hands out another channel count).
//
//   bmp_bench [runs]      (default 7)
#include <algorithm>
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
#include <opencv2/imgcodecs.hpp>
#endif
#ifdef ZOR_HAVE_VIPS
#include <vips/vips.h>
#endif
#ifdef ZOR_HAVE_MAGICK
#include <wand/MagickWand.h>
#endif

namespace {

constexpr uint32_t kWidth = 6000, kHeight = 4000;
constexpr uint32_t kHeaderBytes = 54;


void Put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A bottom-up Windows bitmap of the picture: 24-bit as it is, 8-bit as its gray with a
// gray-ramp palette, 32-bit with an opaque fourth byte.
std::vector<uint8_t> MakeBmp(uint32_t bpp, const std::vector<uint8_t>& bgr) {
  const uint32_t stride = ((kWidth * bpp + 31) >> 5) << 2;
  const uint32_t paletteBytes = bpp == 8 ? 1024 : 0;
  const uint32_t offBits = kHeaderBytes + paletteBytes;
  std::vector<uint8_t> v(size_t(offBits) + size_t(stride) * kHeight);
  v[0] = 'B', v[1] = 'M';
  Put32(&v[2], uint32_t(v.size()));
  Put32(&v[10], offBits);
  Put32(&v[14], 40);
  Put32(&v[18], kWidth);
  Put32(&v[22], kHeight);
  Put16(&v[26], 1);
  Put16(&v[28], bpp);
  Put32(&v[38], 2835), Put32(&v[42], 2835);  // 72 DPI
  if (bpp == 8) {
    Put32(&v[46], 256);
    for (uint32_t i = 0; i < 256; ++i) v[kHeaderBytes + 4 * i] = v[kHeaderBytes + 4 * i + 1] = v[kHeaderBytes + 4 * i + 2] = uint8_t(i);
  }
  for (uint32_t y = 0; y < kHeight; ++y) {
    const uint8_t* s = &bgr[size_t(kHeight - 1 - y) * kWidth * 3];  // file rows bottom-up
    uint8_t* d = &v[offBits + size_t(y) * stride];
    for (uint32_t x = 0; x < kWidth; ++x, s += 3) {
      if (bpp == 24) {
        memcpy(d + 3 * x, s, 3);
      } else if (bpp == 32) {
        memcpy(d + 4 * x, s, 3);
        d[4 * x + 3] = 255;
      } else {
        d[x] = uint8_t((306u * s[2] + 601u * s[1] + 117u * s[0]) >> 10);
      }
    }
  }
  return v;
}

// The pixels of page 0 of a loaded image, rows top first, packed.
std::vector<uint8_t> PagePixels(HIMAGE image, uint32_t bytesPerPixel) {
  HPAGE page = nullptr;
  DBitsData bits{};
  std::vector<uint8_t> out(size_t(kWidth) * kHeight * bytesPerPixel);
  if (IMG_ImageGetPage(image, 0, &page) != RC_OK || IMG_PageLockBlock(page, nullptr, ZB_LOCK_READ, &bits) != RC_OK) return {};
  for (uint32_t y = 0; y < kHeight; ++y) memcpy(&out[size_t(y) * kWidth * bytesPerPixel], bits.bits + int64_t(y) * bits.stride, size_t(kWidth) * bytesPerPixel);
  IMG_PageUnlockBlock(page, &bits);
  return out;
}

// Pillow's figures from peers_bmp.py over the same files: "<case> <ms>" per line.
std::map<std::string, double> RunPillow(int runs, const std::vector<std::string>& files) {
  std::string args = std::to_string(runs);
  for (const std::string& f : files) args += " " + f;
  return zbench::RunPeerScript("peers_bmp.py", args);
}

struct Cell {
  double ms = -1;
  std::string same = "-";
};

// "yes" / "NO" for equal / different bytes; "form" when the peer's output has another
// shape (channel count), so that bytes cannot be compared.
[[maybe_unused]] std::string Same(const void* peer, size_t peerBytes, const std::vector<uint8_t>& ours) {
  if (peerBytes != ours.size()) return "form";
  return memcmp(peer, ours.data(), peerBytes) == 0 ? "yes" : "NO";
}

// Pixel bytes of a bottom-up file (any header) as packed rows top first.
std::vector<uint8_t> FilePixelsTopFirst(const uint8_t* file, size_t size, uint32_t bytesPerPixel) {
  if (size < kHeaderBytes) return {};
  uint32_t offBits = 0;
  for (int i = 0; i < 4; ++i) offBits |= uint32_t(file[10 + i]) << (8 * i);
  const size_t stride = ((size_t(kWidth) * bytesPerPixel * 8 + 31) >> 5) << 2;
  if (offBits + stride * kHeight > size) return {};
  std::vector<uint8_t> out(size_t(kWidth) * kHeight * bytesPerPixel);
  for (uint32_t y = 0; y < kHeight; ++y) memcpy(&out[size_t(y) * kWidth * bytesPerPixel], file + offBits + size_t(kHeight - 1 - y) * stride, size_t(kWidth) * bytesPerPixel);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
#ifdef ZOR_HAVE_OPENCV
  cv::setNumThreads(1);
#endif
#ifdef ZOR_HAVE_VIPS
  if (VIPS_INIT(argv[0])) return 1;
  vips_concurrency_set(1);
  vips_cache_set_max(0);
#endif
#ifdef ZOR_HAVE_MAGICK
  MagickWandGenesis();
  MagickSetResourceLimit(ThreadResource, 1);
#endif

  const std::vector<uint8_t> picture = zbench::MakeGradientPicture(kWidth, kHeight);
  struct Case {
    const char* name;  // also Pillow's key
    uint32_t bpp;
    std::vector<uint8_t> file;
  };
  Case cases[] = {{"decode24", 24, MakeBmp(24, picture)}, {"decode8", 8, MakeBmp(8, picture)}, {"decode32", 32, MakeBmp(32, picture)}};

  // Pillow reads the same files from disk into memory before timing.
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    const std::string path = "/tmp/zor_bmp_bench_" + std::string(c.name) + ".bmp";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) continue;
    fwrite(c.file.data(), 1, c.file.size(), f);
    fclose(f);
    paths.push_back(path);
  }
  const std::map<std::string, double> pillow = paths.size() == 3 ? RunPillow(runs, paths) : std::map<std::string, double>{};
  for (const std::string& p : paths) remove(p.c_str());

  printf("bmp_bench: %u x %u, one core, median of %d runs (ms; xm = x memcpy); ratio = peer / ours, >1 means we are faster\n", kWidth, kHeight, runs);
  printf("%-22s %7s %6s %7s %7s  %-24s %-24s %-24s %-14s\n", "case", "memcpy", "fresh", "ours", "xm", "OpenCV (ratio, same)", "libvips (ratio, same)", "ImageMagick (ratio)", "Pillow (ratio)");

  auto cell = [](const Cell& k, double ours) {
    char buf[64];
    if (k.ms < 0) snprintf(buf, sizeof buf, "absent");
    else if (k.same == "-") snprintf(buf, sizeof buf, "%.1f (%.2fx)", k.ms, k.ms / ours);
    else snprintf(buf, sizeof buf, "%.1f (%.2fx, %s)", k.ms, k.ms / ours, k.same.c_str());
    return std::string(buf);
  };
  auto pillowCell = [&](const char* key, double ours) {
    char buf[64];
    const auto p = pillow.find(key);
    if (p == pillow.end()) snprintf(buf, sizeof buf, "absent");
    else snprintf(buf, sizeof buf, "%.1f (%.2fx)", p->second, p->second / ours);
    return std::string(buf);
  };
  // Both references for `bytes` decoded bytes.
  auto references = [&](size_t bytes, double* memcpyMs, double* freshMs) {
    std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
    *memcpyMs = zbench::WarmMedianMs(runs, [&] { memcpy(to.data(), from.data(), bytes); });
    *freshMs = zbench::WarmMedianMs(runs, [&] {
      std::unique_ptr<uint8_t[]> fresh(new uint8_t[bytes]);
      memcpy(fresh.get(), from.data(), bytes);
      asm volatile("" : : "r"(fresh.get()) : "memory");  // the copy must happen
    });
  };
  auto printRow = [&](const std::string& name, double memcpyMs, double freshMs, double ours, const Cell& cv, const Cell& vips, const Cell& magick, const char* pillowKey) {
    char o[16] = "absent", xm[16] = "-";
    if (ours >= 0) {
      snprintf(o, sizeof o, "%.1f", ours);
      snprintf(xm, sizeof xm, "%.2f", ours / memcpyMs);
    }
    const double ref = ours < 0 ? 1e30 : ours;
    printf("%-22s %7.1f %6.1f %7s %7s  %-24s %-24s %-24s %-14s\n", name.c_str(), memcpyMs, freshMs, o, xm, cell(cv, ref).c_str(), cell(vips, ref).c_str(), cell(magick, ref).c_str(), pillowCell(pillowKey, ref).c_str());
  };

  // ---- decoding -------------------------------------------------------------------------
  std::vector<uint8_t> decoded24;  // ours, for the encode case's check
  for (const Case& c : cases) {
    const uint32_t bytesPerPixel = c.bpp / 8;
    double memcpyMs = 0, freshMs = 0;
    references(size_t(kWidth) * kHeight * bytesPerPixel, &memcpyMs, &freshMs);

    std::vector<uint8_t> ours;
    const double oursMs = zbench::WarmMedianMs(runs, [&] {
      HIMAGE image = nullptr;
      IMG_ImageCreateEmpty(&image);
      if (IMG_ImageLoadFromMemory(image, c.file.data(), c.file.size()) != RC_OK) {
        fprintf(stderr, "our load failed (%s)\n", c.name);
        exit(1);
      }
      if (ours.empty()) ours = PagePixels(image, bytesPerPixel);
      IMG_ImageDestroy(image);
    });
    if (c.bpp == 24) decoded24 = ours;

    Cell cv, vips, magick;
#ifdef ZOR_HAVE_OPENCV
    {
      const cv::Mat bytes(1, int(c.file.size()), CV_8U, const_cast<uint8_t*>(c.file.data()));
      const int flags = c.bpp == 8 ? cv::IMREAD_GRAYSCALE : c.bpp == 32 ? cv::IMREAD_UNCHANGED : cv::IMREAD_COLOR;
      cv::Mat m;
      cv.ms = zbench::WarmMedianMs(runs, [&] { m = cv::imdecode(bytes, flags); });
      cv.same = m.empty() || !m.isContinuous() ? "NO" : Same(m.data, m.total() * m.elemSize(), ours);
    }
#endif
#ifdef ZOR_HAVE_VIPS
    {
      std::vector<uint8_t> last;
      bool failed = false;
      const double ms = zbench::WarmMedianMs(runs, [&] {
        VipsImage* in = vips_image_new_from_buffer(c.file.data(), c.file.size(), "", nullptr);
        size_t size = 0;
        void* mem = in ? vips_image_write_to_memory(in, &size) : nullptr;
        if (!mem) failed = true;
        else if (last.empty()) last.assign(static_cast<uint8_t*>(mem), static_cast<uint8_t*>(mem) + size);
        g_free(mem);
        if (in) g_object_unref(in);
      });
      if (!failed) {
        vips.ms = ms;
        // libvips hands out red, green, blue (and alpha); ours are blue, green, red.
        std::vector<uint8_t> swapped = ours;
        if (bytesPerPixel >= 3)
          for (size_t i = 0; i + 2 < swapped.size(); i += bytesPerPixel) std::swap(swapped[i], swapped[i + 2]);
        vips.same = Same(last.data(), last.size(), swapped);
      }
    }
#endif
#ifdef ZOR_HAVE_MAGICK
    {
      MagickWand* wand = NewMagickWand();
      bool failed = false;
      const double ms = zbench::WarmMedianMs(runs, [&] {
        ClearMagickWand(wand);
        if (MagickReadImageBlob(wand, c.file.data(), c.file.size()) == MagickFalse) failed = true;
      });
      if (!failed) magick.ms = ms;
      DestroyMagickWand(wand);
    }
#endif
    printRow(std::string(c.name) + (c.bpp == 24 ? " (24-bit)" : c.bpp == 8 ? " (8 gray)" : " (32-bit)"), memcpyMs, freshMs, oursMs, cv, vips, magick, c.name);
  }

  // ---- encoding a 24-bit page -----------------------------------------------------------
  {
    const std::vector<uint8_t>& file = cases[0].file;
    double memcpyMs = 0, freshMs = 0;
    references(size_t(kWidth) * kHeight * 3, &memcpyMs, &freshMs);

    double oursMs = -1;
    std::vector<uint8_t> ourFile;
    HIMAGE image = nullptr;
    IMG_ImageCreateEmpty(&image);
    if (IMG_ImageLoadFromMemory(image, file.data(), file.size()) == RC_OK) {
      bool failed = false;
      oursMs = zbench::WarmMedianMs(runs, [&] {
        DSIO_* stream = nullptr;
        if (DMemoryBlock_Create(&stream) != ZB_RC_OK || int32_t(IMG_ImageSaveToDSIO(image, stream)) < 0) {
          failed = true;
        } else if (ourFile.empty()) {
          ourFile.resize(size_t(stream->GetDataSize()));
          uint32_t done = 0;
          stream->Seek(0, ZB_SEEK_SET, nullptr);
          stream->Read(ourFile.data(), uint32_t(ourFile.size()), &done);
        }
        zb_Release(stream);
      });
      if (failed) oursMs = -1;
    }
    IMG_ImageDestroy(image);
    const std::vector<uint8_t> ourPixels = FilePixelsTopFirst(ourFile.data(), ourFile.size(), 3);
    if (oursMs >= 0 && ourPixels != decoded24) printf("warning: our encoded pixels differ from the page's\n");

    Cell cv, vips, magick;
#ifdef ZOR_HAVE_OPENCV
    {
      const cv::Mat m(int(kHeight), int(kWidth), CV_8UC3, const_cast<uint8_t*>(decoded24.data()));
      std::vector<uint8_t> out;
      cv.ms = zbench::WarmMedianMs(runs, [&] {
        out.clear();
        out.shrink_to_fit();  // a fresh output each run, as ours
        cv::imencode(".bmp", m, out);
      });
      if (!ourPixels.empty()) {
        const std::vector<uint8_t> theirs = FilePixelsTopFirst(out.data(), out.size(), 3);
        cv.same = Same(theirs.data(), theirs.size(), ourPixels);
      }
    }
#endif
#ifdef ZOR_HAVE_VIPS
    {
      // Red, green, blue order for libvips; the file it writes is blue, green, red again.
      std::vector<uint8_t> rgb = decoded24;
      for (size_t i = 0; i + 2 < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
      VipsImage* in = vips_image_new_from_memory(rgb.data(), rgb.size(), int(kWidth), int(kHeight), 3, VIPS_FORMAT_UCHAR);
      if (in) {
        in->Type = VIPS_INTERPRETATION_sRGB;
        std::vector<uint8_t> last;
        bool failed = false;
        const double ms = zbench::WarmMedianMs(runs, [&] {
          void* buf = nullptr;
          size_t size = 0;
          if (vips_image_write_to_buffer(in, ".bmp", &buf, &size, nullptr) != 0) failed = true;
          else if (last.empty()) last.assign(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + size);
          g_free(buf);
        });
        if (!failed) {
          vips.ms = ms;
          if (!ourPixels.empty()) {
            const std::vector<uint8_t> theirs = FilePixelsTopFirst(last.data(), last.size(), 3);
            vips.same = Same(theirs.data(), theirs.size(), ourPixels);
          }
        }
        g_object_unref(in);
      }
    }
#endif
#ifdef ZOR_HAVE_MAGICK
    {
      MagickWand* wand = NewMagickWand();
      if (MagickReadImageBlob(wand, file.data(), file.size()) == MagickTrue && MagickSetImageFormat(wand, "BMP3") == MagickTrue) {
        bool failed = false;
        const double ms = zbench::WarmMedianMs(runs, [&] {
          size_t size = 0;
          unsigned char* blob = MagickGetImageBlob(wand, &size);
          if (!blob) failed = true;
          MagickRelinquishMemory(blob);
        });
        if (!failed) magick.ms = ms;
      }
      DestroyMagickWand(wand);
    }
#endif
    printRow("encode24 (24-bit)", memcpyMs, freshMs, oursMs, cv, vips, magick, "encode24");
    if (oursMs < 0) printf("ours: the encode failed\n");
  }

  printf("\nmemcpy: the decoded bytes into a warm buffer; fresh: the same into a newly allocated one.\n");
  printf("ours decode: load from memory to a decoded page (pixel store allocation included), as the peers' fresh outputs.\n");
  printf("ours encode: IMG_ImageSaveToDSIO of a loaded page into a new DMemoryBlock. ImageMagick decodes to its own pixel cache.\n");
#ifdef ZOR_HAVE_MAGICK
  MagickWandTerminus();
#endif
  return 0;
}
