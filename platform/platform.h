// The platform seam: everything the portable core needs from the operating system.
// Two implementations: platform_win32.cpp (Windows, the product) and
// platform_posix.cpp (Linux, for sanitizers, fuzzing and benchmarks). Paths are UTF-16
// with backslashes on both; the POSIX side maps them to UTF-8 with slashes
// ("C:\" prefixes are not used there; a path like "\tmp\x" names /tmp/x).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "zorbase40.h"

// <windows.h> still defines the 16-bit era macro FreeModule(h) -> FreeLibrary(h);
// include it before this header so that zp::FreeModule keeps its name.
#ifdef FreeModule
#undef FreeModule
#endif

namespace zp {

using wchar = zb_wchar;

// Last OS error number, for ZB_RC_OS_ERROR: GetLastError(), or errno given as the
// Windows number where one exists (ENOENT 2, EACCES 5, EEXIST 80, ...).
uint32_t LastError();

// ---- Files ----
struct File;  // opaque
enum Creation : uint32_t { kCreateNew = 1, kCreateAlways = 2, kOpenExisting = 3, kOpenAlways = 4 };
// access: ZB_IO_READ | ZB_IO_WRITE. deleteOnClose: the file goes when the last handle
// closes or the process dies.
ZRESULT OpenFile(const wchar* path, uint32_t creation, uint32_t access, bool deleteOnClose, File** out);
void CloseFile(File* f);
ZRESULT ReadAt(File* f, uint64_t offset, void* buffer, uint32_t size, uint32_t* done);
ZRESULT WriteAt(File* f, uint64_t offset, const void* buffer, uint32_t size, uint32_t* done);
ZRESULT GetFileSize(File* f, uint64_t* size);
ZRESULT SetFileSize(File* f, uint64_t size);
ZRESULT DeletePath(const wchar* path);
bool FileExists(const wchar* path);
bool IsWritableFolder(const wchar* path);

// ---- Mappings over a file ----
// Granularity of view offsets (64 KiB on Windows, the page size elsewhere).
uint64_t MappingGranularity();
struct Mapping;
ZRESULT CreateMapping(File* f, uint64_t size, Mapping** out);  // grows the file to size
void CloseMapping(Mapping* m);
ZRESULT MapView(Mapping* m, uint64_t offset, uint64_t size, void** view);  // offset aligned
void UnmapView(void* view, uint64_t size);
// A hint that [address, address + size) of a view is about to be written: the pages are
// made writable in one call instead of one fault each (where the system offers it).
void PrepareViewForWriting(void* address, uint64_t size);

// ---- Temporary names ----
// GetTempPathW: the temporary folder, ending in a backslash.
ZRESULT TempFolder(wchar* buffer, uint32_t size);
// GetTempFileNameW(folder, prefix, 0): creates a unique empty file "<prefix>XXXX.tmp" in
// folder and writes its full path (buffer of at least 260 characters).
ZRESULT TempFileName(const wchar* folder, const wchar* prefix, wchar* buffer, uint32_t size);

// ---- Modules ----
// By full path only ("X:\..." or "\\server\..." on Windows, "\..." or "/..." elsewhere);
// a bare or relative name gives null.
void* LoadModule(const wchar* fullPath);
void FreeModule(void* module);
void* ModuleSymbol(void* module, const char* name);
// Full path of the module that holds `address` (GetModuleFileNameW); 0 on failure.
uint32_t ModulePathOf(const void* address, wchar* buffer, uint32_t size);

// ---- One-time initialisation ----
// RunOnce(once, fn) runs fn the first time any thread calls it for `once`; other threads
// calling meanwhile wait until fn has returned. fn must not call RunOnce on the same
// `once`. A zeroed Once is ready; RearmOnce makes it run fn again on the next call (only
// while no thread is inside RunOnce: the library's unload).
struct Once {
  void* state;
};
void RunOnce(Once* once, void (*fn)());
void RearmOnce(Once* once);

// ---- Folder enumeration ----
struct FolderEntry {
  wchar name[260];
  bool isDirectory;
};
struct FolderScan;
// Files in `folder` matching `mask` (* and ?, case-insensitive). False when none.
bool FirstEntry(const wchar* folder, const wchar* mask, FolderScan** scan, FolderEntry* entry);
bool NextEntry(FolderScan* scan, FolderEntry* entry);
void CloseScan(FolderScan* scan);

// ---- Memory probes (IsBadReadPtr / IsBadWritePtr) ----
bool IsReadable(const void* p, size_t size);
bool IsWritable(const void* p, size_t size);

// ---- Large blocks ----
// Asks the OS to back the not yet touched pages of a large fresh block with large
// pages where it can do so without privileges (fewer first-touch faults); a hint only,
// the block's contents are unchanged.
void AdviseLargeBlock(void* p, size_t size);

// ---- The C runtime's random numbers ----
// The next value (0..0x7FFF) of the calling thread's rand() generator, which the
// library never seeds: on Windows the C runtime's own (state = state * 214013 +
// 2531011, value = (state >> 16) & 0x7FFF, state 1 on a thread's first use); elsewhere
// the same sequence from a thread-local state, as the C library there draws another.
int32_t RuntimeRandom();

// ---- Text ----
// Narrow (ANSI code page on Windows, UTF-8 elsewhere) <-> UTF-16. Return the number of
// units written (without terminator) or, with a null buffer, needed; -1 on failure.
int64_t NarrowToWide(const char* s, int64_t count, wchar* out, int64_t outSize);
int64_t WideToNarrow(const wchar* s, int64_t count, char* out, int64_t outSize);

}  // namespace zp
