// The platform seam on Linux and other POSIX systems. Wide paths use backslashes as on
// Windows and are turned into UTF-8 with slashes here; OS error numbers are reported
// as their Windows equivalents where one exists, so result codes match on both.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"

namespace zp {

namespace {

// Size in bytes of the path buffers on the stack, terminator included. A path whose UTF-8 form
// does not fit is refused, not shortened.
constexpr size_t kMaxNativePath = 4096;

// errno -> the Windows error number the same failure has there.
uint32_t WindowsErrorOf(int e) {
  switch (e) {
    case ENOENT: return 2;  // ERROR_FILE_NOT_FOUND
    case ENOTDIR: return 3;  // ERROR_PATH_NOT_FOUND
    case EMFILE:
    case ENFILE: return 4;  // ERROR_TOO_MANY_OPEN_FILES
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return 5;  // ERROR_ACCESS_DENIED
    case ENOMEM: return 8;  // ERROR_NOT_ENOUGH_MEMORY
    case EEXIST: return 80;  // ERROR_FILE_EXISTS
    case EINVAL: return 87;  // ERROR_INVALID_PARAMETER
    case ENOSPC: return 112;  // ERROR_DISK_FULL
    case ENAMETOOLONG: return 206;  // ERROR_FILENAME_EXCED_RANGE
    case ELOOP: return 1921;  // ERROR_CANT_RESOLVE_FILENAME
    // A number without a listed counterpart goes through unchanged.
    default: return static_cast<uint32_t>(e);
  }
}

// Has to be called straight after the failing system call, since a later call such as close may
// overwrite errno.
ZRESULT OsFailure() { return ZB_RC_OS_ERROR(LastError()); }

// UTF-16 path with backslashes -> UTF-8 path with slashes. False when it does not fit.
bool ToNative(const wchar* path, char* out, size_t outSize) {
  if (!path) return false;
  int64_t n = WideToNarrow(path, -1, out, static_cast<int64_t>(outSize));
  if (n < 0) return false;
  // Replacing after the conversion works byte by byte because in UTF-8 the value of a backslash
  // never occurs inside a longer sequence. "\tmp\x" becomes "/tmp/x".
  for (int64_t i = 0; i < n; ++i)
    if (out[i] == '\\') out[i] = '/';
  return true;
}

bool FromNative(const char* path, wchar* out, uint32_t outSize) {
  // outSize counts UTF-16 units with the terminator; a result that does not fit gives false.
  int64_t n = NarrowToWide(path, -1, out, outSize);
  if (n < 0) return false;
  for (int64_t i = 0; i < n; ++i)
    if (out[i] == '/') out[i] = '\\';
  return true;
}

// Files and mappings are file descriptors, stored as fd + 1 so that null stays "none".
int FdOf(const void* handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)) - 1; }
// The pointer is only a number in disguise and must never be dereferenced. Descriptor 0 becomes 1,
// so it differs from null, and descriptor 3 becomes 4, from which FdOf gets 3 back.
template <class T>
T* HandleOf(int fd) { return reinterpret_cast<T*>(static_cast<intptr_t>(fd) + 1); }

// Letters outside A to Z are returned as they are, so accented letters match only in the same
// case.
wchar ToLowerAscii(wchar c) { return (c >= 'A' && c <= 'Z') ? static_cast<wchar>(c + 32) : c; }

// Wildcard match with * and ?, ASCII letters compared without regard to case.
bool MatchMask(const wchar* mask, const wchar* name) {
  // Remembers the latest * and where its match began. For "*.dll" against "a.b.dll" the first dot
  // matches, "d" fails on "b", and the star takes one more character and retries until the last
  // ".dll" fits. A later * replaces the earlier one, so no recursion is needed.
  const wchar* starMask = nullptr;
  const wchar* starName = nullptr;
  while (*name) {
    if (*mask == '*') {
      starMask = ++mask;
      starName = name;
    } else if (*mask == '?' || (*mask && ToLowerAscii(*mask) == ToLowerAscii(*name))) {
      ++mask;
      ++name;
    } else if (starMask) {
      mask = starMask;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*mask == '*') ++mask;
  // The name is used up; whatever remains of the mask after trailing stars would need more
  // characters, so it is a mismatch.
  return *mask == 0;
}

}  // namespace

// Reads errno, which belongs to the calling thread and is only meaningful until that thread's next
// system or library call.
uint32_t LastError() { return WindowsErrorOf(errno); }

// ---- Files ----

ZRESULT OpenFile(const wchar* path, uint32_t creation, uint32_t access, bool deleteOnClose, File** out) {
  // Opens regular files only. *out is null on every failure, and on success the caller has to end
  // the handle with CloseFile.
  if (!out) return ZB_RC_INVALID_ARG;
  *out = nullptr;
  char native[kMaxNativePath];
  if (!ToNative(path, native, sizeof native) || native[0] == 0) return ZB_RC_INVALID_ARG;
  // Keeps the descriptor from being inherited by a program started through exec.
  int flags = O_CLOEXEC;
  bool read = (access & ZB_IO_READ) != 0, write = (access & ZB_IO_WRITE) != 0;
  // With neither access bit set the file is opened for reading.
  flags |= (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  switch (creation) {
    case kCreateNew: flags |= O_CREAT | O_EXCL; break;
    case kCreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case kOpenExisting: break;
    case kOpenAlways: flags |= O_CREAT; break;
    default: return ZB_RC_INVALID_ARG;
  }
  // Truncating needs write access; POSIX leaves the result of truncating a file opened only for
  // reading undefined.
  if ((flags & O_TRUNC) && !write) return ZB_RC_INVALID_ARG;
  // A file about to lose its name must be the one named, not one reached through a symbolic link:
  // unlink would remove the link and leave its target. A link in the last place makes open fail
  // instead.
  if (deleteOnClose) flags |= O_NOFOLLOW;
  // Delete-on-close files are readable by their owner only; the others get the usual rights less
  // the process's umask.
  int fd = open(native, flags, deleteOnClose ? 0600 : 0666);
  if (fd < 0) return OsFailure();
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    // Set after close, which could change errno itself. Folders, pipes and devices are thus
    // reported as access denied.
    errno = EACCES;  // like CreateFileW on a folder
    return OsFailure();
  }
  // The name goes at once: the open descriptor keeps the data until it is closed, and
  // the system reclaims it when the process dies.
  if (deleteOnClose) unlink(native);
  *out = HandleOf<File>(fd);
  return ZB_RC_OK;
}

void CloseFile(File* f) {
  // Closing a file does not end mappings made from it, as these hold a descriptor of their own.
  if (f) close(FdOf(f));
}

// Reads at a given offset without moving a shared file position, so calls for different offsets do
// not disturb each other. Reaching the end is a success with a smaller count: 100 bytes asked at
// offset 50 of a 120-byte file give 70, so callers must compare *done.
ZRESULT ReadAt(File* f, uint64_t offset, void* buffer, uint32_t size, uint32_t* done) {
  if (done) *done = 0;
  if (!f || (size && !buffer) || offset > static_cast<uint64_t>(INT64_MAX)) return ZB_RC_INVALID_ARG;
  uint32_t total = 0;
  while (total < size) {
    ssize_t n = pread(FdOf(f), static_cast<uint8_t*>(buffer) + total, size - total, static_cast<off_t>(offset + total));
    if (n < 0) {
      // A signal interrupted the call before data moved; ask again for the same bytes.
      if (errno == EINTR) continue;
      // The count of what arrived before the failure is still reported.
      if (done) *done = total;
      return OsFailure();
    }
    if (n == 0) break;  // end of file
    total += static_cast<uint32_t>(n);
  }
  if (done) *done = total;
  return ZB_RC_OK;
}

ZRESULT WriteAt(File* f, uint64_t offset, const void* buffer, uint32_t size, uint32_t* done) {
  if (done) *done = 0;
  // Subtracting the size first keeps offset + size within the signed file offset without
  // overflowing in the test itself.
  if (!f || (size && !buffer) || offset > static_cast<uint64_t>(INT64_MAX) - size) return ZB_RC_INVALID_ARG;
  uint32_t total = 0;
  // pwrite may take fewer bytes than asked, so the rest is offered again from where it stopped.
  while (total < size) {
    ssize_t n = pwrite(FdOf(f), static_cast<const uint8_t*>(buffer) + total, size - total, static_cast<off_t>(offset + total));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done) *done = total;
      return OsFailure();
    }
    total += static_cast<uint32_t>(n);
  }
  if (done) *done = total;
  return ZB_RC_OK;
}

ZRESULT GetFileSize(File* f, uint64_t* size) {
  if (!f || !size) return ZB_RC_INVALID_ARG;
  struct stat st;
  if (fstat(FdOf(f), &st) != 0) return OsFailure();
  *size = static_cast<uint64_t>(st.st_size);
  return ZB_RC_OK;
}

// A smaller size cuts the data off; a larger one extends the file with bytes that read as zero.
ZRESULT SetFileSize(File* f, uint64_t size) {
  if (!f || size > static_cast<uint64_t>(INT64_MAX)) return ZB_RC_INVALID_ARG;
  if (ftruncate(FdOf(f), static_cast<off_t>(size)) != 0) return OsFailure();
  return ZB_RC_OK;
}

ZRESULT DeletePath(const wchar* path) {
  char native[kMaxNativePath];
  if (!ToNative(path, native, sizeof native)) return ZB_RC_INVALID_ARG;
  // Removes a file's name only. The data lives on while a descriptor or mapping still uses it.
  if (unlink(native) != 0) return OsFailure();
  return ZB_RC_OK;
}

bool FileExists(const wchar* path) {
  char native[kMaxNativePath];
  if (!ToNative(path, native, sizeof native)) return false;
  struct stat st;
  // Answers true for a folder as well, and false for a symbolic link whose target is gone.
  return stat(native, &st) == 0;
}

bool IsWritableFolder(const wchar* path) {
  char native[kMaxNativePath];
  if (!ToNative(path, native, sizeof native) || native[0] == 0) return false;
  struct stat st;
  if (stat(native, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Creating a file in a folder takes both write and search permission, so both are asked for.
  return access(native, W_OK | X_OK) == 0;
}

// ---- Mappings ----

uint64_t MappingGranularity() {
  long page = sysconf(_SC_PAGESIZE);
  // Falls back to the common page size if the system gives no answer.
  return page > 0 ? static_cast<uint64_t>(page) : 4096;
}

ZRESULT CreateMapping(File* f, uint64_t size, Mapping** out) {
  if (!out) return ZB_RC_INVALID_ARG;
  *out = nullptr;
  if (!f || size == 0) return ZB_RC_INVALID_ARG;
  uint64_t current = 0;
  ZRESULT rc = GetFileSize(f, &current);
  if (ZB_FAILED(rc)) return rc;
  // Only ever grows the file. Touching a mapped page that lies wholly past the end of the file
  // would kill the process with SIGBUS, so the size is settled before a view can exist.
  if (current < size) {
    rc = SetFileSize(f, size);
    if (ZB_FAILED(rc)) return rc;
  }
  // The duplicate lets the file handle and the mapping be closed in either order.
  int fd = dup(FdOf(f));
  if (fd < 0) return OsFailure();
  *out = HandleOf<Mapping>(fd);
  return ZB_RC_OK;
}

void CloseMapping(Mapping* m) {
  // Views already made stay valid; each is ended by its own UnmapView.
  if (m) close(FdOf(m));
}

ZRESULT MapView(Mapping* m, uint64_t offset, uint64_t size, void** view) {
  if (!view) return ZB_RC_INVALID_ARG;
  *view = nullptr;
  // With 4096-byte pages an offset of 8192 is accepted and 5000 refused, because mmap takes whole
  // pages only.
  if (!m || size == 0 || offset % MappingGranularity() != 0 || offset > static_cast<uint64_t>(INT64_MAX) || size > SIZE_MAX)
    return ZB_RC_INVALID_ARG;
  // Shared, so that writes reach the file and other views of it. Such a writable view needs a file
  // opened for both reading and writing; otherwise mmap fails and access denied is reported.
  void* p = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, FdOf(m), static_cast<off_t>(offset));
  if (p == MAP_FAILED) return OsFailure();
  *view = p;
  return ZB_RC_OK;
}

void UnmapView(void* view, uint64_t size) {
  // The size must be the one given to MapView, since a smaller one could leave the tail of the
  // view mapped.
  if (view) munmap(view, static_cast<size_t>(size));
}

void PrepareViewForWriting(void* address, uint64_t size) {
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it, which is harmless
#endif
  // Each first write to a page of a shared file mapping faults (the file system marks
  // the page dirty); populating the range does that for all pages in one call.
  const uintptr_t page = static_cast<uintptr_t>(MappingGranularity());
  // madvise wants a start on a page boundary, so the range is widened downwards; the kernel rounds
  // the length up. With 4096-byte pages, address 0x12345 and size 0x100 give a start of 0x12000
  // and a length of 0x445.
  const uintptr_t begin = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(address) + static_cast<uintptr_t>(size);
  // The result is ignored, as without the hint the pages are made writable by ordinary faults.
  if (address && size) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

// ---- One-time initialisation ----

namespace {
// One lock for every Once: the initialisations it guards are rare and short.
pthread_mutex_t g_onceLock = PTHREAD_MUTEX_INITIALIZER;
}  // namespace

void RunOnce(Once* once, void (*fn)()) {
  // The usual path once initialised: no lock. The acquire load pairs with the release store below,
  // so a thread that sees the mark also sees everything fn wrote.
  if (__atomic_load_n(&once->state, __ATOMIC_ACQUIRE)) return;
  pthread_mutex_lock(&g_onceLock);
  // Checked again under the lock, because another thread may have run fn while this one waited.
  if (!__atomic_load_n(&once->state, __ATOMIC_RELAXED)) {
    fn();
    // Marked only after fn has returned, so nobody passes the test above during the
    // initialisation. As the lock is shared and still held here, fn must not wait for another Once
    // that has yet to run.
    __atomic_store_n(&once->state, reinterpret_cast<void*>(1), __ATOMIC_RELEASE);
  }
  pthread_mutex_unlock(&g_onceLock);
}

void RearmOnce(Once* once) { __atomic_store_n(&once->state, nullptr, __ATOMIC_RELEASE); }

// ---- Temporary names ----

ZRESULT TempFolder(wchar* buffer, uint32_t size) {
  if (!buffer || size < 2) return ZB_RC_INVALID_ARG;
  const char* dir = getenv("TMPDIR");
  // A relative TMPDIR would depend on the current folder, so it is ignored. The leading slash also
  // means dir is never empty, which the access to native[n - 1] relies on.
  if (!dir || dir[0] != '/') dir = "/tmp";
  char native[kMaxNativePath];
  size_t n = strlen(dir);
  // Leaves room for a slash that may be added and for the terminator.
  if (n + 2 > sizeof native) return ZB_RC_BUFFER_TOO_SMALL;
  memcpy(native, dir, n);
  if (native[n - 1] != '/') native[n++] = '/';
  native[n] = 0;
  if (!FromNative(native, buffer, size)) return ZB_RC_BUFFER_TOO_SMALL;
  return ZB_RC_OK;
}

// Builds candidate names and claims the first free one by creating it; the empty file then belongs
// to the caller. folder may be the same array as buffer: its length is taken before the first
// write, and each attempt puts the same units back in place.
ZRESULT TempFileName(const wchar* folder, const wchar* prefix, wchar* buffer, uint32_t size) {
  if (!folder || !buffer || size == 0) return ZB_RC_INVALID_ARG;
  // "<folder>\<up to 3 prefix characters>XXXX.tmp", as GetTempFileNameW makes it.
  int64_t folderLength = 0;
  while (folder[folderLength]) ++folderLength;
  wchar name[16];
  int nameLength = 0;
  for (int i = 0; prefix && prefix[i] && i < 3; ++i) name[nameLength++] = prefix[i];
  bool needSlash = folderLength > 0 && folder[folderLength - 1] != '\\' && folder[folderLength - 1] != '/';
  // The 8 stands for four hex digits and ".tmp". For "\tmp\" and the prefix "zor" the total is 5 +
  // 0 + 3 + 8 = 16 units, and 17 with the terminator.
  int64_t total = folderLength + (needSlash ? 1 : 0) + nameLength + 8;
  if (total + 1 > static_cast<int64_t>(size) || total + 1 > 260) return ZB_RC_BUFFER_TOO_SMALL;

  static uint32_t counter = 0;
  // Mixes process id, time and a counter so that different processes and repeated calls tend to
  // start at different numbers. It only saves attempts; uniqueness comes from the exclusive
  // creation below.
  uint32_t start = static_cast<uint32_t>(getpid()) * 2654435761u + static_cast<uint32_t>(time(nullptr)) + counter++;
  for (uint32_t attempt = 0; attempt < 0x10000; ++attempt) {
    uint32_t unique = (start + attempt) & 0xFFFF;
    // Zero is left out, so the names run from 0001 to FFFF.
    if (unique == 0) continue;
    int64_t at = 0;
    for (int64_t i = 0; i < folderLength; ++i) buffer[at++] = folder[i];
    if (needSlash) buffer[at++] = '\\';
    for (int i = 0; i < nameLength; ++i) buffer[at++] = name[i];
    static const char kHex[] = "0123456789ABCDEF";
    // Takes the four hex digits from the highest down: 0x1A2B gives "1A2B".
    for (int shift = 12; shift >= 0; shift -= 4) buffer[at++] = static_cast<wchar>(kHex[(unique >> shift) & 15]);
    const char* ext = ".tmp";
    for (int i = 0; ext[i]; ++i) buffer[at++] = static_cast<wchar>(ext[i]);
    buffer[at] = 0;
    char native[kMaxNativePath];
    if (!ToNative(buffer, native, sizeof native)) return ZB_RC_INVALID_ARG;
    // O_EXCL makes testing and creating one step, so two processes cannot both get the same name.
    int fd = open(native, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      // Moves the next call's start past the number just used instead of trying the taken names
      // again.
      counter += attempt;
      return ZB_RC_OK;
    }
    // Only a taken name is worth another number; a missing folder or lacking rights would fail
    // each time.
    if (errno != EEXIST) return OsFailure();
  }
  // Every number was taken: the buffer is emptied so that no unowned name is left in it.
  buffer[0] = 0;
  return ZB_RC_OS_ERROR(80);
}

// ---- Modules ----

void* LoadModule(const wchar* fullPath) {
  char native[kMaxNativePath];
  // dlopen searches the library path for a name without a slash; insisting on an absolute path
  // rules that search out.
  if (!ToNative(fullPath, native, sizeof native) || native[0] != '/') return nullptr;
  // RTLD_NOW makes an unresolved function fail here rather than at its first call, and RTLD_LOCAL
  // keeps the module's symbols from serving modules loaded later.
  return dlopen(native, RTLD_NOW | RTLD_LOCAL);
}

void FreeModule(void* module) {
  // The system counts loads, so a module loaded twice stays until its second release.
  if (module) dlclose(module);
}

void* ModuleSymbol(void* module, const char* name) {
  if (!module || !name) return nullptr;
  return dlsym(module, name);
}

uint32_t ModulePathOf(const void* address, wchar* buffer, uint32_t size) {
  if (!buffer || size == 0) return 0;
  Dl_info info;
  if (!dladdr(address, &info) || !info.dli_fname) return 0;
  char resolved[kMaxNativePath];
  // The loader may know the module by a relative or linked name; realpath makes it absolute, and
  // the loader's name serves if that fails. The buffer passed to realpath must hold PATH_MAX
  // bytes.
  const char* path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
  // A buffer that is too small gives 0, never a shortened path.
  if (!FromNative(path, buffer, size)) return 0;
  uint32_t n = 0;
  while (buffer[n]) ++n;
  return n;
}

// ---- Folder enumeration ----

struct FolderScan {
  // Owned by the scan together with the copied mask. The folder text is kept with a final slash so
  // that an entry's name can be appended directly.
  DIR* dir;
  char folder[kMaxNativePath];
  wchar mask[260];
};

namespace {

// Moves on to the next directory entry that fits the mask. The order is whatever the file system
// gives, not sorted, and entries whose name or full path is too long for the buffers are passed
// over.
bool ReadMatching(FolderScan* scan, FolderEntry* entry) {
  while (struct dirent* d = readdir(scan->dir)) {
    if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
    if (NarrowToWide(d->d_name, -1, entry->name, 260) < 0) continue;
    if (!MatchMask(scan->mask, entry->name)) continue;
    char full[kMaxNativePath];
    size_t folderLength = strlen(scan->folder), nameLength = strlen(d->d_name);
    if (folderLength + nameLength + 1 >= sizeof full) continue;
    memcpy(full, scan->folder, folderLength);
    memcpy(full + folderLength, d->d_name, nameLength + 1);
    struct stat st;
    // Follows symbolic links, so a link to a folder counts as a folder. An entry that cannot be
    // examined is still returned, as not a folder.
    entry->isDirectory = stat(full, &st) == 0 && S_ISDIR(st.st_mode);
    return true;
  }
  return false;
}

}  // namespace

// Hands out a scan only together with a first entry. On false there is nothing to close: each
// early exit frees what had been made by then.
bool FirstEntry(const wchar* folder, const wchar* mask, FolderScan** scan, FolderEntry* entry) {
  if (!scan) return false;
  *scan = nullptr;
  if (!folder || !mask || !entry) return false;
  int64_t maskLength = 0;
  while (mask[maskLength]) ++maskLength;
  if (maskLength >= 260) return false;
  FolderScan* s = static_cast<FolderScan*>(MKallocI(sizeof(FolderScan), 255));
  if (!s) return false;
  memcpy(s->mask, mask, (maskLength + 1) * sizeof(wchar));
  // Two bytes are held back so that the slash added below always fits.
  if (!ToNative(folder, s->folder, sizeof s->folder - 2)) {
    MKfree(s);
    return false;
  }
  size_t n = strlen(s->folder);
  if (n == 0 || s->folder[n - 1] != '/') {
    s->folder[n++] = '/';
    s->folder[n] = 0;
  }
  s->dir = opendir(s->folder);
  if (!s->dir) {
    MKfree(s);
    return false;
  }
  if (!ReadMatching(s, entry)) {
    // From here on the directory is open, so CloseScan has to end both it and the memory; the
    // exits above had only the memory.
    CloseScan(s);
    return false;
  }
  *scan = s;
  return true;
}

bool NextEntry(FolderScan* scan, FolderEntry* entry) {
  if (!scan || !entry) return false;
  return ReadMatching(scan, entry);
}

void CloseScan(FolderScan* scan) {
  if (!scan) return;
  // closedir needs an open directory, which both a failed first read and a finished scan provide.
  closedir(scan->dir);
  MKfree(scan);
}

// ---- Memory probes ----

namespace {

// Walks /proc/self/maps (sorted by address) and checks that every page of [p, p+size)
// lies in a mapping with the permission `flag` ('r' or 'w').
bool RangeHasPermission(const void* p, size_t size, char flag) {
  // An empty range passes even for a null pointer, as this test comes before the one for null.
  if (size == 0) return true;
  uintptr_t begin = reinterpret_cast<uintptr_t>(p);
  // Also refuses a range that would wrap past the top of the address space.
  if (begin == 0 || begin + size < begin) return false;
  uintptr_t end = begin + size;
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char chunk[4096];
  char line[512];
  size_t lineLength = 0;
  // Everything from begin up to covered is known to be allowed. For 0x5000 to 0x9000 with mappings
  // 5000-7000 rw and 7000-a000 r, a read check moves to 0x7000, then to 0xa000 and succeeds; a
  // write check fails at the second mapping.
  uintptr_t covered = begin;
  bool result = false, decided = false;
  ssize_t n;
  // Lines may be split between two chunks, so they are collected in line across reads. The answer
  // is a snapshot: another thread may change the mappings right afterwards.
  while (!decided && (n = read(fd, chunk, sizeof chunk)) > 0) {
    for (ssize_t i = 0; i < n && !decided; ++i) {
      char c = chunk[i];
      if (c != '\n') {
        // The tail of an overlong line is dropped, which does no harm because the addresses and
        // permissions stand at its front.
        if (lineLength < sizeof line - 1) line[lineLength++] = c;
        continue;
      }
      line[lineLength] = 0;
      lineLength = 0;
      char* rest = nullptr;
      uintptr_t lo = strtoull(line, &rest, 16);
      if (!rest || *rest != '-') continue;
      uintptr_t hi = strtoull(rest + 1, &rest, 16);
      while (rest && *rest == ' ') ++rest;
      if (!rest || strlen(rest) < 4) continue;
      // The mapping ends before the part still to be checked.
      if (hi <= covered) continue;
      if (lo > covered) {  // a hole in the range
        decided = true;
        break;
      }
      bool allowed = (flag == 'r') ? rest[0] == 'r' : rest[1] == 'w';
      if (!allowed) {
        decided = true;
        break;
      }
      covered = hi;
      if (covered >= end) {
        result = true;
        decided = true;
      }
    }
  }
  close(fd);
  // Still false if the list ended before the range was covered.
  return result;
}

}  // namespace

bool IsReadable(const void* p, size_t size) { return RangeHasPermission(p, size, 'r'); }
bool IsWritable(const void* p, size_t size) { return RangeHasPermission(p, size, 'w'); }

// ---- Large blocks: transparent huge pages over the block's whole 2 MiB spans ----

void AdviseLargeBlock(void* p, size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  // Rounds the start up and the end down so that only 2 MiB spans wholly inside the block are
  // named. A block at 0x300000 of 0x500000 bytes gives 0x400000 to 0x800000; one without a whole
  // span gives no call.
  const uintptr_t first = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(kHuge - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)p;
  (void)size;
#endif
}

// ---- rand() as the Windows C runtime draws it ----

int32_t RuntimeRandom() {
  // Each thread has its own state, so the sequence a thread sees does not depend on others. The
  // unsigned arithmetic wraps at 32 bits on purpose; the first draw makes the state 2745024 and
  // returns 41.
  thread_local uint32_t state = 1;
  state = state * 214013u + 2531011u;
  return static_cast<int32_t>((state >> 16) & 0x7FFF);
}

// ---- Text: UTF-8 <-> UTF-16; malformed input becomes U+FFFD ----

int64_t NarrowToWide(const char* s, int64_t count, wchar* out, int64_t outSize) {
  // A negative count means up to the terminator. With a null out the same walk only counts, so the
  // units needed and the units written agree; outSize has to include room for the terminator.
  if (!s) return -1;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s);
  int64_t length = count;
  if (length < 0) length = static_cast<int64_t>(strlen(s));
  int64_t written = 0;
  auto put = [&](uint32_t unit) -> bool {
    if (out) {
      // An outSize of 4 therefore takes three units at most, and the text is never shortened
      // silently: the call fails.
      if (written + 1 >= outSize) return false;  // keep room for the terminator
      out[written] = static_cast<wchar>(unit);
    }
    ++written;
    return true;
  };
  int64_t i = 0;
  while (i < length) {
    uint32_t c = p[i];
    uint32_t cp = 0xFFFD;
    // extra is the number of continuation bytes the lead byte announces, or -1 for a byte that
    // cannot lead. minimum is the smallest code point that needs that length, used to catch
    // overlong forms.
    int extra = 0;
    uint32_t minimum = 0;
    if (c < 0x80) { cp = c; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; minimum = 0x80; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; minimum = 0x800; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; minimum = 0x10000; }
    else { extra = -1; }
    int64_t used = 1;
    if (extra > 0) {
      bool ok = true;
      int k = 1;
      for (; ok && k <= extra; ++k) {
        if (i + k >= length || (p[i + k] & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (p[i + k] & 0x3F);
      }
      // Overlong forms, surrogates and values past U+10FFFF are refused though well formed in
      // bits. Then only the lead byte is consumed, and each continuation byte becomes a U+FFFD of
      // its own: C0 80 gives two.
      if (ok && cp >= minimum && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        used = 1 + extra;
      } else {
        // A cut-off sequence is one U+FFFD (its lead and the continuation bytes seen).
        if (!ok) used = k;
        cp = 0xFFFD;
      }
    } else if (extra < 0) {
      cp = 0xFFFD;
    }
    i += used;
    if (cp >= 0x10000) {
      // Splits into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper ten bits give
      // D83D and lower ten DE00.
      cp -= 0x10000;
      if (!put(0xD800 | (cp >> 10)) || !put(0xDC00 | (cp & 0x3FF))) return -1;
    } else if (!put(cp)) {
      return -1;
    }
  }
  if (out) {
    // Reached only when outSize leaves no room even for the terminator, as with empty text and a
    // size of 0.
    if (written >= outSize) return -1;
    out[written] = 0;
  }
  return written;
}

int64_t WideToNarrow(const wchar* s, int64_t count, char* out, int64_t outSize) {
  // Counts or writes like NarrowToWide, but in bytes; a negative count again means up to the
  // terminator.
  if (!s) return -1;
  int64_t length = count;
  if (length < 0) {
    length = 0;
    while (s[length]) ++length;
  }
  int64_t written = 0;
  uint8_t bytes[4];
  for (int64_t i = 0; i < length; ++i) {
    uint32_t cp = s[i];
    // A pair is joined only if its second half lies within the counted text; a high surrogate at
    // the very end is treated as a lone one.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      // The low half has been used, so the loop must not meet it again.
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate
    }
    int n;
    // Chooses the shortest form. The lead byte carries the top bits and each further byte six
    // more: U+20AC becomes E2 82 AC.
    if (cp < 0x80) { bytes[0] = static_cast<uint8_t>(cp); n = 1; }
    else if (cp < 0x800) { bytes[0] = static_cast<uint8_t>(0xC0 | (cp >> 6)); bytes[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F)); n = 2; }
    else if (cp < 0x10000) {
      bytes[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
      bytes[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
      bytes[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      n = 3;
    } else {
      bytes[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
      bytes[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
      bytes[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
      bytes[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
      n = 4;
    }
    if (out) {
      // Tests for the whole character and the terminator before copying, so no sequence is ever
      // written in part.
      if (written + n >= outSize) return -1;
      memcpy(out + written, bytes, static_cast<size_t>(n));
    }
    written += n;
  }
  if (out) {
    if (written >= outSize) return -1;
    out[written] = 0;
  }
  return written;
}

}  // namespace zp
