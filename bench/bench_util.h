// Shared pieces of the benchmark programs: the median timer, the test picture, pages
// made from and read back as packed bytes, the peer scripts (their command, the folder
// of the files they read and write, their figures) and the peak resident memory of the
// process.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <filesystem>
#include <system_error>
#endif

#include "zorlib40.h"

namespace zbench {

// Median wall time in milliseconds of `runs` calls of `work`, each between `setup` and
// `after` (untimed; either may be empty).
inline double MedianMs(int runs, const std::function<void()>& setup, const std::function<void()>& work, const std::function<void()>& after = nullptr) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    if (setup) setup();
    const auto a = std::chrono::steady_clock::now();
    work();
    const auto b = std::chrono::steady_clock::now();
    if (after) after();
    t.push_back(std::chrono::duration<double, std::milli>(b - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// One untimed warm-up call, then the median of `runs`.
inline double WarmMedianMs(int runs, const std::function<void()>& work) {
  work();
  return MedianMs(runs, nullptr, work);
}

// The shell command that runs bench/<script> <args>, its errors dropped. Debian's
// /usr/bin/python3 carries Pillow where a python3 earlier on PATH may not.
inline std::string PeerScriptCommand(const std::string& script, const std::string& args) {
  return "if [ -x /usr/bin/python3 ]; then py=/usr/bin/python3; else py=python3; fi; $py " + std::string(ZOR_BENCH_DIR) + "/" + script + " " + args + " 2>/dev/null";
}

// Runs bench/<script> <args> and reads its "<name> <ms>" lines; a missing Python or
// Pillow gives an empty map. The peers run natively only: under Wine popen hands the
// shell line to cmd, which cannot run it, so the Windows build measures no peers here.
inline std::map<std::string, double> RunPeerScript(const std::string& script, const std::string& args) {
  std::map<std::string, double> r;
#ifdef _WIN32
  (void)script, (void)args;
#else
  FILE* f = popen(PeerScriptCommand(script, args).c_str(), "r");
  if (!f) return r;
  char name[64];
  double ms;
  while (fscanf(f, "%63s %lf", name, &ms) == 2) r[name] = ms;
  pclose(f);
#endif
  return r;
}

// The whole file (empty when it cannot be read).
inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  fseek(f, 0, SEEK_END);
  out.resize(size_t(ftell(f)));
  fseek(f, 0, SEEK_SET);
  if (fread(out.data(), 1, out.size(), f) != out.size()) out.clear();
  fclose(f);
  return out;
}

// Writes the bytes as the file, or with `append` after what it holds; false on any
// failure.
inline bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes, bool append = false) {
  FILE* f = fopen(path.c_str(), append ? "ab" : "wb");
  if (!f) return false;
  const bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && written;
}

#ifndef _WIN32
// A new folder /tmp/<prefix>XXXXXX for the files a benchmark and a peer script hand
// each other, removed with them when the object goes; ok() is false when it could not
// be made.
class PeerFolder {
 public:
  explicit PeerFolder(const std::string& prefix) {
    std::string name = "/tmp/" + prefix + "XXXXXX";
    if (mkdtemp(name.data())) m_path = name;
  }
  ~PeerFolder() {
    std::error_code ignored;
    if (ok()) std::filesystem::remove_all(m_path, ignored);
  }
  PeerFolder(const PeerFolder&) = delete;
  PeerFolder& operator=(const PeerFolder&) = delete;
  bool ok() const { return !m_path.empty(); }
  const std::string& Path() const { return m_path; }
  std::string Path(const std::string& file) const { return m_path + "/" + file; }

 private:
  std::string m_path;
};
#endif

// A new page of `format` holding packed rows of `bytesPerPixel` bytes; exits when the
// page cannot be made.
inline HPAGE PageFromBytes(uint32_t width, uint32_t height, uint32_t format, uint32_t colour, const std::vector<uint8_t>& bytes, uint32_t bytesPerPixel) {
  HPAGE page = nullptr;
  if (IMG_PageCreateNew(width, height, format, colour, &page) != RC_OK) {
    fprintf(stderr, "cannot create the page\n");
    exit(1);
  }
  DBitsData bits{};
  IMG_PageLockBlock(page, nullptr, ZB_LOCK_WRITE, &bits);
  const size_t rowBytes = size_t(width) * bytesPerPixel;
  for (uint32_t y = 0; y < height; ++y) memcpy(bits.bits + int64_t(y) * bits.stride, &bytes[size_t(y) * rowBytes], rowBytes);
  IMG_PageUnlockBlock(page, &bits);
  return page;
}

// The page's rows without padding, `bytesPerPixel` bytes a pixel.
inline std::vector<uint8_t> PackedRows(HPAGE page, uint32_t bytesPerPixel) {
  uint32_t w = 0, h = 0;
  IMG_PageGetSize(page, &w, &h);
  const size_t rowBytes = size_t(w) * bytesPerPixel;
  std::vector<uint8_t> out(rowBytes * h);
  DBitsData bits{};
  IMG_PageLockBlock(page, nullptr, ZB_LOCK_READ, &bits);
  for (uint32_t y = 0; y < h; ++y) memcpy(&out[size_t(y) * rowBytes], bits.bits + int64_t(y) * bits.stride, rowBytes);
  IMG_PageUnlockBlock(page, &bits);
  return out;
}

// Peak resident set of this process in bytes (0 when unknown).
inline uint64_t PeakResidentBytes() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS pmc = {};
  pmc.cb = sizeof pmc;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc)) return pmc.PeakWorkingSetSize;
  return 0;
#else
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  uint64_t kb = 0;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "VmHWM:", 6) == 0) kb = strtoull(line + 6, nullptr, 10);
  fclose(f);
  return kb * 1024;
#endif
}

// A photo-like 24-bit picture (blue, green, red): smooth gradients plus noise, so
// tables and branches see realistic variety.
inline std::vector<uint8_t> MakeGradientPicture(uint32_t width, uint32_t height) {
  std::vector<uint8_t> v(size_t(width) * height * 3);
  uint32_t s = 12345;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      s = s * 1664525u + 1013904223u;
      uint8_t* p = &v[(size_t(y) * width + x) * 3];
      const int n = int(s >> 27) - 16;
      p[0] = uint8_t(std::clamp(int(x * 255 / width) + n, 0, 255));
      p[1] = uint8_t(std::clamp(int(y * 255 / height) + n, 0, 255));
      p[2] = uint8_t(std::clamp(int((x + y) * 255 / (width + height)) + n, 0, 255));
    }
  return v;
}

}  // namespace zbench
