// Library load and unload driven by hand: the error facilities appear at load and go
// at unload, a second load or unload changes nothing, and unloading frees all that
// loading allocated.
#include <gtest/gtest.h>

#include <string>

#include "api/startup.h"
#include "zorlib40.h"

namespace {

std::string Message(ZRESULT code) {
  char buf[128] = {};
  IMG_Err_FormatErrorCode(code, buf, sizeof buf);
  return buf;
}
std::string Facility(ZRESULT code) {
  char buf[64] = {};
  IMG_Err_FormatFacility(code, buf, sizeof buf);
  return buf;
}

}  // namespace

TEST(LibraryFrame, LoadAndUnloadInOrderAndWithoutLeaks) {
  const int64_t live = MKGetLiveBlocks();
  EXPECT_NE(Message(RC_INVALID_COLOR), "Invalid color") << "nothing registered before load";

  zor::LibraryAttach();
  zor::LibraryAttach();  // a second load is a no-op
  EXPECT_EQ(Message(RC_INVALID_COLOR), "Invalid color");
  EXPECT_EQ(Message(RC_CONVERSION_NEEDED), "Page format convertion needed");
  EXPECT_EQ(Facility(RC_FRAME_ACCESS), "Lumetra");
  EXPECT_EQ(Facility(0x82640014u), "FormatBmp");
  EXPECT_EQ(Facility(0x826703E8u), "FormatxMF");

  // Pages made after load take the swap defaults (the temp folder among them).
  HPAGE page = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(300, 300, PF_RGB24, 0, &page), RC_OK);
  EXPECT_EQ(IMG_PageSwapToDisk(page, 0), RC_OK);
  uint32_t inMemory = 1;
  EXPECT_EQ(IMG_PageIsInMemory(page, &inMemory), RC_OK);
  EXPECT_EQ(inMemory, 0u) << "swapped into the default folder";
  EXPECT_EQ(IMG_PageDestroy(page), RC_OK);

  zor::LibraryDetach();
  zor::LibraryDetach();
  EXPECT_NE(Facility(0x82640014u), "FormatBmp") << "facilities are gone after unload";
  EXPECT_NE(Message(RC_INVALID_COLOR), "Invalid color");
  EXPECT_EQ(MKGetLiveBlocks(), live) << "unload frees what load built";

  // Load again after an unload.
  zor::LibraryAttach();
  EXPECT_EQ(Message(RC_INVALID_COLOR), "Invalid color");
  zor::LibraryDetach();
  EXPECT_EQ(MKGetLiveBlocks(), live);
}
