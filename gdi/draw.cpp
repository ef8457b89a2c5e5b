// IMG_PageDraw, IMG_PageDrawF and IMG_PageStretchDraw: the exports over the drawing
// core of gdi/page_draw.cpp.
#include <windows.h>

#include "gdi/page_draw.h"
#include "zorlib40.h"

using namespace zor;

// Forwards the position, extent, source origin and flags untouched, so any clipping or defaulting
// of them is up to the one-to-one core.
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageDraw(HPAGE handle, IMG_HDC dc, int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t srcX, int32_t srcY, uint32_t flags) {
  ZRESULT rc;
  // On a null page, rc already holds the code to return. IMG_PageReleaseDC leaves out kCheckNoDC
  // because it has to run while a context is out.
  Page* page = EnterPage(handle, kCheckDecoded | kCheckNoDC, nullptr, &rc);
  if (!page) return rc;
  return gdi::DrawPageOneToOne(page, static_cast<HDC>(dc), x, y, cx, cy, srcX, srcY, flags);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageDrawF(HPAGE handle, IMG_HDC dc, const ZB_RECT* dst, double left, double top, double right, double bottom, uint32_t flags,
                                          int32_t method) {
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckDecoded | kCheckNoDC, nullptr, &rc);
  if (!page) return rc;
  // A null dst becomes 0,0,0,0, so the core can't tell it from an empty rectangle passed by the
  // caller.
  const RECT destination = dst ? RECT{dst->left, dst->top, dst->right, dst->bottom} : RECT{0, 0, 0, 0};
  return gdi::DrawPageStretched(page, static_cast<HDC>(dc), destination, left, top, right, bottom, flags, method);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageStretchDraw(HPAGE handle, IMG_HDC dc, const ZB_RECT* dst, const ZB_RECT* src, uint32_t flags, int32_t method) {
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckDecoded | kCheckNoDC, nullptr, &rc);
  if (!page) return rc;
  const RECT destination = dst ? RECT{dst->left, dst->top, dst->right, dst->bottom} : RECT{0, 0, 0, 0};
  // A null src likewise reaches the core as four zeros.
  const ZB_RECT s = src ? *src : ZB_RECT{0, 0, 0, 0};
  // Integer source edges widen to double without loss, so this shares the stretching path of
  // IMG_PageDrawF, which also takes fractional edges.
  return gdi::DrawPageStretched(page, static_cast<HDC>(dc), destination, s.left, s.top, s.right, s.bottom, flags, method);
}
