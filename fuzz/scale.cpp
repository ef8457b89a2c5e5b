// Fuzz target for the scale operations. The first 40 bytes of an input choose the call,
// the rest fills the source page's pixels:
//   [0]      call: 0 IMG_PageScale, 1 IMG_PageScaleFrom, 2 IMG_PageScaleFromF,
//            3 IMG_PageScaleFromF within one page, 4 a format query (either side)
//   [1]      source format (1..6), [2] destination format (1..6)
//   [3]      method as a signed byte (-2..5 are the interesting ones)
//   [4..5]   source width - 1 (mod 300), [6] source height - 1 (mod 200)
//   [7..8]   destination width - 1 (mod 300), [9] destination height - 1 (mod 200)
//   [10..17] destination rectangle: four signed 16-bit values, or none when [38] bit 0
//   [18..33] source rectangle: four signed 16-bit values in 1/16 pixels (for the
//            integer call in 1/8 pixels, truncated), or with [38] bit 1 four raw
//            32-bit floats (so NaN, infinities, huge values)
//   [34]     stop after this many progress ticks (0 = never)
//   [35..36] make the n-th allocation fail (0 = none)
//   [37]     palette entries of the source (indexed and bilevel)
//   [38]     flags
//   [39]     swap the source to a file (bit 0; pages of 64 KiB or more)
// Beyond the sanitizers it checks that the result is a documented code, that a failed
// IMG_PageScale leaves the page as it was and a successful one has the new size, that
// nothing outside the destination rectangle changes (the bits of a shared byte
// included), that the source never changes, and that nothing leaks.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "zorbase40.h"
#include "zorlib40.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

uint32_t g_stopAt = 0;
int ZB_CALL Progress(uint32_t done, uint32_t, uint64_t) { return g_stopAt && done >= g_stopAt ? 0 : 1; }

uint32_t BitsOf(uint32_t format) {
  static const uint32_t kBits[7] = {0, 1, 8, 8, 16, 24, 32};
  return kBits[format];
}

struct Pixels {
  uint32_t width = 0, height = 0, format = 0;
  std::vector<uint8_t> rows;  // unpadded rows, bilevel as bits
  uint64_t RowBytes() const { return (uint64_t(width) * BitsOf(format) + 7) / 8; }
};

Pixels Read(HPAGE page) {
  Pixels p;
  IMG_PageGetSize(page, &p.width, &p.height);
  IMG_PageGetFormat(page, &p.format);
  const uint64_t rowBytes = p.RowBytes();
  p.rows.resize(rowBytes * p.height);
  DBitsData bits{};
  Check(IMG_PageLockBlock(page, nullptr, ZB_LOCK_READ, &bits) == RC_OK);
  for (uint32_t y = 0; y < p.height; ++y) memcpy(&p.rows[y * rowBytes], bits.bits + int64_t(y) * bits.stride, rowBytes);
  IMG_PageUnlockBlock(page, &bits);
  return p;
}

// Whether pixel (x, y) equals in both, by its bits.
bool SamePixel(const Pixels& a, const Pixels& b, uint32_t x, uint32_t y) {
  const uint32_t bits = BitsOf(a.format);
  const uint8_t* ra = &a.rows[y * a.RowBytes()];
  const uint8_t* rb = &b.rows[y * b.RowBytes()];
  if (bits == 1) return ((ra[x / 8] ^ rb[x / 8]) & (0x80 >> (x % 8))) == 0;
  return memcmp(ra + size_t(x) * bits / 8, rb + size_t(x) * bits / 8, bits / 8) == 0;
}

bool IsDocumented(ZRESULT rc) {
  switch (rc) {
    case RC_OK:
    case RC_WARN_CONVERSION_NEEDED:
    case RC_INVALID_ARG:
    case RC_INVALID_PAGE_FORMAT:
    case RC_CANCELLED:
    case RC_OUT_OF_MEMORY:
    case RC_IMAGE_TOO_LARGE:
      return true;
    default:
      return (rc & 0xFFFF0000u) == 0x83F40000u;  // an operating-system failure of a swap file
  }
}

int16_t Int16At(const uint8_t* p) { return int16_t(p[0] | p[1] << 8); }
float FloatAt(const uint8_t* p) {
  float f;
  memcpy(&f, p, 4);
  return f;
}

HPAGE MakePage(uint32_t w, uint32_t h, uint32_t format, const uint8_t* fill, size_t fillSize, uint32_t paletteCount) {
  HPAGE page = nullptr;
  if (IMG_PageCreateNew(w, h, format, 0xFF000000, &page) != RC_OK) return nullptr;
  if (format <= PF_INDEXED8) {
    uint32_t palette[256];
    for (uint32_t i = 0; i < 256; ++i) palette[i] = i * 0x010305u;
    const uint32_t n = format == PF_BILEVEL ? 2 : 1 + paletteCount;
    IMG_PageSetPalette(page, palette, n);
  }
  DBitsData bits{};
  Check(IMG_PageLockBlock(page, nullptr, ZB_LOCK_WRITE, &bits) == RC_OK);
  const uint64_t rowBytes = (uint64_t(w) * BitsOf(format) + 7) / 8;
  size_t k = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint64_t i = 0; i < rowBytes; ++i, ++k) bits.bits[int64_t(y) * bits.stride + int64_t(i)] = fillSize ? fill[k % fillSize] : uint8_t(k * 37);
  IMG_PageUnlockBlock(page, &bits);
  return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 40;
  if (size < kHeader) return 0;
  const uint32_t call = data[0] % 5;
  const uint32_t srcFormat = 1 + data[1] % 6, dstFormat = 1 + data[2] % 6;
  const int32_t method = int8_t(data[3]);
  const uint32_t srcW = 1 + uint32_t(data[4] | data[5] << 8) % 300, srcH = 1 + data[6] % 200;
  const uint32_t dstW = 1 + uint32_t(data[7] | data[8] << 8) % 300, dstH = 1 + data[9] % 200;
  const ZB_RECT destRect = {Int16At(data + 10), Int16At(data + 12), Int16At(data + 14), Int16At(data + 16)};
  const uint8_t flags = data[38];
  double l, t, r, b;
  if (flags & 2) {
    l = FloatAt(data + 18), t = FloatAt(data + 22), r = FloatAt(data + 26), b = FloatAt(data + 30);
  } else {
    l = Int16At(data + 18) / 16.0, t = Int16At(data + 20) / 16.0, r = Int16At(data + 22) / 16.0, b = Int16At(data + 24) / 16.0;
  }
  g_stopAt = data[34];
  const uint32_t failAt = uint32_t(data[35] | data[36] << 8);
  const ZB_RECT* dstRectArg = (flags & 1) ? nullptr : &destRect;
  const uint8_t* fill = data + kHeader;
  const size_t fillSize = size - kHeader;

  const int64_t live = MKGetLiveBlocks();
  HPAGE src = MakePage(srcW, srcH, srcFormat, fill, fillSize, data[37]);
  HPAGE dst = call == 3 ? src : MakePage(dstW, dstH, dstFormat, fill + fillSize / 2, fillSize - fillSize / 2, 255);
  Check(src && dst);
  if (data[39] & 1) IMG_PageSwapToDisk(src, 1);
  IMG_PageSetCallback(dst, Progress, 0);
  IMG_PageSetCallback(src, Progress, 0);
  const Pixels srcBefore = Read(src), dstBefore = Read(dst);

  if (failAt) MKSetAllocFailure(failAt, 0);
  ZRESULT rc = RC_OK;
  ZB_RECT written = {0, 0, 0, 0};  // what the call may change
  switch (call) {
    case 0: {
      const uint32_t w = 1 + uint32_t(destRect.left & 0x1FF), h = 1 + uint32_t(destRect.top & 0xFF);
      rc = IMG_PageScale(src, w, h, method);
      const Pixels after = Read(src);
      if (rc == RC_OK) {
        Check(after.width == w && after.height == h && after.format == srcFormat);
      } else {
        Check(after.width == srcW && after.height == srcH && after.rows == srcBefore.rows);
      }
      break;
    }
    case 1: {
      const ZB_RECT sourceRect = {Int16At(data + 18) / 8, Int16At(data + 20) / 8, Int16At(data + 22) / 8, Int16At(data + 24) / 8};
      rc = IMG_PageScaleFrom(dst, dstRectArg, src, (flags & 4) ? nullptr : &sourceRect, method);
      written = dstRectArg ? destRect : ZB_RECT{0, 0, int32_t(dstW), int32_t(dstH)};
      break;
    }
    case 2:
    case 3:
      rc = IMG_PageScaleFromF(dst, dstRectArg, src, l, t, r, b, method);
      written = dstRectArg ? destRect : ZB_RECT{0, 0, int32_t(dstW), int32_t(dstH)};
      break;
    default: {
      uint32_t s = srcFormat, d = dstFormat;
      rc = (flags & 8) ? IMG_PageScaleFromF(IMG_FORMAT_QUERY(&d), nullptr, src, l, t, r, b, method) : IMG_PageScaleFromF(dst, nullptr, IMG_FORMAT_QUERY(&s), l, t, r, b, method);
      Check(rc == RC_OK || rc == RC_WARN_CONVERSION_NEEDED);
      Check(s >= 1 && s <= 6 && d >= 1 && d <= 6);
      break;
    }
  }
  MKSetAllocFailure(0, 0);
  Check(IsDocumented(rc));
  if (call != 0) {
    // Only the destination rectangle may change, and only on success or a stop.
    const Pixels after = Read(dst);
    Check(after.width == dstBefore.width && after.height == dstBefore.height);
    const bool mayWrite = rc == RC_OK || rc == RC_CANCELLED;
    for (uint32_t y = 0; y < after.height; ++y)
      for (uint32_t x = 0; x < after.width; ++x) {
        const bool inside = mayWrite && int64_t(x) >= written.left && int64_t(x) < written.right && int64_t(y) >= written.top && int64_t(y) < written.bottom;
        if (!inside) Check(SamePixel(after, dstBefore, x, y));
      }
    if (call != 3) Check(Read(src).rows == srcBefore.rows);
  }
  if (dst != src) IMG_PageDestroy(dst);
  IMG_PageDestroy(src);
  Check(MKGetLiveBlocks() == live);
  return 0;
}

