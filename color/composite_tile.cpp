// Tiling: a destination rectangle filled with copies of a source rectangle. Each
// destination row converts (or blends) one tile width from its source row, starting at
// the origin's column, and then repeats those first pixels of the destination row to
// its end with memory copies, so later tiles show the first tile's result.
// Under an opacity below 255 the source levels are scaled first: palette sources
// through a scaled copy of their palette, others row by row into a buffer.
#include <string.h>

#include "color/composite.h"
#include "color/composite_kernels.h"

namespace zor {
namespace {

// Repeats the first `filled` bytes of a row until `total` bytes hold them.
void RepeatPrefix(uint8_t* row, size_t filled, size_t total) {
  while (filled < total) {
    const size_t n = filled < total - filled ? filled : total - filled;
    memcpy(row + filled, row, n);
    filled += n;
  }
}

}  // namespace

ZRESULT TilePixels(const PixelSurface& dst, const ZB_RECT* dstRect, const PixelSurface& src, const ZB_RECT* srcRect, const int32_t* origin, uint8_t opacity,
                   uint32_t flags, DCallback_* callback) {
  uint32_t dstSuggestion, srcSuggestion;
  if (!SelectCompositeWorker(CompositeOp::kTile, dst.format, src.format, &dstSuggestion, &srcSuggestion) || !dst.frameBuffer || !src.frameBuffer)
    return RC_INVALID_PAGE_FORMAT;
  ZB_RECT dstArea, srcArea;
  if (!ClipToArea(SurfaceWidth(dst), SurfaceHeight(dst), dstRect, &dstArea) || !ClipToArea(SurfaceWidth(src), SurfaceHeight(src), srcRect, &srcArea))
    return RC_OK;
  const uint32_t tileWidth = static_cast<uint32_t>(srcArea.right - srcArea.left);
  const uint32_t tileHeight = static_cast<uint32_t>(srcArea.bottom - srcArea.top);
  const uint32_t ox = origin && origin[0] > 0 ? static_cast<uint32_t>(origin[0]) % tileWidth : 0;
  const uint32_t oy = origin && origin[1] > 0 ? static_cast<uint32_t>(origin[1]) % tileHeight : 0;

  const CompositeBlend blend = (flags & kCompositeSourceAlpha) && HasAlphaFormat(src.format) ? CompositeBlend::kSourceAlpha : CompositeBlend::kCopy;
  const CompositeKernel kernel = SelectPixelKernel(blend, dst.format, src.format);
  if (!kernel) return RC_INVALID_PAGE_FORMAT;

  // Opacity: every source level c becomes (a * c + 63) / 255.
  const bool scaled = opacity != 255;
  uint8_t scale[256];
  for (uint32_t c = 0; c < 256; ++c) scale[c] = static_cast<uint8_t>(DivideBy255(opacity * c + 63));
  const SourcePalette palette(src, scaled ? scale : nullptr);
  const uint32_t srcBpp = src.frameBuffer->GetBPP();
  const bool scaleRows = scaled && src.format != PF_BILEVEL && src.format != PF_INDEXED8;
  zb::Buffer scaledRow;
  if (scaleRows) {
    // The row buffer holds one tile width, rows padded to 32 bits.
    uint64_t bits;
    if (!zb::MulU64(srcBpp, tileWidth, &bits) || bits > SIZE_MAX - 31) return RC_OUT_OF_MEMORY;
    if (!scaledRow.Allocate(static_cast<size_t>((bits + 31) / 8) & ~size_t{3})) return RC_OUT_OF_MEMORY;
  }
  const size_t srcRowBytes = size_t(tileWidth) * (srcBpp / 8);

  DFrameBuffer* source = src.frameBuffer;
  AreaCopy copy;
  ZRESULT rc = SeparateSource(dst.frameBuffer, dstArea, false, &copy, &source, &srcArea);
  if (rc != RC_OK) return rc;

  const uint32_t width = static_cast<uint32_t>(dstArea.right - dstArea.left);
  const uint32_t first = tileWidth < width ? tileWidth : width;  // pixels the kernel writes
  const uint32_t head = tileWidth - ox < first ? tileWidth - ox : first;  // from column ox on
  const uint32_t dstBytesPerPixel = dst.frameBuffer->GetBPP() / 8;
  const size_t dstRowBytes = size_t(width) * dstBytesPerPixel;
  CompositeRow row;
  row.palette = palette.entries;
  row.paletteGray = palette.gray;

  // The source rectangle is locked once when the store allows, else row by row.
  const bool wholeSource = source->GetMaxRows(tileWidth) >= tileHeight;
  DBitsData sourceLock{};
  if (wholeSource) {
    rc = source->LockRect(&srcArea, ZB_LOCK_READ, &sourceLock);
    if (ZB_FAILED(rc)) return rc;
  }
  const uint32_t mode = blend == CompositeBlend::kCopy ? ZB_LOCK_WRITE : ZB_LOCK_READWRITE;
  const uint32_t rows = static_cast<uint32_t>(dstArea.bottom - dstArea.top);
  uint32_t band = dst.frameBuffer->GetMaxRows(width);
  if (band == 0) band = 1;
  if (callback) zb_Cb_Start(callback, rows, 1);
  rc = RC_OK;
  for (uint32_t done = 0; done < rows && rc == RC_OK;) {
    const uint32_t n = rows - done < band ? rows - done : band;
    const ZB_RECT d{dstArea.left, dstArea.top + static_cast<int32_t>(done), dstArea.right, dstArea.top + static_cast<int32_t>(done + n)};
    DBitsData dstLock{};
    rc = dst.frameBuffer->LockRect(&d, mode, &dstLock);
    if (ZB_FAILED(rc)) break;
    uint8_t* out = dstLock.bits;
    for (uint32_t i = 0; i < n && rc == RC_OK; ++i, out += dstLock.stride) {
      const uint32_t sy = (oy + done + i) % tileHeight;
      DBitsData rowLock{};
      const uint8_t* in;
      uint32_t bit;  // 1-bit sources: bit of the tile's left column in `in`
      if (wholeSource) {
        in = sourceLock.bits + int64_t(sy) * sourceLock.stride;
        bit = static_cast<uint32_t>(srcArea.left - sourceLock.rect.left);
      } else {
        const ZB_RECT r{srcArea.left, srcArea.top + static_cast<int32_t>(sy), srcArea.right, srcArea.top + static_cast<int32_t>(sy) + 1};
        rc = source->LockRect(&r, ZB_LOCK_READ, &rowLock);
        if (ZB_FAILED(rc)) break;
        in = rowLock.bits;
        bit = static_cast<uint32_t>(srcArea.left - rowLock.rect.left);
      }
      if (scaleRows) {
        uint8_t* buffer = scaledRow.data();
        for (size_t b = 0; b < srcRowBytes; ++b) buffer[b] = scale[in[b]];
        if (!wholeSource) source->UnlockRect(&rowLock);
        in = buffer;
      }
      // Columns ox .. tileWidth - 1, then 0 .. first - head - 1 of the tile.
      row.width = head;
      if (srcBpp == 1) {
        row.srcBit = bit + ox;
        kernel(row, in, out);
        row.srcBit = bit;
      } else {
        kernel(row, in + size_t(ox) * (srcBpp / 8), out);
      }
      if (first > head) {
        row.width = first - head;
        kernel(row, in, out + size_t(head) * dstBytesPerPixel);
      }
      if (!wholeSource && !scaleRows) source->UnlockRect(&rowLock);
      RepeatPrefix(out, size_t(first) * dstBytesPerPixel, dstRowBytes);
      if (callback) zb_Cb_Tick(callback, 1);  // the answer is not looked at
    }
    const ZRESULT unlocked = dst.frameBuffer->UnlockRect(&dstLock);
    if (rc == RC_OK && ZB_FAILED(unlocked)) rc = unlocked;
    done += n;
  }
  if (wholeSource) source->UnlockRect(&sourceLock);
  if (callback) zb_Cb_Finish(callback);
  return rc;
}

}  // namespace zor
