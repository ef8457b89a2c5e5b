// Progress callbacks and cascades; the error-facility registry and FormatError.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include "zorbase40.h"

namespace {

// A host progress function that records its calls and answers "stop" from call
// `stopAt` on (0: never).
struct Recorder {
  // Each entry is the pair (done, total) in the order the host function receives it.
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  size_t stopAt = 0;
  static int ZB_CALL Fn(uint32_t done, uint32_t total, uint64_t user) {
    // Attach passes the Recorder's own address as the user value, so the Recorder must stay in
    // place and outlive the reports sent to it.
    Recorder* r = reinterpret_cast<Recorder*>(user);
    r->calls.emplace_back(done, total);
    // The call is recorded before it is counted, so the refused report is in the list too: stopAt
    // 2 leaves two entries.
    return (r->stopAt && r->calls.size() >= r->stopAt) ? 0 : 1;
  }
  void Attach(DCallback& cb) { cb.SetExtCallBack(&Recorder::Fn, reinterpret_cast<uint64_t>(this)); }
};

using Calls = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(Callback, ReportsEveryStepAndFlushesAtFinish) {
  Recorder host;
  DCallback cb;
  host.Attach(cb);
  // With a total of 10 and a step of 3, reports fall at 3, 6 and 9. The tenth tick is short of a
  // full step, so Finish has to deliver the closing 10.
  cb.Start(10, 3);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(cb.Tick(), 1);
  cb.Finish();
  EXPECT_EQ(host.calls, (Calls{{3, 10}, {6, 10}, {9, 10}, {10, 10}}));
}

TEST(Callback, StopIsStickyAndANullFunctionNeverStops) {
  Recorder host;
  host.stopAt = 2;
  DCallback cb;
  host.Attach(cb);
  cb.Start(100, 1);
  EXPECT_EQ(cb.Tick(), 1);
  EXPECT_EQ(cb.Tick(), 0) << "the host answered 0";
  // This tick must be answered from the stored stop, without asking the host; otherwise the call
  // count checked below would be 3.
  EXPECT_EQ(cb.Tick(), 0) << "and the answer stands";
  cb.Finish();
  EXPECT_EQ(host.calls.size(), 2u) << "no report after the stop";

  // The Recorder keeps its entries across Start, so it is still at its limit and answers 0 to a
  // further report.
  cb.Start(5, 1);
  EXPECT_EQ(cb.Tick(), 0) << "host still says stop";

  DCallback silent;
  silent.Start(3, 1);
  // Ticking far past the total of 3 must not count as a stop either.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(silent.Tick(), 1);
  zb_Cb_Tick(nullptr, 1);  // tolerated
}

TEST(Cascade, PhasesMapOntoTheOuterRange) {
  // Outer started by the host with 1000 units; 4 phases of 100 units each.
  Recorder host;
  DCallback outer;
  host.Attach(outer);
  outer.Start(1000, 1);
  DCallbackCascade cascade;
  // Four phases of 100 give a cascade range of 400, so position p appears on the outer as p * 1000
  // / 400.
  cascade.InitInternalCallBack(&outer, 4, 100);
  // Phase 2 begins at 200, which the host sees as 500.
  ASSERT_EQ(cascade.CheckInternalCallBack(2), 1);
  DCallback inner;
  DCallbackCascade2DCallback(&cascade, &inner);
  // The inner range of 10 covers the 100 units of phase 2: 5 of 10 is position 250, shown as 625,
  // and 10 of 10 is 300, shown as 750.
  inner.Start(10, 5);
  inner.Tick(5);  // half of phase 2: position 250 of 400
  inner.Tick(5);
  // Phase 3 never runs, so finishing is what brings the outer to its full 1000.
  cascade.FinishInternalCallBack();
  EXPECT_EQ(host.calls, (Calls{{500, 1000}, {625, 1000}, {750, 1000}, {1000, 1000}}));
  EXPECT_EQ(outer.started, 1) << "the host's own start is left alone";
}

TEST(Cascade, StartsAnIdleOuterAndPassesAStopBothWays) {
  Recorder host;
  host.stopAt = 3;
  DCallback outer;
  host.Attach(outer);
  DCallbackCascade cascade;
  cascade.InitInternalCallBack(&outer, 2, 50);
  EXPECT_EQ(outer.total, 100u) << "an unstarted outer takes the cascade's range";
  // Entering phase 0 is itself reported as {0, 100} and uses up the first of the host's three
  // calls.
  EXPECT_EQ(cascade.CheckInternalCallBack(0), 1);
  DCallback inner;
  DCallbackCascade2DCallback(&cascade, &inner);
  inner.Start(4, 1);
  // One of 4 inner units is 12.5 of the phase's 50 and is reported rounded down as 12. The next
  // tick gives 25 and is the third call, which the host refuses.
  EXPECT_EQ(inner.Tick(), 1);
  EXPECT_EQ(inner.Tick(), 0) << "the host's stop reaches the inner callback";
  EXPECT_EQ(cascade.CheckInternalCallBack(1), 0) << "and the cascade";
  cascade.FinishInternalCallBack();
  // Neither the refused second phase nor the finish may add an entry after the stop.
  EXPECT_EQ(host.calls, (Calls{{0, 100}, {12, 100}, {25, 100}}));
  EXPECT_EQ(outer.started, 0) << "the cascade finishes what it started";
}

// ---- FormatError ----

// How Format shows a failure code.
std::string Failure(int32_t rc) {
  char text[32];
  snprintf(text, sizeof text, "<%d>", rc);
  return text;
}

std::string Format(ZRESULT code, int kind, int32_t size = 128, int32_t* rc = nullptr) {
  // The vector holds at least one byte so that data() is usable, while FormatError still receives
  // the caller's real size, including 0.
  std::vector<char> buffer(size > 0 ? size : 1, 'X');
  int32_t r = FormatError(code, kind, buffer.data(), size);
  if (rc) *rc = r;
  // A text that was too long is returned as well, because the cut-off prefix is one of the things
  // tested.
  if (r >= 0 || r == static_cast<int32_t>(ZB_RC_BUFFER_TOO_SMALL)) return std::string(buffer.data());
  return Failure(r);
}

TEST(FormatError, SeveritiesFacilitiesAndFallbackTexts) {
  // Kind 0 asks for the severity, 1 for the facility name and 2 for the message text. In these
  // rows the leading 0x42, 0x82 and 0xC2 select warning, error and severe error.
  struct Case {
    ZRESULT code;
    int kind;
    const char* want;
  } cases[] = {
      {0x00000000u, 0, "Success"},           {0x42032719u, 0, "Warning"},
      {0x82030001u, 0, "Error"},             {0xC20303E8u, 0, "Severe error"},
      {0x83F40005u, 1, "System"},            {0x82770001u, 1, "Unknown facility"},
      {0x82030001u, 2, "Invalid argument"},  {0xC20303E8u, 2, "Out of memory"},
      {0x820301F4u, 2, "Operation cancelled"}, {0x826401F4u, 2, "Operation cancelled"},
      {0x83F40005u, 2, "System error 5"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.code, c.kind), c.want) << std::hex << "code 0x" << c.code << " kind " << c.kind;

  int32_t rc = 0;
  Format(0x82030777u, 2, 64, &rc);
  EXPECT_EQ(rc, static_cast<int32_t>(ZB_RC_NOT_FOUND)) << "a code without text";
  EXPECT_EQ(FormatError(0, 7, nullptr, 0), static_cast<int32_t>(ZB_RC_INVALID_ARG));
  char one[1];
  EXPECT_EQ(FormatError(0, 3, one, 1), static_cast<int32_t>(ZB_RC_INVALID_ARG)) << "unknown kind";
}

TEST(FormatError, BufferSizes) {
  // "Warning" is 7 characters.
  struct Case {
    int32_t size;
    int32_t wantRc;
    // Size 8 just fits the text and its terminator, and the result is the length without the
    // terminator. Size 7 keeps six characters, and size 1 has room for the terminator alone.
    const char* wantText;
  } cases[] = {{8, 7, "Warning"}, {7, static_cast<int32_t>(ZB_RC_BUFFER_TOO_SMALL), "Warnin"}, {1, static_cast<int32_t>(ZB_RC_BUFFER_TOO_SMALL), ""}};
  for (const Case& c : cases) {
    int32_t rc = 0;
    EXPECT_EQ(Format(0x42030001u, 0, c.size, &rc), c.wantText) << "size " << c.size;
    EXPECT_EQ(rc, c.wantRc) << "size " << c.size;
  }
  int32_t rc = 0;
  Format(0x42030001u, 0, 0, &rc);
  EXPECT_EQ(rc, static_cast<int32_t>(ZB_RC_INVALID_ARG)) << "size 0";
}

TEST(FormatError, RegisteredTablesAndNames) {
  // Entries may hold a full code or a bare number. Being static, the table stays valid for as long
  // as it is registered.
  static const ZB_ERROR_ENTRY table[] = {{0x82212710u, "Full code text"}, {0x2711u, "Bare number text"}, {0x0001u, "Own invalid argument"}};
  ASSERT_EQ(RegisterFacilityErrorInfo(0x21, table, 3, "TestFacility"), ZB_RC_OK);
  EXPECT_EQ(Format(0x82212710u, 2), "Full code text");
  EXPECT_EQ(Format(0xC2212711u, 2), "Bare number text") << "matched by code number";
  // 0x42212710 and the listed 0x82212710 differ only in severity, which must not prevent the
  // match.
  EXPECT_EQ(Format(0x42212710u, 2), "Full code text") << "the warning form of a listed error";
  EXPECT_EQ(Format(0x82210001u, 2), "Own invalid argument") << "the table wins over the runtime's text";
  EXPECT_EQ(Format(0x822101F4u, 2), "Operation cancelled") << "the runtime's text for the rest";
  EXPECT_EQ(Format(0x82210001u, 1), "TestFacility");

  // The new registration has no table, so the earlier texts must go with the old name: 0x2710 is
  // expected to have no text afterwards.
  ASSERT_EQ(RegisterFacilityErrorInfo(0x21, nullptr, 0, "Renamed"), ZB_RC_OK);
  EXPECT_EQ(Format(0x82210001u, 1), "Renamed") << "registering again replaces";
  EXPECT_EQ(Format(0x82212710u, 2), Failure(static_cast<int32_t>(ZB_RC_NOT_FOUND)));
  EXPECT_EQ(UnRegisterFacilityErrorInfo(0x21), ZB_RC_OK);
  EXPECT_EQ(Format(0x82210001u, 1), "Unknown facility");
  EXPECT_EQ(UnRegisterFacilityErrorInfo(0x21), ZB_RC_NOT_FOUND);
  // 0x200 needs ten bits, one more than the largest facility used in this test's codes.
  EXPECT_EQ(RegisterFacilityErrorInfo(0x200, nullptr, 0, "too big"), ZB_RC_INVALID_ARG);
}

}  // namespace
