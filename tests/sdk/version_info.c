/* Shows the version resource of each DLL named on the command line, as Windows reads it
 * (GetFileVersionInfoW, VerQueryValueW), and checks it against the expected version:
 *
 *   version_info.exe 4.0.0 zorlib40.dll zorbase40.dll ...
 *
 * For each file: the fixed file and product versions (MAJOR.MINOR.PATCH.0), the texts
 * FileVersion and ProductVersion (MAJOR.MINOR.PATCH), a non-empty FileDescription and
 * an OriginalFilename equal to the file's own name. Exit code: the number of files that
 * fail. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

/* Looks only in the string table for language 0409 (US English) and code page 04B0 (Unicode), so
   texts stored under another translation come back as NULL, just like absent ones. The result
   points into `data` and is valid only while that buffer lives. */
static const wchar_t* StringValue(const void* data, const wchar_t* name) {
  wchar_t query[128];
  void* value = NULL;
  UINT length = 0;
  swprintf(query, 128, L"\\StringFileInfo\\040904B0\\%ls", name);
  if (!VerQueryValueW(data, query, &value, &length) || length == 0) return NULL;
  return (const wchar_t*)value;
}

/* Returns a pointer into `path`, just past the last separator of either kind:
   `out\bin/zorlib40.dll` gives `zorlib40.dll`, and a path without separators comes back whole. */
static const wchar_t* BaseName(const wchar_t* path) {
  const wchar_t* base = path;
  for (const wchar_t* p = path; *p; ++p)
    if (*p == L'\\' || *p == L'/') base = p + 1;
  return base;
}

static int CheckFile(const wchar_t* path, const wchar_t* expected) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  if (size == 0) {
    wprintf(L"%ls: no version resource (error %lu)\n", path, GetLastError());
    return 1;
  }
  void* data = HeapAlloc(GetProcessHeap(), 0, size);
  if (!data || !GetFileVersionInfoW(path, 0, size, data)) {
    wprintf(L"%ls: GetFileVersionInfoW failed (error %lu)\n", path, GetLastError());
    return 1;
  }
  int failures = 0;
  VS_FIXEDFILEINFO* fixed = NULL;
  UINT fixedLength = 0;
  /* The "?" placeholders can never equal `wantedFixed`, which ends in ".0", so a missing or
     malformed fixed block is reported by the comparison below. */
  wchar_t fileVersion[64] = L"?", productVersion[64] = L"?", wantedFixed[64];
  swprintf(wantedFixed, 64, L"%ls.0", expected);
  if (VerQueryValueW(data, L"\\", (void**)&fixed, &fixedLength) && fixedLength >= sizeof *fixed && fixed->dwSignature == 0xFEEF04BD) {
    swprintf(fileVersion, 64, L"%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
             LOWORD(fixed->dwFileVersionLS));
    swprintf(productVersion, 64, L"%u.%u.%u.%u", HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
             HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
  }
  const wchar_t* fileText = StringValue(data, L"FileVersion");
  const wchar_t* productText = StringValue(data, L"ProductVersion");
  const wchar_t* description = StringValue(data, L"FileDescription");
  const wchar_t* original = StringValue(data, L"OriginalFilename");
  wprintf(L"%ls\n  file version %ls (\"%ls\"), product version %ls (\"%ls\")\n  description \"%ls\", original name \"%ls\"\n", BaseName(path),
          fileVersion, fileText ? fileText : L"", productVersion, productText ? productText : L"", description ? description : L"",
          original ? original : L"");
  if (wcscmp(fileVersion, wantedFixed) != 0 || wcscmp(productVersion, wantedFixed) != 0) {
    wprintf(L"  FAIL: fixed versions are not %ls\n", wantedFixed);
    failures++;
  }
  /* The null tests come first because wcscmp must not be given NULL. */
  if (!fileText || !productText || wcscmp(fileText, expected) != 0 || wcscmp(productText, expected) != 0) {
    wprintf(L"  FAIL: version texts are not \"%ls\"\n", expected);
    failures++;
  }
  if (!description || !description[0]) {
    wprintf(L"  FAIL: no description\n");
    failures++;
  }
  /* Case is ignored, as Windows file names normally are. */
  if (!original || _wcsicmp(original, BaseName(path)) != 0) {
    wprintf(L"  FAIL: the original file name is not the file's name\n");
    failures++;
  }
  /* Freed only now, since `fixed` and the four texts point into this block. */
  HeapFree(GetProcessHeap(), 0, data);
  /* Several failed checks collapse to 1, so the sum in wmain counts files, not checks. */
  return failures ? 1 : 0;
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    wprintf(L"usage: version_info VERSION FILE...\n");
    return 100;
  }
  int failed = 0;
  /* A failing file does not stop the loop; the remaining ones are still reported. */
  for (int i = 2; i < argc; ++i) failed += CheckFile(argv[i], argv[1]);
  return failed;
}
