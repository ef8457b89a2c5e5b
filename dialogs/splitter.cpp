/*
 * Divides a window between two panes with a bar that the user can drag. Each change of position
 * goes through Clamp and ends in Layout, which places both panes around the bar. In proportional
 * mode SetPosition also stores the position as a fraction, from which WM_SIZE works out the new
 * one. Notifications from the panes are passed to the splitter's parent.
 */
#include "dialogs/splitter.h"

#include <windowsx.h>

#include "base/zb_util.h"
#include "dialogs/dialog_common.h"

namespace zor::dialogs {

const wchar_t kSplitterClass[] = L"WTL_SplitterWindow";

Splitter* Splitter::Create(HWND parent, bool horizontalBar, bool proportional) {
  WNDCLASSEXW wc = {};
  wc.lpfnWndProc = OwnedWindowProc<Splitter>;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kSplitterClass;  // the cursor is set by the bar's direction
  if (!RegisterWindowClassOnce(wc)) return nullptr;
  HWND h = CreateWindowExW(0, kSplitterClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0, parent, nullptr, LibraryInstance(), nullptr);
  Splitter* s = From(h);
  if (!s) return nullptr;
  // The flags are set after CreateWindowExW returns, so messages sent during creation still see
  // the default ones.
  s->m_horizontalBar = horizontalBar;
  s->m_proportional = proportional;
  return s;
}

Splitter* Splitter::From(HWND hwnd) {
  wchar_t name[32];
  // The class check comes first because the user data of a window of another class would not be a
  // Splitter pointer.
  if (!hwnd || !GetClassNameW(hwnd, name, 32) || lstrcmpiW(name, kSplitterClass) != 0) return nullptr;
  return reinterpret_cast<Splitter*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void Splitter::SetPanes(HWND first, HWND second) {
  m_first = first;
  m_second = second;
  Layout();
}

void Splitter::SetMinimums(int first, int second) {
  m_minFirst = first;
  m_minSecond = second;
  SetPosition(m_position);
}

int Splitter::Available() const {
  RECT c;
  GetClientRect(m_hwnd, &c);
  int length = m_horizontalBar ? c.bottom - c.top : c.right - c.left;
  return length - m_bar;
}

// The first pane's minimum is applied last and wins when both do not fit: with 100 available and
// minimums of 60 each, 50 becomes 40 and then 60.
int Splitter::Clamp(int position) const {
  int available = Available();
  if (position > available - m_minSecond) position = available - m_minSecond;
  if (position < m_minFirst) position = m_minFirst;
  return position;
}

void Splitter::SetPosition(int position) {
  int available = Available();
  // A negative position asks for the middle.
  if (position < 0) position = available / 2;
  m_position = Clamp(position);
  if (m_proportional && available > 0) {
    // Stored in ten-thousandths: 150 of 600 gives 2500, and growing to 1000 then gives 250. The
    // check above keeps the divisor from being zero.
    m_fraction = MulDiv(m_position, 10000, available);
    m_fractionSet = true;
  }
  Layout();
}

RECT Splitter::BarRect() const {
  RECT c;
  GetClientRect(m_hwnd, &c);
  if (m_horizontalBar) return RECT{0, m_position, c.right, m_position + m_bar};
  return RECT{m_position, 0, m_position + m_bar, c.bottom};
}

// Panes are placed in the splitter's client coordinates, so they must be its children; a null pane
// is skipped.
void Splitter::Layout() {
  RECT c;
  GetClientRect(m_hwnd, &c);
  if (m_position < 0) m_position = Clamp(Available() / 2);
  // Moving the panes one by one leaves stale pixels behind on some systems: move them
  // together, then repaint everything once.
  HDWP batch = BeginDeferWindowPos(2);
  if (m_horizontalBar) {
    // DeferWindowPos may return a different handle, or null on failure, after which the batch must
    // not be used or ended.
    if (m_first && batch) batch = DeferWindowPos(batch, m_first, nullptr, 0, 0, c.right, m_position, SWP_NOZORDER | SWP_NOACTIVATE);
    if (m_second && batch) batch = DeferWindowPos(batch, m_second, nullptr, 0, m_position + m_bar, c.right, c.bottom - m_position - m_bar, SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    if (m_first && batch) batch = DeferWindowPos(batch, m_first, nullptr, 0, 0, m_position, c.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
    if (m_second && batch) batch = DeferWindowPos(batch, m_second, nullptr, m_position + m_bar, 0, c.right - m_position - m_bar, c.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (batch) EndDeferWindowPos(batch);
  RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_ERASE);
}

LRESULT Splitter::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE: {
      int available = Available();
      // The fraction itself is not updated here, so shrinking to where the minimums take over and
      // growing again restores the old proportion.
      if (m_proportional && m_fractionSet && available > 0) m_position = Clamp(MulDiv(m_fraction, available, 10000));
      else if (m_position >= 0) m_position = Clamp(m_position);
      Layout();
      return 0;
    }
    case WM_SETCURSOR:
      // Child windows pass this message up with their own handle in wParam; those keep their own
      // cursors.
      if (reinterpret_cast<HWND>(wParam) == m_hwnd && LOWORD(lParam) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, m_horizontalBar ? IDC_SIZENS : IDC_SIZEWE));
        return TRUE;
      }
      break;
    case WM_LBUTTONDOWN: {
      POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      RECT bar = BarRect();
      if (PtInRect(&bar, p)) {
        m_dragging = true;
        // Keeps the grabbed point under the mouse: with the bar at 200 and a press at 203, moving
        // to 250 puts the bar at 247.
        m_dragOffset = (m_horizontalBar ? p.y : p.x) - m_position;
        SetCapture(m_hwnd);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (m_dragging) {
        int at = m_horizontalBar ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
        SetPosition(at - m_dragOffset);
      }
      return 0;
    case WM_LBUTTONUP:
      if (m_dragging) {
        // Cleared first, because ReleaseCapture sends WM_CAPTURECHANGED before it returns.
        m_dragging = false;
        ReleaseCapture();
      }
      return 0;
    // Also ends the drag when another window takes the capture and no button release arrives here.
    case WM_CAPTURECHANGED: m_dragging = false; return 0;
    case WM_NOTIFY:
    case WM_COMMAND:
    case WM_CTLCOLORSTATIC:
      // The panes' notifications belong to the window the splitter divides.
      return SendMessageW(GetParent(m_hwnd), message, wParam, lParam);
    default: break;
  }
  return DefWindowProcW(m_hwnd, message, wParam, lParam);
}

}  // namespace zor::dialogs
