// Pixel stores in memory: DMemFrameBuffer owns one zero-filled block with rows top
// down; DUserMemFrameBuffer lies over the caller's memory (rows may go upwards) and
// never frees it. Locks hand out pointers into the pixels themselves.
#include <algorithm>

#include "base/framebuffer.h"

namespace zb {
namespace {

// Holds the whole image at once, so the limits it reports are simply the image's own sides, raised
// to 1 when there is no store. A lock is plain pointer arithmetic with nothing to undo, but it
// points into m_pixels, which is why InitStore and FreeStore refuse while blocks are locked.
class MemFrameBuffer final : public FrameBufferBase {
 public:
  MemFrameBuffer() = default;
  ~MemFrameBuffer() { Release(); }

  void* ZB_CALL Destroy(uint32_t flags) override { return DestroyStore(this, flags); }
  uint32_t ZB_CALL GetMaxRows(uint32_t) override { return std::max<uint32_t>(1, m_height); }
  uint32_t ZB_CALL GetMaxColumns(uint32_t) override { return std::max<uint32_t>(1, m_width); }
  uint32_t ZB_CALL GetMaxSquare() override { return std::max<uint32_t>(1, std::max(m_width, m_height)); }
  uint32_t ZB_CALL GetType() override { return ZB_FB_TYPE_MEMORY; }

  ZRESULT ZB_CALL InitStore(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t align) override {
    if (m_lockedBlocks > 0) return ZB_RC_FRAME_ACCESS;
    uint64_t lineBytes = 0, total = 0;
    ZRESULT rc = CheckShape(width, height, bitsPerPixel, align, &lineBytes, &total);
    if (ZB_FAILED(rc)) return rc;
    // The new block is taken before the old one is released, so running out of memory leaves the
    // current image as it was. The price is that both blocks exist for a moment.
    uint8_t* pixels = static_cast<uint8_t*>(MKallocI(static_cast<size_t>(total), 255));  // zero-filled
    if (!pixels) return ZB_RC_OUT_OF_MEMORY;
    Release();
    FreeAllTempBufs();
    m_pixels = pixels;
    SetShape(width, height, bitsPerPixel, align, lineBytes);
    return ZB_RC_OK;
  }

  ZRESULT ZB_CALL FreeStore() override {
    if (m_lockedBlocks > 0) return ZB_RC_FRAME_ACCESS;
    Release();
    FreeAllTempBufs();
    return ZB_RC_OK;
  }

 protected:
  ZRESULT MapRect(const ZB_RECT& r, uint32_t, DBitsData* bits) override {
    // The byte offset is computed in 64 bits, since top times the row size can pass 32 bits in a
    // large image.
    bits->bits = m_pixels + static_cast<uint64_t>(r.top) * m_lineBytes + LeftByteOf(r);
    bits->stride = static_cast<int64_t>(m_lineBytes);
    return ZB_RC_OK;
  }
  void UnmapRect(DBitsData*) override {}

 private:
  void Release() {
    MKfree(m_pixels);
    m_pixels = nullptr;
    ClearShape();
  }

  uint8_t* m_pixels = nullptr;
};

// Keeps only a pointer to row 0 and a signed stride, so the caller's memory must outlive the
// store's use of it. Init may be called again to lay the store over other memory, as long as no
// block is locked.
class UserMemFrameBuffer final : public FrameBufferBase {
 public:
  UserMemFrameBuffer() = default;
  ~UserMemFrameBuffer() = default;  // the memory is the caller's

  void* ZB_CALL Destroy(uint32_t flags) override { return DestroyStore(this, flags); }
  uint32_t ZB_CALL GetMaxRows(uint32_t) override { return std::max<uint32_t>(1, m_height); }
  uint32_t ZB_CALL GetMaxColumns(uint32_t) override { return std::max<uint32_t>(1, m_width); }
  uint32_t ZB_CALL GetMaxSquare() override { return std::max<uint32_t>(1, std::max(m_width, m_height)); }
  uint32_t ZB_CALL GetType() override { return ZB_FB_TYPE_MEMORY; }

  // The shape of caller memory is set by Init alone.
  ZRESULT ZB_CALL InitStore(uint32_t, uint32_t, uint32_t, uint32_t) override { return ZB_RC_NOT_IMPLEMENTED; }
  // Forgets the caller's memory without freeing it; Init can then set the store up anew.
  ZRESULT ZB_CALL FreeStore() override {
    if (m_lockedBlocks > 0) return ZB_RC_FRAME_ACCESS;
    m_first = nullptr;
    m_stride = 0;
    ClearShape();
    FreeAllTempBufs();
    return ZB_RC_OK;
  }

  // For rows that go upwards, bytes is still the address of row 0, which is then the highest row
  // in memory, and stride is negative. All checks come before the first change, so a refused call
  // keeps the previous setup.
  ZRESULT Init(uint32_t width, uint32_t height, uint32_t bitsPerPixel, int64_t stride, void* bytes) {
    if (m_lockedBlocks > 0) return ZB_RC_FRAME_ACCESS;
    // INT64_MIN is refused because its negation below does not fit in an int64_t.
    if (!bytes || stride == 0 || stride == INT64_MIN) return ZB_RC_INVALID_ARG;
    uint64_t tight = 0, total = 0;
    // An alignment of 1 gives the row size without padding, the least the stride must cover: 10
    // pixels of 24 bits need 30 bytes, so a stride of 28 is refused.
    ZRESULT rc = CheckShape(width, height, bitsPerPixel, 1, &tight, &total);
    if (ZB_FAILED(rc)) return rc;
    uint64_t lineBytes = static_cast<uint64_t>(stride < 0 ? -stride : stride);
    uint64_t span = 0;
    if (lineBytes < tight) return ZB_RC_INVALID_ARG;
    // The limit on the span keeps the signed row offsets in MapRect from overflowing.
    if (!MulU64(lineBytes, height, &span) || span > static_cast<uint64_t>(INT64_MAX)) return ZB_RC_INVALID_ARG;
    // Rows are as aligned as the stride allows (4 at most, as a DIB's).
    uint32_t align = (lineBytes % 4 == 0) ? 4 : (lineBytes % 2 == 0) ? 2 : 1;
    FreeAllTempBufs();
    m_first = static_cast<uint8_t*>(bytes);
    m_stride = stride;
    // The shape gets the stride's magnitude; the direction lives in m_stride alone.
    SetShape(width, height, bitsPerPixel, align, lineBytes);
    return ZB_RC_OK;
  }

 protected:
  ZRESULT MapRect(const ZB_RECT& r, uint32_t, DBitsData* bits) override {
    // The arithmetic is signed so that upward rows work: with a stride of -400, row 3 starts 1200
    // bytes below m_first.
    bits->bits = m_first + static_cast<int64_t>(r.top) * m_stride + static_cast<int64_t>(LeftByteOf(r));
    bits->stride = m_stride;
    return ZB_RC_OK;
  }
  void UnmapRect(DBitsData*) override {}

 private:
  uint8_t* m_first = nullptr;  // row 0
  int64_t m_stride = 0;
};

}  // namespace
}  // namespace zb

ZB_EXTERN_C ZB_API DFrameBuffer_* ZB_CALL DMemFrameBuffer_New(void) { return zb::New<zb::MemFrameBuffer>(); }

ZB_EXTERN_C ZB_API DFrameBuffer_* ZB_CALL DUserMemFrameBuffer_New(void) { return zb::New<zb::UserMemFrameBuffer>(); }

ZB_EXTERN_C ZB_API ZRESULT ZB_CALL DUserMemFrameBuffer_Init(DFrameBuffer_* fb, uint32_t width, uint32_t height, uint32_t bitsPerPixel, int64_t stride, void* bytes) {
  // The cast below holds only for this class, so another kind of store, such as one from
  // DMemFrameBuffer_New, is refused.
  if (!zb::IsStoreOf<zb::UserMemFrameBuffer>(fb)) return ZB_RC_INVALID_ARG;
  return static_cast<zb::UserMemFrameBuffer*>(fb)->Init(width, height, bitsPerPixel, stride, bytes);
}
