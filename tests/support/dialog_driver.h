// Drives a modal common file dialog from a helper thread while the test's own thread
// sits in the dialog call: the script finds the dialog, types into its controls, picks
// a type, works the side pane and finally posts OK or Cancel. Controls used: the name
// box cmb13 (id 1148, an edit inside a ComboBoxEx), the type list cmb1 (id 1136, changed
// with CBN_SELENDOK), the file list (SHELLDLL_DefView -> SysListView32).
//
// Failures inside the script are collected as text (gtest assertions are not used off
// the main thread) and reported by the test afterwards. A script that returns with the
// dialog still open gets a posted IDCANCEL, so a test can never hang in the dialog.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "gui_support.h"

namespace guitest {

class DialogDriver {
 public:
  explicit DialogDriver(DWORD dialogThread) : m_thread(dialogThread) {}

  // The visible file dialog of the dialog thread, waited for.
  HWND WaitForDialog(DWORD timeoutMs = 10000) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
      for (HWND h : ThreadWindows(m_thread, L"#32770"))
        if (IsWindowVisible(h) && GetDlgItem(h, 1148)) {
          m_frame = h;
          Sleep(50);  // let the dialog finish its first layout
          return h;
        }
      Sleep(20);
    }
    Fail("no file dialog appeared");
    return nullptr;
  }
  HWND frame() const { return m_frame; }

  // Waits for a condition checked on this thread.
  bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs, const char* what) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
      if (done()) return true;
      Sleep(20);
    }
    Fail(std::string("timed out waiting for ") + what);
    return false;
  }

  HWND NameEdit() {
    HWND box = GetDlgItem(m_frame, 1148);
    HWND edit = FirstDescendant(box, L"Edit");
    return edit ? edit : box;
  }
  std::wstring NameText() {
    wchar_t t[1024] = {};
    SendMessageW(NameEdit(), WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(t));
    return t;
  }
  void TypeName(const wchar_t* text) { SendMessageW(NameEdit(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)); }

  // Picks entry `index` of the type list as a user would.
  void SelectType(int index) {
    HWND types = GetDlgItem(m_frame, 1136);
    SendMessageW(types, CB_SETCURSEL, WPARAM(index), 0);
    SendMessageW(m_frame, WM_COMMAND, MAKEWPARAM(1136, CBN_SELENDOK), reinterpret_cast<LPARAM>(types));
  }

  HWND FileList() {
    HWND view = FirstDescendant(m_frame, L"SHELLDLL_DefView");
    return view ? FirstDescendant(view, L"SysListView32") : nullptr;
  }
  // Selects the file list's item with this text (the dialog reports a selection change).
  bool SelectFile(const wchar_t* name) {
    HWND list = FileList();
    if (!list) return Fail("no file list"), false;
    LVFINDINFOW find = {};
    find.flags = LVFI_STRING;
    find.psz = name;
    int index = -1;
    // The list fills asynchronously on some systems.
    WaitFor([&] { return (index = int(SendMessageW(list, LVM_FINDITEMW, WPARAM(-1), reinterpret_cast<LPARAM>(&find)))) >= 0; }, 5000, "the file in the list");
    if (index < 0) return false;
    LVITEMW none = {};
    none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, WPARAM(-1), reinterpret_cast<LPARAM>(&none));
    LVITEMW item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, WPARAM(index), reinterpret_cast<LPARAM>(&item));
    return true;
  }

  void PressOk() { PostMessageW(m_frame, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(m_frame, IDOK))); }
  void PressCancel() { PostMessageW(m_frame, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(m_frame, IDCANCEL))); }

  // The side pane of the dialog (a ZOR_DOCKWINDOW of the dialog thread).
  HWND Pane() {
    for (HWND h : ThreadWindows(m_thread, L"ZOR_DOCKWINDOW"))
      if (GetWindow(h, GW_OWNER) == m_frame) return h;
    return nullptr;
  }

  bool Fail(const std::string& what) {
    if (!m_errors.empty()) m_errors += "; ";
    m_errors += what;
    return false;
  }
  bool Expect(bool ok, const std::string& what) { return ok ? true : Fail(what); }
  const std::string& errors() const { return m_errors; }

  // Runs `show` on this thread (the dialog call) and `script` on a helper thread.
  template <class Show>
  static auto Run(Show show, const std::function<void(DialogDriver&)>& script, std::string* errors) {
    DialogDriver driver(GetCurrentThreadId());
    std::thread helper([&] {
      script(driver);
      if (driver.m_frame && IsWindow(driver.m_frame)) driver.PressCancel();
    });
    auto result = show();
    helper.join();
    *errors = driver.m_errors;
    return result;
  }

 private:
  DWORD m_thread;
  HWND m_frame = nullptr;
  std::string m_errors;
};

}  // namespace guitest
