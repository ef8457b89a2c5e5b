// The three formats of the metafile module as the registry lists them: ids, texts and
// parameters. Portable, so that builds without GDI register the same formats under the
// same numbers (image/metafile_stand_in.cpp) as the Windows module (metafile_module.cpp).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gdi/metafile/metafile_records.h"
#include "zorcodec40.h"
#include "zorplugin40.h"

namespace zor::mf {

template <size_t N>
struct WideText {
  zb_wchar text[N];
  constexpr explicit WideText(const char (&s)[N]) : text{} {
    for (size_t i = 0; i < N; ++i) text[i] = static_cast<zb_wchar>(s[i]);
  }
};

inline constexpr WideText kWmfName("Standard Windows metafile");
inline constexpr WideText kAmfName("Placeable Aldus metafile");
inline constexpr WideText kEmfName("Enhanced Windows metafile");
inline constexpr WideText kWmfExtensions("*.wmf");
inline constexpr WideText kAmfExtensions("*.apm");
inline constexpr WideText kEmfExtensions("*.emf");
inline constexpr WideText kWmfDescription("WMF files");
inline constexpr WideText kAmfDescription("AMF files");
inline constexpr WideText kEmfDescription("EMF files");
inline constexpr WideText kMimeType("image/x-wmf");

constexpr uint32_t kFormatCount = 3;
// Format indices in the module (and their order in the registry, after the bitmap).
constexpr uint32_t kIndexStandard = 0, kIndexPlaceable = 1, kIndexEnhanced = 2;
constexpr uint32_t kIdStandard = 0x574D4620u;  // 'WMF '
constexpr uint32_t kIdPlaceable = 0x414D4620u;  // 'AMF '
constexpr uint32_t kIdEnhanced = 0x454D4620u;  // 'EMF '
constexpr uint32_t kKeyDescription = 0x54583032u;  // 'TX02'
constexpr uint32_t kImageTypeVector = 0x8000u;

struct FormatTexts {
  uint32_t id;
  const zb_wchar* name;
  const zb_wchar* extensions;
  const zb_wchar* description;
};
inline constexpr FormatTexts kFormats[kFormatCount] = {
    {kIdStandard, kWmfName.text, kWmfExtensions.text, kWmfDescription.text},
    {kIdPlaceable, kAmfName.text, kAmfExtensions.text, kAmfDescription.text},
    {kIdEnhanced, kEmfName.text, kEmfExtensions.text, kEmfDescription.text},
};

// Fills the format's texts into a FormatEntry; false for an index outside the module.
inline bool DescribeFormatEntry(uint32_t index, FormatEntry* entry) {
  if (index >= kFormatCount) return false;
  entry->id = kFormats[index].id;
  entry->name = kFormats[index].name;
  entry->extensions = kFormats[index].extensions;
  entry->description = kFormats[index].description;
  entry->mimeType = kMimeType.text;
  return true;
}

// fillParams of the three formats: the enhanced format opens with one text parameter,
// its description; nothing else has parameters.
inline int32_t ZB_CALL FillParams(void* buffer, uint32_t size, uint32_t forOpening, const FormatEntry* entry) {
  static const FormatParameter kEnhancedOpenParams[1] = {
      {kKeyDescription, ZC_KIND_STRING, "Description", 0, 0, 0.0, nullptr, nullptr, 0, 0, 0.0, 0.0},
  };
  const bool described = forOpening && entry && entry->id == kIdEnhanced;
  return Fill_FormatParameters(buffer, described ? kEnhancedOpenParams : nullptr, described ? 1 : 0, size);
}

// The handle, open and decode handlers every build's metafile formats share: a one-byte
// handle of the module's own, one page per file, nothing to decode after the header.
inline ZRESULT ZB_CALL CreateHandle(uint32_t, void** handle) {
  if (!handle) return ZB_RC_INVALID_ARG;
  *handle = MKallocI(1, 255);
  return *handle ? ZB_RC_OK : kRcOutOfMemory;
}
inline ZRESULT ZB_CALL CloseHandle(void* handle) {
  MKfree(handle);
  return ZB_RC_OK;
}
inline ZRESULT ZB_CALL OpenSinglePage(void*, DSIO_*, uint32_t* pageCount) {
  if (pageCount) *pageCount = 1;
  return ZB_RC_OK;
}
inline ZRESULT ZB_CALL NothingToDecode(void*, uint32_t, DSIO_*, PageContent*, FormatOperationList*, DCallback_*) { return ZB_RC_OK; }
inline ZRESULT ZB_CALL ModuleNothing(FormatModule*) { return ZB_RC_OK; }

}  // namespace zor::mf
