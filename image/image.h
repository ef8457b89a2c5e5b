// The Image record: an ordered list of pages plus the file they were loaded from.
//
// The image owns every page in its list (each has ownerImage = the image) and, while
// some pages still wait for decoding (sourceIndex >= 0), the source stream and the
// source format's handle. A save keeps its per-page working copies in saveWork and
// frees them before it returns (FreeSaveWork).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "page/page.h"
#include "zorlib40.h"
#include "zorplugin40.h"

namespace zor {

constexpr uint32_t kImageRecordSize = 136;

// A save's per-page working lists (one entry per page to write).
struct SaveWork {
  PageContent** pages;  // the pages' own content (not owned)
  PageContent** targets;  // owned copies the module adjusts: own parameter list; a
                          // pixel store only for whole-page saves
  uint32_t* flags;  // per-page flag words the module may set
  FormatOperationList** hints;  // owned conversion hint lists
  uint64_t count;
};

struct Image {
  uint32_t tag;  // kImageTag
  uint32_t reserved0;
  Page** pages;  // MKallocI array
  uint64_t pageCount;
  uint64_t pageCapacity;
  DSIO* sourceStream;  // owned; null when none
  void* sourceHandle;  // from the source format's create handler
  const FormatHandlers* sourceHandlers;
  ZRESULT lastResult;  // of the last decode, insert or save step that stores it here
  uint32_t reserved1;
  SaveWork saveWork;
  uint32_t formatIndex;  // registry index of the target format during a save
  uint32_t reserved2;
  IMG_PROGRESS_FN callbackFunction;
  uint64_t callbackUser;
  uint64_t reserved3;
};
static_assert(sizeof(Image) == kImageRecordSize, "the image record is 136 bytes");
static_assert(offsetof(Image, tag) == 0 && offsetof(Image, pages) == 8 && offsetof(Image, sourceStream) == 32);

// The image record behind a host handle (null stays null; the tag is not tested).
inline Image* AsImage(HIMAGE handle) { return reinterpret_cast<Image*>(handle); }

// Inserts `page` before position `at` (at <= pageCount) and makes the image its owner.
// RC_OK or RC_OUT_OF_MEMORY (then nothing changed).
ZRESULT ImageInsert(Image* image, uint64_t at, Page* page);
// Takes the page at `at` out of the list; its ownerImage becomes null. Returns it.
Page* ImageTake(Image* image, uint64_t at);
// Position of the page in the list, or -1.
int64_t ImageIndexOf(const Image* image, const Page* page);
// Destroys the page at `at` (taken out of the list first).
void ImageDestroyPageAt(Image* image, uint64_t at);
// True when some page of the image still waits for decoding.
bool ImageHasUndecodedPages(const Image* image);
// Releases the source file: undecoded pages are destroyed (last to first), then the
// source format's close handler runs and the stream is destroyed.
void CloseFileData(Image* image);
// Frees the save work lists (targets with their parameter lists and pixel stores, hint
// lists, arrays) and zeroes them.
void FreeSaveWork(Image* image);

// Decodes the page at `index` of the image with `callback` (null: the page's own),
// storing the outcome in image->lastResult; returns the page, or null when the index is
// outside the image or decoding failed. Provided by the load pipeline (image/load.cpp).
Page* DecodeImagePage(Image* image, uint64_t index, DCallback_* callback);

}  // namespace zor
