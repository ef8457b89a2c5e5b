// The format-options list: rows made from descriptions of every kind, the editors they
// open, number parsing and bounds, choices that bring their sub-parameters, keyboard and
// mouse, and that only the working list is written.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/zb_util.h"
#include "dialogs/property_list.h"
#include "gui_support.h"
#include "image/format_registry.h"
#include "page/format_params.h"
#include "zorcodec40.h"
#include "zorlib40.h"

namespace {

using zor::FormatParameterList;
using zor::dialogs::PropertyList;

// The array of five accepts exactly four characters plus the terminator, so a shorter key needs
// padding, as in "DBL ", and a wrong length fails to compile.
constexpr uint32_t Key(const char (&k)[5]) { return zor::FourCC(k[0], k[1], k[2], k[3]); }

// Each value carries a long and a double, and the kind of the parameter decides which one counts:
// kTwo is told apart by its longs 1 and 2, kHalves by its doubles while both of its longs are 0.
const FormatParameterValue kTwo[] = {{1, 0, 0.0, "one", nullptr}, {2, 0, 0.0, "two", nullptr}};
const FormatParameterValue kOne[] = {{7, 0, 0.0, "seven", nullptr}};
const FormatParameterValue kHalves[] = {{0, 0, 0.5, "half", nullptr}, {0, 0, 1.5, "one and a half", nullptr}};
// This sub-parameter is a range from 0 to 9 with default 3. Two parameters refer to it below, so
// the key SUBA can occur twice in one list.
const FormatParameter kSubs[] = {{Key("SUBA"), ZC_KIND_LONG_RANGE, "Sub level", 3, 0, 0.0, nullptr, nullptr, 0, 9, 0.0, 0.0}};
// Only the value 10 brings a sub-parameter; 20 has none. The default of the parameter using this
// table thus decides whether a SUBA row exists at the start.
const FormatParameterValue kWithSubs[] = {{10, 1, 0.0, "ten", kSubs}, {20, 0, 0.0, "twenty", nullptr}};

// One description of every kind (and the list/no-list variants of 1, 4 and 5).
const FormatParameter kEveryKind[] = {
    {Key("BYTE"), ZC_KIND_BYTE, "Byte", 5, 0, 0.0, nullptr, nullptr, 0, 0, 0.0, 0.0},
    {Key("BLST"), ZC_KIND_BYTE, "Byte list", 2, 2, 0.0, nullptr, kTwo, 0, 0, 0.0, 0.0},
    {Key("TEXT"), ZC_KIND_STRING, "Text", 0, 0, 0.0, "informational", nullptr, 0, 0, 0.0, 0.0},
    {Key("SHRT"), ZC_KIND_SHORT, "Short", 0, 0, 0.0, nullptr, nullptr, 0, 0, 0.0, 0.0},
    {Key("LONE"), ZC_KIND_LONG, "Long, one value", 7, 1, 0.0, nullptr, kOne, 0, 0, 0.0, 0.0},
    {Key("DBL "), ZC_KIND_DOUBLE, "Double", 0, 0, 1.0, nullptr, nullptr, 0, 0, 0.0, 0.0},
    {Key("DLST"), ZC_KIND_DOUBLE, "Double list", 0, 2, 0.5, nullptr, kHalves, 0, 0, 0.0, 0.0},
    {Key("RNGL"), ZC_KIND_LONG_RANGE, "Long range", 10, 0, 0.0, nullptr, nullptr, 1, 100, 0.0, 0.0},
    {Key("RNGD"), ZC_KIND_DOUBLE_RANGE, "Double range", 0, 0, 1.0, nullptr, nullptr, 0, 0, 0.5, 2.5},
    {Key("TLST"), ZC_KIND_TEXT_LIST, "Text list", 1, 2, 0.0, nullptr, kTwo, 0, 0, 0.0, 0.0},
    {Key("NSUB"), ZC_KIND_NUMBER_LIST_SUB, "Numbers with options", 10, 2, 0.0, nullptr, kWithSubs, 0, 0, 0.0, 0.0},
    {Key("TSUB"), ZC_KIND_TEXT_LIST_SUB, "Texts with options", 20, 2, 0.0, nullptr, kWithSubs, 0, 0, 0.0, 0.0},
};

// A description block as a format's fillParams writes it.
struct Block {
  std::vector<uint64_t> storage;  // 8-byte aligned
  // Works in two passes: a call without a buffer answers the size in bytes, then the block is
  // written and must come out at the same size and pass validation. The size is rounded up to
  // whole 8-byte words, so 20 bytes take (20 + 7) / 8 = 3 words.
  bool Make(const FormatParameter* table, uint32_t count) {
    int32_t need = Fill_FormatParameters(nullptr, table, count, 0);
    if (need <= 0) return false;
    storage.assign((size_t(need) + 7) / 8, 0);
    return Fill_FormatParameters(storage.data(), table, count, uint32_t(need)) == need && zc::ValidateParamBlock(storage.data(), size_t(need));
  }
  // The range refers to the block's own storage, so the block must stay alive and must not be made
  // again while the range is in use.
  zc::DescRange Range() const { return zc::Descriptions(storage.data()); }
};

// Owns the working list into which edits are written. Copying is disabled because two owners would
// both destroy the same list.
struct Working {
  FormatParameterList* list = nullptr;
  Working() { zor::ParamsCreate(&list); }
  ~Working() { zor::ParamsDestroy(list); }
  Working(const Working&) = delete;
  Working& operator=(const Working&) = delete;
};

// A row the list does not have gives no value text instead of a crash. This matters when RowOf
// finds nothing, as its -1 becomes a huge index on the way in.
std::wstring ValueOf(const PropertyList* list, size_t row) {
  DStringW t;
  if (list->Item(row)) list->Item(row)->ValueText(&t);
  return t.c_str();
}

// Finds the first row with the key. When SUBA is present under both NSUB and TSUB this is the one
// under NSUB, so tests that mean the other must go by the row after its parent.
int RowOf(const PropertyList* list, uint32_t key) {
  for (size_t i = 0; i < list->Count(); ++i)
    if (list->Item(i)->key == key) return int(i);
  return -1;
}

// The editor window the list shows at the moment, or null.
HWND VisibleEditor(PropertyList* list) {
  // Editors may stay around hidden, so visibility decides. The scroll bar is a child window as
  // well and would otherwise be taken for an editor in a short list.
  for (HWND h : guitest::Descendants(list->hwnd()))
    if (IsWindowVisible(h) && guitest::ClassOf(h) != L"ScrollBar") return h;
  return nullptr;
}

// Every test starts with an empty working list and a property list that has the focus. Values put
// into the working list before FillEveryKind act as stored settings; without them the rows show
// the defaults from the descriptions.
class PropertyListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = guitest::CreateHostWindow(420, 400);
    ASSERT_NE(host, nullptr);
    RECT r = {10, 10, 330, 360};
    HWND h = PropertyList::Create(host, r, 100);
    ASSERT_NE(h, nullptr);
    list = PropertyList::From(h);
    ASSERT_NE(list, nullptr);
    // The list takes the focus first, because later checks depend on editors gaining it and on
    // edits ending when it is lost.
    SetFocus(h);
  }
  void TearDown() override {
    if (host) DestroyWindow(host);
    guitest::Pump();
  }
  // A failed ASSERT here leaves only this helper, not the calling test, so the test would go on
  // with an unfilled list.
  void FillEveryKind() {
    ASSERT_TRUE(block.Make(kEveryKind, sizeof kEveryKind / sizeof kEveryKind[0]));
    ASSERT_EQ(list->Fill(block.Range(), working.list), RC_OK);
  }
  // Opens the row's editor, types the text and commits as the save dialog does.
  void TypeInto(uint32_t key, const wchar_t* text) {
    // The row is looked up on each call, because choosing a value can add or remove sub-rows and
    // shift those below.
    int row = RowOf(list, key);
    ASSERT_GE(row, 0);
    list->Select(row, true);
    HWND editor = VisibleEditor(list);
    ASSERT_NE(editor, nullptr);
    SetWindowTextW(editor, text);
    SendMessageW(list->hwnd(), zor::dialogs::kCommitEdit, 0, 0);
  }

  HWND host = nullptr;
  PropertyList* list = nullptr;
  Block block;
  Working working;
};

// Twelve descriptions give thirteen rows: NSUB defaults to 10 and brings SUBA with it, while TSUB
// defaults to 20 and brings nothing. A list with a single value, as in LONE, is no choice and gets
// the number editor instead of a combo box. Plain doubles show three decimals, those in a choice
// list six.
TEST_F(PropertyListTest, EveryKindGetsItsRowEditorAndDefaultPresentation) {
  FillEveryKind();
  struct Row {
    uint32_t key;
    uint32_t level;
    const wchar_t* editorClass;
    const wchar_t* shown;
  };
  const Row kRows[] = {
      {Key("BYTE"), 0, L"ZOR_EDIT", L"5"},        {Key("BLST"), 0, L"ComboBox", L"2"},
      {Key("TEXT"), 0, L"Edit", L""},             {Key("SHRT"), 0, L"ZOR_EDIT", L"0"},
      {Key("LONE"), 0, L"ZOR_EDIT", L"7"},        {Key("DBL "), 0, L"ZOR_EDIT", L"1.000"},
      {Key("DLST"), 0, L"ComboBox", L"0.500000"}, {Key("RNGL"), 0, L"ZOR_EDIT", L"10"},
      {Key("RNGD"), 0, L"ZOR_EDIT", L"1.000"},    {Key("TLST"), 0, L"ComboBox", L"one"},
      {Key("NSUB"), 0, L"ComboBox", L"10"},       {Key("SUBA"), 1, L"ZOR_EDIT", L"3"},
      {Key("TSUB"), 0, L"ComboBox", L"twenty"},
  };
  ASSERT_EQ(list->Count(), sizeof kRows / sizeof kRows[0]);
  for (size_t i = 0; i < list->Count(); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i);
    EXPECT_EQ(list->Item(i)->key, kRows[i].key);
    EXPECT_EQ(list->Item(i)->level, kRows[i].level);
    EXPECT_EQ(ValueOf(list, i), kRows[i].shown);
    // Selecting the next row also closes the editor of the one before, so this loop runs every
    // editor through one opening and closing without typing.
    list->Select(int(i), true);
    HWND editor = VisibleEditor(list);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(guitest::ClassOf(editor), kRows[i].editorClass);
    EXPECT_EQ(GetFocus(), editor);
  }
  // Opening and closing editors without typing changes no value the list shows.
  list->Select(-1, false);
  for (size_t i = 0; i < list->Count(); ++i) EXPECT_EQ(ValueOf(list, i), kRows[i].shown) << "row " << i;
}

// Stored values win over the defaults, and they also decide about sub-rows: NSUB loses its SUBA
// and TSUB gains one, the reverse of the default layout.
TEST_F(PropertyListTest, ValuesComeFromTheWorkingList) {
  zor::ParamsSetLong(working.list, Key("BYTE"), 200);
  zor::ParamsSetDouble(working.list, Key("DBL "), -2.5);
  zor::ParamsSetString(working.list, Key("TEXT"), L"hello");
  zor::ParamsSetLong(working.list, Key("NSUB"), 20);  // no options: SUBA disappears
  zor::ParamsSetLong(working.list, Key("TSUB"), 10);  // options: SUBA under TSUB
  FillEveryKind();
  EXPECT_EQ(ValueOf(list, RowOf(list, Key("BYTE"))), L"200");
  EXPECT_EQ(ValueOf(list, RowOf(list, Key("DBL "))), L"-2.500");
  EXPECT_EQ(ValueOf(list, RowOf(list, Key("TEXT"))), L"hello");
  int sub = RowOf(list, Key("SUBA"));
  // The row must be at least 1, since the next line looks at the row above it, where the parent
  // has to be.
  ASSERT_GE(sub, 1);
  EXPECT_EQ(list->Item(size_t(sub - 1))->key, Key("TSUB"));
  EXPECT_EQ(list->Item(size_t(sub))->level, 1u);
}

// The cases run in order on the same list and build on each other: "abc" keeps the -3.25 typed
// just before, and the lone "-" keeps the 255 to which "300" was clamped. Whole-number kinds
// round, so 42.6 becomes 43, and values out of bounds go to the nearest bound. An empty text
// counts as the minimum.
TEST_F(PropertyListTest, NumbersAreParsedClampedAndWrittenAsTheirKind) {
  FillEveryKind();
  struct Case {
    uint32_t key;
    const wchar_t* typed;
    double stored;  // long kinds compare the long value
    const wchar_t* shown;
  };
  const Case kCases[] = {
      {Key("DBL "), L" -3.25", -3.25, L"-3.250"},
      {Key("DBL "), L"abc", -3.25, L"-3.250"},  // not a number: the previous value stays
      {Key("SHRT"), L"70000", 32767, L"32767"},
      {Key("SHRT"), L"-70000", -32768, L"-32768"},
      {Key("SHRT"), L"", -32768, L"-32768"},  // empty: the minimum
      {Key("BYTE"), L"+12", 12, L"12"},
      {Key("BYTE"), L"300", 255, L"255"},
      {Key("BYTE"), L"-", 255, L"255"},  // a sign alone is not a number
      {Key("RNGL"), L"0", 1, L"1"},
      {Key("RNGL"), L"42.6", 43, L"43"},
      {Key("RNGD"), L"1.12345678", 1.123456, L"1.123"},  // six fraction digits at most
      {Key("RNGD"), L"9", 2.5, L"2.500"},
      {Key("LONE"), L"99999999999", 2147483647, L"2147483647"},
      {Key("DBL "), L"  12abc", 12, L"12.000"},  // what follows the number is ignored
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::string(reinterpret_cast<const char*>(&c.key), 4) << " typed " << testing::PrintToString(std::wstring(c.typed)));
    TypeInto(c.key, c.typed);
    const zor::FormatParameter* e = zor::ParamsFind(working.list, c.key);
    ASSERT_NE(e, nullptr);
    // The kind of the description decides which type the entry must have; a double parameter
    // stored as a long would be lost on a reader asking for a double. The table's double holds
    // every 32-bit integer exactly, so the conversion back loses nothing.
    if (zc::KindIsDouble(list->Item(size_t(RowOf(list, c.key)))->description->kind)) {
      ASSERT_EQ(e->type, zor::kParamDouble);
      EXPECT_NEAR(e->doubleValue, c.stored, 1e-12);
    } else {
      ASSERT_EQ(e->type, zor::kParamLong);
      EXPECT_EQ(e->longValue, int32_t(c.stored));
    }
    EXPECT_EQ(ValueOf(list, size_t(RowOf(list, c.key))), c.shown);
  }
}

// The editor's text is plain digits without grouping, so that it can be parsed again. Without
// decimals 2.5 becomes "3": a half is rounded away from zero and not to the even neighbour.
TEST_F(PropertyListTest, TheNumberEditorShowsTheValueToEdit) {
  struct Case {
    double value;
    int precision;
    const wchar_t* text;
  };
  const Case kCases[] = {{-3.25, 3, L"-3.250"}, {1234567.5, 3, L"1234567.500"}, {2.5, 0, L"3"}, {-7.0, 0, L"-7"}};
  for (const Case& c : kCases) {
    DStringW t;
    ASSERT_EQ(zor::dialogs::NumberEditText(c.value, c.precision, &t), RC_OK);
    EXPECT_STREQ(t.c_str(), c.text);
  }
  // What the editor holds when it opens.
  zor::ParamsSetDouble(working.list, Key("DBL "), -3.25);
  FillEveryKind();
  list->Select(RowOf(list, Key("DBL ")), true);
  EXPECT_EQ(guitest::TextOf(VisibleEditor(list)), L"-3.250");
}

// Covers both ways a choice is taken over: the notification the combo box sends when the user
// picks an entry, and the commit message that also ends other edits.
TEST_F(PropertyListTest, ChoicesWriteTheirValueAndBringTheirOptions) {
  FillEveryKind();
  // TSUB starts at "twenty" (no options); choosing "ten" brings SUBA under it.
  int row = RowOf(list, Key("TSUB"));
  list->Select(row, true);
  HWND combo = VisibleEditor(list);
  ASSERT_EQ(guitest::ClassOf(combo), L"ComboBox");
  ASSERT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 2);
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
  // CB_SETCURSEL changes the selection without notifying the parent, so the test sends the
  // notification of a finished choice itself.
  SendMessageW(list->hwnd(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
  guitest::Pump();
  int32_t v = 0;
  ASSERT_TRUE(zor::ParamsGetLong(working.list, Key("TSUB"), &v));
  EXPECT_EQ(v, 10);
  // The thirteen default rows plus the SUBA that now belongs to TSUB.
  ASSERT_EQ(list->Count(), 14u);
  // RowOf would find the SUBA under NSUB first, so the new row is addressed as the one directly
  // below its parent.
  EXPECT_EQ(list->Item(size_t(row + 1))->key, Key("SUBA"));
  EXPECT_EQ(list->Item(size_t(row + 1))->level, 1u);
  EXPECT_EQ(list->Selected(), row);  // the selection stays on the parameter
  // Taking a choice also closes its editor, which must not stay over rows that have just moved.
  EXPECT_FALSE(IsWindowVisible(combo));

  // A double choice writes a double.
  list->Select(RowOf(list, Key("DLST")), true);
  combo = VisibleEditor(list);
  // The second entry of kHalves is 1.5. Its long is 0, so the value read back also shows that the
  // double of the entry was written and not its long.
  SendMessageW(combo, CB_SETCURSEL, 1, 0);
  SendMessageW(list->hwnd(), zor::dialogs::kCommitEdit, 0, 0);
  double d = 0;
  ASSERT_TRUE(zor::ParamsGetDouble(working.list, Key("DLST"), &d));
  EXPECT_EQ(d, 1.5);
}

// Uses the real descriptions of the registered bitmap format instead of the table above, to show
// that a changed image type swaps the rows below it while the top-level DPI rows stay.
TEST_F(PropertyListTest, BitmapImageTypesRebuildTheirSubParameters) {
  int32_t bmp = zor::FindFormatById(0x424D5020);
  ASSERT_GE(bmp, 0);
  // The descriptions live in this buffer, so it has to last as long as the test works with the
  // list.
  zb::Buffer descriptions;
  ASSERT_EQ(zor::FetchParameterDescriptions(zor::FormatEntryAt(uint32_t(bmp)), 0, &descriptions), RC_OK);
  // The stored value is the format's own code for the type and not its bit depth: 16 is shown as
  // "24 (True-Color)".
  zor::ParamsSetLong(working.list, Key("ITYP"), 16);
  ASSERT_EQ(list->Fill(zc::Descriptions(descriptions.data()), working.list), RC_OK);
  auto keys = [&] {
    std::vector<std::pair<uint32_t, uint32_t>> k;
    for (size_t i = 0; i < list->Count(); ++i) k.push_back({list->Item(i)->key, list->Item(i)->level});
    return k;
  };
  using Rows = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(keys(), (Rows{{Key("ITYP"), 0}, {Key("GRAY"), 1}, {Key("DPIX"), 0}, {Key("DPIY"), 0}}));
  EXPECT_EQ(ValueOf(list, 0), L"24 (True-Color)");

  list->Select(0, true);
  HWND combo = VisibleEditor(list);
  // The entry is searched by its text, so the test does not depend on the order in which the
  // format lists its image types.
  int index = int(SendMessageW(combo, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(L"8 (Indexed)")));
  ASSERT_GE(index, 0);
  SendMessageW(combo, CB_SETCURSEL, WPARAM(index), 0);
  // The control id is 0 here, so the list has to recognise the notification by its code and window
  // and not by a particular id.
  SendMessageW(list->hwnd(), WM_COMMAND, MAKEWPARAM(0, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
  guitest::Pump();
  // The indexed type adds compression and dithering in front of the gray option, all at level 1.
  // The order of the rows is part of the check.
  EXPECT_EQ(keys(), (Rows{{Key("ITYP"), 0}, {Key("COMP"), 1}, {Key("DITH"), 1}, {Key("GRAY"), 1}, {Key("DPIX"), 0}, {Key("DPIY"), 0}}));
  EXPECT_EQ(ValueOf(list, 1), L"No Compressed");

  // DPI rows are bounded numbers: 0 becomes 1, 70000 becomes 65535.
  TypeInto(Key("DPIX"), L"0");
  TypeInto(Key("DPIY"), L"70000");
  int32_t x = 0, y = 0;
  ASSERT_TRUE(zor::ParamsGetLong(working.list, Key("DPIX"), &x));
  ASSERT_TRUE(zor::ParamsGetLong(working.list, Key("DPIY"), &y));
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 65535);
}

// Committing an editor nobody typed into must leave the working list without an entry. Otherwise
// merely looking at a text would turn its default into a stored setting.
TEST_F(PropertyListTest, TextIsWrittenOnlyWhenItChanged) {
  FillEveryKind();
  int row = RowOf(list, Key("TEXT"));
  list->Select(row, true);
  SendMessageW(list->hwnd(), zor::dialogs::kCommitEdit, 0, 0);
  EXPECT_EQ(zor::ParamsFind(working.list, Key("TEXT")), nullptr);
  TypeInto(Key("TEXT"), L"caption");
  const zor::FormatParameter* e = zor::ParamsFind(working.list, Key("TEXT"));
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->type, zor::kParamString);
  EXPECT_STREQ(e->stringValue->text, L"caption");
}

// Goes through the ways an edit can end: Escape drops it, while Enter, an arrow key and the loss
// of focus keep it. The values differ from step to step (99, 98, -5), so a leftover from an
// earlier step cannot pass for a new result.
TEST_F(PropertyListTest, KeyboardAndFocusEndEdits) {
  FillEveryKind();
  int byteRow = RowOf(list, Key("BYTE"));
  // Escape drops what was typed.
  list->Select(byteRow, true);
  HWND editor = VisibleEditor(list);
  SetWindowTextW(editor, L"99");
  SendMessageW(editor, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(zor::ParamsFind(working.list, Key("BYTE")), nullptr);
  EXPECT_FALSE(IsWindowVisible(editor));
  EXPECT_EQ(list->Editing(), -1);
  // Enter keeps it.
  list->Select(byteRow, true);
  // The window handle from the first edit is used again, which relies on the list hiding its
  // number editor and reusing it instead of creating a new one.
  SetWindowTextW(editor, L"99");
  SendMessageW(editor, WM_KEYDOWN, VK_RETURN, 0);
  int32_t v = 0;
  EXPECT_TRUE(zor::ParamsGetLong(working.list, Key("BYTE"), &v));
  EXPECT_EQ(v, 99);
  // Down keeps it and opens the next row's editor.
  list->Select(byteRow, true);
  SetWindowTextW(editor, L"98");
  SendMessageW(editor, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_TRUE(zor::ParamsGetLong(working.list, Key("BYTE"), &v));
  EXPECT_EQ(v, 98);
  EXPECT_EQ(list->Editing(), byteRow + 1);
  list->Select(-1, false);
  // A click on another row ends the edit (the editor loses the focus) and selects it.
  list->Select(RowOf(list, Key("SHRT")), true);
  SetWindowTextW(VisibleEditor(list), L"-5");
  // The row's rectangle is taken from the list, so the click hits the row whatever the font height
  // is. The x of 5 lies in the name column.
  RECT r = list->RowRect(byteRow);
  SendMessageW(list->hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, r.top + 2));
  SendMessageW(list->hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(5, r.top + 2));
  EXPECT_TRUE(zor::ParamsGetLong(working.list, Key("SHRT"), &v));
  EXPECT_EQ(v, -5);
  EXPECT_EQ(list->Selected(), byteRow);
  EXPECT_EQ(list->Editing(), -1);  // a click on the name only selects
  // Arrow keys on the list move the selection.
  SendMessageW(list->hwnd(), WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(list->Selected(), byteRow + 1);
  SendMessageW(list->hwnd(), WM_KEYDOWN, VK_END, 0);
  EXPECT_EQ(list->Selected(), int(list->Count()) - 1);
  // A click in the value column opens the editor.
  r = list->RowRect(byteRow);
  // The press alone is enough to open the editor in the value column; no button release is sent.
  SendMessageW(list->hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(list->NameWidth() + 20, r.top + 2));
  EXPECT_EQ(list->Editing(), byteRow);
}

// The height leaves room for four whole rows out of thirteen. With the last one in view the first
// visible row is therefore 13 - 4 = 9, the highest scroll position there is.
TEST_F(PropertyListTest, ScrollingAndTheColumnDivider) {
  FillEveryKind();
  SetWindowPos(list->hwnd(), nullptr, 0, 0, 300, list->RowHeight() * 4 + 2, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_TRUE(list->ScrollBarVisible());
  SendMessageW(list->hwnd(), WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(list->FirstVisible(), 1);
  // Selecting the last row scrolls it into view.
  list->Select(int(list->Count()) - 1, false);
  EXPECT_EQ(list->FirstVisible(), int(list->Count()) - 4);
  SetWindowPos(list->hwnd(), nullptr, 0, 0, 300, 600, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_FALSE(list->ScrollBarVisible());
  // Once everything fits, the list must return to the top by itself, as there is no scroll bar
  // left to do it with.
  EXPECT_EQ(list->FirstVisible(), 0);

  int start = list->NameWidth();
  EXPECT_EQ(start, 150);  // half the width by default
  // The drag starts exactly on the divider at half of 300, which is 150, and the name column
  // follows the pointer to 90.
  SendMessageW(list->hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(start, 3));
  SendMessageW(list->hwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(90, 3));
  SendMessageW(list->hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(90, 3));
  EXPECT_EQ(list->NameWidth(), 90);
}

// Paints into a bitmap and looks at it: the empty text, and the indent of sub-rows.
TEST_F(PropertyListTest, PaintingShowsRowsIndentsAndTheEmptyText) {
  // A range without descriptions is valid input: filling succeeds and the list paints a message
  // instead of rows.
  ASSERT_EQ(list->Fill(zc::DescRange(nullptr, 0), working.list), RC_OK);
  guitest::Capture empty = guitest::CaptureWindow(list->hwnd());
  ASSERT_GT(empty.width, 0);
  // The text sits on one line centred, 5 pixels below the top: dark pixels near the
  // middle column in the first rows, nothing further down.
  RECT textBand = {empty.width / 4, 5, empty.width * 3 / 4, 5 + 20};
  RECT below = {0, 40, empty.width, empty.height};
  EXPECT_GT(empty.CountDark(textBand), 20);
  // Below the text every pixel must have the window's colour, so neither grid lines nor a divider
  // may be drawn without rows.
  EXPECT_EQ(empty.CountOther(below, guitest::ToPixel(GetSysColor(COLOR_WINDOW))), 0);

  zor::ParamsSetLong(working.list, Key("TSUB"), 10);
  FillEveryKind();
  guitest::Capture rows = guitest::CaptureWindow(list->hwnd());
  int h = list->RowHeight();
  // Scans the name column from left to right and answers the first x with a dark pixel, or -1 if
  // the row is blank. The top and bottom edges of the row and the last 4 pixels before the divider
  // are left out, so grid lines are not taken for text.
  auto leftmostInk = [&](int row) {
    RECT r = list->RowRect(row);
    for (int x = 0; x < list->NameWidth() - 4; ++x)
      for (int y = r.top + 1; y < r.bottom - 2; ++y)
        if (rows.CountDark({x, y, x + 1, y + 1}) != 0) return x;
    return -1;
  };
  int top = leftmostInk(RowOf(list, Key("TSUB")));
  int sub = leftmostInk(RowOf(list, Key("SUBA")));
  ASSERT_GE(top, 0);
  // The two rows start with different letters, whose ink begins at slightly different distances
  // from the text origin, hence a span of 6 to 10 around the indent of 8.
  EXPECT_GE(sub - top, 6) << "sub-rows are indented by 8 pixels";
  EXPECT_LE(sub - top, 10);
  // The grid line along the bottom of every row.
  uint32_t grid = guitest::ToPixel(GetSysColor(COLOR_BTNSHADOW));
  // The first sample is the lowest pixel line of the first row, taken right of the divider. The
  // second is the divider itself at half the row's height, away from the horizontal line.
  EXPECT_EQ(rows.At(list->NameWidth() + 10, h - 1), grid);
  EXPECT_EQ(rows.At(list->NameWidth(), h / 2), grid);
}

// A number needs a digit before the point, so "+.5" is refused while "1." is accepted. Decimals
// after the sixth are cut and not rounded: 0.0000009 gives 0 and -0.123456789 gives -0.123456.
// Blank text is no number either, but is reported as empty, which the list turns into the minimum.
TEST(NumberParsing, Table) {
  struct Case {
    const wchar_t* text;
    bool number;
    bool empty;
    double value;
  };
  const Case kCases[] = {
      {L"   ", false, true, 0},     {L"", false, true, 0},          {L"-3.25", true, false, -3.25}, {L"+.5", false, false, 0},
      {L"1.", true, false, 1},      {L"0.0000009", true, false, 0}, {L"x1", false, false, 0},       {L" 7 8", true, false, 7},
      {L"-0.123456789", true, false, -0.123456},
  };
  for (const Case& c : kCases) {
    // Starting from -1 makes sure that a result of 0 was really written by the parser.
    double v = -1;
    bool empty = false;
    EXPECT_EQ(zor::dialogs::ParseNumber(c.text, &v, &empty), c.number) << testing::PrintToString(std::wstring(c.text));
    EXPECT_EQ(empty, c.empty);
    // The value is compared only for texts that are numbers; the table's 0 in the other cases is
    // just a filler.
    if (c.number) {
      EXPECT_NEAR(v, c.value, 1e-12);
    }
  }
}

}  // namespace
