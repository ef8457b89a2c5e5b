// The platform seam on Windows: thin wrappers over the kernel services. Files and
// mappings are the Windows handles themselves; errors are GetLastError() numbers.
#include <stdlib.h>
#include <windows.h>

#include "platform/platform.h"

namespace zp {

namespace {

// Call this straight after the call that failed: the error number belongs to the thread and a
// later system call may overwrite it.
ZRESULT OsFailure() { return ZB_RC_OS_ERROR(GetLastError()); }

// File* and Mapping* hold the handle value itself, so this only casts the pointer back and nothing
// may dereference it.
HANDLE H(const void* p) { return const_cast<HANDLE>(p); }

// Folds A to Z alone, for instance 'A' (65) to 'a' (97). Letters outside ASCII come back
// unchanged, so they must match exactly.
wchar ToLowerAscii(wchar c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar>(c + 32) : c; }

// FindFirstFileW also matches 8.3 short names ("*.bmp" finds "x.bmpx"), so every
// name is checked again against the mask.
bool MatchMask(const wchar* mask, const wchar* name) {
  // These remember where to resume after the latest star: the mask just behind it, and the name
  // position where the star's text was last assumed to end.
  const wchar* starMask = nullptr;
  const wchar* starName = nullptr;
  while (*name) {
    if (*mask == L'*') {
      // The star first stands for no characters at all, and a later mismatch makes it longer. A
      // new star replaces the remembered one, so there is no recursion.
      starMask = ++mask;
      starName = name;
    } else if (*mask == L'?' || (*mask && ToLowerAscii(*mask) == ToLowerAscii(*name))) {
      ++mask;
      ++name;
    } else if (starMask) {
      // Lets the star swallow one more character and tries again. With "*.bmp" and "a.b.bmp" the
      // match of ".b" breaks at the second dot, the retry starts one character further on, and the
      // final ".bmp" then matches to the end.
      mask = starMask;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*mask == L'*') ++mask;
  // The name is used up, so the mask must be too, apart from stars. For "x.bmpx" the retries run
  // out of name with ".bmp" still unmatched, which gives false.
  return *mask == 0;
}

}  // namespace

// Gives the calling thread's last error, including the one LoadModule sets itself for a path it
// refuses.
uint32_t LastError() { return GetLastError(); }

// ---- Files ----

ZRESULT OpenFile(const wchar* path, uint32_t creation, uint32_t access, bool deleteOnClose, File** out) {
  if (!out) return ZB_RC_INVALID_ARG;
  *out = nullptr;
  // The creation value goes to CreateFileW unchanged, so the range check here is what keeps other
  // dispositions out.
  if (!path || !path[0] || creation < kCreateNew || creation > kOpenAlways) return ZB_RC_INVALID_ARG;
  DWORD desired = 0;
  if (access & ZB_IO_READ) desired |= GENERIC_READ;
  if (access & ZB_IO_WRITE) desired |= GENERIC_WRITE;
  // Readers let others read and write; writers let others read. A delete-on-close file
  // must be opened with FILE_SHARE_DELETE.
  DWORD share = (access & ZB_IO_WRITE) ? FILE_SHARE_READ : (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if (deleteOnClose) {
    // Readers share deletion already; this adds it for a delete-on-close file that is opened for
    // writing.
    share |= FILE_SHARE_DELETE;
    attributes = FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE;
  }
  HANDLE h = CreateFileW(path, desired, share, nullptr, creation, attributes, nullptr);
  // CreateFileW signals failure with INVALID_HANDLE_VALUE, not null, so a null test would miss it.
  if (h == INVALID_HANDLE_VALUE) return OsFailure();
  *out = reinterpret_cast<File*>(h);
  return ZB_RC_OK;
}

void CloseFile(File* f) {
  if (f) CloseHandle(H(f));
}

// Reads at an explicit offset, looping until size bytes have arrived or the file ends. Reaching
// the end is a success with a short count: asking for 20 bytes at offset 90 of a 100-byte file
// gives ZB_RC_OK and *done = 10.
ZRESULT ReadAt(File* f, uint64_t offset, void* buffer, uint32_t size, uint32_t* done) {
  if (done) *done = 0;
  if (!f || (size && !buffer)) return ZB_RC_INVALID_ARG;
  uint32_t total = 0;
  while (total < size) {
    OVERLAPPED at = {};
    uint64_t position = offset + total;
    // The 64-bit position travels as two halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD n = 0;
    if (!ReadFile(H(f), static_cast<uint8_t*>(buffer) + total, size - total, &n, &at)) {
      // With an OVERLAPPED position, a read at or past the end fails with this error instead of
      // returning zero bytes, so both forms have to end the loop.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      // Bytes from earlier rounds are already in the buffer, so their count is reported along with
      // the error.
      if (done) *done = total;
      return OsFailure();
    }
    if (n == 0) break;
    total += n;
  }
  if (done) *done = total;
  return ZB_RC_OK;
}

// The counterpart of ReadAt, except that a short count goes with an error: ZB_RC_OK means that all
// size bytes were written.
ZRESULT WriteAt(File* f, uint64_t offset, const void* buffer, uint32_t size, uint32_t* done) {
  if (done) *done = 0;
  if (!f || (size && !buffer)) return ZB_RC_INVALID_ARG;
  uint32_t total = 0;
  while (total < size) {
    OVERLAPPED at = {};
    uint64_t position = offset + total;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD n = 0;
    // A round that writes nothing must leave the loop, because total would not advance and the
    // same write would repeat endlessly.
    if (!WriteFile(H(f), static_cast<const uint8_t*>(buffer) + total, size - total, &n, &at) || n == 0) {
      if (done) *done = total;
      return OsFailure();
    }
    total += n;
  }
  if (done) *done = total;
  return ZB_RC_OK;
}

ZRESULT GetFileSize(File* f, uint64_t* size) {
  if (!f || !size) return ZB_RC_INVALID_ARG;
  LARGE_INTEGER li;
  if (!GetFileSizeEx(H(f), &li)) return OsFailure();
  *size = static_cast<uint64_t>(li.QuadPart);
  return ZB_RC_OK;
}

ZRESULT SetFileSize(File* f, uint64_t size) {
  // The end-of-file field is a signed 64-bit number, so a larger size would turn negative in the
  // cast below.
  if (!f || size > static_cast<uint64_t>(INT64_MAX)) return ZB_RC_INVALID_ARG;
  FILE_END_OF_FILE_INFO info;
  info.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  // Sets the end of file directly from info, without moving the handle's file pointer first as
  // SetEndOfFile would require.
  if (!SetFileInformationByHandle(H(f), FileEndOfFileInfo, &info, sizeof info)) return OsFailure();
  return ZB_RC_OK;
}

ZRESULT DeletePath(const wchar* path) {
  if (!path) return ZB_RC_INVALID_ARG;
  if (!DeleteFileW(path)) return OsFailure();
  return ZB_RC_OK;
}

// Attributes exist for folders too, so a folder also answers true. A path whose attributes cannot
// be read answers false.
bool FileExists(const wchar* path) {
  if (!path) return false;
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsWritableFolder(const wchar* path) {
  if (!path || !path[0]) return false;
  DWORD a = GetFileAttributesW(path);
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) return false;
  // The read-only attribute of a folder says nothing about writing into it: try.
  wchar probe[MAX_PATH];
  // With a unique number of 0 the function really creates the file, so success proves that writing
  // works. The probe must then be deleted.
  if (!GetTempFileNameW(path, L"zor", 0, probe)) return false;
  DeleteFileW(probe);
  return true;
}

// ---- Mappings ----

uint64_t MappingGranularity() {
  // This is the allocation granularity, which is coarser than the page size on common systems.
  // MapView accepts only offsets that are multiples of it.
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  return si.dwAllocationGranularity;
}

ZRESULT CreateMapping(File* f, uint64_t size, Mapping** out) {
  if (!out) return ZB_RC_INVALID_ARG;
  *out = nullptr;
  // Zero is refused because CreateFileMappingW would take it as "the current file size".
  if (!f || size == 0) return ZB_RC_INVALID_ARG;
  // PAGE_READWRITE needs a file opened for both reading and writing. A size beyond the end of the
  // file makes the file grow to it.
  HANDLE m = CreateFileMappingW(H(f), nullptr, PAGE_READWRITE, static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), nullptr);
  if (!m) return OsFailure();
  *out = reinterpret_cast<Mapping*>(m);
  return ZB_RC_OK;
}

void CloseMapping(Mapping* m) {
  // Views that are still mapped keep the underlying section alive, so closing the handle does not
  // invalidate them.
  if (m) CloseHandle(H(m));
}

ZRESULT MapView(Mapping* m, uint64_t offset, uint64_t size, void** view) {
  if (!view) return ZB_RC_INVALID_ARG;
  *view = nullptr;
  // The SIZE_MAX test matters in a 32-bit build, where the cast to SIZE_T would otherwise cut off
  // the upper half. With a granularity of 65536, offset 131072 passes and 4096 is refused.
  if (!m || size == 0 || size > SIZE_MAX || offset % MappingGranularity() != 0) return ZB_RC_INVALID_ARG;
  void* p = MapViewOfFile(H(m), FILE_MAP_READ | FILE_MAP_WRITE, static_cast<DWORD>(offset >> 32), static_cast<DWORD>(offset), static_cast<SIZE_T>(size));
  if (!p) return OsFailure();
  *view = p;
  return ZB_RC_OK;
}

// The size goes unused because Windows finds the view by its base address; pass exactly the
// pointer that MapView returned.
void UnmapView(void* view, uint64_t) {
  if (view) UnmapViewOfFile(view);
}

void PrepareViewForWriting(void*, uint64_t) {}  // the pages fault in as they are written

// ---- One-time initialisation ----

static_assert(sizeof(INIT_ONCE) == sizeof(Once), "a Once is an INIT_ONCE");

namespace {
BOOL CALLBACK RunOnceCallback(PINIT_ONCE, PVOID fn, PVOID*) {
  reinterpret_cast<void (*)()>(fn)();
  return TRUE;
}
}  // namespace

void RunOnce(Once* once, void (*fn)()) {
  InitOnceExecuteOnce(reinterpret_cast<PINIT_ONCE>(once), RunOnceCallback, reinterpret_cast<PVOID>(fn), nullptr);
}

void RearmOnce(Once* once) { InitOnceInitialize(reinterpret_cast<PINIT_ONCE>(once)); }

// ---- Temporary names ----

ZRESULT TempFolder(wchar* buffer, uint32_t size) {
  if (!buffer || size == 0) return ZB_RC_INVALID_ARG;
  DWORD n = GetTempPathW(size, buffer);
  if (n == 0) return OsFailure();
  // When the path fits, n excludes the terminator and is below size. When it does not, n is the
  // size needed, terminator included.
  if (n >= size) return ZB_RC_BUFFER_TOO_SMALL;
  return ZB_RC_OK;
}

// "<folder>\<up to 3 prefix characters>XXXX.tmp", created empty. GetTempFileNameW would
// do it but prints its number without leading zeros, so its names are not always
// four digits long.
ZRESULT TempFileName(const wchar* folder, const wchar* prefix, wchar* buffer, uint32_t size) {
  // Demanding MAX_PATH characters up front means the length check below can compare with that
  // constant and still guarantee that the name fits the buffer.
  if (!folder || !buffer || size < MAX_PATH) return ZB_RC_INVALID_ARG;
  size_t folderLength = 0;
  while (folder[folderLength]) ++folderLength;
  size_t prefixLength = 0;
  while (prefix && prefix[prefixLength] && prefixLength < 3) ++prefixLength;
  const bool needSlash = folderLength > 0 && folder[folderLength - 1] != L'\\' && folder[folderLength - 1] != L'/';
  // The 8 covers four hex digits and ".tmp", the 1 the terminator. Folder "C:\Temp" with prefix
  // "abc" needs 7 + 1 + 3 + 8 + 1 = 20 characters.
  if (folderLength + (needSlash ? 1 : 0) + prefixLength + 8 + 1 > MAX_PATH) return ZB_RC_BUFFER_TOO_SMALL;

  static LONG counter = 0;
  // Spreads the starting numbers over processes, moments and threads to make collisions rare.
  // Uniqueness itself does not rest on this but on CREATE_NEW below.
  const uint32_t start = GetCurrentProcessId() * 2654435761u + GetTickCount() + uint32_t(InterlockedIncrement(&counter));
  for (uint32_t attempt = 0; attempt < 0x10000; ++attempt) {
    // The low 16 bits wrap round, so the loop tries each number once: a start ending in FFFE gives
    // FFFE, FFFF, then 0, which is skipped, then 1.
    const uint32_t unique = (start + attempt) & 0xFFFF;
    if (unique == 0) continue;
    size_t at = 0;
    for (size_t i = 0; i < folderLength; ++i) buffer[at++] = folder[i];
    if (needSlash) buffer[at++] = L'\\';
    for (size_t i = 0; i < prefixLength; ++i) buffer[at++] = prefix[i];
    static const wchar kHex[] = L"0123456789ABCDEF";
    // Takes the digits from the top down and keeps leading zeros: 0x00AF is written as "00AF".
    for (int shift = 12; shift >= 0; shift -= 4) buffer[at++] = kHex[(unique >> shift) & 15];
    for (const wchar* ext = L".tmp"; *ext; ++ext) buffer[at++] = *ext;
    buffer[at] = 0;
    // CREATE_NEW tests for the name and takes it in one step, so two callers cannot get the same
    // file. The empty file stays behind to reserve the name.
    HANDLE h = CreateFileW(buffer, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return ZB_RC_OK;
    }
    const DWORD error = GetLastError();
    // Only a taken name is worth another try. An error such as a missing folder would come back
    // for each number, so it ends the search at once.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return OsFailure();
  }
  return ZB_RC_OS_ERROR(ERROR_FILE_EXISTS);
}

// ---- Modules ----

void* LoadModule(const wchar* fullPath) {
  if (!fullPath) return nullptr;
  // Only a full path: a drive path "X:\..." or a UNC path "\\server\...". The altered
  // search path makes the module's own folder the first place for its dependencies.
  bool drive = ((fullPath[0] >= L'A' && fullPath[0] <= L'Z') || (fullPath[0] >= L'a' && fullPath[0] <= L'z')) && fullPath[1] == L':' &&
               (fullPath[2] == L'\\' || fullPath[2] == L'/');
  // Both tests stop at the first character that does not fit, so a very short string is not read
  // past its terminator. "C:name" is refused as well, being relative to the drive's current
  // folder.
  bool unc = fullPath[0] == L'\\' && fullPath[1] == L'\\';
  if (!drive && !unc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryExW(fullPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void FreeModule(void* module) {
  // Windows counts the loads of a module, so each successful LoadModule needs its own FreeModule.
  if (module) FreeLibrary(static_cast<HMODULE>(module));
}

void* ModuleSymbol(void* module, const char* name) {
  if (!module || !name) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

uint32_t ModulePathOf(const void* address, wchar* buffer, uint32_t size) {
  if (!buffer || size == 0) return 0;
  HMODULE module = nullptr;
  // The first flag makes the name argument an address inside the module, hence the cast. The
  // second leaves the reference count alone, so there is nothing to free afterwards.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, static_cast<LPCWSTR>(address), &module))
    return 0;
  DWORD n = GetModuleFileNameW(module, buffer, size);
  // A truncated name comes back as `size` (and under Wine without a terminator).
  if (n == 0 || n >= size) {
    buffer[0] = 0;
    return 0;
  }
  return n;
}

// ---- Folder enumeration ----

struct FolderScan {
  // Open from a successful FindFirstFileW until CloseScan.
  HANDLE find;
  // Kept for the recheck of each name; FirstEntry refuses masks that would not fit with their
  // terminator.
  wchar mask[260];
};

namespace {

void Fill(const WIN32_FIND_DATAW& data, FolderEntry* entry) {
  int i = 0;
  // Stops at 259 characters to leave room for the terminator, so at most 260 elements are written.
  for (; i < 259 && data.cFileName[i]; ++i) entry->name[i] = data.cFileName[i];
  entry->name[i] = 0;
  entry->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Wanted(const FolderScan* scan, const WIN32_FIND_DATAW& data) {
  const wchar* n = data.cFileName;
  // Compares the whole name, so the two folder links are dropped while names such as ".x" still
  // reach the mask.
  if ((n[0] == L'.' && n[1] == 0) || (n[0] == L'.' && n[1] == L'.' && n[2] == 0)) return false;
  return MatchMask(scan->mask, n);
}

}  // namespace

// On true, entry holds the first match and the caller must end the scan with CloseScan. On false,
// *scan is null and there is nothing to close.
bool FirstEntry(const wchar* folder, const wchar* mask, FolderScan** scan, FolderEntry* entry) {
  if (!scan) return false;
  *scan = nullptr;
  if (!folder || !mask || !entry) return false;
  size_t folderLength = 0, maskLength = 0;
  while (folder[folderLength]) ++folderLength;
  while (mask[maskLength]) ++maskLength;
  // The 2 leaves room for a separator and the terminator in the joined pattern.
  if (maskLength >= 260 || folderLength + maskLength + 2 > 32767) return false;
  FolderScan* s = static_cast<FolderScan*>(MKallocI(sizeof(FolderScan), 255));
  if (!s) return false;
  memcpy(s->mask, mask, (maskLength + 1) * sizeof(wchar));
  wchar* pattern = static_cast<wchar*>(MKallocI((folderLength + maskLength + 2) * sizeof(wchar), 255));
  if (!pattern) {
    MKfree(s);
    return false;
  }
  memcpy(pattern, folder, folderLength * sizeof(wchar));
  size_t at = folderLength;
  // "C:\Dir" and "*.bmp" join to "C:\Dir\*.bmp". An empty folder gets no separator, so the search
  // runs in the current folder.
  if (at > 0 && pattern[at - 1] != L'\\' && pattern[at - 1] != L'/') pattern[at++] = L'\\';
  memcpy(pattern + at, mask, (maskLength + 1) * sizeof(wchar));
  WIN32_FIND_DATAW data;
  s->find = FindFirstFileW(pattern, &data);
  MKfree(pattern);
  if (s->find == INVALID_HANDLE_VALUE) {
    // No search handle exists yet, so the block is freed directly instead of through CloseScan.
    MKfree(s);
    return false;
  }
  *scan = s;
  if (Wanted(s, data)) {
    Fill(data, entry);
    return true;
  }
  // The first hit is often "." or a name matched by its short form, so the search goes on until an
  // entry passes Wanted.
  if (NextEntry(s, entry)) return true;
  CloseScan(s);
  *scan = nullptr;
  return false;
}

// False means that no further entry was found or the search failed; either way the scan stays open
// and still needs CloseScan.
bool NextEntry(FolderScan* scan, FolderEntry* entry) {
  if (!scan || !entry) return false;
  WIN32_FIND_DATAW data;
  while (FindNextFileW(scan->find, &data)) {
    if (Wanted(scan, data)) {
      Fill(data, entry);
      return true;
    }
  }
  return false;
}

void CloseScan(FolderScan* scan) {
  if (!scan) return;
  FindClose(scan->find);
  MKfree(scan);
}

// ---- Memory probes ----

bool IsReadable(const void* p, size_t size) { return !IsBadReadPtr(p, size); }
bool IsWritable(const void* p, size_t size) { return !IsBadWritePtr(const_cast<void*>(p), size); }

// ---- Large blocks ----

// Large pages need the lock-memory privilege on Windows: nothing to ask for.
void AdviseLargeBlock(void*, size_t) {}

int32_t RuntimeRandom() { return rand(); }

// ---- Text: the process code page <-> UTF-16 ----

int64_t NarrowToWide(const char* s, int64_t count, wchar* out, int64_t outSize) {
  // Returns the length without the terminator, or -1 on failure. A negative count means that s
  // ends with a null, and a null out asks for the length alone: "abc" answers 3, and the buffer
  // then needs room for 4.
  if (!s) return -1;
  int64_t length = count < 0 ? static_cast<int64_t>(strlen(s)) : count;
  if (length > INT32_MAX) return -1;
  // Empty text is settled here because MultiByteToWideChar treats a length of 0 as an error.
  if (length == 0) {
    if (out) {
      if (outSize < 1) return -1;
      out[0] = 0;
    }
    return 0;
  }
  int needed = MultiByteToWideChar(CP_ACP, 0, s, static_cast<int>(length), nullptr, 0);
  if (needed <= 0) return -1;
  if (!out) return needed;
  if (needed + 1 > outSize) return -1;
  int n = MultiByteToWideChar(CP_ACP, 0, s, static_cast<int>(length), out, needed);
  if (n <= 0) return -1;
  // The conversion got an explicit length and so adds no terminator of its own.
  out[n] = 0;
  return n;
}

// Follows the same conventions as NarrowToWide. A character may take more than one byte, so ask
// for the length instead of assuming it equals that of s.
int64_t WideToNarrow(const wchar* s, int64_t count, char* out, int64_t outSize) {
  if (!s) return -1;
  int64_t length = count < 0 ? static_cast<int64_t>(wcslen(s)) : count;
  if (length > INT32_MAX) return -1;
  if (length == 0) {
    if (out) {
      if (outSize < 1) return -1;
      out[0] = 0;
    }
    return 0;
  }
  int needed = WideCharToMultiByte(CP_ACP, 0, s, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return -1;
  if (!out) return needed;
  if (needed + 1 > outSize) return -1;
  // The two null arguments let Windows put its default character in place of one the code page
  // lacks, with no notice to the caller.
  int n = WideCharToMultiByte(CP_ACP, 0, s, static_cast<int>(length), out, needed, nullptr, nullptr);
  if (n <= 0) return -1;
  out[n] = 0;
  return n;
}

}  // namespace zp
