// Drawing a page onto a device context: the stretch drawing core and the one-to-one
// drawing on top of it (device bitmaps of pages, the clipboard's bitmap, and the
// drawing exports).
//
// The core resamples the visible part of the source rectangle into a 32-bit DIB of
// exactly the device pixels it covers and hands that to the device in one
// SetDIBitsToDevice. Pages with alpha (formats 4 and 6) are composed over a
// background: the page's bgColor (kDrawPageBackground) or what the device shows there.
// Vector pages are played through their handlers instead.
#pragma once

#include <windows.h>

#include "page/page.h"

namespace zor::gdi {

// DrawFlags.
constexpr uint32_t kDrawPageBackground = 0x001;  // compose alpha over bgColor, not the device
constexpr uint32_t kDrawDropBlue = 0x100;
constexpr uint32_t kDrawDropGreen = 0x200;
constexpr uint32_t kDrawDropRed = 0x400;
constexpr uint32_t kDrawOpaque = 0x800;  // ignore alpha (set for every format but 4 and 6)

// The source rectangle (page pixels, doubles) onto dst (logical units of dc) with the
// resampling method. Makes the page checks itself (tag, decoded, no context out).
ZRESULT DrawPageStretched(Page* page, HDC dc, const RECT& dst, double left, double top, double right, double bottom, uint32_t flags, int32_t method);
// One page pixel per device pixel: the destination (x, y, x + cx, y + cy), the source
// starting at (srcX, srcY) and as large as the destination is in device pixels.
ZRESULT DrawPageOneToOne(Page* page, HDC dc, int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t srcX, int32_t srcY, uint32_t flags);

}  // namespace zor::gdi
