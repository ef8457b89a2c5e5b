// The dialogs' layout record in the registry: one value per field, written with the
// narrow functions under the host's key. A value is taken only when its type and size
// are exactly those it was written with; anything else leaves the field's default.
#include <windows.h>

#include <string.h>

#include "dialogs/file_dialog.h"

namespace zor::dialogs {
namespace {

struct Value {
  const char* name;
  DWORD type;
  DWORD size;
  size_t offset;
};

const Value kOpenValues[] = {
    {"ZOR_OD_Preview", REG_DWORD, 4, offsetof(DialogSettings, shown)},
    {"ZOR_OD_SPos", REG_DWORD, 4, offsetof(DialogSettings, splitter)},
    {"ZOR_OD_Col1", REG_DWORD, 4, offsetof(DialogSettings, column1)},
    {"ZOR_OD_Col2", REG_DWORD, 4, offsetof(DialogSettings, column2)},
    {"ZOR_OD_PreviewPos", REG_BINARY, 16, offsetof(DialogSettings, paneRect)},
    {"ZOR_OD_Pos", REG_BINARY, 16, offsetof(DialogSettings, dialogRect)},
};
const Value kSaveValues[] = {
    {"ZOR_SD_Options", REG_DWORD, 4, offsetof(DialogSettings, shown)},
    {"ZOR_SD_MPos", REG_DWORD, 4, offsetof(DialogSettings, column1)},
    {"ZOR_SD_PreviewPos", REG_BINARY, 16, offsetof(DialogSettings, paneRect)},
    {"ZOR_SD_Pos", REG_BINARY, 16, offsetof(DialogSettings, dialogRect)},
};

// The key path as narrow text, as the narrow registry functions take it.
bool NarrowPath(const wchar_t* path, DString* out) { return path && path[0] && out->AppendWide(path) == RC_OK; }

}  // namespace

void ReadSettings(HKEY root, const wchar_t* path, bool open, DialogSettings* settings) {
  DString narrow;
  if (!root || !NarrowPath(path, &narrow)) return;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, narrow.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  const Value* values = open ? kOpenValues : kSaveValues;
  size_t count = open ? sizeof kOpenValues / sizeof kOpenValues[0] : sizeof kSaveValues / sizeof kSaveValues[0];
  for (size_t i = 0; i < count; ++i) {
    BYTE data[32];
    DWORD type = 0, size = sizeof data;
    if (RegQueryValueExA(key, values[i].name, nullptr, &type, data, &size) == ERROR_SUCCESS && type == values[i].type && size == values[i].size)
      memcpy(reinterpret_cast<uint8_t*>(settings) + values[i].offset, data, size);
  }
  RegCloseKey(key);
}

void WriteSettings(HKEY root, const wchar_t* path, bool open, const DialogSettings& settings) {
  DString narrow;
  if (!root || !NarrowPath(path, &narrow)) return;
  HKEY key = nullptr;
  if (RegCreateKeyExA(root, narrow.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) return;
  const Value* values = open ? kOpenValues : kSaveValues;
  size_t count = open ? sizeof kOpenValues / sizeof kOpenValues[0] : sizeof kSaveValues / sizeof kSaveValues[0];
  for (size_t i = 0; i < count; ++i)
    RegSetValueExA(key, values[i].name, 0, values[i].type, reinterpret_cast<const BYTE*>(&settings) + values[i].offset, values[i].size);
  RegCloseKey(key);
}

}  // namespace zor::dialogs
