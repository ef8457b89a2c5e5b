// Drawing a page onto a device context: the stretch drawing core and the one-to-one
// drawing on top of it (the drawing exports, device bitmaps of pages, the clipboard's
// bitmap and printing on devices that stretch only device bitmaps).
//
// The core scales by itself: the ResampleWorker for (page format -> 32 bits) writes
// exactly the device pixels the clipped destination covers into a 32-bit DIB section,
// pages with alpha (formats 4 and 6) are composed over a background there (the page's
// bgColor with kDrawPageBackground, else what the device shows), and one
// SetDIBitsToDevice hands the result to the device. The destination is clipped to the
// page (the source moves the device edges with it) and to the device's clip box (the
// device edges move the source), so a page zoomed far beyond a window costs only the
// visible pixels. Vector pages are played through their handlers instead.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "page/page.h"

namespace zor::gdi {

// DrawFlags.
constexpr uint32_t kDrawPageBackground = 0x001;  // compose alpha over bgColor, not the device
constexpr uint32_t kDrawDropBlue = 0x100;
constexpr uint32_t kDrawDropGreen = 0x200;
constexpr uint32_t kDrawDropRed = 0x400;
constexpr uint32_t kDrawOpaque = 0x800;  // ignore alpha (set for every format but 4 and 6)

// The visible channels of a DIB pixel (0x00RRGGBB) under the drop flags.
inline uint32_t ChannelMask(uint32_t flags) {
  uint32_t mask = 0xFFFFFF;
  if (flags & kDrawDropBlue) mask &= 0xFFFF00;
  if (flags & kDrawDropGreen) mask &= 0xFF00FF;
  if (flags & kDrawDropRed) mask &= 0x00FFFF;
  return mask;
}

// A device edge computed in doubles, kept in 32 bits (an edge beyond them lies beyond
// every device anyway, and the emptiness tests then end the drawing).
inline int32_t ClampToEdge(double v) {
  if (!(v > double(INT32_MIN))) return INT32_MIN;
  if (v > double(INT32_MAX)) return INT32_MAX;
  return int32_t(v);
}

struct RegionDibInfo;
// The BITMAPINFO of page rows handed to GDI as they are: a header of width x height
// (negative: rows top-down) and bitCount, every other field 0, and the page's whole
// 256-entry palette (gray pages hold their ramp there).
void DescribePageRows(const Page* page, int32_t width, int32_t height, uint32_t bitCount, RegionDibInfo* info);

// A device context GDI knows (screen, window, memory, printer or metafile context).
bool IsDeviceContext(HDC dc);
inline bool IsMetafileContext(HDC dc) {
  const DWORD type = GetObjectType(dc);
  return type == OBJ_ENHMETADC || type == OBJ_METADC;
}

// The source rectangle (page pixels, doubles) onto dst (logical units of dc) with the
// resampling method. Makes the page checks itself (tag, decoded, no context out);
// RC_INVALID_ARG for a source that is empty, inverted or not finite, RC_GDI_ERROR for
// a context GDI does not know.
ZRESULT DrawPageStretched(Page* page, HDC dc, const RECT& dst, double left, double top, double right, double bottom, uint32_t flags, int32_t method);
// One page pixel per device pixel: the destination (x, y, x + cx, y + cy), the source
// starting at (srcX, srcY) and as large as the destination is in device pixels.
ZRESULT DrawPageOneToOne(Page* page, HDC dc, int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t srcX, int32_t srcY, uint32_t flags);

// Plays a vector page into dc through its format's handlers: the source rectangle
// (page units) lands on dst (logical units). RC_FAILED without a play handler.
ZRESULT PlayVectorPage(Page* page, HDC dc, const RECT& dst, double left, double top, double right, double bottom);

}  // namespace zor::gdi
