// Single-channel operations: read or write one pixel's channel, fill or complement a
// channel inside a rectangle, copy a channel of one page into a channel of another.
//
// Channels are byte positions in a pixel: 0 blue, 1 green, 2 red, 3 alpha; in a
// gray-and-alpha pixel channel 0 is the gray byte and channel 3 the alpha byte.
// Palette pages are read through their palette, gray pages through the gray ramp
// (channels 0 to 2 all read the level). The selector tables below give, per PageFormat
// and channel, whether the operation has a worker (W) or the format a query suggests.
#include <string.h>

#include "color/adjust.h"
#include "color/channels.h"
#include "color/composite.h"

namespace zor {
namespace {

constexpr uint8_t W = 0;  // the operation has a worker
// [format][channel]; formats outside 1..6 suggest 6.
constexpr uint8_t kGetTable[7][4] = {{6, 6, 6, 6}, {W, W, W, 6}, {W, W, W, 6}, {W, W, W, 4}, {W, W, W, W}, {W, W, W, 6}, {W, W, W, W}};
constexpr uint8_t kSetTable[7][4] = {{6, 6, 6, 6}, {5, 5, 5, 6}, {5, 5, 5, 6}, {W, 5, 5, 4}, {W, 5, 5, W}, {W, W, W, 6}, {W, W, W, W}};
constexpr uint8_t kFillTable[7][4] = {{6, 6, 6, 6}, {W, W, W, 6}, {W, W, W, 6}, {W, 5, 5, 4}, {W, 6, 6, W}, {W, W, W, 6}, {W, W, W, W}};
constexpr uint8_t kCopyTargetTable[7][4] = {{6, 6, 6, 6}, {3, 5, 5, 6}, {3, 5, 5, 6}, {W, 5, 5, 4}, {W, 5, 5, W}, {W, W, W, 6}, {W, W, W, W}};
// A copy reads its source as IMG_PageGetChannel does.
constexpr auto& kCopySourceTable = kGetTable;

inline uint8_t TableEntry(const uint8_t (&table)[7][4], uint32_t format, uint32_t channel) { return table[format < 7 ? format : 0][channel]; }
inline bool HasWorker(const uint8_t (&table)[7][4], uint32_t format, uint32_t channel) {
  return IsRasterFormat(format) && TableEntry(table, format, channel) == W;
}
inline uint32_t SuggestionFor(const uint8_t (&table)[7][4], uint32_t format, uint32_t channel) {
  return HasWorker(table, format, channel) ? format : TableEntry(table, format, channel);
}

// Enters a one-page channel operation: the checks, the format query for the channel's
// column of the table, a channel above 3 (RC_INVALID_ARG), a missing worker.
Page* EnterChannelPage(const void* handle, uint32_t channel, const uint8_t (&table)[7][4], ZRESULT* rc) {
  if (channel > 3) {
    // No format has such a channel; a query gets no answer either.
    if (EnterPage(handle, kCheckDecoded | kCheckNoDC, nullptr, rc)) *rc = RC_INVALID_ARG;
    return nullptr;
  }
  uint8_t suggestions[7];
  uint32_t accepted = 0;
  for (uint32_t f = 0; f < 7; ++f) {
    suggestions[f] = static_cast<uint8_t>(SuggestionFor(table, f, channel));
    if (HasWorker(table, f, channel)) accepted |= FormatBit(f);
  }
  const FormatQuery query = QueryFor(handle, accepted, suggestions, 6);
  Page* page = EnterPage(handle, kCheckDecoded | kCheckNoDC, &query, rc);
  if (!page) return nullptr;
  if (!HasWorker(table, page->format, channel) || !page->frameBuffer) {
    *rc = RC_INVALID_PAGE_FORMAT;
    return nullptr;
  }
  return page;
}

// Byte offset of a channel inside a pixel of a pixel format.
inline uint32_t ChannelOffset(uint32_t format, uint32_t channel) { return format == PF_GRAYALPHA16 && channel == 3 ? 1 : format == PF_GRAYALPHA16 || format == PF_GRAY8 ? 0 : channel; }
inline uint32_t BytesPerPixel(uint32_t format) { return BitsPerPixelOf(format) / 8; }

// Reads a channel as IMG_PageGetChannel does: straight from the pixel byte, or through
// the page's palette or the gray ramp by the pixel's value.
struct ChannelReader {
  bool bits = false;  // 1-bit pixels: table[bit]
  bool lookup = false;  // table[first byte of the pixel]
  uint32_t offset = 0, step = 1;  // the byte read: offset + step * x
  uint8_t table[256] = {};
  ChannelReader(const PixelSurface& s, uint32_t channel) {
    step = s.format == PF_BILEVEL ? 1 : BytesPerPixel(s.format);
    const bool throughPalette = s.format <= PF_GRAY8 || (s.format == PF_GRAYALPHA16 && (channel == 1 || channel == 2));
    if (throughPalette) {
      const uint32_t* palette = ReadPaletteOf(s);
      for (uint32_t i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(palette[i] >> (8 * channel));
      bits = s.format == PF_BILEVEL;
      lookup = !bits;
    } else {
      offset = ChannelOffset(s.format, channel);
    }
  }
  uint8_t At(const uint8_t* row, uint32_t bit, uint32_t x) const {
    if (bits) return table[(row[(bit + x) >> 3] >> (7 - ((bit + x) & 7))) & 1];
    if (lookup) return table[row[step * x]];
    return row[offset + step * x];
  }
};

// Locks the one-pixel rectangle at the point; false (with *rc) when it lies outside.
bool LockPoint(Page* page, const IMG_POINT& point, uint32_t mode, DBitsData* bits, ZRESULT* rc) {
  *rc = RC_OK;
  if (point.x < 0 || point.y < 0 || uint32_t(point.x) >= page->Width() || uint32_t(point.y) >= page->Height()) return false;
  const ZB_RECT r{point.x, point.y, point.x + 1, point.y + 1};
  *rc = page->frameBuffer->LockRect(&r, mode, bits);
  return *rc == RC_OK;
}

// Fill (value) or complement (invert) one channel of a page.
ZRESULT ChangeChannel(const void* handle, uint32_t channel, const ZB_RECT* rect, bool invert, uint8_t value) {
  ZRESULT rc;
  Page* page = EnterChannelPage(handle, channel, kFillTable, &rc);
  if (!page) return rc;
  if (page->format == PF_BILEVEL || page->format == PF_INDEXED8) {
    uint8_t* entry = reinterpret_cast<uint8_t*>(page->palette) + channel;
    if (invert) {
      for (uint32_t i = 0; i < 256; ++i) entry[4 * i] = static_cast<uint8_t>(~entry[4 * i]);
      return RC_OK;
    }
    if (!IsWholePage(page, rect)) return RC_INVALID_ARG;
    for (uint32_t i = 0, n = PaletteSizeOf(page->format); i < n; ++i) entry[4 * i] = value;
    return RC_OK;
  }
  ZB_RECT area;
  if (!ClipToPage(page, rect, &area)) return RC_OK;
  const uint32_t width = static_cast<uint32_t>(area.right - area.left);
  const uint32_t step = BytesPerPixel(page->format), offset = ChannelOffset(page->format, channel);
  if (step == 1) {  // the whole row is the channel
    return WalkRows(page, area, Progress::kTicks, [&](uint8_t* p, uint32_t) {
      if (!invert) {
        memset(p, value, width);
        return;
      }
      for (uint32_t x = 0; x < width; ++x) p[x] = static_cast<uint8_t>(~p[x]);
    });
  }
  return WalkRows(page, area, Progress::kTicks, [&](uint8_t* p, uint32_t) {
    uint8_t* b = p + offset;
    if (invert) {
      for (uint32_t x = 0; x < width; ++x, b += step) *b = static_cast<uint8_t>(~*b);
    } else {
      for (uint32_t x = 0; x < width; ++x, b += step) *b = value;
    }
  });
}

}  // namespace

ZRESULT FillPageChannel(Page* page, uint32_t channel, const ZB_RECT* rect, uint8_t value) { return ChangeChannel(page, channel, rect, false, value); }

}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageGetChannel(HPAGE handle, uint32_t channel, const IMG_POINT* point, uint8_t* value) {
  if (!value) return RC_INVALID_ARG;
  *value = 255;
  ZRESULT rc;
  Page* page = EnterChannelPage(handle, channel, kGetTable, &rc);
  if (!page) return rc;
  if (!point) return RC_INVALID_ARG;
  DBitsData bits{};
  if (!LockPoint(page, *point, ZB_LOCK_READ, &bits, &rc)) return rc;
  const ChannelReader reader(SurfaceOf(page), channel);
  *value = reader.At(bits.bits, static_cast<uint32_t>(point->x - bits.rect.left), 0);
  page->frameBuffer->UnlockRect(&bits);
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageSetChannel(HPAGE handle, uint32_t channel, const IMG_POINT* point, uint8_t value) {
  ZRESULT rc;
  Page* page = EnterChannelPage(handle, channel, kSetTable, &rc);
  if (!page) return rc;
  if (!point) return RC_INVALID_ARG;
  DBitsData bits{};
  if (!LockPoint(page, *point, ZB_LOCK_READWRITE, &bits, &rc)) return rc;
  bits.bits[ChannelOffset(page->format, channel)] = value;
  return page->frameBuffer->UnlockRect(&bits);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFillChannel(HPAGE handle, uint32_t channel, const ZB_RECT* rect, uint8_t value) {
  return ChangeChannel(handle, channel, rect, false, value);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageInvertChannel(HPAGE handle, uint32_t channel, const ZB_RECT* rect) { return ChangeChannel(handle, channel, rect, true, 0); }

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageCopyChannel(HPAGE dstHandle, uint32_t dstChannel, HPAGE srcHandle, uint32_t srcChannel, const ZB_RECT* rect, const IMG_POINT* point) {
  PairSide d, s;
  ZRESULT rc;
  if ((rc = ReadPairSide(dstHandle, &d)) != RC_OK || (rc = ReadPairSide(srcHandle, &s)) != RC_OK) return rc;
  if (dstChannel > 3 || srcChannel > 3) return RC_INVALID_ARG;
  const bool worker = HasWorker(kCopyTargetTable, d.format, dstChannel) && HasWorker(kCopySourceTable, s.format, srcChannel);
  if (d.code || s.code)
    return AnswerPairQuery(d, s, worker, SuggestionFor(kCopyTargetTable, d.format, dstChannel), SuggestionFor(kCopySourceTable, s.format, srcChannel));
  if (!worker || !HasPixels(d.page) || !HasPixels(s.page)) return RC_INVALID_PAGE_FORMAT;

  Page* dst = d.page;
  const PixelSurface source = SurfaceOf(s.page);
  const ZB_RECT whole{0, 0, static_cast<int32_t>(dst->Width()), static_cast<int32_t>(dst->Height())};
  ZB_RECT dstArea, srcArea;
  if (!ClipPair(dst->Width(), dst->Height(), s.page->Width(), s.page->Height(), rect ? *rect : whole, point ? point->x : 0, point ? point->y : 0, &dstArea,
                &srcArea))
    return RC_OK;
  const ChannelReader reader(source, srcChannel);  // palettes read now: the destination may be the source
  DFrameBuffer* from = source.frameBuffer;
  AreaCopy copy;
  // Each pixel takes a value from the pixel at the same place: identical areas of one
  // store can be worked in place.
  rc = SeparateSource(dst->frameBuffer, dstArea, true, &copy, &from, &srcArea);
  if (rc != RC_OK) return rc;
  const uint32_t width = static_cast<uint32_t>(dstArea.right - dstArea.left);
  const uint32_t step = BytesPerPixel(dst->format), offset = ChannelOffset(dst->format, dstChannel);
  return WalkRowPairs(dst->frameBuffer, dstArea, ZB_LOCK_READWRITE, from, srcArea, &dst->callback, Progress::kTicks, [&](const RowPair& r) {
    uint8_t* b = r.dst + offset;
    for (uint32_t x = 0; x < width; ++x, b += step) *b = reader.At(r.src, r.srcBit, x);
  });
}
