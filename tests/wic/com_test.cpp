// COM as the plug-in uses it: a thread the host never initialised is left without COM
// after every call, a host's own apartment (single- or multithreaded) is used as it is
// and holds no reference of the plug-in's afterwards, and without the imaging component
// (CoCreateInstance failing) the registry refuses the plug-in.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <string>

#include "wic_corpus.h"
#include "wic_test_util.h"

using namespace wictest;

namespace {

// A load and a save through the plug-in on the calling thread.
void UseThePlugIn(bool* ok) {
  HPAGE page = PatternPage(5, 16, 16, kPng);
  HIMAGE image = ImageOf({page});
  TempFile file(L".png");
  *ok = IMG_ImageSaveToFileW(image, file.path.c_str(), 2) == RC_OK;
  IMG_ImageDestroy(image);
  Loaded back(file.path);
  *ok = *ok && int32_t(back.rc) == FormatIndex(kPng);
}

struct ThreadResult {
  DWORD apartment;  // COINIT_* the host starts with, or ~0 for none
  bool worked = false;
  HRESULT before = S_OK, after = S_OK, afterHostLeft = S_OK;
  APTTYPE typeAfter = APTTYPE_CURRENT;
};

DWORD WINAPI HostThread(void* arg) {
  ThreadResult* r = static_cast<ThreadResult*>(arg);
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  if (r->apartment != ~0u) CoInitializeEx(nullptr, r->apartment);
  r->before = CoGetApartmentType(&type, &qualifier);
  UseThePlugIn(&r->worked);
  r->after = CoGetApartmentType(&r->typeAfter, &qualifier);
  if (r->apartment != ~0u) {
    CoUninitialize();
    r->afterHostLeft = CoGetApartmentType(&type, &qualifier);
  }
  return 0;
}

ThreadResult RunHost(DWORD apartment) {
  ThreadResult r;
  r.apartment = apartment;
  HANDLE t = CreateThread(nullptr, 0, HostThread, &r, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  return r;
}

TEST(WicCom, AThreadWithoutComIsLeftWithoutCom) {
  const ThreadResult r = RunHost(~0u);
  EXPECT_TRUE(r.worked);
  EXPECT_EQ(Hex(uint32_t(r.before)), Hex(uint32_t(CO_E_NOTINITIALIZED)));
  EXPECT_EQ(Hex(uint32_t(r.after)), Hex(uint32_t(CO_E_NOTINITIALIZED))) << "the plug-in left COM initialised";
}

TEST(WicCom, TheHostsApartmentIsUsedAsItIsAndLeftAsItWas) {
  for (DWORD apartment : {DWORD(COINIT_APARTMENTTHREADED), DWORD(COINIT_MULTITHREADED)}) {
    SCOPED_TRACE(apartment == COINIT_APARTMENTTHREADED ? "single-threaded apartment" : "multithreaded apartment");
    const ThreadResult r = RunHost(apartment);
    EXPECT_TRUE(r.worked);
    EXPECT_EQ(r.after, S_OK);
    if (apartment == COINIT_APARTMENTTHREADED) {
      EXPECT_TRUE(r.typeAfter == APTTYPE_STA || r.typeAfter == APTTYPE_MAINSTA) << r.typeAfter;
    } else {
      EXPECT_EQ(r.typeAfter, APTTYPE_MTA);
    }
    // One CoUninitialize of the host's ends COM on the thread: the plug-in kept no count.
    EXPECT_EQ(Hex(uint32_t(r.afterHostLeft)), Hex(uint32_t(CO_E_NOTINITIALIZED)));
  }
}

// Runs bin/wic/wic_no_factory.exe with `argument`; its exit code.
DWORD RunNoFactoryHost(const wchar_t* argument) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self);
  folder = folder.substr(0, folder.find_last_of(L"\\/") + 1);
  std::wstring command = L"\"" + folder + L"wic_no_factory.exe\" " + argument;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) return 1000 + GetLastError();
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 999;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

TEST(WicCom, WithoutTheImagingComponentThePlugInIsRefused) {
  // The host loads the plug-in first and makes its CoCreateInstance fail, then loads
  // the library: only the built-in formats are there (exit code 0 says so).
  EXPECT_EQ(RunNoFactoryHost(L"fail"), 0u);
  // The same host without the failure sees the plug-in's formats.
  EXPECT_EQ(RunNoFactoryHost(L"keep"), 0u);
}

}  // namespace
