// Layout of the clipboard's packed DIB, written and read (see gdi/clipboard_dib.h).
#include "gdi/clipboard_dib.h"

#include <string.h>

#include "base/zb_util.h"

namespace zor::clip {

namespace {

// Plans, writes and parses the memory block of a packed DIB: header, then colour table or masks,
// then rows padded to 32 bits. For writing, LayoutForPage computes sizes and offsets, the caller
// allocates that many bytes, WriteDibHead fills the front and the caller puts the pixels at
// pixelOffset. For reading, ParseDib checks a block against its size and reports offsets into it,
// copying no pixels or colours. Nothing is shared between calls, and the block stays the caller's.
inline uint32_t Read32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
inline uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// DIB rows are padded to 32 bits (widths and bit counts here cannot overflow it).
inline uint64_t RowBytes(uint64_t width, uint32_t bitCount) { return zb::AlignedRowBytes(width, bitCount, 4); }

}  // namespace

// Sizes are computed in 64 bits and checked last, so *out is filled even on failure and may be
// used only after RC_OK. An 8-bit page 5 wide and 2 high with 256 colours has 8-byte rows, pixels
// at 40 + 1024 = 1064 and a size of 1080.
ZRESULT LayoutForPage(const Page& page, uint32_t width, uint32_t height, int32_t ppmX, int32_t ppmY, DibLayout* out) {
  memset(out, 0, sizeof *out);
  const uint32_t format = page.format;
  // Gray and alpha pages go out as 8-bit gray, matching the PF_GRAY8 surface that CopyRegionPixels
  // draws into.
  const uint32_t bitCount = format == PF_GRAYALPHA16 ? 8 : page.BitsPerPixel();
  BitmapInfoHeader& h = out->header;
  h = page.bitmapInfo;
  h.biSize = kInfoHeaderSize;
  h.biWidth = int32_t(width);
  h.biHeight = int32_t(height);
  h.biPlanes = 1;
  h.biBitCount = uint16_t(bitCount);
  h.biCompression = format == PF_RGBA32 ? kBiBitfields : kBiRgb;
  h.biSizeImage = 0;
  h.biXPelsPerMeter = ppmX;
  h.biYPelsPerMeter = ppmY;
  h.biClrImportant = 0;
  if (format <= PF_GRAYALPHA16) {
    // A count of 0 would tell readers that a full table of 2^bits entries follows.
    out->colourEntries = page.PaletteCount() ? page.PaletteCount() : (1u << bitCount);
    if (out->colourEntries > 256) out->colourEntries = 256;
    h.biClrUsed = page.PaletteCount() ? out->colourEntries : 0;
  } else {
    h.biClrUsed = 0;
  }
  out->maskBytes = format == PF_RGBA32 ? 12 : 0;
  out->rowBytes = RowBytes(width, bitCount);
  out->pixelOffset = kInfoHeaderSize + 4ull * out->colourEntries + out->maskBytes;
  out->size = out->pixelOffset + out->rowBytes * height;  // < 2^32 * 2^34: no overflow
  if (width > INT32_MAX || height > INT32_MAX || out->rowBytes > INT32_MAX || out->size > UINT32_MAX) return RC_IMAGE_TOO_LARGE;
  return RC_OK;
}

// Needs a layout that LayoutForPage accepted and a block of at least pixelOffset bytes. Colours
// and masks both start right after the header, so a layout can have one or the other, not both.
void WriteDibHead(const Page& page, const DibLayout& layout, uint8_t* block) {
  memcpy(block, &layout.header, kInfoHeaderSize);
  uint8_t* p = block + kInfoHeaderSize;
  if (layout.colourEntries) memcpy(p, page.palette, 4ull * layout.colourEntries);
  if (layout.maskBytes) memcpy(p, kBitfieldsMasks, sizeof kBitfieldsMasks);
}

ZRESULT ParseDib(const uint8_t* block, uint64_t size, DibContents* out) {
  memset(out, 0, sizeof *out);
  // More than 40 bytes must be present, which covers every fixed header field read below.
  if (!block || size <= kInfoHeaderSize) return RC_NOT_FOUND;
  const uint32_t headerSize = Read32(block);
  const int32_t width = int32_t(Read32(block + 4));
  const int32_t height = int32_t(Read32(block + 8));
  const uint32_t bitCount = Read16(block + 14);
  const uint32_t compression = Read32(block + 16);
  const uint32_t used = Read32(block + 32);

  uint32_t memoryFormat, entries;
  switch (bitCount) {
    case 1:
      memoryFormat = 1, entries = used ? used : 2;
      break;
    case 4:
      memoryFormat = compression == kBiRle4 ? 7 : 2, entries = used ? used : 16;
      break;
    case 8:
      memoryFormat = compression == kBiRle8 ? 8 : 3, entries = used ? used : 256;
      break;
    case 16:
      memoryFormat = 4, entries = 0;
      break;
    case 24:
      memoryFormat = 5, entries = 0;
      break;
    case 32:
      memoryFormat = 6, entries = 0;
      break;
    default:
      return RC_NOT_FOUND;
  }
  if (headerSize < kInfoHeaderSize || headerSize > size) return RC_BAD_FILE_DATA;
  // INT32_MIN is refused because its negation does not fit in an int32_t.
  if (width <= 0 || height == 0 || height == INT32_MIN) return RC_BAD_FILE_DATA;
  const bool topDown = height < 0;
  const uint32_t rows = uint32_t(topDown ? -height : height);
  const bool runLength = memoryFormat == 7 || memoryFormat == 8;
  if (runLength && topDown) return RC_BAD_FILE_DATA;

  // Masks: after a 40-byte header, inside the larger ones (V2 and later hold them at
  // byte 40). Colour entries follow; 16-, 24- and 32-bit DIBs may carry biClrUsed of
  // them as a palette hint, which the pixels follow too.
  const bool masks = (bitCount == 16 || bitCount == 32) && compression == kBiBitfields;
  uint64_t offset = headerSize;
  uint64_t maskOffset = 0;
  if (masks) {
    if (headerSize == kInfoHeaderSize) {
      maskOffset = offset;
      offset += 12;
    } else if (headerSize >= kInfoHeaderSize + 12) {
      maskOffset = kInfoHeaderSize;
    } else {
      return RC_BAD_FILE_DATA;
    }
  }
  const uint64_t tableOffset = offset;
  // A 24-bit DIB with biClrUsed 16 has 64 bytes skipped here, though its paletteCount is reported
  // as 0.
  const uint64_t tableEntries = bitCount <= 8 ? entries : used;
  offset += 4 * tableEntries;  // < 2^35
  if (offset > size) return RC_BAD_FILE_DATA;

  const uint64_t stride = RowBytes(uint64_t(width), bitCount);
  if (stride > INT32_MAX) return RC_BAD_FILE_DATA;
  const uint64_t pixelBytes = size - offset;
  // Run-length data has no fixed row size, so it only has to be non-empty; other rows must all fit
  // in what is left of the block.
  if (runLength ? pixelBytes == 0 : stride * rows > pixelBytes) return RC_BAD_FILE_DATA;
  if (pixelBytes > UINT32_MAX) return RC_BAD_FILE_DATA;

  out->width = uint32_t(width);
  out->height = rows;
  out->topDown = topDown;
  out->memoryFormat = memoryFormat;
  // The three colour masks are handed on as a palette of 3 entries, with paletteOffset pointing at
  // them.
  out->paletteCount = masks ? 3 : bitCount <= 8 ? entries : 0;
  out->paletteOffset = masks ? maskOffset : tableOffset;
  out->pixelOffset = offset;
  out->pixelBytes = pixelBytes;
  out->stride = int32_t(stride);
  out->ppmX = int32_t(Read32(block + 24));
  out->ppmY = int32_t(Read32(block + 28));
  return RC_OK;
}

}  // namespace zor::clip
