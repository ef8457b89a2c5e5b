// Multi-page TIFF edits without re-encoding: a new file is assembled from directories of
// the old one (and of a file the encoder made for inserted pages). Each page's data,
// strips and tiles, out-of-line values, JPEG tables and the Exif, GPS and sub-image
// directories it points to, is copied byte for byte; only the offsets that lead to it
// are written anew. Free-space lists are dropped (they describe the old file).
#include "tiff_structure.h"

namespace zorwic {
namespace {

constexpr uint32_t kMaxDepth = 4;  // Exif -> interoperability, sub-images of sub-images
constexpr uint32_t kCopyChunk = 1u << 16;

bool IsDirectoryPointer(uint16_t tag) { return tag == kTagSubIfds || tag == kTagExifIfd || tag == kTagGpsIfd || tag == kTagInteropIfd; }
bool IsDropped(uint16_t tag) { return tag == kTagFreeOffsets || tag == kTagFreeByteCounts; }

// Sequential writer of the new file with checked offsets.
class Writer {
 public:
  Writer(DSIO_* out, const TiffLayout& layout) : m_out(out), m_layout(layout) {}
  uint64_t Position() const { return m_pos; }
  const TiffLayout& Layout() const { return m_layout; }
  ZRESULT Write(const void* p, uint64_t n) {
    if (n == 0) return ZB_RC_OK;
    if (n > UINT32_MAX) return kRcImageTooLarge;
    uint64_t end;
    if (!AddU64(m_pos, n, &end) || (!m_layout.big && end > UINT32_MAX)) return kRcImageTooLarge;
    uint32_t done = 0;
    ZRESULT rc = m_out->Write(p, uint32_t(n), &done);
    if (ZB_FAILED(rc)) return rc;
    if (done != n) return kRcFailed;
    m_pos = end;
    return ZB_RC_OK;
  }
  // Values and directories start on a word boundary.
  ZRESULT Align() {
    static const uint8_t zero = 0;
    return (m_pos & 1) ? Write(&zero, 1) : ZB_RC_OK;
  }
  ZRESULT CopyFrom(const ByteReader& in, uint64_t at, uint64_t n) {
    uint8_t buffer[kCopyChunk];
    while (n > 0) {
      const uint32_t piece = n < kCopyChunk ? uint32_t(n) : kCopyChunk;
      if (!in.Read(at, buffer, piece)) return kRcBadFileData;
      ZRESULT rc = Write(buffer, piece);
      if (ZB_FAILED(rc)) return rc;
      at += piece;
      n -= piece;
    }
    return ZB_RC_OK;
  }
  // Writes an offset-sized number at `at` (an earlier position) and comes back.
  ZRESULT PatchOffset(uint64_t at, uint64_t value) {
    uint8_t b[8];
    const uint32_t n = m_layout.big ? 8 : 4;
    if (m_layout.big) TiffPut64(m_layout, b, value);
    else TiffPut32(m_layout, b, uint32_t(value));
    ZRESULT rc = m_out->Seek(int64_t(at), ZB_SEEK_SET, nullptr);
    uint32_t done = 0;
    if (ZB_SUCCEEDED(rc)) rc = m_out->Write(b, n, &done);
    if (ZB_SUCCEEDED(rc) && done != n) rc = kRcFailed;
    const ZRESULT back = m_out->Seek(int64_t(m_pos), ZB_SEEK_SET, nullptr);
    return ZB_FAILED(rc) ? rc : back;
  }

 private:
  DSIO_* m_out;
  TiffLayout m_layout;
  uint64_t m_pos = 0;
};

// One entry of a directory being written: its values in the target's byte order.
struct OutEntry {
  uint16_t tag, type;
  uint64_t count;
  uint8_t* values;  // MKallocI, count * type size bytes
  uint64_t size;
};

struct OutEntries {
  Array<OutEntry> items;
  ~OutEntries() {
    for (uint64_t i = 0; i < items.size(); ++i) MKfree(items[i].values);
  }
};

// Reads an entry's values, turning them into the target's byte order (and 8-byte
// integers into 4-byte ones for a classic target).
ZRESULT ConvertValues(const ByteReader& in, const TiffLayout& from, const TiffEntry& e, const TiffLayout& to, OutEntry* out) {
  out->tag = e.tag;
  out->type = e.type;
  out->count = e.count;
  const uint32_t size = TiffTypeSize(e.type);
  const bool narrow = !to.big && (e.type == kTiffLong8 || e.type == kTiffSLong8 || e.type == kTiffIfd8);
  if (narrow) out->type = e.type == kTiffLong8 ? kTiffLong : e.type == kTiffSLong8 ? kTiffSLong : kTiffIfd;
  const uint32_t outSize = narrow ? 4 : size;
  if (!MulU64(e.count, outSize, &out->size) || out->size > (uint64_t(1) << 31) || e.byteSize > (uint64_t(1) << 31)) return kRcImageTooLarge;
  // The values in one read, converted in place (never wider than they were).
  out->values = static_cast<uint8_t*>(MKallocI(size_t(e.byteSize ? e.byteSize : 1), 255));
  if (!out->values) return kRcOutOfMemory;
  if (!in.Read(e.valuePos, out->values, uint32_t(e.byteSize))) return kRcBadFileData;
  if (size == 1 || (from.bigEndian == to.bigEndian && !narrow)) return ZB_RC_OK;  // already as wanted
  uint8_t one[8];
  for (uint64_t i = 0; i < e.count; ++i) {
    memcpy(one, out->values + i * size, size);
    uint8_t* dst = out->values + i * outSize;
    if (narrow) {
      const uint64_t v = TiffGet64(from, one);
      const bool fits = e.type == kTiffSLong8 ? (int64_t(v) >= INT32_MIN && int64_t(v) <= INT32_MAX) : v <= UINT32_MAX;
      if (!fits) return kRcImageTooLarge;
      TiffPut32(to, dst, uint32_t(v));
      continue;
    }
    switch (e.type) {
      case kTiffShort:
      case kTiffSShort: TiffPut16(to, dst, TiffGet16(from, one)); break;
      case kTiffLong:
      case kTiffSLong:
      case kTiffFloat:
      case kTiffIfd: TiffPut32(to, dst, TiffGet32(from, one)); break;
      case kTiffRational:
      case kTiffSRational:
        TiffPut32(to, dst, TiffGet32(from, one));
        TiffPut32(to, dst + 4, TiffGet32(from, one + 4));
        break;
      case kTiffDouble:
      case kTiffLong8:
      case kTiffSLong8:
      case kTiffIfd8: TiffPut64(to, dst, TiffGet64(from, one)); break;
      default: memcpy(dst, one, size); break;  // bytes and text
    }
  }
  return ZB_RC_OK;
}

// Replaces an entry's values by offsets (the new positions of what it points to): as
// LONG in a classic file, LONG8 in a BigTIFF, keeping IFD types as such.
ZRESULT SetOffsets(OutEntry* out, const TiffLayout& to, const Array<uint64_t>& offsets, bool directories) {
  MKfree(out->values);
  out->values = nullptr;
  const uint32_t size = to.big ? 8 : 4;
  out->count = offsets.size();
  out->type = to.big ? (directories ? kTiffIfd8 : kTiffLong8) : (directories ? kTiffIfd : kTiffLong);
  out->size = out->count * size;
  out->values = static_cast<uint8_t*>(MKallocI(size_t(out->size ? out->size : 1), 255));
  if (!out->values) return kRcOutOfMemory;
  for (uint64_t i = 0; i < offsets.size(); ++i) {
    if (to.big) TiffPut64(to, out->values + i * size, offsets[i]);
    else TiffPut32(to, out->values + i * size, uint32_t(offsets[i]));
  }
  return ZB_RC_OK;
}

ZRESULT CopyDirectory(const ByteReader& in, const TiffLayout& from, uint64_t ifd, Writer& w, uint32_t depth, uint64_t* newIfd, uint64_t* nextField);

// Copies the blocks an offset entry points to (strips, tiles, a JPEG stream, JPEG tables)
// and gives their new offsets.
ZRESULT CopyBlocks(const ByteReader& in, const TiffLayout& from, const TiffEntry& offsets, const TiffEntry* counts, uint64_t fixedSize, Writer& w, Array<uint64_t>* placed) {
  const uint64_t span = from.limit - from.base;
  for (uint64_t i = 0; i < offsets.count; ++i) {
    uint64_t offset = 0, count = fixedSize;
    if (!TiffValue(in, from, offsets, i, &offset)) return kRcBadFileData;
    if (counts && !TiffValue(in, from, *counts, counts->count == 1 ? 0 : i, &count)) return kRcBadFileData;
    if (fixedSize == 16) {
      // Huffman tables: 16 code counts, then that many symbols.
      uint8_t lengths[16];
      if (offset > span || !in.Read(from.base + offset, lengths, 16)) return kRcBadFileData;
      count = 16;
      for (uint8_t n : lengths) count += n;
    }
    if (offset > span || count > span - offset) return kRcBadFileData;
    ZRESULT rc = w.Align();
    if (ZB_SUCCEEDED(rc) && !placed->Push(w.Position())) rc = kRcOutOfMemory;
    if (ZB_SUCCEEDED(rc)) rc = w.CopyFrom(in, from.base + offset, count);
    if (ZB_FAILED(rc)) return rc;
  }
  return ZB_RC_OK;
}

int CompareTags(const OutEntry& a, const OutEntry& b) { return int(a.tag) - int(b.tag); }

ZRESULT CopyDirectory(const ByteReader& in, const TiffLayout& from, uint64_t ifd, Writer& w, uint32_t depth, uint64_t* newIfd, uint64_t* nextField) {
  if (depth > kMaxDepth) return kRcBadFileData;
  const TiffLayout& to = w.Layout();
  Array<TiffEntry> entries;
  uint64_t next = 0;
  ZRESULT rc = ReadTiffDirectory(in, from, ifd, &entries, &next);
  if (ZB_FAILED(rc)) return rc;
  OutEntries out;
  for (uint64_t i = 0; i < entries.size(); ++i) {
    const TiffEntry& e = entries[i];
    if (e.byteSize == UINT64_MAX || IsDropped(e.tag)) continue;  // unknown type, or free space
    OutEntry o{};
    rc = ConvertValues(in, from, e, to, &o);
    if (ZB_SUCCEEDED(rc)) {
      Array<uint64_t> placed;
      if (e.tag == kTagStripOffsets || e.tag == kTagTileOffsets) {
        const TiffEntry* counts = FindTiffEntry(entries, e.tag == kTagStripOffsets ? kTagStripByteCounts : kTagTileByteCounts);
        if (!counts || counts->count != e.count) rc = kRcBadFileData;
        else rc = CopyBlocks(in, from, e, counts, 0, w, &placed);
        if (ZB_SUCCEEDED(rc)) rc = SetOffsets(&o, to, placed, false);
      } else if (e.tag == kTagJpegInterchange) {
        const TiffEntry* length = FindTiffEntry(entries, kTagJpegInterchangeLength);
        if (!length) rc = kRcBadFileData;
        else rc = CopyBlocks(in, from, e, length, 0, w, &placed);
        if (ZB_SUCCEEDED(rc)) rc = SetOffsets(&o, to, placed, false);
      } else if (e.tag == kTagJpegQTables || e.tag == kTagJpegDcTables || e.tag == kTagJpegAcTables) {
        rc = CopyBlocks(in, from, e, nullptr, e.tag == kTagJpegQTables ? 64 : 16, w, &placed);
        if (ZB_SUCCEEDED(rc)) rc = SetOffsets(&o, to, placed, false);
      } else if (IsDirectoryPointer(e.tag)) {
        for (uint64_t k = 0; k < e.count && ZB_SUCCEEDED(rc); ++k) {
          uint64_t sub = 0, subIfd = 0, subNext = 0;
          if (!TiffValue(in, from, e, k, &sub)) rc = kRcBadFileData;
          else rc = CopyDirectory(in, from, sub, w, depth + 1, &subIfd, &subNext);
          if (ZB_SUCCEEDED(rc) && !placed.Push(subIfd)) rc = kRcOutOfMemory;
        }
        if (ZB_SUCCEEDED(rc)) rc = SetOffsets(&o, to, placed, e.type == kTiffIfd || e.type == kTiffIfd8);
      }
    }
    if (ZB_SUCCEEDED(rc) && !out.items.Push(o)) rc = kRcOutOfMemory;
    if (ZB_FAILED(rc)) {
      MKfree(o.values);
      return rc;
    }
  }
  if (out.items.size() == 0) return kRcBadFileData;
  // Entries in ascending tag order, as readers expect (insertion sort: few entries).
  for (uint64_t i = 1; i < out.items.size(); ++i)
    for (uint64_t j = i; j > 0 && CompareTags(out.items[j - 1], out.items[j]) > 0; --j) {
      const OutEntry t = out.items[j - 1];
      out.items[j - 1] = out.items[j];
      out.items[j] = t;
    }
  // Values too long for their entry go before the directory.
  const uint32_t inlineBytes = to.big ? 8 : 4;
  Array<uint64_t> valueAt;
  for (uint64_t i = 0; i < out.items.size(); ++i) {
    const OutEntry& o = out.items[i];
    uint64_t at = 0;
    if (o.size > inlineBytes) {
      rc = w.Align();
      at = w.Position();
      if (ZB_SUCCEEDED(rc)) rc = w.Write(o.values, o.size);
      if (ZB_FAILED(rc)) return rc;
    }
    if (!valueAt.Push(at)) return kRcOutOfMemory;
  }
  rc = w.Align();
  if (ZB_FAILED(rc)) return rc;
  *newIfd = w.Position();
  uint8_t b[20];
  if (to.big) TiffPut64(to, b, out.items.size());
  else TiffPut16(to, b, uint32_t(out.items.size()));
  rc = w.Write(b, to.big ? 8 : 2);
  for (uint64_t i = 0; i < out.items.size() && ZB_SUCCEEDED(rc); ++i) {
    const OutEntry& o = out.items[i];
    memset(b, 0, sizeof b);
    TiffPut16(to, b, o.tag);
    TiffPut16(to, b + 2, o.type);
    uint8_t* field;
    if (to.big) {
      TiffPut64(to, b + 4, o.count);
      field = b + 12;
    } else {
      if (o.count > UINT32_MAX) return kRcImageTooLarge;
      TiffPut32(to, b + 4, uint32_t(o.count));
      field = b + 8;
    }
    if (o.size > inlineBytes) {
      if (to.big) TiffPut64(to, field, valueAt[i]);
      else TiffPut32(to, field, uint32_t(valueAt[i]));
    } else {
      memcpy(field, o.values, size_t(o.size));
    }
    rc = w.Write(b, to.big ? 20 : 12);
  }
  if (ZB_FAILED(rc)) return rc;
  *nextField = w.Position();
  memset(b, 0, sizeof b);
  return w.Write(b, inlineBytes);  // no next directory until the caller links one
}

}  // namespace

ZRESULT WriteTiffFile(const TiffPageSource* pages, uint64_t count, const TiffLayout& target, DSIO_* out, DCallback_* progress) {
  if (count == 0) return kRcInvalidArg;
  Writer w(out, target);
  uint8_t header[16] = {};
  header[0] = header[1] = target.bigEndian ? 'M' : 'I';
  TiffPut16(target, header + 2, target.big ? 43 : 42);
  if (target.big) TiffPut16(target, header + 4, 8);
  ZRESULT rc = w.Write(header, target.big ? 16 : 8);
  uint64_t link = target.big ? 8 : 4;  // where the offset of the next page goes
  if (progress) zb_Cb_Start(progress, count > UINT32_MAX ? UINT32_MAX : uint32_t(count), 1);
  for (uint64_t i = 0; i < count && ZB_SUCCEEDED(rc); ++i) {
    uint64_t ifd = 0, nextField = 0;
    rc = CopyDirectory(*pages[i].in, *pages[i].layout, pages[i].ifd, w, 0, &ifd, &nextField);
    if (ZB_SUCCEEDED(rc)) rc = w.PatchOffset(link, ifd);
    link = nextField;
    if (ZB_SUCCEEDED(rc) && progress && !zb_Cb_Tick(progress, 1)) rc = kRcCancelled;
  }
  if (progress) zb_Cb_Finish(progress);
  return rc;
}

ZRESULT RewriteTiff(DSIO_* stream, const int64_t* order, uint64_t count, DSIO_* inserted, DCallback_* progress) {
  ByteReader src(stream);
  TiffLayout layout;
  uint64_t first = 0;
  if (!ReadTiffHeader(src, 0, src.Size(), &layout, &first)) return kRcBadFileData;
  Array<uint64_t> ifds;
  ZRESULT rc = ReadTiffChain(src, layout, first, &ifds);
  if (ZB_FAILED(rc)) return rc;

  ByteReader added(inserted);
  TiffLayout addedLayout;
  Array<uint64_t> addedIfds;
  if (inserted) {
    if (!ReadTiffHeader(added, 0, added.Size(), &addedLayout, &first)) return kRcFailed;
    rc = ReadTiffChain(added, addedLayout, first, &addedIfds);
    if (ZB_FAILED(rc)) return rc;
  }
  if (count > UINT32_MAX / sizeof(TiffPageSource)) return kRcImageTooLarge;
  TiffPageSource* pages = static_cast<TiffPageSource*>(MKallocI(size_t(count * sizeof(TiffPageSource)), 255));
  if (!pages) return kRcOutOfMemory;
  uint64_t nextAdded = 0;
  for (uint64_t i = 0; i < count && ZB_SUCCEEDED(rc); ++i) {
    if (order[i] >= 0) {
      if (uint64_t(order[i]) >= ifds.size()) rc = kRcInvalidArg;
      else pages[i] = TiffPageSource{&src, &layout, ifds[uint64_t(order[i])]};
    } else {
      if (nextAdded >= addedIfds.size()) rc = kRcFailed;
      else pages[i] = TiffPageSource{&added, &addedLayout, addedIfds[nextAdded++]};
    }
  }
  DSIO_* copy = nullptr;
  if (ZB_SUCCEEDED(rc)) rc = DMemoryBlock_Create(&copy);
  TiffLayout target = layout;
  target.base = 0;
  if (ZB_SUCCEEDED(rc)) rc = WriteTiffFile(pages, count, target, copy, progress);
  MKfree(pages);
  // Only a complete new file replaces the old one.
  const int64_t size = copy ? copy->GetDataSize() : 0;
  if (ZB_SUCCEEDED(rc)) rc = copy->Seek(0, ZB_SEEK_SET, nullptr);
  if (ZB_SUCCEEDED(rc)) rc = stream->Seek(0, ZB_SEEK_SET, nullptr);
  if (ZB_SUCCEEDED(rc)) rc = stream->CopyFrom(copy, size, nullptr);
  if (ZB_SUCCEEDED(rc)) rc = stream->SetNewSize(size);
  if (copy) copy->Destroy(1);
  return rc;
}

}  // namespace zorwic
