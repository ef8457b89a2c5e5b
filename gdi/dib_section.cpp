// IMG_PageGetDibSection (a DIB section holding a copy of a page rectangle) and the pixel
// lease IMG_PageGetDIB / IMG_PageReleaseDIB of 32-bit pages.
//
// The lease locks the whole page for reading and writing through the store's LockRect;
// the host works on the pixels the DBitsData describes, and gets beside them a 32-bit
// DIB section holding a copy of them taken when the lease began. Handing that section
// back at release copies its pixels into the page first, so drawing on it with GDI lands
// in the page. While the lease is out gdiLock is 1.
#include <windows.h>

#include <string.h>

#include "gdi/gdi_common.h"
#include "gdi/region_dib.h"
#include "page/page.h"
#include "zorlib40.h"

using namespace zor;
using namespace zor::gdi;

namespace {

constexpr uint64_t kLeaseOut = 1;

// Copies rows between the lease (top row first) and a bottom-up 32-bit DIB.
void CopyLeaseRows(const DBitsData& lease, uint8_t* dibBits, uint32_t width, uint32_t height, bool intoDib) {
  const size_t rowBytes = size_t(width) * 4;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* page = lease.bits + int64_t(y) * lease.stride;
    uint8_t* dib = dibBits + size_t(height - 1 - y) * rowBytes;
    if (intoDib) memcpy(dib, page, rowBytes);
    else memcpy(page, dib, rowBytes);
  }
}

}  // namespace

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetDibSection(HPAGE handle, HBITMAP* out, const ZB_RECT* rect, HDC dc, HANDLE section, uint32_t offset) {
  ZRESULT rc;
  ZB_RECT region;
  Page* page = EnterRegionExport(handle, reinterpret_cast<void**>(out), rect, &region, &rc);
  if (!page) return rc;
  return MakeRegionSection(page, region, dc, section, offset, out);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetDIB(HPAGE handle, HDC dc, HBITMAP* out, DBitsData* lease) {
  if (out) *out = nullptr;
  const FormatQuery query = {FormatBit(PF_RGBA32), PF_RGBA32};
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &query, &rc);
  if (!page) return rc;
  if (!out || !lease) return RC_INVALID_ARG;
  if (page->format != PF_RGBA32) return RC_INVALID_PAGE_FORMAT;
  memset(lease, 0, sizeof *lease);
  rc = page->frameBuffer->LockRect(nullptr, ZB_LOCK_READWRITE, lease);
  if (ZB_FAILED(rc)) return rc;
  const uint32_t width = page->Width(), height = page->Height();
  RegionDibInfo info;
  DescribeRegionDib(page, width, height, &info);
  void* bits = nullptr;
  HDC screen = dc ? nullptr : GetDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc ? dc : screen, info.Info(), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (screen) ReleaseDC(nullptr, screen);
  if (!bitmap || !bits) {
    if (bitmap) DeleteObject(bitmap);
    page->frameBuffer->UnlockRect(lease);
    return RC_GDI_ERROR;
  }
  GdiFlush();
  CopyLeaseRows(*lease, static_cast<uint8_t*>(bits), width, height, true);
  page->gdiLock = kLeaseOut;
  *out = bitmap;
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageReleaseDIB(HPAGE handle, DBitsData* lease, HBITMAP bitmap) {
  Page* page = AsPage(handle);
  if (!page || !lease) return RC_INVALID_ARG;
  if (page->gdiLock != kLeaseOut) return RC_OK;
  if (bitmap) {
    // Only a 32-bit section of the page's size is taken back.
    DIBSECTION ds = {};
    GdiFlush();
    if (GetObjectW(bitmap, sizeof ds, &ds) == sizeof ds && ds.dsBm.bmBits && ds.dsBm.bmBitsPixel == 32 && uint32_t(ds.dsBm.bmWidth) == page->Width() &&
        uint32_t(ds.dsBm.bmHeight < 0 ? -ds.dsBm.bmHeight : ds.dsBm.bmHeight) == page->Height() && lease->bits && lease->owner == page->frameBuffer) {
      CopyLeaseRows(*lease, static_cast<uint8_t*>(ds.dsBm.bmBits), page->Width(), page->Height(), false);
    }
  }
  page->gdiLock = 0;
  return page->frameBuffer->UnlockRect(lease);
}
