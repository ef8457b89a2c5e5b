// DIStreamBlock: a DSIO over a host's COM IStream (Windows only).
//
// The block keeps its own position and moves the IStream to it before every transfer,
// so the host (or a clone) may move the IStream in between without confusing a reader.
// It holds one reference on the IStream from creation until Close or Destroy.
#ifdef _WIN32

#include <windows.h>
#include <objidl.h>
#include <string.h>

#include <algorithm>

#include "base/zb_util.h"

namespace zb {
namespace {

constexpr uint32_t kChunk = 0x10000;
const ZRESULT kAccessDenied = ZB_RC_OS_ERROR(5);
const ZRESULT kClosed = ZB_RC_FAILED;

ZRESULT FromHresult(HRESULT hr) {
  if (hr == E_OUTOFMEMORY) return ZB_RC_OUT_OF_MEMORY;
  return ZB_RC_OS_ERROR(static_cast<uint32_t>(hr) & 0xFFFF);
}

class IStreamBlock final : public DSIO {
 public:
  IStreamBlock(IStream* stream, uint32_t access) : m_stream(stream), m_access(access) { m_stream->AddRef(); }
  ~IStreamBlock() { Close(); }

  void* ZB_CALL Destroy(uint32_t flags) override {
    this->~IStreamBlock();
    if (flags & 1) MKfree(this);
    return this;
  }

  int64_t ZB_CALL GetCurPos() override { return m_position; }
  int64_t ZB_CALL GetTotalSize() override { return GetDataSize(); }
  int64_t ZB_CALL GetDataSize() override {
    if (!m_stream) return 0;
    STATSTG stat;
    memset(&stat, 0, sizeof stat);
    if (FAILED(m_stream->Stat(&stat, STATFLAG_NONAME))) return 0;
    return stat.cbSize.QuadPart > static_cast<ULONGLONG>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(stat.cbSize.QuadPart);
  }
  uint32_t ZB_CALL GetAccessFlags() override { return m_access; }

  ZRESULT ZB_CALL Seek(int64_t offset, uint32_t origin, int64_t* newPos) override {
    if (!m_stream) return kClosed;
    int64_t base;
    switch (origin) {
      case ZB_SEEK_SET: base = 0; break;
      case ZB_SEEK_CUR: base = m_position; break;
      case ZB_SEEK_END: base = GetDataSize(); break;
      default: return ZB_RC_INVALID_ARG;
    }
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target) || target < 0) return ZB_RC_INVALID_ARG;
    m_position = target;
    if (newPos) *newPos = target;
    return ZB_RC_OK;
  }

  ZRESULT ZB_CALL Read(void* buffer, uint32_t size, uint32_t* done) override {
    uint32_t moved = 0;
    ZRESULT rc = RandomRead(m_position, buffer, size, &moved);
    m_position += moved;
    if (done) *done = moved;
    return rc;
  }

  ZRESULT ZB_CALL Write(const void* buffer, uint32_t size, uint32_t* done) override {
    if (done) *done = 0;
    if (!m_stream) return kClosed;
    if (!(m_access & ZB_IO_WRITE)) return kAccessDenied;
    if (size && !buffer) return ZB_RC_INVALID_ARG;
    if (m_position > INT64_MAX - static_cast<int64_t>(size)) return ZB_RC_INVALID_ARG;
    ZRESULT rc = MoveTo(m_position);
    if (ZB_FAILED(rc)) return rc;
    uint32_t moved = 0;
    while (moved < size) {
      ULONG put = 0;
      HRESULT hr = m_stream->Write(static_cast<const uint8_t*>(buffer) + moved, size - moved, &put);
      moved += put;
      if (FAILED(hr)) {
        rc = FromHresult(hr);
        break;
      }
      if (put == 0) {
        rc = ZB_RC_FAILED;  // the stream takes no more
        break;
      }
    }
    m_position += moved;
    if (done) *done = moved;
    return rc;
  }

  ZRESULT ZB_CALL RandomRead(int64_t position, void* buffer, uint32_t size, uint32_t* done) override {
    if (done) *done = 0;
    if (!m_stream) return kClosed;
    if (!(m_access & ZB_IO_READ)) return kAccessDenied;
    if (position < 0 || (size && !buffer)) return ZB_RC_INVALID_ARG;
    ZRESULT rc = MoveTo(position);
    if (ZB_FAILED(rc)) return rc;
    uint32_t moved = 0;
    while (moved < size) {
      ULONG got = 0;
      HRESULT hr = m_stream->Read(static_cast<uint8_t*>(buffer) + moved, size - moved, &got);
      moved += got;
      if (FAILED(hr)) {
        rc = FromHresult(hr);
        break;
      }
      if (got == 0) break;  // the end of the data: a short read, not an error
    }
    if (done) *done = moved;
    return rc;
  }

  ZRESULT ZB_CALL CopyFrom(DSIO* source, int64_t size, DCallback_* callback) override {
    if (!m_stream) return kClosed;
    if (!source || source == this) return ZB_RC_INVALID_ARG;
    if (!(m_access & ZB_IO_WRITE)) return kAccessDenied;
    const bool all = size < 0;  // a negative size copies up to the source's end
    Buffer chunk(kChunk);
    if (!chunk) return ZB_RC_OUT_OF_MEMORY;
    const bool ownProgress = callback && !callback->started;
    if (ownProgress) {
      int64_t known = all ? std::max<int64_t>(0, source->GetDataSize() - source->GetCurPos()) : size;
      uint64_t chunks = (static_cast<uint64_t>(known) + kChunk - 1) / kChunk;
      zb_Cb_Start(callback, static_cast<uint32_t>(std::min<uint64_t>(chunks, UINT32_MAX)), 1);
    }
    ZRESULT rc = ZB_RC_OK;
    int64_t left = size;
    while (all || left > 0) {
      uint32_t want = all ? kChunk : static_cast<uint32_t>(std::min<int64_t>(left, kChunk));
      uint32_t got = 0, put = 0;
      rc = source->Read(chunk.data(), want, &got);
      if (ZB_FAILED(rc)) break;
      if (got) rc = Write(chunk.data(), got, &put);
      if (ZB_FAILED(rc)) break;
      if (!all) left -= got;
      if (got < want) {
        if (!all) rc = ZB_RC_FAILED;  // the source ended early
        break;
      }
      if (callback && !zb_Cb_Tick(callback, 1)) {
        rc = ZB_RC_CANCELLED;
        break;
      }
    }
    if (ownProgress) zb_Cb_Finish(callback);
    return rc;
  }

  ZRESULT ZB_CALL SetNewSize(int64_t size) override {
    if (!m_stream) return kClosed;
    if (!(m_access & ZB_IO_WRITE)) return kAccessDenied;
    if (size < 0) return ZB_RC_INVALID_ARG;
    ULARGE_INTEGER n;
    n.QuadPart = static_cast<ULONGLONG>(size);
    HRESULT hr = m_stream->SetSize(n);
    return FAILED(hr) ? FromHresult(hr) : ZB_RC_OK;
  }

  ZRESULT ZB_CALL Collapse(int64_t position, int64_t size) override {
    if (!m_stream) return kClosed;
    if (!(m_access & ZB_IO_WRITE)) return kAccessDenied;
    const int64_t total = GetDataSize();
    if (position < 0 || size < 0 || position > total) return ZB_RC_INVALID_ARG;
    const int64_t n = std::min<int64_t>(size, total - position);
    if (n == 0) return ZB_RC_OK;
    Buffer chunk(kChunk);
    if (!chunk) return ZB_RC_OUT_OF_MEMORY;
    // Move the tail down in chunks, front to back: each chunk is read before the
    // writes, which land below it, can reach it.
    for (int64_t from = position + n, to = position; from < total;) {
      uint32_t want = static_cast<uint32_t>(std::min<int64_t>(total - from, kChunk));
      uint32_t got = 0;
      ZRESULT rc = RandomRead(from, chunk.data(), want, &got);
      if (ZB_FAILED(rc)) return rc;
      if (got != want) return ZB_RC_FAILED;
      const int64_t keep = m_position;
      m_position = to;
      uint32_t put = 0;
      rc = Write(chunk.data(), got, &put);
      m_position = keep;
      if (ZB_FAILED(rc)) return rc;
      from += got;
      to += got;
    }
    return SetNewSize(total - n);
  }

  ZRESULT ZB_CALL FreeTempBuffers() override { return ZB_RC_OK; }

  ZRESULT ZB_CALL Close() override {
    if (m_stream) m_stream->Release();
    m_stream = nullptr;
    return ZB_RC_OK;
  }

  uint32_t ZB_CALL GetType() override { return ZB_IO_TYPE_ISTREAM; }

  ZRESULT ZB_CALL GetClonedIO(DSIO** clone) override {
    if (!clone) return ZB_RC_INVALID_ARG;
    *clone = nullptr;
    if (!m_stream) return kClosed;
    IStreamBlock* twin = New<IStreamBlock>(m_stream, m_access);
    if (!twin) return ZB_RC_OUT_OF_MEMORY;
    twin->m_position = m_position;
    *clone = twin;
    return ZB_RC_OK;
  }

  ZRESULT ZB_CALL IsIOContentPartsEqual(int64_t position, DSIO* other, int64_t otherPosition, int64_t size, int32_t* equal) override {
    if (!equal) return ZB_RC_INVALID_ARG;
    *equal = 0;
    if (!other || position < 0 || otherPosition < 0 || size < 0) return ZB_RC_INVALID_ARG;
    if (!m_stream) return kClosed;
    uint8_t mine[4096], theirs[4096];
    while (size > 0) {
      uint32_t want = static_cast<uint32_t>(std::min<int64_t>(size, sizeof mine));
      uint32_t a = 0, b = 0;
      ZRESULT rc = RandomRead(position, mine, want, &a);
      if (ZB_FAILED(rc)) return rc;
      rc = other->RandomRead(otherPosition, theirs, want, &b);
      if (ZB_FAILED(rc)) return rc;
      if (a != want || b != want || memcmp(mine, theirs, want) != 0) return ZB_RC_OK;
      position += want;
      otherPosition += want;
      size -= want;
    }
    *equal = 1;
    return ZB_RC_OK;
  }

 private:
  ZRESULT MoveTo(int64_t position) {
    LARGE_INTEGER to;
    to.QuadPart = position;
    HRESULT hr = m_stream->Seek(to, STREAM_SEEK_SET, nullptr);
    return FAILED(hr) ? FromHresult(hr) : ZB_RC_OK;
  }

  IStream* m_stream;
  uint32_t m_access;
  int64_t m_position = 0;
};

}  // namespace
}  // namespace zb

ZB_EXTERN_C ZB_API ZRESULT ZB_CALL DIStreamBlock_Create(void* istream, uint32_t flags, DSIO_** out) {
  if (!out) return ZB_RC_INVALID_ARG;
  *out = nullptr;
  if (!istream) return ZB_RC_INVALID_ARG;
  uint32_t access = flags & (ZB_IO_READ | ZB_IO_WRITE);
  if (!access) access = ZB_IO_READ;
  zb::IStreamBlock* block = zb::New<zb::IStreamBlock>(static_cast<IStream*>(istream), access);
  if (!block) return ZB_RC_OUT_OF_MEMORY;
  *out = block;
  return ZB_RC_OK;
}

#endif  // _WIN32
