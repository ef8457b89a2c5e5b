// The copy engine's frame: the ClipRule, the selectors and their format-query answers,
// the palette merge of palette destinations, and the place and alpha-place drivers.
#include "color/composite.h"

#include <string.h>

#include "color/composite_kernels.h"
#include "color/convert.h"
#include "color/quantize.h"

namespace zor {
namespace {

inline int64_t Min64(int64_t a, int64_t b) { return a < b ? a : b; }

// Squared RGB distance of two palette entries.
uint32_t Distance(uint32_t a, uint32_t b) { return ColourDistance(a & 0xFF, (a >> 8) & 0xFF, (a >> 16) & 0xFF, b); }
// The nearest of `count` entries (the first of equal distances) and its distance.
uint32_t Nearest(uint32_t colour, const uint32_t* palette, uint32_t count, uint32_t* distance) {
  // With `count` 0 the loop never runs, so the result is index 0 with distance 0xFFFFFFFF; the
  // strict comparison below keeps the first of equal entries.
  uint32_t best = 0, bestDistance = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t d = Distance(colour, palette[i]);
    if (d < bestDistance) bestDistance = d, best = i;
  }
  if (distance) *distance = bestDistance;
  return best;
}

// Marks the palette indices that occur in `area` of a 1- or 8-bit store.
ZRESULT MarkUsedIndices(DFrameBuffer* fb, const ZB_RECT& area, uint32_t format, bool used[256]) {
  memset(used, 0, 256);
  const uint32_t width = static_cast<uint32_t>(area.right - area.left);
  const uint32_t rows = static_cast<uint32_t>(area.bottom - area.top);
  // The store says how many rows of this width one lock may span; a zero answer is raised to 1 so
  // that the loop below advances.
  uint32_t band = fb->GetMaxRows(width);
  if (band == 0) band = 1;
  for (uint32_t done = 0; done < rows;) {
    const uint32_t n = rows - done < band ? rows - done : band;
    const ZB_RECT r{area.left, area.top + static_cast<int32_t>(done), area.right, area.top + static_cast<int32_t>(done + n)};
    DBitsData bits{};
    const ZRESULT rc = fb->LockRect(&r, ZB_LOCK_READ, &bits);
    if (ZB_FAILED(rc)) return rc;
    // A 1-bit store locks from a byte boundary, so the area's first pixel may sit some bits into
    // the row. With area.left 13 and a lock starting at 8, `first` is 5, and pixel x = 0 is read
    // from byte 0 shifted right by 7 - 5 = 2.
    const uint32_t first = static_cast<uint32_t>(area.left - bits.rect.left);
    const uint8_t* row = bits.bits;
    for (uint32_t y = 0; y < n; ++y, row += bits.stride) {
      if (format == PF_BILEVEL) {
        // Bit 7 of a byte is its leftmost pixel. The scan stops once both indices have been seen,
        // as nothing more can be learned from a row.
        for (uint32_t x = 0; x < width && !(used[0] && used[1]); ++x) used[(row[(first + x) >> 3] >> (7 - ((first + x) & 7))) & 1] = true;
      } else {
        for (uint32_t x = 0; x < width; ++x) used[row[x]] = true;
      }
    }
    fb->UnlockRect(&bits);
    done += n;
  }
  return RC_OK;
}

// Merges the used source colours into the destination palette and fills map (source
// index -> destination index). Without kCompositeNearestColours, colours that do not
// fit give RC_INVALID_COLOR and the palette stays as it was.
ZRESULT MergePalette(const PixelSurface& dst, const uint32_t* srcPalette, const bool used[256], uint32_t flags, uint8_t map[256]) {
  // The count is clamped to what the format's indices can address, so the appends below stay
  // inside the palette and each new index fits in a byte.
  const uint32_t limit = dst.format == PF_BILEVEL ? 2 : 256;
  uint32_t count = *dst.paletteCount < limit ? *dst.paletteCount : limit;
  uint32_t* palette = dst.palette;
  struct Unmatched {
    uint32_t index, distance;
  } unmatched[256];
  uint32_t pending = 0;
  memset(map, 0, 256);
  // First pass: used colours that the destination already holds are mapped at once, and the rest
  // are gathered with their distance to the nearest existing entry. Nothing in the palette is
  // written yet.
  for (uint32_t i = 0; i < 256; ++i) {
    if (!used[i]) continue;
    const uint32_t colour = srcPalette[i] & 0xFFFFFF;
    bool found = false;
    // Searched from the top, so of several equal entries the highest index wins. The fourth byte
    // of an entry takes no part in the comparison.
    for (uint32_t j = count; j-- > 0;)
      if ((palette[j] & 0xFFFFFF) == colour) {
        map[i] = static_cast<uint8_t>(j);
        found = true;
        break;
      }
    if (found) continue;
    uint32_t distance = 0;
    Nearest(colour, palette, count, &distance);
    unmatched[pending++] = {i, distance};
  }
  // This test has to come before the first append, because it is what keeps a refused merge from
  // touching the palette. With 250 entries and 7 unmatched colours, 257 exceeds 256 and the call
  // fails unless nearest colours are allowed.
  if (!(flags & kCompositeNearestColours) && count + pending > limit) return RC_INVALID_COLOR;
  // Farthest colours first; equal distances keep index order (insertion sort is stable).
  for (uint32_t i = 1; i < pending; ++i) {
    const Unmatched u = unmatched[i];
    uint32_t j = i;
    for (; j > 0 && unmatched[j - 1].distance < u.distance; --j) unmatched[j] = unmatched[j - 1];
    unmatched[j] = u;
  }
  // Free slots go to the colours that approximation would hurt most. With 254 of 256 entries taken
  // and distances 12, 300 and 40, the colours at 300 and 40 become entries 254 and 255; the one at
  // 12 then takes the nearest entry of the full palette, which includes the two just added.
  for (uint32_t i = 0; i < pending; ++i) {
    const uint32_t index = unmatched[i].index;
    if (count < limit) {
      palette[count] = srcPalette[index];
      map[index] = static_cast<uint8_t>(count++);
    } else {
      map[index] = static_cast<uint8_t>(Nearest(srcPalette[index], palette, count, nullptr));
    }
  }
  *dst.paletteCount = count;
  return RC_OK;
}

}  // namespace

// The surface only borrows the page's pointers. paletteCount aims straight at the page's header
// field, so a palette merge updates the page itself.
PixelSurface SurfaceOf(Page* page) {
  PixelSurface s;
  s.format = page->format;
  s.frameBuffer = page->frameBuffer;
  s.palette = page->palette;
  s.paletteCount = &page->bitmapInfo.biClrUsed;
  return s;
}

// For formats without a read palette both arrays stay zero. Otherwise all 256 entries are read,
// even for a 1-bit source, so the palette behind the surface must be that long. `scale` leaves the
// top byte of an entry alone, and the gray value is taken after scaling.
SourcePalette::SourcePalette(const PixelSurface& source, const uint8_t* scale) {
  const uint32_t* p = ReadPaletteOf(source);
  if (!p) return;
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t e = p[i];
    if (scale) e = (e & 0xFF000000u) | uint32_t(scale[e & 0xFF]) | uint32_t(scale[(e >> 8) & 0xFF]) << 8 | uint32_t(scale[(e >> 16) & 0xFF]) << 16;
    entries[i] = e;
    gray[i] = GrayOfEntry(e);
  }
}

const uint32_t* ReadPaletteOf(const PixelSurface& s) {
  switch (s.format) {
    case PF_BILEVEL:
    case PF_INDEXED8: return s.palette;
    case PF_GRAY8:
    case PF_GRAYALPHA16: return kGrayRampPalette;
    default: return nullptr;
  }
}

bool ClipPair(uint32_t dw, uint32_t dh, uint32_t sw, uint32_t sh, const ZB_RECT& rect, int32_t x, int32_t y, ZB_RECT* dst, ZB_RECT* src) {
  // 64-bit arithmetic: moving an edge by a far origin cannot overflow.
  int64_t left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom, sx = x, sy = y;
  // Rejects pairs that cannot meet before any edge is moved. A negative source origin passes here,
  // since the shift below may still leave something.
  if (!(left < dw && right > 0 && top < dh && bottom > 0 && sx < sw && sy < sh)) return false;
  // The source origin is settled first, because moving the destination edge can change whether it
  // is still negative. With rect 10..40 and x = -5, left becomes 15 and sx 0, so 25 columns
  // remain, read from source columns 0 to 24.
  if (sx < 0) left -= sx, sx = 0;
  if (sy < 0) top -= sy, sy = 0;
  if (left < 0) sx -= left, left = 0;
  if (top < 0) sy -= top, top = 0;
  right = Min64(right, dw);
  bottom = Min64(bottom, dh);
  // The source extent follows from the destination rectangle as already cut, so both sizes agree;
  // any excess over the source is then taken off both. A destination -8..60 with x = 3 and a
  // source 50 wide gives left 0, sx 11, sRight 71; cutting 21 leaves 0..39 and 11..50, both 39
  // wide.
  int64_t sRight = sx + (right - left), sBottom = sy + (bottom - top);
  if (sRight > int64_t(sw)) right -= sRight - sw, sRight = sw;
  if (sBottom > int64_t(sh)) bottom -= sBottom - sh, sBottom = sh;
  // The shifts can empty a rectangle that passed the first test: rect 10..40 with x = -60 moves
  // left to 70, past right.
  if (right <= left || bottom <= top || sRight <= sx || sBottom <= sy) return false;
  *dst = ZB_RECT{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
  *src = ZB_RECT{int32_t(sx), int32_t(sy), int32_t(sRight), int32_t(sBottom)};
  return true;
}

// Right and bottom edges are exclusive, so rectangles that merely touch, such as 0..10 and 10..20,
// do not intersect.
bool RectsIntersect(const ZB_RECT& a, const ZB_RECT& b) { return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom; }

bool SelectCompositeWorker(CompositeOp op, uint32_t dst, uint32_t src, uint32_t* dstSuggestion, uint32_t* srcSuggestion) {
  *dstSuggestion = dst;
  *srcSuggestion = src;
  // A side that is no raster format is answered with 32-bit colour; a raster partner keeps its own
  // format in the answer. This also lets the cases below compare codes by order.
  if (!IsRasterFormat(dst) || !IsRasterFormat(src)) {
    if (!IsRasterFormat(dst)) *dstSuggestion = PF_RGBA32;
    if (!IsRasterFormat(src)) *srcSuggestion = PF_RGBA32;
    return false;
  }
  switch (op) {
    case CompositeOp::kPlace:
      if (dst >= PF_GRAY8) return true;
      if (dst == PF_BILEVEL) {
        if (src == PF_BILEVEL) return true;
        *dstSuggestion = PF_RGB24;
        return false;
      }
      // Only palette sources can be merged into an 8-bit palette. For other sources the
      // destination is asked to become a colour format, with alpha if the source carries it.
      if (src == PF_BILEVEL || src == PF_INDEXED8) return true;  // dst == PF_INDEXED8
      *dstSuggestion = HasAlphaFormat(src) ? PF_RGBA32 : PF_RGB24;
      return false;
    case CompositeOp::kAlphaPlace:
      if (dst >= PF_GRAY8) {
        if (src != PF_BILEVEL) return true;
        *srcSuggestion = PF_INDEXED8;
        return false;
      }
      // A palette destination cannot hold blended colours, so it is asked to take the source's
      // colour format, or both sides go to 24 bits. Asking again with the suggested pair then
      // succeeds: 8-bit from gray becomes 24-bit from 24-bit, which the first branch accepts.
      if (src == PF_RGB24 || src == PF_RGBA32) {
        *dstSuggestion = src;
      } else {
        *dstSuggestion = *srcSuggestion = PF_RGB24;
      }
      return false;
    case CompositeOp::kTile:
      if (dst >= PF_GRAY8) return true;
      *dstSuggestion = PF_RGB24;
      return false;
  }
  return false;
}

ZRESULT ReadPairSide(const void* handle, PairSide* side) {
  *side = PairSide{};
  if (!handle) return RC_INVALID_ARG;
  // The first word tells a page from a format code, so the handle must point to at least four
  // readable bytes either way.
  const uint32_t first = *static_cast<const uint32_t*>(handle);
  if (first == kPageTag) {
    ZRESULT rc;
    Page* page = EnterPage(handle, kCheckDecoded | kCheckNoDC, nullptr, &rc);
    if (!page) return rc;
    side->page = page;
    side->format = page->format;
    return RC_OK;
  }
  if (static_cast<int32_t>(first) < 0 || first > 0xFFFF) return RC_INVALID_ARG;
  // Constness is dropped because AnswerPairQuery writes its suggestion back through this pointer.
  side->code = static_cast<uint32_t*>(const_cast<void*>(handle));
  side->format = first;
  return RC_OK;
}

ZRESULT AnswerPairQuery(PairSide& dst, PairSide& src, bool hasWorker, uint32_t dstSuggestion, uint32_t srcSuggestion) {
  if (hasWorker) return RC_OK;
  // A side that is a real page has no code word, so its suggestion is dropped. When a worker
  // exists the words are left as they were asked.
  if (dst.code) *dst.code = dstSuggestion;
  if (src.code) *src.code = srcSuggestion;
  return RC_WARN_CONVERSION_NEEDED;
}

ZRESULT AreaCopy::Take(DFrameBuffer* from, const ZB_RECT& area) {
  zb_Release(m_store);
  m_store = DMemFrameBuffer_New();
  if (!m_store) return RC_OUT_OF_MEMORY;
  ZRESULT rc = m_store->InitStore(static_cast<uint32_t>(area.right - area.left), static_cast<uint32_t>(area.bottom - area.top), from->GetBPP(), 4);
  if (rc == RC_OK) {
    // Only the stores are filled in, since CopyPixelsAsStored reads nothing else from a surface.
    PixelSurface to, of;
    to.frameBuffer = m_store;
    of.frameBuffer = from;
    rc = CopyPixelsAsStored(to, of, area, nullptr, Progress::kNone);
  }
  if (rc != RC_OK) {
    zb_Release(m_store);
    m_store = nullptr;
  }
  return rc;
}

ZRESULT SeparateSource(DFrameBuffer* dst, const ZB_RECT& dstArea, bool elementwise, AreaCopy* copy, DFrameBuffer** src, ZB_RECT* srcArea) {
  // The copy is skipped for different stores, for disjoint areas, and for elementwise work on
  // identical areas. After a copy *src points into `copy`, which therefore must outlive the row
  // walk. If Take fails, *src and *srcArea are unchanged.
  if (*src != dst || !RectsIntersect(dstArea, *srcArea) || (elementwise && SameRect(dstArea, *srcArea))) return RC_OK;
  const ZRESULT rc = copy->Take(*src, *srcArea);
  if (rc != RC_OK) return rc;
  *src = copy->store();
  *srcArea = ZB_RECT{0, 0, srcArea->right - srcArea->left, srcArea->bottom - srcArea->top};
  return RC_OK;
}

ZRESULT CopyPixelsAsStored(const PixelSurface& dst, const PixelSurface& src, const ZB_RECT& area, DCallback_* callback, Progress progress) {
  const uint32_t width = static_cast<uint32_t>(area.right - area.left);
  const ZB_RECT to{0, 0, static_cast<int32_t>(width), area.bottom - area.top};
  const uint32_t bpp = src.frameBuffer->GetBPP();
  // One-bit rows may start and end inside a byte, so bits are copied through an identity map, and
  // the destination is locked for reading too because its neighbouring bits must survive.
  if (bpp == 1) {
    static const uint8_t kSame[2] = {0, 1};
    return WalkRowPairs(dst.frameBuffer, to, ZB_LOCK_READWRITE, src.frameBuffer, area, callback, progress,
                        [&](const RowPair& r) { CopyBits(r.src, r.srcBit, r.dst, r.dstBit, width, kSame); });
  }
  const size_t bytes = size_t(width) * (bpp / 8);
  return WalkRowPairs(dst.frameBuffer, to, ZB_LOCK_WRITE, src.frameBuffer, area, callback, progress, [&](const RowPair& r) { memcpy(r.dst, r.src, bytes); });
}

ZRESULT PlacePixels(const PixelSurface& dst, const ZB_RECT& rect, const PixelSurface& src, int32_t x, int32_t y, uint32_t flags, DCallback_* callback,
                    Progress progress) {
  uint32_t dstSuggestion, srcSuggestion;
  // Formats are judged before clipping, so an unsupported pair is reported even when the
  // rectangles leave nothing to copy.
  if (!SelectCompositeWorker(CompositeOp::kPlace, dst.format, src.format, &dstSuggestion, &srcSuggestion) || !dst.frameBuffer || !src.frameBuffer)
    return RC_INVALID_PAGE_FORMAT;
  ZB_RECT dstArea, srcArea;
  if (!ClipPair(SurfaceWidth(dst), SurfaceHeight(dst), SurfaceWidth(src), SurfaceHeight(src), rect, x, y, &dstArea, &srcArea)) return RC_OK;
  flags &= kCompositeFlagsMask;

  // Taken before MergePalette runs, so that the source indices keep their original colours even if
  // both surfaces share one palette.
  const SourcePalette palette(src);
  CompositeRow row;
  row.width = static_cast<uint32_t>(dstArea.right - dstArea.left);
  row.palette = palette.entries;
  row.paletteGray = palette.gray;

  DFrameBuffer* source = src.frameBuffer;
  AreaCopy copy;
  // Elementwise is false, so even a copy of an area onto itself reads from a separate store.
  // `source` and `srcArea` may change here, and everything below must use them instead of
  // src.frameBuffer.
  ZRESULT rc = SeparateSource(dst.frameBuffer, dstArea, false, &copy, &source, &srcArea);
  if (rc != RC_OK) return rc;

  CompositeKernel kernel;
  uint32_t mode;
  uint8_t map[256];
  if (dst.format == PF_BILEVEL || dst.format == PF_INDEXED8) {
    bool used[256];
    // Only indices inside the clipped area count, so colours that occur elsewhere in the source
    // neither use up palette slots nor make the merge fail.
    rc = MarkUsedIndices(source, srcArea, src.format, used);
    if (rc == RC_OK) rc = MergePalette(dst, palette.entries, used, flags, map);
    if (rc != RC_OK) return rc;
    row.indexMap = map;
    kernel = SelectPaletteKernel(dst.format, src.format);
    mode = dst.format == PF_BILEVEL ? ZB_LOCK_READWRITE : ZB_LOCK_WRITE;  // bits beside the area stay
  } else {
    // A plain copy overwrites whole pixels and needs only a write lock; the alpha blends mix with
    // what is there and must read it. The over blend is reserved for pairs where both sides are
    // 32-bit.
    CompositeBlend blend = CompositeBlend::kCopy;
    if ((flags & kCompositeSourceAlpha) && HasAlphaFormat(src.format))
      blend = src.format == PF_RGBA32 && dst.format == PF_RGBA32 ? CompositeBlend::kOver : CompositeBlend::kSourceAlpha;
    kernel = SelectPixelKernel(blend, dst.format, src.format);
    mode = blend == CompositeBlend::kCopy ? ZB_LOCK_WRITE : ZB_LOCK_READWRITE;
  }
  if (!kernel) return RC_INVALID_PAGE_FORMAT;
  return WalkRowPairs(dst.frameBuffer, dstArea, mode, source, srcArea, callback, progress, [&](const RowPair& r) {
    // Each row works on its own copy of the shared settings, with the bit offsets of the locked
    // rows filled in.
    CompositeRow k = row;
    k.srcBit = r.srcBit;
    k.dstBit = r.dstBit;
    kernel(k, r.src, r.dst);
  });
}

ZRESULT AlphaPlacePixels(const PixelSurface& dst, const ZB_RECT& rect, const PixelSurface& src, int32_t x, int32_t y, uint8_t opacity, uint32_t flags) {
  uint32_t dstSuggestion, srcSuggestion;
  if (!SelectCompositeWorker(CompositeOp::kAlphaPlace, dst.format, src.format, &dstSuggestion, &srcSuggestion) || !dst.frameBuffer || !src.frameBuffer)
    return RC_INVALID_PAGE_FORMAT;
  ZB_RECT dstArea, srcArea;
  if (!ClipPair(SurfaceWidth(dst), SurfaceHeight(dst), SurfaceWidth(src), SurfaceHeight(src), rect, x, y, &dstArea, &srcArea)) return RC_OK;
  // Equal formats are tested first, so the source alpha flag has an effect only between different
  // formats.
  CompositeBlend blend;
  if (dst.format == src.format)
    blend = CompositeBlend::kOpacityBytes;  // flags are not used
  else if ((flags & kCompositeSourceAlpha) && HasAlphaFormat(src.format))
    blend = CompositeBlend::kOpacityAlpha;
  else
    blend = CompositeBlend::kOpacityShifted;
  const CompositeKernel kernel = SelectPixelKernel(blend, dst.format, src.format);
  if (!kernel) return RC_INVALID_PAGE_FORMAT;

  const SourcePalette palette(src);
  CompositeRow row;
  row.width = static_cast<uint32_t>(dstArea.right - dstArea.left);
  row.palette = palette.entries;
  row.paletteGray = palette.gray;
  row.opacity = opacity;

  DFrameBuffer* source = src.frameBuffer;
  AreaCopy copy;
  const ZRESULT rc = SeparateSource(dst.frameBuffer, dstArea, false, &copy, &source, &srcArea);
  if (rc != RC_OK) return rc;
  // The destination is read as well as written, since opacity mixes old and new pixels. Bit
  // offsets are not passed on: the selector admits no 1-bit side here.
  return WalkRowPairs(dst.frameBuffer, dstArea, ZB_LOCK_READWRITE, source, srcArea, nullptr, Progress::kNone,
                      [&](const RowPair& r) { kernel(row, r.src, r.dst); });
}

}  // namespace zor
