// The FileDialog object behind HFILEDIALOG: the common dialog's structure, the type list
// built from the format registry, the results, the layout record and, during a show,
// the side pane (preview for opening, options for saving).
//
// Layout values under the host's key (narrow names; only values whose type and size
// match exactly are taken):
//
//   open dialog                                save dialog
//   "ZOR_OD_Preview"    DWORD   shown          "ZOR_SD_Options"    DWORD   shown
//   "ZOR_OD_SPos"       DWORD   splitter       "ZOR_SD_MPos"       DWORD   divider
//   "ZOR_OD_Col1"       DWORD   column 1       "ZOR_SD_PreviewPos" BINARY  pane rect
//   "ZOR_OD_Col2"       DWORD   column 2       "ZOR_SD_Pos"        BINARY  dialog rect
//   "ZOR_OD_PreviewPos" BINARY  pane rect
//   "ZOR_OD_Pos"        BINARY  dialog rect
#pragma once

#include <windows.h>
#include <commdlg.h>
#include <cderr.h>

#include <stdint.h>

#include "base/zb_util.h"
#include "dialogs/side_pane.h"
#include "page/page.h"

namespace zor::dialogs {

class PreviewPane;
class OptionsPane;

constexpr uint32_t kOpenDialogTag = 0x474C444F;  // "ODLG"
constexpr uint32_t kSaveDialogTag = 0x474C4453;  // "SDLG"
// Flags the dialogs always add to the host's.
constexpr DWORD kOpenDialogFlags = OFN_ENABLEHOOK | OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_LONGNAMES | OFN_ENABLESIZING;  // 0x00A81020
// A save dialog must accept a name that does not exist yet: no OFN_FILEMUSTEXIST.
constexpr DWORD kSaveDialogFlags = OFN_ENABLEHOOK | OFN_EXPLORER | OFN_LONGNAMES | OFN_ENABLESIZING;  // 0x00A80020
constexpr uint32_t kFileBufferChars = 32768;  // 65536 bytes; nMaxFile is one less
constexpr UINT kFileNameControl = 1148;  // cmb13, the file name box
constexpr UINT kFileNameControlOld = 1152;  // edt1, before Windows 2000
constexpr int kFilePathChars = 771;  // what the preview asks the dialog for

struct FileDialog {
  uint32_t tag = 0;
  OPENFILENAMEW ofn = {};
  HKEY registryRoot = nullptr;
  DStringW registryPath;
  uint32_t filterOptions = 0;
  wchar_t* filterText = nullptr;  // MKallocI
  wchar_t* fileBuffer = nullptr;  // MKallocI, kFileBufferChars
  DStringW initialFolder;
  HWND parent = nullptr;
  DStringW folder;  // of the selection, ends in '\\'
  DStringW fileList;  // one name, or several each in double quotes, one space between
  DialogSettings settings = DefaultSettings();
  // During a show.
  HWND frame = nullptr;
  PreviewPane* preview = nullptr;
  OptionsPane* options = nullptr;
  bool accepted = false;  // the pane recorded its layout for an accepted file
  // Save dialog.
  Page* page = nullptr;
  zb::Array<uint32_t> filterFormats;  // the format id of each type entry
  uint32_t selectedType = 0;

  bool IsOpen() const { return tag == kOpenDialogTag; }
  ~FileDialog();
};

// The dialog behind a handle, or null (null, unreadable or foreign handles).
FileDialog* AsFileDialog(const void* handle);

ZRESULT CreateOpenDialog(const wchar_t* initialFolder, uint32_t flags, uint32_t filterOptions, HWND parent, FileDialog** out);
ZRESULT CreateSaveDialog(Page* page, const wchar_t* initialFolder, const wchar_t* fileName, uint32_t flags, uint32_t filterOptions, HWND parent, FileDialog** out);
ZRESULT ShowFileDialog(FileDialog* dialog, HWND parent);
void DestroyFileDialog(FileDialog* dialog);

// The name with the extension of the type: the first pattern of the format's
// extensions without its '*' (*.bmp;*.dib gives .bmp) replaces what follows the name's
// last '.' (within its last path component); a name without one gets it appended.
ZRESULT TypeExtension(const wchar_t* name, uint32_t formatId, DStringW* out);

// The layout record under root\path (registry.cpp).
void ReadSettings(HKEY root, const wchar_t* path, bool open, DialogSettings* settings);
void WriteSettings(HKEY root, const wchar_t* path, bool open, const DialogSettings& settings);

// Names in a file list: the name at offset (its start and length, and the offset of the
// next one, or -1 after the last). False when offset is not where a name starts.
bool NameAt(const DStringW& list, size_t offset, size_t* start, size_t* length, int64_t* next);

}  // namespace zor::dialogs
