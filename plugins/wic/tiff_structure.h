// TIFF directories as the plug-in reads and rewrites them: classic and BigTIFF, either
// byte order, at any base offset (so the Exif block of a JPEG file is read the same way).
// Portable; the page edits (tiff_edit.cpp) and the page reader build on it.
#pragma once

#include "wic_common.h"

namespace zorwic {

// Where a TIFF structure lives and how its numbers are written.
struct TiffLayout {
  uint64_t base = 0;  // offsets in the file count from here
  uint64_t limit = 0;  // end of the structure's bytes (absolute)
  bool big = false;  // BigTIFF: 8-byte offsets and counts, 20-byte entries
  bool bigEndian = false;  // "MM"
};

// Field types (TIFF 6 and BigTIFF).
enum : uint16_t {
  kTiffByte = 1, kTiffAscii = 2, kTiffShort = 3, kTiffLong = 4, kTiffRational = 5, kTiffSByte = 6, kTiffUndefined = 7, kTiffSShort = 8, kTiffSLong = 9,
  kTiffSRational = 10, kTiffFloat = 11, kTiffDouble = 12, kTiffIfd = 13, kTiffLong8 = 16, kTiffSLong8 = 17, kTiffIfd8 = 18
};
// Bytes of one value of a field type; 0 for an unknown type.
uint32_t TiffTypeSize(uint16_t type);

// Tags the plug-in reads or relocates.
enum : uint16_t {
  kTagSubfileType = 254, kTagWidth = 256, kTagLength = 257, kTagBitsPerSample = 258, kTagCompression = 259, kTagPhotometric = 262, kTagStripOffsets = 273,
  kTagOrientation = 274, kTagSamplesPerPixel = 277, kTagRowsPerStrip = 278, kTagStripByteCounts = 279, kTagXResolution = 282, kTagYResolution = 283,
  kTagPlanarConfig = 284, kTagFreeOffsets = 288, kTagFreeByteCounts = 289, kTagResolutionUnit = 296, kTagPredictor = 317, kTagColorMap = 320,
  kTagTileWidth = 322, kTagTileLength = 323, kTagTileOffsets = 324, kTagTileByteCounts = 325, kTagSubIfds = 330, kTagExtraSamples = 338,
  kTagSampleFormat = 339, kTagJpegInterchange = 513, kTagJpegInterchangeLength = 514, kTagJpegQTables = 519, kTagJpegDcTables = 520,
  kTagJpegAcTables = 521, kTagExifIfd = 34665, kTagGpsIfd = 34853, kTagInteropIfd = 40965
};

struct TiffEntry {
  uint16_t tag, type;
  uint64_t count;
  uint64_t valuePos;  // absolute position of the first value byte (inline or not)
  uint64_t byteSize;  // count * type size
};

// Reads the header at `base`: the layout and the first directory's offset. False when
// the bytes are no TIFF header.
bool ReadTiffHeader(const ByteReader& in, uint64_t base, uint64_t limit, TiffLayout* layout, uint64_t* firstIfd);

// Reads one directory (sorted or not, as stored). Every entry's values lie inside the
// structure (else kRcBadFileData); *next is the following directory's offset (0: none).
ZRESULT ReadTiffDirectory(const ByteReader& in, const TiffLayout& layout, uint64_t ifd, Array<TiffEntry>* entries, uint64_t* next);

// The main directory chain: offsets in order, loops and overlong chains refused.
ZRESULT ReadTiffChain(const ByteReader& in, const TiffLayout& layout, uint64_t firstIfd, Array<uint64_t>* ifds);

// Values of an entry. Unsigned integer types (BYTE, SHORT, LONG, LONG8, IFD, IFD8) only.
bool TiffValue(const ByteReader& in, const TiffLayout& layout, const TiffEntry& e, uint64_t index, uint64_t* value);
bool TiffRational(const ByteReader& in, const TiffLayout& layout, const TiffEntry& e, uint64_t* numerator, uint64_t* denominator);
const TiffEntry* FindTiffEntry(const Array<TiffEntry>& entries, uint16_t tag);
// The first value of `tag`, or `fallback` when the entry is missing or unreadable.
uint64_t TiffScalar(const ByteReader& in, const TiffLayout& layout, const Array<TiffEntry>& entries, uint16_t tag, uint64_t fallback);

// Numbers in the layout's byte order.
uint16_t TiffGet16(const TiffLayout& layout, const uint8_t* p);
uint32_t TiffGet32(const TiffLayout& layout, const uint8_t* p);
uint64_t TiffGet64(const TiffLayout& layout, const uint8_t* p);
void TiffPut16(const TiffLayout& layout, uint8_t* p, uint32_t v);
void TiffPut32(const TiffLayout& layout, uint8_t* p, uint32_t v);
void TiffPut64(const TiffLayout& layout, uint8_t* p, uint64_t v);

// ---- Page edits (tiff_edit.cpp) --------------------------------------------------------
// One page of a new file: a directory of a source structure. Its entries and the data
// they point to (strips, tiles, values, Exif and GPS blocks) are copied as they are;
// only offsets change.
struct TiffPageSource {
  const ByteReader* in;
  const TiffLayout* layout;
  uint64_t ifd;
};

// Writes a complete TIFF file holding `pages` in that order into `out` (at its start,
// which must be empty), in `target`'s variant and byte order. Progress: one tick a page.
ZRESULT WriteTiffFile(const TiffPageSource* pages, uint64_t count, const TiffLayout& target, DSIO_* out, DCallback_* progress);

// Rewrites `stream` (a TIFF file of `ifds`) with its pages in a new order: page i of the
// new file is `order[i]` of the old one, or the next page of `inserted` (a TIFF built by
// the encoder, pages taken in order) where order[i] == -1. The new file is built in
// memory first: a failure leaves the stream as it was.
ZRESULT RewriteTiff(DSIO_* stream, const int64_t* order, uint64_t count, DSIO_* inserted, DCallback_* progress);

}  // namespace zorwic
