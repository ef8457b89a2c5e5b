// Page object exports: creation, cloning, destruction and the plain properties.
#include <string.h>

#include "base/zb_util.h"
#include "color/composite.h"
#include "page/format_params.h"
#include "page/page.h"
#include "page/vector_handlers.h"

using namespace zor;

namespace zor {

// Works in three steps whose order matters: AllocatePage makes the record, InitPageContent gives
// it geometry and a pixel store, and FillPage then locks the rows of that store. A format outside
// the raster range is refused before anything is allocated. CreateFromMemory also starts here,
// with colour 0, and decodes over the result.
ZRESULT CreateFilledPage(uint32_t width, uint32_t height, uint32_t format, uint32_t colour, Page** out) {
  *out = nullptr;
  if (!IsRasterFormat(format)) return RC_INVALID_PAGE_FORMAT;
  Page* page = nullptr;
  ZRESULT rc = AllocatePage(&page);
  if (rc != RC_OK) return rc;
  rc = InitPageContent(page, width, height, format);
  // Add-to-palette puts the colour into entry 0 of a palette page; alpha is written too.
  if (rc == RC_OK) rc = FillPage(page, nullptr, colour, IMG_RESOLVE_ADD | IMG_COLOR_WITH_ALPHA);
  // The fill is skipped after a failed init, so both failures end here and the half-built page is
  // freed while *out stays null. A code that ZB_FAILED does not count as a failure keeps the page
  // and is returned with it.
  if (ZB_FAILED(rc)) {
    FreePage(page);
    return rc;
  }
  *out = page;
  return rc;
}

ZRESULT CopyPageProperties(Page* to, const Page* from) {
  ZRESULT rc = ParamsCopy(to->params, from->params);
  // An unnamed source skips the copy, because an empty name is no error. Whatever code the string
  // copy fails with, the caller sees RC_OUT_OF_MEMORY.
  if (rc == RC_OK && from->name.length) rc = zb_StrW_Copy(&to->name, from->name.text, -1) == RC_OK ? RC_OK : RC_OUT_OF_MEMORY;
  if (rc != RC_OK) return rc;
  to->bitmapInfo.biXPelsPerMeter = from->bitmapInfo.biXPelsPerMeter;
  to->bitmapInfo.biYPelsPerMeter = from->bitmapInfo.biYPelsPerMeter;
  to->moduleValue = from->moduleValue;
  zb_Cb_SetExtCallBack(&to->callback, from->callback.function, from->callback.user);
  return RC_OK;
}

}  // namespace zor

// *out is written on failure too: CreateFilledPage leaves the local pointer null then, so the host
// never gets a stale handle.
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCreateNew(uint32_t width, uint32_t height, uint32_t format, uint32_t colour, HPAGE* out) {
  if (!out) return RC_INVALID_ARG;
  Page* page = nullptr;
  ZRESULT rc = CreateFilledPage(width, height, format, colour, &page);
  *out = reinterpret_cast<HPAGE>(page);
  return rc;
}

// Copies a page, or the part of it inside rect, into a new page without an owner image. The entry
// checks leave out kCheckRaster, so vector pages get through and take their own branch below.
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageClone(HPAGE handle, HPAGE* out, const ZB_RECT* rect) {
  if (!out) return RC_INVALID_ARG;
  *out = nullptr;
  ZRESULT rc;
  Page* source = EnterPage(handle, kCheckTag | kCheckDecoded | kCheckNoDC, nullptr, &rc);
  if (!source) return rc;
  const uint32_t width = source->Width(), height = source->Height();
  ZB_RECT area = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
  if (rect) {
    // An empty or inverted rectangle is refused before clipping; one that merely overhangs is cut
    // to the page. On a 100 x 80 page, {-10, 20, 50, 200} becomes {0, 20, 50, 80}, giving a 50 x
    // 60 clone.
    if (rect->right <= rect->left || rect->bottom <= rect->top) return RC_INVALID_ARG;
    bool whole = rect->left == 0 && rect->top == 0 && rect->right == area.right && rect->bottom == area.bottom;
    // Vector content is cloned as a whole by its handler, so the rectangle must match the page
    // exactly. Even a larger one that covers the page is refused.
    if (source->format == PF_VECTOR && !whole) return RC_INVALID_PAGE_FORMAT;
    area.left = rect->left > 0 ? rect->left : 0;
    area.top = rect->top > 0 ? rect->top : 0;
    area.right = rect->right < area.right ? rect->right : area.right;
    area.bottom = rect->bottom < area.bottom ? rect->bottom : area.bottom;
    // Catches a rectangle wholly outside the page: left 120 on a page 100 wide clips to left 120,
    // right 100.
    if (area.right <= area.left || area.bottom <= area.top) return RC_INVALID_ARG;
  }
  if (source->format != PF_VECTOR && !source->frameBuffer) return RC_INVALID_PAGE_FORMAT;

  Page* clone = nullptr;
  rc = AllocatePage(&clone);
  if (rc != RC_OK) return rc;
  rc = CopyPageProperties(clone, source);
  if (rc == RC_OK) {
    // Brings the palette count and bit depth along with the source's size. A vector clone keeps
    // that size; for a raster clone InstallPixelStore sets the clipped one.
    clone->bitmapInfo = source->bitmapInfo;
    memcpy(clone->palette, source->palette, sizeof clone->palette);
    clone->vectorHandlers = source->vectorHandlers;
    // Negative here, since kCheckDecoded has passed, so the clone counts as holding its own
    // content.
    clone->sourceIndex = source->sourceIndex;
    if (source->format == PF_VECTOR) {
      clone->format = PF_VECTOR;
      const ::VectorPageHandlers* handlers = AsVectorHandlers(source->vectorHandlers);
      // The handler gets the content parts of both records, so the clone's format, header and
      // handler table are filled in before the call. The emf field is not copied here.
      if (handlers && handlers->clone) rc = handlers->clone(ContentOf(source), ContentOf(clone));
    } else {
      DFrameBuffer* store = nullptr;
      const uint32_t cw = static_cast<uint32_t>(area.right - area.left), ch = static_cast<uint32_t>(area.bottom - area.top);
      // The store follows the clone's own swap settings, which are the process defaults from
      // AllocatePage; CopyPageProperties does not carry over the source's.
      rc = CreatePixelStore(clone, cw, ch, source->BitsPerPixel(), 4, &store);
      if (rc == RC_OK) {
        // Installed before the copy so that the clone owns the store; if the copy then fails,
        // FreePage releases both.
        InstallPixelStore(clone, store, source->format);
        // The copy path of placing, without a palette merge: the clone brings its palette.
        rc = CopyPixelsAsStored(SurfaceOf(clone), SurfaceOf(source), area, &source->callback, Progress::kCancel);
      }
    }
  }
  if (ZB_FAILED(rc)) {
    FreePage(clone);
    return rc;
  }
  *out = reinterpret_cast<HPAGE>(clone);
  return RC_OK;
}

// A null handle is accepted as nothing to do. RC_OK does not prove that the page is gone: one that
// belongs to an image stays alive.
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageDestroy(HPAGE handle) {
  if (!handle) return RC_OK;
  Page* page = AsPage(handle);
  if (!page) return RC_INVALID_ARG;
  if (page->ownerImage) return RC_OK;  // the image owns it
  FreePage(page);
  return RC_OK;
}

// Like the other property calls below, this tests only the tag, so it also answers for undecoded
// pages and while a DC is out. Either pointer may be null.
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetSize(HPAGE handle, uint32_t* width, uint32_t* height) {
  Page* page = AsPage(handle);
  if (!page) return RC_INVALID_ARG;
  if (width) *width = page->Width();
  if (height) *height = page->Height();
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetFormat(HPAGE handle, uint32_t* format) {
  Page* page = AsPage(handle);
  if (!page) return RC_INVALID_ARG;
  if (format) *format = page->format;
  return RC_OK;
}

// The resolution comes from the parameter list, not from the header's pels-per-meter fields. A
// missing entry reads as 0 and is no error.
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetDPI(HPAGE handle, uint32_t* x, uint32_t* y) {
  Page* page = AsPage(handle);
  if (!page) return RC_INVALID_ARG;
  int32_t value;
  if (x) *x = ParamsGetLong(page->params, kKeyDpiX, &value) ? static_cast<uint32_t>(value) : 0;
  if (y) *y = ParamsGetLong(page->params, kKeyDpiY, &value) ? static_cast<uint32_t>(value) : 0;
  return RC_OK;
}

// Zero leaves that axis as it was. x is stored first, so a failure on y returns with x already
// changed.
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetDPI(HPAGE handle, uint32_t x, uint32_t y) {
  Page* page = AsPage(handle);
  if (!page) return RC_INVALID_ARG;
  if (x && ParamsSetLong(page->params, kKeyDpiX, static_cast<int32_t>(x)) != RC_OK) return RC_OUT_OF_MEMORY;
  if (y && ParamsSetLong(page->params, kKeyDpiY, static_cast<int32_t>(y)) != RC_OK) return RC_OUT_OF_MEMORY;
  return RC_OK;
}

// Returns the characters needed including the terminator, whatever the buffer size: 5 for "scan",
// 0 for an unnamed page, whose buffer is left untouched. A null buffer just asks for the length.
ZOR_EXTERN uint32_t ZOR_CALL IMG_PageGetNameW(HPAGE handle, zb_wchar* buffer, uint32_t size) {
  Page* page = AsPage(handle);
  if (!page) return RC_INVALID_ARG;
  if (page->name.length == 0) return 0;
  if (buffer && size) ds_wcscpyn(buffer, page->name.text, size);
  return static_cast<uint32_t>(page->name.length + 1);
}

// The count is that of the converted text, which can differ from the wide length, so size the
// buffer from this call and not from IMG_PageGetNameW. A failed conversion gives 0, as for an
// unnamed page.
ZOR_EXTERN uint32_t ZOR_CALL IMG_PageGetNameA(HPAGE handle, char* buffer, uint32_t size) {
  Page* page = AsPage(handle);
  if (!page) return RC_INVALID_ARG;
  if (page->name.length == 0) return 0;
  DString_ narrow = {};
  if (zb_Str_AppendWide(&narrow, page->name.text, static_cast<int64_t>(page->name.length)) != RC_OK || !narrow.text) {
    zb_Str_Empty(&narrow);
    return 0;
  }
  if (buffer && size) ds_strcpyn(buffer, narrow.text, size);
  uint32_t length = static_cast<uint32_t>(narrow.length + 1);
  zb_Str_Empty(&narrow);
  return length;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetNameW(HPAGE handle, const zb_wchar* text) {
  Page* page = AsPage(handle);
  if (!page) return RC_INVALID_ARG;
  DStringW_ name = {};
  // The new name is built before the old one is freed, so running out of memory leaves the page's
  // name intact. Null or empty text skips the copy and clears the name.
  if (text && text[0] && zb_StrW_Copy(&name, text, -1) != RC_OK) return RC_OUT_OF_MEMORY;
  zb_StrW_Empty(&page->name);
  // Hands the string's buffer over to the page, so the local must not be emptied afterwards.
  page->name = name;
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetNameA(HPAGE handle, const char* text) {
  Page* page = AsPage(handle);
  if (!page) return RC_INVALID_ARG;
  DStringW_ name = {};
  if (text && text[0] && zb_StrW_AppendNarrow(&name, text, -1) != RC_OK) return RC_OUT_OF_MEMORY;
  zb_StrW_Empty(&page->name);
  page->name = name;
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetBgColor(HPAGE handle, uint32_t* colour) {
  Page* page = AsPage(handle);
  if (!page || !colour) return RC_INVALID_ARG;
  *colour = page->bgColor;
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetBgColor(HPAGE handle, uint32_t colour) {
  Page* page = AsPage(handle);
  if (!page) return RC_INVALID_ARG;
  // Only the property changes; no pixel is redrawn and changeFlags stays as it is.
  page->bgColor = colour;
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetTransparentColor(HPAGE handle, uint32_t* colour) {
  Page* page = AsPage(handle);
  if (!page) return RC_INVALID_ARG;
  if (colour) *colour = page->transparentColor;
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetTransparentColor(HPAGE handle, uint32_t colour) {
  Page* page = AsPage(handle);
  if (!page) return RC_INVALID_ARG;
  page->transparentColor = colour;
  return RC_OK;
}

// Reports the states that make EnterPage refuse work, undecoded content and a DC that is out, plus
// any locked blocks in the store.
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetIntFlags(HPAGE handle, uint32_t* flags) {
  Page* page = AsPage(handle);
  if (!page || !flags) return RC_INVALID_ARG;
  uint32_t f = 0;
  if (page->sourceIndex >= 0) f |= IMG_PAGEFLAG_NOT_DECODED;
  if (page->gdiLock) f |= IMG_PAGEFLAG_DC_OUT;
  if (page->frameBuffer && page->frameBuffer->GetLockedBlocksCount() > 0) f |= IMG_PAGEFLAG_LOCKED;
  *flags = f;
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageIsInMemory(HPAGE handle, uint32_t* result) {
  Page* page = AsPage(handle);
  // A page without a store gives 0, the same answer as a store of another type.
  if (!page || !result) return RC_INVALID_ARG;
  *result = page->frameBuffer && page->frameBuffer->GetType() == ZB_FB_TYPE_MEMORY ? 1 : 0;
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetCallback(HPAGE handle, IMG_PROGRESS_FN* function, uint64_t* user) {
  Page* page = AsPage(handle);
  if (!page) return RC_INVALID_ARG;
  if (function) *function = page->callback.function;
  if (user) *user = page->callback.user;
  return RC_OK;
}

// Operations such as FillPage report to this callback and stop when it asks them to. Clones made
// later inherit it.
ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetCallback(HPAGE handle, IMG_PROGRESS_FN function, uint64_t user) {
  Page* page = AsPage(handle);
  if (!page) return RC_INVALID_ARG;
  zb_Cb_SetExtCallBack(&page->callback, function, user);
  return RC_OK;
}
