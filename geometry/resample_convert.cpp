// Pixel conversion of the converting resample workers: each source pixel becomes a
// pixel of the destination's layout before it is sampled or weighted.
//
//   source        gray (1 byte)        gray, alpha          blue, green, red     b, g, r, alpha
//   1, 2 (palette) gray of the entry    that gray, 255       the entry            the entry, 255
//   3             the byte             the byte, 255        the byte 3 times     3 times, 255
//   4             the gray byte        both bytes           gray 3 times         gray 3 times, alpha
//   5             gray value           gray value, 255      the three bytes      the bytes, 255
//   6             gray (alpha dropped) gray value, alpha    the three bytes      all four bytes
//
// The reserved byte of a palette entry never becomes alpha. Sources of 8 bits or less
// are looked up in a table of finished pixels built once per call.
#include <string.h>

#include "geometry/resample.h"

namespace zor::resample {
namespace {

inline uint32_t Gray(uint32_t red, uint32_t green, uint32_t blue) { return (306u * red + 601u * green + 117u * blue) >> 10; }

// A palette entry (blue, green, red, reserved) as a finished pixel.
uint32_t PixelOfEntry(uint32_t entry, uint32_t outBytes) {
  const uint32_t blue = entry & 0xFF, green = (entry >> 8) & 0xFF, red = (entry >> 16) & 0xFF;
  switch (outBytes) {
    case 1: return Gray(red, green, blue);
    case 2: return Gray(red, green, blue) | 0xFF00u;
    case 3: return entry & 0xFFFFFFu;
    default: return (entry & 0xFFFFFFu) | 0xFF000000u;
  }
}

template <uint32_t kOut>
void FromTable(const uint8_t* s, uint32_t, uint32_t n, const uint32_t* table, uint8_t* out) {
  for (uint32_t i = 0; i < n; ++i) memcpy(out + size_t(i) * kOut, &table[s[i]], kOut);
}

template <uint32_t kOut>
void FromBits(const uint8_t* s, uint32_t bitOffset, uint32_t n, const uint32_t* table, uint8_t* out) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t x = bitOffset + i;
    memcpy(out + size_t(i) * kOut, &table[(s[x >> 3] >> (7 - (x & 7))) & 1], kOut);
  }
}

// Gray and alpha (format 4) sources.
template <uint32_t kOut>
void FromGrayAlpha(const uint8_t* s, uint32_t, uint32_t n, const uint32_t*, uint8_t* out) {
  for (uint32_t i = 0; i < n; ++i, s += 2, out += kOut) {
    if constexpr (kOut == 1) {
      out[0] = s[0];
    } else if constexpr (kOut == 2) {
      out[0] = s[0], out[1] = s[1];
    } else {
      out[0] = out[1] = out[2] = s[0];
      if constexpr (kOut == 4) out[3] = s[1];
    }
  }
}

// Colour (format 5 and 6) sources of kIn bytes.
template <uint32_t kIn, uint32_t kOut>
void FromColour(const uint8_t* s, uint32_t, uint32_t n, const uint32_t*, uint8_t* out) {
  for (uint32_t i = 0; i < n; ++i, s += kIn, out += kOut) {
    if constexpr (kOut <= 2) {
      out[0] = uint8_t(Gray(s[2], s[1], s[0]));
      if constexpr (kOut == 2) out[1] = kIn == 4 ? s[3] : 255;
    } else {
      out[0] = s[0], out[1] = s[1], out[2] = s[2];
      if constexpr (kOut == 4) out[3] = kIn == 4 ? s[3] : 255;
    }
  }
}

template <template <uint32_t> class Pick>
auto ForOut(uint32_t outBytes) {
  switch (outBytes) {
    case 1: return Pick<1>::kFn;
    case 2: return Pick<2>::kFn;
    case 3: return Pick<3>::kFn;
    default: return Pick<4>::kFn;
  }
}
template <uint32_t k>
struct TableFn {
  static constexpr auto kFn = FromTable<k>;
};
template <uint32_t k>
struct BitsFn {
  static constexpr auto kFn = FromBits<k>;
};
template <uint32_t k>
struct GrayAlphaFn {
  static constexpr auto kFn = FromGrayAlpha<k>;
};
template <uint32_t k>
struct Rgb24Fn {
  static constexpr auto kFn = FromColour<3, k>;
};
template <uint32_t k>
struct Rgba32Fn {
  static constexpr auto kFn = FromColour<4, k>;
};

}  // namespace

void PrepareConverter(uint32_t sourceFormat, uint32_t outBytes, const uint32_t* palette, bool indexBytes, PixelConverter* out) {
  switch (sourceFormat) {
    case PF_BILEVEL: {
      // Without a palette a bilevel source reads as black and white.
      const uint32_t entries[2] = {palette ? palette[0] : 0u, palette ? palette[1] : 0xFFFFFFu};
      for (uint32_t i = 0; i < 256; ++i) out->table[i] = PixelOfEntry(entries[i & 1], outBytes);
      out->convert = indexBytes ? ForOut<TableFn>(outBytes) : ForOut<BitsFn>(outBytes);
      return;
    }
    case PF_INDEXED8:
    case PF_GRAY8:
      // An 8-bit source goes through its palette when it has one, else it is gray.
      for (uint32_t i = 0; i < 256; ++i) out->table[i] = PixelOfEntry(palette && sourceFormat == PF_INDEXED8 ? palette[i] : i * 0x010101u, outBytes);
      out->convert = ForOut<TableFn>(outBytes);
      return;
    case PF_GRAYALPHA16: out->convert = ForOut<GrayAlphaFn>(outBytes); return;
    case PF_RGB24: out->convert = ForOut<Rgb24Fn>(outBytes); return;
    default: out->convert = ForOut<Rgba32Fn>(outBytes); return;
  }
}

void AppendOpaqueAlpha(uint8_t* out, const uint8_t* in, uint32_t n, uint32_t channels) {
  for (uint32_t i = 0; i < n; ++i, in += channels, out += channels + 1) {
    memcpy(out, in, channels);
    out[channels] = 255;
  }
}

}  // namespace zor::resample
