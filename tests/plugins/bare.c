/* zorpibare: a format without parameters whose fillParams answers the shortest block a
 * plug-in may write, the 4-byte count 0 (no descriptions, no size word). Format 'BARE'
 * is readable through a decoder that does nothing; its tables give the image types the
 * parameter correction must pick: 24-bit pages save as 16, image type 7 is written as 9,
 * every other page as saveKind 21. Written in C like a third party's plug-in. */
#include <string.h>

#include "stub_handlers.h"

static const zb_wchar kName[] = {'B', 'a', 'r', 'e', 0};
static const zb_wchar kExtensions[] = {'*', '.', 'b', 'a', 'r', 'e', 0};
static const FormatTypePair kReadFormats[] = {{5, 16}};
static const FormatTypePair kWriteFormats[] = {{7, 9}};

static int32_t ZB_CALL FillParams(void* buffer, uint32_t size, uint32_t forOpening, const FormatEntry* entry) {
  const uint32_t count = 0;
  (void)forOpening;
  (void)entry;
  if (!buffer) return (int32_t)sizeof count;
  if (size < sizeof count) return (int32_t)ZB_RC_BUFFER_TOO_SMALL;
  memcpy(buffer, &count, sizeof count);
  return (int32_t)sizeof count;
}

static ZRESULT ZB_CALL Describe(uint32_t index, FormatEntry* entry, FormatHandlers* handlers, VectorPageHandlers* pageHandlers) {
  (void)pageHandlers;
  if (index != 0) return ZB_RC_INVALID_ARG;
  entry->id = ZORPI_FOURCC('B', 'A', 'R', 'E');
  entry->name = kName;
  entry->extensions = kExtensions;
  entry->readFormatsCount = 1;
  entry->readFormats = kReadFormats;
  entry->writeFormatsCount = 1;
  entry->writeFormats = kWriteFormats;
  entry->saveKind = 21;
  entry->fillParams = &FillParams;
  handlers->create = &StubCreate;
  handlers->decodePage = &StubDecodePage;
  return ZB_RC_OK;
}

ZORPI_EXPORT ZRESULT ZB_CALL fmt_GetDllInfo(FormatModule* module, uint32_t reserved) {
  (void)reserved;
  if (module->size < ZORPI_MODULE_SIZE) return ZB_RC_INVALID_ARG;
  module->version = ZORPI_INTERFACE_VERSION;
  module->formatCount = 1;
  module->describe = &Describe;
  return ZB_RC_OK;
}
