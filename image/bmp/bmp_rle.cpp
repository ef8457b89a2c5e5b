// Run-length encoders for one bitmap row (see bmp_rle.h for the rules).
#include "image/bmp/bmp_rle.h"

#include <string.h>

namespace zor::bmp {
namespace {

// Length of the run of equal bytes starting at i, at most `cap`.
uint32_t RunOfEqual(const uint8_t* p, uint32_t i, uint32_t end, uint32_t cap) {
  uint32_t j = i + 1;
  while (j < end && j - i < cap && p[j] == p[i]) ++j;
  return j - i;
}

// Length of the period-two run starting at i (each pixel equal to the one two places
// before), at most `cap`; at least min(2, end - i).
uint32_t RunOfPairs(const uint8_t* p, uint32_t i, uint32_t end, uint32_t cap) {
  uint32_t j = i + 2 < end ? i + 2 : end;
  while (j < end && j - i < cap && p[j] == p[j - 2]) ++j;
  return j - i;
}

uint8_t Nibbles(const uint8_t* p, uint32_t i, uint32_t end) {
  const uint8_t hi = uint8_t((p[i] & 0x0F) << 4);
  return i + 1 < end ? uint8_t(hi | (p[i + 1] & 0x0F)) : hi;
}

}  // namespace

size_t EncodeRle8Row(const uint8_t* p, uint32_t width, uint8_t* out) {
  uint8_t* o = out;
  uint32_t i = 0;
  while (i < width) {
    const uint32_t run = RunOfEqual(p, i, width, 255);
    if (run >= 2) {
      *o++ = uint8_t(run);
      *o++ = p[i];
      i += run;
      continue;
    }
    // A literal stretch: up to the next pair of equal bytes or the end of the row.
    uint32_t end = i + 1;
    while (end < width && !(end + 1 < width && p[end] == p[end + 1])) ++end;
    while (i < end) {
      uint32_t n = end - i;
      if (n > 254) n = 254;
      if (n >= 3) {
        *o++ = 0;
        *o++ = uint8_t(n);
        memcpy(o, p + i, n);
        o += n;
        if (n & 1) *o++ = 0;
      } else {
        for (uint32_t k = 0; k < n; ++k) {
          *o++ = 1;
          *o++ = p[i + k];
        }
      }
      i += n;
    }
  }
  *o++ = 0;
  *o++ = 0;
  return size_t(o - out);
}

size_t EncodeRle4Row(const uint8_t* p, uint32_t width, uint8_t* out) {
  uint8_t* o = out;
  uint32_t i = 0;
  while (i < width) {
    const uint32_t run = RunOfPairs(p, i, width, 254);
    if (run >= 3) {
      *o++ = uint8_t(run);
      *o++ = Nibbles(p, i, width);
      i += run;
      continue;
    }
    // A literal stretch: up to where a run of three or more starts, or the row ends.
    uint32_t end = i + 1;
    while (end < width && !(end + 2 < width && p[end + 2] == p[end])) ++end;
    while (i < end) {
      uint32_t n = end - i;
      if (n > 252) n = 252;
      if (n >= 3) {
        *o++ = 0;
        *o++ = uint8_t(n);
        const uint32_t bytes = (n + 1) / 2;
        for (uint32_t k = 0; k < bytes; ++k) *o++ = Nibbles(p, i + 2 * k, i + n);
        if (bytes & 1) *o++ = 0;
      } else {
        *o++ = uint8_t(n);
        *o++ = Nibbles(p, i, i + n);
      }
      i += n;
    }
  }
  *o++ = 0;
  *o++ = 0;
  return size_t(o - out);
}

}  // namespace zor::bmp
