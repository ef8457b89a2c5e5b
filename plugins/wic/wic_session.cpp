// COM scope, factory, result mapping and the DSIO-backed IStream.
#include "wic_session.h"

namespace zorwic {

// Joins COM only when the thread has no apartment yet. Any other failure of the query leaves the
// scope neither joined nor marked usable here, so callers test Usable() before creating COM
// objects, as EncodePages does.
ComScope::ComScope() {
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  const HRESULT hr = CoGetApartmentType(&type, &qualifier);
  if (SUCCEEDED(hr)) {
    // The host's apartment (or the process's implicit multithreaded one): use it.
    m_usable = true;
    return;
  }
  if (hr != CO_E_NOTINITIALIZED) return;
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  m_joined = SUCCEEDED(init);  // S_OK, or S_FALSE: either is balanced by one CoUninitialize
  m_usable = m_joined;
}

// Undoes only an initialization this scope made; a host's apartment is left alone. COM pointers
// must be gone by then, which EncodePages gets by declaring its ComScope before them.
ComScope::~ComScope() {
  if (m_joined) CoUninitialize();
}

HRESULT CreateImagingFactory(IWICImagingFactory** factory) {
  *factory = nullptr;
  return CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory, reinterpret_cast<void**>(factory));
}

// Meant for failed results only: S_OK has no case and would come back as kRcWicFailed, so callers
// test FAILED first.
ZRESULT FromHresult(HRESULT hr) {
  switch (hr) {
    case E_OUTOFMEMORY: return kRcOutOfMemory;
    case E_ABORT: return kRcCancelled;
    case WINCODEC_ERR_BADHEADER:
    case WINCODEC_ERR_BADIMAGE:
    case WINCODEC_ERR_BADSTREAMDATA:
    case WINCODEC_ERR_STREAMREAD:
    case WINCODEC_ERR_FRAMEMISSING:
    case WINCODEC_ERR_UNKNOWNIMAGEFORMAT:
    case WINCODEC_ERR_BADMETADATAHEADER:
    case WINCODEC_ERR_IMAGESIZEOUTOFRANGE: return kRcBadFileData;
    case WINCODEC_ERR_COMPONENTNOTFOUND:
    case WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT:
    case WINCODEC_ERR_UNSUPPORTEDOPERATION:
    case WINCODEC_ERR_UNSUPPORTEDVERSION:
    case E_NOTIMPL: return kRcNotImplemented;
    case REGDB_E_CLASSNOTREG:
    case CO_E_NOTINITIALIZED: return kRcWicUnavailable;
    default: return kRcWicFailed;
  }
}

namespace {

// The stream object. Reads go through RandomRead, so the DSIO's own position is left
// alone while a decoder reads; writes seek and write.
class DsioStream final : public IStream {
 public:
  DsioStream(DSIO_* stream, int64_t base, bool writable) : m_stream(stream), m_base(base), m_writable(writable) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISequentialStream) || IsEqualIID(iid, IID_IStream)) {
      *out = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&m_refs)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&m_refs);
    if (left == 0) Delete(this);
    return ULONG(left);
  }

  // A short read is not an error: it returns S_FALSE with the count, and the position moves by
  // just the bytes delivered. A failed read leaves the position where it was.
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
    if (read) *read = 0;
    if (!buffer && size) return STG_E_INVALIDPOINTER;
    uint32_t done = 0;
    if (size) {
      const ZRESULT rc = m_stream->RandomRead(m_base + m_pos, buffer, size, &done);
      if (ZB_FAILED(rc)) return STG_E_READFAULT;
    }
    m_pos += done;
    if (read) *read = done;
    return done == size ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG size, ULONG* written) override {
    if (written) *written = 0;
    if (!m_writable) return STG_E_ACCESSDENIED;
    if (!buffer && size) return STG_E_INVALIDPOINTER;
    // The DSIO's own position is not kept in step with m_pos, since Read and Seek never move it,
    // so each write has to place it first.
    if (ZB_FAILED(m_stream->Seek(m_base + m_pos, ZB_SEEK_SET, nullptr))) return STG_E_SEEKERROR;
    uint32_t done = 0;
    if (ZB_FAILED(m_stream->Write(buffer, size, &done)) || done != size) return STG_E_WRITEFAULT;
    m_pos += done;
    // A high-water mark, not a running total: after 100 bytes, going back to offset 4 and
    // rewriting 4 bytes puts m_pos at 8 while m_written stays 100.
    if (uint64_t(m_pos) > m_written) m_written = uint64_t(m_pos);
    if (written) *written = done;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    int64_t from;
    switch (origin) {
      case STREAM_SEEK_SET: from = 0; break;
      case STREAM_SEEK_CUR: from = m_pos; break;
      case STREAM_SEEK_END: from = int64_t(Size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    const int64_t delta = move.QuadPart;
    // Keeps m_base + m_pos within int64_t and m_pos non-negative; the subtraction form avoids
    // overflowing in the test itself. From 10, a move of -11 is refused, while a move past the end
    // is allowed.
    if ((delta > 0 && from > INT64_MAX - m_base - delta) || from + delta < 0) return STG_E_INVALIDFUNCTION;
    m_pos = from + delta;
    if (position) position->QuadPart = uint64_t(m_pos);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    if (!m_writable) return STG_E_ACCESSDENIED;
    if (size.QuadPart > uint64_t(INT64_MAX - m_base)) return STG_E_INVALIDFUNCTION;
    return ZB_FAILED(m_stream->SetNewSize(m_base + int64_t(size.QuadPart))) ? STG_E_MEDIUMFULL : S_OK;
  }
  // Copies in pieces of at most 16384 bytes, so 40000 bytes go as 16384, 16384 and 7232. A short
  // read's bytes are still written before its S_FALSE ends the loop, and reaching the end early
  // counts as success.
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    uint8_t chunk[16384];
    uint64_t left = size.QuadPart, in = 0, out = 0;
    HRESULT hr = S_OK;
    while (left > 0 && hr == S_OK) {
      ULONG got = 0, put = 0;
      hr = Read(chunk, ULONG(left < sizeof chunk ? left : sizeof chunk), &got);
      if (FAILED(hr)) break;
      in += got;
      if (got == 0) break;
      const HRESULT w = target->Write(chunk, got, &put);
      out += put;
      if (FAILED(w)) hr = w;
      left -= got;
    }
    if (read) read->QuadPart = in;
    if (written) written->QuadPart = out;
    return FAILED(hr) ? hr : S_OK;
  }
  // Nothing to flush here: Write has already passed its bytes to the DSIO.
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return STG_E_REVERTED; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    // Also leaves the name pointer null, so the caller has no string to free.
    memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = Size();
    stat->grfMode = m_writable ? STGM_READWRITE : STGM_READ;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

  uint64_t Written() const { return m_written; }

 private:
  // Measured from m_base, taking the larger of the DSIO's data and what was written: with base
  // 100, data size 150 and 80 bytes written, it gives 80.
  uint64_t Size() const {
    const int64_t data = m_stream->GetDataSize() - m_base;
    const uint64_t have = data > 0 ? uint64_t(data) : 0;
    return have > m_written ? have : m_written;
  }

  // Starts at one, the creator's reference, which EncodePages gives up with Release.
  LONG m_refs = 1;
  // Borrowed: the last Release deletes this object but not the DSIO, which must outlive it.
  DSIO_* m_stream;
  int64_t m_base;
  int64_t m_pos = 0;
  uint64_t m_written = 0;
  bool m_writable;
};

}  // namespace

IStream* NewDsioStream(DSIO_* stream, int64_t base, bool writable) { return stream && base >= 0 ? New<DsioStream>(stream, base, writable) : nullptr; }

// The cast is unchecked, so the argument must come from NewDsioStream and still be referenced;
// EncodePages reads the count before its Release.
uint64_t DsioStreamWritten(IStream* stream) { return static_cast<DsioStream*>(stream)->Written(); }

}  // namespace zorwic
