// The registry's query exports: count, id, flags, the four texts in A and W forms and
// the parameter descriptions. An index >= count gives RC_INVALID_ARG; text getters
// return character counts, not ResultCodes.
#include <string.h>

#include "image/format_registry.h"
#include "zorlib40.h"

namespace zor {
namespace {

// Selects which of a format's four texts a getter returns, so the eight name, description,
// extensions and MIME type exports can share GetTextW and GetTextA.
enum class FormatText { kName, kDescription, kExtensions, kMimeType };

// A module may leave any text null, since its entry starts zeroed and ValidateFormat doesn't check
// the texts. Null becomes a static empty string, so callers can measure and copy the result
// without a test.
const zb_wchar* TextOf(const FormatEntry* e, FormatText which) {
  static const zb_wchar kEmpty[1] = {0};
  const zb_wchar* t = nullptr;
  switch (which) {
    case FormatText::kName: t = e->name; break;
    case FormatText::kDescription: t = e->description; break;
    case FormatText::kExtensions: t = e->extensions; break;
    case FormatText::kMimeType: t = e->mimeType; break;
  }
  return t ? t : kEmpty;
}

// Copies at most size - 1 characters and a terminator; returns min(size, length + 1), or
// length + 1 when there is no buffer (or size < 1).
template <class Char>
ZRESULT CopyCounted(const Char* text, uint64_t length, Char* buffer, int32_t size) {
  uint64_t needed = length + 1;
  // The count travels back in the return value, so it must fit a positive 32-bit integer.
  if (needed > INT32_MAX) return RC_FAILED;
  if (!buffer || size < 1) return static_cast<ZRESULT>(needed);
  // The size < 1 exit above keeps size - 1 from wrapping. For a text of 3 characters, size 3
  // copies 2 and returns 3, while size 10 copies 3 and returns 4; size 1 writes just the
  // terminator and returns 1.
  uint64_t n = length < static_cast<uint64_t>(size) - 1 ? length : static_cast<uint64_t>(size) - 1;
  memcpy(buffer, text, n * sizeof(Char));
  buffer[n] = 0;
  return static_cast<ZRESULT>(needed < static_cast<uint64_t>(size) ? needed : static_cast<uint64_t>(size));
}

ZRESULT GetTextW(uint32_t index, FormatText which, zb_wchar* buffer, int32_t size) {
  const FormatEntry* e = FormatEntryAt(index);
  if (!e) return RC_INVALID_ARG;
  const zb_wchar* t = TextOf(e, which);
  return CopyCounted(t, static_cast<uint64_t>(ds_wcslen(t)), buffer, size);
}

// The text is converted in full before it is copied, so the count and the cut apply to the narrow
// characters and may differ from the W form's.
ZRESULT GetTextA(uint32_t index, FormatText which, char* buffer, int32_t size) {
  const FormatEntry* e = FormatEntryAt(index);
  if (!e) return RC_INVALID_ARG;
  DString narrow;
  const zb_wchar* t = TextOf(e, which);
  // An empty text skips the conversion and goes on with length 0, giving a count of 1. Any
  // conversion failure is reported as RC_OUT_OF_MEMORY.
  if (t[0] && narrow.AppendWide(t, -1) != RC_OK) return RC_OUT_OF_MEMORY;
  return CopyCounted(narrow.c_str(), narrow.length, buffer, size);
}

ZRESULT GetParams(uint32_t index, void* buffer, uint32_t size, uint32_t forOpening) {
  const FormatEntry* e = FormatEntryAt(index);
  if (!e) return RC_INVALID_ARG;
  // No null check is needed here: ValidateFormat refuses a format without fillParams, so no such
  // entry reaches the table. The module's own result is passed on unchanged.
  return static_cast<ZRESULT>(e->fillParams(buffer, size, forOpening, e));
}

}  // namespace
}  // namespace zor

using namespace zor;

// Reads the table as it stands and doesn't start the registry, so the count is 0 until
// StartFormatRegistry has run.
ZOR_EXTERN uint32_t ZOR_CALL IMG_GetSupportedFormatsCount(void) { return FormatCount(); }

ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatID(uint32_t index, uint32_t* id) {
  const FormatEntry* e = FormatEntryAt(index);
  if (!e) return RC_INVALID_ARG;
  // The output pointer is optional; with null the call just tests the index.
  if (id) *id = e->id;
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatFlags(uint32_t index, uint32_t* flags) {
  const FormatEntry* e = FormatEntryAt(index);
  if (!e) return RC_INVALID_ARG;
  // These are the flags as ValidateFormat left them, with the computed bits derived from the
  // handlers present.
  if (flags) *flags = e->flags;
  return RC_OK;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatNameW(uint32_t index, zb_wchar* buffer, int32_t size) { return GetTextW(index, FormatText::kName, buffer, size); }
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatNameA(uint32_t index, char* buffer, int32_t size) { return GetTextA(index, FormatText::kName, buffer, size); }
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatDescriptionW(uint32_t index, zb_wchar* buffer, int32_t size) { return GetTextW(index, FormatText::kDescription, buffer, size); }
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatDescriptionA(uint32_t index, char* buffer, int32_t size) { return GetTextA(index, FormatText::kDescription, buffer, size); }
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatExtensionsW(uint32_t index, zb_wchar* buffer, int32_t size) { return GetTextW(index, FormatText::kExtensions, buffer, size); }
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatExtensionsA(uint32_t index, char* buffer, int32_t size) { return GetTextA(index, FormatText::kExtensions, buffer, size); }
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatMIMEtypeW(uint32_t index, zb_wchar* buffer, int32_t size) { return GetTextW(index, FormatText::kMimeType, buffer, size); }
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatMIMEtypeA(uint32_t index, char* buffer, int32_t size) { return GetTextA(index, FormatText::kMimeType, buffer, size); }

// The last argument, forOpening, is what separates the two exports: 1 here, 0 for saving.
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatOpenParams(uint32_t index, void* buffer, uint32_t size) { return GetParams(index, buffer, size, 1); }
ZOR_EXTERN ZRESULT ZOR_CALL IMG_GetFormatSaveParams(uint32_t index, void* buffer, uint32_t size) { return GetParams(index, buffer, size, 0); }
