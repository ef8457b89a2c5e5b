// The row converters (pixel_rows.h). One switch per row, a plain loop per layout.
#include "pixel_rows.h"

#include <string.h>

#include "file_structure.h"

namespace zorwic {
namespace {

// Converts decoded rows into page pixels, one row per call, along one of two paths. RowToIndices
// spreads packed palette indices to a byte each, while RowToBgra expands a layout to blue, green,
// red, alpha bytes that BgraToPageRow then packs into the page format. LayoutBits gives the pixel
// width from which the unpacking shifts and masks are derived. No state is kept between calls, and
// no buffer sizes are passed, so the caller must supply rows large enough for w pixels.
inline uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }  // the component's samples are little-endian words

// Straight colour from a premultiplied one, rounded; 0 where alpha is 0.
inline uint8_t Unpremultiply8(uint32_t c, uint32_t a) {
  if (a == 0) return 0;
  // Adding a / 2 rounds to nearest: c = 64 with a = 128 gives (16320 + 64) / 128 = 128.
  const uint32_t v = (c * 255 + a / 2) / a;
  // A colour above its alpha overshoots: c = 200 with a = 100 gives 510, which the cast alone
  // would wrap to 254.
  return uint8_t(v > 255 ? 255 : v);
}
// Works at full 16-bit precision; the callers round to 8 bits only after the division.
inline uint32_t Unpremultiply16(uint32_t c, uint32_t a) {
  if (a == 0) return 0;
  const uint64_t v = (uint64_t(c) * 65535 + a / 2) / a;
  return uint32_t(v > 65535 ? 65535 : v);
}

inline void Put(uint8_t* d, uint32_t b, uint32_t g, uint32_t r, uint32_t a) {
  d[0] = uint8_t(b);
  d[1] = uint8_t(g);
  d[2] = uint8_t(r);
  d[3] = uint8_t(a);
}

}  // namespace

uint32_t LayoutBits(Layout l) {
  switch (l) {
    case Layout::BlackWhite:
    case Layout::Index1: return 1;
    case Layout::Index2:
    case Layout::Gray2: return 2;
    case Layout::Index4:
    case Layout::Gray4: return 4;
    case Layout::Index8:
    case Layout::Gray8: return 8;
    case Layout::Gray16: return 16;
    case Layout::Bgr24:
    case Layout::Rgb24: return 24;
    case Layout::Bgrx32:
    case Layout::Bgra32:
    case Layout::Pbgra32:
    case Layout::Rgba32:
    case Layout::Prgba32:
    case Layout::Cmyk32: return 32;
    case Layout::Rgb48:
    case Layout::Bgr48: return 48;
    case Layout::Rgba64:
    case Layout::Bgra64:
    case Layout::Prgba64:
    case Layout::Pbgra64: return 64;
    // Unknown ends here. RowToIndices divides by this result, so it must not be given such a
    // layout.
    default: return 0;
  }
}

bool LayoutIsIndexed(Layout l) { return l == Layout::Index1 || l == Layout::Index2 || l == Layout::Index4 || l == Layout::Index8; }

uint32_t LayoutSampleBits(Layout l) {
  switch (l) {
    case Layout::Gray16:
    case Layout::Rgb48:
    case Layout::Bgr48:
    case Layout::Rgba64:
    case Layout::Bgra64:
    case Layout::Prgba64:
    case Layout::Pbgra64: return 16;
    // Wider pixels here consist of 8-bit samples, so Bgr24 reports 8 rather than 24; Gray2 reports
    // 2, and Unknown 0.
    default: return LayoutBits(l) < 8 ? LayoutBits(l) : 8;
  }
}

// Takes only layouts of 1, 2, 4 or 8 bits; anything wider makes perByte 0 and the modulo below
// divides by zero. Indices are not checked against a palette here.
void RowToIndices(Layout l, const uint8_t* s, uint8_t* d, uint32_t w) {
  const uint32_t bits = LayoutBits(l);
  if (bits == 8) {
    memcpy(d, s, w);
    return;
  }
  const uint32_t perByte = 8 / bits, mask = (1u << bits) - 1;
  for (uint32_t x = 0; x < w; ++x) {
    // The leftmost pixel sits in the highest bits: an Index2 byte 0x1B unpacks to 0, 1, 2, 3 with
    // shifts 6, 4, 2, 0.
    const uint32_t shift = 8 - bits * (x % perByte + 1);
    d[x] = uint8_t((s[x / perByte] >> shift) & mask);
  }
}

// Writes 4 * w bytes for every layout. Layouts without alpha get 255, and colour leaves here
// unpremultiplied whatever came in.
void RowToBgra(Layout l, const uint8_t* s, uint8_t* d, uint32_t w, const uint32_t* palette, uint32_t paletteCount) {
  switch (l) {
    case Layout::BlackWhite:
      for (uint32_t x = 0; x < w; ++x, d += 4) {
        // Pixel 10 reads byte 1, bit 5, as the high bit comes first.
        const uint32_t v = ((s[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
        Put(d, v, v, v, 255);
      }
      return;
    case Layout::Index1:
    case Layout::Index2:
    case Layout::Index4:
    case Layout::Index8: {
      const uint32_t bits = LayoutBits(l), perByte = 8 / bits, mask = (1u << bits) - 1;
      for (uint32_t x = 0; x < w; ++x, d += 4) {
        const uint32_t i = bits == 8 ? s[x] : (s[x / perByte] >> (8 - bits * (x % perByte + 1))) & mask;
        const uint32_t c = i < paletteCount ? palette[i] : 0xFF000000u;  // indices past the palette: black
        // The top byte of the entry becomes the pixel's alpha, so 0x80FF0000 is written as 0, 0,
        // 255, 128.
        Put(d, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24);
      }
      return;
    }
    case Layout::Gray2:
    case Layout::Gray4: {
      // 255 divides evenly by both masks, giving a scale of 85 for two bits and 17 for four, so
      // the largest sample reaches exactly 255.
      const uint32_t bits = LayoutBits(l), perByte = 8 / bits, mask = (1u << bits) - 1, scale = 255 / mask;
      for (uint32_t x = 0; x < w; ++x, d += 4) {
        const uint32_t v = ((s[x / perByte] >> (8 - bits * (x % perByte + 1))) & mask) * scale;
        Put(d, v, v, v, 255);
      }
      return;
    }
    case Layout::Gray8:
      for (uint32_t x = 0; x < w; ++x, d += 4) Put(d, s[x], s[x], s[x], 255);
      return;
    case Layout::Gray16:
      for (uint32_t x = 0; x < w; ++x, d += 4, s += 2) {
        const uint32_t v = Round16To8(Get16(s));
        Put(d, v, v, v, 255);
      }
      return;
    case Layout::Bgr24:
      for (uint32_t x = 0; x < w; ++x, d += 4, s += 3) Put(d, s[0], s[1], s[2], 255);
      return;
    case Layout::Rgb24:
      for (uint32_t x = 0; x < w; ++x, d += 4, s += 3) Put(d, s[2], s[1], s[0], 255);
      return;
    case Layout::Bgrx32:
      // The fourth source byte is ignored and the pixel made opaque.
      for (uint32_t x = 0; x < w; ++x, d += 4, s += 4) Put(d, s[0], s[1], s[2], 255);
      return;
    case Layout::Bgra32: memcpy(d, s, size_t(w) * 4); return;
    case Layout::Pbgra32:
      for (uint32_t x = 0; x < w; ++x, d += 4, s += 4) Put(d, Unpremultiply8(s[0], s[3]), Unpremultiply8(s[1], s[3]), Unpremultiply8(s[2], s[3]), s[3]);
      return;
    case Layout::Rgba32:
      for (uint32_t x = 0; x < w; ++x, d += 4, s += 4) Put(d, s[2], s[1], s[0], s[3]);
      return;
    case Layout::Prgba32:
      for (uint32_t x = 0; x < w; ++x, d += 4, s += 4) Put(d, Unpremultiply8(s[2], s[3]), Unpremultiply8(s[1], s[3]), Unpremultiply8(s[0], s[3]), s[3]);
      return;
    case Layout::Rgb48:
      for (uint32_t x = 0; x < w; ++x, d += 4, s += 6) Put(d, Round16To8(Get16(s + 4)), Round16To8(Get16(s + 2)), Round16To8(Get16(s)), 255);
      return;
    case Layout::Bgr48:
      for (uint32_t x = 0; x < w; ++x, d += 4, s += 6) Put(d, Round16To8(Get16(s)), Round16To8(Get16(s + 2)), Round16To8(Get16(s + 4)), 255);
      return;
    case Layout::Rgba64:
      for (uint32_t x = 0; x < w; ++x, d += 4, s += 8) Put(d, Round16To8(Get16(s + 4)), Round16To8(Get16(s + 2)), Round16To8(Get16(s)), Round16To8(Get16(s + 6)));
      return;
    case Layout::Bgra64:
      for (uint32_t x = 0; x < w; ++x, d += 4, s += 8) Put(d, Round16To8(Get16(s)), Round16To8(Get16(s + 2)), Round16To8(Get16(s + 4)), Round16To8(Get16(s + 6)));
      return;
    case Layout::Prgba64:
      for (uint32_t x = 0; x < w; ++x, d += 4, s += 8) {
        // Alpha stays at 16 bits for the division. A sample of 100 rounds to 0 in 8 bits, but
        // still divides the colour correctly here.
        const uint32_t a = Get16(s + 6);
        Put(d, Round16To8(Unpremultiply16(Get16(s + 4), a)), Round16To8(Unpremultiply16(Get16(s + 2), a)), Round16To8(Unpremultiply16(Get16(s), a)), Round16To8(a));
      }
      return;
    case Layout::Pbgra64:
      for (uint32_t x = 0; x < w; ++x, d += 4, s += 8) {
        const uint32_t a = Get16(s + 6);
        Put(d, Round16To8(Unpremultiply16(Get16(s), a)), Round16To8(Unpremultiply16(Get16(s + 2), a)), Round16To8(Unpremultiply16(Get16(s + 4), a)), Round16To8(a));
      }
      return;
    case Layout::Cmyk32:
      for (uint32_t x = 0; x < w; ++x, d += 4, s += 4) {
        // k is the light the black ink lets through. With no cyan and a black of 55, k is 200 and
        // red becomes (255 * 200 + 127) / 255 = 200.
        const uint32_t k = 255 - s[3];
        Put(d, ((255 - s[2]) * k + 127) / 255, ((255 - s[1]) * k + 127) / 255, ((255 - s[0]) * k + 127) / 255, 255);
      }
      return;
    // An unknown layout yields transparent black, so the row is still fully written.
    default: memset(d, 0, size_t(w) * 4); return;
  }
}

void BgraToPageRow(uint32_t format, const uint8_t* s, uint8_t* d, uint32_t w) {
  switch (format) {
    case kPfGray8:
      // The weights add up to 1024, so the shift by 10 keeps the result within 255; pure red gives
      // 78030 >> 10 = 76.
      for (uint32_t x = 0; x < w; ++x, s += 4) d[x] = uint8_t((306 * s[2] + 601 * s[1] + 117 * s[0]) >> 10);
      return;
    case kPfGrayAlpha16:
      for (uint32_t x = 0; x < w; ++x, s += 4, d += 2) {
        d[0] = uint8_t((306 * s[2] + 601 * s[1] + 117 * s[0]) >> 10);
        d[1] = s[3];
      }
      return;
    case kPfRgb24:
      for (uint32_t x = 0; x < w; ++x, s += 4, d += 3) {
        // Despite the format's name, the bytes stay in blue, green, red order; only alpha is
        // dropped.
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      }
      return;
    case kPfRgba32: memcpy(d, s, size_t(w) * 4); return;
    // Formats not listed above leave the destination row untouched.
    default: return;
  }
}

}  // namespace zorwic
