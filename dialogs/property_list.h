// The format-options list (window class "ZOR_PROPLIST"): one row per save parameter of a
// format, its name on the left and its value on the right, with an in-place editor for
// the selected row. The rows are built from the format's parameter descriptions and
// edit a working parameter list that belongs to the caller (the options pane); nothing
// else is written.
//
//   description kind                          row          editor
//   1, 3, 4, 5 with fewer than two values;    NumberItem   "ZOR_EDIT" (an Edit)
//   6, 7
//   1, 3, 4, 5 with two or more values;       ChoiceItem   drop-down list combo box
//   8, 9, 10
//   2                                         TextItem     "Edit"
//
// Bounds of number rows: kind 1 0..255, 3 -32768..32767, 4 the whole 32-bit range,
// 5 -10000..10000 with decimals, 6 and 7 the description's own. When the chosen value
// of a kind 9 or 10 row carries sub-descriptions, their rows follow it, indented by one
// level; choosing another value rebuilds the rows.
//
// An edit ends when the editor loses the focus, another row is chosen, Enter is
// pressed or the list receives kCommitEdit; it then writes the row's value into the
// working list (a long for integer kinds and choices, a double for kinds 5 and 7, a
// string for kind 2). Escape ends it without writing.
#pragma once

#include <windows.h>

#include "dialogs/dialog_common.h"

#include <stdint.h>

#include "base/zb_util.h"
#include "page/format_params.h"
#include "zorcodec40.h"

namespace zor::dialogs {

constexpr UINT kCommitEdit = WM_APP + 6;  // 0x8006: end the edit in progress
extern const wchar_t kPropertyListClass[];  // "ZOR_PROPLIST"
extern const wchar_t kNumberEditClass[];  // "ZOR_EDIT"

class PropertyList;

// One row.
class PropertyItem {
 public:
  virtual ~PropertyItem() = default;
  // Draws the value into the value cell.
  virtual void DrawValue(PropertyList& list, HDC dc, const RECT& cell) = 0;
  // Shows the editor over the value cell.
  virtual void StartEdit(PropertyList& list, const RECT& cell) = 0;
  // Reads the editor back (keep) or drops what it holds, and hides it. With keep the
  // value is written into the working list. Returns true when the rows below this one
  // must be rebuilt (the chosen value brings other sub-parameters).
  virtual bool EndEdit(PropertyList& list, bool keep) = 0;
  // The value as the row shows it.
  virtual ZRESULT ValueText(DStringW* out) const = 0;

  uint32_t key = 0;
  uint32_t level = 0;  // nesting depth: 0 for top-level rows
  DStringW name;
  const FormatParamDesc* description = nullptr;  // in the block given to Fill
};

class PropertyList {
 public:
  // Made and freed by the window itself (WM_NCCREATE, WM_NCDESTROY).
  explicit PropertyList(HWND hwnd);
  ~PropertyList();
  // Creates the control as a child of parent.
  static HWND Create(HWND parent, const RECT& rect, UINT id);
  // The list behind one of its windows, or null.
  static PropertyList* From(HWND hwnd);

  // Rebuilds every row from the descriptions (a validated block, see zc::Descriptions)
  // with the values of `working`. Both must stay alive while the rows exist (until the
  // next Fill or Clear). RC_OUT_OF_MEMORY leaves the rows made so far.
  ZRESULT Fill(zc::DescRange descriptions, FormatParameterList* working);
  void Clear();
  // Ends the edit in progress (what kCommitEdit does).
  void EndEdit(bool keep);
  // Selects a row (-1: none) and with edit opens its editor; the edit in progress ends
  // first.
  void Select(int row, bool edit);

  HWND hwnd() const { return m_hwnd; }
  size_t Count() const { return m_items.size(); }
  PropertyItem* Item(size_t i) const { return i < m_items.size() ? m_items[i] : nullptr; }
  int Selected() const { return m_selected; }
  int Editing() const { return m_editing; }
  int FirstVisible() const { return m_firstVisible; }
  int RowHeight() const { return m_rowHeight; }
  int NameWidth() const;
  // -1: half the client width.
  void SetNameWidth(int width);
  bool ScrollBarVisible() const;
  // The rectangle of a row in client coordinates (top may lie outside the client area).
  RECT RowRect(int row) const;

  // For the items.
  FormatParameterList* working() const { return m_working; }
  HFONT font() const { return m_font; }
  HWND NumberEditor();
  HWND TextEditor();
  HWND ChoiceEditor();
  void DrawDropButton(HDC dc, const RECT& cell);
  bool enabled() const { return IsWindowEnabled(m_hwnd) != FALSE; }

 private:
  struct Theme;
  template <class T>
  friend LRESULT CALLBACK OwnedWindowProc(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK EditorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  bool EditorKey(HWND editor, WPARAM key);
  ZRESULT FillLevel(zc::DescRange descriptions, uint32_t level);
  void Rebuild();
  void OnCreate();
  void Paint(HDC dc);
  void Layout();
  void ScrollTo(int first);
  void EnsureVisible(int row);
  int VisibleRows() const;
  int RowAt(int y) const;
  RECT ValueCell(int row) const;
  int ClientRight() const;
  void OpenTheme();
  void CloseTheme();

  HWND m_hwnd;
  HFONT m_font = nullptr;
  int m_rowHeight = 16;
  int m_nameWidth = -1;
  zb::Array<PropertyItem*> m_items;
  int m_firstVisible = 0;
  int m_selected = -1;
  int m_editing = -1;
  bool m_ending = false;  // EndEdit is running (editors lose the focus meanwhile)
  bool m_dragging = false;  // the column divider is being moved
  HWND m_scrollBar = nullptr;
  HWND m_numberEditor = nullptr;
  HWND m_textEditor = nullptr;
  HWND m_choiceEditor = nullptr;
  Theme* m_theme = nullptr;
  zc::DescRange m_descriptions{nullptr, 0};
  FormatParameterList* m_working = nullptr;
};

// Number text and parsing of the number rows (exposed for tests).
// The editor's text: with precision > 0 "%10.*f" without the leading spaces, else the
// value rounded to an integer with "%d".
ZRESULT NumberEditText(double value, int precision, DStringW* out);
// Leading spaces, an optional sign, digits, optionally '.' and up to six fraction
// digits (further digits are ignored). False when the text is not a number; an empty
// text (spaces only) is reported through *empty.
bool ParseNumber(const wchar_t* text, double* value, bool* empty);

}  // namespace zor::dialogs
