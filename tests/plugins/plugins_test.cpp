// The plug-in scan as a host sees it: this binary runs in bin/plugtest/ beside a copy of
// the libraries, the good test plug-in (zorpitest) and the plug-ins the registry must
// refuse (refused.c). Also checks the test plug-in's own handlers, which later load and
// save tests build on.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zorlib40.h"
#include "zorplugin40.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// The array reference takes exactly four characters and the terminator, so a shorter name must be
// padded, as in "BMP ", or it does not compile.
constexpr uint32_t Id(const char (&s)[5]) { return ZORPI_FOURCC(s[0], s[1], s[2], s[3]); }

std::string IdText(uint32_t id) {
  std::string s(4, ' ');
  // The first character comes from the top byte: shifts of 24, 16, 8 and 0 turn 0x424D5020 into
  // "BMP ".
  for (int i = 0; i < 4; ++i) s[i] = char(id >> (24 - 8 * i));
  return s;
}

std::map<uint32_t, uint32_t> FormatIndexById() {
  std::map<uint32_t, uint32_t> m;
  // Tests look formats up by ID because a plug-in's index depends on the order in which the folder
  // was scanned. If an ID came twice, the later index would win.
  for (uint32_t i = 0; i < IMG_GetSupportedFormatsCount(); ++i) {
    uint32_t id = 0;
    EXPECT_EQ(IMG_GetFormatID(i, &id), RC_OK);
    m[id] = i;
  }
  return m;
}

// The platform's file name of a plug-in called `name`.
std::string PluginFile(const std::string& name) {
#ifdef _WIN32
  return name + ".dll";
#else
  return "lib" + name + ".so";
#endif
}

std::string OwnFolder() {
#ifdef _WIN32
  char path[MAX_PATH];
  // The returned length n bounds the string. The result of this function keeps its trailing
  // separator, so callers append a file name directly.
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.find_last_of("\\/") + 1);
#else
  char path[PATH_MAX];
  // readlink does not terminate the text, so its length is needed to build the string. On failure
  // the string is empty, find_last_of gives npos, npos + 1 wraps to 0 and the function returns an
  // empty folder.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string s(path, n > 0 ? size_t(n) : 0);
  return s.substr(0, s.find_last_of('/') + 1);
#endif
}

// Whether the process has the plug-in loaded right now (without loading it).
bool IsLoaded(const std::string& name) {
#ifdef _WIN32
  // GetModuleHandleA finds only modules that are already loaded and adds no reference, so there is
  // nothing to give back.
  return GetModuleHandleA(PluginFile(name).c_str()) != nullptr;
#else
  // RTLD_NOLOAD yields a handle only if the library is already loaded, but that handle counts as a
  // reference. Without the dlclose the check itself would keep the plug-in loaded.
  void* h = dlopen((OwnFolder() + PluginFile(name)).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
#endif
}

TEST(PluginScan, BuiltinsComeFirstThenTheAcceptedPluginFormats) {
  const uint32_t builtins[] = {Id("BMP "), Id("WMF "), Id("AMF "), Id("EMF ")};
  uint32_t count = IMG_GetSupportedFormatsCount();
  // This must stop the test when it fails: the loop below reads indexes 0 to 3, and the plug-in
  // formats are taken from index 4 on.
  ASSERT_GE(count, 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t id = 0;
    ASSERT_EQ(IMG_GetFormatID(i, &id), RC_OK);
    EXPECT_EQ(id, builtins[i]) << "format " << i << ": have " << IdText(id) << ", want " << IdText(builtins[i]);
  }
  // The folder scan's order is the file system's, so the plug-in formats are sorted
  // here. Each comes once: the decoy copy "...dllx" (".sox") is not loaded.
  std::vector<std::string> plugins;
  for (uint32_t i = 4; i < count; ++i) {
    uint32_t id = 0;
    IMG_GetFormatID(i, &id);
    plugins.push_back(IdText(id));
  }
  std::sort(plugins.begin(), plugins.end());
  // The whole list is compared, so a format from a refused module, a second copy of an accepted
  // one and a missing one all fail here.
  EXPECT_EQ(plugins, (std::vector<std::string>{"BARE", "FILL", "THRD", "ZTST"}));
}

TEST(PluginScan, RefusedModulesAreUnloadedAndAcceptedOnesStay) {
  // Nothing in this test asks for formats, and IsLoaded loads nothing, so the scan must already
  // have run in this process, as it does in the test above. The two positive checks come first
  // because a broken IsLoaded that always said no would satisfy all the negative ones.
  EXPECT_TRUE(IsLoaded("zorpitest")) << "the accepted plug-in must stay loaded (and this check must work)";
  EXPECT_TRUE(IsLoaded("zorpinofill")) << "a module with one good format is accepted";
  EXPECT_FALSE(IsLoaded("zorpilowver")) << "interface version 0x30000 is refused";
  EXPECT_FALSE(IsLoaded("zorpinoentry")) << "a library without fmt_GetDllInfo is unloaded";
  EXPECT_FALSE(IsLoaded("ZORPIXMF")) << "the reserved name is never loaded, in any letter case";
}

// zorpithread's init starts a thread and waits for it, which cannot work while the
// system's loader lock is held: the scan must run outside the library's load hook.
TEST(PluginScan, APluginWhoseStartUpRunsAThreadIsLoaded) {
  // Building the map queries the format count, which triggers the scan if it has not run yet in
  // this process.
  auto index = FormatIndexById();
  EXPECT_TRUE(index.count(Id("THRD"))) << "its init failed: the thread it started did not run";
  EXPECT_TRUE(IsLoaded("zorpithread"));
}

// The child half of the test below: the plug-ins are loaded only by the first query,
// then the process ends with them loaded. Skipped unless started by that test.
TEST(PluginScan, ChildExitsWithPluginsLoaded) {
  if (!getenv("ZORPITHREAD_DONE_FILE")) GTEST_SKIP() << "runs only as the child of AProcessEndsCleanlyWithPluginsLoaded";
  // This has to stay ahead of the count query, which does the loading. It can hold because the
  // parent's filter selects this test alone, so no earlier test has scanned.
  EXPECT_FALSE(IsLoaded("zorpitest")) << "no plug-in is loaded before the first query";
  EXPECT_GT(IMG_GetSupportedFormatsCount(), 4u);
  EXPECT_TRUE(IsLoaded("zorpitest"));
  EXPECT_TRUE(IsLoaded("zorpithread"));
}

TEST(PluginScan, AProcessEndsCleanlyWithPluginsLoaded) {
  // The variable marks the child. Without this check, a child started with a wider filter would
  // start children of its own.
  if (getenv("ZORPITHREAD_DONE_FILE")) GTEST_SKIP() << "the child";
  const std::string marker = OwnFolder() + "zorpithread-done.txt";
  // A marker left over from an earlier run would look like a call of the done function, so it is
  // removed before the child starts.
  remove(marker.c_str());
  const std::string filter = "--gtest_filter=PluginScan.ChildExitsWithPluginsLoaded";
  // The value stays at a failing -1 unless a real exit code replaces it.
  int exitCode = -1;
#ifdef _WIN32
  // The child inherits this process's environment, as CreateProcessA gets no block of its own, so
  // the variable is set here for a moment. It is cleared right after the start and before the
  // ASSERT that may leave the test; otherwise later tests would take this process for the child.
  SetEnvironmentVariableA("ZORPITHREAD_DONE_FILE", marker.c_str());
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string command;  // "self" --gtest_filter=...
  // The path is quoted because it may contain spaces. The command line is passed through data()
  // since the parameter is not const.
  command.append(1, '"').append(self).append("\" ").append(filter);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  const BOOL started = CreateProcessA(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableA("ZORPITHREAD_DONE_FILE", nullptr);
  ASSERT_TRUE(started);
  const DWORD waited = WaitForSingleObject(pi.hProcess, 60000);
  EXPECT_EQ(waited, WAIT_OBJECT_0) << "the child hangs";
  // A child that hangs is ended here, so it does not outlive the test and keep the plug-in files
  // in use. Its exit code then fails the check below.
  if (waited != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  exitCode = int(code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
#else
  const std::string self = OwnFolder() + "test_plugins";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // This runs in the forked child, so the parent's environment is never touched and needs no
    // clean-up.
    setenv("ZORPITHREAD_DONE_FILE", marker.c_str(), 1);
    execl(self.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl failed. _exit skips the exit handlers and stdio buffers copied from
    // the parent, and 127 makes the exit code check fail.
    _exit(127);
  }
  int status = 0;
  pid_t done = 0;
  // With WNOHANG waitpid gives 0 while the child still runs. 600 rounds of 100 ms allow it 60
  // seconds, after which `done` is still 0.
  for (int waited = 0; waited < 600 && (done = waitpid(child, &status, WNOHANG)) == 0; ++waited) usleep(100000);
  EXPECT_EQ(done, child) << "the child hangs";
  if (done != child) {
    kill(child, SIGKILL);
    // The second, blocking wait reaps the killed child, so no zombie is left behind, and fills in
    // `status` for the line that reads it.
    waitpid(child, &status, 0);
  }
  // A child ended by a signal has no exit code. It becomes -1, so a crash during shutdown fails
  // the test even if all the child's checks had passed.
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  EXPECT_EQ(exitCode, 0) << "the child's own tests passed and it ended without a fault";
#ifdef _WIN32
  FILE* f = fopen(marker.c_str(), "r");
  EXPECT_EQ(f, nullptr) << "at process exit a plug-in's done function is not called";
  if (f) fclose(f);
#endif
  remove(marker.c_str());
}

TEST(PluginScan, FlagsAreComputedFromTheHandlers) {
  auto index = FormatIndexById();
  // The ASSERT guards the index[...] lookups below: operator[] on a missing ID would insert index
  // 0, and the test would then examine the first built-in format.
  ASSERT_TRUE(index.count(Id("ZTST")) && index.count(Id("FILL")));
  uint32_t flags = 0;
  ASSERT_EQ(IMG_GetFormatFlags(index[Id("ZTST")], &flags), RC_OK);
  // Every handler set, no vector handlers: the module's own vector bit is cleared and its
  // bit 0x1 passes through.
  uint32_t want = 0x1 | IMG_FORMAT_READ | IMG_FORMAT_WRITE | IMG_FORMAT_DELETE_PAGES | IMG_FORMAT_MOVE_PAGES | IMG_FORMAT_INSERT_PAGES | IMG_FORMAT_MULTIPAGE;
  EXPECT_EQ(flags, want) << std::hex << "have 0x" << flags << ", want 0x" << want;
  // The comparison is for equality, so any bit beyond reading, such as one for saving, fails as
  // well.
  ASSERT_EQ(IMG_GetFormatFlags(index[Id("FILL")], &flags), RC_OK);
  EXPECT_EQ(flags, IMG_FORMAT_READ);
}

TEST(PluginScan, PluginSaveParametersDriveTheCorrection) {
  auto index = FormatIndexById();
  ASSERT_TRUE(index.count(Id("ZTST")));
  HPAGE page = nullptr;
  ASSERT_EQ(IMG_PageCreateNew(4, 2, PF_RGB24, 0, &page), RC_OK);
  const uint32_t level = IMG_KEY('L', 'E', 'V', 'L');
  ASSERT_EQ(IMG_PageFillDefaultFormatParams(page, index[Id("ZTST")]), RC_OK);
  int32_t v = 0;
  EXPECT_EQ(IMG_PageGetFormatLongParameter(page, IMG_KEY_FORMAT, &v), RC_OK);
  // Parameters are stored as signed 32-bit values, so the ID is cast back before it is compared.
  EXPECT_EQ(uint32_t(v), Id("ZTST"));
  EXPECT_EQ(IMG_PageGetFormatLongParameter(page, IMG_KEY_IMAGE_TYPE, &v), RC_OK);
  EXPECT_EQ(v, 16) << "24-bit pages save as image type 16 by the read table";
  EXPECT_EQ(IMG_PageGetFormatLongParameter(page, level, &v), RC_OK);
  EXPECT_EQ(v, 5) << "the description's default";

  struct Case {
    int32_t given, want;
  } cases[] = {{3, 3}, {9, 9}, {10, 5}, {-1, 5}};
  for (const Case& c : cases) {
    // The value is set anew for each case because the correction overwrites it in the page.
    ASSERT_EQ(IMG_PageSetFormatLongParameter(page, level, c.given), RC_OK);
    ASSERT_EQ(IMG_PageCorrectFormatParams(page, index[Id("ZTST")]), RC_OK);
    EXPECT_EQ(IMG_PageGetFormatLongParameter(page, level, &v), RC_OK);
    EXPECT_EQ(v, c.want) << "LEVL " << c.given << " (bounds 0..9): have " << v << ", want " << c.want;
  }
  IMG_PageDestroy(page);
}

TEST(PluginScan, AFourByteBlockWithoutDescriptionsGoesOnToTheImageType) {
  // 'BARE' answers fillParams with its 4-byte count of 0 and nothing else.
  auto index = FormatIndexById();
  ASSERT_TRUE(index.count(Id("BARE")));
  const uint32_t bare = index[Id("BARE")];
  // A null buffer asks for the size alone. The 4 is the size of the count, which is the whole
  // block for this plug-in.
  ASSERT_EQ(IMG_GetFormatSaveParams(bare, nullptr, 0), 4u);
  // The cases show which source wins. A type listed in the write table is replaced first, so 7
  // gives 9 although a 24-bit page would give 16. Type 3 is not listed, so the page's format
  // decides through the read table. A gray page is not in that table either and gets saveKind.
  struct Case {
    const char* what;
    uint32_t pageFormat;
    int32_t givenType;  // 0: none set
    bool fillDefaults;
    int32_t wantType;
  } cases[] = {
      {"fill defaults, 24-bit page: the read table", PF_RGB24, 0, true, 16},
      {"fill defaults, 8-bit gray page: saveKind", PF_GRAY8, 0, true, 21},
      {"correct, type 7: the write table's substitute", PF_RGB24, 7, false, 9},
      {"correct, type 3 without substitute: the read table", PF_RGB24, 3, false, 16},
  };
  for (const Case& c : cases) {
    HPAGE page = nullptr;
    ASSERT_EQ(IMG_PageCreateNew(4, 2, c.pageFormat, 0, &page), RC_OK);
    const uint32_t other = IMG_KEY('O', 'T', 'H', 'R');
    // An entry the format knows nothing about. Filling the defaults drops it and correcting keeps
    // it, which is what the counts 2 and 3 at the end of the loop check.
    ASSERT_EQ(IMG_PageSetFormatLongParameter(page, other, 42), RC_OK);
    if (c.givenType) {
      ASSERT_EQ(IMG_PageSetFormatLongParameter(page, IMG_KEY_IMAGE_TYPE, c.givenType), RC_OK);
    }
    ASSERT_EQ(c.fillDefaults ? IMG_PageFillDefaultFormatParams(page, bare) : IMG_PageCorrectFormatParams(page, bare), RC_OK) << c.what;
    int32_t v = 0;
    EXPECT_EQ(IMG_PageGetFormatLongParameter(page, IMG_KEY_FORMAT, &v), RC_OK) << c.what;
    EXPECT_EQ(uint32_t(v), Id("BARE")) << c.what;
    EXPECT_EQ(IMG_PageGetFormatLongParameter(page, IMG_KEY_IMAGE_TYPE, &v), RC_OK) << c.what;
    EXPECT_EQ(v, c.wantType) << c.what;
    uint32_t count = 0;
    IMG_PageGetFormatParamsCount(page, &count);
    EXPECT_EQ(count, c.fillDefaults ? 2u : 3u) << c.what << ": 'FMT ', 'ITYP' (and the host's own entry when correcting)";
    IMG_PageDestroy(page);
  }
}

// ---- The test plug-in's handlers, called directly ------------------------------------

struct Plugin {
  void* library = nullptr;
  // The structures start zeroed, so a handler that the module does not set stays null.
  FormatModule module{};
  FormatEntry entry{};
  FormatHandlers handlers{};
  VectorPageHandlers pageHandlers{};

  // Gets the handlers straight from the module, without the registry. If the scan has loaded the
  // plug-in already, this only adds a reference to it.
  bool Load() {
    std::string path = OwnFolder() + PluginFile("zorpitest");
    void* symbol;
#ifdef _WIN32
    library = LoadLibraryA(path.c_str());
    symbol = library ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), "fmt_GetDllInfo")) : nullptr;
#else
    library = dlopen(path.c_str(), RTLD_NOW);
    symbol = library ? dlsym(library, "fmt_GetDllInfo") : nullptr;
#endif
    if (!symbol) return false;
    // The sizes must be filled in before the calls, since a module may refuse a structure smaller
    // than it expects, as the 'BARE' plug-in does.
    module.size = ZORPI_MODULE_SIZE;
    entry.size = ZORPI_ENTRY_SIZE;
    handlers.size = ZORPI_HANDLERS_SIZE;
    pageHandlers.size = ZORPI_VECTOR_HANDLERS_SIZE;
    // The order matters: `describe` is a pointer that the entry function fills in, and && keeps it
    // from being called when that function fails.
    return reinterpret_cast<FMT_GETDLLINFO_FN>(symbol)(&module, 0) == RC_OK && module.describe(0, &entry, &handlers, &pageHandlers) == RC_OK;
  }
  // The handlers point into the library, so everything made through them must be gone by now. The
  // tests declare their Plugin first for that reason: locals are destroyed in reverse order, so it
  // goes last.
  ~Plugin() {
#ifdef _WIN32
    if (library) FreeLibrary(static_cast<HMODULE>(library));
#else
    if (library) dlclose(library);
#endif
  }
};

// A page as a module sees it, with its own parameter list and pixel store.
struct TestPage {
  PageContent content{};
  FormatParamList params{};
  TestPage(uint32_t width, uint32_t height, uint32_t format, uint32_t bpp) {
    content.format = format;
    content.sourceIndex = -1;
    // The content points to this object's own list, so a copied or moved TestPage would still
    // refer to the old one. Lists of pages therefore hold them by unique_ptr.
    content.params = &params;
    content.bitmapInfo.biWidth = int32_t(width);
    content.bitmapInfo.biHeight = int32_t(height);
    content.bitmapInfo.biBitCount = uint16_t(bpp);
  }
  // Width, height and bit count must be set before this call. For a page being read they come from
  // readPageInfo, so it has to run first.
  bool MakeStore() {
    content.frameBuffer = DMemFrameBuffer_New();
    return content.frameBuffer && content.frameBuffer->InitStore(uint32_t(content.bitmapInfo.biWidth), uint32_t(content.bitmapInfo.biHeight), content.bitmapInfo.biBitCount, 4) == RC_OK;
  }
  std::vector<uint8_t> Row(uint32_t y) {
    DBitsData bits;
    ZRESULT rc = RC_OK;
    uint8_t* p = content.frameBuffer->LockRow(y, ZB_LOCK_READ, &bits, &rc);
    // The row is copied before it is unlocked, as the pointer is good only during the lock. The
    // length leaves out padding: 5 pixels of 8 bits give (40 + 7) / 8 = 5 bytes.
    std::vector<uint8_t> row(p, p + (uint64_t(content.bitmapInfo.biWidth) * content.bitmapInfo.biBitCount + 7) / 8);
    content.frameBuffer->UnlockRow(&bits);
    return row;
  }
  ~TestPage() {
    zb_Release(content.frameBuffer);
    MKfree(params.entries);
  }
};

// Rows of a page as a save's row source hands them out: row y of page p is filled with
// the byte 16 * p + y.
struct Rows {
  uint32_t page, next = 0, rowBytes;
  std::vector<uint8_t> row;
  // The source carries this object's address as its context, so a Rows must stay where it was
  // built.
  FormatRowSource source{this, &NextRow};
  Rows(uint32_t p, uint32_t bytes) : page(p), rowBytes(bytes), row(bytes) {}
  static ZRESULT ZB_CALL NextRow(void* context, const uint8_t** out) {
    Rows* r = static_cast<Rows*>(context);
    // Each call moves on by one row and refills the same buffer, so a row handed out is valid only
    // until the next call. Row 1 of page 5 is filled with 81. With more than 16 rows, a page's
    // bytes would run into those of the next page.
    std::fill(r->row.begin(), r->row.end(), uint8_t(16 * r->page + r->next++));
    *out = r->row.data();
    return RC_OK;
  }
};

// Writes pages of the given widths (gray, 2 rows each) into the stream through `write`.
template <class Write>
ZRESULT WritePages(const std::vector<uint32_t>& widths, uint32_t firstMarker, Write write) {
  // The two unique_ptr lists own the pages and row sources, while the arrays passed to `write`
  // hold plain pointers to them. Everything is freed on return, so `write` must finish its work
  // before it returns.
  std::vector<std::unique_ptr<TestPage>> pages;
  std::vector<std::unique_ptr<Rows>> rows;
  std::vector<PageContent*> targets;
  std::vector<FormatRowSource*> sources;
  for (size_t i = 0; i < widths.size(); ++i) {
    pages.push_back(std::make_unique<TestPage>(widths[i], 2, PF_GRAY8, 8));
    // The marker counts up with the page: widths {3, 5} from marker 0 give first rows filled with
    // 0 and 16.
    rows.push_back(std::make_unique<Rows>(uint32_t(firstMarker + i), widths[i]));
    targets.push_back(&pages.back()->content);
    sources.push_back(&rows.back()->source);
  }
  return write(targets.data(), sources.data(), uint32_t(widths.size()));
}

// Widths of the pages of a file, and the marker of each page's first row.
std::vector<std::pair<uint32_t, uint8_t>> ReadPages(const Plugin& p, DSIO* stream, bool all) {
  std::vector<std::pair<uint32_t, uint8_t>> result;
  void* handle = nullptr;
  uint32_t count = 0;
  // A failure gives an empty list, which then differs from the pages the caller expects.
  if (p.handlers.create(FMT_CREATE_READ, &handle) != RC_OK) return result;
  // Writing leaves the stream at some other position, so it is set back to the start before the
  // format is probed.
  stream->Seek(0, ZB_SEEK_SET, nullptr);
  if (p.handlers.probe(stream) == FMT_PROBE_CERTAIN && p.handlers.open(handle, stream, &count) == RC_OK) {
    std::vector<std::unique_ptr<TestPage>> pages;
    std::vector<PageContent*> contents;
    // One null operation list per page: nothing is to be done to the pixels while decoding.
    std::vector<FormatOperationList*> ops(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
      // The page starts without dimensions. readPageInfo supplies them, and only then can the
      // store be made that the decoder writes into.
      pages.push_back(std::make_unique<TestPage>(0, 0, 0, 0));
      EXPECT_EQ(p.handlers.readPageInfo(handle, i, stream, &pages[i]->content), RC_OK);
      EXPECT_TRUE(pages[i]->MakeStore());
      contents.push_back(&pages[i]->content);
    }
    if (all) {
      // Both ways of decoding fill the same stores, so the caller can compare their results with
      // one expected list.
      EXPECT_EQ(p.handlers.decodeAll(handle, count, stream, contents.data(), ops.data(), nullptr), RC_OK);
    } else {
      for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(p.handlers.decodePage(handle, i, stream, contents[i], nullptr, nullptr), RC_OK);
    }
    // The first byte of row 0 is 16 times the page's marker, which identifies a page even after it
    // has been moved.
    for (auto& page : pages) result.push_back({uint32_t(page->content.bitmapInfo.biWidth), page->Row(0)[0]});
  }
  // The handle is closed whether or not the file could be opened, because it was created before
  // either attempt.
  p.handlers.close(handle);
  return result;
}

using PageList = std::vector<std::pair<uint32_t, uint8_t>>;

TEST(TestPlugin, SavedPagesReadBackByPageAndAllAtOnce) {
  Plugin p;
  ASSERT_TRUE(p.Load());
  DSIO* stream = nullptr;
  ASSERT_EQ(DMemoryBlock_Create(&stream), RC_OK);
  // A plain save is called with a null handle, unlike the insert, move and delete handlers in the
  // next test.
  ASSERT_EQ(WritePages({3, 5}, 0, [&](PageContent* const* t, FormatRowSource* const* r, uint32_t n) { return p.handlers.save(nullptr, stream, t, r, n, nullptr); }), RC_OK);
  EXPECT_EQ(ReadPages(p, stream, false), (PageList{{3, 0}, {5, 16}}));
  EXPECT_EQ(ReadPages(p, stream, true), (PageList{{3, 0}, {5, 16}}));

  // The second row of page 1, and what readPageInfo reports.
  void* handle = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(p.handlers.create(FMT_CREATE_READ, &handle), RC_OK);
  ASSERT_EQ(p.handlers.open(handle, stream, &count), RC_OK);
  TestPage page(0, 0, 0, 0);
  ASSERT_EQ(p.handlers.readPageInfo(handle, 1, stream, &page.content), RC_OK);
  EXPECT_EQ(page.content.format, PF_GRAY8);
  int32_t id = 0;
  EXPECT_TRUE(zorpi_ParamGetLong(&page.params, FMT_KEY_FORMAT, &id));
  EXPECT_EQ(uint32_t(id), Id("ZTST"));
  ASSERT_TRUE(page.MakeStore());
  ASSERT_EQ(p.handlers.decodePage(handle, 1, stream, &page.content, nullptr, nullptr), RC_OK);
  // Row 1 of page 1 holds 16 * 1 + 1 = 17 in each of its 5 bytes.
  EXPECT_EQ(page.Row(1), std::vector<uint8_t>(5, 17));
  p.handlers.close(handle);
  zb_Release(stream);
}

TEST(TestPlugin, InsertDeleteAndMoveRewriteThePageOrder) {
  Plugin p;
  ASSERT_TRUE(p.Load());
  DSIO* stream = nullptr;
  ASSERT_EQ(DMemoryBlock_Create(&stream), RC_OK);
  void* handle = nullptr;
  ASSERT_EQ(p.handlers.create(FMT_CREATE_WRITE, &handle), RC_OK);
  // `position` is the index the first new page gets; pages from there on move back.
  auto insert = [&](std::vector<uint32_t> widths, uint32_t marker, uint32_t position) {
    return WritePages(widths, marker, [&](PageContent* const* t, FormatRowSource* const* r, uint32_t n) { return p.handlers.insertPages(handle, position, stream, t, r, n, nullptr); });
  };
  // Into an empty stream insertion is a save; then one page in the middle.
  ASSERT_EQ(insert({1, 2, 3}, 0, 0), RC_OK);
  ASSERT_EQ(insert({9}, 5, 1), RC_OK);
  // The page with marker 5 shows as 5 * 16 = 80. It takes index 1, and the old pages 1 and 2
  // follow with their contents unchanged.
  EXPECT_EQ(ReadPages(p, stream, false), (PageList{{1, 0}, {9, 80}, {2, 16}, {3, 32}}));
  // Pages 2..3 (widths 2, 3) before page 0.
  ASSERT_EQ(p.handlers.movePages(handle, 2, 2, 0, stream, nullptr), RC_OK);
  EXPECT_EQ(ReadPages(p, stream, false), (PageList{{2, 16}, {3, 32}, {1, 0}, {9, 80}}));
  // The arguments are the first page and a count: pages 1 and 2, of widths 3 and 1, go, leaving
  // the outer two.
  ASSERT_EQ(p.handlers.deletePages(handle, 1, 2, stream, nullptr), RC_OK);
  EXPECT_EQ(ReadPages(p, stream, false), (PageList{{2, 16}, {9, 80}}));
  EXPECT_NE(p.handlers.deletePages(handle, 0, 2, stream, nullptr), RC_OK) << "deleting every page is refused";
  // Two pages are left at this point, so target 3 lies beyond even the position after the last
  // one.
  EXPECT_NE(p.handlers.movePages(handle, 0, 1, 3, stream, nullptr), RC_OK) << "a target past the end is refused";
  p.handlers.close(handle);
  zb_Release(stream);
}

TEST(TestPlugin, TruncatedFilesAreRefusedByOpen) {
  Plugin p;
  ASSERT_TRUE(p.Load());
  DSIO* stream = nullptr;
  ASSERT_EQ(DMemoryBlock_Create(&stream), RC_OK);
  ASSERT_EQ(WritePages({4}, 0, [&](PageContent* const* t, FormatRowSource* const* r, uint32_t n) { return p.handlers.save(nullptr, stream, t, r, n, nullptr); }), RC_OK);
  // A single missing byte at the end is the smallest cut there is, and open must already notice it
  // without waiting for a decode.
  ASSERT_EQ(stream->SetNewSize(stream->GetDataSize() - 1), RC_OK);
  void* handle = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(p.handlers.create(FMT_CREATE_READ, &handle), RC_OK);
  EXPECT_TRUE(ZB_FAILED(p.handlers.open(handle, stream, &count)));
  // A handle whose open failed still has to be closed, and this comes before the stream is
  // released.
  p.handlers.close(handle);
  zb_Release(stream);
}

}  // namespace
