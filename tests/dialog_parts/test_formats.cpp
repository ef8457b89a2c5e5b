#include "test_formats.h"

#include <windows.h>

#include <cstring>

#include "dialog_files.h"
#include "image/format_registry.h"
#include "zorcodec40.h"
#include "zorplugin40.h"

namespace dialogtest {
namespace {

constexpr uint32_t kSlowId = ZORPI_FOURCC('S', 'L', 'O', 'W');
constexpr uint32_t kCountId = ZORPI_FOURCC('C', 'N', 'T', 'S');

std::atomic<int> g_opens{0}, g_slowStarted{0}, g_slowStopped{0};

const FormatParameter kSaveParams[] = {
    {ZORPI_FOURCC('L', 'E', 'V', 'L'), ZC_KIND_LONG_RANGE, "Level", 5, 0, 0.0, nullptr, nullptr, 0, 9, 0.0, 0.0},
    {ZORPI_FOURCC('N', 'O', 'T', 'E'), ZC_KIND_STRING, "Note", 0, 0, 0.0, nullptr, nullptr, 0, 0, 0.0, 0.0},
};
const FormatTypePair kReadFormats[] = {{5, 16}};

int32_t ZB_CALL WritableParams(void* buffer, uint32_t size, uint32_t forOpening, const FormatEntry*) {
  return forOpening ? Fill_FormatParameters(buffer, nullptr, 0, size) : Fill_FormatParameters(buffer, kSaveParams, 2, size);
}
int32_t ZB_CALL NoParams(void* buffer, uint32_t size, uint32_t, const FormatEntry*) { return Fill_FormatParameters(buffer, nullptr, 0, size); }

// The library keeps a page's source only with a handle: any non-null value serves.
int g_handle;
ZRESULT ZB_CALL Create(uint32_t, void** handle) {
  *handle = &g_handle;
  return ZB_RC_OK;
}
ZRESULT ZB_CALL PrepareSave(uint32_t, PageContent* const*, PageContent* const* targets, FormatOperationList* const*, uint32_t*) {
  targets[0]->format = 5;
  targets[0]->bitmapInfo.biBitCount = 24;
  return ZB_RC_OK;
}
ZRESULT ZB_CALL Save(void*, DSIO_*, PageContent* const*, FormatRowSource* const*, uint32_t, DCallback_*) { return ZB_RC_OK; }

// The readable test formats: magic, width, height.
struct Header {
  char magic[4];
  uint32_t width, height;
};
bool ReadHeader(DSIO_* s, Header* h) {
  uint32_t done = 0;
  return !ZB_FAILED(s->Seek(0, ZB_SEEK_SET, nullptr)) && !ZB_FAILED(s->Read(h, sizeof *h, &done)) && done == sizeof *h && h->width && h->height && h->width <= 65535 &&
         h->height <= 65535;
}
template <uint32_t Id>
int32_t ZB_CALL Probe(DSIO_* s) {
  Header h;
  uint32_t id = Id;
  char magic[4] = {char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
  return ReadHeader(s, &h) && memcmp(h.magic, magic, 4) == 0 ? FMT_PROBE_CERTAIN : FMT_PROBE_NO;
}
ZRESULT ZB_CALL OpenCounted(void*, DSIO_*, uint32_t* pages) {
  ++g_opens;
  *pages = 1;
  return ZB_RC_OK;
}
ZRESULT ZB_CALL OpenSlow(void*, DSIO_*, uint32_t* pages) {
  *pages = 1;
  return ZB_RC_OK;
}
template <uint32_t Id>
ZRESULT ZB_CALL ReadPageInfo(void*, uint32_t, DSIO_* s, PageContent* page) {
  Header h;
  if (!ReadHeader(s, &h)) return 0x82032714u;
  page->format = 5;
  page->bitmapInfo.biWidth = int32_t(h.width);
  page->bitmapInfo.biHeight = int32_t(h.height);
  page->bitmapInfo.biBitCount = 24;
  return zorpi_ParamSetLong(page->params, FMT_KEY_FORMAT, int32_t(Id));
}
ZRESULT ZB_CALL DecodeInstantly(void*, uint32_t, DSIO_*, PageContent*, FormatOperationList*, DCallback_*) { return ZB_RC_OK; }
// Ticks until told to stop (or 30 s, so that a broken cancel cannot hang the suite).
ZRESULT ZB_CALL DecodeSlowly(void*, uint32_t, DSIO_*, PageContent*, FormatOperationList*, DCallback_* progress) {
  ++g_slowStarted;
  zb_Cb_Start(progress, 100000, 1);
  DWORD start = GetTickCount();
  ZRESULT rc = ZB_RC_FAILED;
  for (uint32_t i = 0; GetTickCount() - start < 30000; ++i) {
    if (!zb_Cb_Tick(progress, i < 99000 ? 1 : 0)) {
      ++g_slowStopped;
      rc = ZB_RC_CANCELLED;
      break;
    }
    Sleep(2);
  }
  zb_Cb_Finish(progress);
  return rc;
}

const zb_wchar kWritableName[] = L"ZTS2 - Second writable";
const zb_wchar kWritableExt[] = L"*.zt2";
const zb_wchar kSlowName[] = L"SLOW - Slow test pages";
const zb_wchar kSlowExt[] = L"*.slow";
const zb_wchar kCountName[] = L"CNTS - Counted test pages";
const zb_wchar kCountExt[] = L"*.cnt";

void DescribeReadable(FormatEntry* e, FormatHandlers* h, uint32_t id, const zb_wchar* name, const zb_wchar* extensions, const zb_wchar* description,
                      int32_t(ZB_CALL* probe)(DSIO_*), ZRESULT(ZB_CALL* open)(void*, DSIO_*, uint32_t*),
                      ZRESULT(ZB_CALL* readPageInfo)(void*, uint32_t, DSIO_*, PageContent*),
                      ZRESULT(ZB_CALL* decode)(void*, uint32_t, DSIO_*, PageContent*, FormatOperationList*, DCallback_*)) {
  e->id = id;
  e->name = name;
  e->extensions = extensions;
  e->description = description;
  e->fillParams = NoParams;
  h->probe = probe;
  h->open = open;
  h->readPageInfo = readPageInfo;
  h->decodePage = decode;
}

ZRESULT ZB_CALL Describe(uint32_t index, FormatEntry* e, FormatHandlers* h, VectorPageHandlers*) {
  h->create = Create;
  switch (index) {
    case 0:
      e->id = kSecondWritableId;
      e->name = kWritableName;
      e->extensions = kWritableExt;
      e->description = L"Second writable test files";
      e->saveKind = 16;
      e->readFormats = kReadFormats;
      e->readFormatsCount = 1;
      e->fillParams = WritableParams;
      h->prepareSave = PrepareSave;
      h->save = Save;
      return ZB_RC_OK;
    case 1:
      DescribeReadable(e, h, kSlowId, kSlowName, kSlowExt, L"Slow test files", Probe<kSlowId>, OpenSlow, ReadPageInfo<kSlowId>, DecodeSlowly);
      return ZB_RC_OK;
    case 2:
      DescribeReadable(e, h, kCountId, kCountName, kCountExt, L"Counted test files", Probe<kCountId>, OpenCounted, ReadPageInfo<kCountId>, DecodeInstantly);
      return ZB_RC_OK;
    default: return ZB_RC_INVALID_ARG;
  }
}

ZRESULT ZB_CALL Info(FormatModule* m, uint32_t) {
  m->version = ZORPI_INTERFACE_VERSION;
  m->formatCount = 3;
  m->describe = Describe;
  return ZB_RC_OK;
}

}  // namespace

void RegisterTestFormats() {
  static bool done = false;
  if (done) return;
  done = true;
  zor::FormatCount();  // the plug-in scan first, so that ours come last
  zor::RegisterModule(Info, nullptr);
}

std::atomic<int>& CountedOpens() { return g_opens; }
std::atomic<int>& SlowDecodesStarted() { return g_slowStarted; }
std::atomic<int>& SlowDecodesStopped() { return g_slowStopped; }

bool WriteTestFile(const std::wstring& path, const char magic[4], uint32_t width, uint32_t height) {
  Header h;
  memcpy(h.magic, magic, 4);
  h.width = width;
  h.height = height;
  return guitest::WriteBytes(path, &h, sizeof h);
}

}  // namespace dialogtest
