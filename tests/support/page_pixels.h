// Raw pixel bytes of pages for tests: rows packed without padding, top row first, read
// and written through the public block lock; owners of page handles and a progress
// callback that stops.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "zorlib40.h"

namespace pagetest {

// Copies a page's pixels into a packed value that tests can compare: the format gives the bits per
// pixel, those give the row size, and ReadPixels copies row by row under a read lock.
inline uint32_t BitsOf(uint32_t format) {
  static const uint32_t kBits[7] = {0, 1, 8, 8, 16, 24, 32};
  return format < 7 ? kBits[format] : 0;
}
// Rounds up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2.
inline uint32_t RowBytes(uint32_t format, uint32_t width) { return (BitsOf(format) * width + 7) / 8; }

struct Pixels {
  uint32_t format = 0, width = 0, height = 0;
  std::vector<uint8_t> bytes;
  uint8_t* Row(uint32_t y) { return bytes.data() + size_t(y) * RowBytes(format, width); }
  const uint8_t* Row(uint32_t y) const { return bytes.data() + size_t(y) * RowBytes(format, width); }
  // Unused bits in the last byte of a 1-bit row count as well.
  bool operator==(const Pixels& o) const { return format == o.format && width == o.width && height == o.height && bytes == o.bytes; }
};

inline Pixels ReadPixels(HPAGE page) {
  Pixels p;
  EXPECT_EQ(IMG_PageGetFormat(page, &p.format), RC_OK);
  EXPECT_EQ(IMG_PageGetSize(page, &p.width, &p.height), RC_OK);
  const uint32_t rowBytes = RowBytes(p.format, p.width);
  p.bytes.assign(size_t(rowBytes) * p.height, 0);
  DBitsData bits{};
  EXPECT_EQ(IMG_PageLockBlock(page, nullptr, ZB_LOCK_READ, &bits), RC_OK);
  // EXPECT_EQ does not end the test, so a null block returns zeroed pixels here.
  if (!bits.bits) return p;
  // The source steps by the lock's stride, which need not equal rowBytes.
  for (uint32_t y = 0; y < p.height; ++y) memcpy(p.Row(y), bits.bits + int64_t(y) * bits.stride, rowBytes);
  IMG_PageUnlockBlock(page, &bits);
  return p;
}

// Owns a page for the length of a test.
struct PageOwner {
  HPAGE page;
  explicit PageOwner(HPAGE p) : page(p) {}
  ~PageOwner() { IMG_PageDestroy(page); }
  PageOwner(const PageOwner&) = delete;
  PageOwner& operator=(const PageOwner&) = delete;
  operator HPAGE() const { return page; }
};

// Owns a page handle that can be made through out(), reset and moved.
class PagePtr {
 public:
  PagePtr() = default;
  explicit PagePtr(HPAGE p) : m_p(p) {}
  ~PagePtr() { reset(); }
  PagePtr(const PagePtr&) = delete;
  PagePtr& operator=(const PagePtr&) = delete;
  PagePtr(PagePtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
  HPAGE get() const { return m_p; }
  HPAGE* out() {
    reset();
    return &m_p;
  }
  void reset() {
    if (m_p) IMG_PageDestroy(m_p);
    m_p = nullptr;
  }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  HPAGE m_p = nullptr;
};

// A progress callback that answers "go on" `limit` times, then "stop".
struct StopAfter {
  int calls = 0, limit = 0;
  static int ZB_CALL Callback(uint32_t, uint32_t, uint64_t user) {
    auto* s = reinterpret_cast<StopAfter*>(static_cast<uintptr_t>(user));
    return ++s->calls <= s->limit ? 1 : 0;
  }
  void Attach(HPAGE page) { IMG_PageSetCallback(page, &Callback, reinterpret_cast<uintptr_t>(this)); }
};

}  // namespace pagetest
