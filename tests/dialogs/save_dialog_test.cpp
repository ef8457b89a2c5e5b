// The save dialog through the exports: the initial type and name, options chosen in the
// format-options list reaching the page only when the dialog is confirmed, a name that
// does not exist yet being accepted, the layout kept in the registry, and the page
// saved with the options afterwards.
#include <windows.h>
#include <commdlg.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_driver.h"
#include "dialog_files.h"
#include "gui_support.h"
#include "zorlib40.h"

namespace {

using guitest::DialogDriver;

// Checks how format options travel between a page, the save dialog and a file. The options are
// long parameters stored on the page under four-character keys; the dialog is created on that
// page, and a script run by DialogDriver edits them in the pane's list. Afterwards the tests read
// the page again: OK must have written the choices, Cancel must have changed nothing. The
// confirmed case goes on to save the page and load it back, and the last test creates the options
// pane without any dialog.
constexpr uint32_t kBmp = IMG_KEY('B', 'M', 'P', ' ');
constexpr uint32_t kType = IMG_KEY('I', 'T', 'Y', 'P');
constexpr uint32_t kComp = IMG_KEY('C', 'O', 'M', 'P');

int32_t LongParam(HPAGE page, uint32_t key) {
  // A marker no test expects: if the call leaves v untouched, the comparison fails instead of
  // passing by chance. The return code is therefore not checked here.
  int32_t v = -12345;
  IMG_PageGetFormatLongParameter(page, key, &v);
  return v;
}

// In the options list of the pane: opens the editor of the row the keyboard reaches
// with `downs` presses of Down from the top, and picks `entry` in its combo box.
bool ChooseInList(DialogDriver& drv, HWND list, int downs, const wchar_t* entry) {
  // Home makes the count start from a known row, whatever was selected before: downs = 1 is the
  // second row. SendMessage returns after the key is handled, so the steps cannot overtake each
  // other.
  SendMessageW(list, WM_KEYDOWN, VK_HOME, 0);
  for (int i = 0; i < downs; ++i) SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
  SendMessageW(list, WM_KEYDOWN, VK_RETURN, 0);
  HWND combo = nullptr;
  // Combo boxes may exist hidden in the list, so only a visible one counts as the open editor.
  for (HWND h : guitest::Descendants(list, L"ComboBox"))
    if (IsWindowVisible(h)) combo = h;
  if (!drv.Expect(combo != nullptr, "a choice editor opens")) return false;
  // Start index -1 searches the whole list; a missing entry gives CB_ERR, which is -1 and fails
  // the check below.
  int index = int(SendMessageW(combo, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(entry)));
  if (!drv.Expect(index >= 0, "the entry is offered")) return false;
  SendMessageW(combo, CB_SETCURSEL, WPARAM(index), 0);
  // CB_SETCURSEL sends no notification to the parent, so the list is told by hand that the
  // selection was accepted. Without this the editor would not learn of the choice.
  SendMessageW(list, WM_COMMAND, MAKEWPARAM(0, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
  return drv.WaitFor([&] { return !IsWindowVisible(combo); }, 3000, "the choice to be taken");
}

// Gives each test its own page and folder. Tests destroy their dialog in the body, before TearDown
// destroys the page it was created on.
class SaveDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(IMG_PageCreateNew(40, 30, PF_RGB24, 0xFF336699u, &page), RC_OK); }
  void TearDown() override { IMG_PageDestroy(page); }
  HPAGE page = nullptr;
  guitest::TempFolder folder;
};

TEST_F(SaveDialogTest, ChosenOptionsReachThePageAndTheFile) {
  guitest::TestKey key(L"save");
  HFILEDIALOG d = nullptr;
  // 'FMT ' not set: the first type (bitmaps) is chosen and written into the page.
  ASSERT_EQ(IMG_CreateSaveDialogW(page, folder.path().c_str(), L"scan.tif", 0, 0, nullptr, &d), RC_OK);
  EXPECT_EQ(uint32_t(LongParam(page, IMG_KEY_FORMAT)), kBmp);
  // Set before the dialog is shown, so that its layout lands in the test's own key, which is read
  // back further down.
  ASSERT_EQ(IMG_SD_SetRegistryW(d, HKEY_CURRENT_USER, key.path()), RC_OK);
  std::wstring target = folder.File(L"new picture.bmp");
  std::string errors;
  ZRESULT rc = DialogDriver::Run([&] { return IMG_ShowSaveDialog(d, nullptr); },
                                 [&](DialogDriver& drv) {
                                   HWND frame = drv.WaitForDialog();
                                   if (!frame) return;
                                   drv.Expect(drv.NameText() == L"scan.bmp", "the initial name has the type's extension");
                                   HWND pane = drv.Pane();
                                   if (!drv.Expect(pane && IsWindowVisible(pane), "the options pane is shown")) return;
                                   RECT f, p;
                                   GetWindowRect(frame, &f);
                                   GetWindowRect(pane, &p);
                                   // The pane overlaps the frame's bottom edge by 2 pixels and is
                                   // inset by 30 on both sides: a frame from 100 to 700 with its
                                   // bottom at 500 needs a pane from 130 to 670 with its top at
                                   // 498.
                                   drv.Expect(p.top == f.bottom - 2 && p.left == f.left + 30 && p.right == f.right - 30, "the pane is docked below the dialog");
                                   HWND list = guitest::FirstDescendant(pane, L"ZOR_PROPLIST");
                                   if (!drv.Expect(list != nullptr, "the options list")) return;
                                   if (!ChooseInList(drv, list, 0, L"8 (Indexed)")) return;
                                   // The 8-bit type brings Compression right below it.
                                   if (!ChooseInList(drv, list, 1, L"Run-Length")) return;
                                   drv.TypeName(L"new picture.bmp");
                                   drv.PressOk();
                                 },
                                 &errors);
  EXPECT_EQ(errors, "");
  ASSERT_EQ(rc, RC_OK);
  uint32_t size = MAX_PATH;
  wchar_t path[MAX_PATH];
  ASSERT_EQ(IMG_SD_GetPathNameW(d, path, &size), RC_OK);
  EXPECT_EQ(std::wstring(path), target);
  // The size is passed by address and may have been changed by the call above, so it is set to the
  // buffer's capacity again.
  size = MAX_PATH;
  ASSERT_EQ(IMG_SD_GetFileNameW(d, path, &size), RC_OK);
  EXPECT_EQ(std::wstring(path), L"new picture.bmp");
  EXPECT_EQ(uint32_t(LongParam(page, IMG_KEY_FORMAT)), kBmp);
  // The page stores codes, not the list's texts: "8 (Indexed)" arrives as 9 and "Run-Length" as
  // 0x8005.
  EXPECT_EQ(LongParam(page, kType), 9);
  EXPECT_EQ(LongParam(page, kComp), 0x8005);
  IMG_DestroySaveDialog(d);

  // The layout values of the save dialog.
  const char* kValues[] = {"ZOR_SD_Options", "ZOR_SD_MPos", "ZOR_SD_PreviewPos", "ZOR_SD_Pos"};
  const DWORD kTypes[] = {REG_DWORD, REG_DWORD, REG_BINARY, REG_BINARY};
  for (int i = 0; i < 4; ++i) {
    std::vector<uint8_t> data;
    // Read returns the value's registry type; the contents are not compared.
    EXPECT_EQ(key.Read(kValues[i], &data), kTypes[i]) << kValues[i];
  }

  // The host saves the page with what the dialog put into it: an 8-bit run-length file.
  HIMAGE image = nullptr;
  ASSERT_EQ(IMG_ImageCreateEmpty(&image), RC_OK);
  // The image gets a copy, so destroying it leaves the fixture's page for TearDown.
  ASSERT_EQ(IMG_ImageInsertPageCopy(image, -1, page), RC_OK);
  ASSERT_EQ(IMG_ImageSaveToFileW(image, target.c_str(), 2), RC_OK);
  IMG_ImageDestroy(image);
  // A new image, so the options checked below can come only from the file.
  ASSERT_EQ(IMG_ImageCreateEmpty(&image), RC_OK);
  ASSERT_EQ(IMG_ImageLoadW(image, target.c_str(), 0), 0);
  HPAGE loaded = nullptr;
  ASSERT_EQ(IMG_ImageGetPage(image, 0, &loaded), RC_OK);
  EXPECT_EQ(LongParam(loaded, kType), 9);
  EXPECT_EQ(LongParam(loaded, kComp), 0x8005);
  // The loaded page belongs to the image and is not destroyed separately.
  IMG_ImageDestroy(image);
}

TEST_F(SaveDialogTest, CancelLeavesThePageAsItWas) {
  // The format is set beforehand because creating a dialog on a page without one writes it, which
  // would change the parameter count compared below.
  ASSERT_EQ(IMG_PageSetFormatLongParameter(page, IMG_KEY_FORMAT, int32_t(kBmp)), RC_OK);
  ASSERT_EQ(IMG_PageSetFormatLongParameter(page, kType, 16), RC_OK);
  uint32_t before = 0;
  IMG_PageGetFormatParamsCount(page, &before);
  HFILEDIALOG d = nullptr;
  ASSERT_EQ(IMG_CreateSaveDialogA(page, guitest::Narrow(folder.path()).c_str(), nullptr, 0, 0, nullptr, &d), RC_OK);
  std::string errors;
  ZRESULT rc = DialogDriver::Run([&] { return IMG_ShowSaveDialog(d, nullptr); },
                                 [&](DialogDriver& drv) {
                                   if (!drv.WaitForDialog()) return;
                                   drv.Expect(drv.NameText() == L"Untitled.bmp", "no name: Untitled with the type's extension");
                                   HWND list = drv.Pane() ? guitest::FirstDescendant(drv.Pane(), L"ZOR_PROPLIST") : nullptr;
                                   if (!drv.Expect(list != nullptr, "the options list")) return;
                                   // The result is ignored on purpose: Cancel has to be pressed
                                   // either way, or the dialog would stay open.
                                   ChooseInList(drv, list, 0, L"1 (Mono)");
                                   drv.PressCancel();
                                 },
                                 &errors);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(rc, RC_CANCELLED);
  EXPECT_EQ(LongParam(page, kType), 16);
  uint32_t after = 0;
  IMG_PageGetFormatParamsCount(page, &after);
  // Catches a parameter added by the dialog even when the type itself is unchanged.
  EXPECT_EQ(after, before);
  uint32_t size = 0;
  EXPECT_EQ(IMG_SD_GetPathNameW(d, nullptr, &size), RC_OK);
  // The size includes the terminating null, so an empty path needs 1.
  EXPECT_EQ(size, 1u) << "a cancelled dialog has no result";
  IMG_DestroySaveDialog(d);
}

TEST(StandAloneOptions, AChildWindowWithAnEmptyList) {
  HWND host = guitest::CreateHostWindow(400, 300);
  ASSERT_NE(host, nullptr);
  HWND dock = static_cast<HWND>(IMG_Create_SD_Dock(host));
  ASSERT_NE(dock, nullptr);
  EXPECT_EQ(guitest::ClassOf(dock), L"ZOR_DOCKWINDOW");
  EXPECT_EQ(GetParent(dock), host);
  EXPECT_TRUE(GetWindowLongW(dock, GWL_STYLE) & WS_CHILD);
  EXPECT_TRUE(IsWindowVisible(dock));
  EXPECT_NE(guitest::FirstDescendant(dock, L"ZOR_PROPLIST"), nullptr);
  // Without a parent the pane is a top-level popup, which the host's destruction would not remove,
  // so it is destroyed on its own.
  HWND popup = static_cast<HWND>(IMG_Create_SD_Dock(nullptr));
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(GetWindowLongW(popup, GWL_STYLE) & WS_POPUP);
  DestroyWindow(popup);
  DestroyWindow(host);  // takes the child and its list along
  EXPECT_FALSE(IsWindow(dock));
}

}  // namespace
