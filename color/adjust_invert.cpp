// Inversion and exact colour replacement.
#include <emmintrin.h>
#include <string.h>

#include "color/adjust.h"

namespace zor {
namespace {

// ---- Invert ----
// Complements the bytes of a row where the 16-byte pattern (aligned to the row's first
// pixel) has 0xFF: every byte for 8- and 24-bit rows, colour bytes only otherwise.
void XorRow(uint8_t* p, size_t n, const uint8_t pattern[16]) {
  const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern));
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    __m128i* q = reinterpret_cast<__m128i*>(p + i);
    const __m128i a = _mm_loadu_si128(q), b = _mm_loadu_si128(q + 1), c = _mm_loadu_si128(q + 2), d = _mm_loadu_si128(q + 3);
    _mm_storeu_si128(q, _mm_xor_si128(a, mask));
    _mm_storeu_si128(q + 1, _mm_xor_si128(b, mask));
    _mm_storeu_si128(q + 2, _mm_xor_si128(c, mask));
    _mm_storeu_si128(q + 3, _mm_xor_si128(d, mask));
  }
  for (; i + 16 <= n; i += 16) {
    __m128i* q = reinterpret_cast<__m128i*>(p + i);
    _mm_storeu_si128(q, _mm_xor_si128(_mm_loadu_si128(q), mask));
  }
  for (; i < n; ++i) p[i] ^= pattern[i & 15];
}

struct InvertLayout {
  uint32_t bytesPerPixel;  // 0: no pixel worker
  uint8_t pattern[16];
};
#define ZOR_ALL_FF 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF
constexpr InvertLayout kInvertLayouts[7] = {
    {0, {}},
    {0, {}},
    {0, {}},
    {1, {ZOR_ALL_FF}},  // gray
    {2, {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0}},  // gray, alpha stays
    {3, {ZOR_ALL_FF}},  // blue, green, red
    {4, {0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0}},  // alpha stays
};
#undef ZOR_ALL_FF

constexpr uint8_t kSuggestSix[7] = {6, 6, 6, 6, 6, 6, 6};
// With a rectangle palette pages have no worker and are sent to 24-bit.
constexpr uint8_t kInvertRectSuggestions[7] = {6, 5, 5, 6, 6, 6, 6};

// ---- Replace colour ----
struct Replace {
  uint32_t from, to;  // in the pixel's own byte order (see the kernels)
  uint32_t mask;  // bytes that take part
};

void ReplaceBytes8(uint8_t* p, uint32_t width, const Replace& r) {
  const uint8_t from = static_cast<uint8_t>(r.from), to = static_cast<uint8_t>(r.to);
  for (uint32_t x = 0; x < width; ++x)
    if (p[x] == from) p[x] = to;
}

void ReplaceGrayAlpha(uint8_t* p, uint32_t width, const Replace& r) {
  for (uint32_t x = 0; x < width; ++x, p += 2) {
    const uint32_t v = p[0] | uint32_t(p[1]) << 8;
    if ((v & r.mask) == r.from) {
      p[0] = static_cast<uint8_t>(r.to);
      if (r.mask & 0xFF00) p[1] = static_cast<uint8_t>(r.to >> 8);
    }
  }
}

void ReplaceRgb24(uint8_t* p, uint32_t width, const Replace& r) {
  for (uint32_t x = 0; x < width; ++x, p += 3) {
    if ((p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16) == r.from) {
      p[0] = static_cast<uint8_t>(r.to);
      p[1] = static_cast<uint8_t>(r.to >> 8);
      p[2] = static_cast<uint8_t>(r.to >> 16);
    }
  }
}

void ReplaceRgba32(uint8_t* p, uint32_t width, const Replace& r) {
  for (uint32_t x = 0; x < width; ++x, p += 4) {
    uint32_t v;
    memcpy(&v, p, 4);
    if ((v & r.mask) == r.from) {
      v = (v & ~r.mask) | r.to;
      memcpy(p, &v, 4);
    }
  }
}

// Bilevel (only called when the two indices differ): with two entries every pixel of
// the old index takes the new one, and the others have it already, so the row becomes
// the new index; the bits past the page's width in the last byte are kept.
void ReplaceBits(uint8_t* p, uint32_t width, const Replace& r) {
  const uint8_t fill = r.to ? 0xFF : 0x00;
  memset(p, fill, width / 8);
  if (width & 7) {
    const uint8_t keep = static_cast<uint8_t>(0xFF >> (width & 7));
    p[width / 8] = static_cast<uint8_t>((p[width / 8] & keep) | (fill & ~keep));
  }
}

using ReplaceRowFn = void (*)(uint8_t* p, uint32_t width, const Replace& r);
constexpr ReplaceRowFn kReplaceRows[7] = {nullptr, ReplaceBits, ReplaceBytes8, ReplaceBytes8, ReplaceGrayAlpha, ReplaceRgb24, ReplaceRgba32};

uint32_t ToBgr(uint32_t colour) { return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF); }

// Gray level of a colour for gray pages by the resolve mode.
ZRESULT GrayLevel(uint32_t colour, uint32_t mode, uint32_t* level) {
  const uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  switch (mode) {
    case IMG_RESOLVE_INDEX: *level = r; return RC_OK;
    case IMG_RESOLVE_NEAREST: *level = GrayOf(colour); return RC_OK;
    default:
      if (r != g || r != b) return RC_INVALID_COLOR;
      *level = r;
      return RC_OK;
  }
}

// What to match and write, in the pixel's byte order; false with *rc when a colour
// cannot be resolved.
bool PrepareReplace(Page* page, uint32_t oldColor, uint32_t newColor, uint32_t flags, Replace* r, ZRESULT* rc) {
  const bool withAlpha = (flags & IMG_COLOR_WITH_ALPHA) != 0;
  const uint32_t mode = flags & 3;
  *rc = RC_OK;
  switch (page->format) {
    case PF_BILEVEL:
    case PF_INDEXED8: {
      // The old colour must already be in the palette; the new one may be added.
      uint32_t from, to;
      *rc = ResolveColor(page, oldColor, mode == IMG_RESOLVE_ADD ? IMG_RESOLVE_EXACT : mode, &from);
      if (ZB_SUCCEEDED(*rc)) *rc = ResolveColor(page, newColor, mode, &to);
      if (ZB_FAILED(*rc)) return false;
      *r = Replace{from, to, 0xFF};
      return true;
    }
    case PF_GRAY8:
    case PF_GRAYALPHA16: {
      uint32_t from, to;
      *rc = GrayLevel(oldColor, mode, &from);
      if (ZB_SUCCEEDED(*rc)) *rc = GrayLevel(newColor, mode, &to);
      if (ZB_FAILED(*rc)) return false;
      if (page->format == PF_GRAYALPHA16 && withAlpha) {
        *r = Replace{from | (oldColor >> 24) << 8, to | (newColor >> 24) << 8, 0xFFFF};
      } else {
        *r = Replace{from, to, 0xFF};
      }
      return true;
    }
    case PF_RGB24: *r = Replace{ToBgr(oldColor), ToBgr(newColor), 0xFFFFFF}; return true;
    default:  // PF_RGBA32
      if (withAlpha) {
        *r = Replace{ToBgr(oldColor) | (oldColor & 0xFF000000u), ToBgr(newColor) | (newColor & 0xFF000000u), 0xFFFFFFFFu};
      } else {
        *r = Replace{ToBgr(oldColor), ToBgr(newColor), 0xFFFFFF};
      }
      return true;
  }
}

}  // namespace

ZRESULT InvertPage(Page* page, const ZB_RECT* rect) {
  const uint32_t f = page->format;
  if (f == PF_BILEVEL || f == PF_INDEXED8) {
    if (rect) return RC_INVALID_PAGE_FORMAT;
    for (uint32_t& entry : page->palette) entry ^= 0x00FFFFFFu;  // reserved byte kept
    return RC_OK;
  }
  if (f >= 7 || !kInvertLayouts[f].bytesPerPixel) return RC_INVALID_PAGE_FORMAT;
  ZB_RECT area;
  if (!ClipToPage(page, rect, &area)) return RC_OK;
  const InvertLayout& layout = kInvertLayouts[f];
  const size_t bytes = size_t(area.right - area.left) * layout.bytesPerPixel;
  // A failing lock ends the loop; the call still succeeds.
  WalkRows(page, area, Progress::kTicks, [&](uint8_t* p, uint32_t) { XorRow(p, bytes, layout.pattern); });
  return RC_OK;
}

}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageInvert(HPAGE handle, const ZB_RECT* rect) {
  const uint32_t accepted = rect ? FormatBit(3) | FormatBit(4) | FormatBit(5) | FormatBit(6) : kRasterFormats;
  const FormatQuery query = QueryFor(handle, accepted, rect ? kInvertRectSuggestions : kSuggestSix, 6);
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &query, &rc);
  if (!page) return rc;
  return InvertPage(page, rect);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageReplaceColor(HPAGE handle, uint32_t oldColor, uint32_t newColor, const ZB_RECT* rect, uint32_t flags) {
  const FormatQuery query = QueryFor(handle, AcceptedFormats(kReplaceRows), kSuggestSix, 6);
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &query, &rc);
  if (!page) return rc;
  const uint32_t f = page->format;
  if (f >= 7 || !kReplaceRows[f]) return RC_INVALID_PAGE_FORMAT;
  const bool palette = f == PF_BILEVEL || f == PF_INDEXED8;
  if (palette && !IsWholePage(page, rect)) return RC_INVALID_PAGE_FORMAT;
  Replace r;
  if (!PrepareReplace(page, oldColor, newColor, flags, &r, &rc)) return rc;
  if (palette && r.from == r.to) return RC_OK;
  ZB_RECT area;
  if (!ClipToPage(page, rect, &area)) return RC_OK;
  const ReplaceRowFn kernel = kReplaceRows[f];
  const uint32_t width = static_cast<uint32_t>(area.right - area.left);
  return WalkRows(page, area, Progress::kTicks, [&](uint8_t* p, uint32_t) { kernel(p, width, r); });
}
