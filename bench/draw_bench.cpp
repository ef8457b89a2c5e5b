// Drawing a page on a device context, through the DLL (Windows build; under Wine in
// this project), against GDI's own StretchDIBits of the same pixels in the same run:
//   IMG_PageStretchDraw of a 6000 x 4000 24-bit page onto 1920 x 1080 (nearest
//   neighbour, area, B-spline) against StretchDIBits COLORONCOLOR and HALFTONE;
//   IMG_PageDraw one to one of a 1920 x 1080 page against SetDIBitsToDevice and
//   StretchDIBits 1:1; an RGBA page composed over the device;
//   memcpy of the 1920 x 1080 x 4 bytes a drawing hands to the device.
// The target is a memory context over a 32-bit DIB section (what a window's back
// buffer is). Times are medians of several runs after a warm-up.
#include "bench_util.h"

#ifndef _WIN32
int main() {
  printf("draw_bench: drawing on device contexts needs Windows (run the Windows build under Wine)\n");
  return 0;
}
#else

namespace {

constexpr int kRuns = 7;

struct Target {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  void* bits = nullptr;
  Target(int w, int h) {
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bitmap);
  }
  ~Target() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
};

// GDI's stretching of a page's own rows (top-down, padded to 4 bytes).
struct PageAsDib {
  BITMAPINFO info = {};
  DBitsData bits = {};
  HPAGE page;
  PageAsDib(HPAGE p, int bitCount) : page(p) {
    uint32_t w = 0, h = 0;
    IMG_PageGetSize(page, &w, &h);
    IMG_PageLockBlock(page, nullptr, ZB_LOCK_READ, &bits);
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), LONG(w), -LONG(h), 1, WORD(bitCount), BI_RGB, 0, 0, 0, 0, 0};
  }
  ~PageAsDib() { IMG_PageUnlockBlock(page, &bits); }
  int Stretch(HDC dc, int dw, int dh, int mode) const {
    SetStretchBltMode(dc, mode);
    if (mode == HALFTONE) SetBrushOrgEx(dc, 0, 0, nullptr);
    return StretchDIBits(dc, 0, 0, dw, dh, 0, 0, info.bmiHeader.biWidth, -info.bmiHeader.biHeight, bits.bits, &info, DIB_RGB_COLORS, SRCCOPY);
  }
};

void Row(const char* what, double ms, double reference, const char* against) {
  printf("  %-46s %9.1f ms   %5.2fx %s\n", what, ms, ms / reference, against);
}

}  // namespace

int main() {
  printf("draw_bench (Windows build; GDI is Wine's when run under Wine)\n");
  // ---- 6000 x 4000 onto 1920 x 1080 ----
  const uint32_t bigW = 6000, bigH = 4000;
  HPAGE big = zbench::PageFromBytes(bigW, bigH, PF_RGB24, 0, zbench::MakeGradientPicture(bigW, bigH), 3);
  Target screen(1920, 1080);
  const ZB_RECT dst = {0, 0, 1920, 1080}, src = {0, 0, int32_t(bigW), int32_t(bigH)};
  double nearest = 0, area = 0, spline = 0, colorOnColor = 0, halftone = 0;
  {
    PageAsDib dib(big, 24);
    colorOnColor = zbench::WarmMedianMs(kRuns, [&] { dib.Stretch(screen.dc, 1920, 1080, COLORONCOLOR); });
    halftone = zbench::WarmMedianMs(3, [&] { dib.Stretch(screen.dc, 1920, 1080, HALFTONE); });
  }
  nearest = zbench::WarmMedianMs(kRuns, [&] { IMG_PageStretchDraw(big, screen.dc, &dst, &src, 0, IMG_RESAMPLE_NEAREST); });
  area = zbench::WarmMedianMs(kRuns, [&] { IMG_PageStretchDraw(big, screen.dc, &dst, &src, 0, IMG_RESAMPLE_AREA); });
  spline = zbench::WarmMedianMs(kRuns, [&] { IMG_PageStretchDraw(big, screen.dc, &dst, &src, 0, IMG_RESAMPLE_BSPLINE); });
  printf("\n6000 x 4000 24-bit page onto a 1920 x 1080 32-bit DIB section\n");
  printf("  %-46s %9.1f ms\n", "StretchDIBits COLORONCOLOR", colorOnColor);
  printf("  %-46s %9.1f ms\n", "StretchDIBits HALFTONE", halftone);
  Row("IMG_PageStretchDraw nearest", nearest, colorOnColor, "COLORONCOLOR (aim: within 1.5x)");
  Row("IMG_PageStretchDraw area", area, halftone, "HALFTONE");
  Row("IMG_PageStretchDraw B-spline", spline, halftone, "HALFTONE (aim: below 1x)");
  IMG_PageDestroy(big);

  // ---- one to one ----
  HPAGE page = zbench::PageFromBytes(1920, 1080, PF_RGB24, 0, zbench::MakeGradientPicture(1920, 1080), 3);
  double setBits = 0, stretch11 = 0, draw11 = 0;
  {
    PageAsDib dib(page, 24);
    setBits = zbench::WarmMedianMs(kRuns, [&] {
      SetDIBitsToDevice(screen.dc, 0, 0, 1920, 1080, 0, 0, 0, 1080, dib.bits.bits, &dib.info, DIB_RGB_COLORS);
    });
    stretch11 = zbench::WarmMedianMs(kRuns, [&] { dib.Stretch(screen.dc, 1920, 1080, COLORONCOLOR); });
  }
  draw11 = zbench::WarmMedianMs(kRuns, [&] { IMG_PageDraw(page, screen.dc, 0, 0, 1920, 1080, 0, 0, 0); });
  std::vector<uint8_t> from(size_t(1920) * 1080 * 4, 1), to(from.size());
  const double copy = zbench::WarmMedianMs(kRuns, [&] { memcpy(to.data(), from.data(), from.size()); });
  printf("\n1920 x 1080 24-bit page one to one\n");
  printf("  %-46s %9.1f ms\n", "SetDIBitsToDevice (24-bit rows)", setBits);
  printf("  %-46s %9.1f ms\n", "StretchDIBits COLORONCOLOR 1:1", stretch11);
  Row("IMG_PageDraw", draw11, setBits, "SetDIBitsToDevice");
  Row("memcpy of 1920 x 1080 x 4 bytes", copy, setBits, "SetDIBitsToDevice");
  IMG_PageDestroy(page);

  // ---- alpha over the device ----
  std::vector<uint8_t> rgba(size_t(1920) * 1080 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7 + (i >> 12));
  HPAGE alpha = zbench::PageFromBytes(1920, 1080, PF_RGBA32, 0, rgba, 4);
  const double composed = zbench::WarmMedianMs(kRuns, [&] { IMG_PageDraw(alpha, screen.dc, 0, 0, 1920, 1080, 0, 0, 0); });
  const double onBackground = zbench::WarmMedianMs(kRuns, [&] { IMG_PageDraw(alpha, screen.dc, 0, 0, 1920, 1080, 0, 0, IMG_DRAW_BGCOLOR); });
  printf("\n1920 x 1080 32-bit page with alpha, one to one\n");
  Row("IMG_PageDraw over the device (read back)", composed, setBits, "SetDIBitsToDevice");
  Row("IMG_PageDraw over bgColor", onBackground, setBits, "SetDIBitsToDevice");
  IMG_PageDestroy(alpha);
  return 0;
}

#endif
