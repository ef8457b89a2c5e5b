// zorview, the GUI sample host, run as a user runs it: a picture given on the command
// line, a few operations from the Image menu, File > Save As through the library's save
// dialog, and a clean exit. Its menu items are found by their text.
//
// DISABLED_DocsScreenshots is the same walk with pauses at the three states the docs
// show (tools/docs-screenshots.sh runs it and takes the shots).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "dialog_files.h"
#include "gui_support.h"
#include "zorlib40.h"

namespace {

std::wstring ExeFolder() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p = path;
  return p.substr(0, p.rfind(L'\\'));
}

// Waits while handling this thread's messages: the viewer's process may send to
// windows of ours (activation, focus) and would wait for an answer.
void Wait(DWORD ms) { guitest::PumpFor(ms); }

// The text of another process's window, without waiting forever for it.
std::wstring RemoteText(HWND h) {
  wchar_t text[1024] = {};
  DWORD_PTR result = 0;
  SendMessageTimeoutW(h, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 3000, &result);
  return text;
}

// A running zorview and its windows.
class Viewer {
 public:
  bool Start(const std::wstring& file) {
    std::wstring exe = ExeFolder() + L"\\zorview.exe";
    std::wstring line = L"\"" + exe + L"\" \"" + file + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_process)) return false;
    DWORD start = GetTickCount();
    while (!m_window && GetTickCount() - start < 15000) {
      m_window = TopWindow(L"zorview");
      if (!m_window) Wait(50);
    }
    return m_window != nullptr;
  }
  ~Viewer() {
    if (m_process.hProcess) {
      if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(m_process.hProcess, 3);
      CloseHandle(m_process.hProcess);
      CloseHandle(m_process.hThread);
    }
  }
  HWND window() const { return m_window; }
  // A visible top-level window of the viewer's process with this class.
  HWND TopWindow(const wchar_t* cls) const {
    struct Ctx {
      DWORD pid;
      const wchar_t* cls;
      HWND found;
    } ctx{m_process.dwProcessId, cls, nullptr};
    EnumWindows(
        [](HWND h, LPARAM l) -> BOOL {
          Ctx* c = reinterpret_cast<Ctx*>(l);
          DWORD pid = 0;
          GetWindowThreadProcessId(h, &pid);
          if (pid == c->pid && IsWindowVisible(h) && guitest::ClassOf(h) == c->cls) {
            c->found = h;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&ctx));
    return ctx.found;
  }
  std::wstring Status() const { return RemoteText(guitest::FirstDescendant(m_window, L"Static")); }
  std::wstring Title() const { return RemoteText(m_window); }
  // The viewer's menu commands (the ids of zorview.c; menus of another process cannot
  // be read on every system).
  static UINT Command(const wchar_t* text) {
    static const struct {
      const wchar_t* text;
      UINT id;
    } kCommands[] = {{L"&Open", 100},         {L"Save &As", 101},      {L"&Actual Size", 107},
                     {L"Zoom &In", 108},      {L"Rotate &Right", 111}, {L"&Grayscale", 114}};
    for (const auto& c : kCommands)
      if (std::wstring(c.text) == text) return c.id;
    ADD_FAILURE() << "no such command";
    return 0;
  }
  void Run(const wchar_t* text) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(m_window, WM_COMMAND, Command(text), 0, SMTO_NORMAL, 20000, &result);
  }
  void Post(const wchar_t* text) { PostMessageW(m_window, WM_COMMAND, Command(text), 0); }
  bool WaitForStatus(const std::wstring& part, DWORD ms = 10000) const {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
      if (Status().find(part) != std::wstring::npos) return true;
      Wait(30);
    }
    return false;
  }
  HWND WaitForDialog(DWORD ms = 10000) const {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
      HWND d = TopWindow(L"#32770");
      if (d && GetDlgItem(d, 1148)) {
        Wait(300);  // the pane and the first layout
        return d;
      }
      Wait(30);
    }
    return nullptr;
  }
  // Closes the viewer and returns its exit code (or -1 when it does not end).
  int Close() {
    PostMessageW(m_window, WM_CLOSE, 0, 0);
    DWORD start = GetTickCount();
    while (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT) {
      if (GetTickCount() - start > 10000) return -1;
      Wait(30);
    }
    DWORD code = 0;
    GetExitCodeProcess(m_process.hProcess, &code);
    return int(code);
  }

 private:
  PROCESS_INFORMATION m_process = {};
  HWND m_window = nullptr;
};

void TypeName(HWND dialog, const wchar_t* name) {
  HWND box = GetDlgItem(dialog, 1148);
  HWND edit = guitest::FirstDescendant(box, L"Edit");
  DWORD_PTR result = 0;
  SendMessageTimeoutW(edit ? edit : box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name), SMTO_ABORTIFHUNG, 3000, &result);
}

void PressOk(HWND dialog) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK))); }

TEST(Zorview, ShowsAPictureRunsOperationsAndSavesThroughTheDialog) {
  guitest::TempFolder folder;
  std::wstring picture = folder.File(L"sample.bmp");
  ASSERT_TRUE(guitest::WriteBmp(picture, 320, 240, 0xFF0000FFu, 0xFFFFFFFFu));
  Viewer viewer;
  ASSERT_TRUE(viewer.Start(picture)) << "zorview did not show its window";
  ASSERT_TRUE(viewer.WaitForStatus(L"320 x 240, 24-bit")) << guitest::Narrow(viewer.Status());
  // The picture is on the screen: red with its white middle.
  RECT c;
  GetClientRect(viewer.window(), &c);
  POINT middle = {c.right / 2, (c.bottom - 20) / 2}, side = {middle.x - 320 / 3, middle.y};
  ClientToScreen(viewer.window(), &middle);
  ClientToScreen(viewer.window(), &side);
  COLORREF atMiddle = 0, atSide = 0;
  DWORD start = GetTickCount();
  do {
    Wait(50);
    HDC screen = GetDC(nullptr);
    atMiddle = GetPixel(screen, middle.x, middle.y);
    atSide = GetPixel(screen, side.x, side.y);
    ReleaseDC(nullptr, screen);
  } while ((atMiddle != RGB(255, 255, 255) || atSide != RGB(255, 0, 0)) && GetTickCount() - start < 5000);
  EXPECT_EQ(atMiddle, RGB(255, 255, 255)) << "the white middle";
  EXPECT_EQ(atSide, RGB(255, 0, 0)) << "red around it";

  viewer.Run(L"Rotate &Right");
  EXPECT_TRUE(viewer.WaitForStatus(L"240 x 320, 24-bit")) << guitest::Narrow(viewer.Status());
  viewer.Run(L"&Grayscale");
  EXPECT_TRUE(viewer.WaitForStatus(L"240 x 320, 8-bit gray")) << guitest::Narrow(viewer.Status());
  viewer.Run(L"&Actual Size");
  EXPECT_TRUE(viewer.WaitForStatus(L"100%"));
  viewer.Run(L"Zoom &In");
  EXPECT_TRUE(viewer.WaitForStatus(L"150%"));

  // File > Save As: the library's save dialog, in the viewer's process.
  viewer.Post(L"Save &As");
  HWND dialog = viewer.WaitForDialog();
  ASSERT_NE(dialog, nullptr) << "the save dialog";
  EXPECT_NE(viewer.TopWindow(L"ZOR_DOCKWINDOW"), nullptr) << "with its options pane";
  std::wstring saved = folder.File(L"turned.bmp");
  TypeName(dialog, saved.c_str());
  PressOk(dialog);
  start = GetTickCount();
  while (viewer.Title().find(L"turned.bmp") == std::wstring::npos && GetTickCount() - start < 10000) Wait(30);
  ASSERT_NE(viewer.Title().find(L"turned.bmp"), std::wstring::npos) << "the title names the saved file";
  HIMAGE image = nullptr;
  IMG_ImageCreateEmpty(&image);
  EXPECT_EQ(IMG_ImageLoadW(image, saved.c_str(), 0), 0) << "the saved file is a bitmap";
  HPAGE page = nullptr;
  ASSERT_EQ(IMG_ImageGetPage(image, 0, &page), RC_OK);
  uint32_t w = 0, h = 0;
  IMG_PageGetSize(page, &w, &h);
  EXPECT_EQ(w, 240u);
  EXPECT_EQ(h, 320u);
  IMG_ImageDestroy(image);
  EXPECT_EQ(viewer.Close(), 0);
}

// ---- the docs' screenshots -------------------------------------------------------------

// Tells the script that a state is on the screen (the rectangle to keep) and waits until
// it has taken its shot.
bool Shot(const std::wstring& dir, const char* name, RECT r) {
  std::string base = guitest::Narrow(dir) + "\\" + name;
  {
    std::ofstream ready(base + ".ready");
    ready << r.left << " " << r.top << " " << (r.right - r.left) << " " << (r.bottom - r.top) << "\n";
  }
  DWORD start = GetTickCount();
  while (GetTickCount() - start < 60000) {
    if (GetFileAttributesA((base + ".done").c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    Wait(100);
  }
  return false;
}

RECT Union(HWND a, HWND b) {
  RECT ra, rb, u;
  GetWindowRect(a, &ra);
  if (!b) return ra;
  GetWindowRect(b, &rb);
  UnionRect(&u, &ra, &rb);
  return u;
}

TEST(Zorview, DISABLED_DocsScreenshots) {
  wchar_t dir[MAX_PATH] = {}, sample[MAX_PATH] = {};
  ASSERT_TRUE(GetEnvironmentVariableW(L"ZOR_SHOT_DIR", dir, MAX_PATH)) << "set ZOR_SHOT_DIR";
  ASSERT_TRUE(GetEnvironmentVariableW(L"ZOR_SHOT_SAMPLE", sample, MAX_PATH)) << "set ZOR_SHOT_SAMPLE";
  guitest::TempFolder folder;
  std::wstring picture = folder.File(L"sample.bmp");
  ASSERT_TRUE(CopyFileW(sample, picture.c_str(), FALSE));
  ASSERT_TRUE(guitest::WriteBmp(folder.File(L"sunset.bmp"), 400, 300, 0xFF3080F0u, 0xFF40E0FFu));
  Viewer viewer;
  ASSERT_TRUE(viewer.Start(picture));
  SetWindowPos(viewer.window(), nullptr, 20, 20, 720, 560, SWP_NOZORDER);
  ASSERT_TRUE(viewer.WaitForStatus(L"640 x 480"));
  Wait(300);
  ASSERT_TRUE(Shot(dir, "zorview", Union(viewer.window(), nullptr)));

  viewer.Post(L"&Open");
  HWND dialog = viewer.WaitForDialog();
  ASSERT_NE(dialog, nullptr);
  // Select the first file of the dialog's list (the sample): the preview follows the
  // list's selection. The list belongs to the viewer's process, so its item record is
  // written into that process.
  HWND view = guitest::FirstDescendant(dialog, L"SHELLDLL_DefView");
  HWND list = view ? guitest::FirstDescendant(view, L"SysListView32") : nullptr;
  ASSERT_NE(list, nullptr);
  DWORD pid = 0;
  GetWindowThreadProcessId(list, &pid);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
  ASSERT_NE(process, nullptr);
  void* remote = VirtualAllocEx(process, nullptr, sizeof(LVITEMW), MEM_COMMIT, PAGE_READWRITE);
  LVITEMW item = {};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  WriteProcessMemory(process, remote, &item, sizeof item, nullptr);
  DWORD_PTR result = 0;
  SendMessageTimeoutW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(remote), SMTO_NORMAL, 5000, &result);
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  // What a user does first: a wider pane and wider columns (kept for the next time).
  HWND pane = viewer.TopWindow(L"ZOR_DOCKWINDOW");
  ASSERT_NE(pane, nullptr);
  RECT p;
  GetWindowRect(pane, &p);
  SetWindowPos(pane, nullptr, 0, 0, 280, p.bottom - p.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  HWND info = guitest::FirstDescendant(pane, L"SysListView32");
  SendMessageTimeoutW(info, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(90, 0), SMTO_NORMAL, 3000, &result);
  SendMessageTimeoutW(info, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(160, 0), SMTO_NORMAL, 3000, &result);
  Wait(2000);
  ASSERT_TRUE(Shot(dir, "open-dialog", Union(dialog, viewer.TopWindow(L"ZOR_DOCKWINDOW"))));
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  Wait(500);

  viewer.Post(L"Save &As");
  dialog = viewer.WaitForDialog();
  ASSERT_NE(dialog, nullptr);
  Wait(500);
  ASSERT_TRUE(Shot(dir, "save-dialog", Union(dialog, viewer.TopWindow(L"ZOR_DOCKWINDOW"))));
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  Wait(300);
  EXPECT_EQ(viewer.Close(), 0);
}

}  // namespace
