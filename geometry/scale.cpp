// Scaling pages: IMG_PageScale (a whole page in place), IMG_PageScaleFrom and
// IMG_PageScaleFromF (a rectangle of one page into a rectangle of another, or of the
// same page when the two do not overlap). The pixel work is the ResampleWorkers'
// (geometry/resample.h); this file checks arguments, answers format queries, builds
// the new store of a scaled page and installs it only when every row went through.
#include <math.h>
#include <stddef.h>

#include "geometry/resample.h"
#include "page/page.h"
#include "page/vector_handlers.h"

namespace zor {
namespace {

// One side of a scale call: a page, or a format query (a pointer to a PageFormat).
struct Side {
  Page* page = nullptr;
  uint32_t* query = nullptr;
  uint32_t format = 0;
};

ZRESULT ReadSide(const void* handle, Side* side) {
  if (!handle) return RC_INVALID_ARG;
  const uint32_t first = *static_cast<const uint32_t*>(handle);
  if (first == kPageTag) {
    side->page = static_cast<Page*>(const_cast<void*>(handle));
    side->format = side->page->format;
    return RC_OK;
  }
  if (static_cast<int32_t>(first) < 0 || first > 0xFFFF) return RC_INVALID_ARG;
  side->query = static_cast<uint32_t*>(const_cast<void*>(handle));
  side->format = first;
  return RC_OK;
}

// The state checks of a page taking part in a scale.
ZRESULT CheckState(const Page* page) {
  if (page->sourceIndex >= 0) return RC_PAGE_NOT_DECODED;
  if (page->gdiLock != 0) return RC_PAGE_DC_IN_USE;
  return RC_OK;
}

// A vector page changes its nominal size through its format's handlers.
ZRESULT ScaleVectorPage(Page* page, uint32_t width, uint32_t height, int32_t method) {
  const ::VectorPageHandlers* handlers = AsVectorHandlers(page->vectorHandlers);
  if (!handlers) return RC_FAILED;
  if (handlers->size < offsetof(::VectorPageHandlers, scale) + sizeof(handlers->scale) || !handlers->scale) return RC_NOT_IMPLEMENTED_2;
  return handlers->scale(ContentOf(page), width, height, static_cast<uint32_t>(method));
}

bool Intersect(const ZB_RECT& a, const ZB_RECT& b) {
  return (a.left > b.left ? a.left : b.left) < (a.right < b.right ? a.right : b.right) && (a.top > b.top ? a.top : b.top) < (a.bottom < b.bottom ? a.bottom : b.bottom);
}

// Answers a format query of the rectangle operations: each side that is a format code
// receives its suggestion when the pair has no worker.
ZRESULT AnswerQuery(const Side& source, const Side& destination, int32_t method) {
  const ResampleChoice choice = SelectResampleWorker(source.format, destination.format, method);
  if (choice.worker) return RC_OK;
  if (source.query) *source.query = choice.suggestedSource;
  if (destination.query) *destination.query = choice.suggestedDestination;
  return RC_WARN_CONVERSION_NEEDED;
}

ZRESULT ScaleRectangle(const void* dstHandle, const ZB_RECT* dstRect, const void* srcHandle, double left, double top, double right, double bottom, int32_t method) {
  Side source, destination;
  ZRESULT rc = ReadSide(srcHandle, &source);
  if (rc == RC_OK) rc = ReadSide(dstHandle, &destination);
  if (rc != RC_OK) return rc;
  if (source.query || destination.query) return AnswerQuery(source, destination, method);
  if (method > 2) return RC_INVALID_ARG;
  rc = CheckState(source.page);
  if (rc == RC_OK) rc = CheckState(destination.page);
  if (rc != RC_OK) return rc;
  Page* src = source.page;
  Page* dst = destination.page;
  // Positions that are not numbers have no hull (the limits below catch infinities).
  if (isnan(left) || isnan(top) || isnan(right) || isnan(bottom)) return RC_INVALID_ARG;
  const double srcW = src->Width(), srcH = src->Height(), dstW = dst->Width(), dstH = dst->Height();
  // Edges a rounding error pushed just outside the page are moved back in.
  const double epsX = (srcW + dstW) * 1e-15, epsY = (srcH + dstH) * 1e-15;
  double hullLeft = floor(left), hullRight = ceil(right), hullTop = floor(top), hullBottom = ceil(bottom);
  if (hullLeft < 0) left += epsX, hullLeft = floor(left);
  if (hullRight > srcW) right -= epsX, hullRight = ceil(right);
  if (hullTop < 0) top += epsY, hullTop = floor(top);
  if (hullBottom > srcH) bottom -= epsY, hullBottom = ceil(bottom);
  const ZB_RECT d = dstRect ? *dstRect : ZB_RECT{0, 0, int32_t(dst->Width()), int32_t(dst->Height())};
  // Empty or inverted rectangles, a hull outside the source, a rectangle outside the
  // destination; on one page the two must not overlap.
  if (hullRight <= hullLeft || hullBottom <= hullTop || right < left || bottom < top || d.right <= d.left || d.bottom <= d.top) return RC_INVALID_ARG;
  if (hullLeft < 0 || hullTop < 0 || hullRight > srcW || hullBottom > srcH) return RC_INVALID_ARG;
  if (d.left < 0 || d.top < 0 || double(d.right) > dstW || double(d.bottom) > dstH) return RC_INVALID_ARG;
  const ZB_RECT hull = {int32_t(hullLeft), int32_t(hullTop), int32_t(hullRight), int32_t(hullBottom)};
  if (src == dst && Intersect(hull, d)) return RC_INVALID_ARG;

  const ResampleChoice choice = SelectResampleWorker(src->format, dst->format, method);
  if (!choice.worker || !src->frameBuffer || !dst->frameBuffer) return RC_INVALID_PAGE_FORMAT;
  const bool palette = src->format == PF_BILEVEL || src->format == PF_INDEXED8;
  const ResampleJob job = {src->frameBuffer, left, top, right, bottom, dst->frameBuffer, d, &dst->callback, palette ? src->palette : nullptr};
  return choice.worker->Run(job);
}

}  // namespace

ZRESULT ScalePage(Page* page, uint32_t width, uint32_t height, int32_t method) {
  if (width == page->Width() && height == page->Height()) return RC_OK;
  if (page->format == PF_VECTOR) return ScaleVectorPage(page, width, height, method);
  const ResampleChoice choice = SelectResampleWorker(page->format, page->format, method);
  if (!choice.worker || !page->frameBuffer) return RC_INVALID_PAGE_FORMAT;
  // The page header keeps its size as signed 32-bit values.
  if (width > 0x7FFFFFFF || height > 0x7FFFFFFF) return RC_IMAGE_TOO_LARGE;
  DFrameBuffer* old = page->frameBuffer;
  DFrameBuffer* made = nullptr;
  ZRESULT rc = CreatePixelStore(page, width, height, old->GetBPP(), 4, &made);
  if (rc != RC_OK) return rc;
  const ResampleJob job = {old, 0.0, 0.0, double(old->GetWidth()), double(old->GetHeight()), made, ZB_RECT{0, 0, int32_t(width), int32_t(height)}, &page->callback, nullptr};
  rc = choice.worker->Run(job);
  return FinishWithStore(page, rc, made, page->format, kChangedPixels | kChangedGeometry);
}

}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageScale(HPAGE handle, uint32_t width, uint32_t height, int32_t method) {
  Side side;
  ZRESULT rc = ReadSide(handle, &side);
  if (rc != RC_OK) return rc;
  if (side.query) {
    const ResampleChoice choice = SelectResampleWorker(side.format, side.format, method);
    if (choice.worker) return RC_OK;
    *side.query = choice.suggestedDestination;
    return RC_WARN_CONVERSION_NEEDED;
  }
  if (method > 2 || width == 0 || height == 0) return RC_INVALID_ARG;
  rc = CheckState(side.page);
  if (rc != RC_OK) return rc;
  return ScalePage(side.page, width, height, method);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageScaleFromF(HPAGE destination, const ZB_RECT* destRect, HPAGE source, double left, double top, double right, double bottom, int32_t method) {
  return ScaleRectangle(destination, destRect, source, left, top, right, bottom, method);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageScaleFrom(HPAGE destination, const ZB_RECT* destRect, HPAGE source, const ZB_RECT* sourceRect, int32_t method) {
  // A null rectangle is the whole source page (a format query has no size: its
  // rectangle is never looked at).
  ZB_RECT r = {0, 0, 0, 0};
  if (sourceRect) {
    r = *sourceRect;
  } else if (const Page* page = AsPage(source)) {
    r = ZB_RECT{0, 0, int32_t(page->Width()), int32_t(page->Height())};
  }
  return ScaleRectangle(destination, destRect, source, r.left, r.top, r.right, r.bottom, method);
}
