// IMG_PageConvertToFormat: converts a page in place into another PageFormat through the
// conversion engine, with an optimal palette and Floyd-Steinberg diffusion for palette
// targets. The page keeps its pixels, format and palette unless every row converted.
#include "color/convert.h"
#include "page/page.h"

namespace zor {

ZRESULT ConvertPageToFormat(Page* page, uint32_t format) {
  if (format == page->format) return RC_OK;
  if (page->format == PF_VECTOR) {
    // Vector pages are rendered by their format's handlers first; none of the vector
    // formats offers a render operation yet.
    return RC_FAILED;
  }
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
