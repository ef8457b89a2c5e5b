// Stand-in for the metafile module in builds without GDI (native Linux): the module's
// three formats ('WMF ', 'AMF ', 'EMF ') with their real ids, texts, parameters and
// capability flags (readable, vector pages, single-page), but without a reader: the
// probe never claims a file and the page loader answers RC_NOT_IMPLEMENTED. It keeps the
// format numbering the same in every build; see image/format_registry.h for the choice.
#include "gdi/metafile/metafile_formats.h"
#include "gdi/metafile/metafile_records.h"
#include "image/format_registry.h"
#include "zorlib40.h"

namespace zor {
namespace {

int32_t ZB_CALL Probe(DSIO_*) { return FMT_PROBE_NO; }
ZRESULT ZB_CALL ReadPageInfo(void*, uint32_t, DSIO_*, PageContent*) { return RC_NOT_IMPLEMENTED; }
// Without a reader no page ever holds a metafile: release and clone have nothing to do.
ZRESULT ZB_CALL Release(PageContent*) { return RC_OK; }
ZRESULT ZB_CALL Clone(const PageContent*, PageContent*) { return RC_OK; }

ZRESULT ZB_CALL Describe(uint32_t index, FormatEntry* entry, FormatHandlers* handlers, VectorPageHandlers* pageHandlers) {
  if (index >= mf::kFormatCount) return mf::kRcBadFormatIndex;
  if (!entry || !handlers || !pageHandlers || entry->size < ZORPI_ENTRY_SIZE || handlers->size < ZORPI_HANDLERS_SIZE || pageHandlers->size < ZORPI_VECTOR_HANDLERS_SIZE) return mf::kRcRecordTooSmall;
  mf::DescribeFormatEntry(index, entry);
  entry->fillParams = &mf::FillParams;
  handlers->probe = &Probe;
  handlers->create = &mf::CreateHandle;
  handlers->close = &mf::CloseHandle;
  handlers->open = &mf::OpenSinglePage;
  handlers->readPageInfo = &ReadPageInfo;
  handlers->decodePage = &mf::NothingToDecode;
  pageHandlers->release = &Release;
  pageHandlers->clone = &Clone;
  return RC_OK;
}

}  // namespace

ZRESULT ZB_CALL MetafileStandInModuleInfo(FormatModule* module, uint32_t) {
  if (!module || module->size < ZORPI_MODULE_SIZE) return mf::kRcRecordTooSmall;
  module->version = ZORPI_INTERFACE_VERSION;
  module->formatCount = mf::kFormatCount;
  module->moduleData = reinterpret_cast<uint64_t>(&mf::kFormats);
  module->reserved1 = 0;
  module->init = &mf::ModuleNothing;
  module->done = &mf::ModuleNothing;
  module->describe = &Describe;
  return RC_OK;
}

}  // namespace zor
