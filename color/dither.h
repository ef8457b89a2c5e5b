// The row mappers of colour reduction: one target index per source pixel, by a colour
// searcher (the ColorOctree, the PaletteSearchTree or a cache in front of either), with
// or without Floyd-Steinberg error diffusion.
//
// Diffusion walks even rows left to right and odd rows right to left. Each pixel's error
// goes 7/16 to the next pixel in the walking direction, 3/16 below and behind, 5/16
// straight below and 1/16 below and ahead. The row below reads its share from the error
// row (width + 2 entries of red, green, blue; column x is entry x + 1), the next pixel
// from the carried error; sums are rounded by +8 and a division truncating toward zero,
// and the corrected channel is clamped to 0..255.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <type_traits>

namespace zor {

// Where a source pixel's colour comes from: the bytes themselves (blue, green, red) or a
// palette entry selected by the first byte.
template <uint32_t kBytesPerPixel, bool kThroughPalette>
struct PixelColour {
  static inline void Read(const uint8_t* p, const uint32_t* palette, int32_t* b, int32_t* g, int32_t* r) {
    if constexpr (kThroughPalette) {
      const uint32_t e = palette[p[0]];
      *b = int32_t(e & 0xFF), *g = int32_t((e >> 8) & 0xFF), *r = int32_t((e >> 16) & 0xFF);
    } else {
      *b = p[0], *g = p[1], *r = p[2];
    }
  }
};

// Without diffusion: each pixel's colour looked up unchanged.
template <class Searcher, uint32_t kBytesPerPixel, bool kThroughPalette>
void MapRowPlain(Searcher& search, const uint8_t* pixels, const uint32_t* sourcePalette, uint32_t width, uint8_t* indices) {
  for (uint32_t x = 0; x < width; ++x, pixels += kBytesPerPixel) {
    int32_t b, g, r;
    PixelColour<kBytesPerPixel, kThroughPalette>::Read(pixels, sourcePalette, &b, &g, &r);
    indices[x] = search.Lookup(uint8_t(b), uint8_t(g), uint8_t(r));
  }
}

// Floyd-Steinberg. clamp: ClampTable() of the octree (valid for -256..511); palette: the
// target palette the searcher answers into.
//
// The column behind the pixel is final once the pixel has added its 3/16, so its value is
// carried in registers (its 5/16 from the pixel before plus that pixel's 1/16) and
// written once; the carried errors are the only state from pixel to pixel. kGuessRepeats: small
// palettes repeat an index often, so the error is taken from the last entry whenever the
// index is the same, which lets the next pixel start before the look-up has answered.
template <class Searcher, uint32_t kBytesPerPixel, bool kThroughPalette, bool kGuessRepeats = false>
void MapRowDiffused(Searcher& search, const uint32_t* palette, const uint8_t* clamp, const uint8_t* pixels, const uint32_t* sourcePalette,
                    uint32_t width, uint32_t row, int32_t* errorRow, uint8_t* indices) {
  if (width == 0) return;
  // A small searcher (a pointer and a few fields) is used from a local copy, so its fields
  // stay in registers although the rows written could alias them.
  constexpr bool kCopy = std::is_trivially_copyable_v<Searcher> && sizeof(Searcher) <= 32;
  using Local = std::conditional_t<kCopy, std::remove_const_t<Searcher>, Searcher&>;
  Local finder = search;
  const bool leftToRight = (row & 1) == 0;
  const ptrdiff_t step = leftToRight ? 1 : -1;
  ptrdiff_t x = leftToRight ? 0 : ptrdiff_t(width) - 1;
  int32_t* here = errorRow + (x + 1) * 3;  // red, green, blue of column x
  int32_t* behind = here - 3 * step;
  int32_t lastR = 0, lastG = 0, lastB = 0;
  int32_t carryR = behind[0], carryG = behind[1], carryB = behind[2];  // what column behind holds
  uint32_t lastIndex = 0, lastEntry = palette[0];
  const uint8_t* p = pixels + x * ptrdiff_t(kBytesPerPixel);
  const ptrdiff_t pixelStep = step * ptrdiff_t(kBytesPerPixel);
  for (uint32_t n = 0; n < width; ++n) {
    int32_t b, g, r;
    PixelColour<kBytesPerPixel, kThroughPalette>::Read(p, sourcePalette, &b, &g, &r);
    const uint32_t cr = clamp[r + (7 * lastR + here[0] + 8) / 16];
    const uint32_t cg = clamp[g + (7 * lastG + here[1] + 8) / 16];
    const uint32_t cb = clamp[b + (7 * lastB + here[2] + 8) / 16];
    const uint8_t index = finder.Lookup(uint8_t(cb), uint8_t(cg), uint8_t(cr));
    indices[x] = index;
    uint32_t entry;
    if constexpr (kGuessRepeats) {
      entry = lastEntry;
      if (__builtin_expect(index != lastIndex, 0)) {
        entry = palette[index];
        lastEntry = entry;
        lastIndex = index;
      }
    } else {
      entry = palette[index];
    }
    const int32_t er = int32_t(cr) - int32_t((entry >> 16) & 0xFF);
    const int32_t eg = int32_t(cg) - int32_t((entry >> 8) & 0xFF);
    const int32_t eb = int32_t(cb) - int32_t(entry & 0xFF);
    behind[0] = carryR + 3 * er, behind[1] = carryG + 3 * eg, behind[2] = carryB + 3 * eb;
    carryR = 5 * er + lastR, carryG = 5 * eg + lastG, carryB = 5 * eb + lastB;
    lastR = er, lastG = eg, lastB = eb;
    behind = here;
    here += 3 * step;
    p += pixelStep;
    x += step;
  }
  behind[0] = carryR, behind[1] = carryG, behind[2] = carryB;
}

}  // namespace zor
