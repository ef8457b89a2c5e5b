// Printing to the prefix's PostScript file printer: the PostScript it writes is
// rasterised by Ghostscript at the printer's resolution and compared with the pages.
//
// Tolerance: every source pixel is sampled at the centre of its footprint on the sheet
// (footprints are 4 to 8 device pixels wide here), so the whole-pixel rounding of the
// image placement by the driver and by Ghostscript, at most one device pixel at each
// edge, never reaches a sample. Colours are compared within 2 levels per channel: 8-,
// 24- and 32-bit images come through exactly, but the two colours of a 1-bit image
// arrive one level off in some channels (the driver hands them to PostScript as
// fractions of 1, which Ghostscript rounds back).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "draw_test_util.h"

using namespace drawtest;
using pagetest::PageOwner;
using pagetest::PatternPage;

namespace {

constexpr int kTolerance = 2;

// The Unix path of a file the Windows side names (Wine only).
std::string UnixPath(const std::wstring& path) {
  using ToUnix = char*(CDECL*)(const wchar_t*);
  auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!toUnix) return {};
  char* unix = toUnix(path.c_str());
  if (!unix) return {};
  std::string out(unix);
  HeapFree(GetProcessHeap(), 0, unix);
  return out;
}

std::string ReadWholeFile(const std::wstring& path) {
  std::string out;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return out;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got) out.append(buffer, got);
  CloseHandle(f);
  return out;
}

bool HaveGhostscript() { return GetFileAttributesW(L"Z:\\usr\\bin\\gs") != INVALID_FILE_ATTRIBUTES; }

struct Raster {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t At(int x, int y) const {
    const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
    return (uint32_t(p[0]) << 16) | (p[1] << 8) | p[2];  // 0x00RRGGBB
  }
};

// Rasterises a PostScript file with Ghostscript at `dpi` into a PPM beside it and reads
// that. Ghostscript is a Unix program: Wine starts it but cannot wait for it, so it
// writes under another name and renames the file when done (or leaves a marker).
bool Rasterise(const std::wstring& ps, int dpi, Raster* out) {
  const std::wstring ppm = ps + L".ppm", failed = ps + L".failed";
  DeleteFileW(ppm.c_str());
  DeleteFileW(failed.c_str());
  const std::string in = UnixPath(ps), done = UnixPath(ppm), bad = UnixPath(failed);
  if (in.empty()) return false;
  const std::string command = "/bin/sh -c \"/usr/bin/gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r" + std::to_string(dpi) + " -sOutputFile='" + done +
                              ".tmp' '" + in + "' && mv '" + done + ".tmp' '" + done + "' || touch '" + bad + "'\"";
  std::wstring wide(command.begin(), command.end());
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  for (int i = 0; i < 3000; ++i) {
    if (GetFileAttributesW(ppm.c_str()) != INVALID_FILE_ATTRIBUTES) break;
    if (GetFileAttributesW(failed.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    Sleep(10);
  }
  const std::string data = ReadWholeFile(ppm);
  // P6, then width, height and maximum, with comment lines between.
  size_t at = 2;
  int numbers[3] = {};
  for (int n = 0; n < 3; ++n) {
    while (at < data.size() && (isspace(uint8_t(data[at])) || data[at] == '#')) {
      if (data[at] == '#')
        while (at < data.size() && data[at] != '\n') ++at;
      else
        ++at;
    }
    while (at < data.size() && isdigit(uint8_t(data[at]))) numbers[n] = numbers[n] * 10 + (data[at++] - '0');
  }
  ++at;
  out->width = numbers[0];
  out->height = numbers[1];
  if (data.size() < at + size_t(out->width) * out->height * 3) return false;
  out->rgb.assign(data.begin() + at, data.begin() + at + size_t(out->width) * out->height * 3);
  DeleteFileW(ppm.c_str());
  return true;
}

// A device context of the file printer on A6 paper (a small sheet rasterises fast).
struct Printer {
  HDC dc = nullptr;
  std::wstring output;
  int offsetX = 0, offsetY = 0, dpi = 0;
  explicit Printer(const wchar_t* name) {
    std::wstring printer = FilePrinter();
    HANDLE h = nullptr;
    if (printer.empty() || !OpenPrinterW(printer.data(), &h, nullptr)) return;
    const LONG size = DocumentPropertiesW(nullptr, h, printer.data(), nullptr, nullptr, 0);
    std::vector<uint8_t> buffer(size > 0 ? size_t(size) : sizeof(DEVMODEW));
    DEVMODEW* mode = reinterpret_cast<DEVMODEW*>(buffer.data());
    DocumentPropertiesW(nullptr, h, printer.data(), mode, nullptr, DM_OUT_BUFFER);
    ClosePrinter(h);
    mode->dmPaperSize = DMPAPER_A6;
    mode->dmFields |= DM_PAPERSIZE;
    dc = CreateDCW(nullptr, printer.c_str(), nullptr, mode);
    if (!dc) return;
    offsetX = GetDeviceCaps(dc, PHYSICALOFFSETX);
    offsetY = GetDeviceCaps(dc, PHYSICALOFFSETY);
    dpi = GetDeviceCaps(dc, LOGPIXELSX);
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    output = std::wstring(folder) + name + L".ps";
  }
  ~Printer() {
    if (dc) DeleteDC(dc);
    DeleteFileW(output.c_str());
  }
  bool Start() {
    DOCINFOW doc = {sizeof doc};
    doc.lpszDocName = L"zorlib40 print test";
    doc.lpszOutput = output.c_str();
    return StartDocW(dc, &doc) > 0 && StartPage(dc) > 0;
  }
  void End() {
    EndPage(dc);
    EndDoc(dc);
  }
  std::string Text() const { return ReadWholeFile(output); }
};

#define NEED_PRINTER(printer)                                                                        \
  do {                                                                                               \
    if (!(printer).dc) {                                                                             \
      if (IsWine()) FAIL() << "the test prefix has no file printer (tools/wine-prefix.sh adds it)";  \
      GTEST_SKIP() << "no PostScript file printer installed";                                        \
    }                                                                                                \
  } while (0)

size_t Count(const std::string& text, const char* what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool Near(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d > kTolerance || d < -kTolerance) return false;
  }
  return true;
}

// One print on the sheet and what must come out: source pixel (sx, sy) of `colours`
// shown over dst's footprint of it.
struct Placed {
  const char* what;
  PageColours colours;
  RECT src;  // the pixels that must show
  RECT dst;  // where they land, device units
};

void ExpectOnSheet(const Raster& sheet, const Printer& p, const Placed& k) {
  const int w = k.src.right - k.src.left, h = k.src.bottom - k.src.top;
  const double fx = double(k.dst.right - k.dst.left) / w, fy = double(k.dst.bottom - k.dst.top) / h;
  int bad = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int px = p.offsetX + k.dst.left + int((x + 0.5) * fx), py = p.offsetY + k.dst.top + int((y + 0.5) * fy);
      const uint32_t want = k.colours.At(uint32_t(k.src.left + x), uint32_t(k.src.top + y)) & 0xFFFFFF;
      if (!Near(sheet.At(px, py), want) && bad++ < 5)
        ADD_FAILURE() << k.what << ": source (" << k.src.left + x << ", " << k.src.top + y << ") shows " << std::hex << sheet.At(px, py) << ", want " << want;
    }
  EXPECT_EQ(bad, 0) << k.what;
  // Just outside the destination the sheet is still white.
  EXPECT_EQ(sheet.At(p.offsetX + k.dst.left - 3, p.offsetY + k.dst.top + 2), 0xFFFFFFu) << k.what;
  EXPECT_EQ(sheet.At(p.offsetX + k.dst.right + 2, p.offsetY + k.dst.bottom - 3), 0xFFFFFFu) << k.what;
}

TEST(Print, PagesComeOutAsTheyAreAndInBands) {
  if (!HaveGhostscript()) GTEST_SKIP() << "Ghostscript (/usr/bin/gs) is not installed";
  Printer printer(L"zor-print-pages");
  NEED_PRINTER(printer);
  ASSERT_EQ(printer.dpi, 600);

  // A swapped 24-bit page read through views of 64 KB: 1000 x 3 bytes a row gives 21
  // rows a lock, so its 50 rows go out as 3 bands.
  PageOwner wide(PatternPage(PF_RGB24, 1000, 50, 21));
  ASSERT_EQ(IMG_PageSetSwapParamsW(wide, nullptr, 0x10000, 0x10000, 1), RC_OK);
  ASSERT_EQ(IMG_PageSwapToDisk(wide, 1), RC_OK);
  PageOwner bilevel(PatternPage(PF_BILEVEL, 64, 20, 22));
  PageOwner indexed(PatternPage(PF_INDEXED8, 30, 20, 23));
  PageOwner grayAlpha(PatternPage(PF_GRAYALPHA16, 30, 20, 24));
  PageOwner rgba(PatternPage(PF_RGBA32, 30, 20, 25));
  PageOwner gray(PatternPage(PF_GRAY8, 30, 20, 26));

  std::vector<Placed> placed;
  ASSERT_TRUE(printer.Start());
  auto print = [&](const char* what, HPAGE page, const ZB_RECT* src, const RECT& dst, const RECT& shown, const RECT& lands) {
    const ZB_RECT d = {dst.left, dst.top, dst.right, dst.bottom};
    EXPECT_EQ(IMG_PagePrint(page, printer.dc, &d, src, 0), RC_OK) << what;
    placed.push_back({what, ColoursOf(page), shown, lands});
  };
  print("24-bit in bands", wide, nullptr, {50, 50, 1050, 250}, {0, 0, 1000, 50}, {50, 50, 1050, 250});
  // A bilevel source starting at bit 5 of its first byte.
  const ZB_RECT bits = {5, 3, 45, 17};
  print("bilevel from column 5", bilevel, &bits, {50, 300, 370, 412}, {5, 3, 45, 17}, {50, 300, 370, 412});
  print("indexed", indexed, nullptr, {450, 300, 630, 420}, {0, 0, 30, 20}, {450, 300, 630, 420});
  // Gray and alpha: the gray levels (a printer has no alpha).
  print("gray and alpha", grayAlpha, nullptr, {700, 300, 880, 420}, {0, 0, 30, 20}, {700, 300, 880, 420});
  print("32-bit", rgba, nullptr, {950, 300, 1130, 420}, {0, 0, 30, 20}, {950, 300, 1130, 420});
  // A source reaching 5 pixels past the top left: the destination moves by 30.
  const ZB_RECT past = {-5, -5, 25, 15};
  print("clipped to the page", gray, &past, {50, 500, 230, 620}, {0, 0, 25, 15}, {80, 530, 230, 620});
  printer.End();

  const std::string ps = printer.Text();
  EXPECT_EQ(Count(ps, "/ImageType 1"), 3u + 5u) << "one image per band";
  Raster sheet;
  ASSERT_TRUE(Rasterise(printer.output, printer.dpi, &sheet));
  for (const Placed& k : placed) {
    // The gray and alpha page shows its gray only.
    Placed shown = k;
    if (strcmp(k.what, "gray and alpha") == 0)
      for (uint32_t& c : shown.colours.bgra) c = (c & 0xFF) * 0x010101u;
    ExpectOnSheet(sheet, printer, shown);
  }
}

TEST(Print, VectorPagesArePlayed) {
  if (!HaveGhostscript()) GTEST_SKIP() << "Ghostscript (/usr/bin/gs) is not installed";
  Printer printer(L"zor-print-vector");
  NEED_PRINTER(printer);
  // A white field with a red square in its middle third.
  const std::vector<uint8_t> bytes = RedSquareMetafileBytes({0, 0, 90, 60}, {30, 20, 60, 40});
  HIMAGE image = nullptr;
  IMG_ImageCreateEmpty(&image);
  ASSERT_GE(int32_t(IMG_ImageLoadFromMemory(image, bytes.data(), bytes.size())), 0);
  HPAGE page = nullptr;
  IMG_ImageGetPage(image, 0, &page);
  ASSERT_TRUE(printer.Start());
  const ZB_RECT dst = {100, 100, 1000, 700};  // 10 device pixels per unit
  EXPECT_EQ(IMG_PagePrint(page, printer.dc, &dst, nullptr, 0), RC_OK);
  printer.End();
  IMG_ImageDestroy(image);
  Raster sheet;
  ASSERT_TRUE(Rasterise(printer.output, printer.dpi, &sheet));
  const int ox = printer.offsetX + 100, oy = printer.offsetY + 100;
  EXPECT_TRUE(Near(sheet.At(ox + 450, oy + 300), 0xFF0000));  // the square's middle
  EXPECT_TRUE(Near(sheet.At(ox + 320, oy + 220), 0xFF0000));
  EXPECT_TRUE(Near(sheet.At(ox + 280, oy + 300), 0xFFFFFF));  // beside it
  EXPECT_TRUE(Near(sheet.At(ox + 450, oy + 420), 0xFFFFFF));
}

TEST(Print, ACancelStopsAfterTheBandInHand) {
  Printer printer(L"zor-print-cancel");
  NEED_PRINTER(printer);
  PageOwner page(PatternPage(PF_RGB24, 1000, 50, 3));
  ASSERT_EQ(IMG_PageSetSwapParamsW(page, nullptr, 0x10000, 0x10000, 1), RC_OK);
  ASSERT_EQ(IMG_PageSwapToDisk(page, 1), RC_OK);
  pagetest::StopAfter stop;
  stop.limit = 0;  // the first tick, after the first band, asks to stop
  stop.Attach(page);
  ASSERT_TRUE(printer.Start());
  const ZB_RECT dst = {0, 0, 1000, 200};
  EXPECT_EQ(IMG_PagePrint(page, printer.dc, &dst, nullptr, 0), RC_CANCELLED);
  EXPECT_EQ(stop.calls, 1);
  // The host ends its job (Wine's PostScript driver does nothing on AbortDoc, so the
  // job is ended as usual): only the first band went out, nothing is left locked, and
  // the context prints the next job whole.
  printer.End();
  EXPECT_EQ(Count(printer.Text(), "/ImageType 1"), 1u);
  uint32_t flags = 0;
  IMG_PageGetIntFlags(page, &flags);
  EXPECT_EQ(flags & IMG_PAGEFLAG_LOCKED, 0u);
  IMG_PageSetCallback(page, nullptr, 0);
  ASSERT_TRUE(printer.Start());
  EXPECT_EQ(IMG_PagePrint(page, printer.dc, &dst, nullptr, 0), RC_OK);
  printer.End();
  EXPECT_EQ(Count(printer.Text(), "/ImageType 1"), 3u);
}

TEST(Print, DevicesAndArguments) {
  PageOwner page(PatternPage(PF_RGB24, 20, 10, 1));
  // A standard metafile context stretches nothing: 1, a success, and nothing printed.
  HDC wmf = CreateMetaFileW(nullptr);
  const ZB_RECT dst = {0, 0, 40, 20}, empty = {3, 3, 3, 8};
  EXPECT_EQ(IMG_PagePrint(page, wmf, &dst, nullptr, 0), 1u);
  DeleteMetaFile(CloseMetaFile(wmf));
  Printer printer(L"zor-print-args");
  NEED_PRINTER(printer);
  EXPECT_EQ(IMG_PagePrint(page, printer.dc, &dst, &empty, 0), RC_INVALID_ARG);
  const ZB_RECT away = {100, 100, 120, 110};
  EXPECT_EQ(IMG_PagePrint(page, printer.dc, &dst, &away, 0), RC_OK);  // nothing of the page
  EXPECT_EQ(IMG_PagePrint(page, printer.dc, nullptr, nullptr, 0), RC_OK);  // nowhere to print
  EXPECT_EQ(IMG_PagePrint(nullptr, printer.dc, &dst, nullptr, 0), RC_INVALID_ARG);
}

}  // namespace
