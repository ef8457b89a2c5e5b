// Windows and OS/2 bitmap file headers: the quick header check that probing uses, and
// the full reading and validation of everything in front of the pixels (file header,
// the three accepted header kinds, colour masks, palette). No pixels are read here.
//
// Accepted headers: the 12-byte core header (Windows 2.x / OS/2 1.x, kind 0), the
// 64-byte OS/2 2.x header (kind 2) and every Windows info header of 40 bytes or more
// (3.x, the 52/56-byte variants, V4 and V5; kind 1). The first 40 bytes of the OS/2 2.x
// header share the Windows layout.
#pragma once

#include <stdint.h>

#include "page/page.h"
#include "zorbase40.h"

namespace zor::bmp {

// Result codes of the bitmap module (facility 100, "FormatBmp").
constexpr ZRESULT kRcInvalidHandle = 0x82640001u;
constexpr ZRESULT kRcBadPageIndex = 0x82640004u;
constexpr ZRESULT kRcNotBitmap = 0x82640005u;
constexpr ZRESULT kRcBadFormatIndex = 0x82640008u;
constexpr ZRESULT kRcCannotWrite = 0x82640011u;
constexpr ZRESULT kRcBadCompression = 0x82640014u;
constexpr ZRESULT kRcCancelled = 0x826401F4u;
constexpr ZRESULT kRcRecordTooSmall = 0x826402BCu;
constexpr ZRESULT kRcOutOfMemory = 0x826403E8u;

constexpr uint32_t kFormatIdBmp = 0x424D5020u;  // 'BMP '
constexpr uint16_t kMagicBM = 0x4D42u;  // "BM" read little-endian
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kOs2v2HeaderSize = 64;

// Header kinds, also the values of the 'TYPE' parameter.
enum HeaderKind : int32_t {
  kKindCore = 0,  // "Windows 2.x"
  kKindInfo = 1,  // "Windows 3.x+"
  kKindOs2v2 = 2,  // "OS/2 v.2.x+"
};
// Negative answers of the header check.
constexpr int32_t kCheckUnsupported = -1;  // a bitmap, but a depth/compression we refuse
constexpr int32_t kCheckNotBitmap = -2;  // not a bitmap file at all

// Compression values of the info header.
enum Compression : uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiJpeg = 4, kBiPng = 5 };

struct FileHeader {
  uint16_t type;
  uint32_t size;
  uint16_t reserved1, reserved2;
  uint32_t offBits;
};

// Everything in front of the pixels, read and validated.
struct BmpInfo {
  FileHeader file;
  BitmapInfoHeader info;  // the core header is widened to this; biHeight keeps its sign
  uint32_t headerSize;  // as stored (12, 64, or 40 and more)
  int32_t kind;  // HeaderKind
  uint32_t paletteCount;  // entries stored in the file
  uint32_t paletteEntrySize;  // 4 (kinds 1, 2) or 3 (kind 0)
  uint32_t palette[256];  // RGBQUAD, reserved byte 0 for 3-byte entries
  uint32_t masks[3];  // red, green, blue; read for bit fields only
  uint32_t pageFormat;  // PF_BILEVEL, PF_INDEXED8, PF_RGB24 or PF_RGBA32
  uint32_t width, height;  // |biHeight|
  bool topDown;  // biHeight < 0
};

// The header check from the stream's current position (the stream moves): the kind
// (0..2), kCheckUnsupported or kCheckNotBitmap.
int32_t CheckHeader(DSIO* stream);

// Reads the headers, masks and palette of the file that starts at `base`. Refuses with
// kRcNotBitmap whatever the header check refuses and every header that would make the
// decoder read or write outside the file or the page (zero or negative sizes, palettes
// past the end of the file, pixel data the file cannot hold). Stream errors are passed
// on. The stream is left after the palette.
ZRESULT ReadBmpInfo(DSIO* stream, int64_t base, BmpInfo* out);

// Stored row length in the file: rows are padded to 4 bytes. 0 on overflow.
uint64_t FileRowBytes(uint32_t width, uint32_t bitCount);

// Offset from the file start where the pixel data begin (see the .cpp for the rule).
uint64_t PixelDataOffset(const BmpInfo& info);

// Resolution as dots per inch from pixels per metre: rounded to nearest, 72 for 0.
int32_t DpiFromPelsPerMeter(int32_t pelsPerMeter);

// The image type that a file of this bit count reports ('ITYP').
uint32_t ImageTypeOfBitCount(uint32_t bitCount);

}  // namespace zor::bmp
