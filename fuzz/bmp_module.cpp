// Fuzz target for the whole read path of the bitmap module: probe, create, open,
// readPageInfo, a store of the reported format and size, decodePage. The input is the
// file. Beyond the sanitizers it checks that a page the module accepts has a format and
// palette count it can hold, that only the vertical flip is asked for after decoding,
// and that an indexed page survives a run-length save and a second read unchanged.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "image/bmp/bmp_module.h"
#include "image/format_registry.h"
#include "zorbase40.h"
#include "zorlib40.h"
#include "zorplugin40.h"

namespace {

struct Records {
  FormatModule module{};
  FormatEntry entry{};
  FormatHandlers h{};
  VectorPageHandlers v{};
  Records() {
    module.size = ZORPI_MODULE_SIZE;
    entry.size = ZORPI_ENTRY_SIZE;
    h.size = ZORPI_HANDLERS_SIZE;
    v.size = ZORPI_VECTOR_HANDLERS_SIZE;
    if (ZB_FAILED(zor::BmpModuleInfo(&module, 0)) || ZB_FAILED(module.describe(0, &entry, &h, &v))) abort();
  }
};

// Pages beyond this many pixels are not decoded here: the library would put them in a
// swap file, the fuzzer would only run out of memory.
constexpr uint64_t kMaxPixels = 1u << 22;

struct Page {
  PageContent content{};
  FormatParamList params{};
  Page() { content.params = &params; }
  ~Page() {
    for (uint64_t i = 0; i < params.count; ++i) zorpi_ParamReleaseValue(&params.entries[i]);
    MKfree(params.entries);
    zb_Release(content.frameBuffer);
  }
};

uint32_t StoreBits(uint32_t format) { return format == PF_BILEVEL ? 1 : format == PF_INDEXED8 ? 8 : format == PF_RGB24 ? 24 : 32; }

// Reads a file through the handlers; true when the page decoded.
bool Read(const Records& r, const uint8_t* data, size_t size, Page* page) {
  DSIO* s = nullptr;
  if (ZB_FAILED(DFixedMemoryBlock_Create(const_cast<uint8_t*>(data), int64_t(size), ZB_IO_READ, &s))) return false;
  bool decoded = false;
  void* handle = nullptr;
  const int32_t answer = r.h.probe(s);
  s->Seek(0, ZB_SEEK_SET, nullptr);
  uint32_t pages = 0;
  if (answer >= 1 && answer <= 3 && ZB_SUCCEEDED(r.h.create(FMT_CREATE_READ, &handle)) && ZB_SUCCEEDED(r.h.open(handle, s, &pages)) &&
      ZB_SUCCEEDED(r.h.readPageInfo(handle, 0, s, &page->content))) {
    const PageContent& c = page->content;
    if (c.format != PF_BILEVEL && c.format != PF_INDEXED8 && c.format != PF_RGB24 && c.format != PF_RGBA32) abort();
    if (c.bitmapInfo.biWidth <= 0 || c.bitmapInfo.biHeight <= 0) abort();
    if (c.bitmapInfo.biClrUsed > (c.format == PF_BILEVEL ? 2u : c.format == PF_INDEXED8 ? 256u : 0u)) abort();
    const uint64_t pixels = uint64_t(c.bitmapInfo.biWidth) * uint64_t(c.bitmapInfo.biHeight);
    DFrameBuffer* fb = pixels <= kMaxPixels ? DMemFrameBuffer_New() : nullptr;
    if (fb && ZB_SUCCEEDED(fb->InitStore(uint32_t(c.bitmapInfo.biWidth), uint32_t(c.bitmapInfo.biHeight), StoreBits(c.format), 4))) {
      page->content.frameBuffer = fb;
      FormatOperationList ops{};
      decoded = ZB_SUCCEEDED(r.h.decodePage(handle, 0, s, &page->content, &ops, nullptr));
      for (uint64_t i = 0; i < ops.count; ++i)
        if (ops.entries[i].code != FMT_OP_MIRROR_VERTICAL) abort();
      MKfree(ops.entries);
      if (fb->GetLockedBlocksCount() != 0) abort();
    } else {
      zb_Release(fb);
    }
  }
  if (handle) r.h.close(handle);
  zb_Release(s);
  return decoded;
}

// Writes an indexed page as RLE8 (the store is the converted page) and returns the file.
bool SaveRle8(const Records& r, Page* page, DSIO** out) {
  PageContent& c = page->content;
  zorpi_ParamSetLong(&page->params, FMT_KEY_IMAGE_TYPE, 9);
  zorpi_ParamSetLong(&page->params, zor::bmp::kKeyCompression, int32_t(zor::bmp::kCompressionRunLength));
  if (ZB_FAILED(DMemoryBlock_Create(out))) return false;
  void* handle = nullptr;
  if (ZB_FAILED(r.h.create(FMT_CREATE_WRITE, &handle))) return false;
  PageContent* targets[1] = {&c};
  FormatRowSource* rows[1] = {nullptr};
  const ZRESULT rc = r.h.save(handle, *out, targets, rows, 1, nullptr);
  r.h.close(handle);
  return ZB_SUCCEEDED(rc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Records records;
  Page page;
  if (!Read(records, data, size, &page) || page.content.format != PF_INDEXED8) return 0;
  if (uint64_t(page.content.bitmapInfo.biWidth) * uint64_t(page.content.bitmapInfo.biHeight) > 65536) return 0;
  DSIO* file = nullptr;
  if (!SaveRle8(records, &page, &file)) abort();
  const int64_t length = file->GetDataSize();
  uint8_t* bytes = static_cast<uint8_t*>(MKallocI(size_t(length), 255));
  uint32_t done = 0;
  file->RandomRead(0, bytes, uint32_t(length), &done);
  Page again;
  if (!Read(records, bytes, done, &again)) abort();
  DFrameBuffer *a = page.content.frameBuffer, *b = again.content.frameBuffer;
  for (uint32_t y = 0; y < a->GetHeight(); ++y) {
    DBitsData ba{}, bb{};
    ZRESULT rc = 0;
    const uint8_t* ra = a->LockRow(y, ZB_LOCK_READ, &ba, &rc);
    const uint8_t* rb = b->LockRow(y, ZB_LOCK_READ, &bb, &rc);
    if (!ra || !rb || memcmp(ra, rb, a->GetWidth()) != 0) abort();
    a->UnlockRow(&ba);
    b->UnlockRow(&bb);
  }
  MKfree(bytes);
  zb_Release(file);
  return 0;
}
