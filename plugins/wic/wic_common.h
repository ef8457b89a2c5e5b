// Shared pieces of the WIC format plug-in: its result codes, owners over the base
// runtime's allocator, checked arithmetic and byte-order helpers. Portable: the file
// structure code that includes this also builds natively for tests and fuzzing.
//
// The plug-in is written against the public SDK only (zorplugin40.h, zorbase40.h and the
// parameter writer of zorcodec40.h), as any third-party format module would be.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <new>
#include <utility>

#include "zorplugin40.h"

namespace zorwic {

// ---- Result codes: facility 112 ("FormatWic"), the library's code numbers where they
// mean the same, so hosts can test the low 16 bits as they do for every module ----------
constexpr uint32_t kFacility = 112;
constexpr ZRESULT Code(uint32_t severity, uint32_t code) { return (severity << 30) | 0x02000000u | (kFacility << 16) | code; }
constexpr ZRESULT kRcInvalidArg = Code(2, 0x0001);
constexpr ZRESULT kRcBadPageIndex = Code(2, 0x0004);
constexpr ZRESULT kRcFailed = Code(2, 0x0011);
constexpr ZRESULT kRcCancelled = Code(2, 0x01F4);
constexpr ZRESULT kRcRecordTooSmall = Code(2, 0x02BC);
constexpr ZRESULT kRcOutOfMemory = Code(3, 0x03E8);
constexpr ZRESULT kRcNotImplemented = Code(2, 0x04B0);  // a file variant the codecs cannot take
constexpr ZRESULT kRcInvalidPageFormat = Code(2, 0x2712);
constexpr ZRESULT kRcBadFileData = Code(2, 0x2714);  // corrupt, truncated or inconsistent
constexpr ZRESULT kRcImageTooLarge = Code(2, 0x2718);  // sizes beyond what the file can hold
constexpr ZRESULT kRcImageTooSmall = Code(2, 0x2719);  // an empty picture
constexpr ZRESULT kRcWicUnavailable = Code(2, 0x2780);  // no imaging component on this system
constexpr ZRESULT kRcWicFailed = Code(2, 0x2781);  // the imaging component reported an error

// Largest page the plug-in hands to the library: 2^31 pixels, sides up to 2^31 - 1.
constexpr uint64_t kMaxPixels = uint64_t(1) << 31;
constexpr uint32_t kMaxSide = 0x7FFFFFFFu;

// ---- Owners over MKallocI ---------------------------------------------------------------
template <class T, class... Args>
T* New(Args&&... args) {
  void* p = MKallocI(sizeof(T), 255);
  return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}
template <class T>
void Delete(T* p) {
  if (!p) return;
  p->~T();
  MKfree(p);
}

class Buffer {
 public:
  Buffer() = default;
  ~Buffer() { MKfree(m_p); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  bool Allocate(size_t n) {
    MKfree(m_p);
    m_p = static_cast<uint8_t*>(MKallocI(n ? n : 1, 255));
    m_size = m_p ? n : 0;
    return m_p != nullptr;
  }
  uint8_t* data() const { return m_p; }
  size_t size() const { return m_size; }

 private:
  uint8_t* m_p = nullptr;
  size_t m_size = 0;
};

// A growable array of trivially copyable records whose growth can fail.
template <class T>
class Array {
 public:
  Array() = default;
  ~Array() { MKfree(m_items); }
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  bool Push(const T& v) {
    if (m_count == m_capacity) {
      const uint64_t capacity = m_capacity ? m_capacity * 2 : 8;
      if (capacity > SIZE_MAX / sizeof(T)) return false;
      T* grown = static_cast<T*>(MKreallocI(m_items, size_t(capacity * sizeof(T)), 255));
      if (!grown) return false;
      m_items = grown;
      m_capacity = capacity;
    }
    m_items[m_count++] = v;
    return true;
  }
  void Clear() { m_count = 0; }
  T* data() const { return m_items; }
  uint64_t size() const { return m_count; }
  T& operator[](uint64_t i) const { return m_items[i]; }

 private:
  T* m_items = nullptr;
  uint64_t m_count = 0, m_capacity = 0;
};

// ---- Checked arithmetic ----------------------------------------------------------------
inline bool MulU64(uint64_t a, uint64_t b, uint64_t* out) {
  if (a && b > UINT64_MAX / a) return false;
  *out = a * b;
  return true;
}
inline bool AddU64(uint64_t a, uint64_t b, uint64_t* out) {
  if (b > UINT64_MAX - a) return false;
  *out = a + b;
  return true;
}
// Bytes of one packed row of `width` pixels at `bits` each; false past 2^31 - 1.
inline bool PackedRowBytes(uint64_t width, uint64_t bits, uint32_t* out) {
  uint64_t b;
  if (!MulU64(width, bits, &b) || b > (uint64_t(0x7FFFFFFF) * 8)) return false;
  *out = uint32_t((b + 7) / 8);
  return true;
}

// ---- Bytes -----------------------------------------------------------------------------
inline uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
inline uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
inline uint64_t Le64(const uint8_t* p) { return uint64_t(Le32(p)) | (uint64_t(Le32(p + 4)) << 32); }
inline uint64_t Be64(const uint8_t* p) { return (uint64_t(Be32(p)) << 32) | Be32(p + 4); }
inline void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Reads at absolute positions of a stream without moving its own position (the image's
// source stream is shared by every page), never past its data.
class ByteReader {
 public:
  explicit ByteReader(DSIO_* stream) : m_stream(stream), m_size(stream ? stream->GetDataSize() : 0) {
    if (m_size < 0) m_size = 0;
  }
  uint64_t Size() const { return uint64_t(m_size); }
  DSIO_* Stream() const { return m_stream; }
  // Exactly n bytes at `at`; false when they are not all there or the read fails.
  bool Read(uint64_t at, void* out, uint32_t n) const {
    if (!m_stream || at > uint64_t(m_size) || n > uint64_t(m_size) - at) return false;
    if (n == 0) return true;
    uint32_t done = 0;
    ZRESULT rc = m_stream->RandomRead(int64_t(at), out, n, &done);
    return ZB_SUCCEEDED(rc) && done == n;
  }
  // As many as are there, up to n; the count read.
  uint32_t ReadSome(uint64_t at, void* out, uint32_t n) const {
    if (!m_stream || at >= uint64_t(m_size)) return 0;
    const uint64_t left = uint64_t(m_size) - at;
    const uint32_t want = left < n ? uint32_t(left) : n;
    uint32_t done = 0;
    if (ZB_FAILED(m_stream->RandomRead(int64_t(at), out, want, &done))) return 0;
    return done;
  }

 private:
  DSIO_* m_stream;
  int64_t m_size;
};

}  // namespace zorwic
