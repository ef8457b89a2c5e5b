// DMappedFrameBuffer: pixels in a temporary file, reached through mapped views so that
// memory use stays near the view size whatever the store's size. One view window is
// kept mapped and reused while locks fall inside it (row-by-row work remaps once per
// window, not per row); a lock outside a busy window gets a view of its own. The file
// is opened delete-on-close: it goes when the store does, or when the process dies.
#include <string.h>

#include <algorithm>

#include "base/framebuffer.h"
#include "platform/platform.h"

namespace zb {
namespace {

constexpr uint32_t kDefaultViewSize = 0x400000;
constexpr uint64_t kPrepareForWritingBytes = 0x10000;
// Counted in zb_wchar units without the terminator; Init refuses anything longer.
constexpr int64_t kMaxPathLength = 32767;

class MappedFrameBuffer final : public FrameBufferBase {
 public:
  MappedFrameBuffer() = default;
  ~MappedFrameBuffer() {
    Release();
    MKfree(m_path);
  }

  void* ZB_CALL Destroy(uint32_t flags) override { return DestroyStore(this, flags); }
  // Counts the whole rows that fit in one view, at most the height and at least 1. With the
  // default view of 4194304 bytes and rows of 40000 bytes that is 104. Without a store there is no
  // row size, so the answer is 1 and the division is skipped.
  uint32_t ZB_CALL GetMaxRows(uint32_t) override {
    if (!m_lineBytes) return 1;
    uint64_t rows = m_viewSize / m_lineBytes;
    return static_cast<uint32_t>(std::max<uint64_t>(1, std::min<uint64_t>(rows, m_height)));
  }
  uint32_t ZB_CALL GetMaxColumns(uint32_t) override { return std::max<uint32_t>(1, m_width); }
  // The longer side, cut to the rows one view holds: a 10000 x 3000 store with 40000-byte rows
  // gives min(10000, 104) = 104.
  uint32_t ZB_CALL GetMaxSquare() override { return std::min(std::max<uint32_t>(1, std::max(m_width, m_height)), GetMaxRows(m_width)); }
  uint32_t ZB_CALL GetType() override { return ZB_FB_TYPE_MAPPED; }

  ZRESULT ZB_CALL InitStore(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t align) override {
    if (m_lockedBlocks > 0) return ZB_RC_FRAME_ACCESS;
    uint64_t lineBytes = 0, total = 0;
    ZRESULT rc = CheckShape(width, height, bitsPerPixel, align, &lineBytes, &total);
    if (ZB_FAILED(rc)) return rc;
    // The old file has to be closed first, since the new one may be created under the same m_path.
    // From here on a failure leaves the object without a store, while the checks above leave the
    // old one intact.
    Release();
    FreeAllTempBufs();
    // A generated name stays in m_path, so later calls use it again.
    if (!m_path) {
      rc = MakeTempPath();
      if (ZB_FAILED(rc)) return rc;
    }
    zp::File* file = nullptr;
    rc = zp::OpenFile(m_path, zp::kCreateAlways, ZB_IO_READ | ZB_IO_WRITE, true, &file);
    if (ZB_FAILED(rc)) return rc;
    zp::Mapping* mapping = nullptr;
    rc = zp::CreateMapping(file, total, &mapping);  // a new file reads as zeros
    if (ZB_FAILED(rc)) {
      zp::CloseFile(file);
      return rc;
    }
    m_file = file;
    m_mapping = mapping;
    m_fileSize = total;
    m_granularity = zp::MappingGranularity();
    SetShape(width, height, bitsPerPixel, align, lineBytes);
    return ZB_RC_OK;
  }

  ZRESULT ZB_CALL FreeStore() override {
    if (m_lockedBlocks > 0) return ZB_RC_FRAME_ACCESS;
    Release();
    FreeAllTempBufs();
    return ZB_RC_OK;
  }

  // Allowed only while there is no store, because an open file lives under the current path. A
  // null or empty path clears m_path, and InitStore then makes a temporary name; a viewSize of 0
  // picks the default.
  ZRESULT Init(const zb_wchar* path, uint32_t viewSize) {
    if (HasStore()) return ZB_RC_FRAME_ACCESS;
    zb_wchar* copy = nullptr;
    if (path && path[0]) {
      int64_t n = ds_wcslen(path);
      if (n > kMaxPathLength) return ZB_RC_INVALID_ARG;
      copy = static_cast<zb_wchar*>(MKallocI(static_cast<size_t>(n + 1) * sizeof(zb_wchar), 255));
      if (!copy) return ZB_RC_OUT_OF_MEMORY;
      memcpy(copy, path, static_cast<size_t>(n + 1) * sizeof(zb_wchar));
    }
    // The old path goes only once the copy is complete, so a failed allocation keeps it, and a
    // caller may pass in the very pointer Path() returned.
    MKfree(m_path);
    m_path = copy;
    m_viewSize = viewSize ? viewSize : kDefaultViewSize;
    return ZB_RC_OK;
  }

  const zb_wchar* Path() const { return m_path; }

 protected:
  ZRESULT MapRect(const ZB_RECT& r, uint32_t mode, DBitsData* bits) override {
    uint64_t start = static_cast<uint64_t>(r.top) * m_lineBytes + LeftByteOf(r);
    uint64_t end = static_cast<uint64_t>(r.bottom - 1) * m_lineBytes + LeftByteOf(r) + RowBytesOf(r);
    bits->stride = static_cast<int64_t>(m_lineBytes);
    // Large blocks locked for writing (bands of rows) get the pages of a view mapped for
    // them made writable at once; single rows and pixels fault in as they are touched,
    // and a window that stays mapped keeps its pages.
    const bool prepare = (mode & ZB_LOCK_WRITE) && end - start >= kPrepareForWritingBytes;
    return MapRange(start, end, prepare, bits);
  }

  // Points bits->bits at file offset `start` through the window or a view of its own
  // that covers [start, end); with `prepare`, a newly mapped view is made writable from
  // `start` on.
  ZRESULT MapRange(uint64_t start, uint64_t end, bool prepare, DBitsData* bits) {
    if (m_window && start >= m_windowOffset && end <= m_windowOffset + m_windowLength) {
      ++m_windowUsers;
      bits->bits = m_window + (start - m_windowOffset);
      bits->internal[0] = nullptr;
      return ZB_RC_OK;
    }
    if (m_windowUsers == 0) {
      // Move the window: it starts at the lock and covers at least the view size.
      DropWindow();
      uint64_t offset = start - start % m_granularity;
      uint64_t length = std::max<uint64_t>(end - offset, m_viewSize);
      length = std::min(RoundUp(length), m_fileSize - offset);
      void* view = nullptr;
      ZRESULT rc = zp::MapView(m_mapping, offset, length, &view);
      if (ZB_FAILED(rc)) return rc;
      m_window = static_cast<uint8_t*>(view);
      m_windowOffset = offset;
      m_windowLength = length;
      m_windowUsers = 1;
      bits->bits = m_window + (start - offset);
      bits->internal[0] = nullptr;
      if (prepare) zp::PrepareViewForWriting(bits->bits, length - (start - offset));
      return ZB_RC_OK;
    }
    // The window is in use elsewhere: this lock gets its own view. The view and its
    // length travel with the lock, so that unmapping never depends on the rectangle
    // (the lock's caller may hand back a DBitsData whose rectangle was never set).
    OwnView* own = static_cast<OwnView*>(MKallocI(sizeof(OwnView), 255));
    if (!own) return ZB_RC_OUT_OF_MEMORY;
    const uint64_t offset = start - start % m_granularity;
    own->length = std::min(RoundUp(end - offset), m_fileSize - offset);
    ZRESULT rc = zp::MapView(m_mapping, offset, own->length, &own->view);
    if (ZB_FAILED(rc)) {
      MKfree(own);
      return rc;
    }
    bits->bits = static_cast<uint8_t*>(own->view) + (start - offset);
    bits->internal[0] = own;
    if (prepare) zp::PrepareViewForWriting(bits->bits, end - start);
    return ZB_RC_OK;
  }

  void UnmapRect(DBitsData* bits) override {
    if (OwnView* own = static_cast<OwnView*>(bits->internal[0])) {
      zp::UnmapView(own->view, own->length);
      MKfree(own);
      bits->internal[0] = nullptr;
    } else if (m_windowUsers > 0) {
      --m_windowUsers;  // the window stays mapped for the next lock
    }
  }

 private:
  // A lock's own view (bits->internal[0]); the shared window has none.
  struct OwnView {
    void* view;
    uint64_t length;
  };

  // At a granularity of 65536, 50000 becomes 65536 and an exact multiple stays as it is.
  uint64_t RoundUp(uint64_t n) const { return (n + m_granularity - 1) / m_granularity * m_granularity; }

  void DropWindow() {
    if (m_window) zp::UnmapView(m_window, m_windowLength);
    m_window = nullptr;
    m_windowOffset = m_windowLength = 0;
    m_windowUsers = 0;
  }

  // Takes things down in the reverse order of their making: view, mapping, file. It leaves m_path
  // alone so that InitStore can create the file again.
  void Release() {
    DropWindow();
    zp::CloseMapping(m_mapping);
    zp::CloseFile(m_file);  // delete-on-close: the file goes with the last handle
    m_mapping = nullptr;
    m_file = nullptr;
    m_fileSize = 0;
    ClearShape();
  }

  ZRESULT MakeTempPath() {
    zb_wchar folder[260];
    zb_wchar name[260];
    static const zb_wchar kPrefix[] = {'z', 'o', 'r', 0};
    ZRESULT rc = zp::TempFolder(folder, 260);
    if (ZB_SUCCEEDED(rc)) rc = zp::TempFileName(folder, kPrefix, name, 260);
    if (ZB_FAILED(rc)) return rc;
    // Init copies the name off this stack frame. It refuses while a store exists, so InitStore
    // must have released the old one by now.
    return Init(name, m_viewSize);
  }

  zb_wchar* m_path = nullptr;
  uint32_t m_viewSize = kDefaultViewSize;
  zp::File* m_file = nullptr;
  zp::Mapping* m_mapping = nullptr;
  uint64_t m_fileSize = 0;
  // Nonzero from the start because it is a divisor; InitStore puts the platform's value here.
  uint64_t m_granularity = 4096;
  uint8_t* m_window = nullptr;
  uint64_t m_windowOffset = 0;
  uint64_t m_windowLength = 0;
  // Locks that now point into the window; while it is above 0 the window must not move.
  int32_t m_windowUsers = 0;
};

}  // namespace
}  // namespace zb

ZB_EXTERN_C ZB_API DFrameBuffer_* ZB_CALL DMappedFrameBuffer_New(void) { return zb::New<zb::MappedFrameBuffer>(); }

ZB_EXTERN_C ZB_API ZRESULT ZB_CALL DMappedFrameBuffer_Init(DFrameBuffer_* fb, const zb_wchar* path, uint32_t viewSize) {
  if (!zb::IsStoreOf<zb::MappedFrameBuffer>(fb)) return ZB_RC_INVALID_ARG;
  return static_cast<zb::MappedFrameBuffer*>(fb)->Init(path, viewSize);
}

// The string belongs to the store and is valid until the path is replaced or the store destroyed.
// It is null until a path was given or InitStore has made one.
ZB_EXTERN_C ZB_API const zb_wchar* ZB_CALL DMappedFrameBuffer_GetPath(DFrameBuffer_* fb) {
  if (!zb::IsStoreOf<zb::MappedFrameBuffer>(fb)) return nullptr;
  return static_cast<zb::MappedFrameBuffer*>(fb)->Path();
}
