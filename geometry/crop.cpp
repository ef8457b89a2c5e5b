// Crop-box detection (IMG_PageFindCropBox) and crop (IMG_PageCrop).
//
// The crop box is the smallest rectangle holding every pixel that differs from the
// background value; there is no tolerance. It is found with as few pixels looked at as
// possible: rows from the top until the first one with content (top, and a first
// left/right), rows from the bottom up to it (bottom, widening left/right), and, only
// when left and right do not already span the page, the rows in between looked at
// left of the current left and right of the current right. Each row scan stops at the
// first and last pixel that differ.
#include <string.h>

#include <algorithm>

#include "base/zb_util.h"
#include "geometry/transform.h"

namespace zor {
namespace {

// ---- Row scanners: first and last column in [from, to) that is not background ----
struct Scanner {
  uint32_t format;
  uint32_t value;  // bit, index or gray value; 0x00RRGGBB as stored bytes b, g, r for colour
  uint8_t pattern[24];  // eight colour pixels of background (24-bit rows)

  // The first column >= from (and < to) that differs, or `to`.
  uint32_t First(const uint8_t* row, uint32_t from, uint32_t to) const;
  // One past the last column < to (and >= from) that differs, or `from`.
  uint32_t Last(const uint8_t* row, uint32_t from, uint32_t to) const;
};

inline bool BitDiffers(const uint8_t* row, uint32_t x, uint32_t value) { return ((row[x >> 3] >> (7 - (x & 7))) & 1u) != value; }

inline bool ColourDiffers(const uint8_t* p, uint32_t value) {
  return p[0] != (value & 0xFF) || p[1] != ((value >> 8) & 0xFF) || p[2] != ((value >> 16) & 0xFF);
}

uint32_t Scanner::First(const uint8_t* row, uint32_t from, uint32_t to) const {
  uint32_t x = from;
  switch (format) {
    case PF_BILEVEL: {
      const uint8_t fill = value ? 0xFF : 0x00;
      for (; x < to && (x & 7); ++x)
        if (BitDiffers(row, x, value)) return x;
      for (; x + 8 <= to && row[x >> 3] == fill; x += 8) {
      }
      for (; x < to; ++x)
        if (BitDiffers(row, x, value)) return x;
      return to;
    }
    case PF_INDEXED8:
    case PF_GRAY8: {
      const uint64_t fill = 0x0101010101010101ull * value;
      for (; x + 8 <= to; x += 8) {
        uint64_t v;
        memcpy(&v, row + x, 8);
        if (v != fill) break;
      }
      for (; x < to; ++x)
        if (row[x] != value) return x;
      return to;
    }
    case PF_GRAYALPHA16:
      for (; x < to; ++x)
        if (row[2 * size_t(x)] != value) return x;
      return to;
    case PF_RGB24:
      for (; x + 8 <= to && memcmp(row + 3 * size_t(x), pattern, 24) == 0; x += 8) {
      }
      for (; x < to; ++x)
        if (ColourDiffers(row + 3 * size_t(x), value)) return x;
      return to;
    default:
      for (; x < to; ++x)
        if (ColourDiffers(row + 4 * size_t(x), value)) return x;
      return to;
  }
}

uint32_t Scanner::Last(const uint8_t* row, uint32_t from, uint32_t to) const {
  uint32_t x = to;
  switch (format) {
    case PF_BILEVEL: {
      const uint8_t fill = value ? 0xFF : 0x00;
      for (; x > from && (x & 7); --x)
        if (BitDiffers(row, x - 1, value)) return x;
      for (; x >= from + 8 && row[(x - 8) >> 3] == fill; x -= 8) {
      }
      for (; x > from; --x)
        if (BitDiffers(row, x - 1, value)) return x;
      return from;
    }
    case PF_INDEXED8:
    case PF_GRAY8: {
      const uint64_t fill = 0x0101010101010101ull * value;
      for (; x >= from + 8; x -= 8) {
        uint64_t v;
        memcpy(&v, row + x - 8, 8);
        if (v != fill) break;
      }
      for (; x > from; --x)
        if (row[x - 1] != value) return x;
      return from;
    }
    case PF_GRAYALPHA16:
      for (; x > from; --x)
        if (row[2 * size_t(x - 1)] != value) return x;
      return from;
    case PF_RGB24:
      for (; x >= from + 8 && memcmp(row + 3 * size_t(x - 8), pattern, 24) == 0; x -= 8) {
      }
      for (; x > from; --x)
        if (ColourDiffers(row + 3 * size_t(x - 1), value)) return x;
      return from;
    default:
      for (; x > from; --x)
        if (ColourDiffers(row + 4 * size_t(x - 1), value)) return x;
      return from;
  }
}

// The colour as stored bytes: blue, green, red from a COLORREF (red in the low byte).
inline uint32_t StoredColour(uint32_t colour) { return ((colour >> 16) & 0xFF) | (colour & 0xFF00) | ((colour & 0xFF) << 16); }

inline uint32_t SquaredDistance(uint32_t colour, uint32_t entry) {
  const int32_t dr = int32_t(colour & 0xFF) - int32_t((entry >> 16) & 0xFF);
  const int32_t dg = int32_t((colour >> 8) & 0xFF) - int32_t((entry >> 8) & 0xFF);
  const int32_t db = int32_t((colour >> 16) & 0xFF) - int32_t(entry & 0xFF);
  return uint32_t(dr * dr + dg * dg + db * db);
}

// The background value the pixels are compared with. Palette and gray pages: the value
// itself (flag 1), the nearest entry (flag 2) or the last entry equal to the colour;
// gray pages take the gray ramp as their palette.
ZRESULT ResolveCropBackground(const Page* page, uint32_t colour, uint32_t flags, Scanner* s) {
  s->format = page->format;
  if (page->format == PF_RGB24 || page->format == PF_RGBA32) {
    s->value = StoredColour(colour);
    for (int i = 0; i < 8; ++i) {
      s->pattern[3 * i] = colour >> 16 & 0xFF;
      s->pattern[3 * i + 1] = colour >> 8 & 0xFF;
      s->pattern[3 * i + 2] = colour & 0xFF;
    }
    return RC_OK;
  }
  const bool gray = page->format == PF_GRAY8 || page->format == PF_GRAYALPHA16;
  if (flags & IMG_CROP_COLOR_IS_VALUE) {
    if (colour > (page->format == PF_BILEVEL ? 1u : 255u)) return RC_INVALID_ARG;
    s->value = colour;
    return RC_OK;
  }
  // Bilevel pixels can name both entries whatever the count says.
  const uint32_t entries = gray ? 256 : (page->format == PF_BILEVEL ? 2 : std::min<uint32_t>(page->PaletteCount(), 256));
  auto entry = [&](uint32_t i) { return gray ? i * 0x010101u : page->palette[i]; };
  if (flags & IMG_CROP_NEAREST_ENTRY) {
    if (!entries) return RC_INVALID_ARG;
    uint32_t best = 0, bestDistance = UINT32_MAX;
    for (uint32_t i = 0; i < entries; ++i) {
      const uint32_t d = SquaredDistance(colour, entry(i));
      if (d < bestDistance) best = i, bestDistance = d;
    }
    s->value = best;
    return RC_OK;
  }
  const uint32_t wanted = StoredColour(colour);
  for (uint32_t i = entries; i-- > 0;)
    if ((entry(i) & 0xFFFFFF) == wanted) {
      s->value = i;
      return RC_OK;
    }
  return RC_INVALID_ARG;
}

ZRESULT FindCropBox(Page* page, const Scanner& s, ZB_RECT* box) {
  DFrameBuffer* fb = page->frameBuffer;
  const uint32_t width = page->Width(), height = page->Height();
  *box = ZB_RECT{0, 0, int32_t(width), int32_t(height)};
  geom::Progress progress(&page->callback, height);
  geom::Lock lock(fb);
  uint32_t top = 0, bottom = 0, left = 0, right = 0;
  bool found = false;
  // From the top: the first row with content.
  for (uint32_t y = 0; y < height && !found; ++y) {
    ZRESULT rc = lock.Row(y, ZB_LOCK_READ);
    if (rc != RC_OK) return rc;
    const uint32_t first = s.First(lock.Bits(), 0, width);
    if (first < width) {
      found = true;
      top = y;
      bottom = y + 1;
      left = first;
      right = s.Last(lock.Bits(), first, width);
      *box = ZB_RECT{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
    }
    lock.Release();
    if (!progress.Tick()) return RC_CANCELLED;
  }
  if (!found) return RC_OK;
  // From the bottom up to the row below top.
  for (uint32_t y = height - 1; y > top; --y) {
    ZRESULT rc = lock.Row(y, ZB_LOCK_READ);
    if (rc != RC_OK) return rc;
    const uint32_t first = s.First(lock.Bits(), 0, width);
    const bool content = first < width;
    if (content) {
      bottom = y + 1;
      left = std::min(left, first);
      right = std::max(right, s.Last(lock.Bits(), first, width));
      *box = ZB_RECT{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
    }
    lock.Release();
    if (!progress.Tick()) return RC_CANCELLED;
    if (content) break;
  }
  // The rows between only matter outside the columns already inside the box.
  for (uint32_t y = top + 1; y + 1 < bottom && (left > 0 || right < width); ++y) {
    ZRESULT rc = lock.Row(y, ZB_LOCK_READ);
    if (rc != RC_OK) return rc;
    const uint32_t first = s.First(lock.Bits(), 0, left);
    if (first < left) left = first;
    const uint32_t last = s.Last(lock.Bits(), right, width);
    if (last > right) right = last;
    *box = ZB_RECT{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
    lock.Release();
    if (!progress.Tick()) return RC_CANCELLED;
  }
  return RC_OK;
}

// Copies `width` bits starting at bit `shift` (0..7) of src[0] to dst, the first at bit
// 7 of dst[0]; bits past the width come out 0. src holds `srcBytes` readable bytes.
void CopyBits(uint8_t* dst, const uint8_t* src, size_t srcBytes, uint32_t shift, uint32_t width) {
  const size_t bytes = (size_t(width) + 7) / 8;
  if (shift == 0) {
    memcpy(dst, src, bytes);
  } else {
    for (size_t i = 0; i < bytes; ++i) {
      const uint32_t next = i + 1 < srcBytes ? src[i + 1] : 0;
      dst[i] = static_cast<uint8_t>((src[i] << shift) | (next >> (8 - shift)));
    }
  }
  if (width % 8) dst[bytes - 1] &= static_cast<uint8_t>(0xFF00u >> (width % 8));
}

ZRESULT CropPage(Page* page, const ZB_RECT& area) {
  DFrameBuffer* src = page->frameBuffer;
  const uint32_t width = uint32_t(area.right - area.left), height = uint32_t(area.bottom - area.top);
  const uint32_t bpp = src->GetBPP();
  DFrameBuffer* dst = nullptr;
  ZRESULT rc = CreatePixelStore(page, width, height, bpp, 4, &dst);
  if (rc != RC_OK) return rc;
  const size_t rowBytes = (size_t(width) * bpp + 7) / 8;
  // The source bytes a bilevel row of the area spans, from the byte of its left column.
  const uint32_t shift = bpp == 1 ? uint32_t(area.left) & 7 : 0;
  const size_t srcBytes = bpp == 1 ? (size_t(shift) + width + 7) / 8 : rowBytes;
  {
    geom::Progress progress(&page->callback, height);
    geom::Lock in(src), out(dst);
    for (uint32_t y = 0; y < height && rc == RC_OK; ++y) {
      const ZB_RECT row{area.left, area.top + int32_t(y), area.right, area.top + int32_t(y) + 1};
      rc = in.Rect(row, ZB_LOCK_READ);
      if (rc == RC_OK) rc = out.Row(y, ZB_LOCK_WRITE);
      if (rc != RC_OK) break;
      if (bpp == 1) CopyBits(out.Bits(), in.Bits(), srcBytes, shift, width);
      else memcpy(out.Bits(), in.Bits(), rowBytes);
      out.Release();
      in.Release();
      progress.Tick();  // a crop runs to the end
    }
  }
  return FinishWithStore(page, rc, dst, page->format, kChangedPixels | kChangedGeometry);
}

}  // namespace
}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFindCropBox(HPAGE handle, ZB_RECT* box, uint32_t colour, uint32_t flags) {
  if (!box) return RC_INVALID_ARG;
  static const FormatQuery kQuery = {kRasterFormats, PF_RGBA32};
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &kQuery, &rc);
  if (!page) {
    // A page that cannot be scanned still gets an answer; other handles get none.
    if (AsPage(handle)) *box = ZB_RECT{0, 0, 0, 0};
    return rc;
  }
  if (!IsRasterFormat(page->format)) {
    *box = ZB_RECT{0, 0, 0, 0};
    return RC_INVALID_PAGE_FORMAT;
  }
  Scanner scanner{};
  rc = ResolveCropBackground(page, colour, flags, &scanner);
  if (rc != RC_OK) {
    *box = ZB_RECT{0, 0, int32_t(page->Width()), int32_t(page->Height())};
    return rc;
  }
  return FindCropBox(page, scanner, box);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCrop(HPAGE handle, const ZB_RECT* rect) {
  if (!rect) return RC_OK;
  static const FormatQuery kQuery = {kRasterFormats, PF_RGBA32};
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &kQuery, &rc);
  if (!page) return rc;
  if (!IsRasterFormat(page->format)) return RC_INVALID_PAGE_FORMAT;
  const ZB_RECT area{std::max(rect->left, 0), std::max(rect->top, 0), std::min(rect->right, int32_t(page->Width())), std::min(rect->bottom, int32_t(page->Height()))};
  if (area.left >= area.right || area.top >= area.bottom) return RC_INVALID_ARG;
  return CropPage(page, area);
}
