// Pieces shared by the bitmap decoders (uncompressed rows and run-length data): the
// frame-buffer row sink with its progress ticks, and a chunked byte reader.
#pragma once

#include <stdint.h>
#include <string.h>

#include "base/zb_util.h"
#include "zorcodec40.h"

namespace zcodec {

// Rows arrive in stream order; the sink maps them to frame-buffer rows (row 0 = top)
// and ticks the progress callback once per row written.
class RowSink {
 public:
  RowSink(DFrameBuffer* fb, uint32_t height, bool bottomUp, DCallback_* callback) : m_fb(fb), m_height(height), m_bottomUp(bottomUp), m_callback(callback) {}
  ~RowSink() { Unlock(); }

  // Locks the frame-buffer row of stream row `streamRow` (< height) for writing.
  uint8_t* Lock(uint32_t streamRow, ZRESULT* rc) {
    uint32_t row = m_bottomUp ? m_height - 1 - streamRow : streamRow;
    ZRESULT r = ZB_RC_OK;
    uint8_t* p = m_fb->LockRow(row, ZB_LOCK_WRITE, &m_bits, &r);
    if (!p) {
      *rc = ZB_FAILED(r) ? r : ZB_RC_FRAME_ACCESS;
      return nullptr;
    }
    m_locked = true;
    return p;
  }
  // Unlocks the row and ticks; ZB_RC_CANCELLED when the host asked to stop.
  ZRESULT Done() {
    ZRESULT rc = Unlock();
    if (ZB_FAILED(rc)) return rc;
    if (m_callback && !zb_Cb_Tick(m_callback, 1)) return ZB_RC_CANCELLED;
    return ZB_RC_OK;
  }
  // Writes `bytes` bytes of `source` as stream row `streamRow`.
  ZRESULT Put(uint32_t streamRow, const uint8_t* source, size_t bytes) {
    ZRESULT rc = ZB_RC_OK;
    uint8_t* p = Lock(streamRow, &rc);
    if (!p) return rc;
    memcpy(p, source, bytes);
    return Done();
  }
  ZRESULT Unlock() {
    if (!m_locked) return ZB_RC_OK;
    m_locked = false;
    return m_fb->UnlockRow(&m_bits);
  }

 private:
  DFrameBuffer* m_fb;
  uint32_t m_height;
  bool m_bottomUp;
  DCallback_* m_callback;
  DBitsData m_bits = {};
  bool m_locked = false;
};

// Reads a stream in large chunks and hands out bytes. After decoding, Rewind puts the
// stream just after the last byte handed out.
class ChunkReader {
 public:
  explicit ChunkReader(DSIO* stream) : m_stream(stream) { m_start = stream->GetCurPos(); }
  bool Init() { return m_buffer.Allocate(kChunk); }

  // Copies up to n bytes; returns how many. A short count means the data ended (or
  // the stream failed: see Error()).
  uint32_t Read(uint8_t* out, uint32_t n) {
    if (m_end - m_pos >= n) {  // the common case: the bytes are in the buffer
      memcpy(out, m_buffer.data() + m_pos, n);
      m_pos += n;
      m_consumed += n;
      return n;
    }
    return ReadAcross(out, n);
  }
  bool Byte(uint8_t* b) { return Read(b, 1) == 1; }
  ZRESULT Error() const { return m_error; }
  void Rewind() {
    if (m_start >= 0) m_stream->Seek(m_start + int64_t(m_consumed), ZB_SEEK_SET, nullptr);
  }

 private:
  static constexpr uint32_t kChunk = 64 * 1024;
  uint32_t ReadAcross(uint8_t* out, uint32_t n) {
    uint32_t got = 0;
    while (got < n) {
      if (m_pos == m_end && !Refill()) break;
      uint32_t take = m_end - m_pos;
      if (take > n - got) take = n - got;
      memcpy(out + got, m_buffer.data() + m_pos, take);
      m_pos += take;
      got += take;
    }
    m_consumed += got;
    return got;
  }
  bool Refill() {
    if (m_eof) return false;
    uint32_t done = 0;
    ZRESULT rc = m_stream->Read(m_buffer.data(), kChunk, &done);
    if (ZB_FAILED(rc)) {
      m_error = rc;
      done = 0;
    }
    if (done < kChunk) m_eof = true;
    if (done > kChunk) done = kChunk;  // a host stream that overstates what it read
    m_pos = 0;
    m_end = done;
    return done > 0;
  }

  DSIO* m_stream;
  zb::Buffer m_buffer;
  uint32_t m_pos = 0, m_end = 0;
  uint64_t m_consumed = 0;
  int64_t m_start = 0;
  bool m_eof = false;
  ZRESULT m_error = ZB_RC_OK;
};

// Run-length decoders (compression 1 with 8-bit data, 2 with 4-bit data) into an
// 8-bit store of width x height.
ZRESULT DecodeRle(DSIO* stream, uint32_t width, uint32_t height, bool bottomUp, bool fourBit, DFrameBuffer* fb, DCallback_* callback);

}  // namespace zcodec
