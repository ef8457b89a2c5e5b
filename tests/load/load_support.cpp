// The load tests' helpers and the test format module (see load_support.h).
#include "load_support.h"

#include <gtest/gtest.h>

#include "api/startup.h"
#include "image/format_registry.h"
#include "zorcodec40.h"
#include "zorplugin40.h"

namespace loadtest {

// ---- BMP ------------------------------------------------------------------------------
namespace {
// Writes least significant byte first and drops the bits above 16, so the result doesn't depend on
// the host's byte order.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}
}  // namespace

std::vector<uint8_t> MakeBmp24(uint32_t width, uint32_t height, bool topDown) {
  // Rows are padded to a multiple of four bytes: width 5 needs 15 bytes, and (15 + 3) & ~3 gives
  // 16.
  const uint32_t stride = (width * 3 + 3) & ~3u;
  const uint32_t pixels = stride * height;
  std::vector<uint8_t> v;
  v.push_back('B');
  v.push_back('M');
  // The pixels start after 54 bytes of headers, 14 for the file header and 40 for the info header,
  // so this is the whole file size.
  Put32(v, 54 + pixels);
  Put32(v, 0);
  Put32(v, 54);
  Put32(v, 40);
  Put32(v, width);
  // A negative height marks a top-down bitmap; it is stored in two's complement, so height 2
  // becomes 0xFFFFFFFE.
  Put32(v, topDown ? uint32_t(-int32_t(height)) : height);
  Put16(v, 1);
  Put16(v, 24);
  Put32(v, 0);
  Put32(v, pixels);
  Put32(v, 2835);
  Put32(v, 2835);
  Put32(v, 0);
  Put32(v, 0);
  for (uint32_t r = 0; r < height; ++r) {
    const uint32_t y = topDown ? r : height - 1 - r;  // the picture row this file row holds
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t c = PictureColour(x, y);
      v.push_back(uint8_t(c >> 16));  // blue, green, red
      v.push_back(uint8_t(c >> 8));
      v.push_back(uint8_t(c));
    }
    // Fills the row up to the stride; adds nothing when width * 3 is already a multiple of four.
    for (uint32_t p = width * 3; p < stride; ++p) v.push_back(0);
  }
  return v;
}

// ---- Host stream ------------------------------------------------------------------------
namespace {

// Read-only stream over memory. The private destructor keeps it off the stack, so it has to end
// through Destroy. The log is borrowed and must outlive the stream.
class HostStream final : public DSIO {
 public:
  HostStream(const std::vector<uint8_t>& bytes, StreamLog* log) : m_bytes(bytes), m_log(log) {}
  void* ZB_CALL Destroy(uint32_t flags) override {
    // Must come before the delete, since m_log is a member. The flag is set even when bit 0 of
    // flags is clear and the object stays allocated.
    m_log->destroyed = true;
    if (flags & 1) delete this;
    return this;
  }
  int64_t ZB_CALL GetCurPos() override { return m_pos; }
  int64_t ZB_CALL GetTotalSize() override { return int64_t(m_bytes.size()); }
  int64_t ZB_CALL GetDataSize() override { return int64_t(m_bytes.size()); }
  uint32_t ZB_CALL GetAccessFlags() override { return ZB_IO_READ; }
  ZRESULT ZB_CALL Seek(int64_t offset, uint32_t origin, int64_t* newPos) override {
    // An origin other than ZB_SEEK_SET or ZB_SEEK_CUR counts from the end.
    int64_t base = origin == ZB_SEEK_SET ? 0 : origin == ZB_SEEK_CUR ? m_pos : int64_t(m_bytes.size());
    // A target before the start is refused and leaves the position alone. A target past the end is
    // accepted, and reads there deliver 0 bytes.
    if (base + offset < 0) return ZB_RC_INVALID_ARG;
    m_pos = base + offset;
    if (newPos) *newPos = m_pos;
    return ZB_RC_OK;
  }
  ZRESULT ZB_CALL Read(void* buffer, uint32_t size, uint32_t* done) override {
    uint32_t n = 0;
    // Going through RandomRead counts the call once in the log; the position then advances by the
    // bytes really delivered, not by the size asked for.
    ZRESULT rc = RandomRead(m_pos, buffer, size, &n);
    m_pos += n;
    if (done) *done = n;
    return rc;
  }
  ZRESULT ZB_CALL Write(const void*, uint32_t, uint32_t* done) override {
    if (done) *done = 0;
    return ZB_RC_OS_ERROR(5);
  }
  // Leaves m_pos untouched. Running out of data is no error: the result is still ZB_RC_OK, and the
  // shortfall shows only in *done.
  ZRESULT ZB_CALL RandomRead(int64_t position, void* buffer, uint32_t size, uint32_t* done) override {
    ++m_log->reads;
    uint64_t at = uint64_t(position);
    // With 10 bytes stored, a read of 4 at position 8 yields 2. A negative position turns into a
    // huge unsigned value and so yields 0.
    uint64_t n = at >= m_bytes.size() ? 0 : std::min<uint64_t>(size, m_bytes.size() - at);
    if (n) memcpy(buffer, m_bytes.data() + at, n);
    if (done) *done = uint32_t(n);
    return ZB_RC_OK;
  }
  ZRESULT ZB_CALL CopyFrom(DSIO*, int64_t, DCallback_*) override { return ZB_RC_OS_ERROR(5); }
  ZRESULT ZB_CALL SetNewSize(int64_t) override { return ZB_RC_OS_ERROR(5); }
  ZRESULT ZB_CALL Collapse(int64_t, int64_t) override { return ZB_RC_OS_ERROR(5); }
  ZRESULT ZB_CALL FreeTempBuffers() override { return ZB_RC_OK; }
  ZRESULT ZB_CALL Close() override { return ZB_RC_OK; }
  uint32_t ZB_CALL GetType() override { return ZB_IO_TYPE_HOST; }
  ZRESULT ZB_CALL GetClonedIO(DSIO** clone) override {
    *clone = nullptr;
    return ZB_RC_FAILED;
  }
  ZRESULT ZB_CALL IsIOContentPartsEqual(int64_t, DSIO*, int64_t, int64_t, int32_t* equal) override {
    *equal = 0;
    return ZB_RC_FAILED;
  }

 private:
  ~HostStream() = default;
  std::vector<uint8_t> m_bytes;
  StreamLog* m_log;
  int64_t m_pos = 0;
};

}  // namespace

DSIO* NewHostStream(const std::vector<uint8_t>& bytes, StreamLog* log) { return new HostStream(bytes, log); }

// ---- Pages ---------------------------------------------------------------------------------
uint32_t PixelAt(HPAGE page, int32_t x, int32_t y) {
  // Stays 0 if the getter fails without writing it, so the test goes on with a defined colour
  // after the failure is recorded.
  uint32_t c = 0;
  EXPECT_EQ(IMG_PageGetPixel(page, x, y, &c), RC_OK) << "pixel " << x << "," << y;
  return c & 0xFFFFFF;
}

// Returns an empty vector when the page has no frame buffer or the row can't be locked. The bytes
// are copied before the unlock because p belongs to the locked row.
std::vector<uint8_t> RowOf(HPAGE handle, uint32_t y) {
  zor::Page* page = P(handle);
  std::vector<uint8_t> row;
  if (!page->frameBuffer) return row;
  DBitsData bits{};
  ZRESULT rc = RC_OK;
  uint8_t* p = page->frameBuffer->LockRow(y, ZB_LOCK_READ, &bits, &rc);
  if (!p) return row;
  row.assign(p, p + TestRowBytes(page->Width(), page->format));
  page->frameBuffer->UnlockRow(&bits);
  return row;
}

// ---- Test format files -----------------------------------------------------------------------
uint64_t TestRowBytes(uint32_t width, uint32_t format) { return (uint64_t(width) * zor::BitsPerPixelOf(format) + 7) / 8; }

// The byte counter runs on across the rows of a page. For a 3x2 PF_GRAY8 first page, the second
// row starts at i = 3 with value 3 * 11 + 5 = 38, and the whole file is 8 + 20 + 6 = 34 bytes.
std::vector<uint8_t> MakeTestFile(char kind, const std::vector<TestPage>& pages) {
  std::vector<uint8_t> v = {'L', 'T', uint8_t(kind), 0};
  Put32(v, uint32_t(pages.size()));
  for (uint32_t p = 0; p < pages.size(); ++p) {
    const TestPage& t = pages[p];
    Put32(v, t.width);
    Put32(v, t.height);
    Put32(v, t.format);
    Put32(v, t.op);
    Put32(v, t.flags);
    uint64_t n = TestRowBytes(t.width, t.format) * t.height;
    for (uint64_t i = 0; i < n; ++i) v.push_back(TestByte(p, i));
  }
  return v;
}

// One log shared by the four formats. Reset also zeroes the handle count, so resetting while a
// handle is open makes the later Close drive it below zero.
ModuleLog& Log() {
  static ModuleLog log;
  return log;
}

int ZB_CALL ProgressFn(uint32_t, uint32_t, uint64_t user) {
  Progress* p = reinterpret_cast<Progress*>(user);
  ++p->calls;
  // With stopAt 3, calls 1 and 2 return 1; call 3 and those after it return 0, so the request to
  // stop stands.
  return p->stopAt && p->calls >= p->stopAt ? 0 : 1;
}

// ---- The test format module ---------------------------------------------------------------------
namespace {

constexpr uint32_t kMaxPages = 64;
struct PageRecord {
  uint32_t width, height, format, op, flags;
  int64_t offset;  // first row
  uint32_t decodes;  // decodes of this page so far
};
// Obtained as raw memory and cleared with memset, with no constructor run, so its members must
// stay plain data. The fixed page array keeps it to one allocation.
struct Handle {
  uint32_t format;  // TestFormat
  uint32_t pageCount;
  PageRecord pages[kMaxPages];
};

template <TestFormat F>
struct Format;

// Answers 4 for a kind the format doesn't know, including the 0 that KindOf returns for other
// files. All four formats answer below 4 for 'F', yet OpenAs lets only kBoth open it, which
// exercises falling back from one format to another.
int32_t ProbeAnswer(TestFormat f, char kind) {
  switch (f) {
    case kWeak: return kind == 'P' || kind == 'F' ? 3 : 4;
    case kPage: return kind == 'P' || kind == 'F' ? 1 : 4;
    case kAll: return kind == 'A' ? 1 : kind == 'F' ? 2 : 4;
    case kBoth: return kind == 'B' ? 1 : kind == 'F' ? 3 : 4;
    default: return 4;
  }
}

// A short read counts as failure even when the stream reports success, so callers need no check of
// their own.
bool ReadExact(DSIO_* s, void* b, uint32_t n) {
  uint32_t done = 0;
  return s->Read(b, n, &done) == ZB_RC_OK && done == n;
}

// Reads from the current position and, on success, leaves the stream at byte 4, where OpenAs
// expects the page count.
char KindOf(DSIO_* s) {
  uint8_t magic[4] = {};
  if (!ReadExact(s, magic, 4) || magic[0] != 'L' || magic[1] != 'T' || magic[3] != 0) return 0;
  return char(magic[2]);
}

// Parses all page headers into the handle up front, so later calls need the stream just for pixel
// data. The attempt is logged before any check, so refused opens are counted too.
ZRESULT OpenAs(TestFormat f, void* h, DSIO_* s, uint32_t* pageCount) {
  Handle* handle = static_cast<Handle*>(h);
  Log().opens[f]++;
  Log().openOrder.push_back(f);
  // KindOf reads wherever the stream stands, and a probe may have moved it.
  ZRESULT rc = s->Seek(0, ZB_SEEK_SET, nullptr);
  if (rc != ZB_RC_OK) return rc;
  char kind = KindOf(s);
  if (f == kWeak || (kind == 'F' && f != kBoth)) return RC_BAD_FILE_DATA;
  uint32_t count = 0;
  if (!ReadExact(s, &count, 4) || count == 0 || count > kMaxPages) return RC_BAD_FILE_DATA;
  int64_t at = 8;
  const int64_t size = s->GetDataSize();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t head[5];
    if (s->Seek(at, ZB_SEEK_SET, nullptr) != ZB_RC_OK || !ReadExact(s, head, sizeof head)) return RC_BAD_FILE_DATA;
    PageRecord& p = handle->pages[i];
    // The rows follow the five header words, 20 bytes. For a 3x2 PF_GRAY8 first page, at is 8, the
    // offset is 28 and the next header is looked for at 34.
    p = PageRecord{head[0], head[1], head[2], head[3], head[4], at + 20, 0};
    if (!zor::IsRasterFormat(p.format) || p.width == 0 || p.height == 0 || p.width > 4096 || p.height > 4096) return RC_BAD_FILE_DATA;
    at = p.offset + int64_t(TestRowBytes(p.width, p.format) * p.height);
    // Rows reaching past the end make the open fail here rather than a later decode.
    if (at > size) return RC_BAD_FILE_DATA;
  }
  // Set only once all headers have passed. After a failed first open it is still 0 from Create, so
  // the index checks refuse any page.
  handle->pageCount = count;
  *pageCount = count;
  return ZB_RC_OK;
}

ZRESULT ZB_CALL Create(uint32_t, void** out) {
  Handle* h = static_cast<Handle*>(MKallocI(sizeof(Handle), 255));
  if (!h) return ZB_RC_OUT_OF_MEMORY;
  memset(h, 0, sizeof *h);
  // Counted after the allocation has succeeded, so a failed Create doesn't upset the balance with
  // Close.
  Log().handles++;
  *out = h;
  return ZB_RC_OK;
}

ZRESULT ZB_CALL Close(void* h) {
  Log().handles--;
  MKfree(h);
  return ZB_RC_OK;
}

ZRESULT ZB_CALL ReadPageInfo(void* h, uint32_t index, DSIO_*, PageContent* page) {
  Handle* handle = static_cast<Handle*>(h);
  if (index >= handle->pageCount) return ZB_RC_INVALID_ARG;
  const PageRecord& p = handle->pages[index];
  // Tested first, so it wins when a page carries both failure flags.
  if (p.flags & kFailInfoInvalid) return kInvalidDataCode;
  if (p.flags & kFailInfo) return RC_FAILED;
  page->format = p.format;
  page->bitmapInfo.biWidth = int32_t(p.width);
  page->bitmapInfo.biHeight = int32_t(p.height);
  page->bitmapInfo.biBitCount = uint16_t(zor::BitsPerPixelOf(p.format));
  if (p.format == PF_BILEVEL || p.format == PF_INDEXED8) {
    const uint32_t n = p.format == PF_BILEVEL ? 2 : 256;
    // Builds a grey ramp from black to white: two entries give 0 and 0xFFFFFF, while with 256
    // entries number 128 becomes 0x808080.
    for (uint32_t i = 0; i < n; ++i) page->palette[i] = (i * 255 / (n - 1)) * 0x010101u;
    page->bitmapInfo.biClrUsed = n;
  }
  page->sourceIndex = 1000;  // modules may scribble here; the library keeps its own numbering
  return ZB_RC_OK;
}

// Shared by DecodePage and DecodeAll: copies the stored rows into the page's frame buffer, then
// queues the operations the page record asks for.
ZRESULT DecodeInto(Handle* handle, uint32_t index, DSIO_* s, PageContent* page, FormatOperationList* ops, DCallback_* progress) {
  if (index >= handle->pageCount) return ZB_RC_INVALID_ARG;
  PageRecord& p = handle->pages[index];
  if (p.flags & kFailDecode) return RC_BAD_FILE_DATA;
  // The counter moves only for pages with this flag, because of the short circuit. The first
  // decode to get here uses up the failure, even if a later step stops that decode.
  const bool failOp = (p.flags & kFailOpOnce) && p.decodes++ == 0;
  DFrameBuffer* fb = page->frameBuffer;
  // Rows are read straight into the locked memory, so the buffer must have exactly the size in the
  // page record.
  if (!fb || fb->GetWidth() != p.width || fb->GetHeight() != p.height) return ZB_RC_INVALID_ARG;
  const uint32_t rowBytes = uint32_t(TestRowBytes(p.width, p.format));
  ZRESULT rc = s->Seek(p.offset, ZB_SEEK_SET, nullptr);
  if (rc != ZB_RC_OK) return rc;
  zb_Cb_Start(progress, p.height, 1);
  for (uint32_t y = 0; y < p.height && rc == ZB_RC_OK; ++y) {
    DBitsData bits{};
    uint8_t* row = fb->LockRow(y, ZB_LOCK_WRITE, &bits, &rc);
    if (!row) break;
    if (!ReadExact(s, row, rowBytes)) rc = RC_BAD_FILE_DATA;
    // Unlocks before rc is looked at, so a row whose read failed is released as well.
    fb->UnlockRow(&bits);
    // One tick for each row. A stop requested on the last row still gives RC_CANCELLED, although
    // all the rows have been read.
    if (rc == ZB_RC_OK && !zb_Cb_Tick(progress, 1)) rc = RC_CANCELLED;
  }
  // Reached after success, failure and cancellation alike, so it pairs with the start call above.
  zb_Cb_Finish(progress);
  if (rc == ZB_RC_OK && p.op != kNoOp) {
    // The file has no field for gamma, so the value comes from TestPage's default, 2.0; a test
    // that sets another gamma in its TestPage doesn't change it.
    const TestPage defaults;
    rc = zorpi_OperationAppend(ops, p.op, 0, defaults.gamma, p.op == FMT_OP_GAMMA);
  }
  if (rc == ZB_RC_OK && failOp) rc = zorpi_OperationAppend(ops, 13, 0, 0.0, 0);  // no such operation
  return rc;
}

ZRESULT ZB_CALL DecodePage(void* h, uint32_t index, DSIO_* s, PageContent* page, FormatOperationList* ops, DCallback_* progress) {
  Log().decodePageCalls++;
  return DecodeInto(static_cast<Handle*>(h), index, s, page, ops, progress);
}

// Stops at the first page that fails; pages before it keep their decoded rows. ops[i] belongs to
// pages[i], and progress starts and finishes anew for each page.
ZRESULT ZB_CALL DecodeAll(void* h, uint32_t count, DSIO_* s, PageContent* const* pages, FormatOperationList* const* ops, DCallback_* progress) {
  Log().decodeAllCalls++;
  for (uint32_t i = 0; i < count; ++i) {
    // Uses the page's own sourceIndex, not i, so the caller may pass a subset. The 1000 written by
    // ReadPageInfo must have been replaced by now, or DecodeInto refuses the index.
    ZRESULT rc = DecodeInto(static_cast<Handle*>(h), uint32_t(pages[i]->sourceIndex), s, pages[i], ops[i], progress);
    if (rc != ZB_RC_OK) return rc;
  }
  return ZB_RC_OK;
}

int32_t ZB_CALL FillParams(void*, uint32_t, uint32_t, const FormatEntry*) { return 0; }

// The probe signature has no room for a format number, so the template argument supplies it and
// each format gets its own function.
template <TestFormat F>
int32_t ZB_CALL Probe(DSIO_* s) {
  return ProbeAnswer(F, KindOf(s));
}
template <TestFormat F>
ZRESULT ZB_CALL Open(void* h, DSIO_* s, uint32_t* pageCount) {
  return OpenAs(F, h, s, pageCount);
}

// Must stay in the order of TestFormat: Describe and TestFormatIndex both index it with those
// values.
const uint32_t kIds[kTestFormats] = {ZORPI_FOURCC('L', 'T', 'W', ' '), ZORPI_FOURCC('L', 'T', 'P', ' '), ZORPI_FOURCC('L', 'T', 'A', ' '),
                                     ZORPI_FOURCC('L', 'T', 'B', ' ')};

ZRESULT ZB_CALL Describe(uint32_t index, FormatEntry* entry, FormatHandlers* handlers, VectorPageHandlers*) {
  // Static, so the pointers stored in the entry stay valid after the return.
  static const zb_wchar kName[] = {'L', 'T', 0};
  entry->id = kIds[index];
  entry->name = entry->extensions = entry->description = entry->mimeType = kName;
  entry->fillParams = &FillParams;
  handlers->create = &Create;
  handlers->close = &Close;
  handlers->readPageInfo = &ReadPageInfo;
  // The decode handlers set here are what tells the formats apart: one page at a time, all at
  // once, or both.
  switch (index) {
    case kWeak:
      handlers->probe = &Probe<kWeak>;
      handlers->open = &Open<kWeak>;
      handlers->decodePage = &DecodePage;
      break;
    case kPage:
      handlers->probe = &Probe<kPage>;
      handlers->open = &Open<kPage>;
      handlers->decodePage = &DecodePage;
      break;
    case kAll:
      handlers->probe = &Probe<kAll>;
      handlers->open = &Open<kAll>;
      handlers->decodeAll = &DecodeAll;
      break;
    default:
      handlers->probe = &Probe<kBoth>;
      handlers->open = &Open<kBoth>;
      handlers->decodePage = &DecodePage;
      handlers->decodeAll = &DecodeAll;
      break;
  }
  return ZB_RC_OK;
}

ZRESULT ZB_CALL ModuleInfo(FormatModule* module, uint32_t) {
  module->version = ZORPI_INTERFACE_VERSION;
  module->formatCount = kTestFormats;
  module->describe = &Describe;
  return ZB_RC_OK;
}

// The suite links the library's objects: attach them once around all tests, as the
// shared library's load hook would, and add the test formats after the built-in ones.
class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The library has to be attached before a module can be registered with it.
    zor::LibraryAttach();
    ASSERT_EQ(zor::RegisterModule(&ModuleInfo, nullptr), RC_OK);
  }
  void TearDown() override { zor::LibraryDetach(); }
};

// Runs during static initialisation, so the environment is in place before the tests start.
// GoogleTest takes ownership, so nothing here deletes it.
const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

}  // namespace

uint32_t TestFormatIndex(TestFormat f) {
  // Looked up by id because the enum value is not the registry index: other formats are registered
  // earlier.
  int32_t i = zor::FindFormatById(kIds[f]);
  EXPECT_GE(i, 0);
  return uint32_t(i);
}

}  // namespace loadtest
