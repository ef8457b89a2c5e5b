// A host for the refusal test: it loads zorpiwic.dll from its own folder, with "fail"
// points the plug-in's import of CoCreateInstance at a function that fails as on a
// system without the imaging component, then loads zorlib40.dll and asks the registry.
// Exit code 0: "fail" found only the built-in formats and the plug-in asked for the
// component; "keep" found the plug-in's PNG format. Other codes say what went wrong.
#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

int g_calls = 0;

HRESULT WINAPI NoComponent(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID* out) {
  ++g_calls;
  if (out) *out = nullptr;
  return REGDB_E_CLASSNOTREG;
}

// Points the module's import of `function` from `dll` at `replacement`.
bool PatchImport(HMODULE module, const char* dll, const char* function, void* replacement) {
  auto* base = reinterpret_cast<uint8_t*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
    if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
      DWORD old = 0;
      VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &old);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof(void*), old, &old);
      return true;
    }
  }
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool fail = argc > 1 && wcscmp(argv[1], L"fail") == 0;
  wchar_t folder[MAX_PATH];
  GetModuleFileNameW(nullptr, folder, MAX_PATH);
  *(wcsrchr(folder, L'\\') + 1) = 0;
  wchar_t path[MAX_PATH];
  swprintf(path, MAX_PATH, L"%lszorpiwic.dll", folder);
  HMODULE plugin = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!plugin) return 10;
  if (fail && !PatchImport(plugin, "ole32.dll", "CoCreateInstance", reinterpret_cast<void*>(&NoComponent))) return 11;
  swprintf(path, MAX_PATH, L"%lszorlib40.dll", folder);
  HMODULE library = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!library) return 12;
  auto count = reinterpret_cast<uint32_t(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(library, "IMG_GetSupportedFormatsCount")));
  auto id = reinterpret_cast<uint32_t(WINAPI*)(uint32_t, uint32_t*)>(reinterpret_cast<void*>(GetProcAddress(library, "IMG_GetFormatID")));
  if (!count || !id) return 13;
  const uint32_t n = count();
  bool png = false;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t v = 0;
    id(i, &v);
    png = png || v == 0x504E4720u;
  }
  std::printf("%s: %u formats, PNG %s, CoCreateInstance failed %d times\n", fail ? "fail" : "keep", n, png ? "present" : "absent", g_calls);
  if (fail) return n == 4 && !png && g_calls >= 1 ? 0 : 20;
  return png ? 0 : 21;
}
