// Free rotation and shear against references computed from the sampling and offset
// rules, the background colour argument, stop requests, swapped pages and allocation
// failures for every geometric operation.
#include "geometry_test_util.h"

using namespace geomtest;

namespace {

// The background argument used by the table tests: index or gray 0x55 (mode 1) with
// alpha 0xC0 (flag 4); colour pages take blue 0x30, green 0x20, red 0x55.
constexpr uint32_t kColour = 0xC0302055u;
// The index mode lets one colour value serve the indexed and gray pages as well: its low byte is
// taken as the sample itself. An exact lookup would refuse it on gray pages, since its three
// channels differ.
constexpr uint32_t kMode = IMG_RESOLVE_INDEX | IMG_COLOR_WITH_ALPHA;

// Gives the bytes one uncovered pixel must hold, in memory order. Colour pages store blue first
// while the argument keeps red in its low byte, so 0xC0302055 becomes 0x30, 0x20, 0x55 and then
// the alpha.
std::vector<uint8_t> BackgroundOf(uint32_t format, bool withAlpha = true) {
  const uint8_t alpha = withAlpha ? 0xC0 : 0xFF;
  switch (format) {
    case PF_INDEXED8:
    case PF_GRAY8: return {0x55};
    case PF_GRAYALPHA16: return {0x55, alpha};
    case PF_RGB24: return {0x30, 0x20, 0x55};
    default: return {0x30, 0x20, 0x55, alpha};
  }
}

// Each round records the page first because the rotation replaces its picture in place; the
// reference is then computed from that record, not from the rotated page.
TEST(FreeRotate, MatchesTheSamplingRulesOnEveryFormat) {
  // None of these is a multiple of 90, so no round can fall into the exact turns, which follow
  // other rules and are tested separately.
  const double angles[] = {30, 7.5, -33.3, 123.4, 200, -170.25, 359, 1e-3};
  const struct {
    uint32_t w, h;
  } sizes[] = {{10, 4}, {23, 17}, {1, 1}, {70, 41}, {150, 100}};  // the last with whole blocks inside the source
  for (uint32_t format = PF_INDEXED8; format <= PF_RGBA32; ++format) {
    // Indexed pages run only with interpolation off, since palette indexes cannot be blended:
    // halfway between entries 10 and 20 lies entry 15, which may be an unrelated colour.
    for (uint32_t interpolate = 0; interpolate <= (format == PF_INDEXED8 ? 0u : 1u); ++interpolate) {
      for (auto size : sizes) {
        for (double angle : angles) {
          SCOPED_TRACE(testing::Message() << "format " << format << ", interpolate " << interpolate << ", " << size.w << "x" << size.h << ", angle " << angle);
          PageOwner page(MakePage(size.w, size.h, format));
          const Snapshot before = Take(page);
          ASSERT_EQ(IMG_PageFreeRotate(page, angle, kColour, interpolate, kMode), RC_OK);
          const std::vector<uint8_t> bg = BackgroundOf(format);
          EXPECT_EQ(Diff(Take(page), ExpectFreeRotate(before, angle, bg.data(), interpolate == 1)), "");
          EXPECT_EQ(Rec(page)->changeFlags & 3u, 3u);
        }
      }
    }
  }
}

TEST(FreeRotate, SizesAndExactTurns) {
  PageOwner page(MakePage(10, 4, PF_RGB24));
  ASSERT_EQ(IMG_PageFreeRotate(page, 30, 0, 0, 0), RC_OK);
  uint32_t w = 0, h = 0;
  IMG_PageGetSize(page, &w, &h);
  // The fraction is cut once the half has been added, so 8.96 below gives 8 and not 9.
  EXPECT_EQ(w, 11u);  // 10 * 0.866 + 4 * 0.5 + 0.5 = 11.16
  EXPECT_EQ(h, 8u);  // 10 * 0.5 + 4 * 0.866 + 0.5 = 8.96

  // Whole and quarter turns take the exact workers, whatever the background.
  const struct {
    double angle;
    // Otherwise the direction number that IMG_PageRotate takes. Angles count modulo 360: -270 and
    // 450 both equal 90 and give 0, while -450 equals 270 and gives 2.
    int direction;  // -1: no change
  } turns[] = {{720, -1}, {-360, -1}, {0, -1}, {90, 0}, {-270, 0}, {450, 0}, {180, 1}, {-180, 1}, {270, 2}, {-90, 2}, {-450, 2}};
  for (auto turn : turns) {
    PageOwner p(MakePage(13, 6, PF_GRAYALPHA16));
    const Snapshot before = Take(p);
    // Cleared so that the check below can tell a turn that left the page alone from bits set while
    // the page was being made.
    Rec(p)->changeFlags = 0;
    ASSERT_EQ(IMG_PageFreeRotate(p, turn.angle, 0x12345678, 1, 3), RC_OK) << turn.angle;
    const Snapshot want = turn.direction < 0 ? before : ExpectTurn(before, turn.direction);
    EXPECT_EQ(Diff(Take(p), want), "") << "angle " << turn.angle;
    if (turn.direction < 0) {
      EXPECT_EQ(Rec(p)->changeFlags, 0u) << "angle " << turn.angle;
    }
  }
}

// A rotation by a hair keeps every pixel where it was: no shift, no blur.
TEST(FreeRotate, TinyAngleKeepsThePicture) {
  // At 1e-4 degrees the sine is about 1.7e-6, so even across 40 columns a sample moves by less
  // than 0.0001 pixel. The size holds too: 40 plus a trace plus 0.5 is cut back to 40.
  for (uint32_t interpolate : {0u, 1u}) {
    PageOwner page(MakePage(40, 30, PF_RGBA32));
    const Snapshot before = Take(page);
    ASSERT_EQ(IMG_PageFreeRotate(page, 1e-4, 0, interpolate, 0), RC_OK);
    EXPECT_EQ(Diff(Take(page), before), "") << "interpolate " << interpolate;
  }
}

TEST(FreeRotate, ArgumentErrors) {
  PageOwner page(MakePage(8, 8, PF_RGB24));
  const Snapshot before = Take(page);
  EXPECT_EQ(IMG_PageFreeRotate(nullptr, 10, 0, 0, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageFreeRotate(page, 10, 0, 2, 0), RC_INVALID_ARG);
  // NaN and infinity leave no usable remainder after whole turns are taken off, so they must be
  // refused before any size is computed from them.
  EXPECT_EQ(IMG_PageFreeRotate(page, NAN, 0, 0, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageFreeRotate(page, INFINITY, 0, 1, 0), RC_INVALID_ARG);
  EXPECT_EQ(Diff(Take(page), before), "");
}

// The background argument on palette, gray and colour pages, seen in the corner pixel
// (0, 0), which a 30-degree turn always uncovers.
TEST(FreeRotate, BackgroundColourModes) {
  // Entries hold red in the third byte, while the colour argument holds it in the lowest. The
  // nearest case below, 0x000010F0, is thus red 0xF0 with green 0x10 and lands on entry 1, the red
  // one.
  const uint32_t palette[4] = {0x000000, 0xFF0000 /* red */, 0x00FF00 /* green */, 0xFFFFFF};  // RGBQUADs
  const struct {
    const char* what;
    // As the cases show, the low two bits choose how a colour is resolved on palette and gray
    // pages: 0 exact, 1 by index, 2 nearest, 3 exact or else added. Bit 4 keeps the argument's
    // alpha; without it the background is opaque.
    uint32_t format, colour, mode;
    ZRESULT rc;
    // Expected bytes of pixel (0, 0), left empty where the call must fail. For nearest gray the
    // weights add up to 1024, so the shift by 10 is the division: 35792 / 1024 gives 34.
    std::vector<uint8_t> corner;
    uint32_t paletteCount;
  } cases[] = {
      {"indexed exact", PF_INDEXED8, 0x0000FF00, 0, RC_OK, {2}, 4},
      {"indexed exact, missing", PF_INDEXED8, 0x00123456, 0, RC_INVALID_COLOR, {}, 4},
      {"indexed by index", PF_INDEXED8, 0x00000003, 1, RC_OK, {3}, 4},
      {"indexed index past the palette", PF_INDEXED8, 0x00000009, 1, RC_INVALID_COLOR, {}, 4},
      {"indexed nearest", PF_INDEXED8, 0x000010F0, 2, RC_OK, {1}, 4},
      {"indexed added", PF_INDEXED8, 0x00123456, 3, RC_OK, {4}, 5},
      {"gray nearest", PF_GRAY8, 0x00102030, 2, RC_OK, {(306 * 0x30 + 601 * 0x20 + 117 * 0x10) >> 10}, 256},
      {"gray exact, not gray", PF_GRAY8, 0x00102030, 0, RC_INVALID_COLOR, {}, 256},
      {"gray alpha opaque", PF_GRAYALPHA16, 0x40777777, 0, RC_OK, {0x77, 0xFF}, 256},
      {"gray alpha with alpha", PF_GRAYALPHA16, 0x40777777, 4, RC_OK, {0x77, 0x40}, 256},
      {"colour as given", PF_RGB24, 0x40332211, 1, RC_OK, {0x33, 0x22, 0x11}, 0},
      {"colour opaque", PF_RGBA32, 0x40332211, 2, RC_OK, {0x33, 0x22, 0x11, 0xFF}, 0},
      {"colour with alpha", PF_RGBA32, 0x40332211, 4, RC_OK, {0x33, 0x22, 0x11, 0x40}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HPAGE raw = nullptr;
    ASSERT_EQ(IMG_PageCreateNew(20, 10, c.format, 0xFF000000, &raw), RC_OK);
    PageOwner page(raw);
    if (c.format == PF_INDEXED8) {
      ASSERT_EQ(IMG_PageSetPalette(page, palette, 4), RC_OK);
    }
    // Taken after the palette is set, so a refused colour is compared with the page exactly as the
    // call received it.
    const Snapshot before = Take(page);
    ASSERT_EQ(IMG_PageFreeRotate(page, 30, c.colour, 0, c.mode), c.rc);
    const Snapshot after = Take(page);
    // Checked for failing cases too: a refused colour must not leave an extra palette entry
    // behind.
    EXPECT_EQ(after.paletteCount, c.paletteCount);
    if (c.rc != RC_OK) {
      EXPECT_EQ(Diff(after, before), "");
      continue;
    }
    for (size_t k = 0; k < c.corner.size(); ++k) EXPECT_EQ(after.At(0, 0, uint32_t(k)), c.corner[k]) << "byte " << k;
    // Only the added case ends with five entries; the new colour takes index 4, right behind the
    // four that were set, and the corner pixel must hold that index.
    if (c.paletteCount == 5) {
      EXPECT_EQ(after.palette[4], 0x563412u) << "the added entry is blue, green, red";
    }
  }
  // A full palette without the colour cannot take it.
  PageOwner full(MakePage(20, 10, PF_INDEXED8));
  // With green and red zero in all 256 entries, white has no exact match and there is no room left
  // to add it.
  for (uint32_t i = 0; i < 256; ++i) Rec(full)->palette[i] = i;  // blue i, no other colour
  EXPECT_EQ(IMG_PageFreeRotate(full, 30, 0x00FFFFFF, 0, 3), RC_INVALID_COLOR);
  // The old width shows that nothing was rotated: a 30-degree turn would give 22 (17.32 + 5 + 0.5
  // = 22.82, cut).
  EXPECT_EQ(Take(full).width, 20u);
}

TEST(Shear, MatchesTheOffsetRulesOnEveryFormat) {
  // Both limits, 45 and -45, are accepted values, and 0 is a valid shear as well.
  const double angles[] = {45, -45, 20, -13.7, 0, 3, 44.99};
  const struct {
    uint32_t w, h;
  } sizes[] = {{10, 3}, {17, 29}, {1, 1}};
  for (uint32_t format = PF_INDEXED8; format <= PF_RGBA32; ++format) {
    for (uint32_t interpolate = 0; interpolate <= (format == PF_INDEXED8 ? 0u : 1u); ++interpolate) {
      // Zero shears horizontally and any other value vertically, negative ones included; -4 guards
      // against a test for exactly 1.
      for (int direction : {0, 1, -4}) {
        for (auto size : sizes) {
          for (double angle : angles) {
            SCOPED_TRACE(testing::Message() << "format " << format << ", interpolate " << interpolate << ", direction " << direction << ", " << size.w << "x" << size.h
                                            << ", angle " << angle);
            PageOwner page(MakePage(size.w, size.h, format));
            const Snapshot before = Take(page);
            ASSERT_EQ(IMG_PageShear(page, angle, direction, kColour, interpolate, kMode), RC_OK);
            const std::vector<uint8_t> bg = BackgroundOf(format);
            EXPECT_EQ(Diff(Take(page), ExpectShear(before, angle, direction != 0, bg.data(), interpolate == 1)), "");
            // Holds for angle 0 too: unlike a free rotation by whole turns, a shear that moves
            // nothing still sets both bits.
            EXPECT_EQ(Rec(page)->changeFlags & 3u, 3u);
          }
        }
      }
    }
  }
}

// 45 degrees on three rows shifts them by 0, 1 and 2 pixels; -45 by 2, 1 and 0.
TEST(Shear, FortyFiveDegreesOnThreeRows) {
  for (double angle : {45.0, -45.0}) {
    PageOwner page(MakePage(4, 3, PF_GRAY8));
    const Snapshot before = Take(page);
    // Mode 1 takes the low byte 0xEE as the gray value directly.
    ASSERT_EQ(IMG_PageShear(page, angle, 0, 0x000000EE, 0, 1), RC_OK);
    const Snapshot after = Take(page);
    // Four columns plus the largest shift, 2.
    ASSERT_EQ(after.width, 6u);
    for (uint32_t y = 0; y < 3; ++y) {
      const uint32_t shift = angle > 0 ? y : 2 - y;
      for (uint32_t x = 0; x < 6; ++x) {
        // With 45 degrees and y = 1 the shift is 1: columns 1 to 4 take source columns 0 to 3, and
        // columns 0 and 5 are background. Testing x >= shift first keeps the unsigned subtraction
        // from wrapping.
        const uint8_t want = (x >= shift && x < shift + 4) ? before.At(x - shift, y) : 0xEE;
        EXPECT_EQ(after.At(x, y), want) << "angle " << angle << " at (" << x << ", " << y << ")";
      }
    }
  }
}

TEST(Shear, ArgumentErrors) {
  EXPECT_EQ(IMG_PageShear(nullptr, 46, 0, 0, 0, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageShear(nullptr, 10, 0, 0, 0, 0), RC_INVALID_ARG);
  uint32_t query = PF_RGB24;
  // The angle lies just past the limit, so this also pins that 45 is not rounded or given any
  // tolerance.
  EXPECT_EQ(IMG_PageShear(IMG_FORMAT_QUERY(&query), -45.001, 0, 0, 0, 0), RC_INVALID_ARG) << "the angle is tested before the handle";
  PageOwner page(MakePage(8, 8, PF_RGB24));
  const Snapshot before = Take(page);
  EXPECT_EQ(IMG_PageShear(page, 10, 0, 0, 2, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageShear(page, NAN, 0, 0, 0, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageShear(page, 10, 0, 0x00102030, 0, 0), RC_OK) << "colour pages take any colour";
  PageOwner gray(MakePage(8, 8, PF_GRAY8));
  const Snapshot grayBefore = Take(gray);
  // Mode 0 asks for an exact match, and a colour with three different channels has none on a gray
  // page.
  EXPECT_EQ(IMG_PageShear(gray, 10, 1, 0x00102030, 1, 0), RC_INVALID_COLOR);
  EXPECT_EQ(Diff(Take(gray), grayBefore), "");
}

// A progress callback that returns 0 asks the running operation to stop.
int StopAtOnce(uint32_t, uint32_t, uint64_t) { return 0; }

// Shears stop on request and leave the page as it was; free rotation carries on.
TEST(Shear, StopRequestCancels) {
  for (int direction : {0, 1}) {
    PageOwner page(MakePage(50, 40, PF_RGB24));
    const Snapshot before = Take(page);
    IMG_PageSetCallback(page, StopAtOnce, 0);
    // Counted right before the call, so any work buffer that the cancelled shear fails to free
    // shows up as a difference.
    const int64_t live = MKGetLiveBlocks();
    EXPECT_EQ(IMG_PageShear(page, 20, direction, 0, 1, 0), RC_CANCELLED) << "direction " << direction;
    EXPECT_EQ(MKGetLiveBlocks(), live);
    EXPECT_EQ(Diff(Take(page), before), "") << "direction " << direction;
  }
  PageOwner page(MakePage(50, 40, PF_RGB24));
  IMG_PageSetCallback(page, StopAtOnce, 0);
  // The same callback is set here, yet the rotation must finish and report success.
  EXPECT_EQ(IMG_PageFreeRotate(page, 20, 0, 1, 0), RC_OK);
}

// ---- swapped pages --------------------------------------------------------------------

// A page moved to a swap file with the smallest view, so every operation has to work
// through many small locks.
HPAGE MakeSwappedPage(uint32_t w, uint32_t h, uint32_t format, uint32_t seed) {
  HPAGE page = MakePage(w, h, format, seed);
  // The swap settings come first so that the move to disk already uses them. The checks here are
  // EXPECT ones because GoogleTest's ASSERT macros cannot be used in a function that returns a
  // value.
  EXPECT_EQ(IMG_PageSetSwapParamsW(page, nullptr, 0x10000, 0, 1), RC_OK);
  EXPECT_EQ(IMG_PageSwapToDisk(page, 0), RC_OK);
  // Starts at 1 so that a call that wrote nothing would fail the check below.
  uint32_t inMemory = 1;
  EXPECT_EQ(IMG_PageIsInMemory(page, &inMemory), RC_OK);
  EXPECT_EQ(inMemory, 0u);
  return page;
}

TEST(Swapped, EveryOperationMatchesTheInMemoryResult) {
  // Each size needs more than one 0x10000-byte view. Even the smallest, 2021x300 bilevel, takes at
  // least 253 * 300 = 75900 bytes, so the operations have to cross view borders.
  const struct {
    const char* what;
    uint32_t format, w, h;
    ZRESULT (*op)(HPAGE);
  } cases[] = {
      {"rotate cw 24", PF_RGB24, 610, 230, [](HPAGE p) { return IMG_PageRotate(p, 2); }},
      {"rotate ccw 32", PF_RGBA32, 333, 250, [](HPAGE p) { return IMG_PageRotate(p, 0); }},
      {"half turn 16", PF_GRAYALPHA16, 401, 111, [](HPAGE p) { return IMG_PageRotate(p, 1); }},
      {"rotate cw bilevel", PF_BILEVEL, 2021, 300, [](HPAGE p) { return IMG_PageRotate(p, 2); }},
      {"rotate ccw bilevel", PF_BILEVEL, 1500, 517, [](HPAGE p) { return IMG_PageRotate(p, 0); }},
      {"flip rows 8", PF_GRAY8, 700, 150, [](HPAGE p) { return IMG_PageFlip(p, 0); }},
      {"flip columns 24", PF_RGB24, 300, 151, [](HPAGE p) { return IMG_PageFlip(p, 1); }},
      {"free bilinear 24", PF_RGB24, 400, 300, [](HPAGE p) { return IMG_PageFreeRotate(p, 7.5, 0x00FF00FF, 1, 0); }},
      {"free nearest 8", PF_INDEXED8, 500, 400, [](HPAGE p) { return IMG_PageFreeRotate(p, -61, 5, 0, 1); }},
      {"shear vertical 32", PF_RGBA32, 300, 200, [](HPAGE p) { return IMG_PageShear(p, 33, 1, 0x80FFFFFF, 1, 4); }},
      {"shear horizontal 24", PF_RGB24, 300, 200, [](HPAGE p) { return IMG_PageShear(p, -12, 0, 0, 1, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PageOwner swapped(MakeSwappedPage(c.w, c.h, c.format, 3));
    // The same size, format and seed as the swapped page, so the two start from the same picture
    // and only the storage differs.
    PageOwner memory(MakePage(c.w, c.h, c.format, 3));
    ASSERT_EQ(c.op(swapped), RC_OK);
    ASSERT_EQ(c.op(memory), RC_OK);
    const Snapshot have = Take(swapped);
    EXPECT_EQ(Diff(have, Take(memory)), "");
    EXPECT_TRUE(have.paddingClear);
    // Asked after the operation and the snapshot, so neither may leave the page in memory for
    // good.
    uint32_t inMemory = 1;
    IMG_PageIsInMemory(swapped, &inMemory);
    EXPECT_EQ(inMemory, 0u) << "a swapped page's new store follows its swap settings";
  }
}

// ---- allocation failures --------------------------------------------------------------

// Makes the n-th allocation of each operation fail, for n = 1, 2, ... until the
// operation goes through: every failure must leave the page as it was and free all it
// took.
TEST(AllocationFailure, EveryFailureLeavesThePageAndLeaksNothing) {
  const struct {
    const char* what;
    uint32_t format;
    bool swapped;
    ZRESULT (*op)(HPAGE);
  } cases[] = {
      {"rotate cw 24", PF_RGB24, false, [](HPAGE p) { return IMG_PageRotate(p, 2); }},
      {"rotate ccw bilevel", PF_BILEVEL, false, [](HPAGE p) { return IMG_PageRotate(p, 0); }},
      {"half turn bilevel", PF_BILEVEL, false, [](HPAGE p) { return IMG_PageRotate(p, 1); }},
      {"flip rows bilevel", PF_BILEVEL, false, [](HPAGE p) { return IMG_PageFlip(p, 0); }},
      {"flip columns", PF_GRAY8, false, [](HPAGE p) { return IMG_PageFlip(p, 1); }},
      {"free bilinear", PF_RGBA32, false, [](HPAGE p) { return IMG_PageFreeRotate(p, 12, 0, 1, 0); }},
      {"free nearest, colour added", PF_INDEXED8, false, [](HPAGE p) { return IMG_PageFreeRotate(p, 12, 0x00ABCDEF, 0, 3); }},
      {"shear horizontal", PF_GRAYALPHA16, false, [](HPAGE p) { return IMG_PageShear(p, 12, 0, 0, 1, 0); }},
      {"shear vertical", PF_RGB24, false, [](HPAGE p) { return IMG_PageShear(p, -12, 1, 0, 1, 0); }},
      {"rotate cw swapped", PF_RGB24, true, [](HPAGE p) { return IMG_PageRotate(p, 2); }},
      {"free bilinear swapped", PF_RGB24, true, [](HPAGE p) { return IMG_PageFreeRotate(p, 12, 0, 1, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool sawOutOfMemory = false;
    // An operation that makes three allocations fails for n = 1, 2 and 3 and passes at n = 4,
    // which ends its loop.
    for (uint64_t n = 1;; ++n) {
      // Bounds the loop for an operation that fails whatever n is.
      ASSERT_LT(n, 500u) << "never succeeded";
      // Built anew each round and before the failure is armed, so that making the page does not
      // use up the count. The swapped size, 200 * 120 * 3 = 72000 bytes, is again larger than one
      // view.
      HPAGE raw = c.swapped ? MakeSwappedPage(200, 120, c.format, 4) : MakePage(41, 23, c.format, 4);
      // Leaves room for the case that adds a colour. On a full palette it would return
      // RC_INVALID_COLOR in every round and never reach success.
      if (c.format == PF_INDEXED8) {
        uint32_t few[3] = {0, 0xFFFFFF, 0x808080};
        Rec(raw)->bitmapInfo.biClrUsed = 0;
        IMG_PageSetPalette(raw, few, 3);
      }
      PageOwner page(raw);
      const Snapshot before = Take(page);
      const int64_t live = MKGetLiveBlocks();
      MKSetAllocFailure(n, 0);
      const ZRESULT rc = c.op(page);
      // Disarmed before anything else runs, so a failure still pending cannot hit the snapshot or
      // the checks below.
      MKSetAllocFailure(0, 0);
      if (rc == RC_OK) break;
      // Other failure codes are accepted, since a failed allocation may surface as a different
      // error.
      EXPECT_TRUE(ZB_FAILED(rc)) << "allocation " << n << ": rc " << std::hex << rc;
      sawOutOfMemory |= rc == RC_OUT_OF_MEMORY;
      EXPECT_EQ(MKGetLiveBlocks(), live) << "allocation " << n;
      EXPECT_EQ(Diff(Take(page), before), "") << "allocation " << n;
    }
    // Without this a case would pass untested if its very first round succeeded, which would mean
    // the forced failure never reached the operation.
    EXPECT_TRUE(sawOutOfMemory);
  }
}

}  // namespace
