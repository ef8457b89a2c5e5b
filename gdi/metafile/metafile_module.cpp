// The metafile module: its record, the probes of its three formats and the loaders that
// turn a file into one vector page.
//
// Every loader reads the whole stream into the module's own block, walks it
// (metafile_records.h) and hands GDI only the walked bytes; the block is freed before
// the loader returns. Standard and placeable metafiles are converted into enhanced
// ones by SetWinMetaFileBits against the screen, so every vector page holds an
// enhanced metafile.
#include "gdi/metafile/metafile_module.h"

#include <windows.h>

#include <string.h>

#include "base/zb_util.h"
#include "gdi/gdi_common.h"
#include "gdi/metafile/metafile_formats.h"
#include "gdi/metafile/metafile_records.h"
#include "image/format_registry.h"
#include "zorlib40.h"

namespace zor {

namespace {

using namespace mf;

// ---- Reading the stream ---------------------------------------------------------------

// Reads up to `size` bytes from the start of the stream. The stream's own code on a
// read failure.
ZRESULT ReadHead(DSIO_* stream, uint8_t* buffer, uint32_t size, uint32_t* got) {
  *got = 0;
  if (!stream) return ZB_RC_INVALID_ARG;
  return stream->RandomRead(0, buffer, size, got);
}

// The whole stream in one block of the module's (MKallocI), with `room` bytes to spare
// after it; *size is the stream's.
ZRESULT ReadWholeStream(DSIO_* stream, size_t room, zb::Buffer* block, size_t* length) {
  const int64_t size = stream->GetDataSize();
  // GDI takes metafile sizes as 32-bit values.
  if (size <= 0 || uint64_t(size) > UINT32_MAX - room) return kRcNotMetafile;
  *length = size_t(size);
  if (!block->Allocate(size_t(size) + room)) return kRcOutOfMemory;
  constexpr uint32_t kChunk = 1u << 26;
  uint64_t done = 0;
  while (done < uint64_t(size)) {
    const uint32_t want = uint32_t(uint64_t(size) - done < kChunk ? uint64_t(size) - done : kChunk);
    uint32_t got = 0;
    const ZRESULT rc = stream->RandomRead(int64_t(done), block->data() + done, want, &got);
    if (ZB_FAILED(rc)) return rc;
    if (got == 0) return kRcNotMetafile;  // shorter than it said
    done += got;
  }
  return RC_OK;
}

// ---- Page content ---------------------------------------------------------------------

ZRESULT SetTextParam(FormatParamList* list, uint32_t key, const zb_wchar* text, uint32_t length) {
  DStringW_* value = static_cast<DStringW_*>(MKallocI(sizeof(DStringW_), 255));
  if (!value) return kRcOutOfMemory;
  memset(value, 0, sizeof *value);
  if (zb_StrW_Copy(value, text, length) != ZB_RC_OK) {
    MKfree(value);
    return kRcOutOfMemory;
  }
  FormatParamEntry* entry = zorpi_ParamSlot(list, key);
  if (!entry) {
    zb_StrW_Empty(value);
    MKfree(value);
    return kRcOutOfMemory;
  }
  zorpi_ParamReleaseValue(entry);
  entry->type = FMT_PARAM_STRING;
  entry->value.stringValue = value;
  return RC_OK;
}

// Makes the page a vector page of the nominal size holding `emf`, with the format's
// parameters. The page owns the metafile only on success; on failure it is deleted.
ZRESULT InstallVectorPage(PageContent* page, HENHMETAFILE emf, uint32_t formatId, int64_t width, int64_t height, const zb_wchar* description,
                          uint32_t descriptionLength) {
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) {
    DeleteEnhMetaFile(emf);
    return kRcNotMetafile;
  }
  ZRESULT rc = zorpi_ParamSetLong(page->params, FMT_KEY_FORMAT, int32_t(formatId));
  if (ZB_SUCCEEDED(rc)) rc = zorpi_ParamSetLong(page->params, FMT_KEY_IMAGE_TYPE, int32_t(kImageTypeVector));
  if (ZB_SUCCEEDED(rc) && descriptionLength) rc = SetTextParam(page->params, kKeyDescription, description, descriptionLength);
  if (ZB_FAILED(rc)) {
    DeleteEnhMetaFile(emf);
    return kRcOutOfMemory;
  }
  page->format = PF_VECTOR;
  page->bitmapInfo.biWidth = int32_t(width);
  page->bitmapInfo.biHeight = int32_t(height);
  page->bitmapInfo.biBitCount = 0;
  page->bitmapInfo.biClrUsed = 0;
  page->frameBuffer = nullptr;
  page->emf = emf;
  return RC_OK;
}

// A converted or loaded metafile must have a frame to map onto a page: its header.
bool ReadHeader(HENHMETAFILE emf, ENHMETAHEADER* header) {
  memset(header, 0, sizeof *header);
  if (GetEnhMetaFileHeader(emf, sizeof *header, header) == 0) return false;
  return header->rclFrame.right > header->rclFrame.left && header->rclFrame.bottom > header->rclFrame.top;
}

// ---- The loaders ------------------------------------------------------------------------

ZRESULT LoadStandard(uint8_t* data, size_t size, size_t capacity, PageContent* page) {
  WalkReport walk;
  if (ZB_FAILED(SanitizeStandardMetafile(data, size, capacity, &walk))) return kRcNotMetafile;
  gdi::ScreenDC screen;
  const METAFILEPICT picture = {MM_ISOTROPIC, -1, -1, nullptr};
  HENHMETAFILE emf = SetWinMetaFileBits(UINT(walk.length), data, screen.get(), &picture);
  if (!emf) return kRcNotMetafile;
  ENHMETAHEADER header;
  if (!ReadHeader(emf, &header)) {
    DeleteEnhMetaFile(emf);
    return kRcNotMetafile;
  }
  const RECTL& b = header.rclBounds;
  return InstallVectorPage(page, emf, kIdStandard, int64_t(b.right) - b.left, int64_t(b.bottom) - b.top, nullptr, 0);
}

ZRESULT LoadPlaceable(const uint8_t* data, size_t size, PageContent* page) {
  PlaceableHeader box;
  if (!ReadPlaceableHeader(data, size, &box)) return kRcNotMetafile;
  const int32_t w = int32_t(box.right) - box.left, h = int32_t(box.bottom) - box.top;
  if (w <= 0 || h <= 0) return kRcNotMetafile;
  zb::Buffer body;
  const size_t bodySize = PlaceableBodySize(size);
  if (bodySize == 0) return kRcNotMetafile;
  if (!body.Allocate(bodySize + kStandardTailSize)) return kRcOutOfMemory;
  BuildPlaceableBody(data, size, box, body.data());
  WalkReport walk;
  if (ZB_FAILED(SanitizeStandardMetafile(body.data(), bodySize, body.size(), &walk))) return kRcNotMetafile;

  gdi::ScreenDC screen;
  int hres = GetDeviceCaps(screen.get(), HORZRES), vres = GetDeviceCaps(screen.get(), VERTRES);
  const int hsize = GetDeviceCaps(screen.get(), HORZSIZE), vsize = GetDeviceCaps(screen.get(), VERTSIZE);
  if (hsize > vsize && hres < vres) {
    const int t = hres;
    hres = vres;
    vres = t;
  }
  // Hundredths of a millimetre, counting one metafile unit as one screen pixel.
  const METAFILEPICT picture = {MM_ANISOTROPIC, MulDiv(w * 100, hsize, hres), MulDiv(h * 100, vsize, vres), nullptr};
  HENHMETAFILE emf = SetWinMetaFileBits(UINT(walk.length), body.data(), screen.get(), &picture);
  if (!emf) return kRcNotMetafile;
  ENHMETAHEADER header;
  if (!ReadHeader(emf, &header)) {
    DeleteEnhMetaFile(emf);
    return kRcNotMetafile;
  }
  return InstallVectorPage(page, emf, kIdPlaceable, w, h, nullptr, 0);
}

ZRESULT LoadEnhanced(uint8_t* data, size_t size, PageContent* page) {
  WalkReport walk;
  if (ZB_FAILED(SanitizeEnhancedMetafile(data, size, &walk))) return kRcNotMetafile;
  HENHMETAFILE emf = SetEnhMetaFileBits(UINT(walk.length), data);
  if (!emf) return kRcNotMetafile;
  ENHMETAHEADER header;
  if (!ReadHeader(emf, &header)) {
    DeleteEnhMetaFile(emf);
    return kRcNotMetafile;
  }
  // The description as the walked block holds it (inside the header record).
  EnhancedHeader mine;
  ReadEnhancedHeader(data, walk.length, &mine);
  zb::Buffer text;
  const uint32_t length = mine.descriptionLength;
  if (length) {
    if (!text.Allocate(size_t(length) * sizeof(zb_wchar))) {
      DeleteEnhMetaFile(emf);
      return kRcOutOfMemory;
    }
    const uint8_t* units = data + mine.descriptionOffset;
    zb_wchar* out = reinterpret_cast<zb_wchar*>(text.data());
    for (uint32_t i = 0; i < length; ++i) out[i] = zb_wchar(units[2 * i] | (units[2 * i + 1] << 8));
  }
  const RECTL& b = header.rclBounds;
  return InstallVectorPage(page, emf, kIdEnhanced, int64_t(b.right) - b.left + 1, int64_t(b.bottom) - b.top + 1,
                           reinterpret_cast<const zb_wchar*>(text.data()), length);
}

// ---- Format handlers ----------------------------------------------------------------------

template <uint32_t kBytes, int32_t (*kTest)(const uint8_t*, size_t)>
int32_t ZB_CALL ProbeWith(DSIO_* stream) {
  uint8_t head[kBytes] = {};
  uint32_t got = 0;
  const ZRESULT rc = ReadHead(stream, head, kBytes, &got);
  if (ZB_FAILED(rc)) return int32_t(rc);
  return kTest(head, got);
}

template <uint32_t kFormat>
ZRESULT ZB_CALL ReadPageInfo(void*, uint32_t pageIndex, DSIO_* stream, PageContent* page) {
  if (pageIndex != 0) return kRcBadPageIndex;
  if (!stream || !page || !page->params) return ZB_RC_INVALID_ARG;
  zb::Buffer block;
  size_t size = 0;
  const ZRESULT rc = ReadWholeStream(stream, kFormat == kIndexStandard ? kStandardTailSize : 0, &block, &size);
  if (rc != RC_OK) return rc;
  switch (kFormat) {
    case kIndexStandard: return LoadStandard(block.data(), size, block.size(), page);
    case kIndexPlaceable: return LoadPlaceable(block.data(), size, page);
    default: return LoadEnhanced(block.data(), size, page);
  }
}

ZRESULT ZB_CALL Describe(uint32_t index, FormatEntry* entry, FormatHandlers* handlers, VectorPageHandlers* pageHandlers) {
  if (index >= kFormatCount) return kRcBadFormatIndex;
  if (!entry || !handlers || !pageHandlers || entry->size < ZORPI_ENTRY_SIZE || handlers->size < ZORPI_HANDLERS_SIZE) return kRcRecordTooSmall;
  DescribeFormatEntry(index, entry);
  entry->fillParams = &FillParams;
  switch (index) {
    case kIndexStandard:
      handlers->probe = &ProbeWith<kStandardHeaderSize, ProbeStandard>;
      handlers->readPageInfo = &ReadPageInfo<kIndexStandard>;
      break;
    case kIndexPlaceable:
      handlers->probe = &ProbeWith<kPlaceableHeaderSize, ProbePlaceable>;
      handlers->readPageInfo = &ReadPageInfo<kIndexPlaceable>;
      break;
    default:
      handlers->probe = &ProbeWith<kEnhancedProbeSize, ProbeEnhanced>;
      handlers->readPageInfo = &ReadPageInfo<kIndexEnhanced>;
      break;
  }
  handlers->create = &CreateHandle;
  handlers->close = &CloseHandle;
  handlers->open = &OpenSinglePage;
  handlers->decodePage = &NothingToDecode;  // the page is complete once its header is read
  // The handler slots after the size word, as far as the record passed holds them.
  const uint32_t room = pageHandlers->size < ZORPI_VECTOR_HANDLERS_SIZE ? pageHandlers->size : ZORPI_VECTOR_HANDLERS_SIZE;
  if (room > 8) memcpy(reinterpret_cast<uint8_t*>(pageHandlers) + 8, reinterpret_cast<const uint8_t*>(&kVectorPageHandlers) + 8, room - 8);
  return RC_OK;
}

// The module's own value in its record: the format table.
const void* const kModuleData = &kFormats;

}  // namespace

ZRESULT ZB_CALL MetafileModuleInfo(FormatModule* module, uint32_t) {
  if (!module || module->size < ZORPI_MODULE_SIZE) return kRcRecordTooSmall;
  module->version = ZORPI_INTERFACE_VERSION;
  module->formatCount = kFormatCount;
  module->moduleData = reinterpret_cast<uint64_t>(kModuleData);
  module->reserved1 = 0;
  module->init = &ModuleNothing;
  module->done = &ModuleNothing;
  module->describe = &Describe;
  return RC_OK;
}

}  // namespace zor
