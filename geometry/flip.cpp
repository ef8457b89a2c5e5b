// Mirrors (IMG_PageFlip) and the row reversal kernels that mirrors and half turns share.
//
// Left to right: every row is reversed in place (bilevel rows through a scratch row, so
// that the padding bits past the width come out 0). Top to bottom: rows i and H-1-i are
// exchanged whole, padding included, through a scratch row. Both work through locks, so
// a swapped page is never held in memory at once; the row pairs of the mirror and the
// half turn are locked in bands from both ends, so that a swapped store maps a view per
// band rather than per row pair. Neither honours a stop request: the rows are permuted
// in place and a half-done mirror is no use to anyone.
#include <string.h>

#include <algorithm>

#include "base/zb_util.h"
#include "geometry/transform.h"

namespace zor {
namespace geom {
namespace {

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}
inline void Store64(uint8_t* p, uint64_t v) { memcpy(p, &v, 8); }

// Reverses the order of the pixels packed in one 64-bit word.
template <uint32_t B>
inline uint64_t ReverseWord(uint64_t v) {
  if constexpr (B == 1) {
    return __builtin_bswap64(v);
  } else if constexpr (B == 2) {
    v = __builtin_bswap64(v);
    return ((v >> 8) & 0x00FF00FF00FF00FFull) | ((v & 0x00FF00FF00FF00FFull) << 8);
  } else {
    return (v >> 32) | (v << 32);
  }
}

// Reverses four 24-bit pixels held as 12 little-endian bytes (lo: bytes 0-7, hi: 8-11).
inline void Reverse4x24(uint64_t* lo, uint32_t* hi) {
  const uint64_t p0 = *lo & 0xFFFFFF, p1 = (*lo >> 24) & 0xFFFFFF;
  const uint64_t p2 = ((*lo >> 48) | (uint64_t(*hi) << 16)) & 0xFFFFFF, p3 = *hi >> 8;
  *lo = p3 | (p2 << 24) | (p1 << 48);
  *hi = uint32_t((p1 >> 16) | (p0 << 8));
}

// dst[i] = src[n-1-i]; dst and src do not overlap.
template <uint32_t B>
void ReverseRow(uint8_t* dst, const uint8_t* src, uint32_t n) {
  uint32_t i = 0;
  if constexpr (B != 3) {
    constexpr uint32_t kPerWord = 8 / B;
    for (; i + kPerWord <= n; i += kPerWord) Store64(dst + size_t(i) * B, ReverseWord<B>(Load64(src + size_t(n - i - kPerWord) * B)));
  }
  for (; i < n; ++i) memcpy(dst + size_t(i) * B, src + size_t(n - 1 - i) * B, B);
}

// Exchanges a[j] with b[n-1-j] for j < count. With a == b and count = n / 2 this reverses
// one row in place; with two rows and count = n it exchanges them reversed.
template <uint32_t B>
void SwapReversed(uint8_t* a, uint8_t* b, uint32_t n, uint32_t count) {
  uint32_t j = 0;
  if constexpr (B != 3) {
    constexpr uint32_t kPerWord = 8 / B;
    // In place the two words must not meet: j + kPerWord <= n - j - kPerWord.
    for (; j + kPerWord <= count && (a != b || 2 * (j + kPerWord) <= n); j += kPerWord) {
      uint8_t* pa = a + size_t(j) * B;
      uint8_t* pb = b + size_t(n - j - kPerWord) * B;
      uint64_t va = Load64(pa), vb = Load64(pb);
      Store64(pa, ReverseWord<B>(vb));
      Store64(pb, ReverseWord<B>(va));
    }
  } else {
    // Four pixels (12 bytes) from each end per step, reversed in registers.
    for (; j + 4 <= count && (a != b || 2 * (j + 4) <= n); j += 4) {
      uint8_t* pa = a + size_t(j) * 3;
      uint8_t* pb = b + size_t(n - j - 4) * 3;
      uint64_t loA, loB;
      uint32_t hiA, hiB;
      memcpy(&loA, pa, 8);
      memcpy(&hiA, pa + 8, 4);
      memcpy(&loB, pb, 8);
      memcpy(&hiB, pb + 8, 4);
      Reverse4x24(&loB, &hiB);
      Reverse4x24(&loA, &hiA);
      memcpy(pa, &loB, 8);
      memcpy(pa + 8, &hiB, 4);
      memcpy(pb, &loA, 8);
      memcpy(pb + 8, &hiA, 4);
    }
  }
  for (; j < count; ++j) {
    uint8_t t[4];
    uint8_t* pa = a + size_t(j) * B;
    uint8_t* pb = b + size_t(n - 1 - j) * B;
    memcpy(t, pa, B);
    memcpy(pa, pb, B);
    memcpy(pb, t, B);
  }
}

using SwapReversedFn = void (*)(uint8_t*, uint8_t*, uint32_t, uint32_t);
SwapReversedFn SwapReversedKernel(uint32_t bytes) {
  switch (bytes) {
    case 1: return SwapReversed<1>;
    case 2: return SwapReversed<2>;
    case 3: return SwapReversed<3>;
    case 4: return SwapReversed<4>;
    default: return nullptr;
  }
}

uint8_t ReverseByte(uint8_t b) {
  b = static_cast<uint8_t>((b >> 4) | (b << 4));
  b = static_cast<uint8_t>(((b & 0xCC) >> 2) | ((b & 0x33) << 2));
  return static_cast<uint8_t>(((b & 0xAA) >> 1) | ((b & 0x55) << 1));
}

struct BitReverseTable {
  uint8_t v[256];
  BitReverseTable() {
    for (int i = 0; i < 256; ++i) v[i] = ReverseByte(static_cast<uint8_t>(i));
  }
};

}  // namespace

ReverseRowFn ReverseRowKernel(uint32_t bytes) {
  switch (bytes) {
    case 1: return ReverseRow<1>;
    case 2: return ReverseRow<2>;
    case 3: return ReverseRow<3>;
    case 4: return ReverseRow<4>;
    default: return nullptr;
  }
}

void ReverseRowInPlace(uint8_t* row, uint32_t n, uint32_t bytes) {
  if (SwapReversedFn f = SwapReversedKernel(bytes)) f(row, row, n, n / 2);
}

void ReverseBits(uint8_t* dst, const uint8_t* src, uint32_t width) {
  static const BitReverseTable table;
  uint32_t nb = (width + 7) / 8;
  if (nb == 0) return;
  // Reversing whole bytes puts the source's padding bits first; shifting the result
  // left by their count moves them out and brings zeros in at the end.
  uint32_t shift = nb * 8 - width;
  if (shift == 0) {
    for (uint32_t j = 0; j < nb; ++j) dst[j] = table.v[src[nb - 1 - j]];
    return;
  }
  for (uint32_t j = 0; j + 1 < nb; ++j) {
    uint32_t hi = table.v[src[nb - 1 - j]], lo = table.v[src[nb - 2 - j]];
    dst[j] = static_cast<uint8_t>((hi << shift) | (lo >> (8 - shift)));
  }
  dst[nb - 1] = static_cast<uint8_t>(table.v[src[0]] << shift);
}

namespace {

// Calls pair(row i, row H-1-i) for i < H/2, one progress tick per pair. The rows are
// locked for reading and writing in bands of up to half the rows the store can hand out
// at once, one band at the top and the matching band at the bottom: a swapped store
// keeps the top band in its view window and maps the bottom band once, instead of a
// view for every partner row. A failed lock ends the walk with the pairs done so far.
template <class PairFn>
ZRESULT ForEachRowPair(DFrameBuffer* fb, Progress& progress, PairFn&& pair) {
  const uint32_t width = fb->GetWidth(), height = fb->GetHeight();
  const uint32_t pairs = height / 2;
  const uint32_t band = std::max<uint32_t>(1, fb->GetMaxRows(width) / 2);
  Lock top(fb), bottom(fb);
  for (uint32_t first = 0; first < pairs; first += band) {
    const uint32_t rows = std::min(band, pairs - first);
    const ZB_RECT upper = {0, int32_t(first), int32_t(width), int32_t(first + rows)};
    const ZB_RECT lower = {0, int32_t(height - first - rows), int32_t(width), int32_t(height - first)};
    ZRESULT rc = top.Rect(upper, ZB_LOCK_READWRITE);
    if (rc == RC_OK) rc = bottom.Rect(lower, ZB_LOCK_READWRITE);
    if (rc != RC_OK) return rc;
    for (uint32_t j = 0; j < rows; ++j) {
      pair(top.Bits() + int64_t(j) * top.Stride(), bottom.Bits() + int64_t(rows - 1 - j) * bottom.Stride());
      progress.Tick();  // neither the half turn nor the mirror stops
    }
    top.Release();
    bottom.Release();
  }
  return RC_OK;
}

}  // namespace

ZRESULT TurnHalf(DFrameBuffer* fb, DCallback_* cb) {
  const uint32_t width = fb->GetWidth(), height = fb->GetHeight(), bpp = fb->GetBPP();
  const bool bilevel = bpp == 1;
  SwapReversedFn swapReversed = bilevel ? nullptr : SwapReversedKernel(bpp / 8);
  if (!bilevel && !swapReversed) return RC_INVALID_PAGE_FORMAT;
  const uint32_t rowBytes = (width + 7) / 8;
  zb::Buffer scratch;
  if (bilevel && !scratch.Allocate(size_t(rowBytes) * 2)) return RC_OUT_OF_MEMORY;
  Progress progress(cb, height / 2);
  ZRESULT rc;
  if (bilevel) {
    uint8_t* a = scratch.data();
    uint8_t* b = a + rowBytes;
    rc = ForEachRowPair(fb, progress, [&](uint8_t* upper, uint8_t* lower) {
      ReverseBits(a, upper, width);
      ReverseBits(b, lower, width);
      memcpy(upper, b, rowBytes);
      memcpy(lower, a, rowBytes);
    });
  } else {
    rc = ForEachRowPair(fb, progress, [&](uint8_t* upper, uint8_t* lower) { swapReversed(upper, lower, width, width); });
  }
  if (rc != RC_OK || height % 2 == 0) return rc;
  Lock middle(fb);
  rc = middle.Row(height / 2, ZB_LOCK_READWRITE);
  if (rc != RC_OK) return rc;
  if (bilevel) {
    ReverseBits(scratch.data(), middle.Bits(), width);
    memcpy(middle.Bits(), scratch.data(), rowBytes);
  } else {
    swapReversed(middle.Bits(), middle.Bits(), width, width / 2);
  }
  return RC_OK;
}

namespace {

ZRESULT MirrorRows(DFrameBuffer* fb, DCallback_* cb) {
  const uint32_t width = fb->GetWidth(), height = fb->GetHeight(), bpp = fb->GetBPP();
  const bool bilevel = bpp == 1;
  SwapReversedFn swapReversed = bilevel ? nullptr : SwapReversedKernel(bpp / 8);
  if (!bilevel && !swapReversed) return RC_INVALID_PAGE_FORMAT;
  const uint32_t rowBytes = (width + 7) / 8;
  zb::Buffer scratch;
  if (bilevel && !scratch.Allocate(rowBytes)) return RC_OUT_OF_MEMORY;
  Progress progress(cb, height);
  Lock row(fb);
  for (uint32_t y = 0; y < height; ++y) {
    ZRESULT rc = row.Row(y, ZB_LOCK_READWRITE);
    if (rc != RC_OK) return rc;
    if (bilevel) {
      ReverseBits(scratch.data(), row.Bits(), width);
      memcpy(row.Bits(), scratch.data(), rowBytes);
    } else {
      swapReversed(row.Bits(), row.Bits(), width, width / 2);
    }
    row.Release();
    progress.Tick();
  }
  return RC_OK;
}

ZRESULT MirrorColumns(DFrameBuffer* fb, DCallback_* cb) {
  const uint32_t height = fb->GetHeight();
  const uint64_t lineBytes = fb->GetLineByteWidth();
  zb::Buffer scratch;
  if (lineBytes > SIZE_MAX || !scratch.Allocate(static_cast<size_t>(lineBytes))) return RC_OUT_OF_MEMORY;
  const size_t n = static_cast<size_t>(lineBytes);
  Progress progress(cb, height / 2);
  return ForEachRowPair(fb, progress, [&](uint8_t* upper, uint8_t* lower) {
    memcpy(scratch.data(), upper, n);
    memcpy(upper, lower, n);
    memcpy(lower, scratch.data(), n);
  });
}

}  // namespace
}  // namespace geom

ZRESULT FlipPage(Page* page, int32_t mode) {
  if (!IsRasterFormat(page->format) || !page->frameBuffer) return RC_INVALID_PAGE_FORMAT;
  ZRESULT rc = mode == 0 ? geom::MirrorRows(page->frameBuffer, &page->callback) : geom::MirrorColumns(page->frameBuffer, &page->callback);
  if (rc == RC_OK) page->changeFlags |= kChangedPixels;
  return rc;
}

}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFlip(HPAGE handle, int32_t mode) {
  // Every raster format has a mirror worker; a query for anything else is told 6.
  static const FormatQuery kQuery = {kRasterFormats, PF_RGBA32};
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &kQuery, &rc);
  if (!page) return rc;
  return FlipPage(page, mode);
}
