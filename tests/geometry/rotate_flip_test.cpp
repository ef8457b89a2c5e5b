// Quarter and half turns and mirrors: every format against the pixel mapping, the
// properties that tie them together, bilevel padding, errors and format queries.
#include "geometry_test_util.h"

using namespace geomtest;

namespace {

// Checks quarter turns, half turns and mirrors on real pages, then asks the geometry calls which
// formats they take. The mapping tests share one path: make a page, take a snapshot, run the
// operation, and compare a second snapshot with the one ExpectTurn or ExpectFlip computes. Other
// tests need no reference, because they combine operations that must cancel out or write single
// bytes whose result is worked out by hand. Some set fields of the page record directly to bring
// about states such as a held device context, and put them back before the page is used again.
struct Size {
  uint32_t w, h;
};
// Odd sizes, bilevel widths off a byte, and pages that cross the 128-pixel blocks.
const Size kSizes[] = {{1, 1}, {10, 3}, {7, 13}, {17, 9}, {131, 67}, {64, 200}};

TEST(Rotate, QuarterAndHalfTurnsMapEveryPixel) {
  // Relies on the format constants being consecutive from bilevel to 32-bit.
  for (uint32_t format = PF_BILEVEL; format <= PF_RGBA32; ++format) {
    for (Size size : kSizes) {
      for (int direction = 0; direction <= 2; ++direction) {
        SCOPED_TRACE(testing::Message() << "format " << format << ", " << size.w << "x" << size.h << ", direction " << direction);
        PageOwner page(MakePage(size.w, size.h, format));
        const Snapshot before = Take(page);
        // Cleared after the page is built and read, so the flags checked below come from the
        // rotation alone.
        Rec(page)->changeFlags = 0;
        ASSERT_EQ(IMG_PageRotate(page, direction), RC_OK);
        const Snapshot after = Take(page);
        EXPECT_EQ(Diff(after, ExpectTurn(before, direction)), "");
        EXPECT_EQ(after.palette, before.palette);
        EXPECT_TRUE(after.paddingClear) << "bilevel padding bits left set";
        // A half turn keeps width and height, so it reports changed pixels only. Quarter turns
        // report a geometry change even for the 1x1 page, whose size stays the same.
        const uint32_t wantFlags = direction == 1 ? zor::kChangedPixels : zor::kChangedPixels | zor::kChangedGeometry;
        EXPECT_EQ(Rec(page)->changeFlags, wantFlags);
      }
    }
  }
}

TEST(Flip, BothModesMapEveryPixel) {
  for (uint32_t format = PF_BILEVEL; format <= PF_RGBA32; ++format) {
    for (Size size : kSizes) {
      // 7 stands for any other non-zero mode; it must act like 1, as the expected snapshot shows.
      for (int mode : {0, 1, 7}) {
        SCOPED_TRACE(testing::Message() << "format " << format << ", " << size.w << "x" << size.h << ", mode " << mode);
        PageOwner page(MakePage(size.w, size.h, format));
        const Snapshot before = Take(page);
        Rec(page)->changeFlags = 0;
        ASSERT_EQ(IMG_PageFlip(page, mode), RC_OK);
        const Snapshot after = Take(page);
        EXPECT_EQ(Diff(after, ExpectFlip(before, mode == 0 ? 0 : 1)), "");
        EXPECT_EQ(Rec(page)->changeFlags, zor::kChangedPixels);
        // The clear padding is required of the left-right mirror only; the other mode is not
        // checked for it.
        if (mode == 0) {
          EXPECT_TRUE(after.paddingClear) << "a mirrored bilevel row keeps padding bits";
        }
      }
    }
  }
}

// Half turns and vertical mirrors of swapped pages work on row bands from both ends:
// with 64 KiB views these pages take several bands, the last one short, and an odd
// height leaves a middle row.
TEST(Flip, SwappedPagesTurnAndMirrorInBands) {
  // Each page is larger than two 64 KiB views: the bilevel one has 376 bytes a row, 150776 in all.
  // Three of the four heights are odd.
  const struct {
    uint32_t format, w, h;
  } cases[] = {{PF_BILEVEL, 3001, 401}, {PF_GRAY8, 1000, 300}, {PF_RGB24, 300, 301}, {PF_RGBA32, 257, 255}};
  for (const auto& c : cases) {
    for (bool halfTurn : {false, true}) {
      SCOPED_TRACE(testing::Message() << "format " << c.format << ", " << c.w << "x" << c.h << (halfTurn ? ", half turn" : ", mirror"));
      PageOwner page(MakePage(c.w, c.h, c.format, 3));
      // The view size has to be set before the page is swapped out, so that the swap uses it.
      ASSERT_EQ(IMG_PageSetSwapParamsW(page, nullptr, 0x10000, 0, 0), RC_OK);
      ASSERT_EQ(IMG_PageSwapToDisk(page, 0), RC_OK);
      // Starts as 1, so a query that wrote nothing would fail the check below.
      uint32_t inMemory = 1;
      ASSERT_EQ(IMG_PageIsInMemory(page, &inMemory), RC_OK);
      ASSERT_EQ(inMemory, 0u);
      const Snapshot before = Take(page);
      ASSERT_EQ(halfTurn ? IMG_PageRotate(page, 1) : IMG_PageFlip(page, 1), RC_OK);
      EXPECT_EQ(Diff(Take(page), halfTurn ? ExpectTurn(before, 1) : ExpectFlip(before, 1)), "");
      // Every view taken during the operation must have been released again.
      EXPECT_EQ(Rec(page)->frameBuffer->GetLockedBlocksCount(), 0);
    }
  }
}

// Four quarter turns, two mirrors and a turn and its inverse give the page back; a half
// turn is both mirrors.
TEST(Rotate, TurnsAndMirrorsCompose) {
  for (uint32_t format : {PF_BILEVEL, PF_GRAYALPHA16, PF_RGB24}) {
    SCOPED_TRACE(testing::Message() << "format " << format);
    // Neither square nor a whole number of bytes wide when bilevel, so swapped sides or a wrong
    // padding shift would show.
    PageOwner page(MakePage(37, 22, format, 5));
    const Snapshot start = Take(page);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(IMG_PageRotate(page, 0), RC_OK);
    EXPECT_EQ(Diff(Take(page), start), "") << "four counter-clockwise turns";
    ASSERT_EQ(IMG_PageRotate(page, 2), RC_OK);
    ASSERT_EQ(IMG_PageRotate(page, 0), RC_OK);
    EXPECT_EQ(Diff(Take(page), start), "") << "clockwise then counter-clockwise";
    ASSERT_EQ(IMG_PageFlip(page, 0), RC_OK);
    ASSERT_EQ(IMG_PageFlip(page, 1), RC_OK);
    // Kept for the half turn below. The mirrors are then undone to bring the page back to its
    // start, which the half turn needs as its input.
    const Snapshot bothFlips = Take(page);
    ASSERT_EQ(IMG_PageFlip(page, 1), RC_OK);
    ASSERT_EQ(IMG_PageFlip(page, 0), RC_OK);
    EXPECT_EQ(Diff(Take(page), start), "") << "each mirror twice";
    ASSERT_EQ(IMG_PageRotate(page, 1), RC_OK);
    EXPECT_EQ(Diff(Take(page), bothFlips), "") << "half turn against both mirrors";
  }
}

// Flipping a bilevel row of width 10 clears the 6 padding bits of its second byte; so
// does a half turn, on every row.
TEST(Flip, BilevelPaddingBitsAreCleared) {
  PageOwner page(MakePage(10, 2, PF_BILEVEL));
  DBitsData bits{};
  ASSERT_EQ(IMG_PageLockBlock(page, nullptr, ZB_LOCK_WRITE, &bits), RC_OK);
  for (int y = 0; y < 2; ++y) bits.bits[y * bits.stride] = 0x80, bits.bits[y * bits.stride + 1] = 0x3F;  // pixel 0 set, padding set
  IMG_PageUnlockBlock(page, &bits);
  ASSERT_EQ(IMG_PageFlip(page, 0), RC_OK);
  ASSERT_EQ(IMG_PageLockBlock(page, nullptr, ZB_LOCK_READ, &bits), RC_OK);
  EXPECT_EQ(bits.bits[0], 0x00);
  // Pixel 0 moves to 10 - 1 - 0 = 9, which is bit 7 - 1 = 6 of the second byte: 0x40.
  EXPECT_EQ(bits.bits[1], 0x40) << "pixel 9 set, padding clear";
  IMG_PageUnlockBlock(page, &bits);

  ASSERT_EQ(IMG_PageLockBlock(page, nullptr, ZB_LOCK_WRITE, &bits), RC_OK);
  // The mirror has changed the page, so the pattern is written again. Both rows are alike, so
  // swapping them cannot be seen and each row must match the mirrored one.
  for (int y = 0; y < 2; ++y) bits.bits[y * bits.stride] = 0x80, bits.bits[y * bits.stride + 1] = 0x3F;
  IMG_PageUnlockBlock(page, &bits);
  ASSERT_EQ(IMG_PageRotate(page, 1), RC_OK);
  ASSERT_EQ(IMG_PageLockBlock(page, nullptr, ZB_LOCK_READ, &bits), RC_OK);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(bits.bits[y * bits.stride], 0x00);
    EXPECT_EQ(bits.bits[y * bits.stride + 1], 0x40);
  }
  IMG_PageUnlockBlock(page, &bits);
}

TEST(Rotate, ErrorsLeaveThePageAlone) {
  EXPECT_EQ(IMG_PageRotate(nullptr, 0), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageFlip(nullptr, 0), RC_INVALID_ARG);
  PageOwner page(MakePage(9, 4, PF_RGB24));
  const Snapshot before = Take(page);
  // An unknown direction is reported as a format error, not as an invalid argument.
  for (int direction : {3, -1, 100}) EXPECT_EQ(IMG_PageRotate(page, direction), RC_INVALID_PAGE_FORMAT) << "direction " << direction;
  EXPECT_EQ(Diff(Take(page), before), "");

  // Set by hand to imitate a page whose device context is in use; both calls must refuse it.
  Rec(page)->gdiLock = 1;
  EXPECT_EQ(IMG_PageRotate(page, 0), RC_PAGE_DC_IN_USE);
  EXPECT_EQ(IMG_PageFlip(page, 0), RC_PAGE_DC_IN_USE);
  Rec(page)->gdiLock = 0;
  // A source index of 0 makes the page count as not yet decoded; -1 is put back before the page is
  // read again.
  Rec(page)->sourceIndex = 0;
  EXPECT_EQ(IMG_PageRotate(page, 0), RC_PAGE_NOT_DECODED);
  Rec(page)->sourceIndex = -1;
  EXPECT_EQ(Diff(Take(page), before), "");
}

// Turns and mirrors do not stop on request: they tick and carry on.
TEST(Rotate, StopRequestsAreIgnored) {
  PageOwner page(MakePage(300, 40, PF_GRAY8));
  const Snapshot before = Take(page);
  int calls = 0;
  // The callback returns 0 to ask for a stop. A lambda must capture nothing to become a plain
  // function pointer, so the counter's address travels through the user value.
  ASSERT_EQ(IMG_PageSetCallback(page, [](uint32_t, uint32_t, uint64_t user) -> int { ++*reinterpret_cast<int*>(user); return 0; }, reinterpret_cast<uint64_t>(&calls)), RC_OK);
  EXPECT_EQ(IMG_PageRotate(page, 1), RC_OK);
  EXPECT_EQ(IMG_PageFlip(page, 0), RC_OK);
  EXPECT_EQ(IMG_PageFlip(page, 1), RC_OK);
  EXPECT_GT(calls, 0);
  // A half turn and both mirrors cancel out, so the page matches its start only if none of the
  // three stopped partway.
  EXPECT_EQ(Diff(Take(page), before), "") << "half turn, then both mirrors";
}

// One format query: the format put in, the result code expected, and the value the variable must
// hold afterwards.
struct QueryCase {
  const char* what;
  ZRESULT (*call)(HPAGE);
  uint32_t format;
  ZRESULT rc;
  uint32_t written;
};

// These wrappers fix the remaining arguments, so calls with different signatures fit the one
// function pointer in QueryCase.
ZRESULT RotateCcw(HPAGE p) { return IMG_PageRotate(p, 0); }
ZRESULT RotateBad(HPAGE p) { return IMG_PageRotate(p, 3); }
ZRESULT FlipRows(HPAGE p) { return IMG_PageFlip(p, 1); }
ZRESULT FreeNearest(HPAGE p) { return IMG_PageFreeRotate(p, 10, 0, 0, 0); }
ZRESULT FreeBilinear(HPAGE p) { return IMG_PageFreeRotate(p, 10, 0, 1, 0); }
ZRESULT ShearNearest(HPAGE p) { return IMG_PageShear(p, 10, 1, 0, 0, 0); }
ZRESULT ShearBilinear(HPAGE p) { return IMG_PageShear(p, 10, 0, 0, 1, 0); }

TEST(Geometry, FormatQueries) {
  // A supported format comes back unchanged with RC_OK. An unsupported one gives a warning and is
  // replaced by the format to convert to: nearest sampling of bilevel asks for indexed, bilinear
  // for RGB24. An invalid argument leaves the value as it was.
  const QueryCase cases[] = {
      {"rotate bilevel", RotateCcw, PF_BILEVEL, RC_OK, PF_BILEVEL},
      {"rotate 32-bit", RotateCcw, PF_RGBA32, RC_OK, PF_RGBA32},
      {"rotate vector", RotateCcw, PF_VECTOR, RC_WARN_CONVERSION_NEEDED, PF_RGBA32},
      {"rotate 7", RotateCcw, 7, RC_WARN_CONVERSION_NEEDED, PF_RGBA32},
      {"rotate direction 3", RotateBad, PF_RGB24, RC_WARN_CONVERSION_NEEDED, PF_RGBA32},
      {"rotate 0x10000", RotateCcw, 0x10000, RC_INVALID_ARG, 0x10000},
      {"flip bilevel", FlipRows, PF_BILEVEL, RC_OK, PF_BILEVEL},
      {"free nearest bilevel", FreeNearest, PF_BILEVEL, RC_WARN_CONVERSION_NEEDED, PF_INDEXED8},
      {"free nearest indexed", FreeNearest, PF_INDEXED8, RC_OK, PF_INDEXED8},
      {"free bilinear indexed", FreeBilinear, PF_INDEXED8, RC_WARN_CONVERSION_NEEDED, PF_RGB24},
      {"free bilinear bilevel", FreeBilinear, PF_BILEVEL, RC_WARN_CONVERSION_NEEDED, PF_RGB24},
      {"free bilinear gray alpha", FreeBilinear, PF_GRAYALPHA16, RC_OK, PF_GRAYALPHA16},
      {"shear nearest bilevel", ShearNearest, PF_BILEVEL, RC_WARN_CONVERSION_NEEDED, PF_INDEXED8},
      {"shear bilinear indexed", ShearBilinear, PF_INDEXED8, RC_WARN_CONVERSION_NEEDED, PF_RGB24},
      {"shear bilinear gray", ShearBilinear, PF_GRAY8, RC_OK, PF_GRAY8},
  };
  for (const QueryCase& c : cases) {
    // Serves as input and output, so each case needs a fresh copy.
    uint32_t value = c.format;
    EXPECT_EQ(c.call(IMG_FORMAT_QUERY(&value)), c.rc) << c.what;
    EXPECT_EQ(value, c.written) << c.what;
  }
}

// The combinations that a query answers with a conversion warning are refused outright on a real
// page, which must stay as it was.
TEST(Geometry, UnsupportedFormatsAreRefused) {
  PageOwner bilevel(MakePage(12, 5, PF_BILEVEL));
  PageOwner indexed(MakePage(12, 5, PF_INDEXED8));
  const Snapshot b0 = Take(bilevel), i0 = Take(indexed);
  EXPECT_EQ(IMG_PageFreeRotate(bilevel, 10, 0, 0, 0), RC_INVALID_PAGE_FORMAT);
  EXPECT_EQ(IMG_PageFreeRotate(indexed, 10, 0, 1, 0), RC_INVALID_PAGE_FORMAT);
  EXPECT_EQ(IMG_PageShear(bilevel, 10, 0, 0, 0, 0), RC_INVALID_PAGE_FORMAT);
  EXPECT_EQ(IMG_PageShear(indexed, 10, 1, 0, 1, 0), RC_INVALID_PAGE_FORMAT);
  // Exact quarter turns of a bilevel page still run, through the turn workers.
  EXPECT_EQ(IMG_PageFreeRotate(bilevel, 0, 0, 0, 0), RC_OK);
  EXPECT_EQ(Diff(Take(bilevel), b0), "");
  EXPECT_EQ(Diff(Take(indexed), i0), "");
  // -270 degrees is the same as 90, a quarter turn counter-clockwise, hence direction 0. The page
  // still equals b0 here, because the turn by 0 changed nothing.
  EXPECT_EQ(IMG_PageFreeRotate(bilevel, -270, 0, 0, 0), RC_OK);
  EXPECT_EQ(Diff(Take(bilevel), ExpectTurn(b0, 0)), "");
}

}  // namespace
