// BMPDecodeEx on run-length data: escapes (end of line, end of bitmap, delta, absolute
// groups with their padding), both row directions, clipping of runs that reach past
// the row, and data that ends early. Pixels the stream never sets must be 0.
#include "codec_test_util.h"

using namespace codec_test;

namespace {

struct RleCase {
  const char* name;
  uint32_t compression;  // 1 RLE8, 2 RLE4
  uint32_t width;
  Bytes stream;
  Rows expected;  // in stream order: the first row is the bottom row when bottom-up
  ZRESULT want;
};

std::vector<RleCase> Cases() {
  std::vector<RleCase> c;
  c.push_back({"rle8_escapes", 1, 5,
               {0x02, 0x07, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00,  // run, absolute of 3 + pad, end of line
                0x00, 0x02, 0x01, 0x01,  // delta right 1, down 1: this row stays empty
                0x02, 0x09, 0x00, 0x00,  // continues at column 1
                0xFF, 0x04, 0x00, 0x01,  // a run of 255 clipped to the row; end of bitmap
                0x05, 0x05, 0x05},  // after the end: never read into pixels
               {{7, 7, 1, 2, 3}, {0, 0, 0, 0, 0}, {0, 9, 9, 0, 0}, {4, 4, 4, 4, 4}},
               ZB_RC_OK});
  c.push_back({"rle8_end_of_bitmap_early", 1, 3, {0x01, 0x05, 0x00, 0x01}, {{5, 0, 0}, {0, 0, 0}, {0, 0, 0}}, ZB_RC_OK});
  c.push_back({"rle8_absolute_past_the_edge", 1, 2, {0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x01, 0x06, 0x00, 0x01}, {{1, 2}, {6, 0}}, ZB_RC_OK});
  c.push_back({"rle8_delta_past_the_edge", 1, 3, {0x01, 0x01, 0x00, 0x02, 0xFF, 0x00, 0x02, 0x09, 0x00, 0x01}, {{1, 0, 0}}, ZB_RC_OK});
  c.push_back({"rle8_delta_past_the_last_row", 1, 2, {0x01, 0x03, 0x00, 0x02, 0x00, 0x09, 0x01, 0x04}, {{3, 0}, {0, 0}}, ZB_RC_OK});
  c.push_back({"rle8_no_end_of_bitmap_after_last_row", 1, 2, {0x01, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00}, {{1, 0}, {2, 0}}, ZB_RC_OK});
  // RLE4: runs alternate the two nibbles; absolute groups of n nibbles are padded to a
  // 16-bit boundary (5 nibbles: 3 bytes + 1 pad).
  c.push_back({"rle4_escapes", 2, 8,
               {0x05, 0x12, 0x00, 0x03, 0x34, 0x50, 0x00, 0x00,  //
                0x00, 0x05, 0xAB, 0xCD, 0xE0, 0x00, 0x02, 0xF0, 0x00, 0x01},
               {{1, 2, 1, 2, 1, 3, 4, 5}, {10, 11, 12, 13, 14, 15, 0, 0}},
               ZB_RC_OK});
  c.push_back({"rle4_run_past_the_edge", 2, 3, {0xFF, 0x9C, 0x00, 0x00, 0x00, 0x04, 0x12, 0x34, 0x00, 0x01}, {{9, 12, 9}, {1, 2, 3}}, ZB_RC_OK});
  // Data that ends early (no end of bitmap before the last row): what came is kept,
  // the rest of the page is 0, and the picture counts with a warning.
  const ZRESULT early = ZC_RC_WARN_DATA_ENDS_EARLY;
  c.push_back({"rle8_lone_escape_byte", 1, 4, {0x03, 0x07, 0x00}, {{7, 7, 7, 0}, {0, 0, 0, 0}}, early});
  c.push_back({"rle8_absolute_without_data", 1, 4, {0x01, 0x04, 0x00, 0x05}, {{4, 0, 0, 0}, {0, 0, 0, 0}}, early});
  c.push_back({"rle8_absolute_short_of_data", 1, 4, {0x00, 0x05, 0x01, 0x02}, {{1, 2, 0, 0}, {0, 0, 0, 0}}, early});
  c.push_back({"rle8_absolute_without_its_pad_byte", 1, 4, {0x00, 0x03, 0x01, 0x02, 0x03}, {{1, 2, 3, 0}, {0, 0, 0, 0}}, early});
  c.push_back({"rle4_absolute_short_of_data", 2, 6, {0x00, 0x06, 0x12, 0x34}, {{1, 2, 3, 4, 0, 0}}, early});
  c.push_back({"rle8_delta_without_dx", 1, 2, {0x01, 0x01, 0x00, 0x02}, {{1, 0}, {0, 0}}, early});
  c.push_back({"rle8_delta_without_dy", 1, 2, {0x01, 0x01, 0x00, 0x02, 0x01}, {{1, 0}, {0, 0}}, early});
  c.push_back({"rle8_ends_after_a_line_break", 1, 2, {0x02, 0x05, 0x00, 0x00}, {{5, 5}, {0, 0}, {0, 0}}, early});
  c.push_back({"rle8_empty", 1, 2, {}, {{0, 0}, {0, 0}}, early});
  return c;
}

void PrintTo(const RleCase& c, std::ostream* os) { *os << c.name; }

class RleCases : public ::testing::TestWithParam<RleCase> {};

TEST_P(RleCases, ExpandsIntoIndexBytes) {
  const RleCase& k = GetParam();
  const uint32_t height = uint32_t(k.expected.size());
  for (bool bottomUp : {true, false}) {
    SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
    Bytes data = k.stream;
    IoPtr io = MemStream(data);
    FbPtr fb = MakeStore(k.width, height, 8, 0xAA);
    ASSERT_TRUE(io && fb);
    ZRESULT rc = BMPDecodeEx(k.compression == 1 ? 8 : 4, k.width, height, io.get(), bottomUp ? 4 : -4, fb.get(), k.compression, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(rc, k.want) << "have 0x" << std::hex << rc << ", want 0x" << k.want;
    Rows have = ReadStore(fb.get(), k.width);
    for (uint32_t i = 0; i < height; ++i) {
      const Bytes& h = have[bottomUp ? height - 1 - i : i];
      EXPECT_EQ(h, k.expected[i]) << "stream row " << i << ": have " << Hex(h) << ", want " << Hex(k.expected[i]);
    }
    EXPECT_EQ(fb->GetLockedBlocksCount(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Escapes, RleCases, ::testing::ValuesIn(Cases()), [](const auto& info) { return std::string(info.param.name); });

// Decoding starts at the stream's position (the first pixel byte, after the headers)
// and leaves the stream just after the end-of-bitmap escape, though it reads ahead.
TEST(BmpRle, ReadsFromTheCurrentPositionAndStopsAfterTheLastByteUsed) {
  Bytes data = {0x01, 0x09, 0x00, 0x02, 0x07, 0x00, 0x01, 0xEE, 0xEE, 0xEE};
  IoPtr io = MemStream(data);
  ASSERT_EQ(io->Seek(3, ZB_SEEK_SET, nullptr), ZB_RC_OK);
  FbPtr fb = MakeStore(2, 2, 8);
  ASSERT_EQ(BMPDecodeEx(8, 2, 2, io.get(), 4, fb.get(), 1, nullptr, nullptr, 0, nullptr), ZB_RC_OK);
  EXPECT_EQ(io->GetCurPos(), 7);
  Rows have = ReadStore(fb.get(), 2);
  EXPECT_EQ(have[1], (Bytes{7, 7}));
  EXPECT_EQ(have[0], (Bytes{0, 0}));
}

TEST(BmpRle, ProgressCoversEveryRowAndStopCancels) {
  Bytes data = {0x01, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x01, 0x03, 0x00, 0x01};  // 3 rows, then end of bitmap
  Progress all;
  DCallback cb;
  cb.SetExtCallBack(&Progress::Fn, reinterpret_cast<uint64_t>(&all));
  IoPtr io = MemStream(data);
  FbPtr fb = MakeStore(2, 5, 8);
  EXPECT_EQ(BMPDecodeEx(8, 2, 5, io.get(), 4, fb.get(), 1, nullptr, &cb, 0, nullptr), ZB_RC_OK);
  EXPECT_EQ(all.lastDone, 5u) << "rows left empty by the end of bitmap count too";
  EXPECT_EQ(all.lastTotal, 5u);

  Progress stop;
  stop.stopAt = 1;
  DCallback cb2;
  cb2.SetExtCallBack(&Progress::Fn, reinterpret_cast<uint64_t>(&stop));
  io = MemStream(data);
  fb = MakeStore(2, 5, 8, 0xAA);
  EXPECT_EQ(BMPDecodeEx(8, 2, 5, io.get(), 4, fb.get(), 1, nullptr, &cb2, 0, nullptr), ZB_RC_CANCELLED);
  Rows have = ReadStore(fb.get(), 2);
  EXPECT_EQ(have[4], (Bytes{1, 0}));
  EXPECT_EQ(have[3], (Bytes{0xAA, 0xAA}));
}

// Every prefix of a valid stream, and every single-byte change of it, decodes without
// touching memory outside the store (the host store has guard bytes; ASan watches the
// rest) and with balanced locks.
TEST(BmpRle, DamagedStreamsStayInBounds) {
  const Bytes good = {0x03, 0x11, 0x00, 0x03, 0x21, 0x43, 0x00, 0x00, 0x00, 0x02, 0x02, 0x01, 0x04, 0x56, 0x00, 0x00, 0xFF, 0x78, 0x00, 0x01};
  for (uint32_t compression : {1u, 2u}) {
    for (size_t n = 0; n <= good.size(); ++n) {
      for (size_t at = 0; at < n; ++at) {
        for (uint8_t v : {uint8_t(0x00), uint8_t(0x01), uint8_t(0x02), uint8_t(0xFF)}) {
          Bytes b(good.begin(), good.begin() + long(n));
          b[at] = v;
          auto* io = new HostStream(b);
          auto* fb = new HostFrameBuffer(5, 4, 8);
          ZRESULT rc = BMPDecodeEx(compression == 1 ? 8 : 4, 5, 4, io, 4, fb, compression, nullptr, nullptr, 0, nullptr);
          EXPECT_TRUE(rc == ZB_RC_OK || rc == ZC_RC_WARN_DATA_ENDS_EARLY) << std::hex << rc;
          EXPECT_TRUE(fb->GuardsIntact());
          EXPECT_EQ(fb->locks, 0);
          for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 5; ++x)
              if (compression == 2) {
                EXPECT_LT(fb->Row(y)[x], 16) << "4-bit data gives indices below 16";
              }
          zb_Release(io);
          zb_Release(fb);
        }
      }
    }
  }
}

}  // namespace
