// Builds the alpha tables (see alpha_tables.h) at library start-up.
#include "color/alpha_tables.h"

namespace zor {

AlphaTables g_alphaTables;

void BuildAlphaTables() {
  AlphaTables& t = g_alphaTables;
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t c = 0; c < 256; ++c) t.alphaMul[(a << 8) | c] = static_cast<uint16_t>(63 + a * c);
  for (uint32_t x = 0; x < 65536; ++x) t.div255[x] = static_cast<uint8_t>(x / 255);

  // Per alpha, walk the levels and give each premultiplied value the middle of the
  // run of levels that produce it; values no level produces stay 0.
  for (uint32_t a = 0; a < 256; ++a) {
    uint8_t* row = t.unpremultiply + (a << 8);
    for (uint32_t p = 0; p < 256; ++p) row[p] = 0;
    uint32_t first = 0;
    uint32_t runValue = t.div255[t.alphaMul[(0u << 8) | a] + 63];
    for (uint32_t c = 1; c <= 256; ++c) {
      uint32_t value = c < 256 ? t.div255[t.alphaMul[(c << 8) | a] + 63] : 0x100;
      if (value != runValue) {
        row[runValue] = static_cast<uint8_t>((first + (c - 1) + 1) >> 1);
        first = c;
        runValue = value;
      }
    }
  }
}

}  // namespace zor
