#include "dialogs/file_dialog.h"

#include <string.h>

#include "dialogs/dialog_common.h"
#include "dialogs/options_pane.h"
#include "dialogs/preview_pane.h"
#include "image/format_registry.h"
#include "page/format_params.h"
#include "platform/platform.h"

namespace zor::dialogs {

namespace {

const wchar_t kUntitled[] = L"Untitled";

wchar_t* AllocateChars(size_t count) {
  uint64_t bytes;
  if (!zb::MulU64(count, sizeof(wchar_t), &bytes)) return nullptr;
  wchar_t* p = static_cast<wchar_t*>(MKallocI(size_t(bytes), 255));
  if (p) memset(p, 0, size_t(bytes));
  return p;
}

// The parts both dialogs share: the structure, the file buffer, the initial folder.
ZRESULT Prepare(FileDialog* d, const wchar_t* initialFolder, uint32_t flags, uint32_t filterOptions, HWND parent, DWORD fixedFlags) {
  d->fileBuffer = AllocateChars(kFileBufferChars);
  if (!d->fileBuffer) return RC_OUT_OF_MEMORY;
  if (initialFolder && initialFolder[0] && d->initialFolder.Copy(initialFolder) != RC_OK) return RC_OUT_OF_MEMORY;
  d->filterOptions = filterOptions;
  d->parent = parent;
  OPENFILENAMEW& o = d->ofn;
  o.lStructSize = OsMajorVersion() < 5 ? OPENFILENAME_SIZE_VERSION_400W : sizeof(OPENFILENAMEW);
  o.hwndOwner = parent;
  o.hInstance = LibraryInstance();
  o.lpstrFile = d->fileBuffer;
  o.nMaxFile = kFileBufferChars - 1;
  o.lpstrInitialDir = d->initialFolder.IsEmpty() ? nullptr : d->initialFolder.c_str();
  o.Flags = flags | fixedFlags;
  o.lCustData = reinterpret_cast<LPARAM>(d);
  return RC_OK;
}

// Appends '\\' unless the text already ends in a separator.
ZRESULT EnsureSeparator(DStringW* folder) {
  if (folder->length && (folder->text[folder->length - 1] == '\\' || folder->text[folder->length - 1] == '/')) return RC_OK;
  return folder->Append(L'\\');
}

// The first name of the list (its text).
ZRESULT FirstName(const DStringW& list, DStringW* out) {
  size_t start, length;
  int64_t next;
  out->Empty();
  if (!NameAt(list, 0, &start, &length, &next)) return RC_OK;
  return out->Copy(list.c_str() + start, int64_t(length));
}

}  // namespace

FileDialog::~FileDialog() {
  MKfree(filterText);
  MKfree(fileBuffer);
}

FileDialog* AsFileDialog(const void* handle) {
  if (!handle || !zp::IsReadable(handle, sizeof(FileDialog))) return nullptr;
  const FileDialog* d = static_cast<const FileDialog*>(handle);
  if (d->tag != kOpenDialogTag && d->tag != kSaveDialogTag) return nullptr;
  return const_cast<FileDialog*>(d);
}

bool NameAt(const DStringW& list, size_t offset, size_t* start, size_t* length, int64_t* next) {
  const wchar_t* t = list.c_str();
  size_t n = size_t(list.length);
  if (n == 0) return false;
  if (t[0] != '"') {  // one name, the whole text
    if (offset != 0) return false;
    *start = 0;
    *length = n;
    *next = -1;
    return true;
  }
  // Quoted names, one space between: walk from the first to the one asked for.
  size_t at = 0;
  while (at < n) {
    size_t s = at + 1, e = s;
    while (e < n && t[e] != '"') ++e;
    size_t after = e < n ? e + 1 : n;
    while (after < n && t[after] == ' ') ++after;
    if (at == offset) {
      *start = s;
      *length = e - s;
      *next = after < n && t[after] == '"' ? int64_t(after) : -1;
      return true;
    }
    if (after >= n || t[after] != '"') return false;
    at = after;
  }
  return false;
}

ZRESULT TypeExtension(const wchar_t* name, uint32_t formatId, DStringW* out) {
  ZRESULT rc = out->Copy(name ? name : L"");
  if (rc != RC_OK) return rc;
  int32_t index = FindFormatById(formatId);
  const FormatEntry* e = index >= 0 ? FormatEntryAt(uint32_t(index)) : nullptr;
  if (!e || !e->extensions) return RC_OK;
  const wchar_t* ext = e->extensions;
  size_t n = 0;
  while (ext[n] && ext[n] != ';') ++n;
  if (n && ext[0] == '*') {
    ++ext;
    --n;
  }
  // No usable extension (none, or a pattern such as ".*"): the name stays.
  bool usable = n >= 2 && ext[0] == '.';
  for (size_t i = 0; i < n; ++i)
    if (ext[i] == '*' || ext[i] == '?') usable = false;
  if (!usable) return RC_OK;
  const wchar_t* t = out->c_str();
  int64_t dot = -1;
  for (int64_t i = int64_t(out->length) - 1; i >= 0; --i) {
    if (t[i] == '\\' || t[i] == '/') break;
    if (t[i] == '.') {
      dot = i;
      break;
    }
  }
  DStringW result;
  rc = result.Copy(t, dot >= 0 ? dot : int64_t(out->length));
  if (rc == RC_OK) rc = result.Append(ext, int64_t(n));
  if (rc == RC_OK) rc = out->Copy(result.c_str());
  return rc;
}

// ---- creation ------------------------------------------------------------------------

ZRESULT CreateOpenDialog(const wchar_t* initialFolder, uint32_t flags, uint32_t filterOptions, HWND parent, FileDialog** out) {
  *out = nullptr;
  FileDialog* d = zb::New<FileDialog>();
  if (!d) return RC_OUT_OF_MEMORY;
  d->tag = kOpenDialogTag;
  ZRESULT rc = Prepare(d, initialFolder, flags, filterOptions, parent, kOpenDialogFlags);
  if (rc == RC_OK) {
    int32_t needed = BuildOpenFilter(nullptr, 0, filterOptions);
    if (needed < 0) rc = ZRESULT(needed);
    else if (!(d->filterText = AllocateChars(size_t(needed) + 1))) rc = RC_OUT_OF_MEMORY;
    else if (int32_t w = BuildOpenFilter(d->filterText, needed + 1, filterOptions); w < 0) rc = ZRESULT(w);
  }
  if (rc != RC_OK) {
    DestroyFileDialog(d);
    return rc;
  }
  d->ofn.lpstrFilter = d->filterText;
  *out = d;
  return RC_OK;
}

ZRESULT CreateSaveDialog(Page* page, const wchar_t* initialFolder, const wchar_t* fileName, uint32_t flags, uint32_t filterOptions, HWND parent, FileDialog** out) {
  *out = nullptr;
  FileDialog* d = zb::New<FileDialog>();
  if (!d) return RC_OUT_OF_MEMORY;
  d->tag = kSaveDialogTag;
  d->page = page;
  ZRESULT rc = Prepare(d, initialFolder, flags, filterOptions, parent, kSaveDialogFlags);
  uint32_t listed = 0;
  int32_t needed = 0;
  if (rc == RC_OK) {
    needed = BuildSaveFilter(nullptr, 0, filterOptions, &listed);
    if (needed < 0) rc = ZRESULT(needed);
    else if (listed == 0) rc = RC_UNKNOWN_FORMAT;  // no writable format to offer
  }
  if (rc == RC_OK && (!d->filterFormats.Reserve(listed) || !(d->filterText = AllocateChars(size_t(needed) + 1)))) rc = RC_OUT_OF_MEMORY;
  if (rc == RC_OK) {
    for (uint32_t i = 0; i < listed; ++i) d->filterFormats.Push(0);
    int32_t w = BuildSaveFilter(d->filterText, needed + 1, filterOptions, d->filterFormats.data());
    if (w < 0) rc = ZRESULT(w);
  }
  // The type shown first: the page's format when the list has it, else the first.
  if (rc == RC_OK) {
    int32_t id = 0;
    bool found = false;
    if (ParamsGetLong(page->params, kKeyFormat, &id))
      for (uint32_t i = 0; i < listed && !found; ++i)
        if (d->filterFormats[i] == uint32_t(id)) {
          d->selectedType = i;
          found = true;
        }
    if (!found) {
      d->selectedType = 0;
      if (!page->params) rc = ParamsCreate(&page->params);
      if (rc == RC_OK) rc = ParamsSetLong(page->params, kKeyFormat, int32_t(d->filterFormats[0]));
    }
    d->ofn.nFilterIndex = d->selectedType + 1;
  }
  if (rc == RC_OK) {
    DStringW name;
    rc = TypeExtension(fileName ? fileName : kUntitled, d->filterFormats[d->selectedType], &name);
    if (rc == RC_OK) CopyText(d->fileBuffer, name.c_str(), d->ofn.nMaxFile);
  }
  if (rc != RC_OK) {
    DestroyFileDialog(d);
    return rc;
  }
  d->ofn.lpstrFilter = d->filterText;
  *out = d;
  return RC_OK;
}

void DestroyFileDialog(FileDialog* d) {
  if (!d) return;
  d->tag = 0;
  zb::Delete(d);
}

// ---- the hook ------------------------------------------------------------------------

namespace {

// Text the dialog answers to a CDM_ query (the size first, then the text).
ZRESULT QueryDialog(HWND frame, UINT message, DStringW* out) {
  out->Empty();
  LRESULT n = SendMessageW(frame, message, 0, 0);
  if (n <= 0) return RC_OK;
  wchar_t* buffer = AllocateChars(size_t(n) + 1);
  if (!buffer) return RC_OUT_OF_MEMORY;
  LRESULT got = SendMessageW(frame, message, WPARAM(n + 1), reinterpret_cast<LPARAM>(buffer));
  ZRESULT rc = got > 0 ? out->Copy(buffer) : RC_OK;
  MKfree(buffer);
  return rc;
}

void OnSelectionChange(FileDialog* d) {
  QueryDialog(d->frame, CDM_GETSPEC, &d->fileList);
  QueryDialog(d->frame, CDM_GETFOLDERPATH, &d->folder);
  if (!d->folder.IsEmpty()) EnsureSeparator(&d->folder);
  if (!d->preview) return;
  wchar_t path[kFilePathChars] = {};
  LRESULT n = SendMessageW(d->frame, CDM_GETFILEPATH, kFilePathChars, reinterpret_cast<LPARAM>(path));
  if (n <= 0 || n > kFilePathChars || !path[0]) return;
  // Several selected files have no one picture.
  d->preview->SelectPath(wcschr(path, '"') ? L"" : path);
}

void OnTypeChange(FileDialog* d) {
  if (!d->options || d->filterFormats.size() == 0) return;
  uint32_t index = d->ofn.nFilterIndex ? d->ofn.nFilterIndex - 1 : 0;
  if (index >= d->filterFormats.size()) index = 0;
  d->selectedType = index;
  d->options->SwitchFormat(d->filterFormats[index]);
  // The name the user has typed so far gets the new type's extension.
  DStringW typed, first, renamed;
  QueryDialog(d->frame, CDM_GETSPEC, &typed);
  if (!typed.IsEmpty()) d->fileList.Copy(typed.c_str());
  FirstName(d->fileList, &first);
  if (first.IsEmpty()) return;
  if (TypeExtension(first.c_str(), d->filterFormats[index], &renamed) != RC_OK) return;
  d->fileList.Copy(renamed.c_str());
  UINT control = OsMajorVersion() >= 5 ? kFileNameControl : kFileNameControlOld;
  SendMessageW(d->frame, CDM_SETCONTROLTEXT, control, reinterpret_cast<LPARAM>(renamed.c_str()));
}

void OnInitDone(FileDialog* d) {
  if (d->preview) {
    ReadSettings(d->registryRoot, d->registryPath.c_str(), true, &d->settings);
    d->preview->ApplySettings(d->settings);
  } else if (d->options) {
    d->options->SetPage(d->page);
    d->options->SwitchFormat(d->filterFormats[d->selectedType]);
    ReadSettings(d->registryRoot, d->registryPath.c_str(), false, &d->settings);
    d->options->ApplySettings(d->settings);
  }
}

void OnFileAccepted(FileDialog* d) {
  if (d->options) d->options->Commit();
  SidePane* pane = d->preview ? static_cast<SidePane*>(d->preview) : static_cast<SidePane*>(d->options);
  if (pane) pane->RecordSettings(&d->settings);
  d->accepted = true;
}

UINT_PTR CALLBACK DialogHook(HWND hook, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    OPENFILENAMEW* o = reinterpret_cast<OPENFILENAMEW*>(lParam);
    FileDialog* d = o ? reinterpret_cast<FileDialog*>(o->lCustData) : nullptr;
    SetWindowLongPtrW(hook, DWLP_USER, reinterpret_cast<LONG_PTR>(d));
    if (!d) return TRUE;
    d->frame = GetParent(hook);
    SidePane* pane = d->IsOpen() ? static_cast<SidePane*>(d->preview) : static_cast<SidePane*>(d->options);
    if (pane && !pane->CreateDocked(d->frame)) {
      // No pane: the dialog works without one.
      if (d->preview) {
        zb::Delete(d->preview);
        d->preview = nullptr;
      } else {
        zb::Delete(d->options);
        d->options = nullptr;
      }
    }
    return TRUE;
  }
  FileDialog* d = reinterpret_cast<FileDialog*>(GetWindowLongPtrW(hook, DWLP_USER));
  if (!d) return 0;
  if (message == WM_NOTIFY) {
    const OFNOTIFYW* n = reinterpret_cast<const OFNOTIFYW*>(lParam);
    switch (n->hdr.code) {
      case CDN_INITDONE: OnInitDone(d); break;
      case CDN_SELCHANGE: OnSelectionChange(d); break;
      case CDN_TYPECHANGE: OnTypeChange(d); break;
      case CDN_FILEOK: OnFileAccepted(d); break;
      default: break;
    }
  } else if (message == WM_DESTROY) {
    // The panes go with the dialog: their windows are owned by its frame.
    if (d->preview) d->preview->Destroy();
    if (d->options) d->options->Destroy();
  }
  return 0;
}

// folder and fileList from the file buffer the dialog filled.
ZRESULT ReadResults(FileDialog* d) {
  d->folder.Empty();
  d->fileList.Empty();
  wchar_t* b = d->fileBuffer;
  b[kFileBufferChars - 1] = 0;
  b[kFileBufferChars - 2] = 0;
  size_t first = wcslen(b);
  ZRESULT rc = RC_OK;
  if ((d->ofn.Flags & OFN_ALLOWMULTISELECT) && first + 1 < kFileBufferChars - 1 && b[first + 1]) {
    // folder NUL name NUL name NUL NUL
    rc = d->folder.Copy(b, int64_t(first));
    if (rc == RC_OK) rc = EnsureSeparator(&d->folder);
    for (const wchar_t* name = b + first + 1; rc == RC_OK && *name; name += wcslen(name) + 1) {
      if (!d->fileList.IsEmpty()) rc = d->fileList.Append(L' ');
      if (rc == RC_OK) rc = d->fileList.Append(L'"');
      if (rc == RC_OK) rc = d->fileList.Append(name);
      if (rc == RC_OK) rc = d->fileList.Append(L'"');
    }
    return rc;
  }
  size_t split = 0;
  for (size_t i = 0; i < first; ++i)
    if (b[i] == '\\' || b[i] == '/') split = i + 1;
  rc = d->folder.Copy(b, int64_t(split));
  if (rc == RC_OK) rc = d->fileList.Copy(b + split, int64_t(first - split));
  return rc;
}

}  // namespace

ZRESULT ShowFileDialog(FileDialog* d, HWND parent) {
  d->ofn.hwndOwner = parent ? parent : d->parent ? d->parent : GetActiveWindow();
  d->ofn.lpfnHook = DialogHook;
  d->accepted = false;
  d->settings = DefaultSettings();
  d->folder.Empty();
  d->fileList.Empty();
  if (d->IsOpen()) {
    d->preview = zb::New<PreviewPane>();
  } else {
    d->options = zb::New<OptionsPane>(false);
    wchar_t* slash = nullptr;
    for (wchar_t* p = d->fileBuffer; *p; ++p)
      if (*p == '\\' || *p == '/') slash = p;
    d->fileList.Copy(slash ? slash + 1 : d->fileBuffer);
  }
  BOOL ok = d->IsOpen() ? GetOpenFileNameW(&d->ofn) : GetSaveFileNameW(&d->ofn);
  DWORD error = ok ? 0 : CommDlgExtendedError();
  d->frame = nullptr;

  ZRESULT rc = RC_OK;
  if (!ok && (!d->IsOpen() || error != FNERR_BUFFERTOOSMALL)) rc = RC_CANCELLED;
  if (rc == RC_OK) rc = ReadResults(d);
  if (rc == RC_OK && d->options) rc = d->options->CopyIntoPage();
  if (rc == RC_OK) {
    // What the pane recorded when the file was accepted (else what was read).
    WriteSettings(d->registryRoot, d->registryPath.c_str(), d->IsOpen(), d->settings);
  } else {
    d->folder.Empty();
    d->fileList.Empty();
  }
  zb::Delete(d->preview);
  zb::Delete(d->options);
  d->preview = nullptr;
  d->options = nullptr;
  return rc;
}

}  // namespace zor::dialogs
