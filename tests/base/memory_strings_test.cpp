// Allocator test hook and leak counter; DStringW/DString and the bounded copies.
#include <gtest/gtest.h>

#include "base_test_util.h"

using zbt::WStr;

namespace {

// Arms the allocator's failure hook to see which calls fail and what they leave behind, then runs
// the string classes over that same allocator. A hook setting outlives the call that made it, so
// tests that arm it hold a HookOff first: its destructor disarms the hook even when an ASSERT
// returns early. Block counts are compared with a baseline taken inside the test, so blocks alive
// elsewhere do not matter.
struct HookOff {
  ~HookOff() { MKSetAllocFailure(0, 0); }
};

TEST(Allocator, HookFailsTheNthAllocationOnceOrFromThenOn) {
  HookOff off;
  struct Case {
    int sticky;
    bool wantOk[5];  // allocations 1..5 after setting n = 3
  } cases[] = {{0, {true, true, false, true, true}}, {1, {true, true, false, false, false}}};
  for (const Case& c : cases) {
    // Setting the hook restarts its count, so n = 3 is counted from here in both rounds.
    MKSetAllocFailure(3, c.sticky);
    void* blocks[5];
    for (int i = 0; i < 5; ++i) {
      blocks[i] = MKallocI(16, 255);
      EXPECT_EQ(blocks[i] != nullptr, c.wantOk[i]) << "sticky " << c.sticky << " allocation " << i + 1;
    }
    // Failed attempts count too: the sticky round returns 5 although only two blocks came back.
    // The call also disarms the hook for the next round.
    EXPECT_EQ(MKSetAllocFailure(0, 0), 5u) << "the hook counts every attempt since it was set";
    for (void* b : blocks) MKfree(b);
  }
}

TEST(Allocator, BlocksAreZeroedCountedAndReallocKeepsDataOnFailure) {
  HookOff off;
  int64_t before = MKGetLiveBlocks();
  uint8_t* p = static_cast<uint8_t*>(MKallocI(100, 255));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(MKGetLiveBlocks(), before + 1);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0) << "byte " << i;
  memset(p, 0xAB, 100);

  // The grow below makes the first allocation after this, so that is the one that fails. The test
  // still owns p afterwards.
  MKSetAllocFailure(1, 0);
  EXPECT_EQ(MKreallocI(p, 1000, 255), nullptr);
  EXPECT_EQ(p[99], 0xAB) << "a failed grow leaves the old block alone";

  // Success hands p over to the call; from here only q may be freed.
  uint8_t* q = static_cast<uint8_t*>(MKreallocI(p, 1000, 255));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q[99], 0xAB);
  for (int i = 100; i < 1000; ++i) ASSERT_EQ(q[i], 0) << "grown byte " << i;
  EXPECT_EQ(MKGetLiveBlocks(), before + 1);
  MKfree(q);
  MKfree(nullptr);
  EXPECT_EQ(MKGetLiveBlocks(), before);
  // Adding the block header to this size would wrap round to a tiny number, so it has to be
  // refused.
  EXPECT_EQ(MKallocI(SIZE_MAX - 4, 255), nullptr) << "a size that overflows the header";
}

TEST(Strings, CopyAppendFindAndSelfAppend) {
  DStringW s;
  ASSERT_EQ(s.Copy(WStr(u"pixel").c()), ZB_RC_OK);
  ASSERT_EQ(s.Append(WStr(u" store").c()), ZB_RC_OK);
  ASSERT_EQ(s.Append(zb_wchar('!')), ZB_RC_OK);
  // The count of 1 takes only the '4', which gives 5 + 6 + 1 + 1 = 13 units.
  ASSERT_EQ(s.AppendNarrow("42", 1), ZB_RC_OK);
  EXPECT_EQ(WStr(s.c_str()), WStr(u"pixel store!4"));
  EXPECT_EQ(s.length, 13u);
  EXPECT_EQ(s.Find(WStr(u"store").c()), 6);
  // The search starts at 5 and so passes over the 'e' at 3; the result 10 counts from the start of
  // the string, not from 5.
  EXPECT_EQ(s.Find(WStr(u"e").c(), 5), 10);
  EXPECT_EQ(s.Find(WStr(u"x").c(), 20), -1);
  EXPECT_EQ(s.Find(WStr(u"absent").c()), -1);

  // Appending the string to itself must survive the buffer moving while it grows.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(s.Append(s.text, static_cast<int64_t>(s.length)), ZB_RC_OK);
  // Each pass doubles the string, so six passes give 13 * 2^6 = 832 units.
  EXPECT_EQ(s.length, 13u * 64);
  // This text exists only where two copies meet, so finding it at 11 shows the first seam is
  // intact.
  EXPECT_EQ(s.Find(WStr(u"!4pixel").c()), 11);
  s.Empty();
  EXPECT_EQ(s.text, nullptr);
  EXPECT_EQ(s.length, 0u);
}

TEST(Strings, OutOfMemoryLeavesTheStringAsItWas) {
  HookOff off;
  DStringW s;
  ASSERT_EQ(s.Copy(WStr(u"keep").c()), ZB_RC_OK);
  std::vector<zb_wchar> longer(100, 'x');
  longer.push_back(0);
  // Sticky, so that all three calls below run out of memory, not just the first.
  MKSetAllocFailure(1, 1);
  EXPECT_EQ(s.Copy(longer.data()), ZB_RC_OUT_OF_MEMORY);
  EXPECT_EQ(s.Append(longer.data()), ZB_RC_OUT_OF_MEMORY);
  EXPECT_EQ(zb_StrW_Format(&s, "%s", "formatted"), ZB_RC_OUT_OF_MEMORY);
  MKSetAllocFailure(0, 0);
  EXPECT_EQ(WStr(s.c_str()), WStr(u"keep"));
}

TEST(Strings, NarrowWideRoundTrip) {
  // e-acute is in every narrow code page we run under (UTF-8 on Linux, the ANSI page
  // under Windows); the astral character only where narrow text is UTF-8.
  std::vector<WStr> texts = {WStr(u""), WStr(u"plain"), WStr(u"caf\u00e9 cr\u00e8me")};
#ifndef _WIN32
  texts.push_back(WStr(u"clef \U0001D11E and \u20AC"));
#endif
  for (const WStr& w : texts) {
    DString narrow;
    ASSERT_EQ(narrow.AppendWide(w.c()), ZB_RC_OK) << w.Narrow();
    DStringW back;
    ASSERT_EQ(back.AppendNarrow(narrow.c_str()), ZB_RC_OK);
    EXPECT_EQ(WStr(back.c_str()), w) << "have a different text after the round trip of " << w.Narrow();
  }
#ifndef _WIN32
  DStringW bad;
  // The byte ff can start no sequence, and e2 82 is a three-byte sequence cut short, which yields
  // one U+FFFD, not two. The literal is split because "\xffb" would read the b as a hex digit.
  ASSERT_EQ(bad.AppendNarrow("a\xff" "b\xe2\x82"), ZB_RC_OK);
  EXPECT_EQ(WStr(bad.c_str()), WStr(u"a\ufffdb\ufffd")) << "malformed UTF-8 becomes U+FFFD";
#endif
}

TEST(Strings, FormatConversions) {
  DStringW s;
  ASSERT_EQ(zb_StrW_Format(&s, "old"), ZB_RC_OK);
  WStr wide(u"wide");
  // Precision 3 turns ab into 0ab, then width 5 pads it to "  0ab"; the minus in %-4u pads on the
  // right. The 64-bit values would be damaged if read as 32 bits.
  ASSERT_EQ(zb_StrW_Format(&s, "%s=%d %ls [%5.3x|%-4u|%lld|%llu|%X] 100%% %c", "n", -12, wide.c(), 0xAB, 7u, -5000000000LL,
                           18446744073709551615ULL, 0xBEEFu, 'z'),
            ZB_RC_OK);
  EXPECT_EQ(WStr(s.c_str()), WStr(u"n=-12 wide [  0ab|7   |-5000000000|18446744073709551615|BEEF] 100% z"))
      << "have " << WStr(s.c_str()).Narrow();
  ASSERT_EQ(zb_StrW_Format(&s, "[%6s|%-3s|%.2s]", "ab", "c", "xyz"), ZB_RC_OK);
  EXPECT_EQ(WStr(s.c_str()), WStr(u"[    ab|c  |xy]")) << "have " << WStr(s.c_str()).Narrow();
}

TEST(Strings, NarrowTwinAndBoundedCopies) {
  DString s;
  ASSERT_EQ(s.Copy("abc"), ZB_RC_OK);
  ASSERT_EQ(s.Append("defg", 2), ZB_RC_OK);
  EXPECT_STREQ(s.c_str(), "abcde");

  char out[4];
  // n counts the terminator: n = 3 leaves room for "ab" and the zero.
  struct Case {
    int64_t n;
    const char* want;
  } cases[] = {{4, "abc"}, {3, "ab"}, {1, ""}};
  for (const Case& c : cases) {
    // Refilled each round, so a missing terminator cannot be hidden by the previous copy.
    memset(out, 'X', sizeof out);
    ds_strcpyn(out, "abcdef", c.n);
    EXPECT_STREQ(out, c.want) << "n " << c.n;
  }
  memset(out, 'X', sizeof out);
  ds_strcpyn(out, "abc", 0);
  EXPECT_EQ(out[0], 'X') << "n = 0 writes nothing";

  zb_wchar wout[3];
  ds_wcscpyn(wout, WStr(u"wxyz").c(), 3);
  EXPECT_EQ(WStr(wout), WStr(u"wx"));
  EXPECT_EQ(ds_wcslen(WStr(u"wxyz").c()), 4);
  EXPECT_EQ(ds_wcslen(nullptr), 0);
}

}  // namespace
