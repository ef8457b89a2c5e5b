// Fuzz target for BMPDecodeEx. The first 18 bytes of an input choose the call, the rest
// is the pixel stream:
//   [0]      bit count and compression (index into kModes, some of them unsupported)
//   [1..2]   width - 1 (mod 2048: wide rows take the direct path), [3] height - 1 (mod 64)
//   [4]      bit 0 top-down rows; bits 1-3 extra padding per row; bits 4-5 alpha word;
//            bit 6 a store of the wrong depth; bit 7 a row length one byte short
//   [5..16]  the three bit-field masks (little-endian)
//   [17]     stop after this many progress ticks (0 = never)
// Beyond the sanitizers it checks that the result is one the decoder documents, that
// no lock is left behind and that 4-bit data only gives indices below 16.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "zorbase40.h"
#include "zorcodec40.h"

namespace {

struct Mode {
  uint32_t bitCount, compression;
};
constexpr Mode kModes[] = {{1, 0}, {4, 0}, {8, 0}, {16, 0}, {16, 3}, {24, 0}, {32, 0}, {32, 3}, {8, 1}, {4, 2}, {2, 0}, {24, 1}, {32, 2}};
constexpr uint32_t kAlphaWords[] = {0, 0xFF000000u, 0xFF000001u, 0x80000000u};

uint32_t StoreBpp(uint32_t bitCount) { return bitCount == 1 ? 1 : bitCount <= 8 ? 8 : bitCount == 16 ? 24 : bitCount; }

uint32_t g_stopAt = 0;
int ZB_CALL Progress(uint32_t done, uint32_t, uint64_t) { return g_stopAt && done >= g_stopAt ? 0 : 1; }

void Check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 18;
  if (size < kHeader) return 0;
  const Mode mode = kModes[data[0] % (sizeof kModes / sizeof kModes[0])];
  const uint32_t width = 1 + (uint32_t(data[1] | data[2] << 8) % 2048);
  const uint32_t height = 1 + data[3] % 64;
  const uint8_t flags = data[4];
  uint32_t masks[3];
  memcpy(masks, data + 5, sizeof masks);
  g_stopAt = data[17];

  const uint32_t rowBytes = uint32_t((uint64_t(width) * mode.bitCount + 7) / 8);
  int32_t rowLength = int32_t(((rowBytes + 3) & ~3u) + ((flags >> 1) & 7));
  if (flags & 0x80) rowLength = int32_t(rowBytes) - 1;
  if (flags & 1) rowLength = -rowLength;
  uint32_t bpp = StoreBpp(mode.bitCount);
  if (flags & 0x40) bpp = bpp == 8 ? 24 : 8;

  DFrameBuffer* fb = DMemFrameBuffer_New();
  if (!fb) return 0;
  if (ZB_FAILED(fb->InitStore(width, height, bpp, 4))) {
    zb_Release(fb);
    return 0;
  }
  DSIO* io = nullptr;
  // The stream is over a copy, so that an overread shows up as a heap overflow.
  uint8_t* bytes = static_cast<uint8_t*>(malloc(size - kHeader + 1));
  memcpy(bytes, data + kHeader, size - kHeader);
  if (ZB_FAILED(DFixedMemoryBlock_Create(bytes, int64_t(size - kHeader), ZB_IO_READ, &io))) {
    free(bytes);
    zb_Release(fb);
    return 0;
  }
  DCallback_ cb;
  zb_Cb_Init(&cb);
  zb_Cb_SetExtCallBack(&cb, &Progress, 0);

  ZRESULT rc = BMPDecodeEx(mode.bitCount, width, height, io, rowLength, fb, mode.compression, mode.compression == 3 ? masks : nullptr, &cb, kAlphaWords[(flags >> 4) & 3], nullptr);
  Check(rc == ZB_RC_OK || rc == ZC_RC_WARN_DATA_ENDS_EARLY || rc == ZC_RC_BAD_FILE_DATA || rc == ZB_RC_INVALID_ARG || rc == ZB_RC_NOT_IMPLEMENTED || rc == ZB_RC_CANCELLED);
  Check(fb->GetLockedBlocksCount() == 0);
  if (ZB_SUCCEEDED(rc) && mode.bitCount == 4) {
    for (uint32_t y = 0; y < height; ++y) {
      DBitsData bits = {};
      ZRESULT lrc = 0;
      const uint8_t* row = fb->LockRow(y, ZB_LOCK_READ, &bits, &lrc);
      Check(row != nullptr);
      for (uint32_t x = 0; x < width; ++x) Check(row[x] < 16);
      fb->UnlockRow(&bits);
    }
  }
  zb_Release(io);
  zb_Release(fb);
  free(bytes);
  return 0;
}
