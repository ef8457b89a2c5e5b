// A bar between two child windows (window class "WTL_SplitterWindow"), moved with the
// mouse. The position is the first pane's length in pixels; -1 means the middle. In
// proportional mode the position is kept as a fraction of the available length in units
// of 1/10000 (fraction = MulDiv(position, 10000, available)), so that it scales when the
// splitter is resized. Positions are clamped so that each side keeps its minimum.
#pragma once

#include <windows.h>

#include "dialogs/dialog_common.h"

namespace zor::dialogs {

extern const wchar_t kSplitterClass[];  // "WTL_SplitterWindow"

class Splitter {
 public:
  // horizontalBar: the panes lie above and below the bar (else left and right of it).
  static Splitter* Create(HWND parent, bool horizontalBar, bool proportional);
  static Splitter* From(HWND hwnd);

  HWND hwnd() const { return m_hwnd; }
  void SetPanes(HWND first, HWND second);
  // -1 puts the bar in the middle.
  void SetPosition(int position);
  int Position() const { return m_position; }
  void SetMinimums(int first, int second);
  int BarWidth() const { return m_bar; }
  // The length both panes share (the client length less the bar).
  int Available() const;

  // Made and freed by the window itself.
  explicit Splitter(HWND hwnd) : m_hwnd(hwnd) {}

 private:
  template <class T>
  friend LRESULT CALLBACK OwnedWindowProc(HWND, UINT, WPARAM, LPARAM);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  int Clamp(int position) const;
  void Layout();
  RECT BarRect() const;

  HWND m_hwnd;
  HWND m_first = nullptr;
  HWND m_second = nullptr;
  bool m_horizontalBar = true;
  bool m_proportional = false;
  int m_position = -1;  // pixels; -1 until the first layout
  int m_fraction = 5000;  // proportional mode, units of 1/10000
  bool m_fractionSet = false;
  int m_minFirst = 20;
  int m_minSecond = 20;
  int m_bar = 5;
  bool m_dragging = false;
  int m_dragOffset = 0;
};

}  // namespace zor::dialogs
