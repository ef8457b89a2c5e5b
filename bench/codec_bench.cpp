// codec_bench: BMPDecodeEx on a 6000 x 4000 picture from a memory stream into a memory
// store, for each kind of data the bitmap module and the page-from-memory path hand it.
//
// Each figure is the median of several runs after a warm-up, in ms and as a multiple of
// a memcpy of the same decoded size (6000 x 4000 x store bytes per pixel) measured in
// the same run (1.0 = memcpy speed). The target for 24-bit data is at most 2.0. The
// stream's bytes start 64 bytes past a page boundary.
//
// Usage: codec_bench [runs]      (default 7)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "zorbase40.h"
#include "zorcodec40.h"

namespace {

constexpr uint32_t kWidth = 6000, kHeight = 4000;


struct Case {
  const char* name;
  uint32_t bitCount, compression, alphaWord;
  bool topDown;
  const uint32_t* masks;
  // Where the stream's bytes start past a page boundary. When the stream's rows and the
  // store's rows sit at the same offset within their pages, the row copies of a top-down
  // picture can hit the processor's 4 KB aliasing stall (seen at about 3x memcpy); a
  // fixed offset keeps the figures comparable between runs.
  size_t sourceOffset;
};

// Stored data for a case: random pixels, or for run-length data short runs and
// absolute groups (an encoder's typical output for a photo reduced to a palette).
std::vector<uint8_t> MakeData(const Case& c, int32_t* rowLength) {
  std::mt19937 rng(11);
  std::vector<uint8_t> data;
  if (c.compression == 1) {
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth;) {
        if (rng() & 1) {
          uint32_t n = std::min<uint32_t>(2 + rng() % 30, kWidth - x);
          data.push_back(uint8_t(n));
          data.push_back(uint8_t(rng()));
          x += n;
        } else {
          uint32_t n = std::min<uint32_t>(3 + rng() % 60, kWidth - x);
          if (n < 3) {
            data.push_back(uint8_t(n));
            data.push_back(0);
            x += n;
            continue;
          }
          data.push_back(0);
          data.push_back(uint8_t(n));
          for (uint32_t i = 0; i < n; ++i) data.push_back(uint8_t(rng()));
          if (n & 1) data.push_back(0);
          x += n;
        }
      }
      data.push_back(0);
      data.push_back(0);
    }
    data.push_back(0);
    data.push_back(1);
    *rowLength = c.topDown ? -1 : 1;
    return data;
  }
  uint32_t stride = uint32_t(((uint64_t(kWidth) * c.bitCount + 31) / 32) * 4);
  data.resize(size_t(stride) * kHeight);
  for (auto& b : data) b = uint8_t(rng());
  *rowLength = c.topDown ? -int32_t(stride) : int32_t(stride);
  return data;
}

uint32_t StoreBpp(uint32_t bitCount) { return bitCount == 1 ? 1 : bitCount <= 8 ? 8 : bitCount == 16 ? 24 : bitCount; }

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
  static const uint32_t masks565[3] = {0xF800, 0x07E0, 0x001F};
  static const uint32_t masksRgba[3] = {0x000000FF, 0x0000FF00, 0x00FF0000};
  static const uint32_t masks101010[3] = {0x3FF00000, 0x000FFC00, 0x000003FF};
  const Case cases[] = {
      {"24-bit bottom-up", 24, 0, 0, false, nullptr, 64},
      {"24-bit top-down", 24, 0, 0, true, nullptr, 64},
      {"32-bit as read", 32, 0, 0, false, nullptr, 64},
      {"32-bit opaque", 32, 0, 0xFF000000u, false, nullptr, 64},
      {"32-bit fields RGBA", 32, 3, 0xFF000001u, false, masksRgba, 64},
      {"32-bit 2-10-10-10", 32, 3, 0xFF000001u, false, masks101010, 64},
      {"16-bit 5-6-5", 16, 3, 0, false, masks565, 64},
      {"8-bit", 8, 0, 0, false, nullptr, 64},
      {"4-bit", 4, 0, 0, false, nullptr, 64},
      {"1-bit", 1, 0, 0, false, nullptr, 64},
      {"RLE8", 8, 1, 0, false, nullptr, 64},
  };

  std::printf("BMPDecodeEx, %u x %u, median of %d runs\n\n", kWidth, kHeight, runs);
  std::printf("%-20s %10s %10s %12s\n", "data", "ms", "memcpy ms", "x memcpy");
  int status = 0;
  for (const Case& c : cases) {
    int32_t rowLength = 0;
    std::vector<uint8_t> data = MakeData(c, &rowLength);
    DFrameBuffer* fb = DMemFrameBuffer_New();
    if (!fb || ZB_FAILED(fb->InitStore(kWidth, kHeight, StoreBpp(c.bitCount), 4))) {
      std::fprintf(stderr, "codec_bench: no store for %s\n", c.name);
      return 1;
    }
    // Page-aligned source plus the case's offset.
    std::vector<uint8_t> room(data.size() + 8192);
    uint8_t* source = room.data() + ((4096 - reinterpret_cast<uintptr_t>(room.data()) % 4096) % 4096) + c.sourceOffset;
    std::memcpy(source, data.data(), data.size());
    ZRESULT rc = 0;
    double ms = zbench::WarmMedianMs(runs, [&] {
      DSIO* io = nullptr;
      DFixedMemoryBlock_Create(source, int64_t(data.size()), ZB_IO_READ, &io);
      rc = BMPDecodeEx(c.bitCount, kWidth, kHeight, io, rowLength, fb, c.compression, c.masks, nullptr, c.alphaWord, nullptr);
      zb_Release(io);
    });
    if (ZB_FAILED(rc)) {
      std::fprintf(stderr, "codec_bench: %s failed: 0x%08X\n", c.name, rc);
      status = 1;
    }
    // memcpy of the decoded size, in the same run.
    size_t decoded = size_t(fb->GetLineByteWidth()) * kHeight;
    std::vector<uint8_t> from(decoded, 1), to(decoded);
    double copyMs = zbench::WarmMedianMs(runs, [&] { std::memcpy(to.data(), from.data(), decoded); });
    std::printf("%-20s %10.2f %10.2f %12.2f\n", c.name, ms, copyMs, ms / copyMs);
    zb_Release(fb);
  }
  return status;
}
