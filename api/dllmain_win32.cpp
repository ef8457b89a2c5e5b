// The Windows load hook: the process attach builds the library's state, the process
// detach tears it down (api/startup.cpp).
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
      zor::LibraryDetach();
      break;
    default:
      break;
  }
  return TRUE;
}
#endif
