// Raster operations beside GDI's BitBlt on 32-bit DIB sections with a solid brush as the
// pattern: the same 32 bits per pixel, alpha included (Windows builds only).
#ifdef _WIN32
#include <windows.h>

#include "composite_test_util.h"

using namespace comptest;

namespace {

// A top-down 32-bit DIB section selected into a memory context.
struct DibSection {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint8_t* bits = nullptr;
  DibSection(int w, int h) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc = CreateCompatibleDC(nullptr);
    void* p = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint8_t*>(p);
    if (dc && bitmap) old = SelectObject(dc, bitmap);
  }
  ~DibSection() {
    if (old) SelectObject(dc, old);
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
  }
};

}  // namespace

TEST(Rop3Gdi, SampleOfCodesMatchesBitBlt) {
  constexpr int kW = 13, kH = 4;
  const Picture d = RandomPicture(PF_RGBA32, kW, kH, 1), s = RandomPicture(PF_RGBA32, kW, kH, 2);
  const COLORREF brushColour = RGB(0x3C, 0xA5, 0x0F);  // 0x000FA53C: red in the low byte, no alpha
  std::vector<uint32_t> codes = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x5A, 0x66, 0x88, 0x99, 0xAA, 0xB8, 0xBB, 0xCC, 0xE2, 0xEE, 0xF0, 0xFB, 0xFF};
  for (uint32_t c = 1; c < 256; c += 7) codes.push_back(c);
  for (uint32_t code : codes) {
    DibSection dst(kW, kH), src(kW, kH);
    ASSERT_TRUE(dst.bits && src.bits) << "DIB sections";
    memcpy(dst.bits, d.px.data(), d.px.size());
    memcpy(src.bits, s.px.data(), s.px.size());
    HBRUSH brush = CreateSolidBrush(brushColour);
    HGDIOBJ oldBrush = SelectObject(dst.dc, brush);
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, kW, kH, src.dc, 0, 0, DWORD(code) << 16)) << "code 0x" << std::hex << code;
    GdiFlush();
    SelectObject(dst.dc, oldBrush);
    DeleteObject(brush);

    PagePtr page = MakePage(d), source = MakePage(s);
    ASSERT_EQ(IMG_PageRop3(page.get(), nullptr, source.get(), 0, 0, 0, nullptr, 0, 0, brushColour, code, IMG_ROP_ALPHA), RC_OK);
    const Picture got = ReadPicture(page.get());
    EXPECT_EQ(memcmp(got.px.data(), dst.bits, got.px.size()), 0) << "code 0x" << std::hex << code;
  }
}

#endif
