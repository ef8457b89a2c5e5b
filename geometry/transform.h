// Quarter turns, mirrors, free rotation and shear: the page-level entry points other
// parts of the library call (post-decode turns and flips, deskew), and the small pieces
// the four operations share (background pixel, progress and lock guards, row reversal).
//
// Every entry point here takes a page that has passed the entry checks (tag, decoded,
// no DC out). A failing operation leaves the page as it was, except the in-place ones
// (half turn, flips), which keep the rows already done when a lock fails.
#pragma once

#include <stdint.h>

#include "page/page.h"
#include "zorbase40.h"

namespace zor {

// direction 0: a quarter turn counter-clockwise, 1: a half turn, 2: a quarter turn
// clockwise; anything else is RC_INVALID_PAGE_FORMAT (no worker).
ZRESULT RotatePage(Page* page, int32_t direction);
// mode 0: each row reversed; any other mode: row order reversed.
ZRESULT FlipPage(Page* page, int32_t mode);
// Rotation by any angle (degrees, counter-clockwise on screen); interpolate 0 or 1. The
// page grows to the bounding box of the turned picture; uncovered pixels get the
// background colour.
ZRESULT FreeRotatePage(Page* page, double angle, uint32_t colour, uint32_t interpolate, uint32_t colourMode);
// Shear by angle degrees (-45..45): direction 0 shifts rows, other values columns.
ZRESULT ShearPage(Page* page, double angle, int32_t direction, uint32_t colour, uint32_t interpolate, uint32_t colourMode);

namespace geom {

// The background colour in the page's pixel layout: 1 byte (index or gray), 2 (gray,
// alpha), 3 (blue, green, red) or 4 (blue, green, red, alpha).
struct Background {
  uint8_t pixel[4];
  uint32_t bytes;
};

// Resolves the background colour argument against the page (palette or gray levels for
// formats 1-4, the colour as given for 5 and 6). Resolve mode 3 may add a palette entry:
// `saved` keeps what is needed to take that back when the operation fails later.
struct PaletteUndo {
  uint32_t count;
  uint32_t entry;  // the entry at index `count` before the call
};
ZRESULT ResolveBackground(Page* page, uint32_t colour, uint32_t colourMode, Background* out, PaletteUndo* saved);
void UndoPalette(Page* page, const PaletteUndo& saved);
// The end of an operation that built `made` (which may be null) with a resolved
// background: on success the page takes the store in `format`; on failure the store is
// freed and a palette entry added for the background is taken back. Returns rc.
ZRESULT FinishWithBackground(Page* page, ZRESULT rc, DFrameBuffer* made, uint32_t format, const PaletteUndo& saved);

// Start/Tick/Finish on a DCallback; Finish runs on every exit.
class Progress {
 public:
  Progress(DCallback_* cb, uint32_t total) : m_cb(cb) { zb_Cb_Start(m_cb, total, 1); }
  ~Progress() { zb_Cb_Finish(m_cb); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  // False when the host asked to stop.
  bool Tick() { return zb_Cb_Tick(m_cb, 1) != 0; }

 private:
  DCallback_* m_cb;
};

// One lock on a frame buffer, released on scope exit.
class Lock {
 public:
  explicit Lock(DFrameBuffer* fb) : m_fb(fb) {}
  ~Lock() { Release(); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  ZRESULT Rect(const ZB_RECT& r, uint32_t mode) {
    Release();
    ZRESULT rc = m_fb->LockRect(&r, mode, &m_bits);
    m_held = rc == RC_OK;
    return rc;
  }
  ZRESULT Row(uint32_t row, uint32_t mode) {
    Release();
    ZRESULT rc = RC_OK;
    uint8_t* p = m_fb->LockRow(row, mode, &m_bits, &rc);
    m_held = p != nullptr;
    if (!p && rc == RC_OK) rc = RC_FRAME_ACCESS;
    return m_held ? RC_OK : rc;
  }
  void Release() {
    if (m_held) m_fb->UnlockRect(&m_bits);
    m_held = false;
  }
  uint8_t* Bits() const { return m_bits.bits; }
  int64_t Stride() const { return m_bits.stride; }
  const ZB_RECT& Locked() const { return m_bits.rect; }

 private:
  DFrameBuffer* m_fb;
  DBitsData m_bits{};
  bool m_held = false;
};

// A temporary block buffer reserved on a swapped frame buffer for the operation's locks
// (memory stores lock in place and need none). ModeBits() is ORed into lock modes.
class TempBuffer {
 public:
  TempBuffer(DFrameBuffer* fb, uint32_t width, uint32_t height) : m_fb(fb) {
    if (fb->GetType() != ZB_FB_TYPE_MEMORY) m_number = fb->AllocTempBuf(&m_bits, width, height);
    if (m_number) {
      m_width = width;
      m_height = height;
    }
  }
  ~TempBuffer() {
    if (m_number) m_fb->FreeTempBuf(&m_bits, m_number);
  }
  TempBuffer(const TempBuffer&) = delete;
  TempBuffer& operator=(const TempBuffer&) = delete;
  // The bits to OR into the mode of a lock of `r`: none when there is no buffer or the
  // rectangle does not fit it (the lock then maps the store directly).
  uint32_t ModeBits(const ZB_RECT& r) const {
    if (!m_number || uint32_t(r.right - r.left) > m_width || uint32_t(r.bottom - r.top) > m_height) return 0;
    return m_number << ZB_LOCK_TEMPBUF_SHIFT;
  }

 private:
  DFrameBuffer* m_fb;
  DBitsData m_bits{};
  uint32_t m_number = 0;
  uint32_t m_width = 0, m_height = 0;
};

// Row reversal kernels: dst[i] = src[n - 1 - i] for pixels of `bytes` bytes (1-4).
// src and dst may be the same row only through ReverseRowInPlace.
using ReverseRowFn = void (*)(uint8_t* dst, const uint8_t* src, uint32_t n);
ReverseRowFn ReverseRowKernel(uint32_t bytes);
void ReverseRowInPlace(uint8_t* row, uint32_t n, uint32_t bytes);
// Bilevel: writes the `width` bits of src in reverse order into dst ((width + 7) / 8
// bytes, most significant bit first), with the padding bits past the width 0.
void ReverseBits(uint8_t* dst, const uint8_t* src, uint32_t width);

// ---- Free rotation, shared with deskew ----
// Nearest neighbour works on every byte format (bilevel pages are told 2); bilinear
// needs gray or colour pixels (bilevel and indexed pages are told 5).
inline bool FreeRotationSupports(uint32_t format, uint32_t interpolate) {
  return interpolate ? (format >= PF_GRAY8 && format <= PF_RGBA32) : (format >= PF_INDEXED8 && format <= PF_RGBA32);
}
inline const FormatQuery& FreeRotationQuery(uint32_t interpolate) {
  static const FormatQuery kNearest = {FormatBit(2) | FormatBit(3) | FormatBit(4) | FormatBit(5) | FormatBit(6), PF_INDEXED8};
  static const FormatQuery kBilinear = {FormatBit(3) | FormatBit(4) | FormatBit(5) | FormatBit(6), PF_RGB24};
  return interpolate ? kBilinear : kNearest;
}
// The free-rotation worker: the page's pixels turned by `angle` degrees (counter-
// clockwise) into a new store of the turned picture's bounding box, uncovered pixels
// `bg`, progress to cb (one tick per block, not stoppable). The page is not changed;
// *out is the new store on success (the caller installs it).
ZRESULT RotateFreeStore(Page* page, double angle, const Background& bg, bool bilinear, DCallback_* cb, DFrameBuffer** out);

// Half turn in place: rows i and H-1-i exchanged with their pixel order reversed, the
// middle row of an odd height reversed in place; progress per row pair, not stoppable.
ZRESULT TurnHalf(DFrameBuffer* fb, DCallback_* cb);

}  // namespace geom
}  // namespace zor
