#include "dialogs/preview_worker.h"

#include <string.h>

#include "dialogs/dialog_common.h"
#include "dialogs/preview_pane.h"
#include "geometry/resample.h"
#include "image/image.h"

namespace zor::dialogs {

void FreeReport(WorkerReport* report) {
  if (!report) return;
  if (report->page) FreePage(report->page);
  zb::Delete(report);
}

namespace {

// What the decoder's progress function knows: whom to tell and which request it
// serves.
struct ProgressState {
  PreviewWorker* worker;
  uint32_t selection;
  int lastPermille;
};

// The file the worker opened last and keeps until it is decoded or no longer wanted.
struct Job {
  uint32_t selection = 0;
  wchar_t* path = nullptr;  // owned (MKallocI)
  HIMAGE image = nullptr;
  uint32_t formatIndex = 0;
  ProgressState progress = {};
};

void FreeJob(Job* job) {
  if (!job) return;
  if (job->image) IMG_ImageDestroy(job->image);
  MKfree(job->path);
  zb::Delete(job);
}

bool Wanted(PreviewWorker* w, uint32_t selection) {
  return w->latest.load(std::memory_order_acquire) == selection && WaitForSingleObject(w->cancel, 0) != WAIT_OBJECT_0;
}

// Called by the decoder and the scaler on the worker thread: stop as soon as the
// request is cancelled or superseded; otherwise post the progress now and then.
int ZB_CALL WorkerProgress(uint32_t done, uint32_t total, uint64_t user) {
  ProgressState* s = reinterpret_cast<ProgressState*>(user);
  if (!Wanted(s->worker, s->selection)) return 0;
  if (total) {
    int permille = int(uint64_t(done > total ? total : done) * 1000 / total);
    if (permille != s->lastPermille) {
      s->lastPermille = permille;
      PostMessageW(s->worker->pane, kWorkerMessage, kStepProgress, LPARAM((uint64_t(s->selection) << 32) | uint32_t(permille)));
    }
  }
  return 1;
}

// Posts a report; one the pane cannot receive any more is freed here.
void Post(PreviewWorker* w, uint32_t step, WorkerReport* report) {
  if (!report) return;
  if (!PostMessageW(w->pane, kWorkerMessage, step, reinterpret_cast<LPARAM>(report))) FreeReport(report);
}

WorkerReport* NewReport(uint32_t selection, ZRESULT result) {
  WorkerReport* r = zb::New<WorkerReport>();
  if (!r) return nullptr;
  r->selection = selection;
  r->result = result;
  r->noFileType = false;
  r->page = nullptr;
  return r;
}

// Takes the pending request, if any.
Job* TakeRequest(PreviewWorker* w) {
  EnterCriticalSection(&w->lock);
  wchar_t* path = w->pendingPath;
  uint32_t selection = w->pendingSelection;
  w->pendingPath = nullptr;
  LeaveCriticalSection(&w->lock);
  if (!path) return nullptr;
  Job* job = zb::New<Job>();
  if (!job) {
    MKfree(path);
    return nullptr;
  }
  job->selection = selection;
  job->path = path;
  job->progress = ProgressState{w, selection, -1};
  return job;
}

// Opens the file (its structure only) and reports the image rows, or the failure.
// Returns the job when it waits for its decode.
Job* Open(PreviewWorker* w, Job* job) {
  ZRESULT rc = IMG_ImageCreateEmpty(&job->image);
  if (rc == RC_OK) rc = IMG_ImageSetCallback(job->image, WorkerProgress, reinterpret_cast<uint64_t>(&job->progress));
  if (rc == RC_OK) rc = IMG_ImageLoadW(job->image, job->path, IMG_LOAD_NO_DECODE);
  if (RC_FAILED_CODE(rc)) {
    Post(w, kStepOpenFailed, NewReport(job->selection, rc));
    FreeJob(job);
    return nullptr;
  }
  job->formatIndex = uint32_t(rc);
  WorkerReport* report = NewReport(job->selection, RC_OK);
  if (report && AddImageRows(job->image, job->formatIndex, &report->rows, &report->noFileType) != RC_OK) report->rows.Clear();
  Post(w, kStepOpened, report);
  return job;
}

// A new page of the suggested format holding the decoded page resampled to the size,
// in place of page 0.
ZRESULT ResampleIntoNewPage(Image* image, Page* decoded, uint32_t format, uint32_t width, uint32_t height, DCallbackCascade* cascade) {
  Page* small = nullptr;
  ZRESULT rc = CreateFilledPage(width, height, format, 0xFF000000u, &small);
  if (rc != RC_OK) return rc;
  rc = CopyPageProperties(small, decoded);
  small->bgColor = decoded->bgColor;
  small->transparentColor = decoded->transparentColor;
  if (rc == RC_OK) {
    DCallbackCascade2DCallback(cascade, &small->callback);
    rc = IMG_PageScaleFrom(reinterpret_cast<HPAGE>(small), nullptr, reinterpret_cast<HPAGE>(decoded), nullptr, kResampleArea);
  }
  if (rc == RC_OK) {
    ImageDestroyPageAt(image, 0);
    rc = ImageInsert(image, 0, small);
  }
  if (rc != RC_OK) FreePage(small);
  return rc;
}

// Decodes page 0 and downscales it when it is large; reports the page or the failure.
void Decode(PreviewWorker* w, Job* job) {
  Image* image = AsImage(job->image);
  ZRESULT rc = RC_OK;
  Page* page = image->pageCount ? image->pages[0] : nullptr;
  if (!page) rc = RC_INDEX_OUT_OF_RANGE;
  else if (page->Width() == 0 || page->Height() == 0) rc = RC_INVALID_PAGE_FORMAT;
  if (rc != RC_OK) {
    Post(w, kStepDecodeFailed, NewReport(job->selection, rc));
    return;
  }
  uint32_t width = page->Width(), height = page->Height();
  bool downscale = (width > kPreviewMaxWidth || height > kPreviewMaxHeight) && page->format != PF_VECTOR;

  DCallback outer;
  outer.SetExtCallBack(WorkerProgress, reinterpret_cast<uint64_t>(&job->progress));
  DCallbackCascade cascade;
  cascade.InitInternalCallBack(&outer, downscale ? 2 : 1, 1000);
  DCallback inner;
  DCallbackCascade2DCallback(&cascade, &inner);
  cascade.CheckInternalCallBack(0);
  Page* decoded = DecodeImagePage(image, 0, &inner);
  rc = decoded ? (RC_FAILED_CODE(image->lastResult) ? image->lastResult : RC_OK) : (RC_FAILED_CODE(image->lastResult) ? image->lastResult : RC_FAILED);

  if (rc == RC_OK && downscale) {
    if (!cascade.CheckInternalCallBack(1) || !Wanted(w, job->selection)) {
      rc = RC_CANCELLED;
    } else {
      double f = double(kPreviewWidth) / width;
      if (double(kPreviewHeight) / height < f) f = double(kPreviewHeight) / height;
      uint32_t w2 = uint32_t(width * f), h2 = uint32_t(height * f);
      if (w2 == 0) w2 = 1;
      if (h2 == 0) h2 = 1;
      ResampleChoice choice = SelectResampleWorker(decoded->format, decoded->format, kResampleArea);
      if (choice.worker) {
        DCallbackCascade2DCallback(&cascade, &decoded->callback);
        rc = ScalePage(decoded, w2, h2, kResampleArea);
      } else {
        rc = ResampleIntoNewPage(image, decoded, choice.suggestedDestination, w2, h2, &cascade);
      }
    }
  }
  cascade.FinishInternalCallBack();
  if (rc != RC_OK) {
    Post(w, kStepDecodeFailed, NewReport(job->selection, rc));
    return;
  }
  Page* result = ImageTake(image, 0);
  // The page leaves the worker: no callback of the worker's may stay on it.
  zb_Cb_Init(&result->callback);
  WorkerReport* report = NewReport(job->selection, RC_OK);
  if (!report) {
    FreePage(result);
    return;
  }
  report->page = result;
  Post(w, kStepDecoded, report);
}

DWORD WINAPI WorkerMain(void* parameter) {
  PreviewWorker* w = static_cast<PreviewWorker*>(parameter);
  HANDLE waits[3] = {w->start, w->quit, w->decode};
  Job* job = nullptr;
  for (;;) {
    DWORD which = WaitForMultipleObjects(3, waits, FALSE, INFINITE);
    if (which == WAIT_OBJECT_0 + 1 || which == WAIT_FAILED) break;
    if (which == WAIT_OBJECT_0) {
      FreeJob(job);
      job = TakeRequest(w);
      if (!job) continue;
      // A decode signal meant for the file before must not start this one early.
      ResetEvent(w->decode);
      if (!Wanted(w, job->selection)) {
        FreeJob(job);
        job = nullptr;
        continue;
      }
      job = Open(w, job);
    } else if (which == WAIT_OBJECT_0 + 2) {
      if (job && Wanted(w, job->selection)) Decode(w, job);
      FreeJob(job);
      job = nullptr;
    }
  }
  FreeJob(job);
  SetEvent(w->ended);
  return 0;
}

void CloseEvents(PreviewWorker* w) {
  for (HANDLE* h : {&w->cancel, &w->start, &w->decode, &w->quit, &w->ended})
    if (*h) {
      CloseHandle(*h);
      *h = nullptr;
    }
}

}  // namespace

ZRESULT StartPreviewWorker(HWND pane, PreviewWorker** out) {
  *out = nullptr;
  PreviewWorker* w = zb::New<PreviewWorker>();
  if (!w) return RC_OUT_OF_MEMORY;
  InitializeCriticalSection(&w->lock);
  w->pane = pane;
  w->cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  w->start = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  w->decode = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  w->quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  w->ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ZRESULT rc = RC_OK;
  if (!w->cancel || !w->start || !w->decode || !w->quit || !w->ended) rc = LastErrorCode();
  if (rc == RC_OK) {
    w->thread = CreateThread(nullptr, 0, WorkerMain, w, 0, nullptr);
    if (!w->thread) rc = LastErrorCode();
  }
  if (rc != RC_OK) {
    CloseEvents(w);
    DeleteCriticalSection(&w->lock);
    zb::Delete(w);
    return rc;
  }
  *out = w;
  return RC_OK;
}

uint32_t NewSelection(PreviewWorker* w) {
  SetEvent(w->cancel);
  return w->latest.fetch_add(1, std::memory_order_acq_rel) + 1;
}

ZRESULT RequestOpen(PreviewWorker* w, const wchar_t* path, uint32_t selection) {
  size_t n = wcslen(path);
  wchar_t* copy = static_cast<wchar_t*>(MKallocI((n + 1) * sizeof(wchar_t), 255));
  if (!copy) return RC_OUT_OF_MEMORY;
  memcpy(copy, path, (n + 1) * sizeof(wchar_t));
  EnterCriticalSection(&w->lock);
  MKfree(w->pendingPath);
  w->pendingPath = copy;
  w->pendingSelection = selection;
  LeaveCriticalSection(&w->lock);
  SetEvent(w->start);
  return RC_OK;
}

void RequestDecode(PreviewWorker* w) { SetEvent(w->decode); }

void StopPreviewWorker(PreviewWorker* w) {
  if (!w) return;
  SetEvent(w->cancel);
  w->latest.fetch_add(1, std::memory_order_acq_rel);
  SetEvent(w->quit);
  // The worker never waits for this thread, so this wait ends as soon as the work in
  // progress notices the cancel.
  if (w->thread) {
    WaitForSingleObject(w->thread, INFINITE);
    CloseHandle(w->thread);
  }
  CloseEvents(w);
  MKfree(w->pendingPath);
  DeleteCriticalSection(&w->lock);
  zb::Delete(w);
}

}  // namespace zor::dialogs
