/* Handlers that do nothing, shared by the small test plug-ins written in C: an empty
 * parameter block, a null handle and a decoder that leaves the page as the library made
 * it. Enough for a format to be readable. */
#ifndef ZOR_TEST_STUB_HANDLERS_H
#define ZOR_TEST_STUB_HANDLERS_H

#include "zorcodec40.h"
#include "zorplugin40.h"

static inline int32_t ZB_CALL StubFillParams(void* buffer, uint32_t size, uint32_t forOpening, const FormatEntry* entry) {
  (void)forOpening;
  (void)entry;
  return Fill_FormatParameters(buffer, NULL, 0, size);
}
static inline ZRESULT ZB_CALL StubCreate(uint32_t mode, void** handle) {
  (void)mode;
  *handle = NULL;
  return ZB_RC_OK;
}
static inline ZRESULT ZB_CALL StubDecodePage(void* h, uint32_t i, DSIO_* s, PageContent* p, FormatOperationList* o, DCallback_* c) {
  (void)h, (void)i, (void)s, (void)p, (void)o, (void)c;
  return ZB_RC_OK;
}

#endif
