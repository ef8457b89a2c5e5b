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

#endif
