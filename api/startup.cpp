// Library load and unload, in a fixed order:
//   load:   settings record (zeroed) -> load-time tables -> swap defaults ->
//           format registry (built-in modules) -> error facilities
//   unload: facilities (103, 100, 3) -> format registry -> settings record.
// The plug-in scan is left to the registry's first query (image/format_registry.h), so
// that no plug-in code runs inside the load hook. Pages and images a host still holds
// at unload are left alone.
#include "api/startup.h"

#include <string.h>

#include "api/global_settings.h"
#include "color/alpha_tables.h"
#include "color/quantize.h"
#include "image/format_registry.h"
#include "platform/platform.h"
#include "zorlib40.h"

namespace zor {

namespace {

GlobalSettings g_settings;
bool g_attached = false;

// Process-wide tables filled once at load, before anything else may read them (alpha
// tables, squared-difference tables, ...). Each engineer adds the builder of a table
// here; the builders take no arguments and cannot fail (the tables are static).
using TableBuilder = void (*)();
const TableBuilder kLoadTimeTables[] = {
    nullptr,  // keeps the list non-empty while no table is registered
    BuildAlphaTables,
    BuildSquaredDifferenceTables,
    InstallQuantizer,  // the colour reducer of the conversion engine
};

// Message table of facility 3, codes 10000..10013, in this order.
const ZB_ERROR_ENTRY kLibraryMessages[14] = {
    {RC_FRAME_ACCESS, "Error accessing frame"},
    {RC_INVALID_COLOR, "Invalid color"},
    {RC_INVALID_PAGE_FORMAT, "Invalid page format"},
    {RC_PAGE_NOT_DECODED, "Page not decoded"},
    {RC_BAD_FILE_DATA, "Bad file data"},
    {RC_GDI_ERROR, "GDI error"},
    {RC_PAGE_DC_IN_USE, "Page DC already in use"},
    {RC_IMAGE_NOT_EMPTY, "Image isn't empty"},
    {RC_IMAGE_TOO_LARGE, "Image is too large"},
    {RC_IMAGE_TOO_SMALL, "Image is too small"},
    {RC_PAGE_IN_OTHER_IMAGE, "Page already included into another image"},
    {RC_PAGES_DIFFERENT_FORMATS, "Pages have different formats"},
    {RC_PARAMETER_NOT_SET, "Parameter not set"},
    {RC_CONVERSION_NEEDED, "Page format convertion needed"},
};

constexpr uint32_t kFacilityLibrary = 3;
constexpr uint32_t kFacilityBmp = 100;
constexpr uint32_t kFacilityMetafile = 103;

void BuildSettings() {
  memset(&g_settings, 0, sizeof g_settings);
  for (TableBuilder build : kLoadTimeTables)
    if (build) build();
  zp::wchar temp[260] = {};
  if (zp::TempFolder(temp, 260) == RC_OK) zb_StrW_Copy(&g_settings.swap.folder, temp, -1);
  EnsureTrailingBackslash(&g_settings.swap.folder);
  g_settings.swap.viewSize = kDefaultSwapViewSize;
  g_settings.swap.threshold = kDefaultSwapThreshold;
  g_settings.swap.mode = 0;
}

void RegisterFacilities() {
  RegisterFacilityErrorInfo(kFacilityLibrary, kLibraryMessages, 14, "Lumetra");
  RegisterFacilityErrorInfo(kFacilityBmp, nullptr, 0, "FormatBmp");
  RegisterFacilityErrorInfo(kFacilityMetafile, nullptr, 0, "FormatxMF");
}

void UnregisterFacilities() {
  UnRegisterFacilityErrorInfo(kFacilityMetafile);
  UnRegisterFacilityErrorInfo(kFacilityBmp);
  UnRegisterFacilityErrorInfo(kFacilityLibrary);
}

}  // namespace

GlobalSettings& Globals() { return g_settings; }

ZRESULT EnsureTrailingBackslash(DStringW_* folder) {
  if (folder->length == 0 || folder->text[folder->length - 1] == '\\') return RC_OK;
  return zb_StrW_AppendChar(folder, '\\') == RC_OK ? RC_OK : RC_OUT_OF_MEMORY;
}

void LibraryAttach() {
  if (g_attached) return;
  g_attached = true;
  BuildSettings();
  StartFormatRegistry();
  RegisterFacilities();
}

void LibraryDetach(bool processExit) {
  if (!g_attached) return;
  g_attached = false;
  UnregisterFacilities();
  StopFormatRegistry(processExit);
  zb_StrW_Empty(&g_settings.swap.folder);
}

}  // namespace zor
