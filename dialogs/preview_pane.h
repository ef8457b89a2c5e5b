// The open dialog's side pane: a picture of the selected file's first page above, a
// list of facts about the file below, divided by a splitter.
//
// Opening and decoding run on a worker thread (the library's only thread), so that the
// dialog stays responsive. The two threads talk like this:
//
//   dialog thread                                  worker thread
//   SelectPath: cancel set, selection number + 1,
//     the file's shell icon, timer 0x1000 (300 ms)
//   timer 0x1000: cancel reset, the file rows;
//     a file: the request (its own copy of the
//     path and its selection number), start set ──► opens the file (structure only)
//                                            ◄── step 2: the image rows  (or step 5: failure)
//   step 2: the rows, timer 0x1001 (300 ms)
//   timer 0x1001: decode set ──────────────────► decodes page 0, downscales it
//                                            ◄── step 6: progress (any number)
//                                            ◄── step 4: the page (or step 3: failure)
//   step 4: the picture shows the page
//
// The worker only ever posts (WM_APP + 13, wParam = the step, lParam = a report or the
// progress); it never waits for the dialog thread, so the dialog thread may wait for it.
// Every report carries the selection number of its request, and the pane drops reports
// of any selection but the latest. The decoder's progress answers "stop" as soon as
// cancel is set or a newer selection exists, so closing the dialog or moving on ends the
// work in progress within a moment. Destroying the pane sets cancel and quit, waits for
// the worker to end and then frees whatever reports are still queued.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "dialogs/file_info.h"
#include "dialogs/side_pane.h"
#include "page/page.h"

namespace zor::dialogs {

extern const wchar_t kPreviewWindowClass[];  // "ZOR_IMG_PREVIEW"
constexpr UINT kWorkerMessage = WM_APP + 13;  // 0x800D
constexpr UINT_PTR kStartTimer = 0x1000;
constexpr UINT_PTR kDecodeTimer = 0x1001;
constexpr UINT kSelectionDelay = 300;  // ms, both timers

// Worker steps (wParam of kWorkerMessage).
enum WorkerStep : uint32_t {
  kStepOpened = 2,  // the image rows
  kStepDecodeFailed = 3,
  kStepDecoded = 4,  // the picture
  kStepOpenFailed = 5,
  kStepProgress = 6,  // lParam: selection << 32 | progress in 1/1000
};

// Pages above either limit are shown downscaled to fit 800 x 600.
constexpr uint32_t kPreviewMaxWidth = 1600, kPreviewMaxHeight = 1200;
constexpr uint32_t kPreviewWidth = 800, kPreviewHeight = 600;

struct PreviewWorker;  // preview_worker.cpp

class PreviewPane : public SidePane {
 public:
  PreviewPane();
  ~PreviewPane() override;

  // Starts looking at a path (dialog thread): what was shown goes, the file's icon
  // comes, and the file is opened once the path stayed selected for 300 ms.
  void SelectPath(const wchar_t* path);

  HWND picture() const { return m_picture; }
  HWND progressBar() const { return m_progress; }
  HWND infoList() const { return m_list; }
  HWND splitterWindow() const;
  // The page shown (owned by the pane), or null.
  Page* shownPage() const { return m_page; }
  bool showsIcon() const { return m_icon != nullptr; }
  const wchar_t* currentPath() const { return m_currentPath.c_str(); }
  // The worker thread (null before creation and after destruction).
  HANDLE workerThread() const;
  // Reports handled and dropped as stale (for tests).
  uint32_t droppedReports() const { return m_dropped; }

  // The picture window's painting (exposed for the window procedure).
  void PaintPicture(HDC dc, const RECT& client);

 protected:
  bool OnCreate() override;
  void OnSize(int width, int height) override;
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) override;
  void OnDestroy() override;
  void ApplyLayoutValues(const DialogSettings& settings) override;
  void RecordLayoutValues(DialogSettings* settings) const override;

 private:
  void OnStartTimer();
  void OnWorkerMessage(WPARAM step, LPARAM data);
  void ShowPage(Page* page);
  void DropPicture();
  void ClearList();
  void AddRows(const InfoRows& rows);
  void AddErrorRow(ZRESULT code);
  void HideProgress();
  void StopWorker();

  HWND m_picture = nullptr;
  HWND m_progress = nullptr;
  HWND m_list = nullptr;
  class Splitter* m_splitter = nullptr;
  PreviewWorker* m_worker = nullptr;
  DStringW m_requestedPath;
  DStringW m_currentPath;
  Page* m_page = nullptr;
  HICON m_icon = nullptr;
  SIZE m_iconSize = {0, 0};
  uint32_t m_selection = 0;  // the number of the latest selection
  ZRESULT m_result = RC_OK;
  uint32_t m_dropped = 0;
};

}  // namespace zor::dialogs
