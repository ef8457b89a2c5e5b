/* Plug-ins the registry must refuse, one per build of this file (written in C to show
 * that the plug-in header is usable from C). REFUSED_VARIANT selects:
 *   1 LOW_VERSION    interface version 0x30000: the module is refused and unloaded
 *   2 NO_ENTRY       no fmt_GetDllInfo export: unloaded
 *   3 NO_FILL        format 'NOFL' has a decoder but no fillParams (refused), format
 *                    'FILL' is complete (registered)
 *   4 HALF_VECTOR    format 'HALF' sets release but not clone: refused
 *   5 RESERVED_NAME  a complete format 'XMFX', built as ZORPIXMF: never loaded
 * Every format is readable through a decoder that does nothing. */
#include <string.h>

#include "stub_handlers.h"

#define LOW_VERSION 1
#define NO_ENTRY 2
#define NO_FILL 3
#define HALF_VECTOR 4
#define RESERVED_NAME 5

static const zb_wchar kName[] = {'R', 'e', 'f', 'u', 's', 'e', 'd', 0};
static const zb_wchar kExtensions[] = {'*', '.', 'r', 'e', 'f', 0};

static ZRESULT ZB_CALL Release(PageContent* p) {
  (void)p;
  return ZB_RC_OK;
}

static uint32_t FormatId(uint32_t index) {
  switch (REFUSED_VARIANT) {
    case LOW_VERSION: return ZORPI_FOURCC('L', 'O', 'W', 'V');
    case NO_ENTRY: return ZORPI_FOURCC('N', 'O', 'E', 'N');
    case NO_FILL: return index == 0 ? ZORPI_FOURCC('N', 'O', 'F', 'L') : ZORPI_FOURCC('F', 'I', 'L', 'L');
    case HALF_VECTOR: return ZORPI_FOURCC('H', 'A', 'L', 'F');
    default: return ZORPI_FOURCC('X', 'M', 'F', 'X');
  }
}

static ZRESULT ZB_CALL Describe(uint32_t index, FormatEntry* entry, FormatHandlers* handlers, VectorPageHandlers* pageHandlers) {
  entry->id = FormatId(index);
  entry->name = kName;
  entry->extensions = kExtensions;
  entry->fillParams = (REFUSED_VARIANT == NO_FILL && index == 0) ? NULL : &StubFillParams;
  handlers->create = &StubCreate;
  handlers->decodePage = &StubDecodePage;
  if (REFUSED_VARIANT == HALF_VECTOR) pageHandlers->release = &Release;
  return ZB_RC_OK;
}

#if REFUSED_VARIANT == NO_ENTRY
#define ENTRY_NAME fmt_GetDllInfoMisspelt
#else
#define ENTRY_NAME fmt_GetDllInfo
#endif

ZORPI_EXPORT ZRESULT ZB_CALL ENTRY_NAME(FormatModule* module, uint32_t reserved) {
  (void)reserved;
  if (module->size < ZORPI_MODULE_SIZE) return ZB_RC_INVALID_ARG;
  module->version = REFUSED_VARIANT == LOW_VERSION ? 0x30000u : ZORPI_INTERFACE_VERSION;
  module->formatCount = REFUSED_VARIANT == NO_FILL ? 2 : 1;
  module->describe = &Describe;
  return ZB_RC_OK;
}
