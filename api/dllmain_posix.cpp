// The Linux load hook: a shared-object constructor and destructor around the library's
// state (api/startup.cpp).
#ifndef _WIN32
#include "api/startup.h"

__attribute__((constructor)) static void ZorLibraryLoad() { zor::LibraryAttach(); }
__attribute__((destructor)) static void ZorLibraryUnload() { zor::LibraryDetach(); }
#endif
