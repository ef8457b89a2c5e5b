// The suite links the library's objects statically: attach them once around all tests,
// as the load hook of the shared library would. Window suites first make sure a
// top-level window can be created: without a display every dialog test would fail in
// ways that look like user actions.
#include <gtest/gtest.h>

#include "api/startup.h"
#include "gui_support.h"

namespace {

class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    zor::LibraryAttach();
    HWND probe = guitest::CreateHostWindow(100, 100, L"display probe");
    ASSERT_NE(probe, nullptr) << "no display: run the window suites under Xvfb";
    DestroyWindow(probe);
  }
  void TearDown() override { zor::LibraryDetach(); }
};

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

}  // namespace
