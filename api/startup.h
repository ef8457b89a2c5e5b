// Library load and unload: builds the process-wide settings and tables, starts the
// format registry and registers the error facilities; undoes it all in reverse order.
// Called from the load hooks (api/dllmain_*.cpp) or directly by white-box tests.
#pragma once

#include "zorbase40.h"

namespace zor {

// Idempotent: a second call while attached does nothing.
void LibraryAttach();
// Idempotent: does nothing when not attached. processExit: the process is ending (the
// plug-ins are then left to the system, see StopFormatRegistry).
void LibraryDetach(bool processExit = false);

}  // namespace zor
