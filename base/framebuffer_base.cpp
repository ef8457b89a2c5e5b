// The shared part of the runtime's pixel stores: lock checks and bookkeeping,
// temporary block buffers and store-to-store copies.
#include <string.h>

#include <algorithm>

#include "base/framebuffer.h"

namespace zb {

namespace {

// bits->internal[1] says how a lock reaches the caller.
enum LockKind : uintptr_t { kDirect = 0, kThroughTempBuf = 1, kThroughOwnBuffer = 2 };

// Each depth below 8 divides 8 evenly, which the pixels-per-byte arithmetic in LockRect and
// AllocTempBuf relies on.
bool IsSupportedDepth(uint32_t bpp) {
  switch (bpp) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: return true;
    default: return false;
  }
}

void ClearBits(DBitsData* bits) { *bits = DBitsData{}; }

}  // namespace

// The outputs are written only on success. Width and height are held to INT32_MAX because lock
// rectangles carry signed 32-bit edges.
ZRESULT FrameBufferBase::CheckShape(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t align, uint64_t* lineBytes, uint64_t* totalBytes) {
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX || !IsSupportedDepth(bitsPerPixel) || align > 4096)
    return ZB_RC_INVALID_ARG;
  uint64_t line = AlignedRowBytes(width, bitsPerPixel, align ? align : 1);
  uint64_t total = 0;
  // The total must also fit a signed 64-bit value, since row offsets are computed with signed
  // strides.
  if (line == 0 || !MulU64(line, height, &total) || total > static_cast<uint64_t>(INT64_MAX) || total > SIZE_MAX)
    return ZB_RC_OUT_OF_MEMORY;
  *lineBytes = line;
  *totalBytes = total;
  return ZB_RC_OK;
}

// A non-zero lineBytes is what makes HasStore true, so locks are accepted from here on; the values
// are not checked again.
void FrameBufferBase::SetShape(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t align, uint64_t lineBytes) {
  m_width = width;
  m_height = height;
  m_bitsPerPixel = bitsPerPixel;
  m_align = align ? align : 1;
  m_lineBytes = lineBytes;
}

// With m_lineBytes at 0 LockRect answers ZB_RC_FRAME_ACCESS. Temporary buffers are not released
// here; that is the work of FreeAllTempBufs.
void FrameBufferBase::ClearShape() {
  m_width = m_height = m_bitsPerPixel = m_align = 0;
  m_lineBytes = 0;
  m_lockedBlocks = 0;
}

// The locked flags are not consulted, so a description that still points into one of these buffers
// is dead afterwards.
void FrameBufferBase::FreeAllTempBufs() {
  for (uint32_t i = 0; i < ZB_FB_MAX_TEMPBUFS; ++i) {
    MKfree(m_tempBufs[i].bytes);
    m_tempBufs[i] = ZB_TEMPBUF{};
    m_tempBufLocked[i] = false;
  }
}

// Expects r.left on a byte boundary and a buffer with room for RowBytesOf(r) in each row. The
// store is mapped only for the length of the copy.
ZRESULT FrameBufferBase::Transfer(const ZB_RECT& r, uint8_t* buffer, int64_t stride, bool toStore) {
  DBitsData direct = {};
  ZRESULT rc = MapRect(r, toStore ? ZB_LOCK_WRITE : ZB_LOCK_READ, &direct);
  if (ZB_FAILED(rc)) return rc;
  uint64_t rowBytes = RowBytesOf(r);
  // Sub-byte stores: the pixels after `right` in the last byte belong to the store.
  uint32_t usedBits = static_cast<uint32_t>((static_cast<uint64_t>(r.right - r.left) * m_bitsPerPixel) % 8);
  // At 1 bit per pixel a 10-pixel row uses 2 bits of its last byte, so the mask is 0xFF >> 2 =
  // 0x3F and the low six bits stay the store's. Merging reads that byte back, so MapRect must
  // expose the current contents even in write mode.
  uint8_t keepMask = usedBits ? static_cast<uint8_t>(0xFF >> usedBits) : 0;
  for (int32_t y = 0; y < r.bottom - r.top; ++y) {
    uint8_t* storeRow = direct.bits + y * direct.stride;
    uint8_t* bufferRow = buffer + y * stride;
    if (!toStore) {
      memcpy(bufferRow, storeRow, rowBytes);
    } else if (!keepMask) {
      memcpy(storeRow, bufferRow, rowBytes);
    } else {
      memcpy(storeRow, bufferRow, rowBytes - 1);
      uint8_t& last = storeRow[rowBytes - 1];
      last = static_cast<uint8_t>((last & keepMask) | (bufferRow[rowBytes - 1] & ~keepMask));
    }
  }
  UnmapRect(&direct);
  return ZB_RC_OK;
}

// A lock reaches the caller in one of three ways: through a numbered temporary buffer, through a
// private copy, or straight on the store's bytes. internal[1] records which, and UnlockRect undoes
// the lock accordingly. Any failure past the null check leaves *bits cleared, so UnlockRect
// refuses it.
ZRESULT ZB_CALL FrameBufferBase::LockRect(const ZB_RECT* rect, uint32_t mode, DBitsData* bits) {
  if (!bits) return ZB_RC_INVALID_ARG;
  ClearBits(bits);
  if (!HasStore()) return ZB_RC_FRAME_ACCESS;
  uint32_t access = mode & ZB_LOCK_MODE_MASK;
  // The bits above the shift hold a 1-based buffer number; 0 means no temporary buffer.
  uint32_t tempNumber = mode >> ZB_LOCK_TEMPBUF_SHIFT;
  if ((access != ZB_LOCK_READ && access != ZB_LOCK_WRITE && access != ZB_LOCK_READWRITE && access != ZB_LOCK_TRANSFER) ||
      tempNumber > ZB_FB_MAX_TEMPBUFS)
    return ZB_RC_INVALID_ARG;

  ZB_RECT r = rect ? *rect : ZB_RECT{0, 0, static_cast<int32_t>(m_width), static_cast<int32_t>(m_height)};
  if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || static_cast<uint32_t>(r.right) > m_width ||
      static_cast<uint32_t>(r.bottom) > m_height)
    return ZB_RC_INVALID_ARG;
  // At 1 bit per pixel a left edge of 13 moves to 8. The caller gets the rounded rectangle in
  // bits->rect and has to skip the extra pixels itself. The right edge is not rounded.
  if (m_bitsPerPixel < 8) {
    int32_t pixelsPerByte = static_cast<int32_t>(8 / m_bitsPerPixel);
    r.left -= r.left % pixelsPerByte;
  }

  ZRESULT rc = ZB_RC_OK;
  if (tempNumber) {
    // Through the caller's temporary block buffer: read in now, written back at unlock.
    ZB_TEMPBUF& t = m_tempBufs[tempNumber - 1];
    if (!t.bytes || static_cast<uint64_t>(r.bottom - r.top) > t.height || RowBytesOf(r) > static_cast<uint64_t>(t.stride))
      return ZB_RC_INVALID_ARG;
    if (m_tempBufLocked[tempNumber - 1]) return ZB_RC_FRAME_ACCESS;
    // Sub-byte stores read in for writing too: the pixels a rounded-down left edge adds
    // must go back unchanged.
    if ((access & ZB_LOCK_READ) || m_bitsPerPixel < 8) rc = Transfer(r, t.bytes, t.stride, false);
    if (ZB_FAILED(rc)) return rc;
    bits->bits = t.bytes;
    bits->stride = t.stride;
    bits->internal[1] = reinterpret_cast<void*>(kThroughTempBuf);
    // Set only after the read succeeded, so a failed lock leaves the buffer free for the next one.
    m_tempBufLocked[tempNumber - 1] = true;
  } else if (access == ZB_LOCK_TRANSFER) {
    // A transfer without a buffer of the caller's: a private copy, dropped at unlock.
    uint64_t stride = (RowBytesOf(r) + 3) & ~uint64_t{3};
    // Rows of the copy are padded to four bytes: 5 bytes of pixels get a stride of 8.
    uint64_t size = 0;
    if (!MulU64(stride, static_cast<uint64_t>(r.bottom - r.top), &size) || size > SIZE_MAX) return ZB_RC_OUT_OF_MEMORY;
    uint8_t* copy = static_cast<uint8_t*>(MKallocI(static_cast<size_t>(size), 255));
    if (!copy) return ZB_RC_OUT_OF_MEMORY;
    rc = Transfer(r, copy, static_cast<int64_t>(stride), false);
    if (ZB_FAILED(rc)) {
      MKfree(copy);
      return rc;
    }
    bits->bits = copy;
    bits->stride = static_cast<int64_t>(stride);
    bits->internal[0] = copy;
    bits->internal[1] = reinterpret_cast<void*>(kThroughOwnBuffer);
  } else {
    // The caller writes directly into the store here, so no mask protects neighbouring pixels that
    // share a byte with the rectangle's edges.
    rc = MapRect(r, access, bits);
    if (ZB_FAILED(rc)) {
      ClearBits(bits);
      return rc;
    }
    bits->internal[1] = reinterpret_cast<void*>(kDirect);
  }
  bits->rect = r;
  bits->bitsPerPixel = m_bitsPerPixel;
  bits->mode = mode;
  bits->owner = this;
  ++m_lockedBlocks;
  return ZB_RC_OK;
}

// Once the description is accepted the lock ends even if writing back fails: the buffer is
// released, the count drops and *bits is cleared, with the error left only in the return value.
ZRESULT ZB_CALL FrameBufferBase::UnlockRect(DBitsData* bits) {
  // A temporary buffer's own description (mode 0) is not a lock.
  if (!bits || bits->owner != this || !bits->bits || (bits->mode & ZB_LOCK_MODE_MASK) == 0) return ZB_RC_INVALID_ARG;
  ZRESULT rc = ZB_RC_OK;
  switch (reinterpret_cast<uintptr_t>(bits->internal[1])) {
    case kThroughTempBuf: {
      uint32_t access = bits->mode & ZB_LOCK_MODE_MASK;
      // A buffer locked only for reading is not written back, so changes made to it do not reach
      // the store.
      if (access & ZB_LOCK_WRITE) rc = Transfer(bits->rect, bits->bits, bits->stride, true);
      uint32_t number = bits->mode >> ZB_LOCK_TEMPBUF_SHIFT;
      if (number >= 1 && number <= ZB_FB_MAX_TEMPBUFS) m_tempBufLocked[number - 1] = false;
      break;
    }
    case kThroughOwnBuffer:
      // The private copy is freed without a transfer, so edits to it are lost.
      MKfree(bits->internal[0]);
      break;
    default:
      UnmapRect(bits);
      break;
  }
  if (m_lockedBlocks > 0) --m_lockedBlocks;
  ClearBits(bits);
  return rc;
}

uint8_t* ZB_CALL FrameBufferBase::LockRow(uint32_t row, uint32_t mode, DBitsData* bits, ZRESULT* result) {
  ZRESULT rc = ZB_RC_INVALID_ARG;
  // The upper limit keeps row + 1, the exclusive bottom edge, within int32_t.
  if (row < m_height && row <= INT32_MAX - 1) {
    ZB_RECT r = {0, static_cast<int32_t>(row), static_cast<int32_t>(m_width), static_cast<int32_t>(row) + 1};
    rc = LockRect(&r, mode, bits);
  } else if (bits) {
    ClearBits(bits);
    // A cleared store has height 0, so every row lands in this branch; the missing store is
    // reported instead of a bad row.
    if (!HasStore()) rc = ZB_RC_FRAME_ACCESS;
  }
  if (result) *result = rc;
  return ZB_SUCCEEDED(rc) ? bits->bits : nullptr;
}

// Returns a 1-based number to be placed in the upper bits of a lock mode, or 0 on failure. The
// description given back keeps mode 0 and takes no lock.
uint32_t ZB_CALL FrameBufferBase::AllocTempBuf(DBitsData* bits, uint32_t width, uint32_t height) {
  if (bits) ClearBits(bits);
  if (!HasStore() || width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return 0;
  uint32_t slot = 0;
  while (slot < ZB_FB_MAX_TEMPBUFS && m_tempBufs[slot].bytes) ++slot;
  if (slot == ZB_FB_MAX_TEMPBUFS) return 0;
  // Room for the extra pixels a sub-byte lock gains when its left edge is rounded down.
  uint64_t pixels = width;
  // At 1 bit per pixel this adds 7: a lock 10 pixels wide starting at pixel 7 is rounded down to 0
  // and then spans 17.
  if (m_bitsPerPixel < 8) pixels += 8 / m_bitsPerPixel - 1;
  uint64_t stride = AlignedRowBytes(pixels, m_bitsPerPixel, 4);
  uint64_t size = 0;
  if (stride == 0 || !MulU64(stride, height, &size) || size > SIZE_MAX || stride > INT64_MAX) return 0;
  uint8_t* bytes = static_cast<uint8_t*>(MKallocI(static_cast<size_t>(size), 255));
  if (!bytes) return 0;
  m_tempBufs[slot] = ZB_TEMPBUF{bytes, static_cast<int64_t>(stride), width, height};
  if (bits) {
    bits->bits = bytes;
    bits->stride = static_cast<int64_t>(stride);
    bits->rect = ZB_RECT{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    bits->bitsPerPixel = m_bitsPerPixel;
    bits->owner = this;
  }
  return slot + 1;
}

ZRESULT ZB_CALL FrameBufferBase::FreeTempBuf(DBitsData* bits, uint32_t number) {
  if (number == 0 || number > ZB_FB_MAX_TEMPBUFS || !m_tempBufs[number - 1].bytes) return ZB_RC_INVALID_ARG;
  if (m_tempBufLocked[number - 1]) return ZB_RC_FRAME_ACCESS;
  ZB_TEMPBUF& t = m_tempBufs[number - 1];
  // A description of some other buffer is left as it is.
  if (bits && bits->bits == t.bytes) ClearBits(bits);
  MKfree(t.bytes);
  t = ZB_TEMPBUF{};
  return ZB_RC_OK;
}

// Both stores must agree in width, height and depth, but their strides may differ, because rows
// are copied one at a time.
ZRESULT ZB_CALL FrameBufferBase::Copy(DFrameBuffer* source, DCallback_* callback, uint32_t flags) {
  (void)flags;
  if (!source) return ZB_RC_INVALID_ARG;
  if (!HasStore() || source->GetLineByteWidth() == 0) return ZB_RC_FRAME_ACCESS;
  if (source->GetWidth() != m_width || source->GetHeight() != m_height || source->GetBPP() != m_bitsPerPixel)
    return ZB_RC_INVALID_ARG;
  if (source == this) return ZB_RC_OK;

  uint32_t band = std::min(source->GetMaxRows(m_width), GetMaxRows(m_width));
  // The band is at least one row, so the loop advances, and at most the height: 100 rows with a
  // band of 40 go as 40, 40 and 20.
  band = std::max<uint32_t>(1, std::min(band, m_height));
  // A callback the caller already started keeps its own total and is not finished here; this copy
  // only adds one tick per row.
  bool ownProgress = callback && !callback->started;
  if (ownProgress) zb_Cb_Start(callback, m_height, 1);
  uint64_t rowBytes = (static_cast<uint64_t>(m_width) * m_bitsPerPixel + 7) / 8;

  ZRESULT rc = ZB_RC_OK;
  for (uint32_t top = 0; top < m_height && ZB_SUCCEEDED(rc); top += band) {
    uint32_t rows = std::min(band, m_height - top);
    ZB_RECT r = {0, static_cast<int32_t>(top), static_cast<int32_t>(m_width), static_cast<int32_t>(top + rows)};
    DBitsData from = {}, to = {};
    rc = source->LockRect(&r, ZB_LOCK_READ, &from);
    if (ZB_FAILED(rc)) break;
    rc = LockRect(&r, ZB_LOCK_WRITE, &to);
    if (ZB_FAILED(rc)) {
      source->UnlockRect(&from);
      break;
    }
    for (uint32_t y = 0; y < rows; ++y) {
      // Whole bytes may be copied without a mask because the rows span the full width, so leftover
      // bits in the last byte belong to no pixel.
      memcpy(to.bits + static_cast<int64_t>(y) * to.stride, from.bits + static_cast<int64_t>(y) * from.stride, rowBytes);
      if (callback && !zb_Cb_Tick(callback, 1)) {
        // Cancelling leaves only the inner loop, so both locks below are still released. Rows
        // copied so far stay in the target.
        rc = ZB_RC_CANCELLED;
        break;
      }
    }
    ZRESULT unlockTo = UnlockRect(&to);
    source->UnlockRect(&from);
    // An earlier error or a cancel takes precedence over a failed write-back.
    if (ZB_SUCCEEDED(rc) && ZB_FAILED(unlockTo)) rc = unlockTo;
  }
  if (ownProgress) zb_Cb_Finish(callback);
  return rc;
}

}  // namespace zb
