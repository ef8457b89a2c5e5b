// The copy engine of the two-surface operations: placing, tiling, blending, channel
// copies, raster operations, and the exchange with device contexts and the clipboard.
//
// Every operation works on a pair of PixelSurfaces, so the same workers serve a page's
// store and a DUserMemFrameBuffer over a DIB's bits (rows either way up). A call
//   1. picks a worker from the selector of its operation by (destination format,
//      source format); the selector also answers format queries,
//   2. clips with the ClipRule (ClipPair), or intersects each rectangle with its
//      surface for the tile operations (ClipToArea),
//   3. chooses one row kernel for the pair and the flags (composite_kernels.h),
//   4. walks the rows in bands as large as both stores allow (WalkRowPairs), ticking
//      the callback once per row.
// When both sides are the same store and the two areas overlap, the source area is
// first copied aside, so no row is read after it was written.
#pragma once

#include <stdint.h>

#include "base/zb_util.h"
#include "color/adjust.h"
#include "page/page.h"

namespace zor {

// CompositeFlags (other bits are ignored).
constexpr uint32_t kCompositeNearestColours = 2;  // unmatched palette colours take the nearest entry
constexpr uint32_t kCompositeSourceAlpha = 4;  // weight each pixel by the source's alpha (formats 4, 6)
constexpr uint32_t kCompositeFlagsMask = kCompositeNearestColours | kCompositeSourceAlpha;

// One side of a two-surface operation.
struct PixelSurface {
  uint32_t format = 0;  // PageFormat 1..6
  DFrameBuffer* frameBuffer = nullptr;
  // Formats 1 and 2: 256 RGBQUADs. A destination palette may be extended by a palette
  // merge, which then raises *paletteCount. Gray formats read the gray ramp instead.
  uint32_t* palette = nullptr;
  uint32_t* paletteCount = nullptr;
};
// The surface of a page's store, palette and palette count.
PixelSurface SurfaceOf(Page* page);
// Width and height of the surface's store.
inline uint32_t SurfaceWidth(const PixelSurface& s) { return s.frameBuffer ? s.frameBuffer->GetWidth() : 0; }
inline uint32_t SurfaceHeight(const PixelSurface& s) { return s.frameBuffer ? s.frameBuffer->GetHeight() : 0; }

// ---- The ClipRule -------------------------------------------------------------------
// Clips the destination rectangle `rect` and the source origin (x, y) against a
// destination of dw x dh and a source of sw x sh: a source origin left of or above the
// source moves the destination rectangle right or down, a destination rectangle left
// of or above the destination moves the source origin, both rectangles then lose what
// lies beyond either surface. False when nothing is left to do; otherwise *dst and
// *src are equally sized rectangles inside their surfaces.
bool ClipPair(uint32_t dw, uint32_t dh, uint32_t sw, uint32_t sh, const ZB_RECT& rect, int32_t x, int32_t y, ZB_RECT* dst, ZB_RECT* src);

// ---- Selectors ----------------------------------------------------------------------
enum class CompositeOp : uint32_t {
  kPlace,  // IMG_PagePlace and the copies of device contexts and the clipboard
  kAlphaPlace,  // IMG_PageAlphaPlace
  kTile,  // IMG_PageTile, IMG_PageAlphaTile
};
// True when the operation has a worker for the pair. Otherwise the formats it would
// accept instead: a side without a suggestion keeps its own format.
bool SelectCompositeWorker(CompositeOp op, uint32_t dstFormat, uint32_t srcFormat, uint32_t* dstSuggestion, uint32_t* srcSuggestion);

// ---- The two handles of a page-pair export ------------------------------------------
// One handle: a page that passed the checks of a page operation (decoded, no device
// context out), or a pointer to a PageFormat code asking a format query.
struct PairSide {
  Page* page = nullptr;
  uint32_t* code = nullptr;  // the asked word of a format query
  uint32_t format = 0;  // the page's format or the asked code
};
// RC_INVALID_ARG for a null handle or a word that is neither the page tag nor a code up
// to 0xFFFF; RC_PAGE_NOT_DECODED, RC_PAGE_DC_IN_USE for such pages; else RC_OK.
ZRESULT ReadPairSide(const void* handle, PairSide* side);
// The answer to a pair query (at least one side a code): RC_OK when the operation has a
// worker, else each code side receives its suggestion and the answer is
// RC_WARN_CONVERSION_NEEDED.
ZRESULT AnswerPairQuery(PairSide& dst, PairSide& src, bool hasWorker, uint32_t dstSuggestion, uint32_t srcSuggestion);
// The pixels of a real page, or RC_INVALID_PAGE_FORMAT (vector pages, pages without a store).
inline bool HasPixels(const Page* page) { return page && IsRasterFormat(page->format) && page->frameBuffer; }

// ---- The copies ---------------------------------------------------------------------
// IMG_PagePlace: the converting copy (destinations 3..6), the palette copy (1 from 1, 2
// from 1 or 2, merging the used source colours into the destination palette), with the
// source's alpha under kCompositeSourceAlpha. rect and (x, y) go through the ClipRule.
// RC_INVALID_PAGE_FORMAT without a worker; RC_INVALID_COLOR when the colours do not fit
// a destination palette and kCompositeNearestColours is not set (nothing changes).
ZRESULT PlacePixels(const PixelSurface& dst, const ZB_RECT& rect, const PixelSurface& src, int32_t x, int32_t y, uint32_t flags, DCallback_* callback,
                    Progress progress);
// IMG_PageAlphaPlace: the copy weighted by a constant opacity (and by the source alpha
// under kCompositeSourceAlpha). No progress.
ZRESULT AlphaPlacePixels(const PixelSurface& dst, const ZB_RECT& rect, const PixelSurface& src, int32_t x, int32_t y, uint8_t opacity, uint32_t flags);
// IMG_PageTile and IMG_PageAlphaTile (opacity 255 is the plain tile): fills dstRect
// (null: all) with copies of srcRect (null: all) starting at origin (x, y; null:
// (0, 0)).
ZRESULT TilePixels(const PixelSurface& dst, const ZB_RECT* dstRect, const PixelSurface& src, const ZB_RECT* srcRect, const int32_t* origin, uint8_t opacity,
                   uint32_t flags, DCallback_* callback);
// Copies the area of src into dst at (0, 0) unchanged, byte for byte (palette indices
// are kept: the caller brings the palette along). Both of one format; for cloning.
ZRESULT CopyPixelsAsStored(const PixelSurface& dst, const PixelSurface& src, const ZB_RECT& area, DCallback_* callback, Progress progress);

// ---- The row walk the two-surface operations share ------------------------------------
// A store of its own holding a copy of another store's area, for operations whose source
// and destination are the same store. Empty until Take succeeds.
class AreaCopy {
 public:
  AreaCopy() = default;
  ~AreaCopy() { zb_Release(m_store); }
  AreaCopy(const AreaCopy&) = delete;
  AreaCopy& operator=(const AreaCopy&) = delete;
  // Copies `area` of `from` into a new memory store (RC_OUT_OF_MEMORY when none can be had).
  ZRESULT Take(DFrameBuffer* from, const ZB_RECT& area);
  DFrameBuffer* store() const { return m_store; }

 private:
  DFrameBuffer* m_store = nullptr;
};
// True when `a` and `b` share at least one pixel.
bool RectsIntersect(const ZB_RECT& a, const ZB_RECT& b);
inline bool SameRect(const ZB_RECT& a, const ZB_RECT& b) { return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom; }
// When src is dst's store and the areas overlap, copies the source area aside and points
// *src and *srcArea at the copy. Operations that only combine each pixel with the pixel
// at the same place (elementwise) keep working in place on identical areas.
ZRESULT SeparateSource(DFrameBuffer* dst, const ZB_RECT& dstArea, bool elementwise, AreaCopy* copy, DFrameBuffer** src, ZB_RECT* srcArea);

// One row of each area, as locked: first byte and, for 1-bit stores (locked from a byte
// boundary), the bit position of the area's first pixel in it.
struct RowPair {
  uint8_t* dst;
  const uint8_t* src;
  uint32_t dstBit, srcBit;
  uint32_t index;  // row number from the areas' top
};
// Walks two equally high areas top to bottom, the destination locked with dstMode and
// the source for reading, in bands as tall as both stores allow; row(RowPair) per row.
// Progress on `callback` (may be null) as `progress` says: one tick per row. Returns the
// first failing lock's code (rows done stay changed), RC_CANCELLED, or RC_OK.
template <class RowFn>
ZRESULT WalkRowPairs(DFrameBuffer* dst, const ZB_RECT& dstArea, uint32_t dstMode, DFrameBuffer* src, const ZB_RECT& srcArea, DCallback_* callback,
                     Progress progress, RowFn&& row) {
  const uint32_t rows = static_cast<uint32_t>(dstArea.bottom - dstArea.top);
  uint32_t band = dst->GetMaxRows(static_cast<uint32_t>(dstArea.right - dstArea.left));
  const uint32_t srcBand = src->GetMaxRows(static_cast<uint32_t>(srcArea.right - srcArea.left));
  if (srcBand < band) band = srcBand;
  if (band == 0) band = 1;
  const bool report = callback && progress != Progress::kNone;
  if (report) zb_Cb_Start(callback, rows, 1);
  ZRESULT rc = RC_OK;
  for (uint32_t done = 0; done < rows && rc == RC_OK;) {
    const uint32_t n = rows - done < band ? rows - done : band;
    const ZB_RECT d{dstArea.left, dstArea.top + static_cast<int32_t>(done), dstArea.right, dstArea.top + static_cast<int32_t>(done + n)};
    const ZB_RECT s{srcArea.left, srcArea.top + static_cast<int32_t>(done), srcArea.right, srcArea.top + static_cast<int32_t>(done + n)};
    DBitsData sb{}, db{};
    rc = src->LockRect(&s, ZB_LOCK_READ, &sb);
    if (ZB_FAILED(rc)) break;
    rc = dst->LockRect(&d, dstMode, &db);
    if (ZB_FAILED(rc)) {
      src->UnlockRect(&sb);
      break;
    }
    rc = RC_OK;
    // Sub-byte stores lock from a byte boundary: the first pixel sits that many bits in.
    RowPair p{db.bits, sb.bits, static_cast<uint32_t>(dstArea.left - db.rect.left), static_cast<uint32_t>(srcArea.left - sb.rect.left), done};
    for (uint32_t i = 0; i < n; ++i) {
      row(p);
      p.dst += db.stride;
      p.src += sb.stride;
      ++p.index;
      if (report && !zb_Cb_Tick(callback, 1) && progress == Progress::kCancel) {
        rc = RC_CANCELLED;
        break;
      }
    }
    const ZRESULT unlocked = dst->UnlockRect(&db);
    src->UnlockRect(&sb);
    if (rc == RC_OK && ZB_FAILED(unlocked)) rc = unlocked;
    done += n;
  }
  if (report) zb_Cb_Finish(callback);
  return rc;
}

// The palette a copy reads its source through, taken once per call (a palette merge
// may extend the destination's palette, which can be the same one), with the gray value
// of each entry; `scale` (or null) maps the blue, green and red of every entry first.
struct SourcePalette {
  uint32_t entries[256] = {};
  uint8_t gray[256] = {};
  SourcePalette(const PixelSurface& source, const uint8_t* scale = nullptr);
};
// The gray value of a palette entry (blue in the low byte).
inline uint8_t GrayOfEntry(uint32_t e) { return static_cast<uint8_t>((306u * ((e >> 16) & 0xFF) + 601u * ((e >> 8) & 0xFF) + 117u * (e & 0xFF)) >> 10); }
// The palette a surface is read through: its own for formats 1 and 2, the gray ramp for
// 3 and 4, none for the others.
const uint32_t* ReadPaletteOf(const PixelSurface& s);

}  // namespace zor
