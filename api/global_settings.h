// The process-wide settings record: written at load (and by the swap-default setters),
// read everywhere else without locks. Hosts set the swap defaults before other threads
// create pages. The format registry keeps its own arrays (image/format_registry.h).
#pragma once

#include <stdint.h>

#include "zorbase40.h"

namespace zor {

constexpr uint32_t kMinSwapViewSize = 0x10000;
constexpr uint32_t kMinSwapThreshold = 0x10000;
constexpr uint32_t kMaxSwapThreshold = 0x40000000;
constexpr uint32_t kDefaultSwapViewSize = 0x400000;
constexpr uint32_t kDefaultSwapThreshold = 0x8000000;

struct SwapDefaults {
  DStringW_ folder;  // ends in a backslash; the temporary folder at load
  uint32_t viewSize;
  uint32_t threshold;
  uint32_t mode;
};

struct GlobalSettings {
  SwapDefaults swap;
};

GlobalSettings& Globals();

// The setters' shared rules: a view size below 64 KiB becomes 64 KiB; a threshold is
// clamped to 64 KiB .. 1 GiB.
inline uint32_t ClampSwapViewSize(uint32_t v) { return v < kMinSwapViewSize ? kMinSwapViewSize : v; }
inline uint32_t ClampSwapThreshold(uint32_t t) {
  return t < kMinSwapThreshold ? kMinSwapThreshold : (t > kMaxSwapThreshold ? kMaxSwapThreshold : t);
}
// Appends a backslash to a non-empty folder that lacks one. RC_OK or RC_OUT_OF_MEMORY.
ZRESULT EnsureTrailingBackslash(DStringW_* folder);

}  // namespace zor
