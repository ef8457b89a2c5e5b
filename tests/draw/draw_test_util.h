// Device contexts to draw into and read back, for the drawing, printing and metafile
// tests: a memory context over a top-down 32-bit DIB section, whose pixels are read as
// 0x00RRGGBB (the fourth byte, which GDI does not show, is ignored).
#pragma once

#include <windows.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "page_patterns.h"
#include "zorlib40.h"

namespace drawtest {

class TargetDC {
 public:
  TargetDC(int32_t width, int32_t height, uint32_t fill) : m_width(width), m_height(height) {
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    m_bits = static_cast<uint32_t*>(bits);
    m_dc = CreateCompatibleDC(nullptr);
    m_old = SelectObject(m_dc, m_bitmap);
    Fill(fill);
  }
  ~TargetDC() {
    SelectObject(m_dc, m_old);
    DeleteDC(m_dc);
    DeleteObject(m_bitmap);
  }
  TargetDC(const TargetDC&) = delete;
  TargetDC& operator=(const TargetDC&) = delete;
  HDC dc() const { return m_dc; }
  int32_t width() const { return m_width; }
  int32_t height() const { return m_height; }
  void Fill(uint32_t pixel) {
    GdiFlush();
    for (int64_t i = 0; i < int64_t(m_width) * m_height; ++i) m_bits[i] = pixel;
  }
  // 0x00RRGGBB
  uint32_t At(int32_t x, int32_t y) const {
    GdiFlush();
    return m_bits[int64_t(y) * m_width + x] & 0xFFFFFF;
  }

 private:
  int32_t m_width, m_height;
  HBITMAP m_bitmap = nullptr;
  uint32_t* m_bits = nullptr;
  HDC m_dc = nullptr;
  HGDIOBJ m_old = nullptr;
};

// What a page shows at each pixel: its stored colours (0xAARRGGBB), top row first.
struct PageColours {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> bgra;
  uint32_t At(uint32_t x, uint32_t y) const { return bgra[size_t(y) * width + x]; }
};
inline PageColours ColoursOf(HPAGE page) {
  PageColours c;
  IMG_PageGetSize(page, &c.width, &c.height);
  c.bgra = pagetest::StoredColours(page);
  return c;
}

// The worker's result for a source rectangle: the page scaled into a new 32-bit page
// of width x height by IMG_PageScaleFromF.
inline PageColours Resampled(HPAGE page, double left, double top, double right, double bottom, uint32_t width, uint32_t height, int32_t method) {
  HPAGE target = nullptr;
  EXPECT_EQ(IMG_PageCreateNew(width, height, PF_RGBA32, 0, &target), RC_OK);
  EXPECT_EQ(IMG_PageScaleFromF(target, nullptr, page, left, top, right, bottom, method), RC_OK);
  PageColours c = ColoursOf(target);
  IMG_PageDestroy(target);
  return c;
}

// An enhanced metafile drawn by `draw` on a metafile context of the screen, with the
// frame (0.01 mm) GDI measures for it.
template <class Draw>
HENHMETAFILE Record(const RECT* frame, Draw&& draw) {
  HDC dc = CreateEnhMetaFileW(nullptr, nullptr, frame, nullptr);
  draw(dc);
  return CloseEnhMetaFile(dc);
}

// The bytes of an enhanced metafile that paints `all` white and `square` red in it.
inline std::vector<uint8_t> RedSquareMetafileBytes(RECT all, RECT square) {
  HENHMETAFILE emf = Record(nullptr, [&](HDC dc) {
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255)), red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, white);
    FillRect(dc, &square, red);
    DeleteObject(white);
    DeleteObject(red);
  });
  std::vector<uint8_t> bytes(GetEnhMetaFileBits(emf, 0, nullptr));
  GetEnhMetaFileBits(emf, UINT(bytes.size()), bytes.data());
  DeleteEnhMetaFile(emf);
  return bytes;
}

// The file printer of the test prefix (the default printer), or empty.
inline std::wstring FilePrinter() {
  DWORD size = 0;
  GetDefaultPrinterW(nullptr, &size);
  if (size == 0) return {};
  std::wstring name(size, L'\0');
  if (!GetDefaultPrinterW(name.data(), &size)) return {};
  name.resize(wcslen(name.c_str()));
  return name;
}

inline bool IsWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

}  // namespace drawtest
