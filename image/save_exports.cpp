// The saving and in-file editing exports: each opens its stream, then runs the save
// pipeline (image/save.cpp). A save is prepared before its file is opened, so a save
// that cannot start leaves the file system as it was.
#include "base/zb_util.h"
#include "image/load.h"
#include "image/save.h"
#include "platform/platform.h"

namespace zor {
namespace {

// Read and write access; the runtime shares its files itself.
constexpr uint32_t kReadWrite = ZB_IO_READ | ZB_IO_WRITE;
constexpr uint32_t kCreateNew = 1;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kOpenAlways = 4;

ZRESULT StreamFailure(ZRESULT rc) { return ZB_FAILED(rc) ? rc : RC_OUT_OF_MEMORY; }

// A save or insertion into `stream`. For an insertion a stream holding data decides the
// target format; an empty one makes it an ordinary save.
ZRESULT SaveToStream(Image* image, DSIO* stream, SaveRequest request) {
  int32_t fileFormat = -1;
  if (request.insert) {
    if (stream->GetDataSize() > 0) {
      const ZRESULT detected = DetectStreamFormat(stream);
      if (ZB_FAILED(detected)) {
        image->lastResult = detected;
        return detected;
      }
      fileFormat = detected;
    } else {
      request.insert = false;
    }
  }
  ZRESULT rc = PrepareImageSave(image, request, fileFormat);
  if (ZB_FAILED(rc)) return rc;
  return WritePreparedSave(image, stream, request);
}

// Opens `path` with `creation` and saves or inserts into it. A file this call created
// is removed again when writing fails, so a failed save leaves no partial new file.
ZRESULT SaveToPath(Image* image, const zb_wchar* path, uint32_t creation, const SaveRequest& request) {
  if (!image || !path) return RC_INVALID_ARG;
  if (!request.insert) {
    // Prepare first: a save that cannot start does not create or truncate the file.
    ZRESULT rc = PrepareImageSave(image, request, -1);
    if (ZB_FAILED(rc)) return rc;
  }
  const bool existed = zp::FileExists(path);
  DSIO* stream = nullptr;
  ZRESULT rc = DReadWriteFile_Create(path, creation, kReadWrite, 1, 128, &stream);
  if (!stream) {
    FreeSaveWork(image);
    rc = StreamFailure(rc);
    image->lastResult = rc;
    return rc;
  }
  if (request.insert) rc = SaveToStream(image, stream, request);
  else rc = WritePreparedSave(image, stream, request);
  zb_Release(stream);
  if (ZB_FAILED(rc) && (creation == kCreateNew || !existed)) zp::DeletePath(path);
  return rc;
}

ZRESULT EditPath(const zb_wchar* path, uint32_t first, uint32_t count, int64_t moveTarget, IMG_PROGRESS_FN callback, uint64_t user) {
  if (!path) return RC_INVALID_ARG;
  DSIO* stream = nullptr;
  ZRESULT rc = DReadWriteFile_Create(path, kOpenExisting, kReadWrite, 1, 128, &stream);
  if (!stream) return StreamFailure(rc);
  rc = EditPagesInStream(stream, first, count, moveTarget, callback, user);
  zb_Release(stream);
  return rc;
}

// Runs `body` with the wide form of a narrow path.
template <class Body>
ZRESULT WithWidePath(const char* path, Body body) {
  if (!path) return RC_INVALID_ARG;
  DStringW wide;
  if (wide.AppendNarrow(path) != RC_OK) return RC_OUT_OF_MEMORY;
  return body(wide.c_str());
}

#ifdef _WIN32
ZRESULT OpenIStream(void* istream, DSIO** out) {
  *out = nullptr;
  if (!istream) return RC_INVALID_ARG;
  ZRESULT rc = DIStreamBlock_Create(istream, kReadWrite, out);
  return *out ? RC_OK : StreamFailure(rc);
}
#endif

}  // namespace
}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageSaveToFileW(HIMAGE handle, const zb_wchar* path, uint32_t mode) {
  return SaveToPath(AsImage(handle), path, mode, SaveRequest{false, 0});
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageSaveToFileA(HIMAGE handle, const char* path, uint32_t mode) {
  if (!handle) return RC_INVALID_ARG;
  return WithWidePath(path, [&](const zb_wchar* wide) { return IMG_ImageSaveToFileW(handle, wide, mode); });
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageSaveToDSIO(HIMAGE handle, DSIO_* stream) {
  Image* image = AsImage(handle);
  if (!image || !stream) return RC_INVALID_ARG;
  return SaveToStream(image, stream, SaveRequest{false, 0});
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageSaveToIStream(HIMAGE handle, void* istream) {
  Image* image = AsImage(handle);
  if (!image || !istream) return RC_INVALID_ARG;
#ifdef _WIN32
  ZRESULT rc = PrepareImageSave(image, SaveRequest{false, 0}, -1);
  if (ZB_FAILED(rc)) return rc;
  DSIO* stream = nullptr;
  rc = OpenIStream(istream, &stream);
  if (rc != RC_OK) {
    FreeSaveWork(image);
    image->lastResult = rc;
    return rc;
  }
  rc = WritePreparedSave(image, stream, SaveRequest{false, 0});
  zb_Release(stream);
  return rc;
#else
  return RC_NOT_IMPLEMENTED;  // COM streams exist only on Windows
#endif
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageInsertPagesToFileW(HIMAGE handle, const zb_wchar* path, uint32_t position) {
  return SaveToPath(AsImage(handle), path, kOpenAlways, SaveRequest{true, position});
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageInsertPagesToFileA(HIMAGE handle, const char* path, uint32_t position) {
  if (!handle) return RC_INVALID_ARG;
  return WithWidePath(path, [&](const zb_wchar* wide) { return IMG_ImageInsertPagesToFileW(handle, wide, position); });
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageInsertPagesToIStream(HIMAGE handle, void* istream, uint32_t position) {
  Image* image = AsImage(handle);
  if (!image || !istream) return RC_INVALID_ARG;
#ifdef _WIN32
  DSIO* stream = nullptr;
  ZRESULT rc = OpenIStream(istream, &stream);
  if (rc != RC_OK) return rc;
  rc = SaveToStream(image, stream, SaveRequest{true, position});
  zb_Release(stream);
  return rc;
#else
  (void)position;
  return RC_NOT_IMPLEMENTED;
#endif
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageDeletePagesInFileW(const zb_wchar* path, uint32_t first, uint32_t count, IMG_PROGRESS_FN callback, uint64_t user) {
  return EditPath(path, first, count, -1, callback, user);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageDeletePagesInFileA(const char* path, uint32_t first, uint32_t count, IMG_PROGRESS_FN callback, uint64_t user) {
  return WithWidePath(path, [&](const zb_wchar* wide) { return EditPath(wide, first, count, -1, callback, user); });
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageMovePagesInFileW(const zb_wchar* path, uint32_t first, uint32_t count, uint32_t target, IMG_PROGRESS_FN callback, uint64_t user) {
  return EditPath(path, first, count, target, callback, user);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageMovePagesInFileA(const char* path, uint32_t first, uint32_t count, uint32_t target, IMG_PROGRESS_FN callback, uint64_t user) {
  return WithWidePath(path, [&](const zb_wchar* wide) { return EditPath(wide, first, count, target, callback, user); });
}

// The in-stream edits share one body: delete when moveTarget is negative.
static ZRESULT EditIStream(void* istream, uint32_t first, uint32_t count, int64_t moveTarget, IMG_PROGRESS_FN callback, uint64_t user) {
#ifdef _WIN32
  DSIO* stream = nullptr;
  ZRESULT rc = OpenIStream(istream, &stream);
  if (rc != RC_OK) return rc;
  rc = EditPagesInStream(stream, first, count, moveTarget, callback, user);
  zb_Release(stream);
  return rc;
#else
  (void)first, (void)count, (void)moveTarget, (void)callback, (void)user;
  return istream ? RC_NOT_IMPLEMENTED : RC_INVALID_ARG;
#endif
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageDeletePagesInIStream(void* istream, uint32_t first, uint32_t count, IMG_PROGRESS_FN callback, uint64_t user) {
  return EditIStream(istream, first, count, -1, callback, user);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_ImageMovePagesInIStream(void* istream, uint32_t first, uint32_t count, uint32_t target, IMG_PROGRESS_FN callback, uint64_t user) {
  return EditIStream(istream, first, count, target, callback, user);
}
