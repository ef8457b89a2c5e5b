// GIF: the logical screen, the colour tables and every frame's placement, transparency
// and disposal, read by walking the blocks once. Each frame becomes a page the size of
// the logical screen (what a viewer shows at that frame).
#include "file_structure.h"

namespace zorwic {
namespace {

constexpr uint32_t kMaxFrames = 65535;
// LZW codes are at most 12 bits and stand for at most 4096 pixels each.
constexpr uint64_t kMaxExpansion = 4096;

// Skips a chain of sub-blocks starting at `at`; the bytes they carry, or false when the
// file ends first.
bool SkipSubBlocks(const ByteReader& in, uint64_t* at, uint64_t* carried) {
  uint64_t total = 0;
  for (;;) {
    uint8_t size;
    if (!in.Read(*at, &size, 1)) return false;
    *at += 1;
    if (size == 0) break;
    if (*at + size > in.Size()) return false;
    *at += size;
    total += size;
  }
  if (carried) *carried = total;
  return true;
}

void TableToPalette(const uint8_t* rgb, uint32_t count, uint32_t palette[256]) {
  memset(palette, 0, 256 * sizeof(uint32_t));
  for (uint32_t i = 0; i < count && i < 256; ++i) palette[i] = (uint32_t(rgb[3 * i]) << 16) | (uint32_t(rgb[3 * i + 1]) << 8) | rgb[3 * i + 2];
}

}  // namespace

int32_t ProbeGif(const ByteReader& in) {
  uint8_t h[6];
  if (!in.Read(0, h, 6)) return FMT_PROBE_NO;
  return memcmp(h, "GIF87a", 6) == 0 || memcmp(h, "GIF89a", 6) == 0 ? FMT_PROBE_CERTAIN : FMT_PROBE_NO;
}

ZRESULT OpenGif(const ByteReader& in, FileInfo* file) {
  uint8_t h[13];
  if (!in.Read(0, h, 13) || ProbeGif(in) != FMT_PROBE_CERTAIN) return kRcBadFileData;
  file->gifWidth = Le16(h + 6);
  file->gifHeight = Le16(h + 8);
  ZRESULT rc = CheckPageSize(file->gifWidth, file->gifHeight);
  if (ZB_FAILED(rc)) return rc;
  // The screen is painted by the frames: one far larger than the file could ever fill
  // (up to 16 million pixels always pass) is refused before a canvas is made for it.
  if (uint64_t(file->gifWidth) * file->gifHeight > in.Size() * kMaxExpansion + (uint64_t(1) << 24)) return kRcBadFileData;
  file->gifBackground = h[11];
  uint64_t at = 13;
  if (h[10] & 0x80) {
    file->gifTableCount = 2u << (h[10] & 7);
    file->gifTableOffset = at;
    at += 3 * uint64_t(file->gifTableCount);
    if (at > in.Size()) return kRcBadFileData;
  }
  file->gifFrames.Clear();
  int32_t pendingTransparent = -1;
  uint32_t pendingDisposal = 0, pendingDelay = 0;
  bool indexed = true;
  int32_t canvasTransparent = -1;
  while (file->gifFrames.size() < kMaxFrames) {
    uint8_t tag;
    if (!in.Read(at, &tag, 1)) break;  // no trailer: the complete frames are kept
    ++at;
    if (tag == 0x3B) break;
    if (tag == 0x21) {
      uint8_t label;
      if (!in.Read(at, &label, 1)) break;
      ++at;
      if (label == 0xF9) {
        uint8_t g[6];
        if (in.Read(at, g, 6) && g[0] == 4) {
          pendingDisposal = (g[1] >> 2) & 7;
          pendingDelay = Le16(g + 2);
          pendingTransparent = (g[1] & 1) ? int32_t(g[4]) : -1;
        }
      }
      if (!SkipSubBlocks(in, &at, nullptr)) break;
      continue;
    }
    if (tag != 0x2C) break;  // anything else ends the readable part
    uint8_t d[9];
    if (!in.Read(at, d, 9)) break;
    at += 9;
    GifFrame f{};
    f.left = Le16(d);
    f.top = Le16(d + 2);
    f.width = Le16(d + 4);
    f.height = Le16(d + 6);
    if (d[8] & 0x80) {
      f.tableCount = 2u << (d[8] & 7);
      f.tableOffset = at;
      at += 3 * uint64_t(f.tableCount);
    }
    at += 1;  // the LZW code size
    if (at > in.Size() || !SkipSubBlocks(in, &at, &f.dataBytes)) break;
    f.transparentIndex = pendingTransparent;
    f.disposal = pendingDisposal;
    f.delay = pendingDelay;
    pendingTransparent = -1;
    pendingDisposal = pendingDelay = 0;
    // A frame cannot hold more pixels than its data could ever expand into.
    if (uint64_t(f.width) * f.height > f.dataBytes * kMaxExpansion + 65536) return kRcBadFileData;
    if (file->gifFrames.size() != 0 && (f.tableCount || file->gifFrames[0].tableCount)) indexed = false;
    if (f.transparentIndex >= 0) {
      if (canvasTransparent >= 0 && canvasTransparent != f.transparentIndex) indexed = false;
      if (canvasTransparent < 0) canvasTransparent = f.transparentIndex;
    }
    f.composeIndexed = indexed;
    f.canvasTransparent = canvasTransparent;
    if (!file->gifFrames.Push(f)) return kRcOutOfMemory;
  }
  if (file->gifFrames.size() == 0) return kRcBadFileData;
  file->pageCount = uint32_t(file->gifFrames.size());
  return ZB_RC_OK;
}

bool ReadGifTable(const FileInfo& file, const ByteReader& in, const GifFrame& frame, uint32_t palette[256], uint32_t* count) {
  const uint64_t offset = frame.tableCount ? frame.tableOffset : file.gifTableOffset;
  const uint32_t n = frame.tableCount ? frame.tableCount : file.gifTableOffset ? file.gifTableCount : 0;
  uint8_t rgb[768];
  memset(palette, 0, 256 * sizeof(uint32_t));
  *count = 0;
  if (n == 0) return true;
  if (!in.Read(offset, rgb, 3 * n)) return false;
  TableToPalette(rgb, n, palette);
  *count = n;
  return true;
}

ZRESULT ReadGifPage(const FileInfo& file, const ByteReader& in, uint32_t index, PageInfo* page) {
  const GifFrame& f = file.gifFrames[index];
  page->width = file.gifWidth;
  page->height = file.gifHeight;
  page->sampleBits = 8;
  if (f.composeIndexed) {
    // The first frame's table (local or global); every index is valid, entries past the
    // table are black, as GIF viewers show them. No table at all: gray levels.
    uint32_t count = 0;
    if (!ReadGifTable(file, in, file.gifFrames[0], page->palette, &count)) return kRcBadFileData;
    if (count == 0) SetGrayPalette(page, 256);
    page->format = kPfIndexed8;
    page->paletteCount = 256;
    page->transparentIndex = f.canvasTransparent;
    page->imageType = kTypeIndexed8;
  } else {
    page->format = kPfRgba32;
    page->imageType = kTypeTrueColor32;
  }
  AddParam(page, kKeyLeft, int32_t(f.left));
  AddParam(page, kKeyTop, int32_t(f.top));
  AddParam(page, kKeyDelay, int32_t(f.delay));
  AddParam(page, kKeyDisposal, int32_t(f.disposal));
  page->wicFrame = index;
  return ZB_RC_OK;
}

}  // namespace zorwic
