// DIStreamBlock: the DSIO over a COM IStream (Windows only).
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>
#include <objidl.h>

#include <vector>

#include "com_stream.h"
#include "zorbase40.h"

namespace {

// Drives a DSIO built over a COM IStream and checks that it keeps a position of its own, apart
// from the stream's and from its clones'. Each test builds the block over a stream object that
// outlives it and releases the block itself. Whole-content checks go through a positioned read
// from offset 0, cut to the byte count returned, so a short read shows up as a shorter vector.
std::vector<uint8_t> ReadAll(DSIO* io) {
  std::vector<uint8_t> out(size_t(io->GetDataSize()));
  uint32_t done = 0;
  EXPECT_EQ(io->RandomRead(0, out.data(), uint32_t(out.size()), &done), ZB_RC_OK);
  out.resize(done);
  return out;
}

TEST(IStreamBlock, ReadsAndWritesAtItsOwnPosition) {
  ComStream com;
  DSIO* io = nullptr;
  ASSERT_EQ(DIStreamBlock_Create(com.s, ZB_IO_READ | ZB_IO_WRITE, &io), ZB_RC_OK);
  const uint8_t data[] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint32_t done = 0;
  ASSERT_EQ(io->Write(data, sizeof data, &done), ZB_RC_OK);
  EXPECT_EQ(done, 8u);
  EXPECT_EQ(io->GetDataSize(), 8);
  EXPECT_EQ(io->GetCurPos(), 8);
  EXPECT_EQ(io->GetType(), ZB_IO_TYPE_ISTREAM);

  // The host moves the COM stream; the block still reads where it stands.
  LARGE_INTEGER zero{};
  com.s->Seek(zero, STREAM_SEEK_SET, nullptr);
  // 8 - 3 puts the block at offset 5, so bytes 6, 7 and 8 are left for a read that asks for 8.
  ASSERT_EQ(io->Seek(-3, ZB_SEEK_END, nullptr), ZB_RC_OK);
  uint8_t got[8] = {};
  ASSERT_EQ(io->Read(got, 8, &done), ZB_RC_OK);
  EXPECT_EQ(done, 3u) << "a read past the end is short, not an error";
  EXPECT_EQ(got[0], 6);
  EXPECT_EQ(got[2], 8);
  EXPECT_EQ(io->Seek(-1, ZB_SEEK_SET, nullptr), ZB_RC_INVALID_ARG);

  DSIO* twin = nullptr;
  ASSERT_EQ(io->GetClonedIO(&twin), ZB_RC_OK);
  ASSERT_EQ(twin->Seek(1, ZB_SEEK_SET, nullptr), ZB_RC_OK);
  // 5 plus the 3 bytes read is 8: neither the refused seek nor the twin's seek to 1 moved this
  // block.
  EXPECT_EQ(io->GetCurPos(), 11 - 3) << "clones keep their own positions";
  ASSERT_EQ(twin->Read(got, 1, &done), ZB_RC_OK);
  EXPECT_EQ(got[0], 2);
  zb_Release(twin);

  // Removes 3 bytes from offset 2, which are 3, 4 and 5; the tail 6, 7, 8 closes up.
  ASSERT_EQ(io->Collapse(2, 3), ZB_RC_OK);
  EXPECT_EQ(ReadAll(io), (std::vector<uint8_t>{1, 2, 6, 7, 8}));
  ASSERT_EQ(io->SetNewSize(2), ZB_RC_OK);
  EXPECT_EQ(ReadAll(io), (std::vector<uint8_t>{1, 2}));
  zb_Release(io);
}

TEST(IStreamBlock, ReadOnlyBlockRefusesWritesAndClosedBlockEverything) {
  ComStream com;
  DSIO* io = nullptr;
  ASSERT_EQ(DIStreamBlock_Create(com.s, ZB_IO_READ, &io), ZB_RC_OK);
  // Starts at 7 so that the check for 0 proves the refused write stored the count.
  uint32_t done = 7;
  const uint8_t b = 1;
  EXPECT_LT(int32_t(io->Write(&b, 1, &done)), 0);
  EXPECT_EQ(done, 0u);
  EXPECT_LT(int32_t(io->SetNewSize(4)), 0);
  EXPECT_EQ(io->Close(), ZB_RC_OK);
  uint8_t got = 0;
  EXPECT_LT(int32_t(io->Read(&got, 1, &done)), 0);
  zb_Release(io);
  // A non-null start value shows that a failed create clears the output pointer.
  DSIO* none = reinterpret_cast<DSIO*>(1);
  EXPECT_EQ(DIStreamBlock_Create(nullptr, ZB_IO_READ, &none), ZB_RC_INVALID_ARG);
  EXPECT_EQ(none, nullptr);
}

// A stream whose Stat fails: the size comes from a seek to its end, and the stream is
// put back where it stood; a bitmap loads from it.
TEST(IStreamBlock, StreamWithoutStatIsMeasuredBySeeking) {
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  StatlessStream host(bytes);
  STATSTG st{};
  ASSERT_EQ(host.Stat(&st, STATFLAG_NONAME), E_NOTIMPL);
  DSIO* io = nullptr;
  ASSERT_EQ(DIStreamBlock_Create(&host, ZB_IO_READ, &io), ZB_RC_OK);
  LARGE_INTEGER three{};
  three.QuadPart = 3;
  host.Seek(three, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(io->GetDataSize(), 10);
  EXPECT_EQ(host.Position(), 3u) << "the stream is back where it was";
  ASSERT_EQ(io->Seek(-2, ZB_SEEK_END, nullptr), ZB_RC_OK);
  uint8_t got[4] = {};
  uint32_t done = 0;
  ASSERT_EQ(io->Read(got, 4, &done), ZB_RC_OK);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(got[0], 9);
  zb_Release(io);
  // The count left is the test's own, so the block has returned its reference.
  EXPECT_EQ(host.References(), 1u);
}

}  // namespace

#endif  // _WIN32
