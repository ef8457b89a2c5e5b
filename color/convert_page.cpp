// IMG_PageConvertToFormat: converts a page in place into another PageFormat through the
// conversion engine, with an optimal palette and Floyd-Steinberg diffusion for palette
// targets. The page keeps its pixels, format and palette unless every row converted.
#include <string.h>

#include "color/convert.h"
#include "page/page.h"
#include "page/vector_handlers.h"

namespace zor {

namespace {

// The raster format a vector page is rendered into for a target format, and whether the
// render with alpha does it.
uint32_t RenderFormatFor(uint32_t target) {
  switch (target) {
    case PF_GRAY8:
    case PF_GRAYALPHA16:
    case PF_RGBA32: return target;
    default: return PF_RGB24;  // bilevel and indexed targets are reduced from 24 bits
  }
}

// A vector page becomes a raster page: its picture is rendered at the page's size over
// the page's background, and for palette targets the rendered colours are then reduced
// as any 24-bit page would be. The page keeps its picture unless every step succeeded.
ZRESULT ConvertVectorPage(Page* page, uint32_t format) {
  const ::VectorPageHandlers* handlers = AsVectorHandlers(page->vectorHandlers);
  const bool full = handlers && handlers->size >= sizeof(::VectorPageHandlers);
  const uint32_t rendered = RenderFormatFor(format);
  const bool withAlpha = rendered == PF_GRAYALPHA16 || rendered == PF_RGBA32;
  auto render = !full ? nullptr : withAlpha ? handlers->renderAlpha : handlers->renderColor;
  if (!render) return RC_FAILED;
  if (page->bitmapInfo.biWidth <= 0 || page->bitmapInfo.biHeight <= 0) return RC_INVALID_PAGE_FORMAT;

  // The raster lives in a page record of its own until it is installed; its store
  // follows the vector page's swap settings.
  Page* raster = nullptr;
  ZRESULT rc = AllocatePage(&raster);
  if (rc != RC_OK) return rc;
  DFrameBuffer* store = nullptr;
  rc = CreatePixelStore(page, page->Width(), page->Height(), BitsPerPixelOf(rendered), 4, &store);
  if (rc != RC_OK) {
    FreePage(raster);
    return rc;
  }
  InstallPixelStore(raster, store, rendered);
  if (rendered == PF_GRAY8 || rendered == PF_GRAYALPHA16) SetGrayRamp(raster);

  // Palette targets take one cascade step more: rendering, then the reduction.
  const bool reduce = rendered != format;
  DCallbackCascade cascade;
  DCallback renderProgress;
  DCallback_* progress = &page->callback;
  if (reduce) {
    cascade.InitInternalCallBack(&page->callback, 2, 10000);
    cascade.CheckInternalCallBack(0);
    DCallbackCascade2DCallback(&cascade, &renderProgress);
    progress = &renderProgress;
  }
  rc = render(ContentOf(page), ContentOf(raster), page->bgColor, progress);
  if (rc == RC_OK && reduce) {
    cascade.CheckInternalCallBack(1);
    DCallbackCascade2DCallback(&cascade, &raster->callback);
    ConvertTarget target{};
    DescribeTarget(&target, format, page->Width(), page->Height());
    rc = ConvertPagePixels(raster, &target, nullptr, kPaletteOptimal, kDitherFloydSteinberg);
  }
  if (reduce) cascade.FinishInternalCallBack();
  if (ZB_FAILED(rc)) {
    FreePage(raster);
    return rc;
  }

  // The picture goes; the page takes the raster's store, format and palette.
  if (handlers->release) handlers->release(ContentOf(page));
  InstallPixelStore(page, raster->frameBuffer, raster->format);
  raster->frameBuffer = nullptr;
  page->bitmapInfo.biClrUsed = raster->bitmapInfo.biClrUsed;
  memcpy(page->palette, raster->palette, sizeof page->palette);
  page->changeFlags |= kChangedPixels | kChangedGeometry;
  FreePage(raster);
  return RC_OK;
}

}  // namespace

ZRESULT ConvertPageToFormat(Page* page, uint32_t format) {
  if (format == page->format) return RC_OK;
  if (page->format == PF_VECTOR) return ConvertVectorPage(page, format);
  if (!IsRasterFormat(page->format) || !page->frameBuffer) return RC_INVALID_PAGE_FORMAT;
  ConvertTarget target{};
  DescribeTarget(&target, format, page->Width(), page->Height());
  return ConvertPagePixels(page, &target, nullptr, kPaletteOptimal, kDitherFloydSteinberg);
}

}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageConvertToFormat(HPAGE handle, uint32_t format) {
  if (format < PF_BILEVEL || format > PF_RGBA32) return RC_INVALID_ARG;
  // Every raster format converts (vector pages too, though a query cannot name them).
  const FormatQuery query = {kRasterFormats, PF_RGBA32};
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckTag | kCheckDecoded | kCheckNoDC, &query, &rc);
  if (!page) return rc;
  return ConvertPageToFormat(page, format);
}
