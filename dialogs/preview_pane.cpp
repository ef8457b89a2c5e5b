/*
 * Builds the picture window, its progress bar and the fact list inside a splitter, and fills them
 * from the file system, the shell and the worker's reports. A selection first shows the shell
 * icon, the start timer then adds the file rows and hands the path to the worker, and
 * OnWorkerMessage turns the answers into image rows, a page or an error row. m_selection ties
 * these steps together: an answer carrying another number changes nothing on screen. The pane owns
 * m_page and m_icon, and PaintPicture prefers the page, then the icon, then a plain fill. On
 * destruction the worker must end before the message queue is drained.
 */
#include "dialogs/preview_pane.h"

#include <commctrl.h>
#include <shellapi.h>

#include "dialogs/dialog_common.h"
#include "dialogs/preview_worker.h"
#include "dialogs/splitter.h"

namespace zor::dialogs {

const wchar_t kPreviewWindowClass[] = L"ZOR_IMG_PREVIEW";

namespace {

constexpr UINT kListId = 200;
constexpr int kFirstColumnWidth = 50, kSecondColumnWidth = 50;
constexpr DWORD kListStyle = 0x5000800D;  // child, visible, report, single selection, selection always shown, no sort header
constexpr DWORD kListExStyle = 0x420;  // full-row selection, info tips
constexpr int kMinPictureHeight = 40, kMinListHeight = 40;

// The pane pointer arrives through the last argument of CreateWindowExW and is stored at
// WM_NCCREATE. Messages sent before that find null, hence the checks on pane.
LRESULT CALLBACK PictureProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  PreviewPane* pane = reinterpret_cast<PreviewPane*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
      break;
    // Claims the erase as done, because PaintPicture covers the whole client area itself; a
    // separate erase would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
      PaintBuffered(hwnd, [pane](HDC dc, const RECT& client) {
        if (pane) pane->PaintPicture(dc, client);
      });
      return 0;
    case WM_PRINTCLIENT: {
      RECT c;
      GetClientRect(hwnd, &c);
      if (pane) pane->PaintPicture(reinterpret_cast<HDC>(wParam), c);
      return 0;
    }
    case WM_SIZE:
      if (pane && pane->progressBar()) {
        int w = LOWORD(lParam), h = HIWORD(lParam);
        // Keeps the bar 14 pixels high with 8 pixels free at the left, right and bottom: a height
        // of 200 puts it at 178 to 192. Very small windows clamp the top to 0 and the width to 1.
        SetWindowPos(pane->progressBar(), nullptr, 8, h - 22 > 0 ? h - 22 : 0, w - 16 > 1 ? w - 16 : 1, 14, SWP_NOZORDER | SWP_NOACTIVATE);
      }
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    default: break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The icon's own size, from its colour bitmap (or its mask for monochrome icons).
SIZE IconSize(HICON icon) {
  SIZE s = {0, 0};
  ICONINFO info;
  if (!GetIconInfo(icon, &info)) return s;
  BITMAP bm;
  // A monochrome icon has no colour bitmap; its mask holds the AND and the XOR image one above the
  // other, so the icon is half as high as the bitmap.
  if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bm, &bm)) s = {bm.bmWidth, bm.bmHeight};
  else if (info.hbmMask && GetObjectW(info.hbmMask, sizeof bm, &bm)) s = {bm.bmWidth, bm.bmHeight / 2};
  // GetIconInfo hands out copies of both bitmaps, which the caller has to delete or they leak with
  // each selected file.
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return s;
}

}  // namespace

PreviewPane::PreviewPane() : SidePane(kDockRight, L"Show Preview", L"Hide Preview") {}

PreviewPane::~PreviewPane() {
  // Destroy comes first. The two calls after it may find their work already done by OnDestroy,
  // which is harmless since both clear the pointers they release.
  Destroy();
  StopWorker();
  DropPicture();
}

HWND PreviewPane::splitterWindow() const { return m_splitter ? m_splitter->hwnd() : nullptr; }
HANDLE PreviewPane::workerThread() const { return m_worker ? m_worker->thread : nullptr; }

bool PreviewPane::OnCreate() {
  WNDCLASSEXW wc = {};
  wc.lpfnWndProc = PictureProc;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kPreviewWindowClass;
  if (!RegisterWindowClassOnce(wc)) return false;
  m_splitter = Splitter::Create(hwnd(), true, true);
  if (!m_splitter) return false;
  m_splitter->SetMinimums(kMinPictureHeight, kMinListHeight);
  HWND parent = m_splitter->hwnd();
  // WS_CLIPCHILDREN keeps the picture's painting off the progress bar, which is a child of this
  // window.
  m_picture = CreateWindowExW(0, kPreviewWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 10, 10, parent, nullptr, LibraryInstance(), this);
  if (!m_picture) return false;
  // Created without WS_VISIBLE: the bar appears only when the first progress of the current
  // selection arrives.
  m_progress = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, 0, 0, 10, 10, m_picture, nullptr, LibraryInstance(), nullptr);
  m_list = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"", kListStyle, 0, 0, 10, 10, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kListId)),
                           LibraryInstance(), nullptr);
  if (!m_progress || !m_list) return false;
  SendMessageW(m_list, LVM_SETEXTENDEDLISTVIEWSTYLE, kListExStyle, kListExStyle);
  const wchar_t* titles[2] = {L"Parameter", L"Value"};
  const int widths[2] = {kFirstColumnWidth, kSecondColumnWidth};
  for (int i = 0; i < 2; ++i) {
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = widths[i];
    column.pszText = const_cast<wchar_t*>(titles[i]);
    SendMessageW(m_list, LVM_INSERTCOLUMNW, WPARAM(i), reinterpret_cast<LPARAM>(&column));
  }
  m_splitter->SetPanes(m_picture, m_list);
  // Started last, when the windows its reports are shown in exist. On failure m_worker stays null,
  // which SelectPath and StopWorker check for.
  return StartPreviewWorker(hwnd(), &m_worker) == RC_OK;
}

void PreviewPane::OnSize(int width, int height) {
  if (m_splitter) SetWindowPos(m_splitter->hwnd(), nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void PreviewPane::ApplyLayoutValues(const DialogSettings& s) {
  if (m_splitter) m_splitter->SetPosition(s.splitter);
  // A negative width means there is nothing to apply, so the column keeps the width it has.
  if (m_list && s.column1 >= 0) SendMessageW(m_list, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(s.column1, 0));
  if (m_list && s.column2 >= 0) SendMessageW(m_list, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(s.column2, 0));
}

void PreviewPane::RecordLayoutValues(DialogSettings* s) const {
  if (m_splitter) s->splitter = m_splitter->Position();
  if (m_list) {
    s->column1 = int32_t(SendMessageW(m_list, LVM_GETCOLUMNWIDTH, 0, 0));
    s->column2 = int32_t(SendMessageW(m_list, LVM_GETCOLUMNWIDTH, 1, 0));
  }
}

// ---- selection -----------------------------------------------------------------------

void PreviewPane::SelectPath(const wchar_t* path) {
  if (!hwnd() || !m_worker) return;
  // Both timers may still belong to the previous selection; left running, the decode timer could
  // signal a decode for a file no longer selected.
  KillTimer(hwnd(), kStartTimer);
  KillTimer(hwnd(), kDecodeTimer);
  // Sets the worker's cancel event and takes a new number, so from here on reports already queued
  // for the old selection count as stale.
  m_selection = NewSelection(m_worker);
  ClearList();
  m_requestedPath.Copy(path ? path : L"");
  DropPicture();
  HideProgress();
  if (!m_requestedPath.IsEmpty()) {
    SHFILEINFOW info = {};
    if (SHGetFileInfoW(m_requestedPath.c_str(), 0, &info, sizeof info, SHGFI_ICON | SHGFI_SHELLICONSIZE) && info.hIcon) {
      // The shell gives the icon to the caller; DropPicture destroys it.
      m_icon = info.hIcon;
      m_iconSize = IconSize(m_icon);
    }
  }
  InvalidateRect(m_picture, nullptr, FALSE);
  // Setting the timer anew at every selection means that stepping quickly through a folder opens
  // only the file on which the selection rests for 300 ms.
  SetTimer(hwnd(), kStartTimer, kSelectionDelay, nullptr);
}

void PreviewPane::OnStartTimer() {
  // A window timer repeats until it is killed, and this step must run once per selection.
  KillTimer(hwnd(), kStartTimer);
  // This selection is the latest: requests before it are stale by their number, so the
  // cancel they saw may go.
  ResetEvent(m_worker->cancel);
  m_currentPath.Copy(m_requestedPath.c_str());
  m_result = RC_OK;
  ClearList();
  if (m_currentPath.IsEmpty()) return;
  InfoRows rows;
  FileFacts facts;
  AddFileRows(m_currentPath.c_str(), &rows, &facts);
  AddRows(rows);
  if (!facts.found) {
    m_result = facts.error;
    AddErrorRow(m_result);
    return;
  }
  const wchar_t* p = m_currentPath.c_str();
  // Folders and paths ending in a backslash have no file to open, so the file rows are all they
  // get. The index length - 1 is valid because an empty path returned above.
  if (facts.folder || p[m_currentPath.length - 1] == '\\') return;
  // The worker gets its own copy of the path, so m_currentPath may change while the file is being
  // opened.
  if (RequestOpen(m_worker, p, m_selection) != RC_OK) AddErrorRow(RC_OUT_OF_MEMORY);
}

void PreviewPane::OnWorkerMessage(WPARAM step, LPARAM data) {
  if (step == kStepProgress) {
    // Progress travels in the message value itself, not as a pointer, so it must be handled before
    // data is taken for a report. Selection 3 at 500 of 1000 arrives as 0x3000001F4.
    uint64_t packed = uint64_t(data);
    if (uint32_t(packed >> 32) == m_selection) {
      RECT c;
      GetClientRect(m_progress, &c);
      // The range is the bar's width in pixels, so one step is one pixel: at width 400, a progress
      // of 250 sets position 100. The lower limit of 1 avoids an empty range.
      int width = c.right > 0 ? c.right : 1;
      if (!IsWindowVisible(m_progress)) {
        SendMessageW(m_progress, PBM_SETRANGE32, 0, width);
        SendMessageW(m_progress, PBM_SETPOS, 0, 0);
        ShowWindow(m_progress, SW_SHOWNA);
      }
      SendMessageW(m_progress, PBM_SETPOS, WPARAM(MulDiv(int(uint32_t(packed)), width, 1000)), 0);
    }
    return;
  }
  // From here the pane owns the report; stale or handled, it is freed at the end of the function.
  WorkerReport* report = reinterpret_cast<WorkerReport*>(data);
  if (!report) return;
  if (report->selection != m_selection) {
    ++m_dropped;  // an answer to an earlier selection
  } else {
    switch (step) {
      case kStepOpened:
        if (report->noFileType) MessageBeep(0xFFFFFFFF);
        AddRows(report->rows);
        // The worker keeps the opened file while this second delay runs; a new selection in the
        // meantime kills the timer and spares the decode.
        SetTimer(hwnd(), kDecodeTimer, kSelectionDelay, nullptr);
        break;
      case kStepDecodeFailed:
      case kStepOpenFailed:
        HideProgress();
        m_result = report->result;
        AddErrorRow(m_result);
        break;
      case kStepDecoded:
        HideProgress();
        ShowPage(report->page);
        // ShowPage has taken the page over; without this, FreeReport would free the page being
        // shown.
        report->page = nullptr;
        break;
      default: break;
    }
  }
  FreeReport(report);
}

LRESULT PreviewPane::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
  *handled = true;
  switch (message) {
    case kWorkerMessage: OnWorkerMessage(wParam, lParam); return 0;
    case WM_TIMER:
      if (wParam == kStartTimer) {
        OnStartTimer();
        return 0;
      }
      if (wParam == kDecodeTimer) {
        KillTimer(hwnd(), kDecodeTimer);
        if (m_worker) RequestDecode(m_worker);
        return 0;
      }
      break;
    default: break;
  }
  *handled = false;
  return 0;
}

void PreviewPane::StopWorker() {
  if (!m_worker) return;
  // Blocks until the thread has ended, so nothing is posted to the pane after this returns.
  StopPreviewWorker(m_worker);
  m_worker = nullptr;
}

void PreviewPane::OnDestroy() {
  KillTimer(hwnd(), kStartTimer);
  KillTimer(hwnd(), kDecodeTimer);
  // Must precede the loop below: a worker still running could post another report after the queue
  // was emptied.
  StopWorker();
  // Reports the worker posted before it ended would otherwise never be freed.
  MSG m;
  // Progress messages are removed too but not freed, as their lParam is a packed number and no
  // pointer.
  while (PeekMessageW(&m, hwnd(), kWorkerMessage, kWorkerMessage, PM_REMOVE))
    if (m.wParam != kStepProgress) FreeReport(reinterpret_cast<WorkerReport*>(m.lParam));
  DropPicture();
  // Cleared so that the null checks in the other methods hold once the child windows are gone.
  m_picture = m_progress = m_list = nullptr;
  m_splitter = nullptr;
}

// ---- the picture and the list ----------------------------------------------------------

void PreviewPane::ShowPage(Page* page) {
  if (m_page) FreePage(m_page);
  m_page = page;
  // Transparent parts blend into the window.
  if (m_page && m_page->bgColor > 0xFFFFFFu) m_page->bgColor = GetSysColor(COLOR_WINDOW);
  InvalidateRect(m_picture, nullptr, FALSE);
}

void PreviewPane::DropPicture() {
  if (m_page) FreePage(m_page);
  m_page = nullptr;
  if (m_icon) DestroyIcon(m_icon);
  m_icon = nullptr;
  m_iconSize = {0, 0};
}

void PreviewPane::HideProgress() {
  if (m_progress) ShowWindow(m_progress, SW_HIDE);
}

void PreviewPane::ClearList() {
  if (m_list) SendMessageW(m_list, LVM_DELETEALLITEMS, 0, 0);
}

namespace {
void InsertRow(HWND list, int at, const wchar_t* name, const wchar_t* value) {
  LVITEMW item = {};
  item.mask = LVIF_TEXT;
  item.iItem = at;
  item.pszText = const_cast<wchar_t*>(name);
  // The list view takes the name with the new item, but the second column can only be set on an
  // existing item, hence the second message using the returned index.
  int index = int(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  if (index < 0) return;
  LVITEMW sub = {};
  sub.iSubItem = 1;
  sub.pszText = const_cast<wchar_t*>(value);
  SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(index), reinterpret_cast<LPARAM>(&sub));
}
}  // namespace

void PreviewPane::AddRows(const InfoRows& rows) {
  if (!m_list) return;
  for (size_t i = 0; i < rows.Count(); ++i) InsertRow(m_list, int(SendMessageW(m_list, LVM_GETITEMCOUNT, 0, 0)), rows.Name(i), rows.Value(i));
}

void PreviewPane::AddErrorRow(ZRESULT code) {
  if (!m_list) return;
  DStringW name, value;
  if (ErrorRow(code, &name, &value) != RC_OK) return;
  int count = int(SendMessageW(m_list, LVM_GETITEMCOUNT, 0, 0));
  // With the three rows of an ordinary file the error goes to the end, at 3. With more rows it
  // goes to index 4, so after a failed decode it stands among the image rows instead of below
  // them. With fewer it is capped at the count: a path not found has only its name row, and the
  // error lands at 1.
  int at = count == 3 ? 3 : 4;
  InsertRow(m_list, at > count ? count : at, name.c_str(), value.c_str());
  RedrawWindow(m_list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void PreviewPane::PaintPicture(HDC dc, const RECT& client) {
  if (m_page) {
    RECT area = client;
    // Leaves a margin of one pixel on each side for pages that have to be shrunk; smaller pages
    // are never enlarged. The 64-bit page sizes keep the products below from overflowing.
    int aw = client.right - client.left - 2, ah = client.bottom - client.top - 2;
    int64_t pw = m_page->Width(), ph = m_page->Height();
    int w = int(pw), h = int(ph);
    if (aw > 0 && ah > 0 && pw > 0 && ph > 0 && (pw > aw || ph > ah)) {
      // The side with the larger ratio of page to area is fitted; the other follows.
      if (pw * ah >= ph * aw) {
        // For example, an 800 x 600 page in a 400 x 400 area: 800 * 400 is at least 600 * 400, so
        // the width becomes 400 and the height 300.
        w = aw;
        h = MulDiv(int(ph), aw, int(pw));
      } else {
        h = ah;
        w = MulDiv(int(pw), ah, int(ph));
      }
    }
    RECT picture = {(client.right - w) / 2, (client.bottom - h) / 2, 0, 0};
    picture.right = picture.left + w;
    picture.bottom = picture.top + h;
    // The area around the picture.
    HBRUSH around = GetSysColorBrush(COLOR_BTNFACE);
    // Only the surroundings are filled. The upper and lower bands span the full width, the side
    // bands just the picture's height, so none overlap, and empty ones are skipped.
    RECT bands[4] = {{area.left, area.top, area.right, picture.top},
                     {area.left, picture.bottom, area.right, area.bottom},
                     {area.left, picture.top, picture.left, picture.bottom},
                     {picture.right, picture.top, area.right, picture.bottom}};
    for (const RECT& b : bands)
      if (b.right > b.left && b.bottom > b.top) FillRect(dc, &b, around);
    // The whole page, area averaged; transparent parts show the page's bgColor.
    ZB_RECT dst = {picture.left, picture.top, picture.right, picture.bottom};
    ZB_RECT src = {0, 0, int32_t(pw), int32_t(ph)};
    // A very long, thin page can round to zero on its short side, e.g. 10000 x 1 fitted to 400;
    // then the bands have already covered everything and nothing is drawn.
    if (w > 0 && h > 0) IMG_PageStretchDraw(reinterpret_cast<HPAGE>(m_page), dc, &dst, &src, IMG_DRAW_BGCOLOR, 1);
    return;
  }
  if (m_icon) {
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    int x = (client.right - m_iconSize.cx) / 2, y = (client.bottom - m_iconSize.cy) / 2;
    DrawIconEx(dc, x, y, m_icon, m_iconSize.cx, m_iconSize.cy, 0, nullptr, DI_NORMAL);
    return;
  }
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
}

}  // namespace zor::dialogs
