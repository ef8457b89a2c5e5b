/*
 * Keeps a popup pane against one side of a dialog's frame, or runs the same window as a child or a
 * popup without a frame. Create builds the window, subclasses the frame and adds a toggle button
 * to its toolbar; from then on FrameProc turns frame moves into Dock and button commands into
 * Toggle. Dock works from the frame's rectangle and the pane's present size, so the window itself
 * stores the thickness. A docked pane stays hidden after CreateDocked until ApplySettings or
 * SetShown shows it. Handle runs the overridable hooks, and at WM_NCDESTROY it removes the
 * subclass and clears m_hwnd.
 */
#include "dialogs/side_pane.h"

#include <commctrl.h>

#include "dialogs/dialog_common.h"

namespace zor::dialogs {

const wchar_t kDockWindowClass[] = L"ZOR_DOCKWINDOW";

namespace {

constexpr UINT_PTR kFrameSubclass = 0x5A50;  // "ZP"
constexpr int kDockInset = 30;  // the pane is shorter than the dialog by this much at each end
constexpr int kDockOverlap = 2;  // right and bottom panes overlap the dialog's border
// Smaller values dock at 100, which maps to 100 again, so repeated docking does not change the
// size.
constexpr int kMinThickness = 101;
constexpr int kDefaultSize = 150;
constexpr COLORREF kMaskColour = RGB(0xC0, 0xC0, 0xC0);

bool RegisterDockClass(WNDPROC proc) {
  WNDCLASSEXW wc = {};
  wc.lpfnWndProc = proc;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kDockWindowClass;
  BOOL shadow = FALSE;
  // The shadow class style needs Windows 5.1, and the user's setting is read when the class is
  // registered.
  if (OsAtLeast(5, 1) && SystemParametersInfoW(SPI_GETDROPSHADOW, 0, &shadow, 0) && shadow) wc.style |= CS_DROPSHADOW;
  return RegisterWindowClassOnce(wc);
}

// The common dialog's own toolbar: the first toolbar child whose id is 1088 or 1, else
// the first toolbar child at all.
HWND FindToolbar(HWND frame) {
  HWND any = nullptr;
  for (HWND h = GetWindow(frame, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
    wchar_t cls[32];
    if (!GetClassNameW(h, cls, 32) || lstrcmpiW(cls, TOOLBARCLASSNAMEW) != 0) continue;
    int id = GetDlgCtrlID(h);
    // A matching id wins even when another toolbar came earlier among the direct children; the
    // earlier one is just the fallback.
    if (id == 1088 || id == 1) return h;
    if (!any) any = h;
  }
  return any;
}

// The button's picture: a window with a pane on its right, on the mask colour.
HBITMAP MakeButtonBitmap(int width, int height) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen DC because a new memory DC holds a monochrome bitmap, and a bitmap
  // compatible with that would lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  ReleaseDC(nullptr, screen);
  if (!dc || !bitmap) {
    if (dc) DeleteDC(dc);
    if (bitmap) DeleteObject(bitmap);
    return nullptr;
  }
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all = {0, 0, width, height};
  HBRUSH mask = CreateSolidBrush(kMaskColour);
  FillRect(dc, &all, mask);
  DeleteObject(mask);
  // At 16 by 16 the frame is {1, 2, 15, 14}, the title strip {1, 2, 15, 4} and the pane {8, 5, 13,
  // 12}.
  RECT window = {1, 2, width - 1, height - 2};
  FrameRect(dc, &window, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  RECT title = {window.left, window.top, window.right, window.top + 2};
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 160));
  FillRect(dc, &title, blue);
  RECT pane = {window.left + (window.right - window.left) / 2, window.top + 3, window.right - 2, window.bottom - 2};
  FillRect(dc, &pane, blue);
  DeleteObject(blue);
  // The bitmap has to leave the DC before an image list can use it; the caller then owns it.
  SelectObject(dc, old);
  DeleteDC(dc);
  return bitmap;
}

}  // namespace

// For a dialog of {200, 100, 800, 600} and thickness 150, the left side gives {50, 130, 200, 570}
// and the right side {798, 130, 948, 570}. A side outside the enum counts as the bottom.
RECT DockedRect(const RECT& d, int side, int thickness) {
  int t = thickness < kMinThickness ? 100 : thickness;
  RECT r;
  switch (side) {
    case kDockLeft: r = {d.left - t, d.top + kDockInset, d.left, d.bottom - kDockInset}; break;
    case kDockRight: r = {d.right - kDockOverlap, d.top + kDockInset, d.right - kDockOverlap + t, d.bottom - kDockInset}; break;
    case kDockTop: r = {d.left + kDockInset, d.top - t, d.right - kDockInset, d.top}; break;
    default: r = {d.left + kDockInset, d.bottom - kDockOverlap, d.right - kDockInset, d.bottom - kDockOverlap + t}; break;
  }
  return r;
}

// The derived part is already gone here, so OnDestroy and OnFinalMessage run as the empty base
// versions. A derived pane that relies on its own must be destroyed before this point.
SidePane::~SidePane() { Destroy(); }

void SidePane::Destroy() {
  if (m_hwnd) DestroyWindow(m_hwnd);  // WM_NCDESTROY clears m_hwnd
}

// The callers set m_frame, m_docked and m_shown first: the toolbar search, the subclass and the
// button's text depend on them. When it fails, no member is touched after CreateWindowExW, since
// OnFinalMessage may already have run.
bool SidePane::Create(HWND parentOrOwner, DWORD style) {
  if (!RegisterDockClass(WindowProc)) return false;
  HWND h = CreateWindowExW(0, kDockWindowClass, L"", style | WS_CLIPCHILDREN, 0, 0, kDefaultSize, kDefaultSize, parentOrOwner, nullptr, LibraryInstance(), this);
  if (!h) return false;
  m_toolbar = m_frame ? FindToolbar(m_frame) : nullptr;
  if (m_frame) SetWindowSubclass(m_frame, FrameProc, kFrameSubclass, reinterpret_cast<DWORD_PTR>(this));
  if (m_toolbar) AddToggleButton();
  return true;
}

bool SidePane::CreateDocked(HWND frame) {
  m_frame = frame;
  m_docked = true;
  // While this is false FrameProc leaves the pane where it is, and the new button offers the show
  // text.
  m_shown = false;
  return Create(frame, WS_POPUP | WS_THICKFRAME);
}

bool SidePane::CreateChild(HWND parent) {
  m_frame = parent;
  m_docked = false;
  m_shown = true;
  // Without a parent a WS_CHILD window cannot be made, so a popup takes its place; m_frame is then
  // null and there is no subclass or button.
  if (!Create(parent, parent ? WS_CHILD : WS_POPUP)) return false;
  ShowWindow(m_hwnd, SW_SHOWNA);
  UpdateButtonText();
  return true;
}

void SidePane::AddToggleButton() {
  int imageIndex = I_IMAGENONE;
  HIMAGELIST images = reinterpret_cast<HIMAGELIST>(SendMessageW(m_toolbar, TB_GETIMAGELIST, 0, 0));
  if (images) {
    int w = 16, h = 16;
    ImageList_GetIconSize(images, &w, &h);
    if (HBITMAP bitmap = MakeButtonBitmap(w, h)) {
      // The picture joins the dialog's own image list, which copies it, so the bitmap can be
      // deleted at once. On failure the button has text without a picture.
      imageIndex = ImageList_AddMasked(images, bitmap, kMaskColour);
      DeleteObject(bitmap);
      if (imageIndex < 0) imageIndex = I_IMAGENONE;
    }
  }
  TBBUTTON buttons[2] = {};
  buttons[0].fsState = TBSTATE_ENABLED;
  buttons[0].fsStyle = BTNS_SEP;
  buttons[1].iBitmap = imageIndex;
  buttons[1].idCommand = kToggleCommand;
  buttons[1].fsState = TBSTATE_ENABLED;
  buttons[1].fsStyle = BTNS_BUTTON;
  buttons[1].iString = reinterpret_cast<INT_PTR>(m_shown ? m_hideText : m_showText);
  // The toolbar must know the structure size before it is given any buttons.
  SendMessageW(m_toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  SendMessageW(m_toolbar, TB_ADDBUTTONSW, 2, reinterpret_cast<LPARAM>(buttons));
  // Widen the toolbar to hold its new last button.
  int count = int(SendMessageW(m_toolbar, TB_BUTTONCOUNT, 0, 0));
  RECT last;
  if (count > 0 && SendMessageW(m_toolbar, TB_GETITEMRECT, WPARAM(count - 1), reinterpret_cast<LPARAM>(&last))) {
    RECT now;
    GetWindowRect(m_toolbar, &now);
    // The last button's right edge, in toolbar coordinates, becomes the new width; height and
    // position stay.
    SetWindowPos(m_toolbar, nullptr, 0, 0, last.right, now.bottom - now.top, SWP_NOMOVE | SWP_NOZORDER);
  }
}

void SidePane::UpdateButtonText() {
  if (!m_toolbar) return;
  TBBUTTONINFOW info = {};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_TEXT;
  // The text names what the next click does. The cast is needed because the same structure also
  // serves for reading; setting does not write through it.
  info.pszText = const_cast<wchar_t*>(m_shown ? m_hideText : m_showText);
  SendMessageW(m_toolbar, TB_SETBUTTONINFOW, kToggleCommand, reinterpret_cast<LPARAM>(&info));
}

// Size across the docked side, read from the live window, so it follows the user's resizing
// without a separate field.
int SidePane::Thickness() const {
  RECT r;
  GetWindowRect(m_hwnd, &r);
  return (m_side == kDockLeft || m_side == kDockRight) ? r.right - r.left : r.bottom - r.top;
}

void SidePane::Dock() {
  if (!m_hwnd || !m_docked || !m_frame) return;
  RECT dialog, now;
  GetWindowRect(m_frame, &dialog);
  GetWindowRect(m_hwnd, &now);
  RECT want = DockedRect(dialog, m_side, Thickness());
  // Frame position messages arrive often; a pane already in place is not moved again.
  if (EqualRect(&want, &now)) return;
  m_docking = true;
  SetWindowPos(m_hwnd, nullptr, want.left, want.top, want.right - want.left, want.bottom - want.top, SWP_NOZORDER | SWP_NOACTIVATE);
  m_docking = false;
}

void SidePane::SetShown(bool shown) {
  m_shown = shown;
  if (m_hwnd) {
    if (shown) {
      // Frame moves are ignored while the pane is hidden, so it is placed anew before it appears.
      // SW_SHOWNA leaves the activation with the dialog.
      Dock();
      ShowWindow(m_hwnd, SW_SHOWNA);
    } else {
      ShowWindow(m_hwnd, SW_HIDE);
    }
  }
  UpdateButtonText();
}

void SidePane::ApplySettings(const DialogSettings& s) {
  if (!m_hwnd) return;
  // The frame moves first because Dock measures it. An empty rectangle means none was saved, and
  // the dialog keeps its place.
  if (m_docked && m_frame && !IsRectEmpty(&s.dialogRect))
    SetWindowPos(m_frame, nullptr, s.dialogRect.left, s.dialogRect.top, s.dialogRect.right - s.dialogRect.left, s.dialogRect.bottom - s.dialogRect.top,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
  int w = kDefaultSize, h = kDefaultSize;
  if (!IsRectEmpty(&s.paneRect)) {
    w = s.paneRect.right - s.paneRect.left;
    h = s.paneRect.bottom - s.paneRect.top;
  }
  m_docking = true;
  // Both dimensions are set, but for a docked pane just the one across its side survives the Dock
  // below; the other follows the dialog. A child pane keeps both, since Dock returns at once for
  // it.
  SetWindowPos(m_hwnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  m_docking = false;
  // The layout values are taken at the size the pane is shown with.
  Dock();
  ApplyLayoutValues(s);
  SetShown(s.shown != 0);
}

// Fields that do not apply keep the caller's values: dialogRect for a child pane, and the layout
// values when RecordLayoutValues is not overridden.
void SidePane::RecordSettings(DialogSettings* s) const {
  s->shown = m_shown ? 1 : 0;
  if (m_hwnd) GetWindowRect(m_hwnd, &s->paneRect);
  if (m_frame && m_docked) GetWindowRect(m_frame, &s->dialogRect);
  RecordLayoutValues(s);
}

LRESULT CALLBACK SidePane::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  SidePane* self = reinterpret_cast<SidePane*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    self = static_cast<SidePane*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->m_hwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  // Some messages, such as WM_GETMINMAXINFO, can arrive before WM_NCCREATE has stored the pointer.
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  return self->Handle(message, wParam, lParam);
}

LRESULT CALLBACK SidePane::FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data) {
  SidePane* self = reinterpret_cast<SidePane*>(data);
  switch (message) {
    case WM_WINDOWPOSCHANGED:
      if (self->m_shown) self->Dock();
      break;
    case WM_COMMAND:
      // Menu and accelerator commands carry no control handle, so the same id from those sources
      // passes on to the dialog.
      if (LOWORD(wParam) == kToggleCommand && lParam && reinterpret_cast<HWND>(lParam) == self->m_toolbar) {
        self->Toggle();
        return 0;
      }
      break;
    case WM_NCDESTROY: RemoveWindowSubclass(hwnd, FrameProc, id); break;
    default: break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

LRESULT SidePane::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  bool handled = false;
  LRESULT r = 0;
  switch (message) {
    case WM_CREATE:
      // Returning -1 makes CreateWindowExW destroy the window and return null, which Create
      // reports as false.
      if (!OnCreate()) return -1;
      return 0;
    case WM_SIZE: OnSize(LOWORD(lParam), HIWORD(lParam)); break;
    case WM_NCHITTEST:
      if (m_docked) {
        // Only the edge away from the dialog sizes a docked pane.
        r = DefWindowProcW(m_hwnd, message, wParam, lParam);
        // A left pane, for example, can be sized at HTLEFT alone; its other edges and all corners
        // answer HTBORDER, which does not start sizing.
        LRESULT outer = m_side == kDockLeft ? HTLEFT : m_side == kDockRight ? HTRIGHT : m_side == kDockTop ? HTTOP : HTBOTTOM;
        bool edge = r == HTLEFT || r == HTRIGHT || r == HTTOP || r == HTBOTTOM || r == HTTOPLEFT || r == HTTOPRIGHT || r == HTBOTTOMLEFT || r == HTBOTTOMRIGHT;
        if (edge && r != outer) return HTBORDER;
        return r;
      }
      break;
    case WM_EXITSIZEMOVE:
      // The user's drag has changed the thickness; docking again restores the length, the contact
      // with the dialog and the least size.
      if (m_docked) Dock();
      break;
    case WM_DESTROY: OnDestroy(); break;
    case WM_NCDESTROY: {
      // Kept in a local because m_hwnd is cleared before the default handling. OnFinalMessage
      // comes last, and no member may be used after it, as the pane may have freed itself.
      HWND hwnd = m_hwnd;
      if (m_frame) RemoveWindowSubclass(m_frame, FrameProc, kFrameSubclass);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      m_hwnd = nullptr;
      LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
      OnFinalMessage();
      return result;
    }
    default: break;
  }
  // WM_SIZE and WM_DESTROY get here too, after their own hooks.
  r = OnMessage(message, wParam, lParam, &handled);
  if (handled) return r;
  return DefWindowProcW(m_hwnd, message, wParam, lParam);
}

}  // namespace zor::dialogs
