// Row conversion from the imaging component's pixel layouts into the page formats.
// Decoded rows either keep their indices (palette sources into palette pages) or pass
// through 8-bit blue, green, red, alpha: 16-bit samples are rounded to 8 bits
// ((v * 255 + 32767) / 65535), premultiplied colour is divided out, CMYK is turned into
// RGB with (255 - c) * (255 - k) / 255, rounded. Portable.
#pragma once

#include <stdint.h>

namespace zorwic {

enum class Layout : uint32_t {
  Unknown,
  BlackWhite,  // 1 bit, 0 black
  Index1,
  Index2,
  Index4,
  Index8,
  Gray2,
  Gray4,
  Gray8,
  Gray16,
  Bgr24,
  Rgb24,
  Bgrx32,
  Bgra32,
  Pbgra32,
  Rgba32,
  Prgba32,
  Rgb48,
  Bgr48,
  Rgba64,
  Bgra64,
  Prgba64,
  Pbgra64,
  Cmyk32,
};

uint32_t LayoutBits(Layout layout);
bool LayoutIsIndexed(Layout layout);

// Bits of one sample of a layout (1 to 16).
uint32_t LayoutSampleBits(Layout layout);

// One row of `width` pixels into 8-bit blue, green, red, alpha. `palette` (indexed
// layouts only) holds 0xAARRGGBB colours, as the component gives them.
void RowToBgra(Layout layout, const uint8_t* src, uint8_t* bgra, uint32_t width, const uint32_t* palette, uint32_t paletteCount);

// Indexed layouts into one index byte per pixel.
void RowToIndices(Layout layout, const uint8_t* src, uint8_t* indices, uint32_t width);

// 8-bit blue, green, red, alpha into a page row of `pageFormat` (gray: the library's
// (306 r + 601 g + 117 b) >> 10, exact on gray input).
void BgraToPageRow(uint32_t pageFormat, const uint8_t* bgra, uint8_t* dst, uint32_t width);

// A 16-bit sample to 8 bits, rounded to nearest.
inline uint8_t Round16To8(uint32_t v) { return uint8_t((v * 255 + 32767) / 65535); }

}  // namespace zorwic
