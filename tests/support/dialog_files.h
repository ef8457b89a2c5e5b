// Files for the dialog and preview tests: a temporary folder removed afterwards, bitmap
// files written through the library, hand-made run-length bitmaps of any size (a
// 12000 x 9000 one takes under a megabyte), and a registry key of the test's own.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zorlib40.h"

namespace guitest {

class TempFolder {
 public:
  TempFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    static int counter = 0;
    wchar_t name[MAX_PATH];
    swprintf(name, MAX_PATH, L"%lszordlg-%lu-%d", base, GetCurrentProcessId(), ++counter);
    m_path = name;
    CreateDirectoryW(m_path.c_str(), nullptr);
  }
  ~TempFolder() { Remove(m_path); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::wstring& path() const { return m_path; }
  std::wstring File(const std::wstring& name) const { return m_path + L"\\" + name; }

 private:
  static void Remove(const std::wstring& folder) {
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &d);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        std::wstring n = d.cFileName;
        if (n == L"." || n == L"..") continue;
        std::wstring full = folder + L"\\" + n;
        if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) Remove(full);
        else DeleteFileW(full.c_str());
      } while (FindNextFileW(h, &d));
      FindClose(h);
    }
    RemoveDirectoryW(folder.c_str());
  }
  std::wstring m_path;
};

inline bool WriteBytes(const std::wstring& path, const void* data, size_t size) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  BOOL ok = WriteFile(f, data, DWORD(size), &done, nullptr) && done == size;
  CloseHandle(f);
  return ok;
}

// A 24-bit page of the size filled with `colour`, with a `mark`-coloured square in its
// middle third, saved as a bitmap file.
inline bool WriteBmp(const std::wstring& path, uint32_t width, uint32_t height, uint32_t colour, uint32_t mark) {
  HPAGE page = nullptr;
  if (IMG_PageCreateNew(width, height, PF_RGB24, colour, &page) != RC_OK) return false;
  ZB_RECT r = {int32_t(width / 3), int32_t(height / 3), int32_t(width * 2 / 3), int32_t(height * 2 / 3)};
  IMG_PageFill(page, &r, mark, 0);
  HIMAGE image = nullptr;
  IMG_ImageCreateEmpty(&image);
  IMG_ImageInsertPage(image, -1, page);
  IMG_PageSetFormatLongParameter(page, IMG_KEY('F', 'M', 'T', ' '), int32_t(IMG_KEY('B', 'M', 'P', ' ')));
  ZRESULT rc = IMG_ImageSaveToFileW(image, path.c_str(), 2);
  IMG_ImageDestroy(image);
  return !RC_FAILED_CODE(rc);
}

// An 8-bit run-length bitmap of one colour: small on disk, as large as asked decoded.
inline bool WriteRle8Bmp(const std::wstring& path, uint32_t width, uint32_t height) {
  std::vector<uint8_t> rows;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t index = uint8_t((y / 64) & 1);  // stripes, so the picture is not uniform
    for (uint32_t left = width; left;) {
      uint32_t n = left > 255 ? 255 : left;
      rows.push_back(uint8_t(n));
      rows.push_back(index);
      left -= n;
    }
    rows.push_back(0);
    rows.push_back(0);
  }
  rows.push_back(0);
  rows.push_back(1);
  const uint32_t paletteBytes = 256 * 4, offset = 14 + 40 + paletteBytes;
  std::vector<uint8_t> file(offset, 0);
  auto put32 = [&](size_t at, uint32_t v) { memcpy(&file[at], &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { memcpy(&file[at], &v, 2); };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, uint32_t(offset + rows.size()));
  put32(10, offset);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  put16(26, 1);
  put16(28, 8);
  put32(30, 1);  // run-length 8
  put32(34, uint32_t(rows.size()));
  put32(46, 256);
  for (uint32_t i = 0; i < 256; ++i) put32(54 + 4 * i, i == 0 ? 0x00204080u : 0x00E0C0A0u);
  file.insert(file.end(), rows.begin(), rows.end());
  return WriteBytes(path, file.data(), file.size());
}

// A registry key under HKCU of this test run, deleted afterwards.
class TestKey {
 public:
  explicit TestKey(const wchar_t* leaf) {
    wchar_t path[256];
    static int counter = 0;
    swprintf(path, 256, L"Software\\zorlib40-tests\\%lu-%d-%ls", GetCurrentProcessId(), ++counter, leaf);
    m_path = path;
    RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
  }
  ~TestKey() { RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str()); }
  TestKey(const TestKey&) = delete;
  TestKey& operator=(const TestKey&) = delete;
  const wchar_t* path() const { return m_path.c_str(); }
  bool Exists() const {
    HKEY k;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
  }
  // Type and bytes of a value (type 0 when absent).
  DWORD Read(const char* name, std::vector<uint8_t>* data) const {
    HKEY k;
    data->clear();
    if (RegOpenKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return 0;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(k, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      data->resize(size);
      RegQueryValueExA(k, name, nullptr, &type, data->data(), &size);
    } else {
      type = 0;
    }
    RegCloseKey(k);
    return type;
  }
  void Write(const char* name, DWORD type, const void* data, DWORD size) const {
    HKEY k;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS) return;
    RegSetValueExA(k, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(k);
  }

 private:
  std::wstring m_path;
};

}  // namespace guitest
