// The dialog frame's own rules: the type extension of a name, the names and positions
// of a file list, where a docked pane goes, the flags handed to the common dialog, and
// a type change in the save dialog (with a second writable format registered here).
#include <windows.h>
#include <commdlg.h>

#include <gtest/gtest.h>

#include <string>

#include "dialog_driver.h"
#include "dialog_files.h"
#include "dialogs/file_dialog.h"
#include "dialogs/side_pane.h"
#include "dialogs/splitter.h"
#include "gui_support.h"
#include "page/page.h"
#include "test_formats.h"
#include "zorlib40.h"

namespace {

using namespace zor::dialogs;

// The cases pin down where an extension begins: at the last dot after the last backslash. So
// "a.b.c" loses only ".c", while "dir.v2\scan" has no extension of its own and gets one appended.
// An empty name still yields the bare extension.
TEST(TypeExtension, TheTypesFirstExtensionReplacesTheNamesOwn) {
  struct Case {
    const wchar_t* name;
    const wchar_t* expected;
  };
  const Case kCases[] = {
      {L"scan.tif", L"scan.bmp"},       {L"Untitled", L"Untitled.bmp"},       {L"a.b.c", L"a.b.bmp"},
      {L"", L".bmp"},                   {L"dir.v2\\scan", L"dir.v2\\scan.bmp"},  // the dot of a folder is not the name's
      {L"C:\\x\\photo.jpeg", L"C:\\x\\photo.bmp"},
  };
  for (const Case& c : kCases) {
    DStringW out;
    ASSERT_EQ(TypeExtension(c.name, 0x424D5020, &out), RC_OK);
    EXPECT_STREQ(out.c_str(), c.expected) << testing::PrintToString(std::wstring(c.name));
  }
  // An unknown format id is not an error: the call answers RC_OK and hands the name back with its
  // own extension, so a caller cannot tell this case from the return code.
  DStringW out;
  ASSERT_EQ(TypeExtension(L"keep.me", 0x12345678, &out), RC_OK);  // a format the registry does not know
  EXPECT_STREQ(out.c_str(), L"keep.me");
}

// NameAt reads one name at a given offset and reports where the next one starts. A list without
// quotes is one single name, spaces included; with quotes, each quoted part is a name, and a
// missing closing quote ends the name at the end of the text.
TEST(FileList, NamesAndTheirPositions) {
  struct Case {
    const wchar_t* list;
    std::vector<std::wstring> names;
  };
  const Case kCases[] = {
      {L"", {}},
      {L"one name with spaces.bmp", {L"one name with spaces.bmp"}},
      {L"\"a.png\" \"b.png\"", {L"a.png", L"b.png"}},
      {L"\"a b.png\" \"c.png\" \"d.png\"", {L"a b.png", L"c.png", L"d.png"}},
      {L"\"unterminated", {L"unterminated"}},
  };
  for (const Case& c : kCases) {
    DStringW list;
    list.Copy(c.list);
    std::vector<std::wstring> got;
    // The offset is both input and output of NameAt: a negative value after a successful call
    // means that was the last name. For the empty list the very first call must answer false, or
    // the loop would collect an empty name.
    int64_t offset = 0;
    size_t start, length;
    while (offset >= 0 && NameAt(list, size_t(offset), &start, &length, &offset)) got.emplace_back(list.c_str() + start, length);
    EXPECT_EQ(got, c.names) << testing::PrintToString(std::wstring(c.list));
  }
  DStringW list;
  list.Copy(L"\"a.png\" \"b.png\"");
  size_t start, length;
  int64_t next;
  // In this list the first name covers positions 1 to 5, so 3 points into the middle of "a.png".
  // Only offsets that NameAt itself handed out, or 0, should be passed in.
  EXPECT_FALSE(NameAt(list, 3, &start, &length, &next)) << "inside a name is not a position";
  EXPECT_FALSE(NameAt(list, 100, &start, &length, &next));
}

// A pane is inset by 30 pixels at both ends of the side it docks to: left and right panes run from
// 200 + 30 to 600 - 30. On the right and bottom it overlaps the dialog by 2 pixels (698 = 700 -
// 2), on the left and top it only touches. Thickness has a floor of 100, so the bottom pane asked
// for 20 ends at 598 + 100 = 698.
TEST(Docking, PaneRectanglePerSide) {
  RECT d = {100, 200, 700, 600};
  struct Case {
    int side, thickness;
    RECT expected;
  };
  const Case kCases[] = {
      {kDockLeft, 180, {-80, 230, 100, 570}},   {kDockRight, 180, {698, 230, 878, 570}}, {kDockTop, 150, {130, 50, 670, 200}},
      {kDockBottom, 150, {130, 598, 670, 748}}, {kDockRight, 100, {698, 230, 798, 570}}, {kDockRight, 101, {698, 230, 799, 570}},
      {kDockBottom, 20, {130, 598, 670, 698}},
  };
  for (const Case& c : kCases) {
    RECT r = DockedRect(d, c.side, c.thickness);
    EXPECT_TRUE(EqualRect(&r, &c.expected)) << "side " << c.side << " thickness " << c.thickness << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
}

// The height of 305 less the 300 available leaves 5 for the bar, and positions count the pixels of
// the upper pane. The steps build on each other: each expectation depends on the size and position
// the previous step left behind.
TEST(Splitter, MiddleClampsProportionAndDragging) {
  HWND host = guitest::CreateHostWindow(300, 400);
  ASSERT_NE(host, nullptr);
  Splitter* s = Splitter::Create(host, true, true);
  ASSERT_NE(s, nullptr);
  HWND a = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, s->hwnd(), nullptr, nullptr, nullptr);
  HWND b = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, s->hwnd(), nullptr, nullptr, nullptr);
  s->SetPanes(a, b);
  s->SetMinimums(30, 50);
  SetWindowPos(s->hwnd(), nullptr, 0, 0, 200, 305, SWP_NOZORDER);  // 300 available
  // A position of -1 asks for the middle, 300 / 2 = 150.
  s->SetPosition(-1);
  EXPECT_EQ(s->Position(), 150);
  RECT ra, rb;
  GetWindowRect(a, &ra);
  GetWindowRect(b, &rb);
  EXPECT_EQ(ra.bottom - ra.top, 150);
  EXPECT_EQ(rb.top - ra.top, 150 + s->BarWidth());
  EXPECT_EQ(rb.bottom - rb.top, 150);
  // The first minimum bounds the position from below, and the second bounds what is left for the
  // lower pane: 5 is raised to 30, and 290 is lowered to 300 - 50 = 250.
  s->SetPosition(5);
  EXPECT_EQ(s->Position(), 30);
  s->SetPosition(290);
  EXPECT_EQ(s->Position(), 250);
  // Proportional: 100 of 300 stays a third when the splitter grows to 600.
  s->SetPosition(100);
  SetWindowPos(s->hwnd(), nullptr, 0, 0, 200, 605, SWP_NOZORDER);
  EXPECT_EQ(s->Position(), 200);
  // Dragging the bar.
  int y = s->Position() + 1;
  // The press lands one pixel inside the bar, at 201, and the drag must keep that grip: moving by
  // 60 gives 200 + 60 = 260, not the pointer's own 261.
  SendMessageW(s->hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, y));
  SendMessageW(s->hwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10, y + 60));
  SendMessageW(s->hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(10, y + 60));
  EXPECT_EQ(s->Position(), 260);
  DestroyWindow(host);
}

// The caller's flags are kept and the frame's own are added. The two fixed masks differ in a
// single bit, 0x1000, which is OFN_FILEMUSTEXIST: a save dialog carrying it would refuse new
// names.
TEST(DialogFlags, OpeningRequiresAnExistingFileSavingDoesNot) {
  HFILEDIALOG open = nullptr, save = nullptr;
  HPAGE page = nullptr;
  ASSERT_EQ(IMG_CreateOpenDialogW(nullptr, nullptr, OFN_ALLOWMULTISELECT, 0, nullptr, &open), RC_OK);
  ASSERT_EQ(IMG_PageCreateNew(4, 4, PF_RGB24, 0, &page), RC_OK);
  ASSERT_EQ(IMG_CreateSaveDialogW(page, nullptr, nullptr, OFN_OVERWRITEPROMPT, 0, nullptr, &save), RC_OK);
  const FileDialog* o = AsFileDialog(open);
  const FileDialog* s = AsFileDialog(save);
  ASSERT_TRUE(o && s);
  EXPECT_EQ(o->ofn.Flags, DWORD(OFN_ALLOWMULTISELECT | 0x00A81020));
  // Wine's save dialog does not enforce OFN_FILEMUSTEXIST, so the flag itself is checked.
  EXPECT_EQ(s->ofn.Flags, DWORD(OFN_OVERWRITEPROMPT | 0x00A80020));
  EXPECT_EQ(s->ofn.lStructSize, sizeof(OPENFILENAMEW));
  EXPECT_EQ(s->ofn.nMaxFile, 32767u);
  // Filter indexes of the common dialog count from 1, so this is the first type.
  EXPECT_EQ(s->ofn.nFilterIndex, 1u);
  IMG_DestroyOpenDialog(open);
  IMG_DestroyOpenDialog(save);
  IMG_PageDestroy(page);
}

// The formats are registered before a dialog is created, because the tests expect the second
// writable type to be offered. The page is created afresh for each test, since saving options
// writes format parameters to it that would otherwise leak into the next test.
class SaveTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    dialogtest::RegisterTestFormats();
    ASSERT_EQ(IMG_PageCreateNew(40, 30, PF_RGB24, 0, &page), RC_OK);
  }
  void TearDown() override { IMG_PageDestroy(page); }
  HPAGE page = nullptr;
  guitest::TempFolder folder;
};

// The first lambda shows the modal dialog, and the second plays the user while it is open. Checks
// inside the script go through drv.Expect, which gathers messages in the errors string, so the
// test can judge them after the dialog has closed.
TEST_F(SaveTypes, ChangingTheTypeRenamesTheFileAndShowsItsOptions) {
  HFILEDIALOG d = nullptr;
  ASSERT_EQ(IMG_CreateSaveDialogW(page, folder.path().c_str(), L"scan", 0, 0, nullptr, &d), RC_OK);
  std::string errors;
  ZRESULT rc = guitest::DialogDriver::Run([&] { return IMG_ShowOpenDialog(d, nullptr); },
                                          [&](guitest::DialogDriver& drv) {
                                            if (!drv.WaitForDialog()) return;
                                            drv.Expect(drv.NameText() == L"scan.bmp", "the first type's extension");
                                            drv.TypeName(L"holiday.bmp");
                                            drv.SelectType(1);
                                            // The name is polled for up to 3 seconds instead of
                                            // being read once, so the test does not depend on the
                                            // rename being finished when SelectType returns.
                                            drv.WaitFor([&] { return drv.NameText() == L"holiday.zt2"; }, 3000, "the typed name to get the new extension");
                                            HWND list = drv.Pane() ? guitest::FirstDescendant(drv.Pane(), L"ZOR_PROPLIST") : nullptr;
                                            if (!drv.Expect(list != nullptr, "the options list")) return;
                                            // Level is the first row: type 7 into it.
                                            SendMessageW(list, WM_KEYDOWN, VK_HOME, 0);
                                            SendMessageW(list, WM_KEYDOWN, VK_RETURN, 0);
                                            HWND edit = nullptr;
                                            // The list may own several ZOR_EDIT windows, hidden
                                            // ones included, so visibility decides which one
                                            // belongs to the row being edited.
                                            for (HWND h : guitest::Descendants(list, L"ZOR_EDIT"))
                                              if (IsWindowVisible(h)) edit = h;
                                            if (!drv.Expect(edit != nullptr, "the number editor of Level")) return;
                                            drv.Expect(guitest::TextOf(edit) == L"5", "Level starts at its default");
                                            SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"7"));
                                            drv.PressOk();  // the edit in progress is committed on OK
                                          },
                                          &errors);
  EXPECT_EQ(errors, "");
  ASSERT_EQ(rc, RC_OK);
  // The chosen options end up on the page itself, not only in the dialog: the format id and the
  // typed level are read back as page parameters.
  int32_t v = 0;
  ASSERT_EQ(IMG_PageGetFormatLongParameter(page, IMG_KEY_FORMAT, &v), RC_OK);
  EXPECT_EQ(uint32_t(v), dialogtest::kSecondWritableId);
  ASSERT_EQ(IMG_PageGetFormatLongParameter(page, IMG_KEY('L', 'E', 'V', 'L'), &v), RC_OK);
  EXPECT_EQ(v, 7);
  // The size goes in as the capacity of the buffer. The answer is the bare file name without the
  // folder.
  uint32_t size = MAX_PATH;
  wchar_t name[MAX_PATH];
  ASSERT_EQ(IMG_SD_GetFileNameW(d, name, &size), RC_OK);
  EXPECT_EQ(std::wstring(name), L"holiday.zt2");
  IMG_DestroyOpenDialog(d);

  // The page now names the second format: a new dialog starts with that type.
  ASSERT_EQ(IMG_CreateSaveDialogW(page, folder.path().c_str(), L"again", 0, 0, nullptr, &d), RC_OK);
  // This dialog is never shown, so these values must already be set at creation. The same choice
  // appears in two countings: nFilterIndex is 2 counting from 1, selectedType is 1 counting from
  // 0.
  const FileDialog* fd = AsFileDialog(d);
  ASSERT_NE(fd, nullptr);
  EXPECT_EQ(fd->ofn.nFilterIndex, 2u);
  EXPECT_EQ(fd->selectedType, 1u);
  EXPECT_STREQ(fd->fileBuffer, L"again.zt2");
  IMG_DestroyOpenDialog(d);
}

}  // namespace
