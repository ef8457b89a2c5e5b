// Colour reduction exports: IMG_PageReduceColors (through the conversion engine with an
// optimal or a given palette), IMG_PageOptimizePalette (drops unused and duplicate
// entries of an 8-bit indexed page) and IMG_PageToGrayscale.
#include <string.h>

#include "color/convert.h"
#include "color/quantize.h"
#include "page/page.h"

namespace zor {
namespace {

// Reduction accepts every raster format and suggests 24-bit for anything else.
constexpr FormatQuery kReduceQuery = {kRasterFormats, PF_RGB24};
constexpr FormatQuery kGrayscaleQuery = {kRasterFormats, PF_RGBA32};

// Expects colors to be at least 2, which IMG_PageReduceColors checks. A given palette must hold
// min(colors, 256) entries, because that many are copied from it.
ZRESULT ReduceColors(Page* page, uint32_t colors, const uint32_t* palette, uint32_t dither) {
  if (colors > 256) colors = 256;
  if (page->format == PF_VECTOR || !IsRasterFormat(page->format) || !page->frameBuffer) return RC_INVALID_PAGE_FORMAT;
  ConvertTarget target{};
  // Only exactly 2 colours give a bilevel page; 3 to 256 all give 8-bit indices, so 16 colours
  // means an 8-bit page with a 16-entry palette.
  DescribeTarget(&target, colors == 2 ? PF_BILEVEL : PF_INDEXED8, page->Width(), page->Height());
  target.paletteCount = colors;
  uint32_t paletteMode = kPaletteOptimal;
  if (palette) {
    memcpy(target.palette, palette, size_t(colors) * sizeof(uint32_t));
    paletteMode = 0;
  }
  return ConvertPagePixels(page, &target, nullptr, paletteMode, dither);
}

// Locks every row of the store in `mode` and hands it to fn(row bytes, y); stops at the
// first failing lock or unlock.
template <class Fn>
ZRESULT ForEachRow(DFrameBuffer* store, uint32_t height, uint32_t mode, Fn&& fn) {
  for (uint32_t y = 0; y < height; ++y) {
    DBitsData bits{};
    ZRESULT rc = RC_OK;
    uint8_t* row = store->LockRow(y, mode, &bits, &rc);
    // A null row may come with a status of RC_OK; it is turned into an error so that callers never
    // take a skipped row for success.
    if (!row) return rc != RC_OK ? rc : RC_FRAME_ACCESS;
    fn(row, y);
    // By now fn has already run on this row, so a failing unlock still leaves its changes to
    // account for.
    rc = store->UnlockRow(&bits);
    if (rc != RC_OK) return rc;
  }
  return RC_OK;
}

// Works in passes: mark the indices in use, build the merged palette and index map, then rewrite
// the pixels. The page's palette is replaced only after every row has been rewritten.
ZRESULT OptimizePalette(Page* page) {
  if (page->format != PF_INDEXED8 || !page->frameBuffer) return RC_INVALID_PAGE_FORMAT;
  const uint32_t width = page->Width(), height = page->Height();
  DFrameBuffer* store = page->frameBuffer;
  uint8_t used[256] = {};
  ZRESULT rc = ForEachRow(store, height, ZB_LOCK_READ, [&](uint8_t* row, uint32_t) {
    for (uint32_t x = 0; x < width; ++x) used[row[x]] = 1;
  });
  if (rc != RC_OK) return rc;

  uint32_t fresh[256] = {};
  uint8_t map[256] = {};
  uint32_t count = 0;
  // Kept colours stay in their old order. If indices 3, 5 and 9 are used and 3 and 9 share a
  // colour, fresh gets two entries and map[3] = 0, map[5] = 1, map[9] = 0.
  for (uint32_t i = 0; i < 256; ++i) {
    if (!used[i]) continue;
    const uint32_t entry = page->palette[i];
    // Duplicates are judged on the low 24 bits only; the top byte of the first entry found is the
    // one kept.
    uint32_t k = 0;
    while (k < count && ((fresh[k] ^ entry) & 0xFFFFFF) != 0) ++k;
    if (k == count) fresh[count++] = entry;
    map[i] = static_cast<uint8_t>(k);
  }
  // 256 distinct colours mean every index is used and maps to itself, so the rows need no
  // rewriting.
  if (count == 256) {
    page->bitmapInfo.biClrUsed = 256;
    return RC_OK;
  }
  uint32_t rewritten = 0;
  rc = ForEachRow(store, height, ZB_LOCK_READWRITE, [&](uint8_t* row, uint32_t) {
    for (uint32_t x = 0; x < width; ++x) row[x] = map[row[x]];
    // Counted before the unlock, so a row whose unlock fails is also taken back below.
    ++rewritten;
  });
  if (rc != RC_OK) {
    // Rows already rewritten would show the wrong colours under the old palette: take
    // each of them back to the first old index of the same colour.
    uint8_t back[256] = {};
    // Runs downwards so that the lowest index is written last and wins: with 3 and 9 merged into
    // 0, back[0] ends as 3.
    for (uint32_t i = 256; i-- > 0;)
      if (used[i]) back[map[i]] = static_cast<uint8_t>(i);
    for (uint32_t y = 0; y < rewritten; ++y) {
      DBitsData bits{};
      ZRESULT lock = RC_OK;
      uint8_t* row = store->LockRow(y, ZB_LOCK_READWRITE, &bits, &lock);
      if (!row) break;
      for (uint32_t x = 0; x < width; ++x) row[x] = back[row[x]];
      store->UnlockRow(&bits);
    }
    return rc;
  }
  memset(page->palette, 0, sizeof page->palette);
  memcpy(page->palette, fresh, size_t(count) * sizeof(uint32_t));
  page->bitmapInfo.biClrUsed = count;
  return RC_OK;
}

// The rectangle matters only for 24 and 32-bit pages, which keep their format and get equal colour
// bytes. Bilevel and indexed pages are converted whole to 8-bit gray.
ZRESULT ToGrayscale(Page* page, const ZB_RECT* rect) {
  switch (page->format) {
    case PF_BILEVEL:
    case PF_INDEXED8: return IMG_PageConvertToFormat(reinterpret_cast<HPAGE>(page), PF_GRAY8);
    case PF_GRAY8:
    case PF_GRAYALPHA16: return RC_OK;
    case PF_RGB24:
    case PF_RGBA32: break;
    default: return RC_INVALID_PAGE_FORMAT;
  }
  if (!page->frameBuffer) return RC_INVALID_PAGE_FORMAT;
  // Signed 64-bit values let negative rectangle edges compare correctly with the page size. On a
  // 100 x 50 page, left -5, top 10, right 40, bottom 80 clips to 0, 10, 40, 50.
  int64_t left = 0, top = 0, right = page->Width(), bottom = page->Height();
  if (rect) {
    left = rect->left > left ? rect->left : left;
    top = rect->top > top ? rect->top : top;
    right = rect->right < right ? rect->right : right;
    bottom = rect->bottom < bottom ? rect->bottom : bottom;
  }
  // An empty intersection counts as success, and leaving here keeps the unsigned subtractions
  // below from wrapping.
  if (right <= left || bottom <= top) return RC_OK;
  const uint32_t step = page->format == PF_RGBA32 ? 4 : 3;
  const uint32_t rows = static_cast<uint32_t>(bottom - top), columns = static_cast<uint32_t>(right - left);
  DCallback_* callback = &page->callback;
  zb_Cb_Start(callback, rows, 1);
  ZRESULT rc = RC_OK;
  for (uint32_t y = 0; y < rows; ++y) {
    DBitsData bits{};
    uint8_t* row = page->frameBuffer->LockRow(static_cast<uint32_t>(top) + y, ZB_LOCK_READWRITE, &bits, &rc);
    if (!row) {
      if (rc == RC_OK) rc = RC_FRAME_ACCESS;
      break;
    }
    uint8_t* p = row + size_t(left) * step;
    for (uint32_t x = 0; x < columns; ++x, p += step) {
      // The weights add up to 1024, so the shift by 10 keeps white at 255; pure red gives 306 *
      // 255 >> 10 = 76. Bytes are in blue, green, red order, and a fourth alpha byte is left
      // alone.
      const uint8_t gray = static_cast<uint8_t>((306u * p[2] + 601u * p[1] + 117u * p[0]) >> 10);
      p[0] = p[1] = p[2] = gray;
    }
    rc = page->frameBuffer->UnlockRow(&bits);
    zb_Cb_Tick(callback, 1);
    if (rc != RC_OK) break;
  }
  // Errors leave the loop by break, not return, so the progress started above is finished on
  // failure too.
  zb_Cb_Finish(callback);
  return rc;
}

}  // namespace
}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageReduceColors(HPAGE handle, uint32_t colors, const uint32_t* palette, uint32_t dither) {
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckTag, &kReduceQuery, &rc);
  if (!page) return rc;
  // Checked between the two EnterPage calls, so an unsupported format is reported ahead of a bad
  // count, and a bad count ahead of a page that is not decoded.
  if (colors < 2) return RC_INVALID_ARG;
  page = EnterPage(handle, kCheckDecoded | kCheckNoDC, nullptr, &rc);
  if (!page) return rc;
  return ReduceColors(page, colors, palette, dither);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageOptimizePalette(HPAGE handle) {
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckTag | kCheckDecoded | kCheckNoDC, nullptr, &rc);
  if (!page) return rc;
  return OptimizePalette(page);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageToGrayscale(HPAGE handle, const ZB_RECT* rect) {
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckTag | kCheckDecoded | kCheckNoDC, &kGrayscaleQuery, &rc);
  if (!page) return rc;
  return ToGrayscale(page, rect);
}
