// Pixel stores: the three kinds under one table of cases (locks, rectangles, sub-byte
// rounding, lock counts, copies, temporary buffers), then what is special to each.
#include <gtest/gtest.h>
#include <stdio.h>
#ifdef _WIN32
#include <windows.h>  // before the platform header (FreeModule)
#include <psapi.h>
#else
#include <unistd.h>
#endif

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base_test_util.h"

using zbt::WStr;

namespace {

// Runs memory, mapped-file and caller-memory pixel stores through the shared DFrameBuffer
// interface. Make builds a store behind a smart pointer that ends it with zb_Release; Fill writes
// a computed pattern row by row and HasPattern reads it back through a single rectangle lock, with
// GetPixel and SetPixel as the tests' own model of the bit layout. The AnyStore cases run over
// pairs of kind and depth, and the plain tests after them cover limits, file lifetime and process
// death. Successful locks must be paired with unlocks, because lock counts, FreeStore and
// temporary buffers depend on it.
struct Release {
  void operator()(DFrameBuffer* fb) const { zb_Release(fb); }
};
using Store = std::unique_ptr<DFrameBuffer, Release>;

enum class Kind { kMemory, kMapped, kUser };
// These words also become part of the generated test names, so they may contain only letters,
// digits and underscores.
const char* Name(Kind k) { return k == Kind::kMemory ? "memory" : k == Kind::kMapped ? "mapped" : "user"; }

// Makes a store of the kind; user stores live over `userBytes` (rows bottom-up, as a
// DIB: negative stride).
Store Make(Kind kind, uint32_t w, uint32_t h, uint32_t bpp, std::vector<uint8_t>* userBytes, uint32_t viewSize = 0x10000) {
  Store fb;
  switch (kind) {
    case Kind::kMemory:
      fb.reset(DMemFrameBuffer_New());
      // A store that cannot be initialised is dropped, so callers need only test the returned
      // pointer for null.
      if (fb && ZB_FAILED(fb->InitStore(w, h, bpp, 4))) fb.reset();
      break;
    case Kind::kMapped: {
      fb.reset(DMappedFrameBuffer_New());
      WStr path = zbt::NewTempFile();
      // The path and view size go in first, because InitStore is the step that opens the file and
      // lays out the pixels.
      if (fb && (ZB_FAILED(DMappedFrameBuffer_Init(fb.get(), path.c(), viewSize)) || ZB_FAILED(fb->InitStore(w, h, bpp, 4)))) fb.reset();
      break;
    }
    case Kind::kUser: {
      // Rows are rounded up to whole 32-bit units: 77 pixels at 24 bits are 1848 bits, which
      // become 58 units or 232 bytes.
      int64_t stride = ((static_cast<int64_t>(w) * bpp + 31) / 32) * 4;
      // The store works directly in this vector, so the vector must not be resized or destroyed
      // while the store is in use.
      userBytes->assign(static_cast<size_t>(stride * h), 0);
      fb.reset(DUserMemFrameBuffer_New());
      // Row 0 is the last one in memory. With 300 rows of 232 bytes it starts at offset 69368, and
      // the negative stride leads back to offset 0 for row 299.
      uint8_t* top = userBytes->data() + (h - 1) * stride;
      if (fb && ZB_FAILED(DUserMemFrameBuffer_Init(fb.get(), w, h, bpp, -stride, top))) fb.reset();
      break;
    }
  }
  return fb;
}

// Pixel value of a deterministic pattern, masked to the depth.
uint32_t Pattern(uint32_t x, uint32_t y, uint32_t bpp) {
  uint32_t v = x * 7 + y * 13 + (x * y) % 5;
  // 32 bits are handled apart because shifting a 32-bit 1 by 32 is undefined; the multiplication
  // spreads the small value over all four bytes. At the other depths the low bits are kept: x 2, y
  // 3 gives 14 + 39 + 1 = 54, which is 6 at 4 bits.
  return bpp == 32 ? v * 0x01030507u : v & ((1u << bpp) - 1);
}

uint32_t GetPixel(const uint8_t* row, uint32_t x, uint32_t bpp) {
  if (bpp < 8) {
    uint32_t bit = x * bpp;
    // The leftmost pixel sits in the highest bits of its byte. At 4 bits, pixel 3 starts at bit
    // 12, so it is byte 1 shifted by 8 - 4 - 4 = 0, the low half.
    return (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
  }
  uint32_t v = 0;
  // Pixels of whole bytes are put together with the lowest byte first, matching SetPixel.
  for (uint32_t b = 0; b < bpp / 8; ++b) v |= static_cast<uint32_t>(row[x * (bpp / 8) + b]) << (8 * b);
  return v;
}

void SetPixel(uint8_t* row, uint32_t x, uint32_t bpp, uint32_t v) {
  if (bpp < 8) {
    uint32_t bit = x * bpp, shift = 8 - bpp - bit % 8, mask = ((1u << bpp) - 1) << shift;
    // Only the masked bits change, so neighbours in the same byte survive. At 1 bit, pixel 13 is
    // in byte 1 with a shift of 2 and a mask of 4.
    row[bit / 8] = static_cast<uint8_t>((row[bit / 8] & ~mask) | ((v << shift) & mask));
    return;
  }
  for (uint32_t b = 0; b < bpp / 8; ++b) row[x * (bpp / 8) + b] = static_cast<uint8_t>(v >> (8 * b));
}

// Writes the pattern row by row through LockRow.
void Fill(DFrameBuffer* fb) {
  for (uint32_t y = 0; y < fb->GetHeight(); ++y) {
    DBitsData bits;
    ZRESULT rc = 0;
    uint8_t* row = fb->LockRow(y, ZB_LOCK_WRITE, &bits, &rc);
    // A fatal assertion in a helper returns from the helper only; the calling test is marked as
    // failed but carries on.
    ASSERT_NE(row, nullptr) << "row " << y << " rc " << std::hex << rc;
    for (uint32_t x = 0; x < fb->GetWidth(); ++x) SetPixel(row, x, fb->GetBPP(), Pattern(x, y, fb->GetBPP()));
    // Each row is unlocked before the next is locked, so Fill never holds more than one lock and
    // leaves none behind on success.
    ASSERT_EQ(fb->UnlockRow(&bits), ZB_RC_OK);
  }
}

// Checks the pattern inside `r` through one rectangle lock of `mode`.
::testing::AssertionResult HasPattern(DFrameBuffer* fb, ZB_RECT r, uint32_t mode = ZB_LOCK_READ) {
  DBitsData bits;
  ZRESULT rc = fb->LockRect(&r, mode, &bits);
  if (ZB_FAILED(rc)) return ::testing::AssertionFailure() << "lock failed: " << std::hex << rc;
  uint32_t bpp = fb->GetBPP();
  // The loop follows the rectangle the lock reports, not the one requested, because the left edge
  // may have been moved back to a byte boundary. The extra pixels are checked as well.
  for (int32_t y = bits.rect.top; y < bits.rect.bottom; ++y)
    for (int32_t x = bits.rect.left; x < bits.rect.right; ++x) {
      // Coordinates are relative to the locked rectangle, and the stride is signed, so bottom-up
      // stores step backwards through memory here.
      uint32_t have = GetPixel(bits.bits + (y - bits.rect.top) * bits.stride, static_cast<uint32_t>(x - bits.rect.left), bpp);
      uint32_t want = Pattern(static_cast<uint32_t>(x), static_cast<uint32_t>(y), bpp);
      if (have != want) {
        // The lock is given back on the failure path too; otherwise later lock counts would be
        // wrong and hide the real mismatch.
        fb->UnlockRect(&bits);
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << ": have " << have << ", want " << want;
      }
    }
  fb->UnlockRect(&bits);
  return ::testing::AssertionSuccess();
}

struct Shape {
  Kind kind;
  uint32_t bpp;
};
// GoogleTest finds this overload by argument type and uses it to show the parameter in messages.
void PrintTo(const Shape& s, std::ostream* os) { *os << Name(s.kind) << " store, " << s.bpp << " bits per pixel"; }
// Gives each instance a readable suffix such as mapped_24bpp, which must be unique within the
// suite.
std::string ShapeName(const ::testing::TestParamInfo<Shape>& info) {
  return std::string(Name(info.param.kind)) + "_" + std::to_string(info.param.bpp) + "bpp";
}

class AnyStore : public ::testing::TestWithParam<Shape> {
 protected:
  // 77 x 300: odd width (sub-byte rows end mid-byte) and, at 24 bits, more rows than
  // one 64 KiB view of the mapped store holds.
  static constexpr uint32_t kW = 77, kH = 300;
  void SetUp() override {
    // With the default view of 65536 bytes, 232-byte rows at 24 bits fit 282 times, so a lock of
    // all 300 rows is larger than a view.
    fb = Make(GetParam().kind, kW, kH, GetParam().bpp, &user);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use fb without
    // checking it.
    ASSERT_TRUE(fb) << "store creation";
  }
  // Declared before fb so that it is destroyed after it: a user store points into these bytes.
  std::vector<uint8_t> user;
  Store fb;
};

TEST_P(AnyStore, FieldsLocksAndRectangles) {
  uint32_t bpp = GetParam().bpp;
  EXPECT_EQ(fb->GetWidth(), kW);
  EXPECT_EQ(fb->GetHeight(), kH);
  EXPECT_EQ(fb->GetBPP(), bpp);
  EXPECT_EQ(fb->GetLineByteWidth(), (kW * bpp + 31) / 32 * 4);
  {
    DBitsData bits;
    ASSERT_EQ(fb->LockRect(nullptr, ZB_LOCK_READ, &bits), ZB_RC_OK);
    EXPECT_EQ(bits.rect.right, static_cast<int32_t>(kW));
    EXPECT_EQ(bits.rect.bottom, static_cast<int32_t>(kH));
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < kW; ++x) ASSERT_EQ(GetPixel(bits.bits + y * bits.stride, x, bpp), 0u) << "a new store is zero at " << x << "," << y;
    fb->UnlockRect(&bits);
  }

  Fill(fb.get());
  EXPECT_TRUE(HasPattern(fb.get(), ZB_RECT{0, 0, static_cast<int32_t>(kW), static_cast<int32_t>(kH)}));
  EXPECT_TRUE(HasPattern(fb.get(), ZB_RECT{13, 250, 60, 300}));
  // A single pixel in the last column, where a sub-byte row ends in the middle of a byte.
  EXPECT_TRUE(HasPattern(fb.get(), ZB_RECT{76, 5, 77, 6}));

  // Sub-byte stores lock from a byte boundary and say so.
  DBitsData bits;
  ZB_RECT r = {13, 2, 20, 4};
  ASSERT_EQ(fb->LockRect(&r, ZB_LOCK_READWRITE, &bits), ZB_RC_OK);
  // At 1 bit a byte holds 8 pixels, so 13 moves back to 8; at 4 bits it holds 2, so 13 moves back
  // to 12. From 8 bits up the edge stays.
  int32_t wantLeft = bpp < 8 ? 13 - 13 % static_cast<int32_t>(8 / bpp) : 13;
  EXPECT_EQ(bits.rect.left, wantLeft);
  EXPECT_EQ(bits.rect.right, 20);
  EXPECT_EQ(bits.bitsPerPixel, bpp);
  EXPECT_EQ(bits.owner, fb.get());
  EXPECT_EQ(fb->GetLockedBlocksCount(), 1);
  DBitsData second;
  // At 24 bits row 299 starts at byte 69368, beyond a 64 KiB view that begins at row 0, so a
  // mapped store has to serve two distant places at once.
  ASSERT_NE(fb->LockRow(299, ZB_LOCK_READ, &second, nullptr), nullptr) << "two locks at once, far apart";
  EXPECT_EQ(fb->GetLockedBlocksCount(), 2);
  EXPECT_EQ(GetPixel(second.bits, 5, bpp), Pattern(5, 299, bpp));
  // Row 3 is the second row of the lock, hence one stride. Pixel 15 is counted from the adjusted
  // edge: index 7 at 1 bit, 3 at 4 bits and 2 otherwise.
  EXPECT_EQ(GetPixel(bits.bits + bits.stride, static_cast<uint32_t>(15 - wantLeft), bpp), Pattern(15, 3, bpp));
  EXPECT_EQ(fb->UnlockRect(&second), ZB_RC_OK);
  EXPECT_EQ(fb->UnlockRect(&bits), ZB_RC_OK);
  EXPECT_EQ(fb->GetLockedBlocksCount(), 0);
  // The first unlock must make the description unusable, so that repeating it cannot take the
  // count below zero.
  EXPECT_EQ(fb->UnlockRect(&bits), ZB_RC_INVALID_ARG) << "a second unlock";
  EXPECT_EQ(fb->GetLockedBlocksCount(), 0);

  const int32_t W = kW, H = kH;
  // Covers negative edges, one pixel too far on either side, empty width, empty height and
  // reversed edges. With INT32_MIN on the left, the width no longer fits in 32 signed bits.
  const ZB_RECT bad[] = {{-1, 0, 5, 5}, {0, -1, 5, 5}, {0, 0, W + 1, 5}, {0, 0, 5, H + 1}, {5, 5, 5, 6}, {5, 6, 6, 6}, {10, 0, 4, 5}, {INT32_MIN, 0, 1, 1}};
  for (const ZB_RECT& b : bad) {
    EXPECT_EQ(fb->LockRect(&b, ZB_LOCK_READ, &bits), ZB_RC_INVALID_ARG) << "rect " << b.left << "," << b.top << "," << b.right << "," << b.bottom;
    // A refused lock must leave a null pointer and not the address from an earlier lock.
    EXPECT_EQ(bits.bits, nullptr);
  }
  EXPECT_EQ(fb->LockRect(nullptr, 0, &bits), ZB_RC_INVALID_ARG) << "mode 0";
  // The buffer number travels in the upper bits of the mode, and a number that was never handed
  // out is refused.
  EXPECT_EQ(fb->LockRect(nullptr, ZB_LOCK_READ | (1u << ZB_LOCK_TEMPBUF_SHIFT), &bits), ZB_RC_INVALID_ARG) << "temp buffer 1 not reserved";
  EXPECT_EQ(fb->LockRect(nullptr, ZB_LOCK_READ, nullptr), ZB_RC_INVALID_ARG);
  ZRESULT rc = 0;
  EXPECT_EQ(fb->LockRow(kH, ZB_LOCK_READ, &bits, &rc), nullptr);
  EXPECT_EQ(rc, ZB_RC_INVALID_ARG);
  EXPECT_EQ(fb->GetLockedBlocksCount(), 0) << "failed locks are not counted";
}

TEST_P(AnyStore, TempBuffersAndTransfers) {
  uint32_t bpp = GetParam().bpp;
  Fill(fb.get());
  DBitsData temp;
  // Buffer numbers start at 1, and 0 reports failure. That leaves 0 in the mode's number field
  // free to mean that no buffer was named.
  uint32_t n = fb->AllocTempBuf(&temp, 16, 8);
  ASSERT_GE(n, 1u);
  ASSERT_LE(n, static_cast<uint32_t>(ZB_FB_MAX_TEMPBUFS));
  EXPECT_NE(temp.bits, nullptr);
  EXPECT_EQ(fb->UnlockRect(&temp), ZB_RC_INVALID_ARG) << "a buffer's description is not a lock";

  // A read through the buffer hands out the buffer, filled with the rectangle.
  ZB_RECT r = {9, 100, 25, 108};
  // At 1 and 4 bits the left edge 9 moves back to 8, so the lock spans 17 pixels and must still
  // fit a buffer reserved for 16.
  EXPECT_TRUE(HasPattern(fb.get(), r, ZB_LOCK_READ | (n << ZB_LOCK_TEMPBUF_SHIFT)));
  DBitsData bits;
  ASSERT_EQ(fb->LockRect(&r, ZB_LOCK_READWRITE | (n << ZB_LOCK_TEMPBUF_SHIFT), &bits), ZB_RC_OK);
  EXPECT_EQ(bits.bits, temp.bits);
  DBitsData again;
  // A buffer serves one lock at a time; a second one would overwrite pixels the first has yet to
  // write back.
  EXPECT_EQ(fb->LockRect(&r, ZB_LOCK_READ | (n << ZB_LOCK_TEMPBUF_SHIFT), &again), ZB_RC_FRAME_ACCESS) << "the buffer is in use";
  EXPECT_EQ(fb->FreeTempBuf(&temp, n), ZB_RC_FRAME_ACCESS) << "not while a lock holds it";
  int32_t left = bits.rect.left;
  // Change the rectangle's pixels in the buffer: the store sees them only after unlock.
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 9; x < 25; ++x) SetPixel(bits.bits + y * bits.stride, static_cast<uint32_t>(x - left), bpp, Pattern(x, 100 + y, bpp) ^ 1);
  {
    DBitsData direct;
    // This lock names no buffer, so it shows the store's own pixels while the changed ones are
    // still in the buffer. Flipping the lowest bit makes a visible change at every depth.
    ASSERT_NE(fb->LockRow(100, ZB_LOCK_READ, &direct, nullptr), nullptr);
    EXPECT_EQ(GetPixel(direct.bits, 9, bpp), Pattern(9, 100, bpp)) << "not written back yet";
    fb->UnlockRow(&direct);
  }
  ASSERT_EQ(fb->UnlockRect(&bits), ZB_RC_OK);
  {
    DBitsData direct;
    // Row 107 is the last of the eight rows, so this also shows that the write-back reaches the
    // bottom of the rectangle.
    ASSERT_NE(fb->LockRow(107, ZB_LOCK_READ, &direct, nullptr), nullptr);
    for (uint32_t x = 0; x < kW; ++x) {
      uint32_t want = Pattern(x, 107, bpp) ^ ((x >= 9 && x < 25) ? 1u : 0u);
      ASSERT_EQ(GetPixel(direct.bits, x, bpp), want) << "x " << x << ": written back inside, untouched outside";
    }
    fb->UnlockRow(&direct);
  }
  if (bpp < 8) {
    // A write-only lock whose left edge was rounded down keeps the pixels it gained.
    ZB_RECT w = {11, 50, 13, 51};
    // At 1 bit this lock starts at pixel 8 and at 4 bits at pixel 10. Pixel 13 is outside the
    // rectangle but shares a byte with pixel 12, so it must survive too.
    ASSERT_EQ(fb->LockRect(&w, ZB_LOCK_WRITE | (n << ZB_LOCK_TEMPBUF_SHIFT), &bits), ZB_RC_OK);
    for (int32_t x = 11; x < 13; ++x) SetPixel(bits.bits, static_cast<uint32_t>(x - bits.rect.left), bpp, Pattern(x, 50, bpp) ^ 1);
    ASSERT_EQ(fb->UnlockRect(&bits), ZB_RC_OK);
    DBitsData direct;
    ASSERT_NE(fb->LockRow(50, ZB_LOCK_READ, &direct, nullptr), nullptr);
    for (uint32_t x = 0; x < 24; ++x) EXPECT_EQ(GetPixel(direct.bits, x, bpp), Pattern(x, 50, bpp) ^ ((x == 11 || x == 12) ? 1u : 0u)) << "x " << x;
    fb->UnlockRow(&direct);
  }
  ZB_RECT tooTall = {0, 0, 16, 9};
  // Nine rows against a buffer of eight: one row too many is enough for a refusal.
  EXPECT_EQ(fb->LockRect(&tooTall, ZB_LOCK_READ | (n << ZB_LOCK_TEMPBUF_SHIFT), &bits), ZB_RC_INVALID_ARG) << "larger than the buffer";
  EXPECT_EQ(fb->FreeTempBuf(&temp, n), ZB_RC_OK);
  EXPECT_EQ(fb->FreeTempBuf(&temp, n), ZB_RC_INVALID_ARG);

  // A transfer without a buffer of the caller's gives a private copy.
  ZB_RECT t = {30, 200, 70, 210};
  EXPECT_TRUE(HasPattern(fb.get(), t, ZB_LOCK_TRANSFER));
  EXPECT_EQ(fb->GetLockedBlocksCount(), 0);

  uint32_t numbers[ZB_FB_MAX_TEMPBUFS];
  // The buffer freed above has to be available again, or the last of these reservations would
  // fail.
  for (uint32_t& k : numbers) ASSERT_NE(k = fb->AllocTempBuf(nullptr, 4, 4), 0u);
  EXPECT_EQ(fb->AllocTempBuf(nullptr, 4, 4), 0u) << "all buffers taken";
  // The rest are released with the store.
}

TEST_P(AnyStore, CopyToEveryKindAndCancel) {
  Fill(fb.get());
  for (Kind to : {Kind::kMemory, Kind::kMapped, Kind::kUser}) {
    std::vector<uint8_t> bytes;
    Store dst = Make(to, kW, kH, GetParam().bpp, &bytes);
    ASSERT_TRUE(dst);
    DCallback cb;
    ASSERT_EQ(dst->Copy(fb.get(), &cb, 0), ZB_RC_OK) << Name(to);
    // No host function is attached, yet the callback still counts, which makes its done value
    // usable as a row count.
    EXPECT_EQ(cb.done, kH) << "one tick per row";
    EXPECT_TRUE(HasPattern(dst.get(), ZB_RECT{0, 0, static_cast<int32_t>(kW), static_cast<int32_t>(kH)})) << "into " << Name(to);
    EXPECT_EQ(dst->GetLockedBlocksCount(), 0);
    EXPECT_EQ(fb->GetLockedBlocksCount(), 0);
  }

  std::vector<uint8_t> bytes;
  Store other = Make(Kind::kMemory, kW, kH, GetParam().bpp, &bytes);
  struct Stopper {
    // Accepts rows 1 to 9 and refuses at the tenth, so the copy has to end with done at 10 and
    // with both stores unlocked.
    static int ZB_CALL Fn(uint32_t done, uint32_t, uint64_t) { return done < 10 ? 1 : 0; }
  };
  DCallback cb;
  cb.SetExtCallBack(&Stopper::Fn, 0);
  EXPECT_EQ(other->Copy(fb.get(), &cb, 0), ZB_RC_CANCELLED);
  EXPECT_EQ(cb.done, 10u) << "stopped at the row the host refused";
  EXPECT_EQ(other->GetLockedBlocksCount(), 0);
  EXPECT_EQ(fb->GetLockedBlocksCount(), 0);

  Store wrong = Make(Kind::kMemory, kW, kH - 1, GetParam().bpp, &bytes);
  EXPECT_EQ(wrong->Copy(fb.get(), nullptr, 0), ZB_RC_INVALID_ARG) << "different height";
  // Picks a depth that differs from the source in every case: 24 for an 8-bit store and 8 for the
  // others.
  Store depth = Make(Kind::kMemory, kW, kH, GetParam().bpp == 8 ? 24 : 8, &bytes);
  EXPECT_EQ(depth->Copy(fb.get(), nullptr, 0), ZB_RC_INVALID_ARG) << "different depth";
  EXPECT_EQ(depth->Copy(nullptr, nullptr, 0), ZB_RC_INVALID_ARG);
}

// The kinds are not each run at every depth. Between them the cases cover 1, 4, 8, 16, 24 and 32
// bits; 4 appears only for mapped, 8 only for memory and 16 only for user stores.
INSTANTIATE_TEST_SUITE_P(Stores, AnyStore,
                         ::testing::Values(Shape{Kind::kMemory, 1}, Shape{Kind::kMemory, 8}, Shape{Kind::kMemory, 24}, Shape{Kind::kMemory, 32},
                                           Shape{Kind::kMapped, 1}, Shape{Kind::kMapped, 4}, Shape{Kind::kMapped, 24}, Shape{Kind::kMapped, 32},
                                           Shape{Kind::kUser, 1}, Shape{Kind::kUser, 16}, Shape{Kind::kUser, 24}),
                         ShapeName);

TEST(MemStore, ShapesSizesAndAllocationFailure) {
  Store fb(DMemFrameBuffer_New());
  ASSERT_TRUE(fb);
  EXPECT_EQ(fb->GetType(), ZB_FB_TYPE_MEMORY);
  DBitsData bits;
  EXPECT_EQ(fb->LockRect(nullptr, ZB_LOCK_READ, &bits), ZB_RC_FRAME_ACCESS) << "no store yet";
  // A row is almost 8 GiB and there are almost 2^31 of them. The product is just under 2^64, more
  // than a signed 64-bit size can hold.
  EXPECT_EQ(fb->InitStore(0x7FFFFFFF, 0x7FFFFFFF, 32, 4), ZB_RC_OUT_OF_MEMORY) << "a size that overflows";
  EXPECT_EQ(fb->InitStore(0x7FFFFFFF, 0x80000, 8, 4), ZB_RC_OUT_OF_MEMORY) << "a size beyond memory (1 PiB)";
  EXPECT_EQ(fb->InitStore(10, 10, 3, 4), ZB_RC_INVALID_ARG) << "3 bits per pixel";
  EXPECT_EQ(fb->InitStore(0, 10, 8, 4), ZB_RC_INVALID_ARG);
  // Rectangle edges are signed 32-bit values, so the largest width they can express is 0x7FFFFFFF.
  EXPECT_EQ(fb->InitStore(0x80000000u, 1, 8, 4), ZB_RC_INVALID_ARG) << "wider than a rectangle can say";

  ASSERT_EQ(fb->InitStore(10, 20, 24, 8), ZB_RC_OK);
  EXPECT_EQ(fb->GetLineByteWidth(), 32u) << "30 bytes aligned to 8";
  EXPECT_EQ(fb->GetAlign(), 8u);
  EXPECT_EQ(fb->GetMaxRows(10), 20u);
  EXPECT_EQ(fb->GetMaxSquare(), 20u);
  // The failure is switched on for this one InitStore and cleared straight after it, because the
  // allocations later in the test must succeed.
  MKSetAllocFailure(1, 0);
  EXPECT_EQ(fb->InitStore(100, 100, 8, 4), ZB_RC_OUT_OF_MEMORY);
  MKSetAllocFailure(0, 0);
  EXPECT_EQ(fb->GetWidth(), 10u) << "a failed InitStore keeps the old store";

  ASSERT_EQ(fb->LockRect(nullptr, ZB_LOCK_READ, &bits), ZB_RC_OK);
  EXPECT_EQ(fb->FreeStore(), ZB_RC_FRAME_ACCESS) << "not while locked";
  fb->UnlockRect(&bits);
  EXPECT_EQ(fb->FreeStore(), ZB_RC_OK);
  EXPECT_EQ(fb->GetWidth(), 0u);

  // Slot 0 without the free flag runs the destructor only.
  int64_t before = MKGetLiveBlocks();
  DFrameBuffer* raw = DMemFrameBuffer_New();
  ASSERT_EQ(raw->InitStore(8, 8, 8, 4), ZB_RC_OK);
  // The raw pointer is kept out of a Store because the two halves of the release are tested apart:
  // Destroy(0) frees the pixels and returns the object, and MKfree then frees the object's own
  // block.
  EXPECT_EQ(raw->Destroy(0), raw);
  EXPECT_EQ(MKGetLiveBlocks(), before + 1) << "the pixels went, the object stays";
  MKfree(raw);
  EXPECT_EQ(MKGetLiveBlocks(), before);
}

TEST(UserStore, RowsGoUpwardsWithANegativeStrideAndInitChecks) {
  // Three 4-pixel 8-bit rows stored bottom-up with 2 bytes of padding.
  uint8_t bytes[18] = {};
  Store fb(DUserMemFrameBuffer_New());
  // Row 0 starts at byte 12, row 1 at 6 and row 2 at 0, which fills the 18 bytes exactly.
  ASSERT_EQ(DUserMemFrameBuffer_Init(fb.get(), 4, 3, 8, -6, bytes + 12), ZB_RC_OK);
  EXPECT_EQ(fb->GetLineByteWidth(), 6u);
  for (uint32_t y = 0; y < 3; ++y) {
    DBitsData bits;
    uint8_t* row = fb->LockRow(y, ZB_LOCK_WRITE, &bits, nullptr);
    ASSERT_EQ(row, bytes + 12 - 6 * y) << "row " << y << " is stored in place";
    row[0] = static_cast<uint8_t>(y + 1);
    fb->UnlockRow(&bits);
  }
  DBitsData bits;
  ASSERT_EQ(fb->LockRect(nullptr, ZB_LOCK_READ, &bits), ZB_RC_OK);
  EXPECT_EQ(bits.stride, -6);
  // Two strides of -6 from byte 12 reach byte 0, where row 2 was given the value 3.
  EXPECT_EQ(bits.bits[2 * bits.stride], 3);
  fb->UnlockRect(&bits);
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[12], 1);

  // Four 8-bit pixels need 4 bytes, so a stride of 3 would make rows overlap.
  EXPECT_EQ(DUserMemFrameBuffer_Init(fb.get(), 4, 3, 8, 3, bytes), ZB_RC_INVALID_ARG) << "stride shorter than a row";
  EXPECT_EQ(DUserMemFrameBuffer_Init(fb.get(), 4, 3, 8, 4, nullptr), ZB_RC_INVALID_ARG);
  // A user store only describes memory it is given, so asking it to create its own is refused.
  EXPECT_EQ(fb->InitStore(4, 4, 8, 4), ZB_RC_NOT_IMPLEMENTED);
  Store mem(DMemFrameBuffer_New());
  // The kind-specific functions are handed the general interface type, so they have to check which
  // kind of store they received.
  EXPECT_EQ(DUserMemFrameBuffer_Init(mem.get(), 4, 3, 8, 4, bytes), ZB_RC_INVALID_ARG) << "not a user store";
  EXPECT_EQ(DMappedFrameBuffer_Init(mem.get(), nullptr, 0), ZB_RC_INVALID_ARG) << "not a mapped store";
  EXPECT_EQ(DMappedFrameBuffer_GetPath(mem.get()), nullptr);
}

TEST(MappedStore, ViewsBlockSizesAndTheFileLifetime) {
  WStr path = zbt::NewTempFile();
  ASSERT_GT(path.size(), 0u);
  // NewTempFile has already created the file, so the later existence checks show what the store
  // did to it.
  ASSERT_TRUE(zp::FileExists(path.c()));
  Store fb(DMappedFrameBuffer_New());
  ASSERT_EQ(DMappedFrameBuffer_Init(fb.get(), path.c(), 0x10000), ZB_RC_OK);
  ASSERT_EQ(fb->InitStore(1000, 700, 24, 4), ZB_RC_OK);
  EXPECT_EQ(fb->GetType(), ZB_FB_TYPE_MAPPED);
  EXPECT_EQ(WStr(DMappedFrameBuffer_GetPath(fb.get())), path);
  // A row of 1000 pixels is 3000 bytes and needs no padding, so 21 whole rows fit in 65536 bytes.
  // The largest square is held to the same 21.
  EXPECT_EQ(fb->GetMaxRows(1000), 0x10000u / 3000);
  EXPECT_EQ(fb->GetMaxSquare(), 0x10000u / 3000);
#ifdef _WIN32
  EXPECT_TRUE(zp::FileExists(path.c())) << "the file stays while the store lives";
#else
  EXPECT_FALSE(zp::FileExists(path.c())) << "the name is released at once; the data lives on";
#endif
  Fill(fb.get());
  // The whole store is 2,100,000 bytes, about 32 views, so this lock cannot be served from a
  // single one.
  EXPECT_TRUE(HasPattern(fb.get(), ZB_RECT{0, 0, 1000, 700})) << "a lock far larger than a view";
  EXPECT_TRUE(HasPattern(fb.get(), ZB_RECT{990, 650, 1000, 700}));

  // A store wider than the view still locks a row.
  Store wide(DMappedFrameBuffer_New());
  ASSERT_EQ(DMappedFrameBuffer_Init(wide.get(), zbt::NewTempFile().c(), 0x10000), ZB_RC_OK);
  // One row is 120000 bytes, nearly two views. The row limit must therefore stop at 1 and not
  // follow the division down to 0.
  ASSERT_EQ(wide->InitStore(30000, 3, 32, 4), ZB_RC_OK);
  EXPECT_EQ(wide->GetMaxRows(30000), 1u);
  Fill(wide.get());
  EXPECT_TRUE(HasPattern(wide.get(), ZB_RECT{29000, 0, 30000, 3}));

  // Releasing the store is what must remove the file where its name was kept until now.
  fb.reset();
  EXPECT_FALSE(zp::FileExists(path.c())) << "the file goes with the store";
}

TEST(MappedStore, AnUnusablePathFailsAndLeavesNoStore) {
  Store fb(DMappedFrameBuffer_New());
  WStr path = zbt::TempFolder() + WStr(u"no-such-folder-zbt\\zor0001.tmp");
  // Init accepts the path without opening it; the missing folder only shows when InitStore needs
  // the file.
  ASSERT_EQ(DMappedFrameBuffer_Init(fb.get(), path.c(), 0), ZB_RC_OK);
  ZRESULT rc = fb->InitStore(64, 64, 8, 4);
  // The low 16 bits carry the system's own error number, which can vary, so only the upper half is
  // compared.
  EXPECT_EQ(rc & 0xFFFF0000u, ZB_RC_OS_ERROR(0)) << std::hex << "have 0x" << rc << ", want an OS error";
  EXPECT_EQ(fb->GetWidth(), 0u);
  DBitsData bits;
  EXPECT_EQ(fb->LockRect(nullptr, ZB_LOCK_READ, &bits), ZB_RC_FRAME_ACCESS);
}

TEST(MappedStore, WithoutAPathUsesTheTemporaryFolder) {
  Store fb(DMappedFrameBuffer_New());
  ASSERT_EQ(fb->InitStore(64, 64, 8, 4), ZB_RC_OK);
  WStr path(DMappedFrameBuffer_GetPath(fb.get()));
  WStr folder = zbt::TempFolder();
  ASSERT_GT(path.size(), folder.size());
  // The end is moved back by one to leave out the folder's terminator, making this a prefix
  // comparison. The length check before it keeps the comparison inside the path.
  EXPECT_TRUE(std::equal(folder.units.begin(), folder.units.end() - 1, path.units.begin())) << "have " << path.Narrow();
}

}  // namespace

namespace {

// Resident memory of the process in bytes, or 0 where it is not known here.
uint64_t ResidentBytes() {
#ifdef __linux__
  FILE* f = fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long pages = 0, resident = 0;
  // The second field of statm is the resident size, counted in pages, hence the multiplication by
  // the page size.
  int n = fscanf(f, "%llu %llu", &pages, &resident);
  fclose(f);
  return n == 2 ? resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
#elif defined(_WIN32)
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.WorkingSetSize : 0;
#else
  return 0;
#endif
}

TEST(MappedStore, TwoGiBStoreIsReachedThroughViewsOnly) {
  // 32768 x 16384 x 32 bits = 2 GiB: offsets past 2^31 and no mapping of the whole.
  Store fb(DMappedFrameBuffer_New());
  ASSERT_EQ(DMappedFrameBuffer_Init(fb.get(), zbt::NewTempFile().c(), 0x400000), ZB_RC_OK);
  ASSERT_EQ(fb->InitStore(32768, 16384, 32, 4), ZB_RC_OK);
  // A row takes 128 KiB, so a 4 MiB view holds 32 of them.
  EXPECT_EQ(fb->GetMaxRows(32768), 32u);

  uint64_t before = ResidentBytes();
  // Touch 64 MiB row by row: the window moves 16 times and is never all mapped at once.
  for (uint32_t y = 16384 - 512; y < 16384; ++y) {
    DBitsData bits;
    uint8_t* row = fb->LockRow(y, ZB_LOCK_WRITE, &bits, nullptr);
    ASSERT_NE(row, nullptr) << "row " << y;
    // Writes byte 131071, the last of the row, and then the first, so both ends of every row must
    // be reachable.
    row[4 * 32767 + 3] = static_cast<uint8_t>(y);
    row[0] = static_cast<uint8_t>(y >> 8);
    fb->UnlockRow(&bits);
  }
  uint64_t after = ResidentBytes();
  // A result of 0 means the size is unknown, and a shrinking process would make the unsigned
  // difference wrap, so only real growth is measured.
  if (before && after > before) {
    EXPECT_LT(after - before, 24u << 20) << "resident memory grew by " << ((after - before) >> 20) << " MiB";
  }

  DBitsData top, bottom;
  ASSERT_NE(fb->LockRow(0, ZB_LOCK_READ, &top, nullptr), nullptr);
  ZB_RECT last = {32000, 16383, 32768, 16384};
  // The lock starts at x 32000, so the row's last pixel, 32767, is index 767 here. Its top byte
  // holds the low 8 bits of 16383, which are 255.
  ASSERT_EQ(fb->LockRect(&last, ZB_LOCK_READ, &bottom), ZB_RC_OK) << "while the first lock holds the window";
  EXPECT_EQ(top.bits[0], 0);
  EXPECT_EQ(bottom.bits[4 * 767 + 3], static_cast<uint8_t>(16383));
  fb->UnlockRect(&bottom);
  fb->UnlockRow(&top);
}

}  // namespace

#ifdef _WIN32
#include <stdlib.h>
#else
#include <sys/wait.h>
#endif

namespace {

// The child half of the test below: makes a store at the path it is given and dies
// without cleaning up. Skipped unless the parent started this process for it.
TEST(MappedStore, ChildDiesHoldingAStore) {
  const char* path = getenv("ZBT_MAPPED_CHILD_PATH");
  if (!path) GTEST_SKIP() << "runs only as the child of FileGoesWhenTheProcessDies";
  // Widens the path one char at a time, which is correct only for ASCII text.
  std::u16string wide(path, path + strlen(path));
  Store fb(DMappedFrameBuffer_New());
  // Code 2 tells the parent that the store could not be made, as opposed to the 7 of the intended
  // death.
  if (ZB_FAILED(DMappedFrameBuffer_Init(fb.get(), WStr(wide.c_str()).c(), 0)) || ZB_FAILED(fb->InitStore(256, 256, 8, 4))) _exit(2);
  Fill(fb.get());
#ifdef _WIN32
  // Ending the process this way skips the destructors, so fb is never released and the file cannot
  // go by the normal route.
  TerminateProcess(GetCurrentProcess(), 7);
#else
  _exit(7);
#endif
}

TEST(MappedStore, FileGoesWhenTheProcessDies) {
  if (getenv("ZBT_MAPPED_CHILD_PATH")) GTEST_SKIP() << "the child";
  WStr path = zbt::NewTempFile();
  std::string narrow = path.Narrow();  // temporary paths are ASCII here
  int exitCode = -1;
#ifdef _WIN32
  // The child inherits this variable because no separate environment is passed. It is removed
  // after the start so that the child test keeps skipping in this process.
  SetEnvironmentVariableA("ZBT_MAPPED_CHILD_PATH", narrow.c_str());
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The quotes keep a program path with spaces as one argument. The string must be writable
  // because CreateProcessW may change the command line in place.
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=MappedStore.ChildDiesHoldingAStore";
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  SetEnvironmentVariableA("ZBT_MAPPED_CHILD_PATH", nullptr);
  // If the child is still running after a minute, its exit code reads as still active, 259, and
  // the check for 7 fails.
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  exitCode = static_cast<int>(code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
#else
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Store fb(DMappedFrameBuffer_New());
    if (ZB_FAILED(DMappedFrameBuffer_Init(fb.get(), path.c(), 0)) || ZB_FAILED(fb->InitStore(256, 256, 8, 4))) _exit(2);
    // Leaves the forked copy at once, without running the destructor of fb or returning into the
    // parent's test run.
    _exit(7);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal has no exit code; -1 cannot be confused with a real one, which lies
  // between 0 and 255.
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  ASSERT_EQ(exitCode, 7) << "the child made its store and died";
  EXPECT_FALSE(zp::FileExists(path.c())) << "have the swap file of a dead process, want it gone";
}

}  // namespace
