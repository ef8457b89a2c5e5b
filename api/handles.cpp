// Handle tests, error texts and the memory functions handed to hosts.
#include "page/page.h"
#include "platform/platform.h"
#include "zorlib40.h"

namespace {

constexpr size_t kImageRecordSize = 136;

// The null check and both access probes run before the tag is read, so the dereference below
// touches only memory that was just probed over the whole record size. A block that is readable
// but not writable fails too.
ZRESULT TestHandle(const void* handle, size_t size, uint32_t tag) {
  if (!handle || !zp::IsReadable(handle, size) || !zp::IsWritable(handle, size)) return RC_INVALID_ARG;
  return *static_cast<const uint32_t*>(handle) == tag ? RC_OK : RC_INVALID_ARG;
}

// Lookup kinds of FormatError.
constexpr int32_t kSeverityName = 0;
constexpr int32_t kFacilityName = 1;
constexpr int32_t kMessageText = 2;

}  // namespace

ZOR_EXTERN ZRESULT ZOR_CALL IMG_IsValidImageHandle(const void* handle) {
  return TestHandle(handle, kImageRecordSize, zor::kImageTag);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_IsValidPageHandle(const void* handle) {
  return TestHandle(handle, zor::kPageRecordSize, zor::kPageTag);
}

// FormatError answers with the text length on success, so a 16-character text gives 16 and not
// RC_OK. A buffer that is too small gets the cut, terminated text and an error code.
ZOR_EXTERN ZRESULT ZOR_CALL IMG_Err_FormatErrorCode(ZRESULT code, char* buffer, int32_t size) {
  return static_cast<ZRESULT>(FormatError(code, kMessageText, buffer, size));
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_Err_FormatFacility(ZRESULT code, char* buffer, int32_t size) {
  return static_cast<ZRESULT>(FormatError(code, kFacilityName, buffer, size));
}

// The top two bits of the code pick the name: 0x80000000 >> 30 is 2, "Error".
ZOR_EXTERN ZRESULT ZOR_CALL IMG_Err_FormatSeverity(ZRESULT code, char* buffer, int32_t size) {
  return static_cast<ZRESULT>(FormatError(code, kSeverityName, buffer, size));
}

ZOR_EXTERN void* ZOR_CALL ZOR_Alloc(uint32_t size) { return MKallocI(size, 255); }

ZOR_EXTERN void ZOR_CALL ZOR_Free(void* pointer) { MKfree(pointer); }
