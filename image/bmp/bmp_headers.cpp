// Reading and checking bitmap file headers (see bmp_headers.h).
#include "image/bmp/bmp_headers.h"

#include <string.h>

#include "base/zb_util.h"

namespace zor::bmp {
namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

bool ReadExact(DSIO* s, void* buffer, uint32_t size) {
  uint32_t done = 0;
  ZRESULT rc = s->Read(buffer, size, &done);
  return ZB_SUCCEEDED(rc) && done == size;
}

// The depth and compression pairs each header kind accepts.
bool AcceptsCore(uint32_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }
bool AcceptsOs2v2(uint32_t bits, uint32_t comp) {
  switch (bits) {
    case 1: return comp == kBiRgb;
    case 4: return comp == kBiRgb || comp == kBiRle4;
    case 8: return comp == kBiRgb || comp == kBiRle8;
    case 24: return comp == kBiRgb;
    default: return false;
  }
}
bool AcceptsInfo(uint32_t bits, uint32_t comp) {
  switch (bits) {
    case 0: return comp == kBiJpeg || comp == kBiPng;
    case 1: return comp == kBiRgb;
    case 4: return comp == kBiRgb || comp == kBiRle4;
    case 8: return comp == kBiRgb || comp == kBiRle8;
    case 16:
    case 24:
    case 32: return comp == kBiRgb || comp == kBiBitfields;
    default: return false;
  }
}

uint32_t PageFormatOfBitCount(uint32_t bits) {
  switch (bits) {
    case 1: return PF_BILEVEL;
    case 4:
    case 8: return PF_INDEXED8;  // 4-bit indices are widened to bytes
    case 16:
    case 24: return PF_RGB24;
    case 32: return PF_RGBA32;
    default: return 0;
  }
}

}  // namespace

int32_t CheckHeader(DSIO* stream) {
  uint8_t fileHeader[kFileHeaderSize];
  if (!ReadExact(stream, fileHeader, sizeof fileHeader) || Le16(fileHeader) != kMagicBM) return kCheckNotBitmap;
  uint8_t sizeBytes[4];
  if (!ReadExact(stream, sizeBytes, 4)) return kCheckNotBitmap;
  const uint32_t headerSize = Le32(sizeBytes);
  if (headerSize == kCoreHeaderSize) {
    uint8_t b[8];  // width, height, planes, bit count: 16 bits each
    if (!ReadExact(stream, b, sizeof b)) return kCheckNotBitmap;
    return (Le16(b + 4) == 1 && AcceptsCore(Le16(b + 6))) ? kKindCore : kCheckUnsupported;
  }
  if (headerSize != kOs2v2HeaderSize && headerSize < kInfoHeaderSize) return kCheckNotBitmap;
  uint8_t b[36];  // the info header after its size field
  if (!ReadExact(stream, b, sizeof b)) return kCheckNotBitmap;
  const uint32_t planes = Le16(b + 8), bits = Le16(b + 10), comp = Le32(b + 12);
  if (planes != 1) return kCheckUnsupported;
  if (headerSize == kOs2v2HeaderSize) return AcceptsOs2v2(bits, comp) ? kKindOs2v2 : kCheckUnsupported;
  return AcceptsInfo(bits, comp) ? kKindInfo : kCheckUnsupported;
}

uint64_t FileRowBytes(uint32_t width, uint32_t bitCount) { return zb::AlignedRowBytes(width, bitCount, 4); }

// The pixels follow the headers and the palette, unless the file header points further
// on. An offset that is not below the file size is taken as a damaged field: then only
// its low 16 bits are believed, and only when they are below the file size.
uint64_t PixelDataOffset(const BmpInfo& info) {
  const uint64_t computed = uint64_t(kFileHeaderSize) + info.headerSize + uint64_t(info.paletteCount) * info.paletteEntrySize;
  const uint32_t offBits = info.file.offBits, fileSize = info.file.size;
  if (offBits == 0) return computed;
  if (offBits < fileSize) return offBits > computed ? offBits : computed;
  const uint32_t low = offBits & 0xFFFFu;
  if (low < fileSize) return low > computed ? low : computed;
  return computed;
}

int32_t DpiFromPelsPerMeter(int32_t pelsPerMeter) {
  if (pelsPerMeter == 0) return 72;
  return int32_t(double(pelsPerMeter) * 0.0254 + 0.5);
}

uint32_t ImageTypeOfBitCount(uint32_t bitCount) {
  switch (bitCount) {
    case 1: return 2;
    case 4: return 5;
    case 8: return 9;
    case 16: return 20;
    case 24: return 16;
    case 32: return 21;
    default: return 0;
  }
}

ZRESULT ReadBmpInfo(DSIO* stream, int64_t base, BmpInfo* out) {
  memset(out, 0, sizeof *out);
  ZRESULT rc = stream->Seek(base, ZB_SEEK_SET, nullptr);
  if (ZB_FAILED(rc)) return rc;
  const int32_t kind = CheckHeader(stream);
  if (kind < 0) return kRcNotBitmap;
  rc = stream->Seek(base, ZB_SEEK_SET, nullptr);
  if (ZB_FAILED(rc)) return rc;

  uint8_t fh[kFileHeaderSize + 4];  // the file header and the header size
  if (!ReadExact(stream, fh, sizeof fh)) return kRcNotBitmap;
  out->file.type = Le16(fh);
  out->file.size = Le32(fh + 2);
  out->file.reserved1 = Le16(fh + 6);
  out->file.reserved2 = Le16(fh + 8);
  out->file.offBits = Le32(fh + 10);
  out->headerSize = Le32(fh + 14);
  out->kind = kind;

  BitmapInfoHeader& bi = out->info;
  bi.biSize = kInfoHeaderSize;
  if (kind == kKindCore) {
    uint8_t b[8];
    if (!ReadExact(stream, b, sizeof b)) return kRcNotBitmap;
    bi.biWidth = Le16(b);  // the core header's sizes are unsigned 16-bit
    bi.biHeight = Le16(b + 2);
    bi.biPlanes = Le16(b + 4);
    bi.biBitCount = Le16(b + 6);
    bi.biCompression = kBiRgb;
    out->paletteEntrySize = 3;
    out->paletteCount = bi.biBitCount <= 8 ? (1u << bi.biBitCount) : 0;
  } else {
    uint8_t b[36];
    if (!ReadExact(stream, b, sizeof b)) return kRcNotBitmap;
    bi.biWidth = int32_t(Le32(b));
    bi.biHeight = int32_t(Le32(b + 4));
    bi.biPlanes = Le16(b + 8);
    bi.biBitCount = Le16(b + 10);
    bi.biCompression = Le32(b + 12);
    bi.biSizeImage = Le32(b + 16);
    bi.biXPelsPerMeter = int32_t(Le32(b + 20));
    bi.biYPelsPerMeter = int32_t(Le32(b + 24));
    bi.biClrUsed = Le32(b + 28);
    bi.biClrImportant = Le32(b + 32);
    // OS/2 2.x colour tables hold 4-byte entries like Windows ones (the pixel offset
    // counts them so too); only the core header has 3-byte entries.
    out->paletteEntrySize = 4;
    if (bi.biBitCount <= 8) out->paletteCount = bi.biClrUsed ? bi.biClrUsed : (1u << bi.biBitCount);
  }

  // Sizes: no empty images, and no height whose magnitude does not fit.
  if (bi.biWidth <= 0 || bi.biHeight == 0 || bi.biHeight == INT32_MIN) return kRcNotBitmap;
  out->pageFormat = PageFormatOfBitCount(bi.biBitCount);
  if (out->pageFormat == 0) return kRcNotBitmap;  // embedded JPEG or PNG: not decoded
  out->width = uint32_t(bi.biWidth);
  out->topDown = bi.biHeight < 0;
  out->height = out->topDown ? uint32_t(-int64_t(bi.biHeight)) : uint32_t(bi.biHeight);

  int64_t dataSize = stream->GetDataSize() - base;
  if (dataSize < 0) dataSize = 0;
  const uint64_t available = uint64_t(dataSize);
  if (uint64_t(kFileHeaderSize) + out->headerSize > available) return kRcNotBitmap;

  if (bi.biCompression == kBiBitfields) {
    uint8_t m[12];  // inside V2 and later headers, after a 40-byte one
    uint32_t done = 0;
    rc = stream->RandomRead(base + kFileHeaderSize + kInfoHeaderSize, m, sizeof m, &done);
    if (ZB_FAILED(rc)) return rc;
    if (done != sizeof m) return kRcNotBitmap;
    for (int i = 0; i < 3; ++i) out->masks[i] = Le32(m + 4 * i);
  }

  // The palette follows the header; a palette longer than 256 entries is skipped past
  // (its first 256 entries are kept), one longer than the file refuses the file.
  if (out->paletteCount) {
    const uint64_t paletteEnd = uint64_t(kFileHeaderSize) + out->headerSize + uint64_t(out->paletteCount) * out->paletteEntrySize;
    if (paletteEnd > available) return kRcNotBitmap;
    rc = stream->Seek(base + kFileHeaderSize + out->headerSize, ZB_SEEK_SET, nullptr);
    if (ZB_FAILED(rc)) return rc;
    const uint32_t kept = out->paletteCount < 256 ? out->paletteCount : 256;
    uint8_t raw[256 * 4];
    if (!ReadExact(stream, raw, kept * out->paletteEntrySize)) return kRcNotBitmap;
    for (uint32_t i = 0; i < kept; ++i) {
      const uint8_t* e = raw + i * out->paletteEntrySize;
      out->palette[i] = uint32_t(e[0]) | (uint32_t(e[1]) << 8) | (uint32_t(e[2]) << 16);  // reserved byte 0
    }
  }

  // The pixel data must lie in the file. Uncompressed rows must all be there; a
  // run-length stream may end early (the rest stays 0), but a header that promises
  // far more pixels than any stream of that length could reasonably hold is refused
  // before a page store of that size is made.
  const uint64_t rowBytes = FileRowBytes(out->width, bi.biBitCount);
  if (rowBytes == 0 || rowBytes > uint64_t(INT32_MAX)) return kRcNotBitmap;
  const uint64_t start = PixelDataOffset(*out);
  if (start >= available) return kRcNotBitmap;
  const uint64_t pixelBytes = available - start;
  if (bi.biCompression == kBiRle8 || bi.biCompression == kBiRle4) {
    constexpr uint64_t kMaxRlePixelsPerByte = 4096;
    uint64_t pixels = 0, budget = 0;
    if (!zb::MulU64(out->width, out->height, &pixels) || !zb::MulU64(pixelBytes, kMaxRlePixelsPerByte, &budget) || pixels > budget) return kRcNotBitmap;
  } else {
    // The last row's padding may be missing.
    const uint64_t lastRow = (uint64_t(out->width) * bi.biBitCount + 7) / 8;
    uint64_t need = 0;
    if (!zb::MulU64(rowBytes, out->height - 1, &need) || need + lastRow > pixelBytes) return kRcNotBitmap;
  }
  return ZB_RC_OK;
}

}  // namespace zor::bmp
