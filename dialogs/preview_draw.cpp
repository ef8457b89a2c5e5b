// The preview's drawing of a page into a rectangle of a device context: the page is
// resampled by area averaging into a 32-bit DIB of the rectangle's size, transparent
// parts are composed over the page's background colour, and the DIB goes to the device
// in one transfer. Vector pages play their metafile into the rectangle.
#include <windows.h>

#include "dialogs/preview_pane.h"
#include "geometry/resample.h"

namespace zor::dialogs {

ZRESULT DrawPreviewPage(Page* page, HDC dc, const RECT& dst) {
  int w = dst.right - dst.left, h = dst.bottom - dst.top;
  if (!page || w <= 0 || h <= 0) return RC_OK;
  if (page->format == PF_VECTOR) {
    if (page->emf) PlayEnhMetaFile(dc, static_cast<HENHMETAFILE>(page->emf), &dst);
    return RC_OK;
  }
  if (!page->frameBuffer) return RC_PAGE_NOT_DECODED;
  ResampleChoice choice = SelectResampleWorker(page->format, PF_RGBA32, kResampleArea);
  if (!choice.worker) return RC_INVALID_PAGE_FORMAT;
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;  // bottom-up
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib) return RC_GDI_ERROR;
  uint8_t* top = static_cast<uint8_t*>(bits) + int64_t(h - 1) * w * 4;
  const uint32_t* palette = (page->format == PF_BILEVEL || page->format == PF_INDEXED8) ? page->palette : nullptr;
  ZRESULT rc = ResampleIntoBits(*choice.worker, page->frameBuffer, 0, 0, page->Width(), page->Height(), palette, top, -int64_t(w) * 4, uint32_t(w), uint32_t(h), nullptr);
  if (rc == RC_OK && (page->format == PF_GRAYALPHA16 || page->format == PF_RGBA32)) {
    // Over the background colour: (a s + (255 - a) d + 126) / 255 per channel.
    uint32_t bg = page->bgColor;
    uint32_t back[3] = {(bg >> 16) & 0xFF, (bg >> 8) & 0xFF, bg & 0xFF};  // blue, green, red
    uint8_t* p = static_cast<uint8_t*>(bits);
    for (int64_t i = 0, n = int64_t(w) * h; i < n; ++i, p += 4) {
      uint32_t a = p[3];
      for (int c = 0; c < 3; ++c) p[c] = uint8_t((a * p[c] + (255 - a) * back[c] + 126) / 255);
      p[3] = 0;
    }
  }
  if (rc == RC_OK && !SetDIBitsToDevice(dc, dst.left, dst.top, DWORD(w), DWORD(h), 0, 0, 0, UINT(h), bits, &bi, DIB_RGB_COLORS)) rc = RC_GDI_ERROR;
  DeleteObject(dib);
  return rc;
}

}  // namespace zor::dialogs
