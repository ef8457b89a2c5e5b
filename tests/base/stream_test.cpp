// DSIO streams: the three kinds under one table of cases, then what is special to each.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base_test_util.h"

using zbt::WStr;

namespace {

// Puts file, fixed-memory and growable streams through the same tests by way of the DSIO
// interface, then checks what differs between them. MakeEmpty builds the stream together with
// whatever backs it, and the AnyStream fixture keeps both for one test. Creation functions hand
// back a raw pointer, which goes into a Stream so that zb_Release runs on every way out. Clones
// share the data of their original but have their own position, which several tests rely on.
struct Release {
  void operator()(DSIO* s) const { zb_Release(s); }
};
using Stream = std::unique_ptr<DSIO, Release>;

enum class Kind { kFile, kFixed, kGrowable };
// Also used as the suffix of the parameterized test names, where GoogleTest accepts only letters,
// digits and underscores.
const char* Name(Kind k) { return k == Kind::kFile ? "file" : k == Kind::kFixed ? "fixed" : "growable"; }
// GoogleTest finds this overload by argument lookup and prints the name in place of a raw value.
void PrintTo(Kind k, std::ostream* os) { *os << Name(k); }

// Members are destroyed in reverse order, so left to itself the stream would go last, after its
// bytes and path. TearDown therefore resets it explicitly.
struct Made {
  Stream stream;
  // Backs the fixed stream, which works directly on these bytes: do not resize the vector while
  // the stream lives.
  std::vector<uint8_t> fixedBytes;
  // Empty for the memory kinds, which is how TearDown knows there is no file to delete.
  WStr path;
};

// An empty read-write stream of the kind (a fixed block of 64 KiB, emptied by SetNewSize).
std::unique_ptr<Made> MakeEmpty(Kind kind) {
  auto m = std::make_unique<Made>();
  DSIO* s = nullptr;
  ZRESULT rc = ZB_RC_FAILED;
  switch (kind) {
    case Kind::kFile:
      m->path = zbt::NewTempFile();
      rc = DReadWriteFile_Create(m->path.c(), 2, ZB_IO_READ | ZB_IO_WRITE, 0, 0, &s);
      break;
    case Kind::kFixed:
      // A nonzero filler, so that a gap or a grown part that is not cleared shows up in the zero
      // checks.
      m->fixedBytes.assign(0x10000, 0xEE);
      rc = DFixedMemoryBlock_Create(m->fixedBytes.data(), 0x10000, ZB_IO_READ | ZB_IO_WRITE, &s);
      if (ZB_SUCCEEDED(rc)) rc = s->SetNewSize(0);
      break;
    case Kind::kGrowable:
      rc = DMemoryBlock_Create(&s);
      break;
  }
  // Ownership is taken before rc is checked, so a block whose SetNewSize failed is still released.
  // SetUp then sees an empty stream.
  m->stream.reset(s);
  if (ZB_FAILED(rc)) m->stream.reset();
  return m;
}

// Reads through RandomRead, so the stream's position stays where the test left it. The size must
// fit in 32 bits; a failed read returns a marker text that matches no expected content.
std::string ReadAll(DSIO* s) {
  std::string out(static_cast<size_t>(s->GetDataSize()), '\0');
  uint32_t done = 0;
  if (ZB_FAILED(s->RandomRead(0, out.data(), static_cast<uint32_t>(out.size()), &done))) return "<read failed>";
  out.resize(done);
  return out;
}

class AnyStream : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    made = MakeEmpty(GetParam());
    ASSERT_TRUE(made->stream) << Name(GetParam());
    s = made->stream.get();
  }
  void TearDown() override {
    // Released before the delete, since Windows may refuse to delete a file that is still open.
    made->stream.reset();
    if (made->path.size()) zp::DeletePath(made->path.c());
  }
  std::unique_ptr<Made> made;
  DSIO* s = nullptr;
};

TEST_P(AnyStream, WriteSeekReadAndShortReads) {
  uint32_t done = 0;
  ASSERT_EQ(s->Write("hello world", 11, &done), ZB_RC_OK);
  EXPECT_EQ(done, 11u);
  EXPECT_EQ(s->GetCurPos(), 11);
  EXPECT_EQ(s->GetDataSize(), 11);

  int64_t pos = -1;
  // 11 - 5 = 6, the start of "world"; the read of 16 bytes below then gets the 5 that remain.
  ASSERT_EQ(s->Seek(-5, ZB_SEEK_END, &pos), ZB_RC_OK);
  EXPECT_EQ(pos, 6);
  char buf[16] = {};
  ASSERT_EQ(s->Read(buf, 16, &done), ZB_RC_OK) << "reading past the end is not an error";
  EXPECT_EQ(done, 5u);
  EXPECT_EQ(std::string(buf, done), "world");
  ASSERT_EQ(s->Read(buf, 4, &done), ZB_RC_OK);
  EXPECT_EQ(done, 0u) << "at the end";

  EXPECT_EQ(s->Seek(-1, ZB_SEEK_SET, &pos), ZB_RC_INVALID_ARG);
  // 11 - 12 = -1, one byte before the start.
  EXPECT_EQ(s->Seek(-12, ZB_SEEK_END, nullptr), ZB_RC_INVALID_ARG);
  EXPECT_EQ(s->Seek(INT64_MAX, ZB_SEEK_CUR, nullptr), ZB_RC_INVALID_ARG) << "overflow";
  EXPECT_EQ(s->Seek(0, 7, nullptr), ZB_RC_INVALID_ARG) << "unknown origin";
  EXPECT_EQ(s->GetCurPos(), 11) << "failed seeks leave the position";

  ASSERT_EQ(s->Seek(-6, ZB_SEEK_CUR, &pos), ZB_RC_OK);
  EXPECT_EQ(pos, 5);
  ASSERT_EQ(s->RandomRead(0, buf, 5, &done), ZB_RC_OK);
  EXPECT_EQ(std::string(buf, done), "hello");
  EXPECT_EQ(s->GetCurPos(), 5) << "RandomRead does not move";
  EXPECT_EQ(s->RandomRead(-1, buf, 1, &done), ZB_RC_INVALID_ARG);

  // Writing past the end leaves a gap that reads as zeros.
  ASSERT_EQ(s->Seek(14, ZB_SEEK_SET, nullptr), ZB_RC_OK);
  ASSERT_EQ(s->Write("!", 1, nullptr), ZB_RC_OK);
  // Bytes 11 to 13 are the gap and 14 is the '!'. The explicit length 15 is needed because the
  // literal contains zeros.
  EXPECT_EQ(ReadAll(s), std::string("hello world\0\0\0!", 15));

  if (GetParam() != Kind::kFile) {  // a file system might grant the size
    ASSERT_EQ(s->Seek(int64_t{1} << 62, ZB_SEEK_SET, nullptr), ZB_RC_OK) << "seeking past the end is allowed";
    EXPECT_TRUE(ZB_FAILED(s->Write("x", 1, &done))) << "but memory cannot follow";
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(s->GetDataSize(), 15);
  }
}

TEST_P(AnyStream, CloneCollapseSizeAndCompare) {
  ASSERT_EQ(s->Write("0123456789", 10, nullptr), ZB_RC_OK);
  DSIO* rawClone = nullptr;
  ASSERT_EQ(s->GetClonedIO(&rawClone), ZB_RC_OK);
  Stream clone(rawClone);
  EXPECT_EQ(clone->GetCurPos(), 10) << "a clone starts where the original is";
  ASSERT_EQ(clone->Seek(2, ZB_SEEK_SET, nullptr), ZB_RC_OK);
  EXPECT_EQ(s->GetCurPos(), 10) << "and moves on its own";

  // Cuts out 4 bytes from offset 3, that is "3456", and closes the gap.
  ASSERT_EQ(s->Collapse(3, 4), ZB_RC_OK);
  EXPECT_EQ(ReadAll(s), "012789");
  char buf[4] = {};
  uint32_t done = 0;
  // The clone is still at 2, so in "012789" it reads the four bytes from there.
  ASSERT_EQ(clone->Read(buf, 4, &done), ZB_RC_OK);
  EXPECT_EQ(std::string(buf, done), "2789") << "the clone sees the same data";
  ASSERT_EQ(s->Collapse(4, 100), ZB_RC_OK) << "a size past the end stops at the end";
  EXPECT_EQ(ReadAll(s), "0127");
  // Four bytes are left, so 5 lies beyond the end.
  EXPECT_EQ(s->Collapse(5, 1), ZB_RC_INVALID_ARG) << "start past the end";
  EXPECT_EQ(s->Collapse(-1, 1), ZB_RC_INVALID_ARG);

  ASSERT_EQ(s->SetNewSize(6), ZB_RC_OK);
  EXPECT_EQ(ReadAll(s), std::string("0127\0\0", 6));
  ASSERT_EQ(s->SetNewSize(2), ZB_RC_OK);
  EXPECT_EQ(ReadAll(s), "01");

  Stream other(nullptr);
  DSIO* raw = nullptr;
  // The cast is harmless because the stream is opened for reading only and never writes to the
  // literal.
  ASSERT_EQ(DFixedMemoryBlock_Create(const_cast<char*>("xx01yy"), 6, ZB_IO_READ, &raw), ZB_RC_OK);
  other.reset(raw);
  int32_t equal = -1;
  ASSERT_EQ(s->IsIOContentPartsEqual(0, other.get(), 2, 2, &equal), ZB_RC_OK);
  EXPECT_EQ(equal, 1);
  ASSERT_EQ(s->IsIOContentPartsEqual(0, other.get(), 1, 2, &equal), ZB_RC_OK);
  EXPECT_EQ(equal, 0);
  // The stream holds only "01", so three bytes are not there to compare. This counts as a result,
  // not an error: the call succeeds and equal is 0.
  ASSERT_EQ(s->IsIOContentPartsEqual(0, other.get(), 2, 3, &equal), ZB_RC_OK);
  EXPECT_EQ(equal, 0) << "a range past the end is not equal";
  EXPECT_EQ(s->IsIOContentPartsEqual(0, nullptr, 0, 1, &equal), ZB_RC_INVALID_ARG);
}

TEST_P(AnyStream, CopyFromInChunksWithProgressAndCancel) {
  std::vector<uint8_t> data(40000);
  // Since 31 is odd, the pattern repeats only every 256 bytes, so a copy taken from a slightly
  // wrong offset does not match.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
  DSIO* raw = nullptr;
  ASSERT_EQ(DFixedMemoryBlock_Create(data.data(), static_cast<int64_t>(data.size()), ZB_IO_READ, &raw), ZB_RC_OK);
  Stream source(raw);
  ASSERT_EQ(source->Seek(100, ZB_SEEK_SET, nullptr), ZB_RC_OK);
  // Copies from the source's current position, here bytes 100 to 30099, and moves it along.
  ASSERT_EQ(s->CopyFrom(source.get(), 30000, nullptr), ZB_RC_OK);
  EXPECT_EQ(ReadAll(s), std::string(data.begin() + 100, data.begin() + 30100));
  EXPECT_EQ(source->GetCurPos(), 30100);

  ASSERT_EQ(s->CopyFrom(source.get(), -1, nullptr), ZB_RC_OK) << "negative: up to the source's end";
  // 30000 bytes plus the 9900 left in the source.
  EXPECT_EQ(s->GetDataSize(), 39900);
  ASSERT_EQ(source->Seek(39990, ZB_SEEK_SET, nullptr), ZB_RC_OK);
  // Only 10 bytes remain after 39990, so an exact count of 20 cannot be met.
  EXPECT_EQ(s->CopyFrom(source.get(), 20, nullptr), ZB_RC_FAILED) << "the source ends early";

  if (GetParam() == Kind::kFixed) return;  // 64 KiB would not hold the next copy
  std::vector<uint8_t> big(0x10000 * 3);
  ASSERT_EQ(DFixedMemoryBlock_Create(big.data(), static_cast<int64_t>(big.size()), ZB_IO_READ, &raw), ZB_RC_OK);
  Stream bigSource(raw);
  struct StopAtSecond {
    // Nonzero means go on: the first tick returns 1, the second returns 0 and stops the copy.
    static int ZB_CALL Fn(uint32_t done, uint32_t, uint64_t) { return done < 2; }
  };
  DCallback cb;
  cb.SetExtCallBack(&StopAtSecond::Fn, 0);
  EXPECT_EQ(s->CopyFrom(bigSource.get(), static_cast<int64_t>(big.size()), &cb), ZB_RC_CANCELLED);
  EXPECT_EQ(cb.total, 3u) << "one tick per 64 KiB chunk";
  // Two chunks of 0x10000 were read before the second tick cancelled the copy; the third was not
  // touched.
  EXPECT_EQ(bigSource->GetCurPos(), 0x20000);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AnyStream, ::testing::Values(Kind::kFile, Kind::kFixed, Kind::kGrowable),
                         [](const ::testing::TestParamInfo<Kind>& i) { return std::string(Name(i.param)); });

TEST(FixedBlock, NeverWritesPastItsSizeAndHonoursReadOnly) {
  uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  DSIO* raw = nullptr;
  ASSERT_EQ(DFixedMemoryBlock_Create(bytes, 8, ZB_IO_READ | ZB_IO_WRITE, &raw), ZB_RC_OK);
  Stream s(raw);
  EXPECT_EQ(s->GetTotalSize(), 8);
  EXPECT_EQ(s->GetType(), ZB_IO_TYPE_MEMORY);
  ASSERT_EQ(s->Seek(6, ZB_SEEK_SET, nullptr), ZB_RC_OK);
  // Starts at 99 so that the failed write has to set it to 0.
  uint32_t done = 99;
  // 6 + 3 = 9 is one byte too many, and the write is refused whole instead of storing the two
  // bytes that fit.
  EXPECT_TRUE(ZB_FAILED(s->Write("abc", 3, &done)));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(bytes[6], 7) << "nothing written";
  EXPECT_EQ(s->GetCurPos(), 6);
  ASSERT_EQ(s->Write("ab", 2, &done), ZB_RC_OK);
  EXPECT_EQ(bytes[7], 'b');
  EXPECT_TRUE(ZB_FAILED(s->SetNewSize(9)));

  ASSERT_EQ(DFixedMemoryBlock_Create(bytes, 8, ZB_IO_READ, &raw), ZB_RC_OK);
  Stream ro(raw);
  EXPECT_EQ(ro->GetAccessFlags(), ZB_IO_READ);
  EXPECT_TRUE(ZB_FAILED(ro->Write("z", 1, nullptr)));
  EXPECT_TRUE(ZB_FAILED(ro->Collapse(0, 1)));
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(DFixedMemoryBlock_Create(nullptr, 4, ZB_IO_READ, &raw), ZB_RC_INVALID_ARG);
  // The failed call clears raw, which still held the address of the stream that ro owns.
  EXPECT_EQ(raw, nullptr);
}

TEST(FileStream, CreationModesCloseAndClones) {
  WStr path = zbt::NewTempFile();  // exists, empty
  DSIO* raw = nullptr;
  // Creation 1 refuses an existing file. OS errors use the Windows numbers on each platform: 80
  // here, 2 for a missing file and 5 for a folder below.
  EXPECT_EQ(DReadWriteFile_Create(path.c(), 1, ZB_IO_WRITE, 0, 0, &raw), ZB_RC_OS_ERROR(80)) << "create new over an existing file";
  EXPECT_EQ(raw, nullptr);
  ASSERT_EQ(DReadWriteFile_Create(path.c(), 3, ZB_IO_READ | ZB_IO_WRITE, 0, 0, &raw), ZB_RC_OK);
  Stream s(raw);
  EXPECT_EQ(s->GetType(), ZB_IO_TYPE_FILE);
  ASSERT_EQ(s->Write("persist", 7, nullptr), ZB_RC_OK);
  DSIO* rawClone = nullptr;
  ASSERT_EQ(s->GetClonedIO(&rawClone), ZB_RC_OK);
  Stream clone(rawClone);
  // Closes this stream's own use of the file only; the clone can still read from it.
  EXPECT_EQ(s->Close(), ZB_RC_OK);
  char buf[8] = {};
  uint32_t done = 0;
  EXPECT_TRUE(ZB_FAILED(s->Read(buf, 1, &done))) << "closed";
  EXPECT_EQ(clone->RandomRead(0, buf, 7, &done), ZB_RC_OK) << "a clone keeps the file open";
  EXPECT_EQ(std::string(buf, done), "persist");
  clone.reset();
  // Both streams are gone before the file is opened again, so the size check below sees what was
  // really stored.
  s.reset();

  ASSERT_EQ(DReadWriteFile_Create(path.c(), 4, ZB_IO_READ, 0, 0, &raw), ZB_RC_OK);
  Stream reader(raw);
  EXPECT_EQ(reader->GetDataSize(), 7) << "the data reached the file";
  EXPECT_TRUE(ZB_FAILED(reader->Write("x", 1, nullptr))) << "opened for reading only";
  reader.reset();

  ASSERT_EQ(zp::DeletePath(path.c()), ZB_RC_OK);
  EXPECT_EQ(DReadWriteFile_Create(path.c(), 3, ZB_IO_READ, 0, 0, &raw), ZB_RC_OS_ERROR(2)) << "open a missing file";
  EXPECT_EQ(DReadWriteFile_Create(zbt::TempFolder().c(), 3, ZB_IO_READ, 0, 0, &raw), ZB_RC_OS_ERROR(5)) << "a folder is not a file";
  EXPECT_EQ(DReadWriteFile_Create(path.c(), 9, ZB_IO_READ, 0, 0, &raw), ZB_RC_INVALID_ARG) << "unknown creation";
}

TEST(Streams, CreationFailsCleanlyWhenMemoryIsShort) {
  int64_t before = MKGetLiveBlocks();
  // Creation needs at least two allocations. Failing the second shows that the first block is
  // given back, which the live count confirms at the end.
  for (uint64_t n = 1; n <= 2; ++n) {
    MKSetAllocFailure(n, 0);
    // A non-null start value, so the null expected below must come from the failed call.
    DSIO* raw = reinterpret_cast<DSIO*>(1);
    EXPECT_EQ(DMemoryBlock_Create(&raw), ZB_RC_OUT_OF_MEMORY) << "allocation " << n;
    EXPECT_EQ(raw, nullptr);
  }
  MKSetAllocFailure(0, 0);
  EXPECT_EQ(MKGetLiveBlocks(), before);
}

}  // namespace
