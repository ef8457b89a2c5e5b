// GDI exchange benchmark (Windows build, through the DLL; under Wine with
// ZOR_BENCH_WINE=1): rendering vector pages into 24-bit pages, and a page through a
// device bitmap and back. Each row gives the median of the library's call and of the
// same GDI work done directly (the same band DIBs and plays, the same bitmap and scan
// line transfers): their ratio is the share of the time spent inside GDI. A memcpy of
// the result's bytes is measured in the same run for scale.
//
// Pictures: drawing.emf (Pillow) and test_libuemf_ref.emf (libUEMF's test picture),
// read in place from the corpus ($ZOR_CORPUS_DIR, else ../shared/corpus beside the
// source tree); a missing file skips its rows.
#include "bench_util.h"

#ifndef _WIN32

int main() {
  printf("gdi_bench: the GDI exchange exists in the Windows build only (run with ZOR_BENCH_WINE=1)\n");
  return 0;
}

#else

namespace {

std::string CorpusPath(const char* relative) {
  const char* dir = getenv("ZOR_CORPUS_DIR");
  return std::string(dir ? dir : ZOR_BENCH_DIR "/../../shared/corpus") + "/" + relative;
}

void Row(const char* what, double ours, double gdi, double copy) {
  printf("%-44s %10.2f %10.2f %8.0f%% %10.2f %8.1fx\n", what, ours, gdi, 100.0 * gdi / ours, copy, ours / copy);
}

double MemcpyMs(size_t bytes, int runs) {
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  return zbench::WarmMedianMs(runs, [&] { memcpy(b.data(), a.data(), bytes); });
}

// What rendering a vector page into a 24-bit page asks of GDI: band DIB sections of the
// page width (bands of at most 32 MiB), each filled and played into.
void RenderWithGdiAlone(HENHMETAFILE emf, int width, int height) {
  const uint64_t rowBytes = ((24ull * width + 31) >> 5) << 2;
  const int band = int(std::min<uint64_t>(uint64_t(height), std::max<uint64_t>(1, (32ull << 20) / rowBytes)));
  HDC screen = GetDC(nullptr);
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, band, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(dc, dib);
  for (int y0 = 0; y0 < height; y0 += band) {
    SetBkColor(dc, 0xFFFFFF);
    const RECT all = {0, 0, width, band};
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &all, nullptr, 0, nullptr);
    const RECT play = {0, -y0, width, height - y0};
    PlayEnhMetaFile(dc, emf, &play);
  }
  GdiFlush();
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(dib);
  ReleaseDC(nullptr, screen);
}

void RenderRows(const char* name, const char* relative) {
  const std::vector<uint8_t> file = zbench::ReadFileBytes(CorpusPath(relative));
  if (file.empty()) {
    printf("%-44s skipped: %s not found\n", name, CorpusPath(relative).c_str());
    return;
  }
  HIMAGE image = nullptr;
  IMG_ImageCreateEmpty(&image);
  HPAGE vector = nullptr;
  if (ZB_FAILED(IMG_ImageLoadFromMemory(image, file.data(), file.size())) || IMG_ImageGetPage(image, 0, &vector) != RC_OK) {
    printf("%-44s skipped: does not load\n", name);
    IMG_ImageDestroy(image);
    return;
  }
  HENHMETAFILE emf = nullptr;
  IMG_PageGetEnhMetafile(vector, &emf, 0);
  for (int side : {1000, 4000}) {
    const int runs = side > 1000 ? 3 : 7;
    HPAGE page = nullptr;
    const double ours = zbench::MedianMs(
        runs,
        [&] {
          IMG_PageClone(vector, &page, nullptr);
          IMG_PageScale(page, side, side, 0);
          IMG_PageSetBgColor(page, 0xFFFFFFFF);
        },
        [&] { IMG_PageConvertToFormat(page, PF_RGB24); }, [&] { IMG_PageDestroy(page); });
    const double gdi = zbench::WarmMedianMs(runs, [&] { RenderWithGdiAlone(emf, side, side); });
    char what[96];
    snprintf(what, sizeof what, "render %s %d x %d", name, side, side);
    Row(what, ours, gdi, MemcpyMs(size_t(side) * side * 3, runs));
  }
  IMG_ImageDestroy(image);
}

// What the round trip asks of GDI: a compatible bitmap and a DIB section, the DIB (once
// its pixels are written, untimed) set into the bitmap, and the bitmap's scan lines read
// back one by one. Returns the milliseconds spent in the GDI calls.
double BitmapRoundTripInGdi(int width, int height) {
  using Clock = std::chrono::steady_clock;
  double ms = 0;
  auto timed = [&](const std::function<void()>& f) {
    const auto a = Clock::now();
    f();
    ms += std::chrono::duration<double, std::milli>(Clock::now() - a).count();
  };
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = nullptr, dib = nullptr;
  HDC memory = nullptr;
  HGDIOBJ old = nullptr;
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  timed([&] {
    bitmap = CreateCompatibleBitmap(screen, width, height);
    memory = CreateCompatibleDC(screen);
    old = SelectObject(memory, bitmap);
    dib = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  });
  memset(bits, 0x5A, size_t(width) * height * 4);
  timed([&] {
    SetDIBitsToDevice(memory, 0, 0, width, height, 0, 0, 0, height, bits, &info, DIB_RGB_COLORS);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(dib);
  });
  info.bmiHeader.biBitCount = 24;
  std::vector<uint8_t> row(((24ull * width + 31) >> 5) << 2);
  timed([&] {
    for (int y = 0; y < height; ++y) GetDIBits(screen, bitmap, height - 1 - y, 1, row.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
  });
  ReleaseDC(nullptr, screen);
  return ms;
}

void BitmapRows() {
  const int width = 6000, height = 4000;
  const std::vector<uint8_t> pixels = zbench::MakeGradientPicture(width, height);
  HPAGE page = zbench::PageFromBytes(width, height, PF_RGB24, 0, pixels, 3);
  const double ours = zbench::WarmMedianMs(3, [&] {
    HBITMAP bitmap = nullptr;
    HPAGE back = nullptr;
    IMG_PageGetHBITMAP(page, &bitmap, nullptr, nullptr);
    IMG_PageCreateFromHBITMAP(bitmap, nullptr, &back);
    DeleteObject(bitmap);
    IMG_PageDestroy(back);
  });
  std::vector<double> inGdi;
  for (int i = 0; i < 4; ++i) inGdi.push_back(BitmapRoundTripInGdi(width, height));
  std::sort(inGdi.begin() + 1, inGdi.end());  // the first run warms up
  const double gdi = inGdi[2];
  Row("page -> HBITMAP -> page 6000 x 4000 (24-bit)", ours, gdi, MemcpyMs(size_t(width) * height * 3, 3));
  IMG_PageDestroy(page);
}

}  // namespace

int main() {
  printf("%-44s %10s %10s %9s %10s %9s\n", "operation", "ours ms", "GDI ms", "GDI share", "memcpy ms", "x memcpy");
  RenderRows("drawing.emf", "emf/pillow/drawing.emf");
  RenderRows("test_libuemf_ref.emf", "emf/libuemf/test_libuemf_ref.emf");
  BitmapRows();
  return 0;
}

#endif
