// The loading and decoding exports: each load form wraps its source in a DSIO and hands
// it to the pipeline (image/load.cpp).
#include "base/zb_util.h"
#include "image/load.h"

namespace zor {
namespace {

// The checks every load form makes before it touches its source.
ZRESULT CheckLoadTarget(const Image* image) {
  if (!image) return RC_INVALID_ARG;
  if (image->pageCount != 0) return RC_IMAGE_NOT_EMPTY;
  return RC_OK;
}

// A stream factory's failure: RC_OUT_OF_MEMORY when no stream was made at all, else the
// code it gave (a file that cannot be opened, for example).
ZRESULT StreamFailure(ZRESULT rc) { return ZB_FAILED(rc) ? rc : RC_OUT_OF_MEMORY; }

}  // namespace
}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageLoadW(HIMAGE handle, const zb_wchar* path, uint32_t flags) {
  Image* image = AsImage(handle);
  ZRESULT rc = CheckLoadTarget(image);
  if (rc != RC_OK) return rc;
  if (!path) return RC_INVALID_ARG;
  DSIO* stream = nullptr;
  // Existing file, read access, shared for reading, normal attributes.
  rc = DReadWriteFile_Create(path, 3, ZB_IO_READ, 1, 128, &stream);
  if (!stream) return StreamFailure(rc);
  return LoadImageFromStream(image, stream, flags);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageLoadA(HIMAGE handle, const char* path, uint32_t flags) {
  Image* image = AsImage(handle);
  ZRESULT rc = CheckLoadTarget(image);
  if (rc != RC_OK) return rc;
  if (!path) return RC_INVALID_ARG;
  DStringW wide;
  if (wide.AppendNarrow(path) != RC_OK) return RC_OUT_OF_MEMORY;
  return IMG_ImageLoadW(handle, wide.c_str(), flags);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageLoadFromIStream(HIMAGE handle, void* istream, uint32_t flags) {
  Image* image = AsImage(handle);
  ZRESULT rc = CheckLoadTarget(image);
  if (rc != RC_OK) return rc;
  if (!istream) return RC_INVALID_ARG;
#ifdef _WIN32
  DSIO* stream = nullptr;
  rc = DIStreamBlock_Create(istream, ZB_IO_READ, &stream);
  if (!stream) return StreamFailure(rc);
  return LoadImageFromStream(image, stream, flags);
#else
  (void)flags;
  return RC_NOT_IMPLEMENTED;  // COM streams exist only on Windows
#endif
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageLoadFromMemory(HIMAGE handle, const void* data, uint64_t size) {
  Image* image = AsImage(handle);
  ZRESULT rc = CheckLoadTarget(image);
  if (rc != RC_OK) return rc;
  if ((size && !data) || size > static_cast<uint64_t>(INT64_MAX)) return RC_INVALID_ARG;
  DSIO* stream = nullptr;
  // Read-only: the block is never written through.
  rc = DFixedMemoryBlock_Create(const_cast<void*>(data), static_cast<int64_t>(size), ZB_IO_READ, &stream);
  if (!stream) return StreamFailure(rc);
  return LoadImageFromStream(image, stream, 0);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageLoadFromDSIO(HIMAGE handle, DSIO_* stream, uint32_t flags) {
  Image* image = AsImage(handle);
  ZRESULT rc = CheckLoadTarget(image);
  if (rc != RC_OK) return rc;
  if (!stream) return RC_INVALID_ARG;
  return LoadImageFromStream(image, stream, flags);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageDecodePage(HIMAGE handle, int32_t index) {
  Image* image = AsImage(handle);
  if (!image) return RC_INVALID_ARG;
  if (index < 0 || static_cast<uint64_t>(index) >= image->pageCount) return RC_OK;
  DecodeImagePage(image, static_cast<uint64_t>(index), nullptr);
  return image->lastResult;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageDecode(HPAGE handle) {
  Page* page = AsPage(handle);
  if (!page) return RC_INVALID_ARG;
  if (page->sourceIndex < 0) return RC_OK;
  Image* image = page->ownerImage;
  if (!image) return RC_FAILED;
  int64_t index = ImageIndexOf(image, page);
  if (index < 0) return RC_FAILED;
  DecodeImagePage(image, static_cast<uint64_t>(index), nullptr);
  return image->lastResult;
}
