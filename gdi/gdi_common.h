// Small helpers every GDI exchange file shares: the Windows error as a result code and
// owners that give back the screen context and the GDI objects a call makes, so that
// every path out of a call deletes what it created.
#pragma once

#include <windows.h>

#include "zorlib40.h"

namespace zor::gdi {

// The calling thread's last Windows error as a result code: 0x83F40000 | (error &
// 0xFFFF), or the error itself when its top bit is already set (an HRESULT).
inline ZRESULT LastWindowsError() {
  const DWORD error = GetLastError();
  if (error & 0x80000000u) return ZRESULT(error);
  return ZB_RC_OS_ERROR(error);
}

// The screen's device context for the lifetime of the object.
class ScreenDC {
 public:
  ScreenDC() : m_dc(GetDC(nullptr)) {}
  ~ScreenDC() {
    if (m_dc) ReleaseDC(nullptr, m_dc);
  }
  ScreenDC(const ScreenDC&) = delete;
  ScreenDC& operator=(const ScreenDC&) = delete;
  HDC get() const { return m_dc; }

 private:
  HDC m_dc;
};

// A memory device context, deleted with the object (with its first selected object put
// back when something was selected through Select).
class MemoryDC {
 public:
  explicit MemoryDC(HDC reference) : m_dc(CreateCompatibleDC(reference)) {}
  ~MemoryDC() {
    if (!m_dc) return;
    if (m_old) SelectObject(m_dc, m_old);
    DeleteDC(m_dc);
  }
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;
  HDC get() const { return m_dc; }
  void Select(HGDIOBJ object) {
    HGDIOBJ previous = SelectObject(m_dc, object);
    if (!m_old) m_old = previous;
  }

 private:
  HDC m_dc;
  HGDIOBJ m_old = nullptr;
};

// A bitmap deleted with the object unless handed out with Release.
class OwnedBitmap {
 public:
  OwnedBitmap() = default;
  explicit OwnedBitmap(HBITMAP bitmap) : m_bitmap(bitmap) {}
  ~OwnedBitmap() {
    if (m_bitmap) DeleteObject(m_bitmap);
  }
  OwnedBitmap(const OwnedBitmap&) = delete;
  OwnedBitmap& operator=(const OwnedBitmap&) = delete;
  void reset(HBITMAP bitmap) {
    if (m_bitmap) DeleteObject(m_bitmap);
    m_bitmap = bitmap;
  }
  HBITMAP get() const { return m_bitmap; }
  HBITMAP Release() {
    HBITMAP b = m_bitmap;
    m_bitmap = nullptr;
    return b;
  }

 private:
  HBITMAP m_bitmap = nullptr;
};

// Row length of a DIB: rows padded to 32 bits.
inline uint64_t DibRowBytes(uint64_t width, uint32_t bitCount) { return ((bitCount * width + 31) >> 5) << 2; }

}  // namespace zor::gdi
