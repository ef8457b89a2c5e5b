// The allocator every module of the product uses, with a failure hook for tests and a
// count of live blocks for leak checks. Blocks carry a 16-byte header with their size
// so that MKreallocI can zero what it adds: every block starts zero-filled. Large blocks
// (pixel stores, memory streams) are asked for large pages before their first touch:
// faulting in 4 KiB pages one by one costs several times a copy of the block.
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "platform/platform.h"
#include "zorbase40.h"

namespace {

constexpr size_t kHeader = 16;  // keeps the caller's block 16-byte aligned
constexpr size_t kLargeBlock = size_t{8} << 20;
// No single block is larger: a request beyond it is a size computed from hostile
// input, answered with null (the sanitizers would abort on it instead).
constexpr uint64_t kLargestBlock = uint64_t{1} << 40;

std::atomic<int64_t> g_liveBlocks{0};
std::atomic<uint64_t> g_allocationsSinceHook{0};
std::atomic<uint64_t> g_failAt{0};  // 0: hook off; else the allocation number that fails
std::atomic<bool> g_failSticky{false};

// Counts one allocation attempt; true when the test hook says it must fail.
bool HookSaysFail() {
  uint64_t number = ++g_allocationsSinceHook;
  uint64_t failAt = g_failAt.load(std::memory_order_relaxed);
  if (failAt == 0) return false;
  if (number == failAt) return true;
  return number > failAt && g_failSticky.load(std::memory_order_relaxed);
}

size_t* HeaderOf(void* block) { return reinterpret_cast<size_t*>(static_cast<uint8_t*>(block) - kHeader); }

}  // namespace

ZB_EXTERN_C ZB_API void* ZB_CALL MKallocI(size_t size, uint32_t tag) {
  (void)tag;
  if (HookSaysFail() || size >= kLargestBlock) return nullptr;
  void* raw = calloc(1, size + kHeader);
  if (!raw) return nullptr;
  *static_cast<size_t*>(raw) = size;
  ++g_liveBlocks;
  if (size >= kLargeBlock) zp::AdviseLargeBlock(raw, size + kHeader);
  return static_cast<uint8_t*>(raw) + kHeader;
}

ZB_EXTERN_C ZB_API void* ZB_CALL MKreallocI(void* block, size_t size, uint32_t tag) {
  if (!block) return MKallocI(size, tag);
  if (HookSaysFail() || size >= kLargestBlock) return nullptr;  // the old block stays
  size_t* header = HeaderOf(block);
  size_t oldSize = *header;
  void* raw = realloc(header, size + kHeader);
  if (!raw) return nullptr;
  *static_cast<size_t*>(raw) = size;
  uint8_t* user = static_cast<uint8_t*>(raw) + kHeader;
  if (size >= kLargeBlock && size > oldSize) zp::AdviseLargeBlock(raw, size + kHeader);
  if (size > oldSize) memset(user + oldSize, 0, size - oldSize);
  return user;
}

ZB_EXTERN_C ZB_API void ZB_CALL MKfree(void* block) {
  if (!block) return;
  --g_liveBlocks;
  free(HeaderOf(block));
}

ZB_EXTERN_C ZB_API uint64_t ZB_CALL MKSetAllocFailure(uint64_t n, int sticky) {
  uint64_t made = g_allocationsSinceHook.exchange(0);
  g_failSticky = sticky != 0;
  g_failAt = n;
  return made;
}

ZB_EXTERN_C ZB_API int64_t ZB_CALL MKGetLiveBlocks(void) { return g_liveBlocks.load(); }
