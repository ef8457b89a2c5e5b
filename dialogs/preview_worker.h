// The preview worker: one thread per preview pane that opens the selected file and
// decodes and downscales its first page, reporting to the pane window by posted
// messages only (see preview_pane.h for the protocol). It touches no window.
#pragma once

#include <windows.h>

#include <atomic>
#include <stdint.h>

#include "dialogs/file_info.h"
#include "page/page.h"

namespace zor::dialogs {

// What one step reports (lParam of the worker message for steps 2 to 5). The pane
// frees it with FreeReport, also when it drops it.
struct WorkerReport {
  uint32_t selection;  // the request it answers
  ZRESULT result;
  InfoRows rows;  // step 2
  bool noFileType;  // step 2: the page names no format (the pane beeps)
  Page* page;  // step 4: the decoded, downscaled first page (owned)
};
void FreeReport(WorkerReport* report);

struct PreviewWorker {
  // cancel: manual reset; start, decode: auto reset; quit, ended: manual reset.
  HANDLE cancel = nullptr, start = nullptr, decode = nullptr, quit = nullptr, ended = nullptr;
  HANDLE thread = nullptr;
  HWND pane = nullptr;
  std::atomic<uint32_t> latest{0};  // number of the newest selection
  CRITICAL_SECTION lock;  // guards the pending request
  wchar_t* pendingPath = nullptr;  // the request not yet taken by the worker (MKallocI)
  uint32_t pendingSelection = 0;
};

// Makes the five events, then the thread. Reports go to `pane`.
ZRESULT StartPreviewWorker(HWND pane, PreviewWorker** out);
// A new selection: cancel is set and every older request becomes stale. Returns the
// selection's number.
uint32_t NewSelection(PreviewWorker* worker);
// Hands the worker its own copy of the path with the selection's number and sets start.
ZRESULT RequestOpen(PreviewWorker* worker, const wchar_t* path, uint32_t selection);
// Sets decode (the worker decodes the file it opened last, if it is still wanted).
void RequestDecode(PreviewWorker* worker);
// Sets cancel and quit, waits for the thread to end, closes the events and frees the
// worker. Reports already posted stay in the pane's queue.
void StopPreviewWorker(PreviewWorker* worker);

}  // namespace zor::dialogs
