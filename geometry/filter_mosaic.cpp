// The mosaic effect (IMG_PageFilterMosaic), in place, band by band: each band of
// blockHeight rows is cut into blocks of blockWidth columns from the left (the last
// band and the last column of blocks clipped to the page). The band's first row is
// built block by block, as the block mean (mode 1) or the block's sample pixel (any
// other mode), and written into every row of the band.
//
// A band is locked in chunks of columns (whole blocks unless a chunk is the full row)
// and, along the rows, in as many rows as the store can map at once, so a swapped page
// is never mapped whole whatever the block size.
#include <string.h>

#include <algorithm>

#include "base/zb_util.h"
#include "geometry/filter.h"
#include "geometry/transform.h"

namespace zor {
namespace {

struct Band {
  uint32_t x0, columns;  // the chunk
  uint32_t y0, rows;  // the band
};

// Rows [y, y + n) of a chunk, locked in pieces the store can map; calls
// each(bits, stride, firstRow, rowCount, lockedLeft).
template <class Each>
ZRESULT ForRows(DFrameBuffer* fb, const Band& band, uint32_t mode, Each&& each) {
  const uint32_t step = std::max(1u, fb->GetMaxRows(band.columns));
  geom::Lock lock(fb);
  for (uint32_t done = 0; done < band.rows; done += step) {
    const uint32_t n = std::min(step, band.rows - done);
    const ZB_RECT r = {int32_t(band.x0), int32_t(band.y0 + done), int32_t(band.x0 + band.columns), int32_t(band.y0 + done + n)};
    ZRESULT rc = lock.Rect(r, mode);
    if (rc != RC_OK) return rc;
    each(lock.Bits(), lock.Stride(), done, n, uint32_t(lock.Locked().left));
    lock.Release();
  }
  return RC_OK;
}

inline bool GetBit(const uint8_t* row, uint32_t i) { return (row[i / 8] >> (7 - i % 8)) & 1; }
inline void PutBit(uint8_t* row, uint32_t i, bool on) {
  const uint8_t mask = uint8_t(0x80u >> (i % 8));
  row[i / 8] = on ? uint8_t(row[i / 8] | mask) : uint8_t(row[i / 8] & ~mask);
}

class Mosaic {
 public:
  Mosaic(DFrameBuffer* fb, uint32_t blockWidth, uint32_t blockHeight, bool average)
      : m_fb(fb), m_width(fb->GetWidth()), m_height(fb->GetHeight()), m_bits(fb->GetBPP()), m_bytes(fb->GetBPP() / 8), m_bw(blockWidth), m_bh(blockHeight),
        m_average(average) {}

  // The chunk width and the buffers for one band's first row.
  ZRESULT Prepare() {
    const uint32_t halfBand = uint32_t((uint64_t(m_bh) + 1) / 2);
    m_chunk = std::min(m_fb->GetMaxColumns(halfBand), m_width);
    if (m_chunk != m_width) m_chunk -= m_chunk % m_bw;
    if (m_chunk == 0) return RC_INVALID_ARG;
    // The first row of a band, in the store's layout (bilevel: bits from a locked
    // left edge, which lies at most 7 pixels before the chunk).
    const size_t lineBytes = m_bits == 1 ? (size_t(m_chunk) + 7) / 8 + 1 : size_t(m_chunk) * m_bytes;
    if (!m_line.Allocate(lineBytes)) return RC_OUT_OF_MEMORY;
    if (m_average) {
      const uint64_t blocks = (uint64_t(m_chunk) + m_bw - 1) / m_bw;
      if (!m_sums.Allocate(size_t(blocks) * m_bytes * sizeof(uint64_t))) return RC_OUT_OF_MEMORY;
    }
    return RC_OK;
  }

  ZRESULT Run(DCallback_* cb) {
    zb_Cb_Start(cb, m_height, 1);
    ZRESULT rc = RC_OK;
    for (uint64_t y0 = 0; y0 < m_height && rc == RC_OK; y0 += m_bh) {
      const uint32_t rows = uint32_t(std::min<uint64_t>(m_bh, m_height - y0));
      for (uint64_t x0 = 0; x0 < m_width && rc == RC_OK; x0 += m_chunk) {
        const Band band = {uint32_t(x0), uint32_t(std::min<uint64_t>(m_chunk, m_width - x0)), uint32_t(y0), rows};
        rc = m_average ? Average(band) : Sample(band);
        if (rc == RC_OK) rc = Write(band);
      }
      if (rc == RC_OK && !zb_Cb_Tick(cb, rows)) rc = RC_CANCELLED;
    }
    zb_Cb_Finish(cb);
    return rc;
  }

 private:
  // Mean of every channel over each block of the chunk: (n / 2 + sum) / n.
  ZRESULT Average(const Band& band) {
    uint64_t* sums = reinterpret_cast<uint64_t*>(m_sums.data());
    const uint32_t blocks = uint32_t((uint64_t(band.columns) + m_bw - 1) / m_bw);
    memset(sums, 0, size_t(blocks) * m_bytes * sizeof(uint64_t));
    ZRESULT rc = ForRows(m_fb, band, ZB_LOCK_READ, [&](const uint8_t* bits, int64_t stride, uint32_t, uint32_t n, uint32_t) {
      for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = bits + int64_t(i) * stride;
        for (uint32_t b = 0; b < blocks; ++b) {
          uint64_t* s = sums + size_t(b) * m_bytes;
          const uint32_t first = b * m_bw, end = uint32_t(std::min<uint64_t>(uint64_t(first) + m_bw, band.columns));
          for (uint32_t x = first; x < end; ++x)
            for (uint32_t c = 0; c < m_bytes; ++c) s[c] += p[size_t(x) * m_bytes + c];
        }
      }
    });
    if (rc != RC_OK) return rc;
    uint8_t* line = m_line.data();
    for (uint32_t b = 0; b < blocks; ++b) {
      const uint32_t first = b * m_bw, end = uint32_t(std::min<uint64_t>(uint64_t(first) + m_bw, band.columns));
      const uint64_t n = uint64_t(end - first) * band.rows;
      uint8_t mean[4];
      for (uint32_t c = 0; c < m_bytes; ++c) mean[c] = uint8_t((n / 2 + sums[size_t(b) * m_bytes + c]) / n);
      for (uint32_t x = first; x < end; ++x) memcpy(line + size_t(x) * m_bytes, mean, m_bytes);
    }
    return RC_OK;
  }

  // Each block takes the pixel (ceil(bw / 2), ceil(bh / 2)) of itself, clamped to the
  // page; a side of 1 keeps its own pixel (the offset would leave the block).
  ZRESULT Sample(const Band& band) {
    const uint64_t dx = m_bw == 1 ? 0 : (uint64_t(m_bw) + 1) / 2, dy = m_bh == 1 ? 0 : (uint64_t(m_bh) + 1) / 2;
    const uint32_t sampleRow = uint32_t(std::min<uint64_t>(band.y0 + dy, m_height - 1));
    const Band one = {band.x0, band.columns, sampleRow, 1};
    return ForRows(m_fb, one, ZB_LOCK_READ, [&](const uint8_t* bits, int64_t, uint32_t, uint32_t, uint32_t left) {
      uint8_t* line = m_line.data();
      const uint32_t lineLeft = m_bits == 1 ? band.x0 - band.x0 % 8 : band.x0;  // the line starts where the lock does
      (void)left;
      for (uint64_t bx = band.x0; bx < uint64_t(band.x0) + band.columns; bx += m_bw) {
        const uint32_t sx = uint32_t(std::min<uint64_t>(bx + dx, m_width - 1));
        const uint32_t end = uint32_t(std::min<uint64_t>(bx + m_bw, uint64_t(band.x0) + band.columns));
        if (m_bits == 1) {
          const bool on = GetBit(bits, sx - lineLeft);
          for (uint32_t x = uint32_t(bx); x < end; ++x) PutBit(line, x - lineLeft, on);
        } else {
          const uint8_t* p = bits + size_t(sx - band.x0) * m_bytes;
          for (uint32_t x = uint32_t(bx); x < end; ++x) memcpy(line + size_t(x - band.x0) * m_bytes, p, m_bytes);
        }
      }
    });
  }

  // The line into every row of the band.
  ZRESULT Write(const Band& band) {
    return ForRows(m_fb, band, ZB_LOCK_READWRITE, [&](uint8_t* bits, int64_t stride, uint32_t, uint32_t n, uint32_t) {
      const uint8_t* line = m_line.data();
      for (uint32_t i = 0; i < n; ++i) {
        uint8_t* p = bits + int64_t(i) * stride;
        if (m_bits != 1) {
          memcpy(p, line, size_t(band.columns) * m_bytes);
          continue;
        }
        // Bits [first, first + columns) of the locked row; the pixels around them stay.
        const uint32_t first = band.x0 % 8, end = first + band.columns;
        for (uint32_t x = first; x < end;) {
          if (x % 8 == 0 && x + 8 <= end) {
            const uint32_t whole = (end - x) / 8;
            memcpy(p + x / 8, line + x / 8, whole);
            x += whole * 8;
          } else {
            PutBit(p, x, GetBit(line, x));
            ++x;
          }
        }
      }
    });
  }

  DFrameBuffer* m_fb;
  const uint32_t m_width, m_height, m_bits, m_bytes, m_bw, m_bh;
  const bool m_average;
  uint32_t m_chunk = 0;
  zb::Buffer m_line, m_sums;
};

}  // namespace

ZRESULT MosaicPage(Page* page, uint32_t blockWidth, uint32_t blockHeight, uint32_t mode) {
  if (blockWidth == 0 || blockHeight == 0 || (blockWidth == 1 && blockHeight == 1)) return RC_OK;
  Mosaic mosaic(page->frameBuffer, blockWidth, blockHeight, mode == IMG_MOSAIC_AVERAGE);
  ZRESULT rc = mosaic.Prepare();
  if (rc != RC_OK) return rc;
  return mosaic.Run(&page->callback);
}

}  // namespace zor

using namespace zor;

ZOR_EXTERN ZRESULT ZOR_CALL IMG_PageFilterMosaic(HPAGE handle, uint32_t blockWidth, uint32_t blockHeight, uint32_t mode) {
  // Averages need channels; samples copy any pixel, bits and indices included.
  const uint32_t accepted = mode == IMG_MOSAIC_AVERAGE ? filter::kChannelFormats : kRasterFormats;
  const FormatQuery query = {accepted, filter::kSuggestedFormat};
  ZRESULT rc;
  Page* page = EnterPage(handle, kCheckAll, &query, &rc);
  if (!page) return rc;
  if (!(accepted & FormatBit(page->format))) return RC_INVALID_PAGE_FORMAT;
  return MosaicPage(page, blockWidth, blockHeight, mode);
}
