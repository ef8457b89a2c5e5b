// The DIB a page rectangle is handed to GDI in (device contexts and DIB sections): its
// header and colour table, a store over its bits, the copies between it and the page
// through the copy engine, and the resolution conversions shared with the clipboard.
//
// A RegionDib of a page rectangle is W x H, bottom-up, with the page's bit count,
// palette (the first biClrUsed entries) and resolution (pixels per metre from its
// 'DPIX' and 'DPIY'); a 16-bit gray and alpha page is handed out as 8-bit gray with the
// full gray ramp, its alpha left out. Rows are padded to 32 bits.
#pragma once

#include <windows.h>

#include "page/page.h"

namespace zor::gdi {

// R = the whole page, intersected with rect when one is given. False (RC_INVALID_ARG)
// when that leaves nothing, or rect is empty.
bool ChooseRegion(const Page* page, const ZB_RECT* rect, ZB_RECT* region);

// The entry of the exports that hand out a page rectangle: clears *out (when given),
// answers format queries (1..6 accepted, else 5), makes the page checks (a vector page
// is RC_INVALID_PAGE_FORMAT), requires out and chooses the region. The page, or null
// with *rc the answer.
Page* EnterRegionExport(const void* handle, void** out, const ZB_RECT* rect, ZB_RECT* region, ZRESULT* rc);

// A BITMAPINFO with room for a full colour table.
struct RegionDibInfo {
  BITMAPINFOHEADER header;
  uint32_t colours[256];  // RGBQUADs
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};
static_assert(sizeof(RegionDibInfo) == 40 + 1024);

// Fills the RegionDib header and colour table of the page for width x height and
// returns the PageFormat of the DIB's pixels (the page's; 3 for a page of format 4).
uint32_t DescribeRegionDib(const Page* page, uint32_t width, uint32_t height, RegionDibInfo* info);

// A store over a bottom-up DIB's bits whose row 0 is the DIB's top row (its last
// stored row): stride -rowBytes from bits + (height - 1) * rowBytes. Null when memory
// is short.
DFrameBuffer* WrapBottomUpDib(void* bits, uint32_t width, uint32_t height, uint32_t bitCount);

// Copies the page's region into the DIB (the destination (0, 0, W, H)) with the copy of
// IMG_PagePlace for (DIB format, page format), CompositeFlags 3, ticking the page's
// callback. RC_FAILED when the copy engine has no worker for the pair.
ZRESULT CopyRegionToDib(Page* page, const ZB_RECT& region, DFrameBuffer* dib, uint32_t dibFormat, RegionDibInfo* info);
// The reverse: the whole DIB into the page at `at` (for a gray and alpha page only the
// gray levels: its alpha did not take part).
ZRESULT CopyDibToRegion(Page* page, const ZB_RECT& at, DFrameBuffer* dib, uint32_t dibFormat, RegionDibInfo* info);

// Makes a DIB section of the page's region on dc (null: the screen), holding a copy of
// it. section and offset go to CreateDIBSection unchanged. RC_GDI_ERROR when GDI makes
// no section; the copy's failure deletes the section again.
ZRESULT MakeRegionSection(Page* page, const ZB_RECT& region, HDC dc, HANDLE section, DWORD offset, HBITMAP* out);

// Resolution: dots per inch from pixels per metre, MulDiv(ppm, 254, 10000); and pixels
// per metre from a page's 'DPIX' or 'DPIY' (72 when absent or below 2).
int32_t DpiFromPelsPerMeter(int32_t ppm);
int32_t PelsPerMeterOf(const Page* page, uint32_t key);

}  // namespace zor::gdi
