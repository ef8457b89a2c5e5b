// What the dialog windows share: the module their classes belong to, class
// registration (undone when the library unloads), the system libraries they load by full
// path, the operating-system version checks and small text helpers.
//
// Everything in dialogs/ runs on the thread that shows the dialog, except the preview
// worker (preview_worker.cpp), which never touches a window.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "base/zb_util.h"
#include "zorlib40.h"

namespace zor::dialogs {

// The module the dialog code lives in (the library, or a test program that links the
// library's objects).
HINSTANCE LibraryInstance();

// Registers a window class of LibraryInstance() once per process (wc.hInstance is set
// here); a class that is already registered counts as success. Classes registered here
// are unregistered when the module unloads.
bool RegisterWindowClassOnce(WNDCLASSEXW wc);

// A system library (UxTheme.dll, ...) loaded from the system folder by its full path.
HMODULE LoadSystemLibrary(const wchar_t* fileName);

// The version GetVersionExW reports (what a program without a manifest sees).
DWORD OsMajorVersion();
bool OsAtLeast(DWORD major, DWORD minor);

// Copies at most size - 1 characters and a terminator (size > 0).
void CopyText(wchar_t* dest, const wchar_t* src, size_t size);
// The text of a window into a string (empty on failure).
ZRESULT WindowText(HWND hwnd, DStringW* out);
// Narrow printf into a wide string (the runtime's %f, %.*f, %d, ...).
ZRESULT FormatWide(DStringW* out, const char* format, ...);

// The window procedure of a control whose state object lives exactly as long as its
// window: T(hwnd) is made at WM_NCCREATE and freed after WM_NCDESTROY; every message in
// between goes to T::Handle (which T makes reachable with a friend declaration).
template <class T>
LRESULT CALLBACK OwnedWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  T* self = reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    self = zb::New<T>(hwnd);
    if (!self) return FALSE;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    zb::Delete(self);
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return self->Handle(message, wParam, lParam);
}

// Answers WM_PAINT by calling paint(dc, client) on a memory bitmap of the client area
// and copying it to the window in one transfer, so that resizing does not flicker (on
// the window's own context when no bitmap can be made).
template <class Paint>
void PaintBuffered(HWND hwnd, Paint paint) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT c;
  GetClientRect(hwnd, &c);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, c.right > 0 ? c.right : 1, c.bottom > 0 ? c.bottom : 1) : nullptr;
  if (bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    paint(memory, c);
    BitBlt(dc, 0, 0, c.right, c.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteObject(bitmap);
  } else {
    paint(dc, c);
  }
  if (memory) DeleteDC(memory);
  EndPaint(hwnd, &ps);
}

// Result code of a failed Windows call.
inline ZRESULT LastErrorCode() {
  DWORD e = GetLastError();
  return e ? RC_OS_ERROR(e) : RC_FAILED;
}

}  // namespace zor::dialogs
