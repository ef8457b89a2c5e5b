// The other process of the clipboard tests: makes a page from the clipboard with the
// formats given and writes what it got into a file:
//   clipboard_peer.exe OUTPUT FORMAT[,FORMAT...]
// The file holds the result code, the page's format, size and palette count as 32-bit
// values, then the palette (256 entries), the colours of all pixels (0xAARRGGBB, top
// row first) and the stored rows (packed). Exit code 0 when a page came, 1 when none
// did, 2 for bad arguments.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "stored_colour.h"
#include "zorlib40.h"

namespace {

uint32_t BitsOf(uint32_t format) {
  static const uint32_t kBits[7] = {0, 1, 8, 8, 16, 24, 32};
  return format < 7 ? kBits[format] : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  std::vector<int32_t> formats;
  for (const wchar_t* p = argv[2]; *p;) {
    wchar_t* end = nullptr;
    formats.push_back(int32_t(wcstol(p, &end, 10)));
    if (end == p) return 2;
    p = *end == L',' ? end + 1 : end;
  }
  uint32_t count = uint32_t(formats.size());
  HPAGE page = nullptr;
  const ZRESULT rc = IMG_PageCreateFromClipboard(&page, formats.data(), &count);
  FILE* f = _wfopen(argv[1], L"wb");
  if (!f) return 2;
  uint32_t head[4] = {rc, 0, 0, 0}, h = 0;
  uint32_t palette[256] = {};
  if (page) {
    IMG_PageGetFormat(page, &head[1]);
    IMG_PageGetSize(page, &head[2], &h);
    uint32_t n = 256;
    IMG_PageGetPalette(page, palette, &n);
    head[3] = n;
  }
  fwrite(head, 4, 4, f);
  fwrite(&h, 4, 1, f);
  fwrite(palette, 4, 256, f);
  if (page) {
    const uint32_t w = head[2], rowBytes = (BitsOf(head[1]) * w + 7) / 8;
    DBitsData bits = {};
    if (IMG_PageLockBlock(page, nullptr, ZB_LOCK_READ, &bits) == RC_OK) {
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
          const uint32_t c = pagetest::StoredBgra(head[1], bits.bits + int64_t(y) * bits.stride, x, palette);
          fwrite(&c, 4, 1, f);
        }
      for (uint32_t y = 0; y < h; ++y) fwrite(bits.bits + int64_t(y) * bits.stride, 1, rowBytes, f);
      IMG_PageUnlockBlock(page, &bits);
    }
    IMG_PageDestroy(page);
  }
  fclose(f);
  return page ? 0 : 1;
}
