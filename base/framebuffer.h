// FrameBufferBase: what every pixel store of the runtime shares. It checks lock
// rectangles, rounds sub-byte stores to whole bytes, counts locks, runs locks through
// temporary block buffers, and copies between stores. A concrete store only says how
// to reach the bytes of a checked rectangle (MapRect/UnmapRect).
#pragma once

#include "base/zb_util.h"
#include "zorbase40.h"

namespace zb {

class FrameBufferBase : public DFrameBuffer {
 public:
  ZRESULT ZB_CALL Copy(DFrameBuffer* source, DCallback_* callback, uint32_t flags) override;
  ZRESULT ZB_CALL LockRect(const ZB_RECT* rect, uint32_t mode, DBitsData* bits) override;
  ZRESULT ZB_CALL UnlockRect(DBitsData* bits) override;
  uint8_t* ZB_CALL LockRow(uint32_t row, uint32_t mode, DBitsData* bits, ZRESULT* result) override;
  uint32_t ZB_CALL AllocTempBuf(DBitsData* bits, uint32_t width, uint32_t height) override;
  ZRESULT ZB_CALL FreeTempBuf(DBitsData* bits, uint32_t number) override;

 protected:
  FrameBufferBase() = default;
  ~FrameBufferBase() { FreeAllTempBufs(); }

  // Points bits->bits at the top-left byte of `r` (already checked, left on a byte) and
  // sets bits->stride; may use bits->internal[0]. `mode` is 1, 2 or 3.
  virtual ZRESULT MapRect(const ZB_RECT& r, uint32_t mode, DBitsData* bits) = 0;
  virtual void UnmapRect(DBitsData* bits) = 0;

  // Checks a store's shape; gives its row length and total size. Fails with
  // ZB_RC_INVALID_ARG for a bad shape, ZB_RC_OUT_OF_MEMORY when the size overflows.
  static ZRESULT CheckShape(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t align, uint64_t* lineBytes, uint64_t* totalBytes);
  void SetShape(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t align, uint64_t lineBytes);
  void ClearShape();
  bool HasStore() const { return m_lineBytes != 0; }
  void FreeAllTempBufs();

  // Bytes that hold the pixels left..right-1 of one row, left on a byte boundary.
  uint64_t RowBytesOf(const ZB_RECT& r) const { return (static_cast<uint64_t>(r.right - r.left) * m_bitsPerPixel + 7) / 8; }
  uint64_t LeftByteOf(const ZB_RECT& r) const { return static_cast<uint64_t>(r.left) * m_bitsPerPixel / 8; }

 private:
  // Whether a lock is out through temporary buffer n (1-based): such a buffer is
  // neither freed nor handed to a second lock until that lock ends.
  bool m_tempBufLocked[ZB_FB_MAX_TEMPBUFS] = {};

  // Moves the rectangle between the store and a buffer (rows at `stride`).
  ZRESULT Transfer(const ZB_RECT& r, uint8_t* buffer, int64_t stride, bool toStore);
};

// Slot 0 for the runtime's stores: run the destructor, free with MKfree on flag 1.
template <class T>
void* DestroyStore(T* self, uint32_t flags) {
  self->~T();
  if (flags & 1) MKfree(self);
  return self;
}

// True when `fb` was made by this module's factory for T (its slot table is T's), so
// that a factory's Init is never applied to a foreign store.
template <class T>
bool IsStoreOf(DFrameBuffer* fb) {
  if (!fb) return false;
  T probe;
  return *reinterpret_cast<void**>(fb) == *reinterpret_cast<void**>(&probe);
}

}  // namespace zb
