// The compositing exports: place, alpha place, tile and alpha tile over two pages, or
// a format query when either handle is a PageFormat code.
#include "color/composite.h"

using namespace zor;

namespace {

// Reads both handles in the export's order and answers a query. Returns true with
// both pages when the operation is to run; false with *rc otherwise.
bool EnterPagePair(CompositeOp op, const void* dstHandle, const void* srcHandle, bool sourceFirst, Page** dst, Page** src, ZRESULT* rc) {
  PairSide d, s;
  // The read order decides which error is reported when both handles are bad: place reports the
  // source's, the other three exports the destination's. The first failure returns before the
  // second handle is read.
  if (sourceFirst) {
    if ((*rc = ReadPairSide(srcHandle, &s)) != RC_OK) return false;
    if ((*rc = ReadPairSide(dstHandle, &d)) != RC_OK) return false;
  } else {
    if ((*rc = ReadPairSide(dstHandle, &d)) != RC_OK) return false;
    if ((*rc = ReadPairSide(srcHandle, &s)) != RC_OK) return false;
  }
  uint32_t dstSuggestion, srcSuggestion;
  // Looked up before the query test, because a query is answered from this verdict and the two
  // suggested formats.
  const bool worker = SelectCompositeWorker(op, d.format, s.format, &dstSuggestion, &srcSuggestion);
  if (d.code || s.code) {
    *rc = AnswerPairQuery(d, s, worker, dstSuggestion, srcSuggestion);
    return false;
  }
  // Neither side is a format code here; a pair without a worker and a page without pixels give the
  // same error.
  if (!worker || !HasPixels(d.page) || !HasPixels(s.page)) {
    *rc = RC_INVALID_PAGE_FORMAT;
    return false;
  }
  *dst = d.page;
  *src = s.page;
  return true;
}

}  // namespace

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PagePlace(HPAGE dstHandle, const ZB_RECT* rect, HPAGE srcHandle, int32_t x, int32_t y, uint32_t flags) {
  Page *dst, *src;
  ZRESULT rc;
  if (!EnterPagePair(CompositeOp::kPlace, dstHandle, srcHandle, true, &dst, &src, &rc)) return rc;
  // Tested after the query path, so a format query may pass a null rectangle.
  if (!rect) return RC_INVALID_ARG;
  return PlacePixels(SurfaceOf(dst), *rect, SurfaceOf(src), x, y, flags, &dst->callback, Progress::kTicks);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageAlphaPlace(HPAGE dstHandle, const ZB_RECT* rect, HPAGE srcHandle, int32_t x, int32_t y, uint8_t opacity, uint32_t flags) {
  Page *dst, *src;
  ZRESULT rc;
  if (!EnterPagePair(CompositeOp::kAlphaPlace, dstHandle, srcHandle, false, &dst, &src, &rc)) return rc;
  // A null rectangle means the full destination here, while place refuses it. The size is read
  // after EnterPagePair because dst is unset until that returns true.
  const ZB_RECT whole{0, 0, static_cast<int32_t>(dst->Width()), static_cast<int32_t>(dst->Height())};
  return AlphaPlacePixels(SurfaceOf(dst), rect ? *rect : whole, SurfaceOf(src), x, y, opacity, flags);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageTile(HPAGE dstHandle, const ZB_RECT* dstRect, HPAGE srcHandle, const ZB_RECT* srcRect, const IMG_POINT* origin, uint32_t flags) {
  Page *dst, *src;
  ZRESULT rc;
  if (!EnterPagePair(CompositeOp::kTile, dstHandle, srcHandle, false, &dst, &src, &rc)) return rc;
  // A null origin starts at 0, 0. TilePixels takes negative components as 0 and wraps large ones
  // by the tile size: x = 70 on a tile 32 wide starts at column 6.
  const int32_t point[2] = {origin ? origin->x : 0, origin ? origin->y : 0};
  return TilePixels(SurfaceOf(dst), dstRect, SurfaceOf(src), srcRect, point, 255, flags, &dst->callback);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageAlphaTile(HPAGE dstHandle, const ZB_RECT* dstRect, HPAGE srcHandle, const ZB_RECT* srcRect, const IMG_POINT* origin, uint8_t opacity,
                                             uint32_t flags) {
  Page *dst, *src;
  ZRESULT rc;
  if (!EnterPagePair(CompositeOp::kTile, dstHandle, srcHandle, false, &dst, &src, &rc)) return rc;
  const int32_t point[2] = {origin ? origin->x : 0, origin ? origin->y : 0};
  // An opacity of 255 makes TilePixels skip the scaling, which gives the same call as
  // IMG_PageTile.
  return TilePixels(SurfaceOf(dst), dstRect, SurfaceOf(src), srcRect, point, opacity, flags, &dst->callback);
}
