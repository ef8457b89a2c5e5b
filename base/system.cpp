// Module loading by full path only, and the swap-folder check.
#include "platform/platform.h"
#include "zorbase40.h"

namespace {

// A full path: "X:\..." or "\\server\..." on Windows, "/..." (or "\...") elsewhere.
bool IsFullPath(const zb_wchar* p) {
  if (!p || !p[0]) return false;
#ifdef _WIN32
  bool drive = ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' && (p[2] == '\\' || p[2] == '/');
  bool unc = p[0] == '\\' && p[1] == '\\';
  return drive || unc;
#else
  return p[0] == '/' || p[0] == '\\';
#endif
}

}  // namespace

ZB_EXTERN_C ZB_API void* ZB_CALL SecureLoadLibrary(const zb_wchar* fullPath, void* reserved) {
  (void)reserved;
  // Never a bare or relative name: those would be searched for on PATH or in the
  // current folder, where anyone may have put a module of that name.
  if (!IsFullPath(fullPath)) return nullptr;
  return zp::LoadModule(fullPath);
}

ZB_EXTERN_C ZB_API int32_t ZB_CALL _CheckPath(const zb_wchar* path, int32_t flags) {
  (void)flags;
  if (!path || !path[0]) return static_cast<int32_t>(ZB_RC_INVALID_ARG);
  if (!zp::IsWritableFolder(path)) {
    return static_cast<int32_t>(zp::FileExists(path) ? ZB_RC_OS_ERROR(5) : ZB_RC_NOT_FOUND);
  }
  return 0;
}
