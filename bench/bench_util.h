// Shared pieces of the benchmark programs: the median timer and the test picture.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace zbench {

// Median wall time in milliseconds of `runs` calls of `work`, each after `setup`
// (untimed; may be empty).
inline double MedianMs(int runs, const std::function<void()>& setup, const std::function<void()>& work) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    if (setup) setup();
    const auto a = std::chrono::steady_clock::now();
    work();
    const auto b = std::chrono::steady_clock::now();
    t.push_back(std::chrono::duration<double, std::milli>(b - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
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
