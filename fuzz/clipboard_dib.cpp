// The clipboard's DIB reader on hostile blocks: the layout check must refuse every block
// whose header, masks, colour table or rows reach past it, and a block it accepts must
// import into a page reading nothing beyond it (the input buffer ends exactly where the
// block does, so AddressSanitizer sees any byte read past it).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "gdi/clipboard_dib.h"
#include "zorlib40.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zor::clip::DibContents dib;
  if (zor::clip::ParseDib(data, size, &dib) != RC_OK) return 0;
  // What the reader hands on lies inside the block.
  Check(dib.pixelOffset + dib.pixelBytes == size);
  Check(dib.paletteOffset + 4ull * dib.paletteCount <= size);
  Check(dib.memoryFormat >= 1 && dib.memoryFormat <= 8 && dib.width > 0 && dib.height > 0);
  // Keep the pages small enough for a fuzzer's memory; the checks above already ran.
  if (uint64_t(dib.width) * dib.height > (uint64_t(1) << 22)) return 0;
  HPAGE page = nullptr;
  IMG_PageCreateFromMemoryEx(dib.width, dib.height, dib.memoryFormat, data + dib.pixelOffset, dib.stride, uint32_t(dib.pixelBytes), dib.paletteCount,
                             dib.paletteCount ? data + dib.paletteOffset : nullptr, &page, 0);
  IMG_PageDestroy(page);
  return 0;
}
