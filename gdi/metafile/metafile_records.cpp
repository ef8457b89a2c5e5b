// The header tests and the record walk of the metafile module (metafile_records.h).
//
// Each check below bounds what a metafile player reads for one record: the record's own
// words, its strings and point lists, the bitmaps it carries (header, colour table,
// bits) and the object slots it names. Where players are known to read a field in more
// than one way (a colour table of 2- or 4-byte entries, a palette index taken from
// another word), the check takes the widest reading, so that every reading stays
// inside the checked bytes. Sizes are computed in 64 bits throughout.
#include "gdi/metafile/metafile_records.h"

#include <string.h>

namespace zor::mf {

namespace {

inline uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) { return uint32_t(Get16(p)) | (uint32_t(Get16(p + 2)) << 16); }
inline int32_t GetS32(const uint8_t* p) { return int32_t(Get32(p)); }
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  Put16(p, uint16_t(v));
  Put16(p + 2, uint16_t(v >> 16));
}

constexpr int32_t kProbeCertain = 1;
constexpr int32_t kProbePossible = 3;
constexpr int32_t kProbeNo = 4;

// ---- Bitmaps carried by records --------------------------------------------------------

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiJpeg = 4, kBiPng = 5, kBiAlphaBitfields = 6;
// A compressed bitmap may claim any size while carrying few bytes: what it unpacks to is
// bounded instead (1 GiB of pixels).
constexpr uint64_t kMaxUnpackedBitmap = uint64_t(1) << 30;

struct DibSize {
  uint64_t header;  // header, masks and colour table
  uint64_t bits;  // bytes of pixel data a player reads
};

// How a record says its colour table is stored: RGB entries (0), 16-bit palette indices
// (1), or none at all (2, a monochrome brush). kUsageWidest stands for a usage the
// record does not give reliably: the widest reading (RGB entries) is checked.
constexpr uint32_t kUsagePaletteIndices = 1, kUsageMono = 2, kUsageWidest = 0xFFFFFFFFu;

// Measures the DIB whose header starts at `p`, with `avail` bytes readable there. `rows`
// limits the rows read (0: all of them). False when it is not a bitmap a player can use.
bool MeasureDib(const uint8_t* p, uint64_t avail, uint64_t rows, uint32_t usage, DibSize* out) {
  if (avail < 12) return false;
  const uint32_t headerSize = Get32(p);
  uint64_t width, height, bpp, compression = kBiRgb, colours, entry, masks = 0, sizeImage = 0;
  if (headerSize == 12) {
    width = Get16(p + 4);
    height = Get16(p + 6);
    bpp = Get16(p + 10);
    colours = bpp <= 8 ? (uint64_t(1) << bpp) : 0;
    entry = usage == kUsagePaletteIndices ? 2 : 3;  // RGBTRIPLE
  } else {
    if (headerSize < 40 || headerSize > avail) return false;
    const int32_t w = GetS32(p + 4), h = GetS32(p + 8);
    if (w <= 0 || h == 0 || h == INT32_MIN) return false;
    width = uint64_t(w);
    height = uint64_t(h < 0 ? -int64_t(h) : int64_t(h));
    bpp = Get16(p + 14);
    compression = Get32(p + 16);
    sizeImage = Get32(p + 20);
    const uint64_t used = Get32(p + 32);
    // No table for depths above 8, nor for the depth 0 of JPEG and PNG bitmaps.
    colours = used ? used : (bpp >= 1 && bpp <= 8 ? (uint64_t(1) << bpp) : 0);
    entry = usage == kUsagePaletteIndices ? 2 : 4;  // RGBQUAD
    if (headerSize == 40 && compression == kBiBitfields) masks = 12;
    if (headerSize == 40 && compression == kBiAlphaBitfields) masks = 16;
  }
  if (width == 0 || height == 0) return false;
  if (usage == kUsageMono) colours = 0;
  out->header = headerSize + masks + colours * entry;
  const uint64_t stride = (width * bpp + 31) / 32 * 4;  // width < 2^31, bpp < 2^16
  uint64_t unpacked;
  if (__builtin_mul_overflow(stride, height, &unpacked)) return false;
  switch (compression) {
    case kBiRgb:
      if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
      break;
    case kBiBitfields:
    case kBiAlphaBitfields:
      if (bpp != 16 && bpp != 32) return false;
      break;
    case kBiRle8:
    case kBiRle4:
      if (bpp != (compression == kBiRle8 ? 8u : 4u)) return false;
      [[fallthrough]];
    case kBiJpeg:
    case kBiPng:
      if (sizeImage == 0 || unpacked > kMaxUnpackedBitmap) return false;
      out->bits = sizeImage;
      return true;
    default: return false;
  }
  const uint64_t readRows = rows && rows < height ? rows : height;
  out->bits = stride * readRows;
  return true;
}

// A header, colour table and bits stored one after the other in `avail` bytes.
bool PackedDibFits(const uint8_t* p, uint64_t avail, uint32_t usage) {
  DibSize size;
  return MeasureDib(p, avail, 0, usage, &size) && size.header <= avail && size.bits <= avail - size.header;
}

// The usage a record states, as far as it is one of the three that exist.
uint32_t UsageOf(uint32_t stated) { return stated <= kUsageMono ? stated : kUsageWidest; }

// A bitmap of an enhanced metafile record: header at offInfo (cbInfo bytes), bits at
// offBits (cbBits bytes), offsets from the record's start.
struct SplitDib {
  uint32_t offInfo, cbInfo, offBits, cbBits;
};

SplitDib DibAt(const uint8_t* rec, size_t at) { return {Get32(rec + at), Get32(rec + at + 4), Get32(rec + at + 8), Get32(rec + at + 12)}; }

bool SplitDibFits(const uint8_t* rec, uint64_t size, const SplitDib& d, uint64_t rows, uint32_t usage) {
  if (d.offInfo < 8 || uint64_t(d.offInfo) + d.cbInfo > size || uint64_t(d.offBits) + d.cbBits > size) return false;
  DibSize dib;
  return MeasureDib(rec + d.offInfo, d.cbInfo, rows, usage, &dib) && dib.header <= d.cbInfo && dib.bits <= d.cbBits;
}

// An optional bitmap (the four fields at `at`, its usage at `usageAt`): none when its
// header size is 0, and then written as none (all four 0) so that no player looks for
// one.
bool OptionalDibFits(uint8_t* rec, uint64_t size, size_t at, size_t usageAt) {
  const SplitDib d = DibAt(rec, at);
  if (d.cbInfo == 0) {
    memset(rec + at, 0, 16);
    return true;
  }
  return SplitDibFits(rec, size, d, 0, UsageOf(Get32(rec + usageAt)));
}

// ---- Standard metafiles ----------------------------------------------------------------

namespace wmf {

constexpr uint16_t kEof = 0x0000;
constexpr uint16_t kSetRelAbs = 0x0105;  // what a neutralised record becomes: draws nothing

// Functions with a fixed parameter count (words a player reads).
struct FixedRecord {
  uint16_t function;
  uint8_t words;
};
constexpr FixedRecord kFixed[] = {
    {0x001E, 0},  // SAVEDC
    {0x0035, 0},  // REALIZEPALETTE
    {0x0102, 1},  // SETBKMODE
    {0x0103, 1},  // SETMAPMODE
    {0x0104, 1},  // SETROP2
    {0x0105, 0},  // SETRELABS (also what neutralised records are)
    {0x0106, 1},  // SETPOLYFILLMODE
    {0x0107, 1},  // SETSTRETCHBLTMODE
    {0x0108, 1},  // SETTEXTCHAREXTRA
    {0x0127, 1},  // RESTOREDC
    {0x012E, 1},  // SETTEXTALIGN
    {0x0139, 1},  // RESIZEPALETTE
    {0x0149, 2},  // SETLAYOUT
    {0x0201, 2},  // SETBKCOLOR
    {0x0209, 2},  // SETTEXTCOLOR
    {0x020A, 2},  // SETTEXTJUSTIFICATION
    {0x020B, 2},  // SETWINDOWORG
    {0x020C, 2},  // SETWINDOWEXT
    {0x020D, 2},  // SETVIEWPORTORG
    {0x020E, 2},  // SETVIEWPORTEXT
    {0x020F, 2},  // OFFSETWINDOWORG
    {0x0211, 2},  // OFFSETVIEWPORTORG
    {0x0213, 2},  // LINETO
    {0x0214, 2},  // MOVETO
    {0x0220, 2},  // OFFSETCLIPRGN
    {0x0231, 2},  // SETMAPPERFLAGS
    {0x02FA, 5},  // CREATEPENINDIRECT
    {0x02FC, 4},  // CREATEBRUSHINDIRECT
    {0x0410, 4},  // SCALEWINDOWEXT
    {0x0412, 4},  // SCALEVIEWPORTEXT
    {0x0415, 4},  // EXCLUDECLIPRECT
    {0x0416, 4},  // INTERSECTCLIPRECT
    {0x0418, 4},  // ELLIPSE
    {0x0419, 4},  // FLOODFILL
    {0x041B, 4},  // RECTANGLE
    {0x041F, 4},  // SETPIXEL
    {0x0548, 5},  // EXTFLOODFILL
    {0x061C, 6},  // ROUNDRECT
    {0x061D, 6},  // PATBLT
    {0x0817, 8},  // ARC
    {0x081A, 8},  // PIE
    {0x0830, 8},  // CHORD
};

// Functions that name object slots: the parameter words holding the slot, and the words
// of the record they need. A slot of 0 in SELECTCLIPREGION means "no region".
struct SlotRecord {
  uint16_t function;
  uint8_t words;
  uint8_t slots[2];
  uint8_t slotCount;
};
constexpr SlotRecord kSlots[] = {
    {0x012A, 1, {0, 0}, 1},  // INVERTREGION
    {0x012B, 1, {0, 0}, 1},  // PAINTREGION
    {0x012C, 1, {0, 0}, 1},  // SELECTCLIPREGION
    {0x012D, 1, {0, 0}, 1},  // SELECTOBJECT
    {0x01F0, 1, {0, 0}, 1},  // DELETEOBJECT
    {0x0228, 2, {0, 1}, 2},  // FILLREGION
    {0x0429, 4, {2, 3}, 2},  // FRAMEREGION
};
constexpr uint16_t kSelectPalette = 0x0234;

constexpr uint16_t kDibCreatePatternBrush = 0x0142;
constexpr uint16_t kCreatePatternBrush = 0x01F9;
constexpr uint16_t kSetPalEntries = 0x0037;
constexpr uint16_t kCreatePalette = 0x00F7;
constexpr uint16_t kCreateFontIndirect = 0x02FB;
constexpr uint16_t kPolygon = 0x0324;
constexpr uint16_t kPolyline = 0x0325;
constexpr uint16_t kAnimatePalette = 0x0436;
constexpr uint16_t kTextOut = 0x0521;
constexpr uint16_t kPolyPolygon = 0x0538;
constexpr uint16_t kEscape = 0x0626;
constexpr uint16_t kCreateRegion = 0x06FF;
constexpr uint16_t kBitBlt = 0x0922;
constexpr uint16_t kDibBitBlt = 0x0940;
constexpr uint16_t kExtTextOut = 0x0A32;
constexpr uint16_t kStretchBlt = 0x0B23;
constexpr uint16_t kDibStretchBlt = 0x0B41;
constexpr uint16_t kSetDibToDev = 0x0D33;
constexpr uint16_t kStretchDib = 0x0F43;

struct Record {
  uint8_t* params;  // the parameter words
  uint64_t words;  // how many
  const uint8_t* dataEnd;  // end of what a player may read (the end record included)
  uint32_t objects;  // slots in the object table
  uint16_t Word(uint64_t i) const { return Get16(params + 2 * i); }
};

bool SlotOk(const Record& r, uint64_t word, bool zeroMeansNone) {
  const uint32_t slot = r.Word(word);
  return (zeroMeansNone && slot == 0) || slot < r.objects;
}

// A device-dependent bitmap (Bitmap16: type, width, height, width bytes, planes and
// bits per pixel) at parameter word `at`, its bits right after. Players read it either
// by its width bytes or by what width and depth give; both must fit.
bool Bitmap16Fits(const Record& r, uint64_t at) {
  if (r.words < at + 5) return false;
  const uint64_t width = r.Word(at + 1), height = r.Word(at + 2), widthBytes = r.Word(at + 3);
  const uint64_t planes = r.params[2 * (at + 4)], bpp = r.params[2 * (at + 4) + 1];
  const uint64_t avail = (r.words - at - 5) * 2;
  const uint64_t byDepth = (width * bpp + 15) / 16 * 2 * height * (planes ? planes : 1);
  return widthBytes * height <= avail && byDepth <= avail;
}

// The same record as one player reads it: width, height, planes and depth from fixed
// words, bits right after them. Depths a bitmap cannot have make that player refuse the
// record, which is safe.
bool WordsBitmapFits(const Record& r, uint64_t widthWord, uint64_t heightWord, uint64_t planesWord, uint64_t bppWord, uint64_t bitsWord) {
  if (r.words < bitsWord) return false;
  const uint64_t bpp = r.Word(bppWord);
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return true;
  const uint64_t width = r.Word(widthWord), height = r.Word(heightWord), planes = r.Word(planesWord);
  const uint64_t need = (width * bpp + 15) / 16 * 2 * height * planes;
  return need <= (r.words - bitsWord) * 2;
}

// A packed DIB at parameter word `at`. A colour table left implied (a count of 0 for
// depths up to 8) is written out as its full count, which means the same: one metafile
// recorder of the platform mishandles the implied count when it converts the record.
bool DibAtWord(const Record& r, uint64_t at, uint32_t usage) {
  if (r.words <= at) return false;
  uint8_t* dib = r.params + 2 * at;
  if (!PackedDibFits(dib, (r.words - at) * 2, usage)) return false;
  const uint32_t bpp = Get32(dib) >= 40 ? Get16(dib + 14) : 0;
  if (bpp >= 1 && bpp <= 8 && Get32(dib + 32) == 0) Put32(dib + 32, 1u << bpp);
  return true;
}

bool CheckVariable(uint16_t function, const Record& r, bool* known) {
  *known = true;
  const uint64_t n = r.words;
  switch (function) {
    case kPolygon:
    case kPolyline: {
      if (n < 1) return false;
      const int16_t count = int16_t(r.Word(0));
      return count >= 0 && 1 + 2 * uint64_t(count) <= n;
    }
    case kPolyPolygon: {
      if (n < 1) return false;
      const uint64_t polygons = r.Word(0);
      if (1 + polygons > n) return false;
      uint64_t points = 0;
      for (uint64_t i = 0; i < polygons; ++i) {
        const int16_t count = int16_t(r.Word(1 + i));
        if (count < 0) return false;
        points += uint64_t(count);
      }
      return 1 + polygons + 2 * points <= n;
    }
    case kTextOut: {
      if (n < 1) return false;
      const int16_t count = int16_t(r.Word(0));
      return count >= 0 && 1 + (uint64_t(count) + 1) / 2 + 2 <= n;
    }
    case kExtTextOut: {
      if (n < 4) return false;
      const uint64_t count = r.Word(2);
      const bool rect = (r.Word(3) & 0x0006) != 0;  // ETO_OPAQUE | ETO_CLIPPED
      return 4 + (rect ? 4 : 0) + (count + 1) / 2 <= n;
    }
    case kEscape: return n >= 2 && 2 + (uint64_t(r.Word(1)) + 1) / 2 <= n;
    case kCreatePalette:
    case kSetPalEntries:
    case kAnimatePalette: return n >= 2 && 2 + 2 * uint64_t(r.Word(1)) <= n;
    case kCreateFontIndirect: {
      // LOGFONT16: 9 words, then a face name of up to 32 bytes that some players copy
      // whole: it must end inside the record, and its 32 bytes lie inside the data.
      if (n < 9 || r.params + 18 + 32 > r.dataEnd) return false;
      if (n >= 25) return true;
      return memchr(r.params + 18, 0, size_t(n * 2 - 18)) != nullptr;
    }
    case kCreateRegion: {
      if (n < 11) return false;
      const uint64_t scans = r.Word(5);
      uint64_t at = 11;
      for (uint64_t i = 0; i < scans; ++i) {
        if (at >= n) return false;
        const uint64_t count = r.Word(at);
        if (at + count + 4 > n) return false;
        at += count + 4;
      }
      return true;
    }
    case kSelectPalette:
      // One slot word by the format, but one player takes the slot from the word after
      // it: only a record that holds both, each a slot of the table, is safe.
      return n >= 2 && SlotOk(r, 0, false) && SlotOk(r, 1, false);
    // The transfers without a usage of their own are read both ways by players.
    case kDibCreatePatternBrush: return n >= 2 && DibAtWord(r, 2, UsageOf(r.Word(1)));
    case kCreatePatternBrush: return Bitmap16Fits(r, 0);
    case kDibBitBlt: return n == 9 || (n > 9 && DibAtWord(r, 8, kUsageWidest));  // 9 words: no bitmap
    case kDibStretchBlt: return n == 11 || (n > 11 && DibAtWord(r, 10, kUsageWidest));
    case kStretchDib: return n >= 3 && DibAtWord(r, 11, UsageOf(r.Word(2)));
    case kSetDibToDev: return n >= 1 && DibAtWord(r, 9, UsageOf(r.Word(0)));
    case kBitBlt: return n == 9 || (n > 9 && Bitmap16Fits(r, 8) && WordsBitmapFits(r, 7, 8, 10, 11, 12));
    case kStretchBlt: return n == 11 || (n > 11 && Bitmap16Fits(r, 10) && WordsBitmapFits(r, 10, 11, 13, 14, 15));
    default: *known = false; return true;
  }
}

// True when a player may take the record as it is.
bool CheckRecord(uint16_t function, const Record& r) {
  for (const FixedRecord& f : kFixed)
    if (f.function == function) return r.words >= f.words;
  for (const SlotRecord& s : kSlots) {
    if (s.function != function) continue;
    if (r.words < s.words) return false;
    for (uint8_t i = 0; i < s.slotCount; ++i)
      if (!SlotOk(r, s.slots[i], function == 0x012C)) return false;
    return true;
  }
  bool known = false;
  const bool ok = CheckVariable(function, r, &known);
  // Functions no player draws are left alone: players skip them.
  return known ? ok : true;
}

}  // namespace wmf

// ---- Enhanced metafiles ----------------------------------------------------------------

namespace emf {

constexpr uint32_t kHeader = 1, kEof = 14, kComment = 70, kRealizePalette = 52;
constexpr uint32_t kStockBit = 0x80000000u, kStockLast = 19;  // DC_PEN

struct Record {
  uint8_t* rec;
  uint64_t size;
  uint32_t handles;  // entries of the object table (entry 0 is the metafile itself)
  uint32_t At(uint64_t off) const { return Get32(rec + off); }
};

bool TableSlot(const Record& r, uint64_t off) {
  const uint32_t slot = r.At(off);
  return slot != 0 && slot < r.handles;
}
bool TableOrStock(const Record& r, uint64_t off) {
  const uint32_t slot = r.At(off);
  if (slot & kStockBit) return (slot & ~kStockBit) <= kStockLast;
  return slot != 0 && slot < r.handles;
}

// `count` items of `itemSize` bytes at `at`, inside the record.
bool Fits(const Record& r, uint64_t at, uint64_t count, uint64_t itemSize) {
  uint64_t bytes;
  return !__builtin_mul_overflow(count, itemSize, &bytes) && at <= r.size && bytes <= r.size - at;
}

bool RegionFits(const Record& r, uint64_t at, uint64_t cb) {
  if (!Fits(r, at, cb, 1) || cb < 32) return false;
  const uint32_t headerSize = r.At(at), count = r.At(at + 8);
  return headerSize == 32 && 32 + 16 * uint64_t(count) <= cb;
}

// An EMRTEXT at `at` (strings of `charSize` bytes): the string and the spacing array.
bool TextFits(const Record& r, uint64_t at, uint64_t charSize) {
  if (!Fits(r, at, 40, 1)) return false;
  const uint64_t chars = r.At(at + 8), offString = r.At(at + 12), options = r.At(at + 16), offDx = r.At(at + 36);
  if (chars && !Fits(r, offString, chars, charSize)) return false;
  const uint64_t dxPerChar = (options & 0x2000) ? 8 : 4;  // ETO_PDY: x and y
  return offDx == 0 || Fits(r, offDx, chars, dxPerChar);
}

bool PolyFits(const Record& r, uint64_t pointSize) { return r.size >= 28 && Fits(r, 28, r.At(24), pointSize); }
bool PolyPolyFits(const Record& r, uint64_t pointSize) {
  if (r.size < 32) return false;
  const uint64_t polygons = r.At(24), points = r.At(28);
  if (!Fits(r, 32, polygons, 4)) return false;
  uint64_t sum = 0;
  for (uint64_t i = 0; i < polygons; ++i) sum += r.At(32 + 4 * i);
  return sum <= points && Fits(r, 32 + 4 * polygons, points, pointSize);
}
bool PolyDrawFits(const Record& r, uint64_t pointSize) {
  if (r.size < 28) return false;
  const uint64_t points = r.At(24);
  return Fits(r, 28, points, pointSize) && Fits(r, 28 + points * pointSize, points, 1);
}
// `fixed` bytes, then the byte counts at countOffsets[] followed by that many bytes.
bool TrailingBytesFit(const Record& r, uint64_t fixed, uint64_t countA, uint64_t countB = 0) {
  if (r.size < fixed) return false;
  uint64_t extra = r.At(countA);
  if (countB) extra += r.At(countB);
  return Fits(r, fixed, extra, 1);
}

bool GradientFits(const Record& r) {
  if (r.size < 36) return false;
  const uint64_t vertices = r.At(24), items = r.At(28), mode = r.At(32);
  if (mode > 2 || !Fits(r, 36, vertices, 16)) return false;
  const uint64_t itemSize = mode == 2 ? 12 : 8;  // GRADIENT_TRIANGLE or GRADIENT_RECT
  const uint64_t at = 36 + 16 * vertices;
  if (!Fits(r, at, items, itemSize)) return false;
  for (uint64_t i = 0; i < items * (itemSize / 4); ++i)
    if (r.At(at + 4 * i) >= vertices) return false;
  return true;
}

bool CheckRecord(uint32_t type, const Record& r) {
  const uint64_t size = r.size;
  switch (type) {
    case 2: case 3: case 4: case 5: case 6: return PolyFits(r, 8);  // POLYBEZIER .. POLYLINETO
    case 7: case 8: return PolyPolyFits(r, 8);  // POLYPOLYLINE, POLYPOLYGON
    case 9: case 10: case 11: case 12: case 13: return size >= 16;  // window/viewport ext/org, brush org
    case 15: return size >= 20;  // SETPIXELV
    case 16: case 17: case 18: case 19: case 20: case 21: case 22: return size >= 12;
    case 23: return size >= 32;  // SETCOLORADJUSTMENT
    case 24: case 25: return size >= 12;  // text and background colour
    case 26: case 27: return size >= 16;  // OFFSETCLIPRGN, MOVETOEX
    case 28: case 33: return size >= 8;  // SETMETARGN, SAVEDC
    case 29: case 30: case 31: case 32: return size >= 24;  // clip rects, scale extents
    case 34: return size >= 12;  // RESTOREDC
    case 35: return size >= 32;  // SETWORLDTRANSFORM
    case 36: return size >= 36;  // MODIFYWORLDTRANSFORM
    case 37: return size >= 12 && TableOrStock(r, 8);  // SELECTOBJECT
    case 38: return size >= 28 && TableSlot(r, 8);  // CREATEPEN
    case 39: return size >= 24 && TableSlot(r, 8);  // CREATEBRUSHINDIRECT
    case 40: return size >= 12 && TableSlot(r, 8);  // DELETEOBJECT
    case 41: return size >= 28;  // ANGLEARC
    case 42: case 43: return size >= 24;  // ELLIPSE, RECTANGLE
    case 44: return size >= 32;  // ROUNDRECT
    case 45: case 46: case 47: case 55: return size >= 40;  // ARC, CHORD, PIE, ARCTO
    case 48: return size >= 12 && TableOrStock(r, 8);  // SELECTPALETTE
    case 49: return size >= 16 && TableSlot(r, 8) && Fits(r, 16, Get16(r.rec + 14), 4);  // CREATEPALETTE
    case 50: return size >= 20 && TableSlot(r, 8) && Fits(r, 20, r.At(16), 4);  // SETPALETTEENTRIES
    case 51: return size >= 16 && TableSlot(r, 8);  // RESIZEPALETTE
    case 52: return true;  // REALIZEPALETTE
    case 53: return size >= 24;  // EXTFLOODFILL
    case 54: return size >= 16;  // LINETO
    case 56: return PolyDrawFits(r, 8);
    case 57: case 58: case 67: return size >= 12;  // arc direction, miter limit, SELECTCLIPPATH
    case 59: case 60: case 61: case 65: case 66: case 68: return true;  // path brackets
    case 62: case 63: case 64: return size >= 24;  // FILLPATH, STROKEANDFILLPATH, STROKEPATH
    case 70: return TrailingBytesFit(r, 12, 8);  // GDICOMMENT
    case 71: return size >= 32 && TableSlot(r, 28) && RegionFits(r, 32, r.At(24));  // FILLRGN
    case 72: return size >= 40 && TableSlot(r, 28) && RegionFits(r, 40, r.At(24));  // FRAMERGN (stroke size at 32)
    case 73: case 74: return size >= 28 && RegionFits(r, 28, r.At(24));  // INVERTRGN, PAINTRGN
    case 75: {  // EXTSELECTCLIPRGN: no region data means the default clip
      if (size < 16) return false;
      const uint64_t cb = r.At(8);
      return cb == 0 || RegionFits(r, 16, cb);
    }
    case 76: return size >= 100 && OptionalDibFits(r.rec, size, 84, 80);  // BITBLT
    case 77: return size >= 108 && OptionalDibFits(r.rec, size, 84, 80);  // STRETCHBLT
    case 78: return size >= 128 && OptionalDibFits(r.rec, size, 84, 80) && OptionalDibFits(r.rec, size, 112, 108);  // MASKBLT
    case 79: return size >= 140 && OptionalDibFits(r.rec, size, 96, 92) && OptionalDibFits(r.rec, size, 124, 120);  // PLGBLT
    case 80: return size >= 76 && SplitDibFits(r.rec, size, DibAt(r.rec, 48), r.At(72), UsageOf(r.At(64)));  // SETDIBITSTODEVICE: cScans rows
    case 81: return size >= 80 && SplitDibFits(r.rec, size, DibAt(r.rec, 48), 0, UsageOf(r.At(64)));  // STRETCHDIBITS
    case 82: return size >= 104 && TableSlot(r, 8);  // EXTCREATEFONTINDIRECTW (LOGFONTW at least)
    case 83: return size >= 76 && TextFits(r, 36, 1);  // EXTTEXTOUTA
    case 84: return size >= 76 && TextFits(r, 36, 2);  // EXTTEXTOUTW
    case 85: case 86: case 87: case 88: case 89: return PolyFits(r, 4);  // 16-bit point lists
    case 90: case 91: return PolyPolyFits(r, 4);
    case 92: return PolyDrawFits(r, 4);
    case 93: case 94: return size >= 32 && TableSlot(r, 8) && SplitDibFits(r.rec, size, DibAt(r.rec, 16), 0, UsageOf(r.At(12)));  // mono / DIB pattern brush
    case 95: return size >= 52 && TableSlot(r, 8) && OptionalDibFits(r.rec, size, 12, 40) && Fits(r, 52, r.At(48), 4);  // EXTCREATEPEN
    case 96: case 97: {  // POLYTEXTOUTA, POLYTEXTOUTW
      if (size < 40) return false;
      const uint64_t strings = r.At(36);
      if (!Fits(r, 40, strings, 40)) return false;
      for (uint64_t i = 0; i < strings; ++i)
        if (!TextFits(r, 40 + 40 * i, type == 96 ? 1 : 2)) return false;
      return true;
    }
    case 98: return size >= 12;  // SETICMMODE
    case 99: return size >= 340 && TableSlot(r, 8);  // CREATECOLORSPACE
    case 100: case 101: return size >= 12 && TableSlot(r, 8);  // SETCOLORSPACE, DELETECOLORSPACE
    case 102: return TrailingBytesFit(r, 12, 8);  // GLSRECORD
    case 103: return TrailingBytesFit(r, 28, 24);  // GLSBOUNDEDRECORD
    case 104: return size >= 48;  // PIXELFORMAT
    case 105: case 106: return TrailingBytesFit(r, 16, 12);  // DRAWESCAPE, EXTESCAPE
    case 108: {  // SMALLTEXTOUT
      if (size < 36) return false;
      const uint64_t chars = r.At(16), options = r.At(20);
      const uint64_t at = 36 + ((options & 0x100) ? 0 : 16);  // ETO_NO_RECT
      return Fits(r, at, chars, (options & 0x200) ? 1 : 2);  // ETO_SMALL_CHARS
    }
    case 109: return size >= 16;  // FORCEUFIMAPPING
    case 110: return TrailingBytesFit(r, 20, 12, 16);  // NAMEDESCAPE
    case 111: return size >= 24;  // COLORCORRECTPALETTE
    case 112: case 113: case 121: return TrailingBytesFit(r, 20, 12, 16);  // ICM profiles, COLORMATCHTOTARGETW
    case 114: case 116: return size >= 108 && OptionalDibFits(r.rec, size, 84, 80);  // ALPHABLEND, TRANSPARENTBLT
    case 115: return size >= 12;  // SETLAYOUT
    case 118: return GradientFits(r);
    case 119: return size >= 12 && Fits(r, 12, uint64_t(r.At(8)) + 1, 8);  // SETLINKEDUFIS
    case 120: return size >= 16;  // SETTEXTJUSTIFICATION
    case 122: return size >= 608 && TableSlot(r, 8) && Fits(r, 608, r.At(604), 1);  // CREATECOLORSPACEW
    default: return true;  // nothing a player draws from
  }
}

void Neutralise(uint8_t* rec, uint64_t size) {
  if (size >= 12) {
    Put32(rec, kComment);
    Put32(rec + 8, uint32_t(size - 12));
  } else {
    Put32(rec, kRealizePalette);
  }
}

}  // namespace emf

}  // namespace

// ---- Probes ------------------------------------------------------------------------------

int32_t ProbePlaceable(const uint8_t* head, size_t size) {
  return size >= kPlaceableHeaderSize && Get32(head) == kPlaceableKey ? kProbeCertain : kProbeNo;
}

int32_t ProbeEnhanced(const uint8_t* head, size_t size) {
  return size >= kEnhancedProbeSize && Get32(head + 40) == kEnhancedSignature ? kProbeCertain : kProbeNo;
}

int32_t ProbeStandard(const uint8_t* head, size_t size) {
  if (size < kStandardHeaderSize) return kProbeNo;
  if (Get16(head) != 1 || Get16(head + 2) != 9 || Get16(head + 4) >= 0x700) return kProbeNo;
  return Get16(head + 16) != 0 ? kProbePossible : kProbeCertain;
}

// ---- Placeable metafiles ------------------------------------------------------------------

bool ReadPlaceableHeader(const uint8_t* data, size_t size, PlaceableHeader* out) {
  if (size < kPlaceableHeaderSize || Get32(data) != kPlaceableKey) return false;
  out->left = int16_t(Get16(data + 6));
  out->top = int16_t(Get16(data + 8));
  out->right = int16_t(Get16(data + 10));
  out->bottom = int16_t(Get16(data + 12));
  out->unitsPerInch = Get16(data + 14);
  return true;
}

size_t PlaceableBodySize(size_t size) {
  if (size < kPlaceableHeaderSize + kStandardHeaderSize) return 0;
  return size - kPlaceableHeaderSize + kWindowRecordsSize;
}

bool BuildPlaceableBody(const uint8_t* file, size_t size, const PlaceableHeader& box, uint8_t* out) {
  if (PlaceableBodySize(size) == 0) return false;
  const uint8_t* body = file + kPlaceableHeaderSize;
  memcpy(out, body, kStandardHeaderSize);
  uint8_t* r = out + kStandardHeaderSize;
  // SETWINDOWORG and SETWINDOWEXT: 5 words each, the y value first.
  Put32(r, 5);
  Put16(r + 4, 0x020B);
  Put16(r + 6, uint16_t(box.top));
  Put16(r + 8, uint16_t(box.left));
  Put32(r + 10, 5);
  Put16(r + 14, 0x020C);
  Put16(r + 16, uint16_t(int32_t(box.bottom) - box.top));
  Put16(r + 18, uint16_t(int32_t(box.right) - box.left));
  memcpy(out + kStandardHeaderSize + kWindowRecordsSize, body + kStandardHeaderSize, size - kPlaceableHeaderSize - kStandardHeaderSize);
  return true;
}

// ---- The walks ------------------------------------------------------------------------------

ZRESULT SanitizeStandardMetafile(uint8_t* data, size_t size, size_t capacity, WalkReport* report) {
  *report = WalkReport{};
  if (size < kStandardHeaderSize) return kRcNotMetafile;
  const uint16_t type = Get16(data);
  // Type 2 names a file the metafile is kept in; its bytes are the same as type 1's, and
  // a player must never go and open that file: it becomes type 1.
  if ((type != 1 && type != 2) || Get16(data + 2) != 9) return kRcNotMetafile;

  // The structure first: every record inside the data, up to the end record. What a
  // player may read ends with the end record (and the tail record put before it).
  size_t eof = kStandardHeaderSize, eofBytes = 0;
  for (;;) {
    if (size - eof < 6) return kRcNotMetafile;  // ends before its end record
    const uint64_t words = Get32(data + eof);
    if (words < 3 || words > (size - eof) / 2) return kRcNotMetafile;
    if (Get16(data + eof + 4) == wmf::kEof) {
      eofBytes = size_t(words * 2);
      break;
    }
    eof += size_t(words * 2);
  }
  const bool tail = capacity >= size && capacity - size >= kStandardTailSize;
  const uint8_t* readable = data + eof + eofBytes + (tail ? kStandardTailSize : 0);

  Put16(data, 1);
  const uint32_t objects = Get16(data + 10);
  uint32_t largest = uint32_t(eofBytes / 2);
  for (size_t at = kStandardHeaderSize; at < eof;) {
    const uint64_t words = Get32(data + at);
    const uint16_t function = Get16(data + at + 4);
    ++report->records;
    if (words > largest) largest = uint32_t(words);
    const wmf::Record record = {data + at + 6, words - 3, readable, objects};
    if (!wmf::CheckRecord(function, record)) {
      Put16(data + at + 4, wmf::kSetRelAbs);
      ++report->neutralised;
    }
    at += size_t(words * 2);
  }
  ++report->records;  // the end record
  size_t length = eof + eofBytes;
  if (tail) {
    memmove(data + eof + kStandardTailSize, data + eof, eofBytes);
    memset(data + eof, 0, kStandardTailSize);
    Put32(data + eof, uint32_t(kStandardTailSize / 2));
    Put16(data + eof + 4, wmf::kSetRelAbs);
    length += kStandardTailSize;
    if (kStandardTailSize / 2 > largest) largest = uint32_t(kStandardTailSize / 2);
  }
  // The header now describes exactly the walked records.
  Put32(data + 6, uint32_t(length / 2));
  Put32(data + 12, largest);
  report->length = length;
  return 0;
}

ZRESULT SanitizeEnhancedMetafile(uint8_t* data, size_t size, WalkReport* report) {
  *report = WalkReport{};
  if (size < kEnhancedHeaderMinSize || size > UINT32_MAX) return kRcNotMetafile;
  const uint64_t headerSize = Get32(data + 4);
  if (Get32(data) != emf::kHeader || Get32(data + 40) != kEnhancedSignature) return kRcNotMetafile;
  if (headerSize < kEnhancedHeaderMinSize || headerSize % 4 || headerSize > size) return kRcNotMetafile;
  // The frame, the reference device's pixels and its millimetres scale every picture
  // that is played: none of them may be empty.
  const int64_t frameWidth = int64_t(GetS32(data + 32)) - GetS32(data + 24);
  const int64_t frameHeight = int64_t(GetS32(data + 36)) - GetS32(data + 28);
  if (frameWidth <= 0 || frameHeight <= 0 || frameWidth > INT32_MAX || frameHeight > INT32_MAX) return kRcNotMetafile;
  if (GetS32(data + 72) <= 0 || GetS32(data + 76) <= 0 || GetS32(data + 80) <= 0 || GetS32(data + 84) <= 0) return kRcNotMetafile;
  // Entry 0 of the object table is the metafile itself, so it has at least one entry.
  if (Get16(data + 56) == 0) Put16(data + 56, 1);
  const uint32_t handles = Get16(data + 56);
  const uint64_t descriptionLength = Get32(data + 60), descriptionOffset = Get32(data + 64);
  if (descriptionLength &&
      (descriptionOffset < kEnhancedHeaderMinSize || descriptionOffset > headerSize || descriptionLength > (headerSize - descriptionOffset) / 2)) {
    Put32(data + 60, 0);
    Put32(data + 64, 0);
  }
  if (headerSize >= 100) {
    const uint64_t cb = Get32(data + 88), off = Get32(data + 92);
    if (cb && (off < kEnhancedHeaderMinSize || off > headerSize || cb > headerSize - off)) {
      Put32(data + 88, 0);
      Put32(data + 92, 0);
    }
  }

  size_t at = size_t(headerSize);
  report->records = 1;
  for (;;) {
    if (size - at < 8) return kRcNotMetafile;  // ends before its end record
    uint8_t* rec = data + at;
    const uint32_t type = Get32(rec);
    const uint64_t recordSize = Get32(rec + 4);
    if (recordSize < 8 || recordSize % 4 || recordSize > size - at) return kRcNotMetafile;
    ++report->records;
    if (type == emf::kEof) {
      if (recordSize < 20) return kRcNotMetafile;
      // The palette the end record carries must lie inside it, before its last word;
      // otherwise the metafile has none.
      const uint64_t entries = Get32(rec + 8), offset = Get32(rec + 12);
      if (entries && (offset < 16 || offset > recordSize - 4 || entries > (recordSize - 4 - offset) / 4)) Put32(rec + 8, 0);
      Put32(data + 68, Get32(rec + 8));
      at += size_t(recordSize);
      break;
    }
    const emf::Record record = {rec, recordSize, handles};
    if (type == emf::kHeader || !emf::CheckRecord(type, record)) {
      emf::Neutralise(rec, recordSize);
      ++report->neutralised;
    }
    at += size_t(recordSize);
  }
  Put32(data + 48, uint32_t(at));
  Put32(data + 52, report->records);
  report->length = at;
  return 0;
}

bool ReadEnhancedHeader(const uint8_t* data, size_t size, EnhancedHeader* out) {
  if (size < kEnhancedHeaderMinSize || Get32(data + 40) != kEnhancedSignature) return false;
  for (int i = 0; i < 4; ++i) {
    out->bounds[i] = GetS32(data + 8 + 4 * i);
    out->frame[i] = GetS32(data + 24 + 4 * i);
  }
  out->descriptionLength = Get32(data + 60);
  out->descriptionOffset = Get32(data + 64);
  return true;
}

}  // namespace zor::mf
