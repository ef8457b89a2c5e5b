// The format registry: module registration and validation, capability flags, teardown,
// the internal queries and the plug-in folder scan.
//
// Four parallel growable tables: modules, and per format its FormatEntry,
// FormatHandlers and VectorPageHandlers (index i of the last three is format i). Every
// record is an MKallocI block the registry owns; the texts and tables a record points to
// stay the module's and live as long as the module is loaded.
#include "image/format_registry.h"

#include <string.h>

#include "base/zb_util.h"
#include "platform/platform.h"
#include "zorlib40.h"

namespace zor {

namespace {

// A growable array of pointers in a plain record (no constructor or destructor runs at
// load or unload).
struct PointerTable {
  void** items;
  uint64_t count;
  uint64_t capacity;

  bool Reserve(uint64_t n) {
    if (n <= capacity) return true;
    uint64_t c = capacity ? capacity : 8;
    while (c < n) c *= 2;
    uint64_t bytes;
    if (!zb::MulU64(c, sizeof(void*), &bytes) || bytes > SIZE_MAX) return false;
    void** grown = static_cast<void**>(MKreallocI(items, static_cast<size_t>(bytes), 255));
    if (!grown) return false;
    items = grown;
    capacity = c;
    return true;
  }
  void Free() {
    MKfree(items);
    items = nullptr;
    count = capacity = 0;
  }
};

struct Registry {
  PointerTable modules;  // FormatModule*
  PointerTable entries;  // FormatEntry*
  PointerTable handlers;  // FormatHandlers*
  PointerTable pageHandlers;  // VectorPageHandlers*
  bool started;
};

Registry g_registry;
// The plug-in scan runs once, at the first query after start-up (not in the load hook:
// a plug-in may start threads or load libraries, which the loader lock forbids).
zp::Once g_pluginScan;

void* AllocZeroed(size_t size) {
  void* p = MKallocI(size, 255);
  if (p) memset(p, 0, size);
  return p;
}

bool ValidSaveKind(uint32_t kind) { return (kind >= 1 && kind <= 24) || kind == 0x8000; }

// Registers one format of an accepted module: describe, validate, append.
void RegisterFormat(FormatModule* module, uint32_t index) {
  FormatEntry* entry = static_cast<FormatEntry*>(AllocZeroed(sizeof(FormatEntry)));
  FormatHandlers* handlers = static_cast<FormatHandlers*>(AllocZeroed(sizeof(FormatHandlers)));
  VectorPageHandlers* pageHandlers = static_cast<VectorPageHandlers*>(AllocZeroed(sizeof(VectorPageHandlers)));
  bool keep = false;
  if (entry && handlers && pageHandlers) {
    entry->size = ZORPI_ENTRY_SIZE;
    handlers->size = ZORPI_HANDLERS_SIZE;
    pageHandlers->size = ZORPI_VECTOR_HANDLERS_SIZE;
    ZRESULT rc = module->describe(index, entry, handlers, pageHandlers);
    keep = ZB_SUCCEEDED(rc) && ValidateFormat(entry, handlers, pageHandlers) == RC_OK;
    // The three tables grow together so that they never fall out of step.
    uint64_t n = g_registry.entries.count + 1;
    keep = keep && g_registry.entries.Reserve(n) && g_registry.handlers.Reserve(n) && g_registry.pageHandlers.Reserve(n);
  }
  if (!keep) {
    MKfree(entry);
    MKfree(handlers);
    MKfree(pageHandlers);
    return;
  }
  g_registry.entries.items[g_registry.entries.count++] = entry;
  g_registry.handlers.items[g_registry.handlers.count++] = handlers;
  g_registry.pageHandlers.items[g_registry.pageHandlers.count++] = pageHandlers;
}

// ---- The plug-in scan -------------------------------------------------------------------
#ifdef _WIN32
const zb_wchar kPluginMask[] = {'z', 'o', 'r', 'p', 'i', '*', '.', 'd', 'l', 'l', 0};
const zb_wchar kReservedPlugin[] = {'z', 'o', 'r', 'p', 'i', 'x', 'm', 'f', '.', 'd', 'l', 'l', 0};
#else
const zb_wchar kPluginMask[] = {'l', 'i', 'b', 'z', 'o', 'r', 'p', 'i', '*', '.', 's', 'o', 0};
const zb_wchar kReservedPlugin[] = {'l', 'i', 'b', 'z', 'o', 'r', 'p', 'i', 'x', 'm', 'f', '.', 's', 'o', 0};
#endif

zb_wchar LowerAscii(zb_wchar c) { return (c >= 'A' && c <= 'Z') ? static_cast<zb_wchar>(c + 32) : c; }

bool EqualsNoCase(const zb_wchar* a, const zb_wchar* b) {
  for (; *a && *b; ++a, ++b)
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  return *a == *b;
}

}  // namespace

ZRESULT ValidateFormat(FormatEntry* entry, const FormatHandlers* handlers, const VectorPageHandlers* pageHandlers) {
  if (!entry->fillParams) return RC_FAILED;
  // Loading and saving call create unconditionally: a format without it cannot work.
  if (!handlers->create) return RC_FAILED;
  bool readable = handlers->decodePage || handlers->decodeAll;
  bool writable = handlers->prepareSave && (handlers->save || handlers->insertPages) && ValidSaveKind(entry->saveKind);
  if (!readable && !writable) return RC_FAILED;
  if ((pageHandlers->release != nullptr) != (pageHandlers->clone != nullptr)) return RC_FAILED;
  uint32_t flags = entry->flags & ~FMT_FLAGS_COMPUTED;
  if (readable) flags |= FMT_FLAG_READ;
  if (writable) flags |= FMT_FLAG_WRITE;
  if (pageHandlers->release && pageHandlers->clone) flags |= FMT_FLAG_VECTOR;
  if (handlers->deletePages) flags |= FMT_FLAG_DELETE_PAGES;
  if (handlers->movePages) flags |= FMT_FLAG_MOVE_PAGES;
  if (handlers->insertPages && writable) flags |= FMT_FLAG_INSERT_PAGES;
  if (handlers->decodeAll || handlers->insertPages || handlers->deletePages || handlers->movePages) flags |= FMT_FLAG_MULTIPAGE;
  entry->flags = flags;
  return RC_OK;
}

ZRESULT RegisterModule(FMT_GETDLLINFO_FN info, void* library) {
  if (!info) return RC_FAILED;
  // Room for the module record is made first: once its formats are in the tables the
  // module must be kept, or its done function and unloading would be lost.
  if (!g_registry.modules.Reserve(g_registry.modules.count + 1)) return RC_OUT_OF_MEMORY;
  FormatModule* module = static_cast<FormatModule*>(AllocZeroed(sizeof(FormatModule)));
  if (!module) return RC_OUT_OF_MEMORY;
  module->size = ZORPI_MODULE_SIZE;
  module->module = library;
  ZRESULT rc = info(module, 0);
  bool accepted = ZB_SUCCEEDED(rc) && module->version >= ZORPI_INTERFACE_VERSION && module->formatCount != 0 && module->describe;
  if (accepted && module->init) accepted = ZB_SUCCEEDED(module->init(module));
  if (!accepted) {
    MKfree(module);
    return RC_FAILED;
  }
  for (uint32_t i = 0; i < module->formatCount; ++i) RegisterFormat(module, i);
  g_registry.modules.items[g_registry.modules.count++] = module;
  return RC_OK;
}

void StartFormatRegistry() {
  if (g_registry.started) return;
  g_registry.started = true;
  RegisterModule(&BmpModuleInfo, nullptr);
#if ZOR_HAVE_METAFILE_MODULE
  RegisterModule(&MetafileModuleInfo, nullptr);
#else
  RegisterModule(&MetafileStandInModuleInfo, nullptr);
#endif
}

namespace {

void ScanPluginFolder() {
  zb_wchar folder[260] = {};
  if (zp::ModulePathOf(reinterpret_cast<const void*>(&ScanPluginFolder), folder, 260) == 0) return;
  int64_t cut = -1;
  for (int64_t i = 0; folder[i]; ++i)
    if (folder[i] == '\\') cut = i;
  if (cut < 0) return;
  folder[cut + 1] = 0;

  zp::FolderScan* scan = nullptr;
  zp::FolderEntry found;
  for (bool more = zp::FirstEntry(folder, kPluginMask, &scan, &found); more; more = zp::NextEntry(scan, &found)) {
    // The seam matches the mask against long names only (the system's own matching also
    // accepts short 8.3 names, which would let "zorpitest.dllx" through).
    if (found.isDirectory || EqualsNoCase(found.name, kReservedPlugin)) continue;
    DStringW path;
    if (path.Copy(folder) != RC_OK || path.Append(found.name) != RC_OK) continue;
    void* library = SecureLoadLibrary(path.c_str(), nullptr);
    if (!library) continue;
    FMT_GETDLLINFO_FN info = reinterpret_cast<FMT_GETDLLINFO_FN>(zp::ModuleSymbol(library, ZORPI_ENTRY_POINT));
    if (!info || RegisterModule(info, library) != RC_OK) zp::FreeModule(library);
  }
  zp::CloseScan(scan);
}

}  // namespace

void ScanPlugins() {
  if (g_registry.started) zp::RunOnce(&g_pluginScan, &ScanPluginFolder);
}

void StopFormatRegistry(bool processExit) {
  for (uint64_t i = 0; i < g_registry.entries.count; ++i) {
    MKfree(g_registry.entries.items[i]);
    MKfree(g_registry.handlers.items[i]);
    MKfree(g_registry.pageHandlers.items[i]);
  }
  for (uint64_t i = 0; i < g_registry.modules.count; ++i) {
    FormatModule* module = static_cast<FormatModule*>(g_registry.modules.items[i]);
    // At process exit a plug-in's own runtime may already be gone (its threads are):
    // its done function is not called and the system unloads it.
    const bool skipPlugin = processExit && module->module;
    if (module->done && !skipPlugin) module->done(module);
    if (module->module && !skipPlugin) zp::FreeModule(module->module);
    MKfree(module);
  }
  g_registry.entries.Free();
  g_registry.handlers.Free();
  g_registry.pageHandlers.Free();
  g_registry.modules.Free();
  g_registry.started = false;
  zp::RearmOnce(&g_pluginScan);
}

// Every query makes sure the plug-ins are in the tables first.
uint32_t FormatCount() {
  ScanPlugins();
  return static_cast<uint32_t>(g_registry.entries.count);
}
uint32_t ModuleCount() {
  ScanPlugins();
  return static_cast<uint32_t>(g_registry.modules.count);
}

const FormatEntry* FormatEntryAt(uint32_t index) {
  ScanPlugins();
  return index < g_registry.entries.count ? static_cast<const FormatEntry*>(g_registry.entries.items[index]) : nullptr;
}
const FormatHandlers* FormatHandlersAt(uint32_t index) {
  ScanPlugins();
  return index < g_registry.handlers.count ? static_cast<const FormatHandlers*>(g_registry.handlers.items[index]) : nullptr;
}
const VectorPageHandlers* VectorHandlersAt(uint32_t index) {
  ScanPlugins();
  return index < g_registry.pageHandlers.count ? static_cast<const VectorPageHandlers*>(g_registry.pageHandlers.items[index]) : nullptr;
}

int32_t FindFormatById(uint32_t id) {
  for (uint32_t i = 0; i < FormatCount(); ++i)
    if (FormatEntryAt(i)->id == id) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace zor
