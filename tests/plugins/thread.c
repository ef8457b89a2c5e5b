/* zorpithread: a plug-in whose start-up does what the loader lock forbids, as plug-ins
 * over system codecs do: its init function starts a thread and waits for it. Format
 * 'THRD' is readable through a decoder that does nothing. init gives up after ten
 * seconds (a thread that cannot start while the loader lock is held never runs) and then
 * refuses the module, so a scan under that lock shows as a missing format, not a hang.
 *
 * Its done function writes the file named by ZORPITHREAD_DONE_FILE, when set, so that a
 * test can tell whether the library called it. */
#include <stdio.h>
#include <stdlib.h>

#include "stub_handlers.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

static const zb_wchar kName[] = {'T', 'h', 'r', 'e', 'a', 'd', 0};
static const zb_wchar kExtensions[] = {'*', '.', 't', 'h', 'r', 'd', 0};

static volatile int g_threadRan = 0;

#ifdef _WIN32
static DWORD WINAPI Worker(LPVOID arg) {
  (void)arg;
  g_threadRan = 1;
  return 0;
}
static int StartAndJoin(void) {
  HANDLE thread = CreateThread(NULL, 0, Worker, NULL, 0, NULL);
  if (!thread) return 0;
  DWORD waited = WaitForSingleObject(thread, 10000);
  CloseHandle(thread);
  return waited == WAIT_OBJECT_0 && g_threadRan;
}
#else
static void* Worker(void* arg) {
  (void)arg;
  g_threadRan = 1;
  return NULL;
}
static int StartAndJoin(void) {
  pthread_t thread;
  if (pthread_create(&thread, NULL, Worker, NULL) != 0) return 0;
  return pthread_join(thread, NULL) == 0 && g_threadRan;
}
#endif

static ZRESULT ZB_CALL Init(FormatModule* module) {
  (void)module;
  return StartAndJoin() ? ZB_RC_OK : ZB_RC_FAILED;
}

static ZRESULT ZB_CALL Done(FormatModule* module) {
  const char* path = getenv("ZORPITHREAD_DONE_FILE");
  (void)module;
  if (path && path[0]) {
    FILE* f = fopen(path, "w");
    if (f) {
      fputs("done\n", f);
      fclose(f);
    }
  }
  return ZB_RC_OK;
}


static ZRESULT ZB_CALL Describe(uint32_t index, FormatEntry* entry, FormatHandlers* handlers, VectorPageHandlers* pageHandlers) {
  (void)pageHandlers;
  if (index != 0) return ZB_RC_INVALID_ARG;
  entry->id = ZORPI_FOURCC('T', 'H', 'R', 'D');
  entry->name = kName;
  entry->extensions = kExtensions;
  entry->fillParams = &StubFillParams;
  handlers->create = &StubCreate;
  handlers->decodePage = &StubDecodePage;
  return ZB_RC_OK;
}

ZORPI_EXPORT ZRESULT ZB_CALL fmt_GetDllInfo(FormatModule* module, uint32_t reserved) {
  (void)reserved;
  if (module->size < ZORPI_MODULE_SIZE) return ZB_RC_INVALID_ARG;
  module->version = ZORPI_INTERFACE_VERSION;
  module->formatCount = 1;
  module->init = &Init;
  module->done = &Done;
  module->describe = &Describe;
  return ZB_RC_OK;
}
