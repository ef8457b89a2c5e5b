// Formats registered into this test binary's registry for the dialog tests:
//   'ZTS2' (*.zt2)   writable only; save options "Level" (kind 6, 0..9, default 5) and
//                    "Note" (kind 2): a second type for the save dialog's type list.
//   'SLOW' (*.slow)  "SLOW", u32 width, u32 height: a page whose decoding never ends
//                    until the progress callback asks it to stop.
//   'CNTS' (*.cnt)   "CNTS", u32 width, u32 height: counts how often a file is opened;
//                    decodes instantly.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace dialogtest {

constexpr uint32_t kSecondWritableId = 0x5A545332;  // 'ZTS2'
void RegisterTestFormats();

std::atomic<int>& CountedOpens();
std::atomic<int>& SlowDecodesStarted();
std::atomic<int>& SlowDecodesStopped();  // decodes that saw the callback answer stop

// Writes a 'SLOW' or 'CNTS' file.
bool WriteTestFile(const std::wstring& path, const char magic[4], uint32_t width, uint32_t height);

}  // namespace dialogtest
