// The row kernels of the copy engine: one small loop per (destination format, source
// format, arithmetic), chosen once per call. They differ only in the pixel layouts and
// in how a converted source level s meets the destination level d:
//
//   kCopy            d = s; a destination alpha byte takes the source alpha (255 when
//                    the source has none)
//   kSourceAlpha     d = exact(sa, s, d); destination alpha = exact(sa, sa, da)
//   kOver            32-bit over 32-bit: the over rule (composite_kernels.cpp)
//   kOpacityBytes    same formats: every byte, alpha included, = exact(a, s, d)
//   kOpacityShifted  d = shifted(a, s, d); destination alpha unchanged
//   kOpacityAlpha    d = exact(ea, s, d) with ea = (a * sa + 63) / 255; alpha unchanged
//
// with exact(w, s, d) = (w * s + (255 - w) * d + 126) / 255 and shifted(w, s, d) =
// (w * s + (255 - w) * d + 126) >> 8, the two readings of the alpha tables
// (color/alpha_tables.h). Source levels are converted to the destination's kind first:
// palette sources through their palette, colour into gray by the gray formula, gray
// replicated into blue, green and red.
#pragma once

#include <stdint.h>

namespace zor {

// t / 255 for t < 65535 without a division (every blend above stays below 65,152).
constexpr uint32_t DivideBy255(uint32_t t) { return (t + 1 + (t >> 8)) >> 8; }
constexpr bool HasAlphaFormat(uint32_t f) { return f == 4 || f == 6; }  // PF_GRAYALPHA16, PF_RGBA32

enum class CompositeBlend : uint32_t { kCopy, kSourceAlpha, kOver, kOpacityBytes, kOpacityShifted, kOpacityAlpha };

// What a kernel reads besides its two rows; filled once per call.
struct CompositeRow {
  uint32_t width = 0;  // pixels
  uint32_t srcBit = 0;  // 1-bit rows: bit of the first pixel in byte 0 (0 = the high bit)
  uint32_t dstBit = 0;
  const uint32_t* palette = nullptr;  // palette sources: 256 RGBQUADs
  const uint8_t* paletteGray = nullptr;  // palette sources: the gray value of each entry
  const uint8_t* indexMap = nullptr;  // palette destinations: the new index of each source index
  uint32_t opacity = 255;
};
using CompositeKernel = void (*)(const CompositeRow& row, const uint8_t* src, uint8_t* dst);

// The kernel of a pixel destination (3..6) for a source of 1..6, or null when the
// arithmetic does not apply to the pair (kOver: 6 over 6 only; kOpacityBytes: equal
// formats; the alpha kinds: sources 4 and 6).
CompositeKernel SelectPixelKernel(CompositeBlend blend, uint32_t dstFormat, uint32_t srcFormat);
// The kernel of a palette destination through indexMap: 1 from 1, 2 from 1 or 2.
CompositeKernel SelectPaletteKernel(uint32_t dstFormat, uint32_t srcFormat);

// Copies `width` 1-bit pixels from bit srcBit of src to bit dstBit of dst through a
// two-entry map (map[0], map[1] each 0 or 1); the other bits of dst stay.
void CopyBits(const uint8_t* src, uint32_t srcBit, uint8_t* dst, uint32_t dstBit, uint32_t width, const uint8_t map[2]);

}  // namespace zor
