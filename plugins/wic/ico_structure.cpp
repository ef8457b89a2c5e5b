// ICO (and CUR): the directory, and for each entry the size its own picture header
// gives (a bitmap header or a PNG), checked against the bytes the entry holds.
#include "file_structure.h"

namespace zorwic {
namespace {

constexpr uint32_t kMaxEntries = 256;

// The size and depth of the picture an entry holds.
ZRESULT ReadEntryPicture(const ByteReader& in, uint64_t offset, uint64_t size, IcoEntry* e) {
  uint8_t b[40];
  if (size < 24 || !in.Read(offset, b, 24)) return kRcBadFileData;
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (memcmp(b, kPng, 8) == 0) {
    if (Be32(b + 12) != 0x49484452u) return kRcBadFileData;  // "IHDR"
    e->png = true;
    e->width = Be32(b + 16);
    e->height = Be32(b + 20);
    e->bits = 32;
    return CheckPageSize(e->width, e->height);
  }
  if (size < 40 || !in.Read(offset, b, 40)) return kRcBadFileData;
  const uint32_t headerSize = Le32(b);
  const int32_t width = int32_t(Le32(b + 4)), doubled = int32_t(Le32(b + 8));
  const uint32_t bits = Le16(b + 14), compression = Le32(b + 16);
  if (headerSize < 40 || headerSize > size || width <= 0 || doubled <= 0 || (doubled & 1)) return kRcBadFileData;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return kRcBadFileData;
  if (compression != 0 && compression != 3) return kRcNotImplemented;
  const uint32_t height = uint32_t(doubled) / 2;
  ZRESULT rc = CheckPageSize(uint32_t(width), height);
  if (ZB_FAILED(rc)) return rc;
  // The colour rows must be there; the transparency mask after them may be missing.
  const uint64_t rowBytes = ((uint64_t(width) * bits + 31) / 32) * 4;
  const uint64_t palette = bits <= 8 ? (uint64_t(4) << bits) : 0;
  uint64_t colour;
  if (!MulU64(rowBytes, height, &colour) || colour + palette + headerSize > size) return kRcBadFileData;
  e->png = false;
  e->width = uint32_t(width);
  e->height = height;
  e->bits = bits;
  return ZB_RC_OK;
}

}  // namespace

int32_t ProbeIco(const ByteReader& in) {
  uint8_t h[6];
  if (!in.Read(0, h, 6)) return FMT_PROBE_NO;
  const uint32_t type = Le16(h + 2), count = Le16(h + 4);
  // Six bytes are a weak signature: a likely candidate only.
  return Le16(h) == 0 && (type == 1 || type == 2) && count >= 1 && count <= kMaxEntries ? FMT_PROBE_LIKELY : FMT_PROBE_NO;
}

ZRESULT OpenIco(const ByteReader& in, FileInfo* file) {
  uint8_t h[6];
  if (ProbeIco(in) == FMT_PROBE_NO || !in.Read(0, h, 6)) return kRcBadFileData;
  const uint32_t count = Le16(h + 4);
  file->icoEntries.Clear();
  ZRESULT firstFailure = ZB_RC_OK;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t d[16];
    if (!in.Read(6 + 16 * uint64_t(i), d, 16)) return kRcBadFileData;
    const uint64_t size = Le32(d + 8), offset = Le32(d + 12);
    if (offset > in.Size() || size > in.Size() - offset) return kRcBadFileData;
    IcoEntry e{};
    e.offset = offset;
    e.size = size;
    ZRESULT rc = ReadEntryPicture(in, offset, size, &e);
    // Every entry is a page: one that cannot be read keeps its place and fails alone.
    if (ZB_FAILED(rc)) {
      if (firstFailure == ZB_RC_OK) firstFailure = rc;
      e.width = e.height = 0;
    }
    if (!file->icoEntries.Push(e)) return kRcOutOfMemory;
  }
  bool any = false;
  for (uint64_t i = 0; i < file->icoEntries.size(); ++i) any = any || file->icoEntries[i].width != 0;
  if (!any) return ZB_FAILED(firstFailure) ? firstFailure : kRcBadFileData;
  file->pageCount = count;
  return ZB_RC_OK;
}

ZRESULT ReadIcoPage(const FileInfo& file, const ByteReader&, uint32_t index, PageInfo* page) {
  const IcoEntry& e = file.icoEntries[index];
  if (e.width == 0) return kRcBadFileData;
  page->width = e.width;
  page->height = e.height;
  page->format = kPfRgba32;
  page->imageType = kTypeTrueColor32;
  page->sampleBits = 8;
  page->wicFrame = index;
  AddParam(page, kKeyBitsPerPixel, int32_t(e.bits));
  return ZB_RC_OK;
}

}  // namespace zorwic
