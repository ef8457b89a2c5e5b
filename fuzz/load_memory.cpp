// Fuzz target for the load pipeline as a host meets it: IMG_ImageLoadFromMemory over the
// input, then every page decoded. Every registered format probes the input, so the
// target reaches each built-in reader through the library's own candidate order. Beyond
// the sanitizers it checks that a failed load leaves the image empty, that decoded pages
// have a size, and that nothing leaks once the image is destroyed.
#include <stdint.h>
#include <stdlib.h>

#include "zorbase40.h"
#include "zorlib40.h"

namespace {

// Files whose pages are larger than this are not decoded here: the library would put
// them in a swap file, the fuzzer would only run out of memory or time.
constexpr uint64_t kMaxPixels = 1u << 22;

// The page sizes the file claims, read without decoding; false when a page is too large.
bool SmallEnough(const uint8_t* data, size_t size) {
  HIMAGE image = nullptr;
  if (IMG_ImageCreateEmpty(&image) != RC_OK) abort();
  DSIO_* stream = nullptr;
  bool small = true;
  if (DFixedMemoryBlock_Create(const_cast<uint8_t*>(data), int64_t(size), ZB_IO_READ, &stream) == ZB_RC_OK &&
      int32_t(IMG_ImageLoadFromDSIO(image, stream, IMG_LOAD_NO_DECODE)) >= 0) {
    uint32_t count = 0;
    IMG_ImageGetPagesCount(image, &count);
    for (uint32_t i = 0; i < count && small; ++i) {
      HPAGE page = nullptr;
      uint32_t w = 0, h = 0;
      IMG_ImageGetPage(image, int32_t(i), &page);
      IMG_PageGetSize(page, &w, &h);
      small = uint64_t(w) * h <= kMaxPixels;
    }
  }
  IMG_ImageDestroy(image);
  return small;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!SmallEnough(data, size)) return 0;
  const int64_t live = MKGetLiveBlocks();
  HIMAGE image = nullptr;
  if (IMG_ImageCreateEmpty(&image) != RC_OK) abort();
  const ZRESULT rc = IMG_ImageLoadFromMemory(image, data, size);
  uint32_t count = 0;
  IMG_ImageGetPagesCount(image, &count);
  if (int32_t(rc) < 0 && count != 0) abort();  // a failed load leaves the image empty
  for (uint32_t i = 0; i < count; ++i) IMG_ImageDecodePage(image, int32_t(i));
  IMG_ImageGetPagesCount(image, &count);
  for (uint32_t i = 0; i < count; ++i) {
    HPAGE page = nullptr;
    uint32_t w = 0, h = 0, flags = 0;
    if (IMG_ImageGetPage(image, int32_t(i), &page) != RC_OK || IMG_PageGetSize(page, &w, &h) != RC_OK) abort();
    IMG_PageGetIntFlags(page, &flags);
    if (!(flags & IMG_PAGEFLAG_NOT_DECODED) && (w == 0 || h == 0)) abort();
    uint32_t colour = 0;
    if (!(flags & IMG_PAGEFLAG_NOT_DECODED) && w && h) IMG_PageGetPixel(page, int32_t(w - 1), int32_t(h - 1), &colour);
  }
  IMG_ImageDestroy(image);
  if (MKGetLiveBlocks() != live) abort();  // the image took everything it made with it
  return 0;
}
