// Pixel stores: choosing memory or a swap file for a new pixel area, the per-page swap
// settings, and moving a page's pixels between memory and disk.
//
// Size rule: the unpadded area ((bpp * width + 7) / 8) * height decides by the page's
// swap mode: 1 = file from 64 KiB, 2 = memory up to 1 GiB, other = memory up to the
// page's threshold. A memory store that cannot be had falls back to a file.
#include <string.h>

#include "api/global_settings.h"
#include "base/zb_util.h"
#include "page/page.h"
#include "platform/platform.h"

namespace zor {

namespace {

constexpr uint32_t kModeDiskEarly = 1;
constexpr uint32_t kModeMemoryLarge = 2;
constexpr int64_t kDiskEarlySize = 0x10000;
constexpr int64_t kMemoryLargeLimit = 0x40000000;

const zb_wchar kSwapPrefix[] = {'z', 'o', 'r', 0};

bool WantsFile(const Page* page, int64_t size) {
  switch (page->swapMode) {
    case kModeDiskEarly: return size >= kDiskEarlySize;
    case kModeMemoryLarge: return size > kMemoryLargeLimit;
    default: return size > static_cast<int64_t>(page->swapThreshold);
  }
}

ZRESULT CreateFileStore(Page* page, uint32_t width, uint32_t height, uint32_t bpp, uint32_t align, DFrameBuffer** out) {
  DFrameBuffer* store = DMappedFrameBuffer_New();
  if (!store) return RC_OUT_OF_MEMORY;
  zp::wchar path[260] = {};
  ZRESULT rc = zp::TempFileName(page->swapFolder.text ? page->swapFolder.text : path, kSwapPrefix, path, 260);
  if (rc == RC_OK) {
    rc = DMappedFrameBuffer_Init(store, path, page->swapViewSize);
    // Until Init succeeds the empty temporary file is ours to remove.
    if (rc != RC_OK) zp::DeletePath(path);
  }
  if (rc == RC_OK) rc = store->InitStore(width, height, bpp, align);
  if (rc != RC_OK) {
    zb_Release(store);
    return rc;
  }
  *out = store;
  return RC_OK;
}

// Area of the page's store with its rows padded to the alignment, or -1 on overflow.
int64_t AlignedArea(const DFrameBuffer* store) {
  uint64_t row = zb::AlignedRowBytes(store->GetWidth(), store->GetBPP(), store->GetAlign());
  uint64_t area;
  if (!zb::MulU64(row, store->GetHeight(), &area) || area > INT64_MAX) return -1;
  return static_cast<int64_t>(area);
}

bool SameFolderIgnoringCase(const zb_wchar* filePath, const DStringW_& folder) {
  if (!filePath) return false;
  int64_t cut = -1;
  for (int64_t i = 0; filePath[i]; ++i)
    if (filePath[i] == '\\') cut = i;
  if (cut < 0 || static_cast<uint64_t>(cut + 1) != folder.length) return false;
  for (int64_t i = 0; i <= cut; ++i) {
    zb_wchar a = filePath[i], b = folder.text[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<zb_wchar>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<zb_wchar>(b + 32);
    if (a != b) return false;
  }
  return true;
}

// Builds a store like the page's under a temporary swap mode and copies the pixels into
// it; the old store goes only once the copy succeeded.
ZRESULT MoveStore(Page* page, uint32_t temporaryMode) {
  DFrameBuffer* old = page->frameBuffer;
  uint32_t savedMode = page->swapMode;
  page->swapMode = temporaryMode;
  DFrameBuffer* store = nullptr;
  ZRESULT rc = CreatePixelStore(page, old->GetWidth(), old->GetHeight(), old->GetBPP(), old->GetAlign(), &store);
  page->swapMode = savedMode;
  if (rc != RC_OK) return rc;
  rc = store->Copy(old, &page->callback, 0);
  if (ZB_FAILED(rc)) {
    zb_Release(store);
    return rc;
  }
  zb_Release(old);
  page->frameBuffer = store;
  return RC_OK;
}

}  // namespace

ZRESULT CreatePixelStore(Page* page, uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t align, DFrameBuffer** out) {
  *out = nullptr;
  uint64_t rowBytes, size;
  if (!zb::MulU64(width, bitsPerPixel, &rowBytes)) return RC_IMAGE_TOO_LARGE;
  rowBytes = (rowBytes + 7) / 8;
  if (!zb::MulU64(rowBytes, height, &size) || size > INT64_MAX) return RC_IMAGE_TOO_LARGE;
  if (size == 0) return RC_FAILED;
  if (!WantsFile(page, static_cast<int64_t>(size))) {
    DFrameBuffer* store = DMemFrameBuffer_New();
    if (!store) return RC_OUT_OF_MEMORY;
    if (store->InitStore(width, height, bitsPerPixel, align) == RC_OK) {
      *out = store;
      return RC_OK;
    }
    zb_Release(store);  // not enough memory for the pixels: try a swap file
  }
  return CreateFileStore(page, width, height, bitsPerPixel, align, out);
}

}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetSwapParamsW(HPAGE handle, const zb_wchar* folder, uint32_t viewSize, uint32_t threshold, uint32_t mode) {
  Page* page = AsPage(handle);
  if (!page) return RC_INVALID_ARG;
  const SwapDefaults& defaults = Globals().swap;
  DStringW_ newFolder = {};
  if (folder && folder[0]) {
    int32_t check = _CheckPath(folder, -1);
    if (check < 0) return static_cast<ZRESULT>(check);
    if (zb_StrW_Copy(&newFolder, folder, -1) != RC_OK) return RC_OUT_OF_MEMORY;
  } else if (defaults.folder.length && zb_StrW_Copy(&newFolder, defaults.folder.text, -1) != RC_OK) {
    return RC_OUT_OF_MEMORY;
  }
  if (EnsureTrailingBackslash(&newFolder) != RC_OK) {
    zb_StrW_Empty(&newFolder);
    return RC_OUT_OF_MEMORY;
  }
  zb_StrW_Empty(&page->swapFolder);
  page->swapFolder = newFolder;
  page->swapViewSize = ClampSwapViewSize(viewSize ? viewSize : defaults.viewSize);
  page->swapThreshold = ClampSwapThreshold(threshold ? threshold : defaults.threshold);
  page->swapMode = mode;
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetSwapParamsA(HPAGE handle, const char* folder, uint32_t viewSize, uint32_t threshold, uint32_t mode) {
  if (!AsPage(handle)) return RC_INVALID_ARG;
  DStringW_ wide = {};
  if (folder && zb_StrW_AppendNarrow(&wide, folder, -1) != RC_OK) return RC_OUT_OF_MEMORY;
  ZRESULT rc = IMG_PageSetSwapParamsW(handle, wide.text, viewSize, threshold, mode);
  zb_StrW_Empty(&wide);
  return rc;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSwapToDisk(HPAGE handle, uint32_t force) {
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, nullptr, &rc);
  if (!page) return rc;
  int64_t area = AlignedArea(page->frameBuffer);
  if (area >= 0 && area < 0x10000) return RC_WARN_IMAGE_TOO_SMALL;
  if (page->frameBuffer->GetType() == ZB_FB_TYPE_MAPPED) {
    if (!force) return RC_OK;
    if (SameFolderIgnoringCase(DMappedFrameBuffer_GetPath(page->frameBuffer), page->swapFolder)) return RC_OK;
  }
  return MoveStore(page, kModeDiskEarly);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageUnSwapToMemory(HPAGE handle) {
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, nullptr, &rc);
  if (!page) return rc;
  int64_t area = AlignedArea(page->frameBuffer);
  if (area < 0 || area > kMemoryLargeLimit) return RC_WARN_IMAGE_TOO_LARGE;
  if (page->frameBuffer->GetType() == ZB_FB_TYPE_MEMORY) return RC_OK;
  return MoveStore(page, kModeMemoryLarge);
}
