// Shared helpers of the page tests: wide text, a private swap folder and a leak check
// around the allocator.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "page_pixels.h"
#include "zorlib40.h"

namespace pagetest {

using WStr = std::basic_string<zb_wchar>;

inline WStr W(const std::string& s) {
  WStr w;
  for (char c : s) w.push_back(static_cast<zb_wchar>(static_cast<unsigned char>(c)));
  return w;
}

inline PagePtr NewPage(uint32_t w, uint32_t h, uint32_t format, uint32_t colour) {
  PagePtr p;
  ZRESULT rc = IMG_PageCreateNew(w, h, format, colour, p.out());
  EXPECT_EQ(rc, RC_OK) << "create " << w << "x" << h << " format " << format;
  return p;
}

inline uint32_t Pixel(HPAGE p, int32_t x, int32_t y) {
  uint32_t c = 0xDEADBEEF;
  EXPECT_EQ(IMG_PageGetPixel(p, x, y, &c), RC_OK) << "get pixel " << x << "," << y;
  return c;
}

// All pixels of a page, row by row, as GetPixel reports them.
inline std::vector<uint32_t> AllPixels(HPAGE p) {
  uint32_t w = 0, h = 0;
  IMG_PageGetSize(p, &w, &h);
  std::vector<uint32_t> v;
  v.reserve(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) v.push_back(Pixel(p, int32_t(x), int32_t(y)));
  return v;
}

// A fresh folder under the system temp folder, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    static int serial = 0;
    auto base = std::filesystem::temp_directory_path();
    for (int i = 0;; ++i) {
      m_path = base / ("zorpage_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" + std::to_string(serial++) + "_" + std::to_string(i));
      if (std::filesystem::create_directory(m_path)) break;
    }
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::filesystem::path& path() const { return m_path; }
  // The folder as the library's wide text (backslashes on both platforms).
  WStr Wide(bool trailingBackslash) const {
#ifdef _WIN32
    WStr w = m_path.wstring();
#else
    WStr w = W(m_path.string());
    for (auto& c : w)
      if (c == '/') c = '\\';
#endif
    if (trailingBackslash) w.push_back('\\');
    return w;
  }
  // Swap files ("zor" prefix) of this folder that the process holds. On Windows they
  // are listed in the folder; elsewhere the store unlinks its file as soon as it is
  // open, so the process's open descriptors are searched instead.
  std::vector<std::string> SwapFiles() const {
    std::vector<std::string> names;
#ifdef _WIN32
    for (const std::string& n : Files())
      if (n.rfind("zor", 0) == 0) names.push_back(n);
#else
    const std::string prefix = std::filesystem::canonical(m_path).string() + "/zor";
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      std::string target = std::filesystem::read_symlink(e.path(), ec).string();
      if (!ec && target.rfind(prefix, 0) == 0) names.push_back(target.substr(prefix.size() - 3));
    }
    // A store may hold its file more than once.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
#endif
    return names;
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(m_path)) names.push_back(e.path().filename().string());
    return names;
  }

 private:
  std::filesystem::path m_path;
};

}  // namespace pagetest
