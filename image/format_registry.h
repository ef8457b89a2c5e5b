// The process-wide format registry: the built-in bitmap and metafile modules and the
// plug-ins found beside the library. The library frame (api/startup.cpp) drives its
// lifetime: StartFormatRegistry() after the global settings are built and before the
// error facilities are registered, and StopFormatRegistry() at unload after the
// facilities are gone. The plug-in scan is not part of the load: it runs once, thread-
// safe, at the first query (FormatCount, FormatEntryAt, ...), outside the system's
// loader lock, so that a plug-in may start threads, initialise COM or load libraries.
//
// Formats are numbered in registration order: the bitmap format (0), the metafile
// module's 'WMF ', 'AMF ', 'EMF ' (1, 2, 3), then the plug-ins' formats in the order the
// folder scan finds the libraries. Once scanned the tables are read-only and read
// without locks.
//
// Built-in modules register exactly like plug-ins: through an info function of the
// plug-in entry point's shape (include/zorplugin40.h), called with a zeroed FormatModule
// whose size is 72 and whose module handle is null:
//
//   image/bmp/      ZRESULT ZB_CALL zor::BmpModuleInfo(FormatModule*, uint32_t)
//   gdi/metafile/   ZRESULT ZB_CALL zor::MetafileModuleInfo(FormatModule*, uint32_t)
//
// The metafile module needs GDI and lives in gdi/metafile/ (Windows builds only). In
// builds without GDI (native Linux) a portable stand-in with the same ids, names,
// parameters and flags that reads nothing takes its place (image/metafile_stand_in.cpp);
// both take their formats from gdi/metafile/metafile_formats.h.
#pragma once

#include <stdint.h>

#include "base/zb_util.h"
#include "zorbase40.h"
#include "zorplugin40.h"

#if defined(_WIN32) && __has_include("gdi/metafile/metafile_module.h")
#define ZOR_HAVE_METAFILE_MODULE 1
#else
#define ZOR_HAVE_METAFILE_MODULE 0
#endif

namespace zor {

// Registers the built-in modules (bitmap first, then the metafile module).
void StartFormatRegistry();
// Finds the plug-in libraries beside the library (zorpi*.dll; libzorpi*.so on Linux) and
// registers their formats, the first time it is called after StartFormatRegistry (every
// query calls it); later calls return at once. Plug-ins must not call the library's
// exports from their info, init or describe functions.
void ScanPlugins();
// Frees the records, calls each module's done function and unloads the plug-ins. At
// process exit (processExit) the plug-ins are neither told nor unloaded: their threads
// and runtimes may be gone, and the system unloads them anyway.
void StopFormatRegistry(bool processExit = false);

// ---- Built-in module info functions (defined by their modules) ----------------------
ZRESULT ZB_CALL BmpModuleInfo(FormatModule* module, uint32_t reserved);
ZRESULT ZB_CALL MetafileModuleInfo(FormatModule* module, uint32_t reserved);
// The stand-in of builds without GDI (always built, so that tests can compare the two).
ZRESULT ZB_CALL MetafileStandInModuleInfo(FormatModule* module, uint32_t reserved);

// ---- Registration --------------------------------------------------------------------
// Registers one module: info(record, 0) on a zeroed 72-byte record with `library` as its
// module handle (null for built-ins), the module checks, init, then each format through
// describe and validation. Accepted formats are appended; the module record is kept
// when it was accepted. Returns RC_OK when the module was accepted (even if some of its
// formats were refused), RC_FAILED when it was refused (the caller unloads `library`),
// RC_OUT_OF_MEMORY when the record could not be allocated. The registry owns `library`
// only on RC_OK.
ZRESULT RegisterModule(FMT_GETDLLINFO_FN info, void* library);

// Validates a described format and computes its capability flags into entry->flags.
// RC_OK or RC_FAILED (no fillParams; neither readable nor writable; only one of the
// vector handlers' release and clone).
ZRESULT ValidateFormat(FormatEntry* entry, const FormatHandlers* handlers, const VectorPageHandlers* pageHandlers);

// ---- Queries (read-only after start-up) -----------------------------------------------
uint32_t FormatCount();
// Null when index >= FormatCount().
const FormatEntry* FormatEntryAt(uint32_t index);
const FormatHandlers* FormatHandlersAt(uint32_t index);
const VectorPageHandlers* VectorHandlersAt(uint32_t index);
// Registry index of the format with this id, or -1.
int32_t FindFormatById(uint32_t id);
// Number of modules (built-ins included).
uint32_t ModuleCount();

// ---- Parameter descriptions and correction (defined in page/params_api.cpp) ----------
struct FormatParameterList;
struct Page;
// The format's open (forOpening 1) or save (0) parameter descriptions, fetched with its
// fillParams and checked (zc::ValidateParamBlock). A format without descriptions leaves
// *block empty and answers RC_OK; a failing fillParams its own code; a block that does
// not pass the check RC_FAILED.
ZRESULT FetchParameterDescriptions(const FormatEntry* format, uint32_t forOpening, zb::Buffer* block);
// Corrects a parameter list in place against format formatIndex's save descriptions for
// a page of PageFormat pageFormat: the image type ('ITYP') first, then every described
// parameter (and the options of the values chosen) kept when acceptable, else replaced
// by its default. On failure the list may be partly corrected: callers work on copies.
ZRESULT CorrectFormatParameters(FormatParameterList* list, uint32_t pageFormat, uint32_t formatIndex);
// The page's list corrected (startEmpty: rebuilt from nothing) with 'FMT ' set to the
// format's id; the page's list is replaced only on success. RC_INVALID_ARG for an index
// outside the registry.
ZRESULT CorrectPageParameters(Page* page, uint32_t formatIndex, bool startEmpty);

// ---- File-dialog filters ---------------------------------------------------------------
// Options of BuildOpenFilter.
constexpr uint32_t kFilterNoRaster = 1;
constexpr uint32_t kFilterNoVector = 2;
constexpr uint32_t kFilterNoAllFiles = 4;
constexpr uint32_t kFilterMultiPageOnly = 8;
constexpr uint32_t kFilterSinglePageOnly = 16;
// Options of BuildSaveFilter.
constexpr uint32_t kSaveFilterVectorOnly = 1;
constexpr uint32_t kSaveFilterRasterOnly = 2;

// Writes the open dialog's filter (label, pattern pairs, each NUL-ended, an extra NUL at
// the end) of the readable formats: "All supported files", "Raster images", "Vector
// images", one pair per format, "All files". Returns the characters needed (buffer null
// or size < 2), the characters written with the final NUL, or a negative ResultCode
// (RC_INVALID_ARG for contradictory options, RC_BUFFER_TOO_SMALL).
int32_t BuildOpenFilter(zb_wchar* buffer, int32_t size, uint32_t options);
// Writes the save dialog's filter: one pair per writable format, then the final NUL.
// ids (optional) receives each listed format's id; when only the size is asked, ids[0]
// receives the number of listed formats.
int32_t BuildSaveFilter(zb_wchar* buffer, int32_t size, uint32_t options, uint32_t* ids);

}  // namespace zor
