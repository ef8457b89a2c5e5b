// The Linux load hook: a shared-object constructor and destructor around the library's
// state (api/startup.cpp). A destructor cannot tell an unload from the end of the
// process, so the plug-ins are always told and unloaded here.
#ifndef _WIN32
#include "api/startup.h"

__attribute__((constructor)) static void ZorLibraryLoad() { zor::LibraryAttach(); }
__attribute__((destructor)) static void ZorLibraryUnload() { zor::LibraryDetach(); }
#endif
