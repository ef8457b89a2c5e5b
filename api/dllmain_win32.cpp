// The Windows load hook: the process attach builds the library's state, the process
// detach tears it down (api/startup.cpp). Both run under the loader lock, so neither
// runs plug-in code: the plug-ins are scanned at the first registry query, and when the
// process is ending (reserved non-null) they are left to the system.
#ifdef _WIN32
#include <windows.h>

#include "api/startup.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      DisableThreadLibraryCalls(instance);
      zor::LibraryAttach();
      break;
    case DLL_PROCESS_DETACH:
      zor::LibraryDetach(reserved != nullptr);
      break;
    default:
      break;
  }
  return TRUE;
}
#endif
