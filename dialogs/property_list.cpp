/*
 * Shows a format's parameters as rows of name and value and writes accepted edits straight into
 * the caller's working parameter list. Fill turns descriptions into row objects, Select opens a
 * child editor over one value cell, and EndEdit passes the result back to the row, which stores it
 * under its key. The three editors are shared by the rows, so at most one row, m_editing, is being
 * edited at a time. When a new choice brings or removes sub-parameters, EndEdit has the rows made
 * again. Rows and list keep pointers to the descriptions and the working list, so both must stay
 * alive until the next Clear or Fill.
 */
#include "dialogs/property_list.h"

#include <commctrl.h>
#include <windowsx.h>
#include <uxtheme.h>
#include <vssym32.h>

#include <math.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

#include "dialogs/dialog_common.h"
#include "zorlib40.h"

namespace zor::dialogs {

const wchar_t kPropertyListClass[] = L"ZOR_PROPLIST";
const wchar_t kNumberEditClass[] = L"ZOR_EDIT";

namespace {

const wchar_t kNoParameters[] = L"Specified Format Has No Parameters";
constexpr UINT kDrawNameFlags = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;  // 0x8024
// DT_NOPREFIX makes an ampersand in a value print as itself; names are drawn without the flag, so
// there it marks an underlined letter.
constexpr UINT kDrawValueFlags = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
constexpr int kIndentPerLevel = 8;
constexpr UINT kEndEditLater = WM_APP + 7;  // posted by a combo box choice
constexpr UINT_PTR kEditorSubclass = 1;
constexpr int kDividerGrip = 3;  // pixels either side of the column divider
constexpr int kMinColumn = 16;
// The most entries the opened choice list makes room for; longer lists scroll.
constexpr int kDropRows = 8;

// Create fills this before it registers the class, since NumberEditClassProc forwards every
// message through it and would otherwise call a null procedure.
WNDPROC g_editProc = nullptr;  // the system Edit procedure under "ZOR_EDIT"

COLORREF TextColour() { return GetSysColor(COLOR_BTNTEXT); }

// ---- number rows ---------------------------------------------------------------------

struct NumberRange {
  double min, max;
  int precision;  // 0: whole numbers
};

// Bounds by kind; kinds 6 and 7 carry their own.
NumberRange RangeOf(const FormatParamDesc& d) {
  // The limits are doubles because a double holds every 32-bit integer exactly, so whole and
  // fractional rows share one clamp. MakeItem builds number rows for six kinds only, which leaves
  // one of them for the default case.
  switch (d.kind) {
    case ZC_KIND_BYTE: return {0, 255, 0};
    case ZC_KIND_SHORT: return {-32768, 32767, 0};
    case ZC_KIND_LONG: return {-2147483648.0, 2147483647.0, 0};
    case ZC_KIND_DOUBLE: return {-10000, 10000, 3};
    case ZC_KIND_LONG_RANGE: return {double(d.minLong), double(d.maxLong), 0};
    default: return {d.minDouble, d.maxDouble, 3};  // ZC_KIND_DOUBLE_RANGE
  }
}

// The height is passed apart from the cell because a combo box's window height includes its
// drop-down list, while an edit field is just as high as the cell.
void ShowEditor(HWND editor, const RECT& r, int height) {
  SetWindowPos(editor, HWND_TOP, r.left, r.top, r.right - r.left, height, SWP_SHOWWINDOW);
  SetFocus(editor);
}

// An edit field over the cell holding the text, all of it selected.
void ShowEditField(HWND editor, const RECT& cell, const wchar_t* text) {
  SetWindowTextW(editor, text);
  ShowEditor(editor, cell, cell.bottom - cell.top);
  SendMessageW(editor, EM_SETSEL, 0, -1);
}

// Focus returns to the list only if the editor still had it. When an edit ends because the user
// moved to another control, that control keeps the focus.
void HideEditor(PropertyList& list, HWND editor) {
  bool focused = GetFocus() == editor || IsChild(editor, GetFocus());
  ShowWindow(editor, SW_HIDE);
  if (focused) SetFocus(list.hwnd());
}

class NumberItem : public PropertyItem {
 public:
  NumberItem(const FormatParamDesc& d, const FormatParameterList* working) : m_range(RangeOf(d)), m_double(zc::KindIsDouble(d.kind)) {
    // A stored entry counts only if its type matches the row's kind; a missing or differently
    // typed entry gives the description's default. Whole numbers are held in the same double
    // member.
    const zor::FormatParameter* e = ParamsFind(working, d.key);
    if (m_double) m_value = e && e->type == kParamDouble ? e->doubleValue : d.defaultDouble;
    else m_value = e && e->type == kParamLong ? e->longValue : d.defaultLong;
  }
  void DrawValue(PropertyList& list, HDC dc, const RECT& cell) override {
    DStringW text;
    if (ValueText(&text) != RC_OK) return;
    RECT r = cell;
    DrawTextW(dc, text.c_str(), -1, &r, kDrawValueFlags);
  }
  void StartEdit(PropertyList& list, const RECT& cell) override {
    HWND editor = list.NumberEditor();
    if (!editor) return;
    DStringW text;
    NumberEditText(m_value, m_range.precision, &text);
    ShowEditField(editor, cell, text.c_str());
  }
  // Text that is no number leaves the old value, and an empty field means the minimum. The result
  // is then rounded for whole-number rows and clamped: in a byte row "300" gives 255, "-5" gives
  // 0, "12.5" gives 13 and "abc" changes nothing. A kept edit writes the entry even if the value
  // is the same, so a default becomes an explicit entry.
  bool EndEdit(PropertyList& list, bool keep) override {
    HWND editor = list.NumberEditor();
    if (keep && editor) {
      DStringW text;
      WindowText(editor, &text);
      double v = 0;
      bool empty = false;
      if (ParseNumber(text.c_str(), &v, &empty)) m_value = v;
      else if (empty) m_value = m_range.min;
      if (m_range.precision == 0) m_value = double(llround(m_value));
      if (m_value < m_range.min) m_value = m_range.min;
      if (m_value > m_range.max) m_value = m_range.max;
      if (m_double) ParamsSetDouble(list.working(), key, m_value);
      else ParamsSetLong(list.working(), key, int32_t(llround(m_value)));
    }
    if (editor) HideEditor(list, editor);
    // A number never decides which rows exist, so no rebuild is asked for.
    return false;
  }
  ZRESULT ValueText(DStringW* out) const override {
    if (m_range.precision > 0) return FormatWide(out, "%.3f", m_value);
    return FormatWide(out, "%d", int32_t(llround(m_value)));
  }

 private:
  NumberRange m_range;
  bool m_double;
  double m_value = 0;
};

// ---- choice rows ---------------------------------------------------------------------

class ChoiceItem : public PropertyItem {
 public:
  ChoiceItem(const FormatParamDesc& d, const FormatParameterList* working) : m_double(zc::KindIsDouble(d.kind)) {
    const zor::FormatParameter* e = ParamsFind(working, d.key);
    int32_t current = e && e->type == kParamLong ? e->longValue : d.defaultLong;
    double currentDouble = e && e->type == kParamDouble ? e->doubleValue : d.defaultDouble;
    // Stays -1 if the current value is not among the listed ones; the row then shows an empty
    // value and the combo box opens with nothing chosen. If a value is listed twice the first
    // match wins. Doubles are compared exactly.
    m_selected = -1;
    int i = 0;
    for (const FormatParamValue& v : zc::Values(d)) {
      if (m_selected < 0 && (m_double ? v.doubleValue == currentDouble : v.longValue == current)) m_selected = i;
      ++i;
    }
  }
  // Walks the values from the start to reach the index. Gives null for -1 and for an index past
  // the end, so callers can pass m_selected unchecked.
  const FormatParamValue* Value(int index) const {
    if (index < 0) return nullptr;
    int i = 0;
    for (const FormatParamValue& v : zc::Values(*description))
      if (i++ == index) return &v;
    return nullptr;
  }
  const FormatParamValue* SelectedValue() const { return Value(m_selected); }
  int Count() const { return int(description->valueCount); }
  // An index without a value yields an empty text and still succeeds. Text kinds fall back to the
  // number when a value has no text of its own.
  ZRESULT EntryText(int index, DStringW* out) const {
    out->Empty();
    const FormatParamValue* v = Value(index);
    if (!v) return RC_OK;
    switch (description->kind) {
      case ZC_KIND_TEXT_LIST:
      case ZC_KIND_TEXT_LIST_SUB:
        if (const zb_wchar* t = zc::ValueText(*v)) return out->Copy(t);
        return FormatWide(out, "%d", v->longValue);
      case ZC_KIND_DOUBLE: return FormatWide(out, "%f", v->doubleValue);
      default: return FormatWide(out, "%d", v->longValue);
    }
  }
  void DrawValue(PropertyList& list, HDC dc, const RECT& cell) override {
    RECT button = cell;
    button.left = button.right - GetSystemMetrics(SM_CXVSCROLL);
    // In a cell narrower than a scroll bar the button shrinks to the cell instead of reaching over
    // the divider into the name.
    if (button.left < cell.left) button.left = cell.left;
    RECT text = cell;
    text.right = button.left - 2;
    DStringW t;
    if (ValueText(&t) == RC_OK) DrawTextW(dc, t.c_str(), -1, &text, kDrawValueFlags);
    list.DrawDropButton(dc, button);
  }
  void StartEdit(PropertyList& list, const RECT& cell) override {
    HWND combo = list.ChoiceEditor();
    if (!combo) return;
    // The combo box may still hold another row's entries. It is refilled in the order of the
    // values and is created without sorting, so a combo box index is also the index that Value
    // takes.
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    DStringW t;
    for (int i = 0; i < Count(); ++i) {
      EntryText(i, &t);
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
    }
    SendMessageW(combo, CB_SETCURSEL, WPARAM(m_selected), 0);
    // The window must be high enough for the opened list as well as the closed field. With rows of
    // 20 pixels the cell is 19 high, so three entries give 19 + 3 * 20 + 4 = 83.
    int rows = Count() < kDropRows ? Count() : kDropRows;
    ShowEditor(combo, cell, (cell.bottom - cell.top) + rows * list.RowHeight() + 4);
  }
  bool EndEdit(PropertyList& list, bool keep) override {
    HWND combo = list.ChoiceEditor();
    bool rebuild = false;
    if (keep && combo) {
      int chosen = int(SendMessageW(combo, CB_GETCURSEL, 0, 0));
      // With nothing chosen CB_GETCURSEL returns -1, and neither the row nor the working list is
      // touched.
      if (chosen >= 0 && chosen < Count()) {
        const FormatParamValue* before = SelectedValue();
        m_selected = chosen;
        const FormatParamValue* now = SelectedValue();
        if (m_double) ParamsSetDouble(list.working(), key, now->doubleValue);
        else ParamsSetLong(list.working(), key, now->longValue);
        bool withSubs = description->kind == ZC_KIND_NUMBER_LIST_SUB || description->kind == ZC_KIND_TEXT_LIST_SUB;
        // Rows are made again only if the choice really changed and the old or the new value has
        // sub-parameters. Going from a value without any to another without any leaves the rows
        // below as they are. `before` is null when the row had no match so far.
        rebuild = withSubs && before != now && ((before && before->subCount) || now->subCount);
      }
    }
    if (combo) {
      SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
      HideEditor(list, combo);
    }
    return rebuild;
  }
  ZRESULT ValueText(DStringW* out) const override { return EntryText(m_selected, out); }

 private:
  bool m_double;
  int m_selected;
};

// ---- text rows -----------------------------------------------------------------------

class TextItem : public PropertyItem {
 public:
  // Without a string entry the text stays empty; no default is taken from the description.
  TextItem(const FormatParamDesc& d, const FormatParameterList* working) {
    const zor::FormatParameter* e = ParamsFind(working, d.key);
    if (e && e->type == kParamString && e->stringValue && e->stringValue->text) m_text.Copy(e->stringValue->text);
  }
  void DrawValue(PropertyList& list, HDC dc, const RECT& cell) override {
    RECT r = cell;
    DrawTextW(dc, m_text.c_str(), -1, &r, kDrawValueFlags);
  }
  void StartEdit(PropertyList& list, const RECT& cell) override {
    HWND editor = list.TextEditor();
    if (editor) ShowEditField(editor, cell, m_text.c_str());
  }
  bool EndEdit(PropertyList& list, bool keep) override {
    HWND editor = list.TextEditor();
    if (keep && editor) {
      DStringW text;
      WindowText(editor, &text);
      // Unlike a number row, an unchanged text writes nothing, so merely opening and closing the
      // editor adds no entry. The working list is set only after the row's own copy succeeded,
      // which keeps the two equal.
      bool changed = lstrcmpW(text.c_str(), m_text.c_str()) != 0;
      if (changed && m_text.Copy(text.c_str()) == RC_OK) ParamsSetString(list.working(), key, m_text.c_str());
    }
    if (editor) HideEditor(list, editor);
    return false;
  }
  ZRESULT ValueText(DStringW* out) const override { return out->Copy(m_text.c_str()); }

 private:
  DStringW m_text;
};

// The row for a description, or null for kinds the list does not show.
PropertyItem* MakeItem(const FormatParamDesc& d, const FormatParameterList* working) {
  switch (d.kind) {
    case ZC_KIND_BYTE:
    case ZC_KIND_SHORT:
    case ZC_KIND_LONG:
    case ZC_KIND_DOUBLE:
      // Two or more listed values make a plain number kind a choice; with none or one the user
      // types the number freely.
      if (d.valueCount >= 2) return zb::New<ChoiceItem>(d, working);
      return zb::New<NumberItem>(d, working);
    case ZC_KIND_LONG_RANGE:
    case ZC_KIND_DOUBLE_RANGE: return zb::New<NumberItem>(d, working);
    case ZC_KIND_TEXT_LIST:
    case ZC_KIND_NUMBER_LIST_SUB:
    case ZC_KIND_TEXT_LIST_SUB: return zb::New<ChoiceItem>(d, working);
    case ZC_KIND_STRING: return zb::New<TextItem>(d, working);
    // Null also results when zb::New fails, so FillLevel has to tell the two cases apart by the
    // kind.
    default: return nullptr;
  }
}

LRESULT CALLBACK NumberEditClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcW(g_editProc, hwnd, message, wParam, lParam);
}

}  // namespace

// ---- the theme -----------------------------------------------------------------------

struct PropertyList::Theme {
  // The theme functions are looked up at run time. Each pointer stays null if the library or the
  // function is missing, and drawing then uses the classic look.
  HMODULE library = nullptr;
  decltype(&::OpenThemeData) open = nullptr;
  decltype(&::CloseThemeData) close = nullptr;
  decltype(&::DrawThemeBackground) draw = nullptr;
  decltype(&::IsThemeActive) active = nullptr;
  HTHEME data = nullptr;
};

// The first call loads the library and the functions; later calls, made when the theme changes,
// only replace the theme handle. The old handle is closed first because it belongs to the theme
// that has gone.
void PropertyList::OpenTheme() {
  if (!m_theme) {
    m_theme = zb::New<Theme>();
    if (!m_theme) return;
    m_theme->library = LoadSystemLibrary(L"UxTheme.dll");
    if (m_theme->library) {
      m_theme->open = reinterpret_cast<decltype(&::OpenThemeData)>(reinterpret_cast<void*>(GetProcAddress(m_theme->library, "OpenThemeData")));
      m_theme->close = reinterpret_cast<decltype(&::CloseThemeData)>(reinterpret_cast<void*>(GetProcAddress(m_theme->library, "CloseThemeData")));
      m_theme->draw = reinterpret_cast<decltype(&::DrawThemeBackground)>(reinterpret_cast<void*>(GetProcAddress(m_theme->library, "DrawThemeBackground")));
      m_theme->active = reinterpret_cast<decltype(&::IsThemeActive)>(reinterpret_cast<void*>(GetProcAddress(m_theme->library, "IsThemeActive")));
    }
  }
  if (m_theme->data && m_theme->close) m_theme->close(m_theme->data);
  m_theme->data = nullptr;
  // Opened only if it can also be drawn with and closed again. DrawDropButton relies on this: a
  // non-null handle means that `draw` is set. IsThemeActive is optional, and without it the theme
  // counts as active.
  if (m_theme->open && m_theme->close && m_theme->draw && (!m_theme->active || m_theme->active())) m_theme->data = m_theme->open(m_hwnd, L"ComboBox");
}

void PropertyList::CloseTheme() {
  if (!m_theme) return;
  // The handle must be closed before the library is released, as the close function lies inside
  // that library.
  if (m_theme->data && m_theme->close) m_theme->close(m_theme->data);
  if (m_theme->library) FreeLibrary(m_theme->library);
  zb::Delete(m_theme);
  m_theme = nullptr;
}

void PropertyList::DrawDropButton(HDC dc, const RECT& cell) {
  RECT r = cell;
  if (r.right <= r.left) return;
  if (m_theme && m_theme->data) {
    m_theme->draw(m_theme->data, dc, CP_DROPDOWNBUTTON, enabled() ? CBXS_NORMAL : CBXS_DISABLED, &r, nullptr);
  } else {
    DrawFrameControl(dc, &r, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (enabled() ? 0 : DFCS_INACTIVE));
  }
}

// ---- creation ------------------------------------------------------------------------

PropertyList::PropertyList(HWND hwnd) : m_hwnd(hwnd) {}

PropertyList::~PropertyList() {
  for (size_t i = 0; i < m_items.size(); ++i) zb::Delete(m_items[i]);
  if (m_font) DeleteObject(m_font);
  CloseTheme();
}

HWND PropertyList::Create(HWND parent, const RECT& rect, UINT id) {
  WNDCLASSEXW wc = {};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = OwnedWindowProc<PropertyList>;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kPropertyListClass;
  if (!RegisterWindowClassOnce(wc)) return nullptr;
  // The number editor's class is a copy of the system Edit class under another name. Its procedure
  // only forwards, so the field behaves like a normal edit control.
  if (!g_editProc) {
    WNDCLASSEXW edit = {};
    edit.cbSize = sizeof edit;
    if (!GetClassInfoExW(nullptr, L"Edit", &edit)) return nullptr;
    g_editProc = edit.lpfnWndProc;
    edit.lpfnWndProc = NumberEditClassProc;
    edit.lpszClassName = kNumberEditClass;
    if (!RegisterWindowClassOnce(edit)) return nullptr;
  }
  // WS_CLIPCHILDREN keeps the list's own painting from running over the open editor and the scroll
  // bar.
  return CreateWindowExW(0, kPropertyListClass, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPCHILDREN, rect.left, rect.top, rect.right - rect.left,
                         rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), LibraryInstance(), nullptr);
}

// The class name is checked before the user data is read as a pointer, so a window of another
// class gives null rather than a wrong object.
PropertyList* PropertyList::From(HWND hwnd) {
  wchar_t name[32];
  if (!hwnd || !GetClassNameW(hwnd, name, 32) || lstrcmpiW(name, kPropertyListClass) != 0) return nullptr;
  return reinterpret_cast<PropertyList*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void PropertyList::OnCreate() {
  // A negative height asks for a character height of 11 pixels, not a cell height.
  m_font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
  // The rows are as high as a drop-down combo box in this font, so that the choice
  // editor covers a row exactly.
  HWND probe = CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | CBS_DROPDOWN, 0, 0, 100, 200, m_hwnd, nullptr, LibraryInstance(), nullptr);
  if (probe) {
    SendMessageW(probe, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
    RECT r;
    GetClientRect(probe, &r);
    // A probe 21 pixels high gives rows of 20. If it measures 4 pixels or less, or could not be
    // made, m_rowHeight keeps its initial value.
    if (r.bottom - r.top > 4) m_rowHeight = (r.bottom - r.top) - 1;
    DestroyWindow(probe);
  }
  // Created hidden; Layout shows it once the rows no longer fit. The code copes with a null
  // handle, the list then simply has no bar.
  m_scrollBar = CreateWindowExW(0, L"SCROLLBAR", nullptr, WS_CHILD | SBS_VERT, 0, 0, GetSystemMetrics(SM_CXVSCROLL), 10, m_hwnd, nullptr, LibraryInstance(), nullptr);
  OpenTheme();
}

namespace {
// The editor starts hidden at a token size, since ShowEditor places it over a cell later. `owner`
// reaches the subclass procedure as its reference data, which is how EditorProc finds the list.
HWND MakeEditor(HWND list, const wchar_t* cls, DWORD style, HFONT font, DWORD_PTR owner, SUBCLASSPROC proc) {
  HWND h = CreateWindowExW(0, cls, L"", WS_CHILD | style, 0, 0, 10, 10, list, nullptr, LibraryInstance(), nullptr);
  if (!h) return nullptr;
  SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  SetWindowSubclass(h, proc, kEditorSubclass, owner);
  return h;
}
}  // namespace

// Made on first use and kept for later edits, as are the other two editors. A failed creation
// returns null, which StartEdit treats as no edit, and the next call tries again.
HWND PropertyList::NumberEditor() {
  if (!m_numberEditor) m_numberEditor = MakeEditor(m_hwnd, kNumberEditClass, ES_AUTOHSCROLL, m_font, reinterpret_cast<DWORD_PTR>(this), EditorProc);
  return m_numberEditor;
}
HWND PropertyList::TextEditor() {
  if (!m_textEditor) m_textEditor = MakeEditor(m_hwnd, L"Edit", ES_AUTOHSCROLL, m_font, reinterpret_cast<DWORD_PTR>(this), EditorProc);
  return m_textEditor;
}
HWND PropertyList::ChoiceEditor() {
  if (!m_choiceEditor) m_choiceEditor = MakeEditor(m_hwnd, L"ComboBox", WS_VSCROLL | CBS_DROPDOWNLIST, m_font, reinterpret_cast<DWORD_PTR>(this), EditorProc);
  return m_choiceEditor;
}

// ---- rows ----------------------------------------------------------------------------

ZRESULT PropertyList::FillLevel(zc::DescRange descriptions, uint32_t level) {
  // Rows are stored depth first: the sub-parameters of a chosen value follow their parent
  // directly, one level deeper, which gives both the display order and the indentation.
  for (const FormatParamDesc& d : descriptions) {
    PropertyItem* item = MakeItem(d, m_working);
    if (!item) {
      if (zc::KindEntryType(d.kind) == 0) continue;  // a kind the list does not show
      return RC_OUT_OF_MEMORY;
    }
    item->key = d.key;
    item->level = level;
    item->description = &d;
    // The list owns a row only once Push has succeeded, so a row that fails here must be deleted
    // on the spot. Rows added earlier stay in the list.
    if (item->name.Copy(zc::DescName(d)) != RC_OK || !m_items.Push(item)) {
      zb::Delete(item);
      return RC_OUT_OF_MEMORY;
    }
    if (d.kind == ZC_KIND_NUMBER_LIST_SUB || d.kind == ZC_KIND_TEXT_LIST_SUB) {
      // The cast holds because MakeItem makes a ChoiceItem for both of these kinds. A change there
      // has to keep that.
      const FormatParamValue* chosen = static_cast<ChoiceItem*>(item)->SelectedValue();
      if (chosen && chosen->subCount) {
        ZRESULT rc = FillLevel(zc::SubDescriptions(*chosen), level + 1);
        if (rc != RC_OK) return rc;
      }
    }
  }
  return RC_OK;
}

void PropertyList::Clear() {
  // Must come first: it needs the row being edited, which the next line deletes. The unfinished
  // input is dropped.
  EndEdit(false);
  for (size_t i = 0; i < m_items.size(); ++i) zb::Delete(m_items[i]);
  m_items.Clear();
  m_selected = -1;
  m_firstVisible = 0;
  m_descriptions = zc::DescRange(nullptr, 0);
  m_working = nullptr;
  Layout();
  InvalidateRect(m_hwnd, nullptr, TRUE);
}

ZRESULT PropertyList::Fill(zc::DescRange descriptions, FormatParameterList* working) {
  Clear();
  m_descriptions = descriptions;
  m_working = working;
  // Without a working list no rows are made. On failure the rows made so far remain and are shown,
  // and the caller gets the error.
  ZRESULT rc = working ? FillLevel(descriptions, 0) : RC_OK;
  Layout();
  InvalidateRect(m_hwnd, nullptr, TRUE);
  return rc;
}

// The chosen value of a row changed what follows it: the rows are made again from the
// same descriptions; the selection stays on the same parameter.
void PropertyList::Rebuild() {
  uint32_t key = 0, level = 0;
  // With nothing selected m_selected is -1 and becomes a huge index, for which this counts on Item
  // returning null.
  if (PropertyItem* s = Item(size_t(m_selected))) {
    key = s->key;
    level = s->level;
  }
  int first = m_firstVisible;
  for (size_t i = 0; i < m_items.size(); ++i) zb::Delete(m_items[i]);
  m_items.Clear();
  m_selected = -1;
  FillLevel(m_descriptions, 0);
  // A row is found again by key and level together. If it no longer exists, nothing is selected.
  for (size_t i = 0; i < m_items.size(); ++i)
    if (m_items[i]->key == key && m_items[i]->level == level) m_selected = int(i);
  // The old scroll position may now be too far down; Layout brings it back into range.
  m_firstVisible = first;
  Layout();
  InvalidateRect(m_hwnd, nullptr, TRUE);
}

void PropertyList::EndEdit(bool keep) {
  // Hiding an editor moves the focus, which sends a kill-focus notice that calls EndEdit again.
  // m_ending, together with m_editing being cleared before the row is asked, turns that inner call
  // into nothing.
  if (m_editing < 0 || m_ending) return;
  PropertyItem* item = Item(size_t(m_editing));
  m_ending = true;
  m_editing = -1;
  bool rebuild = item && item->EndEdit(*this, keep);
  m_ending = false;
  // Must wait until the row's EndEdit has returned, because Rebuild deletes that very row.
  if (rebuild) Rebuild();
  InvalidateRect(m_hwnd, nullptr, TRUE);
}

void PropertyList::Select(int row, bool edit) {
  // Ending the old edit can rebuild the rows and change their number, so the requested row is
  // limited only afterwards. With five rows 9 becomes 4; in an empty list the result is -1.
  EndEdit(true);
  if (row >= int(m_items.size())) row = int(m_items.size()) - 1;
  if (row < 0) row = -1;
  m_selected = row;
  if (row >= 0) {
    // Scrolling comes before ValueCell, whose rectangle depends on m_firstVisible; otherwise the
    // editor would open at the old place.
    EnsureVisible(row);
    if (edit && IsWindowEnabled(m_hwnd)) {
      m_editing = row;
      m_items[size_t(row)]->StartEdit(*this, ValueCell(row));
    }
  }
  InvalidateRect(m_hwnd, nullptr, TRUE);
}

// ---- geometry ------------------------------------------------------------------------

bool PropertyList::ScrollBarVisible() const { return m_scrollBar && IsWindowVisible(m_scrollBar); }

int PropertyList::ClientRight() const {
  RECT c;
  GetClientRect(m_hwnd, &c);
  // The scroll bar is a child control inside the client area, so its width has to be taken off by
  // hand.
  return c.right - (ScrollBarVisible() ? GetSystemMetrics(SM_CXVSCROLL) : 0);
}

int PropertyList::NameWidth() const {
  // A negative m_nameWidth means the user has set no divider yet; it then follows the window at
  // half the usable width.
  if (m_nameWidth >= 0) return m_nameWidth;
  return ClientRight() / 2;
}

void PropertyList::SetNameWidth(int width) {
  m_nameWidth = width < 0 ? -1 : width;
  Layout();
  InvalidateRect(m_hwnd, nullptr, TRUE);
}

int PropertyList::VisibleRows() const {
  RECT c;
  GetClientRect(m_hwnd, &c);
  // Counts whole rows only, so 105 pixels with rows of 20 give 5. The minimum of 1 keeps page
  // scrolling moving in a very low window.
  int rows = (c.bottom - c.top) / m_rowHeight;
  return rows > 0 ? rows : 1;
}

RECT PropertyList::RowRect(int row) const {
  // With m_firstVisible 3 and rows of 20, row 5 lies from 40 to 60. Rows scrolled off the top get
  // negative coordinates.
  RECT r = {0, (row - m_firstVisible) * m_rowHeight, ClientRight(), (row - m_firstVisible + 1) * m_rowHeight};
  return r;
}

RECT PropertyList::ValueCell(int row) const {
  RECT r = RowRect(row);
  // Leaves out the divider's pixel on the left and the grid line at the bottom, so an editor does
  // not cover them.
  r.left = NameWidth() + 1;
  r.bottom -= 1;
  return r;
}

int PropertyList::RowAt(int y) const {
  if (y < 0) return -1;
  // The inverse of RowRect: at y 45, with row 3 on top and rows of 20, it gives 3 + 2 = 5. The
  // empty area below the last row gives -1.
  int row = m_firstVisible + y / m_rowHeight;
  return row < int(m_items.size()) ? row : -1;
}

void PropertyList::Layout() {
  RECT c;
  GetClientRect(m_hwnd, &c);
  int height = c.bottom - c.top;
  // The scroll bar is shown or hidden before anything else because ClientRight, and through it the
  // cell rectangles used below, depends on whether it is visible.
  bool needed = int(m_items.size()) * m_rowHeight > height;
  if (m_scrollBar) {
    int w = GetSystemMetrics(SM_CXVSCROLL);
    SetWindowPos(m_scrollBar, nullptr, c.right - w, 0, w, height, SWP_NOZORDER | SWP_NOACTIVATE | (needed ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
  }
  int maxFirst = int(m_items.size()) - VisibleRows();
  if (maxFirst < 0) maxFirst = 0;
  if (m_firstVisible > maxFirst) m_firstVisible = maxFirst;
  if (m_scrollBar && needed) {
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    // With the page size set, the bar stops at nMax - nPage + 1. For 20 rows with 8 visible that
    // is 19 - 8 + 1 = 12, the same as maxFirst.
    si.nMax = int(m_items.size()) - 1;
    si.nPage = UINT(VisibleRows());
    si.nPos = m_firstVisible;
    SetScrollInfo(m_scrollBar, SB_CTL, &si, TRUE);
  }
  if (m_editing >= 0) {
    // The editor follows its cell.
    RECT cell = ValueCell(m_editing);
    for (HWND e : {m_numberEditor, m_textEditor, m_choiceEditor})
      if (e && IsWindowVisible(e)) {
        RECT now;
        GetWindowRect(e, &now);
        SetWindowPos(e, nullptr, cell.left, cell.top, cell.right - cell.left, now.bottom - now.top, SWP_NOZORDER | SWP_NOACTIVATE);
      }
  }
}

void PropertyList::ScrollTo(int first) {
  int maxFirst = int(m_items.size()) - VisibleRows();
  if (maxFirst < 0) maxFirst = 0;
  if (first > maxFirst) first = maxFirst;
  if (first < 0) first = 0;
  // Returning here leaves an open edit alone when the list is already at its limit. Otherwise the
  // edit is kept and ended before the rows move; should that change the row count, Layout limits
  // the position again.
  if (first == m_firstVisible) return;
  EndEdit(true);
  m_firstVisible = first;
  Layout();
  InvalidateRect(m_hwnd, nullptr, TRUE);
}

void PropertyList::EnsureVisible(int row) {
  if (row < m_firstVisible) ScrollTo(row);
  else if (row >= m_firstVisible + VisibleRows()) ScrollTo(row - VisibleRows() + 1);
}

// ---- painting ------------------------------------------------------------------------

void PropertyList::Paint(HDC dc) {
  RECT client;
  GetClientRect(m_hwnd, &client);
  bool on = enabled();
  COLORREF background = GetSysColor(on ? COLOR_WINDOW : COLOR_BTNFACE);
  HBRUSH backgroundBrush = CreateSolidBrush(background);
  FillRect(dc, &client, backgroundBrush);
  HGDIOBJ oldFont = SelectObject(dc, m_font);
  SetBkMode(dc, TRANSPARENT);

  if (m_items.size() == 0) {
    RECT r = client;
    OffsetRect(&r, 0, 5);
    SetTextColor(dc, RGB(0, 0, 0));
    DrawTextW(dc, kNoParameters, -1, &r, DT_CENTER | DT_SINGLELINE);
  } else {
    HBRUSH grid = GetSysColorBrush(COLOR_BTNSHADOW);
    HBRUSH selection = GetSysColorBrush(on ? COLOR_HIGHLIGHT : COLOR_BTNSHADOW);
    int right = ClientRight();
    int nameWidth = NameWidth();
    for (int row = m_firstVisible; row < int(m_items.size()); ++row) {
      RECT r = RowRect(row);
      // Goes by the top edge, so a last row that fits only partly is still drawn.
      if (r.top >= client.bottom) break;
      PropertyItem* item = m_items[size_t(row)];
      bool selected = row == m_selected;
      // Only the name cell is highlighted; the value cell keeps the normal background.
      if (selected) {
        RECT nameCell = {r.left, r.top, r.left + nameWidth, r.bottom};
        FillRect(dc, &nameCell, selection);
      }
      RECT line = {r.left, r.bottom - 1, right, r.bottom};
      FillRect(dc, &line, grid);
      RECT divider = {r.left + nameWidth, r.top, r.left + nameWidth + 1, r.bottom};
      FillRect(dc, &divider, grid);

      RECT nameRect = {r.left + 4 + kIndentPerLevel * int(item->level), r.top, r.left + nameWidth - 4, r.bottom - 3};
      SetTextColor(dc, selected ? GetSysColor(on ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT) : TextColour());
      DrawTextW(dc, item->name.c_str(), -1, &nameRect, kDrawNameFlags);

      // The editor covers this cell, so the old value is not painted under it.
      if (row != m_editing) {
        RECT valueRect = {r.left + nameWidth + 4, r.top, right, r.bottom};
        SetTextColor(dc, TextColour());
        item->DrawValue(*this, dc, valueRect);
      }
    }
  }
  SelectObject(dc, oldFont);
  // Only this brush was created here. Those from GetSysColorBrush belong to the system and must
  // not be deleted.
  DeleteObject(backgroundBrush);
}

// ---- messages ------------------------------------------------------------------------

bool PropertyList::EditorKey(HWND editor, WPARAM key) {
  bool isCombo = editor == m_choiceEditor;
  switch (key) {
    case VK_RETURN:
      EndEdit(true);
      SetFocus(m_hwnd);
      return true;
    case VK_ESCAPE:
      EndEdit(false);
      SetFocus(m_hwnd);
      return true;
    case VK_UP:
    case VK_DOWN: {
      if (isCombo) return false;  // the combo box moves through its entries
      // EndEdit resets m_editing, so the row is remembered first. The index stays valid because
      // number and text rows never cause a rebuild. At either end of the list the same row is
      // opened again.
      int row = m_editing;
      EndEdit(true);
      int next = row + (key == VK_UP ? -1 : 1);
      if (next >= 0 && next < int(m_items.size())) Select(next, true);
      else Select(row, true);
      return true;
    }
    default: return false;
  }
}

LRESULT CALLBACK PropertyList::EditorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data) {
  PropertyList* self = reinterpret_cast<PropertyList*>(data);
  switch (message) {
    // Without this the dialog would take Enter and Escape for its default and cancel buttons, and
    // the arrow keys for moving between controls.
    case WM_GETDLGCODE: return DefSubclassProc(hwnd, message, wParam, lParam) | DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
      // While the list is dropped down, these keys belong to the combo box, which closes its list
      // with them. Only with the list closed do they end the edit.
      if (hwnd == self->m_choiceEditor && SendMessageW(hwnd, CB_GETDROPPEDSTATE, 0, 0) && (wParam == VK_RETURN || wParam == VK_ESCAPE)) break;
      if (self->EditorKey(hwnd, wParam)) return 0;
      break;
    case WM_CHAR:
      if (wParam == VK_RETURN || wParam == VK_ESCAPE) return 0;  // no beep
      break;
    case WM_NCDESTROY: RemoveWindowSubclass(hwnd, EditorProc, id); break;
    default: break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

LRESULT PropertyList::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: OnCreate(); return 0;
    case WM_PAINT: PaintBuffered(m_hwnd, [this](HDC dc, const RECT&) { Paint(dc); }); return 0;
    case WM_PRINTCLIENT: Paint(reinterpret_cast<HDC>(wParam)); return 0;
    // Paint fills the whole background itself, so erasing first would only make the list flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: Layout(); InvalidateRect(m_hwnd, nullptr, TRUE); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(m_font);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_ENABLE:
      // Disabling the list keeps what was typed so far.
      if (!wParam) EndEdit(true);
      InvalidateRect(m_hwnd, nullptr, TRUE);
      return 0;
    case WM_THEMECHANGED: OpenTheme(); InvalidateRect(m_hwnd, nullptr, TRUE); return 0;
    case kCommitEdit: EndEdit(true); return 0;
    case kEndEditLater:
      if (m_editing >= 0) EndEdit(true);
      return 0;
    case WM_COMMAND: {
      HWND from = reinterpret_cast<HWND>(lParam);
      UINT code = HIWORD(wParam);
      // The combo box sends this while it is still handling the choice. Posting lets it finish
      // before EndEdit reads the selection and hides it. The null test matters because an editor
      // not yet created is null too.
      if (from && from == m_choiceEditor && code == CBN_SELENDOK) PostMessageW(m_hwnd, kEndEditLater, 0, 0);
      else if (from && ((from == m_choiceEditor && code == CBN_KILLFOCUS) || ((from == m_numberEditor || from == m_textEditor) && code == EN_KILLFOCUS)))
        EndEdit(true);
      return 0;
    }
    case WM_VSCROLL: {
      int first = m_firstVisible;
      switch (LOWORD(wParam)) {
        case SB_LINEUP: --first; break;
        case SB_LINEDOWN: ++first; break;
        case SB_PAGEUP: first -= VisibleRows(); break;
        case SB_PAGEDOWN: first += VisibleRows(); break;
        case SB_TOP: first = 0; break;
        // Deliberately past the end; ScrollTo limits it to the last full page.
        case SB_BOTTOM: first = int(m_items.size()); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
          SCROLLINFO si = {};
          si.cbSize = sizeof si;
          // The position in wParam has only 16 bits, so the thumb's place is asked for in full.
          si.fMask = SIF_TRACKPOS;
          GetScrollInfo(m_scrollBar, SB_CTL, &si);
          first = si.nTrackPos;
          break;
        }
        default: break;
      }
      ScrollTo(first);
      return 0;
    }
    // One notch of the wheel moves one row, and turning it forward scrolls up.
    case WM_MOUSEWHEEL: ScrollTo(m_firstVisible - GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA); return 0;
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT && m_items.size()) {
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(m_hwnd, &p);
        if (m_dragging || (abs(p.x - NameWidth()) <= kDividerGrip && RowAt(p.y) >= 0)) {
          SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
          return TRUE;
        }
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      SetFocus(m_hwnd);  // ends an edit in progress (its editor loses the focus)
      if (m_items.size() && abs(x - NameWidth()) <= kDividerGrip && RowAt(y) >= 0) {
        EndEdit(true);
        m_dragging = true;
        SetCapture(m_hwnd);
        return 0;
      }
      int row = RowAt(y);
      // A single click on the name just selects the row; a click on the value, or a double click
      // anywhere in the row, also opens its editor.
      if (row >= 0) Select(row, x > NameWidth() || message == WM_LBUTTONDBLCLK);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (m_dragging) {
        int x = GET_X_LPARAM(lParam);
        int right = ClientRight();
        if (x < kMinColumn) x = kMinColumn;
        if (x > right - kMinColumn) x = right - kMinColumn;
        SetNameWidth(x);
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      if (m_dragging) {
        // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back to this same case.
        m_dragging = false;
        if (message == WM_LBUTTONUP) ReleaseCapture();
      }
      return 0;
    case WM_KEYDOWN: {
      int row = m_selected;
      switch (wParam) {
        case VK_UP: Select(row > 0 ? row - 1 : 0, false); return 0;
        // The end of the list needs no test here because Select limits the row. With nothing
        // selected, -1 + 1 picks the first row.
        case VK_DOWN: Select(row + 1, false); return 0;
        case VK_HOME: Select(0, false); return 0;
        case VK_END: Select(int(m_items.size()) - 1, false); return 0;
        case VK_PRIOR: Select(row - VisibleRows() > 0 ? row - VisibleRows() : 0, false); return 0;
        case VK_NEXT: Select(row + VisibleRows(), false); return 0;
        case VK_RETURN:
        case VK_F2:
          if (row >= 0) Select(row, true);
          return 0;
        default: break;
      }
      break;
    }
    // The editors still exist at this point, since a parent gets WM_DESTROY before its children
    // do.
    case WM_DESTROY: EndEdit(false); break;
    default: break;
  }
  return DefWindowProcW(m_hwnd, message, wParam, lParam);
}

// ---- number text ---------------------------------------------------------------------

ZRESULT NumberEditText(double value, int precision, DStringW* out) {
  if (precision <= 0) return FormatWide(out, "%d", int32_t(llround(value)));
  // Large enough for the greatest double, which has 309 digits before the point. The format pads
  // to ten characters, so 2.5 with precision 3 has five leading spaces that are skipped to leave
  // "2.500".
  char text[400];
  snprintf(text, sizeof text, "%10.*f", precision, value);
  const char* p = text;
  while (*p == ' ') ++p;
  out->Empty();
  return out->AppendNarrow(p);
}

// Reads leading spaces, one sign, at least one digit and an optional fraction, and ignores
// whatever follows: "12.5abc" gives 12.5, while ".5" is refused. On failure *value is left alone,
// and *empty tells a blank text from a wrong one.
bool ParseNumber(const wchar_t* text, double* value, bool* empty) {
  *empty = false;
  const wchar_t* p = text ? text : L"";
  while (*p == ' ') ++p;
  if (*p == 0) {
    *empty = true;
    return false;
  }
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  double whole = 0;
  for (; *p >= '0' && *p <= '9'; ++p) whole = whole * 10 + (*p - '0');
  double fraction = 0, scale = 1;
  if (*p == '.') {
    ++p;
    // Digits are gathered as a whole number and divided once at the end: "-3.25" gives 3 + 25 /
    // 100, then the sign. Decimals after the sixth are dropped without rounding.
    for (int digits = 0; *p >= '0' && *p <= '9' && digits < 6; ++p, ++digits) {
      fraction = fraction * 10 + (*p - '0');
      scale *= 10;
    }
  }
  double v = whole + fraction / scale;
  *value = negative ? -v : v;
  return true;
}

}  // namespace zor::dialogs
