// A small PNG reader for the reference pictures of the test corpus: non-interlaced
// images of every colour type and bit depth, decoded to 8-bit RGBA (16-bit samples keep
// their high byte). Its own inflate keeps the tests free of outside libraries, so they
// run the same natively and under Wine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bmptest {

struct RgbaImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // top row first, 4 bytes per pixel
  const uint8_t* Pixel(uint32_t x, uint32_t y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// Inflates a zlib stream (RFC 1950/1951). False on malformed data.
bool ZlibInflate(const uint8_t* data, size_t size, std::vector<uint8_t>* out);

// Decodes a PNG file held in memory; false with a reason in *error.
bool DecodePng(const std::vector<uint8_t>& file, RgbaImage* image, std::string* error);

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes);

}  // namespace bmptest
