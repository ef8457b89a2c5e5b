// zorpitest: a small multi-page test format, so that the registry, the load and save
// pipelines and the in-file page edits can be exercised with more than one page.
//
// File layout (little-endian, no padding):
//   "ZTST"                    magic
//   u32 pageCount
//   per page:
//     u32 width, u32 height   1 .. 65535 each
//     u32 format              PageFormat 1..6
//     u32 paletteCount        0..256 (formats 1 and 2 only, else 0)
//     paletteCount x u32      RGBQUAD entries
//     height rows of ceil(width * bpp / 8) bytes, top row first, in the page format's
//     own layout (bpp 1, 8, 8, 16, 24, 32)
//
// Format id 'ZTST'. Save parameter: 'LEVL' (kind 6, 0..9, default 5), only there to
// give the parameter correction something to keep or replace. The module also sets a
// pass-through flag bit (0x1) and, wrongly, the vector bit (0x100), which the registry
// must clear because the format has no vector handlers.
#include <string.h>

#include "zorcodec40.h"
#include "zorplugin40.h"

namespace {

// Implements a complete page format behind one exported function: fmt_GetDllInfo hands out
// Describe, which fills the handler table. A handle carries the page directory that ReadDirectory
// builds from the stream; page information and decoding work from that directory, so a file must
// be opened first. Saving pulls rows one at a time from the host's row sources and writes them
// unconverted. The page edits read the directory afresh, assemble the new file in a memory stream
// and then copy it back over the original.
constexpr uint32_t kId = ZORPI_FOURCC('Z', 'T', 'S', 'T');
// With both sides held to this limit, a row has at most 65535 * 32 / 8 = 262140 bytes, which fits
// the 32-bit sizes used for reading and writing rows.
constexpr uint32_t kMaxSide = 65535;
constexpr uint32_t kHeaderBytes = 16;  // width, height, format, paletteCount

const zb_wchar kName[] = {'Z', 'T', 'S', 'T', ' ', '-', ' ', 'T', 'e', 's', 't', ' ', 'p', 'a', 'g', 'e', 's', 0};
const zb_wchar kExtensions[] = {'*', '.', 'z', 't', 's', 't', 0};
const zb_wchar kDescription[] = {'T', 'e', 's', 't', ' ', 'p', 'a', 'g', 'e', ' ', 'f', 'i', 'l', 'e', 's', 0};
const zb_wchar kMime[] = {'i', 'm', 'a', 'g', 'e', '/', 'x', '-', 'z', 't', 's', 't', 0};

// ReadPageInfo indexes this table with format - 1, so the entries must stay in the order of
// formats 1 to 6. The count is repeated in Describe.
const FormatTypePair kReadFormats[] = {{1, 2}, {2, 9}, {3, 9}, {4, 21}, {5, 16}, {6, 21}};
const FormatTypePair kWriteFormats[] = {{7, 9}};
const FormatParameter kSaveParams[] = {
    {ZORPI_FOURCC('L', 'E', 'V', 'L'), ZC_KIND_LONG_RANGE, "Level", 5, 0, 0.0, nullptr, nullptr, 0, 9, 0.0, 0.0},
};

// 0 doubles as the mark of an unknown format; ReadDirectory and PrepareSave use it as their
// validity test.
uint32_t BitsOf(uint32_t format) {
  static const uint32_t kBits[7] = {0, 1, 8, 8, 16, 24, 32};
  return format >= 1 && format <= 6 ? kBits[format] : 0;
}
// Rounds up to whole bytes with no further alignment: 9 pixels at 1 bit take (9 + 7) / 8 = 2
// bytes, 3 pixels at 24 bits take 9.
uint64_t RowBytes(uint32_t width, uint32_t format) { return (uint64_t(width) * BitsOf(format) + 7) / 8; }

struct PageHeader {
  // These four fields are read from the file in one go, so their order and width must match the
  // header that WritePageRows writes and add up to kHeaderBytes.
  uint32_t width, height, format, paletteCount;
  uint32_t palette[256];
  int64_t pixelOffset;  // first row in the file
};

struct Handle {
  uint32_t mode;
  uint32_t pageCount;
  // Null until a directory has been read. Owned by the handle: ReadDirectory replaces the block
  // and Close frees it.
  PageHeader* pages;  // MKallocI
};

// A read that succeeds but delivers too few bytes is turned into an error, so callers never go on
// with a partly filled buffer.
ZRESULT ReadExact(DSIO_* s, void* buffer, uint32_t size) {
  uint32_t done = 0;
  ZRESULT rc = s->Read(buffer, size, &done);
  if (ZB_FAILED(rc)) return rc;
  return done == size ? ZB_RC_OK : 0x82032714u;
}

ZRESULT WriteExact(DSIO_* s, const void* buffer, uint32_t size) {
  uint32_t done = 0;
  ZRESULT rc = s->Write(buffer, size, &done);
  if (ZB_FAILED(rc)) return rc;
  return done == size ? ZB_RC_OK : ZB_RC_FAILED;
}

// Reads the whole page directory; every size is checked against the stream.
ZRESULT ReadDirectory(Handle* h, DSIO_* s) {
  int64_t total = s->GetDataSize();
  ZRESULT rc = s->Seek(0, ZB_SEEK_SET, nullptr);
  if (ZB_FAILED(rc)) return rc;
  uint32_t head[2];
  if (ZB_FAILED(rc = ReadExact(s, head, 8))) return rc;
  // A file must hold at least one page, which is also why DeletePages refuses to remove them all.
  // The upper limit bounds the allocation below, whose size comes from the file.
  if (memcmp(head, "ZTST", 4) != 0 || head[1] == 0 || head[1] > 4096) return 0x82032714u;
  // Built in a local block so that a failure halfway leaves the handle's previous directory
  // untouched.
  PageHeader* pages = static_cast<PageHeader*>(MKallocI(sizeof(PageHeader) * head[1], 255));
  if (!pages) return ZB_RC_OUT_OF_MEMORY;
  int64_t at = 8;
  for (uint32_t i = 0; i < head[1]; ++i) {
    PageHeader& p = pages[i];
    memset(&p, 0, sizeof p);
    rc = ReadExact(s, &p, kHeaderBytes);
    // The palette count has to be checked before the next step reads that many entries into the
    // fixed array of 256.
    bool ok = !ZB_FAILED(rc) && p.width >= 1 && p.width <= kMaxSide && p.height >= 1 && p.height <= kMaxSide && BitsOf(p.format) && p.paletteCount <= 256 && (p.paletteCount == 0 || p.format <= 2);
    if (ok && p.paletteCount) ok = !ZB_FAILED(rc = ReadExact(s, p.palette, p.paletteCount * 4));
    at += kHeaderBytes + 4 * int64_t(p.paletteCount);
    p.pixelOffset = at;
    // For a first page of 3 x 2 pixels at 8 bits without a palette, the rows start at 8 + 16 = 24
    // and end at 24 + 2 * 3 = 30, where the next header is expected.
    at += int64_t(RowBytes(p.width, p.format)) * p.height;
    // Comparing with the stream's size catches truncated rows without reading them; the seek skips
    // the rows to reach the next header.
    ok = ok && at <= total && !ZB_FAILED(s->Seek(at, ZB_SEEK_SET, nullptr));
    if (!ok) {
      MKfree(pages);
      // rc can still be a success code here, when the bytes were read but their values were
      // refused, so that case gets the format error.
      return ZB_FAILED(rc) ? rc : 0x82032714u;
    }
  }
  MKfree(h->pages);
  h->pages = pages;
  h->pageCount = head[1];
  return ZB_RC_OK;
}

int32_t ZB_CALL FillParams(void* buffer, uint32_t size, uint32_t forOpening, const FormatEntry*) {
  // Opening takes no parameters; for saving, the count 1 must match the number of entries in
  // kSaveParams.
  return forOpening ? Fill_FormatParameters(buffer, nullptr, 0, size) : Fill_FormatParameters(buffer, kSaveParams, 1, size);
}

// Reads at the current position and leaves the stream 4 bytes further on, so positioning is up to
// the caller.
int32_t ZB_CALL Probe(DSIO_* s) {
  char magic[4];
  uint32_t done = 0;
  if (ZB_FAILED(s->Read(magic, 4, &done)) || done != 4) return FMT_PROBE_NO;
  return memcmp(magic, "ZTST", 4) == 0 ? FMT_PROBE_CERTAIN : FMT_PROBE_NO;
}

ZRESULT ZB_CALL Create(uint32_t mode, void** out) {
  if (!out) return ZB_RC_INVALID_ARG;
  Handle* h = static_cast<Handle*>(MKallocI(sizeof(Handle), 255));
  if (!h) return ZB_RC_OUT_OF_MEMORY;
  // The zeroing is needed: ReadDirectory and Close both free pages, and a page count of 0 makes
  // the handlers refuse each index until a file is opened.
  memset(h, 0, sizeof *h);
  h->mode = mode;
  *out = h;
  return ZB_RC_OK;
}

ZRESULT ZB_CALL Close(void* handle) {
  Handle* h = static_cast<Handle*>(handle);
  if (h) MKfree(h->pages);
  MKfree(h);
  return ZB_RC_OK;
}

ZRESULT ZB_CALL Open(void* handle, DSIO_* s, uint32_t* pageCount) {
  Handle* h = static_cast<Handle*>(handle);
  if (!h || !s) return ZB_RC_INVALID_ARG;
  ZRESULT rc = ReadDirectory(h, s);
  if (rc == ZB_RC_OK && pageCount) *pageCount = h->pageCount;
  return rc;
}

ZRESULT ZB_CALL ReadPageInfo(void* handle, uint32_t index, DSIO_*, PageContent* page) {
  Handle* h = static_cast<Handle*>(handle);
  if (!h || !page || index >= h->pageCount) return ZB_RC_INVALID_ARG;
  const PageHeader& p = h->pages[index];
  page->format = p.format;
  page->bitmapInfo.biWidth = int32_t(p.width);
  page->bitmapInfo.biHeight = int32_t(p.height);
  page->bitmapInfo.biBitCount = uint16_t(BitsOf(p.format));
  page->bitmapInfo.biClrUsed = p.paletteCount;
  // Copies all 256 entries; those beyond paletteCount are zero because ReadDirectory clears each
  // header first.
  memcpy(page->palette, p.palette, sizeof p.palette);
  ZRESULT rc = zorpi_ParamSetLong(page->params, FMT_KEY_FORMAT, int32_t(kId));
  // Format 5, for example, reads entry 4 and reports image type 16.
  if (rc == ZB_RC_OK) rc = zorpi_ParamSetLong(page->params, FMT_KEY_IMAGE_TYPE, int32_t(kReadFormats[p.format - 1].to));
  return rc;
}

ZRESULT DecodeOne(Handle* h, uint32_t index, DSIO_* s, PageContent* page, DCallback_* progress) {
  if (!h || !s || !page || index >= h->pageCount || !page->frameBuffer) return ZB_RC_INVALID_ARG;
  const PageHeader& p = h->pages[index];
  DFrameBuffer* fb = page->frameBuffer;
  // Rows are read straight into the locked frame buffer, so its size and depth must match the file
  // exactly; a smaller buffer would be overrun.
  if (fb->GetWidth() != p.width || fb->GetHeight() != p.height || fb->GetBPP() != BitsOf(p.format)) return ZB_RC_INVALID_ARG;
  // Each page seeks to its own recorded offset, so pages can be decoded in any order and more than
  // once.
  ZRESULT rc = s->Seek(p.pixelOffset, ZB_SEEK_SET, nullptr);
  if (ZB_FAILED(rc)) return rc;
  uint32_t rowBytes = uint32_t(RowBytes(p.width, p.format));
  if (progress) zb_Cb_Start(progress, p.height, 1);
  for (uint32_t y = 0; y < p.height && rc == ZB_RC_OK; ++y) {
    DBitsData bits;
    ZRESULT lockRc = ZB_RC_OK;
    uint8_t* row = fb->LockRow(y, ZB_LOCK_WRITE, &bits, &lockRc);
    if (!row) {
      rc = ZB_FAILED(lockRc) ? lockRc : ZB_RC_FRAME_ACCESS;
      break;
    }
    rc = ReadExact(s, row, rowBytes);
    // Unlocks before rc is looked at, so the row is released after a failed read too.
    fb->UnlockRow(&bits);
    if (rc == ZB_RC_OK && progress && !zb_Cb_Tick(progress, 1)) rc = ZB_RC_CANCELLED;
  }
  // The loop above leaves by break or by its condition and never returns, so a started progress is
  // always finished.
  if (progress) zb_Cb_Finish(progress);
  return rc;
}

ZRESULT ZB_CALL DecodePage(void* handle, uint32_t index, DSIO_* s, PageContent* page, FormatOperationList*, DCallback_* progress) {
  return DecodeOne(static_cast<Handle*>(handle), index, s, page, progress);
}

ZRESULT ZB_CALL DecodeAll(void* handle, uint32_t count, DSIO_* s, PageContent* const* pages, FormatOperationList* const*, DCallback_* progress) {
  for (uint32_t i = 0; i < count; ++i) {
    // Each page starts and finishes the progress for itself. The first failure or cancellation
    // stops the run, and pages decoded before it keep their pixels.
    ZRESULT rc = DecodeOne(static_cast<Handle*>(handle), i, s, pages[i], progress);
    if (rc != ZB_RC_OK) return rc;
  }
  return ZB_RC_OK;
}

// Targets keep the page's own form: the format writes every PageFormat as it is.
ZRESULT ZB_CALL PrepareSave(uint32_t count, PageContent* const* pages, PageContent* const* targets, FormatOperationList* const*, uint32_t*) {
  if (count == 0) return ZB_RC_INVALID_ARG;
  for (uint32_t i = 0; i < count; ++i) {
    // An unknown format ends the call at once; targets handled before it have already been
    // changed.
    if (!BitsOf(pages[i]->format)) return 0x82032712u;
    targets[i]->format = pages[i]->format;
    targets[i]->bitmapInfo.biBitCount = uint16_t(BitsOf(pages[i]->format));
  }
  return ZB_RC_OK;
}

// Writes each page's header, palette and rows, one tick per row.
ZRESULT WritePageRows(DSIO_* s, PageContent* const* targets, FormatRowSource* const* rows, uint32_t count, DCallback_* progress) {
  for (uint32_t i = 0; i < count; ++i) {
    const PageContent* t = targets[i];
    uint32_t width = uint32_t(t->bitmapInfo.biWidth), height = uint32_t(t->bitmapInfo.biHeight);
    uint32_t paletteCount = t->format <= 2 ? t->bitmapInfo.biClrUsed : 0;
    // ReadDirectory refuses more than 256 entries, so a larger count would produce a file this
    // format can't open.
    if (paletteCount > 256) paletteCount = 256;
    uint32_t header[4] = {width, height, t->format, paletteCount};
    ZRESULT rc = WriteExact(s, header, sizeof header);
    if (rc == ZB_RC_OK && paletteCount) rc = WriteExact(s, t->palette, paletteCount * 4);
    uint32_t rowBytes = uint32_t(RowBytes(width, t->format));
    for (uint32_t y = 0; y < height && rc == ZB_RC_OK; ++y) {
      const uint8_t* row = nullptr;
      rc = rows[i]->nextRow(rows[i]->context, &row);
      // A source that reports success but supplies no row counts as a failure. The row is written
      // before the next one is requested, because the source may reuse its buffer.
      if (rc == ZB_RC_OK) rc = row ? WriteExact(s, row, rowBytes) : ZB_RC_FAILED;
      if (rc == ZB_RC_OK && progress && !zb_Cb_Tick(progress, 1)) rc = ZB_RC_CANCELLED;
    }
    if (rc != ZB_RC_OK) return rc;
  }
  return ZB_RC_OK;
}

// Writes the pages; the progress is started with the rows of all pages.
ZRESULT WritePages(DSIO_* s, PageContent* const* targets, FormatRowSource* const* rows, uint32_t count, DCallback_* progress) {
  // Summed in 64 bits because many tall pages can exceed 32; the total is then capped for the
  // progress call.
  uint64_t totalRows = 0;
  for (uint32_t i = 0; i < count; ++i) totalRows += uint32_t(targets[i]->bitmapInfo.biHeight);
  if (progress) zb_Cb_Start(progress, totalRows > UINT32_MAX ? UINT32_MAX : uint32_t(totalRows), 1);
  const ZRESULT rc = WritePageRows(s, targets, rows, count, progress);
  if (progress) zb_Cb_Finish(progress);
  return rc;
}

// Works without a handle and writes from the stream's current position, without seeking first.
ZRESULT ZB_CALL Save(void*, DSIO_* s, PageContent* const* targets, FormatRowSource* const* rows, uint32_t count, DCallback_* progress) {
  if (count == 0) return ZB_RC_INVALID_ARG;
  uint32_t head[2] = {0, count};
  memcpy(head, "ZTST", 4);
  ZRESULT rc = WriteExact(s, head, 8);
  if (rc == ZB_RC_OK) rc = WritePages(s, targets, rows, count, progress);
  // Cuts off whatever a longer previous file left behind the last row.
  if (rc == ZB_RC_OK) rc = s->SetNewSize(s->GetCurPos());
  return rc;
}

// The bytes of pages [first, first + count) of an opened file: from the first page's
// header to the end of the last page's rows.
void PageSpan(const Handle* h, uint32_t first, uint32_t count, int64_t* begin, int64_t* end) {
  // Needs count to be at least 1, since the last page is looked up at first + count - 1; callers
  // skip empty ranges. The start is found by stepping back over palette and header: a first page
  // with rows at 24 and no palette begins at 24 - 16 = 8.
  const PageHeader* p = h->pages;
  *begin = p[first].pixelOffset - kHeaderBytes - 4 * int64_t(p[first].paletteCount);
  const PageHeader& last = p[first + count - 1];
  *end = last.pixelOffset + int64_t(RowBytes(last.width, last.format)) * last.height;
}

// Copies `size` bytes at `from` of the source into `out` at its current position.
ZRESULT CopyBytes(DSIO_* source, int64_t from, int64_t size, DSIO_* out) {
  ZRESULT rc = source->Seek(from, ZB_SEEK_SET, nullptr);
  // The output is not repositioned, so successive calls append in the order they are made.
  if (rc == ZB_RC_OK && size > 0) rc = out->CopyFrom(source, size, nullptr);
  return rc;
}

// Rewrites the file through a memory copy: the directory head, then `build` appends the
// pages in their new order.
template <class Build>
ZRESULT Rewrite(DSIO_* s, uint32_t newCount, Build build) {
  DSIO_* copy = nullptr;
  ZRESULT rc = DMemoryBlock_Create(&copy);
  if (rc != ZB_RC_OK) return rc;
  uint32_t head[2] = {0, newCount};
  memcpy(head, "ZTST", 4);
  rc = WriteExact(copy, head, 8);
  // The build step still reads old pages from s, so s must not be written until the copy is
  // complete. If building fails, its contents stay as they were.
  if (rc == ZB_RC_OK) rc = build(copy);
  // Taken while the copy still stands at its end; the rewind below would lose the length.
  int64_t size = copy->GetCurPos();
  if (rc == ZB_RC_OK) rc = s->Seek(0, ZB_SEEK_SET, nullptr);
  if (rc == ZB_RC_OK) rc = copy->Seek(0, ZB_SEEK_SET, nullptr);
  if (rc == ZB_RC_OK) rc = s->CopyFrom(copy, size, nullptr);
  // After a delete the new file is shorter, and the old tail has to go.
  if (rc == ZB_RC_OK) rc = s->SetNewSize(size);
  zb_Release(copy);
  return rc;
}

ZRESULT ZB_CALL InsertPages(void* handle, uint32_t position, DSIO_* s, PageContent* const* targets, FormatRowSource* const* rows, uint32_t count, DCallback_* progress) {
  Handle* h = static_cast<Handle*>(handle);
  if (!h || count == 0) return ZB_RC_INVALID_ARG;
  if (s->GetDataSize() == 0) return Save(handle, s, targets, rows, count, progress);
  // An earlier edit through the same handle leaves its directory describing the old file, so the
  // offsets must be read again before any page is copied.
  ZRESULT rc = ReadDirectory(h, s);
  if (rc != ZB_RC_OK) return rc;
  if (position > h->pageCount) return ZB_RC_INVALID_ARG;  // as a delete or move past the end
  return Rewrite(s, h->pageCount + count, [&](DSIO_* out) {
    int64_t b = 0, e = 0;
    ZRESULT r = ZB_RC_OK;
    if (position > 0) {
      PageSpan(h, 0, position, &b, &e);
      r = CopyBytes(s, b, e - b, out);
    }
    if (r == ZB_RC_OK) r = WritePages(out, targets, rows, count, progress);
    // When position equals the page count the new pages are appended and nothing follows them.
    // Inserting at 1 into three pages copies page 0, writes the new ones, then copies pages 1 and
    // 2.
    if (r == ZB_RC_OK && position < h->pageCount) {
      PageSpan(h, position, h->pageCount - position, &b, &e);
      r = CopyBytes(s, b, e - b, out);
    }
    return r;
  });
}

ZRESULT ZB_CALL DeletePages(void* handle, uint32_t first, uint32_t count, DSIO_* s, DCallback_*) {
  Handle* h = static_cast<Handle*>(handle);
  if (!h) return ZB_RC_INVALID_ARG;
  ZRESULT rc = ReadDirectory(h, s);
  if (rc != ZB_RC_OK) return rc;
  // Comparing count with pageCount - first avoids the wrap that first + count could have; the test
  // of first before it keeps the subtraction from going below zero.
  if (count == 0 || first >= h->pageCount || count > h->pageCount - first || count == h->pageCount) return ZB_RC_INVALID_ARG;
  return Rewrite(s, h->pageCount - count, [&](DSIO_* out) {
    int64_t b = 0, e = 0;
    ZRESULT r = ZB_RC_OK;
    if (first > 0) {
      PageSpan(h, 0, first, &b, &e);
      r = CopyBytes(s, b, e - b, out);
    }
    if (r == ZB_RC_OK && first + count < h->pageCount) {
      PageSpan(h, first + count, h->pageCount - first - count, &b, &e);
      r = CopyBytes(s, b, e - b, out);
    }
    return r;
  });
}

// Moves pages [first, first + count) before page `target` of the original order.
ZRESULT ZB_CALL MovePages(void* handle, uint32_t first, uint32_t count, uint32_t target, DSIO_* s, DCallback_*) {
  Handle* h = static_cast<Handle*>(handle);
  if (!h) return ZB_RC_INVALID_ARG;
  ZRESULT rc = ReadDirectory(h, s);
  if (rc != ZB_RC_OK) return rc;
  uint32_t n = h->pageCount;
  // A target strictly inside the moved range has no meaning and is refused. Targets equal to first
  // or first + count are accepted and leave the order as it was.
  if (count == 0 || first >= n || count > n - first || target > n || (target > first && target < first + count)) return ZB_RC_INVALID_ARG;
  return Rewrite(s, n, [&](DSIO_* out) {
    ZRESULT r = ZB_RC_OK;
    // Runs one step past the last page so that target n, the end of the file, is reached. With n =
    // 4, first = 2, count = 2 and target = 0, step 0 writes pages 2, 3 and 0, step 1 writes page
    // 1, and steps 2 to 4 write nothing.
    for (uint32_t i = 0; i <= n && r == ZB_RC_OK; ++i) {
      int64_t b = 0, e = 0;
      if (i == target) {
        PageSpan(h, first, count, &b, &e);
        r = CopyBytes(s, b, e - b, out);
      }
      if (i < n && (i < first || i >= first + count) && r == ZB_RC_OK) {
        PageSpan(h, i, 1, &b, &e);
        r = CopyBytes(s, b, e - b, out);
      }
    }
    return r;
  });
}

ZRESULT ZB_CALL Describe(uint32_t index, FormatEntry* entry, FormatHandlers* handlers, VectorPageHandlers* pageHandlers) {
  if (index != 0) return ZB_RC_INVALID_ARG;
  // Checked before anything is stored, so a host with smaller structures gets an error and no
  // writes beyond their end.
  if (entry->size < ZORPI_ENTRY_SIZE || handlers->size < ZORPI_HANDLERS_SIZE || pageHandlers->size < ZORPI_VECTOR_HANDLERS_SIZE) return ZB_RC_INVALID_ARG;
  entry->id = kId;
  entry->flags = 0x1 | FMT_FLAG_VECTOR;
  entry->name = kName;
  entry->extensions = kExtensions;
  entry->description = kDescription;
  entry->mimeType = kMime;
  // Both counts must be kept in step with the arrays they describe.
  entry->readFormatsCount = 6;
  entry->readFormats = kReadFormats;
  entry->writeFormatsCount = 1;
  entry->writeFormats = kWriteFormats;
  entry->saveKind = 16;
  entry->fillParams = &FillParams;
  handlers->probe = &Probe;
  handlers->create = &Create;
  handlers->close = &Close;
  handlers->open = &Open;
  handlers->readPageInfo = &ReadPageInfo;
  handlers->decodePage = &DecodePage;
  handlers->decodeAll = &DecodeAll;
  handlers->prepareSave = &PrepareSave;
  handlers->save = &Save;
  handlers->insertPages = &InsertPages;
  handlers->deletePages = &DeletePages;
  handlers->movePages = &MovePages;
  return ZB_RC_OK;
}

}  // namespace

ZORPI_EXPORT ZRESULT ZB_CALL fmt_GetDllInfo(FormatModule* module, uint32_t) {
  // The caller must set size beforehand; it is the only field read here, and the others are filled
  // in for the host.
  if (!module || module->size < ZORPI_MODULE_SIZE) return ZB_RC_INVALID_ARG;
  module->version = ZORPI_INTERFACE_VERSION;
  module->formatCount = 1;
  module->describe = &Describe;
  return ZB_RC_OK;
}
