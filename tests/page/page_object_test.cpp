// Page creation, cloning, destruction and properties.
#include <cstring>

#include "page_test_util.h"

using namespace pagetest;

namespace {

// Exercises page creation, destruction, properties and cloning through the C interface.
// ExpectedFill predicts how a fill colour reads back in a given format, and PatternPage paints
// position-dependent pixels so that the clone test can tell a shifted copy from a correct one.
// Pages are held in PagePtr, which destroys them at scope end; raw handles appear where a call
// must fail or where an image takes the page over. KeepGoing returns 1 and only lends its address,
// which the property test stores on a page and reads back.
int ZB_CALL KeepGoing(uint32_t, uint32_t, uint64_t) { return 1; }
IMG_PROGRESS_FN const progress = KeepGoing;

// What GetPixel reports on a new page of each format filled with `colour` (0xAABBGGRR).
uint32_t ExpectedFill(uint32_t format, uint32_t colour) {
  // Palette pages report the index in the top byte, so the alpha of the fill colour is dropped:
  // 0x80336699 reads back as 0x00336699.
  const uint32_t rgb = colour & 0xFFFFFF;
  switch (format) {
    case PF_BILEVEL:
    case PF_INDEXED8: return rgb;  // palette entry 0, index 0 in the top byte
    // Only the low byte is spread over the three channels, so callers must pass a colour with
    // equal channels: 0x80444444 gives 0xFF444444 here and 0x80444444 for gray with alpha.
    case PF_GRAY8: return (colour & 0xFF) * 0x010101u | 0xFF000000u;
    case PF_GRAYALPHA16: return (colour & 0xFF) * 0x010101u | (colour & 0xFF000000u);
    case PF_RGB24: return rgb | 0xFF000000u;
    default: return colour;
  }
}

}  // namespace

TEST(PageCreate, EveryFormatIsFilledWithTheColour) {
  struct Case {
    // bpp is the depth that the block lock must report, not an input to the creation.
    uint32_t format, colour, bpp;
  };
  // Gray pages take only gray colours when adding to the palette (exact match).
  const Case cases[] = {{PF_BILEVEL, 0x80336699, 1},     {PF_INDEXED8, 0x80336699, 8}, {PF_GRAY8, 0x80444444, 8},
                        {PF_GRAYALPHA16, 0x80444444, 16}, {PF_RGB24, 0x80336699, 24},  {PF_RGBA32, 0x80336699, 32}};
  for (const Case& c : cases) {
    const uint32_t w = 13, h = 5;  // odd width: partial bytes for 1 bit, padding for all
    PagePtr page = NewPage(w, h, c.format, c.colour);
    ASSERT_TRUE(page) << c.format;
    uint32_t fw = 0, fh = 0, ff = 0;
    EXPECT_EQ(IMG_PageGetSize(page.get(), &fw, &fh), RC_OK);
    EXPECT_EQ(IMG_PageGetFormat(page.get(), &ff), RC_OK);
    EXPECT_EQ(fw, w);
    EXPECT_EQ(fh, h);
    EXPECT_EQ(ff, c.format);
    const uint32_t want = ExpectedFill(c.format, c.colour);
    // ASSERT ends the test at the first wrong pixel, which avoids 65 messages for one bad fill.
    for (uint32_t v : AllPixels(page.get())) ASSERT_EQ(v, want) << "format " << c.format << ": have " << std::hex << v << ", want " << want;
    // Starts at a value that is neither 0 nor 1, so the check below fails if the call writes
    // nothing.
    uint32_t inMemory = 7;
    EXPECT_EQ(IMG_PageIsInMemory(page.get(), &inMemory), RC_OK);
    EXPECT_EQ(inMemory, 1u);
    // Block lock reports the store's geometry.
    DBitsData bits = {};
    // A null rectangle locks the whole page. The lock must be given back with the same DBitsData
    // before the flags can return to 0.
    ASSERT_EQ(IMG_PageLockBlock(page.get(), nullptr, ZB_LOCK_READ, &bits), RC_OK);
    EXPECT_EQ(bits.bitsPerPixel, c.bpp);
    EXPECT_EQ(bits.stride % 4, 0) << "rows aligned to 4 bytes";
    uint32_t flags = 0;
    EXPECT_EQ(IMG_PageGetIntFlags(page.get(), &flags), RC_OK);
    // Compares the whole word rather than one bit, so any other flag set during the lock would
    // fail too.
    EXPECT_EQ(flags, IMG_PAGEFLAG_LOCKED);
    EXPECT_EQ(IMG_PageUnlockBlock(page.get(), &bits), RC_OK);
    EXPECT_EQ(IMG_PageGetIntFlags(page.get(), &flags), RC_OK);
    EXPECT_EQ(flags, 0u);
  }
}

TEST(PageCreate, PalettePagesStartWithTheColourAsOnlyEntry) {
  PagePtr page = NewPage(9, 3, PF_BILEVEL, 0xFFFFFFFF);
  // count goes in as the room in entries and comes back as the palette size. The entries start at
  // 1, so a skipped write shows.
  uint32_t entries[2] = {1, 1}, count = 2;
  ASSERT_EQ(IMG_PageGetPalette(page.get(), entries, &count), RC_OK);
  EXPECT_EQ(count, 2u) << "a bilevel palette has two places";
  // The alpha of 0xFFFFFFFF is not kept: the entry reads as 0x00FFFFFF.
  EXPECT_EQ(entries[0], 0x00FFFFFFu);
  // Only one entry is in use: index 1 cannot be resolved.
  EXPECT_EQ(IMG_PageSetPixelIndex(page.get(), 0, 0, 1), RC_INVALID_COLOR);
  // Setting index 0 on the same pixel succeeds, which ties the refusal above to the index and not
  // to the page or the position.
  EXPECT_EQ(IMG_PageSetPixelIndex(page.get(), 0, 0, 0), RC_OK);
}

TEST(PageCreate, RefusesBadFormatsAndEmptyAreas) {
  struct Case {
    uint32_t w, h, format;
    ZRESULT want;
  };
  // The bad formats come with a valid size and the bad sizes with a valid format, so each row has
  // one reason to fail. At 8 bits per pixel, a width of 0x80000000 needs 2^31 bytes, one more than
  // INT32_MAX; the last row needs about 2^66 bytes, more than 64 bits can count.
  const Case cases[] = {{4, 4, 0, RC_INVALID_PAGE_FORMAT},   {4, 4, 7, RC_INVALID_PAGE_FORMAT}, {4, 4, PF_VECTOR, RC_INVALID_PAGE_FORMAT},
                        {0, 4, PF_RGB24, RC_FAILED},         {4, 0, PF_BILEVEL, RC_FAILED},
                        {0x80000000u, 1, PF_GRAY8, RC_IMAGE_TOO_LARGE}, {0xFFFFFFFFu, 0xFFFFFFFFu, PF_RGBA32, RC_IMAGE_TOO_LARGE}};
  // Taken before the first failing call, so the comparison at the end covers the table and the
  // single calls after it.
  const int64_t live = MKGetLiveBlocks();
  for (const Case& c : cases) {
    HPAGE out = reinterpret_cast<HPAGE>(&out);  // must be overwritten
    EXPECT_EQ(IMG_PageCreateNew(c.w, c.h, c.format, 0, &out), c.want) << c.w << "x" << c.h << " format " << c.format;
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(IMG_PageCreateNew(4, 4, PF_RGB24, 0, nullptr), RC_INVALID_ARG);
  // Starts as null, so the later null check shows that no page was handed out, not that the
  // pointer was cleared.
  HPAGE out = nullptr;
  EXPECT_EQ(IMG_PageCreateNew(4, 4, PF_GRAY8, 0x00010203, &out), RC_INVALID_COLOR) << "a gray page takes gray colours only";
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(MKGetLiveBlocks(), live) << "failed creations leak nothing";
}

TEST(PageDestroy, RefusesForeignRecords) {
  // The 8-byte alignment lets the buffer be read as a record. Bytes after the first four are zero
  // through the initializer.
  alignas(8) unsigned char junk[1288] = {1, 2, 3, 4};
  EXPECT_EQ(IMG_PageDestroy(reinterpret_cast<HPAGE>(junk)), RC_INVALID_ARG);
}

TEST(PageProperties, NamesInBothForms) {
  PagePtr page = NewPage(2, 2, PF_RGB24, 0);
  // The text is a marker: with no name set the call returns 0 and must leave the buffer as it was.
  char a[16] = "untouched";
  EXPECT_EQ(IMG_PageGetNameA(page.get(), a, 16), 0u) << "no name yet";
  EXPECT_STREQ(a, "untouched");

  EXPECT_EQ(IMG_PageSetNameW(page.get(), W("Scan 12").c_str()), RC_OK);
  zb_wchar w[16] = {};
  // Returned lengths include the terminator: seven characters plus one give 8. A short buffer does
  // not change that number, so a caller can detect truncation by comparing it with the buffer
  // size.
  EXPECT_EQ(IMG_PageGetNameW(page.get(), w, 16), 8u);
  EXPECT_EQ(WStr(w), W("Scan 12"));
  EXPECT_EQ(IMG_PageGetNameW(page.get(), nullptr, 0), 8u) << "size query";
  // Filled with nonzero units, so the terminator found after "Sca" must have been written by the
  // call.
  zb_wchar small[4] = {9, 9, 9, 9};
  EXPECT_EQ(IMG_PageGetNameW(page.get(), small, 4), 8u);
  EXPECT_EQ(WStr(small), W("Sca")) << "truncated to size-1 and terminated";
  EXPECT_EQ(IMG_PageGetNameA(page.get(), a, 5), 8u);
  EXPECT_STREQ(a, "Scan");

  // Both forms share one name: this replaces the wide text set above, and the clearing below is
  // checked through the wide getter.
  EXPECT_EQ(IMG_PageSetNameA(page.get(), "front"), RC_OK);
  EXPECT_EQ(IMG_PageGetNameA(page.get(), a, 16), 6u);
  EXPECT_STREQ(a, "front");
  EXPECT_EQ(IMG_PageSetNameA(page.get(), nullptr), RC_OK);
  EXPECT_EQ(IMG_PageGetNameW(page.get(), w, 16), 0u) << "null text empties the name";
}

TEST(PageProperties, ResolutionColoursAndCallback) {
  PagePtr page = NewPage(2, 2, PF_GRAY8, 0);
  // Nonzero start values make sure that the zeros expected from a new page are really written.
  uint32_t x = 1, y = 1;
  EXPECT_EQ(IMG_PageGetDPI(page.get(), &x, &y), RC_OK);
  EXPECT_EQ(x, 0u);
  EXPECT_EQ(y, 0u);
  EXPECT_EQ(IMG_PageSetDPI(page.get(), 200, 150), RC_OK);
  // Only the vertical value changes, from 150 to 300; the horizontal one stays at 200.
  EXPECT_EQ(IMG_PageSetDPI(page.get(), 0, 300), RC_OK);
  // Each axis is read with the other pointer null, so both pointers are shown to be optional.
  EXPECT_EQ(IMG_PageGetDPI(page.get(), &x, nullptr), RC_OK);
  EXPECT_EQ(IMG_PageGetDPI(page.get(), nullptr, &y), RC_OK);
  EXPECT_EQ(x, 200u) << "zero leaves the axis alone";
  EXPECT_EQ(y, 300u);

  uint32_t c = 0;
  EXPECT_EQ(IMG_PageGetBgColor(page.get(), &c), RC_OK);
  EXPECT_EQ(c, 0xFF000000u);
  EXPECT_EQ(IMG_PageGetBgColor(page.get(), nullptr), RC_INVALID_ARG) << "pointer required";
  EXPECT_EQ(IMG_PageGetTransparentColor(page.get(), nullptr), RC_OK) << "pointer optional";
  // The top byte is stored as given: 0x12 and, for the transparent colour, 0x00 come back
  // unchanged instead of being forced to 0xFF.
  EXPECT_EQ(IMG_PageSetBgColor(page.get(), 0x12345678), RC_OK);
  EXPECT_EQ(IMG_PageSetTransparentColor(page.get(), 0x00ABCDEF), RC_OK);
  EXPECT_EQ(IMG_PageGetBgColor(page.get(), &c), RC_OK);
  EXPECT_EQ(c, 0x12345678u);
  EXPECT_EQ(IMG_PageGetTransparentColor(page.get(), &c), RC_OK);
  EXPECT_EQ(c, 0x00ABCDEFu);

  // Not null on purpose: the getter has to overwrite it with null while no callback is set.
  IMG_PROGRESS_FN fn = reinterpret_cast<IMG_PROGRESS_FN>(1);
  uint64_t user = 1;
  EXPECT_EQ(IMG_PageGetCallback(page.get(), &fn, &user), RC_OK);
  EXPECT_EQ(fn, nullptr);
  // The user value has different digits in both halves, so a cut to 32 bits would show.
  EXPECT_EQ(IMG_PageSetCallback(page.get(), progress, 0x1122334455667788ull), RC_OK);
  EXPECT_EQ(IMG_PageGetCallback(page.get(), &fn, &user), RC_OK);
  EXPECT_EQ(fn, progress);
  EXPECT_EQ(user, 0x1122334455667788ull);
  EXPECT_EQ(IMG_PageGetIntFlags(page.get(), nullptr), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageIsInMemory(page.get(), nullptr), RC_INVALID_ARG);
}

namespace {

// A page whose pixels all differ, so a misplaced copy shows.
PagePtr PatternPage(uint32_t format, uint32_t w, uint32_t h) {
  PagePtr page = NewPage(w, h, format, 0xFF000000);
  if (format == PF_BILEVEL) {
    uint32_t pal[2] = {0x000000, 0xFFFFFF};
    // A new palette page has one entry in use, so both must be set before index 1 is accepted
    // below.
    IMG_PageSetPalette(page.get(), pal, 2);
  }
  if (format == PF_INDEXED8) {
    uint32_t pal[256];
    for (uint32_t i = 0; i < 256; ++i) pal[i] = i * 0x010203u;
    IMG_PageSetPalette(page.get(), pal, 256);
  }
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // For the 29 x 7 page used below, v is unique. Equal sums need x to differ by 13 and y by 7,
      // but y ends at 6, and the sums above 255 (260, 261, 267, 274) wrap to 4, 5, 11 and 18,
      // which no other pixel reaches.
      const uint32_t v = (x * 7 + y * 13) & 0xFF;
      uint32_t colour, flags = IMG_RESOLVE_INDEX | IMG_COLOR_WITH_ALPHA;
      switch (format) {
        // Row 0 repeats 1 0 1 0 0. The period of 5 does not divide 8, so a copy that is off by one
        // byte changes the bits.
        case PF_BILEVEL: colour = ((x * 3 + y) % 5) < 2; break;
        case PF_INDEXED8: colour = v; break;
        case PF_GRAY8:
        // The gray level goes in as an index, with its complement as alpha: pixel (1, 0) has v = 7
        // and passes 0xF8000007.
        case PF_GRAYALPHA16: colour = v | ((255 - v) << 24); break;
        default:
          colour = v | ((x & 0xFF) << 8) | ((y & 0xFF) << 16) | ((v ^ 0x5A) << 24);
          // Index mode is refused on colour pages, so that flag is dropped here.
          flags = IMG_COLOR_WITH_ALPHA;
          break;
      }
      EXPECT_EQ(IMG_PageSetPixel(page.get(), int32_t(x), int32_t(y), colour, flags), RC_OK);
    }
  return page;
}

}  // namespace

TEST(PageClone, CopiesTheRectangleAndTheRecordButNotTheColours) {
  // Walks the numeric range, so it relies on the format constants being consecutive.
  for (uint32_t format = PF_BILEVEL; format <= PF_RGBA32; ++format) {
    const uint32_t w = 29, h = 7;
    PagePtr source = PatternPage(format, w, h);
    IMG_PageSetNameA(source.get(), "original");
    IMG_PageSetBgColor(source.get(), 0x11223344);
    IMG_PageSetTransparentColor(source.get(), 0x55667788);
    IMG_PageSetDPI(source.get(), 300, 600);
    // One snapshot serves three checks: the whole clone, the clipped part, and the source after
    // both clones.
    const std::vector<uint32_t> pixels = AllPixels(source.get());

    // Whole page.
    PagePtr whole;
    ASSERT_EQ(IMG_PageClone(source.get(), whole.out(), nullptr), RC_OK);
    EXPECT_EQ(AllPixels(whole.get()), pixels) << "format " << format;
    char name[16] = {};
    EXPECT_EQ(IMG_PageGetNameA(whole.get(), name, 16), 9u);
    EXPECT_STREQ(name, "original");
    uint32_t c = 0, dx = 0, dy = 0;
    IMG_PageGetBgColor(whole.get(), &c);
    EXPECT_EQ(c, 0xFF000000u) << "the clone has the creation background";
    IMG_PageGetTransparentColor(whole.get(), &c);
    EXPECT_EQ(c, 0xFF000000u);
    IMG_PageGetDPI(whole.get(), &dx, &dy);
    EXPECT_EQ(dx, 300u);
    EXPECT_EQ(dy, 600u);

    // A rectangle starting off a byte boundary, partly outside the page (clipped).
    const ZB_RECT rect = {3, 2, 40, 6};
    PagePtr part;
    ASSERT_EQ(IMG_PageClone(source.get(), part.out(), &rect), RC_OK);
    uint32_t pw = 0, ph = 0;
    IMG_PageGetSize(part.get(), &pw, &ph);
    // The right edge 40 is cut to 29, which leaves 26 columns; rows 2 to 5 fit. Pixel (0, 0) of
    // the part is therefore pixels[2 * 29 + 3], element 61.
    ASSERT_EQ(pw, w - 3);
    ASSERT_EQ(ph, 4u);
    for (uint32_t y = 0; y < ph; ++y)
      for (uint32_t x = 0; x < pw; ++x)
        ASSERT_EQ(Pixel(part.get(), int32_t(x), int32_t(y)), pixels[(y + 2) * w + x + 3]) << "format " << format << " at " << x << "," << y;
    // The source is untouched.
    EXPECT_EQ(AllPixels(source.get()), pixels);
  }
}

TEST(PageClone, RefusesEmptyRectanglesAndMissingArguments) {
  PagePtr source = NewPage(8, 8, PF_RGB24, 0);
  // In order: no width, no height, left beyond right, starting at the right edge, and ending where
  // the page begins. The last two are well formed but empty after clipping.
  const ZB_RECT cases[] = {{2, 2, 2, 5}, {2, 2, 5, 2}, {5, 5, 2, 7}, {8, 0, 12, 4}, {-5, -5, 0, 0}};
  for (const ZB_RECT& r : cases) {
    HPAGE out = reinterpret_cast<HPAGE>(&out);
    EXPECT_EQ(IMG_PageClone(source.get(), &out, &r), RC_INVALID_ARG) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(IMG_PageClone(source.get(), nullptr, nullptr), RC_INVALID_ARG);
}

TEST(PageDestroy, APageInsideAnImageStaysUsable) {
  HIMAGE image = nullptr;
  ASSERT_EQ(IMG_ImageCreateEmpty(&image), RC_OK);
  EXPECT_EQ(IMG_IsValidImageHandle(image), RC_OK);
  EXPECT_EQ(IMG_IsValidPageHandle(image), RC_INVALID_ARG);
  HPAGE page = nullptr;
  // Kept as a raw handle because the image takes ownership on insertion; the image's destruction
  // ends the test, and the page is not used after it.
  ASSERT_EQ(IMG_PageCreateNew(3, 3, PF_RGB24, 0x00112233, &page), RC_OK);
  ASSERT_EQ(IMG_ImageInsertPage(image, 0, page), RC_OK);
  EXPECT_EQ(IMG_PageDestroy(page), RC_OK) << "the image owns it: left alone";
  EXPECT_EQ(IMG_IsValidPageHandle(page), RC_OK);
  EXPECT_EQ(Pixel(page, 2, 2), 0xFF112233u);
  EXPECT_EQ(IMG_ImageDestroy(image), RC_OK);
}
