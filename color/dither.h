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

// What diffusion reads besides the searcher, made once per reduction: the clamp with
// the division by 16 folded in, and each target entry's channels and seven times them.
//
// The corrected channel is channel + trunc(t / 16) with t = 7 * last error + E + 8,
// which equals floor((16 * channel + t + (t < 0 ? 15 : 0)) / 16); sixteenths[v] holds the
// clamp of floor(v / 16). |t| stays below 16 * 256 (errors are at most 255 either way,
// and E sums 1 + 5 + 3 of them), so v lies in [-16 * 256, 16 * 512).
struct DiffusionTables {
  static constexpr int32_t kLowest = -16 * 256, kEnd = 16 * 512;
  struct Target {
    int32_t red7, green7, blue7;  // seven times the channels
    uint8_t red, green, blue, unused;
  };
  uint8_t sixteenths[kEnd - kLowest];
  Target target[256];
  uint32_t entry[256];  // the palette itself

  // clamp: valid for -256..511; palette: 256 RGBQUADs, the entries the searcher answers.
  void Build(const uint8_t* clamp, const uint32_t* palette) {
    for (int32_t v = kLowest; v < kEnd; ++v) sixteenths[v - kLowest] = clamp[v >> 4];  // >> 4 floors
    for (uint32_t k = 0; k < 256; ++k) {
      const uint32_t e = palette[k];
      const uint8_t b = uint8_t(e), g = uint8_t(e >> 8), r = uint8_t(e >> 16);
      target[k] = {7 * int32_t(r), 7 * int32_t(g), 7 * int32_t(b), r, g, b, 0};
      entry[k] = e;
    }
  }
  const uint8_t* Clamp() const { return sixteenths - kLowest; }
};

// Floyd-Steinberg.
//
// Each pixel waits for the one before (its corrected colour needs the last error, which
// needs the last look-up), so the work between two look-ups is kept short: seven times
// the last error is the difference of two numbers known early (seven times the corrected
// channel, computed while the look-up runs, and the target's, read from a table), and the
// rounding, division and clamp are one table read. The column behind the pixel is final
// once the pixel has added its 3/16, so its value is carried in registers (its 5/16 from
// the pixel before plus that pixel's 1/16) and written once. kGuessRepeats: small
// palettes repeat an index often, so the target is taken from the last entry whenever the
// index is the same, which lets the next pixel start before the look-up has answered.
template <class Searcher, uint32_t kBytesPerPixel, bool kThroughPalette, bool kGuessRepeats = false>
void MapRowDiffused(Searcher& search, const DiffusionTables& tables, const uint8_t* pixels, const uint32_t* sourcePalette, uint32_t width,
                    uint32_t row, int32_t* errorRow, uint8_t* indices) {
  if (width == 0) return;
  // A small searcher (a pointer and a few fields) is used from a local copy, so its fields
  // stay in registers although the rows written could alias them.
  constexpr bool kCopy = std::is_trivially_copyable_v<Searcher> && sizeof(Searcher) <= 32;
  using Local = std::conditional_t<kCopy, std::remove_const_t<Searcher>, Searcher&>;
  using Target = DiffusionTables::Target;
  Local finder = search;
  const uint8_t* const clamp = tables.Clamp();
  const Target* const targets = tables.target;
  const bool leftToRight = (row & 1) == 0;
  const ptrdiff_t step = leftToRight ? 1 : -1;
  ptrdiff_t x = leftToRight ? 0 : ptrdiff_t(width) - 1;
  int32_t* here = errorRow + (x + 1) * 3;  // red, green, blue of column x
  int32_t* behind = here - 3 * step;
  int32_t lastR = 0, lastG = 0, lastB = 0;
  int32_t carryR = behind[0], carryG = behind[1], carryB = behind[2];  // what column behind holds
  // 7 * last error = corrected7 - target7 of the pixel before.
  int32_t corrected7R = 0, corrected7G = 0, corrected7B = 0, target7R = 0, target7G = 0, target7B = 0;
  uint32_t lastIndex = 0, lastEntry = tables.entry[0];
  const uint8_t* p = pixels + x * ptrdiff_t(kBytesPerPixel);
  const ptrdiff_t pixelStep = step * ptrdiff_t(kBytesPerPixel);
  for (uint32_t n = 0; n < width; ++n) {
    int32_t b, g, r;
    PixelColour<kBytesPerPixel, kThroughPalette>::Read(p, sourcePalette, &b, &g, &r);
    const int32_t sixteenR = 16 * r, sixteenG = 16 * g, sixteenB = 16 * b;
    int32_t vR = corrected7R - target7R + here[0] + 8 + sixteenR;
    int32_t vG = corrected7G - target7G + here[1] + 8 + sixteenG;
    int32_t vB = corrected7B - target7B + here[2] + 8 + sixteenB;
    vR += vR < sixteenR ? 15 : 0;  // t < 0: round toward zero
    vG += vG < sixteenG ? 15 : 0;
    vB += vB < sixteenB ? 15 : 0;
    const int32_t cr = clamp[vR], cg = clamp[vG], cb = clamp[vB];
    const uint8_t index = finder.Lookup(uint8_t(cb), uint8_t(cg), uint8_t(cr));
    indices[x] = index;
    int32_t tr, tg, tb, tr7, tg7, tb7;
    if constexpr (kGuessRepeats) {
      // The entry stays in a register: while the guess holds, nothing waits for memory.
      if (__builtin_expect(index != lastIndex, 0)) {
        lastEntry = tables.entry[index];
        lastIndex = index;
      }
      tr = int32_t((lastEntry >> 16) & 0xFF), tg = int32_t((lastEntry >> 8) & 0xFF), tb = int32_t(lastEntry & 0xFF);
      tr7 = 7 * tr, tg7 = 7 * tg, tb7 = 7 * tb;
    } else {
      const Target& t = targets[index];
      tr = t.red, tg = t.green, tb = t.blue, tr7 = t.red7, tg7 = t.green7, tb7 = t.blue7;
    }
    const int32_t er = cr - tr, eg = cg - tg, eb = cb - tb;
    behind[0] = carryR + 3 * er, behind[1] = carryG + 3 * eg, behind[2] = carryB + 3 * eb;
    carryR = 5 * er + lastR, carryG = 5 * eg + lastG, carryB = 5 * eb + lastB;
    lastR = er, lastG = eg, lastB = eb;
    corrected7R = 7 * cr, corrected7G = 7 * cg, corrected7B = 7 * cb;
    target7R = tr7, target7G = tg7, target7B = tb7;
    behind = here;
    here += 3 * step;
    p += pixelStep;
    x += step;
  }
  behind[0] = carryR, behind[1] = carryG, behind[2] = carryB;
}

}  // namespace zor
