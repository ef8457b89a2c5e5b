// DIStreamBlock: a DSIO over a host's COM IStream (Windows only).
//
// The block keeps its own position and moves the IStream to it before every transfer,
// so the host (or a clone) may move the IStream in between without confusing a reader.
// The data size comes from Stat, or from a seek to the end where Stat fails.
// It holds one reference on the IStream from creation until Close or Destroy.
#ifdef _WIN32

#include <windows.h>
#include <objidl.h>

#include "base/stream_base.h"

namespace zb {
namespace {

ZRESULT FromHresult(HRESULT hr) {
  if (hr == E_OUTOFMEMORY) return ZB_RC_OUT_OF_MEMORY;
  return ZB_RC_OS_ERROR(static_cast<uint32_t>(hr) & 0xFFFF);
}

class IStreamBlock final : public StreamBase {
 public:
  IStreamBlock(IStream* stream, uint32_t access) : m_stream(stream) {
    m_access = access;
    m_stream->AddRef();
  }
  ~IStreamBlock() { Close(); }

  void* ZB_CALL Destroy(uint32_t flags) override {
    this->~IStreamBlock();
    if (flags & 1) MKfree(this);
    return this;
  }

  int64_t ZB_CALL GetTotalSize() override { return GetDataSize(); }
  // The size from Stat; streams that do not implement it (custom and network streams
  // often answer E_NOTIMPL) are asked for their end by a seek, and put back where they
  // were.
  int64_t ZB_CALL GetDataSize() override {
    if (!m_stream) return 0;
    STATSTG stat;
    memset(&stat, 0, sizeof stat);
    ULARGE_INTEGER size;
    if (SUCCEEDED(m_stream->Stat(&stat, STATFLAG_NONAME))) {
      size = stat.cbSize;
    } else {
      LARGE_INTEGER zero;
      zero.QuadPart = 0;
      ULARGE_INTEGER here;
      if (FAILED(m_stream->Seek(zero, STREAM_SEEK_CUR, &here))) return 0;
      const HRESULT hr = m_stream->Seek(zero, STREAM_SEEK_END, &size);
      LARGE_INTEGER back;
      back.QuadPart = static_cast<LONGLONG>(here.QuadPart);
      m_stream->Seek(back, STREAM_SEEK_SET, nullptr);
      if (FAILED(hr)) return 0;
    }
    return size.QuadPart > static_cast<ULONGLONG>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(size.QuadPart);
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

  ZRESULT ZB_CALL Collapse(int64_t position, int64_t size) override { return CollapseByCopying(position, size); }

  ZRESULT ZB_CALL Close() override {
    if (m_stream) m_stream->Release();
    m_stream = nullptr;
    return ZB_RC_OK;
  }

  uint32_t ZB_CALL GetType() override { return ZB_IO_TYPE_ISTREAM; }

  ZRESULT ZB_CALL GetClonedIO(DSIO** clone) override { return Clone<IStreamBlock>(clone, m_stream, m_access); }

 protected:
  bool IsOpen() const override { return m_stream != nullptr; }

  ZRESULT ReadAt(int64_t position, void* buffer, uint32_t size, uint32_t* done) override {
    *done = 0;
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
    *done = moved;
    return rc;
  }

  ZRESULT WriteAt(int64_t position, const void* buffer, uint32_t size, uint32_t* done) override {
    *done = 0;
    ZRESULT rc = MoveTo(position);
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
    *done = moved;
    return rc;
  }

 private:
  ZRESULT MoveTo(int64_t position) {
    LARGE_INTEGER to;
    to.QuadPart = position;
    HRESULT hr = m_stream->Seek(to, STREAM_SEEK_SET, nullptr);
    return FAILED(hr) ? FromHresult(hr) : ZB_RC_OK;
  }

  IStream* m_stream;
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
