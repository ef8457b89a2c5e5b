// The open dialog's preview as a user sees it: a file picked in the dialog's list shows
// its picture on the screen and its facts, and the dialog closes at once while a huge
// picture is still being decoded.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "dialog_driver.h"
#include "dialog_files.h"
#include "gui_support.h"
#include "zorlib40.h"

namespace {

using guitest::DialogDriver;

// Runs the open dialog for real and plays the user beside it. Each test writes a bitmap into a
// temporary folder, creates the dialog on that folder and hands DialogDriver::Run two lambdas: one
// shows the dialog and yields its result code, the other finds windows by class name, picks the
// file and presses a button. The outcome is judged after Run returns, from the result code and the
// errors string. The preview is filled in the background, so the scripts poll with WaitFor before
// they look.
int CountColour(const guitest::Capture& c, uint32_t colour) {
  int n = 0;
  // The top byte is masked off, so 0xFFFF0000 and 0x00FF0000 both count as red.
  for (uint32_t p : c.pixels)
    if ((p & 0xFFFFFF) == colour) ++n;
  return n;
}

TEST(OpenDialogPreview, APickedFileShowsItsPictureAndFacts) {
  guitest::TempFolder folder;
  // WriteBmp takes red in the low byte, while a capture has it in bits 16 to 23: 0x0000FF here is
  // counted as 0xFF0000 below.
  ASSERT_TRUE(guitest::WriteBmp(folder.File(L"photo.bmp"), 300, 200, 0xFF0000FFu, 0xFFFFFFFFu));
  HFILEDIALOG d = nullptr;
  ASSERT_EQ(IMG_CreateOpenDialogW(folder.path().c_str(), nullptr, 0, 0, nullptr, &d), RC_OK);
  std::string errors;
  ZRESULT rc = DialogDriver::Run([&] { return IMG_ShowOpenDialog(d, nullptr); },
                                 [&](DialogDriver& drv) {
                                   if (!drv.WaitForDialog()) return;
                                   HWND pane = drv.Pane();
                                   HWND picture = pane ? guitest::FirstDescendant(pane, L"ZOR_IMG_PREVIEW") : nullptr;
                                   // Searched under the pane, not the whole dialog, because the
                                   // dialog's own file list can have the same window class.
                                   HWND list = pane ? guitest::FirstDescendant(pane, L"SysListView32") : nullptr;
                                   if (!drv.Expect(picture && list, "the preview pane with its picture and list")) return;
                                   if (!drv.SelectFile(L"photo.bmp")) return;
                                   // The picture: red with a white middle, fitted into the window.
                                   drv.WaitFor([&] { return CountColour(guitest::CaptureScreen(picture), 0xFF0000) > 200; }, 8000, "the picture on the screen");
                                   // One fresh capture after the wait, so both checks below look
                                   // at the same pixels.
                                   guitest::Capture shot = guitest::CaptureScreen(picture);
                                   drv.Expect(shot.At(shot.width / 2, shot.height / 2) == 0xFFFFFF, "white in the middle of the picture");
                                   drv.Expect(CountColour(shot, 0xFFFFFF) > 100, "the white mark");
                                   int rows = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
                                   // Row index 5 is read below, so at least six rows must exist.
                                   drv.Expect(rows >= 6, "the file's facts are listed");
                                   wchar_t text[64] = {};
                                   LVITEMW item = {};
                                   item.iSubItem = 1;
                                   item.pszText = text;
                                   item.cchTextMax = 64;
                                   // The message carries a plain pointer to a local record, which
                                   // works only because the dialog runs in this process.
                                   SendMessageW(list, LVM_GETITEMTEXTW, 5, reinterpret_cast<LPARAM>(&item));
                                   drv.Expect(std::wstring(text) == L"300x200", "the dimensions row");
                                   drv.PressOk();
                                 },
                                 &errors);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(rc, RC_OK);
  IMG_DestroyOpenDialog(d);
}

TEST(OpenDialogPreview, ClosingWhileAHugePictureDecodesReturnsAtOnce) {
  guitest::TempFolder folder;
  ASSERT_TRUE(guitest::WriteRle8Bmp(folder.File(L"huge.bmp"), 12000, 9000));
  HFILEDIALOG d = nullptr;
  ASSERT_EQ(IMG_CreateOpenDialogW(folder.path().c_str(), nullptr, 0, 0, nullptr, &d), RC_OK);
  // Stays 0 unless the script gets as far as Cancel.
  std::atomic<DWORD> cancelledAt{0};
  std::string errors;
  ZRESULT rc = DialogDriver::Run([&] { return IMG_ShowOpenDialog(d, nullptr); },
                                 [&](DialogDriver& drv) {
                                   if (!drv.WaitForDialog()) return;
                                   HWND pane = drv.Pane();
                                   HWND progress = pane ? guitest::FirstDescendant(pane, L"msctls_progress32") : nullptr;
                                   if (!drv.Expect(progress != nullptr, "the progress bar")) return;
                                   if (!drv.SelectFile(L"huge.bmp")) return;
                                   // Cancelling before the bar shows would not test closing during
                                   // a decode.
                                   if (!drv.WaitFor([&] { return IsWindowVisible(progress) != FALSE; }, 8000, "the decode to start")) return;
                                   cancelledAt = GetTickCount();
                                   drv.PressCancel();
                                 },
                                 &errors);
  DWORD returnedAt = GetTickCount();
  EXPECT_EQ(errors, "");
  EXPECT_EQ(rc, RC_CANCELLED);
  // With 0 the subtraction below would measure the time since system start.
  ASSERT_NE(cancelledAt.load(), 0u);
  // Unsigned subtraction survives a tick counter wrap: 0x100 - 0xFFFFFF00 gives 0x200, or 512 ms.
  EXPECT_LT(returnedAt - cancelledAt, 1500u) << "the dialog closes without waiting for the decode";
  IMG_DestroyOpenDialog(d);
}

}  // namespace
