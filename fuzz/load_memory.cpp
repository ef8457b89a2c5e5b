// Fuzz target for the load pipeline as a host meets it: IMG_ImageLoadFromMemory over the
// input, then every page decoded. Every registered format probes the input, so the
// target reaches each built-in reader through the library's own candidate order. What
// decodes is then saved again (in an image type picked by the input's last byte, so the
// conversions and colour reduction see odd pages too) and the output reloaded. Beyond
// the sanitizers it checks that a failed load leaves the image empty, that decoded pages
// have a size, that a save leaves the pages as they were and writes a file that loads
// with the same size, and that nothing leaks once the images are destroyed.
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

// Saving converts and reduces colours: kept to small pages so the runs stay quick.
constexpr uint64_t kMaxSavedPixels = 1u << 16;
constexpr uint32_t kImageTypeKey = 0x49545950;  // 'ITYP'

// Saves the image into memory and loads the result again; aborts when a successful
// save changed the first page or wrote something that does not load at its size.
void SaveAndReload(HIMAGE image, uint8_t choice) {
  HPAGE first = nullptr;
  uint32_t w = 0, h = 0, format = 0, flags = 0;
  if (IMG_ImageGetPage(image, 0, &first) != RC_OK) return;
  IMG_PageGetIntFlags(first, &flags);
  if (flags & IMG_PAGEFLAG_NOT_DECODED) return;
  IMG_PageGetSize(first, &w, &h);
  IMG_PageGetFormat(first, &format);
  if (uint64_t(w) * h > kMaxSavedPixels) return;
  IMG_PageSetFormatLongParameter(first, kImageTypeKey, 1 + choice % 21);
  DSIO_* out = nullptr;
  if (DMemoryBlock_Create(&out) != ZB_RC_OK) abort();
  const ZRESULT saved = IMG_ImageSaveToDSIO(image, out);
  uint32_t w2 = 0, h2 = 0, format2 = 0;
  IMG_PageGetSize(first, &w2, &h2);
  IMG_PageGetFormat(first, &format2);
  if (w2 != w || h2 != h || format2 != format) abort();  // a save works on copies
  if (int32_t(saved) >= 0) {
    const int64_t size = out->GetDataSize();
    uint8_t* bytes = static_cast<uint8_t*>(malloc(size_t(size)));
    uint32_t done = 0;
    if (!bytes || out->Seek(0, ZB_SEEK_SET, nullptr) != ZB_RC_OK || out->Read(bytes, uint32_t(size), &done) != ZB_RC_OK || done != uint64_t(size)) abort();
    HIMAGE back = nullptr;
    if (IMG_ImageCreateEmpty(&back) != RC_OK) abort();
    if (int32_t(IMG_ImageLoadFromMemory(back, bytes, uint64_t(size))) < 0) abort();
    HPAGE page = nullptr;
    IMG_ImageGetPage(back, 0, &page);
    IMG_PageGetSize(page, &w2, &h2);
    if (w2 != w || h2 != h) abort();
    IMG_ImageDestroy(back);
    free(bytes);
  }
  out->Destroy(1);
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
  if (count != 0) SaveAndReload(image, size ? data[size - 1] : 0);
  IMG_ImageDestroy(image);
  if (MKGetLiveBlocks() != live) abort();  // the image took everything it made with it
  return 0;
}
