// BMPDecodeEx on uncompressed and bit-field data: every bit count into its store, both
// row directions, padding, masks and alpha words, truncation, bad arguments, progress,
// and host-implemented streams and frame buffers.
#include <random>

#include "codec_test_util.h"

using namespace codec_test;

namespace {

struct RowCase {
  const char* name;
  uint32_t bitCount;
  uint32_t compression;
  uint32_t masks[3];
  uint32_t alphaWord;
  uint32_t width;
  Rows stored;    // stored bytes of each row, top row first (without padding)
  Rows expected;  // frame-buffer bytes of each row, top row first
};

uint32_t StoreBpp(uint32_t bitCount) { return bitCount == 1 ? 1 : bitCount <= 8 ? 8 : bitCount == 16 ? 24 : bitCount; }

// 5-bit and 6-bit channels widened by repeating their high bits.
uint8_t Widen5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }
uint8_t Widen6(uint32_t v) { return uint8_t((v << 2) | (v >> 4)); }

Bytes Le16(std::initializer_list<uint32_t> px) {
  Bytes b;
  for (uint32_t p : px) {
    b.push_back(uint8_t(p));
    b.push_back(uint8_t(p >> 8));
  }
  return b;
}
Bytes Le32(std::initializer_list<uint32_t> px) {
  Bytes b;
  for (uint32_t p : px)
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(p >> (8 * i)));
  return b;
}

std::vector<RowCase> Cases() {
  const uint32_t m565[3] = {0xF800, 0x07E0, 0x001F};
  std::vector<RowCase> c;
  // 1-bit, 10 pixels: bits past the last pixel are cleared in the store.
  c.push_back({"bits_odd_width", 1, 0, {}, 0, 10, {{0xB3, 0xFF}, {0x01, 0x40}}, {{0xB3, 0xC0}, {0x01, 0x40}}});
  // 4-bit, 3 pixels: high nibble first, one index byte per pixel.
  c.push_back({"nibbles_odd_width", 4, 0, {}, 0, 3, {{0x12, 0x3F}, {0xF0, 0xA5}}, {{1, 2, 3}, {15, 0, 10}}});
  c.push_back({"bytes", 8, 0, {}, 0, 3, {{5, 6, 7}, {0, 255, 128}}, {{5, 6, 7}, {0, 255, 128}}});
  // 16-bit without masks: 5-5-5, bit 15 ignored.
  c.push_back({"rgb555", 16, 0, {}, 0, 3, {Le16({0x7FFF, 0x001F, 0x8000}), Le16({0x0421, 0x7C00, 0x03E0})},
               {{255, 255, 255, 255, 0, 0, 0, 0, 0}, {Widen5(1), Widen5(1), Widen5(1), 0, 0, 255, 0, 255, 0}}});
  // 16-bit 5-6-5 bit fields: 0x0841 has red 1, green 2, blue 1.
  c.push_back({"rgb565", 16, 3, {m565[0], m565[1], m565[2]}, 0, 3, {Le16({0xF800, 0x07E0, 0x0841}), Le16({0x0020, 0x001F, 0xFFFF})},
               {{0, 0, 255, 0, 255, 0, Widen5(1), Widen6(2), Widen5(1)}, {0, Widen6(1), 0, 255, 0, 0, 255, 255, 255}}});
  c.push_back({"bgr24", 24, 0, {}, 0, 3, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1}}, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1}}});
  // 32-bit without masks: alpha word 0 and bit 0 keep the fourth byte; otherwise the
  // top byte of the alpha word is written.
  const Rows px32 = {{1, 2, 3, 4, 5, 6, 7, 0}};
  c.push_back({"bgra_as_read", 32, 0, {}, 0, 2, px32, px32});
  c.push_back({"bgra_keep_alpha", 32, 0, {}, 0xFF000001, 2, px32, px32});
  c.push_back({"bgra_opaque", 32, 0, {}, 0xFF000000, 2, px32, {{1, 2, 3, 255, 5, 6, 7, 255}}});
  c.push_back({"bgra_fixed_alpha", 32, 0, {}, 0x80000000, 2, px32, {{1, 2, 3, 0x80, 5, 6, 7, 0x80}}});
  // 32-bit bit fields with red in the low byte: alpha is the byte no mask covers.
  c.push_back({"rgba_fields", 32, 3, {0x0000FF, 0x00FF00, 0xFF0000}, 0xFF000001, 2, {Le32({0x40302010, 0x00C0B0A0})}, {{0x30, 0x20, 0x10, 0x40, 0xC0, 0xB0, 0xA0, 0x00}}});
  c.push_back({"rgba_fields_opaque", 32, 3, {0x0000FF, 0x00FF00, 0xFF0000}, 0xFF000000, 1, {Le32({0x40302010})}, {{0x30, 0x20, 0x10, 0xFF}}});
  // 2-10-10-10: 10-bit channels keep their top 8 bits, the 2-bit alpha is widened.
  c.push_back({"a2r10g10b10", 32, 3, {0x3FF00000, 0x000FFC00, 0x000003FF}, 0xFF000001, 2,
               {Le32({0xC0000000u | (0x3FFu << 20) | (0x200u << 10) | 0x004u, 0x40000000u | 0x3FFu})},
               {{0x01, 0x80, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x55}}});
  // Masks covering all 32 bits: no alpha in the data, the alpha word's top byte is used.
  c.push_back({"fields_without_alpha", 32, 3, {0xFF000000, 0x00FF0000, 0x0000FFFF}, 0x7F000001, 1, {Le32({0x11223344})}, {{0x33, 0x22, 0x11, 0x7F}}});
  // A zero mask reads as 0; overlapping masks are taken one by one (blue: 11 bits
  // 0x7E1, its top 8 bits 0xFC).
  c.push_back({"zero_and_overlapping_masks", 16, 3, {0, 0x07E0, 0x07FF}, 0, 1, {Le16({0x07E1})}, {{0xFC, 0xFF, 0x00}}});
  // Mask bits above bit 15 are cut off first: these are the 5-5-5 masks.
  c.push_back({"masks_wider_than_the_pixel", 16, 3, {0xFFFF7C00u, 0x800003E0u, 0x00FF001Fu}, 0, 3, {Le16({0x001F, 0x7C00, 0x03E0})}, {{255, 0, 0, 0, 0, 255, 0, 255, 0}}});
  return c;
}

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class RowCases : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowCases, BothDirectionsAndPadding) {
  const RowCase& k = GetParam();
  const uint32_t height = uint32_t(k.stored.size());
  const size_t rowBytes = k.stored[0].size();
  const size_t storeRowBytes = (size_t(k.width) * StoreBpp(k.bitCount) + 7) / 8;
  // (stride, bottomUp): the file's 4-byte padding, and a wider stride as from memory.
  const size_t padded = (rowBytes + 3) & ~size_t(3);
  for (size_t stride : {padded, rowBytes + 9}) {
    for (bool bottomUp : {true, false}) {
      SCOPED_TRACE(::testing::Message() << k.name << " stride " << stride << (bottomUp ? " bottom-up" : " top-down"));
      Bytes data = StoreRows(k.stored, stride, bottomUp);
      IoPtr io = MemStream(data);
      FbPtr fb = MakeStore(k.width, height, StoreBpp(k.bitCount));
      ASSERT_TRUE(io && fb);
      int32_t rowLength = bottomUp ? int32_t(stride) : -int32_t(stride);
      ZRESULT rc = BMPDecodeEx(k.bitCount, k.width, height, io.get(), rowLength, fb.get(), k.compression, k.compression == 3 ? k.masks : nullptr, nullptr, k.alphaWord, nullptr);
      ASSERT_EQ(rc, ZB_RC_OK) << "have 0x" << std::hex << rc << ", want 0";
      Rows have = ReadStore(fb.get(), storeRowBytes);
      for (uint32_t y = 0; y < height; ++y) EXPECT_EQ(have[y], k.expected[y]) << "row " << y << ": have " << Hex(have[y]) << ", want " << Hex(k.expected[y]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, RowCases, ::testing::ValuesIn(Cases()), [](const auto& info) { return std::string(info.param.name); });

// Large images go through the chunked reader (8-bit, several chunks) and the direct
// path (24-bit rows of more than 4 KB); both directions, with padding.
TEST(BmpDecode, LargeImagesMatchTheirRows) {
  struct Size {
    uint32_t bitCount, width, height;
  };
  std::mt19937 rng(7);
  for (Size s : {Size{8, 101, 12000}, Size{24, 1401, 40}, Size{32, 1100, 30}, Size{1, 40001, 9}}) {
    const size_t rowBytes = (size_t(s.width) * s.bitCount + 7) / 8;
    const size_t stride = (rowBytes + 3) & ~size_t(3);
    Rows rows(s.height, Bytes(rowBytes));
    for (Bytes& r : rows)
      for (uint8_t& b : r) b = uint8_t(rng());
    Rows want = rows;
    if (s.bitCount == 1 && (s.width & 7))
      for (Bytes& r : want) r.back() &= uint8_t(0xFF00u >> (s.width & 7));
    for (bool bottomUp : {true, false}) {
      SCOPED_TRACE(::testing::Message() << s.bitCount << " bits " << s.width << "x" << s.height << (bottomUp ? " bottom-up" : " top-down"));
      Bytes data = StoreRows(rows, stride, bottomUp);
      IoPtr io = MemStream(data);
      FbPtr fb = MakeStore(s.width, s.height, s.bitCount);
      ASSERT_TRUE(io && fb);
      ASSERT_EQ(BMPDecodeEx(s.bitCount, s.width, s.height, io.get(), bottomUp ? int32_t(stride) : -int32_t(stride), fb.get(), 0, nullptr, nullptr, 0, nullptr), ZB_RC_OK);
      Rows have = ReadStore(fb.get(), rowBytes);
      for (uint32_t y = 0; y < s.height; ++y)
        if (have[y] != want[y]) {
          FAIL() << "row " << y << " differs";
        }
    }
  }
}

// 16-bit pixels of small and large pictures (large ones go through a table built per
// call) against the widening formula, for 5-5-5 and 5-6-5.
TEST(BmpDecode, SixteenBitPixelsMatchTheFormula) {
  std::mt19937 rng(5);
  for (bool fields : {false, true}) {
    for (uint32_t width : {7u, 301u}) {
      const uint32_t height = width == 7 ? 3 : 250;
      const size_t stride = (size_t(width) * 2 + 3) & ~size_t(3);
      Rows rows(height), want(height);
      for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
          uint32_t p = rng() & 0xFFFF;
          rows[y].push_back(uint8_t(p));
          rows[y].push_back(uint8_t(p >> 8));
          if (fields) {
            want[y].insert(want[y].end(), {Widen5(p & 31), Widen6((p >> 5) & 63), Widen5(p >> 11)});
          } else {
            want[y].insert(want[y].end(), {Widen5(p & 31), Widen5((p >> 5) & 31), Widen5((p >> 10) & 31)});
          }
        }
      }
      const uint32_t m565[3] = {0xF800, 0x07E0, 0x001F};
      Bytes data = StoreRows(rows, stride, true);
      IoPtr io = MemStream(data);
      FbPtr fb = MakeStore(width, height, 24);
      ASSERT_EQ(BMPDecodeEx(16, width, height, io.get(), int32_t(stride), fb.get(), fields ? 3 : 0, fields ? m565 : nullptr, nullptr, 0, nullptr), ZB_RC_OK);
      Rows have = ReadStore(fb.get(), size_t(width) * 3);
      for (uint32_t y = 0; y < height; ++y) {
        ASSERT_EQ(have[y], want[y]) << (fields ? "5-6-5" : "5-5-5") << " width " << width << " row " << y;
      }
    }
  }
}

// The stream may stop right after the last row's pixels (its padding missing).
TEST(BmpDecode, LastRowPaddingMayBeMissing) {
  for (uint32_t width : {3u, 1401u}) {  // chunked and direct paths
    Rows rows(3, Bytes(size_t(width) * 3, 0x42));
    const size_t stride = (rows[0].size() + 3) & ~size_t(3);
    Bytes data = StoreRows(rows, stride, true);
    data.resize(data.size() - (stride - rows[0].size()));
    IoPtr io = MemStream(data);
    FbPtr fb = MakeStore(width, 3, 24);
    EXPECT_EQ(BMPDecodeEx(24, width, 3, io.get(), int32_t(stride), fb.get(), 0, nullptr, nullptr, 0, nullptr), ZB_RC_OK) << "width " << width;
  }
}

// A stream that ends early: whole rows and the pixels that came stay, the rest of the
// store keeps its old content, and the result is a failure.
TEST(BmpDecode, TruncatedDataKeepsDecodedRows) {
  for (uint32_t width : {4u, 1500u}) {  // 8-bit chunked; 24-bit direct
    const uint32_t bitCount = width == 4 ? 8 : 24;
    const size_t rowBytes = size_t(width) * bitCount / 8;
    Rows rows = {Bytes(rowBytes, 1), Bytes(rowBytes, 2), Bytes(rowBytes, 3), Bytes(rowBytes, 4)};
    Bytes data = StoreRows(rows, rowBytes, true);  // bottom-up: rows 3, 2, 1, 0
    const size_t keep = 2 * rowBytes + rowBytes / 2;  // rows 3 and 2, half of row 1
    data.resize(keep);
    IoPtr io = MemStream(data);
    FbPtr fb = MakeStore(width, 4, bitCount, 0xAA);
    ZRESULT rc = BMPDecodeEx(bitCount, width, 4, io.get(), int32_t(rowBytes), fb.get(), 0, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(rc, ZC_RC_BAD_FILE_DATA) << "have 0x" << std::hex << rc;
    Rows have = ReadStore(fb.get(), rowBytes);
    EXPECT_EQ(have[3], rows[3]);
    EXPECT_EQ(have[2], rows[2]);
    size_t half = rowBytes / 2 / (bitCount / 8) * (bitCount / 8);  // whole pixels that came
    Bytes want1(rowBytes, 0xAA);
    std::fill(want1.begin(), want1.begin() + long(half), uint8_t(2));
    EXPECT_EQ(have[1], want1) << "width " << width;
    EXPECT_EQ(have[0], Bytes(rowBytes, 0xAA));
  }
}

TEST(BmpDecode, EmptyStreamIsBadData) {
  Bytes data;
  IoPtr io = MemStream(data);
  FbPtr fb = MakeStore(2, 2, 8);
  EXPECT_EQ(BMPDecodeEx(8, 2, 2, io.get(), 4, fb.get(), 0, nullptr, nullptr, 0, nullptr), ZC_RC_BAD_FILE_DATA);
}

TEST(BmpDecode, RefusesBadArgumentsWithoutTouchingTheStore) {
  Bytes data(64, 0x11);
  const uint32_t m[3] = {0xF800, 0x07E0, 0x001F};
  struct Bad {
    const char* name;
    uint32_t bitCount, width, height;
    int32_t rowLength;
    uint32_t storeWidth, storeHeight, storeBpp;
    uint32_t compression;
    const uint32_t* masks;
    ZRESULT want;
  };
  const Bad cases[] = {
      {"row length below one row", 24, 4, 2, 11, 4, 2, 24, 0, nullptr, ZB_RC_INVALID_ARG},
      {"negative row length below one row", 24, 4, 2, -11, 4, 2, 24, 0, nullptr, ZB_RC_INVALID_ARG},
      {"zero row length", 8, 4, 2, 0, 4, 2, 8, 0, nullptr, ZB_RC_INVALID_ARG},
      {"store of another width", 8, 4, 2, 4, 5, 2, 8, 0, nullptr, ZB_RC_INVALID_ARG},
      {"store of another height", 8, 4, 2, 4, 4, 3, 8, 0, nullptr, ZB_RC_INVALID_ARG},
      {"4-bit data into a 4-bit store", 4, 4, 2, 4, 4, 2, 4, 0, nullptr, ZB_RC_INVALID_ARG},
      {"16-bit data into a 16-bit store", 16, 4, 2, 8, 4, 2, 16, 0, nullptr, ZB_RC_INVALID_ARG},
      {"24-bit data into a 32-bit store", 24, 4, 2, 12, 4, 2, 32, 0, nullptr, ZB_RC_INVALID_ARG},
      {"bit fields without masks", 16, 4, 2, 8, 4, 2, 24, 3, nullptr, ZB_RC_INVALID_ARG},
      {"zero width", 8, 0, 2, 4, 4, 2, 8, 0, nullptr, ZB_RC_INVALID_ARG},
      {"bit count 2", 2, 4, 2, 4, 4, 2, 8, 0, nullptr, ZB_RC_NOT_IMPLEMENTED},
      {"bit fields on 8-bit data", 8, 4, 2, 4, 4, 2, 8, 3, m, ZB_RC_NOT_IMPLEMENTED},
      {"RLE8 on 4-bit data", 4, 4, 2, 4, 4, 2, 8, 1, nullptr, ZB_RC_NOT_IMPLEMENTED},
      {"RLE4 on 8-bit data", 8, 4, 2, 4, 4, 2, 8, 2, nullptr, ZB_RC_NOT_IMPLEMENTED},
      {"embedded JPEG", 24, 4, 2, 12, 4, 2, 24, 4, nullptr, ZB_RC_NOT_IMPLEMENTED},
  };
  for (const Bad& b : cases) {
    SCOPED_TRACE(b.name);
    IoPtr io = MemStream(data);
    FbPtr fb = MakeStore(b.storeWidth, b.storeHeight, b.storeBpp, 0xAA);
    ASSERT_TRUE(fb);
    ZRESULT rc = BMPDecodeEx(b.bitCount, b.width, b.height, io.get(), b.rowLength, fb.get(), b.compression, b.masks, nullptr, 0, nullptr);
    EXPECT_EQ(rc, b.want) << "have 0x" << std::hex << rc << ", want 0x" << b.want;
    EXPECT_EQ(io->GetCurPos(), 0) << "nothing may be read";
    for (const Bytes& r : ReadStore(fb.get(), (size_t(b.storeWidth) * b.storeBpp + 7) / 8)) EXPECT_EQ(r, Bytes(r.size(), 0xAA));
  }
  FbPtr fb = MakeStore(2, 2, 8);
  IoPtr io = MemStream(data);
  EXPECT_EQ(BMPDecodeEx(8, 2, 2, nullptr, 4, fb.get(), 0, nullptr, nullptr, 0, nullptr), ZB_RC_INVALID_ARG);
  EXPECT_EQ(BMPDecodeEx(8, 2, 2, io.get(), 4, nullptr, 0, nullptr, nullptr, 0, nullptr), ZB_RC_INVALID_ARG);
}

// Sizes whose row length overflows, or does not fit the row distance, fail before any
// lock or read (the host store here has no pixels at all).
TEST(BmpDecode, AbsurdSizesFailBeforeAnyAccess) {
  Bytes data(16, 0);
  struct Huge {
    uint32_t bitCount, width;
    int32_t rowLength;
  };
  for (Huge h : {Huge{32, 0xFFFFFFFFu, INT32_MAX}, Huge{32, 0xFFFFFFFFu, INT32_MIN}, Huge{24, 0x40000000u, INT32_MIN}, Huge{8, 0x80000001u, INT32_MIN}}) {
    auto* fb = new HostFrameBuffer(h.width, 1, h.bitCount == 24 ? 24 : h.bitCount, false);
    IoPtr io = MemStream(data);
    EXPECT_EQ(BMPDecodeEx(h.bitCount, h.width, 1, io.get(), h.rowLength, fb, 0, nullptr, nullptr, 0, nullptr), ZB_RC_INVALID_ARG) << h.bitCount << " bits, width " << h.width;
    EXPECT_EQ(fb->maxLocks, 0);
    EXPECT_EQ(io->GetCurPos(), 0);
    zb_Release(fb);
  }
}

TEST(BmpDecode, ProgressTicksPerRowAndStopCancels) {
  const uint32_t width = 5, height = 6;
  Rows rows;
  for (uint32_t y = 0; y < height; ++y) rows.push_back(Bytes(width, uint8_t(y + 1)));
  Bytes data = StoreRows(rows, 8, true);

  Progress all;
  DCallback cb;
  cb.SetExtCallBack(&Progress::Fn, reinterpret_cast<uint64_t>(&all));
  IoPtr io = MemStream(data);
  FbPtr fb = MakeStore(width, height, 8);
  EXPECT_EQ(BMPDecodeEx(8, width, height, io.get(), 8, fb.get(), 0, nullptr, &cb, 0, nullptr), ZB_RC_OK);
  EXPECT_EQ(all.lastTotal, height);
  EXPECT_EQ(all.lastDone, height) << "one tick per row";

  Progress stop;
  stop.stopAt = 2;
  DCallback cb2;
  cb2.SetExtCallBack(&Progress::Fn, reinterpret_cast<uint64_t>(&stop));
  io = MemStream(data);
  fb = MakeStore(width, height, 8, 0xAA);
  EXPECT_EQ(BMPDecodeEx(8, width, height, io.get(), 8, fb.get(), 0, nullptr, &cb2, 0, nullptr), ZB_RC_CANCELLED);
  Rows have = ReadStore(fb.get(), width);
  EXPECT_EQ(have[5], rows[5]);  // bottom rows first
  EXPECT_EQ(have[4], rows[4]);
  EXPECT_EQ(have[3], Bytes(width, 0xAA)) << "no row after the stop";
  EXPECT_EQ(fb->GetLockedBlocksCount(), 0);
}

// Objects a host implements itself: the decoder uses only their slots and fields,
// writes nothing past a row, balances its locks, and passes a read failure on.
TEST(BmpDecode, HostStreamAndHostFrameBuffer) {
  const uint32_t width = 3, height = 2;
  Rows rows = {Le16({0x7C00, 0x03E0, 0x001F}), Le16({0x0000, 0x7FFF, 0x4210})};
  auto* io = new HostStream(StoreRows(rows, 8, false));
  auto* fb = new HostFrameBuffer(width, height, 24);
  EXPECT_EQ(BMPDecodeEx(16, width, height, io, -8, fb, 0, nullptr, nullptr, 0, nullptr), ZB_RC_OK);
  EXPECT_EQ(Bytes(fb->Row(0), fb->Row(0) + 9), (Bytes{0, 0, 255, 0, 255, 0, 255, 0, 0}));
  EXPECT_EQ(Bytes(fb->Row(1), fb->Row(1) + 9), (Bytes{0, 0, 0, 255, 255, 255, Widen5(16), Widen5(16), Widen5(16)}));
  EXPECT_TRUE(fb->GuardsIntact());
  EXPECT_EQ(fb->locks, 0);
  EXPECT_EQ(fb->maxLocks, 1);
  zb_Release(io);

  auto* failing = new HostStream(Bytes(64, 0));
  failing->failAt = 8;  // the second row cannot be read
  EXPECT_EQ(BMPDecodeEx(16, width, height, failing, 8, fb, 0, nullptr, nullptr, 0, nullptr), failing->failCode);
  EXPECT_EQ(fb->locks, 0);
  zb_Release(failing);
  zb_Release(fb);
}

}  // namespace

namespace {

// Every allocation the decoder makes (chunk buffers, the run-length row, the 16-bit
// table) may fail: the call then reports it, keeps its locks balanced and frees all.
TEST(BmpDecode, AllocationFailuresAreReported) {
  struct Kind {
    const char* name;
    uint32_t bitCount, compression, width, height;
    Bytes data;
  };
  const Kind kinds[] = {
      {"8-bit rows", 8, 0, 5, 3, Bytes(24, 1)},
      {"16-bit table", 16, 0, 300, 300, Bytes(600 * 300, 1)},
      {"RLE8", 8, 1, 4, 2, {2, 1, 0, 0, 2, 2, 0, 1}},
  };
  for (const Kind& k : kinds) {
    const uint32_t stride = uint32_t(((uint64_t(k.width) * k.bitCount + 31) / 32) * 4);
    for (uint64_t n = 1; n <= 4; ++n) {
      Bytes data = k.data;
      IoPtr io = MemStream(data);
      FbPtr fb = MakeStore(k.width, k.height, k.bitCount == 16 ? 24 : 8);
      const int64_t live = MKGetLiveBlocks();
      MKSetAllocFailure(n, 1);
      ZRESULT rc = BMPDecodeEx(k.bitCount, k.width, k.height, io.get(), int32_t(stride), fb.get(), k.compression, nullptr, nullptr, 0, nullptr);
      MKSetAllocFailure(0, 0);
      EXPECT_TRUE(rc == ZB_RC_OK || rc == ZB_RC_OUT_OF_MEMORY) << k.name << " failing from allocation " << n << ": have 0x" << std::hex << rc;
      if (n == 1) {
        EXPECT_EQ(rc, ZB_RC_OUT_OF_MEMORY) << k.name;
      }
      EXPECT_EQ(MKGetLiveBlocks(), live) << k.name;
      EXPECT_EQ(fb->GetLockedBlocksCount(), 0) << k.name;
    }
  }
}

}  // namespace
