// The plug-in's use of COM and the Windows Imaging Component: a COM scope per call, the
// imaging factory, the IStream the codecs read and write (over a DSIO), and how the
// component's HRESULTs become the plug-in's result codes. Windows only.
#pragma once

#include <windows.h>
#include <wincodec.h>

#include "wic_common.h"

namespace zorwic {

// COM on the calling thread for the length of one handler call. When the thread has
// no apartment (the host never initialised COM on it) the scope joins the
// multithreaded apartment and leaves it again at its end; a host's own apartment, of
// either kind, is used as it is and never changed.
class ComScope {
 public:
  ComScope();
  ~ComScope();
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  bool Usable() const { return m_usable; }
  bool Joined() const { return m_joined; }

 private:
  bool m_usable = false;
  bool m_joined = false;
};

// Releases a COM interface at the end of a scope.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T** Out() {
    Reset();
    return &m_p;
  }
  T* operator->() const { return m_p; }
  T* Get() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  void Reset() {
    if (m_p) m_p->Release();
    m_p = nullptr;
  }

 private:
  T* m_p = nullptr;
};

// The imaging factory, made through CoCreateInstance on the calling thread; null when
// the component is not there (the result says why).
HRESULT CreateImagingFactory(IWICImagingFactory** factory);

// The plug-in's code for a failed HRESULT of the component.
ZRESULT FromHresult(HRESULT hr);

// An IStream over a DSIO: reading and seeking for the decoders, writing for the
// encoders. Positions count from `base` of the DSIO. The DSIO stays its owner's.
IStream* NewDsioStream(DSIO_* stream, int64_t base, bool writable);
// Bytes from the base to the furthest byte written so far.
uint64_t DsioStreamWritten(IStream* stream);

}  // namespace zorwic
