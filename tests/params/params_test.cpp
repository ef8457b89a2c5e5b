// A page's format parameters through the exports: typed get and set, retyping, the
// counted getters, listing, copying, and the correction against a format's save
// parameters (the bitmap format, index 0).
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "zorcodec40.h"
#include "zorlib40.h"

namespace {

constexpr uint32_t kBmp = 0;
// The value that the IMG_KEY_FORMAT entry must hold after a fill or a correction, whatever stood
// there before.
constexpr uint32_t kBmpId = 0x424D5020;
const uint32_t kGray = IMG_KEY('G', 'R', 'A', 'Y'), kDither = IMG_KEY('D', 'I', 'T', 'H'), kComp = IMG_KEY('C', 'O', 'M', 'P'), kAlpha = IMG_KEY('A', 'L', 'F', 'A');
// A key the bitmap format does not describe. Filling the defaults drops such an entry, while a
// correction keeps it.
const uint32_t kOther = IMG_KEY('A', 'B', 'C', 'D');

// The caller owns the page and must pass it to IMG_PageDestroy. If creation fails, the test is
// marked failed and the result is null.
HPAGE NewPage(uint32_t format = PF_RGB24) {
  HPAGE page = nullptr;
  EXPECT_EQ(IMG_PageCreateNew(2, 2, format, 0, &page), RC_OK);
  return page;
}

// Widens byte by byte, so it suits plain ASCII text only. The terminating 0 is part of the vector:
// comparisons with the result check the terminator too, and data() can be passed as a C string
// until the end of the statement.
std::vector<zb_wchar> W(const char* s) {
  std::vector<zb_wchar> w;
  for (; *s; ++s) w.push_back(zb_wchar(*s));
  w.push_back(0);
  return w;
}

// The whole list as key -> (type, long value or 0).
std::map<uint32_t, std::pair<uint32_t, int32_t>> Entries(HPAGE page) {
  // Lists by index and then reads by key. Doubles, strings and byte blocks appear with the value
  // 0, so two equal maps prove equal keys, types and long values but say nothing about the
  // contents of the other types.
  std::map<uint32_t, std::pair<uint32_t, int32_t>> m;
  uint32_t count = 0;
  EXPECT_EQ(IMG_PageGetFormatParamsCount(page, &count), RC_OK);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t type = 0, key = 0;
    EXPECT_EQ(IMG_PageGetFormatParamTypeID(page, i, &type, &key), RC_OK);
    int32_t v = 0;
    if (type == IMG_PARAM_LONG) IMG_PageGetFormatLongParameter(page, key, &v);
    m[key] = {type, v};
  }
  return m;
}

TEST(Params, TypedGettersSeeOnlyTheirType) {
  HPAGE page = NewPage();
  ASSERT_EQ(IMG_PageSetFormatDoubleParameter(page, kOther, 2.5), RC_OK);
  // A recognisable start value: the check for 7 further down shows that a refused get leaves the
  // output alone.
  int32_t l = 7;
  double d = 0;
  EXPECT_EQ(IMG_PageGetFormatLongParameter(page, kOther, &l), RC_PARAMETER_NOT_SET) << "a double is not a long";
  EXPECT_EQ(l, 7);
  EXPECT_EQ(IMG_PageGetFormatDoubleParameter(page, kOther, &d), RC_OK);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(IMG_PageGetFormatDoubleParameter(page, kOther, nullptr), RC_OK) << "value optional";
  // The counted getters return a length on success, yet for an entry of another type they give the
  // same RC_PARAMETER_NOT_SET code as the plain ones.
  EXPECT_EQ(IMG_PageGetFormatStringParameterW(page, kOther, nullptr, 0), RC_PARAMETER_NOT_SET);
  EXPECT_EQ(IMG_PageGetFormatUnknownParameter(page, kOther, nullptr, 0), RC_PARAMETER_NOT_SET);
  EXPECT_EQ(IMG_PageGetFormatLongParameter(page, IMG_KEY('N', 'O', 'N', 'E'), &l), RC_PARAMETER_NOT_SET);

  // A string over a long of the same key retypes the one entry.
  ASSERT_EQ(IMG_PageSetFormatLongParameter(page, kAlpha, 1), RC_OK);
  ASSERT_EQ(IMG_PageSetFormatStringParameterW(page, kAlpha, W("text").data()), RC_OK);
  // Two entries are left: the double under kOther and the single, now string, entry under kAlpha.
  auto entries = Entries(page);
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[kAlpha].first, IMG_PARAM_STRING);
  uint32_t type = 0;
  EXPECT_EQ(IMG_PageGetFormatParamType(page, kAlpha, &type), RC_OK);
  EXPECT_EQ(type, IMG_PARAM_STRING);
  EXPECT_EQ(IMG_PageGetFormatParamType(page, IMG_KEY('N', 'O', 'N', 'E'), &type), RC_PARAMETER_NOT_SET);
  IMG_PageDestroy(page);
}

TEST(Params, CountedGettersCopyWhatFits) {
  HPAGE page = NewPage();
  ASSERT_EQ(IMG_PageSetFormatStringParameterW(page, kOther, W("hello").data()), RC_OK);
  // The result counts the terminator: "hello" needs 6. Size 0 writes nothing and reports the full
  // 6, with or without a buffer. Otherwise the text is cut to fit and still terminated: size 3
  // gives "he" plus the 0 and returns 3, size 1 gives the 0 alone, and size 50 copies and returns
  // just 6.
  struct Case {
    int32_t size;
    bool buffer;
    ZRESULT result;
    const char* text;
  } cases[] = {{0, false, 6, ""}, {0, true, 6, ""}, {1, true, 1, ""}, {3, true, 3, "he"}, {6, true, 6, "hello"}, {50, true, 6, "hello"}};
  for (const Case& c : cases) {
    zb_wchar buffer[64];
    // The filler makes sure that the terminator after a copied text comes from the getter. The
    // first element is then set to 0, because the calls with size 0 write nothing and the
    // comparison expects an empty text there.
    std::fill(std::begin(buffer), std::end(buffer), zb_wchar('#'));
    buffer[0] = 0;
    EXPECT_EQ(IMG_PageGetFormatStringParameterW(page, kOther, c.buffer ? buffer : nullptr, c.size), c.result) << "size " << c.size;
    EXPECT_EQ(std::vector<zb_wchar>(buffer, buffer + strlen(c.text) + 1), W(c.text)) << "size " << c.size;
  }

  const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(IMG_PageSetFormatUnknownParameter(page, kComp, bytes, 10), RC_OK);
  uint8_t out[16] = {};
  // Byte blocks follow the same counting but without a terminator: null and 0 ask for the full
  // length of 10, a buffer of 4 receives the first four bytes and returns 4, and a buffer of 16
  // receives all 10.
  EXPECT_EQ(IMG_PageGetFormatUnknownParameter(page, kComp, nullptr, 0), 10u);
  EXPECT_EQ(IMG_PageGetFormatUnknownParameter(page, kComp, out, 4), 4u);
  EXPECT_EQ(memcmp(out, bytes, 4), 0);
  EXPECT_EQ(out[4], 0) << "nothing past the buffer's size";
  EXPECT_EQ(IMG_PageGetFormatUnknownParameter(page, kComp, out, 16), 10u);
  EXPECT_EQ(memcmp(out, bytes, 10), 0);
  IMG_PageDestroy(page);
}

TEST(Params, ListingClearingAndCopying) {
  HPAGE page = NewPage(), other = NewPage();
  // Inserted out of order, listed by key.
  const uint32_t keys[] = {IMG_KEY('Z', 'Z', 'Z', 'Z'), IMG_KEY('A', 'A', 'A', 'A'), IMG_KEY('M', 'M', 'M', 'M')};
  for (uint32_t k : keys) ASSERT_EQ(IMG_PageSetFormatLongParameter(page, k, int32_t(k & 0xFF)), RC_OK);
  uint32_t count = 0, type = 0, key = 0;
  EXPECT_EQ(IMG_PageGetFormatParamsCount(page, &count), RC_OK);
  ASSERT_EQ(count, 3u);
  std::vector<uint32_t> listed;
  for (uint32_t i = 0; i < count; ++i) {
    ASSERT_EQ(IMG_PageGetFormatParamTypeID(page, i, &type, &key), RC_OK);
    listed.push_back(key);
  }
  // The order is that of the key values, AAAA, MMMM, ZZZZ, and not the order of insertion. Indexes
  // run from 0 to count - 1, so index 3 is refused below.
  EXPECT_EQ(listed, (std::vector<uint32_t>{keys[1], keys[2], keys[0]}));
  EXPECT_EQ(IMG_PageGetFormatParamTypeID(page, 3, &type, &key), RC_INVALID_ARG);
  // Both outputs are optional; with two nulls the call merely checks that the index is valid.
  EXPECT_EQ(IMG_PageGetFormatParamTypeID(page, 0, nullptr, nullptr), RC_OK);

  // A deep copy: the source's string can change without touching the copy.
  ASSERT_EQ(IMG_PageSetFormatStringParameterW(page, kOther, W("abc").data()), RC_OK);
  // Gives the target an entry the source lacks, to show that copying replaces the list and does
  // not merge into it.
  ASSERT_EQ(IMG_PageSetFormatLongParameter(other, kGray, 1), RC_OK);
  ASSERT_EQ(IMG_PageCopyFormatParams(other, page), RC_OK);
  ASSERT_EQ(IMG_PageSetFormatStringParameterW(page, kOther, W("xyz").data()), RC_OK);
  zb_wchar text[8] = {};
  // Four units: the three letters and the terminator. The old text "abc" must still be here,
  // although the source now holds "xyz".
  EXPECT_EQ(IMG_PageGetFormatStringParameterW(other, kOther, text, 8), 4u);
  EXPECT_EQ(std::vector<zb_wchar>(text, text + 4), W("abc"));
  EXPECT_EQ(Entries(other).count(kGray), 0u) << "the target's own entries are replaced";
  // Copying a page onto itself must not empty the list before reading it: the three longs and the
  // string under kOther are all still there.
  EXPECT_EQ(IMG_PageCopyFormatParams(page, page), RC_OK);
  EXPECT_EQ(Entries(page).size(), 4u);

  EXPECT_EQ(IMG_PageClearFormatParameterValue(page, kOther), RC_OK);
  EXPECT_EQ(IMG_PageClearFormatParameterValue(page, kOther), RC_OK) << "absent is fine";
  EXPECT_EQ(Entries(page).size(), 3u);
  EXPECT_EQ(IMG_PageClearFormatParams(page), RC_OK);
  EXPECT_EQ(Entries(page).size(), 0u);
  IMG_PageDestroy(page);
  IMG_PageDestroy(other);
}

TEST(Params, ForeignHandlesAreRefused) {
  // Readable memory that is no page, so the library can look at the handle before refusing it.
  // Together with null it covers both kinds of wrong handle.
  uint32_t notAPage[400] = {0x11111111};
  HPAGE bad = reinterpret_cast<HPAGE>(notAPage);
  HPAGE page = NewPage();
  int32_t l;
  double d;
  uint32_t u;
  for (HPAGE h : {HPAGE(nullptr), bad}) {
    EXPECT_EQ(IMG_PageGetFormatLongParameter(h, kOther, &l), RC_INVALID_ARG);
    EXPECT_EQ(IMG_PageGetFormatDoubleParameter(h, kOther, &d), RC_INVALID_ARG);
    EXPECT_EQ(IMG_PageGetFormatStringParameterW(h, kOther, nullptr, 0), RC_INVALID_ARG);
    EXPECT_EQ(IMG_PageGetFormatUnknownParameter(h, kOther, nullptr, 0), RC_INVALID_ARG);
    EXPECT_EQ(IMG_PageSetFormatLongParameter(h, kOther, 1), RC_INVALID_ARG);
    EXPECT_EQ(IMG_PageSetFormatDoubleParameter(h, kOther, 1), RC_INVALID_ARG);
    EXPECT_EQ(IMG_PageSetFormatStringParameterW(h, kOther, W("x").data()), RC_INVALID_ARG);
    EXPECT_EQ(IMG_PageSetFormatUnknownParameter(h, kOther, &u, 4), RC_INVALID_ARG);
    EXPECT_EQ(IMG_PageClearFormatParameterValue(h, kOther), RC_INVALID_ARG);
    EXPECT_EQ(IMG_PageClearFormatParams(h), RC_INVALID_ARG);
    // The copy takes two pages and has to check both, so the wrong handle is tried once as the
    // target and once as the source, each time beside a good page.
    EXPECT_EQ(IMG_PageCopyFormatParams(h, page), RC_INVALID_ARG);
    EXPECT_EQ(IMG_PageCopyFormatParams(page, h), RC_INVALID_ARG);
    EXPECT_EQ(IMG_PageGetFormatParamsCount(h, &u), RC_INVALID_ARG);
    EXPECT_EQ(IMG_PageGetFormatParamType(h, kOther, &u), RC_INVALID_ARG);
    EXPECT_EQ(IMG_PageGetFormatParamTypeID(h, 0, &u, &u), RC_INVALID_ARG);
    EXPECT_EQ(IMG_PageFillDefaultFormatParams(h, kBmp), RC_INVALID_ARG);
    EXPECT_EQ(IMG_PageCorrectFormatParams(h, kBmp), RC_INVALID_ARG);
  }
  // Here the page is good and only the format index is wrong. The count itself is the first index
  // past the end.
  EXPECT_EQ(IMG_PageFillDefaultFormatParams(page, IMG_GetSupportedFormatsCount()), RC_INVALID_ARG);
  EXPECT_EQ(IMG_PageCorrectFormatParams(page, 0xFFFFFFFFu), RC_INVALID_ARG);
  IMG_PageDestroy(page);
}

// ---- Correction against the bitmap format ----------------------------------------------

// The default of a bitmap save description (top level, or below the image type `itype`).
int32_t BmpSaveDefault(uint32_t key, int32_t itype = 0) {
  // The first call, with no buffer, returns the number of bytes needed. The block is made of
  // 64-bit words so that the structures read from it are aligned, and the size is rounded up: 20
  // bytes would take (20 + 7) / 8 = 3 words.
  ZRESULT size = IMG_GetFormatSaveParams(kBmp, nullptr, 0);
  std::vector<uint64_t> block((size + 7) / 8);
  EXPECT_EQ(IMG_GetFormatSaveParams(kBmp, block.data(), size), size);
  // The block is checked as a whole before any description in it is followed.
  EXPECT_TRUE(zc::ValidateParamBlock(block.data(), size));
  zc::DescRange range = zc::Descriptions(block.data());
  // Options such as Dither or Grayscale hang below one value of the image type, so the search
  // first finds that value and then goes down into its own descriptions. With itype 0 it stays at
  // the top level, where the resolutions are.
  if (itype) {
    const FormatParamDesc* d = zc::FindDescription(range, IMG_KEY_IMAGE_TYPE);
    const FormatParamValue* v = d ? zc::FindValue(*d, itype) : nullptr;
    EXPECT_NE(v, nullptr) << "image type " << itype;
    // EXPECT_NE records the failure but does not stop the function, so a null must be caught here
    // before it is followed. -999 merely gives the caller something to compare.
    if (!v) return -999;
    range = zc::SubDescriptions(*v);
  }
  const FormatParamDesc* d = zc::FindDescription(range, key);
  EXPECT_NE(d, nullptr);
  // The default is returned by value, so nothing handed out refers to the block, which is freed on
  // return.
  return d ? d->defaultLong : -999;
}

using Map = std::map<uint32_t, std::pair<uint32_t, int32_t>>;
std::pair<uint32_t, int32_t> Long(int32_t v) { return {IMG_PARAM_LONG, v}; }

TEST(Correction, FillDefaultsBuildsTheFormatsListForThePage) {
  HPAGE page = NewPage(PF_RGB24);
  // This entry must be gone after the fill, which builds a new list. The expected map below has no
  // kOther in it.
  ASSERT_EQ(IMG_PageSetFormatLongParameter(page, kOther, 5), RC_OK);
  ASSERT_EQ(IMG_PageFillDefaultFormatParams(page, kBmp), RC_OK);
  // 24-bit pages save as image type 16, whose only option is Grayscale.
  EXPECT_EQ(Entries(page), (Map{{IMG_KEY_FORMAT, Long(int32_t(kBmpId))},
                                {IMG_KEY_IMAGE_TYPE, Long(16)},
                                {IMG_KEY_DPIX, Long(BmpSaveDefault(IMG_KEY_DPIX))},
                                {IMG_KEY_DPIY, Long(BmpSaveDefault(IMG_KEY_DPIY))},
                                {kGray, Long(BmpSaveDefault(kGray, 16))}}));

  // A 1-bit page: image type 2 and its options Dither and Grayscale.
  HPAGE bilevel = NewPage(PF_BILEVEL);
  ASSERT_EQ(IMG_PageFillDefaultFormatParams(bilevel, kBmp), RC_OK);
  Map m = Entries(bilevel);
  EXPECT_EQ(m[IMG_KEY_IMAGE_TYPE], Long(2));
  // Each count is 0 or 1, so a sum of 2 means that both options are present.
  EXPECT_EQ(m.count(kDither) + m.count(kGray), 2u);
  IMG_PageDestroy(page);
  IMG_PageDestroy(bilevel);
}

TEST(Correction, KeepsAcceptableValuesAndReplacesTheRest) {
  // An image type passes through up to three stages: an accepted one stays (21), one with a
  // substitute becomes that (7 gives 9, 17 gives 16), and one with neither, or a missing one, is
  // replaced by the type for the page's own format, which is 16 for a 24-bit page.
  struct Case {
    const char* what;
    int32_t itype;  // 0: none set
    int32_t want;
  } cases[] = {
      {"accepted type stays", 21, 21},
      {"7 cannot be written: its substitute", 7, 9},
      {"17 cannot be written: its substitute", 17, 16},
      {"no substitute: the page format's type", 23, 16},
      {"none: the page format's type", 0, 16},
  };
  for (const Case& c : cases) {
    // Each case gets a new page, since a correction changes the list and would hand its result to
    // the next case.
    HPAGE page = NewPage(PF_RGB24);
    if (c.itype) {
      ASSERT_EQ(IMG_PageSetFormatLongParameter(page, IMG_KEY_IMAGE_TYPE, c.itype), RC_OK);
    }
    ASSERT_EQ(IMG_PageCorrectFormatParams(page, kBmp), RC_OK) << c.what;
    int32_t v = 0;
    EXPECT_EQ(IMG_PageGetFormatLongParameter(page, IMG_KEY_IMAGE_TYPE, &v), RC_OK);
    EXPECT_EQ(v, c.want) << c.what << ": have " << v << ", want " << c.want;
    IMG_PageDestroy(page);
  }

  HPAGE page = NewPage(PF_INDEXED8);
  // A wrong format id is overwritten with the bitmap's. The lines that follow mix values to keep
  // with values to replace, so one call shows both.
  ASSERT_EQ(IMG_PageSetFormatLongParameter(page, IMG_KEY_FORMAT, 0x11111111), RC_OK);
  ASSERT_EQ(IMG_PageSetFormatLongParameter(page, IMG_KEY_IMAGE_TYPE, 7), RC_OK);
  ASSERT_EQ(IMG_PageSetFormatLongParameter(page, IMG_KEY_DPIX, 300), RC_OK);
  // The number would be acceptable, but it is stored as a double where a long is expected. The
  // type alone makes the correction put the default in its place, while the long 300 for the other
  // axis stays.
  ASSERT_EQ(IMG_PageSetFormatDoubleParameter(page, IMG_KEY_DPIY, 300.0), RC_OK);
  ASSERT_EQ(IMG_PageSetFormatLongParameter(page, kComp, 0x8005), RC_OK);
  ASSERT_EQ(IMG_PageSetFormatLongParameter(page, kDither, 7), RC_OK);
  // Unlike the fill, a correction leaves an entry the format does not know: 42 is still in the
  // expected map.
  ASSERT_EQ(IMG_PageSetFormatLongParameter(page, kOther, 42), RC_OK);
  ASSERT_EQ(IMG_PageCorrectFormatParams(page, kBmp), RC_OK);
  // Type 9's options: Compression (Run-Length kept), Dither (7 is not 0 or 1), Grayscale.
  EXPECT_EQ(Entries(page), (Map{{IMG_KEY_FORMAT, Long(int32_t(kBmpId))},
                                {IMG_KEY_IMAGE_TYPE, Long(9)},
                                {IMG_KEY_DPIX, Long(300)},
                                {IMG_KEY_DPIY, Long(BmpSaveDefault(IMG_KEY_DPIY))},
                                {kComp, Long(0x8005)},
                                {kDither, Long(BmpSaveDefault(kDither, 9))},
                                {kGray, Long(BmpSaveDefault(kGray, 9))},
                                {kOther, Long(42)}}));
  IMG_PageDestroy(page);
}

// Snapshot of a list (keys, types, long values) to compare before and after.
TEST(Correction, FailuresLeaveTheListAsItWas) {
  HPAGE page = NewPage(PF_RGBA32);
  // Type 7 has to be changed to 9, so a correction stopped halfway would show up as a difference
  // from the list saved before.
  ASSERT_EQ(IMG_PageSetFormatLongParameter(page, IMG_KEY_IMAGE_TYPE, 7), RC_OK);
  ASSERT_EQ(IMG_PageSetFormatStringParameterW(page, kOther, W("keep").data()), RC_OK);
  const Map before = Entries(page);
  // Round n makes the nth allocation fail. Once the correction needs fewer than n allocations it
  // succeeds and the loop ends; every round before that must report out of memory and leave the
  // list alone.
  for (uint64_t n = 1; n < 100; ++n) {
    MKSetAllocFailure(n, 0);
    ZRESULT rc = IMG_PageCorrectFormatParams(page, kBmp);
    // The failure is switched off before anything else is called, so that the checks on the list
    // cannot run into it.
    MKSetAllocFailure(0, 0);
    if (rc == RC_OK) break;
    EXPECT_EQ(rc, RC_OUT_OF_MEMORY) << "allocation " << n;
    EXPECT_EQ(Entries(page), before) << "allocation " << n;
  }
  // Shows that the loop ended with a real correction: type 7 has become 9.
  EXPECT_EQ(Entries(page)[IMG_KEY_IMAGE_TYPE], Long(9));
  IMG_PageDestroy(page);
}

TEST(Params, CopySurvivesAllocationFailures) {
  HPAGE source = NewPage(), target = NewPage();
  ASSERT_EQ(IMG_PageSetFormatStringParameterW(source, kOther, W("text").data()), RC_OK);
  const uint8_t bytes[3] = {1, 2, 3};
  ASSERT_EQ(IMG_PageSetFormatUnknownParameter(source, kComp, bytes, 3), RC_OK);
  // The target starts with an entry of its own, so a copy that cleared the target before it had
  // everything ready would be noticed.
  ASSERT_EQ(IMG_PageSetFormatLongParameter(target, kGray, 1), RC_OK);
  const Map before = Entries(target);
  for (uint64_t n = 1; n < 100; ++n) {
    // Counted anew before each attempt. It is compared only after a failed copy, which must free
    // whatever it had already duplicated; a successful one may change the number of blocks, as the
    // target then holds other entries.
    int64_t live = MKGetLiveBlocks();
    MKSetAllocFailure(n, 0);
    ZRESULT rc = IMG_PageCopyFormatParams(target, source);
    MKSetAllocFailure(0, 0);
    if (rc == RC_OK) break;
    EXPECT_EQ(rc, RC_OUT_OF_MEMORY) << "allocation " << n;
    EXPECT_EQ(Entries(target), before) << "allocation " << n;
    EXPECT_EQ(MKGetLiveBlocks(), live) << "allocation " << n << " leaks";
  }
  EXPECT_EQ(Entries(target), Entries(source));
  IMG_PageDestroy(source);
  IMG_PageDestroy(target);
}

}  // namespace
