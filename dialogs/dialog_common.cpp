/*
 * Keeps one process-wide registrar of window classes, whose destructor unregisters them under the
 * same module handle they were registered with. That handle is looked up from the address of a
 * function in this code, so it names the module that really holds the window procedures. The
 * remaining helpers keep no state between calls and hand results back through the caller's buffer
 * or string.
 */
#include "dialogs/dialog_common.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace zor::dialogs {
namespace {

// Classes of a library are not unregistered by the system when the library unloads;
// a host that unloads and reloads us would otherwise find classes whose procedures
// point into the old image.
class ClassRegistrar {
 public:
  ~ClassRegistrar() {
    for (int i = 0; i < m_count; ++i) UnregisterClassW(m_names[i], LibraryInstance());
  }
  bool Register(WNDCLASSEXW wc) {
    AcquireSRWLockExclusive(&m_lock);
    bool ok = RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    // Registering a class again ends in ERROR_CLASS_ALREADY_EXISTS, which also counts as ok, so
    // Known keeps its name from being stored twice. Only the pointer is stored.
    if (ok && !Known(wc.lpszClassName) && m_count < kMaxClasses) m_names[m_count++] = wc.lpszClassName;
    ReleaseSRWLockExclusive(&m_lock);
    return ok;
  }

 private:
  // Window class names are case-insensitive in Windows, hence lstrcmpiW.
  bool Known(const wchar_t* name) const {
    for (int i = 0; i < m_count; ++i)
      if (lstrcmpiW(m_names[i], name) == 0) return true;
    return false;
  }
  static constexpr int kMaxClasses = 16;
  SRWLOCK m_lock = SRWLOCK_INIT;
  const wchar_t* m_names[kMaxClasses] = {};  // static strings of the dialog code
  int m_count = 0;
};

ClassRegistrar g_classes;

}  // namespace

HINSTANCE LibraryInstance() {
  HMODULE module = nullptr;
  // FROM_ADDRESS makes the second argument an address inside the module, not a name.
  // UNCHANGED_REFCOUNT means no FreeLibrary is owed for the handle.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, reinterpret_cast<LPCWSTR>(&LibraryInstance), &module);
  return module;
}

bool RegisterWindowClassOnce(WNDCLASSEXW wc) {
  wc.cbSize = sizeof wc;
  wc.hInstance = LibraryInstance();
  return g_classes.Register(wc);
}

HMODULE LoadSystemLibrary(const wchar_t* fileName) {
  wchar_t path[MAX_PATH + 32];
  UINT n = GetSystemDirectoryW(path, MAX_PATH);
  // When the buffer is too small the call returns the size it needs, so a large n is a failure
  // too.
  if (n == 0 || n >= MAX_PATH) return nullptr;
  if (path[n - 1] != '\\') path[n++] = '\\';
  size_t len = wcslen(fileName);
  // With 292 elements, n + len may reach 291, which leaves one for the terminator.
  if (n + len >= sizeof path / sizeof path[0]) return nullptr;
  memcpy(path + n, fileName, (len + 1) * sizeof(wchar_t));
  return static_cast<HMODULE>(SecureLoadLibrary(path, nullptr));
}

namespace {
OSVERSIONINFOW Version() {
  OSVERSIONINFOW v = {};
  v.dwOSVersionInfoSize = sizeof v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GetVersionExW(&v);
#pragma GCC diagnostic pop
  return v;
}
}  // namespace

DWORD OsMajorVersion() { return Version().dwMajorVersion; }

bool OsAtLeast(DWORD major, DWORD minor) {
  OSVERSIONINFOW v = Version();
  // The minor version counts only when the majors are equal: 10.0 satisfies a request for 6.1.
  return v.dwPlatformId == VER_PLATFORM_WIN32_NT && (v.dwMajorVersion > major || (v.dwMajorVersion == major && v.dwMinorVersion >= minor));
}

void CopyText(wchar_t* dest, const wchar_t* src, size_t size) {
  if (!dest || size == 0) return;
  size_t i = 0;
  for (; src && src[i] && i + 1 < size; ++i) dest[i] = src[i];
  dest[i] = 0;
}

ZRESULT WindowText(HWND hwnd, DStringW* out) {
  out->Empty();
  int n = GetWindowTextLengthW(hwnd);
  if (n <= 0) return RC_OK;
  // GetWindowTextW needs room for the terminator; the string keeps the characters.
  zb::Buffer raw(static_cast<size_t>(n + 1) * sizeof(wchar_t));
  if (!raw) return RC_OUT_OF_MEMORY;
  wchar_t* p = reinterpret_cast<wchar_t*>(raw.data());
  int got = GetWindowTextW(hwnd, p, n + 1);
  // The text can change between the two calls, so the length copied is the one GetWindowTextW
  // returned.
  return out->Copy(p, got > 0 ? got : 0);
}

ZRESULT FormatWide(DStringW* out, const char* format, ...) {
  char narrow[512];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(narrow, sizeof narrow, format, args);
  va_end(args);
  if (n < 0) return RC_FAILED;
  out->Empty();
  // vsnprintf returns the untruncated length: a result of 600 appends the 511 characters that
  // fitted.
  return out->AppendNarrow(narrow, n < static_cast<int>(sizeof narrow) ? n : static_cast<int>(sizeof narrow) - 1);
}

}  // namespace zor::dialogs
