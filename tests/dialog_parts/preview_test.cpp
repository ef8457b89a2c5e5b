// The preview pane on a window of its own: the picture and the facts of a bitmap, large
// pages downscaled, folders, the error row, and the worker protocol: only a path that
// stays selected is opened, answers for earlier selections are dropped, and the pane
// closes at once while a decode is running.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_files.h"
#include "dialogs/file_info.h"
#include "dialogs/preview_pane.h"
#include "gui_support.h"
#include "test_formats.h"
#include "zorlib40.h"

namespace {

using zor::dialogs::PreviewPane;
using Rows = std::vector<std::pair<std::wstring, std::wstring>>;

// Each test gets its own host window, docked pane and temporary folder. The pane's worker reports
// back through the message loop of the test's thread, so tests must pump messages while they wait;
// a plain sleep would never let a picture or a row arrive.
class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    dialogtest::RegisterTestFormats();
    frame = guitest::CreateHostWindow(420, 460);
    ASSERT_NE(frame, nullptr);
    pane = zb::New<PreviewPane>();
    ASSERT_TRUE(pane->CreateDocked(frame));
    // The pane is given a rectangle of 240 x 300 through its settings, as there is no real dialog
    // here to dock to.
    zor::dialogs::DialogSettings s = zor::dialogs::DefaultSettings();
    s.paneRect = {0, 0, 240, 300};
    pane->ApplySettings(s);
    ASSERT_TRUE(IsWindowVisible(pane->hwnd()));
  }
  void TearDown() override {
    // The order matters: the pane goes before the frame that hosts its window, messages still
    // queued are pumped next, and COM is closed last because the pane may use it until it is gone.
    zb::Delete(pane);
    if (frame) DestroyWindow(frame);
    guitest::Pump();
    CoUninitialize();
  }
  // Reads the list view back as pairs of texts, column 0 and column 1. The buffers hold 256
  // characters, so a longer text comes back cut at 255; the folder test compares a whole path and
  // relies on it being shorter.
  Rows ListRows() const {
    Rows rows;
    HWND list = pane->infoList();
    int n = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      wchar_t a[256] = {}, b[256] = {};
      LVITEMW item = {};
      item.pszText = a;
      item.cchTextMax = 256;
      SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
      // The same item structure is reused for the second column: only the subitem and the target
      // buffer change.
      item.iSubItem = 1;
      item.pszText = b;
      SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
      rows.emplace_back(a, b);
    }
    return rows;
  }
  // Waits for any page to be shown, not for that of a given path. Tests that select several files
  // in a row therefore depend on SelectPath dropping the old picture at once; if it did not, this
  // would return immediately with the former page.
  bool WaitForPicture(DWORD ms = 5000) {
    return guitest::PumpUntil([&] { return pane->shownPage() != nullptr; }, ms);
  }
  bool WaitForRows(size_t n, DWORD ms = 5000) {
    return guitest::PumpUntil([&] { return ListRows().size() >= n; }, ms);
  }
  // Builds the text the size row must show. Only the low 32 bits of the size are used, which is
  // enough for files below 4 GiB.
  static std::wstring FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a);
    return std::to_wstring(a.nFileSizeLow) + L" byte(s)";
  }

  HWND frame = nullptr;
  PreviewPane* pane = nullptr;
  guitest::TempFolder folder;
};

// WriteBmp takes colours with red in the low byte, while a capture answers red in the high byte of
// its 24 bits: the red written as 0xFF0000FF is read back as 0xFF0000.
TEST_F(PreviewTest, ABitmapShowsItsPictureAndItsFacts) {
  std::wstring path = folder.File(L"picture.bmp");
  ASSERT_TRUE(guitest::WriteBmp(path, 300, 200, 0xFF0000FFu, 0xFFFFFFFFu));  // red, white middle
  pane->SelectPath(path.c_str());
  EXPECT_TRUE(pane->showsIcon()) << "the file's icon until the picture is there";
  ASSERT_TRUE(WaitForPicture());
  guitest::PumpFor(50);
  Rows rows = ListRows();
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0], (std::pair<std::wstring, std::wstring>{L"Name", L"picture.bmp"}));
  EXPECT_EQ(rows[1], (std::pair<std::wstring, std::wstring>{L"File Size", FileSize(path)}));
  EXPECT_EQ(rows[2].first, L"Modified");
  EXPECT_FALSE(rows[2].second.empty());
  // The first three rows describe the file and are checked one by one, since the modification time
  // varies. What follows, starting with the file type, must match exactly, including the empty row
  // that separates it from the image facts.
  Rows rest(rows.begin() + 3, rows.end());
  Rows expected = {{L"File Type", L"Windows Bitmap Files"}, {L"", L""},       {L"Dimensions", L"300x200"}, {L"Image Type", L"24 (True-Color)"},
                   {L"Compression", L"No Compressed"},      {L"X-DPI", L"72"}, {L"Y-DPI", L"72"},           {L"Type", L"Windows 3.x+"}};
  EXPECT_EQ(rest, expected);

  // The list as the dialog makes it.
  HWND list = pane->infoList();
  // Masking and comparing with the same value demands that every one of these style bits is set,
  // while further bits are allowed.
  EXPECT_EQ(GetWindowLongW(list, GWL_STYLE) & 0x5000800D, 0x5000800D);
  EXPECT_TRUE(GetWindowLongW(list, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  EXPECT_EQ(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & 0x420, 0x420);
  EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0), 50);

  // The page is drawn fitted and centred: white in the middle, red around the mark,
  // the window's colour behind transparent parts.
  EXPECT_EQ(pane->shownPage()->bgColor, GetSysColor(COLOR_WINDOW));
  EXPECT_FALSE(IsWindowVisible(pane->progressBar()));
  guitest::Capture shot = guitest::CaptureWindow(pane->picture());
  ASSERT_GT(shot.width, 20);
  int cx = shot.width / 2, cy = shot.height / 2;
  EXPECT_EQ(shot.At(cx, cy), 0xFFFFFFu);
  // The probes lie at 5/12 of the fitted size from the centre, which is 1/12 inside the edge and
  // so outside the white mark. With a control 222 pixels wide the picture is 220 x 146, and the
  // probes sit 91 pixels left of and 60 pixels above the centre.
  int fittedWidth = shot.width - 2, fittedHeight = fittedWidth * 200 / 300;
  EXPECT_EQ(shot.At(cx - fittedWidth * 5 / 12, cy), 0xFF0000u) << "red left of the mark";
  EXPECT_EQ(shot.At(cx, cy - fittedHeight * 5 / 12), 0xFF0000u) << "red above the mark";
  EXPECT_EQ(shot.At(cx, 0), guitest::ToPixel(GetSysColor(COLOR_BTNFACE))) << "around the picture";
}

// A page of 1600 x 1200 is kept as it is, while one column more makes it shrink to fit 800 x 600.
// The shorter side is rounded down: 1000 * 800 / 1601 = 499.7 gives 499, and a tall page of 900 x
// 5000 becomes 108 x 600.
TEST_F(PreviewTest, LargePagesAreDownscaledToFitTheirPreviewSize) {
  struct Case {
    uint32_t width, height, shownWidth, shownHeight;
  };
  const Case kCases[] = {{4000, 3000, 800, 600}, {1600, 1200, 1600, 1200}, {1601, 1000, 800, 499}, {900, 5000, 108, 600}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    std::wstring path = folder.File(L"big" + std::to_wstring(c.width) + L"x" + std::to_wstring(c.height) + L".bmp");
    ASSERT_TRUE(guitest::WriteRle8Bmp(path, c.width, c.height));
    pane->SelectPath(path.c_str());
    ASSERT_TRUE(WaitForPicture(15000));
    uint32_t w = 0, h = 0;
    IMG_PageGetSize(reinterpret_cast<HPAGE>(pane->shownPage()), &w, &h);
    EXPECT_EQ(w, c.shownWidth);
    EXPECT_EQ(h, c.shownHeight);
  }
}

TEST_F(PreviewTest, AFolderShowsItsRowsAndNoPicture) {
  CreateDirectoryW(folder.File(L"sub").c_str(), nullptr);
  pane->SelectPath(folder.File(L"sub").c_str());
  ASSERT_TRUE(WaitForRows(3));
  guitest::PumpFor(800);  // long enough for any open the folder must not cause
  // The rows are read only after the long pump, so an error row from a late attempt to open the
  // folder would be caught below.
  Rows rows = ListRows();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::pair<std::wstring, std::wstring>{L"Name", L"sub"}));
  EXPECT_EQ(rows[1], (std::pair<std::wstring, std::wstring>{L"Type", L"Folder"}));
  EXPECT_EQ(rows[2], (std::pair<std::wstring, std::wstring>{L"Path", folder.File(L"sub")}));
  for (const auto& r : rows) EXPECT_EQ(r.first.find(L"Error"), std::wstring::npos);
  EXPECT_EQ(pane->shownPage(), nullptr);
}

// The expected error row is not written out here: each file is first loaded directly, and the code
// from that load is turned into the row the pane must show. The test thus stays valid if a codec
// answers with another error code.
TEST_F(PreviewTest, FailuresGetTheErrorRow) {
  std::vector<uint8_t> corrupt = {'B', 'M', 0x36, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 40, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 1, 0, 24, 0, 1, 0, 0, 0};
  // Grows the 34 bytes above to 70, filling the remainder with 0xEE.
  corrupt.resize(70, 0xEE);
  ASSERT_TRUE(guitest::WriteBytes(folder.File(L"corrupt.bmp"), corrupt.data(), corrupt.size()));
  std::vector<uint8_t> unknown(1536, 'x');
  ASSERT_TRUE(guitest::WriteBytes(folder.File(L"unknown.dat"), unknown.data(), unknown.size()));
  struct Case {
    std::wstring name;
    // Existing files have three rows before the error: name, size and modification time. A missing
    // file has only its name, so its error comes at index 1.
    size_t errorAt;  // after the file rows
  };
  const Case kCases[] = {{L"corrupt.bmp", 3}, {L"unknown.dat", 3}, {L"missing.bmp", 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(guitest::Narrow(c.name));
    std::wstring path = folder.File(c.name);
    // What a load of the file answers, and the row that explains it.
    HIMAGE image = nullptr;
    IMG_ImageCreateEmpty(&image);
    ZRESULT code = IMG_ImageLoadW(image, path.c_str(), IMG_LOAD_NO_DECODE);
    IMG_ImageDestroy(image);
    ASSERT_TRUE(RC_FAILED_CODE(code));
    DStringW name, value;
    ASSERT_EQ(zor::dialogs::ErrorRow(code, &name, &value), RC_OK);

    pane->SelectPath(path.c_str());
    // The wait looks for the prefix "Error [0x" at the start of a row name, so a code that
    // ErrorRow labels with another severity would time out here.
    ASSERT_TRUE(guitest::PumpUntil([&] {
      for (const auto& r : ListRows())
        if (r.first.rfind(L"Error [0x", 0) == 0) return true;
      return false;
    }, 5000));
    Rows rows = ListRows();
    // The exact count makes the error the last row: nothing may be added after it, and no image
    // facts may appear.
    ASSERT_EQ(rows.size(), c.errorAt + 1);
    EXPECT_EQ(rows[c.errorAt].first, std::wstring(name.c_str()));
    EXPECT_EQ(rows[c.errorAt].second, std::wstring(value.c_str()));
    EXPECT_NE(rows[c.errorAt].second.find(L" : "), std::wstring::npos);
    if (c.name == L"unknown.dat") {
      EXPECT_EQ(rows[1].second, L"1536 byte(s)");
    }
    EXPECT_EQ(pane->shownPage(), nullptr);
    EXPECT_FALSE(IsWindowVisible(pane->progressBar()));
  }
}

// The severity word follows the top two bits of the code: 0 is success, 0x4 a warning, 0x8 an
// error and 0xC the fourth word. The number is printed with lower-case hex digits. A null value in
// the table means the text is not compared.
TEST(ErrorRowText, SeverityCodeFacilityAndMessage) {
  struct Case {
    ZRESULT code;
    const wchar_t* name;
    const wchar_t* value;
  };
  const Case kCases[] = {
      {0x82640005u, L"Error [0x82640005]", nullptr},  // the bitmap facility has no texts of its own
      {0x42032719u, L"Warning [0x42032719]", L"Lumetra : Image is too small"},
      {0xC20303E8u, L"Falure [0xc20303e8]", nullptr},
      {0x00000000u, L"Success [0x00000000]", L""},
      {0x82032716u, L"Error [0x82032716]", L"Lumetra : Page DC already in use"},
  };
  for (const Case& c : kCases) {
    DStringW name, value;
    ASSERT_EQ(zor::dialogs::ErrorRow(c.code, &name, &value), RC_OK);
    EXPECT_STREQ(name.c_str(), c.name);
    if (c.value) {
      EXPECT_STREQ(value.c_str(), c.value);
    }
  }
  // The first case has no fixed message to compare, but its value must still begin with the name
  // of the facility.
  DStringW name, value;
  zor::dialogs::ErrorRow(0x82640005u, &name, &value);
  EXPECT_EQ(std::wstring(value.c_str()).rfind(L"FormatBmp : ", 0), 0u);
}

// The selection moves every 100 ms, so the pane must wait longer than that before opening a file.
// The counter belongs to the test format and not to the pane, hence the comparison with its value
// before the loop.
TEST_F(PreviewTest, OnlyAPathThatStaysSelectedIsOpened) {
  std::vector<std::wstring> paths;
  for (int i = 0; i < 10; ++i) {
    paths.push_back(folder.File(L"counted" + std::to_wstring(i) + L".cnt"));
    ASSERT_TRUE(dialogtest::WriteTestFile(paths.back(), "CNTS", 64 + i, 32));
  }
  int before = dialogtest::CountedOpens();
  for (const std::wstring& p : paths) {
    pane->SelectPath(p.c_str());
    guitest::PumpFor(100);
  }
  EXPECT_EQ(dialogtest::CountedOpens(), before) << "nothing is opened while the selection moves";
  ASSERT_TRUE(WaitForPicture());
  EXPECT_EQ(dialogtest::CountedOpens(), before + 1);
  EXPECT_STREQ(pane->currentPath(), paths.back().c_str());
  uint32_t w = 0, h = 0;
  IMG_PageGetSize(reinterpret_cast<HPAGE>(pane->shownPage()), &w, &h);
  // The widths run from 64 to 73, so 73 proves that the picture shown is the tenth file and not an
  // earlier one.
  EXPECT_EQ(w, 73u);
}

// Covers the moment when the worker is busy with one file and another is selected. The counters
// are read first, because other tests in the same run may have decoded slow files too.
TEST_F(PreviewTest, AnswersForAnEarlierSelectionAreDropped) {
  std::wstring slow = folder.File(L"slow.slow"), bmp = folder.File(L"next.bmp");
  ASSERT_TRUE(dialogtest::WriteTestFile(slow, "SLOW", 640, 480));
  ASSERT_TRUE(guitest::WriteBmp(bmp, 50, 40, 0xFF00FF00u, 0xFF000000u));
  int started = dialogtest::SlowDecodesStarted(), stopped = dialogtest::SlowDecodesStopped();
  pane->SelectPath(slow.c_str());
  ASSERT_TRUE(guitest::PumpUntil([&] { return IsWindowVisible(pane->progressBar()) != FALSE; }, 5000)) << "the slow decode shows its progress";
  EXPECT_EQ(dialogtest::SlowDecodesStarted(), started + 1);
  // The user moves on while the first file still decodes: its cancelled decode answers
  // late, and that answer must not reach the new file's list.
  pane->SelectPath(bmp.c_str());
  ASSERT_TRUE(WaitForPicture());
  // The slow decoder must really have stopped, and its late answer must have had time to arrive,
  // before the drop counter and the list are checked; otherwise the test could pass before there
  // was anything to drop.
  ASSERT_TRUE(guitest::PumpUntil([&] { return dialogtest::SlowDecodesStopped() == stopped + 1; }, 5000));
  guitest::PumpFor(100);
  EXPECT_GE(pane->droppedReports(), 1u);
  for (const auto& r : ListRows()) EXPECT_EQ(r.first.find(L"Error"), std::wstring::npos) << guitest::Narrow(r.first);
  EXPECT_EQ(ListRows()[0].second, L"next.bmp");
}

TEST_F(PreviewTest, ClosingWhileDecodingReturnsAtOnceAndEndsTheWorker) {
  std::wstring slow = folder.File(L"endless.slow");
  ASSERT_TRUE(dialogtest::WriteTestFile(slow, "SLOW", 640, 480));
  int stopped = dialogtest::SlowDecodesStopped();
  pane->SelectPath(slow.c_str());
  ASSERT_TRUE(guitest::PumpUntil([&] { return IsWindowVisible(pane->progressBar()) != FALSE; }, 5000));
  HANDLE thread = nullptr;
  // The pane gives up its own handle in Destroy, so the test keeps a duplicate to ask about the
  // thread afterwards. SYNCHRONIZE is the only right needed for waiting.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), pane->workerThread(), GetCurrentProcess(), &thread, SYNCHRONIZE, FALSE, 0));
  DWORD start = GetTickCount();
  pane->Destroy();
  DWORD took = GetTickCount() - start;
  EXPECT_LT(took, 1000u);
  // A timeout of 0 only asks for the present state: the thread must already have ended when
  // Destroy returns, so that no worker can touch a pane that is being deleted. TearDown still
  // deletes the pane, which must cope with having been destroyed before.
  EXPECT_EQ(WaitForSingleObject(thread, 0), DWORD(WAIT_OBJECT_0)) << "the worker has ended";
  EXPECT_EQ(dialogtest::SlowDecodesStopped(), stopped + 1) << "the decoder was told to stop";
  EXPECT_EQ(pane->workerThread(), nullptr);
  CloseHandle(thread);
}

// The red box covers the middle half of the drawing in both directions, 100 to 300 of 400 and 75
// to 225 of 300. The centre is therefore red at whatever scale the pane draws it.
TEST_F(PreviewTest, AMetafileShowsItsDrawing) {
  std::wstring path = folder.File(L"drawing.emf");
  HDC dc = CreateEnhMetaFileW(nullptr, path.c_str(), nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  RECT all = {0, 0, 400, 300}, box = {100, 75, 300, 225};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &box, red);
  DeleteObject(red);
  // Closing the metafile writes it out and yields a handle; deleting that handle frees the memory
  // but leaves the file on disk for the pane to read.
  DeleteEnhMetaFile(CloseEnhMetaFile(dc));
  HIMAGE probe = nullptr;
  IMG_ImageCreateEmpty(&probe);
  // A full load, with decoding, finds out whether this build can read metafiles at all. If not,
  // the test is skipped before the pane is involved.
  ZRESULT loaded = IMG_ImageLoadW(probe, path.c_str(), 0);
  IMG_ImageDestroy(probe);
  if (RC_FAILED_CODE(loaded)) GTEST_SKIP() << "this build reads no metafiles";
  pane->SelectPath(path.c_str());
  ASSERT_TRUE(WaitForPicture());
  guitest::Capture shot = guitest::CaptureWindow(pane->picture());
  EXPECT_EQ(shot.At(shot.width / 2, shot.height / 2), 0xFF0000u) << "the red box in the middle";
}

}  // namespace
