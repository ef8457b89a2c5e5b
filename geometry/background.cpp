// The background colour argument of free rotation and shear: resolved once per call
// into one pixel in the page's layout, and taken back (with the new store) on failure.
#include "geometry/transform.h"

namespace zor::geom {

ZRESULT ResolveBackground(Page* page, uint32_t colour, uint32_t colourMode, Background* out, PaletteUndo* saved) {
  saved->count = page->bitmapInfo.biClrUsed;
  saved->entry = saved->count < 256 ? page->palette[saved->count] : 0;
  uint32_t format = page->format;
  if (format >= PF_BILEVEL && format <= PF_GRAYALPHA16) {
    // Palette and gray pages: the index or gray level found replaces red, green, blue.
    uint32_t level = 0;
    ZRESULT rc = ResolveColor(page, colour, colourMode & 3u, &level);
    if (ZB_FAILED(rc)) return rc;
    level &= 0xFF;
    colour = (colour & 0xFF000000u) | level | (level << 8) | (level << 16);
  }
  uint8_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
  uint8_t alpha = (colourMode & IMG_COLOR_WITH_ALPHA) ? static_cast<uint8_t>(colour >> 24) : 0xFF;
  out->bytes = BitsPerPixelOf(format) / 8;
  switch (out->bytes) {
    case 1: out->pixel[0] = red; break;  // index or gray level
    case 2: out->pixel[0] = red; out->pixel[1] = alpha; break;
    default:
      out->pixel[0] = blue;
      out->pixel[1] = green;
      out->pixel[2] = red;
      out->pixel[3] = alpha;
      break;
  }
  return RC_OK;
}

void UndoPalette(Page* page, const PaletteUndo& saved) {
  if (page->bitmapInfo.biClrUsed == saved.count) return;
  if (saved.count < 256) page->palette[saved.count] = saved.entry;
  page->bitmapInfo.biClrUsed = saved.count;
}

ZRESULT FinishWithBackground(Page* page, ZRESULT rc, DFrameBuffer* made, uint32_t format, const PaletteUndo& saved) {
  if (rc != RC_OK) UndoPalette(page, saved);
  return FinishWithStore(page, rc, made, format, kChangedPixels | kChangedGeometry);
}

}  // namespace zor::geom
