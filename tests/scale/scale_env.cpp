// The suite links the library's objects: start it up as its load hook would.
#include <gtest/gtest.h>

#include "api/startup.h"

namespace {
class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { zor::LibraryAttach(); }
  void TearDown() override { zor::LibraryDetach(); }
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);
}  // namespace
