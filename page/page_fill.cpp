// Filling a rectangle with one colour. The colour is resolved once and one row pattern
// of the clipped width is prepared; each row is then locked, written and unlocked, with
// one progress tick per row. Alpha of formats 4 and 6 is written only with the alpha
// flag; otherwise those bytes keep their values.
#include <string.h>

#include "base/zb_util.h"
#include "page/page.h"

namespace zor {

namespace {

// How one prepared row is put into a locked row.
enum class RowWrite { kCopy, kByte, kBits, kKeepAlpha16, kKeepAlpha32 };

struct FillPlan {
  RowWrite write;
  uint8_t firstMask;  // 1-bit rows: bits of the first and last byte that belong to the rect
  uint8_t lastMask;
  uint8_t bitValue;  // 1-bit rows: 0x00 or 0xFF; 8-bit rows: the byte
  size_t rowBytes;
};

void WriteRow(const FillPlan& plan, uint8_t* dst, const uint8_t* pattern, uint32_t width) {
  switch (plan.write) {
    case RowWrite::kCopy: memcpy(dst, pattern, plan.rowBytes); break;
    case RowWrite::kByte: memset(dst, plan.bitValue, plan.rowBytes); break;
    case RowWrite::kBits: {
      const size_t n = plan.rowBytes;
      if (n == 1) {
        const uint8_t m = plan.firstMask & plan.lastMask;
        dst[0] = uint8_t((dst[0] & ~m) | (plan.bitValue & m));
        break;
      }
      dst[0] = uint8_t((dst[0] & ~plan.firstMask) | (plan.bitValue & plan.firstMask));
      if (n > 2) memset(dst + 1, plan.bitValue, n - 2);
      dst[n - 1] = uint8_t((dst[n - 1] & ~plan.lastMask) | (plan.bitValue & plan.lastMask));
      break;
    }
    case RowWrite::kKeepAlpha16: {
      const uint8_t gray = pattern[0];
      for (uint32_t x = 0; x < width; ++x) dst[2 * x] = gray;
      break;
    }
    case RowWrite::kKeepAlpha32: {
      uint32_t bgr;
      memcpy(&bgr, pattern, 4);
      bgr &= 0x00FFFFFF;
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t p;
        memcpy(&p, dst + 4 * size_t(x), 4);
        p = (p & 0xFF000000u) | bgr;
        memcpy(dst + 4 * size_t(x), &p, 4);
      }
      break;
    }
  }
}

// Prepares the pattern of one row of `width` pixels (bytes for 8 bits and more).
void PreparePattern(uint32_t format, uint32_t value, uint32_t colour, uint8_t* pattern, uint32_t width) {
  switch (format) {
    case PF_INDEXED8:
    case PF_GRAY8: memset(pattern, int(value), width); break;
    case PF_GRAYALPHA16:
      for (uint32_t x = 0; x < width; ++x) {
        pattern[2 * size_t(x)] = uint8_t(value);
        pattern[2 * size_t(x) + 1] = uint8_t(colour >> 24);
      }
      break;
    case PF_RGB24:
      for (uint32_t x = 0; x < width; ++x) {
        uint8_t* p = pattern + 3 * size_t(x);
        p[0] = uint8_t(colour >> 16);
        p[1] = uint8_t(colour >> 8);
        p[2] = uint8_t(colour);
      }
      break;
    case PF_RGBA32: {
      const uint32_t pixel = ((colour >> 16) & 0xFF) | (colour & 0xFF00) | ((colour & 0xFF) << 16) | (colour & 0xFF000000u);
      for (uint32_t x = 0; x < width; ++x) memcpy(pattern + 4 * size_t(x), &pixel, 4);
      break;
    }
    default: break;
  }
}

}  // namespace

ZRESULT FillPage(Page* page, const ZB_RECT* rect, uint32_t colour, uint32_t flags) {
  // Clip to the page (64-bit to keep huge rectangles from wrapping).
  int64_t left = 0, top = 0, right = page->Width(), bottom = page->Height();
  if (rect) {
    left = rect->left > left ? rect->left : left;
    top = rect->top > top ? rect->top : top;
    right = rect->right < right ? rect->right : right;
    bottom = rect->bottom < bottom ? rect->bottom : bottom;
  }
  if (right <= left || bottom <= top) return RC_OK;

  uint32_t value = 0;
  ZRESULT rc = ResolveColor(page, colour, flags, &value);
  if (rc != RC_OK) return rc;

  const uint32_t format = page->format;
  const uint32_t width = uint32_t(right - left);
  const uint32_t rows = uint32_t(bottom - top);
  const bool withAlpha = (flags & IMG_COLOR_WITH_ALPHA) != 0;
  FillPlan plan = {};
  zb::Buffer pattern;
  uint32_t lockMode = ZB_LOCK_WRITE;
  if (format == PF_BILEVEL) {
    // The lock starts at the byte holding `left`.
    const uint32_t firstBit = uint32_t(left) & 7;
    const uint32_t endBit = firstBit + width;  // bit position after the last pixel
    plan.write = RowWrite::kBits;
    plan.rowBytes = (endBit + 7) / 8;
    plan.firstMask = uint8_t(0xFFu >> firstBit);
    plan.lastMask = uint8_t(0xFF00u >> (endBit - (plan.rowBytes - 1) * 8));
    plan.bitValue = value ? 0xFF : 0x00;
    lockMode = ZB_LOCK_READWRITE;
  } else {
    const uint32_t bytesPerPixel = BitsPerPixelOf(format) / 8;
    plan.rowBytes = size_t(width) * bytesPerPixel;
    plan.write = bytesPerPixel == 1 ? RowWrite::kByte : RowWrite::kCopy;
    plan.bitValue = uint8_t(value);
    if (!withAlpha && format == PF_GRAYALPHA16) plan.write = RowWrite::kKeepAlpha16;
    if (!withAlpha && format == PF_RGBA32) plan.write = RowWrite::kKeepAlpha32;
    if (plan.write == RowWrite::kKeepAlpha16 || plan.write == RowWrite::kKeepAlpha32) lockMode = ZB_LOCK_READWRITE;
    if (plan.write != RowWrite::kByte) {
      if (!pattern.Allocate(plan.rowBytes)) return RC_OUT_OF_MEMORY;
      PreparePattern(format, value, colour, pattern.data(), width);
    }
  }

  DFrameBuffer* store = page->frameBuffer;
  DCallback_* progress = &page->callback;
  zb_Cb_Start(progress, rows, 1);
  for (uint32_t y = 0; y < rows; ++y) {
    const int32_t row = int32_t(top) + int32_t(y);
    ZB_RECT r = {int32_t(left), row, int32_t(right), row + 1};
    if (format == PF_BILEVEL) r.left &= ~7;
    DBitsData bits = {};
    rc = store->LockRect(&r, lockMode, &bits);
    if (rc != RC_OK) break;
    WriteRow(plan, bits.bits, pattern.data(), width);
    store->UnlockRect(&bits);
    if (!zb_Cb_Tick(progress, 1)) {
      rc = RC_CANCELLED;
      break;
    }
  }
  zb_Cb_Finish(progress);
  return rc;
}

}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFill(HPAGE handle, const ZB_RECT* rect, uint32_t colour, uint32_t flags) {
  static const FormatQuery kFillQuery = {kRasterFormats, 0, true};
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &kFillQuery, &rc);
  if (!page) return rc;
  return FillPage(page, rect, colour, flags);
}
