// zorpiskel - the skeleton of a format plug-in: the trivial "ZSK" raw format.
//
// A ZSK file is a 16-byte header followed by the pixels, top row first, rows unpadded:
//
//   offset 0   "ZSK1"
//   offset 4   width   (u32, little-endian)
//   offset 8   height  (u32)
//   offset 12  pixel format: 3 (8-bit gray) or 5 (24-bit blue, green, red)
//
// The plug-in reads and writes it. What a plug-in needs, in the order the library uses
// it: fmt_GetDllInfo fills the module record; describe fills one FormatEntry (texts,
// image-type tables, fillParams) and the FormatHandlers; probe, create, open,
// readPageInfo and decodePage load a file; prepareSave and save write one. The DLL is
// called zorpi*.dll and sits beside zorlib40.dll, which loads it at the first call that
// needs the format list.
#include <string.h>

#include "zorcodec40.h"
#include "zorplugin40.h"

namespace {

constexpr uint32_t kFormatId = ZORPI_FOURCC('Z', 'S', 'K', ' ');
constexpr uint32_t kHeaderSize = 16;
const uint8_t kMagic[4] = {'Z', 'S', 'K', '1'};

// Image types ('ITYP'), the library's vocabulary for what a file stores.
constexpr int32_t kTypeGray8 = 9;  // "8 (Indexed)" with a gray ramp
constexpr int32_t kTypeTrueColor24 = 16;  // "24 (True-Color)"

// Codes of the plug-in (the base runtime's own codes and texts).
constexpr ZRESULT kRcInvalidArg = ZB_RC_INVALID_ARG;
constexpr ZRESULT kRcBadData = 0x82032714u;  // the library's "Bad file data"
constexpr ZRESULT kRcOutOfMemory = ZB_RC_OUT_OF_MEMORY;

struct Header {
  uint32_t width, height, format;
};

uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void WriteU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Reads exactly `size` bytes at the stream's position; a short read is bad data.
ZRESULT ReadAll(DSIO_* stream, void* buffer, uint32_t size) {
  uint32_t done = 0;
  ZRESULT rc = stream->Read(buffer, size, &done);
  if (ZB_FAILED(rc)) return rc;
  return done == size ? ZB_RC_OK : kRcBadData;
}

ZRESULT WriteAll(DSIO_* stream, const void* buffer, uint32_t size) {
  uint32_t done = 0;
  ZRESULT rc = stream->Write(buffer, size, &done);
  if (ZB_FAILED(rc)) return rc;
  return done == size ? ZB_RC_OK : ZB_RC_FAILED;
}

// Reads and checks the header: a known pixel format, a size that is not 0 and pixels
// that the stream really holds (64-bit arithmetic: no product can wrap).
ZRESULT ReadHeader(DSIO_* stream, Header* h) {
  uint8_t bytes[kHeaderSize];
  ZRESULT rc = stream->Seek(0, ZB_SEEK_SET, nullptr);
  if (ZB_SUCCEEDED(rc)) rc = ReadAll(stream, bytes, kHeaderSize);
  if (ZB_FAILED(rc)) return rc;
  if (memcmp(bytes, kMagic, 4) != 0) return kRcBadData;
  h->width = ReadU32(bytes + 4);
  h->height = ReadU32(bytes + 8);
  h->format = ReadU32(bytes + 12);
  if (h->width == 0 || h->height == 0 || h->width > 0x7FFFFFFF || h->height > 0x7FFFFFFF) return kRcBadData;
  if (h->format != 3 && h->format != 5) return kRcBadData;
  const uint64_t pixels = uint64_t(h->width) * (h->format == 3 ? 1 : 3) * h->height;
  if (uint64_t(stream->GetDataSize()) < kHeaderSize + pixels) return kRcBadData;
  return ZB_RC_OK;
}

uint32_t RowBytes(uint32_t width, uint32_t format) { return width * (format == 3 ? 1 : 3); }

// ---- Handlers --------------------------------------------------------------------------
// The handle of an open file: what create made and open filled.
struct Handle {
  uint32_t mode;
  Header header;
};

int32_t ZB_CALL Probe(DSIO_* stream) {
  uint8_t bytes[4];
  uint32_t done = 0;
  if (ZB_FAILED(stream->Read(bytes, 4, &done)) || done != 4) return FMT_PROBE_NO;
  return memcmp(bytes, kMagic, 4) == 0 ? FMT_PROBE_CERTAIN : FMT_PROBE_NO;
}

ZRESULT ZB_CALL Create(uint32_t mode, void** handle) {
  if (!handle) return kRcInvalidArg;
  // Memory the library may free is the base runtime's; this handle only comes back to
  // close, but MKallocI is the rule anyway.
  Handle* h = static_cast<Handle*>(MKallocI(sizeof(Handle), 255));
  *handle = h;
  if (!h) return kRcOutOfMemory;
  memset(h, 0, sizeof *h);
  h->mode = mode;
  return ZB_RC_OK;
}

ZRESULT ZB_CALL Close(void* handle) {
  MKfree(handle);
  return ZB_RC_OK;
}

ZRESULT ZB_CALL Open(void* handle, DSIO_* stream, uint32_t* pageCount) {
  Handle* h = static_cast<Handle*>(handle);
  ZRESULT rc = ReadHeader(stream, &h->header);
  if (ZB_FAILED(rc)) return rc;
  *pageCount = 1;
  return ZB_RC_OK;
}

// A page's header: format, size, parameters; no pixels yet.
ZRESULT ZB_CALL ReadPageInfo(void* handle, uint32_t pageIndex, DSIO_* stream, PageContent* page) {
  const Header& hd = static_cast<Handle*>(handle)->header;
  if (pageIndex != 0) return kRcInvalidArg;
  page->format = hd.format;
  ZORPI_BITMAPINFOHEADER& bi = page->bitmapInfo;
  memset(&bi, 0, sizeof bi);
  bi.biSize = 40;
  bi.biWidth = int32_t(hd.width);
  bi.biHeight = int32_t(hd.height);
  bi.biPlanes = 1;
  bi.biBitCount = uint16_t(hd.format == 3 ? 8 : 24);
  // 'FMT ' names the format the page came from (a save without other wishes writes it
  // back in the same format); 'ITYP' says what the file stores.
  ZRESULT rc = zorpi_ParamSetLong(page->params, FMT_KEY_FORMAT, int32_t(kFormatId));
  if (ZB_SUCCEEDED(rc)) rc = zorpi_ParamSetLong(page->params, FMT_KEY_IMAGE_TYPE, hd.format == 3 ? kTypeGray8 : kTypeTrueColor24);
  return rc;
}

// The pixels, into the store the library made for the page (rows are top first there
// too). Progress: one tick per row; a stop request ends decoding with a cancel code.
ZRESULT ZB_CALL DecodePage(void* handle, uint32_t pageIndex, DSIO_* stream, PageContent* page, FormatOperationList* operations, DCallback_* progress) {
  const Header& hd = static_cast<Handle*>(handle)->header;
  if (pageIndex != 0 || !page->frameBuffer) return kRcInvalidArg;
  ZRESULT rc = stream->Seek(kHeaderSize, ZB_SEEK_SET, nullptr);
  if (ZB_FAILED(rc)) return rc;
  const uint32_t rowBytes = RowBytes(hd.width, hd.format);
  if (progress) zb_Cb_Start(progress, hd.height, 1);
  for (uint32_t y = 0; y < hd.height && ZB_SUCCEEDED(rc); ++y) {
    DBitsData bits;
    uint8_t* row = page->frameBuffer->LockRow(y, ZB_LOCK_WRITE, &bits, &rc);
    if (!row) break;
    rc = ReadAll(stream, row, rowBytes);
    page->frameBuffer->UnlockRow(&bits);
    if (ZB_SUCCEEDED(rc) && progress && !zb_Cb_Tick(progress, 1)) rc = ZB_RC_CANCELLED;
  }
  if (progress) zb_Cb_Finish(progress);
  return rc;
}

// Saving, step 1: the target form of each page. Gray when the image type asks for it,
// else 24-bit colour; the library converts every page into that form.
ZRESULT ZB_CALL PrepareSave(uint32_t pageCount, PageContent* const* pages, PageContent* const* targets, FormatOperationList* const* hints, uint32_t* flags) {
  for (uint32_t i = 0; i < pageCount; ++i) {
    PageContent* t = targets[i];
    int32_t type = kTypeTrueColor24;
    zorpi_ParamGetLong(t->params, FMT_KEY_IMAGE_TYPE, &type);
    const uint32_t format = type == kTypeGray8 ? 3 : 5;
    t->format = format;
    t->bitmapInfo.biSize = 40;
    t->bitmapInfo.biWidth = pages[i]->bitmapInfo.biWidth;
    t->bitmapInfo.biHeight = pages[i]->bitmapInfo.biHeight;
    t->bitmapInfo.biPlanes = 1;
    t->bitmapInfo.biBitCount = uint16_t(format == 3 ? 8 : 24);
    t->bitmapInfo.biClrUsed = format == 3 ? 256 : 0;
    if (format == 3)
      for (uint32_t k = 0; k < 256; ++k) t->palette[k] = k * 0x010101u;
    flags[i] = 0;  // rows one after the other
  }
  return ZB_RC_OK;
}

// Step 2: the file. A single-page format is given one page.
ZRESULT ZB_CALL Save(void* handle, DSIO_* stream, PageContent* const* targets, FormatRowSource* const* rows, uint32_t pageCount, DCallback_* progress) {
  if (pageCount < 1) return kRcInvalidArg;
  const PageContent* t = targets[0];
  const uint32_t width = uint32_t(t->bitmapInfo.biWidth), height = uint32_t(t->bitmapInfo.biHeight);
  uint8_t header[kHeaderSize];
  memcpy(header, kMagic, 4);
  WriteU32(header + 4, width);
  WriteU32(header + 8, height);
  WriteU32(header + 12, t->format);
  ZRESULT rc = WriteAll(stream, header, kHeaderSize);
  const uint32_t rowBytes = RowBytes(width, t->format);
  if (progress) zb_Cb_Start(progress, height, 1);
  for (uint32_t y = 0; y < height && ZB_SUCCEEDED(rc); ++y) {
    const uint8_t* row = nullptr;
    rc = rows[0]->nextRow(rows[0]->context, &row);  // converted into the target's form
    if (ZB_SUCCEEDED(rc)) rc = WriteAll(stream, row, rowBytes);
    if (ZB_SUCCEEDED(rc) && progress && !zb_Cb_Tick(progress, 1)) rc = ZB_RC_CANCELLED;
  }
  if (progress) zb_Cb_Finish(progress);
  return rc;
}

// ---- Parameter descriptions --------------------------------------------------------------
// One parameter, the image type, for opening (what a file reports) and saving (what a
// host or the save dialog may choose). Texts are UTF-8; Fill_FormatParameters writes
// the block the library and hosts read.
const FormatParameterValue kImageTypes[] = {
    {kTypeGray8, 0, 0.0, "8 (Gray)", nullptr},
    {kTypeTrueColor24, 0, 0.0, "24 (True-Color)", nullptr},
};
const FormatParameter kParams[] = {
    {FMT_KEY_IMAGE_TYPE, ZC_KIND_TEXT_LIST, "Image type", kTypeTrueColor24, 2, 0.0, nullptr, kImageTypes, 0, 0, 0.0, 0.0},
};

int32_t ZB_CALL FillParams(void* buffer, uint32_t size, uint32_t forOpening, const FormatEntry* entry) {
  return Fill_FormatParameters(buffer, kParams, 1, size);
}

// Which image type a page of each pixel format is saved as, and what replaces an image
// type the format cannot write.
const FormatTypePair kReadFormats[] = {{1, kTypeTrueColor24}, {2, kTypeTrueColor24}, {3, kTypeGray8}, {4, kTypeGray8}, {5, kTypeTrueColor24}, {6, kTypeTrueColor24}};
const FormatTypePair kWriteFormats[] = {{1, kTypeTrueColor24}, {2, kTypeTrueColor24}, {5, kTypeTrueColor24}, {19, kTypeTrueColor24}, {20, kTypeTrueColor24}, {21, kTypeTrueColor24}};

// ---- The module ---------------------------------------------------------------------------
ZRESULT ZB_CALL Describe(uint32_t formatIndex, FormatEntry* entry, FormatHandlers* handlers, VectorPageHandlers* pageHandlers) {
  if (formatIndex != 0) return kRcInvalidArg;
  if (entry->size < ZORPI_ENTRY_SIZE || handlers->size < ZORPI_HANDLERS_SIZE || pageHandlers->size < ZORPI_VECTOR_HANDLERS_SIZE) return kRcInvalidArg;
  entry->id = kFormatId;
  entry->name = L"ZSK - Skeleton raw";
  entry->extensions = L"*.zsk";
  entry->description = L"Skeleton Raw Files";
  entry->mimeType = L"image/x-zsk";
  entry->readFormats = kReadFormats;
  entry->readFormatsCount = sizeof kReadFormats / sizeof kReadFormats[0];
  entry->writeFormats = kWriteFormats;
  entry->writeFormatsCount = sizeof kWriteFormats / sizeof kWriteFormats[0];
  entry->saveKind = kTypeTrueColor24;
  entry->fillParams = &FillParams;
  // The flags (readable, writable, multi-page, ...) follow from which handlers are set.
  handlers->probe = &Probe;
  handlers->create = &Create;
  handlers->close = &Close;
  handlers->open = &Open;
  handlers->readPageInfo = &ReadPageInfo;
  handlers->decodePage = &DecodePage;
  handlers->prepareSave = &PrepareSave;
  handlers->save = &Save;
  return ZB_RC_OK;
}

}  // namespace

ZORPI_EXPORT ZRESULT ZB_CALL fmt_GetDllInfo(FormatModule* module, uint32_t reserved) {
  if (!module || module->size < ZORPI_MODULE_SIZE) return kRcInvalidArg;
  module->version = ZORPI_INTERFACE_VERSION;
  module->formatCount = 1;
  module->describe = &Describe;
  return ZB_RC_OK;
}
