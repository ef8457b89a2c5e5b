// The dialog exports: creation, show, destruction, the registry key and the result
// accessors. The A forms convert their text to wide text and do what the W forms do;
// narrow results are converted from the stored wide text.
#include <windows.h>

#include "dialogs/file_dialog.h"
#include "dialogs/options_pane.h"
#include "page/page.h"
#include "zorlib40.h"

using namespace zor;
using namespace zor::dialogs;

namespace {

// A null text becomes an empty string and still succeeds, so a caller to whom null means something
// else has to test its own pointer. Any conversion failure is reported as lack of memory.
ZRESULT Widen(const char* text, DStringW* out) {
  out->Empty();
  if (text && out->AppendNarrow(text) != RC_OK) return RC_OUT_OF_MEMORY;
  return RC_OK;
}

// Copies T by the accessors' rule: *size becomes length + 1 in any case; with a buffer
// and *size > 0 at most *size - 1 characters and a terminator are copied.
ZRESULT PutWide(const wchar_t* text, size_t length, zb_wchar* buffer, uint32_t* size) {
  // The capacity is read first because *size is overwritten below. With room for 4 and the text
  // "report", the buffer receives "rep" and a terminator, and *size becomes 7.
  uint32_t room = *size;
  if (buffer && room) {
    size_t n = length < room - 1 ? length : room - 1;
    memcpy(buffer, text, n * sizeof(wchar_t));
    buffer[n] = 0;
  }
  *size = length + 1 > UINT32_MAX ? UINT32_MAX : uint32_t(length + 1);
  // Truncation is not an error; the caller sees it by *size coming back larger than the capacity
  // it passed.
  return RC_OK;
}

// The same rule as PutWide, but lengths are counted in converted bytes, which can differ from the
// number of wide characters. The conversion runs before *size or the buffer is touched, so a
// failure leaves both as they were.
ZRESULT PutNarrow(const wchar_t* text, size_t length, char* buffer, uint32_t* size) {
  DString narrow;
  if (length && narrow.AppendWide(text, int64_t(length)) != RC_OK) return RC_OUT_OF_MEMORY;
  uint32_t room = *size;
  if (buffer && room) {
    size_t n = narrow.length < room - 1 ? size_t(narrow.length) : room - 1;
    memcpy(buffer, narrow.c_str(), n);
    buffer[n] = 0;
  }
  *size = narrow.length + 1 > UINT32_MAX ? UINT32_MAX : uint32_t(narrow.length + 1);
  return RC_OK;
}

enum class Part { kPath, kName, kExtension };

// The text an accessor reports about the first selected name.
ZRESULT FirstNameText(const FileDialog* d, Part part, DStringW* out) {
  out->Empty();
  size_t start = 0, length = 0;
  int64_t next;
  bool any = NameAt(d->fileList, 0, &start, &length, &next);
  const wchar_t* name = d->fileList.c_str() + start;
  // Without a selected name the length is forced to 0, so name is not read below: the path is then
  // the folder alone, and name and extension stay empty.
  if (!any) length = 0;
  switch (part) {
    case Part::kPath: {
      ZRESULT rc = out->Copy(d->folder.c_str());
      // Nothing is put between folder and name, so the folder has to bring its own trailing
      // separator. The explicit length is needed because name points into the whole file list.
      if (rc == RC_OK && length) rc = out->Append(name, int64_t(length));
      return rc;
    }
    case Part::kName: return length ? out->Copy(name, int64_t(length)) : RC_OK;
    default: {
      // Searches backwards for the last dot: "scan.tar.gz" has length 11 and its last dot at index
      // 8, so 11 - 8 - 1 = 2 characters, "gz", are copied. A separator met first ends the search,
      // so a dot in a directory name is not taken for an extension.
      for (size_t i = length; i-- > 0;) {
        if (name[i] == '.') return out->Copy(name + i + 1, int64_t(length - i - 1));
        if (name[i] == '\\' || name[i] == '/') break;
      }
      return RC_OK;
    }
  }
}

// Shared body of the path, name and extension getters; put is PutWide or PutNarrow and decides the
// character type of the result. size is required, but buffer may be null: a first call with a null
// buffer yields the size to allocate, and a second call fetches the text.
template <class Char, class Put>
ZRESULT Accessor(HFILEDIALOG handle, Part part, Char* buffer, uint32_t* size, Put put) {
  FileDialog* d = AsFileDialog(handle);
  if (!d || !size) return RC_INVALID_ARG;
  DStringW text;
  ZRESULT rc = FirstNameText(d, part, &text);
  if (rc != RC_OK) return rc;
  return put(text.c_str(), size_t(text.length), buffer, size);
}

// Positions are offsets into the file list plus one, so that null marks the end.
IMG_POSITION ToPosition(int64_t offset) { return offset < 0 ? nullptr : reinterpret_cast<IMG_POSITION>(static_cast<uintptr_t>(offset) + 1); }

// Builds the full path of the name at *pos and steps to the next one. The state of the walk lives
// entirely in the caller's *pos, so several walks over one dialog do not disturb each other. A
// null *pos, which marks the end, is refused with RC_INVALID_ARG.
template <class Char, class Put>
ZRESULT NextPath(HFILEDIALOG handle, IMG_POSITION* pos, Char* buffer, uint32_t* size, Put put) {
  FileDialog* d = AsFileDialog(handle);
  if (!d || !pos || !size || !*pos) return RC_INVALID_ARG;
  // Undoes the plus one of ToPosition.
  size_t offset = reinterpret_cast<uintptr_t>(*pos) - 1;
  size_t start, length;
  int64_t next;
  if (!NameAt(d->fileList, offset, &start, &length, &next)) return RC_INVALID_ARG;
  DStringW text;
  ZRESULT rc = text.Copy(d->folder.c_str());
  if (rc == RC_OK) rc = text.Append(d->fileList.c_str() + start, int64_t(length));
  if (rc != RC_OK) return rc;
  // Has to be evaluated before put, which overwrites *size. A pure size query leaves *pos alone,
  // so the next call can fetch the same name; a truncated copy does move on.
  bool move = buffer && *size;
  rc = put(text.c_str(), size_t(text.length), buffer, size);
  if (rc == RC_OK && move) *pos = ToPosition(next);
  return rc;
}

ZRESULT SetRegistry(HFILEDIALOG handle, IMG_HKEY root, const zb_wchar* path) {
  FileDialog* d = AsFileDialog(handle);
  if (!d || !path) return RC_INVALID_ARG;
  if (d->registryPath.Copy(path) != RC_OK) return RC_OUT_OF_MEMORY;
  // The root is replaced only once the path has been copied. The key handle is stored as given and
  // not duplicated.
  d->registryRoot = static_cast<HKEY>(root);
  return RC_OK;
}

ZRESULT SetRegistryA(HFILEDIALOG handle, IMG_HKEY root, const char* path) {
  // The null test has to come before Widen, which would turn a null path into an empty one that
  // SetRegistry accepts.
  if (!AsFileDialog(handle) || !path) return RC_INVALID_ARG;
  DStringW wide;
  if (Widen(path, &wide) != RC_OK) return RC_OUT_OF_MEMORY;
  return SetRegistry(handle, root, wide.c_str());
}

}  // namespace

// ---- creation and show ---------------------------------------------------------------

ZOR_EXTERN ZRESULT ZOR_CALL IMG_CreateOpenDialogW(const zb_wchar* initialFolder, void* reserved, uint32_t flags, uint32_t filterOptions, IMG_HWND parent, HFILEDIALOG* out) {
  if (!out) return RC_INVALID_ARG;
  // Starts as null, so *out becomes null when creation fails without producing an object.
  FileDialog* d = nullptr;
  ZRESULT rc = CreateOpenDialog(initialFolder, flags, filterOptions, static_cast<HWND>(parent), &d);
  *out = reinterpret_cast<HFILEDIALOG>(d);
  return rc;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_CreateOpenDialogExW(const zb_wchar* initialFolder, void* reserved, uint32_t flags, uint32_t filterOptions, IMG_HWND parent, void* reserved2,
                                                    HFILEDIALOG* out) {
  // reserved2 is dropped here, and reserved is not read by the function called either.
  return IMG_CreateOpenDialogW(initialFolder, reserved, flags, filterOptions, parent, out);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_CreateOpenDialogA(const char* initialFolder, void* reserved, uint32_t flags, uint32_t filterOptions, IMG_HWND parent, HFILEDIALOG* out) {
  if (!out) return RC_INVALID_ARG;
  *out = nullptr;
  DStringW folder;
  if (Widen(initialFolder, &folder) != RC_OK) return RC_OUT_OF_MEMORY;
  // Null is passed on as null and not as the empty string Widen made of it, so both character
  // forms give CreateOpenDialog the same distinction between no folder and an empty one.
  return IMG_CreateOpenDialogW(initialFolder ? folder.c_str() : nullptr, reserved, flags, filterOptions, parent, out);
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_CreateSaveDialogW(HPAGE handle, const zb_wchar* initialFolder, const zb_wchar* fileName, uint32_t flags, uint32_t filterOptions, IMG_HWND parent,
                                                  HFILEDIALOG* out) {
  Page* page = AsPage(handle);
  // This return comes before *out is written, so with an invalid page the caller's variable keeps
  // its old value. Later failures do write it.
  if (!page || !out) return RC_INVALID_ARG;
  FileDialog* d = nullptr;
  ZRESULT rc = CreateSaveDialog(page, initialFolder, fileName, flags, filterOptions, static_cast<HWND>(parent), &d);
  *out = reinterpret_cast<HFILEDIALOG>(d);
  return rc;
}

ZOR_EXTERN ZRESULT ZOR_CALL IMG_CreateSaveDialogA(HPAGE page, const char* initialFolder, const char* fileName, uint32_t flags, uint32_t filterOptions, IMG_HWND parent,
                                                  HFILEDIALOG* out) {
  if (!AsPage(page) || !out) return RC_INVALID_ARG;
  *out = nullptr;
  DStringW folder, name;
  if (Widen(initialFolder, &folder) != RC_OK || Widen(fileName, &name) != RC_OK) return RC_OUT_OF_MEMORY;
  // Folder and name are tested separately, since either may be null without the other. The wide
  // copies live until this call returns.
  return IMG_CreateSaveDialogW(page, initialFolder ? folder.c_str() : nullptr, fileName ? name.c_str() : nullptr, flags, filterOptions, parent, out);
}

// Exported as IMG_DestroyOpenDialog and IMG_DestroySaveDialog.
ZOR_EXTERN ZRESULT ZOR_CALL IMG_DestroyOpenDialog(HFILEDIALOG handle) {
  // Destroying a null handle is a successful no-op, so callers can clean up without a test; a
  // non-null handle that AsFileDialog does not accept is an error.
  if (!handle) return RC_OK;
  FileDialog* d = AsFileDialog(handle);
  if (!d) return RC_INVALID_ARG;
  DestroyFileDialog(d);
  return RC_OK;
}

// Exported as IMG_ShowOpenDialog and IMG_ShowSaveDialog: the object says which it is.
ZOR_EXTERN ZRESULT ZOR_CALL IMG_ShowOpenDialog(HFILEDIALOG handle, IMG_HWND parent) {
  FileDialog* d = AsFileDialog(handle);
  if (!d) return RC_INVALID_ARG;
  return ShowFileDialog(d, static_cast<HWND>(parent));
}

// ---- registry and results --------------------------------------------------------------

ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_SetRegistryW(HFILEDIALOG d, IMG_HKEY root, const zb_wchar* path) { return SetRegistry(d, root, path); }
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_SetRegistryA(HFILEDIALOG d, IMG_HKEY root, const char* path) { return SetRegistryA(d, root, path); }
// The open and save names lead to the same code, and the kind of dialog behind the handle is not
// checked.
ZOR_EXTERN ZRESULT ZOR_CALL IMG_SD_SetRegistryW(HFILEDIALOG d, IMG_HKEY root, const zb_wchar* path) { return SetRegistry(d, root, path); }
ZOR_EXTERN ZRESULT ZOR_CALL IMG_SD_SetRegistryA(HFILEDIALOG d, IMG_HKEY root, const char* path) { return SetRegistryA(d, root, path); }

ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetPathNameW(HFILEDIALOG d, zb_wchar* buffer, uint32_t* size) { return Accessor(d, Part::kPath, buffer, size, PutWide); }
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetPathNameA(HFILEDIALOG d, char* buffer, uint32_t* size) { return Accessor(d, Part::kPath, buffer, size, PutNarrow); }
ZOR_EXTERN ZRESULT ZOR_CALL IMG_SD_GetPathNameW(HFILEDIALOG d, zb_wchar* buffer, uint32_t* size) { return Accessor(d, Part::kPath, buffer, size, PutWide); }
ZOR_EXTERN ZRESULT ZOR_CALL IMG_SD_GetPathNameA(HFILEDIALOG d, char* buffer, uint32_t* size) { return Accessor(d, Part::kPath, buffer, size, PutNarrow); }
// Reports the first selected name only; with several selected, the others are reached through the
// position functions below.
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetFileNameW(HFILEDIALOG d, zb_wchar* buffer, uint32_t* size) { return Accessor(d, Part::kName, buffer, size, PutWide); }
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetFileNameA(HFILEDIALOG d, char* buffer, uint32_t* size) { return Accessor(d, Part::kName, buffer, size, PutNarrow); }
ZOR_EXTERN ZRESULT ZOR_CALL IMG_SD_GetFileNameW(HFILEDIALOG d, zb_wchar* buffer, uint32_t* size) { return Accessor(d, Part::kName, buffer, size, PutWide); }
ZOR_EXTERN ZRESULT ZOR_CALL IMG_SD_GetFileNameA(HFILEDIALOG d, char* buffer, uint32_t* size) { return Accessor(d, Part::kName, buffer, size, PutNarrow); }
// The extension comes without its dot: for "page.tif" the text is "tif" and *size becomes 4.
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetFileExtW(HFILEDIALOG d, zb_wchar* buffer, uint32_t* size) { return Accessor(d, Part::kExtension, buffer, size, PutWide); }
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetFileExtA(HFILEDIALOG d, char* buffer, uint32_t* size) { return Accessor(d, Part::kExtension, buffer, size, PutNarrow); }

ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetStartPosition(HFILEDIALOG handle, IMG_POSITION* pos) {
  FileDialog* d = AsFileDialog(handle);
  if (!d) return RC_INVALID_ARG;
  // Offset 0 becomes position 1, so the first name is distinct from the null given for an empty
  // list. A null pos is accepted, and the call then only checks the handle.
  if (pos) *pos = d->fileList.IsEmpty() ? nullptr : ToPosition(0);
  return RC_OK;
}

// A walk starts with IMG_OD_GetStartPosition and repeats this call until *pos is null. *size has
// to be set to the buffer's capacity before every call, because each successful call replaces it
// with the length of the path plus one.
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetNextPathNameW(HFILEDIALOG d, IMG_POSITION* pos, zb_wchar* buffer, uint32_t* size) { return NextPath(d, pos, buffer, size, PutWide); }
ZOR_EXTERN ZRESULT ZOR_CALL IMG_OD_GetNextPathNameA(HFILEDIALOG d, IMG_POSITION* pos, char* buffer, uint32_t* size) { return NextPath(d, pos, buffer, size, PutNarrow); }

// ---- the stand-alone options window ------------------------------------------------------

ZOR_EXTERN IMG_HWND ZOR_CALL IMG_Create_SD_Dock(IMG_HWND parent) {
  OptionsPane* pane = zb::New<OptionsPane>(true);
  if (!pane) return nullptr;
  // Until the window exists nothing else owns the pane, so a failure has to free it here.
  if (!pane->CreateChild(static_cast<HWND>(parent))) {
    zb::Delete(pane);
    return nullptr;
  }
  // Called only after creation succeeded, so the failure path above cannot free the pane twice.
  // The caller receives just the window handle, and no pointer to the pane is kept here.
  pane->DeleteWithWindow();
  return pane->hwnd();
}
