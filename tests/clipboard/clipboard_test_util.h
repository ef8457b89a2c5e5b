// The clipboard as the tests drive it: opened with a message-only owner window of the
// test's own, data put with plain Windows calls, and the second process that reads what
// this one put (clipboard_peer.exe beside the test binary).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "page_patterns.h"
#include "zorlib40.h"

namespace cliptest {

// The clipboard, opened by a message-only window for the object's lifetime.
class Opened {
 public:
  Opened() {
    m_owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // Another process may hold it for a moment.
    for (int i = 0; i < 100 && !m_open; ++i) {
      m_open = OpenClipboard(m_owner) != FALSE;
      if (!m_open) Sleep(10);
    }
    EXPECT_TRUE(m_open) << "cannot open the clipboard";
  }
  ~Opened() {
    if (m_open) CloseClipboard();
    DestroyWindow(m_owner);
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;

 private:
  HWND m_owner = nullptr;
  bool m_open = false;
};

inline void Empty() {
  Opened c;
  EmptyClipboard();
}

// Puts bytes as the only clipboard data, in a global block of exactly their size.
inline void PutOnly(UINT format, const std::vector<uint8_t>& bytes) {
  Opened c;
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  EXPECT_NE(SetClipboardData(format, block), nullptr) << "format " << format;
}

// The formats on the clipboard, in the order it lists them.
inline std::vector<UINT> Listed() {
  Opened c;
  std::vector<UINT> out;
  for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) out.push_back(f);
  return out;
}

// A copy of the clipboard's data of a format (empty when absent).
inline std::vector<uint8_t> DataOf(UINT format) {
  Opened c;
  std::vector<uint8_t> out;
  HANDLE data = GetClipboardData(format);
  if (!data) return out;
  const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(data));
  if (p) out.assign(p, p + GlobalSize(data));
  GlobalUnlock(data);
  return out;
}

// What the peer read.
struct PeerPage {
  ZRESULT rc = 0;
  uint32_t format = 0, width = 0, height = 0, paletteCount = 0;
  uint32_t palette[256] = {};
  std::vector<uint32_t> colours;  // 0xAARRGGBB, top row first
  std::vector<uint8_t> rows;  // packed
  uint32_t At(uint32_t x, uint32_t y) const { return colours[size_t(y) * width + x]; }
};

// Runs the peer with the formats ("8" or "14,8") and reads what it wrote; false when
// it could not run.
inline bool RunPeer(const wchar_t* formats, PeerPage* out) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self);
  dir.resize(dir.find_last_of(L'\\') + 1);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring output = std::wstring(temp) + L"zor-clipboard-peer.bin";
  DeleteFileW(output.c_str());
  std::wstring command = L"\"" + dir + L"clipboard_peer.exe\" \"" + output + L"\" " + formats;
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  WaitForSingleObject(pi.hProcess, 60000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  HANDLE f = CreateFileW(output.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  std::vector<uint8_t> bytes(GetFileSize(f, nullptr));
  DWORD got = 0;
  ReadFile(f, bytes.data(), DWORD(bytes.size()), &got, nullptr);
  CloseHandle(f);
  DeleteFileW(output.c_str());
  if (got < 20 + 1024) return false;
  uint32_t head[5];
  memcpy(head, bytes.data(), 20);
  out->rc = head[0];
  out->format = head[1];
  out->width = head[2];
  out->paletteCount = head[3];
  out->height = head[4];
  memcpy(out->palette, bytes.data() + 20, 1024);
  const size_t pixels = size_t(out->width) * out->height;
  if (bytes.size() < 1044 + pixels * 4) return false;
  out->colours.resize(pixels);
  memcpy(out->colours.data(), bytes.data() + 1044, pixels * 4);
  out->rows.assign(bytes.begin() + 1044 + pixels * 4, bytes.end());
  return true;
}

// Pixels as colours (0xAARRGGBB) of a page in this process.
inline std::vector<uint32_t> ColoursOf(HPAGE page) { return pagetest::StoredColours(page); }

}  // namespace cliptest
