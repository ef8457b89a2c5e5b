// Helpers for the window and dialog suites (Windows, run under Xvfb): a plain host
// window, message pumping with deadlines, finding controls, and reading a window's
// pixels back. Every suite first checks that a top-level window can be created at all,
// so that a missing display fails loudly instead of looking like a cancelled dialog.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace guitest {

inline HWND CreateHostWindow(int width = 480, int height = 360, const wchar_t* title = L"test host") {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"zor_test_host";
    registered = RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }
  HWND h = CreateWindowExW(0, L"zor_test_host", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 20, 20, width, height, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  return h;
}

// Handles every waiting message of the thread.
inline void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// Pumps until the condition holds or the time is up; returns the condition.
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    Pump();
    if (done()) return true;
    if (GetTickCount() - start > timeoutMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

inline void PumpFor(DWORD ms) {
  PumpUntil([] { return false; }, ms);
}

inline std::wstring ClassOf(HWND h) {
  wchar_t name[128] = {};
  GetClassNameW(h, name, 128);
  return name;
}

inline std::wstring TextOf(HWND h) {
  wchar_t text[1024] = {};
  GetWindowTextW(h, text, 1024);
  return text;
}

// Windows an enumeration reports, optionally only those of one class.
struct WindowFilter {
  const wchar_t* cls;
  std::vector<HWND> found;
  static BOOL CALLBACK Take(HWND h, LPARAM l) {
    WindowFilter* f = reinterpret_cast<WindowFilter*>(l);
    if (!f->cls || ClassOf(h) == f->cls) f->found.push_back(h);
    return TRUE;
  }
};

// Every descendant of `parent` (depth first).
inline std::vector<HWND> Descendants(HWND parent, const wchar_t* cls = nullptr) {
  WindowFilter f{cls, {}};
  EnumChildWindows(parent, WindowFilter::Take, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

inline HWND FirstDescendant(HWND parent, const wchar_t* cls) {
  std::vector<HWND> all = Descendants(parent, cls);
  return all.empty() ? nullptr : all[0];
}

// Top-level windows of a thread.
inline std::vector<HWND> ThreadWindows(DWORD thread, const wchar_t* cls = nullptr) {
  WindowFilter f{cls, {}};
  EnumThreadWindows(thread, WindowFilter::Take, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

// A window's pixels as 0x00RRGGBB, top row first.
struct Capture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x] & 0xFFFFFF; }
  // Pixels inside the rectangle whose colour differs from `colour`.
  int CountOther(const RECT& r, uint32_t colour) const {
    int n = 0;
    for (int y = r.top; y < r.bottom && y < height; ++y)
      for (int x = r.left; x < r.right && x < width; ++x)
        if (At(x, y) != (colour & 0xFFFFFF)) ++n;
    return n;
  }
  int CountDark(const RECT& r, int threshold = 96) const {
    int n = 0;
    for (int y = r.top; y < r.bottom && y < height; ++y)
      for (int x = r.left; x < r.right && x < width; ++x) {
        uint32_t c = At(x, y);
        if (int((c >> 16) & 255) < threshold && int((c >> 8) & 255) < threshold && int(c & 255) < threshold) ++n;
      }
    return n;
  }
};

// Pixels of a 32-bit DIB that fill() draws into (top row first).
template <class Fill>
Capture CaptureInto(int width, int height, Fill fill) {
  Capture c;
  c.width = width;
  c.height = height;
  if (width <= 0 || height <= 0) return c;
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, dib);
  fill(memory, screen);
  GdiFlush();
  c.pixels.assign(static_cast<uint32_t*>(bits), static_cast<uint32_t*>(bits) + size_t(width) * height);
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(dib);
  ReleaseDC(nullptr, screen);
  return c;
}

// What the window paints (PrintWindow: nothing on top of it interferes); client: the
// client area only.
inline Capture CaptureWindow(HWND h, bool client = true) {
  RECT r;
  if (client) GetClientRect(h, &r);
  else {
    GetWindowRect(h, &r);
    OffsetRect(&r, -r.left, -r.top);
  }
  return CaptureInto(r.right, r.bottom, [&](HDC memory, HDC) { PrintWindow(h, memory, client ? PW_CLIENTONLY : 0); });
}

// What the screen shows inside the window's client area (a real screenshot).
inline Capture CaptureScreen(HWND h) {
  RECT r;
  GetClientRect(h, &r);
  POINT origin = {0, 0};
  ClientToScreen(h, &origin);
  return CaptureInto(r.right, r.bottom, [&](HDC memory, HDC screen) { BitBlt(memory, 0, 0, r.right, r.bottom, screen, origin.x, origin.y, SRCCOPY); });
}

inline COLORREF ToPixel(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

inline std::string Narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s += c < 128 ? char(c) : '?';
  return s;
}

inline bool RunningOnWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

}  // namespace guitest
