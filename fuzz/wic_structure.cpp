// Fuzz target for the WIC plug-in's own file-structure code (plugins/wic/): the input
// is read as each of the plug-in's five kinds of file (probe, open, every page's
// description, the PNG data checks, GIF colour tables), and when it opens as a TIFF it
// is edited (pages reversed, the first dropped when there are several): a successful
// edit must give a file that opens again with exactly the pages it was given, a failed
// one must leave the file as it was. The imaging component itself is not involved (it
// exists on Windows only; tests/wic/fuzz_main.cpp fuzzes through it there).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "file_structure.h"
#include "tiff_structure.h"

using namespace zorwic;

namespace {

// The bytes of a stream.
bool SameBytes(DSIO_* s, const uint8_t* data, size_t size) {
  if (s->GetDataSize() != int64_t(size)) return false;
  uint8_t chunk[4096];
  for (size_t at = 0; at < size;) {
    const uint32_t n = uint32_t(size - at < sizeof chunk ? size - at : sizeof chunk);
    uint32_t done = 0;
    if (ZB_FAILED(s->RandomRead(int64_t(at), chunk, n, &done)) || done != n || memcmp(chunk, data + at, n) != 0) return false;
    at += n;
  }
  return true;
}

void EditTiff(const uint8_t* data, size_t size, uint32_t pages) {
  DSIO_* copy = nullptr;
  if (DMemoryBlock_Create(&copy) != ZB_RC_OK) abort();
  uint32_t done = 0;
  copy->Write(data, uint32_t(size), &done);
  int64_t order[16];
  uint32_t count = 0;
  for (uint32_t i = pages; i-- > (pages > 1 ? 1u : 0u);) order[count++] = int64_t(i);
  const ZRESULT rc = RewriteTiff(copy, order, count, nullptr, nullptr);
  if (ZB_SUCCEEDED(rc)) {
    const ByteReader in(copy);
    FileInfo again{};
    if (ZB_FAILED(OpenStructure(Kind::Tiff, in, &again)) || again.pageCount != count) abort();
  } else if (!SameBytes(copy, data, size)) {
    abort();  // a failed edit changed the file
  }
  copy->Destroy(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  DSIO_* stream = nullptr;
  if (DFixedMemoryBlock_Create(const_cast<uint8_t*>(data), int64_t(size), ZB_IO_READ, &stream) != ZB_RC_OK) abort();
  const ByteReader in(stream);
  for (uint32_t k = 0; k < kKindCount; ++k) {
    const Kind kind = Kind(k);
    ProbeKind(kind, in);
    FileInfo file{};
    if (ZB_FAILED(OpenStructure(kind, in, &file))) continue;
    if (file.pageCount == 0) abort();  // an open file has pages
    for (uint32_t i = 0; i < file.pageCount && i < 64; ++i) {
      PageInfo page;
      if (ZB_SUCCEEDED(ReadPageStructure(file, in, i, &page))) {
        // A described page has a size the plug-in may hand to the library.
        if (page.width == 0 || page.height == 0 || uint64_t(page.width) * page.height > kMaxPixels || page.paletteCount > 256) abort();
        if (page.format < kPfBilevel || page.format > kPfRgba32) abort();
      }
      if (kind == Kind::Gif) {
        uint32_t palette[256], count = 0;
        ReadGifTable(file, in, file.gifFrames[i], palette, &count);
      }
    }
    if (kind == Kind::Png) CheckPngData(file, in);
    if (kind == Kind::Tiff && file.pageCount <= 16) EditTiff(data, size, file.pageCount);
  }
  stream->Destroy(1);
  return 0;
}
