// BMPDecodeEx: bitmap pixel data from a stream into a frame buffer. The argument checks
// and the choice of one row converter per call are here; run-length data goes to
// bmp_rle.cpp. Uncompressed rows are read in large chunks, or for wide rows that need
// no widening straight into the frame buffer's row, and converted in place.
#include "codec/bmp_internal.h"

#if defined(__x86_64__) || defined(_M_X64)
#define ZC_BMP_SSSE3 1
#include <immintrin.h>
#endif

namespace zcodec {
namespace {

// Bit-field channel: value = lut[((pixel & mask) >> shift) >> drop].
struct Channel {
  uint32_t mask = 0;
  uint32_t shift = 0;
  uint32_t drop = 0;
  uint8_t lut[256] = {};

  // A channel of n significant bits becomes 8 bits: the top 8 when n > 8, else the
  // bits repeated from the top (5 bits v -> v << 3 | v >> 2).
  void Init(uint32_t m) {
    mask = m;
    if (!m) return;  // lut[0] = 0: the channel reads as 0
    shift = uint32_t(__builtin_ctz(m));
    uint32_t n = 32 - uint32_t(__builtin_clz(m >> shift));
    drop = n > 8 ? n - 8 : 0;
    uint32_t bits = n > 8 ? 8 : n;
    for (uint32_t v = 0; v < (1u << bits); ++v) {
      uint32_t r = 0;
      for (int have = 0; have < 8; have += int(bits)) {
        int s = 8 - have - int(bits);
        r |= s >= 0 ? v << s : v >> -s;
      }
      lut[v] = uint8_t(r);
    }
  }
  uint8_t Get(uint32_t pixel) const { return lut[((pixel & mask) >> shift) >> drop]; }
  // One run of set bits of at least 8: the channel is a plain shift of the pixel.
  bool IsShiftOnly() const {
    uint32_t m = mask >> shift;
    return mask && (m & (m + 1)) == 0 && (32 - __builtin_clz(m)) >= 8;
  }
  uint32_t ShiftOnly() const { return shift + drop; }
};

struct RowContext {
  Channel red, green, blue, alpha;
  uint8_t constantAlpha = 0;
  bool alphaFromData = false;
  // 16-bit data on large pictures: blue, green, red of every pixel value, packed in
  // the low three bytes (65536 entries).
  zb::Buffer table16;
  // Shift-only 32-bit bit fields: blue, green, red, alpha shifts.
  uint32_t shifts[4] = {};
};

// Row converters: (stored row, frame-buffer row, width). Those marked in-place accept
// src == dst, so wide rows can be read straight into the frame buffer.
using RowFn = void (*)(const uint8_t* src, uint8_t* dst, uint32_t width, const RowContext& ctx);

void CopyBits(const uint8_t* src, uint8_t* dst, uint32_t width, const RowContext&) {
  size_t bytes = (size_t(width) + 7) / 8;
  if (src != dst) memcpy(dst, src, bytes);
  if (width & 7) dst[bytes - 1] &= uint8_t(0xFF00u >> (width & 7));  // no stray bits past the last pixel
}
template <uint32_t kBytesPerPixel>
void CopyBytes(const uint8_t* src, uint8_t* dst, uint32_t width, const RowContext&) {
  if (src != dst) memcpy(dst, src, size_t(width) * kBytesPerPixel);
}
void Unpack4(const uint8_t* src, uint8_t* dst, uint32_t width, const RowContext&) {
  uint32_t pairs = width / 2;
  for (uint32_t i = 0; i < pairs; ++i) {
    dst[2 * i] = src[i] >> 4;
    dst[2 * i + 1] = src[i] & 15;
  }
  if (width & 1) dst[width - 1] = src[pairs] >> 4;
}
// In-place converters run their loop over the destination alone when src == dst, so
// that the compiler need not guard the vector loop against overlapping rows.
void SetAlpha32(const uint8_t* src, uint8_t* dst, uint32_t width, const RowContext& ctx) {
  if (src != dst) memcpy(dst, src, size_t(width) * 4);
  const uint32_t a = uint32_t(ctx.constantAlpha) << 24;
  for (uint32_t i = 0; i < width; ++i) {
    uint32_t p;
    memcpy(&p, dst + 4 * size_t(i), 4);
    p = (p & 0x00FFFFFFu) | a;
    memcpy(dst + 4 * size_t(i), &p, 4);
  }
}
void Fields16(const uint8_t* src, uint8_t* dst, uint32_t width, const RowContext& ctx) {
  for (uint32_t i = 0; i < width; ++i, src += 2, dst += 3) {
    uint32_t p = uint32_t(src[0]) | uint32_t(src[1]) << 8;
    dst[0] = ctx.blue.Get(p);
    dst[1] = ctx.green.Get(p);
    dst[2] = ctx.red.Get(p);
  }
}
void Table16(const uint8_t* src, uint8_t* dst, uint32_t width, const RowContext& ctx) {
  const uint32_t* table = reinterpret_cast<const uint32_t*>(ctx.table16.data());
  for (uint32_t i = 0; i < width; ++i, src += 2, dst += 3) {
    uint32_t v = table[uint32_t(src[0]) | uint32_t(src[1]) << 8];
    dst[0] = uint8_t(v);
    dst[1] = uint8_t(v >> 8);
    dst[2] = uint8_t(v >> 16);
  }
}
#ifdef ZC_BMP_SSSE3
// The two common 16-bit layouts, 5-5-5 and 5-6-5, eight pixels a step: each channel is
// widened by repeating its top bits (v << 3 | v >> 2 for 5 bits, v << 2 | v >> 4 for 6),
// as Channel does, and the blue-green pairs and reds are shuffled into 24-bit pixels.
template <bool k565>
__attribute__((target("ssse3"))) void Rgb16Ssse3(const uint8_t* src, uint8_t* dst, uint32_t width, const RowContext& ctx) {
  const __m128i five = _mm_set1_epi16(0x1F);
  const __m128i greenMask = _mm_set1_epi16(k565 ? 0x3F : 0x1F);
  // Bytes of the (blue, green) pairs and of the reds for pixels 0-5 (first 16 output
  // bytes) and 5-7 (last 8).
  const __m128i pairsLow = _mm_setr_epi8(0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10);
  const __m128i redsLow = _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
  const __m128i pairsHigh = _mm_setr_epi8(11, -1, 12, 13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i redsHigh = _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1);
  uint32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * size_t(x)));
    const __m128i b = _mm_and_si128(p, five);
    const __m128i g = _mm_and_si128(_mm_srli_epi16(p, 5), greenMask);
    const __m128i r = _mm_and_si128(_mm_srli_epi16(p, k565 ? 11 : 10), five);
    const __m128i blue = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
    const __m128i green = k565 ? _mm_or_si128(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 4)) : _mm_or_si128(_mm_slli_epi16(g, 3), _mm_srli_epi16(g, 2));
    const __m128i red = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
    const __m128i pairs = _mm_or_si128(blue, _mm_slli_epi16(green, 8));
    const __m128i reds = _mm_packus_epi16(red, red);
    uint8_t* d = dst + 3 * size_t(x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_shuffle_epi8(pairs, pairsLow), _mm_shuffle_epi8(reds, redsLow)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm_or_si128(_mm_shuffle_epi8(pairs, pairsHigh), _mm_shuffle_epi8(reds, redsHigh)));
  }
  if (x < width) Fields16(src + 2 * size_t(x), dst + 3 * size_t(x), width - x, ctx);
}
bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

// 32-bit bit fields whose channels are all plain shifts (any order of 8-bit channels,
// or wider ones): no tables, so the loop vectorises.
template <bool kAlphaFromData>
void Shift32(const uint8_t* src, uint8_t* dst, uint32_t width, const RowContext& ctx) {
  const uint32_t sb = ctx.shifts[0], sg = ctx.shifts[1], sr = ctx.shifts[2], sa = ctx.shifts[3];
  const uint32_t constantAlpha = ctx.constantAlpha;
  auto convert = [=](uint32_t p) {
    uint32_t a = kAlphaFromData ? (p >> sa) & 0xFF : constantAlpha;
    return ((p >> sb) & 0xFF) | ((p >> sg) & 0xFF) << 8 | ((p >> sr) & 0xFF) << 16 | a << 24;
  };
  if (src == dst) {
    for (uint32_t i = 0; i < width; ++i) {
      uint32_t p;
      memcpy(&p, dst + 4 * size_t(i), 4);
      p = convert(p);
      memcpy(dst + 4 * size_t(i), &p, 4);
    }
    return;
  }
  for (uint32_t i = 0; i < width; ++i) {
    uint32_t p;
    memcpy(&p, src + 4 * size_t(i), 4);
    p = convert(p);
    memcpy(dst + 4 * size_t(i), &p, 4);
  }
}
void Fields32(const uint8_t* src, uint8_t* dst, uint32_t width, const RowContext& ctx) {
  for (uint32_t i = 0; i < width; ++i, src += 4, dst += 4) {
    uint32_t p;
    memcpy(&p, src, 4);  // little-endian, both targets
    dst[0] = ctx.blue.Get(p);
    dst[1] = ctx.green.Get(p);
    dst[2] = ctx.red.Get(p);
    dst[3] = ctx.alphaFromData ? ctx.alpha.Get(p) : ctx.constantAlpha;
  }
}

struct RowPlan {
  RowFn convert = nullptr;
  bool inPlace = false;
  uint32_t storeBpp = 0;
};

// Pictures with at least this many pixels get the 16-bit lookup table.
constexpr uint64_t kTable16MinPixels = 1u << 16;

// Chooses the converter for one call, or false for a pair it does not decode (or
// ZB_RC_OUT_OF_MEMORY in *rc).
bool PlanRows(uint32_t bitCount, uint32_t compression, const uint32_t* masks, uint32_t alphaWord, uint64_t pixels, RowContext* ctx, RowPlan* plan, ZRESULT* rc) {
  const bool keepAlpha = alphaWord == 0 || (alphaWord & 1);
  ctx->constantAlpha = uint8_t(alphaWord >> 24);
  if (compression == ZC_BMP_BITFIELDS && !(bitCount == 16 || bitCount == 32)) return false;
  if (compression != ZC_BMP_RGB && compression != ZC_BMP_BITFIELDS) return false;
  switch (bitCount) {
    case 1: *plan = {CopyBits, true, 1}; return true;
    case 4: *plan = {Unpack4, false, 8}; return true;
    case 8: *plan = {CopyBytes<1>, true, 8}; return true;
    case 24: *plan = {CopyBytes<3>, true, 24}; return true;
    case 16: {
      static const uint32_t k555[3] = {0x7C00, 0x03E0, 0x001F};
      // Mask bits above the pixel's 16 can never be set in a pixel: each mask is cut to
      // the pixel's width before its shift and width are taken (0x00FF001F is 0x001F).
      const uint32_t cut[3] = {masks ? masks[0] & 0xFFFF : 0, masks ? masks[1] & 0xFFFF : 0, masks ? masks[2] & 0xFFFF : 0};
      const uint32_t* m = compression == ZC_BMP_BITFIELDS ? cut : k555;
      ctx->red.Init(m[0]);
      ctx->green.Init(m[1]);
      ctx->blue.Init(m[2]);
      *plan = {Fields16, false, 24};
#ifdef ZC_BMP_SSSE3
      const bool is555 = m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F;
      const bool is565 = m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F;
      if ((is555 || is565) && HasSsse3()) {
        plan->convert = is565 ? Rgb16Ssse3<true> : Rgb16Ssse3<false>;
        return true;
      }
#endif
      if (pixels >= kTable16MinPixels) {
        if (!ctx->table16.Allocate(65536 * sizeof(uint32_t))) {
          *rc = ZB_RC_OUT_OF_MEMORY;
          return false;
        }
        uint32_t* table = reinterpret_cast<uint32_t*>(ctx->table16.data());
        for (uint32_t p = 0; p < 65536; ++p) table[p] = uint32_t(ctx->blue.Get(p)) | uint32_t(ctx->green.Get(p)) << 8 | uint32_t(ctx->red.Get(p)) << 16;
        plan->convert = Table16;
      }
      return true;
    }
    case 32: {
      if (compression == ZC_BMP_RGB || (masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF)) {
        // Plain blue, green, red and a 4th byte: the 4th byte is the data's alpha.
        *plan = {keepAlpha ? RowFn(CopyBytes<4>) : RowFn(SetAlpha32), true, 32};
        return true;
      }
      ctx->red.Init(masks[0]);
      ctx->green.Init(masks[1]);
      ctx->blue.Init(masks[2]);
      uint32_t alphaMask = ~(masks[0] | masks[1] | masks[2]);
      ctx->alphaFromData = keepAlpha && alphaMask != 0;
      if (ctx->alphaFromData) ctx->alpha.Init(alphaMask);
      *plan = {Fields32, true, 32};
      if (ctx->red.IsShiftOnly() && ctx->green.IsShiftOnly() && ctx->blue.IsShiftOnly() && (!ctx->alphaFromData || ctx->alpha.IsShiftOnly())) {
        ctx->shifts[0] = ctx->blue.ShiftOnly();
        ctx->shifts[1] = ctx->green.ShiftOnly();
        ctx->shifts[2] = ctx->red.ShiftOnly();
        ctx->shifts[3] = ctx->alpha.ShiftOnly();
        plan->convert = ctx->alphaFromData ? RowFn(Shift32<true>) : RowFn(Shift32<false>);
      }
      return true;
    }
    default: return false;
  }
}

// Uncompressed rows. `stride` is |rowLength|, `rowBytes` the bytes of one stored row.
class RowDecoder {
 public:
  RowDecoder(DSIO* stream, uint32_t bitCount, uint32_t width, uint32_t height, uint32_t stride, uint32_t rowBytes, bool bottomUp, const RowPlan& plan, const RowContext& ctx, DFrameBuffer* fb, DCallback_* callback)
      : m_stream(stream), m_bitCount(bitCount), m_width(width), m_height(height), m_stride(stride), m_rowBytes(rowBytes), m_plan(plan), m_ctx(ctx), m_sink(fb, height, bottomUp, callback) {}

  ZRESULT Run() {
    // Wide rows that keep their size are read straight into the frame buffer; the rest
    // go through a buffer of as many rows as fit in kChunk.
    if (m_plan.inPlace && m_rowBytes >= kDirectRowBytes) return Direct();
    return Chunked();
  }

 private:
  static constexpr uint32_t kChunk = 1u << 20;
  static constexpr uint32_t kDirectRowBytes = 4096;

  // Reads n bytes; ZB_RC_OK only when all of them came.
  ZRESULT ReadAll(uint8_t* out, uint32_t n, uint32_t* got) {
    uint32_t done = 0;
    ZRESULT rc = m_stream->Read(out, n, &done);
    if (done > n) done = n;
    *got = done;
    if (ZB_FAILED(rc)) return rc;
    return done == n ? ZB_RC_OK : ZC_RC_BAD_FILE_DATA;
  }
  // Whole pixels in the first `bytes` bytes of a stored row.
  uint32_t PixelsIn(uint32_t bytes) const {
    uint64_t pixels = uint64_t(bytes) * 8 / m_bitCount;
    return pixels < m_width ? uint32_t(pixels) : m_width;
  }
  // Steps over a row's padding (never after the last row: a file may stop there).
  ZRESULT SkipPadding(uint32_t row) {
    if (m_stride == m_rowBytes || row + 1 == m_height) return ZB_RC_OK;
    ZRESULT rc = m_stream->Seek(int64_t(m_stride - m_rowBytes), ZB_SEEK_CUR, nullptr);
    return ZB_FAILED(rc) ? ZC_RC_BAD_FILE_DATA : ZB_RC_OK;
  }

  ZRESULT Direct() {
    for (uint32_t y = 0; y < m_height; ++y) {
      ZRESULT rc = ZB_RC_OK;
      uint8_t* row = m_sink.Lock(y, &rc);
      if (!row) return rc;
      uint32_t got = 0;
      rc = ReadAll(row, m_rowBytes, &got);
      if (ZB_FAILED(rc)) {
        // A row cut short keeps the pixels that came; the rest of it stays as it was.
        m_plan.convert(row, row, PixelsIn(got), m_ctx);
        m_sink.Unlock();
        return rc;
      }
      m_plan.convert(row, row, m_width, m_ctx);
      rc = m_sink.Done();
      if (ZB_FAILED(rc)) return rc;
      rc = SkipPadding(y);
      if (ZB_FAILED(rc)) return rc;
    }
    return ZB_RC_OK;
  }

  ZRESULT Chunked() {
    uint32_t rowsPerChunk = m_stride <= kChunk / 2 ? kChunk / m_stride : 1;
    size_t bufferBytes = rowsPerChunk > 1 ? size_t(rowsPerChunk) * m_stride : m_rowBytes;
    zb::Buffer buffer(bufferBytes);
    if (!buffer) return ZB_RC_OUT_OF_MEMORY;
    for (uint32_t y = 0; y < m_height;) {
      uint32_t rows = m_height - y < rowsPerChunk ? m_height - y : rowsPerChunk;
      // The last row of a chunk is read without its padding, which the stream may lack
      // at the very end; rowsPerChunk > 1 keeps the padding in the next chunk's gap.
      uint32_t want = (rows - 1) * m_stride + m_rowBytes;
      uint32_t got = 0;
      ZRESULT readRc = ReadAll(buffer.data(), want, &got);
      uint32_t whole = got >= m_rowBytes ? (got - m_rowBytes) / m_stride + 1 : 0;
      if (whole > rows) whole = rows;
      for (uint32_t i = 0; i < whole; ++i, ++y) {
        ZRESULT rc = ZB_RC_OK;
        uint8_t* row = m_sink.Lock(y, &rc);
        if (!row) return rc;
        m_plan.convert(buffer.data() + size_t(i) * m_stride, row, m_width, m_ctx);
        rc = m_sink.Done();
        if (ZB_FAILED(rc)) return rc;
      }
      if (ZB_FAILED(readRc)) {
        // A row cut short keeps the pixels that came; the rest of it stays as it was.
        uint64_t partialStart = uint64_t(whole) * m_stride;
        uint32_t partial = got > partialStart ? uint32_t(got - partialStart) : 0;
        if (partial && y < m_height) {
          ZRESULT rc = ZB_RC_OK;
          uint8_t* row = m_sink.Lock(y, &rc);
          if (!row) return rc;
          m_plan.convert(buffer.data() + size_t(whole) * m_stride, row, PixelsIn(partial), m_ctx);
          m_sink.Unlock();
        }
        return readRc;
      }
      ZRESULT rc = SkipPadding(y - 1);
      if (ZB_FAILED(rc)) return rc;
    }
    return ZB_RC_OK;
  }

  DSIO* m_stream;
  uint32_t m_bitCount, m_width, m_height, m_stride, m_rowBytes;
  RowPlan m_plan;
  const RowContext& m_ctx;
  RowSink m_sink;
};

// Finishes the progress callback on every way out.
class ProgressScope {
 public:
  ProgressScope(DCallback_* cb, uint32_t total) : m_cb(cb) {
    if (m_cb) zb_Cb_Start(m_cb, total, 1);
  }
  ~ProgressScope() {
    if (m_cb) zb_Cb_Finish(m_cb);
  }

 private:
  DCallback_* m_cb;
};

}  // namespace
}  // namespace zcodec

ZB_EXTERN_C ZC_API ZRESULT ZB_CALL BMPDecodeEx(uint32_t bitCount, uint32_t width, uint32_t height, DSIO* stream, int32_t rowLength, DFrameBuffer* frameBuffer, uint32_t compression, const uint32_t* masks, DCallback_* callback, uint32_t alphaWord, const uint32_t* palette) {
  using namespace zcodec;
  (void)palette;  // indices are stored as read
  if (!stream || !frameBuffer || width == 0 || height == 0) return ZB_RC_INVALID_ARG;
  if (frameBuffer->GetWidth() != width || frameBuffer->GetHeight() != height) return ZB_RC_INVALID_ARG;
  const bool bottomUp = rowLength >= 0;

  if (compression == ZC_BMP_RLE8 || compression == ZC_BMP_RLE4) {
    const bool fourBit = compression == ZC_BMP_RLE4;
    if (bitCount != (fourBit ? 4u : 8u)) return ZB_RC_NOT_IMPLEMENTED;
    if (frameBuffer->GetBPP() != 8) return ZB_RC_INVALID_ARG;
    ProgressScope progress(callback, height);
    return DecodeRle(stream, width, height, bottomUp, fourBit, frameBuffer, callback);
  }

  if (compression == ZC_BMP_BITFIELDS && !masks) return ZB_RC_INVALID_ARG;
  RowContext ctx;
  RowPlan plan;
  ZRESULT planRc = ZB_RC_NOT_IMPLEMENTED;
  if (!PlanRows(bitCount, compression, masks, alphaWord, uint64_t(width) * height, &ctx, &plan, &planRc)) return planRc;
  if (frameBuffer->GetBPP() != plan.storeBpp) return ZB_RC_INVALID_ARG;

  uint64_t rowBits = 0;
  if (!zb::MulU64(width, bitCount, &rowBits)) return ZB_RC_INVALID_ARG;
  uint64_t rowBytes = (rowBits + 7) / 8;
  uint64_t stride = rowLength < 0 ? uint64_t(-int64_t(rowLength)) : uint64_t(rowLength);
  if (stride < rowBytes) return ZB_RC_INVALID_ARG;  // also catches rows above 2 GB

  ProgressScope progress(callback, height);
  RowDecoder decoder(stream, bitCount, width, height, uint32_t(stride), uint32_t(rowBytes), bottomUp, plan, ctx, frameBuffer, callback);
  return decoder.Run();
}
