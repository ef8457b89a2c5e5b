// TIFF: headers, directories and the page description read from them.
#include "tiff_structure.h"

#include "file_structure.h"

namespace zorwic {
namespace {

// More directories than any real file holds; also bounds a hostile chain.
constexpr uint64_t kMaxPages = 65535;
// In a BigTIFF the entry count is a 64-bit number. Checking it against this cap before multiplying
// keeps the size of the entry table small (4096 * 20 = 81920 bytes), so the sum that finds the
// directory's end cannot be inflated by a huge count.
constexpr uint64_t kMaxEntries = 4096;
// Compressed TIFF data (LZW, Deflate, fax, JPEG) expands at most about this much.
constexpr uint64_t kMaxExpansion = 4096;

// A set of directory offsets for loop detection (open addressing, grown by doubling).
class OffsetSet {
 public:
  ~OffsetSet() { MKfree(m_slots); }
  // False when `v` was there already or memory is short (*full set then).
  bool Insert(uint64_t v, bool* outOfMemory) {
    *outOfMemory = false;
    // The table is kept at most half full, so the probe loop below is sure to meet an empty slot
    // and stop. With 64 slots the 32nd key still fits (32 * 2 = 64), while the 33rd insertion
    // grows the table to 128 first. The initial capacity of 0 makes the first insertion allocate.
    if ((m_count + 1) * 2 > m_capacity && !Grow()) {
      *outOfMemory = true;
      return false;
    }
    const uint64_t key = v + 1;  // 0 marks an empty slot
    // Linear probing with wrap-around. The mask replaces a modulo and works only because the
    // capacity is a power of two, which Grow keeps by starting at 64 and doubling.
    for (uint64_t i = Hash(key) & (m_capacity - 1);; i = (i + 1) & (m_capacity - 1)) {
      if (m_slots[i] == key) return false;
      if (m_slots[i] == 0) {
        m_slots[i] = key;
        ++m_count;
        return true;
      }
    }
  }

 private:
  // The multiplication spreads nearby offsets apart, and the shift discards the lowest product
  // bits, which depend only on the lowest bits of the key and would otherwise pick the slot.
  static uint64_t Hash(uint64_t k) { return (k * 0x9E3779B97F4A7C15ull) >> 7; }
  bool Grow() {
    const uint64_t capacity = m_capacity ? m_capacity * 2 : 64;
    uint64_t* slots = static_cast<uint64_t*>(MKallocI(size_t(capacity * sizeof(uint64_t)), 255));
    // The old table is still untouched here, so a failed allocation leaves the set usable.
    if (!slots) return false;
    memset(slots, 0, size_t(capacity * sizeof(uint64_t)));
    // A key's slot depends on the capacity, so the keys are placed afresh instead of copied in
    // order. They are distinct already, so finding an empty slot is enough and no comparison is
    // needed.
    for (uint64_t i = 0; i < m_capacity; ++i) {
      if (!m_slots[i]) continue;
      uint64_t j = Hash(m_slots[i]) & (capacity - 1);
      while (slots[j]) j = (j + 1) & (capacity - 1);
      slots[j] = m_slots[i];
    }
    MKfree(m_slots);
    m_slots = slots;
    m_capacity = capacity;
    return true;
  }
  uint64_t* m_slots = nullptr;
  uint64_t m_capacity = 0, m_count = 0;
};

}  // namespace

// Gives the bytes per value, where 0 means an unknown type. ReadTiffDirectory turns that 0 into a
// byteSize of UINT64_MAX, the mark TiffValue and the page copier test for. A rational counts as
// one value of 8 bytes, being two 32-bit numbers.
uint32_t TiffTypeSize(uint16_t type) {
  switch (type) {
    case kTiffByte:
    case kTiffAscii:
    case kTiffSByte:
    case kTiffUndefined: return 1;
    case kTiffShort:
    case kTiffSShort: return 2;
    case kTiffLong:
    case kTiffSLong:
    case kTiffFloat:
    case kTiffIfd: return 4;
    case kTiffRational:
    case kTiffSRational:
    case kTiffDouble:
    case kTiffLong8:
    case kTiffSLong8:
    case kTiffIfd8: return 8;
    default: return 0;
  }
}

uint16_t TiffGet16(const TiffLayout& l, const uint8_t* p) { return l.bigEndian ? Be16(p) : Le16(p); }
uint32_t TiffGet32(const TiffLayout& l, const uint8_t* p) { return l.bigEndian ? Be32(p) : Le32(p); }
uint64_t TiffGet64(const TiffLayout& l, const uint8_t* p) { return l.bigEndian ? Be64(p) : Le64(p); }
// Only the low 16 bits of `v` are stored; a larger value is cut without notice, so callers must
// check the range first.
void TiffPut16(const TiffLayout& l, uint8_t* p, uint32_t v) {
  if (l.bigEndian) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
  } else {
    PutLe16(p, v);
  }
}
void TiffPut32(const TiffLayout& l, uint8_t* p, uint32_t v) {
  if (l.bigEndian) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
  } else {
    PutLe32(p, v);
  }
}
void TiffPut64(const TiffLayout& l, uint8_t* p, uint64_t v) {
  if (l.bigEndian) {
    TiffPut32(l, p, uint32_t(v >> 32));
    TiffPut32(l, p + 4, uint32_t(v));
  } else {
    PutLe32(p, uint32_t(v));
    PutLe32(p + 4, uint32_t(v >> 32));
  }
}

// Both outputs are set only on success. The first directory's offset is handed on unchecked and
// relative to `base`; ReadTiffDirectory does the range check.
bool ReadTiffHeader(const ByteReader& in, uint64_t base, uint64_t limit, TiffLayout* layout, uint64_t* firstIfd) {
  uint8_t h[16];
  if (limit > in.Size() || base > limit || limit - base < 8 || !in.Read(base, h, 8)) return false;
  TiffLayout l;
  l.base = base;
  l.limit = limit;
  if (h[0] == 'I' && h[1] == 'I') l.bigEndian = false;
  else if (h[0] == 'M' && h[1] == 'M') l.bigEndian = true;
  else return false;
  const uint16_t magic = TiffGet16(l, h + 2);
  if (magic == 42) {
    *firstIfd = TiffGet32(l, h + 4);
  } else if (magic == 43) {
    // The BigTIFF header is 16 bytes long: after the magic come the offset size, which must be 8,
    // a zero word and a 64-bit directory offset. The second read starts at `base` again so that
    // the positions in `h` stay header positions.
    if (limit - base < 16 || !in.Read(base, h, 16) || TiffGet16(l, h + 4) != 8 || TiffGet16(l, h + 6) != 0) return false;
    l.big = true;
    *firstIfd = TiffGet64(l, h + 8);
  } else {
    return false;
  }
  *layout = l;
  return true;
}

// Entries are delivered in file order, duplicates included. On failure `entries` may hold the part
// read so far, so it is to be used only after success.
ZRESULT ReadTiffDirectory(const ByteReader& in, const TiffLayout& l, uint64_t ifd, Array<TiffEntry>* entries, uint64_t* next) {
  entries->Clear();
  *next = 0;
  const uint64_t span = l.limit - l.base;
  // Offsets count from `base`, and the first 8 bytes belong to the header in both forms, so no
  // directory can start there.
  if (ifd < 8 || ifd >= span) return kRcBadFileData;
  const uint64_t at = l.base + ifd;
  uint8_t b[20];
  uint64_t count;
  const uint32_t countBytes = l.big ? 8 : 2, entryBytes = l.big ? 20 : 12, inlineBytes = l.big ? 8 : 4;
  if (at + countBytes > l.limit || !in.Read(at, b, countBytes)) return kRcBadFileData;
  count = l.big ? TiffGet64(l, b) : TiffGet16(l, b);
  if (count == 0 || count > kMaxEntries) return kRcBadFileData;
  // The end includes the link to the next directory. A classic directory of 10 entries takes 2 +
  // 10 * 12 + 4 = 126 bytes.
  const uint64_t end = at + countBytes + count * entryBytes + inlineBytes;
  if (end > l.limit) return kRcBadFileData;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t pos = at + countBytes + i * entryBytes;
    if (!in.Read(pos, b, entryBytes)) return kRcBadFileData;
    TiffEntry e;
    e.tag = TiffGet16(l, b);
    e.type = TiffGet16(l, b + 2);
    e.count = l.big ? TiffGet64(l, b + 4) : TiffGet32(l, b + 4);
    const uint32_t size = TiffTypeSize(e.type);
    if (size == 0) {
      // An unknown field type: its values cannot be located, so the field is ignored.
      e.byteSize = UINT64_MAX;
      e.valuePos = 0;
    } else {
      // A BigTIFF count can be large enough for the product to wrap, which would make a huge field
      // look small enough to be inline.
      if (!MulU64(e.count, size, &e.byteSize)) return kRcBadFileData;
      const uint8_t* field = b + (l.big ? 12 : 8);
      // Short values sit in the entry itself, longer ones elsewhere with their offset in the
      // entry. In a classic file two SHORTs (4 bytes) are inline at pos + 8, but three (6 bytes)
      // are reached through an offset.
      if (e.byteSize <= inlineBytes) {
        e.valuePos = pos + (l.big ? 12 : 8);
      } else {
        const uint64_t offset = l.big ? TiffGet64(l, field) : TiffGet32(l, field);
        // Written as a subtraction because offset + byteSize could overflow with 64-bit offsets.
        // After this check valuePos is an absolute file position, so later reads need not add
        // `base` again.
        if (offset > span || e.byteSize > span - offset) return kRcBadFileData;
        e.valuePos = l.base + offset;
      }
    }
    if (!entries->Push(e)) return kRcOutOfMemory;
  }
  if (!in.Read(end - inlineBytes, b, inlineBytes)) return kRcBadFileData;
  *next = l.big ? TiffGet64(l, b) : TiffGet32(l, b);
  return ZB_RC_OK;
}

// Follows the links from directory to directory and collects the offsets of those that can be
// parsed. Each one is read in full, though only its link is used, so a broken directory is found
// here and not when its page is opened. A `first` of 0 yields no pages and is an error.
ZRESULT ReadTiffChain(const ByteReader& in, const TiffLayout& l, uint64_t first, Array<uint64_t>* ifds) {
  ifds->Clear();
  OffsetSet seen;
  Array<TiffEntry> entries;
  for (uint64_t ifd = first; ifd != 0;) {
    bool outOfMemory = false;
    // Too many pages fail the whole file; the list is not cut short, unlike after a loop or a
    // broken directory.
    if (ifds->size() >= kMaxPages) return kRcImageTooLarge;
    if (!seen.Insert(ifd, &outOfMemory)) {
      if (outOfMemory) return kRcOutOfMemory;
      break;  // the chain loops back: it ends here
    }
    uint64_t next = 0;
    ZRESULT rc = ReadTiffDirectory(in, l, ifd, &entries, &next);
    if (ZB_FAILED(rc)) {
      // A broken directory ends the chain; the pages before it stay readable.
      if (rc == kRcOutOfMemory || ifds->size() == 0) return rc;
      break;
    }
    if (!ifds->Push(ifd)) return kRcOutOfMemory;
    ifd = next;
  }
  return ifds->size() ? ZB_RC_OK : kRcBadFileData;
}

// Reads one unsigned integer of whichever width the file chose. Signed, text, floating-point and
// rational types return false, which TiffScalar then treats like a missing field.
bool TiffValue(const ByteReader& in, const TiffLayout& l, const TiffEntry& e, uint64_t index, uint64_t* value) {
  if (index >= e.count || e.byteSize == UINT64_MAX) return false;
  const uint32_t size = TiffTypeSize(e.type);
  uint8_t b[8];
  // The product cannot overflow: index is below count, and count * size was checked when the
  // directory was read.
  if (!in.Read(e.valuePos + index * size, b, size)) return false;
  switch (e.type) {
    case kTiffByte:
    case kTiffUndefined: *value = b[0]; return true;
    case kTiffShort: *value = TiffGet16(l, b); return true;
    case kTiffLong:
    case kTiffIfd: *value = TiffGet32(l, b); return true;
    case kTiffLong8:
    case kTiffIfd8: *value = TiffGet64(l, b); return true;
    default: return false;
  }
}

// Only the first value is read, and a zero denominator is passed on as it stands.
bool TiffRational(const ByteReader& in, const TiffLayout& l, const TiffEntry& e, uint64_t* numerator, uint64_t* denominator) {
  if (e.type != kTiffRational || e.count < 1) return false;
  uint8_t b[8];
  if (!in.Read(e.valuePos, b, 8)) return false;
  *numerator = TiffGet32(l, b);
  *denominator = TiffGet32(l, b + 4);
  return true;
}

// The first match wins if a tag is repeated. The pointer leads into `entries`, so it must not be
// used after that array is cleared or refilled.
const TiffEntry* FindTiffEntry(const Array<TiffEntry>& entries, uint16_t tag) {
  for (uint64_t i = 0; i < entries.size(); ++i)
    if (entries[i].tag == tag) return &entries[i];
  return nullptr;
}

// The fallback also covers a field that is present but empty, unreadable or of an unsuitable type.
// Callers that must tell this apart from absence use FindTiffEntry and TiffValue themselves.
uint64_t TiffScalar(const ByteReader& in, const TiffLayout& l, const Array<TiffEntry>& entries, uint16_t tag, uint64_t fallback) {
  const TiffEntry* e = FindTiffEntry(entries, tag);
  uint64_t v;
  return e && TiffValue(in, l, *e, 0, &v) ? v : fallback;
}

// ---- The page reader ---------------------------------------------------------------------

int32_t ProbeTiff(const ByteReader& in) {
  uint8_t h[4];
  if (!in.Read(0, h, 4)) return FMT_PROBE_NO;
  // The magic number is 16 bits in the file's own byte order, so the zero byte comes after 42 or
  // 43 here and before it in the big-endian form.
  const bool ii = h[0] == 'I' && h[1] == 'I' && (h[2] == 42 || h[2] == 43) && h[3] == 0;
  const bool mm = h[0] == 'M' && h[1] == 'M' && h[2] == 0 && (h[3] == 42 || h[3] == 43);
  return ii || mm ? FMT_PROBE_CERTAIN : FMT_PROBE_NO;
}

ZRESULT OpenTiff(const ByteReader& in, FileInfo* file) {
  TiffLayout l;
  uint64_t first = 0;
  if (!ReadTiffHeader(in, 0, in.Size(), &l, &first)) return kRcBadFileData;
  ZRESULT rc = ReadTiffChain(in, l, first, &file->tiffIfds);
  if (ZB_FAILED(rc)) return rc;
  file->tiffBig = l.big;
  file->tiffBigEndian = l.bigEndian;
  // The cast loses nothing, as ReadTiffChain stops at kMaxPages.
  file->pageCount = uint32_t(file->tiffIfds.size());
  return ZB_RC_OK;
}

namespace {

// Strips or tiles: each piece must lie inside the file, there must be as many as the
// geometry asks for, and uncompressed pieces must hold their rows.
ZRESULT CheckPieces(const ByteReader& in, const TiffLayout& l, const Array<TiffEntry>& entries, uint64_t width, uint64_t height, uint64_t bitsPerPixelPlane, uint64_t planes,
                    uint32_t compression) {
  const TiffEntry* offsets = FindTiffEntry(entries, kTagTileOffsets);
  const TiffEntry* counts = FindTiffEntry(entries, kTagTileByteCounts);
  const bool tiled = offsets != nullptr;
  uint64_t pieceWidth = width, pieceHeight, across = 1, down;
  if (tiled) {
    pieceWidth = TiffScalar(in, l, entries, kTagTileWidth, 0);
    pieceHeight = TiffScalar(in, l, entries, kTagTileLength, 0);
    if (pieceWidth == 0 || pieceHeight == 0 || pieceWidth > kMaxSide || pieceHeight > kMaxSide) return kRcBadFileData;
    // Rounded up, because a partly filled tile at the right edge is stored too: a width of 1000
    // with tiles of 256 gives 1255 / 256 = 4.
    across = (width + pieceWidth - 1) / pieceWidth;
  } else {
    offsets = FindTiffEntry(entries, kTagStripOffsets);
    counts = FindTiffEntry(entries, kTagStripByteCounts);
    // Without this field the whole image is one strip: the fallback is cut down to the height just
    // below.
    pieceHeight = TiffScalar(in, l, entries, kTagRowsPerStrip, UINT32_MAX);
    if (pieceHeight == 0) return kRcBadFileData;
    if (pieceHeight > height) pieceHeight = height;
  }
  if (!offsets || !counts || offsets->count != counts->count) return kRcBadFileData;
  down = (height + pieceHeight - 1) / pieceHeight;
  uint64_t expected;
  // With separate planes each plane has its own full set of pieces. More pieces than needed are
  // accepted, but the surplus is not examined.
  if (!MulU64(across * down, planes, &expected) || offsets->count < expected) return kRcBadFileData;
  uint32_t rowBytes;
  if (!PackedRowBytes(pieceWidth, bitsPerPixelPlane, &rowBytes)) return kRcImageTooLarge;
  const uint64_t span = l.limit - l.base;
  uint64_t stored = 0;
  for (uint64_t i = 0; i < expected; ++i) {
    uint64_t offset = 0, count = 0;
    if (!TiffValue(in, l, *offsets, i, &offset) || !TiffValue(in, l, *counts, i, &count)) return kRcBadFileData;
    if (offset > span || count > span - offset) return kRcBadFileData;  // past the end: truncated
    stored += count;
    if (compression == kTiffNone) {
      // Pieces are numbered across, then down, then plane by plane; the modulo restarts the row at
      // each plane. With 4 strips in each of 2 planes, piece 7 is row 7 % 4 = 3, the last strip of
      // the second plane.
      const uint64_t row = (i / across) % down;
      // Tiles are stored at full height even at the bottom edge, while the last strip holds just
      // the remaining rows: a height of 1000 in strips of 300 leaves 1000 - 3 * 300 = 100.
      const uint64_t rows = tiled ? pieceHeight : (row + 1 == down ? height - row * pieceHeight : pieceHeight);
      if (count < rows * rowBytes) return kRcBadFileData;
    }
  }
  // Compressed pieces cannot stand for more pixels than they could ever expand into.
  uint64_t raw, room;
  if (!MulU64(uint64_t(rowBytes) * planes, height, &raw)) return kRcImageTooLarge;
  if (!MulU64(stored, kMaxExpansion, &room)) room = UINT64_MAX;
  // The added 1 MiB keeps small pages from being refused: 100 stored bytes allow 409600 + 1048576
  // = 1458176 bytes of pixels.
  if (compression != kTiffNone && raw > room + (uint64_t(1) << 20)) return kRcBadFileData;
  return ZB_RC_OK;
}

}  // namespace

// Needs a FileInfo filled by OpenTiff from the same data, and an index below its number of
// directories. The page is filled in step by step, some fields before the last checks, so its
// contents count only when the call succeeds.
ZRESULT ReadTiffPage(const FileInfo& file, const ByteReader& in, uint32_t index, PageInfo* page) {
  TiffLayout l;
  uint64_t first = 0;
  if (!ReadTiffHeader(in, 0, in.Size(), &l, &first)) return kRcBadFileData;
  Array<TiffEntry> entries;
  uint64_t next = 0;
  ZRESULT rc = ReadTiffDirectory(in, l, file.tiffIfds[index], &entries, &next);
  if (ZB_FAILED(rc)) return rc;
  const uint64_t width = TiffScalar(in, l, entries, kTagWidth, 0), height = TiffScalar(in, l, entries, kTagLength, 0);
  rc = CheckPageSize(width, height);
  if (ZB_FAILED(rc)) return rc;
  const uint64_t spp = TiffScalar(in, l, entries, kTagSamplesPerPixel, 1);
  if (spp < 1 || spp > 16) return kRcBadFileData;
  uint64_t bits = 1;
  if (const TiffEntry* e = FindTiffEntry(entries, kTagBitsPerSample)) {
    if (!TiffValue(in, l, *e, 0, &bits)) return kRcBadFileData;
    // A single value stands for all samples, and values beyond the sample count are ignored.
    for (uint64_t s = 1; s < e->count && s < spp; ++s) {
      uint64_t other = 0;
      if (!TiffValue(in, l, *e, s, &other) || other != bits) return kRcNotImplemented;  // mixed sample sizes
    }
  }
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 32) return kRcNotImplemented;
  uint32_t compression = uint32_t(TiffScalar(in, l, entries, kTagCompression, kTiffNone));
  // Two codes are in use for Deflate; they are merged here so that the page's compression
  // parameter shows only one.
  if (compression == kTiffDeflateOld) compression = kTiffDeflate;
  const uint64_t planar = TiffScalar(in, l, entries, kTagPlanarConfig, 1);
  if (planar != 1 && planar != 2) return kRcBadFileData;
  // A missing field is guessed from the sample count: three or more are taken as RGB, fewer as
  // gray.
  uint64_t photometric = TiffScalar(in, l, entries, kTagPhotometric, spp >= 3 ? 2 : 1);
  uint64_t extra = 0, alphaKind = 0;
  if (const TiffEntry* e = FindTiffEntry(entries, kTagExtraSamples)) {
    extra = e->count;
    // Only the first extra sample decides about alpha. If it cannot be read, alphaKind stays 0 and
    // the page counts as having none.
    TiffValue(in, l, *e, 0, &alphaKind);
  }
  const uint64_t sampleFormat = TiffScalar(in, l, entries, kTagSampleFormat, 1);
  if (sampleFormat != 1 && !(sampleFormat == 3 && bits == 32)) return kRcNotImplemented;
  // The line above lets 32-bit integers through, so they are turned away here; at 32 bits only
  // floating-point samples remain.
  if (bits == 32 && sampleFormat != 3) return kRcNotImplemented;

  page->width = uint32_t(width);
  page->height = uint32_t(height);
  page->sampleBits = uint32_t(bits);
  bool gray = false;
  const bool alpha = extra > 0 && (alphaKind == 1 || alphaKind == 2);
  switch (photometric) {
    case 0:
    case 1:
      // Exactly one sample must be left for gray once the extra ones are taken off, so gray with
      // one extra sample passes as 2 - 1.
      if (spp - extra != 1) return kRcBadFileData;
      if (bits == 1 && !alpha) {
        // Bilevel in the component's black-and-white form: index 0 is black.
        page->format = kPfBilevel;
        page->palette[1] = 0xFFFFFF;
        page->paletteCount = 2;
        page->imageType = kTypeMono;
      } else {
        // The format is 8 bits per channel whatever the file's depth, which is kept in sampleBits.
        page->format = alpha ? kPfGrayAlpha16 : kPfGray8;
        page->imageType = alpha ? kTypeTrueColor32 : kTypeIndexed8;
        gray = true;
      }
      break;
    case 3: {
      // The limit of 8 bits also keeps the map within the 3 * 256 slots of map16.
      if (spp != 1 || bits > 8) return kRcNotImplemented;
      const TiffEntry* map = FindTiffEntry(entries, kTagColorMap);
      const uint64_t entriesWanted = uint64_t(1) << bits;
      // Every index the samples can hold needs its colour: a short map is refused.
      if (!map || map->type != kTiffShort || map->count != 3 * entriesWanted) return kRcBadFileData;
      // Map values are 16 bits; their high byte is the colour (writers store c * 256 or
      // c * 257). A map whose values all fit in 8 bits was written by one that stored
      // the colours themselves, and is read as such.
      uint64_t map16[3 * 256];
      bool eightBit = true;
      for (uint64_t i = 0; i < 3 * entriesWanted; ++i) {
        if (!TiffValue(in, l, *map, i, &map16[i])) return kRcBadFileData;
        eightBit = eightBit && map16[i] < 256;
      }
      const uint32_t shift = eightBit ? 0 : 8;
      // The map holds all reds, then all greens, then all blues. With 4 bits there are 16 colours,
      // so index 5 takes values 5, 21 and 37.
      for (uint64_t i = 0; i < entriesWanted; ++i)
        page->palette[i] = (uint32_t(map16[i] >> shift) << 16) | (uint32_t(map16[entriesWanted + i] >> shift) << 8) | uint32_t(map16[2 * entriesWanted + i] >> shift);
      page->paletteCount = uint32_t(entriesWanted);
      // Samples of 2 and 4 bits share the 8-bit index format; only imageType still tells the
      // smaller depth.
      page->format = bits == 1 ? kPfBilevel : kPfIndexed8;
      page->imageType = bits == 1 ? kTypeIndexed1 : bits <= 4 ? kTypeIndexed4 : kTypeIndexed8;
      break;
    }
    case 2:
    case 6:
      if (spp < 3) return kRcBadFileData;
      page->format = alpha ? kPfRgba32 : kPfRgb24;
      page->imageType = alpha ? kTypeTrueColor32 : kTypeTrueColor24;
      break;
    case 5:
      if (spp < 4) return kRcBadFileData;
      page->format = kPfRgb24;
      page->imageType = kTypeTrueColor24;
      break;
    default: return kRcNotImplemented;
  }
  // Interleaved RGB of 8 bits is checked as one plane of 24 bits per pixel, separate planes as
  // three of 8 bits.
  const uint64_t planeBits = planar == 2 ? bits : bits * spp;
  rc = CheckPieces(in, l, entries, width, height, planeBits, planar == 2 ? spp : 1, compression);
  if (ZB_FAILED(rc)) return rc;

  const uint32_t unit = uint32_t(TiffScalar(in, l, entries, kTagResolutionUnit, 2));
  uint64_t num = 0, den = 0;
  if (const TiffEntry* e = FindTiffEntry(entries, kTagXResolution))
    if (TiffRational(in, l, *e, &num, &den)) page->dpiX = DpiFromRatio(num, den, unit);
  if (const TiffEntry* e = FindTiffEntry(entries, kTagYResolution))
    if (TiffRational(in, l, *e, &num, &den)) page->dpiY = DpiFromRatio(num, den, unit);
  AddParam(page, kKeyCompression, int32_t(compression));
  if (gray) AddParam(page, kKeyGray, 1);
  const uint64_t orientation = TiffScalar(in, l, entries, kTagOrientation, 1);
  // Orientation 1 is the normal position and needs no parameter; values outside 1 to 8 are ignored
  // and do not fail the page.
  if (orientation >= 2 && orientation <= 8) AddParam(page, kKeyOrientation, int32_t(orientation));
  page->wicFrame = index;
  page->tiffIfd = file.tiffIfds[index];
  return ZB_RC_OK;
}

}  // namespace zorwic
