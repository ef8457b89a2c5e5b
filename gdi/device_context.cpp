// IMG_PageGetDC and IMG_PageReleaseDC: a memory device context whose selected DIB
// section shows a rectangle of the page. While it is out the page's gdiLock holds the
// context and every pixel operation refuses the page; what GDI drew reaches the page at
// release. A page freed with its context out deletes the context and the section.
#include <windows.h>

#include "gdi/gdi_common.h"
#include "gdi/region_dib.h"
#include "page/page.h"
#include "zorlib40.h"

namespace zor::gdi {

namespace {

// Value of gdiLock while a pixel lease of IMG_PageGetDIB is out.
constexpr uint64_t kLeaseOut = 1;

void ForgetContext(Page* page) {
  page->gdiLock = 0;
  page->dcOldBitmap = nullptr;
  page->dcBitmap = nullptr;
  page->dcRect = {0, 0, 0, 0};
}

// The context and its section go with the page (no pixels are written back).
void ReleaseWithPage(Page* page) {
  if (page->gdiLock != kLeaseOut) {
    HDC dc = reinterpret_cast<HDC>(page->gdiLock);
    if (page->dcOldBitmap) SelectObject(dc, static_cast<HGDIOBJ>(page->dcOldBitmap));
    if (page->dcBitmap) DeleteObject(static_cast<HGDIOBJ>(page->dcBitmap));
    DeleteDC(dc);
  }
  ForgetContext(page);
}

const bool kHooked = (g_releasePageGdiState = &ReleaseWithPage, true);

}  // namespace

}  // namespace zor::gdi

using namespace zor;
using namespace zor::gdi;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetDC(HPAGE handle, HDC reference, const ZB_RECT* rect, HDC* out) {
  (void)kHooked;
  ZRESULT rc;
  ZB_RECT region;
  Page* page = EnterRegionExport(handle, reinterpret_cast<void**>(out), rect, &region, &rc);
  if (!page) return rc;
  HDC dc = CreateCompatibleDC(reference);
  if (!dc) return RC_GDI_ERROR;
  HBITMAP section = nullptr;
  rc = MakeRegionSection(page, region, dc, nullptr, 0, &section);
  if (ZB_FAILED(rc)) {
    DeleteDC(dc);
    return rc;
  }
  page->dcOldBitmap = SelectObject(dc, section);
  GdiFlush();
  page->gdiLock = reinterpret_cast<uint64_t>(dc);
  page->dcBitmap = section;
  page->dcRect = region;
  *out = dc;
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageReleaseDC(HPAGE handle, HDC dc) {
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckTag | kCheckDecoded, nullptr, &rc);
  if (!page) return rc;
  if (page->gdiLock == 0) return RC_OK;
  if (page->gdiLock == kLeaseOut || reinterpret_cast<HDC>(page->gdiLock) != dc) return RC_INVALID_ARG;
  GdiFlush();
  SelectObject(dc, static_cast<HGDIOBJ>(page->dcOldBitmap));
  HBITMAP section = static_cast<HBITMAP>(page->dcBitmap);
  DIBSECTION ds = {};
  if (GetObjectW(section, sizeof ds, &ds) == sizeof ds && ds.dsBm.bmBits) {
    const uint32_t width = uint32_t(ds.dsBm.bmWidth), height = uint32_t(ds.dsBm.bmHeight < 0 ? -ds.dsBm.bmHeight : ds.dsBm.bmHeight);
    RegionDibInfo info;
    const uint32_t dibFormat = DescribeRegionDib(page, width, height, &info);
    if (DFrameBuffer* wrapper = WrapBottomUpDib(ds.dsBm.bmBits, width, height, ds.dsBm.bmBitsPixel)) {
      CopyDibToRegion(page, page->dcRect, wrapper, dibFormat, &info);  // its result is not reported
      zb_Release(wrapper);
    }
  }
  DeleteObject(section);
  DeleteDC(dc);
  ForgetContext(page);
  return RC_OK;
}
