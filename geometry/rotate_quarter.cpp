// Quarter and half turns (IMG_PageRotate).
//
// Source pixel (x, y) of a W x H page goes to
//   counter-clockwise (0): (y, W-1-x) of an H x W page
//   half turn (1):         (W-1-x, H-1-y), in place
//   clockwise (2):         (H-1-y, x) of an H x W page.
// Quarter turns build a new store and fill it tile by tile, each tile a pair of locks
// (source for reading, destination for writing), so a swapped page moves in blocks the
// stores can map. Byte pixels (1-4 bytes) are copied in 128 x 128 blocks; bilevel pages
// move 8 x 8 bit blocks through a bit-matrix transpose. The new store replaces the old
// one only when every tile went through. Turns do not stop on request: the ticks report
// progress only.
#include <string.h>

#include <algorithm>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/zb_util.h"
#include "geometry/transform.h"

namespace zor {
namespace geom {
namespace {

constexpr uint32_t kBlock = 128;

// Copies a rows x cols block: destination pixel (r, c) is the source pixel at
// src + r * xstep + c * ystep (bytes). Four destination rows are filled per pass, so
// the four source pixels read together are neighbours in one source row.
template <uint32_t B>
void TurnBlock(uint8_t* dst, int64_t dstStride, const uint8_t* src, int64_t xstep, int64_t ystep, uint32_t rows, uint32_t cols) {
  uint32_t r = 0;
  for (; r + 4 <= rows; r += 4) {
    uint8_t* d0 = dst + int64_t(r) * dstStride;
    uint8_t* d1 = d0 + dstStride;
    uint8_t* d2 = d1 + dstStride;
    uint8_t* d3 = d2 + dstStride;
    const uint8_t* s = src + int64_t(r) * xstep;
    for (uint32_t c = 0; c < cols; ++c, s += ystep) {
      memcpy(d0 + c * B, s, B);
      memcpy(d1 + c * B, s + xstep, B);
      memcpy(d2 + c * B, s + 2 * xstep, B);
      memcpy(d3 + c * B, s + 3 * xstep, B);
    }
  }
  for (; r < rows; ++r) {
    uint8_t* d = dst + int64_t(r) * dstStride;
    const uint8_t* s = src + int64_t(r) * xstep;
    for (uint32_t c = 0; c < cols; ++c, s += ystep) memcpy(d + c * B, s, B);
  }
}

// 24-bit pixels moved as 32-bit words: each load takes one byte of the next source
// pixel and each store one byte of the next destination pixel, which the following
// store rewrites. So the block's last column is stored exactly, and the caller keeps
// the tile's last source column (whose next byte may lie outside the lock) away.
void TurnBlockWide3(uint8_t* dst, int64_t dstStride, const uint8_t* src, int64_t xstep, int64_t ystep, uint32_t rows, uint32_t cols) {
  uint32_t r = 0;
  for (; r + 4 <= rows; r += 4) {
    uint8_t* d0 = dst + int64_t(r) * dstStride;
    uint8_t* d1 = d0 + dstStride;
    uint8_t* d2 = d1 + dstStride;
    uint8_t* d3 = d2 + dstStride;
    const uint8_t* s = src + int64_t(r) * xstep;
    uint32_t c = 0;
    for (; c + 1 < cols; ++c, s += ystep) {
      uint32_t v0, v1, v2, v3;
      memcpy(&v0, s, 4);
      memcpy(&v1, s + xstep, 4);
      memcpy(&v2, s + 2 * xstep, 4);
      memcpy(&v3, s + 3 * xstep, 4);
      memcpy(d0 + c * 3, &v0, 4);
      memcpy(d1 + c * 3, &v1, 4);
      memcpy(d2 + c * 3, &v2, 4);
      memcpy(d3 + c * 3, &v3, 4);
    }
    memcpy(d0 + c * 3, s, 3);
    memcpy(d1 + c * 3, s + xstep, 3);
    memcpy(d2 + c * 3, s + 2 * xstep, 3);
    memcpy(d3 + c * 3, s + 3 * xstep, 3);
  }
  if (r < rows) TurnBlock<3>(dst + int64_t(r) * dstStride, dstStride, src + int64_t(r) * xstep, xstep, ystep, rows - r, cols);
}

#if defined(__x86_64__)
// 3- and 4-byte pixels in 4 x 4 tiles on vectors: the four source pixels feeding four
// destination rows are read together (exactly their 12 or 16 bytes, so no byte outside
// the lock is touched), widened to one 32-bit lane each, the 4 x 4 lanes transposed
// and each destination row's four pixels stored at once. kReverse: the source pixels
// of destination rows r, r+1.. lie at falling addresses (xstep < 0). Rows and columns
// left over at the block's edges are copied one pixel at a time.
inline __m128i Load12(const uint8_t* p) {
  uint32_t high;
  memcpy(&high, p + 8, 4);
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(int(high)));
}
inline void Store12(uint8_t* d, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
  const uint32_t high = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
  memcpy(d + 8, &high, 4);
}

template <uint32_t B, bool kReverse>
__attribute__((target("ssse3"))) void TurnBlockVector(uint8_t* dst, int64_t dstStride, const uint8_t* src, int64_t xstep, int64_t ystep, uint32_t rows, uint32_t cols) {
  static_assert(B == 3 || B == 4);
  // Lane i of a widened load: the pixel of destination row r0 + i.
  alignas(16) static const uint8_t kWiden[16] = {
      kReverse ? 9 : 0, kReverse ? 10 : 1, kReverse ? 11 : 2, 0x80, kReverse ? 6 : 3, kReverse ? 7 : 4, kReverse ? 8 : 5, 0x80,
      kReverse ? 3 : 6, kReverse ? 4 : 7, kReverse ? 5 : 8, 0x80, kReverse ? 0 : 9, kReverse ? 1 : 10, kReverse ? 2 : 11, 0x80};
  alignas(16) static const uint8_t kNarrow[16] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0x80, 0x80, 0x80, 0x80};
  const __m128i widen = _mm_load_si128(reinterpret_cast<const __m128i*>(kWiden));
  const __m128i narrow = _mm_load_si128(reinterpret_cast<const __m128i*>(kNarrow));
  const uint32_t rows4 = rows & ~3u, cols4 = cols & ~3u;
  for (uint32_t r0 = 0; r0 < rows4; r0 += 4) {
    // Lowest address of the four source pixels of rows r0..r0+3 in source line 0.
    const uint8_t* line = src + (kReverse ? int64_t(r0 + 3) : int64_t(r0)) * xstep;
    uint8_t* d = dst + int64_t(r0) * dstStride;
    for (uint32_t c0 = 0; c0 < cols4; c0 += 4, line += 4 * ystep, d += 4 * B) {
      __m128i e[4];
      for (int k = 0; k < 4; ++k) {
        const uint8_t* p = line + k * ystep;
        if constexpr (B == 3) {
          e[k] = _mm_shuffle_epi8(Load12(p), widen);
        } else {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
          e[k] = kReverse ? _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3)) : v;
        }
      }
      const __m128i t0 = _mm_unpacklo_epi32(e[0], e[1]), t1 = _mm_unpacklo_epi32(e[2], e[3]);
      const __m128i t2 = _mm_unpackhi_epi32(e[0], e[1]), t3 = _mm_unpackhi_epi32(e[2], e[3]);
      const __m128i out[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1), _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
      for (int i = 0; i < 4; ++i) {
        if constexpr (B == 3) Store12(d + i * dstStride, _mm_shuffle_epi8(out[i], narrow));
        else _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * dstStride), out[i]);
      }
    }
    if (cols4 < cols) TurnBlock<B>(dst + int64_t(r0) * dstStride + cols4 * B, dstStride, src + int64_t(r0) * xstep + int64_t(cols4) * ystep, xstep, ystep, 4, cols - cols4);
  }
  if (rows4 < rows) TurnBlock<B>(dst + int64_t(rows4) * dstStride, dstStride, src + int64_t(rows4) * xstep, xstep, ystep, rows - rows4, cols);
}
#endif

using TurnBlockFn = void (*)(uint8_t*, int64_t, const uint8_t*, int64_t, int64_t, uint32_t, uint32_t);
// The block copier for the pixel size and the direction source pixels run in (the
// counter-clockwise turn reads source rows right to left). Chosen once per turn.
TurnBlockFn TurnBlockKernel(uint32_t bytes, bool clockwise) {
#if defined(__x86_64__)
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3 && bytes == 3) return clockwise ? TurnBlockVector<3, false> : TurnBlockVector<3, true>;
  if (ssse3 && bytes == 4) return clockwise ? TurnBlockVector<4, false> : TurnBlockVector<4, true>;
#endif
  switch (bytes) {
    case 1: return TurnBlock<1>;
    case 2: return TurnBlock<2>;
    case 3: return TurnBlock<3>;
    case 4: return TurnBlock<4>;
    default: return nullptr;
  }
}

uint32_t TileCount(uint32_t width, uint32_t height, uint32_t tileW, uint32_t tileH) {
  uint64_t n = uint64_t((width + tileW - 1) / tileW) * ((height + tileH - 1) / tileH);
  return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

// Quarter turn of 8-, 16-, 24- and 32-bit stores into dst (H x W).
ZRESULT TurnQuarterBytes(DFrameBuffer* src, DFrameBuffer* dst, bool clockwise, DCallback_* cb) {
  const uint32_t width = src->GetWidth(), height = src->GetHeight(), bytes = src->GetBPP() / 8;
  TurnBlockFn copyBlock = TurnBlockKernel(bytes, clockwise);
  if (!copyBlock) return RC_INVALID_PAGE_FORMAT;
  // Square tiles that both stores can lock at once.
  uint32_t tile = std::max(1u, std::min(src->GetMaxSquare(), dst->GetMaxSquare()));
  const uint32_t tileW = std::min(tile, width), tileH = std::min(tile, height);
  TempBuffer srcTemp(src, tileW, tileH), dstTemp(dst, tileH, tileW);
  uint32_t tiles = TileCount(width, height, tileW, tileH);
  Progress progress(cb, tiles > 1 ? tiles : 0);
  Lock in(src), out(dst);
  for (uint32_t ty = 0; ty < height; ty += tileH) {
    const uint32_t th = std::min(tileH, height - ty);
    for (uint32_t tx = 0; tx < width; tx += tileW) {
      const uint32_t tw = std::min(tileW, width - tx);
      const ZB_RECT srcRect = {int32_t(tx), int32_t(ty), int32_t(tx + tw), int32_t(ty + th)};
      // The destination tile: tw rows by th columns.
      const ZB_RECT dstRect = clockwise ? ZB_RECT{int32_t(height - ty - th), int32_t(tx), int32_t(height - ty), int32_t(tx + tw)}
                                        : ZB_RECT{int32_t(ty), int32_t(width - tx - tw), int32_t(ty + th), int32_t(width - tx)};
      ZRESULT rc = in.Rect(srcRect, ZB_LOCK_READ | srcTemp.ModeBits(srcRect));
      if (rc == RC_OK) rc = out.Rect(dstRect, ZB_LOCK_WRITE | dstTemp.ModeBits(dstRect));
      if (rc != RC_OK) return rc;
      const int64_t ss = in.Stride();
      // Destination (r, c) comes from source (tw-1-r, c) counter-clockwise and from
      // (r, th-1-c) clockwise, in tile coordinates.
      const uint8_t* base = clockwise ? in.Bits() + int64_t(th - 1) * ss : in.Bits() + int64_t(tw - 1) * bytes;
      const int64_t xstep = clockwise ? int64_t(bytes) : -int64_t(bytes);
      const int64_t ystep = clockwise ? -ss : ss;
      // Destination rows [begin, end) of the tile, in blocks.
      auto copyRows = [&](uint32_t begin, uint32_t end, TurnBlockFn copy) {
        for (uint32_t r0 = begin; r0 < end; r0 += kBlock) {
          for (uint32_t c0 = 0; c0 < th; c0 += kBlock) {
            copy(out.Bits() + int64_t(r0) * out.Stride() + int64_t(c0) * bytes, out.Stride(), base + int64_t(r0) * xstep + int64_t(c0) * ystep, xstep, ystep,
                 std::min(kBlock, end - r0), std::min(kBlock, th - c0));
          }
        }
      };
      if (bytes == 3 && copyBlock == TurnBlock<3>) {
        // The destination row fed by the tile's last source column goes exactly.
        const uint32_t edge = clockwise ? tw - 1 : 0;
        copyRows(0, edge, TurnBlockWide3);
        copyRows(edge, edge + 1, copyBlock);
        copyRows(edge + 1, tw, TurnBlockWide3);
      } else {
        copyRows(0, tw, copyBlock);
      }
      out.Release();
      in.Release();
      if (tiles > 1) progress.Tick();
    }
  }
  return RC_OK;
}

// Transposes an 8 x 8 bit matrix held as 8 bytes, the first byte in the top byte of x and
// the most significant bit of each byte its first column: row i of the result is column
// i of the input.
inline uint64_t Transpose8x8(uint64_t x) {
  uint64_t t;
  t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x = x ^ t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x = x ^ t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x = x ^ t ^ (t << 28);
  return x;
}

// Quarter turn of a bilevel store into dst (H x W). Destination byte k of a row holds
// destination columns 8k..8k+7, which come from eight source rows: y = 8k+b
// counter-clockwise, y = H-1-8k-b clockwise (b = 0..7, most significant bit first).
// Source byte column m gives destination rows 8m..8m+7 (clockwise) or W-1-8m.. down
// (counter-clockwise). Source rows past the page read as 0, so the destination's
// padding bits come out clear.
ZRESULT TurnQuarterBits(DFrameBuffer* src, DFrameBuffer* dst, bool clockwise, DCallback_* cb) {
  const uint32_t width = src->GetWidth(), height = src->GetHeight();
  const uint32_t srcBytes = (width + 7) / 8, dstBytes = (height + 7) / 8;
  // Source tiles: bandRows source rows (destination bytes) by bandCols source columns.
  uint32_t bandRows = std::min(src->GetMaxRows(2048), 256u) & ~7u;
  uint32_t bandCols = std::min(dst->GetMaxRows(256), 2048u) & ~7u;
  bandRows = std::max(bandRows, 8u);
  bandCols = std::max(bandCols, 8u);
  const uint32_t kPerTile = bandRows / 8, mPerTile = bandCols / 8;
  uint32_t tiles = TileCount(srcBytes, dstBytes, mPerTile, kPerTile);
  Progress progress(cb, tiles > 1 ? tiles : 0);
  Lock in(src), out(dst);
  for (uint32_t k0 = 0; k0 < dstBytes; k0 += kPerTile) {
    const uint32_t k1 = std::min(dstBytes, k0 + kPerTile);
    // Source rows feeding destination bytes k0..k1-1.
    int64_t y0 = clockwise ? int64_t(height) - 8 * int64_t(k1) : 8 * int64_t(k0);
    int64_t y1 = clockwise ? int64_t(height) - 8 * int64_t(k0) : 8 * int64_t(k1);
    y0 = std::max<int64_t>(y0, 0);
    y1 = std::min<int64_t>(y1, height);
    const uint32_t dstX0 = 8 * k0, dstX1 = std::min(height, 8 * k1);
    for (uint32_t m0 = 0; m0 < srcBytes; m0 += mPerTile) {
      const uint32_t m1 = std::min(srcBytes, m0 + mPerTile);
      const uint32_t x0 = 8 * m0, x1 = std::min(width, 8 * m1);
      const ZB_RECT srcRect = {int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)};
      const ZB_RECT dstRect = clockwise ? ZB_RECT{int32_t(dstX0), int32_t(x0), int32_t(dstX1), int32_t(x1)}
                                        : ZB_RECT{int32_t(dstX0), int32_t(width - x1), int32_t(dstX1), int32_t(width - x0)};
      ZRESULT rc = in.Rect(srcRect, ZB_LOCK_READ);
      if (rc == RC_OK) rc = out.Rect(dstRect, ZB_LOCK_WRITE);
      if (rc != RC_OK) return rc;
      const uint8_t* sbits = in.Bits();
      const int64_t ss = in.Stride(), ds = out.Stride();
      uint8_t* dbits = out.Bits();
      for (uint32_t m = m0; m < m1; ++m) {
        for (uint32_t k = k0; k < k1; ++k) {
          uint64_t x = 0;
          for (uint32_t b = 0; b < 8; ++b) {
            int64_t y = clockwise ? int64_t(height) - 1 - 8 * int64_t(k) - b : 8 * int64_t(k) + b;
            uint64_t v = (y >= y0 && y < y1) ? sbits[(y - y0) * ss + (m - m0)] : 0;
            x |= v << (56 - 8 * b);
          }
          x = Transpose8x8(x);
          for (uint32_t q = 0; q < 8; ++q) {
            uint32_t sx = 8 * m + q;
            if (sx >= width) break;
            uint32_t row = clockwise ? sx : width - 1 - sx;
            dbits[(int64_t(row) - dstRect.top) * ds + (k - k0)] = static_cast<uint8_t>(x >> (56 - 8 * q));
          }
        }
      }
      out.Release();
      in.Release();
      if (tiles > 1) progress.Tick();
    }
  }
  return RC_OK;
}

}  // namespace
}  // namespace geom

ZRESULT RotatePage(Page* page, int32_t direction) {
  if (!IsRasterFormat(page->format) || !page->frameBuffer) return RC_INVALID_PAGE_FORMAT;
  DFrameBuffer* src = page->frameBuffer;
  if (direction == 1) {
    ZRESULT rc = geom::TurnHalf(src, &page->callback);
    if (rc == RC_OK) page->changeFlags |= kChangedPixels;
    return rc;
  }
  if (direction != 0 && direction != 2) return RC_INVALID_PAGE_FORMAT;
  DFrameBuffer* dst = nullptr;
  ZRESULT rc = CreatePixelStore(page, src->GetHeight(), src->GetWidth(), src->GetBPP(), 4, &dst);
  if (rc != RC_OK) return rc;
  const bool clockwise = direction == 2;
  rc = src->GetBPP() == 1 ? geom::TurnQuarterBits(src, dst, clockwise, &page->callback) : geom::TurnQuarterBytes(src, dst, clockwise, &page->callback);
  return FinishWithStore(page, rc, dst, page->format, kChangedPixels | kChangedGeometry);
}

}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageRotate(HPAGE handle, int32_t direction) {
  // Every raster format has a worker for the three directions; another direction has
  // none for any format.
  const FormatQuery query = {direction >= 0 && direction <= 2 ? kRasterFormats : 0u, PF_RGBA32};
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &query, &rc);
  if (!page) return rc;
  return RotatePage(page, direction);
}
