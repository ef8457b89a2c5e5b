// The Image container: creation, teardown, the page list exports and the release of the
// source file. Image functions reject a null image with RC_INVALID_ARG and do not test
// the image tag; page handles are tag-checked.
#include "image/image.h"

#include <string.h>

#include "base/zb_util.h"
#include "page/format_params.h"

namespace zor {

namespace {

// Makes room for one more pointer, doubling from a first allocation of 8: with 8 pages in 8 slots,
// the ninth insert grows the array to 16. On failure the image's array and capacity are unchanged.
bool GrowPages(Image* image) {
  if (image->pageCount < image->pageCapacity) return true;
  uint64_t capacity = image->pageCapacity ? image->pageCapacity * 2 : 8;
  uint64_t bytes;
  // The size is computed in 64 bits, so the second test catches a byte count that a 32-bit size_t
  // would truncate.
  if (!zb::MulU64(capacity, sizeof(Page*), &bytes) || bytes > SIZE_MAX) return false;
  Page** grown = static_cast<Page**>(MKreallocI(image->pages, static_cast<size_t>(bytes), 255));
  if (!grown) return false;
  image->pages = grown;
  image->pageCapacity = capacity;
  return true;
}

// Index rules of the lookups: 0 <= index < count.
bool InRange(const Image* image, int32_t index) { return index >= 0 && static_cast<uint64_t>(index) < image->pageCount; }

// Index rules of the insertions: negative appends; index > count is out of range.
bool InsertPosition(const Image* image, int32_t index, uint64_t* at) {
  if (index < 0) {
    *at = image->pageCount;
    return true;
  }
  // An index equal to the count passes and appends: with 3 pages, 3 is accepted and 4 is refused.
  if (static_cast<uint64_t>(index) > image->pageCount) return false;
  *at = static_cast<uint64_t>(index);
  return true;
}

void FreeContentCopy(PageContent* target) {
  if (!target) return;
  ParamsDestroy(reinterpret_cast<FormatParameterList*>(target->params));
  zb_Release(target->frameBuffer);
  MKfree(target);
}

}  // namespace

// The page must not already be in a list; this is not tested here, so callers check ownerImage or
// pass a fresh page. Growing comes before any pointer moves, so running out of memory leaves the
// list as it was.
ZRESULT ImageInsert(Image* image, uint64_t at, Page* page) {
  if (at > image->pageCount) return RC_INDEX_OUT_OF_RANGE;
  if (!GrowPages(image)) return RC_OUT_OF_MEMORY;
  // The ranges overlap, hence memmove. With 5 pages and at = 2, three pointers move to slots 3..5;
  // at the end nothing moves.
  memmove(image->pages + at + 1, image->pages + at, static_cast<size_t>(image->pageCount - at) * sizeof(Page*));
  image->pages[at] = page;
  image->pageCount++;
  page->ownerImage = image;
  return RC_OK;
}

// Null when the position is past the end. The array keeps its capacity, and the caller becomes
// responsible for the page.
Page* ImageTake(Image* image, uint64_t at) {
  if (at >= image->pageCount) return nullptr;
  Page* page = image->pages[at];
  memmove(image->pages + at, image->pages + at + 1, static_cast<size_t>(image->pageCount - at - 1) * sizeof(Page*));
  image->pageCount--;
  page->ownerImage = nullptr;
  return page;
}

int64_t ImageIndexOf(const Image* image, const Page* page) {
  for (uint64_t i = 0; i < image->pageCount; ++i)
    if (image->pages[i] == page) return static_cast<int64_t>(i);
  return -1;
}

// A position outside the list does nothing, because ImageTake then returns null.
void ImageDestroyPageAt(Image* image, uint64_t at) {
  Page* page = ImageTake(image, at);
  if (page) FreePage(page);
}

bool ImageHasUndecodedPages(const Image* image) {
  for (uint64_t i = 0; i < image->pageCount; ++i)
    if (image->pages[i]->sourceIndex >= 0) return true;
  return false;
}

// Decoded pages stay. Walking backwards matters because each destroyed page shifts the later ones
// down, and those have already been visited.
void CloseFileData(Image* image) {
  for (uint64_t i = image->pageCount; i-- > 0;)
    if (image->pages[i]->sourceIndex >= 0) ImageDestroyPageAt(image, i);
  // A load sets sourceHandlers before sourceHandle, so the handle is tested too. Clearing the
  // fields below keeps a second call from closing the same handle again.
  if (image->sourceHandlers && image->sourceHandle && image->sourceHandlers->close) image->sourceHandlers->close(image->sourceHandle);
  zb_Release(image->sourceStream);
  image->sourceStream = nullptr;
  image->sourceHandle = nullptr;
  image->sourceHandlers = nullptr;
}

// Arrays and entries are tested separately, so partly filled lists can be freed. The final zeroing
// makes a repeated call find a count of 0.
void FreeSaveWork(Image* image) {
  SaveWork& w = image->saveWork;
  for (uint64_t i = 0; i < w.count; ++i) {
    if (w.targets) FreeContentCopy(w.targets[i]);
    if (w.hints && w.hints[i]) {
      MKfree(w.hints[i]->entries);
      MKfree(w.hints[i]);
    }
  }
  // Only the array goes; the contents it points to belong to the pages.
  MKfree(w.pages);
  MKfree(w.targets);
  MKfree(w.flags);
  MKfree(w.hints);
  memset(&w, 0, sizeof w);
}

}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageCreateEmpty(HIMAGE* out) {
  if (!out) return RC_INVALID_ARG;
  *out = nullptr;
  Image* image = static_cast<Image*>(MKallocI(sizeof(Image), 255));
  if (!image) return RC_OUT_OF_MEMORY;
  // Zeroed fields are the valid empty state: capacity 0 makes the first insert allocate, and there
  // is no source to close.
  memset(image, 0, sizeof(Image));
  image->tag = kImageTag;
  *out = reinterpret_cast<HIMAGE>(image);
  return RC_OK;
}

// Unlike the other exports, a null handle succeeds. CloseFileData runs while the page list is
// still intact, since it walks the list to destroy undecoded pages; the loop below frees what
// remains.
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageDestroy(HIMAGE handle) {
  Image* image = AsImage(handle);
  if (!image) return RC_OK;
  FreeSaveWork(image);
  CloseFileData(image);
  for (uint64_t i = image->pageCount; i-- > 0;) {
    Page* page = image->pages[i];
    page->ownerImage = nullptr;
    FreePage(page);
  }
  MKfree(image->pages);
  image->tag = 0;
  MKfree(image);
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageGetPagesCount(HIMAGE handle, uint32_t* count) {
  Image* image = AsImage(handle);
  if (!image) return RC_INVALID_ARG;
  if (count) *count = static_cast<uint32_t>(image->pageCount);
  return RC_OK;
}

// The image keeps ownership, and the page is handed out as it is, possibly still waiting for
// decoding.
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageGetPage(HIMAGE handle, int32_t index, HPAGE* out) {
  Image* image = AsImage(handle);
  if (!image || !out) return RC_INVALID_ARG;
  if (!InRange(image, index)) return RC_INDEX_OUT_OF_RANGE;
  *out = reinterpret_cast<HPAGE>(image->pages[index]);
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageInsertPage(HIMAGE handle, int32_t index, HPAGE pageHandle) {
  Image* image = AsImage(handle);
  if (!image || !pageHandle) return RC_INVALID_ARG;
  uint64_t at;
  if (!InsertPosition(image, index, &at)) return RC_INDEX_OUT_OF_RANGE;
  Page* page = AsPage(pageHandle);
  if (!page) return RC_INVALID_ARG;
  // This also refuses a page already in this same image, so no page is listed twice; moving one
  // means removing it first.
  if (page->ownerImage) return RC_PAGE_IN_OTHER_IMAGE;
  return ImageInsert(image, at, page);
}

// The caller keeps the original, which may belong to any image or none. Failures from cloning
// onwards are also stored in lastResult; rejected arguments are not.
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageInsertPageCopy(HIMAGE handle, int32_t index, HPAGE pageHandle) {
  Image* image = AsImage(handle);
  if (!image || !pageHandle) return RC_INVALID_ARG;
  uint64_t at;
  if (!InsertPosition(image, index, &at)) return RC_INDEX_OUT_OF_RANGE;
  if (!AsPage(pageHandle)) return RC_INVALID_ARG;
  HPAGE clone = nullptr;
  ZRESULT rc = IMG_PageClone(pageHandle, &clone, nullptr);
  // A clone call that succeeds without giving a page is turned into RC_FAILED.
  if (ZB_FAILED(rc) || !clone) {
    image->lastResult = ZB_FAILED(rc) ? rc : RC_FAILED;
    return image->lastResult;
  }
  Page* copy = AsPage(clone);
  rc = ImageInsert(image, at, copy);
  if (rc != RC_OK) {
    // The copy never reached the list: free it rather than leak it.
    FreePage(copy);
    image->lastResult = rc;
  }
  return rc;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageRemovePage(HIMAGE handle, int32_t index, HPAGE* out) {
  Image* image = AsImage(handle);
  if (!image || !out) return RC_INVALID_ARG;
  if (!InRange(image, index)) return RC_INDEX_OUT_OF_RANGE;
  Page* page = image->pages[index];
  // Decoding must come before the removal because it needs the image's source. Its outcome becomes
  // the return value, so a warning or failure code can accompany a page in *out.
  DecodeImagePage(image, static_cast<uint64_t>(index), nullptr);
  // Decoding may have released the source (and with it other undecoded pages), so the
  // page is looked up again rather than taken by its old position.
  int64_t at = ImageIndexOf(image, page);
  if (at < 0) {
    *out = nullptr;
    return ZB_FAILED(image->lastResult) ? image->lastResult : RC_FAILED;
  }
  *out = reinterpret_cast<HPAGE>(ImageTake(image, static_cast<uint64_t>(at)));
  return image->lastResult;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageDeletePage(HIMAGE handle, int32_t index) {
  Image* image = AsImage(handle);
  if (!image) return RC_INVALID_ARG;
  if (!InRange(image, index)) return RC_INDEX_OUT_OF_RANGE;
  // The source stays open even if this was the last undecoded page; a later decode, load, close or
  // destroy releases it.
  ImageDestroyPageAt(image, static_cast<uint64_t>(index));
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageSwapPages(HIMAGE handle, int32_t index1, int32_t index2) {
  Image* image = AsImage(handle);
  if (!image) return RC_INVALID_ARG;
  if (!InRange(image, index1) || !InRange(image, index2)) return RC_INDEX_OUT_OF_RANGE;
  // Only the pointers trade places. Each page carries its own sourceIndex, so undecoded pages
  // still decode the right file page afterwards.
  Page* t = image->pages[index1];
  image->pages[index1] = image->pages[index2];
  image->pages[index2] = t;
  return RC_OK;
}

// With RC_OK, *index is the position, -1 for a page of another image, or -2 for a page without an
// owner.
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageFindPageIndex(HIMAGE handle, HPAGE pageHandle, int32_t* index) {
  Image* image = AsImage(handle);
  Page* page = AsPage(pageHandle);
  if (!image || !page || !index) return RC_INVALID_ARG;
  if (!page->ownerImage) {
    *index = -2;
    return RC_OK;
  }
  if (page->ownerImage != image) {
    *index = -1;
    return RC_OK;
  }
  int64_t at = ImageIndexOf(image, page);
  // The page names this image as its owner but is not in its list.
  if (at < 0) return RC_FAILED;
  *index = static_cast<int32_t>(at);
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageSetCallback(HIMAGE handle, IMG_PROGRESS_FN function, uint64_t user) {
  Image* image = AsImage(handle);
  if (!image) return RC_INVALID_ARG;
  // Only stored here: a load reports through it and copies it to the pages at its end, so pages
  // already in the list keep the callback they have.
  image->callbackFunction = function;
  image->callbackUser = user;
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageCloseFileData(HIMAGE handle) {
  Image* image = AsImage(handle);
  if (!image) return RC_INVALID_ARG;
  // The page count can drop: if only the first of 5 pages was decoded, one remains.
  CloseFileData(image);
  return RC_OK;
}
