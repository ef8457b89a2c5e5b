// Helpers of the plug-in tests (wic_test_util.h).
#include "wic_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "page_pixels.h"
#include "png_reader.h"
#include "wic_corpus.h"

namespace wictest {

// Brings library pages and reference PNGs to one RGBA layout, so that MaxDifference can compare
// them whatever the page format. Loaded opens an image and keeps the result code in rc instead of
// asserting, so a failed load can be examined too. In the other direction, PatternPage makes
// repeatable pages, ImageOf gathers them into an image, and TempFile supplies a path and reads
// back what was written there.
std::wstring Wide(const std::string& path) {
  std::wstring w(path.size() + 1, L'\0');
  // UTF-16 never needs more units than UTF-8 has bytes, so the buffer always suffices. The length
  // -1 makes n include the terminator, which the resize drops; a failed conversion gives an empty
  // string.
  const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &w[0], int(w.size()));
  w.resize(n > 0 ? size_t(n - 1) : 0);
  for (wchar_t& c : w)
    if (c == L'/') c = L'\\';
  return w;
}

std::string Hex(uint32_t v) {
  char t[16];
  std::snprintf(t, sizeof t, "0x%08X", v);
  return t;
}

// Wine's ntdll exports this function; the one in Windows does not.
bool RunningUnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

int32_t FormatIndex(uint32_t id) {
  for (uint32_t i = 0; i < IMG_GetSupportedFormatsCount(); ++i) {
    uint32_t have = 0;
    if (IMG_GetFormatID(i, &have) == RC_OK && have == id) return int32_t(i);
  }
  return -1;
}

Loaded::Loaded(const std::string& path, uint32_t flags) {
  IMG_ImageCreateEmpty(&image);
  rc = IMG_ImageLoadW(image, Wide(path).c_str(), flags);
}

Loaded::Loaded(const std::wstring& path, uint32_t flags) {
  IMG_ImageCreateEmpty(&image);
  rc = IMG_ImageLoadW(image, path.c_str(), flags);
}

Loaded::Loaded(const void* data, uint64_t size) {
  IMG_ImageCreateEmpty(&image);
  rc = IMG_ImageLoadFromMemory(image, data, size);
}

uint32_t Loaded::Pages() const {
  uint32_t n = 0;
  IMG_ImageGetPagesCount(image, &n);
  return n;
}

HPAGE Loaded::Page(uint32_t i) const {
  HPAGE p = nullptr;
  IMG_ImageGetPage(image, int32_t(i), &p);
  return p;
}

Rgba PageRgba(HPAGE page) {
  const pagetest::Pixels p = pagetest::ReadPixels(page);
  uint32_t palette[256] = {}, count = 256;
  if (p.format == 1 || p.format == 2) IMG_PageGetPalette(page, palette, &count);
  Rgba out;
  out.width = p.width;
  out.height = p.height;
  out.px.resize(size_t(p.width) * p.height * 4);
  for (uint32_t y = 0; y < p.height; ++y) {
    const uint8_t* row = p.Row(y);
    for (uint32_t x = 0; x < p.width; ++x) {
      uint8_t* d = &out.px[(size_t(y) * p.width + x) * 4];
      uint32_t q = 0;
      switch (p.format) {
        case 1:
        case 2:
          // One-bit pixels are packed with the leftmost in the top bit: x = 10 reads byte 1,
          // shifted right by 5. Palette entries hold red in bits 16 to 23, green in 8 to 15 and
          // blue in the low byte; their top byte is ignored and alpha set to 255.
          q = palette[p.format == 1 ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x]];
          d[0] = uint8_t(q >> 16), d[1] = uint8_t(q >> 8), d[2] = uint8_t(q), d[3] = 255;
          break;
        case 3: d[0] = d[1] = d[2] = row[x], d[3] = 255; break;
        case 4: d[0] = d[1] = d[2] = row[2 * x], d[3] = row[2 * x + 1]; break;
        case 5: d[0] = row[3 * x + 2], d[1] = row[3 * x + 1], d[2] = row[3 * x], d[3] = 255; break;
        case 6: d[0] = row[4 * x + 2], d[1] = row[4 * x + 1], d[2] = row[4 * x], d[3] = row[4 * x + 3]; break;
        // Pixels of other formats stay zero, as resize left them.
        default: break;
      }
    }
  }
  return out;
}

bool ReferenceRgba(const std::string& file, Rgba* out) {
  std::vector<uint8_t> png;
  bmptest::RgbaImage ref;
  std::string error;
  if (!ReadBytes(CorpusDir() + "/" + file, &png) || !bmptest::DecodePng(png, &ref, &error)) return false;
  out->width = ref.width;
  out->height = ref.height;
  out->px = ref.rgba;
  return true;
}

HPAGE PatternPage(uint32_t format, uint32_t width, uint32_t height, uint32_t formatId, uint32_t colours, uint32_t seed) {
  HPAGE page = nullptr;
  EXPECT_EQ(IMG_PageCreateNew(width, height, format, 0xFF000000, &page), RC_OK);
  if (!page) return nullptr;
  if (format == 1 || format == 2) {
    uint32_t palette[256] = {};
    const uint32_t n = colours ? colours : (format == 1 ? 2 : 256);
    // Each channel is masked to a byte before shifting, so none spills into its neighbour. With
    // seed 1, entry 1 is blue 0x30, green 0x62, red 0x36, or 0x00366230.
    for (uint32_t i = 0; i < n; ++i) palette[i] = ((i * 37 + seed * 11) & 0xFF) | (((i * 91 + 7) & 0xFF) << 8) | (((i * 53 + seed) & 0xFF) << 16);
    EXPECT_EQ(IMG_PageSetPalette(page, palette, n), RC_OK);
  }
  pagetest::Pixels p = pagetest::ReadPixels(page);
  const uint32_t rowBytes = pagetest::RowBytes(format, width);
  uint32_t s = seed * 2654435761u;
  const uint32_t n = colours ? colours : 256;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t i = 0; i < rowBytes; ++i) {
      // Unsigned arithmetic wraps, so the same seed and size repeat the same bytes on each run.
      s = s * 1664525u + 1013904223u;
      uint8_t v = uint8_t((i * 7 + y * 3) ^ (s >> 24));
      // Keeps indices inside the palette set above: with 16 colours, 200 becomes 8.
      if (format == 2) v = uint8_t(v % n);
      p.Row(y)[i] = v;
    }
  DBitsData bits{};
  EXPECT_EQ(IMG_PageLockBlock(page, nullptr, ZB_LOCK_WRITE, &bits), RC_OK);
  // Copied row by row because the locked block's stride need not equal rowBytes.
  for (uint32_t y = 0; y < height; ++y) memcpy(bits.bits + int64_t(y) * bits.stride, p.Row(y), rowBytes);
  IMG_PageUnlockBlock(page, &bits);
  EXPECT_EQ(IMG_PageSetFormatLongParameter(page, IMG_KEY_FORMAT, int32_t(formatId)), RC_OK);
  return page;
}

HIMAGE ImageOf(const std::vector<HPAGE>& pages) {
  HIMAGE image = nullptr;
  IMG_ImageCreateEmpty(&image);
  for (HPAGE p : pages) EXPECT_EQ(IMG_ImageInsertPage(image, -1, p), RC_OK);
  return image;
}

TempFile::TempFile(const wchar_t* extension) {
  wchar_t folder[MAX_PATH], name[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  // A unique number of 0 makes Windows pick an unused name and create that file, which would
  // otherwise be left behind, since the destructor deletes only the name with the extension added.
  GetTempFileNameW(folder, L"zwt", 0, name);
  DeleteFileW(name);  // only the unique name is wanted, with our extension
  path = std::wstring(name) + extension;
}

std::vector<uint8_t> TempFile::Bytes() const {
  std::vector<uint8_t> b;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return b;
  LARGE_INTEGER size{};
  GetFileSizeEx(f, &size);
  b.resize(size_t(size.QuadPart));
  DWORD got = 0;
  if (!b.empty()) ReadFile(f, b.data(), DWORD(b.size()), &got, nullptr);
  CloseHandle(f);
  // Keeps just the bytes actually read; a failed read therefore gives an empty vector, as does a
  // file that can't be opened.
  b.resize(got);
  return b;
}

int MaxDifference(const Rgba& have, const Rgba& want, size_t* differing) {
  if (have.width != want.width || have.height != want.height) return -1;
  int worst = 0;
  size_t n = 0;
  for (size_t i = 0; i < want.px.size(); i += 4) {
    int d = std::abs(int(have.px[i + 3]) - int(want.px[i + 3]));
    // Colour under a fully transparent reference pixel can't be seen, so it doesn't count. For an
    // opaque pixel, 10, 20, 30 against 12, 20, 25 gives 5, and n goes up once, not per channel.
    if (want.px[i + 3] != 0)
      for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(have.px[i + c]) - int(want.px[i + c])));
    if (d) ++n;
    worst = std::max(worst, d);
  }
  if (differing) *differing = n;
  return worst;
}

}  // namespace wictest
