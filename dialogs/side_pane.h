// Side panes of the file dialogs (window class "ZOR_DOCKWINDOW"): a popup window kept
// against one side of the common dialog's frame, with a button on the dialog's toolbar
// that shows and hides it, and the layout record the dialogs keep in the registry.
// The same window, made as a child, is the stand-alone options window.
//
// The frame window is subclassed while the pane lives: its moves and size changes
// re-dock the pane, and the toolbar button's command (kToggleCommand) reaches the pane
// through it.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "base/zb_util.h"

namespace zor::dialogs {

extern const wchar_t kDockWindowClass[];  // "ZOR_DOCKWINDOW"
constexpr UINT kToggleCommand = 65000;

enum DockSide : int { kDockLeft = 0, kDockRight = 1, kDockTop = 2, kDockBottom = 3 };

// The layout record the dialogs keep (48 bytes, see file_dialog.h for the registry
// values). The open dialog uses every field; the save dialog keeps the position of the
// options list's column divider in column1.
struct DialogSettings {
  uint32_t shown;  // 0: the pane is shown (1) or hidden (0)
  RECT paneRect;  // 4
  RECT dialogRect;  // 20
  int32_t splitter;  // 36: the preview pane's splitter, -1 = the middle
  int32_t column1;  // 40: the first information column (save dialog: the divider)
  int32_t column2;  // 44: the second information column
};
static_assert(sizeof(DialogSettings) == 48);
static_assert(offsetof(DialogSettings, paneRect) == 4 && offsetof(DialogSettings, dialogRect) == 20 && offsetof(DialogSettings, splitter) == 36 &&
              offsetof(DialogSettings, column1) == 40 && offsetof(DialogSettings, column2) == 44);
inline DialogSettings DefaultSettings() { return DialogSettings{1, {0, 0, 0, 0}, {0, 0, 0, 0}, -1, -1, -1}; }

// Where a docked pane goes: against `side` of the dialog rectangle, `thickness` across
// that side (raised to 100 when it is below 101).
RECT DockedRect(const RECT& dialog, int side, int thickness);

class SidePane {
 public:
  SidePane(int side, const wchar_t* showText, const wchar_t* hideText) : m_side(side), m_showText(showText), m_hideText(hideText) {}
  virtual ~SidePane();
  SidePane(const SidePane&) = delete;
  SidePane& operator=(const SidePane&) = delete;

  // A popup docked against `frame` (subclassed), hidden until ApplySettings.
  bool CreateDocked(HWND frame);
  // A child window of `parent` (the stand-alone form); shown at once.
  bool CreateChild(HWND parent);
  // Destroys the window (the destructor does too).
  void Destroy();

  // First showing: the saved dialog rectangle, the pane's size, its own layout values
  // and its visibility.
  void ApplySettings(const DialogSettings& settings);
  // The present layout, for saving.
  void RecordSettings(DialogSettings* settings) const;

  void SetShown(bool shown);
  void Toggle() { SetShown(!m_shown); }
  void Dock();

  HWND hwnd() const { return m_hwnd; }
  HWND frame() const { return m_frame; }
  HWND toolbar() const { return m_toolbar; }
  bool shown() const { return m_shown; }
  int side() const { return m_side; }

 protected:
  // Builds the children (called once the window exists).
  virtual bool OnCreate() { return true; }
  virtual void OnSize(int width, int height) {}
  // Messages the pane handles itself; *handled false passes them on.
  virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
    *handled = false;
    return 0;
  }
  // Called while the window is being destroyed, children still alive.
  virtual void OnDestroy() {}
  // The window is gone (the last message it received); the pane may free itself.
  virtual void OnFinalMessage() {}
  // The pane's own values of the layout record (splitter, columns).
  virtual void ApplyLayoutValues(const DialogSettings& settings) {}
  virtual void RecordLayoutValues(DialogSettings* settings) const {}

 private:
  bool Create(HWND parentOrOwner, DWORD style);
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void AddToggleButton();
  void UpdateButtonText();
  int Thickness() const;

  int m_side;
  const wchar_t* m_showText;
  const wchar_t* m_hideText;
  HWND m_hwnd = nullptr;
  HWND m_frame = nullptr;  // docked panes only
  HWND m_toolbar = nullptr;
  bool m_shown = true;
  bool m_docked = false;
  bool m_docking = false;  // Dock() is moving the window
};

}  // namespace zor::dialogs
