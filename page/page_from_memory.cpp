// Pages built from a caller's bitmap in memory: the bits are decoded by the codec's
// bitmap decoder from a fixed memory block over the caller's bytes.
//
// The memory is a bottom-up DIB in both cases, as the clipboard and DIB sections hand
// it over: the block holds the bottom row first and each row above it |stride| bytes
// higher. A positive stride gives the block's start (the bottom row); a negative one
// gives the top row, (height - 1) * |stride| bytes above the start. Either way the
// decoder reads the block bottom row first (a positive row length), so both signs show
// the same picture over the same memory. Run-length data is bottom row first too.
#include <string.h>

#include "page/page.h"
#include "zorcodec40.h"

namespace zor {

namespace {

struct MemoryFormat {
  uint32_t bitCount;
  uint32_t pageFormat;
  uint32_t compression;
  uint32_t paletteLimit;  // 0: no palette; the palette pointer may then hold masks
};

// Indexed by memoryFormat (1..8).
const MemoryFormat kMemoryFormats[9] = {
    {},
    {1, PF_BILEVEL, ZC_BMP_RGB, 2},
    {4, PF_INDEXED8, ZC_BMP_RGB, 16},
    {8, PF_INDEXED8, ZC_BMP_RGB, 256},
    {16, PF_RGB24, ZC_BMP_RGB, 0},
    {24, PF_RGB24, ZC_BMP_RGB, 0},
    {32, PF_RGBA32, ZC_BMP_RGB, 0},
    {4, PF_INDEXED8, ZC_BMP_RLE4, 16},
    {8, PF_INDEXED8, ZC_BMP_RLE8, 256},
};

constexpr uint32_t kAlphaOpaque = 0xFF000000;  // every pixel opaque
constexpr uint32_t kAlphaFromData = 0xFF000001;  // the data's alpha, opaque without

ZRESULT CreateFromMemory(uint32_t width, uint32_t height, uint32_t memoryFormat, const void* bits, int32_t stride, uint32_t size,
                         uint32_t paletteCount, const void* palette, HPAGE* out, uint32_t alphaWord) {
  if (!out) return RC_INVALID_ARG;
  *out = nullptr;
  if (!bits || memoryFormat < 1 || memoryFormat > 8) return RC_INVALID_ARG;
  const MemoryFormat& mf = kMemoryFormats[memoryFormat];
  if (mf.paletteLimit && (!palette || !paletteCount)) return RC_INVALID_ARG;
  const bool bitFields = !mf.paletteLimit && (mf.bitCount == 16 || mf.bitCount == 32) && palette && paletteCount;
  if (bitFields && paletteCount < 3) return RC_INVALID_ARG;  // three masks are read

  // Where the block starts: `bits` itself, or (height - 1) rows below the top row.
  // The decoder's row length is the distance, which must fit its signed 32 bits.
  const uint64_t distance = stride < 0 ? uint64_t(-int64_t(stride)) : uint64_t(stride);
  if (distance > uint64_t(INT32_MAX)) return RC_INVALID_ARG;
  const uint8_t* start = static_cast<const uint8_t*>(bits);
  if (stride < 0 && height > 1) {
    const uint64_t below = uint64_t(height - 1) * distance;  // < 2^63: both factors < 2^32
    if (below > reinterpret_cast<uintptr_t>(start)) return RC_INVALID_ARG;
    start -= below;
  }

  Page* page = nullptr;
  ZRESULT rc = CreateFilledPage(width, height, mf.pageFormat, 0, &page);
  if (ZB_FAILED(rc)) return rc;
  if (mf.paletteLimit) {
    const uint32_t n = paletteCount < mf.paletteLimit ? paletteCount : mf.paletteLimit;
    memcpy(page->palette, palette, n * sizeof(uint32_t));
    page->bitmapInfo.biClrUsed = n;
  }

  DSIO* stream = nullptr;
  rc = DFixedMemoryBlock_Create(const_cast<uint8_t*>(start), size, ZB_IO_READ, &stream);
  if (rc != RC_OK) {
    FreePage(page);
    return rc;
  }
  rc = BMPDecodeEx(mf.bitCount, width, height, stream, int32_t(distance), page->frameBuffer, bitFields ? ZC_BMP_BITFIELDS : mf.compression,
                   bitFields ? static_cast<const uint32_t*>(palette) : nullptr, &page->callback, alphaWord, page->palette);
  zb_Release(stream);
  // The page is handed out with the decoder's code, even a failing one.
  *out = reinterpret_cast<HPAGE>(page);
  return rc;
}

}  // namespace

}  // namespace zor

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCreateFromMemory(uint32_t width, uint32_t height, uint32_t memoryFormat, const void* bits, int32_t stride,
                                                     uint32_t size, uint32_t paletteCount, const void* palette, HPAGE* out) {
  return zor::CreateFromMemory(width, height, memoryFormat, bits, stride, size, paletteCount, palette, out, zor::kAlphaOpaque);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCreateFromMemoryEx(uint32_t width, uint32_t height, uint32_t memoryFormat, const void* bits, int32_t stride,
                                                       uint32_t size, uint32_t paletteCount, const void* palette, HPAGE* out, uint32_t opaque) {
  return zor::CreateFromMemory(width, height, memoryFormat, bits, stride, size, paletteCount, palette, out,
                               opaque ? zor::kAlphaOpaque : zor::kAlphaFromData);
}
