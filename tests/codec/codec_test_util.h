// Helpers for the codec tests: streams and frame buffers made by the base runtime, and
// host-implemented ones (what a host or plug-in of another compiler would hand in).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "zorbase40.h"
#include "zorcodec40.h"

namespace codec_test {

using Bytes = std::vector<uint8_t>;
using Rows = std::vector<Bytes>;  // top row first

struct FbDeleter {
  void operator()(DFrameBuffer* p) const { zb_Release(p); }
};
struct IoDeleter {
  void operator()(DSIO* p) const { zb_Release(p); }
};
using FbPtr = std::unique_ptr<DFrameBuffer, FbDeleter>;
using IoPtr = std::unique_ptr<DSIO, IoDeleter>;

// A memory store of width x height at bpp, every byte set to `fill`.
inline FbPtr MakeStore(uint32_t width, uint32_t height, uint32_t bpp, uint8_t fill = 0xAA) {
  FbPtr fb(DMemFrameBuffer_New());
  if (!fb) return fb;
  if (ZB_FAILED(fb->InitStore(width, height, bpp, 4))) return FbPtr();
  for (uint32_t y = 0; y < height; ++y) {
    DBitsData bits = {};
    ZRESULT rc = 0;
    uint8_t* row = fb->LockRow(y, ZB_LOCK_WRITE, &bits, &rc);
    if (!row) return FbPtr();
    memset(row, fill, (size_t(width) * bpp + 7) / 8);
    fb->UnlockRow(&bits);
  }
  return fb;
}

// The first `bytes` bytes of every row, top row first.
inline Rows ReadStore(DFrameBuffer* fb, size_t bytes) {
  Rows rows;
  for (uint32_t y = 0; y < fb->GetHeight(); ++y) {
    DBitsData bits = {};
    ZRESULT rc = 0;
    uint8_t* row = fb->LockRow(y, ZB_LOCK_READ, &bits, &rc);
    EXPECT_NE(row, nullptr) << "row " << y;
    if (!row) return rows;
    rows.emplace_back(row, row + bytes);
    fb->UnlockRow(&bits);
  }
  return rows;
}

// A read-only stream over `data` (kept alive by the caller).
inline IoPtr MemStream(Bytes& data) {
  DSIO* io = nullptr;
  EXPECT_EQ(DFixedMemoryBlock_Create(data.data(), int64_t(data.size()), ZB_IO_READ, &io), ZB_RC_OK);
  return IoPtr(io);
}

// Stored rows from logical rows (top first): bottom row first when bottomUp; each row
// padded with 0xEE up to `stride` bytes.
inline Bytes StoreRows(const Rows& rows, size_t stride, bool bottomUp) {
  Bytes out;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Bytes& r = rows[bottomUp ? rows.size() - 1 - i : i];
    out.insert(out.end(), r.begin(), r.end());
    out.insert(out.end(), stride - r.size(), 0xEE);
  }
  return out;
}

inline std::string Hex(const Bytes& b) {
  std::string s;
  char t[4];
  for (uint8_t v : b) {
    snprintf(t, sizeof t, "%02X ", v);
    s += t;
  }
  return s;
}

// Progress recorder: counts calls and stops once `stopAt` ticks were reported.
struct Progress {
  uint32_t calls = 0;
  uint32_t lastDone = 0;
  uint32_t lastTotal = 0;
  uint32_t stopAt = 0xFFFFFFFF;
  static int ZB_CALL Fn(uint32_t done, uint32_t total, uint64_t user) {
    Progress* p = reinterpret_cast<Progress*>(user);
    ++p->calls;
    p->lastDone = done;
    p->lastTotal = total;
    return done >= p->stopAt ? 0 : 1;
  }
};

// ---- Host-implemented objects ----

// A stream a host implements itself: reads from a vector; optionally fails every read
// that would reach byte `failAt` with `failCode`.
class HostStream final : public DSIO {
 public:
  explicit HostStream(Bytes data) : m_data(std::move(data)) {}
  size_t failAt = SIZE_MAX;
  ZRESULT failCode = 0x83F4001Fu;

  void* ZB_CALL Destroy(uint32_t flags) override {
    if (flags & 1) delete this;
    return this;
  }
  int64_t ZB_CALL GetCurPos() override { return int64_t(m_pos); }
  int64_t ZB_CALL GetTotalSize() override { return int64_t(m_data.size()); }
  int64_t ZB_CALL GetDataSize() override { return int64_t(m_data.size()); }
  uint32_t ZB_CALL GetAccessFlags() override { return ZB_IO_READ; }
  ZRESULT ZB_CALL Seek(int64_t offset, uint32_t origin, int64_t* newPos) override {
    int64_t base = origin == ZB_SEEK_SET ? 0 : origin == ZB_SEEK_CUR ? int64_t(m_pos) : int64_t(m_data.size());
    int64_t p = base + offset;
    if (p < 0) return ZB_RC_INVALID_ARG;
    m_pos = size_t(p);
    if (newPos) *newPos = p;
    return ZB_RC_OK;
  }
  ZRESULT ZB_CALL Read(void* buffer, uint32_t size, uint32_t* done) override {
    if (done) *done = 0;
    if (failAt != SIZE_MAX && m_pos + size > failAt) return failCode;
    size_t n = m_pos < m_data.size() ? std::min<size_t>(size, m_data.size() - m_pos) : 0;
    if (n) memcpy(buffer, m_data.data() + m_pos, n);
    m_pos += n;
    if (done) *done = uint32_t(n);
    return ZB_RC_OK;
  }
  ZRESULT ZB_CALL Write(const void*, uint32_t, uint32_t*) override { return ZB_RC_NOT_IMPLEMENTED; }
  ZRESULT ZB_CALL RandomRead(int64_t, void*, uint32_t, uint32_t*) override { return ZB_RC_NOT_IMPLEMENTED; }
  ZRESULT ZB_CALL CopyFrom(DSIO*, int64_t, DCallback_*) override { return ZB_RC_NOT_IMPLEMENTED; }
  ZRESULT ZB_CALL SetNewSize(int64_t) override { return ZB_RC_NOT_IMPLEMENTED; }
  ZRESULT ZB_CALL Collapse(int64_t, int64_t) override { return ZB_RC_NOT_IMPLEMENTED; }
  ZRESULT ZB_CALL FreeTempBuffers() override { return ZB_RC_OK; }
  ZRESULT ZB_CALL Close() override { return ZB_RC_OK; }
  uint32_t ZB_CALL GetType() override { return ZB_IO_TYPE_HOST; }
  ZRESULT ZB_CALL GetClonedIO(DSIO**) override { return ZB_RC_NOT_IMPLEMENTED; }
  ZRESULT ZB_CALL IsIOContentPartsEqual(int64_t, DSIO*, int64_t, int64_t, int32_t*) override { return ZB_RC_NOT_IMPLEMENTED; }

 private:
  Bytes m_data;
  size_t m_pos = 0;
};

// A frame buffer a host implements: rows top-down in a vector at a generous stride,
// with guard bytes after each row that must never change. With `storage` false it has
// the size it claims but no pixels (any lock fails), for size checks.
class HostFrameBuffer final : public DFrameBuffer {
 public:
  static constexpr size_t kGuard = 16;
  HostFrameBuffer(uint32_t width, uint32_t height, uint32_t bpp, bool storage = true) {
    m_width = width;
    m_height = height;
    m_bitsPerPixel = bpp;
    m_align = 4;
    m_lineBytes = ((uint64_t(width) * bpp + 31) / 32) * 4;
    if (storage) m_pixels.assign(size_t(m_lineBytes + kGuard) * height, 0x5A);
  }
  int locks = 0;
  int maxLocks = 0;

  bool GuardsIntact() const {
    for (uint32_t y = 0; y < m_height; ++y)
      for (size_t i = 0; i < kGuard; ++i)
        if (m_pixels[y * (m_lineBytes + kGuard) + m_lineBytes + i] != 0x5A) return false;
    return true;
  }
  const uint8_t* Row(uint32_t y) const { return m_pixels.data() + y * (m_lineBytes + kGuard); }

  void* ZB_CALL Destroy(uint32_t flags) override {
    if (flags & 1) delete this;
    return this;
  }
  uint32_t ZB_CALL GetMaxRows(uint32_t) override { return m_height; }
  uint32_t ZB_CALL GetMaxColumns(uint32_t) override { return m_width; }
  uint32_t ZB_CALL GetMaxSquare() override { return std::min(m_width, m_height); }
  uint32_t ZB_CALL GetType() override { return ZB_FB_TYPE_MEMORY; }
  ZRESULT ZB_CALL Copy(DFrameBuffer*, DCallback_*, uint32_t) override { return ZB_RC_NOT_IMPLEMENTED; }
  ZRESULT ZB_CALL InitStore(uint32_t, uint32_t, uint32_t, uint32_t) override { return ZB_RC_NOT_IMPLEMENTED; }
  ZRESULT ZB_CALL FreeStore() override { return ZB_RC_OK; }
  ZRESULT ZB_CALL LockRect(const ZB_RECT*, uint32_t, DBitsData*) override { return ZB_RC_NOT_IMPLEMENTED; }
  ZRESULT ZB_CALL UnlockRect(DBitsData* bits) override {
    if (!bits || bits->owner != this || locks == 0) return ZB_RC_INVALID_ARG;
    --locks;
    bits->owner = nullptr;
    return ZB_RC_OK;
  }
  uint8_t* ZB_CALL LockRow(uint32_t row, uint32_t mode, DBitsData* bits, ZRESULT* result) override {
    if (m_pixels.empty() || row >= m_height) {
      if (result) *result = ZB_RC_FRAME_ACCESS;
      return nullptr;
    }
    uint8_t* p = m_pixels.data() + row * (m_lineBytes + kGuard);
    *bits = {};
    bits->bits = p;
    bits->stride = int64_t(m_lineBytes);
    bits->rect = {0, int32_t(row), int32_t(m_width), int32_t(row + 1)};
    bits->bitsPerPixel = m_bitsPerPixel;
    bits->mode = mode;
    bits->owner = this;
    maxLocks = std::max(maxLocks, ++locks);
    if (result) *result = ZB_RC_OK;
    return p;
  }
  uint32_t ZB_CALL AllocTempBuf(DBitsData*, uint32_t, uint32_t) override { return 0; }
  ZRESULT ZB_CALL FreeTempBuf(DBitsData*, uint32_t) override { return ZB_RC_NOT_IMPLEMENTED; }

 private:
  std::vector<uint8_t> m_pixels;
};

}  // namespace codec_test
