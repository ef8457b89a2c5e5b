// StreamBase: the parts every DSIO kind of the runtime shares - the position, Seek, Read
// and Write at the position, CopyFrom in chunks with progress, content comparison. A kind
// supplies IsOpen and reads and writes at a position (base/streams.cpp for files and
// memory, base/istream_block_win32.cpp for COM streams).
#pragma once

#include <string.h>

#include <algorithm>

#include "base/zb_util.h"

namespace zb {

// Unit of copying and of progress in CopyFrom: 65536 bytes.
constexpr uint32_t kChunk = 0x10000;
const ZRESULT kAccessDenied = ZB_RC_OS_ERROR(5);
// The same value as the general failure code, so a caller cannot tell a closed stream from other
// failures by it.
const ZRESULT kClosed = ZB_RC_FAILED;

// The public calls check state, access and arguments, then hand over to the kind's ReadAt and
// WriteAt, which can therefore count on an open stream and a position that is not negative. Only
// Seek, Read and Write move m_position; the calls that take a position leave it alone.
class StreamBase : public DSIO {
 public:
  int64_t ZB_CALL GetCurPos() override { return m_position; }
  uint32_t ZB_CALL GetAccessFlags() override { return m_access; }

  // Only the stored number changes; the underlying file or block is not touched. A target past the
  // end is accepted, one before 0 or beyond int64_t is not. With 100 bytes of data, an offset of
  // -10 from the end gives 90 and -101 is refused. On failure the position and newPos stay as they
  // were.
  ZRESULT ZB_CALL Seek(int64_t offset, uint32_t origin, int64_t* newPos) override {
    if (!IsOpen()) return kClosed;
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
    // Advances by what was really moved, also when the read failed part way, so the position
    // matches the bytes delivered.
    m_position += moved;
    if (done) *done = moved;
    return rc;
  }

  ZRESULT ZB_CALL Write(const void* buffer, uint32_t size, uint32_t* done) override {
    if (done) *done = 0;
    if (!IsOpen()) return kClosed;
    if (!(m_access & ZB_IO_WRITE)) return kAccessDenied;
    if (size && !buffer) return ZB_RC_INVALID_ARG;
    // Guarantees that position plus size fits in int64_t, which the kinds' WriteAt relies on.
    if (m_position > INT64_MAX - static_cast<int64_t>(size)) return ZB_RC_INVALID_ARG;
    uint32_t moved = 0;
    ZRESULT rc = WriteAt(m_position, buffer, size, &moved);
    m_position += moved;
    if (done) *done = moved;
    return rc;
  }

  ZRESULT ZB_CALL RandomRead(int64_t position, void* buffer, uint32_t size, uint32_t* done) override {
    if (done) *done = 0;
    if (!IsOpen()) return kClosed;
    if (!(m_access & ZB_IO_READ)) return kAccessDenied;
    if (position < 0 || (size && !buffer)) return ZB_RC_INVALID_ARG;
    uint32_t moved = 0;
    ZRESULT rc = ReadAt(position, buffer, size, &moved);
    if (done) *done = moved;
    return rc;
  }

  // Copies from the source's current position to this stream's, and both advance. Nothing is
  // rolled back on failure or cancellation: the chunks already written stay.
  ZRESULT ZB_CALL CopyFrom(DSIO* source, int64_t size, DCallback_* callback) override {
    if (!IsOpen()) return kClosed;
    if (!source || source == this) return ZB_RC_INVALID_ARG;
    if (!(m_access & ZB_IO_WRITE)) return kAccessDenied;
    bool all = size < 0;  // a negative size copies up to the source's end
    Buffer chunk(kChunk);
    if (!chunk) return ZB_RC_OUT_OF_MEMORY;
    // A callback the caller has already started belongs to a larger operation, so it only gets
    // ticks here and is neither started nor finished.
    bool ownProgress = callback && !callback->started;
    if (ownProgress) {
      int64_t known = all ? std::max<int64_t>(0, source->GetDataSize() - source->GetCurPos()) : size;
      // Rounds up to whole chunks: 150000 bytes give (150000 + 65535) / 65536 = 3.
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
      // A short read counts as the end of the source. When copying all, data that ends exactly on
      // a chunk border takes one more read, of 0 bytes, to get here.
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

  ZRESULT ZB_CALL FreeTempBuffers() override { return ZB_RC_OK; }

  // The result is in equal, not in the return code: differing content and a range that runs past
  // either end both return ZB_RC_OK with equal 0. A size of 0 compares as equal.
  ZRESULT ZB_CALL IsIOContentPartsEqual(int64_t position, DSIO* other, int64_t otherPosition, int64_t size, int32_t* equal) override {
    if (!equal) return ZB_RC_INVALID_ARG;
    *equal = 0;
    if (!other || position < 0 || otherPosition < 0 || size < 0) return ZB_RC_INVALID_ARG;
    if (!IsOpen()) return kClosed;
    uint8_t mine[4096], theirs[4096];
    while (size > 0) {
      uint32_t want = static_cast<uint32_t>(std::min<int64_t>(size, sizeof mine));
      uint32_t a = 0, b = 0;
      ZRESULT rc = RandomRead(position, mine, want, &a);
      if (ZB_FAILED(rc)) return rc;
      rc = other->RandomRead(otherPosition, theirs, want, &b);
      if (ZB_FAILED(rc)) return rc;
      if (a != want || b != want || memcmp(mine, theirs, want) != 0) return ZB_RC_OK;  // short or different
      position += want;
      otherPosition += want;
      size -= want;
    }
    *equal = 1;
    return ZB_RC_OK;
  }

 protected:
  StreamBase() = default;
  // Protected and not virtual, so a stream cannot be deleted through a StreamBase pointer; it ends
  // through Destroy.
  ~StreamBase() = default;

  // GetClonedIO of a kind: a new Kind(args...) at this stream's position.
  template <class Kind, class... Args>
  ZRESULT Clone(DSIO** clone, Args... args) {
    if (!clone) return ZB_RC_INVALID_ARG;
    *clone = nullptr;
    // Must come before the constructor runs, because the kinds' constructors take a reference
    // through the pointer they are given, and Close sets that to null.
    if (!IsOpen()) return kClosed;
    Kind* twin = New<Kind>(args...);
    if (!twin) return ZB_RC_OUT_OF_MEMORY;
    twin->m_position = m_position;
    *clone = twin;
    return ZB_RC_OK;
  }

  // Collapse for kinds that cannot move bytes in place: the tail moves down in chunks,
  // front to back (each chunk is read before the writes, which land below it, can reach
  // it), then the data is cut to its new size.
  ZRESULT CollapseByCopying(int64_t position, int64_t size) {
    // Example: with 1000 bytes, position 100 and size 50, the 850 bytes from 150 on move to 100
    // and the size becomes 950. A failure midway leaves the data partly moved and at its old size.
    // The current position is not adjusted, so it may end up past the new end.
    if (!IsOpen()) return kClosed;
    if (!(m_access & ZB_IO_WRITE) || !(m_access & ZB_IO_READ)) return kAccessDenied;
    const int64_t total = GetDataSize();
    if (position < 0 || size < 0 || position > total) return ZB_RC_INVALID_ARG;
    // A range that runs past the end is cut to the data there is.
    const int64_t n = std::min(size, total - position);
    if (n == 0) return ZB_RC_OK;
    Buffer chunk(kChunk);
    if (!chunk) return ZB_RC_OUT_OF_MEMORY;
    for (int64_t from = position + n, to = position; from < total;) {
      const uint32_t want = static_cast<uint32_t>(std::min<int64_t>(total - from, kChunk));
      uint32_t got = 0, put = 0;
      ZRESULT rc = ReadAt(from, chunk.data(), want, &got);
      if (ZB_SUCCEEDED(rc) && got != want) rc = ZB_RC_FAILED;
      if (ZB_SUCCEEDED(rc)) rc = WriteAt(to, chunk.data(), got, &put);
      if (ZB_FAILED(rc)) return rc;
      from += got;
      to += got;
    }
    return SetNewSize(total - n);
  }

  virtual bool IsOpen() const = 0;
  // Must fill the buffer unless the data ends: callers take fewer bytes with a success code as the
  // end of the data.
  virtual ZRESULT ReadAt(int64_t position, void* buffer, uint32_t size, uint32_t* done) = 0;
  virtual ZRESULT WriteAt(int64_t position, const void* buffer, uint32_t size, uint32_t* done) = 0;

  int64_t m_position = 0;
  // Set by each kind's constructor from ZB_IO_READ and ZB_IO_WRITE.
  uint32_t m_access = 0;
};

}  // namespace zb
