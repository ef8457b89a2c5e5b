// Fill_FormatParameters and the reader helpers of zorcodec40.h: the bitmap format's
// tables as the design check (a list whose values carry their own sub-parameters),
// the size-query convention, bounds, malformed tables, texts, and a validator that
// refuses damaged blocks before anything walks them.
#include <cmath>
#include <random>
#include <string>

#include "codec_test_util.h"

namespace {

// Packs four characters into one number with the first in the highest byte, so "GRAY" gives
// 0x47524159, the constant the C table writes out by hand. The char[5] reference rejects literals
// of another length at compile time, and the uint8_t casts keep a negative char from spilling sign
// bits into the higher bytes.
constexpr uint32_t Key(const char (&s)[5]) { return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3])); }

// Copies up to the terminating zero, giving an empty string for null. It has no length limit, so
// call it only on text from a block that has passed ValidateParamBlock.
std::u16string Text(const zb_wchar* t) {
  std::u16string s;
  if (t)
    for (; *t; ++t) s += char16_t(*t);
  return s;
}

// The bitmap format's save parameters, as its module declares them.
const FormatParameterValue kNoYes[] = {{0, 0, 0, "No"}, {1, 0, 0, "Yes"}};
const FormatParameterValue kCompression[] = {{1, 0, 0, "No Compressed"}, {0x8005, 0, 0, "Run-Length"}};
const FormatParameter kDither = {Key("DITH"), ZC_KIND_TEXT_LIST, "Dither", 0, 2, 0, nullptr, kNoYes};
const FormatParameter kGray = {Key("GRAY"), ZC_KIND_TEXT_LIST, "Grayscale", 0, 2, 0, nullptr, kNoYes};
const FormatParameter kAlpha = {Key("ALFA"), ZC_KIND_TEXT_LIST, "Alpha", 0, 2, 0, nullptr, kNoYes};
// The default of a list names an entry by its long value, not its position: 1 here is "No
// Compressed", the first entry.
const FormatParameter kComp = {Key("COMP"), ZC_KIND_TEXT_LIST, "Compression", 1, 2, 0, nullptr, kCompression};
const FormatParameter kSubMono[] = {kDither};
const FormatParameter kSubIndexed1[] = {kDither, kGray};
const FormatParameter kSubIndexed[] = {kComp, kDither, kGray};
const FormatParameter kSubColor[] = {kGray};
const FormatParameter kSubTrue32[] = {kAlpha, kGray};
// Each row is long value, sub-description count, double value, text and sub-descriptions. The
// count has to match the array by hand because the pointer carries no length. Values may share an
// array, as 5 and 9 share kSubIndexed; the block still holds a separate set for each of them.
const FormatParameterValue kImageTypes[] = {
    {1, 1, 0, "1 (Mono)", kSubMono},          {2, 2, 0, "1 (Indexed)", kSubIndexed1},   {5, 3, 0, "4 (Indexed)", kSubIndexed},
    {9, 3, 0, "8 (Indexed)", kSubIndexed},    {19, 1, 0, "15 (Hi-Color)", kSubColor},  {20, 1, 0, "16 (Hi-Color)", kSubColor},
    {16, 1, 0, "24 (True-Color)", kSubColor}, {21, 2, 0, "32 (True-Color)", kSubTrue32},
};
// The default 16 selects "24 (True-Color)" by its long value; there are just 8 entries, so it
// could not be an index.
const FormatParameter kSaveParams[] = {
    {Key("ITYP"), ZC_KIND_TEXT_LIST_SUB, "Image type", 16, 8, 0, nullptr, kImageTypes},
    {Key("DPIX"), ZC_KIND_LONG_RANGE, "X-DPI", 72, 0, 0, nullptr, nullptr, 1, 65535},
    {Key("DPIY"), ZC_KIND_LONG_RANGE, "Y-DPI", 72, 0, 0, nullptr, nullptr, 1, 65535},
};

// A block from Fill_FormatParameters in 8-byte aligned storage.
struct Block {
  // uint64_t elements give the 8-byte alignment the validator insists on. Copying a Block
  // duplicates these words, which lets the damage tests alter a copy and keep the original.
  std::vector<uint64_t> words;
  int32_t size = 0;
  const void* data() const { return words.data(); }
};
// Uses the two-call convention: a null buffer asks for the size, then the second call must return
// that same size. The checks are EXPECT because gtest's ASSERT macros need a function returning
// void; after a failed size query the Block comes back with no words.
Block Fill(const FormatParameter* table, uint32_t count) {
  Block b;
  b.size = Fill_FormatParameters(nullptr, table, count, 0);
  EXPECT_GT(b.size, 0);
  if (b.size <= 0) return b;
  // Rounds the byte count up to whole words, so 8 bytes take one word and 9 would take two.
  b.words.assign((size_t(b.size) + 7) / 8, 0);
  EXPECT_EQ(Fill_FormatParameters(b.words.data(), table, count, uint32_t(b.size)), b.size);
  return b;
}

// Walks everything a reader can reach and checks every record sits at an offset that
// is a multiple of 8; returns the number of descriptions seen.
size_t WalkAll(zc::DescRange range, const void* base) {
  size_t n = 0;
  // The texts read in this loop are thrown away. Reading them to their terminators is the purpose,
  // so that a memory checker can report one that runs outside the block.
  for (const FormatParamDesc& d : range) {
    ++n;
    // The offset is taken from the block's start, which is why base is handed down the recursion
    // unchanged.
    EXPECT_EQ((reinterpret_cast<uintptr_t>(&d) - reinterpret_cast<uintptr_t>(base)) % 8, 0u);
    (void)Text(zc::DescName(d));
    (void)Text(zc::DescDefaultText(d));
    for (const FormatParamValue& v : zc::Values(d)) {
      EXPECT_EQ((reinterpret_cast<uintptr_t>(&v) - reinterpret_cast<uintptr_t>(base)) % 8, 0u);
      (void)Text(zc::ValueText(v));
      // Recursion stops at values with an empty sub-range. Adding the nested result makes the
      // return value a count for the whole tree, not just for this level.
      n += WalkAll(zc::SubDescriptions(v), base);
    }
  }
  return n;
}

TEST(FormatParams, BitmapSaveTableRoundTrips) {
  Block b = Fill(kSaveParams, 3);
  // An ASSERT, since the rest of the test follows counts and offsets stored in the block.
  ASSERT_TRUE(zc::ValidateParamBlock(b.data(), size_t(b.size)));
  const FormatParamBlock* header = static_cast<const FormatParamBlock*>(b.data());
  EXPECT_EQ(header->count, 3u);
  EXPECT_EQ(header->size, uint32_t(b.size));
  // 3 top-level, 1+2+3+3+1+1+1+2 sub-descriptions.
  EXPECT_EQ(WalkAll(zc::Descriptions(b.data()), b.data()), 3u + 14u);

  zc::DescRange top = zc::Descriptions(b.data());
  const FormatParamDesc* itype = zc::FindDescription(top, Key("ITYP"));
  ASSERT_NE(itype, nullptr);
  EXPECT_EQ(itype->kind, ZC_KIND_TEXT_LIST_SUB);
  EXPECT_EQ(Text(zc::DescName(*itype)), u"Image type");
  EXPECT_EQ(itype->defaultLong, 16);
  ASSERT_EQ(itype->valueCount, 8u);
  size_t i = 0;
  for (const FormatParamValue& v : zc::Values(*itype)) {
    EXPECT_EQ(v.longValue, kImageTypes[i].longValue);
    // The expected text is widened char by char, which equals the UTF-8 conversion only because
    // these labels are ASCII.
    EXPECT_EQ(Text(zc::ValueText(v)), std::u16string(kImageTypes[i].text, kImageTypes[i].text + strlen(kImageTypes[i].text)));
    EXPECT_EQ(v.subCount, kImageTypes[i].subCount);
    ++i;
  }
  // "8 (Indexed)" carries Compression, Dither and Grayscale, in that order.
  const FormatParamValue* indexed8 = zc::FindValue(*itype, 9);
  // The lookup goes by long value: 9 is the entry labelled "8 (Indexed)".
  ASSERT_NE(indexed8, nullptr);
  std::vector<uint32_t> keys;
  for (const FormatParamDesc& d : zc::SubDescriptions(*indexed8)) keys.push_back(d.key);
  EXPECT_EQ(keys, (std::vector<uint32_t>{Key("COMP"), Key("DITH"), Key("GRAY")}));
  const FormatParamDesc* comp = zc::FindDescription(zc::SubDescriptions(*indexed8), Key("COMP"));
  ASSERT_NE(comp, nullptr);
  // A list kind accepts only its listed values: 0x8005 is an entry of kCompression, 2 is not,
  // though it lies between the two entries.
  EXPECT_TRUE(zc::AcceptsLong(*comp, 0x8005));
  EXPECT_FALSE(zc::AcceptsLong(*comp, 2));
  EXPECT_FALSE(zc::AcceptsDouble(*comp, 1.0)) << "a long kind takes no double";
  EXPECT_EQ(Text(zc::ValueText(*zc::FindValue(*comp, 0x8005))), u"Run-Length");
  EXPECT_EQ(zc::FindValue(*itype, 7), nullptr);
  EXPECT_FALSE(zc::AcceptsLong(*itype, 7));

  const FormatParamDesc* dpi = zc::FindDescription(top, Key("DPIY"));
  ASSERT_NE(dpi, nullptr);
  EXPECT_EQ(dpi->minLong, 1);
  EXPECT_EQ(dpi->maxLong, 65535);
  EXPECT_TRUE(zc::AcceptsLong(*dpi, 300));
  EXPECT_FALSE(zc::AcceptsLong(*dpi, 0));
  EXPECT_EQ(zc::KindEntryType(dpi->kind), 4u);
}

TEST(FormatParams, SizeQueryAndShortBuffers) {
  const int32_t need = Fill_FormatParameters(nullptr, kSaveParams, 3, 0);
  ASSERT_GT(need, 8);
  EXPECT_EQ(need % 8, 0);
  EXPECT_EQ(Fill_FormatParameters(nullptr, kSaveParams, 3, 12345), need) << "a null buffer ignores the size";
  // One word more than the block needs, so the last word shows whether a successful fill writes
  // past its end.
  std::vector<uint64_t> buf(size_t(need) / 8 + 1, 0xCDCDCDCDCDCDCDCDull);
  EXPECT_EQ(Fill_FormatParameters(buf.data(), kSaveParams, 3, uint32_t(need - 1)), int32_t(ZB_RC_BUFFER_TOO_SMALL));
  for (uint64_t w : buf) ASSERT_EQ(w, 0xCDCDCDCDCDCDCDCDull) << "a short buffer is not written";
  // need + 8 is exactly the size of buf. The return value stays need, so callers learn the bytes
  // used and not the capacity.
  EXPECT_EQ(Fill_FormatParameters(buf.data(), kSaveParams, 3, uint32_t(need + 8)), need) << "a larger buffer gets the same block";
  EXPECT_EQ(buf.back(), 0xCDCDCDCDCDCDCDCDull);

  // No parameters: the count alone (and the block size beside it).
  uint64_t small = ~0ull;
  EXPECT_EQ(Fill_FormatParameters(nullptr, nullptr, 0, 0), 8);
  // small starts with all bits set, so it validates only if the fill really wrote both header
  // fields. A null table is accepted here because the count is 0; with a count of 2 it is an
  // invalid argument.
  EXPECT_EQ(Fill_FormatParameters(&small, nullptr, 0, 8), 8);
  EXPECT_TRUE(zc::ValidateParamBlock(&small, 8));
  EXPECT_TRUE(zc::Descriptions(&small).empty());
}

// Kinds without a list carry their bounds, implicit ones included; the single text
// parameter of a metafile format has no bounds and no list.
TEST(FormatParams, BoundsByKind) {
  // Fields left out are zero, so the byte, short, long and plain double rows state no minimum or
  // maximum. The limits checked below for them therefore come from the kind.
  const FormatParameter table[] = {
      {1, ZC_KIND_BYTE, "b"},
      {2, ZC_KIND_SHORT, "s"},
      {3, ZC_KIND_LONG, "l"},
      {4, ZC_KIND_DOUBLE, "d", 0, 0, 1.5},
      {5, ZC_KIND_DOUBLE_RANGE, "r", 0, 0, 0.5, nullptr, nullptr, 0, 0, -0.25, 2.0},
      {Key("TX02"), ZC_KIND_STRING, "Description", 0, 0, 0, "none"},
  };
  Block b = Fill(table, 6);
  ASSERT_TRUE(zc::ValidateParamBlock(b.data(), size_t(b.size)));
  zc::DescRange r = zc::Descriptions(b.data());
  struct Edge {
    uint32_t key;
    int32_t inside, outside;
  };
  // Bytes take 0 to 255 and shorts -32768 to 32767. For key 3 no int32_t lies outside the range,
  // so its 0 is a filler that the test on the key skips.
  for (Edge e : {Edge{1, 255, 256}, Edge{1, 0, -1}, Edge{2, -32768, -32769}, Edge{2, 32767, 32768}, Edge{3, INT32_MIN, 0}}) {
    const FormatParamDesc* d = zc::FindDescription(r, e.key);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(zc::AcceptsLong(*d, e.inside)) << e.key << ": " << e.inside;
    if (e.key != 3) {
      EXPECT_FALSE(zc::AcceptsLong(*d, e.outside)) << e.key << ": " << e.outside;
    }
  }
  const FormatParamDesc* d = zc::FindDescription(r, 4);
  EXPECT_EQ(d->defaultDouble, 1.5);
  EXPECT_TRUE(zc::AcceptsDouble(*d, -10000.0));
  // A plain double is bounded too: -10000 is accepted and 10000.5 refused, although the table row
  // gives no range.
  EXPECT_FALSE(zc::AcceptsDouble(*d, 10000.5));
  d = zc::FindDescription(r, 5);
  EXPECT_TRUE(zc::AcceptsDouble(*d, -0.25));
  EXPECT_FALSE(zc::AcceptsDouble(*d, 2.01));
  EXPECT_FALSE(zc::AcceptsLong(*d, 1)) << "a double kind takes no long";
  d = zc::FindDescription(r, Key("TX02"));
  EXPECT_EQ(zc::KindEntryType(d->kind), 2u);
  EXPECT_EQ(Text(zc::DescName(*d)), u"Description");
  EXPECT_EQ(Text(zc::DescDefaultText(*d)), u"none");
}

TEST(FormatParams, TextsBecomeUtf16) {
  const FormatParameterValue values[] = {{1, 0, 0, "\xF0\x9F\x98\x80"}};  // U+1F600: a surrogate pair
  // The literal is split after \x9F because the following e is a hex digit and would otherwise be
  // read as part of the escape.
  const FormatParameter table[] = {{1, ZC_KIND_TEXT_LIST, "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC", 0, 1, 0, nullptr, values}};
  Block b = Fill(table, 1);
  ASSERT_TRUE(zc::ValidateParamBlock(b.data(), size_t(b.size)));
  const FormatParamDesc& d = *zc::Descriptions(b.data()).begin();
  EXPECT_EQ(Text(zc::DescName(d)), u"Gr\u00F6\u00DFe \u20AC");
  // Lengths count UTF-16 units without the terminator: 11 bytes of UTF-8 become 7 units here. The
  // emoji below is one character but has length 2.
  EXPECT_EQ(d.nameLength, 7u);
  const FormatParamValue& v = *zc::Values(d).begin();
  EXPECT_EQ(Text(zc::ValueText(v)), u"\U0001F600");
  EXPECT_EQ(v.textLength, 2u);
}

// Declared ahead of its definition because kLoopValue needs the address of kLoop, and kLoop in
// turn needs kLoopValue.
extern const FormatParameter kLoop[1];
const FormatParameterValue kLoopValue[] = {{1, 1, 0, "again", kLoop}};
const FormatParameter kLoop[1] = {{1, ZC_KIND_TEXT_LIST_SUB, "loop", 0, 1, 0, nullptr, kLoopValue}};

TEST(FormatParams, MalformedTablesAreRefused) {
  const FormatParameterValue one[] = {{1, 0, 0, "one"}};
  const FormatParameterValue noText[] = {{1, 0, 0, nullptr}};
  const FormatParameterValue missingSubs[] = {{1, 2, 0, "x", nullptr}};
  const FormatParameterValue badText[] = {{1, 0, 0, "\xFE"}};
  struct Bad {
    const char* why;
    FormatParameter p;
  };
  // Each row breaks a rule in an otherwise small description. Among the texts, C0 AF spells "/" in
  // two bytes where one suffices, ED A0 80 would be the surrogate U+D800, and F4 90 80 80 would be
  // U+110000.
  const Bad cases[] = {
      {"kind 0", {1, 0, "a"}},
      {"kind 11", {1, 11, "a"}},
      {"no name", {1, ZC_KIND_LONG, nullptr}},
      {"list on a string", {1, ZC_KIND_STRING, "a", 0, 1, 0, nullptr, one}},
      {"list on a range", {1, ZC_KIND_LONG_RANGE, "a", 0, 1, 0, nullptr, one, 0, 5}},
      {"text list without values", {1, ZC_KIND_TEXT_LIST, "a"}},
      {"count without values", {1, ZC_KIND_LONG, "a", 0, 3, 0, nullptr, nullptr}},
      {"text list value without text", {1, ZC_KIND_TEXT_LIST, "a", 0, 1, 0, nullptr, noText}},
      {"sub-descriptions missing", {1, ZC_KIND_TEXT_LIST_SUB, "a", 0, 1, 0, nullptr, missingSubs}},
      {"long range min above max", {1, ZC_KIND_LONG_RANGE, "a", 0, 0, 0, nullptr, nullptr, 5, 4}},
      {"double range NaN", {1, ZC_KIND_DOUBLE_RANGE, "a", 0, 0, 0, nullptr, nullptr, 0, 0, NAN, 1.0}},
      {"stray continuation byte", {1, ZC_KIND_LONG, "a\x80"}},
      {"truncated sequence", {1, ZC_KIND_LONG, "a\xE2\x82"}},
      {"overlong slash", {1, ZC_KIND_LONG, "\xC0\xAF"}},
      {"encoded surrogate", {1, ZC_KIND_LONG, "\xED\xA0\x80"}},
      {"above U+10FFFF", {1, ZC_KIND_LONG, "\xF4\x90\x80\x80"}},
      {"bad default text", {1, ZC_KIND_STRING, "a", 0, 0, 0, "\xFF"}},
      {"bad value text", {1, ZC_KIND_LONG, "a", 0, 1, 0, nullptr, badText}},
  };
  uint64_t buf[64];
  for (const Bad& c : cases) {
    // The size query has to refuse the table as well; otherwise a caller would allocate for a
    // block that can never be filled.
    EXPECT_EQ(Fill_FormatParameters(nullptr, &c.p, 1, 0), int32_t(ZB_RC_INVALID_ARG)) << c.why;
    EXPECT_EQ(Fill_FormatParameters(buf, &c.p, 1, sizeof buf), int32_t(ZB_RC_INVALID_ARG)) << c.why;
  }
  EXPECT_EQ(Fill_FormatParameters(nullptr, kLoop, 1, 0), int32_t(ZB_RC_INVALID_ARG)) << "a table that contains itself";
  EXPECT_EQ(Fill_FormatParameters(nullptr, nullptr, 2, 0), int32_t(ZB_RC_INVALID_ARG));
}

TEST(FormatParams, NestingUpToTheLimit) {
  // A chain of descriptions, each with one value holding the next: depth 0..8 is fine.
  FormatParameter chain[ZC_PARAM_MAX_DEPTH + 2];
  FormatParameterValue links[ZC_PARAM_MAX_DEPTH + 2];
  // Entry i holds entry i + 1 through its single value. The last one keeps the sub-list kind with
  // a sub-count of 0, so this also shows that such a value may have no sub-descriptions.
  for (int i = ZC_PARAM_MAX_DEPTH + 1; i >= 0; --i) {
    bool last = i == ZC_PARAM_MAX_DEPTH + 1;
    links[i] = {i, last ? 0u : 1u, 0, "v", last ? nullptr : &chain[i + 1]};
    chain[i] = {uint32_t(i), ZC_KIND_TEXT_LIST_SUB, "d", 0, 1, 0, nullptr, &links[i]};
  }
  // With a limit of 8 the chain has entries 0 to 9. Starting at entry 1 leaves 9 levels, depths 0
  // to 8; starting at entry 0 adds the one level too many.
  EXPECT_EQ(Fill_FormatParameters(nullptr, &chain[1], 1, 0) > 0, true) << "9 levels";
  EXPECT_EQ(Fill_FormatParameters(nullptr, &chain[0], 1, 0), int32_t(ZB_RC_INVALID_ARG)) << "10 levels";
  Block b = Fill(&chain[1], 1);
  EXPECT_TRUE(zc::ValidateParamBlock(b.data(), size_t(b.size)));
}

// The validator is what protects the library from a plug-in's block: a block cut short
// or with a damaged field is refused, and whatever it accepts can be walked safely.
TEST(FormatParams, ValidatorRefusesDamagedBlocks) {
  Block good = Fill(kSaveParams, 3);
  const size_t size = size_t(good.size);
  // Only the length passed in shrinks; the bytes behind it stay whole. The refusal must therefore
  // come from comparing sizes, not from reading bad data.
  for (size_t n = 0; n < size; ++n) EXPECT_FALSE(zc::ValidateParamBlock(good.data(), n)) << "cut to " << n;

  // Overwrites one 32-bit field in a fresh copy, so each check below sees a single fault and the
  // order of the checks does not matter.
  auto damaged = [&](size_t offset, uint32_t value) {
    Block b = good;
    memcpy(reinterpret_cast<uint8_t*>(b.words.data()) + offset, &value, 4);
    return zc::ValidateParamBlock(b.data(), size);
  };
  // The first record, ITYP, follows the block header directly. The numbers added to first are byte
  // offsets of fields in FormatParamDesc and must change along with that layout.
  const size_t first = sizeof(FormatParamBlock);
  EXPECT_FALSE(damaged(0, 0xFFFFFFFF)) << "count";
  EXPECT_FALSE(damaged(4, uint32_t(size + 8))) << "block size";
  EXPECT_FALSE(damaged(first + 0, 0x10000)) << "record size";
  EXPECT_FALSE(damaged(first + 0, 12)) << "record size below the header";
  EXPECT_FALSE(damaged(first + 8, 99)) << "kind";
  EXPECT_FALSE(damaged(first + 16, 0xFFF0)) << "name offset";
  EXPECT_FALSE(damaged(first + 20, 0x10000)) << "name length";
  EXPECT_FALSE(damaged(first + 12, 50)) << "value count";
  EXPECT_FALSE(damaged(first + 44, 4)) << "values offset inside the header";

  // Random damage: accepted blocks must walk cleanly (ASan watches).
  std::mt19937 rng(3);
  // The generator has a fixed seed, so a failing round comes up again on the next run. Each round
  // overwrites one to four bytes, and the same byte may be hit twice.
  for (int round = 0; round < 3000; ++round) {
    Block b = good;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(b.words.data());
    for (int k = 0; k < 1 + round % 4; ++k) bytes[rng() % size] = uint8_t(rng());
    // Acceptance itself is not checked, because damage to something like a default value can leave
    // a well-formed block. The demand is that whatever passes can be walked.
    if (zc::ValidateParamBlock(b.data(), size)) WalkAll(zc::Descriptions(b.data()), b.data());
  }
}

TEST(FormatParams, ValidatorRefusesNullAndMisalignedBlocks) {
  Block good = Fill(kSaveParams, 1);
  EXPECT_FALSE(zc::ValidateParamBlock(nullptr, 100));
  // The extra word makes room for moving the block by 4 bytes. Its content is identical to the
  // good block, so alignment is the only reason left to refuse it.
  std::vector<uint64_t> shifted(good.words.size() + 1);
  memcpy(reinterpret_cast<uint8_t*>(shifted.data()) + 4, good.data(), size_t(good.size));
  EXPECT_FALSE(zc::ValidateParamBlock(reinterpret_cast<uint8_t*>(shifted.data()) + 4, size_t(good.size)));
}

}  // namespace

// C linkage makes these names match the definitions in c_view.c. The linker does not compare
// parameter types, so a changed signature there has to be repeated here by hand.
extern "C" int32_t codec_test_fill_from_c(void* buffer, uint32_t size);
extern "C" uint32_t codec_test_c_sizes(void);

namespace {

// A table written in C has the layout the C++ side reads.
TEST(FormatParams, TableWrittenInC) {
  // Two sizes travel in one number: 72 and 56, for instance, would give 72056. The sum stays
  // unambiguous while FormatParamDesc is smaller than 1000 bytes.
  EXPECT_EQ(codec_test_c_sizes(), uint32_t(sizeof(FormatParameter) * 1000 + sizeof(FormatParamDesc)));
  const int32_t need = codec_test_fill_from_c(nullptr, 0);
  ASSERT_GT(need, 0);
  std::vector<uint64_t> buf((size_t(need) + 7) / 8);
  // The C side fixes the table and its count of 2, so just the buffer and its size cross over. The
  // result is then read with the same helpers as blocks filled from C++.
  ASSERT_EQ(codec_test_fill_from_c(buf.data(), uint32_t(need)), need);
  ASSERT_TRUE(zc::ValidateParamBlock(buf.data(), size_t(need)));
  zc::DescRange top = zc::Descriptions(buf.data());
  ASSERT_EQ(top.size(), 2u);
  const FormatParamDesc* itype = zc::FindDescription(top, Key("ITYP"));
  ASSERT_NE(itype, nullptr);
  const FormatParamValue* v = zc::FindValue(*itype, 16);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(Text(zc::ValueText(*v)), u"24 (True-Color)");
  // Finds by Key("GRAY") what the C table declared as a plain hex constant, so the byte order used
  // by Key is checked as well.
  const FormatParamDesc* gray = zc::FindDescription(zc::SubDescriptions(*v), Key("GRAY"));
  ASSERT_NE(gray, nullptr);
  EXPECT_EQ(Text(zc::ValueText(*zc::FindValue(*gray, 1))), u"Yes");
  EXPECT_EQ(Text(zc::DescName(*zc::FindDescription(top, Key("TX02")))), u"Description");
}

}  // namespace
