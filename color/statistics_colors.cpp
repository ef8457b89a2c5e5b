// Colour statistics: the number of distinct colours (IMG_PageCountColors) and whether a
// page is gray (IMG_PageIsGrayscale).
//
// Distinct values are recorded in sets of bits: 256 bits for 8-bit values (indices of
// palette pages, so equal colours under two indices count twice), one 2 MB set of
// 2^24 bits indexed by (red << 16) | (green << 8) | blue for true colour (alpha is not
// part of a colour here); the count is the number of bits set. Scans stop as soon as
// the answer cannot change any more (both bit values seen, all 256 values seen, the
// first colour pixel found).
#include <string.h>

#include "base/zb_util.h"
#include "color/adjust.h"
#include "page/row_bands.h"

namespace zor {
namespace {

// Bilevel: which of the two values the n bits from bit `offset` of p[0] hold.
inline uint32_t BitValuesIn(const uint8_t* p, uint32_t offset, uint32_t n) {
  uint32_t seen = 0;  // bit 0: a clear bit, bit 1: a set bit
  auto look = [&](uint8_t v, uint8_t mask) {
    if ((v & mask) != 0) seen |= 2;
    if ((v & mask) != mask) seen |= 1;
  };
  if (offset) {
    const uint32_t take = n < 8 - offset ? n : 8 - offset;
    look(*p++, static_cast<uint8_t>((0xFFu >> offset) & ~(0xFFu >> (offset + take))));
    n -= take;
  }
  for (; n >= 8 && seen != 3; n -= 8) look(*p++, 0xFF);
  if (n && seen != 3) look(*p, static_cast<uint8_t>(0xFF00u >> n));
  return seen;
}

ZRESULT CountBilevel(Page* page, const ZB_RECT& area, uint32_t* count) {
  const uint32_t offset = static_cast<uint32_t>(area.left) & 7, width = static_cast<uint32_t>(area.right - area.left);
  uint32_t seen = 0;
  const ZRESULT rc = ReadRowBands(page->frameBuffer, area, nullptr, false, [&](const uint8_t* row, uint32_t) {
    seen |= BitValuesIn(row, offset, width);
    return seen != 3;
  });
  if (rc != RC_OK) return rc;
  *count = uint32_t(__builtin_popcount(seen));
  return RC_OK;
}

// Formats 2, 3 and 4: the first byte of each pixel.
ZRESULT CountBytes(Page* page, const ZB_RECT& area, uint32_t* count) {
  const uint32_t width = static_cast<uint32_t>(area.right - area.left);
  const uint32_t stride = page->format == PF_GRAYALPHA16 ? 2 : 1;
  uint8_t seen[256] = {};
  uint32_t distinct = 0;
  const ZRESULT rc = ReadRowBands(page->frameBuffer, area, nullptr, false, [&](const uint8_t* row, uint32_t) {
    for (uint32_t x = 0; x < width; ++x, row += stride) {
      if (seen[*row]) continue;
      seen[*row] = 1;
      if (++distinct == 256) return false;
    }
    return true;
  });
  if (rc != RC_OK) return rc;
  *count = distinct;
  return RC_OK;
}

constexpr size_t kColourSetWords = (size_t(1) << 24) / 64;

template <uint32_t B>
void MarkColours(const uint8_t* p, uint32_t n, uint64_t* set) {
  uint32_t x = 0;
  // Whole 32-bit loads while a byte past the pixel is still part of the row.
  const uint32_t wide = B == 4 ? n : (n ? n - 1 : 0);
  for (; x < wide; ++x, p += B) {
    uint32_t v;
    memcpy(&v, p, 4);
    // Blue, green, red in the low three bytes: (red << 16) | (green << 8) | blue.
    const uint32_t key = v & 0xFFFFFF;
    set[key >> 6] |= uint64_t(1) << (key & 63);
  }
  for (; x < n; ++x, p += B) {
    const uint32_t key = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    set[key >> 6] |= uint64_t(1) << (key & 63);
  }
}

ZRESULT CountTrueColour(Page* page, const ZB_RECT& area, uint32_t* count) {
  zb::Buffer block(kColourSetWords * sizeof(uint64_t));
  if (!block) return RC_OUT_OF_MEMORY;
  uint64_t* set = reinterpret_cast<uint64_t*>(block.data());
  memset(set, 0, block.size());
  const uint32_t width = static_cast<uint32_t>(area.right - area.left);
  const bool four = page->format == PF_RGBA32;
  const ZRESULT rc = ReadRowBands(page->frameBuffer, area, nullptr, false, [&](const uint8_t* row, uint32_t) {
    if (four) MarkColours<4>(row, width, set);
    else MarkColours<3>(row, width, set);
    return true;
  });
  if (rc != RC_OK) return rc;
  uint64_t distinct = 0;
  for (size_t i = 0; i < kColourSetWords; ++i) distinct += uint64_t(__builtin_popcountll(set[i]));
  *count = static_cast<uint32_t>(distinct);
  return RC_OK;
}

using CountWorker = ZRESULT (*)(Page* page, const ZB_RECT& area, uint32_t* count);
constexpr CountWorker kCountWorkers[7] = {nullptr, CountBilevel, CountBytes, CountBytes, CountBytes, CountTrueColour, CountTrueColour};

// True-colour rows: false at the first pixel whose blue, green and red differ.
template <uint32_t B>
bool RowIsGray(const uint8_t* p, uint32_t n) {
  for (uint32_t x = 0; x < n; ++x, p += B)
    if (p[0] != p[1] || p[1] != p[2]) return false;
  return true;
}

bool EntriesAreGray(const uint32_t* entries, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t e = entries[i];
    if ((e & 0xFF) != ((e >> 8) & 0xFF) || ((e >> 8) & 0xFF) != ((e >> 16) & 0xFF)) return false;
  }
  return true;
}

}  // namespace
}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCountColors(HPAGE handle, const ZB_RECT* rect, uint32_t* count) {
  const FormatQuery query = {AcceptedFormats(kCountWorkers), PF_RGBA32};
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &query, &rc);
  if (!page) return rc;
  if (!count) return RC_INVALID_ARG;
  if (page->format >= 7 || !kCountWorkers[page->format]) return RC_INVALID_PAGE_FORMAT;
  ZB_RECT area;
  uint32_t n = 0;
  if (ClipToPage(page, rect, &area)) rc = kCountWorkers[page->format](page, area, &n);
  // A failure (memory, a lock) is reported as such, with no count.
  *count = rc == RC_OK ? n : 0;
  return rc;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageIsGrayscale(HPAGE handle, uint32_t* result) {
  const FormatQuery query = {kRasterFormats, PF_RGBA32};
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckTag | kCheckDecoded | kCheckNoDC, &query, &rc);
  if (!page) return rc;
  uint32_t gray = 0;
  switch (page->format) {
    case PF_VECTOR: break;
    case PF_GRAY8:
    case PF_GRAYALPHA16: gray = 1; break;
    case PF_BILEVEL:
    case PF_INDEXED8: {
      // Every entry a pixel can name is looked at, not only the used count.
      const uint32_t size = PaletteSizeOf(page->format), used = page->PaletteCount();
      const uint32_t n = used > size ? used : size;
      gray = EntriesAreGray(page->palette, n > 256 ? 256 : n) ? 1 : 0;
      break;
    }
    case PF_RGB24:
    case PF_RGBA32: {
      if (!page->frameBuffer) return RC_INVALID_PAGE_FORMAT;
      const ZB_RECT all{0, 0, static_cast<int32_t>(page->Width()), static_cast<int32_t>(page->Height())};
      const bool four = page->format == PF_RGBA32;
      bool allGray = true;
      if (all.right > 0 && all.bottom > 0) {
        rc = ReadRowBands(page->frameBuffer, all, nullptr, false, [&](const uint8_t* row, uint32_t) {
          allGray = four ? RowIsGray<4>(row, page->Width()) : RowIsGray<3>(row, page->Width());
          return allGray;
        });
        if (rc != RC_OK) return rc;
      }
      gray = allGray ? 1 : 0;
      break;
    }
    default: return RC_INVALID_PAGE_FORMAT;
  }
  if (result) *result = gray;
  return RC_OK;
}
