// Rectangle copies between pixel stores (cloning). Whole stores go through the store's
// own Copy; parts are copied row by row, with a bit shift for 1-bit rows that do not
// start on a byte.
#include "page/page_copy.h"

#include <string.h>

namespace zor {

namespace {

// Copies `width` 1-bit pixels starting at bit `shift` of `src` to the start of `dst`.
void CopyBitsShifted(uint8_t* dst, const uint8_t* src, uint32_t shift, uint32_t width) {
  const uint32_t bytes = (width + 7) / 8;
  const uint32_t srcBytes = (shift + width + 7) / 8;
  for (uint32_t i = 0; i < bytes; ++i) {
    uint32_t hi = src[i];
    uint32_t lo = i + 1 < srcBytes ? src[i + 1] : 0;
    dst[i] = static_cast<uint8_t>((hi << shift) | (lo >> (8 - shift)));
  }
  if (width % 8) dst[bytes - 1] &= static_cast<uint8_t>(0xFF00 >> (width % 8));
}

}  // namespace

ZRESULT CopyPixelRect(DFrameBuffer* source, const ZB_RECT& area, DFrameBuffer* target, DCallback_* callback) {
  const uint32_t width = static_cast<uint32_t>(area.right - area.left);
  const uint32_t height = static_cast<uint32_t>(area.bottom - area.top);
  if (area.left == 0 && area.top == 0 && width == source->GetWidth() && height == source->GetHeight())
    return target->Copy(source, callback, 0);

  const uint32_t bpp = source->GetBPP();
  const uint64_t rowBytes = (static_cast<uint64_t>(width) * bpp + 7) / 8;
  if (callback) zb_Cb_Start(callback, height, 1);
  ZRESULT rc = RC_OK;
  for (uint32_t y = 0; y < height; ++y) {
    ZB_RECT from = {area.left, area.top + static_cast<int32_t>(y), area.right, area.top + static_cast<int32_t>(y) + 1};
    ZB_RECT to = {0, static_cast<int32_t>(y), static_cast<int32_t>(width), static_cast<int32_t>(y) + 1};
    DBitsData in = {}, out = {};
    rc = source->LockRect(&from, ZB_LOCK_READ, &in);
    if (rc != RC_OK) break;
    rc = target->LockRect(&to, ZB_LOCK_WRITE, &out);
    if (rc != RC_OK) {
      source->UnlockRect(&in);
      break;
    }
    if (bpp == 1) {
      // The lock starts on a byte: in.rect.left is area.left rounded down to 8.
      CopyBitsShifted(out.bits, in.bits, static_cast<uint32_t>(area.left - in.rect.left), width);
    } else {
      memcpy(out.bits, in.bits, rowBytes);
    }
    target->UnlockRect(&out);
    source->UnlockRect(&in);
    if (callback && !zb_Cb_Tick(callback, 1)) {
      rc = RC_CANCELLED;
      break;
    }
  }
  if (callback) zb_Cb_Finish(callback);
  return rc;
}

}  // namespace zor
