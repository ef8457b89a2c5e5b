// The three process-wide alpha tables, built once when the library loads and only read
// afterwards. They turn alpha blending and premultiplication into lookups:
//   alphaMul[(a << 8) | c]      = 63 + a * c            (16-bit)
//   div255[x]                   = x / 255               (x up to 65,151 is looked up)
//   unpremultiply[(a << 8) | p] = the middle of the run of levels c whose premultiplied
//                                 value (a * c + 126) / 255 is p; 0 where no c lands.
// So (a * c + (255 - a) * b + 126) / 255 is div255[alphaMul[a, c] + alphaMul[255 - a, b]].
#pragma once

#include <stdint.h>

namespace zor {

struct AlphaTables {
  uint16_t alphaMul[65536];
  uint8_t div255[65536];
  uint8_t unpremultiply[65536];
};

// Filled by BuildAlphaTables at start-up.
extern AlphaTables g_alphaTables;

void BuildAlphaTables();

}  // namespace zor
