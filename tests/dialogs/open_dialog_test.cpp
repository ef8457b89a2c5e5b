// The open dialog through the library's exports, driven like a user would: a name typed
// or files picked, OK or Cancel; the paths it returns, the positions of a
// multi-selection, and the layout kept under the host's registry key.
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

class DisplayCheck : public ::testing::Environment {
 public:
  void SetUp() override {
    HWND probe = guitest::CreateHostWindow(100, 100, L"display probe");
    ASSERT_NE(probe, nullptr) << "no display: run the dialog suites under Xvfb";
    DestroyWindow(probe);
  }
};
const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new DisplayCheck);

std::wstring PathOf(HFILEDIALOG d, ZRESULT (*get)(HFILEDIALOG, zb_wchar*, uint32_t*)) {
  uint32_t size = 0;
  if (get(d, nullptr, &size) != RC_OK) return L"<error>";
  std::wstring s(size, L'\0');
  uint32_t n = size;
  get(d, s.data(), &n);
  s.resize(size ? size - 1 : 0);
  return s;
}

class OpenDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(guitest::WriteBmp(folder.File(L"a.bmp"), 64, 48, 0xFF0000FFu, 0xFFFFFFFFu));
    ASSERT_TRUE(guitest::WriteBmp(folder.File(L"b.bmp"), 48, 64, 0xFF00FF00u, 0xFF000000u));
  }
  HFILEDIALOG Create(uint32_t flags = 0) {
    HFILEDIALOG d = nullptr;
    EXPECT_EQ(IMG_CreateOpenDialogW(folder.path().c_str(), nullptr, flags, 0, nullptr, &d), RC_OK);
    return d;
  }
  // Shows the dialog, types `name` and confirms (or cancels when name is null).
  ZRESULT ShowAndType(HFILEDIALOG d, const wchar_t* name) {
    std::string errors;
    ZRESULT rc = DialogDriver::Run([&] { return IMG_ShowOpenDialog(d, nullptr); },
                                   [&](DialogDriver& drv) {
                                     if (!drv.WaitForDialog()) return;
                                     if (!name) return drv.PressCancel();
                                     drv.TypeName(name);
                                     drv.PressOk();
                                   },
                                   &errors);
    EXPECT_EQ(errors, "");
    return rc;
  }
  guitest::TempFolder folder;
};

TEST_F(OpenDialogTest, ConfirmedNameGivesPathNameAndExtension) {
  HFILEDIALOG d = Create();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(ShowAndType(d, L"a.bmp"), RC_OK);
  std::wstring expected = folder.File(L"a.bmp");
  EXPECT_EQ(PathOf(d, IMG_OD_GetPathNameW), expected);
  EXPECT_EQ(PathOf(d, IMG_OD_GetFileNameW), L"a.bmp");
  EXPECT_EQ(PathOf(d, IMG_OD_GetFileExtW), L"bmp");
  // The size query copies nothing; a short buffer gets a cut, terminated text.
  uint32_t size = 0;
  ASSERT_EQ(IMG_OD_GetPathNameW(d, nullptr, &size), RC_OK);
  EXPECT_EQ(size, expected.size() + 1);
  wchar_t small[4] = {'x', 'x', 'x', 'x'};
  size = 4;
  ASSERT_EQ(IMG_OD_GetPathNameW(d, small, &size), RC_OK);
  EXPECT_EQ(std::wstring(small), expected.substr(0, 3));
  EXPECT_EQ(size, expected.size() + 1);
  char narrow[MAX_PATH] = {};
  size = MAX_PATH;
  ASSERT_EQ(IMG_OD_GetFileNameA(d, narrow, &size), RC_OK);
  EXPECT_STREQ(narrow, "a.bmp");
  EXPECT_EQ(size, 6u);
  // One name: one position.
  IMG_POSITION pos = nullptr;
  ASSERT_EQ(IMG_OD_GetStartPosition(d, &pos), RC_OK);
  ASSERT_NE(pos, nullptr);
  wchar_t path[MAX_PATH];
  size = MAX_PATH;
  ASSERT_EQ(IMG_OD_GetNextPathNameW(d, &pos, path, &size), RC_OK);
  EXPECT_EQ(std::wstring(path), expected);
  EXPECT_EQ(pos, nullptr);
  EXPECT_EQ(IMG_DestroyOpenDialog(d), RC_OK);
}

TEST_F(OpenDialogTest, MultiSelectionWalksEveryName) {
  HFILEDIALOG d = Create(OFN_ALLOWMULTISELECT);
  ASSERT_EQ(ShowAndType(d, L"\"a.bmp\" \"b.bmp\""), RC_OK);
  EXPECT_EQ(PathOf(d, IMG_OD_GetFileNameW), L"a.bmp");
  IMG_POSITION pos = nullptr;
  ASSERT_EQ(IMG_OD_GetStartPosition(d, &pos), RC_OK);
  std::vector<std::wstring> got;
  for (int guard = 0; pos && guard < 5; ++guard) {
    uint32_t size = 0;
    IMG_POSITION before = pos;
    ASSERT_EQ(IMG_OD_GetNextPathNameW(d, &pos, nullptr, &size), RC_OK);
    EXPECT_EQ(pos, before) << "a size query does not move";
    std::wstring s(size, L'\0');
    ASSERT_EQ(IMG_OD_GetNextPathNameW(d, &pos, s.data(), &size), RC_OK);
    s.resize(size - 1);
    got.push_back(s);
  }
  EXPECT_EQ(got, (std::vector<std::wstring>{folder.File(L"a.bmp"), folder.File(L"b.bmp")}));
  EXPECT_EQ(pos, nullptr);
  // The narrow walk gives the same.
  ASSERT_EQ(IMG_OD_GetStartPosition(d, &pos), RC_OK);
  char narrow[MAX_PATH];
  uint32_t size = MAX_PATH;
  ASSERT_EQ(IMG_OD_GetNextPathNameA(d, &pos, narrow, &size), RC_OK);
  EXPECT_EQ(guitest::Narrow(folder.File(L"a.bmp")), narrow);
  // A position that is not a name is refused.
  IMG_POSITION bogus = reinterpret_cast<IMG_POSITION>(uintptr_t(3));
  size = MAX_PATH;
  EXPECT_EQ(IMG_OD_GetNextPathNameW(d, &bogus, nullptr, &size), RC_INVALID_ARG);
  IMG_DestroyOpenDialog(d);
}

TEST_F(OpenDialogTest, CancelReturnsCancelledAndWritesNothing) {
  guitest::TestKey key(L"open-cancel");
  HFILEDIALOG d = Create();
  ASSERT_EQ(IMG_OD_SetRegistryW(d, HKEY_CURRENT_USER, key.path()), RC_OK);
  EXPECT_EQ(ShowAndType(d, nullptr), RC_CANCELLED);
  EXPECT_FALSE(key.Exists());
  IMG_POSITION pos = reinterpret_cast<IMG_POSITION>(uintptr_t(1));
  ASSERT_EQ(IMG_OD_GetStartPosition(d, &pos), RC_OK);
  EXPECT_EQ(pos, nullptr);
  IMG_DestroyOpenDialog(d);
}

TEST_F(OpenDialogTest, ConfirmingWritesTheLayoutAndTheNextDialogOpensWithIt) {
  guitest::TestKey key(L"open-layout");
  // A stored layout: the dialog at 40,50 (640 x 480, above the dialog's minimum size),
  // the preview hidden, 260 wide.
  RECT dialogRect = {40, 50, 680, 530}, paneRect = {0, 0, 260, 300};
  DWORD hidden = 0;
  key.Write("ZOR_OD_Pos", REG_BINARY, &dialogRect, sizeof dialogRect);
  key.Write("ZOR_OD_PreviewPos", REG_BINARY, &paneRect, sizeof paneRect);
  key.Write("ZOR_OD_Preview", REG_DWORD, &hidden, 4);

  HFILEDIALOG d = Create();
  ASSERT_EQ(IMG_OD_SetRegistryA(d, HKEY_CURRENT_USER, guitest::Narrow(key.path()).c_str()), RC_OK);
  std::string errors;
  ZRESULT rc = DialogDriver::Run([&] { return IMG_ShowOpenDialog(d, nullptr); },
                                 [&](DialogDriver& drv) {
                                   HWND frame = drv.WaitForDialog();
                                   if (!frame) return;
                                   RECT r;
                                   GetWindowRect(frame, &r);
                                   drv.Expect(EqualRect(&r, &dialogRect), "the dialog takes its stored place, not " + std::to_string(r.left) + "," +
                                                                              std::to_string(r.top) + "," + std::to_string(r.right) + "," + std::to_string(r.bottom));
                                   HWND pane = drv.Pane();
                                   if (!drv.Expect(pane != nullptr, "a preview pane")) return;
                                   drv.Expect(!IsWindowVisible(pane), "the pane starts hidden");
                                   HWND toolbar = nullptr;
                                   for (HWND t : guitest::Descendants(frame, L"ToolbarWindow32"))
                                     if (SendMessageW(t, TB_COMMANDTOINDEX, 65000, 0) >= 0) toolbar = t;
                                   if (!drv.Expect(toolbar != nullptr, "the toggle button on the dialog's toolbar")) return;
                                   wchar_t text[64] = {};
                                   SendMessageW(toolbar, TB_GETBUTTONTEXTW, 65000, reinterpret_cast<LPARAM>(text));
                                   drv.Expect(std::wstring(text) == L"Show Preview", "hidden: the button offers to show");
                                   // The user presses the button.
                                   SendMessageW(frame, WM_COMMAND, MAKEWPARAM(65000, BN_CLICKED), reinterpret_cast<LPARAM>(toolbar));
                                   drv.Expect(IsWindowVisible(pane) != FALSE, "the button shows the pane");
                                   SendMessageW(toolbar, TB_GETBUTTONTEXTW, 65000, reinterpret_cast<LPARAM>(text));
                                   drv.Expect(std::wstring(text) == L"Hide Preview", "shown: the button offers to hide");
                                   RECT p;
                                   GetWindowRect(pane, &p);
                                   drv.Expect(p.left == r.right - 2 && p.right - p.left == 260 && p.top == r.top + 30 && p.bottom == r.bottom - 30,
                                              "the pane is docked on the right, 260 wide");
                                   // Moving the dialog takes the pane along.
                                   SetWindowPos(frame, nullptr, 70, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
                                   GetWindowRect(pane, &p);
                                   drv.Expect(p.left == 70 + (r.right - r.left) - 2 && p.top == 90, "the pane follows the dialog");
                                   drv.TypeName(L"b.bmp");
                                   drv.PressOk();
                                 },
                                 &errors);
  EXPECT_EQ(errors, "");
  ASSERT_EQ(rc, RC_OK);
  IMG_DestroyOpenDialog(d);

  // All six values, with their types and sizes.
  struct Expected {
    const char* name;
    DWORD type;
    size_t size;
  };
  const Expected kValues[] = {{"ZOR_OD_Preview", REG_DWORD, 4}, {"ZOR_OD_SPos", REG_DWORD, 4},         {"ZOR_OD_Col1", REG_DWORD, 4},
                              {"ZOR_OD_Col2", REG_DWORD, 4},    {"ZOR_OD_PreviewPos", REG_BINARY, 16}, {"ZOR_OD_Pos", REG_BINARY, 16}};
  for (const Expected& e : kValues) {
    std::vector<uint8_t> data;
    EXPECT_EQ(key.Read(e.name, &data), e.type) << e.name;
    EXPECT_EQ(data.size(), e.size) << e.name;
  }
  std::vector<uint8_t> data;
  key.Read("ZOR_OD_Preview", &data);
  ASSERT_EQ(data.size(), 4u);
  EXPECT_EQ(data[0], 1) << "the pane was shown when the dialog was confirmed";
  key.Read("ZOR_OD_Pos", &data);
  ASSERT_EQ(data.size(), 16u);
  RECT saved;
  memcpy(&saved, data.data(), 16);
  EXPECT_EQ(saved.left, 70);
  EXPECT_EQ(saved.top, 60);
  key.Read("ZOR_OD_PreviewPos", &data);
  memcpy(&saved, data.data(), 16);
  EXPECT_EQ(saved.right - saved.left, 260);

  // The next dialog opens where the last one was, with the pane shown.
  d = Create();
  IMG_OD_SetRegistryW(d, HKEY_CURRENT_USER, key.path());
  rc = DialogDriver::Run([&] { return IMG_ShowOpenDialog(d, nullptr); },
                         [&](DialogDriver& drv) {
                           HWND frame = drv.WaitForDialog();
                           if (!frame) return;
                           RECT r;
                           GetWindowRect(frame, &r);
                           drv.Expect(r.left == 70 && r.top == 60, "the second dialog opens at the saved place");
                           drv.Expect(drv.Pane() && IsWindowVisible(drv.Pane()), "the pane is shown");
                           drv.PressCancel();
                         },
                         &errors);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(rc, RC_CANCELLED);
  IMG_DestroyOpenDialog(d);
}

TEST_F(OpenDialogTest, StoredValuesOfTheWrongTypeOrSizeAreIgnored) {
  guitest::TestKey key(L"open-bad-values");
  RECT eight[1] = {{300, 300, 301, 301}};
  DWORD dword = 300;
  key.Write("ZOR_OD_Pos", REG_BINARY, eight, 8);  // 8 bytes: not a rectangle
  key.Write("ZOR_OD_PreviewPos", REG_DWORD, &dword, 4);  // a DWORD: not a rectangle
  DWORD wide = 0;
  key.Write("ZOR_OD_Preview", REG_BINARY, &wide, 4);  // binary, not a DWORD: stays shown
  HFILEDIALOG d = Create();
  IMG_OD_SetRegistryW(d, HKEY_CURRENT_USER, key.path());
  std::string errors;
  ZRESULT rc = DialogDriver::Run([&] { return IMG_ShowOpenDialog(d, nullptr); },
                                 [&](DialogDriver& drv) {
                                   HWND frame = drv.WaitForDialog();
                                   if (!frame) return;
                                   RECT r;
                                   GetWindowRect(frame, &r);
                                   drv.Expect(r.left != 300 || r.top != 300, "the 8-byte rectangle is not used");
                                   HWND pane = drv.Pane();
                                   drv.Expect(pane && IsWindowVisible(pane), "the pane is shown by default");
                                   RECT p = {};
                                   if (pane) GetWindowRect(pane, &p);
                                   drv.Expect(p.right - p.left == 150, "the pane has its default width");
                                   drv.PressCancel();
                                 },
                                 &errors);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(rc, RC_CANCELLED);
  IMG_DestroyOpenDialog(d);
}

TEST(DialogArguments, RequiredArgumentsAndFilterOptions) {
  HFILEDIALOG d = reinterpret_cast<HFILEDIALOG>(uintptr_t(1));
  EXPECT_EQ(IMG_CreateOpenDialogW(nullptr, nullptr, 0, 0, nullptr, nullptr), RC_INVALID_ARG);
  EXPECT_EQ(IMG_CreateOpenDialogW(nullptr, nullptr, 0, 8 | 16, nullptr, &d), RC_INVALID_ARG);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(IMG_CreateOpenDialogA(nullptr, nullptr, 0, 1 | 2, nullptr, &d), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ShowOpenDialog(nullptr, nullptr), RC_INVALID_ARG);
  EXPECT_EQ(IMG_ShowSaveDialog(nullptr, nullptr), RC_INVALID_ARG);
  EXPECT_EQ(IMG_DestroyOpenDialog(nullptr), RC_OK);
  EXPECT_EQ(IMG_DestroySaveDialog(nullptr), RC_OK);
  int notADialog[64] = {};
  EXPECT_EQ(IMG_ShowOpenDialog(reinterpret_cast<HFILEDIALOG>(notADialog), nullptr), RC_INVALID_ARG);

  ASSERT_EQ(IMG_CreateOpenDialogExW(L"", nullptr, 0, 4, nullptr, nullptr, &d), RC_OK);
  ASSERT_NE(d, nullptr);
  uint32_t size = 5;
  EXPECT_EQ(IMG_OD_GetPathNameW(d, nullptr, nullptr), RC_INVALID_ARG);
  EXPECT_EQ(IMG_OD_GetPathNameW(d, nullptr, &size), RC_OK);
  EXPECT_EQ(size, 1u) << "nothing chosen yet: the empty text";
  EXPECT_EQ(IMG_OD_GetStartPosition(d, nullptr), RC_OK);
  EXPECT_EQ(IMG_OD_GetNextPathNameW(d, nullptr, nullptr, &size), RC_INVALID_ARG);
  IMG_POSITION none = nullptr;
  EXPECT_EQ(IMG_OD_GetNextPathNameW(d, &none, nullptr, &size), RC_INVALID_ARG);
  EXPECT_EQ(IMG_OD_SetRegistryW(d, HKEY_CURRENT_USER, nullptr), RC_INVALID_ARG);
  EXPECT_EQ(IMG_OD_SetRegistryW(nullptr, HKEY_CURRENT_USER, L"x"), RC_INVALID_ARG);
  EXPECT_EQ(IMG_SD_SetRegistryA(d, nullptr, "Software\\nowhere"), RC_OK);
  EXPECT_EQ(IMG_DestroyOpenDialog(d), RC_OK);

  HPAGE page = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(8, 8, PF_RGB24, 0, &page), RC_OK);
  EXPECT_EQ(IMG_CreateSaveDialogW(nullptr, nullptr, nullptr, 0, 0, nullptr, &d), RC_INVALID_ARG);
  EXPECT_EQ(IMG_CreateSaveDialogW(reinterpret_cast<HPAGE>(notADialog), nullptr, nullptr, 0, 0, nullptr, &d), RC_INVALID_ARG);
  EXPECT_EQ(IMG_CreateSaveDialogW(page, nullptr, nullptr, 0, 0, nullptr, nullptr), RC_INVALID_ARG);
  EXPECT_EQ(IMG_CreateSaveDialogA(page, nullptr, nullptr, 0, 1 | 2, nullptr, &d), RC_INVALID_ARG);
  // Only formats with vector pages: none of them can be written.
  EXPECT_EQ(IMG_CreateSaveDialogW(page, nullptr, nullptr, 0, 1, nullptr, &d), RC_UNKNOWN_FORMAT);
  EXPECT_EQ(d, nullptr);
  IMG_PageDestroy(page);
}

}  // namespace
