// A multi-page format plug-in: the trivial "ZSM" format, read, written and edited in
// place (pages inserted, deleted and moved without loading the file).
//
//   offset 0   "ZSM1", then the page count (u32, little-endian)
//   then per page: width (u32), height (u32), pixel format (u32: 3 gray, 5 24-bit),
//   and the pixels, top row first, rows unpadded
//
// Built as zorpiguide.dll; the library finds it beside zorlib40.dll.
#include <string.h>

#include "zorcodec40.h"
#include "zorplugin40.h"

namespace {

// Reads and writes the format through handlers that the library reaches from fmt_GetDllInfo by way
// of Describe. Open scans the page headers into a table kept in the handle, and ReadPageInfo and
// DecodePage work from that table, so they need a successful Open first. PrepareSave settles each
// target's pixel format before Save writes it. The three edit handlers ignore the handle: each
// scans the stream afresh, builds an order list of old pages, and lets Rebuild assemble the result
// in memory before the file is overwritten.
constexpr uint32_t kFormatId = ZORPI_FOURCC('Z', 'S', 'M', ' ');
const uint8_t kMagic[4] = {'Z', 'S', 'M', '1'};
// Bytes, fixed by the layout: magic plus count is 4 + 4, and three u32 fields per page make 12.
constexpr uint32_t kFileHeader = 8, kPageHeader = 12;
constexpr int32_t kTypeGray8 = 9, kTypeTrueColor24 = 16;
// The top bit is set, so ZB_FAILED treats it as a failure.
constexpr ZRESULT kRcBadData = 0x82032714u;

// Built byte by byte, so neither alignment nor the machine's byte order matters: 2C 01 00 00 gives
// 300. The casts come before the shifts because a plain uint8_t would be promoted to a signed int,
// which cannot hold a top byte of 0x80 or more shifted by 24.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// Anything but 3 counts as three bytes, so formats have to be checked elsewhere: Scan rejects all
// but 3 and 5, and PrepareSave sets only those two.
uint32_t BytesPerPixel(uint32_t format) { return format == 3 ? 1 : 3; }

// Reads at an absolute offset. A short read is bad data even when the stream itself reports
// success, so callers may use the whole buffer once this succeeds.
ZRESULT ReadAt(DSIO_* s, int64_t at, void* buffer, uint32_t size) {
  uint32_t done = 0;
  ZRESULT rc = s->RandomRead(at, buffer, size, &done);
  return ZB_FAILED(rc) ? rc : done == size ? ZB_RC_OK : kRcBadData;
}
// Writes at the stream's current position; a partial write counts as a failure.
ZRESULT Write(DSIO_* s, const void* bytes, uint32_t size) {
  uint32_t done = 0;
  ZRESULT rc = s->Write(bytes, size, &done);
  return ZB_FAILED(rc) ? rc : done == size ? ZB_RC_OK : ZB_RC_FAILED;
}

// ---- The file's structure ----------------------------------------------------------------
struct Span {
  // The pixels begin kPageHeader bytes further on.
  int64_t offset;  // of the page's header
  uint32_t width, height, format;
  // 64 bits wide because width * 3 * height can pass 32 bits; with both sides at most 0x7FFFFFFF
  // the product still fits.
  uint64_t pixelBytes;
};
struct Handle {
  uint32_t count;
  // Owned by the handle: Open replaces the table and Close frees it.
  Span* pages;  // MKallocI
};

// Reads every page header and checks that the data holds each page; the count cannot
// exceed what the data could hold, so a hostile count allocates nothing large.
ZRESULT Scan(DSIO_* s, uint32_t* count, Span** out) {
  *out = nullptr;
  uint8_t h[kFileHeader];
  ZRESULT rc = ReadAt(s, 0, h, kFileHeader);
  if (ZB_FAILED(rc)) return rc;
  const int64_t size = s->GetDataSize();
  const uint32_t n = U32(h + 4);
  // Each page takes at least 13 bytes, a header and one pixel byte. A 60-byte file has 52 bytes
  // after its header and so can claim at most 4 pages. The subtraction cannot go below zero, as
  // the 8 header bytes have already been read.
  if (memcmp(h, kMagic, 4) != 0 || n == 0 || uint64_t(n) > uint64_t(size - kFileHeader) / (kPageHeader + 1)) return kRcBadData;
  // On success the table passes to the caller, who frees it with MKfree; on failure it is freed
  // here and *out stays null.
  Span* spans = static_cast<Span*>(MKallocI(sizeof(Span) * n, 255));
  if (!spans) return ZB_RC_OUT_OF_MEMORY;
  int64_t at = kFileHeader;
  for (uint32_t i = 0; i < n && ZB_SUCCEEDED(rc); ++i) {
    uint8_t p[kPageHeader];
    rc = ReadAt(s, at, p, kPageHeader);
    if (ZB_FAILED(rc)) break;
    Span& sp = spans[i];
    sp = {at, U32(p), U32(p + 4), U32(p + 8), 0};
    // The limit of 0x7FFFFFFF lets both sides fit the signed biWidth and biHeight that
    // ReadPageInfo fills in.
    if (sp.width == 0 || sp.height == 0 || sp.width > 0x7FFFFFFF || sp.height > 0x7FFFFFFF || (sp.format != 3 && sp.format != 5)) rc = kRcBadData;
    sp.pixelBytes = uint64_t(sp.width) * BytesPerPixel(sp.format) * sp.height;
    // Compares with what is left after this page's header, which was read in full, so the
    // difference is not negative. Bytes after the last page are not checked, and an edit drops
    // them because Rebuild copies only the pages.
    if (ZB_SUCCEEDED(rc) && sp.pixelBytes > uint64_t(size - at - kPageHeader)) rc = kRcBadData;
    at += kPageHeader + int64_t(sp.pixelBytes);
  }
  if (ZB_FAILED(rc)) {
    MKfree(spans);
    return rc;
  }
  *count = n;
  *out = spans;
  return ZB_RC_OK;
}

// ---- Writing: a new file is put together in a memory stream, then copied over ----------
ZRESULT PutFileHeader(DSIO_* out, uint32_t count) {
  uint8_t h[kFileHeader];
  memcpy(h, kMagic, 4);
  PutU32(h + 4, count);
  return Write(out, h, kFileHeader);
}

// One page from the library's converted rows.
ZRESULT PutNewPage(DSIO_* out, const PageContent* t, FormatRowSource* rows, DCallback_* progress) {
  const uint32_t width = uint32_t(t->bitmapInfo.biWidth), height = uint32_t(t->bitmapInfo.biHeight);
  uint8_t h[kPageHeader];
  PutU32(h, width);
  PutU32(h + 4, height);
  PutU32(h + 8, t->format);
  ZRESULT rc = Write(out, h, kPageHeader);
  for (uint32_t y = 0; y < height && ZB_SUCCEEDED(rc); ++y) {
    const uint8_t* row = nullptr;
    rc = rows->nextRow(rows->context, &row);
    if (ZB_SUCCEEDED(rc)) rc = Write(out, row, width * BytesPerPixel(t->format));
    if (ZB_SUCCEEDED(rc) && progress && !zb_Cb_Tick(progress, 1)) rc = ZB_RC_CANCELLED;
  }
  return rc;
}

// One page of the old file, copied as it is.
ZRESULT PutOldPage(DSIO_* out, DSIO_* file, const Span& sp) {
  ZRESULT rc = file->Seek(sp.offset, ZB_SEEK_SET, nullptr);
  return ZB_SUCCEEDED(rc) ? out->CopyFrom(file, kPageHeader + int64_t(sp.pixelBytes), nullptr) : rc;
}

// The file becomes what was put together.
ZRESULT Replace(DSIO_* file, DSIO_* built) {
  const int64_t size = built->GetDataSize();
  // Building left this stream at its end, so both streams go back to the start before the copy.
  ZRESULT rc = built->Seek(0, ZB_SEEK_SET, nullptr);
  if (ZB_SUCCEEDED(rc)) rc = file->Seek(0, ZB_SEEK_SET, nullptr);
  if (ZB_SUCCEEDED(rc)) rc = file->CopyFrom(built, size, nullptr);
  // After a delete the new content is shorter than the old; without this the old tail would remain
  // behind it.
  if (ZB_SUCCEEDED(rc)) rc = file->SetNewSize(size);
  return rc;
}

// An edit: `order` lists the old pages to keep (indices), with `insertAt` the place in
// that list where the new pages go (none when newCount is 0).
ZRESULT Rebuild(DSIO_* file, const Span* old, const uint32_t* order, uint32_t keep, uint32_t insertAt, PageContent* const* targets, FormatRowSource* const* rows,
                uint32_t newCount, DCallback_* progress) {
  // The old pages are still being read from the file while the new one is assembled, so the result
  // needs a stream of its own. A failure or cancel before Replace leaves the file's content
  // untouched.
  DSIO_* built = nullptr;
  ZRESULT rc = DMemoryBlock_Create(&built);
  if (ZB_FAILED(rc)) return rc;
  rc = PutFileHeader(built, keep + newCount);
  // Runs one step past the last kept page so that insertAt == keep appends. With keep 3, insertAt
  // 1 and one new page the result is old 0, new, old 1, old 2.
  for (uint32_t i = 0; i <= keep && ZB_SUCCEEDED(rc); ++i) {
    if (i == insertAt)
      for (uint32_t k = 0; k < newCount && ZB_SUCCEEDED(rc); ++k) rc = PutNewPage(built, targets[k], rows[k], progress);
    if (i < keep && ZB_SUCCEEDED(rc)) rc = PutOldPage(built, file, old[order[i]]);
  }
  if (ZB_SUCCEEDED(rc)) rc = Replace(file, built);
  zb_Release(built);
  return rc;
}

// ---- Handlers -------------------------------------------------------------------------------
int32_t ZB_CALL Probe(DSIO_* stream) {
  // Looks at the magic only; the page structure is checked by Open. A stream shorter than four
  // bytes gives FMT_PROBE_NO.
  uint8_t m[4];
  return ZB_SUCCEEDED(ReadAt(stream, 0, m, 4)) && memcmp(m, kMagic, 4) == 0 ? FMT_PROBE_CERTAIN : FMT_PROBE_NO;
}

ZRESULT ZB_CALL Create(uint32_t mode, void** handle) {
  // Zeroed memory means a count of 0, so ReadPageInfo and DecodePage refuse every index until Open
  // has filled the table.
  Handle* h = static_cast<Handle*>(MKallocI(sizeof(Handle), 255));
  *handle = h;
  return h ? ZB_RC_OK : ZB_RC_OUT_OF_MEMORY;  // MKallocI blocks are zeroed
}

ZRESULT ZB_CALL Close(void* handle) {
  if (handle) MKfree(static_cast<Handle*>(handle)->pages);
  MKfree(handle);
  return ZB_RC_OK;
}

ZRESULT ZB_CALL Open(void* handle, DSIO_* stream, uint32_t* pageCount) {
  Handle* h = static_cast<Handle*>(handle);
  // A handle may be opened again, so the table of the previous stream is freed first.
  MKfree(h->pages);
  h->pages = nullptr;
  ZRESULT rc = Scan(stream, &h->count, &h->pages);
  if (ZB_SUCCEEDED(rc)) *pageCount = h->count;
  return rc;
}

// Answers from the table alone, without reading the stream.
ZRESULT ZB_CALL ReadPageInfo(void* handle, uint32_t index, DSIO_* stream, PageContent* page) {
  const Handle* h = static_cast<Handle*>(handle);
  if (index >= h->count) return ZB_RC_INVALID_ARG;
  const Span& sp = h->pages[index];
  page->format = sp.format;
  memset(&page->bitmapInfo, 0, sizeof page->bitmapInfo);
  // The size of a BITMAPINFOHEADER.
  page->bitmapInfo.biSize = 40;
  page->bitmapInfo.biWidth = int32_t(sp.width);
  page->bitmapInfo.biHeight = int32_t(sp.height);
  page->bitmapInfo.biPlanes = 1;
  page->bitmapInfo.biBitCount = uint16_t(8 * BytesPerPixel(sp.format));
  ZRESULT rc = zorpi_ParamSetLong(page->params, FMT_KEY_FORMAT, int32_t(kFormatId));
  // The same key that PrepareSave reads to choose between gray and 24-bit.
  if (ZB_SUCCEEDED(rc)) rc = zorpi_ParamSetLong(page->params, FMT_KEY_IMAGE_TYPE, sp.format == 3 ? kTypeGray8 : kTypeTrueColor24);
  return rc;
}

ZRESULT ZB_CALL DecodePage(void* handle, uint32_t index, DSIO_* stream, PageContent* page, FormatOperationList*, DCallback_* progress) {
  const Handle* h = static_cast<Handle*>(handle);
  if (index >= h->count || !page->frameBuffer) return ZB_RC_INVALID_ARG;
  const Span& sp = h->pages[index];
  const uint32_t rowBytes = sp.width * BytesPerPixel(sp.format);
  ZRESULT rc = ZB_RC_OK;
  if (progress) zb_Cb_Start(progress, sp.height, 1);
  for (uint32_t y = 0; y < sp.height && ZB_SUCCEEDED(rc); ++y) {
    DBitsData bits;
    uint8_t* row = page->frameBuffer->LockRow(y, ZB_LOCK_WRITE, &bits, &rc);
    if (!row) break;
    // Rows are unpadded, so each offset can be computed directly: for a 10-pixel-wide 24-bit page
    // at offset 8, row 2 starts at 8 + 12 + 2 * 30 = 80.
    rc = ReadAt(stream, sp.offset + kPageHeader + int64_t(y) * rowBytes, row, rowBytes);
    // Unlocks before rc is looked at, so a failed read does not leave the row locked.
    page->frameBuffer->UnlockRow(&bits);
    if (ZB_SUCCEEDED(rc) && progress && !zb_Cb_Tick(progress, 1)) rc = ZB_RC_CANCELLED;
  }
  // Reached after a failure or cancel as well, which keeps Start and Finish paired.
  if (progress) zb_Cb_Finish(progress);
  return rc;
}

ZRESULT ZB_CALL PrepareSave(uint32_t count, PageContent* const* pages, PageContent* const* targets, FormatOperationList* const*, uint32_t* flags) {
  for (uint32_t i = 0; i < count; ++i) {
    PageContent* t = targets[i];
    // Any type other than gray ends up as format 5.
    int32_t type = kTypeTrueColor24;
    zorpi_ParamGetLong(t->params, FMT_KEY_IMAGE_TYPE, &type);
    t->format = type == kTypeGray8 ? 3 : 5;
    t->bitmapInfo.biSize = 40;
    t->bitmapInfo.biWidth = pages[i]->bitmapInfo.biWidth;
    t->bitmapInfo.biHeight = pages[i]->bitmapInfo.biHeight;
    t->bitmapInfo.biPlanes = 1;
    t->bitmapInfo.biBitCount = uint16_t(8 * BytesPerPixel(t->format));
    t->bitmapInfo.biClrUsed = t->format == 3 ? 256 : 0;
    if (t->format == 3)
      for (uint32_t k = 0; k < 256; ++k) t->palette[k] = k * 0x010101u;
    flags[i] = 0;
  }
  return ZB_RC_OK;
}

// A new file, written from the stream's position. A multi-page format is given every
// page of the image.
ZRESULT ZB_CALL Save(void*, DSIO_* stream, PageContent* const* targets, FormatRowSource* const* rows, uint32_t count, DCallback_* progress) {
  ZRESULT rc = PutFileHeader(stream, count);
  for (uint32_t k = 0; k < count && ZB_SUCCEEDED(rc); ++k) rc = PutNewPage(stream, targets[k], rows[k], progress);
  return rc;
}

//! [edits]
ZRESULT ZB_CALL InsertPages(void*, uint32_t position, DSIO_* stream, PageContent* const* targets, FormatRowSource* const* rows, uint32_t count,
                            DCallback_* progress) {
  // An empty stream has no magic for Scan to accept, so it takes the path of a new file.
  if (stream->GetDataSize() == 0) return Save(nullptr, stream, targets, rows, count, progress);  // a new file
  uint32_t old = 0;
  Span* spans = nullptr;
  ZRESULT rc = Scan(stream, &old, &spans);
  uint32_t* order = ZB_SUCCEEDED(rc) ? static_cast<uint32_t*>(MKallocI(sizeof(uint32_t) * old, 255)) : nullptr;
  if (ZB_SUCCEEDED(rc) && !order) rc = ZB_RC_OUT_OF_MEMORY;
  if (ZB_SUCCEEDED(rc)) {
    for (uint32_t i = 0; i < old; ++i) order[i] = i;
    // Old pages keep their order; a position at or past the page count appends.
    rc = Rebuild(stream, spans, order, old, position < old ? position : old, targets, rows, count, progress);
  }
  MKfree(order);
  MKfree(spans);
  return rc;
}

ZRESULT ZB_CALL DeletePages(void*, uint32_t first, uint32_t count, DSIO_* stream, DCallback_*) {
  uint32_t old = 0;
  Span* spans = nullptr;
  ZRESULT rc = Scan(stream, &old, &spans);
  // A file keeps at least one page; pages outside the file are an error, not ignored.
  if (ZB_SUCCEEDED(rc) && (count == 0 || first >= old || count > old - first || count == old)) rc = ZB_RC_INVALID_ARG;
  // Room for every old page, though a delete fills only part of it.
  uint32_t* order = ZB_SUCCEEDED(rc) ? static_cast<uint32_t*>(MKallocI(sizeof(uint32_t) * old, 255)) : nullptr;
  if (ZB_SUCCEEDED(rc) && !order) rc = ZB_RC_OUT_OF_MEMORY;
  if (ZB_SUCCEEDED(rc)) {
    uint32_t keep = 0;
    for (uint32_t i = 0; i < old; ++i)
      if (i < first || i >= first + count) order[keep++] = i;
    rc = Rebuild(stream, spans, order, keep, keep, nullptr, nullptr, 0, nullptr);
  }
  MKfree(order);
  MKfree(spans);
  return rc;
}

// The pages first .. first + count - 1 go before page `target` (numbered as before the
// move; the page count moves them to the end).
ZRESULT ZB_CALL MovePages(void*, uint32_t first, uint32_t count, uint32_t target, DSIO_* stream, DCallback_*) {
  uint32_t old = 0;
  Span* spans = nullptr;
  ZRESULT rc = Scan(stream, &old, &spans);
  // A target strictly inside the moved range has no meaning and is refused. Target first or first
  // + count is accepted and leaves the order as it was.
  if (ZB_SUCCEEDED(rc) && (count == 0 || first >= old || count > old - first || target > old || (target > first && target < first + count))) rc = ZB_RC_INVALID_ARG;
  uint32_t* order = ZB_SUCCEEDED(rc) ? static_cast<uint32_t*>(MKallocI(sizeof(uint32_t) * old, 255)) : nullptr;
  if (ZB_SUCCEEDED(rc) && !order) rc = ZB_RC_OUT_OF_MEMORY;
  if (ZB_SUCCEEDED(rc)) {
    uint32_t n = 0;
    // Goes up to old itself so that a target equal to the page count is met. The block is put in
    // when its target comes up and skipped at its old place: with 4 pages, first 0, count 2 and
    // target 3, the order becomes 2, 0, 1, 3.
    for (uint32_t i = 0; i <= old; ++i) {
      if (i == target)
        for (uint32_t k = first; k < first + count; ++k) order[n++] = k;
      if (i < old && (i < first || i >= first + count)) order[n++] = i;
    }
    // The list is a permutation of all the old pages, so keep equals old and nothing is inserted.
    rc = Rebuild(stream, spans, order, old, old, nullptr, nullptr, 0, nullptr);
  }
  MKfree(order);
  MKfree(spans);
  return rc;
}
//! [edits]

const FormatParameterValue kImageTypes[] = {{kTypeGray8, 0, 0.0, "8 (Gray)", nullptr}, {kTypeTrueColor24, 0, 0.0, "24 (True-Color)", nullptr}};
// Offers the two entries of kImageTypes, with 24-bit as the initial value.
const FormatParameter kParams[] = {{FMT_KEY_IMAGE_TYPE, ZC_KIND_TEXT_LIST, "Image type", kTypeTrueColor24, 2, 0.0, nullptr, kImageTypes, 0, 0, 0.0, 0.0}};

int32_t ZB_CALL FillParams(void* buffer, uint32_t size, uint32_t, const FormatEntry*) { return Fill_FormatParameters(buffer, kParams, 1, size); }

// Pairs each page format with the image type used for it: 3 and 4 go to gray, the others to
// 24-bit. The length must agree with readFormatsCount in Describe.
const FormatTypePair kReadFormats[] = {{1, kTypeTrueColor24}, {2, kTypeTrueColor24}, {3, kTypeGray8}, {4, kTypeGray8}, {5, kTypeTrueColor24}, {6, kTypeTrueColor24}};

//! [describe]
ZRESULT ZB_CALL Describe(uint32_t index, FormatEntry* entry, FormatHandlers* handlers, VectorPageHandlers* pageHandlers) {
  // The sizes are checked before any field is written, since a smaller structure might not have
  // room for them. Index 0 is the only one, matching formatCount in fmt_GetDllInfo.
  if (index != 0 || entry->size < ZORPI_ENTRY_SIZE || handlers->size < ZORPI_HANDLERS_SIZE || pageHandlers->size < ZORPI_VECTOR_HANDLERS_SIZE) return ZB_RC_INVALID_ARG;
  entry->id = kFormatId;
  entry->name = L"ZSM - Skeleton multi-page raw";
  entry->extensions = L"*.zsm";
  entry->description = L"Skeleton Multi-page Raw Files";
  entry->mimeType = L"image/x-zsm";
  entry->readFormats = kReadFormats;
  entry->readFormatsCount = 6;
  entry->saveKind = kTypeTrueColor24;
  entry->fillParams = &FillParams;
  handlers->probe = &Probe;
  handlers->create = &Create;
  handlers->close = &Close;
  handlers->open = &Open;
  handlers->readPageInfo = &ReadPageInfo;
  handlers->decodePage = &DecodePage;
  handlers->prepareSave = &PrepareSave;
  handlers->save = &Save;
  // These three make the format multi-page and editable in place.
  handlers->insertPages = &InsertPages;
  handlers->deletePages = &DeletePages;
  handlers->movePages = &MovePages;
  return ZB_RC_OK;
}
//! [describe]

}  // namespace

// The DLL's exported entry point. It checks the module structure's size before filling it, then
// hands over Describe, through which the format's handlers are reached.
ZORPI_EXPORT ZRESULT ZB_CALL fmt_GetDllInfo(FormatModule* module, uint32_t) {
  if (module->size < ZORPI_MODULE_SIZE) return ZB_RC_INVALID_ARG;
  module->version = ZORPI_INTERFACE_VERSION;
  module->formatCount = 1;
  module->describe = &Describe;
  return ZB_RC_OK;
}
