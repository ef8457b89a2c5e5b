// Run-length encoders for one bitmap row (RLE8 and RLE4 as Windows defines them).
//
// Both take one index byte per pixel and write the encoded row followed by its
// end-of-line code (0, 0). The output buffer must hold RleRowBound(width) bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace zor::bmp {

// Worst case of either encoder for a row of `width` pixels: two bytes per pixel (a
// literal pixel between two runs costs an encoded pair), the end of line and padding.
constexpr uint64_t RleRowBound(uint64_t width) { return 2 * width + 8; }

// RLE8. Runs of two or more equal bytes become (count, value) pairs of at most 255;
// stretches without such a run become absolute groups (0, n, n bytes, a pad byte to an
// even length) of at most 254 bytes; pieces of 1 or 2 bytes, which absolute mode
// cannot hold, become (1, value) pairs. Returns the bytes written.
size_t EncodeRle8Row(const uint8_t* pixels, uint32_t width, uint8_t* out);

// RLE4: pixels are nibbles, the first pixel in the high nibble. A run repeats with
// period two (each pixel equal to the one two places before), so one pair (count, ab)
// stands for a, b, a, b, ...; runs of three or more pixels are encoded, at most 254 per
// pair. The stretches between runs become absolute groups (0, n, packed nibbles padded
// to a 16-bit boundary) of 3 to 252 pixels; pieces of 1 or 2 pixels become short
// encoded pairs. A row of at most two pixels is therefore a single pair. Returns the
// bytes written.
size_t EncodeRle4Row(const uint8_t* pixels, uint32_t width, uint8_t* out);

}  // namespace zor::bmp
