// An MSVC-ABI host (clang++ --target=x86_64-pc-windows-msvc, lld-link /nodefaultlib, no
// C runtime) that talks to the mingw-built DLLs in both directions:
//  - it calls the C interface of zorlib40 and zorbase40;
//  - it drives a zorbase40 DMemFrameBuffer through its virtual slots (MSVC code calls
//    g++ vtables);
//  - it hands its own DSIO and DFrameBuffer, implemented here, to zorcodec40's
//    BMPDecodeEx (g++ code calls MSVC vtables), and checks that the pixels equal a
//    reference computed here and those decoded into the runtime's own objects.
// Prints "N passed, N failed"; the exit code is 1 on any failure.
#include "zorlib40.h"
#include "zorcodec40.h"

// ---- the few kernel32 functions and CRT symbols a program without a CRT needs --------
extern "C" {
// Declared by hand because no Windows header is included. The signatures and __stdcall must agree
// with kernel32.
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size, unsigned long* written, void* overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned code);

// The compiler may emit calls to these; volatile stores keep it from turning the loops
// back into calls to themselves.
void* memcpy(void* dst, const void* src, size_t n) {
  volatile uint8_t* d = static_cast<volatile uint8_t*>(dst);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  for (size_t i = 0; i < n; ++i) d[i] = s[i];
  return dst;
}
void* memset(void* dst, int value, size_t n) {
  volatile uint8_t* d = static_cast<volatile uint8_t*>(dst);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(value);
  return dst;
}
int memcmp(const void* a, const void* b, size_t n) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}
// Referenced by the vtables of abstract classes while they are being constructed.
int _purecall() { ExitProcess(99); }
// The linker looks for this symbol when a module uses floating point; normally the C runtime
// supplies it.
int _fltused = 0;
}

// ---- output ---------------------------------------------------------------------------
static void Print(const char* text) {
  unsigned long n = 0, written = 0;
  while (text[n]) ++n;
  // WriteFile takes a counted buffer, so the length is measured first. The value -11 selects
  // standard output.
  WriteFile(GetStdHandle(static_cast<unsigned long>(-11)), text, n, &written, nullptr);
}
static void PrintHex(uint64_t v) {
  char buf[19] = "0x";
  // Values that fit 32 bits get 8 digits and larger ones 16, which with "0x" and the terminator
  // fills the 19 characters exactly. 0x2A prints as 0x0000002A.
  int digits = v >> 32 ? 16 : 8;
  for (int i = 0; i < digits; ++i) buf[2 + i] = "0123456789ABCDEF"[(v >> (4 * (digits - 1 - i))) & 15];
  buf[2 + digits] = 0;
  Print(buf);
}
static void PrintDec(uint64_t v) {
  char buf[21];
  // Digits come out lowest first, so they are stored backwards from the end: 305 stores 5, 0, 3.
  // The largest 64-bit value has 20 digits, which together with the terminator makes 21.
  int i = 20;
  buf[i] = 0;
  // The body runs before the test, so 0 still prints one digit.
  do {
    buf[--i] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  Print(buf + i);
}

// CheckEq and Check keep these totals, and g_failed decides the exit code.
static int g_passed, g_failed;

// Compares at 64 bits, so callers cast signed values through uint32_t where a sign extension would
// confuse the result. A passed check is counted silently.
static void CheckEq(const char* what, uint64_t have, uint64_t want) {
  if (have == want) {
    ++g_passed;
    return;
  }
  ++g_failed;
  Print("FAIL ");
  Print(what);
  Print(": have ");
  PrintHex(have);
  Print(", want ");
  PrintHex(want);
  Print("\n");
}
static void Check(const char* what, bool ok) {
  if (ok) {
    ++g_passed;
    return;
  }
  ++g_failed;
  Print("FAIL ");
  Print(what);
  Print("\n");
}
static bool SameText(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  // The loop stops at the first difference or at the end of a, so equality here means both strings
  // ended together. "Inv" and "Invalid" stop at the terminator against 'a' and differ.
  return *a == *b;
}

// ---- a DSIO over a byte array, implemented in MSVC code ---------------------------------
class HostByteStream final : public DSIO {
 public:
  // The bytes are borrowed, not copied, so the array must outlive the stream.
  HostByteStream(const uint8_t* data, int64_t size) : m_data(data), m_size(size) {}

  // Counts the call and frees nothing: the test keeps these objects on the stack, and afterwards
  // checks that the decoder left them alone.
  void* ZB_CALL Destroy(uint32_t) override {
    ++destroyCalls;
    return this;
  }
  int64_t ZB_CALL GetCurPos() override { return m_pos; }
  int64_t ZB_CALL GetTotalSize() override { return m_size; }
  int64_t ZB_CALL GetDataSize() override { return m_size; }
  uint32_t ZB_CALL GetAccessFlags() override { return ZB_IO_READ; }
  ZRESULT ZB_CALL Seek(int64_t offset, uint32_t origin, int64_t* newPos) override {
    // The -1 marks an unknown origin, which the next line refuses.
    int64_t base = origin == ZB_SEEK_SET ? 0 : origin == ZB_SEEK_CUR ? m_pos : origin == ZB_SEEK_END ? m_size : -1;
    // A target before the start is refused with the position unchanged, while one past the end is
    // accepted and later reads there return 0 bytes. In a 90-byte stream, offset -10 from the end
    // gives 80.
    if (base < 0 || base + offset < 0) return ZB_RC_INVALID_ARG;
    m_pos = base + offset;
    if (newPos) *newPos = m_pos;
    return ZB_RC_OK;
  }
  // Running out of data is not an error. With 90 bytes and the position at 80, a request for 20
  // delivers 10, and the next one delivers 0.
  ZRESULT ZB_CALL Read(void* buffer, uint32_t size, uint32_t* done) override {
    ++readCalls;
    uint32_t n = Copy(m_pos, buffer, size);
    m_pos += n;
    if (done) *done = n;
    return ZB_RC_OK;
  }
  ZRESULT ZB_CALL Write(const void*, uint32_t, uint32_t* done) override {
    // Counted so that the test can show the decoder leaves its source unwritten.
    ++writeCalls;
    if (done) *done = 0;
    return ZB_RC_NOT_IMPLEMENTED;
  }
  // Leaves m_pos where it was, so it can be mixed with Read. A negative position delivers 0 bytes
  // and still returns ZB_RC_OK.
  ZRESULT ZB_CALL RandomRead(int64_t position, void* buffer, uint32_t size, uint32_t* done) override {
    ++readCalls;
    uint32_t n = position < 0 ? 0 : Copy(position, buffer, size);
    if (done) *done = n;
    return ZB_RC_OK;
  }
  ZRESULT ZB_CALL CopyFrom(DSIO*, int64_t, DCallback_*) override { return ZB_RC_NOT_IMPLEMENTED; }
  ZRESULT ZB_CALL SetNewSize(int64_t) override { return ZB_RC_NOT_IMPLEMENTED; }
  ZRESULT ZB_CALL Collapse(int64_t, int64_t) override { return ZB_RC_NOT_IMPLEMENTED; }
  ZRESULT ZB_CALL FreeTempBuffers() override { return ZB_RC_OK; }
  ZRESULT ZB_CALL Close() override { return ZB_RC_OK; }
  uint32_t ZB_CALL GetType() override { return ZB_IO_TYPE_HOST; }
  ZRESULT ZB_CALL GetClonedIO(DSIO** clone) override {
    // Clears the result so that a caller ignoring the return code does not pick up a stale
    // pointer.
    if (clone) *clone = nullptr;
    return ZB_RC_NOT_IMPLEMENTED;
  }
  ZRESULT ZB_CALL IsIOContentPartsEqual(int64_t, DSIO*, int64_t, int64_t, int32_t*) override { return ZB_RC_NOT_IMPLEMENTED; }

  // Public so that the test can see which slots the decoder reached.
  int readCalls = 0, writeCalls = 0, destroyCalls = 0;

 private:
  // Expects from to be non-negative, which Seek ensures for m_pos and RandomRead checks itself.
  uint32_t Copy(int64_t from, void* buffer, uint32_t size) {
    if (from >= m_size) return 0;
    int64_t left = m_size - from;
    // The smaller value is picked in 64 bits first; after that the cast cannot lose anything.
    uint32_t n = left < size ? static_cast<uint32_t>(left) : size;
    memcpy(buffer, m_data + from, n);
    return n;
  }
  const uint8_t* m_data;
  int64_t m_size;
  int64_t m_pos = 0;
};

// ---- a DFrameBuffer over a static array, implemented in MSVC code ----------------------
static uint8_t g_hostPixels[64 * 1024];

// The pixels live in the one static array, so two stores in use at the same time would overwrite
// each other. The size, line length and lock count are members inherited from DFrameBuffer.
class HostFrameBuffer final : public DFrameBuffer {
 public:
  void* ZB_CALL Destroy(uint32_t) override {
    ++destroyCalls;
    return this;
  }
  uint32_t ZB_CALL GetMaxRows(uint32_t) override { return m_height; }
  uint32_t ZB_CALL GetMaxColumns(uint32_t) override { return m_width; }
  // Gives the longer side, not an area: a 5 by 3 store answers 5.
  uint32_t ZB_CALL GetMaxSquare() override { return m_width > m_height ? m_width : m_height; }
  uint32_t ZB_CALL GetType() override { return ZB_FB_TYPE_MEMORY; }
  ZRESULT ZB_CALL Copy(DFrameBuffer*, DCallback_*, uint32_t) override { return ZB_RC_NOT_IMPLEMENTED; }
  ZRESULT ZB_CALL InitStore(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t align) override {
    // A power of two has a single bit set, so clearing its lowest bit leaves 0; other alignments
    // are refused.
    if (align == 0 || (align & (align - 1))) return ZB_RC_INVALID_ARG;
    // Rounds bits up to bytes, then bytes up to the alignment: 5 pixels of 24 bits are 120 bits,
    // 15 bytes, and 16 with an alignment of 4. The width is widened first so that the product does
    // not wrap at 32 bits.
    uint64_t line = ((uint64_t(width) * bitsPerPixel + 7) / 8 + align - 1) / align * align;
    // Tested before any member changes, so a refused call leaves the earlier geometry in place.
    if (width == 0 || height == 0 || line * height > sizeof g_hostPixels) return ZB_RC_INVALID_ARG;
    m_width = width;
    m_height = height;
    m_bitsPerPixel = bitsPerPixel;
    m_align = align;
    m_lineBytes = line;
    // Wipes the pixels of the previous case, which could otherwise hide a decoder that wrote
    // nothing.
    memset(g_hostPixels, 0xCD, sizeof g_hostPixels);
    return ZB_RC_OK;
  }
  ZRESULT ZB_CALL FreeStore() override {
    // With both sides 0, each later LockRect fails, even for the whole store, because the
    // rectangle is empty.
    m_width = m_height = 0;
    return ZB_RC_OK;
  }
  // A null rect means the whole store. Right and bottom are exclusive, and an empty rectangle or
  // one reaching outside is refused without taking a lock.
  ZRESULT ZB_CALL LockRect(const ZB_RECT* rect, uint32_t mode, DBitsData* bits) override {
    ++lockCalls;
    if (!bits) return ZB_RC_INVALID_ARG;
    ZB_RECT r = rect ? *rect : ZB_RECT{0, 0, int32_t(m_width), int32_t(m_height)};
    if (r.left < 0 || r.top < 0 || r.right > int32_t(m_width) || r.bottom > int32_t(m_height) || r.left >= r.right || r.top >= r.bottom)
      return ZB_RC_INVALID_ARG;
    // A pointer cannot address single bits, so the left edge moves down to a byte boundary: 13
    // becomes 8. The caller finds the widened rectangle in bits->rect.
    if (m_bitsPerPixel == 1) r.left &= ~7;
    // With 16-byte lines of 24-bit pixels, left 2 and top 1 give offset 16 + 6 = 22.
    bits->bits = g_hostPixels + uint64_t(r.top) * m_lineBytes + uint64_t(r.left) * m_bitsPerPixel / 8;
    bits->stride = int64_t(m_lineBytes);
    bits->rect = r;
    bits->bitsPerPixel = m_bitsPerPixel;
    bits->mode = mode;
    // UnlockRect recognises its own locks by this field.
    bits->owner = this;
    bits->internal[0] = bits->internal[1] = nullptr;
    ++m_lockedBlocks;
    return ZB_RC_OK;
  }
  ZRESULT ZB_CALL UnlockRect(DBitsData* bits) override {
    if (!bits || bits->owner != this || m_lockedBlocks <= 0) return ZB_RC_INVALID_ARG;
    // With the owner cleared, a second unlock of the same bits is refused and the count stays
    // right.
    bits->owner = nullptr;
    --m_lockedBlocks;
    return ZB_RC_OK;
  }
  uint8_t* ZB_CALL LockRow(uint32_t row, uint32_t mode, DBitsData* bits, ZRESULT* result) override {
    ZB_RECT r{0, int32_t(row), int32_t(m_width), int32_t(row) + 1};
    // A row lock is a LockRect one row high, so it raises the same counters and must be released
    // too.
    ZRESULT rc = row < m_height ? LockRect(&r, mode, bits) : ZB_RC_INVALID_ARG;
    if (result) *result = rc;
    // bits is read only after success; LockRect has refused a null one by then.
    return ZB_SUCCEEDED(rc) ? bits->bits : nullptr;
  }
  uint32_t ZB_CALL AllocTempBuf(DBitsData*, uint32_t, uint32_t) override { return 0; }
  ZRESULT ZB_CALL FreeTempBuf(DBitsData*, uint32_t) override { return ZB_RC_INVALID_ARG; }

  // Reads the array without a lock, so looking at the result changes neither lockCalls nor the
  // lock count.
  const uint8_t* Row(uint32_t y) const { return g_hostPixels + y * m_lineBytes; }
  int destroyCalls = 0, lockCalls = 0;
};

// ---- progress callback in MSVC code -------------------------------------------------------
static uint32_t g_progressCalls, g_progressTotal;
static uint64_t g_progressUser;
static int ZB_CALL HostProgress(uint32_t, uint32_t total, uint64_t user) {
  // Counts the calls and keeps the arguments of the latest one for the checks after decoding.
  ++g_progressCalls;
  g_progressTotal = total;
  g_progressUser = user;
  return 1;
}

// ---- 1. the C interface ------------------------------------------------------------------
static void TestCInterface() {
  HPAGE page = nullptr;
  CheckEq("IMG_PageCreateNew", IMG_PageCreateNew(9, 5, PF_RGB24, 0x00123456u, &page), RC_OK);
  if (page) {
    uint32_t colour = 0, w = 0, h = 0;
    ZB_RECT box{2, 1, 4, 3};
    CheckEq("IMG_PageFill", IMG_PageFill(page, &box, 0x00ABCDEFu, 0), RC_OK);
    IMG_PageGetSize(page, &w, &h);
    // Both halves go into one number, 9 above and 5 below, so that a single check catches swapped
    // or wrongly sized results.
    CheckEq("size through out pointers", (uint64_t(w) << 32) | h, (uint64_t(9) << 32) | 5);
    IMG_PageGetPixel(page, 0, 0, &colour);
    // The page was made with 0x00123456, but a read is expected to give an opaque pixel with 0xFF
    // in the top byte.
    CheckEq("pixel outside the fill", colour, 0xFF123456u);
    IMG_PageGetPixel(page, 3, 2, &colour);
    CheckEq("pixel inside the fill", colour, 0xFFABCDEFu);
    CheckEq("IMG_PageDestroy", IMG_PageDestroy(page), RC_OK);
  }
  uint32_t format = 7;
  // The same variable goes in as the query and as the output, and the expected answer is a warning
  // code instead of RC_OK. The suggested format is then read from it.
  CheckEq("format query answer", IMG_PageGetPixel(IMG_FORMAT_QUERY(&format), 0, 0, &format), RC_WARN_CONVERSION_NEEDED);
  CheckEq("format query suggestion", format, PF_RGBA32);
  char text[64] = {};
  IMG_Err_FormatErrorCode(RC_INVALID_COLOR, text, sizeof text);
  Check("message text through a narrow buffer", SameText(text, "Invalid color"));
  void* block = ZOR_Alloc(40);
  // The block must go back through ZOR_Free, as this program has no heap of its own.
  Check("ZOR_Alloc", block != nullptr);
  ZOR_Free(block);
}

// ---- 2. a g++ object called from MSVC code -----------------------------------------------
static void TestRuntimeFrameBuffer() {
  // Taken before the store exists, so the last check compares a difference and is not disturbed by
  // blocks that other code still holds.
  int64_t liveBefore = MKGetLiveBlocks();
  DFrameBuffer* fb = DMemFrameBuffer_New();
  Check("DMemFrameBuffer_New", fb != nullptr);
  if (!fb) return;
  CheckEq("InitStore", fb->InitStore(10, 6, 24, 4), ZB_RC_OK);
  CheckEq("GetType", fb->GetType(), ZB_FB_TYPE_MEMORY);
  CheckEq("GetLineByteWidth", fb->GetLineByteWidth(), 32);  // 30 bytes rounded up to 4
  CheckEq("GetMaxRows of a memory store", fb->GetMaxRows(10), 6);

  DBitsData bits = {};
  CheckEq("LockRect whole store", fb->LockRect(nullptr, ZB_LOCK_WRITE, &bits), ZB_RC_OK);
  // The casts through uint32_t keep a negative bottom from spreading its sign bits into the half
  // that holds the right edge.
  CheckEq("locked rect", (uint64_t(uint32_t(bits.rect.right)) << 32) | uint32_t(bits.rect.bottom), (uint64_t(10) << 32) | 6);
  CheckEq("lock stride", uint64_t(bits.stride), 32);
  CheckEq("lock bits per pixel", bits.bitsPerPixel, 24);
  Check("lock owner is the store", bits.owner == fb);
  CheckEq("GetLockedBlocksCount while locked", uint32_t(fb->GetLockedBlocksCount()), 1);
  // Rows hold 30 bytes and the pattern steps by 31 per row, up to 5 * 31 + 29 = 184. No two bytes
  // are equal, so data from a wrong row or column shows up. The stride skips the 2 padding bytes.
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 30; ++x) bits.bits[y * bits.stride + x] = uint8_t(y * 31 + x);
  CheckEq("UnlockRect", fb->UnlockRect(&bits), ZB_RC_OK);
  CheckEq("GetLockedBlocksCount after unlock", uint32_t(fb->GetLockedBlocksCount()), 0);

  DBitsData rowBits = {};
  ZRESULT rc = 1;
  uint8_t* row = fb->LockRow(4, ZB_LOCK_READ, &rowBits, &rc);
  CheckEq("LockRow result", rc, ZB_RC_OK);
  Check("LockRow gives a row", row != nullptr);
  if (row) {
    bool same = true;
    // Row 4 must hold 124 to 153, which also shows that both kinds of lock reach the same memory.
    for (uint32_t x = 0; x < 30; ++x) same = same && row[x] == uint8_t(4 * 31 + x);
    Check("LockRow reads what LockRect wrote", same);
    fb->UnlockRow(&rowBits);
  }
  // The store is 10 columns wide, so a right edge of 11 goes one column too far although the left
  // edge is inside.
  ZB_RECT outside{8, 0, 11, 1};
  DBitsData bad = {};
  Check("LockRect outside the store fails", ZB_FAILED(fb->LockRect(&outside, ZB_LOCK_READ, &bad)));
  zb_Release(fb);  // slot 0, Destroy(1): g++'s deleting destructor
  CheckEq("Destroy(1) freed the store and the object", uint64_t(MKGetLiveBlocks() - liveBefore), 0);
}

// ---- 3. MSVC objects called from g++ code (BMPDecodeEx) ----------------------------------
struct DecodeCase {
  const char* name;
  // storeBits is the depth of the decoded pixels and may differ from bitCount: the 16-bit case
  // decodes to 24.
  uint32_t bitCount, width, height, storeBits;
  int32_t rowLength;  // > 0 bottom-up, < 0 top-down
  uint32_t compression;
  const uint32_t* masks;
};

// Given in the order red, green, blue: the top 5 bits, the middle 6 and the low 5.
static const uint32_t kMasks565[3] = {0xF800, 0x07E0, 0x001F};
// Row lengths are in bytes and include padding to 4: 5 pixels of 24 bits take 15 bytes and 16 with
// padding. A new case must fit the 4096-byte arrays and have at most 4 rows of 1024 bytes for
// g_runtimeRows.
static const DecodeCase kDecodeCases[] = {
    {"24-bit bottom-up", 24, 5, 3, 24, 16, ZC_BMP_RGB, nullptr},
    {"8-bit top-down", 8, 6, 4, 8, -8, ZC_BMP_RGB, nullptr},
    {"16-bit 5-6-5 bit fields", 16, 3, 2, 24, 8, ZC_BMP_BITFIELDS, kMasks565},
    {"32-bit with alpha", 32, 2, 2, 32, 8, ZC_BMP_RGB, nullptr},
};

static uint8_t g_source[4096];
static uint8_t g_reference[4096];

static uint8_t Expand(uint32_t v, int bits) {
  // Repeats the top bits in the free low ones so that the full range is reached: the 5-bit 31
  // becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132. A plain shift would stop at 248.
  return bits == 5 ? uint8_t((v << 3) | (v >> 2)) : uint8_t((v << 2) | (v >> 4));
}

// Fills the source data with a pattern and writes the expected top-down rows of the
// store (tightly packed) into g_reference.
static void MakeCase(const DecodeCase& c, uint32_t* sourceSize) {
  uint32_t stride = uint32_t(c.rowLength < 0 ? -c.rowLength : c.rowLength);
  *sourceSize = stride * c.height;
  // Padding gets the pattern too, so a decoder that takes padding for pixels fails the comparison.
  // The factor is odd, so values repeat only after 256 bytes.
  for (uint32_t i = 0; i < *sourceSize; ++i) g_source[i] = uint8_t(i * 37 + 11);
  uint32_t outBytes = c.storeBits / 8;
  for (uint32_t y = 0; y < c.height; ++y) {
    // Bottom-up data keeps the last row first: with 3 rows, output row 0 comes from stored row 2.
    uint32_t stored = c.rowLength > 0 ? c.height - 1 - y : y;
    const uint8_t* in = g_source + stored * stride;
    uint8_t* out = g_reference + y * c.width * outBytes;
    for (uint32_t x = 0; x < c.width; ++x) {
      if (c.bitCount == 16) {
        // The pixel is stored low byte first. The output bytes then run blue, green, red, and the
        // fixed 3 bytes per pixel require a 24-bit store.
        uint32_t p = in[2 * x] | (uint32_t(in[2 * x + 1]) << 8);
        out[3 * x + 0] = Expand(p & 0x1F, 5);
        out[3 * x + 1] = Expand((p >> 5) & 0x3F, 6);
        out[3 * x + 2] = Expand(p >> 11, 5);
      } else {
        // Here the source and the store have the same depth, so pixels are expected byte for byte,
        // the alpha byte included.
        for (uint32_t b = 0; b < outBytes; ++b) out[x * outBytes + b] = in[x * outBytes + b];
      }
    }
  }
}

// The row function hides how each store lays out its rows, so one comparison serves both. Only the
// pixel bytes count; padding at the end of a line is not compared.
static bool RowsMatch(const uint8_t* (*rowOf)(void*, uint32_t), void* ctx, const DecodeCase& c) {
  uint32_t n = c.width * (c.storeBits / 8);
  for (uint32_t y = 0; y < c.height; ++y)
    if (memcmp(rowOf(ctx, y), g_reference + y * n, n) != 0) return false;
  return true;
}

static const uint8_t* HostRow(void* ctx, uint32_t y) { return static_cast<HostFrameBuffer*>(ctx)->Row(y); }

static uint8_t g_runtimeRows[4096];
// Rows sit 1024 bytes apart, matching the copy loop in TestDecodeIntoHostObjects; change both
// together.
static const uint8_t* RuntimeRow(void* ctx, uint32_t y) { return static_cast<uint8_t*>(ctx) + y * 1024; }

static void TestDecodeIntoHostObjects() {
  for (const DecodeCase& c : kDecodeCases) {
    uint32_t size = 0;
    // Must come first: it fills g_source, which both decodes read, and g_reference, which both
    // results are measured against.
    MakeCase(c, &size);
    Print("  case: ");
    Print(c.name);
    Print("\n");

    // MSVC stream and store, called by g++ code.
    HostByteStream stream(g_source, size);
    // A fresh stream and store for each case start their counters at 0, so the checks below speak
    // about this case alone.
    HostFrameBuffer store;
    CheckEq("host store InitStore", store.InitStore(c.width, c.height, c.storeBits, 4), ZB_RC_OK);
    DCallback_ callback;
    zb_Cb_Init(&callback);
    // The user value fills both 32-bit halves, so a callback path that cuts it to 32 bits fails
    // the check further down.
    zb_Cb_SetExtCallBack(&callback, HostProgress, 0x0123456789ABCDEFull);
    g_progressCalls = 0;
    g_progressUser = 0;
    ZRESULT rc = BMPDecodeEx(c.bitCount, c.width, c.height, &stream, c.rowLength, &store, c.compression, c.masks, &callback, 0, nullptr);
    CheckEq("BMPDecodeEx into host objects", rc, ZB_RC_OK);
    Check("the decoder read through the host stream's vtable", stream.readCalls > 0);
    CheckEq("the decoder never wrote to the stream", uint32_t(stream.writeCalls), 0);
    CheckEq("the decoder destroyed neither object", uint32_t(stream.destroyCalls + store.destroyCalls), 0);
    Check("the decoder locked the host store", store.lockCalls > 0);
    // Shows that each successful lock the decoder took on the store was paired with an unlock.
    CheckEq("every host lock was released", uint32_t(store.GetLockedBlocksCount()), 0);
    Check("pixels in the host store equal the reference", RowsMatch(HostRow, &store, c));
    Check("the host progress callback was called", g_progressCalls > 0);
    CheckEq("the callback's 64-bit user value", g_progressUser, 0x0123456789ABCDEFull);
    CheckEq("the callback's total is the height", g_progressTotal, c.height);

    // The same data decoded into the runtime's own stream and store (all g++ objects).
    DSIO* runtimeStream = nullptr;
    DFrameBuffer* runtimeStore = DMemFrameBuffer_New();
    CheckEq("DFixedMemoryBlock_Create", DFixedMemoryBlock_Create(g_source, size, ZB_IO_READ, &runtimeStream), ZB_RC_OK);
    if (!runtimeStream || !runtimeStore) {
      Check("runtime objects", false);
      zb_Release(runtimeStream);
      zb_Release(runtimeStore);
      // Leaves this case with a recorded failure and goes on to the next one.
      continue;
    }
    CheckEq("runtime store InitStore", runtimeStore->InitStore(c.width, c.height, c.storeBits, 4), ZB_RC_OK);
    CheckEq("BMPDecodeEx into runtime objects", BMPDecodeEx(c.bitCount, c.width, c.height, runtimeStream, c.rowLength, runtimeStore, c.compression, c.masks, nullptr, 0, nullptr), ZB_RC_OK);
    DBitsData bits = {};
    if (runtimeStore->LockRect(nullptr, ZB_LOCK_READ, &bits) == ZB_RC_OK) {
      uint32_t n = c.width * (c.storeBits / 8);
      // Copies the rows out with the stride the store reported, so it can be unlocked before the
      // comparison.
      for (uint32_t y = 0; y < c.height; ++y) memcpy(g_runtimeRows + y * 1024, bits.bits + y * bits.stride, n);
      runtimeStore->UnlockRect(&bits);
      // The comparison is really with g_reference. The host store was measured against the same
      // bytes, so if both checks pass, the two decodes agree.
      Check("runtime-decoded pixels equal the host-decoded ones", RowsMatch(RuntimeRow, g_runtimeRows, c));
    } else {
      Check("runtime store LockRect", false);
    }
    zb_Release(runtimeStream);
    zb_Release(runtimeStore);
  }
}

// The program starts here directly. No C runtime has run constructors for globals, so the globals
// above must be ones the compiler can set up as constants or zeros.
extern "C" void __cdecl abi_entry() {
  Print("MSVC-ABI host of the zorlib40 DLLs\n");
  TestCInterface();
  TestRuntimeFrameBuffer();
  TestDecodeIntoHostObjects();
  PrintDec(uint64_t(g_passed));
  Print(" passed, ");
  PrintDec(uint64_t(g_failed));
  Print(" failed\n");
  // There is no runtime to return to, so the process has to be ended explicitly.
  ExitProcess(g_failed ? 1 : 0);
}
