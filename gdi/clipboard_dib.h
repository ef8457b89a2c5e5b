// The packed DIB of the clipboard (CF_DIB): a BITMAPINFOHEADER (or a larger header
// that begins with one), colour information, then the pixel rows. This file knows the
// layout on both sides and needs no Windows headers; gdi/clipboard.cpp moves the blocks.
//
// Written by the library: a 40-byte header with a positive height (rows bottom-up),
// biBitCount the page's (8 for 16-bit gray and alpha pages), BI_BITFIELDS with the masks
// 0x00FF0000, 0x0000FF00, 0x000000FF for 32-bit pages and BI_RGB otherwise, the page's
// colour entries for formats 1 to 4, and rows padded to 32 bits.
//
// Read: every offset and size is checked against the block's size before a byte of it
// is used. Masks of BI_BITFIELDS follow a 40-byte header and sit inside larger ones
// (V2 and later); the pixels follow the colour table, which 16-, 24- and 32-bit DIBs
// may carry too (biClrUsed entries). A negative height is a top-down DIB.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "page/page.h"

namespace zor::clip {

constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kBitfieldsMasks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};

// Compression values of a DIB header.
constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3;

// The CF_DIB block of a page region of width x height.
struct DibLayout {
  BitmapInfoHeader header;
  uint32_t colourEntries;  // RGBQUADs after the header (formats 1 to 4)
  uint32_t maskBytes;  // 12 for 32-bit pages
  uint64_t rowBytes;
  uint64_t pixelOffset;  // header + colour information
  uint64_t size;  // the whole block
};
// RC_IMAGE_TOO_LARGE when the block would not fit the 32-bit sizes of a DIB.
ZRESULT LayoutForPage(const Page& page, uint32_t width, uint32_t height, int32_t ppmX, int32_t ppmY, DibLayout* out);
// Writes the header and colour information of the layout at `block`.
void WriteDibHead(const Page& page, const DibLayout& layout, uint8_t* block);

// What a CF_DIB block holds, for the memory import of pages (IMG_PageCreateFromMemory).
struct DibContents {
  uint32_t width, height;
  bool topDown;  // rows stored top row first
  uint32_t memoryFormat;  // 1..8
  uint32_t paletteCount;  // colour entries (or 3 with masks) handed to the import
  uint64_t paletteOffset;  // where they are
  uint64_t pixelOffset;
  uint64_t pixelBytes;  // from pixelOffset to the end of the block
  int32_t stride;  // bytes per stored row
  int32_t ppmX, ppmY;
};
// RC_NOT_FOUND for a block of 40 bytes or less and for bit counts other than 1, 4, 8,
// 16, 24, 32; RC_BAD_FILE_DATA for a header, colour table or pixel area that does not
// fit the block, sizes that overflow, and sizes no DIB has (width <= 0, height 0,
// run-length data stored top-down).
ZRESULT ParseDib(const uint8_t* block, uint64_t size, DibContents* out);

}  // namespace zor::clip
