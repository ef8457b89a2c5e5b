// PNG: the chunk list, read and checked before the imaging component sees the file.
// Every chunk's CRC is verified (the component ignores them): the small chunks when the
// file is opened, the image data when the page is decoded.
#include "crc32.h"
#include "file_structure.h"

namespace zorwic {
namespace {

// Checks a PNG's chunk structure and derives the page description from it. OpenPng and ReadPngPage
// each run ReadHeader, which walks the whole file into a fresh PngHeader; OpenPng keeps only the
// offset of the first image chunk in FileInfo. CheckPngData later starts from that offset to
// verify the image data, so it needs a successful OpenPng first. ProbePng looks at the signature
// alone.
const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t kMaxChunk = 0x7FFFFFFF;
// Most chunks the walk accepts: enough for any sane file, a bound for a hostile one.
constexpr uint32_t kMaxChunks = 1u << 20;
// Deflate cannot expand a byte into more than 1032 bytes.
constexpr uint64_t kDeflateRatio = 1032;

// Packs the first four characters big-endian, the same way chunk types are read from the file, so
// the two compare as integers.
uint32_t Type(const char* s) { return Be32(reinterpret_cast<const uint8_t*>(s)); }

struct PngHeader {
  uint32_t width = 0, height = 0, depth = 0, colourType = 0, interlace = 0;
  uint32_t paletteCount = 0;
  uint8_t palette[256 * 3] = {};
  uint32_t trnsLength = 0;
  uint8_t trns[256] = {};
  bool hasPhys = false;
  uint32_t physX = 0, physY = 0, physUnit = 0;
  // idatStart is the offset of the first IDAT chunk's length field. Zero means none seen yet,
  // which no real chunk can have because the signature occupies the first eight bytes.
  uint64_t idatStart = 0, idatBytes = 0;
};

// Also rejects unknown colour types, which keeps the channels lookup in ReadHeader within its
// seven entries.
bool ValidDepth(uint32_t type, uint32_t depth) {
  switch (type) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

// CRC of a chunk's type and data against the stored value, reading in pieces.
bool ChunkCrcMatches(const ByteReader& in, uint64_t at, uint32_t length) {
  // The fixed buffer keeps memory use constant however long the chunk is.
  uint8_t buffer[16384];
  uint32_t crc = 0;
  // The length field is not part of the CRC. An empty chunk such as IEND still hashes its four
  // type bytes.
  uint64_t pos = at + 4;  // type and data
  uint64_t left = uint64_t(length) + 4;
  while (left > 0) {
    const uint32_t n = left < sizeof buffer ? uint32_t(left) : uint32_t(sizeof buffer);
    if (!in.Read(pos, buffer, n)) return false;
    crc = Crc32(crc, buffer, n);
    pos += n;
    left -= n;
  }
  uint8_t stored[4];
  // The loop leaves pos just past the data, where the stored CRC lies.
  return in.Read(pos, stored, 4) && Be32(stored) == crc;
}

// Walks the chunks from the signature to IEND and keeps what the page needs.
ZRESULT ReadHeader(const ByteReader& in, PngHeader* h) {
  uint8_t sig[8];
  if (!in.Read(0, sig, 8) || memcmp(sig, kSignature, 8) != 0) return kRcBadFileData;
  uint64_t at = 8;
  bool seenHeader = false, seenEnd = false, idatDone = false;
  for (uint32_t n = 0; n < kMaxChunks && !seenEnd; ++n) {
    uint8_t head[8];
    if (!in.Read(at, head, 8)) return kRcBadFileData;  // truncated before IEND
    const uint32_t length = Be32(head), type = Be32(head + 4);
    if (length > kMaxChunk) return kRcBadFileData;
    // The 12 covers length, type and CRC, four bytes each. The 64-bit sum cannot wrap, so the size
    // test below is reliable.
    const uint64_t next = at + 12 + length;
    if (next > in.Size()) return kRcBadFileData;
    if (!seenHeader && type != Type("IHDR")) return kRcBadFileData;
    // Image data is skipped here to keep opening cheap in reads; CheckPngData verifies it.
    if (type != Type("IDAT") && !ChunkCrcMatches(in, at, length)) return kRcBadFileData;
    // Any other chunk after the first IDAT closes the run, so IDAT, tEXt, IDAT is refused at the
    // third chunk.
    if (h->idatStart && type != Type("IDAT")) idatDone = true;
    if (type == Type("IHDR")) {
      uint8_t b[13];
      if (seenHeader || length != 13 || !in.Read(at + 8, b, 13)) return kRcBadFileData;
      h->width = Be32(b);
      h->height = Be32(b + 4);
      h->depth = b[8];
      h->colourType = b[9];
      h->interlace = b[12];
      // PNG defines only method 0 for compression and filtering, and 0 or 1 for interlacing.
      if (!ValidDepth(h->colourType, h->depth) || b[10] != 0 || b[11] != 0 || b[12] > 1) return kRcBadFileData;
      if (h->width > kMaxSide || h->height > kMaxSide) return kRcBadFileData;
      seenHeader = true;
    } else if (type == Type("PLTE")) {
      // 768 bytes is 256 entries of three, exactly what h->palette holds. The palette must also
      // come before the image data.
      if (length % 3 != 0 || length == 0 || length > 768 || h->idatStart) return kRcBadFileData;
      h->paletteCount = length / 3;
      if (!in.Read(at + 8, h->palette, length)) return kRcBadFileData;
    } else if (type == Type("tRNS")) {
      // The length test protects the 256-byte array and must come before the read.
      if (length > 256 || !in.Read(at + 8, h->trns, length)) return kRcBadFileData;
      h->trnsLength = length;
    } else if (type == Type("pHYs")) {
      uint8_t b[9];
      // A pHYs chunk of the wrong length is ignored rather than failing the file, as resolution is
      // optional.
      if (length == 9 && in.Read(at + 8, b, 9)) {
        h->hasPhys = true;
        h->physX = Be32(b);
        h->physY = Be32(b + 4);
        h->physUnit = b[8];
      }
    } else if (type == Type("IDAT")) {
      if (idatDone) return kRcBadFileData;  // image data must be one run of chunks
      if (!h->idatStart) h->idatStart = at;
      h->idatBytes += length;
    } else if (type == Type("IEND")) {
      // Ends the walk, so bytes after IEND are not examined.
      seenEnd = true;
    } else if ((head[4] & 0x20) == 0) {
      return kRcNotImplemented;  // an unknown critical chunk
    }
    at = next;
  }
  // Also catches a walk that stopped at kMaxChunks without reaching IEND.
  if (!seenEnd || !h->idatStart) return kRcBadFileData;
  if (h->colourType == 3 && h->paletteCount == 0) return kRcBadFileData;
  ZRESULT rc = CheckPageSize(h->width, h->height);
  if (ZB_FAILED(rc)) return rc;
  // The image data must be able to hold the rows it claims (a filter byte per row).
  const uint32_t channels[7] = {1, 0, 3, 1, 2, 0, 4};
  uint32_t rowBytes;
  if (!PackedRowBytes(h->width, uint64_t(channels[h->colourType]) * h->depth, &rowBytes)) return kRcImageTooLarge;
  uint64_t raw, room;
  if (!MulU64(uint64_t(rowBytes) + 1, h->height, &raw) || !MulU64(h->idatBytes, kDeflateRatio, &room)) return kRcImageTooLarge;
  // Refuses dimensions the data could not fill even at the best ratio: 100 image bytes give at
  // most 103200, so with the slack anything above 104224 fails.
  if (raw > room + 1024) return kRcBadFileData;
  return ZB_RC_OK;
}

}  // namespace

int32_t ProbePng(const ByteReader& in) {
  uint8_t sig[8];
  // A file shorter than the signature fails the read and counts as no match.
  return in.Read(0, sig, 8) && memcmp(sig, kSignature, 8) == 0 ? FMT_PROBE_CERTAIN : FMT_PROBE_NO;
}

ZRESULT OpenPng(const ByteReader& in, FileInfo* file) {
  PngHeader h;
  ZRESULT rc = ReadHeader(in, &h);
  if (ZB_FAILED(rc)) return rc;
  file->pngIdatStart = h.idatStart;
  file->pageCount = 1;
  return ZB_RC_OK;
}

ZRESULT ReadPngPage(const FileInfo& file, const ByteReader& in, PageInfo* page) {
  PngHeader h;
  ZRESULT rc = ReadHeader(in, &h);
  if (ZB_FAILED(rc)) return rc;
  page->width = h.width;
  page->height = h.height;
  page->sampleBits = h.depth;
  // Any tRNS data counts here, whatever its values; for gray and true colour it selects a format
  // with alpha.
  const bool transparency = h.trnsLength > 0;
  bool gray = false;
  switch (h.colourType) {
    case 0:
      gray = true;
      if (transparency) {
        page->format = kPfGrayAlpha16;
        page->imageType = kTypeTrueColor32;
      } else if (h.depth == 1) {
        page->format = kPfBilevel;
        // Only entry 1 is set; entry 0 stays as the caller's page has it.
        page->palette[1] = 0xFFFFFF;
        page->paletteCount = 2;
        page->imageType = kTypeMono;
        // Keeps the gray parameter off bilevel pages.
        gray = false;
      } else {
        page->format = kPfGray8;
        page->imageType = kTypeIndexed8;
      }
      break;
    case 2:
      page->format = transparency ? kPfRgba32 : kPfRgb24;
      page->imageType = transparency ? kTypeTrueColor32 : kTypeTrueColor24;
      break;
    case 3: {
      // Entries the depth cannot address are dropped: a 2-bit image with 256 entries keeps 4.
      const uint32_t count = h.paletteCount < (1u << h.depth) ? h.paletteCount : (1u << h.depth);
      for (uint32_t i = 0; i < count; ++i) page->palette[i] = (uint32_t(h.palette[3 * i]) << 16) | (uint32_t(h.palette[3 * i + 1]) << 8) | h.palette[3 * i + 2];
      page->paletteCount = count;
      // One fully transparent entry is a transparent colour; any other alpha needs alpha pixels.
      uint32_t clear = 0, partial = 0;
      int32_t clearIndex = -1;
      // Entries beyond the tRNS data are opaque, and alpha values beyond the kept palette are
      // ignored.
      for (uint32_t i = 0; i < h.trnsLength && i < count; ++i) {
        if (h.trns[i] == 0) {
          ++clear;
          clearIndex = int32_t(i);
        } else if (h.trns[i] != 255) {
          ++partial;
        }
      }
      // The page has a single transparentIndex, so two clear entries or any partial alpha cannot
      // stay indexed. The palette is then cleared, since the pixels carry the colours.
      if (partial || clear > 1) {
        page->format = kPfRgba32;
        page->imageType = kTypeTrueColor32;
        page->paletteCount = 0;
        memset(page->palette, 0, sizeof page->palette);
      } else if (clear == 1) {
        // A 1-bit image with a clear entry also becomes Indexed8, not bilevel.
        page->format = kPfIndexed8;
        page->transparentIndex = clearIndex;
        page->imageType = h.depth <= 4 ? kTypeIndexed4 : kTypeIndexed8;
      } else if (h.depth == 1) {
        page->format = kPfBilevel;
        page->imageType = kTypeIndexed1;
      } else {
        page->format = kPfIndexed8;
        page->imageType = h.depth <= 4 ? kTypeIndexed4 : kTypeIndexed8;
      }
      break;
    }
    case 4:
      gray = true;
      page->format = kPfGrayAlpha16;
      page->imageType = kTypeTrueColor32;
      break;
    case 6:
      page->format = kPfRgba32;
      page->imageType = kTypeTrueColor32;
      break;
    default: return kRcBadFileData;
  }
  // Unit 1 is the metre. With any other unit the dpi fields are left alone.
  if (h.hasPhys && h.physUnit == 1) {
    // Pixels per metre to per inch, to nearest (0.0254 m).
    page->dpiX = h.physX ? int32_t((uint64_t(h.physX) * 254 + 5000) / 10000) : 0;
    // 3780 pixels per metre gives (960120 + 5000) / 10000 = 96 dpi.
    page->dpiY = h.physY ? int32_t((uint64_t(h.physY) * 254 + 5000) / 10000) : 0;
  }
  AddParam(page, kKeyInterlace, int32_t(h.interlace));
  AddParam(page, kKeyBitsPerChannel, int32_t(h.depth));
  if (gray) AddParam(page, kKeyGray, 1);
  page->wicFrame = 0;
  (void)file;
  return ZB_RC_OK;
}

ZRESULT CheckPngData(const FileInfo& file, const ByteReader& in) {
  uint64_t at = file.pngIdatStart;
  for (uint32_t n = 0; n < kMaxChunks; ++n) {
    uint8_t head[8];
    if (!in.Read(at, head, 8)) return kRcBadFileData;
    // The first chunk of another type ends the check successfully. That is enough because
    // ReadHeader has already required the image data to be one unbroken run.
    if (Be32(head + 4) != Type("IDAT")) return ZB_RC_OK;
    const uint32_t length = Be32(head);
    if (length > kMaxChunk || !ChunkCrcMatches(in, at, length)) return kRcBadFileData;
    at += 12 + uint64_t(length);
  }
  // Reached only if kMaxChunks chunks in a row were image data.
  return kRcBadFileData;
}

}  // namespace zorwic
