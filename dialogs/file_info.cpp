#include "dialogs/file_info.h"

#include <windows.h>

#include "dialogs/dialog_common.h"
#include "image/format_registry.h"
#include "image/image.h"
#include "page/format_params.h"
#include "zorcodec40.h"

namespace zor::dialogs {

ZRESULT InfoRows::Add(const wchar_t* name, const wchar_t* value) {
  size_t n = wcslen(name ? name : L""), v = wcslen(value ? value : L"");
  size_t at = m_text.size();
  if (at > UINT32_MAX - n - v - 2) return RC_OUT_OF_MEMORY;
  if (!m_text.Reserve(at + n + v + 2) || !m_offsets.Reserve(m_offsets.size() + 1)) return RC_OUT_OF_MEMORY;
  for (size_t i = 0; i < n; ++i) m_text.Push(name[i]);
  m_text.Push(0);
  for (size_t i = 0; i < v; ++i) m_text.Push(value[i]);
  m_text.Push(0);
  m_offsets.Push(uint32_t(at));
  return RC_OK;
}

const wchar_t* InfoRows::Value(size_t i) const {
  const wchar_t* name = Name(i);
  return name + wcslen(name) + 1;
}

namespace {

const wchar_t* FileNamePart(const wchar_t* path) {
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  return name;
}

ZRESULT AddModified(const FILETIME& written, InfoRows* rows) {
  FILETIME local;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&written, &local) || !FileTimeToSystemTime(&local, &st)) return RC_OK;
  wchar_t date[80] = {}, time[80] = {};
  GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 80);
  GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, time, 80);
  DStringW text;
  ZRESULT rc = text.Copy(date);
  if (rc == RC_OK) rc = text.Append(L" ");
  if (rc == RC_OK) rc = text.Append(time);
  if (rc == RC_OK) rc = rows->Add(L"Modified", text.c_str());
  return rc;
}

}  // namespace

ZRESULT AddFileRows(const wchar_t* path, InfoRows* rows, FileFacts* facts) {
  *facts = FileFacts{};
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(path, &data);
  if (find == INVALID_HANDLE_VALUE) {
    facts->error = LastErrorCode();
    return rows->Add(L"Name", FileNamePart(path));
  }
  FindClose(find);
  facts->found = true;
  facts->folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  ZRESULT rc = rows->Add(L"Name", data.cFileName);
  if (rc != RC_OK) return rc;
  if (facts->folder) {
    rc = rows->Add(L"Type", L"Folder");
    if (rc == RC_OK) rc = rows->Add(L"Path", path);
  } else {
    DStringW size;
    uint64_t bytes = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    rc = FormatWide(&size, "%lld %s", static_cast<long long>(bytes), "byte(s)");
    if (rc == RC_OK) rc = rows->Add(L"File Size", size.c_str());
  }
  if (rc == RC_OK) rc = AddModified(data.ftLastWriteTime, rows);
  return rc;
}

namespace {

// The row of one open parameter the page carries, or none.
ZRESULT AddParameterRow(const FormatParamDesc& d, const FormatParameterList* params, InfoRows* rows) {
  const zor::FormatParameter* e = ParamsFind(params, d.key);
  if (!e) return RC_OK;
  DStringW value;
  ZRESULT rc = RC_OK;
  switch (d.kind) {
    case ZC_KIND_BYTE:
    case ZC_KIND_SHORT:
    case ZC_KIND_LONG:
    case ZC_KIND_LONG_RANGE:
      if (e->type != kParamLong) return RC_OK;
      rc = FormatWide(&value, "%d", e->longValue);
      break;
    case ZC_KIND_STRING:
      if (e->type != kParamString) return RC_OK;
      rc = value.Copy(e->stringValue && e->stringValue->text ? e->stringValue->text : L"");
      break;
    case ZC_KIND_DOUBLE:
      if (e->type != kParamDouble) return RC_OK;
      rc = FormatWide(&value, "%.3f", e->doubleValue);
      break;
    case ZC_KIND_TEXT_LIST: {
      if (e->type != kParamLong) return RC_OK;
      const FormatParamValue* v = zc::FindValue(d, e->longValue);
      if (!v || !zc::ValueText(*v)) return RC_OK;
      rc = value.Copy(zc::ValueText(*v));
      break;
    }
    default: return RC_OK;
  }
  if (rc != RC_OK) return rc;
  return rows->Add(zc::DescName(d), value.c_str());
}

}  // namespace

ZRESULT AddImageRows(HIMAGE handle, uint32_t formatIndex, InfoRows* rows, bool* noFileType) {
  *noFileType = false;
  Image* image = AsImage(handle);
  Page* first = image && image->pageCount ? image->pages[0] : nullptr;
  const FormatEntry* format = FormatEntryAt(formatIndex);
  ZRESULT rc = RC_OK;
  int32_t id = 0;
  if (first && ParamsGetLong(first->params, kKeyFormat, &id)) {
    int32_t named = FindFormatById(static_cast<uint32_t>(id));
    const FormatEntry* e = named >= 0 ? FormatEntryAt(static_cast<uint32_t>(named)) : nullptr;
    rc = rows->Add(L"File Type", e && e->description ? e->description : L"");
  } else {
    *noFileType = true;
  }
  if (rc == RC_OK) rc = rows->Add(L"", L"");
  if (!first) return rc;
  DStringW text;
  if (rc == RC_OK) rc = FormatWide(&text, "%dx%d", int32_t(first->Width()), int32_t(first->Height()));
  if (rc == RC_OK) rc = rows->Add(L"Dimensions", text.c_str());
  if (rc == RC_OK && format && (format->flags & FMT_FLAG_MULTIPAGE)) {
    rc = FormatWide(&text, "%d", int32_t(image->pageCount));
    if (rc == RC_OK) rc = rows->Add(L"Pages", text.c_str());
  }
  if (rc != RC_OK || !format) return rc;
  zb::Buffer descriptions;
  if (FetchParameterDescriptions(format, 1, &descriptions) != RC_OK || !descriptions) return RC_OK;
  for (const FormatParamDesc& d : zc::Descriptions(descriptions.data())) {
    rc = AddParameterRow(d, first->params, rows);
    if (rc != RC_OK) return rc;
  }
  return RC_OK;
}

ZRESULT ErrorRow(ZRESULT code, DStringW* name, DStringW* value) {
  static const char* const kSeverities[4] = {"Success ", "Warning ", "Error ", "Falure "};
  ZRESULT rc = FormatWide(name, "%s[0x%.8x]", kSeverities[code >> 30], static_cast<unsigned>(code));
  value->Empty();
  if (rc != RC_OK || (code >> 30) == 0) return rc;
  char facility[256], message[512];
  int32_t f = FormatError(code, 1, facility, sizeof facility);
  int32_t m = FormatError(code, 2, message, sizeof message);
  if (static_cast<ZRESULT>(f) == ZB_RC_INVALID_ARG || static_cast<ZRESULT>(m) == ZB_RC_INVALID_ARG) return value->Copy(L"Invalid error code");
  rc = f >= 0 ? value->AppendNarrow(facility) : value->Append(L"Unknown facility");
  if (rc == RC_OK) rc = value->Append(L" : ");
  if (rc == RC_OK) rc = m >= 0 ? value->AppendNarrow(message) : value->Append(L"Unknown error");
  return rc;
}

}  // namespace zor::dialogs
