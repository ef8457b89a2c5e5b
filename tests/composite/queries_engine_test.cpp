// Format queries of the page-pair operations, the copy engine over stores of caller
// memory (as device contexts and the clipboard use it), and allocation failures.
#include <functional>

#include "color/composite.h"
#include "composite_test_util.h"

using namespace comptest;

namespace {

enum Op { kPlace, kAlphaPlace, kTile, kAlphaTile };

ZRESULT Call(Op op, HPAGE dst, HPAGE src) {
  const ZB_RECT rect{0, 0, 4, 4};
  switch (op) {
    case kPlace: return IMG_PagePlace(dst, &rect, src, 0, 0, 0);
    case kAlphaPlace: return IMG_PageAlphaPlace(dst, &rect, src, 0, 0, 128, 0);
    case kTile: return IMG_PageTile(dst, nullptr, src, nullptr, nullptr, 0);
    default: return IMG_PageAlphaTile(dst, nullptr, src, nullptr, nullptr, 128, 0);
  }
}

struct QueryCase {
  Op op;
  uint32_t dst, src;  // asked codes
  ZRESULT rc;
  uint32_t dstAfter, srcAfter;
};
constexpr ZRESULT kWarn = RC_WARN_CONVERSION_NEEDED;
const QueryCase kQueries[] = {
    {kPlace, 1, 1, RC_OK, 1, 1},          {kPlace, 1, 5, kWarn, 5, 5},        {kPlace, 1, 6, kWarn, 5, 6},  {kPlace, 2, 1, RC_OK, 2, 1},
    {kPlace, 2, 2, RC_OK, 2, 2},          {kPlace, 2, 3, kWarn, 5, 3},        {kPlace, 2, 5, kWarn, 5, 5},  {kPlace, 2, 4, kWarn, 6, 4},
    {kPlace, 2, 6, kWarn, 6, 6},          {kPlace, 3, 1, RC_OK, 3, 1},        {kPlace, 6, 2, RC_OK, 6, 2},  {kPlace, 7, 5, kWarn, 6, 5},
    {kPlace, 5, 0x8000, kWarn, 5, 6},     {kPlace, 0, 0, kWarn, 6, 6},        {kAlphaPlace, 1, 5, kWarn, 5, 5}, {kAlphaPlace, 2, 6, kWarn, 6, 6},
    {kAlphaPlace, 1, 3, kWarn, 5, 5},     {kAlphaPlace, 2, 1, kWarn, 5, 5},   {kAlphaPlace, 3, 1, kWarn, 3, 2}, {kAlphaPlace, 6, 1, kWarn, 6, 2},
    {kAlphaPlace, 4, 4, RC_OK, 4, 4},     {kAlphaPlace, 5, 2, RC_OK, 5, 2},   {kAlphaPlace, 3, 6, RC_OK, 3, 6}, {kTile, 1, 3, kWarn, 5, 3},
    {kTile, 2, 2, kWarn, 5, 2},           {kTile, 3, 1, RC_OK, 3, 1},         {kTile, 6, 6, RC_OK, 6, 6},   {kAlphaTile, 2, 6, kWarn, 5, 6},
    {kAlphaTile, 4, 1, RC_OK, 4, 1},      {kAlphaTile, 9, 9, kWarn, 6, 6},
};

}  // namespace

TEST(CompositeQuery, PairsOfCodes) {
  for (const QueryCase& q : kQueries) {
    uint32_t d = q.dst, s = q.src;
    EXPECT_EQ(Call(q.op, IMG_FORMAT_QUERY(&d), IMG_FORMAT_QUERY(&s)), q.rc) << "op " << q.op << " asked " << q.dst << "," << q.src;
    EXPECT_EQ(d, q.dstAfter) << "op " << q.op << " asked " << q.dst << "," << q.src;
    EXPECT_EQ(s, q.srcAfter) << "op " << q.op << " asked " << q.dst << "," << q.src;
  }
}

TEST(CompositeQuery, OneRealPageIsNeverWritten) {
  PagePtr rgb = MakePage(RandomPicture(PF_RGB24, 4, 4, 1));
  const Picture before = ReadPicture(rgb.get());
  // Placing a 24-bit page onto a 1-bit page asks for conversion: 5 for the destination.
  uint32_t d = PF_BILEVEL;
  EXPECT_EQ(Call(kPlace, IMG_FORMAT_QUERY(&d), rgb.get()), kWarn);
  EXPECT_EQ(d, PF_RGB24);
  uint32_t s = PF_INDEXED8;
  EXPECT_EQ(Call(kPlace, rgb.get(), IMG_FORMAT_QUERY(&s)), RC_OK);
  EXPECT_EQ(s, uint32_t(PF_INDEXED8));
  // A vector page asks for 6 on its side, which is not written.
  Rec(rgb.get())->format = PF_VECTOR;
  s = PF_RGB24;
  EXPECT_EQ(Call(kTile, IMG_FORMAT_QUERY(&s), rgb.get()), kWarn);
  EXPECT_EQ(s, uint32_t(PF_RGB24));
  EXPECT_EQ(Rec(rgb.get())->format, uint32_t(PF_VECTOR));
  Rec(rgb.get())->format = PF_RGB24;
  EXPECT_TRUE(ReadPicture(rgb.get()) == before);
  // Words that are neither a page nor a code.
  for (uint32_t bad : {0x10000u, 0x80000000u}) {
    uint32_t w = bad;
    EXPECT_EQ(Call(kPlace, IMG_FORMAT_QUERY(&w), rgb.get()), RC_INVALID_ARG);
    EXPECT_EQ(w, bad);
  }
}

// The engine on stores over caller memory, rows going down or up, as a source and as a
// destination, against the same copy between pages.
TEST(CompositeEngine, StoresOverCallerMemoryEitherWayUp) {
  const Picture pagePic = RandomPicture(PF_RGBA32, 9, 6, 3);
  PagePtr page = MakePage(pagePic);
  zor::Page* p = Rec(page.get());
  for (int64_t direction : {1, -1}) {
    const uint32_t w = 5, h = 4, stride = 16;  // 24-bit rows padded to 4 bytes
    std::vector<uint8_t> memory(stride * h, 0x5A);
    uint8_t* first = direction > 0 ? memory.data() : memory.data() + (h - 1) * stride;
    DFrameBuffer* fb = DUserMemFrameBuffer_New();
    ASSERT_TRUE(fb);
    ASSERT_EQ(DUserMemFrameBuffer_Init(fb, w, h, 24, direction * stride, first), RC_OK);
    zor::PixelSurface dib;
    dib.format = PF_RGB24;
    dib.frameBuffer = fb;
    // Page area (3, 1, 8, 5) into the whole wrapper.
    const ZB_RECT all{0, 0, int32_t(w), int32_t(h)};
    ASSERT_EQ(zor::PlacePixels(dib, all, zor::SurfaceOf(p), 3, 1, 3, nullptr, zor::Progress::kTicks), RC_OK);
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* row = first + direction * int64_t(y) * stride;
      for (uint32_t x = 0; x < w; ++x)
        for (uint32_t c = 0; c < 3; ++c) ASSERT_EQ(row[3 * x + c], pagePic.At(x + 3, y + 1)[c]) << x << "," << y << " direction " << direction;
      EXPECT_EQ(row[15], 0x5A) << "row padding stays";
    }
    // Back into the page at (1, 2) with alpha 255 set by the conversion.
    for (uint8_t& b : memory) b = uint8_t(b ^ 0xFF);
    const ZB_RECT at{1, 2, 1 + int32_t(w), 2 + int32_t(h)};
    ASSERT_EQ(zor::PlacePixels(zor::SurfaceOf(p), at, dib, 0, 0, 3, &p->callback, zor::Progress::kTicks), RC_OK);
    const Picture got = ReadPicture(page.get());
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* row = first + direction * int64_t(y) * stride;
        const uint8_t want[4] = {row[3 * x], row[3 * x + 1], row[3 * x + 2], 255};
        ASSERT_EQ(memcmp(got.At(x + 1, y + 2), want, 4), 0) << x << "," << y << " direction " << direction;
      }
    WritePicture(page.get(), pagePic);
    zb_Release(fb);
  }
}

// Each allocation in turn fails: the call reports RC_OUT_OF_MEMORY (or succeeds by
// another road), leaks nothing and leaves the destination as it was.
TEST(CompositeEngine, AllocationFailuresLeakNothingAndChangeNothing) {
  const Picture pic = RandomPicture(PF_RGB24, 40, 30, 1);
  const Picture gray = RandomPicture(PF_GRAYALPHA16, 7, 5, 2);
  PagePtr page = MakePage(pic), tile = MakePage(gray);
  const ZB_RECT moved{3, 2, 40, 30};
  const std::pair<const char*, std::function<ZRESULT()>> calls[] = {
      {"place onto itself", [&] { return IMG_PagePlace(page.get(), &moved, page.get(), 0, 0, 0); }},
      {"alpha place onto itself", [&] { return IMG_PageAlphaPlace(page.get(), &moved, page.get(), 0, 0, 99, 0); }},
      {"alpha tile", [&] { return IMG_PageAlphaTile(page.get(), nullptr, tile.get(), nullptr, nullptr, 99, 4); }},
      {"raster operation with itself", [&] { return IMG_PageRop3(page.get(), &moved, page.get(), 0, 0, 0, tile.get(), 0, 0, 0, 0xE2, 0); }},
      {"blend with itself", [&] { return IMG_PageBlend(page.get(), &moved, page.get(), 0, 0, IMG_BLEND_SOFT_LIGHT, 0); }},
      {"channel copy within the page", [&] { return IMG_PageCopyChannel(page.get(), 0, page.get(), 2, &moved, nullptr); }},
      {"clone", [&] {
         HPAGE clone = nullptr;
         const ZRESULT rc = IMG_PageClone(page.get(), &clone, &moved);
         IMG_PageDestroy(clone);
         return rc;
       }},
  };
  for (const auto& [what, call] : calls) {
    for (uint64_t n = 1;; ++n) {
      ASSERT_LT(n, 100u) << what;
      WritePicture(page.get(), pic);
      const Picture before = ReadPicture(page.get());
      const int64_t live = MKGetLiveBlocks();
      MKSetAllocFailure(n, 0);
      const ZRESULT rc = call();
      const bool met = MKSetAllocFailure(0, 0) >= n;
      EXPECT_EQ(MKGetLiveBlocks(), live) << what << ", allocation " << n;
      if (!met) {
        EXPECT_EQ(rc, RC_OK) << what;
        break;
      }
      if (rc == RC_OK) continue;  // another road (a store that falls back to a file)
      EXPECT_EQ(rc, RC_OUT_OF_MEMORY) << what << ", allocation " << n;
      EXPECT_TRUE(ReadPicture(page.get()) == before) << what << ", allocation " << n;
    }
  }
}
