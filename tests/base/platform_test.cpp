// The platform seam and the runtime's system helpers: memory probes, temporary names,
// folder scans, full-path module loading and the folder check.
#ifdef _WIN32
#include <windows.h>  // before the platform header (FreeModule)
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base_test_util.h"

using zbt::WStr;

namespace {

// Three pages: read-write, read-only, inaccessible.
struct ProbePages {
  uint8_t* base = nullptr;
  size_t page = 0;
  // All three pages come from one mapping, so a probed range can run from one protection into the
  // next. The mapping starts read-write and the later pages are then restricted.
  ProbePages() {
#ifdef _WIN32
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    page = si.dwPageSize;
    base = static_cast<uint8_t*>(VirtualAlloc(nullptr, 3 * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD old;
    VirtualProtect(base + page, page, PAGE_READONLY, &old);
    VirtualProtect(base + 2 * page, page, PAGE_NOACCESS, &old);
#else
    page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    base = static_cast<uint8_t*>(mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base + page, page, PROT_READ);
    mprotect(base + 2 * page, page, PROT_NONE);
#endif
  }
  ~ProbePages() {
#ifdef _WIN32
    // MEM_RELEASE requires a size of 0 and frees the whole reservation, whatever the protection of
    // its pages.
    VirtualFree(base, 0, MEM_RELEASE);
#else
    munmap(base, 3 * page);
#endif
  }
};

TEST(Platform, MemoryProbesFollowPagePermissions) {
  ProbePages p;
  ASSERT_NE(p.base, nullptr);
  // Offsets count from base. With 4096-byte pages, the case at page - 8 covers bytes 4088 to 4103:
  // the second half is read-only, so the read probe passes and the write probe fails for the whole
  // range.
  struct Case {
    size_t offset, size;
    bool readable, writable;
  } cases[] = {
      {0, 16, true, true},
      {0, p.page, true, true},
      {p.page - 8, 16, true, false},   // runs into the read-only page
      {p.page, p.page, true, false},
      {p.page + p.page / 2, p.page, false, false},  // runs into the inaccessible page
      {2 * p.page, 1, false, false},
      {0, 0, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zp::IsReadable(p.base + c.offset, c.size), c.readable) << "offset " << c.offset << " size " << c.size;
    EXPECT_EQ(zp::IsWritable(p.base + c.offset, c.size), c.writable) << "offset " << c.offset << " size " << c.size;
  }
  EXPECT_FALSE(zp::IsReadable(nullptr, 4));
  // Memory outside the mapping made above, to show the probes work on ordinary storage as well.
  int onStack = 0;
  EXPECT_TRUE(zp::IsWritable(&onStack, sizeof onStack));
}

TEST(Platform, TempFileNamesAreUniqueCreatedAndShaped) {
  WStr folder = zbt::TempFolder();
  ASSERT_GT(folder.size(), 0u);
  // The other tests append a leaf name straight to this folder, with no separator of their own.
  EXPECT_EQ(folder.units[folder.size() - 1], '\\') << "the folder ends in a backslash";
  std::set<std::vector<zb_wchar>> seen;
  for (int i = 0; i < 20; ++i) {
    zb_wchar name[260];
    // The prefix is longer than three characters on purpose: only "zor" may reach the name.
    ASSERT_EQ(zp::TempFileName(folder.c(), WStr(u"zorlonger").c(), name, 260), ZB_RC_OK);
    WStr w(name);
    ASSERT_TRUE(zp::FileExists(name)) << "created";
    // <folder>zorXXXX.tmp: three prefix characters and four hexadecimal digits.
    ASSERT_EQ(w.size(), folder.size() + 11) << w.Narrow();
    // Leaf layout: 0 to 2 prefix, 3 to 6 digits, 7 to 10 ".tmp", hence the 11 units added to the
    // folder.
    const zb_wchar* leaf = name + folder.size();
    EXPECT_EQ(WStr(leaf).Narrow().substr(0, 3), "zor");
    EXPECT_EQ(WStr(leaf + 7), WStr(u".tmp"));
    for (int k = 3; k < 7; ++k) EXPECT_TRUE(isxdigit(leaf[k])) << w.Narrow();
    EXPECT_TRUE(seen.insert(w.units).second) << "unique: " << w.Narrow();
    zp::File* f = nullptr;
    ASSERT_EQ(zp::OpenFile(name, zp::kOpenExisting, ZB_IO_READ, false, &f), ZB_RC_OK);
    // Starts at 1 so that the 0 expected below must have been written by the call.
    uint64_t size = 1;
    EXPECT_EQ(zp::GetFileSize(f, &size), ZB_RC_OK);
    EXPECT_EQ(size, 0u) << "empty";
    zp::CloseFile(f);
  }
  // Deleted only after the loop: while the earlier files exist, each new name has to avoid them.
  for (const auto& units : seen) EXPECT_EQ(zp::DeletePath(units.data()), ZB_RC_OK);
}

TEST(Platform, FolderScanMatchesTheMaskWithoutCase) {
  // Files named after a fresh temporary file, so parallel runs do not meet.
  WStr folder = zbt::TempFolder();
  WStr stem = zbt::NewTempFile();
  // The first seven characters leave out ".tmp" and serve as a stem for the names below.
  std::string leaf = WStr(stem.c() + folder.size()).Narrow().substr(0, 7);  // zbtXXXX
  // Widens character by character, which is right only for ASCII names like these.
  auto W = [](const std::string& s) {
    std::u16string u(s.begin(), s.end());
    return WStr(u.c_str());
  };
  const char* names[] = {"_a.dll", "_B.DLL", "_c.dllx", "_d.txt"};
  for (const char* n : names) {
    zp::File* f = nullptr;
    ASSERT_EQ(zp::OpenFile((folder + W(leaf + n)).c(), zp::kCreateNew, ZB_IO_WRITE, false, &f), ZB_RC_OK) << n;
    zp::CloseFile(f);
  }
  std::set<std::string> found;
  zp::FolderScan* scan = nullptr;
  zp::FolderEntry entry;
  // The lower-case mask has to take _B.DLL and reject _c.dllx, where the extension merely begins
  // with dll. The underscore keeps the stem's own .tmp file out.
  WStr mask = W(leaf + "_*.dll");
  // FirstEntry opens the scan and fills the first entry, NextEntry refills the same entry, and
  // CloseScan ends the scan after the last one.
  for (bool more = zp::FirstEntry(folder.c(), mask.c(), &scan, &entry); more; more = zp::NextEntry(scan, &entry)) {
    EXPECT_FALSE(entry.isDirectory);
    found.insert(WStr(entry.name).Narrow());
  }
  zp::CloseScan(scan);
  EXPECT_EQ(found, (std::set<std::string>{leaf + "_a.dll", leaf + "_B.DLL"}));
  for (const char* n : names) zp::DeletePath((folder + W(leaf + n)).c());
  zp::DeletePath(stem.c());
  EXPECT_FALSE(zp::FirstEntry(folder.c(), W(leaf + "_none*").c(), &scan, &entry));
  // A scan without a match leaves no handle, so there is nothing to close here.
  EXPECT_EQ(scan, nullptr);
}

TEST(SecureLoadLibrary, OnlyFullPaths) {
  zb_wchar self[1024];
  // The address of a runtime function identifies the module that holds it, whatever its file is
  // called.
  ASSERT_GT(zp::ModulePathOf(reinterpret_cast<const void*>(&MKallocI), self, 1024), 0u);
  void* module = SecureLoadLibrary(self, nullptr);
  ASSERT_NE(module, nullptr) << "the runtime by its own full path: " << WStr(self).Narrow();
  // Equal addresses show that the load returned the module already in use, not a second copy.
  EXPECT_EQ(zp::ModuleSymbol(module, "MKallocI"), reinterpret_cast<void*>(&MKallocI));
  zp::FreeModule(module);

  // The bare name of the same module, relative forms and nothing at all are refused.
  const zb_wchar* leaf = self;
  // Ends with leaf just after the last backslash, which is the bare file name.
  for (const zb_wchar* p = self; *p; ++p)
    if (*p == '\\') leaf = p + 1;
  EXPECT_EQ(SecureLoadLibrary(leaf, nullptr), nullptr) << WStr(leaf).Narrow();
  EXPECT_EQ(SecureLoadLibrary((WStr(u".\\") + WStr(leaf)).c(), nullptr), nullptr);
  EXPECT_EQ(SecureLoadLibrary(WStr(u"").c(), nullptr), nullptr);
  EXPECT_EQ(SecureLoadLibrary(nullptr, nullptr), nullptr);
}

TEST(CheckPath, WritableFoldersOnly) {
  WStr folder = zbt::TempFolder();
  // A usable folder gives 0; the refusals below are negative.
  EXPECT_EQ(_CheckPath(folder.c(), -1), 0);
  WStr file = zbt::NewTempFile();
  EXPECT_LT(_CheckPath(file.c(), -1), 0) << "a file is not a folder";
  zp::DeletePath(file.c());
  EXPECT_LT(_CheckPath((folder + WStr(u"no-such-folder-zbt\\")).c(), -1), 0);
  EXPECT_LT(_CheckPath(WStr(u"").c(), -1), 0);
  EXPECT_LT(_CheckPath(nullptr, -1), 0);
}

}  // namespace
