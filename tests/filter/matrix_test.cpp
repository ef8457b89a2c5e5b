// IMG_PageFilterMatrix and IMG_PageFilterStdMatrix against sums computed pixel by
// pixel with clamped coordinates.
#include "filter_test_util.h"

namespace {

using namespace filtertest;

// Expected values for the built-in matrices, listed in the order of their index, which must be 0
// to 8.
Matrix Std(uint32_t index) {
  static const int32_t kCoefficients[9][9] = {
      {1, 1, 1, 1, 1, 1, 1, 1, 1},       {1, 2, 1, 2, 4, 2, 1, 2, 1},      {0, -2, 0, -2, 11, -2, 0, -2, 0},
      {-1, -1, -1, -1, 9, -1, -1, -1, -1}, {-1, 0, -1, 0, 4, 0, -1, 0, -1},   {0, -1, 0, -1, 4, -1, 0, -1, 0},
      {-1, -1, -1, -1, 8, -1, -1, -1, -1}, {1, -2, 1, -2, 4, -2, 1, -2, 1}, {1, 1, 1, 0, 0, 0, -1, -1, -1},
  };
  // In the first four matrices the coefficients add up to the divisor (the third: 11 - 8 = 3), so
  // flat areas keep their value. The other five add up to 0, and with bias 127 a flat area becomes
  // 127.
  static const uint32_t kDivisors[9] = {9, 16, 3, 1, 1, 1, 1, 1, 1};
  static const int32_t kBiases[9] = {0, 0, 0, 0, 127, 127, 127, 127, 127};
  return {3, kDivisors[index], kBiases[index], std::vector<int32_t>(kCoefficients[index], kCoefficients[index] + 9)};
}

Matrix Random(uint32_t size, uint32_t divisor, int32_t bias, int32_t spread, uint32_t seed) {
  Matrix m{size, divisor, bias, {}};
  // The remainder lies in 0..2 x spread, so coefficients lie in -spread..spread. The seed makes
  // every run use the same ones.
  for (uint32_t i = 0; i < size * size; ++i) m.coefficients.push_back(int32_t(Hash(i, size, 7, seed) % (2 * spread + 1)) - spread);
  m.coefficients[size * size / 2] += 1;  // never all zero
  return m;
}

// The product of the weights with themselves. They add up to 16, so the coefficients add up to
// 256, the divisor, and flat areas are kept.
Matrix Gauss5() {
  const int32_t w[5] = {1, 4, 6, 4, 1};
  Matrix m{5, 256, 0, {}};
  for (int32_t a : w)
    for (int32_t b : w) m.coefficients.push_back(a * b);
  return m;
}

// The palette formats are missing because the matrix filters refuse them.
const uint32_t kFormats[] = {PF_GRAY8, PF_GRAYALPHA16, PF_RGB24, PF_RGBA32};

// Every built-in matrix on every accepted format, odd sizes, rows shorter and longer
// than the SIMD step, one-pixel pages.
TEST(FilterMatrix, BuiltInMatricesMatchTheSums) {
  const struct {
    uint32_t width, height;
  } sizes[] = {{1, 1}, {1, 6}, {7, 1}, {2, 2}, {13, 9}, {45, 5}};
  for (uint32_t format : kFormats)
    for (auto size : sizes)
      for (uint32_t index = 0; index < 9; ++index) {
        SCOPED_TRACE(testing::Message() << "format " << format << ", " << size.width << " x " << size.height << ", matrix " << index);
        PageOwner page(MakePage(size.width, size.height, format, index + 3));
        const Pixels before = ReadPixels(page);
        ASSERT_EQ(IMG_PageFilterStdMatrix(page, index), RC_OK);
        EXPECT_EQ(Diff(ReadPixels(page), ExpectConvolve(before, Std(index), 0)), "");
        // Bit 0 must be set after a successful filter; the test of refused matrices checks that it
        // stays clear.
        EXPECT_EQ(Rec(page)->changeFlags & 1u, 1u);
      }
}

// Caller matrices: even and large sizes, negative sums (truncated toward zero), bias
// far outside 0..255, sums on either side of the 16- and 32-bit kernels' limits,
// divisors above any sum, powers of two and not, and alpha filtered or kept.
TEST(FilterMatrix, CallerMatricesMatchTheSums) {
  // The reference sums in 64 bits, so these cases can go past any narrower kernel. Divisor 32639
  // gives 1 only for a byte of 255 (128 x 255 = 32640) and 0 for all others. The two 15 x 15 cases
  // with equal coefficients reach 225 x 18000 x 255 = 1,032,750,000 and 225 x 19000 x 255 =
  // 1,090,125,000, on either side of 2^30.
  const struct {
    const char* what;
    Matrix matrix;
  } cases[] = {
      {"15 x 15, negative coefficients", Random(15, 7, 3, 9, 1)},
      {"15 x 15, large coefficients", Random(15, 100003, -20, 100000, 2)},
      {"4 x 4 reaches one further right and down", Random(4, 5, 0, 3, 3)},
      {"2 x 2", {2, 2, 0, {1, 0, 0, -2}}},
      {"1 x 1 scale", {1, 3, 0, {7}}},
      {"1 x 1 with the largest coefficient", {1, 1, -5, {INT32_MAX}}},
      {"negative sums truncate toward zero", {3, 2, 1, {0, 0, 0, -1, 0, 0, 0, 0, 0}}},
      {"bias clamps up", {3, 9, 300, {1, 1, 1, 1, 1, 1, 1, 1, 1}}},
      {"bias clamps down", {3, 1, -100000, {0, 0, 0, 0, 5, 0, 0, 0, 0}}},
      {"bias just fits 16 bits", {3, 1, -32768, {0, 0, 0, 0, 128, 0, 0, 0, 0}}},
      {"divisor above every sum", {3, 0xFFFFFFFFu, 42, {1, 2, 3, 4, 5, 6, 7, 8, 9}}},
      {"divisor 7", {3, 7, -3, {2, -1, 2, -1, 3, -1, 2, -1, 2}}},
      {"divisor just below the largest sum", {3, 32639, 0, {128, 0, 0, 0, 0, 0, 0, 0, 0}}},
      {"sums just inside 16 bits", {3, 5, 0, {16, 16, 16, 16, 1, 16, 16, 16, 16}}},
      {"sums just outside 16 bits", {3, 5, 0, {16, 16, 16, 16, 2, 16, 16, 16, 16}}},
      {"only a corner tap", {5, 1, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}},
      {"5 x 5 1-4-6-4-1 / 256", Gauss5()},
      {"32-bit sums, divisor 1", {1, 1, -40000, {200}}},
      {"32-bit sums, bias clamps up", {1, 1, 100000, {-200}}},
      {"32-bit sums, divisor above every sum", {3, 70000, 9, {200, 0, 0, 0, 0, 0, 0, 0, 0}}},
      {"32-bit sums at their limit", {15, 1000003, -7, std::vector<int32_t>(225, 18000)}},
      {"sums just beyond 32-bit lanes", {15, 1000003, -7, std::vector<int32_t>(225, 19000)}},
  };
  for (const auto& c : cases)
    for (uint32_t format : kFormats)
      for (uint32_t flags : {0u, IMG_FILTER_ALPHA}) {
        SCOPED_TRACE(testing::Message() << c.what << ", format " << format << ", flags " << flags);
        // 41 x 19 leaves an interior even for a 15 x 15 matrix: 27 columns and 5 rows whose
        // windows need no clamping. The other pixels test the edges.
        PageOwner page(MakePage(41, 19, format, format));
        const Pixels before = ReadPixels(page);
        // Borrows the coefficients of the case, which the reference to `c` keeps alive during the
        // call.
        const FilterMatrix m = c.matrix.Record();
        ASSERT_EQ(IMG_PageFilterMatrix(page, &m, flags), RC_OK);
        EXPECT_EQ(Diff(ReadPixels(page), ExpectConvolve(before, c.matrix, flags)), "");
      }
}

TEST(FilterMatrix, UniformPages) {
  PageOwner page(MakePage(20, 20, PF_RGB24));
  // The three channels get different values, so mixing them up would show even on a uniform page.
  ASSERT_EQ(IMG_PageFill(page, nullptr, 0xFF405060u, 0), RC_OK);
  const Pixels before = ReadPixels(page);
  ASSERT_EQ(IMG_PageFilterStdMatrix(page, IMG_MATRIX_BLUR), RC_OK);
  // Nine equal values divided by 9 give the value back. Clamping repeats the same colour at the
  // borders, so they are no exception.
  EXPECT_EQ(Diff(ReadPixels(page), before), "");
  ASSERT_EQ(IMG_PageFilterStdMatrix(page, IMG_MATRIX_EDGES_DIAGONAL), RC_OK);
  // The coefficients cancel out on a uniform page, which leaves only the bias of 127, whatever the
  // channel's value.
  for (uint8_t v : ReadPixels(page).bytes) ASSERT_EQ(v, 127);
}

TEST(FilterMatrix, AlphaIsKeptUnlessAsked) {
  PageOwner page(MakePage(9, 9, PF_RGBA32));
  const Pixels before = ReadPixels(page);
  const Matrix m = {3, 1, 10, {0, 0, 0, 0, 1, 0, 0, 0, 0}};  // every byte + 10
  const FilterMatrix record = m.Record();
  ASSERT_EQ(IMG_PageFilterMatrix(page, &record, 0), RC_OK);
  Pixels after = ReadPixels(page);
  // Every fourth byte is alpha and must be unchanged. The others gain 10 and stop at 255, so 250
  // becomes 255 and not 260.
  for (size_t i = 0; i < after.bytes.size(); ++i)
    ASSERT_EQ(after.bytes[i], i % 4 == 3 ? before.bytes[i] : std::min(255, before.bytes[i] + 10)) << "byte " << i;
  // This runs on the page already filtered once. Alpha was kept the first time, so it is now 10
  // above the original, not 20.
  ASSERT_EQ(IMG_PageFilterMatrix(page, &record, IMG_FILTER_ALPHA), RC_OK);
  const Pixels twice = ReadPixels(page);
  for (size_t i = 3; i < twice.bytes.size(); i += 4) ASSERT_EQ(twice.bytes[i], std::min(255, before.bytes[i] + 10)) << "byte " << i;
}

// Matrix checks come before the page is looked at; nothing changes.
TEST(FilterMatrix, BadMatricesAreRefused) {
  PageOwner page(MakePage(8, 8, PF_RGB24));
  const Pixels before = ReadPixels(page);
  // Only the first 16 entries are 1. The array has room for 16 x 16, so the record of size 16 is
  // wrong in its size alone and not in its storage.
  const int32_t ones[256] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  const int32_t zeros[256] = {};
  const FilterMatrix bad[] = {
      {3, 0, 0, ones},  // divisor 0
      {0, 1, 0, ones},  // size 0
      {16, 1, 0, ones},  // size 16
      {3, 1, 0, nullptr},  // no coefficients
      {15, 1, 0, zeros},  // all zero
  };
  // Each record is tried with a real page, a null page and a format query, and the answer must be
  // the same for all three.
  for (const FilterMatrix& m : bad) {
    SCOPED_TRACE(testing::Message() << "size " << m.size << " divisor " << m.divisor);
    EXPECT_EQ(IMG_PageFilterMatrix(page, &m, 0), RC_INVALID_ARG);
    EXPECT_EQ(IMG_PageFilterMatrix(nullptr, &m, 0), RC_INVALID_ARG);
    // A valid matrix would turn this format into PF_RGB24 with a warning. That it stays PF_BILEVEL
    // shows the matrix is checked first.
    uint32_t query = PF_BILEVEL;
    EXPECT_EQ(IMG_PageFilterMatrix(IMG_FORMAT_QUERY(&query), &m, 0), RC_INVALID_ARG);
    EXPECT_EQ(query, PF_BILEVEL);
  }
  EXPECT_EQ(IMG_PageFilterMatrix(page, nullptr, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageFilterStdMatrix(page, 9), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageFilterStdMatrix(nullptr, 9), RC_INVALID_ARG);
  EXPECT_EQ(Diff(ReadPixels(page), before), "");
  // A refused call must not mark the page as changed either.
  EXPECT_EQ(Rec(page)->changeFlags & 1u, 0u);
}

// Four strips plus one tick per 32 x 32 tile of the interior; a stop is not honoured.
TEST(FilterMatrix, ProgressCountsStripsAndTiles) {
  // A 3 x 3 matrix leaves a border of one pixel, so the interior is 98 x 68. Its rows split into
  // 32 + 32 + 4, its columns into 96 (three tiles) and a remaining 2 (one tile): 12 tiles.
  PageOwner page(MakePage(100, 70, PF_GRAY8));
  const Pixels before = ReadPixels(page);
  ProgressLog log;
  // The callback answers 0 from its first call on, yet the filter must return RC_OK and finish the
  // whole page.
  log.stopAt = 1;
  log.Attach(page);
  ASSERT_EQ(IMG_PageFilterStdMatrix(page, IMG_MATRIX_SHARPEN), RC_OK);
  // Interior 98 x 68 in locks of 96 (98 rounded down to whole tiles): 3 + 1 tiles
  // across, 3 down.
  EXPECT_EQ(log.total, 4u + 4u * 3u);
  EXPECT_EQ(Diff(ReadPixels(page), ExpectConvolve(before, Std(IMG_MATRIX_SHARPEN), 0)), "");
}

// A swapped page is worked in lock rectangles its 64 KiB views can hold; the result is
// the in-memory one.
TEST(FilterMatrix, SwappedPagesGiveTheSamePixels) {
  for (uint32_t format : {PF_RGB24, PF_GRAYALPHA16}) {
    SCOPED_TRACE(format);
    // Both formats need more than one 65,536-byte view: 144,000 bytes for RGB24 and 96,000 for
    // PF_GRAYALPHA16. The same size and seed give both pages the same pixels.
    PageOwner swapped(MakeSwappedPage(300, 160, format, 5));
    PageOwner memory(MakePage(300, 160, format, 5));
    // Size 7 reaches 3 pixels to each side, so windows also cross the borders between lock
    // rectangles.
    const Matrix m = Random(7, 11, -4, 5, 9);
    const FilterMatrix record = m.Record();
    ASSERT_EQ(IMG_PageFilterMatrix(swapped, &record, 0), RC_OK);
    ASSERT_EQ(IMG_PageFilterMatrix(memory, &record, 0), RC_OK);
    EXPECT_EQ(Diff(ReadPixels(swapped), ReadPixels(memory)), "");
    // Starts at 1 because the result of the query is not checked: if it fails without an answer,
    // the test fails too.
    uint32_t inMemory = 1;
    IMG_PageIsInMemory(swapped, &inMemory);
    EXPECT_EQ(inMemory, 0u) << "the new store follows the page's swap settings";
  }
}

}  // namespace
