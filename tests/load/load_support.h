// Shared pieces of the load tests: small BMP files, a host stream that counts reads and
// reports its destruction, raw row access to a page, and "LT" test files for the test
// format module registered by load_support.cpp.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

#include "image/image.h"
#include "zorlib40.h"

namespace loadtest {

// ---- BMP files ----------------------------------------------------------------------
// The colour of pixel (x, y) (y = 0 the top row) of the generated pictures: red, green,
// blue in the low three bytes.
inline uint32_t PictureColour(uint32_t x, uint32_t y) { return (x * 40 + 7) | ((y * 50 + 3) << 8) | (((x + y) * 20 + 1) << 16); }

// A 24-bit bitmap of PictureColour, bottom-up (or top-down: negative height).
std::vector<uint8_t> MakeBmp24(uint32_t width, uint32_t height, bool topDown);

// ---- A host stream ------------------------------------------------------------------
struct StreamLog {
  int reads = 0;  // Read and RandomRead calls
  bool destroyed = false;
};
// A DSIO over a copy of `bytes` that counts reads into *log and sets log->destroyed when
// its owner destroys it. Allocated with new; Destroy(1) deletes it.
DSIO* NewHostStream(const std::vector<uint8_t>& bytes, StreamLog* log);

// ---- Pages --------------------------------------------------------------------------
// Colour of a pixel through the public getter (low 24 bits).
uint32_t PixelAt(HPAGE page, int32_t x, int32_t y);
// The stored bytes of one row (RowBytes of the page's format).
std::vector<uint8_t> RowOf(HPAGE page, uint32_t y);
inline zor::Page* P(HPAGE page) { return reinterpret_cast<zor::Page*>(page); }
inline zor::Image* I(HIMAGE image) { return reinterpret_cast<zor::Image*>(image); }

// ---- The test format ------------------------------------------------------------------
// File layout: "LT" kind 0, u32 pageCount, per page five u32 (width, height, PageFormat,
// post-decode operation or kNoOp, behaviour flags) and its rows, top row first, each
// ceil(width * bpp / 8) bytes. Four formats read it, registered in this order:
//   weak  probes 3 for kinds 'P' and 'F'; can never open a file
//   page  decodePage only; probes 1 for 'P' and 'F' (cannot open 'F')
//   all   decodeAll only; probes 1 for 'A', 2 for 'F' (cannot open 'F')
//   both  decodePage and decodeAll; probes 1 for 'B', 3 for 'F'
enum TestFormat { kWeak, kPage, kAll, kBoth, kTestFormats };
constexpr uint32_t kNoOp = 0xFFFFFFFFu;
constexpr uint32_t kFailInfo = 1;  // readPageInfo fails (an ordinary failure)
constexpr uint32_t kFailInfoInvalid = 2;  // readPageInfo fails with an invalid-data code
constexpr uint32_t kFailDecode = 4;  // decoding fails
constexpr uint32_t kFailOpOnce = 8;  // the page's first decode adds a failing operation after its own
constexpr ZRESULT kInvalidDataCode = 0x8203000Du;  // severity 2, code 13

struct TestPage {
  uint32_t width = 3, height = 2, format = PF_GRAY8, op = kNoOp, flags = 0;
  double gamma = 2.0;  // the value of a gamma operation
};
// Byte i of page p's pixel data.
inline uint8_t TestByte(uint32_t page, uint64_t i) { return uint8_t(page * 37 + i * 11 + 5); }
uint64_t TestRowBytes(uint32_t width, uint32_t format);
std::vector<uint8_t> MakeTestFile(char kind, const std::vector<TestPage>& pages);

// Registry index of a test format.
uint32_t TestFormatIndex(TestFormat f);

// What the test module saw since the last Reset.
struct ModuleLog {
  int opens[kTestFormats] = {};
  std::vector<int> openOrder;  // formats in the order their open handler ran
  int decodePageCalls = 0;
  int decodeAllCalls = 0;
  int handles = 0;  // handles alive (create minus close)
  void Reset() { *this = ModuleLog{}; }
};
ModuleLog& Log();

// A host progress function: counts calls and asks to stop on call number `stopAt`
// (0: never). The user value points to a Progress.
struct Progress {
  int calls = 0;
  int stopAt = 0;
};
int ZB_CALL ProgressFn(uint32_t done, uint32_t total, uint64_t user);

}  // namespace loadtest
