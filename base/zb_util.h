// Header-only helpers shared by the three libraries: allocation through the base
// runtime (so that every allocation can be made to fail in tests), owners, a fallible
// growable array and checked size arithmetic. No exceptions: every failure is a value.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <new>
#include <type_traits>
#include <utility>

#include "zorbase40.h"

namespace zb {

// Allocates and constructs a T with the base allocator; null when memory is short.
template <class T, class... Args>
T* New(Args&&... args) {
  void* p = MKallocI(sizeof(T), 255);
  if (!p) return nullptr;
  return new (p) T(std::forward<Args>(args)...);
}

template <class T>
void Delete(T* p) {
  if (!p) return;
  p->~T();
  MKfree(p);
}

// Owns a block from MKallocI.
class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(size_t n) : m_p(static_cast<uint8_t*>(n ? MKallocI(n, 255) : nullptr)), m_size(m_p ? n : 0) {}
  ~Buffer() { MKfree(m_p); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  Buffer(Buffer&& o) noexcept : m_p(o.m_p), m_size(o.m_size) { o.m_p = nullptr; o.m_size = 0; }
  bool Allocate(size_t n) {
    MKfree(m_p);
    m_p = static_cast<uint8_t*>(n ? MKallocI(n, 255) : nullptr);
    m_size = m_p ? n : 0;
    return m_p != nullptr;
  }
  uint8_t* data() const { return m_p; }
  size_t size() const { return m_size; }
  explicit operator bool() const { return m_p != nullptr; }
  uint8_t* Release() { uint8_t* p = m_p; m_p = nullptr; m_size = 0; return p; }

 private:
  uint8_t* m_p = nullptr;
  size_t m_size = 0;
};

// A growable array of trivially copyable values whose growth can fail.
template <class T>
class Array {
  static_assert(std::is_trivially_copyable_v<T>, "Array holds plain values");

 public:
  Array() = default;
  ~Array() { MKfree(m_data); }
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  size_t size() const { return m_size; }
  T* data() { return m_data; }
  const T* data() const { return m_data; }
  T& operator[](size_t i) { return m_data[i]; }
  const T& operator[](size_t i) const { return m_data[i]; }
  bool Reserve(size_t n) {
    if (n <= m_capacity) return true;
    if (n > SIZE_MAX / sizeof(T)) return false;
    T* p = static_cast<T*>(MKreallocI(m_data, n * sizeof(T), 255));
    if (!p) return false;
    m_data = p;
    m_capacity = n;
    return true;
  }
  bool Push(const T& v) {
    if (m_size == m_capacity && !Reserve(m_capacity ? m_capacity * 2 : 8)) return false;
    m_data[m_size++] = v;
    return true;
  }
  bool Insert(size_t at, const T& v) {
    if (at > m_size) return false;
    if (m_size == m_capacity && !Reserve(m_capacity ? m_capacity * 2 : 8)) return false;
    memmove(m_data + at + 1, m_data + at, (m_size - at) * sizeof(T));
    m_data[at] = v;
    ++m_size;
    return true;
  }
  void Erase(size_t at) {
    if (at >= m_size) return;
    memmove(m_data + at, m_data + at + 1, (m_size - at - 1) * sizeof(T));
    --m_size;
  }
  void Clear() { m_size = 0; }

 private:
  T* m_data = nullptr;
  size_t m_size = 0;
  size_t m_capacity = 0;
};

// Checked arithmetic: false on overflow.
inline bool MulU64(uint64_t a, uint64_t b, uint64_t* r) { return !__builtin_mul_overflow(a, b, r); }
inline bool AddU64(uint64_t a, uint64_t b, uint64_t* r) { return !__builtin_add_overflow(a, b, r); }

// Stored row length of `width` pixels of `bpp` bits aligned to `align` bytes, or 0 on
// overflow.
inline uint64_t AlignedRowBytes(uint64_t width, uint32_t bpp, uint32_t align) {
  if (align == 0) align = 1;
  uint64_t bits;
  if (!MulU64(width, bpp, &bits)) return 0;
  uint64_t unit = 8ull * align;
  uint64_t units = bits / unit + (bits % unit ? 1 : 0);
  uint64_t r;
  if (!MulU64(units, align, &r)) return 0;
  return r;
}

}  // namespace zb
