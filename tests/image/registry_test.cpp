// The format registry: the built-in formats and the query exports, validation and
// capability flags, module registration, and the file-dialog filter builders.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "image/format_registry.h"
#include "zorcodec40.h"
#include "zorlib40.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using zor::FormatCount;

// Tests the format registry through its exported queries and through its internal functions. The
// first tests read the built-in formats, which must be present alone and in a fixed order, since
// an index is how every query names a format. Validation is then fed entries with chosen handler
// slots, and registration is driven by a fake module whose callbacks find their settings through a
// global pointer. Tests that register modules tear the registry down and start it again
// afterwards, so the later filter tests see only the built-ins. Text is compared as UTF-16
// strings, which these helpers make from narrow literals.
std::u16string U(const char* s) {
  std::u16string r;
  for (; *s; ++s) r.push_back(char16_t(*s));
  return r;
}
// Takes exactly n characters and needs no terminator, so it can also convert part of a buffer.
std::u16string U(const zb_wchar* s, size_t n) {
  std::u16string r;
  for (size_t i = 0; i < n; ++i) r.push_back(char16_t(s[i]));
  return r;
}

// The first character is in the highest byte, so 0x46414B30 reads "FAK0". Used to make failure
// messages readable.
std::string IdText(uint32_t id) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[i] = char(id >> (24 - 8 * i));
  return s;
}

// What the queries must report for one built-in format; a row's position in the table is its
// registry index.
struct BuiltIn {
  uint32_t id;
  const char* name;
  const char* extensions;
  const char* description;
  const char* mime;
  uint32_t flags;
};
// Readable and writable single-page raster; then three readable single-page vector
// formats.
const BuiltIn kBuiltIns[] = {
    {0x424D5020, "BMP - Windows Bitmap", "*.bmp;*.dib;*.rle", "Windows Bitmap Files", "image/bmp", IMG_FORMAT_READ | IMG_FORMAT_WRITE},
    {0x574D4620, "Standard Windows metafile", "*.wmf", "WMF files", "image/x-wmf", IMG_FORMAT_READ | IMG_FORMAT_VECTOR},
    {0x414D4620, "Placeable Aldus metafile", "*.apm", "AMF files", "image/x-wmf", IMG_FORMAT_READ | IMG_FORMAT_VECTOR},
    {0x454D4620, "Enhanced Windows metafile", "*.emf", "EMF files", "image/x-wmf", IMG_FORMAT_READ | IMG_FORMAT_VECTOR},
};

using WideGetter = ZRESULT(ZOR_CALL*)(uint32_t, zb_wchar*, int32_t);
using NarrowGetter = ZRESULT(ZOR_CALL*)(uint32_t, char*, int32_t);

// Reads a text through any of the wide getters. The 128 characters include the NUL, and a failing
// getter is recorded as a test failure.
std::u16string WideText(WideGetter get, uint32_t index) {
  zb_wchar buffer[128] = {};
  ZRESULT n = get(index, buffer, 128);
  EXPECT_FALSE(ZB_FAILED(n));
  return U(buffer, ds_wcslen(buffer));
}

TEST(Registry, WithoutPluginsItHoldsTheFourBuiltInsInOrder) {
  // Fatal, because the loop below indexes both the registry and the table up to 4.
  ASSERT_EQ(IMG_GetSupportedFormatsCount(), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    const BuiltIn& b = kBuiltIns[i];
    uint32_t id = 0, flags = 0;
    ASSERT_EQ(IMG_GetFormatID(i, &id), RC_OK);
    EXPECT_EQ(id, b.id) << "format " << i << ": have " << IdText(id) << ", want " << IdText(b.id);
    ASSERT_EQ(IMG_GetFormatFlags(i, &flags), RC_OK);
    EXPECT_EQ(flags, b.flags) << "format " << i << std::hex << ": have 0x" << flags << ", want 0x" << b.flags;
    EXPECT_EQ(WideText(IMG_GetFormatNameW, i), U(b.name));
    EXPECT_EQ(WideText(IMG_GetFormatExtensionsW, i), U(b.extensions));
    EXPECT_EQ(WideText(IMG_GetFormatDescriptionW, i), U(b.description));
    EXPECT_EQ(WideText(IMG_GetFormatMIMEtypeW, i), U(b.mime));
    char narrow[64] = {};
    // The result counts the ending NUL too, hence the + 1.
    EXPECT_EQ(IMG_GetFormatMIMEtypeA(i, narrow, 64), ZRESULT(strlen(b.mime) + 1));
    EXPECT_STREQ(narrow, b.mime);
    // The lookup by ID must lead back to the same index; an unknown ID gives -1.
    EXPECT_EQ(zor::FindFormatById(b.id), int32_t(i));
  }
  EXPECT_EQ(zor::FindFormatById(0x12345678), -1);
}

TEST(Registry, TextGettersCountCharacters) {
  const uint32_t length = uint32_t(strlen(kBuiltIns[0].name));  // 20
  // With no buffer or a size below 1 the call returns the full length with its NUL, here 21.
  // Otherwise it copies what fits and returns the characters written including the NUL: size 5
  // gives "BMP " and 5, size 1 just the NUL and 1.
  struct Case {
    int32_t size;
    bool buffer;
    ZRESULT result;
    const char* text;
  } cases[] = {
      {0, false, length + 1, ""},  // length asked
      {0, true, length + 1, ""},  // size < 1: nothing written
      {-5, true, length + 1, ""},
      {1, true, 1, ""},
      {5, true, 5, "BMP "},
      {int32_t(length) + 1, true, length + 1, "BMP - Windows Bitmap"},
      {100, true, length + 1, "BMP - Windows Bitmap"},
  };
  for (const Case& c : cases) {
    zb_wchar wide[128];
    char narrow[128];
    // The '#' filling makes a missing terminator visible, as the text would run on into it. The
    // first character is then set to 0, so a call that writes nothing leaves an empty string.
    std::fill(std::begin(wide), std::end(wide), zb_wchar('#'));
    memset(narrow, '#', sizeof narrow);
    wide[0] = 0;
    narrow[0] = 0;
    // The wide and narrow getters must return the same number, so the wide one counts characters
    // and not bytes.
    EXPECT_EQ(IMG_GetFormatNameW(0, c.buffer ? wide : nullptr, c.size), c.result) << "W, size " << c.size;
    EXPECT_EQ(IMG_GetFormatNameA(0, c.buffer ? narrow : nullptr, c.size), c.result) << "A, size " << c.size;
    EXPECT_EQ(U(wide, ds_wcslen(wide)), U(c.text)) << "size " << c.size;
    EXPECT_STREQ(narrow, c.text) << "size " << c.size;
  }
}

TEST(Registry, EveryQueryRefusesAnIndexPastTheEnd) {
  // The first index past the end, and the largest one, which would slip through an upper-bound
  // check done on signed numbers.
  const uint32_t bad[] = {FormatCount(), 0xFFFFFFFFu};
  for (uint32_t index : bad) {
    uint32_t v;
    zb_wchar w[8];
    char a[8];
    EXPECT_EQ(IMG_GetFormatID(index, &v), RC_INVALID_ARG);
    EXPECT_EQ(IMG_GetFormatFlags(index, &v), RC_INVALID_ARG);
    for (WideGetter g : {IMG_GetFormatNameW, IMG_GetFormatDescriptionW, IMG_GetFormatExtensionsW, IMG_GetFormatMIMEtypeW}) EXPECT_EQ(g(index, w, 8), RC_INVALID_ARG);
    for (NarrowGetter g : {IMG_GetFormatNameA, IMG_GetFormatDescriptionA, IMG_GetFormatExtensionsA, IMG_GetFormatMIMEtypeA}) EXPECT_EQ(g(index, a, 8), RC_INVALID_ARG);
    EXPECT_EQ(IMG_GetFormatOpenParams(index, nullptr, 0), RC_INVALID_ARG);
    EXPECT_EQ(IMG_GetFormatSaveParams(index, nullptr, 0), RC_INVALID_ARG);
  }
  // A null output pointer is allowed: the call then only tells whether the index exists.
  EXPECT_EQ(IMG_GetFormatID(0, nullptr), RC_OK);
  EXPECT_EQ(IMG_GetFormatFlags(0, nullptr), RC_OK);
}

// Keys of the top-level descriptions a format hands out.
std::vector<uint32_t> DescribedKeys(uint32_t index, bool forOpening) {
  // The first call, without a buffer, asks for the size in bytes; the second one fills a block of
  // that size.
  ZRESULT size = forOpening ? IMG_GetFormatOpenParams(index, nullptr, 0) : IMG_GetFormatSaveParams(index, nullptr, 0);
  EXPECT_FALSE(ZB_FAILED(size));
  // Made of 64-bit words so that the block is aligned to 8 bytes. The size is rounded up: 20 bytes
  // take (20 + 7) / 8 = 3 words.
  std::vector<uint64_t> block((size + 7) / 8);
  ZRESULT written = forOpening ? IMG_GetFormatOpenParams(index, block.data(), size) : IMG_GetFormatSaveParams(index, block.data(), size);
  EXPECT_EQ(written, size);
  std::vector<uint32_t> keys;
  // The block must be checked before it is walked, since reading the descriptions relies on a
  // sound layout.
  if (!zc::ValidateParamBlock(block.data(), size)) {
    ADD_FAILURE() << "format " << index << " hands out a malformed block";
    return keys;
  }
  for (const FormatParamDesc& d : zc::Descriptions(block.data())) keys.push_back(d.key);
  return keys;
}

TEST(Registry, ParameterDescriptionsComeFromTheFormat) {
  using K = std::vector<uint32_t>;
  // The comparisons below are of whole lists, so the order of the descriptions counts as well as
  // their keys. An empty list means the format offers no parameters for that direction.
  const uint32_t itype = IMG_KEY_IMAGE_TYPE, comp = IMG_KEY('C', 'O', 'M', 'P'), bpp = IMG_KEY('B', 'P', 'P', ' '), type = IMG_KEY('T', 'Y', 'P', 'E');
  EXPECT_EQ(DescribedKeys(0, true), (K{itype, comp, bpp, IMG_KEY_DPIX, IMG_KEY_DPIY, type}));
  EXPECT_EQ(DescribedKeys(0, false), (K{itype, IMG_KEY_DPIX, IMG_KEY_DPIY}));
  EXPECT_EQ(DescribedKeys(1, true), K{});
  EXPECT_EQ(DescribedKeys(2, false), K{});
  EXPECT_EQ(DescribedKeys(3, true), K{IMG_KEY('T', 'X', '0', '2')});
  EXPECT_EQ(DescribedKeys(3, false), K{});
}

// ---- Validation and flags ----------------------------------------------------------------

int32_t ZB_CALL FillNothing(void* buffer, uint32_t size, uint32_t, const FormatEntry*) { return Fill_FormatParameters(buffer, nullptr, 0, size); }
// A handler of the slot's own type that does nothing; validation only looks at which
// slots are set.
template <class F>
struct Stub;
// Takes the return and argument types out of the handler's pointer type, so no signature has to be
// repeated here.
template <class R, class... A>
struct Stub<R(ZB_CALL*)(A...)> {
  // R() is a zero or null value, and is also valid when the handler returns void.
  static R ZB_CALL Call(A...) { return R(); }
};
// F cannot be deduced and is always given by the caller as decltype of the slot, which keeps the
// stub's signature equal to the slot's.
template <class F>
F Set() {
  return &Stub<F>::Call;
}

// Bits that say how Validate fills the tables. Most of them add a handler; the last two take away
// fillParams and create, which are otherwise present.
enum Slot : uint32_t {
  kDecodePage = 1,
  kDecodeAll = 2,
  kPrepareSave = 4,
  kSave = 8,
  kInsertPages = 16,
  kDeletePages = 32,
  kMovePages = 64,
  kRelease = 128,
  kClone = 256,
  kNoFill = 512,
  kNoCreate = 1024,
};

// Builds zeroed tables, sets the slots asked for and runs the validation on them. flags is written
// in any case, also when validation fails.
ZRESULT Validate(uint32_t slots, uint32_t saveKind, uint32_t moduleFlags, uint32_t* flags) {
  FormatEntry entry{};
  FormatHandlers handlers{};
  VectorPageHandlers pageHandlers{};
  // The same field carries the module's flags in and the computed flags out.
  entry.flags = moduleFlags;
  entry.saveKind = saveKind;
  // Present by default, since a format lacking either is refused and each case could then test
  // nothing else.
  if (!(slots & kNoFill)) entry.fillParams = &FillNothing;
  if (!(slots & kNoCreate)) handlers.create = Set<decltype(handlers.create)>();
  if (slots & kDecodePage) handlers.decodePage = Set<decltype(handlers.decodePage)>();
  if (slots & kDecodeAll) handlers.decodeAll = Set<decltype(handlers.decodeAll)>();
  if (slots & kPrepareSave) handlers.prepareSave = Set<decltype(handlers.prepareSave)>();
  if (slots & kSave) handlers.save = Set<decltype(handlers.save)>();
  if (slots & kInsertPages) handlers.insertPages = Set<decltype(handlers.insertPages)>();
  if (slots & kDeletePages) handlers.deletePages = Set<decltype(handlers.deletePages)>();
  if (slots & kMovePages) handlers.movePages = Set<decltype(handlers.movePages)>();
  if (slots & kRelease) pageHandlers.release = Set<decltype(pageHandlers.release)>();
  if (slots & kClone) pageHandlers.clone = Set<decltype(pageHandlers.clone)>();
  ZRESULT rc = zor::ValidateFormat(&entry, &handlers, &pageHandlers);
  *flags = entry.flags;
  return rc;
}

TEST(Registry, ValidationComputesTheCapabilityFlags) {
  // Written as plain numbers, so the test also pins the values that callers of the flags query
  // see.
  const uint32_t R = 0x10, W = 0x20, V = 0x100, D = 0x100000, M = 0x200000, I = 0x400000, P = 0x800000;
  // Writable takes prepareSave plus save or insertPages, and a save kind from 1 to 24 or 0x8000.
  // Multi-page follows from decodeAll or a page-editing handler. Vector needs release and clone
  // together; one without the other is an error. Bits the registry computes are dropped from the
  // module's own flags and worked out again: V, W and P vanish for a format with just decodePage.
  struct Case {
    const char* what;
    uint32_t slots, saveKind, moduleFlags;
    ZRESULT rc;
    uint32_t flags;
  } cases[] = {
      {"decoder only", kDecodePage, 0, 0, RC_OK, R},
      {"decodeAll is multi-page", kDecodeAll, 0, 0, RC_OK, R | P},
      {"writer", kPrepareSave | kSave, 21, 0, RC_OK, W},
      {"writer via insertPages", kPrepareSave | kInsertPages, 1, 0, RC_OK, W | I | P},
      {"save kind 24 is the last", kPrepareSave | kSave, 24, 0, RC_OK, W},
      {"vector save kind", kPrepareSave | kSave, 0x8000, 0, RC_OK, W},
      {"save kind 25 is not writable", kDecodePage | kPrepareSave | kSave, 25, 0, RC_OK, R},
      {"save kind 0 is not writable", kDecodePage | kPrepareSave | kInsertPages, 0, 0, RC_OK, R | P},
      {"prepareSave alone is not writable", kDecodePage | kPrepareSave, 16, 0, RC_OK, R},
      {"vector pages", kDecodePage | kRelease | kClone, 0, 0, RC_OK, R | V},
      {"page edits", kDecodePage | kDeletePages | kMovePages, 0, 0, RC_OK, R | D | M | P},
      {"module bits pass through, computed ones are recomputed", kDecodePage, 0, 0x80000001u | V | W | P, RC_OK, 0x80000001u | R},
      {"neither readable nor writable", kDeletePages | kMovePages, 16, 0, RC_FAILED, 0},
      {"no fillParams", kDecodePage | kNoFill, 0, 0, RC_FAILED, 0},
      {"release without clone", kDecodePage | kRelease, 0, 0, RC_FAILED, 0},
      {"clone without release", kDecodePage | kClone, 0, 0, RC_FAILED, 0},
      {"no create", kDecodePage | kNoCreate, 0, 0, RC_FAILED, 0},
  };
  for (const Case& c : cases) {
    uint32_t flags = 0;
    ZRESULT rc = Validate(c.slots, c.saveKind, c.moduleFlags, &flags);
    EXPECT_EQ(rc, c.rc) << c.what;
    // A refused format has no flags worth comparing, so they are checked on success only.
    if (rc == RC_OK) {
      EXPECT_EQ(flags, c.flags) << c.what << std::hex << ": have 0x" << flags << ", want 0x" << c.flags;
    }
  }
}

// ---- Registration --------------------------------------------------------------------------

// A configurable module. The registry is rebuilt around each test (built-ins only).
struct FakeModule {
  ZRESULT infoResult = RC_OK;
  // The defaults describe a valid module, so each test changes only what it is about.
  uint32_t version = ZORPI_INTERFACE_VERSION;
  uint32_t formatCount = 3;
  bool withDescribe = true;
  ZRESULT initResult = RC_OK;
  bool withInit = false;
  int32_t failingIndex = -1;  // describe fails for this index
  // What the module saw.
  uint32_t sizeSeen = 0;
  void* librarySeen = nullptr;
  // Counts every call, including the one that is told to fail.
  int describeCalls = 0;
  int doneCalls = 0;
};
// The module being registered. The info, describe and init callbacks read their settings from it,
// so it must be set before RegisterModule runs.
FakeModule* g_fake = nullptr;
// Modules in the order their done callback ran. It keeps growing from test to test, so a test that
// reads it clears it first.
std::vector<FakeModule*> g_doneOrder;

ZRESULT ZB_CALL FakeDescribe(uint32_t index, FormatEntry* entry, FormatHandlers* handlers, VectorPageHandlers* pageHandlers) {
  ++g_fake->describeCalls;
  if (int32_t(index) == g_fake->failingIndex) return RC_FAILED;
  // The registry fills in the record sizes before the call; a change in the layout of one of these
  // structures shows up here.
  EXPECT_EQ(entry->size, 96u);
  EXPECT_EQ(handlers->size, 104u);
  EXPECT_EQ(pageHandlers->size, 80u);
  entry->id = 0x46414B30 + index;  // 'FAK0', 'FAK1', ...
  entry->fillParams = &FillNothing;
  // The least that passes validation: fillParams, create and one decoder, which makes the format
  // readable and nothing more.
  handlers->create = Set<decltype(handlers->create)>();
  handlers->decodePage = Set<decltype(handlers->decodePage)>();
  return RC_OK;
}
ZRESULT ZB_CALL FakeInit(FormatModule*) { return g_fake->initResult; }
ZRESULT ZB_CALL FakeDone(FormatModule* m) {
  // Uses the pointer stored in the module record and not g_fake, which by teardown names the
  // module registered last.
  FakeModule* fake = reinterpret_cast<FakeModule*>(m->moduleData);
  ++fake->doneCalls;
  g_doneOrder.push_back(fake);
  return RC_OK;
}
ZRESULT ZB_CALL FakeInfo(FormatModule* m, uint32_t) {
  // Recorded before anything is filled in, so these are the values the registry itself put into
  // the record.
  g_fake->sizeSeen = m->size;
  g_fake->librarySeen = m->module;
  m->version = g_fake->version;
  m->formatCount = g_fake->formatCount;
  // Lets FakeDone find its own module when several are registered.
  m->moduleData = reinterpret_cast<uint64_t>(g_fake);
  // A slot left out stays as the registry set it up, which is how a module without describe is
  // imitated.
  if (g_fake->withDescribe) m->describe = &FakeDescribe;
  if (g_fake->withInit) m->init = &FakeInit;
  m->done = &FakeDone;
  // The record is filled even when a failure is returned, so the refusal can only come from the
  // result.
  return g_fake->infoResult;
}

// Gives its tests a way to register fake modules and restores the registry after each of them.
class Registration : public ::testing::Test {
 protected:
  // Some tests have already stopped the registry themselves, so stopping it must also work when it
  // is empty.
  void TearDown() override {
    zor::StopFormatRegistry();
    zor::StartFormatRegistry();
  }
  // A test that registers a module must stop the registry before its FakeModule goes out of scope:
  // done writes to that object, and TearDown runs after the test body has ended.
  ZRESULT Register(FakeModule& fake, void* library = nullptr) {
    g_fake = &fake;
    return zor::RegisterModule(&FakeInfo, library);
  }
  static std::vector<std::string> FakeIds() {
    std::vector<std::string> ids;
    // Starts at 4 to leave out the built-in formats, which always come first.
    for (uint32_t i = 4; i < FormatCount(); ++i) ids.push_back(IdText(zor::FormatEntryAt(i)->id));
    return ids;
  }
};

// Each case breaks one thing in an otherwise valid module.
TEST_F(Registration, ModuleChecksRefuseTheWholeModule) {
  struct Case {
    const char* what;
    void (*setup)(FakeModule&);
  } cases[] = {
      {"info fails", [](FakeModule& f) { f.infoResult = RC_FAILED; }},
      {"version 0x30000", [](FakeModule& f) { f.version = 0x30000; }},
      {"no formats", [](FakeModule& f) { f.formatCount = 0; }},
      {"no describe", [](FakeModule& f) { f.withDescribe = false; }},
      {"init fails", [](FakeModule& f) {
         f.withInit = true;
         f.initResult = RC_FAILED;
       }},
  };
  for (const Case& c : cases) {
    FakeModule fake;
    c.setup(fake);
    // Taken before each attempt, so the test does not depend on how many modules the built-ins
    // use.
    uint32_t modules = zor::ModuleCount();
    EXPECT_EQ(Register(fake), RC_FAILED) << c.what;
    EXPECT_EQ(FormatCount(), 4u) << c.what;
    EXPECT_EQ(zor::ModuleCount(), modules) << c.what;
    // Also shows the order of the steps: every check, init included, comes before the first format
    // is described.
    EXPECT_EQ(fake.describeCalls, 0) << c.what;
  }
}

// A real library handle for the module record: the base runtime, opened once more (the
// registry closes it again at teardown).
void* OpenBaseRuntime() {
#ifdef _WIN32
  return LoadLibraryW(L"zorbase40.dll");
#else
  return dlopen("zorbase40.so", RTLD_NOW);
#endif
}

TEST_F(Registration, AFailingFormatIsSkippedAndTheOthersAreKept) {
  FakeModule fake;
  // Format 1 of 3 fails, so FAK0 and FAK2 take the indexes 4 and 5 and the total is 6.
  fake.failingIndex = 1;
  fake.withInit = true;
  void* library = OpenBaseRuntime();
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(Register(fake, library), RC_OK);
  EXPECT_EQ(fake.sizeSeen, 72u);
  EXPECT_EQ(fake.librarySeen, library);
  // The failure in the middle must not end the loop: all three formats are asked for.
  EXPECT_EQ(fake.describeCalls, 3);
  EXPECT_EQ(FakeIds(), (std::vector<std::string>{"FAK0", "FAK2"}));
  EXPECT_EQ(IMG_GetSupportedFormatsCount(), 6u);
  uint32_t flags = 0;
  // Index 5 is FAK2, which has moved up into the gap. Its flags are computed from its single
  // decoder.
  EXPECT_EQ(IMG_GetFormatFlags(5, &flags), RC_OK);
  EXPECT_EQ(flags, IMG_FORMAT_READ);
  // Stopped here while fake still exists, so that the done call can be counted.
  zor::StopFormatRegistry();
  EXPECT_EQ(fake.doneCalls, 1);
}

TEST_F(Registration, TeardownCallsDoneInModuleOrder) {
  FakeModule first, second;
  // The second module has one format, FAK0 again. The list below shows that an ID already taken
  // does not get a format refused.
  second.formatCount = 1;
  ASSERT_EQ(Register(first), RC_OK);
  ASSERT_EQ(Register(second), RC_OK);
  EXPECT_EQ(FakeIds(), (std::vector<std::string>{"FAK0", "FAK1", "FAK2", "FAK0"}));
  // Earlier tests have left entries here.
  g_doneOrder.clear();
  zor::StopFormatRegistry();
  // Stopping removes the built-ins as well, so the count is 0 and not 4.
  EXPECT_EQ(FormatCount(), 0u);
  EXPECT_EQ(g_doneOrder, (std::vector<FakeModule*>{&first, &second}));
}

// At process exit the registry still frees its records but leaves every plug-in (a
// module with a library) alone: no done call, no unload. Built-in modules are told.
TEST_F(Registration, ProcessExitLeavesThePluginsToTheSystem) {
  FakeModule builtIn, plugin;
  void* library = OpenBaseRuntime();
  ASSERT_NE(library, nullptr);
  // Registered without a library, which is what makes it count as built in.
  ASSERT_EQ(Register(builtIn), RC_OK);
  ASSERT_EQ(Register(plugin, library), RC_OK);
  // Taken once both modules are in, so a lower number afterwards can only come from the records
  // being freed.
  const int64_t live = MKGetLiveBlocks();
  // true stands for process exit; the default in the other tests is an ordinary stop.
  zor::StopFormatRegistry(true);
  EXPECT_EQ(builtIn.doneCalls, 1);
  EXPECT_EQ(plugin.doneCalls, 0) << "a plug-in is not called at process exit";
  EXPECT_EQ(FormatCount(), 0u);
  EXPECT_LT(MKGetLiveBlocks(), live) << "the records are freed all the same";
  // The registry kept its reference: give it back.
#ifdef _WIN32
  FreeLibrary(static_cast<HMODULE>(library));
#else
  dlclose(library);
#endif
}

// ---- Dialog filters --------------------------------------------------------------------------

// A filter as a list of strings, split at the NULs (the final extra NUL is checked and
// not listed).
std::vector<std::u16string> Split(const std::vector<zb_wchar>& buffer, int32_t length) {
  // length includes the extra NUL at the end. "A", NUL, "*.a", NUL, NUL has length 7 and gives the
  // two strings "A" and "*.a".
  std::vector<std::u16string> parts;
  EXPECT_GE(length, 1);
  EXPECT_EQ(buffer[length - 1], 0) << "the filter ends in an extra NUL";
  std::u16string cur;
  // Stops before the extra NUL, which would otherwise add an empty string to the list.
  for (int32_t i = 0; i + 1 < length; ++i) {
    if (buffer[i] == 0) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(char16_t(buffer[i]));
    }
  }
  // Characters left over here mean that the last string ran into the final NUL without one of its
  // own.
  EXPECT_TRUE(cur.empty()) << "every string is NUL-ended";
  return parts;
}

std::vector<std::u16string> OpenFilter(uint32_t options) {
  // The first call has no buffer and returns the size; the second gets exactly that much.
  int32_t needed = zor::BuildOpenFilter(nullptr, 0, options);
  EXPECT_GT(needed, 0);
  // Eight spare '#' characters follow, so a write past the end is caught without damaging other
  // memory.
  std::vector<zb_wchar> buffer(needed + 8, zb_wchar('#'));
  EXPECT_EQ(zor::BuildOpenFilter(buffer.data(), needed, options), needed) << "exactly the size asked for is enough";
  EXPECT_EQ(buffer[needed], zb_wchar('#')) << "nothing written past the count";
  return Split(buffer, needed);
}

using Strings = std::vector<std::u16string>;
// Lets the expected lists be written as plain literals, with names and patterns taking turns.
Strings S(std::initializer_list<const char*> list) {
  Strings r;
  for (const char* s : list) r.push_back(U(s));
  return r;
}

// Each entry is a name followed by its pattern, groups first, then single formats, then "All
// files". Option 1 keeps vector formats, 2 raster formats and 8 multi-page ones, while 4 leaves
// out "All files". A group without members is not listed: option 8 drops even "All supported
// files".
TEST(Filters, OpenFilterListsGroupsFormatsAndAllFiles) {
  const char* bmp = "*.bmp;*.dib;*.rle";
  EXPECT_EQ(OpenFilter(0), S({"All supported files", "*.bmp;*.dib;*.rle;*.wmf;*.apm;*.emf", "Raster images", bmp, "Vector images", "*.wmf;*.apm;*.emf",
                              "BMP - Windows Bitmap", bmp, "Standard Windows metafile", "*.wmf", "Placeable Aldus metafile", "*.apm", "Enhanced Windows metafile",
                              "*.emf", "All files", "*.*"}));
  EXPECT_EQ(OpenFilter(1 | 4), S({"All supported files", "*.wmf;*.apm;*.emf", "Vector images", "*.wmf;*.apm;*.emf", "Standard Windows metafile", "*.wmf",
                                  "Placeable Aldus metafile", "*.apm", "Enhanced Windows metafile", "*.emf"}));
  EXPECT_EQ(OpenFilter(2 | 16), S({"All supported files", bmp, "Raster images", bmp, "BMP - Windows Bitmap", bmp, "All files", "*.*"}));
  EXPECT_EQ(OpenFilter(8), S({"All files", "*.*"})) << "no built-in format is multi-page";
}

TEST(Filters, OpenFilterSizesAndOptionErrors) {
  // 8 with 16 and 1 with 2 exclude each other, and are refused even when only the size is asked
  // for.
  EXPECT_EQ(zor::BuildOpenFilter(nullptr, 0, 8 | 16), int32_t(RC_INVALID_ARG));
  EXPECT_EQ(zor::BuildOpenFilter(nullptr, 0, 1 | 2), int32_t(RC_INVALID_ARG));
  int32_t needed = zor::BuildOpenFilter(nullptr, 0, 0);
  std::vector<zb_wchar> buffer(needed, zb_wchar('#'));
  EXPECT_EQ(zor::BuildOpenFilter(buffer.data(), 1, 0), needed) << "size < 2 asks for the size";
  // A size of 2 or more that is too small gives an error and not a shortened list.
  EXPECT_EQ(zor::BuildOpenFilter(buffer.data(), 20, 0), int32_t(RC_BUFFER_TOO_SMALL));
  EXPECT_EQ(zor::BuildOpenFilter(buffer.data(), needed - 1, 0), int32_t(RC_BUFFER_TOO_SMALL));
  // The "All files" pair and the final NUL alone: 9 + 1 + 3 + 1 + 1 = 15 characters fit
  // a buffer of that size.
  EXPECT_EQ(zor::BuildOpenFilter(nullptr, 0, 8), 15);
  // The buffer is longer than 15, but the function is told 15 and has to go by that.
  EXPECT_EQ(zor::BuildOpenFilter(buffer.data(), 15, 8), 15);
  EXPECT_EQ(zor::BuildOpenFilter(buffer.data(), 14, 8), int32_t(RC_BUFFER_TOO_SMALL));
}

TEST(Filters, SaveFilterListsWritableFormatsWithTheirIds) {
  // Without a buffer the first element receives the number of formats; with one, the array
  // receives their IDs in filter order. One writable built-in means 4 elements are plenty.
  uint32_t ids[4] = {};
  int32_t needed = zor::BuildSaveFilter(nullptr, 0, 0, ids);
  EXPECT_EQ(ids[0], 1u) << "one writable format";
  std::vector<zb_wchar> buffer(needed);
  // Clears the count from the first call, so the ID checked below must come from the second.
  ids[0] = 0;
  ASSERT_EQ(zor::BuildSaveFilter(buffer.data(), needed, 0, ids), needed);
  EXPECT_EQ(Split(buffer, needed), S({"BMP - Windows Bitmap", "*.bmp;*.dib;*.rle"}));
  EXPECT_EQ(ids[0], 0x424D5020u);
  EXPECT_EQ(zor::BuildSaveFilter(buffer.data(), needed - 1, 0, ids), int32_t(RC_BUFFER_TOO_SMALL));

  // An empty filter has no strings, so a single NUL makes up the whole size and the count is 0.
  // Unlike the open filter, no "All files" entry is added.
  EXPECT_EQ(zor::BuildSaveFilter(nullptr, 0, 1, ids), 1) << "no writable vector format: the final NUL only";
  EXPECT_EQ(ids[0], 0u);
  // BMP passes both restrictions, so the size equals that of the unrestricted filter. The ID array
  // may be null.
  EXPECT_EQ(zor::BuildSaveFilter(nullptr, 0, 2 | 16, nullptr), needed);
  EXPECT_EQ(zor::BuildSaveFilter(nullptr, 0, 8, nullptr), 1);
  EXPECT_EQ(zor::BuildSaveFilter(nullptr, 0, 1 | 2, nullptr), int32_t(RC_INVALID_ARG));
  EXPECT_EQ(zor::BuildSaveFilter(nullptr, 0, 8 | 16, nullptr), int32_t(RC_INVALID_ARG));
}

}  // namespace
