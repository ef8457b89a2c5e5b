// A COM stream in memory for tests of the IStream forms (Windows only): made by
// CreateStreamOnHGlobal, released at the end with a check that every reference the
// library took was given back.
#pragma once
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>
#include <objidl.h>

#include <stdint.h>

#include <vector>

struct ComStream {
  IStream* s = nullptr;
  ComStream() { EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK); }
  ~ComStream() {
    if (s) {
      EXPECT_EQ(s->Release(), 0u) << "every reference the library took is given back";
    }
  }
  ComStream(const ComStream&) = delete;
  ComStream& operator=(const ComStream&) = delete;

  void Rewind() {
    LARGE_INTEGER zero{};
    EXPECT_EQ(s->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
  }
  // Everything the stream holds; leaves it at its start.
  std::vector<uint8_t> Contents() {
    STATSTG st{};
    EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    std::vector<uint8_t> b(size_t(st.cbSize.QuadPart));
    Rewind();
    ULONG got = 0;
    if (!b.empty()) {
      EXPECT_EQ(s->Read(b.data(), ULONG(b.size()), &got), S_OK);
    }
    b.resize(got);
    Rewind();
    return b;
  }
};

// A host's COM stream that does not implement Stat (E_NOTIMPL, as many custom and network
// streams do): everything else is passed to a memory stream holding `bytes`.
class StatlessStream final : public IStream {
 public:
  explicit StatlessStream(const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &m_inner), S_OK);
    ULONG done = 0;
    if (!bytes.empty()) {
      EXPECT_EQ(m_inner->Write(bytes.data(), ULONG(bytes.size()), &done), S_OK);
    }
    LARGE_INTEGER zero{};
    m_inner->Seek(zero, STREAM_SEEK_SET, nullptr);
  }
  ~StatlessStream() {
    if (m_inner) m_inner->Release();
  }
  ULONG References() const { return m_refs; }
  // Where the stream stands now.
  uint64_t Position() {
    LARGE_INTEGER zero{};
    ULARGE_INTEGER at{};
    m_inner->Seek(zero, STREAM_SEEK_CUR, &at);
    return at.QuadPart;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
      *out = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }  // owned by the test
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* read) override { return m_inner->Read(pv, cb, read); }
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* written) override { return m_inner->Write(pv, cb, written); }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* at) override { return m_inner->Seek(move, origin, at); }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override { return m_inner->SetSize(size); }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    return m_inner->CopyTo(to, cb, read, written);
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override { return m_inner->Commit(flags); }
  HRESULT STDMETHODCALLTYPE Revert() override { return m_inner->Revert(); }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  IStream* m_inner = nullptr;
  ULONG m_refs = 1;
};

#endif
