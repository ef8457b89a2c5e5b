// Module loading by full path only, and the swap-folder check.
#include "platform/platform.h"
#include "zorbase40.h"

ZB_EXTERN_C ZB_API void* ZB_CALL SecureLoadLibrary(const zb_wchar* fullPath, void* reserved) {
  (void)reserved;
  // The platform refuses bare and relative names: those would be searched for on PATH
  // or in the current folder, where anyone may have put a module of that name.
  return zp::LoadModule(fullPath);
}

ZB_EXTERN_C ZB_API int32_t ZB_CALL _CheckPath(const zb_wchar* path, int32_t flags) {
  (void)flags;
  if (!path || !path[0]) return static_cast<int32_t>(ZB_RC_INVALID_ARG);
  if (!zp::IsWritableFolder(path)) return static_cast<int32_t>(zp::FileExists(path) ? ZB_RC_OS_ERROR(5) : ZB_RC_NOT_FOUND);
  return 0;
}
