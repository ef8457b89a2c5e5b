// Portable stand-in for the built-in metafile module: its three formats ('WMF ', 'AMF ',
// 'EMF ') with their real ids, texts, parameters and capability flags (readable, vector
// pages, single-page), but without a reader: the probe never claims a file and the page
// loader answers RC_NOT_IMPLEMENTED. It keeps the format numbering the same in builds
// without the GDI module (native Linux); see image/format_registry.h for the choice.
#include <string.h>

#include "image/format_registry.h"
#include "zorcodec40.h"
#include "zorlib40.h"

namespace zor {
namespace {

template <size_t N>
struct WideText {
  zb_wchar text[N];
  constexpr explicit WideText(const char (&s)[N]) : text{} {
    for (size_t i = 0; i < N; ++i) text[i] = static_cast<zb_wchar>(s[i]);
  }
};

constexpr WideText kWmfName("Standard Windows metafile");
constexpr WideText kAmfName("Placeable Aldus metafile");
constexpr WideText kEmfName("Enhanced Windows metafile");
constexpr WideText kWmfExt("*.wmf");
constexpr WideText kAmfExt("*.apm");
constexpr WideText kEmfExt("*.emf");
constexpr WideText kWmfDesc("WMF files");
constexpr WideText kAmfDesc("AMF files");
constexpr WideText kEmfDesc("EMF files");
constexpr WideText kMime("image/x-wmf");

struct MetafileFormat {
  uint32_t id;
  const zb_wchar* name;
  const zb_wchar* extensions;
  const zb_wchar* description;
};
const MetafileFormat kFormats[3] = {
    {0x574D4620, kWmfName.text, kWmfExt.text, kWmfDesc.text},
    {0x414D4620, kAmfName.text, kAmfExt.text, kAmfDesc.text},
    {0x454D4620, kEmfName.text, kEmfExt.text, kEmfDesc.text},
};

constexpr uint32_t kKeyDescription = 0x54583032;  // 'TX02'
const FormatParameter kEmfOpenParams[1] = {
    {kKeyDescription, ZC_KIND_STRING, "Description", 0, 0, 0.0, nullptr, nullptr, 0, 0, 0.0, 0.0},
};

int32_t ZB_CALL FillParams(void* buffer, uint32_t size, uint32_t forOpening, const FormatEntry* entry) {
  bool describe = forOpening && entry && entry->id == 0x454D4620;
  return Fill_FormatParameters(buffer, describe ? kEmfOpenParams : nullptr, describe ? 1 : 0, size);
}

int32_t ZB_CALL Probe(DSIO_*) { return FMT_PROBE_NO; }
ZRESULT ZB_CALL Create(uint32_t, void** handle) {
  if (!handle) return 0x82670001u;
  *handle = MKallocI(1, 255);
  return *handle ? RC_OK : 0x826703E8u;
}
ZRESULT ZB_CALL Close(void* handle) {
  MKfree(handle);
  return RC_OK;
}
ZRESULT ZB_CALL Open(void*, DSIO_*, uint32_t* pageCount) {
  if (pageCount) *pageCount = 1;
  return RC_OK;
}
ZRESULT ZB_CALL ReadPageInfo(void*, uint32_t, DSIO_*, PageContent*) { return RC_NOT_IMPLEMENTED; }
ZRESULT ZB_CALL DecodePage(void*, uint32_t, DSIO_*, PageContent*, FormatOperationList*, DCallback_*) { return RC_OK; }
// Without a reader no page ever holds a metafile: release and clone have nothing to do.
ZRESULT ZB_CALL Release(PageContent*) { return RC_OK; }
ZRESULT ZB_CALL Clone(const PageContent*, PageContent*) { return RC_OK; }

ZRESULT ZB_CALL Describe(uint32_t index, FormatEntry* entry, FormatHandlers* handlers, VectorPageHandlers* pageHandlers) {
  if (index >= 3) return 0x82670008u;
  if (!entry || !handlers || !pageHandlers || entry->size < ZORPI_ENTRY_SIZE || handlers->size < ZORPI_HANDLERS_SIZE || pageHandlers->size < ZORPI_VECTOR_HANDLERS_SIZE) return 0x82670001u;
  entry->id = kFormats[index].id;
  entry->name = kFormats[index].name;
  entry->extensions = kFormats[index].extensions;
  entry->description = kFormats[index].description;
  entry->mimeType = kMime.text;
  entry->fillParams = &FillParams;
  handlers->probe = &Probe;
  handlers->create = &Create;
  handlers->close = &Close;
  handlers->open = &Open;
  handlers->readPageInfo = &ReadPageInfo;
  handlers->decodePage = &DecodePage;
  pageHandlers->release = &Release;
  pageHandlers->clone = &Clone;
  return RC_OK;
}

ZRESULT ZB_CALL Nothing(FormatModule*) { return RC_OK; }

}  // namespace

ZRESULT ZB_CALL MetafileStandInModuleInfo(FormatModule* module, uint32_t) {
  if (!module || module->size < ZORPI_MODULE_SIZE) return 0x82670001u;
  module->version = ZORPI_INTERFACE_VERSION;
  module->formatCount = 3;
  module->moduleData = reinterpret_cast<uint64_t>(&kFormats);
  module->reserved1 = 0;
  module->init = &Nothing;
  module->done = &Nothing;
  module->describe = &Describe;
  return RC_OK;
}

}  // namespace zor
