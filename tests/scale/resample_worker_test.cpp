// The resampling internals the exported operations do not show one by one: weight
// tables, the vector kernels against the plain ones, the checks a worker makes, and
// the 32-bit destination in caller memory that screen drawing uses.
#include <random>

#include "geometry/resample.h"
#include "scale_reference.h"

using namespace geomtest;
using namespace zor;
using namespace zor::resample;

namespace {

// Checks the layers of resampling from the bottom up. Weight tables are compared with values
// worked out by hand, and filter plans built for random intervals must keep their runs and weight
// totals inside fixed bounds. The kernel tests then draw random weights and sums from ranges sized
// to those bounds, and the worker tests drive complete jobs through real pages. Random numbers
// come from fixed seeds, so a failing round repeats, and the traces name the channel count, level,
// format or method at fault.
TEST(ResampleTables, AreaHalvingAndEnlarging) {
  AreaRecord r[3];
  // Two source pixels fall on each destination pixel, so each gets half of 4096. The count leaves
  // out the first pixel: {0, 1, 2048, 2048} covers pixels 0 and 1.
  EXPECT_EQ(BuildAreaTable(0, 4, 2, r), 2048u);
  auto same = [](const AreaRecord& a, const AreaRecord& b) { return a.first == b.first && a.count == b.count && a.firstWeight == b.firstWeight && a.lastWeight == b.lastWeight; };
  EXPECT_TRUE(same(r[0], AreaRecord{0, 1, 2048, 2048}));
  EXPECT_TRUE(same(r[1], AreaRecord{2, 1, 2048, 2048}));
  // 255 * 2048 * 4096 >> 24 = 127 for 0, 255 and for 255, 0.
  EXPECT_EQ((255u * 2048u * 4096u) >> 24, 127u);
  // Enlarging 1 to 3 puts every destination pixel inside source pixel 0. The record then holds
  // that pixel alone, with count 0 and the full weight 4096; lastWeight is not compared because
  // there is no second pixel.
  EXPECT_EQ(BuildAreaTable(0, 1, 3, r), 4096u);
  for (const AreaRecord& e : r) EXPECT_TRUE(e.first == 0 && e.count == 0 && e.firstWeight == 4096u);
}

TEST(ResampleTables, SplineWeightsAtWholePixels) {
  EXPECT_DOUBLE_EQ(BSpline(0), 2.0 / 3);
  EXPECT_DOUBLE_EQ(BSpline(1), 1.0 / 6);
  EXPECT_DOUBLE_EQ(BSpline(-1), 1.0 / 6);
  EXPECT_EQ(BSpline(2), 0.0);
  EXPECT_EQ(BSpline(-2), 0.0);
  // Same size: every destination pixel sits on a source pixel (t = 0).
  SplineRecord r[5];
  uint32_t leftEnd, rightBegin;
  BuildSplineTable(0, 5, 5, false, r, &leftEnd, &rightBegin);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(r[i].first, int32_t(i) - 1);
    // 4096 / 6 = 682.67 rounds to 683 and 4096 * 2 / 3 = 2730.67 rounds to 2731. Together they
    // make 4097, one more than 4096, which is why spline totals need a bound above 4096.
    const uint32_t want[4] = {683, 2731, 683, 0};
    EXPECT_TRUE(std::equal(want, want + 4, r[i].weight)) << "index " << i;
  }
  EXPECT_EQ(leftEnd, 1u) << "only index 0 has a tap before the hull";
  // Index 3 reads pixels 2 to 5 and the last pixel is 4, while index 2 ends exactly at 4. Indices
  // 1 and 2 are thus the only ones with all four taps inside the row.
  EXPECT_EQ(rightBegin, 3u) << "indices 3 and 4 have their last tap at or past the end";
}

TEST(ResampleTables, NearestHalvesAndDoubles) {
  int32_t i[6];
  // The step is 2, so the centre of destination pixel 0 lies at 1.0, on the border of columns 0
  // and 1, and the right-hand column is taken.
  NearestIndices(0, 12, 6, 12, i);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(i[k], 2 * k + 1);
  NearestIndices(0, 3, 6, 3, i);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(i[k], k / 2);
}

// Over many intervals and counts, plans stay inside the hull and their weights inside
// the bounds the 32-bit sums rely on (4096 per area record, 4098 per spline record).
TEST(ResampleTables, PlansStayInsideTheHullAndTheirWeightBounds) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int round = 0; round < 3000; ++round) {
    // Every third round starts on a whole pixel. Every fifth is a sliver less than 0.01 wide,
    // apart from the extra pixel added every seventh round, so hulls of one or two columns occur
    // often.
    const double a = std::floor(unit(rng) * 20) + (round % 3 ? unit(rng) : 0);
    const double b = a + (round % 5 == 0 ? unit(rng) * 0.01 : unit(rng) * 300) + (round % 7 ? 0 : 1);
    const uint32_t n = 1 + uint32_t(unit(rng) * (round % 2 ? 700 : 9));
    for (int method : {1, 2}) {
      FilterPlan plan;
      ASSERT_EQ(BuildFilterPlan(method, a, b, n, round % 2 == 0, &plan), RC_OK);
      // Starts count from the hull, not from the page: 2.3 to 4.1 has the hull 2 to 5, a span of
      // 3, and start 0 means column 2.
      const int64_t span = int64_t(std::ceil(b) - std::floor(a));
      ASSERT_EQ(plan.span, uint32_t(span));
      for (uint32_t i = 0; i < n; ++i) {
        ASSERT_GE(plan.start[i], 0) << a << " " << b << " " << n;
        // All outputs of a plan share one tap count, so the full run has to fit, even for an
        // output that needs fewer pixels.
        ASSERT_LE(plan.start[i] + int64_t(plan.taps), span) << a << " " << b << " " << n;
        if (i) {
          ASSERT_GE(plan.start[i], plan.start[i - 1]);
        }
        uint64_t total = 0;
        for (uint32_t t = 0; t < plan.taps; ++t) total += plan.weight[size_t(i) * plan.taps + t];
        // With 4098 in both directions the largest sum is 255 * 4098 * 4098 = 4282369020, just
        // below 2^32 = 4294967296. A larger total could wrap in the second pass.
        ASSERT_LE(total, method == 1 ? 4096u : 4098u) << "method " << method << ", " << a << " " << b << " " << n << " index " << i;
      }
    }
  }
}

// ---- kernels -------------------------------------------------------------------------------

// A random plan over `span` pixels with runs of `taps` and weights up to 4098.
struct RandomPlan {
  std::vector<int32_t> start;
  std::vector<uint32_t> weight;
  FilterPlan plan;
  RandomPlan(std::mt19937& rng, uint32_t outputs, uint32_t span, uint32_t taps) : start(outputs), weight(size_t(outputs) * taps) {
    // Spreads the runs evenly from 0 to span - taps: 5 outputs, span 13 and 5 taps start at 0, 2,
    // 4, 6, 8. Needs taps <= span, since the subtraction is unsigned.
    for (uint32_t i = 0; i < outputs; ++i) start[i] = int32_t(uint64_t(i) * (span - taps) / (outputs > 1 ? outputs - 1 : 1));
    for (uint32_t& w : weight) w = rng() % 4099;
    plan.outputs = outputs, plan.span = span, plan.taps = taps;
    // The plan borrows the vectors' storage, so they must not be resized after this, and a copy of
    // this struct would still point into the original.
    plan.start = start.data(), plan.weight = weight.data();
  }
  // Runs before the members are destroyed, so the plan's own destruction finds no pointers to
  // memory that belongs to the vectors.
  ~RandomPlan() { plan.start = nullptr, plan.weight = nullptr; }
};

TEST(ResampleKernels, VectorFormsEqualThePlainOnes) {
  std::mt19937 rng(9);
  for (uint32_t channels = 1; channels <= 4; ++channels) {
    const RowKernels plain = RowKernelsAt(channels, SimdLevel::kPlain);
    for (SimdLevel level : {SimdLevel::kSse, SimdLevel::kAvx2}) {
      const RowKernels fast = RowKernelsAt(channels, level);
      for (uint32_t round = 0; round < 60; ++round) {
        SCOPED_TRACE(testing::Message() << "channels " << channels << ", level " << int(level) << ", round " << round);
        const uint32_t span = 1 + rng() % 90, taps = 1 + rng() % std::min<uint32_t>(span, 7), outputs = 1 + rng() % 70;
        RandomPlan rp(rng, outputs, span, taps);
        // Exactly sized rows: the sanitizer sees any byte read or written past them.
        std::vector<uint8_t> row(size_t(span) * channels);
        for (uint8_t& v : row) v = uint8_t(rng());
        std::vector<uint32_t> want(size_t(outputs) * channels + kSumPadding), have(want.size());
        plain.filterBytes(want.data(), row.data(), rp.plan);
        fast.filterBytes(have.data(), row.data(), rp.plan);
        // The padding after the real sums is left out of the comparison, as the forms may leave
        // different values there.
        ASSERT_TRUE(std::equal(want.begin(), want.begin() + outputs * channels, have.begin())) << "filterBytes";

        std::vector<uint32_t> sums(size_t(span) * channels + kSumPadding);
        // 255 * 4098 is the largest sum one pass over bytes can give.
        for (uint32_t& v : sums) v = rng() % (255 * 4098 + 1);
        std::vector<uint8_t> a(size_t(outputs) * channels), b(a.size());
        plain.filterSums(a.data(), sums.data(), rp.plan);
        fast.filterSums(b.data(), sums.data(), rp.plan);
        ASSERT_EQ(a, b) << "filterSums";

        // Zero rows and zero length are both possible here, so the empty cases are covered too.
        const uint32_t count = rng() % 10;
        const size_t length = rng() % 200;
        std::vector<std::vector<uint8_t>> byteRows(count, std::vector<uint8_t>(length));
        std::vector<std::vector<uint32_t>> sumRows(count, std::vector<uint32_t>(length));
        std::vector<const uint8_t*> bp;
        std::vector<const uint32_t*> sp;
        std::vector<uint32_t> w(count);
        for (uint32_t r = 0; r < count; ++r) {
          for (auto& v : byteRows[r]) v = uint8_t(rng());
          // A quarter of the usual maximum keeps four rows at weight 4098 within 32 bits: 261247 *
          // 4098 * 4 = 4282360824. That is why combineSums below runs only for up to four rows.
          for (auto& v : sumRows[r]) v = rng() % (255 * 4098 / 4 + 1);
          bp.push_back(byteRows[r].data());
          sp.push_back(sumRows[r].data());
          w[r] = rng() % 4099;
        }
        for (bool add : {false, true}) {
          // The nonzero start shows when one form adds to the old contents and the other replaces
          // them.
          std::vector<uint32_t> accWant(length, 77), accHave(length, 77);
          plain.combineBytes(accWant.data(), bp.data(), w.data(), count, length, add);
          fast.combineBytes(accHave.data(), bp.data(), w.data(), count, length, add);
          ASSERT_EQ(accWant, accHave) << "combineBytes, add " << add << ", rows " << count;
        }
        if (count <= 4) {
          std::vector<uint8_t> c(length), d(length);
          plain.combineSums(c.data(), sp.data(), w.data(), count, length);
          fast.combineSums(d.data(), sp.data(), w.data(), count, length);
          ASSERT_EQ(c, d) << "combineSums, rows " << count;
        }
      }
    }
  }
}

// ---- workers -------------------------------------------------------------------------------

const ResampleWorker& Worker(uint32_t src, uint32_t dst, int32_t method) {
  // Call this only for a pair and method that have a worker, because the result is dereferenced
  // even after the expectation fails.
  const ResampleChoice c = SelectResampleWorker(src, dst, method);
  EXPECT_NE(c.worker, nullptr);
  return *c.worker;
}

TEST(ResampleWorker, RefusesJobsOutsideItsStores) {
  PageOwner src(MakePage(8, 6, PF_RGB24)), dst(MakePage(5, 4, PF_RGBA32)), gray(MakePage(5, 4, PF_GRAY8));
  DFrameBuffer* s = Rec(src)->frameBuffer;
  DFrameBuffer* d = Rec(dst)->frameBuffer;
  const ResampleWorker& w = Worker(PF_RGB24, PF_RGBA32, kResampleArea);
  const ResampleJob good = {s, 0, 0, 8, 6, d, {0, 0, 5, 4}, nullptr, nullptr};
  EXPECT_EQ(w.Run(good), RC_OK);
  const Snapshot after = Take(dst);
  // Each change is made to a fresh copy of the good job, so a refusal has one cause.
  auto with = [&](auto change) {
    ResampleJob j = good;
    change(j);
    return w.Run(j);
  };
  EXPECT_EQ(with([](ResampleJob& j) { j.left = -0.5; }), RC_INVALID_ARG);
  EXPECT_EQ(with([](ResampleJob& j) { j.right = 8.01; }), RC_INVALID_ARG);
  EXPECT_EQ(with([](ResampleJob& j) { j.top = NAN; }), RC_INVALID_ARG);
  EXPECT_EQ(with([](ResampleJob& j) { j.bottom = INFINITY; }), RC_INVALID_ARG);
  EXPECT_EQ(with([](ResampleJob& j) { j.right = 2, j.left = 3; }), RC_INVALID_ARG);
  EXPECT_EQ(with([](ResampleJob& j) { j.left = 3, j.right = 3; }), RC_INVALID_ARG) << "an empty hull";
  EXPECT_EQ(with([](ResampleJob& j) { j.destRect = {0, 0, 6, 4}; }), RC_INVALID_ARG);
  EXPECT_EQ(with([](ResampleJob& j) { j.destRect = {2, 0, 2, 4}; }), RC_INVALID_ARG);
  // The gray page has the same 5 x 4 size as the good destination, so only its depth can cause the
  // refusal.
  EXPECT_EQ(with([&](ResampleJob& j) { j.destination = Rec(gray)->frameBuffer; }), RC_INVALID_ARG) << "a store of another depth";
  EXPECT_EQ(with([](ResampleJob& j) { j.source = nullptr; }), RC_INVALID_ARG);
  EXPECT_EQ(Diff(Take(dst), after), "");
  // A zero-width rectangle inside one column has a hull and samples that column.
  EXPECT_EQ(with([](ResampleJob& j) { j.left = 2.5, j.right = 2.5; }), RC_OK);
}

// Screen drawing: the page scaled into the rows of a bottom-up 32-bit DIB (the top row
// last in memory, a negative stride) gives the pixels a 32-bit page gets, and touches
// no byte outside the DIB's rows.
TEST(ResampleWorker, IntoThirtyTwoBitRowsInCallerMemory) {
  for (uint32_t format = PF_BILEVEL; format <= PF_RGBA32; ++format) {
    for (int method = 0; method <= 2; ++method) {
      SCOPED_TRACE(testing::Message() << "format " << format << ", method " << method);
      PageOwner src(MakePage(23, 17, format, 2));
      const uint32_t W = 9, H = 13, stride = W * 4 + 8;  // rows padded past the DIB width
      const double l = 1.5, t = 0.25, r = 23, b = 16.5;
      const uint32_t* palette = format <= PF_INDEXED8 ? Rec(src)->palette : nullptr;
      std::vector<uint8_t> memory(size_t(stride) * (H + 2), 0xA5);
      uint8_t* bottomRow = memory.data() + stride;  // one guard row each side
      // The image's top row is the last DIB row in memory, and the negative stride passed below
      // walks back from it to bottomRow.
      uint8_t* topRow = bottomRow + size_t(H - 1) * stride;
      DCallback progress;
      ASSERT_EQ(ResampleIntoBits(Worker(format, PF_RGBA32, method), Rec(src)->frameBuffer, l, t, r, b, palette, topRow, -int64_t(stride), W, H, &progress), RC_OK);
      PageOwner page(MakePage(W, H, PF_RGBA32, 4));
      ASSERT_EQ(IMG_PageScaleFromF(page, nullptr, src, l, t, r, b, method), RC_OK);
      const Snapshot want = Take(page);
      for (uint32_t y = 0; y < H; ++y) {
        const uint8_t* row = topRow - int64_t(y) * stride;
        ASSERT_EQ(memcmp(row, &want.pixels[size_t(y) * W * 4], W * 4), 0) << "row " << y;
        for (uint32_t k = W * 4; k < stride; ++k) ASSERT_EQ(row[k], 0xA5) << "row " << y << " padding";
      }
      for (uint32_t k = 0; k < stride; ++k) ASSERT_TRUE(memory[k] == 0xA5 && memory[memory.size() - 1 - k] == 0xA5) << "guard rows";
      EXPECT_EQ(progress.done, H) << "one tick per destination row";
    }
  }
}

}  // namespace
