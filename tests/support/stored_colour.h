// The colour a pixel of a page shows, computed from its stored bytes the way the page
// formats define them (no test framework needed: the clipboard's second process uses it
// too).
#pragma once

#include <stdint.h>

#include "zorlib40.h"

namespace pagetest {

// Blue, green, red and alpha (0xAARRGGBB, as a 32-bit DIB pixel) of pixel x of a row as
// stored, read through the palette where the format has one.
inline uint32_t StoredBgra(uint32_t format, const uint8_t* row, uint32_t x, const uint32_t* palette) {
  switch (format) {
    case PF_BILEVEL:
      return 0xFF000000u | (palette[(row[x / 8] >> (7 - x % 8)) & 1] & 0xFFFFFF);
    case PF_INDEXED8:
      return 0xFF000000u | (palette[row[x]] & 0xFFFFFF);
    case PF_GRAY8:
      return 0xFF000000u | row[x] * 0x010101u;
    case PF_GRAYALPHA16:
      return (uint32_t(row[2 * x + 1]) << 24) | row[2 * x] * 0x010101u;
    case PF_RGB24:
      return 0xFF000000u | row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    default:
      return row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16) | (uint32_t(row[4 * x + 3]) << 24);
  }
}

}  // namespace pagetest
