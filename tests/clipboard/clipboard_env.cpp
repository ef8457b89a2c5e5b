// The suite links the library's objects statically: attach them once around all tests,
// as the load hook of the shared library would.
#include <gtest/gtest.h>

#include "api/startup.h"

namespace {

class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { zor::LibraryAttach(); }
  void TearDown() override { zor::LibraryDetach(); }
};

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

}  // namespace
