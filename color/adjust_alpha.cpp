// The two alpha operations on 32-bit pages: blending over the background colour and
// undoing premultiplied alpha. Both are lookups in the alpha tables built at start-up.
#include "color/adjust.h"
#include "color/alpha_tables.h"

namespace zor {
namespace {

// (a * c + (255 - a) * background + 126) / 255 for blue, green and red; alpha stays.
void BlendRowOverBackground(uint8_t* p, uint32_t width, uint32_t background) {
  const AlphaTables& t = g_alphaTables;
  const uint32_t bgBlue = (background >> 16) & 0xFF, bgGreen = (background >> 8) & 0xFF, bgRed = background & 0xFF;
  for (uint32_t x = 0; x < width; ++x, p += 4) {
    const uint32_t a = p[3];
    if (a == 255) continue;  // the formula gives the pixel itself
    const uint16_t* fore = t.alphaMul + (a << 8);
    const uint16_t* back = t.alphaMul + ((255 - a) << 8);
    p[0] = t.div255[fore[p[0]] + back[bgBlue]];
    p[1] = t.div255[fore[p[1]] + back[bgGreen]];
    p[2] = t.div255[fore[p[2]] + back[bgRed]];
  }
}

void UnpremultiplyRow(uint8_t* p, uint32_t width) {
  const uint8_t* table = g_alphaTables.unpremultiply;
  for (uint32_t x = 0; x < width; ++x, p += 4) {
    const uint8_t* row = table + (uint32_t(p[3]) << 8);
    p[0] = row[p[0]];
    p[1] = row[p[1]];
    p[2] = row[p[2]];
  }
}

}  // namespace
}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageApplyAlpha(HPAGE handle) {
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckDecoded | kCheckNoDC, nullptr, &rc);
  if (!page) return rc;
  if (page->format != PF_RGBA32) return RC_OK;
  ZB_RECT area;
  if (!ClipToPage(page, nullptr, &area)) return RC_OK;
  const uint32_t width = page->Width(), background = page->bgColor;
  // A failing lock ends the work and its code is the result: the rows before it are
  // blended, the rest are not, and the host must be told.
  return WalkRows(page, area, Progress::kNone, [&](uint8_t* p, uint32_t) { BlendRowOverBackground(p, width, background); });
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PagePRERestoreAlpha(HPAGE handle) {
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckDecoded | kCheckNoDC, nullptr, &rc);
  if (!page) return rc;
  if (page->format != PF_RGBA32) return RC_INVALID_PAGE_FORMAT;
  if (!page->frameBuffer) return RC_FAILED;
  if (page->frameBuffer->GetMaxRows(page->Width()) == 0) return RC_OUT_OF_MEMORY;
  ZB_RECT area;
  if (!ClipToPage(page, nullptr, &area)) return RC_OK;
  const uint32_t width = page->Width();
  return WalkRows(page, area, Progress::kNone, [&](uint8_t* p, uint32_t) { UnpremultiplyRow(p, width); });
}
