// The run-length row encoders: hand-checked rows byte for byte, and random rows that
// must come back through a whole RLE file and the decoder. Run-length files that end
// early load through the pipeline with the rows they hold.
#include <gtest/gtest.h>

#include <random>

#include "api/startup.h"
#include "bmp_test_util.h"
#include "image/bmp/bmp_rle.h"

using namespace bmptest;
namespace bmp = zor::bmp;

namespace {

using Bytes = std::vector<uint8_t>;

// Each byte becomes two hex digits and a space, so 7 gives "07 "; the four chars of t hold exactly
// that and the terminator.
std::string Dump(const Bytes& b) {
  std::string s;
  char t[4];
  for (uint8_t v : b) {
    std::snprintf(t, sizeof t, "%02X ", v);
    s += t;
  }
  return s;
}

// Runs a row encoder into a buffer 16 bytes longer than RleRowBound allows. The extra bytes keep
// the 0xCD fill, so a changed one shows a write past the bound. The result is cut to the returned
// length, which lets the callers compare whole vectors.
Bytes Encode(size_t (*encoder)(const uint8_t*, uint32_t, uint8_t*), const Bytes& row) {
  Bytes out(bmp::RleRowBound(row.size()) + 16, 0xCD);
  const size_t n = encoder(row.data(), uint32_t(row.size()), out.data());
  EXPECT_LE(n, bmp::RleRowBound(row.size()));
  for (size_t i = bmp::RleRowBound(row.size()); i < out.size(); ++i) EXPECT_EQ(out[i], 0xCD) << "write past the bound at " << i;
  out.resize(n);
  return out;
}

Bytes Repeat(uint8_t v, size_t n) { return Bytes(n, v); }
// Counts up and wraps at the modulus: Cycle(257, 256) ends in 0 again, and modulus 16 keeps each
// value within a 4-bit index.
Bytes Cycle(size_t n, uint32_t modulus) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i % modulus);
  return b;
}
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes r;
  for (const Bytes& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

struct RowCase {
  const char* name;
  Bytes row, want;
};

TEST(BmpRle, Rle8RowsByteForByte) {
  Bytes literal254 = Cycle(254, 256);
  // Each wanted row ends with the end-of-line code 0, 0. An absolute run is 0, count, pixels,
  // padded to an even number of bytes. After a zero byte the values 0, 1 and 2 are codes of their
  // own, so two differing pixels must go out as two runs of one. With 257 pixels, 254 leave 254,
  // 255 and 0 over, enough for an absolute run of three with a pad byte.
  const RowCase cases[] = {
      {"three equal", {7, 7, 7}, {3, 7, 0, 0}},
      {"one pixel", {5}, {1, 5, 0, 0}},
      {"two different", {1, 2}, {1, 1, 1, 2, 0, 0}},
      {"absolute, even", {1, 2, 3, 4}, {0, 4, 1, 2, 3, 4, 0, 0}},
      {"absolute, odd, padded", {1, 2, 3}, {0, 3, 1, 2, 3, 0, 0, 0}},
      {"pair of equal breaks a literal", {1, 2, 2, 3}, {1, 1, 2, 2, 1, 3, 0, 0}},
      {"literal, run, literal", {1, 2, 3, 3, 3, 4, 5}, {1, 1, 1, 2, 3, 3, 1, 4, 1, 5, 0, 0}},
      {"run longer than 255", Repeat(9, 300), {255, 9, 45, 9, 0, 0}},
      {"literal of 256 splits at 254", Cycle(256, 256), Join({{0, 254}, literal254, {1, 254, 1, 255, 0, 0}})},
      {"literal of 257 leaves an absolute 3", Cycle(257, 256), Join({{0, 254}, literal254, {0, 3, 254, 255, 0, 0, 0, 0}})},
  };
  for (const RowCase& c : cases) {
    const Bytes have = Encode(bmp::EncodeRle8Row, c.row);
    EXPECT_EQ(have, c.want) << c.name << "\n  have " << Dump(have) << "\n  want " << Dump(c.want);
  }
}

TEST(BmpRle, Rle4RowsByteForByte) {
  // 0, 1, 2, ... 15 repeating never repeats with period two.
  Bytes packed126;
  // Byte k holds pixels 2k and 2k + 1, the first in the high half: k = 7 gives 0xEF and k = 8
  // starts over at 0x01. The 126 bytes cover 252 pixels and, being even in number, need no
  // padding.
  for (int k = 0; k < 126; ++k) packed126.push_back(uint8_t((((2 * k) % 16) << 4) | ((2 * k + 1) % 16)));
  // An RLE4 run alternates between the two halves of its byte, so 5, 0x12 stands for 1 2 1 2 1. A
  // long run splits at 254, an even count, so that the rest starts on the same half again: 260
  // pixels become 254 and 6, both with 0x01.
  const RowCase cases[] = {
      {"one pixel", {0xA}, {1, 0xA0, 0, 0}},
      {"two pixels", {0xA, 0xB}, {2, 0xAB, 0, 0}},
      {"alternating five", {1, 2, 1, 2, 1}, {5, 0x12, 0, 0}},
      {"equal four", {3, 3, 3, 3}, {4, 0x33, 0, 0}},
      {"absolute three", {1, 2, 3}, {0, 3, 0x12, 0x30, 0, 0}},
      {"absolute five, padded to 16 bits", {1, 2, 3, 4, 5}, {0, 5, 0x12, 0x34, 0x50, 0, 0, 0}},
      {"short literal then run", {1, 2, 3, 4, 3, 4, 3}, {2, 0x12, 5, 0x34, 0, 0}},
      {"run then one left", {5, 6, 5, 6, 7}, {4, 0x56, 1, 0x70, 0, 0}},
      {"run longer than 254", Join({Cycle(260, 2)}), {254, 0x01, 6, 0x01, 0, 0}},
      {"literal of 255 splits at 252", Cycle(255, 16), Join({{0, 252}, packed126, {0, 3, 0xCD, 0xE0, 0, 0}})},
      {"literal of 253 leaves a short pair", Cycle(253, 16), Join({{0, 252}, packed126, {1, 0xC0, 0, 0}})},
  };
  for (const RowCase& c : cases) {
    const Bytes have = Encode(bmp::EncodeRle4Row, c.row);
    EXPECT_EQ(have, c.want) << c.name << "\n  have " << Dump(have) << "\n  want " << Dump(c.want);
  }
}

// Random rows made of runs and noise, written as whole RLE files by the encoder and read
// back by the decoder: every index must survive.
TEST(BmpRle, RandomRowsSurviveAWholeFile) {
  zor::LibraryAttach();
  // The fixed seed gives the same rows on every run, so a failure can be repeated.
  std::mt19937 rng(1234);
  for (uint32_t bits : {4u, 8u}) {
    for (int round = 0; round < 6; ++round) {
      const uint32_t width = 1 + rng() % 700, height = 1 + rng() % 5;
      const uint32_t colours = bits == 4 ? 16 : 256;
      std::vector<Bytes> rows(height, Bytes(width));
      for (Bytes& row : rows) {
        // The inner loop advances x. As n is at least 1 the row always fills up, and the last
        // piece is cut at the width. Kind 0 is a run of one index, 1 alternates two, and 2 is
        // noise.
        for (uint32_t x = 0; x < width;) {
          const uint32_t kind = rng() % 3, n = 1 + rng() % 300;
          const uint8_t a = uint8_t(rng() % colours), b = uint8_t(rng() % colours);
          for (uint32_t k = 0; k < n && x < width; ++k, ++x) row[x] = kind == 0 ? a : kind == 1 ? (k & 1 ? b : a) : uint8_t(rng() % colours);
        }
      }
      std::vector<uint32_t> palette(colours);
      // With equal channels the red value of a decoded pixel is its index: entry 200 is 0xC8C8C8.
      // The comparison below relies on this.
      for (uint32_t i = 0; i < colours; ++i) palette[i] = i * 0x010101u;  // entry i is gray level i
      const int32_t type = bits == 4 ? 5 : 9;
      SaveOutcome s = SaveBmp(width, height, PF_INDEXED8, palette, rows, {{FMT_KEY_IMAGE_TYPE, type}, {bmp::kKeyCompression, 0x8005}});
      ASSERT_EQ(s.save, ZB_RC_OK) << Hex(s.save);
      // The field lies at 14 bytes of file header plus 16 into the info header; 1 means RLE8 and 2
      // means RLE4. Without this check an uncompressed file would pass the round trip too.
      ASSERT_EQ(Le32(s.file, 30), bits == 4 ? 2u : 1u) << "compression field";
      DecodeOutcome d = DecodeBmp(s.file);
      ASSERT_TRUE(d.decoded) << bits << "-bit " << width << "x" << height << ": info " << Hex(d.info) << " decode " << Hex(d.decode);
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) ASSERT_EQ(d.image.Pixel(x, y)[0], rows[y][x]) << bits << "-bit " << width << "x" << height << " at " << x << "," << y;
    }
  }
}

// Files whose run-length data stops before the picture is finished, with no end-of-
// bitmap code, load with the rows the data reaches (the rest index 0) and a warning a
// host sees when it decodes on demand; hostile runs stay clipped and are no warning.
TEST(BmpRle, TruncatedFilesLoadWithTheRowsTheyHold) {
  zor::LibraryAttach();
  // The decode field is the result IMG_PageDecode must give, so it is checked only when decoding
  // on demand; the pixels are checked both ways.
  struct Case {
    const char* what;
    uint16_t bitCount;
    Bytes data;
    std::vector<Bytes> rowsTopFirst;  // 4 x 3 indices
    ZRESULT decode;
  };
  // The height is positive, so the data starts with the bottom row, the last one listed. In the
  // lone escape case 4, 9 fills the bottom row, 0, 0 moves up one, 2, 3 sets two pixels there, and
  // the single 0 ends the data. The last case closes with the end-of-bitmap code 0, 1 and
  // therefore expects no warning.
  const Case cases[] = {
      {"RLE8 absolute run without data", 8, {2, 7, 0, 0, 0, 4}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {7, 7, 0, 0}}, RC_WARN_BAD_FILE_DATA},
      {"RLE8 absolute run short of data", 8, {0, 4, 1, 2}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 0, 0}}, RC_WARN_BAD_FILE_DATA},
      {"RLE8 absolute run without its pad byte", 8, {0, 3, 1, 2, 3}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 3, 0}}, RC_WARN_BAD_FILE_DATA},
      {"RLE8 jump without its dy", 8, {1, 5, 0, 2, 1}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {5, 0, 0, 0}}, RC_WARN_BAD_FILE_DATA},
      {"RLE8 lone escape byte", 8, {4, 9, 0, 0, 2, 3, 0}, {{0, 0, 0, 0}, {3, 3, 0, 0}, {9, 9, 9, 9}}, RC_WARN_BAD_FILE_DATA},
      {"RLE8 data ends after a line break", 8, {4, 9, 0, 0}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {9, 9, 9, 9}}, RC_WARN_BAD_FILE_DATA},
      {"RLE4 absolute run short of data", 4, {0, 5, 0x12}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 0, 0}}, RC_WARN_BAD_FILE_DATA},
      {"RLE4 data ends inside a row", 4, {4, 0x34, 0, 0, 3, 0x56}, {{0, 0, 0, 0}, {5, 6, 5, 0}, {3, 4, 3, 4}}, RC_WARN_BAD_FILE_DATA},
      {"RLE8 runs past the row and the picture, clipped", 8, {0xFF, 6, 0, 0, 0, 2, 0xFF, 0xFF, 0, 1}, {{0, 0, 0, 0}, {0, 0, 0, 0}, {6, 6, 6, 6}}, RC_OK},
  };
  for (const Case& c : cases) {
    BmpBuilder b;
    b.bitCount = c.bitCount;
    b.compression = c.bitCount == 8 ? 1 : 2;
    // Sixteen entries fit both depths and cover every index expected above.
    b.paletteEntries = b.clrUsed = 16;
    b.width = 4;
    b.height = 3;
    b.pixels = c.data;
    const Bytes file = b.Build();
    for (bool onDemand : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (onDemand ? ", decoded on demand" : ", decoded at load"));
      HIMAGE image = nullptr;
      ASSERT_EQ(IMG_ImageCreateEmpty(&image), RC_OK);
      ZRESULT rc;
      if (onDemand) {
        DSIO* stream = nullptr;  // the image takes it over
        ASSERT_EQ(DFixedMemoryBlock_Create(const_cast<uint8_t*>(file.data()), int64_t(file.size()), ZB_IO_READ, &stream), ZB_RC_OK);
        rc = IMG_ImageLoadFromDSIO(image, stream, IMG_LOAD_NO_DECODE);
      } else {
        rc = IMG_ImageLoadFromMemory(image, file.data(), file.size());
      }
      // Short data must not turn the load into a failure, whether the pixels are decoded now or
      // later.
      EXPECT_EQ(rc, 0u) << "the bitmap format's index: have " << Hex(rc);
      HPAGE page = nullptr;
      ASSERT_EQ(IMG_ImageGetPage(image, 0, &page), RC_OK) << "the page is kept";
      if (onDemand) {
        rc = IMG_PageDecode(page);
        EXPECT_EQ(rc, c.decode) << "have " << Hex(rc);
      }
      for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
          // No expected row contains 0xFF, so an index the call leaves unset shows up as a
          // mismatch.
          uint32_t index = 0xFF;
          ASSERT_EQ(IMG_PageGetPixelIndex(page, int32_t(x), int32_t(y), &index), RC_OK);
          EXPECT_EQ(index, c.rowsTopFirst[y][x]) << "pixel " << x << "," << y;
        }
      IMG_ImageDestroy(image);
    }
  }
}

}  // namespace
