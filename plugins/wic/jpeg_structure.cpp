// JPEG: the markers up to the first scan. The frame header gives size, components and
// sampling; JFIF (or else the Exif block) gives the resolution.
#include "file_structure.h"
#include "tiff_structure.h"

namespace zorwic {
namespace {

constexpr uint32_t kMaxSegments = 1u << 16;
constexpr uint64_t kMaxPixelsPerByte = 4096;

struct JpegHeader {
  uint32_t marker = 0;  // the SOF marker
  uint32_t precision = 0, width = 0, height = 0, components = 0;
  uint32_t sampling[4] = {};  // (h << 4) | v per component
  bool jfifDpi = false;
  int32_t dpiX = 0, dpiY = 0;
  uint64_t exifBase = 0, exifEnd = 0;  // the TIFF structure inside APP1 "Exif"
};

ZRESULT ReadHeader(const ByteReader& in, JpegHeader* h) {
  uint8_t b[16];
  if (!in.Read(0, b, 2) || b[0] != 0xFF || b[1] != 0xD8) return kRcBadFileData;
  uint64_t at = 2;
  for (uint32_t n = 0; n < kMaxSegments; ++n) {
    if (!in.Read(at, b, 2)) return kRcBadFileData;
    if (b[0] != 0xFF) {
      // Stray bytes between segments: skipped to the next marker, as decoders do.
      uint8_t chunk[4096];
      const uint32_t got = in.ReadSome(at, chunk, sizeof chunk);
      if (got == 0) return kRcBadFileData;
      const void* ff = memchr(chunk, 0xFF, got);
      at += ff ? uint64_t(static_cast<const uint8_t*>(ff) - chunk) : got;
      continue;
    }
    uint32_t marker = b[1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    at += 2;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD9 || marker == 0xD8) return kRcBadFileData;  // image ends before a scan
    if (!in.Read(at, b, 2)) return kRcBadFileData;
    const uint32_t length = Be16(b);
    if (length < 2 || at + length > in.Size()) return kRcBadFileData;
    const uint64_t body = at + 2, bodyLength = length - 2;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (h->marker) return kRcBadFileData;  // a second frame header
      if (bodyLength < 6 || !in.Read(body, b, 6)) return kRcBadFileData;
      h->marker = marker;
      h->precision = b[0];
      h->height = Be16(b + 1);
      h->width = Be16(b + 3);
      h->components = b[5];
      if (h->components == 0 || bodyLength < 6 + 3 * uint64_t(h->components)) return kRcBadFileData;
      for (uint32_t c = 0; c < h->components && c < 4; ++c) {
        uint8_t comp[3];
        if (!in.Read(body + 6 + 3 * c, comp, 3)) return kRcBadFileData;
        h->sampling[c] = comp[1];
      }
    } else if (marker == 0xE0 && bodyLength >= 12 && !h->jfifDpi) {
      if (in.Read(body, b, 12) && memcmp(b, "JFIF\0", 5) == 0) {
        const uint32_t unit = b[7], x = Be16(b + 8), y = Be16(b + 10);
        if (unit == 1 || unit == 2) {
          h->jfifDpi = true;
          h->dpiX = DpiFromRatio(x, 1, unit + 1);
          h->dpiY = DpiFromRatio(y, 1, unit + 1);
        }
      }
    } else if (marker == 0xE1 && bodyLength > 14 && !h->exifBase) {
      if (in.Read(body, b, 6) && memcmp(b, "Exif\0\0", 6) == 0) {
        h->exifBase = body + 6;
        h->exifEnd = body + bodyLength;
      }
    } else if (marker == 0xDA) {
      return h->marker ? ZB_RC_OK : kRcBadFileData;  // a scan before any frame header
    }
    at += length;
  }
  return kRcBadFileData;
}

// Resolution from the Exif block's first directory.
void ExifResolution(const ByteReader& in, const JpegHeader& h, int32_t* dpiX, int32_t* dpiY, uint64_t* orientation) {
  TiffLayout l;
  uint64_t first = 0;
  if (!h.exifBase || !ReadTiffHeader(in, h.exifBase, h.exifEnd, &l, &first)) return;
  Array<TiffEntry> entries;
  uint64_t next = 0;
  if (ZB_FAILED(ReadTiffDirectory(in, l, first, &entries, &next))) return;
  const uint32_t unit = uint32_t(TiffScalar(in, l, entries, kTagResolutionUnit, 2));
  uint64_t num = 0, den = 0;
  if (const TiffEntry* e = FindTiffEntry(entries, kTagXResolution))
    if (TiffRational(in, l, *e, &num, &den)) *dpiX = DpiFromRatio(num, den, unit);
  if (const TiffEntry* e = FindTiffEntry(entries, kTagYResolution))
    if (TiffRational(in, l, *e, &num, &den)) *dpiY = DpiFromRatio(num, den, unit);
  *orientation = TiffScalar(in, l, entries, kTagOrientation, 1);
}

}  // namespace

int32_t ProbeJpeg(const ByteReader& in) {
  uint8_t b[3];
  return in.Read(0, b, 3) && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF ? FMT_PROBE_CERTAIN : FMT_PROBE_NO;
}

ZRESULT OpenJpeg(const ByteReader& in, FileInfo* file) {
  JpegHeader h;
  ZRESULT rc = ReadHeader(in, &h);
  if (ZB_FAILED(rc)) return rc;
  file->pageCount = 1;
  return ZB_RC_OK;
}

ZRESULT ReadJpegPage(const FileInfo&, const ByteReader& in, PageInfo* page) {
  JpegHeader h;
  ZRESULT rc = ReadHeader(in, &h);
  if (ZB_FAILED(rc)) return rc;
  // Baseline, extended, progressive, each with Huffman or arithmetic coding, 8 bits a
  // sample: what the imaging component decodes. Lossless, hierarchical and 12-bit
  // files are refused before it is asked.
  const uint32_t m = h.marker;
  const bool supported = m == 0xC0 || m == 0xC1 || m == 0xC2 || m == 0xC9 || m == 0xCA;
  if (!supported || h.precision != 8) return kRcNotImplemented;
  if (h.height == 0) return kRcNotImplemented;  // height given by a later DNL marker
  rc = CheckPageSize(h.width, h.height);
  if (ZB_FAILED(rc)) return rc;
  // Coded data cannot stand for more than about a few thousand pixels a byte (every
  // block needs some bits, even arithmetic-coded): a small file claiming a vast picture
  // is refused before anything is allocated for it.
  if (uint64_t(h.width) * h.height > in.Size() * kMaxPixelsPerByte + (uint64_t(1) << 20)) return kRcBadFileData;
  page->width = h.width;
  page->height = h.height;
  page->sampleBits = 8;
  if (h.components == 1) {
    page->format = kPfGray8;
    page->imageType = kTypeIndexed8;
    AddParam(page, kKeyGray, 1);
  } else if (h.components == 3 || h.components == 4) {
    page->format = kPfRgb24;
    page->imageType = kTypeTrueColor24;
  } else {
    return kRcNotImplemented;
  }
  uint32_t subsampling = kSubsamplingDefault;
  if (h.components == 3 && h.sampling[1] == 0x11 && h.sampling[2] == 0x11) {
    switch (h.sampling[0]) {
      case 0x22: subsampling = kSubsampling420; break;
      case 0x21: subsampling = kSubsampling422; break;
      case 0x11: subsampling = kSubsampling444; break;
      case 0x12: subsampling = kSubsampling440; break;
      default: break;
    }
  }
  uint64_t orientation = 1;
  int32_t exifX = 0, exifY = 0;
  ExifResolution(in, h, &exifX, &exifY, &orientation);
  page->dpiX = h.jfifDpi ? h.dpiX : exifX;
  page->dpiY = h.jfifDpi ? h.dpiY : exifY;
  AddParam(page, kKeyProgressive, m == 0xC2 || m == 0xCA ? 1 : 0);
  AddParam(page, kKeySubsampling, int32_t(subsampling));
  if (orientation >= 2 && orientation <= 8) AddParam(page, kKeyOrientation, int32_t(orientation));
  page->wicFrame = 0;
  return ZB_RC_OK;
}

}  // namespace zorwic
