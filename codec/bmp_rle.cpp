// Run-length bitmap data (RLE8 and RLE4) expanded into an 8-bit store, one index byte
// per pixel. A row is assembled in a zeroed buffer and written when the stream leaves
// it (end of line, a delta downwards, the end of the bitmap); rows the stream skips
// are written as zeros, so every pixel the data never sets is 0. Runs and deltas that
// reach past the right edge are clipped. Data that stops early (no end-of-bitmap code
// before the last row) keeps what it decoded and ends with a warning.
#include "codec/bmp_internal.h"

namespace zcodec {
namespace {

class RleDecoder {
 public:
  RleDecoder(DSIO* stream, uint32_t width, uint32_t height, bool bottomUp, bool fourBit, DFrameBuffer* fb, DCallback_* callback)
      : m_reader(stream), m_sink(fb, height, bottomUp, callback), m_width(width), m_height(height), m_fourBit(fourBit) {}

  ZRESULT Run() {
    if (!m_reader.Init() || !m_row.Allocate(m_width)) return ZB_RC_OUT_OF_MEMORY;
    memset(m_row.data(), 0, m_width);
    ZRESULT rc = Decode();
    m_reader.Rewind();
    return rc;
  }

 private:
  ZRESULT Decode() {
    while (m_y < m_height) {
      uint8_t pair[2];
      if (m_reader.Read(pair, 2) != 2) return Truncated();
      if (pair[0] > 0) {
        Fill(pair[0], pair[1]);
        continue;
      }
      switch (pair[1]) {
        case 0: {  // end of line
          ZRESULT rc = NextRows(1);
          if (ZB_FAILED(rc)) return rc;
          m_x = 0;
          break;
        }
        case 1:  // end of bitmap: the remaining rows stay 0
          return NextRows(m_height - m_y);
        case 2: {  // delta: right dx, down dy
          uint8_t d[2];
          if (m_reader.Read(d, 2) != 2) return Truncated();
          m_x = Advance(m_x, d[0]);
          if (d[1]) {
            ZRESULT rc = NextRows(d[1]);
            if (ZB_FAILED(rc)) return rc;
          }
          break;
        }
        default: {  // absolute group of n pixels, padded to a 16-bit boundary
          uint32_t n = pair[1];
          uint32_t bytes = m_fourBit ? (n + 1) / 2 : n;
          uint32_t padded = (bytes + 1) & ~1u;
          uint8_t data[256];
          uint32_t got = m_reader.Read(data, padded);
          uint32_t usable = got < bytes ? (m_fourBit ? got * 2 : got) : n;
          Absolute(data, usable);
          if (got < padded) return Truncated();
          break;
        }
      }
    }
    return ZB_RC_OK;
  }

  uint32_t Advance(uint32_t x, uint32_t n) const { return x + n > m_width ? m_width : x + n; }

  void Fill(uint32_t count, uint8_t value) {
    uint32_t end = Advance(m_x, count);
    uint8_t* row = m_row.data();
    if (!m_fourBit) {
      memset(row + m_x, value, end - m_x);
    } else {
      const uint8_t hi = value >> 4, lo = value & 15;
      uint8_t* p = row + m_x;
      const uint32_t n = end - m_x;
      for (uint32_t i = 0; i < n; ++i) p[i] = (i & 1) ? lo : hi;
    }
    m_x = end;
  }

  void Absolute(const uint8_t* data, uint32_t pixels) {
    uint32_t end = Advance(m_x, pixels);
    uint8_t* row = m_row.data() + m_x;
    const uint32_t n = end - m_x;
    if (!m_fourBit) {
      memcpy(row, data, n);
    } else {
      for (uint32_t i = 0; i < n; ++i) row[i] = uint8_t((data[i >> 1] >> ((i & 1) ? 0 : 4)) & 15);
    }
    m_x = end;
  }

  // Writes the current row, then n - 1 empty rows, and moves n rows on (never past
  // the last row).
  ZRESULT NextRows(uint32_t n) {
    for (uint32_t i = 0; i < n && m_y < m_height; ++i) {
      ZRESULT rc = m_sink.Put(m_y, m_row.data(), m_width);
      if (ZB_FAILED(rc)) return rc;
      if (i == 0) memset(m_row.data(), 0, m_width);
      ++m_y;
    }
    return ZB_RC_OK;
  }

  // The data ended before the end of the bitmap: what was decoded is written, the rest
  // of the page is 0, and the picture is usable (a half-downloaded file shows the part
  // that is there), so the end of the data is a warning. A stream that failed is not.
  ZRESULT Truncated() {
    ZRESULT rc = NextRows(m_height - m_y);
    if (ZB_FAILED(rc)) return rc;
    return ZB_FAILED(m_reader.Error()) ? m_reader.Error() : ZC_RC_WARN_DATA_ENDS_EARLY;
  }

  ChunkReader m_reader;
  RowSink m_sink;
  zb::Buffer m_row;
  uint32_t m_width, m_height;
  bool m_fourBit;
  uint32_t m_x = 0, m_y = 0;
};

}  // namespace

ZRESULT DecodeRle(DSIO* stream, uint32_t width, uint32_t height, bool bottomUp, bool fourBit, DFrameBuffer* fb, DCallback_* callback) {
  RleDecoder decoder(stream, width, height, bottomUp, fourBit, fb, callback);
  return decoder.Run();
}

}  // namespace zcodec
