// The page record's lifecycle (allocate, give content, reset, free) and the entry checks
// every page operation shares.
#include "page/page.h"

#include <string.h>

#include "api/global_settings.h"
#include "base/zb_util.h"
#include "page/format_params.h"
#include "page/vector_handlers.h"

namespace zor {

uint32_t BitsPerPixelOf(uint32_t format) {
  static const uint8_t kBits[7] = {0, 1, 8, 8, 16, 24, 32};
  return format < 7 ? kBits[format] : 0;
}

uint32_t PaletteSizeOf(uint32_t format) {
  static const uint16_t kSizes[7] = {0, 2, 256, 256, 256, 0, 0};
  // Format 4 has a 256-entry palette although its pixels take 16 bits: it uses the same gray ramp
  // as format 3.
  return format < 7 ? kSizes[format] : 0;
}

Page* AsPage(const void* handle) {
  if (!handle) return nullptr;
  const Page* page = static_cast<const Page*>(handle);
  return page->tag == kPageTag ? const_cast<Page*>(page) : nullptr;
}

// A null result does not mean failure: an accepted format query returns null with RC_OK. Callers
// must therefore test the pointer, and pass *rc on when it is null.
Page* EnterPage(const void* handle, uint32_t checks, const FormatQuery* query, ZRESULT* rc) {
  if (!handle) {
    *rc = RC_INVALID_ARG;
    return nullptr;
  }
  // The first four bytes decide what the handle is: the page tag, or the format number of a query.
  uint32_t first = *static_cast<const uint32_t*>(handle);
  if (first != kPageTag) {
    // A format query: a pointer to a PageFormat (0 .. 0xFFFF) instead of a page.
    if (!query || static_cast<int32_t>(first) < 0 || first > 0xFFFF) {
      *rc = RC_INVALID_ARG;
      return nullptr;
    }
    // With accepted = 10 (bits 1 and 3), a query for 3 tests bit 8 and gets RC_OK. A query for 5
    // does not match, and the caller's own variable is overwritten with the suggestion. Numbers
    // from 32 up have no bit and are never accepted.
    if (query->accepted & FormatBit(first)) {
      *rc = RC_OK;
    } else {
      *static_cast<uint32_t*>(const_cast<void*>(handle)) = query->echo ? first : query->suggestion;
      *rc = RC_WARN_CONVERSION_NEEDED;
    }
    return nullptr;
  }
  Page* page = static_cast<Page*>(const_cast<void*>(handle));
  // The checks run in a fixed order and the first failure is the one reported, so an undecoded
  // page answers RC_PAGE_NOT_DECODED even if its DC is also out.
  if ((checks & kCheckDecoded) && page->sourceIndex >= 0) {
    *rc = RC_PAGE_NOT_DECODED;
    return nullptr;
  }
  if ((checks & kCheckNoDC) && page->gdiLock != 0) {
    *rc = RC_PAGE_DC_IN_USE;
    return nullptr;
  }
  // A raster operation also needs a pixel store: a page without content has none.
  if ((checks & kCheckRaster) && (page->format == PF_VECTOR || !page->frameBuffer)) {
    *rc = RC_INVALID_PAGE_FORMAT;
    return nullptr;
  }
  *rc = RC_OK;
  return page;
}

void SetGrayRamp(Page* page) {
  // Red, green and blue get the same level and the top byte stays 0: entry 128 is 0x00808080.
  for (uint32_t i = 0; i < 256; ++i) page->palette[i] = i | (i << 8) | (i << 16);
  page->bitmapInfo.biClrUsed = 256;
}

ZRESULT AllocatePage(Page** out) {
  *out = nullptr;
  Page* page = static_cast<Page*>(MKallocI(sizeof(Page), 255));
  if (!page) return RC_OUT_OF_MEMORY;
  memset(page, 0, sizeof *page);
  if (ParamsCreate(&page->params) != RC_OK) {
    MKfree(page);
    return RC_OUT_OF_MEMORY;
  }
  const SwapDefaults& swap = Globals().swap;
  // Without a default folder the zeroed swapFolder is left as it is. Otherwise the copy and the
  // trailing backslash must both succeed, or everything made so far is undone.
  if (swap.folder.length &&
      (zb_StrW_Copy(&page->swapFolder, swap.folder.text, -1) != RC_OK || EnsureTrailingBackslash(&page->swapFolder) != RC_OK)) {
    zb_StrW_Empty(&page->swapFolder);
    ParamsDestroy(page->params);
    MKfree(page);
    return RC_OUT_OF_MEMORY;
  }
  // A setting of 0 means "not set" and takes the default; the result is clamped either way.
  page->swapViewSize = ClampSwapViewSize(swap.viewSize ? swap.viewSize : kDefaultSwapViewSize);
  page->swapThreshold = ClampSwapThreshold(swap.threshold ? swap.threshold : kDefaultSwapThreshold);
  page->swapMode = swap.mode;
  // Zero would mark the page as undecoded, waiting at index 0 of a source file.
  page->sourceIndex = -1;
  page->bitmapInfo.biSize = sizeof(BitmapInfoHeader);
  page->bitmapInfo.biPlanes = 1;
  page->bitmapInfo.biXPelsPerMeter = 72;
  page->bitmapInfo.biYPelsPerMeter = 72;
  page->bgColor = 0xFF000000;
  page->transparentColor = 0xFF000000;
  zb_Cb_Init(&page->callback);
  // The tag is written last, so AsPage and EnterPage accept the record only once it is fully set
  // up.
  page->tag = kPageTag;
  *out = page;
  return RC_OK;
}

ZRESULT InitPageContent(Page* page, uint32_t width, uint32_t height, uint32_t format) {
  if (!IsRasterFormat(format)) return RC_INVALID_PAGE_FORMAT;
  // The header keeps width and height as signed 32-bit values.
  if (width > 0x7FFFFFFF || height > 0x7FFFFFFF) return RC_IMAGE_TOO_LARGE;
  DFrameBuffer* store = nullptr;
  // The store is created before any field is changed, so a failure returns with the page's old
  // store and geometry still installed.
  ZRESULT rc = CreatePixelStore(page, width, height, BitsPerPixelOf(format), 4, &store);
  if (rc != RC_OK) return rc;
  InstallPixelStore(page, store, format);
  if (format == PF_GRAY8 || format == PF_GRAYALPHA16)
    SetGrayRamp(page);
  else
    page->bitmapInfo.biClrUsed = 0;
  return RC_OK;
}

void InstallPixelStore(Page* page, DFrameBuffer* store, uint32_t format) {
  // Passing the store already installed is allowed and must not release it. The page takes over
  // the reference to a new one.
  if (page->frameBuffer != store) zb_Release(page->frameBuffer);
  page->frameBuffer = store;
  page->format = format;
  // A null store gives size 0, while the bit count still follows the format. The palette count is
  // left to the caller.
  page->bitmapInfo.biWidth = store ? static_cast<int32_t>(store->GetWidth()) : 0;
  page->bitmapInfo.biHeight = store ? static_cast<int32_t>(store->GetHeight()) : 0;
  page->bitmapInfo.biBitCount = static_cast<uint16_t>(BitsPerPixelOf(format));
}

ZRESULT FinishWithStore(Page* page, ZRESULT rc, DFrameBuffer* made, uint32_t format, uint32_t changes) {
  if (rc != RC_OK) {
    zb_Release(made);
    return rc;
  }
  InstallPixelStore(page, made, format);
  page->changeFlags |= changes;
  return RC_OK;
}

// Releases the metafile of a vector page through its format's handlers.
static void ReleaseVectorData(Page* page) {
  const ::VectorPageHandlers* handlers = AsVectorHandlers(page->vectorHandlers);
  if (page->emf && handlers && handlers->release) handlers->release(ContentOf(page));
}

void (*g_releasePageGdiState)(Page* page) = nullptr;

void FreePage(Page* page) {
  if (!page) return;
  page->tag = 0;  // a stale handle is refused from now on
  if (page->gdiLock && g_releasePageGdiState) g_releasePageGdiState(page);
  ReleaseVectorData(page);
  ParamsDestroy(page->params);
  zb_Release(page->frameBuffer);
  zb_StrW_Empty(&page->swapFolder);
  zb_StrW_Empty(&page->name);
  MKfree(page);
}

void ResetPage(Page* page) {
  page->sourceIndex = -1;
  page->format = 0;
  page->bitmapInfo.biWidth = 0;
  page->bitmapInfo.biHeight = 0;
  page->bitmapInfo.biBitCount = 0;
  zb_Release(page->frameBuffer);
  // Cleared at once, so neither the vector handler below nor a later FreePage meets the released
  // store.
  page->frameBuffer = nullptr;
  ReleaseVectorData(page);
  // Cleared rather than destroyed, because the record lives on and params must not become null.
  ParamsClear(page->params);
  // Assigned, not combined, so an earlier kChangedPixels bit is dropped.
  page->changeFlags = kChangedGeometry;
}

}  // namespace zor
